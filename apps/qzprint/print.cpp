// qzprint print: documents (PDF, PNG, JPEG, plain text) printed through the
// whole driver: settings from the printer's interface library with the
// user's --set values, each page drawn on the graphics engine's device of the
// kernel library, the stream post-processed into the printer language and
// sent to the port, a file or a spool file; optional PNG previews decoded
// from the very bytes that were sent.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <cstddef>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <ostream>

#include "commands.h"
#include "image_rows.h"
#include "print_inputs.h"
#include "print_pdf.h"
#include "qz/codepage.h"
#include "qz/decoder/job.h"
#include "qz/decoder/png.h"
#include "qz/printjob/printjob.h"

namespace qzprint {
namespace {

constexpr char kUsage[] =
    "usage: qzprint print [--printer NAME] [--set FIELD=VALUE ...] [-o FILE | --port PORT] [--preview DIR]\n"
    "                     [--pages RANGE] [--spool-only FILE] INPUT...\n";

// Text files are read whole up to this size.
constexpr std::uintmax_t kMaxTextBytes = 64u << 20;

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

// Opens one input: its kind from its content, then its pages. False with the
// reason in `error`.
bool OpenInput(Input& input, std::string* error) {
  std::error_code ec;
  if (!std::filesystem::exists(input.path, ec)) {
    *error = "no such file";
    return false;
  }
  if (std::filesystem::is_directory(input.path, ec)) {
    *error = "is a directory";
    return false;
  }
  std::ifstream file(input.path, std::ios::binary);
  if (!file) {
    *error = "cannot read it";
    return false;
  }
  std::vector<std::uint8_t> head(4096);
  file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(file.gcount()));
  if (file.bad()) {
    *error = "cannot read it";
    return false;
  }
  input.kind = DetectInputKind(head);
  switch (input.kind) {
    case InputKind::kPdf: {
      input.pdf = PdfDocument::Open(input.path, error);
      return input.pdf != nullptr;
    }
    // Pictures are only checked here (header and size); they are decoded
    // row by row when their page prints.
    case InputKind::kPng:
    case InputKind::kJpeg: return ImageRows::Open(input.path, input.kind, error) != nullptr;
    case InputKind::kText: {
      const std::uintmax_t size = std::filesystem::file_size(input.path, ec);
      if (ec || size > kMaxTextBytes) {
        *error = "a text file too large to print";
        return false;
      }
      file.clear();
      file.seekg(0);
      input.text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
      if (DetectInputKind(std::span<const std::uint8_t>(
              reinterpret_cast<const std::uint8_t*>(input.text.data()), input.text.size())) != InputKind::kText) {
        *error = "not a supported type (text that is not UTF-8)";
        return false;
      }
      return true;
    }
    case InputKind::kUnknown: break;
  }
  *error = "not a supported type (PDF, PNG, JPEG or UTF-8 text)";
  return false;
}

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

bool WritePreviews(std::span<const std::uint8_t> bytes, const std::string& dir, std::ostream& err) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    err << "qzprint print: cannot create " << dir << ": " << ec.message() << "\n";
    return false;
  }
  bool ok = true;
  qz::decoder::ReadOptions options;
  options.on_page = [&](qz::decoder::PageImage&& page) {
    char name[32];
    std::snprintf(name, sizeof name, "/page-%03zu.png", page.number);
    const auto result = qz::decoder::WritePng(page, dir + name);
    if (!result.ok) {
      err << "qzprint print: cannot write " << dir << name << ": " << result.error << "\n";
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

// The job an interrupt or termination signal cancels: the handler only asks
// for the abort; the job's next call runs it, so that no output file is left.
std::atomic<qz::printjob::Job*> gInterruptible{nullptr};

void RequestAbortFromSignal(int) {
  if (qz::printjob::Job* job = gInterruptible.load()) job->RequestAbort();
}

class SignalGuard {
 public:
  explicit SignalGuard(qz::printjob::Job* job) {
    gInterruptible.store(job);
    struct sigaction action {};
    action.sa_handler = RequestAbortFromSignal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &action, &old_[i]);
  }
  ~SignalGuard() {
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &old_[i], nullptr);
    gInterruptible.store(nullptr);
  }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

 private:
  static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction old_[3];
};

const char* ModeKind(int mode) {
  if (mode >= 0 && mode <= 5) return "colour";
  if (mode == 12 || mode == 26) return "grey";
  return "monochrome";
}

}  // namespace

int RunPrint(const Arguments& args, std::ostream& /*out*/, std::ostream& err) {
  // Pages come as bitmaps of up to some hundred megabytes, drawn in strips of
  // a few megabytes: kept by the allocator instead of mapped and unmapped
  // for each strip, they cost a third of the time (no page faults and
  // zeroing of fresh pages by the system for every strip).
  ::mallopt(M_MMAP_THRESHOLD, 256 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // One arena for all threads: the pages rendered on the second thread are
  // freed on the first, and the arenas of other threads would hand their
  // memory back to the system (and fault it in again) page after page.
  ::mallopt(M_ARENA_MAX, 1);
  qz::printjob::JobOptions options;
  std::vector<std::pair<std::string, std::string>> sets;
  std::string previewDir;
  PageRanges ranges;
  std::vector<std::string> paths;
  bool outputGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    auto usage = [&](const std::string& why) {
      err << "qzprint print: " << why << "\n" << kUsage;
      return 2;
    };
    if (a == "--printer" && hasValue) {
      options.printer = args[++i];
    } else if ((a == "--set" && hasValue) || a.rfind("--set=", 0) == 0) {
      const std::string s = a == "--set" ? args[++i] : a.substr(6);
      const auto eq = s.find('=');
      if (eq == std::string::npos) return usage("expected FIELD=VALUE: '" + s + "'");
      sets.emplace_back(s.substr(0, eq), s.substr(eq + 1));
    } else if ((a == "-o" || a == "--output") && hasValue) {
      if (outputGiven) return usage("give one of -o and --port");
      // A file name is always a file, whatever it looks like.
      options.output = "file:" + args[++i];
      outputGiven = true;
    } else if (a == "--port" && hasValue) {
      if (outputGiven) return usage("give one of -o and --port");
      options.output = args[++i];
      outputGiven = true;
    } else if (a == "--preview" && hasValue) {
      previewDir = args[++i];
    } else if (a == "--pages" && hasValue) {
      if (!ParsePageRanges(args[++i], &ranges)) return usage("pages must be like 1-3,5 or 4-: '" + args[i] + "'");
    } else if (a == "--spool-only" && hasValue) {
      options.spoolFile = args[++i];
    } else if (a == "--" ) {
      paths.insert(paths.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      return usage("unknown option '" + a + "'");
    } else {
      paths.push_back(a);
    }
  }
  if (paths.empty()) return (err << kUsage, 2);
  if (!options.spoolFile.empty() && (outputGiven || !previewDir.empty()))
    return (err << "qzprint print: --spool-only keeps the stream: no -o, --port or --preview with it\n", 2);

  // Every input is opened before the job starts, so that a bad one leaves
  // nothing behind.
  std::vector<Input> inputs(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    inputs[i].path = paths[i];
    std::string why;
    if (!OpenInput(inputs[i], &why)) {
      err << "qzprint print: " << paths[i] << ": " << why << "\n";
      return 1;
    }
  }

  std::string why;
  if (!qz::printjob::DefaultSettings(options.printer, &options.settings, &why)) {
    err << "qzprint print: " << why << "\n";
    return 1;
  }
  if (!sets.empty()) {
    std::vector<std::string> errors;
    if (!qz::printjob::ApplySettings(options.printer, &options.settings, sets, &errors)) {
      for (const std::string& e : errors) err << "qzprint print: " << e << "\n";
      return 1;
    }
  }
  options.keepSent = !previewDir.empty();
  if (!paths.empty()) options.documentName = qz::Utf8ToUtf16(std::filesystem::path(paths[0]).filename().string());

  std::unique_ptr<qz::printjob::Job> job = qz::printjob::Job::Open(options, &why);
  if (!job) {
    err << "qzprint print: " << why << "\n";
    return 1;
  }
  const SignalGuard signals(job.get());
  const TextGeometry geometry = TextGeometryFor(job->resolution().y, job->pageSize());
  int total = 0;
  for (Input& input : inputs) {
    if (input.kind == InputKind::kText) input.textPages = LayoutTextPages(input.text, geometry);
    total += input.PageCount();
  }
  int selected = 0;
  for (int p = 1; p <= total; ++p) selected += PageSelected(ranges, p) ? 1 : 0;
  if (selected == 0) {
    job->Abort();
    err << "qzprint print: --pages selects none of the " << total << " pages\n";
    return 1;
  }

  // The pages to print in order. Page counts are taken here, before any
  // rendering thread starts: a document is only ever used by one thread at
  // a time.
  struct Selected {
    Input* input;
    int page;  // 0-based within the input
  };
  std::vector<Selected> order;
  {
    int number = 0;
    for (Input& input : inputs) {
      const int count = input.PageCount();
      for (int p = 0; p < count; ++p)
        if (PageSelected(ranges, ++number)) order.push_back(Selected{&input, p});
    }
  }

  // PDF pages are rendered ahead on other threads while the current page
  // goes through the driver: two pages at a time, each on its own instance
  // of the document (an instance is never used by two threads at once), so
  // that both processors render while the driver takes what is ready. The
  // main thread only draws finished strips; the output is the same as
  // rendering page after page.
  const double dpi = job->resolution().x;
  const SIZEL area = job->pageSize();
  constexpr std::size_t kAhead = 2;
  for (Input& input : inputs) {
    if (input.kind != InputKind::kPdf) continue;
    const auto pages = std::count_if(order.begin(), order.end(), [&](const Selected& s) { return s.input == &input; });
    input.instances.push_back(input.pdf.get());
    // A second instance only helps a document with more than one page to
    // print; when it cannot be opened, one instance renders every page.
    if (pages > 1) {
      std::string ignored;
      input.extra = PdfDocument::Open(input.path, &ignored);
      if (input.extra) input.instances.push_back(input.extra.get());
    }
  }
  std::vector<std::future<RenderedPdfPage>> ahead(order.size());
  const std::atomic<bool>* cancel = &job->abortFlag();
  auto renderAhead = [&](std::size_t i) {
    if (i >= order.size() || order[i].input->kind != InputKind::kPdf) return;
    const Input& input = *order[i].input;
    const std::size_t k = i % input.instances.size();
    PdfDocument* pdf = input.instances[k];
    std::mutex* lock = &(*input.locks)[k];
    const int page = order[i].page;
    ahead[i] = std::async(std::launch::async, [pdf, lock, page, dpi, area, cancel] {
      const std::lock_guard<std::mutex> hold(*lock);
      return RenderPdfPage(*pdf, page, dpi, area, PdfRendering::kAuto, cancel);
    });
  };
  for (std::size_t i = 0; i < kAhead; ++i) renderAhead(i);

  const bool progress = ::isatty(STDERR_FILENO) != 0;
  int done = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    Input& input = *order[i].input;
    const int p = order[i].page;
    if (!job->StartPage()) break;
    bool drawn = true;
    std::string why;
    std::shared_ptr<const PictureReading> picture;  // read while the page is played
    switch (input.kind) {
      case InputKind::kPdf: {
        const RenderedPdfPage rendered = ahead[i].get();
        renderAhead(i + kAhead);
        // A cancelled page is not drawn: the job's next call ends the job.
        drawn = rendered.ok || rendered.cancelled;
        why = rendered.error;
        if (rendered.ok) DrawRenderedPdfPage(job->device(), rendered);
        break;
      }
      case InputKind::kPng:
      case InputKind::kJpeg:
        picture = DrawImageFile(*job, input.path, input.kind, &why);
        drawn = picture != nullptr;
        break;
      case InputKind::kText: DrawTextPage(*job, input.textPages[static_cast<std::size_t>(p)], geometry); break;
      case InputKind::kUnknown: break;
    }
    if (!drawn) {
      job->Abort();
      err << "qzprint print: " << input.path << ": page " << p + 1 << ": "
          << (why.empty() ? std::string("cannot be rendered") : why) << "\n";
      return 1;
    }
    if (input.kind != InputKind::kPdf) renderAhead(i + kAhead);
    if (!job->EndPage()) break;
    if (picture && !picture->error.empty()) {
      job->Abort();
      err << "qzprint print: " << input.path << ": page " << p + 1 << ": " << picture->error << "\n";
      return 1;
    }
    ++done;
    if (progress)
      err << "qzprint print: page " << done << " of " << selected << " (" << input.path << " page " << p + 1
          << ")\n";
  }
  if (job->pagesPrinted() != selected || !job->EndDoc()) {
    err << "qzprint print: " << (job->error().empty() ? "the job failed" : job->error()) << "\n";
    job->Abort();
    return 1;
  }
  // The summary goes to standard error: standard output may be the port.
  const int mode = job->printMode();
  err << "qzprint print: " << job->pagesPrinted() << (job->pagesPrinted() == 1 ? " page" : " pages")
      << ", print mode " << mode << " (" << ModeKind(mode) << ", " << qz::printjob::PrintModeDpi(mode) << " dpi), ";
  if (!options.spoolFile.empty()) err << "stream kept in " << options.spoolFile << "\n";
  else err << job->bytesSent() << " bytes sent\n";
  if (!previewDir.empty() && !WritePreviews(job->sent(), previewDir, err)) return 1;
  return 0;
}

}  // namespace qzprint
