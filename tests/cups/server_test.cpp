// Printing through a real CUPS server: a private cupsd on 127.0.0.1 with its
// own configuration, state and filter directories, one queue made from the
// generated PPD on a file: device, and jobs of CUPS raster and of PDF (through
// cups-filters and Ghostscript). Each job's output is decoded and compared
// with what was sent. The server is stopped when the suite ends, and a
// watchdog ends it should the test program die first.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <cups/cups.h>
#include <gtest/gtest.h>

#include "qz/cups/ppd.h"
#include "minimal_pdf.h"
#include "qz/decoder/job.h"
#include "raster_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace qz::cups;
using namespace qz::cups::testing;
using Clock = std::chrono::steady_clock;

const std::string kFilter = QZ_BINARY_DIR "/bin/rastertoqz7362";
constexpr const char* kQueue = "qz";

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int FreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return ntohs(a.sin_port);
}

// A two-page PDF of A3 pages: a red rectangle on the first, a blue one on the
// second, 100 to 300 points from the left and 100 to 250 points from the top.
std::string TwoPagePdf() {
  const std::string red = "1 0 0 rg 100 941 200 150 re f\n", blue = "0 0 1 rg 100 941 200 150 re f\n";
  return qz::testing::MinimalPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 842 1191] /Contents 4 0 R >>",
      qz::testing::PdfStream(red),
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 842 1191] /Contents 6 0 R >>",
      qz::testing::PdfStream(blue),
  });
}

class CupsServer : public ::testing::Test {
 protected:
  static inline std::string dir_;
  static inline int port_ = 0;
  static inline pid_t server_ = 0;
  static inline http_t* http_ = nullptr;
  static inline std::string setupError_;
  static inline bool failed_ = false;  // the server's logs are kept when a case failed

  static std::string Host() { return "127.0.0.1:" + std::to_string(port_); }
  static std::string Output() { return dir_ + "/out.prn"; }

  static bool Run(const std::string& command) {
    const int status = std::system((command + " >> " + dir_ + "/commands.log 2>&1").c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  static void SetUpTestSuite() {
    char path[] = "/tmp/qzcupsd-XXXXXX";
    dir_ = ::mkdtemp(path);
    ::chmod(dir_.c_str(), 0755);
    for (const char* sub : {"etc", "etc/ppd", "state", "cache", "spool", "spool/tmp", "log", "serverbin",
                            "serverbin/filter", "qzhome"})
      fs::create_directories(dir_ + "/" + sub);
    ::chmod((dir_ + "/qzhome").c_str(), 0755);
    // The standard CUPS programs, and the standard filters beside ours.
    for (const char* sub : {"backend", "cgi-bin", "daemon", "notifier", "monitor", "driver"})
      if (fs::exists(std::string("/usr/lib/cups/") + sub))
        fs::create_directory_symlink(std::string("/usr/lib/cups/") + sub, dir_ + "/serverbin/" + sub);
    // An installed copy of our filter is left out: the server always runs
    // the filter of this build.
    for (const auto& entry : fs::directory_iterator("/usr/lib/cups/filter")) {
      const std::string name = entry.path().filename().string();
      if (name != "rastertoqz7362") fs::create_symlink(entry.path(), dir_ + "/serverbin/filter/" + name);
    }
    fs::create_symlink(kFilter, dir_ + "/serverbin/filter/rastertoqz7362");

    port_ = FreePort();
    std::ofstream(dir_ + "/etc/cupsd.conf") << "Listen 127.0.0.1:" << port_
                                             << "\n"
                                                "ServerName 127.0.0.1\n"
                                                "LogLevel debug\n"
                                                "Browsing No\n"
                                                "WebInterface No\n"
                                                "DefaultAuthType None\n"
                                                "ErrorPolicy stop-printer\n"
                                                "MaxJobs 0\n"
                                                "PreserveJobHistory Yes\n"
                                                "SetEnv QZ_HOME "
                                             << dir_
                                             << "/qzhome\n"
                                                "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                                "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                                "  </Limit>\n</Policy>\n";
    std::ofstream(dir_ + "/etc/cups-files.conf") << "ServerRoot " << dir_ << "/etc\nStateDir " << dir_
                                                  << "/state\nCacheDir " << dir_ << "/cache\nRequestRoot " << dir_
                                                  << "/spool\nTempDir " << dir_ << "/spool/tmp\nServerBin " << dir_
                                                  << "/serverbin\nDataDir /usr/share/cups\n"
                                                     "DocumentRoot /usr/share/cups/doc-root\nAccessLog "
                                                  << dir_ << "/log/access_log\nErrorLog " << dir_
                                                  << "/log/error_log\nPageLog " << dir_
                                                  << "/log/page_log\nFileDevice Yes\nUser lp\nGroup lp\n"
                                                     "SystemGroup root\nPrintcap "
                                                  << dir_ << "/printcap\n";

    // The queue's PPD, as qzprint ppd writes it.
    setenv("QZ_HOME", (dir_ + "/qzhome").c_str(), 1);
    PrinterFacts facts;
    std::string why;
    if (!LoadPrinterFacts("", &facts, &why)) {
      setupError_ = why;
      return;
    }
    std::ofstream ppd(dir_ + "/qz.ppd");
    WritePpd(facts, BuildPpdOptions(facts), ppd);
    ppd.close();

    server_ = ::fork();
    if (server_ == 0) {
      ::setpgid(0, 0);
      // The watchdog: the server never outlives a stuck or killed test by long.
      ::execl("/usr/bin/timeout", "timeout", "600", "/usr/sbin/cupsd", "-f", "-c", (dir_ + "/etc/cupsd.conf").c_str(),
              "-s", (dir_ + "/etc/cups-files.conf").c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    int status = 0;
    while (http_ == nullptr && Clock::now() < deadline && ::waitpid(server_, &status, WNOHANG) == 0) {
      http_ = httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 1000, nullptr);
      if (http_ == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (http_ == nullptr) {
      setupError_ = "cupsd did not start: " + Slurp(dir_ + "/log/error_log");
      return;
    }
    if (!Run("lpadmin -h " + Host() + " -p " + kQueue + " -E -v file://" + Output() + " -P " + dir_ + "/qz.ppd"))
      setupError_ = "lpadmin failed: " + Slurp(dir_ + "/commands.log");
  }

  static void TearDownTestSuite() {
    if (http_ != nullptr) httpClose(http_);
    http_ = nullptr;
    if (server_ > 0) {
      ::kill(server_, SIGTERM);
      int status = 0;
      ::waitpid(server_, &status, 0);
      server_ = 0;
    }
    std::error_code ec;
    if (failed_) {
      std::fprintf(stderr, "cupsd error log kept in %s/log/error_log\n", dir_.c_str());
      return;
    }
    fs::remove_all(dir_, ec);
  }

  void SetUp() override { ASSERT_TRUE(setupError_.empty()) << setupError_; }
  void TearDown() override { failed_ = failed_ || HasFailure(); }

  struct JobEnd {
    ipp_jstate_t job = IPP_JSTATE_PENDING;
    ipp_pstate_t printer = IPP_PSTATE_IDLE;
    std::string message;  // the printer's state message
    bool timedOut = false;
  };

  static ipp_t* Request(ipp_op_t op, int job) {
    ipp_t* request = ippNewRequest(op);
    const std::string uri = "ipp://" + Host() + "/printers/" + kQueue;
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    if (job > 0) ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return cupsDoRequest(http_, request, "/");
  }

  // Waits up to a minute for the job to end (completed, cancelled, aborted,
  // stopped) or for the queue to stop, as a failing filter leaves it.
  static JobEnd WaitFor(int job) {
    JobEnd end;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    for (;;) {
      if (ipp_t* answer = Request(IPP_OP_GET_JOB_ATTRIBUTES, job)) {
        if (ipp_attribute_t* a = ippFindAttribute(answer, "job-state", IPP_TAG_ENUM))
          end.job = static_cast<ipp_jstate_t>(ippGetInteger(a, 0));
        ippDelete(answer);
      }
      if (ipp_t* answer = Request(IPP_OP_GET_PRINTER_ATTRIBUTES, 0)) {
        if (ipp_attribute_t* a = ippFindAttribute(answer, "printer-state", IPP_TAG_ENUM))
          end.printer = static_cast<ipp_pstate_t>(ippGetInteger(a, 0));
        if (ipp_attribute_t* a = ippFindAttribute(answer, "printer-state-message", IPP_TAG_TEXT))
          end.message = ippGetString(a, 0, nullptr);
        ippDelete(answer);
      }
      if (end.job >= IPP_JSTATE_STOPPED || end.printer == IPP_PSTATE_STOPPED) return end;
      if (Clock::now() > deadline) {
        end.timedOut = true;
        return end;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // Prints a file with options; the decoded output of the completed job.
  static qz::decoder::JobContents Print(const std::string& file, const std::string& options, JobEnd* end) {
    std::ofstream(Output(), std::ios::trunc).close();  // an empty output before each job
    // Submitted as a user would: lp, one -o per option.
    std::string command = "lp -h " + Host() + " -d " + kQueue + " -t 'qz test'";
    std::istringstream words(options);
    for (std::string word; words >> word;) command += " -o " + word;
    command += " '" + file + "' 2>&1";
    std::string reply;
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char line[512];
      while (std::fgets(line, sizeof line, p) != nullptr) reply += line;
      ::pclose(p);
    }
    const std::string marker = std::string("request id is ") + kQueue + "-";
    const std::size_t at = reply.find(marker);
    const int job = at == std::string::npos ? 0 : std::atoi(reply.c_str() + at + marker.size());
    EXPECT_GT(job, 0) << reply;
    if (job <= 0) {
      end->timedOut = true;
      return {};
    }
    *end = WaitFor(job);
    const std::vector<std::uint8_t> bytes = ReadFile(Output());
    return qz::decoder::ReadJob(bytes);
  }

  static const qz::decoder::Command* Find(const qz::decoder::JobContents& job, const std::string& name) {
    for (const auto& c : job.commands)
      if (c.name == name) return &c;
    return nullptr;
  }
  static long long Value(const qz::decoder::JobContents& job, const std::string& name, const std::string& field) {
    const auto* c = Find(job, name);
    return c == nullptr ? -1 : c->Value(field);
  }
};

// The pixel of a decoded page at a position on the sheet in points, from the
// top left; the page image starts at the printable area, 5 mm in.
qz::decoder::Rgb At(const qz::decoder::PageImage& page, double xPoints, double yPoints) {
  const double margin = 50.0 * page.dpi / 254.0;
  return page.Pixel(static_cast<int>(xPoints * page.dpi / 72.0 - margin),
                    static_cast<int>(yPoints * page.dpi / 72.0 - margin));
}

// The mean grey of a 24 x 24 pixel patch there: grey pages are halftoned.
int MeanGrey(const qz::decoder::PageImage& page, double xPoints, double yPoints) {
  const double margin = 50.0 * page.dpi / 254.0;
  const int x0 = static_cast<int>(xPoints * page.dpi / 72.0 - margin), y0 = static_cast<int>(yPoints * page.dpi / 72.0 - margin);
  int sum = 0;
  for (int y = y0; y < y0 + 24; ++y)
    for (int x = x0; x < x0 + 24; ++x) {
      const qz::decoder::Rgb p = page.Pixel(x, y);
      sum += (p.r + p.g + p.b) / 3;
    }
  return sum / (24 * 24);
}

TEST_F(CupsServer, RasterPagesPrintInColourWhereDrawn) {
  RasterPage red, green;
  green.ink[0] = 0;
  green.ink[1] = 160;
  green.x = 300;
  green.y = 500;
  const std::string file = dir_ + "/colour.ras";
  ASSERT_TRUE(WriteFile(file, MakeRaster({red, green})));
  JobEnd end;
  const auto job = Print(file, "", &end);
  ASSERT_EQ(end.job, IPP_JSTATE_COMPLETED) << end.message;
  ASSERT_EQ(job.pages.size(), 2u);
  EXPECT_EQ(Value(job, "Paper", "paper"), 9);
  EXPECT_EQ(Value(job, "PrintMode", "colour"), 1);
  EXPECT_EQ(Find(job, "Duplex"), nullptr);
  const qz::decoder::Rgb r = At(job.pages[0], 144, 144), g = At(job.pages[1], 372, 572);
  EXPECT_GT(r.r, 200);
  EXPECT_LT(r.g, 60);
  EXPECT_LT(g.r, 60);
  EXPECT_GT(g.g, 100);
  EXPECT_GT(At(job.pages[0], 400, 400).g, 240);  // white away from the square
  EXPECT_GT(At(job.pages[1], 144, 144).r, 240);
}

// ColorModel=Gray arrives beside the print-color-mode=color the server adds.
TEST_F(CupsServer, RasterWithColorModelGrayPrintsGrey) {
  RasterPage red;
  const std::string file = dir_ + "/grey.ras";
  ASSERT_TRUE(WriteFile(file, MakeRaster({red})));
  JobEnd end;
  const auto job = Print(file, "ColorModel=Gray", &end);
  ASSERT_EQ(end.job, IPP_JSTATE_COMPLETED) << end.message;
  ASSERT_EQ(job.pages.size(), 1u);
  EXPECT_EQ(Value(job, "PrintMode", "colour"), 0);
  EXPECT_LT(MeanGrey(job.pages[0], 144, 144), 200);
  EXPECT_GT(MeanGrey(job.pages[0], 400, 400), 250);
}

TEST_F(CupsServer, PdfThroughGhostscriptOnA3BothSidesHighQuality) {
  const std::string file = dir_ + "/two.pdf";
  std::ofstream(file, std::ios::binary) << TwoPagePdf();
  JobEnd end;
  const auto job = Print(file, "PageSize=A3 sides=two-sided-long-edge print-quality=5", &end);
  ASSERT_EQ(end.job, IPP_JSTATE_COMPLETED) << end.message;
  ASSERT_EQ(job.pages.size(), 2u);
  EXPECT_EQ(Value(job, "Paper", "paper"), 8);
  EXPECT_EQ(Value(job, "Duplex", "on"), 1);
  EXPECT_EQ(Value(job, "PrintMode", "dpi"), 600);
  EXPECT_EQ(Value(job, "PrintMode", "colour"), 1);
  const qz::decoder::Rgb red = At(job.pages[0], 200, 175), blue = At(job.pages[1], 200, 175);
  EXPECT_GT(red.r, 180);
  EXPECT_LT(red.b, 100);
  EXPECT_LT(blue.r, 100);
  EXPECT_GT(blue.b, 150);
  EXPECT_GT(At(job.pages[0], 500, 600).g, 240);
}

TEST_F(CupsServer, PdfWithMonochromeColourModePrintsGrey) {
  const std::string file = dir_ + "/mono.pdf";
  std::ofstream(file, std::ios::binary) << TwoPagePdf();
  JobEnd end;
  const auto job = Print(file, "print-color-mode=monochrome PageSize=A3", &end);
  ASSERT_EQ(end.job, IPP_JSTATE_COMPLETED) << end.message;
  ASSERT_EQ(job.pages.size(), 2u);
  EXPECT_EQ(Value(job, "PrintMode", "colour"), 0);
  EXPECT_EQ(Find(job, "Duplex"), nullptr);
  EXPECT_LT(MeanGrey(job.pages[1], 200, 175), 200);
  EXPECT_GT(MeanGrey(job.pages[1], 500, 600), 250);
}

// A cut raster stops the job with the filter's error, not a crash; the queue
// is started again for whatever follows.
TEST_F(CupsServer, TruncatedRasterStopsTheJobWithAnError) {
  RasterPage page;
  const std::vector<std::uint8_t> whole = MakeRaster({page});
  const std::string file = dir_ + "/cut.ras";
  ASSERT_TRUE(WriteFile(file, std::vector<std::uint8_t>(whole.begin(), whole.begin() + 2500)));
  JobEnd end;
  Print(file, "", &end);
  EXPECT_FALSE(end.timedOut);
  EXPECT_NE(end.job, IPP_JSTATE_COMPLETED);
  const std::string log = Slurp(dir_ + "/log/error_log");
  EXPECT_NE(log.find("Bad raster data"), std::string::npos);
  EXPECT_EQ(log.find("crashed"), std::string::npos);
  Run("cancel -h " + Host() + " -a " + kQueue);
  Run("cupsenable -h " + Host() + " " + kQueue);
}

}  // namespace
