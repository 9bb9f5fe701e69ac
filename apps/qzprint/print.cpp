// qzprint print: documents (PDF, PNG, JPEG, plain text) printed through the
// whole driver: settings from the printer's interface library with the
// user's --set values, each page drawn on the graphics engine's device of the
// kernel library, the stream post-processed into the printer language and
// sent to the port, a file or a spool file; optional PNG previews decoded
// from the very bytes that were sent.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <cstddef>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <ostream>

#include "commands.h"
#include "interrupt.h"
#include "image_rows.h"
#include "print_inputs.h"
#include "print_pdf.h"
#include "qz/codepage.h"
#include "qz/decoder/job.h"
#include "qz/decoder/png.h"
#include "qz/host/jobs.h"
#include "qz/host/output.h"
#include "qz/host/printers.h"
#include "qz/printjob/printjob.h"

namespace qzprint {
namespace {

constexpr char kUsage[] =
    "usage: qzprint print [--printer NAME] [--set FIELD=VALUE ...] [-o FILE | --port PORT] [--preview DIR]\n"
    "                     [--pages RANGE] [--spool-only FILE] [--connect-timeout S] [--send-timeout S] INPUT...\n";

// Text files are read whole up to this size.
constexpr std::uintmax_t kMaxTextBytes = 64u << 20;

// What the command line asks for.
struct PrintRequest {
  qz::printjob::JobOptions options;
  std::vector<std::pair<std::string, std::string>> sets;
  std::string previewDir;
  PageRanges ranges;
  std::vector<std::string> paths;
  bool outputGiven = false;
};

struct Input {
  std::string path;
  InputKind kind = InputKind::kUnknown;
  std::unique_ptr<PdfDocument> pdf;
  std::unique_ptr<PdfDocument> extra;    // a second instance, for rendering two pages at once
  std::vector<PdfDocument*> instances;
  // One lock per instance, held while it renders a page.
  std::unique_ptr<std::array<std::mutex, 2>> locks = std::make_unique<std::array<std::mutex, 2>>();
  std::string text;
  std::vector<std::vector<std::u16string>> textPages;

  int PageCount() const {
    switch (kind) {
      case InputKind::kPdf: return pdf->pages();
      case InputKind::kPng:
      case InputKind::kJpeg: return 1;
      case InputKind::kText: return static_cast<int>(textPages.size());
      case InputKind::kUnknown: break;
    }
    return 0;
  }
};

// One page to print: the input and its page (0-based within the input).
struct Selected {
  Input* input;
  int page;
};

// 0 when the arguments are good, else the exit status (2: wrong usage).
int ParseArguments(const Arguments& args, PrintRequest* request, std::ostream& err) {
  auto usage = [&](const std::string& why) {
    err << "qzprint print: " << why << "\n" << kUsage;
    return 2;
  };
  PrintRequest& r = *request;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--printer" && hasValue) {
      r.options.printer = args[++i];
    } else if ((a == "--set" && hasValue) || a.rfind("--set=", 0) == 0) {
      const std::string s = a == "--set" ? args[++i] : a.substr(6);
      const auto eq = s.find('=');
      if (eq == std::string::npos) return usage("expected FIELD=VALUE: '" + s + "'");
      r.sets.emplace_back(s.substr(0, eq), s.substr(eq + 1));
    } else if ((a == "-o" || a == "--output") && hasValue) {
      if (r.outputGiven) return usage("give one of -o and --port");
      // A file name is always a file, whatever it looks like.
      r.options.output = "file:" + args[++i];
      r.outputGiven = true;
    } else if (a == "--port" && hasValue) {
      if (r.outputGiven) return usage("give one of -o and --port");
      r.options.output = args[++i];
      r.outputGiven = true;
    } else if (a == "--preview" && hasValue) {
      r.previewDir = args[++i];
    } else if (a == "--pages" && hasValue) {
      if (!ParsePageRanges(args[++i], &r.ranges)) return usage("pages must be like 1-3,5 or 4-: '" + args[i] + "'");
    } else if (a == "--spool-only" && hasValue) {
      r.options.spoolFile = args[++i];
    } else if ((a == "--connect-timeout" || a == "--send-timeout") && hasValue) {
      // Seconds a socket printer may take to answer, for this job.
      const std::string& v = args[++i];
      int seconds = 0;
      for (char c : v) seconds = c >= '0' && c <= '9' && seconds < 86400 ? seconds * 10 + (c - '0') : -1;
      if (v.empty() || seconds < 1 || seconds > 86400) return usage(a + " takes 1 to 86400 seconds: '" + v + "'");
      (a == "--connect-timeout" ? r.options.connectTimeoutSeconds : r.options.sendTimeoutSeconds) = seconds;
    } else if (a == "--") {
      r.paths.insert(r.paths.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      return usage("unknown option '" + a + "'");
    } else {
      r.paths.push_back(a);
    }
  }
  if (r.paths.empty()) return (err << kUsage, 2);
  if (!r.options.spoolFile.empty() && (r.outputGiven || !r.previewDir.empty()))
    return (err << "qzprint print: --spool-only keeps the stream: no -o, --port or --preview with it\n", 2);
  return 0;
}

// The file the job writes, when it writes one: -o, a --port that is a file,
// or --spool-only.
std::string OutputFileOf(const PrintRequest& r) {
  if (!r.options.spoolFile.empty()) return r.options.spoolFile;
  qz::spooler::PortAddress address;
  std::string ignored;
  if (r.outputGiven && qz::spooler::ParsePortName(qz::Utf8ToUtf16(r.options.output), &address, &ignored) &&
      address.kind == qz::spooler::PortAddress::Kind::kFile)
    return address.path;
  return {};
}

// Everything the job will write to is checked before anything is done: the
// printer exists, the output is none of the inputs, the preview folder can
// take files.
bool CheckPlaces(const PrintRequest& r, std::ostream& err) {
  std::string why;
  if (!qz::spooler::CheckPrinterName(r.options.printer, &why) || !CheckStoredSettings(r.options.printer, &why)) {
    err << "qzprint print: " << why << "\n";
    return false;
  }
  if (const std::string output = OutputFileOf(r); !output.empty()) {
    for (const std::string& input : r.paths) {
      if (qz::spooler::SameFile(output, input)) {
        err << "qzprint print: " << output << ": is the input " << input << " itself; refused\n";
        return false;
      }
    }
  }
  if (!r.previewDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(r.previewDir, ec);
    if (ec || !std::filesystem::is_directory(r.previewDir, ec)) {
      err << "qzprint print: --preview " << r.previewDir << ": not a usable folder ("
          << (ec ? ec.message() : "exists and is not a folder") << ")\n";
      return false;
    }
    if (::access(r.previewDir.c_str(), W_OK | X_OK) != 0) {
      err << "qzprint print: --preview " << r.previewDir << ": " << qz::spooler::ErrorReason(errno) << "\n";
      return false;
    }
  }
  return true;
}

// The kind of an input. A PDF is known by its header at the start, after
// nothing but white space, NUL bytes or a byte-order mark; a header further
// into the first kilobyte (after junk that PDF readers skip) counts only for a
// file named *.pdf. A text that merely mentions the header stays text.
InputKind KindOf(std::span<const std::uint8_t> head, const std::string& path) {
  const InputKind detected = DetectInputKind(head);
  if (detected != InputKind::kPdf) return detected;
  const std::size_t window = std::min<std::size_t>(head.size(), 1024);
  std::size_t at = 0;
  if (window >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) at = 3;
  while (at < window && (head[at] == 0 || head[at] == ' ' || head[at] == '\t' || head[at] == '\r' ||
                         head[at] == '\n' || head[at] == '\f'))
    ++at;
  if (head.size() - at >= 5 && std::memcmp(head.data() + at, "%PDF-", 5) == 0) return InputKind::kPdf;
  const std::string name = std::filesystem::path(path).extension().string();
  if (name.size() == 4 && (name[1] | 0x20) == 'p' && (name[2] | 0x20) == 'd' && (name[3] | 0x20) == 'f')
    return InputKind::kPdf;
  // Judged again with the mentions of the header masked.
  std::vector<std::uint8_t> masked(head.begin(), head.end());
  for (std::size_t i = 0; i + 5 <= window; ++i)
    if (std::memcmp(masked.data() + i, "%PDF-", 5) == 0) masked[i] = ' ';
  return DetectInputKind(masked);
}

// Why a file that is not of a supported kind is not, in words.
std::string UnsupportedReason(std::span<const std::uint8_t> head) {
  const auto nul = std::find(head.begin(), head.end(), std::uint8_t{0});
  if (nul != head.end()) {
    return "not a supported type (a binary file: a NUL byte at offset " + std::to_string(nul - head.begin()) +
           "; PDF, PNG, JPEG or UTF-8 text)";
  }
  return "not a supported type (not UTF-8 text, nor PDF, PNG or JPEG)";
}

bool ReadTextInput(Input& input, std::string* error) {
  std::vector<std::uint8_t> bytes;
  std::string why;
  if (!qz::spooler::ReadWholeFile(input.path, kMaxTextBytes, &bytes, &why)) {
    *error = "a text file " + why;
    return false;
  }
  if (KindOf(bytes, input.path) != InputKind::kText) {
    *error = UnsupportedReason(bytes);
    return false;
  }
  input.text.assign(bytes.begin(), bytes.end());
  return true;
}

// Opens one input: its kind from its content, then its pages. False with the
// reason in `error`.
bool OpenInput(Input& input, std::string* error) {
  struct stat st {};
  if (::stat(input.path.c_str(), &st) != 0) {
    *error = qz::spooler::ErrorReason(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    *error = "is a directory";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = "not a regular file (a FIFO or a device cannot be read as a document)";
    return false;
  }
  if (st.st_size == 0) {
    *error = "an empty file: nothing to print";
    return false;
  }
  std::ifstream file(input.path, std::ios::binary);
  if (!file) {
    *error = "cannot read: " + qz::spooler::ErrorReason(errno);
    return false;
  }
  std::vector<std::uint8_t> head(4096);
  file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(file.gcount()));
  if (file.bad()) {
    *error = "cannot read it";
    return false;
  }
  input.kind = KindOf(head, input.path);
  switch (input.kind) {
    case InputKind::kPdf: {
      input.pdf = PdfDocument::Open(input.path, error);
      return input.pdf != nullptr;
    }
    // Pictures are only checked here (header and size); they are decoded
    // row by row when their page prints.
    case InputKind::kPng:
    case InputKind::kJpeg: return ImageRows::Open(input.path, input.kind, error) != nullptr;
    case InputKind::kText: return ReadTextInput(input, error);
    case InputKind::kUnknown: break;
  }
  *error = UnsupportedReason(head);
  return false;
}

// Every input is opened before the job starts, so that a bad one leaves
// nothing behind.
bool OpenInputs(const std::vector<std::string>& paths, std::vector<Input>* inputs, std::ostream& err) {
  inputs->resize(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    Input& input = (*inputs)[i];
    input.path = paths[i];
    std::string why;
    if (!OpenInput(input, &why)) {
      err << "qzprint print: " << paths[i] << ": " << why << "\n";
      return false;
    }
    if (Interrupted()) {
      err << "qzprint print: interrupted before the job started; nothing was printed\n";
      return false;
    }
  }
  return true;
}

// The pages to print in order. Page counts are taken here, before any
// rendering thread starts: a document is only ever used by one thread at a
// time.
std::vector<Selected> PlanPages(std::vector<Input>& inputs, const PageRanges& ranges, const TextGeometry& geometry,
                                int* total) {
  *total = 0;
  std::vector<Selected> order;
  for (Input& input : inputs) {
    if (input.kind == InputKind::kText) input.textPages = LayoutTextPages(input.text, geometry);
    const int count = input.PageCount();
    for (int p = 0; p < count; ++p)
      if (PageSelected(ranges, ++*total)) order.push_back(Selected{&input, p});
  }
  return order;
}

// PDF pages are rendered ahead on other threads while the current page goes
// through the driver: two pages at a time, each on its own instance of the
// document (an instance is never used by two threads at once), so that both
// processors render while the driver takes what is ready. The main thread only
// draws finished strips; the output is the same as rendering page after page.
class PdfPrefetch {
 public:
  static constexpr std::size_t kAhead = 2;

  // `cancel` is the job's abort flag: a page being rendered stops early when
  // the job is cancelled.
  PdfPrefetch(std::vector<Input>& inputs, const std::vector<Selected>& order, double dpi, SIZEL area,
              const std::atomic<bool>* cancel)
      : order_(order), ahead_(order.size()), dpi_(dpi), area_(area), cancel_(cancel) {
    for (Input& input : inputs) {
      if (input.kind != InputKind::kPdf) continue;
      const auto pages =
          std::count_if(order.begin(), order.end(), [&](const Selected& s) { return s.input == &input; });
      input.instances.push_back(input.pdf.get());
      // A second instance only helps a document with more than one page to
      // print; when it cannot be opened, one instance renders every page.
      if (pages > 1) {
        std::string ignored;
        input.extra = PdfDocument::Open(input.path, &ignored);
        if (input.extra) input.instances.push_back(input.extra.get());
      }
    }
    for (std::size_t i = 0; i < kAhead; ++i) Start(i);
  }

  // Starts rendering page `i` of the order, when it is a PDF page.
  void Start(std::size_t i) {
    if (i >= order_.size() || order_[i].input->kind != InputKind::kPdf) return;
    const Input& input = *order_[i].input;
    const std::size_t k = i % input.instances.size();
    PdfDocument* pdf = input.instances[k];
    std::mutex* lock = &(*input.locks)[k];
    const int page = order_[i].page;
    const double dpi = dpi_;
    const SIZEL area = area_;
    const std::atomic<bool>* cancel = cancel_;
    ahead_[i] = std::async(std::launch::async, [pdf, lock, page, dpi, area, cancel] {
      const std::lock_guard<std::mutex> hold(*lock);
      return RenderPdfPage(*pdf, page, dpi, area, PdfRendering::kAuto, cancel);
    });
  }

  // Page `i`, waiting for it; the page kAhead further on is started.
  RenderedPdfPage Take(std::size_t i) {
    RenderedPdfPage page = ahead_[i].get();
    Start(i + kAhead);
    return page;
  }

 private:
  const std::vector<Selected>& order_;
  std::vector<std::future<RenderedPdfPage>> ahead_;
  double dpi_;
  SIZEL area_;
  const std::atomic<bool>* cancel_;
};

void DrawTextPage(qz::printjob::Job& job, const std::vector<std::u16string>& lines, const TextGeometry& g) {
  qz::engine::TextRun run;
  run.font.face = kTextFace;
  run.font.height = g.em;
  run.color = RGB(0, 0, 0);
  for (std::size_t row = 0; row < lines.size(); ++row) {
    if (lines[row].find_first_not_of(u' ') == std::u16string::npos) continue;
    run.origin = POINTL{0, g.Baseline(static_cast<int>(row))};
    run.text = lines[row];
    job.device().DrawText(run);
  }
}

// Prints the pages in order. False, reported, when a page could not be made
// or the job stopped.
bool PrintPages(qz::printjob::Job& job, const std::vector<Selected>& order, PdfPrefetch& prefetch,
                const TextGeometry& geometry, std::ostream& err) {
  const bool progress = ::isatty(STDERR_FILENO) != 0;
  int done = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    Input& input = *order[i].input;
    const int p = order[i].page;
    auto stopped = [&] {
      err << "qzprint print: " << (job.error().empty() ? "the job failed" : job.error()) << "\n";
      return false;
    };
    if (!job.StartPage()) return stopped();
    bool drawn = true;
    std::string why;
    std::shared_ptr<const PictureReading> picture;  // read while the page is played
    switch (input.kind) {
      case InputKind::kPdf: {
        const RenderedPdfPage rendered = prefetch.Take(i);
        // A cancelled page is not drawn: the job's next call ends the job.
        drawn = rendered.ok || rendered.cancelled;
        why = rendered.error;
        if (rendered.ok) DrawRenderedPdfPage(job.device(), rendered);
        break;
      }
      case InputKind::kPng:
      case InputKind::kJpeg:
        picture = DrawImageFile(job, input.path, input.kind, &why);
        drawn = picture != nullptr;
        break;
      case InputKind::kText: DrawTextPage(job, input.textPages[static_cast<std::size_t>(p)], geometry); break;
      case InputKind::kUnknown: break;
    }
    if (!drawn) {
      job.Abort();
      err << "qzprint print: " << input.path << ": page " << p + 1 << ": "
          << (why.empty() ? std::string("cannot be rendered") : why) << "\n";
      return false;
    }
    if (input.kind != InputKind::kPdf) prefetch.Start(i + PdfPrefetch::kAhead);
    if (!job.EndPage()) return stopped();
    if (picture && !picture->error.empty()) {
      job.Abort();
      err << "qzprint print: " << input.path << ": page " << p + 1 << ": " << picture->error << "\n";
      return false;
    }
    ++done;
    if (progress)
      err << "qzprint print: page " << done << " of " << order.size() << " (" << input.path << " page " << p + 1
          << ")\n";
  }
  return true;
}

// The PNG previews decoded from the bytes sent, each written whole.
bool WritePreviews(std::span<const std::uint8_t> bytes, const std::string& dir, std::ostream& err) {
  bool ok = true;
  qz::decoder::ReadOptions options;
  options.on_page = [&](qz::decoder::PageImage&& page) {
    if (!ok || Interrupted()) return;
    char name[32];
    std::snprintf(name, sizeof name, "/page-%03zu.png", page.number);
    qz::spooler::OutputFile file;
    std::string why;
    if (!file.Prepare(dir + name, true, &why)) {
      err << "qzprint print: preview: " << why << "\n";
      ok = false;
      return;
    }
    const auto result = qz::decoder::WritePng(page, file.path());
    if (!result.ok || Interrupted() || !file.Commit(&why)) {
      err << "qzprint print: preview: " << dir << name << ": "
          << (!result.ok ? result.error : Interrupted() ? "interrupted" : why) << "\n";
      ok = false;
    }
  };
  const qz::decoder::JobContents contents = qz::decoder::ReadJob(bytes, options);
  for (const auto& problem : contents.problems) {
    err << "qzprint print: preview: " << qz::decoder::FormatProblem(problem) << "\n";
    ok = false;
  }
  return ok;
}

const char* ModeKind(int mode) {
  if (mode >= 0 && mode <= 5) return "colour";
  if (mode == 12 || mode == 26) return "grey";
  return "monochrome";
}

// The summary goes to standard error: standard output may be the port.
void Summary(const qz::printjob::Job& job, const PrintRequest& r, std::ostream& err) {
  const int mode = job.printMode();
  err << "qzprint print: " << job.pagesPrinted() << (job.pagesPrinted() == 1 ? " page" : " pages")
      << ", print mode " << mode << " (" << ModeKind(mode) << ", " << qz::printjob::PrintModeDpi(mode) << " dpi), ";
  if (!r.options.spoolFile.empty()) err << "stream kept in " << r.options.spoolFile << "\n";
  else err << job.bytesSent() << " bytes sent\n";
}

// The settings: the printer's defaults with the --set values.
bool MakeSettings(PrintRequest& r, std::ostream& err) {
  std::string why;
  if (!qz::printjob::DefaultSettings(r.options.printer, &r.options.settings, &why)) {
    err << "qzprint print: " << why << "\n";
    return false;
  }
  if (r.sets.empty()) return true;
  std::vector<std::string> errors;
  if (qz::printjob::ApplySettings(r.options.printer, &r.options.settings, r.sets, &errors)) return true;
  for (const std::string& e : errors) err << "qzprint print: " << e << "\n";
  return false;
}

}  // namespace

int RunPrint(const Arguments& args, std::ostream& /*out*/, std::ostream& err) {
  PrintRequest request;
  if (const int status = ParseArguments(args, &request, err); status != 0) return status;
  std::vector<Input> inputs;
  if (!CheckPlaces(request, err) || !OpenInputs(request.paths, &inputs, err) || !MakeSettings(request, err))
    return 1;
  request.options.keepSent = !request.previewDir.empty();
  request.options.documentName = qz::Utf8ToUtf16(std::filesystem::path(request.paths[0]).filename().string());

  std::string why;
  std::unique_ptr<qz::printjob::Job> job = qz::printjob::Job::Open(request.options, &why);
  if (!job) {
    err << "qzprint print: " << why << "\n";
    return 1;
  }
  SetInterruptedJob(job.get());
  const TextGeometry geometry = TextGeometryFor(job->resolution().y, job->pageSize());
  int total = 0;
  const std::vector<Selected> order = PlanPages(inputs, request.ranges, geometry, &total);
  if (order.empty()) {
    SetInterruptedJob(nullptr);
    job->Abort();
    err << "qzprint print: --pages selects none of the " << total << " pages\n";
    return 1;
  }
  PdfPrefetch prefetch(inputs, order, job->resolution().x, job->pageSize(), &job->abortFlag());
  bool ok = PrintPages(*job, order, prefetch, geometry, err);
  if (ok && (job->pagesPrinted() != static_cast<int>(order.size()) || !job->EndDoc())) {
    err << "qzprint print: " << (job->error().empty() ? "the job failed" : job->error()) << "\n";
    ok = false;
  }
  if (!ok) {
    job->Abort();
    SetInterruptedJob(nullptr);
    return 1;
  }
  SetInterruptedJob(nullptr);
  Summary(*job, request, err);
  if (!request.previewDir.empty() && !WritePreviews(job->sent(), request.previewDir, err)) return 1;
  return 0;
}

}  // namespace qzprint
