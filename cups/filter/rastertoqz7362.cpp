// rastertoqz7362: the CUPS filter of the Qz7362. Reads CUPS raster, maps the
// job's options onto the settings record, draws each page as bitmaps through
// the graphics engine into the kernel library and writes the printer language
// to standard output.
//
//   rastertoqz7362 job-id user title copies options [file]
//
// Messages for the scheduler go to standard error ("ERROR:", "INFO:",
// "DEBUG:", "PAGE:", "ATTR:"); the exit status is non-zero on failure.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <map>
#include <memory>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qz/codepage.h"
#include "qz/cups/ppd.h"
#include "qz/cups/raster.h"
#include "qz/printjob/printjob.h"
#include "qz/host/jobs.h"
#include "qz/host/printers.h"

namespace {

using namespace qz::cups;

// Set by SIGTERM: the scheduler cancels the job. The handler may only set
// flags; the running job is told through its async-signal-safe RequestAbort.
volatile std::sig_atomic_t gCancelled = 0;
qz::printjob::Job* volatile gJob = nullptr;

extern "C" void OnTerminate(int) {
  gCancelled = 1;
  if (qz::printjob::Job* job = gJob) job->RequestAbort();
}

void Message(const char* prefix, const std::string& text) { std::fprintf(stderr, "%s: %s\n", prefix, text.c_str()); }

// The installed filter finds the driver directory of its installation when
// the platform's own rule (driver/ beside the platform libraries) has no
// description file there.
void FindDriverDirectory() {
  const char* set = std::getenv("QZ_DRIVER_DIR");
  if (set != nullptr && set[0] != 0) return;
  std::error_code ec;
  if (std::filesystem::exists(qz::spooler::DriverDirectory() + "/" + qz::spooler::kDescriptionFileName, ec)) return;
#ifdef QZ_INSTALL_DRIVER_DIR
  setenv("QZ_DRIVER_DIR", QZ_INSTALL_DRIVER_DIR, 1);
#endif
}

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool NamesPaper(const std::map<std::string, std::string>& options) {
  for (const auto& [name, value] : options) {
    std::string lower;
    for (char c : name) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (lower == "pagesize" || lower == "pageregion" || lower == "media") return true;
  }
  return false;
}

// The paper whose size matches the raster page (within 2 points), or null.
const Paper* PaperOfPage(const PrinterFacts& facts, const cups_page_header2_t& h) {
  for (const Paper& p : facts.papers) {
    const double w = p.width * 72.0 / 254.0, l = p.length * 72.0 / 254.0;
    if (std::abs(w - h.PageSize[0]) <= 2.0 && std::abs(l - h.PageSize[1]) <= 2.0) return &p;
  }
  return nullptr;
}

const Paper* PaperOfCode(const PrinterFacts& facts, int code) {
  for (const Paper& p : facts.papers)
    if (p.code == code) return &p;
  return nullptr;
}

std::string ChoiceKeyword(const std::vector<PpdOption>& options, const char* option, int code) {
  const PpdOption* o = FindOption(options, option);
  if (o == nullptr) return {};
  for (const PpdChoice& c : o->choices)
    if (!c.fields.empty() && c.fields.front().second == std::to_string(code)) return c.keyword;
  return {};
}

// The reading of one raster page into the job's page.
struct PageReading {
  bool ok = true;  // false when the stream failed inside the page
  long next = 0;   // the raster row read next
  int progress = -1;
  std::vector<std::uint8_t> line;
};

// Draws the current raster page on the job's page: the raster covers the
// whole sheet, the device the printable area, which begins at the kernel
// library's margins. Rows the raster lacks are white. The rows are read from
// the stream while the page is played into the driver, band by band (only
// the rows of one band are in memory), so the reading ends with the job's
// EndPage; its result is then in the returned record. A cancellation stops
// reading and leaves the rest of the page white.
std::shared_ptr<PageReading> DrawPage(qz::printjob::Job& job, RasterReader& raster, const Paper& paper) {
  const cups_page_header2_t& h = raster.header();
  const long resX = h.HWResolution[0], resY = h.HWResolution[1];
  const long left = paper.left * resX / 254, top = paper.top * resY / 254;
  const LONG width = static_cast<LONG>(paper.printableWidth * resX / 300);
  const LONG height = static_cast<LONG>(paper.printableLength * resY / 300);
  const SIZEL size = job.pageSize();
  auto reading = std::make_shared<PageReading>();
  reading->line.resize(static_cast<std::size_t>(h.cupsWidth) * 3);
  const long rasterWidth = static_cast<long>(h.cupsWidth);
  auto row = [reading, &raster, left, top, width, height, rasterWidth](LONG y, std::uint8_t* rgb) {
    PageReading& r = *reading;
    std::memset(rgb, 255, static_cast<std::size_t>(width) * 3);
    const long wanted = top + y;
    while (r.ok && !gCancelled && r.next <= wanted && raster.rowsLeft() > 0) {
      if (r.next < wanted ? !raster.SkipRow() : !raster.ReadRgbRow(r.line.data())) {
        r.ok = false;
        break;
      }
      ++r.next;
    }
    if (r.ok && !gCancelled && r.next == wanted + 1) {
      const long from = std::min<long>(left, rasterWidth);
      const long count = std::min<long>(width, rasterWidth - from);
      if (count > 0) std::memcpy(rgb, r.line.data() + from * 3, static_cast<std::size_t>(count) * 3);
    }
    const int percent = static_cast<int>(100LL * (y + 1) / height);
    if (percent / 10 != r.progress / 10) {
      r.progress = percent;
      std::fprintf(stderr, "ATTR: job-media-progress=%d\n", percent);
    }
  };
  Message("DEBUG", "Raster page " + std::to_string(width) + " x " + std::to_string(height) + " on a printable area of " +
                       std::to_string(size.cx) + " x " + std::to_string(size.cy));
  if (width == size.cx && height == size.cy) {
    job.device().DrawImageRows(width, height, RECTL{0, 0, size.cx, size.cy}, qz::engine::PixelFormat::k24Rgb, row);
  } else {
    qz::printjob::DrawRgbRows(job.device(), width, height, RECTL{0, 0, size.cx, size.cy}, row);
  }
  return reading;
}

// The raster input: the file named on the command line, else standard
// input. Reading is interrupted by a cancellation; the reason of a failed
// read is kept for the message.
struct RasterInput {
  int fd = 0;
  std::string name = "standard input";
  std::string readError;

  bool Open(const char* path, std::string* error) {
    name = path;
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
      *error = "Unable to open the raster file " + name + ": " + std::strerror(errno);
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      *error = "Unable to read the raster file " + name + ": it is a directory";
      return false;
    }
    return true;
  }
  long Read(std::uint8_t* buffer, std::size_t length) {
    for (;;) {
      const ssize_t n = ::read(fd, buffer, length);
      if (n >= 0) return n;
      if (errno != EINTR) {
        readError = std::strerror(errno);
        return -1;
      }
      if (gCancelled) return -1;
    }
  }
  // "Bad raster data: ..." or, when reading itself failed, why.
  std::string Problem(const RasterReader& raster) const {
    if (!readError.empty()) return "Unable to read the raster data from " + name + ": " + readError;
    return "Bad raster data: " + raster.error();
  }
};

// The settings field assignments of the job: its options resolved on the PPD's
// option table, the copies (made by the printer) and the orientation.
std::vector<Assignment> JobAssignments(const PrinterFacts& facts, const std::vector<PpdOption>& options,
                                       const cups_page_header2_t& firstPage, const char* optionText,
                                       const char* copiesText, long* copies) {
  std::map<std::string, std::string> jobOptions = ParseJobOptions(optionText);
  std::map<std::string, std::string> ppdDefaults;
  if (const char* ppd = std::getenv("PPD"); ppd != nullptr && ppd[0] != 0) ppdDefaults = ReadPpdDefaults(ReadFile(ppd));
  // A raster sent without a paper option is printed on the paper of its size.
  if (!NamesPaper(jobOptions))
    if (const Paper* p = PaperOfPage(facts, firstPage)) jobOptions["PageSize"] = ChoiceKeyword(options, "PageSize", p->code);

  std::vector<std::string> warnings;
  std::vector<Assignment> assignments = AssignmentsOf(ResolveJobOptions(options, jobOptions, ppdDefaults, &warnings));
  // Options the PPD does not offer are not used; the scheduler's log says so.
  for (const std::string& w : warnings) Message("WARNING", "Option not used: " + w);
  *copies = std::atol(copiesText);
  if (*copies < 1) *copies = 1;
  if (*copies > facts.copiesMax) {
    Message("WARNING", "Printing " + std::to_string(facts.copiesMax) + " copies, the most the printer makes");
    *copies = facts.copiesMax;
  }
  assignments.emplace_back("Copies", std::to_string(*copies));
  // CUPS hands over every page already turned upright: the page is printed as
  // it comes, whatever orientation the printer's default settings hold.
  assignments.emplace_back("Orientation", "1");
  return assignments;
}

// The job's settings record: the printer's defaults with the assignments,
// each checked against the printer description; values it refuses are not
// used and reported.
bool JobSettings(const std::vector<Assignment>& assignments, std::vector<std::uint8_t>* settings,
                 std::string* error) {
  if (!qz::printjob::DefaultSettings("", settings, error)) {
    *error = "No default settings: " + *error;
    return false;
  }
  std::vector<std::string> refused;
  qz::printjob::ApplySettings("", settings, assignments, &refused);
  for (const auto& [name, value] : assignments) Message("DEBUG", "Setting " + name + "=" + value);
  for (const std::string& r : refused) Message("WARNING", "Setting not used: " + r);
  return true;
}

// The paper the job prints on, as the settings the kernel library took say.
const Paper& JobPaper(const PrinterFacts& facts, const qz::printjob::Job& job) {
  qz::DriverDevmode record{};
  const auto used = job.settings();
  if (used.size() >= qz::kDriverDevmodeSize) qz::ReadDriverDevmode(used.first<qz::kDriverDevmodeSize>(), record);
  const Paper* paper = PaperOfCode(facts, record.Public.dmPaperSize);
  return paper != nullptr ? *paper : facts.papers.front();
}

// Prints the raster pages from the current one on. 0 when all were printed,
// else 1 with the reason in `why`; a cancellation stops at once (status 0,
// gCancelled set). `pages` counts the pages ended.
int PrintPages(qz::printjob::Job& job, RasterReader& raster, const RasterInput& input, const Paper& paper,
               int* pages, std::string* why) {
  for (;;) {
    Message("INFO", "Printing page " + std::to_string(*pages + 1));
    if (!job.StartPage()) {
      *why = job.error();
      return gCancelled ? 0 : 1;
    }
    const std::shared_ptr<PageReading> reading = DrawPage(job, raster, paper);
    const bool ended = job.EndPage();
    if (gCancelled) return 0;
    if (!reading->ok || !ended) {
      *why = reading->ok ? job.error() : input.Problem(raster);
      return 1;
    }
    ++*pages;
    switch (raster.NextPage()) {
      case RasterReader::Next::End: return 0;
      case RasterReader::Next::Error: *why = input.Problem(raster); return 1;
      case RasterReader::Next::Page: break;
    }
  }
}

int Run(int argc, char** argv) {
  if (argc < 6 || argc > 7) {
    std::fprintf(stderr, "Usage: %s job-id user title copies options [file]\n", argv[0]);
    return 1;
  }
  RasterInput input;
  std::string why;
  if (argc == 7 && !input.Open(argv[6], &why)) {
    Message("ERROR", why);
    return 1;
  }
  RasterReader raster([&input](std::uint8_t* buffer, std::size_t length) { return input.Read(buffer, length); });

  FindDriverDirectory();
  PrinterFacts facts;
  if (!LoadPrinterFacts("", &facts, &why)) {
    Message("ERROR", "The printer driver cannot be loaded: " + why);
    return 1;
  }
  switch (raster.NextPage()) {
    case RasterReader::Next::End:
      Message("INFO", "The document has no pages");
      return 0;
    case RasterReader::Next::Error:
      Message("ERROR", input.Problem(raster));
      return 1;
    case RasterReader::Next::Page:
      break;
  }
  long copies = 1;
  const std::vector<PpdOption> options = BuildPpdOptions(facts);
  const std::vector<Assignment> assignments = JobAssignments(facts, options, raster.header(), argv[5], argv[4], &copies);
  qz::printjob::JobOptions jobSetup;
  if (!JobSettings(assignments, &jobSetup.settings, &why)) {
    Message("ERROR", why);
    return 1;
  }
  jobSetup.documentName = qz::Utf8ToUtf16(argv[3]);
  jobSetup.output = "-";
  std::unique_ptr<qz::printjob::Job> job = qz::printjob::Job::Open(jobSetup, &why);
  if (!job) {
    Message("ERROR", "Unable to start the print job: " + why);
    return 1;
  }
  gJob = job.get();
  int pages = 0;
  const int status = PrintPages(*job, raster, input, JobPaper(facts, *job), &pages, &why);
  if (gCancelled || status != 0) {
    job->Abort();
    gJob = nullptr;
    if (status != 0) {
      Message("ERROR", why.empty() ? std::string("The job failed") : why);
      return status;
    }
    Message("INFO", "The job was cancelled");
    return 0;
  }
  const bool done = job->EndDoc();
  gJob = nullptr;
  if (!done) {
    Message("ERROR", "Unable to finish the print job: " + job->error());
    return 1;
  }
  // The printer language of a page may wait in the driver's output buffer
  // until the end of the document: the pages count as printed only now that
  // all of it was written.
  for (int page = 1; page <= pages; ++page) std::fprintf(stderr, "PAGE: %d %ld\n", page, copies);
  Message("INFO", "Printed " + std::to_string(pages) + " page(s)");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setbuf(stderr, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  struct sigaction action{};
  action.sa_handler = OnTerminate;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  return Run(argc, argv);
}
