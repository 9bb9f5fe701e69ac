// The whole driver end to end through the real qzprint program: every print
// mode with a PDF, an image and a text file on A6 paper, the printer language
// decoded and compared with the same input drawn directly; settings reaching
// the start-of-document commands; a spool file replayed to the same bytes;
// output to a TCP socket.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e_support.h"
#include "qz/printjob/printjob.h"
#include "qz/codepage.h"
#include "qz/decoder/job.h"
#include "qz/host/jobs.h"
#include "qz/host/printers.h"
#include "qzprint_runner.h"

namespace {

using qz::e2e::Compare;
using qz::e2e::Difference;
using qz::e2e::FromDecoded;
using qz::e2e::RgbPage;

std::vector<std::uint8_t> Bytes(const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

class EndToEnd : public qz::testing::QzprintRun {
 protected:
  void SetUp() override {
    QzprintRun::SetUp();
    qz::e2e::WriteInputs(home);
  }
  // qzprint print on A6 paper with the given settings into a file; the decoded job.
  qz::decoder::JobContents Print(const std::string& input, const std::string& sets, const std::string& file) {
    const qz::testing::Result r =
        Exec("print '" + home + "/" + input + "' --set PaperSize=70 " + sets + " -o '" + home + "/" + file + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    return qz::decoder::ReadJob(Bytes(ReadFile(home + "/" + file)));
  }
  // The printable area the device gives for "--set A=B ..." on A6 paper: the
  // area the inputs are laid out on (the printed page may be wider, padded
  // to whole blocks).
  SIZEL DevicePage(const std::string& sets) {
    ::setenv("QZ_HOME", home.c_str(), 1);
    ::setenv("QZ_DRIVER_DIR", QZ_DRIVER_DIR, 1);
    std::vector<std::pair<std::string, std::string>> assignments = {{"PaperSize", "70"}};
    std::istringstream words(sets);
    for (std::string w; words >> w;) {
      if (w == "--set" || w.find('=') == std::string::npos) continue;
      assignments.emplace_back(w.substr(0, w.find('=')), w.substr(w.find('=') + 1));
    }
    qz::printjob::JobOptions options;
    std::string error;
    std::vector<std::string> errors;
    EXPECT_TRUE(qz::printjob::DefaultSettings("", &options.settings, &error)) << error;
    EXPECT_TRUE(qz::printjob::ApplySettings("", &options.settings, assignments, &errors));
    options.spoolFile = home + "/size.spl";
    auto job = qz::printjob::Job::Open(options, &error);
    EXPECT_TRUE(job) << error;
    if (!job) return SIZEL{0, 0};
    const SIZEL size = job->pageSize();
    job->Abort();
    return size;
  }
};

struct Mode {
  int mode;
  const char* sets;
  int dpi;
  bool colour;  // a colour page; the monochrome modes print one-bit (halftoned) pages
};
constexpr Mode kModes[] = {
    {0, "--set Color=2 --set Resolution=-2 --set SpecialText=1", 300, true},
    {1, "--set Color=2 --set Resolution=-2 --set SpecialText=0", 300, true},
    {2, "--set Color=2 --set Resolution=-3 --set SpecialText=1", 300, true},
    {3, "--set Color=2 --set Resolution=-3 --set SpecialText=0", 300, true},
    {4, "--set Color=2 --set Resolution=-4 --set SpecialText=1", 600, true},
    {5, "--set Color=2 --set Resolution=-4 --set SpecialText=0", 600, true},
    {8, "--set Color=1 --set Resolution=-2", 300, false},
    {12, "--set Color=1 --set Resolution=-4", 600, false},
    {26, "--set Color=1 --set Resolution=-3", 300, false},
};

enum class Kind { kPdf, kImage, kText };
struct Input {
  Kind kind;
  const char* file;
  bool bitmap;  // printed from a bitmap of the page (or the image itself)
};
// doc.pdf prints as drawing calls (shapes, system and embedded fonts),
// effects.pdf (transparency, a clip that is no rectangle) as a bitmap.
constexpr Input kInputs[] = {{Kind::kPdf, "doc.pdf", false},
                             {Kind::kPdf, "effects.pdf", true},
                             {Kind::kImage, "pic.png", true},
                             {Kind::kText, "notes.txt", false}};

// Limits a correct pipeline stays well within: the mean tone difference in
// cells of 1/75 inch, the same in the worst row of cells, and the share of
// black reference pixels printed wrong. Measured with a correct pipeline
// (colour / grey / mode 8): PDF as drawing calls mean 0.31 / 1.04 / 0.96,
// worst row 6.2 / 7.9 / 6.1, mismatch 0.010 / 0.010 / 0.002; PDF from a
// bitmap mean 0.49 / 1.32 / 6.1, worst row 4.2 / 9.4 / 38.1, mismatch 0;
// image mean 4.1 / 6.3 / 27.7, worst row 14.9 / 18.8 / 84.0, mismatch 0 /
// 0.0093 / 0; text 0 everywhere. Mode 8 cuts bitmaps to black and white,
// hence its wide limits for them. A band
// shifted by one line gives mismatches of 0.05 to 0.12 on PDF and text; red
// and blue swapped a colour mean of 7.3 (PDF) and 36 (image); a lost block
// row a worst row of 68 to 169; no black text plane a mismatch of 1.
struct Limits {
  double mean;
  double worstRow;
  double darkMismatch;
};
Limits LimitsFor(const Mode& m, const Input& in) {
  if (in.kind == Kind::kText) return {0.5, 10, 0.01};
  const bool image = in.kind == Kind::kImage;
  if (m.mode == 8) return in.bitmap ? Limits{40, 120, 0.01} : Limits{6, 35, 0.02};
  if (!m.colour) return image ? Limits{15, 60, 0.03} : Limits{3, 15, 0.02};
  return image ? Limits{12, 60, 0.01} : Limits{1.5, 15, 0.02};
}

TEST_F(EndToEnd, EveryPrintModeAndInputMatchesTheDirectDrawing) {
  for (const Mode& m : kModes) {
    for (const Input& in : kInputs) {
      SCOPED_TRACE("mode " + std::to_string(m.mode) + ", " + in.file);
      const qz::decoder::JobContents job = Print(in.file, m.sets, "out.prn");
      ASSERT_TRUE(job.ok()) << qz::decoder::FormatProblem(job.problems[0]);
      ASSERT_EQ(job.pages.size(), 1u);
      const qz::decoder::PageImage& page = job.pages[0];
      EXPECT_EQ(page.dpi, m.dpi);
      EXPECT_EQ(page.colour, m.colour);
      ASSERT_TRUE(page.assembled);
      const SIZEL area = DevicePage(m.sets);
      ASSERT_LE(area.cx, page.width);
      ASSERT_LE(area.cy, page.height);
      RgbPage reference(1, 1);
      switch (in.kind) {
        case Kind::kPdf: reference = qz::e2e::ReferencePdf(home + "/" + in.file, area.cx, area.cy, m.dpi); break;
        case Kind::kImage: reference = qz::e2e::ReferenceImage(home + "/" + in.file, area.cx, area.cy); break;
        case Kind::kText: reference = qz::e2e::ReferenceText(home + "/" + in.file, area.cx, area.cy, m.dpi); break;
      }
      const Difference d = Compare(FromDecoded(page), reference, m.dpi / 75, !m.colour);
      const Limits limits = LimitsFor(m, in);
      EXPECT_LT(d.mean, limits.mean);
      EXPECT_LT(d.worstRow, limits.worstRow);
      EXPECT_LT(d.darkMismatch, limits.darkMismatch);
      // Black text reaches the black text plane in the modes that have one.
      if (in.kind == Kind::kText) {
        const bool textPlane = m.mode == 1 || m.mode == 3 || m.mode == 5;
        bool anyBlack = false;
        for (std::uint8_t byte : page.black) anyBlack = anyBlack || byte != 0;
        if (textPlane) {
          EXPECT_TRUE(anyBlack) << "no black text plane";
        } else if (m.colour) {
          EXPECT_FALSE(anyBlack);
        }
      }
    }
  }
}

TEST_F(EndToEnd, SettingsReachTheStartOfDocumentCommands) {
  const qz::decoder::JobContents job =
      Print("notes.txt", "--set Copies=3 --set Orientation=2 --set PaperMedia=2", "out.prn");
  ASSERT_TRUE(job.ok());
  std::string listing;
  for (const auto& c : job.commands) listing += qz::decoder::FormatCommand(c) + "\n";
  EXPECT_NE(listing.find("Copies copies=3"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Orientation landscape=1"), std::string::npos) << listing;
  EXPECT_NE(listing.find("Media media=2"), std::string::npos) << listing;
}

TEST_F(EndToEnd, SpoolFileReplaysToTheSameBytes) {
  const std::string spool = home + "/job.spl";
  const qz::testing::Result r = Exec("print '" + home + "/doc.pdf' '" + home + "/notes.txt' --set PaperSize=70 --spool-only '" +
                                     spool + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  Print("doc.pdf' '" + home + "/notes.txt", "", "direct.prn");

  ::setenv("QZ_HOME", home.c_str(), 1);
  ::setenv("QZ_DRIVER_DIR", QZ_DRIVER_DIR, 1);
  qz::spooler::JobOptions options;
  options.output = qz::Utf8ToUtf16(home + "/replayed.prn");
  std::string error;
  ASSERT_TRUE(qz::spooler::PrintSpoolFile(u"", spool, options, &error)) << error;
  const std::string direct = ReadFile(home + "/direct.prn");
  ASSERT_FALSE(direct.empty());
  EXPECT_TRUE(direct == ReadFile(home + "/replayed.prn"));
}

TEST_F(EndToEnd, OutputToASocketPort) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int port = ntohs(address.sin_port);

  std::string received;
  // The server gives up after a minute without a connection or data, so a
  // qzprint that fails before connecting cannot hang the test.
  std::thread server([&] {
    pollfd waiting{listener, POLLIN, 0};
    if (::poll(&waiting, 1, 60000) != 1) return;
    const int connection = ::accept(listener, nullptr, nullptr);
    if (connection < 0) return;
    const timeval limit{60, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char buffer[65536];
    for (ssize_t n; (n = ::read(connection, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(n));
    ::close(connection);
  });
  const qz::testing::Result r = Exec("print '" + home + "/pic.png' --set PaperSize=70 --port socket://127.0.0.1:" +
                                     std::to_string(port));
  server.join();
  ::close(listener);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(std::to_string(received.size()) + " bytes sent"), std::string::npos) << r.err;
  Print("pic.png", "", "file.prn");
  EXPECT_TRUE(received == ReadFile(home + "/file.prn"));
  const qz::decoder::JobContents job = qz::decoder::ReadJob(Bytes(received));
  EXPECT_TRUE(job.ok());
  EXPECT_EQ(job.pages.size(), 1u);
}

}  // namespace
