// qzprint print and its job library: input recognition, page ranges, text
// layout, the errors a user sees (and that no output file is left behind),
// and a job's output file appearing only when the job ended well.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "minimal_pdf.h"
#include "print_inputs.h"
#include "qz/decoder/job.h"
#include "qz/printjob/printjob.h"
#include "qzprint_runner.h"

namespace {

namespace fs = std::filesystem;
using qzprint::InputKind;

// The span borrows the characters without copying them, so they must outlive it. The length comes
// from the view, which keeps embedded zero bytes.
std::span<const std::uint8_t> Span(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(PrintInputs, KindComesFromTheContent) {
  const struct {
    // A view built from a plain literal ends at the first zero byte. The "bin\0ary" case therefore
    // gives its length of 7; without it the head would be just "bin" and the zero would go
    // untested.
    std::string_view head;
    InputKind kind;
  } cases[] = {
      {"%PDF-1.7\n", InputKind::kPdf},
      {"\r\n%PDF-1.4", InputKind::kPdf},
      {"\x89PNG\r\n\x1a\n....", InputKind::kPng},
      {"\xFF\xD8\xFF\xE0", InputKind::kJpeg},
      {"plain text\twith a tab\n", InputKind::kText},
      {"\xEF\xBB\xBFtext after a byte order mark", InputKind::kText},
      {"caf\xC3\xA9", InputKind::kText},
      {"caf\xC3", InputKind::kText},  // a character cut by the end of the head
      {"caf\xE9 in Latin-1", InputKind::kUnknown},
      {std::string_view("bin\0ary", 7), InputKind::kUnknown},
      {"\xC0\xAF overlong", InputKind::kUnknown},
  };
  // A lone lead byte is judged by its place: C3 as the last byte may be half a character and still
  // counts as text, but E9 followed by a space can never become valid UTF-8.
  for (const auto& c : cases) EXPECT_EQ(qzprint::DetectInputKind(Span(c.head)), c.kind) << c.head;
}

TEST(PrintInputs, PageRanges) {
  qzprint::PageRanges r;
  ASSERT_TRUE(qzprint::ParsePageRanges("1-3,5,8-", &r));
  // "8-" has no upper end, so page 100 is selected as well.
  for (int page : {1, 2, 3, 5, 8, 100}) EXPECT_TRUE(qzprint::PageSelected(r, page)) << page;
  for (int page : {4, 6, 7}) EXPECT_FALSE(qzprint::PageSelected(r, page)) << page;
  // A range may leave out its end but not its start: "8-" parses above, while "-2" is refused
  // here. Page 0, descending ranges and empty list items are refused too.
  for (const char* bad : {"", "0", "3-1", "1,", ",1", "a", "1-2-3", "-2", "1;2"})
    EXPECT_FALSE(qzprint::ParsePageRanges(bad, &r)) << bad;
}

TEST(PrintInputs, TextIsWrappedWithTabsAndFormFeeds) {
  qzprint::TextGeometry g;
  g.columns = 10;
  g.rows = 3;
  // The tab fills up to column 8, so "a" is followed by seven spaces. The 12-character line breaks
  // after 10 into two rows, which makes three rows and fills the first page; "x" therefore opens
  // the second, and the form feed after it starts the third.
  const auto pages = qzprint::LayoutTextPages("a\tb\n0123456789AB\nx\fsecond\n\f", g);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0], (std::vector<std::u16string>{u"a       b", u"0123456789", u"AB"}));
  EXPECT_EQ(pages[1], (std::vector<std::u16string>{u"x"}));       // the page was full
  EXPECT_EQ(pages[2], (std::vector<std::u16string>{u"second"}));  // the last form feed adds no page
}

TEST(PrintInputs, FitKeepsTheAspectAndCentres) {
  // The smaller of the two scales wins: 1000/200 is 5 and 1000/100 is 10, so the picture becomes
  // 1000 by 500. The 500 units left over in height are split evenly, which puts the top at 250.
  const RECTL wide = qzprint::FitRect(200, 100, SIZEL{1000, 1000});
  EXPECT_EQ(wide.left, 0);
  EXPECT_EQ(wide.right, 1000);
  EXPECT_EQ(wide.bottom - wide.top, 500);
  EXPECT_EQ(wide.top, 250);
  // Here the height limits the scale: 500/1000 is one half, so the width of 10 becomes 5.
  const RECTL tall = qzprint::FitRect(10, 1000, SIZEL{1000, 500});
  EXPECT_EQ(tall.bottom - tall.top, 500);
  EXPECT_EQ(tall.right - tall.left, 5);
}

class Print : public qz::testing::QzprintRun {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    // Binary mode and the string's own length write zero bytes and line ends unchanged. The stream
    // closes with the statement, so the returned path can go straight into a command; an existing
    // file of that name is replaced.
    std::ofstream(home + "/" + name, std::ios::binary) << bytes;
    return home + "/" + name;
  }
  // Files in the scratch directory whose name contains `part`.
  int Count(const std::string& part) {
    int n = 0;
    // Each comparison adds 0 or 1. Only the top level is listed, so a subdirectory counts by its
    // own name and its contents are not looked at.
    for (const auto& e : fs::directory_iterator(home)) n += e.path().filename().string().find(part) != std::string::npos;
    return n;
  }
};

TEST_F(Print, BadInputsAreNamedAndLeaveNoOutput) {
  const std::string text = Write("ok.txt", "fine\n");
  const struct {
    std::string input;
    std::string reason;
  } cases[] = {
      {home + "/missing.pdf", "no such file"},
      {Write("junk.bin", std::string("\x00\x01\x02\x03", 4)), "not a supported type"},
      {Write("broken.pdf", "%PDF-1.4\nthis is no PDF at all\n"), "PDF that cannot be opened"},
      {Write("broken.png", "\x89PNG\r\n\x1a\nshort"), "PNG"},
      {Write("broken.jpg", "\xFF\xD8\xFF\xE0 short"), "JPEG"},
  };
  for (const auto& c : cases) {
    // The good file comes first, so the message has to single out the second input, and printable
    // pages ahead of the bad one must not lead to an output file.
    const auto r = Exec("print '" + text + "' '" + c.input + "' -o '" + home + "/out.prn'");
    EXPECT_EQ(r.status, 1) << c.input;
    EXPECT_NE(r.err.find(c.input), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    // Counting names that contain "out.prn" also catches a temporary file that carries the output
    // name with something added, which a plain existence check would miss.
    EXPECT_EQ(Count("out.prn"), 0) << c.input;
  }
}

// Damaged content inside a valid PDF: each page prints (what can be drawn
// of it), none stops the job or the program.
TEST_F(Print, DamagedPdfContentStillPrints) {
  using qz::testing::MinimalPdf;
  using qz::testing::PdfStream;
  const std::string garbage(3000, '\x5a');
  const std::string pages[] = {
      // An embedded TrueType font that is no font.
      "0 0 0 rg BT /F1 12 Tf 10 50 Td (Text) Tj ET",
      // An image that declares more pixels than its data holds.
      "q 100 0 0 60 10 10 cm /Im1 Do Q",
      // Coordinates far outside any page, a line width to match, dashes of
      // next to no length and negative ones.
      "1 0 0 rg 1e30 1e30 m -1e30 5 l 5 -1e30 l h f 0 g 1e30 w 0 0 m 100 100 l S "
      "q 1e20 0 0 1e20 0 0 cm /Im1 Do Q "
      "2 w [0.00001 0.00001] 0 d 0 0 m 100 100 l S [-1 2] 0 d 0 50 m 100 50 l S [] 0 d",
  };
  // MinimalPdf numbers objects by position, so the order of the push_back calls must match the
  // references: 1 catalogue, 2 page tree, 3 to 8 pages alternating with their contents, 9 font, 10
  // image, 11 font descriptor, 12 font file. Inserting an object means renumbering those after it.
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Count 3 /Kids [3 0 R 5 0 R 7 0 R] >>"};
  // The last ">>" closes the page dictionary that is opened in the loop below, not the resources.
  const std::string resources =
      " /Resources << /Font << /F1 9 0 R >> /XObject << /Im1 10 0 R >> >> >>";
  for (int i = 0; i < 3; ++i) {
    // Page i is object 3 + 2i and its contents 4 + 2i; for i = 1 that is object 5 pointing to
    // object 6.
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 108] /Contents " + std::to_string(4 + 2 * i) +
                      " 0 R" + resources);
    // PdfStream puts "endstream" directly after the content, so the added newline keeps it apart
    // from the last operator.
    objects.push_back(PdfStream(pages[i] + "\n"));
  }
  objects.push_back("<< /Type /Font /Subtype /TrueType /BaseFont /Broken /FirstChar 32 /LastChar 32 /Widths [500] "
                    "/FontDescriptor 11 0 R >>");
  // 100 by 100 pixels of three 8-bit components need 30000 bytes; the stream holds 10.
  objects.push_back("<< /Type /XObject /Subtype /Image /Width 100 /Height 100 /ColorSpace /DeviceRGB "
                    "/BitsPerComponent 8 /Length 10 >>\nstream\n0123456789\nendstream");
  objects.push_back("<< /Type /FontDescriptor /FontName /Broken /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
                    "/Ascent 900 /Descent -100 /CapHeight 700 /StemV 80 /FontFile2 12 0 R >>");
  objects.push_back(PdfStream(garbage));
  const std::string pdf = Write("damaged.pdf", MinimalPdf(objects));
  const auto r = Exec("print '" + pdf + "' -o '" + home + "/out.prn'");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string bytes = ReadFile(home + "/out.prn");
  // Exit status 0 alone would not show a dropped page, so the output is decoded and its pages
  // counted.
  const auto job = qz::decoder::ReadJob(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  EXPECT_TRUE(job.ok());
  EXPECT_EQ(job.page_count, 3u);
}

TEST_F(Print, RejectedSettingsAndEmptySelectionsFail) {
  const std::string text = Write("ok.txt", "fine\n");
  // These arguments are well formed but cannot be met, the last because the one-line text has no
  // page 5; that gives status 1. The descending range further down is malformed and gives status
  // 2.
  for (const std::string args : {"--set NoSuchField=1", "--set Copies=100000", "--pages 5"}) {
    const auto r = Exec("print '" + text + "' " + args + " -o '" + home + "/out.prn'");
    EXPECT_EQ(r.status, 1) << args << r.err;
    EXPECT_EQ(Count("out.prn"), 0) << args;
  }
  EXPECT_EQ(Exec("print '" + text + "' --pages 2-1").status, 2);
}

TEST_F(Print, PagesSelectAcrossInputsAndPreviewsShowThem) {
  const std::string a = Write("a.txt", "one\fTWO\fthree\n");
  const std::string b = Write("b.txt", "four\n");
  // Page numbers run on across the inputs: a.txt supplies 1 to 3 and b.txt page 4, so "2,4" picks
  // "TWO" and "four".
  const auto r = Exec("print '" + a + "' '" + b + "' --pages 2,4 -o '" + home + "/out.prn' --preview '" + home +
                      "/preview'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("2 pages"), std::string::npos) << r.err;
  const std::string bytes = ReadFile(home + "/out.prn");
  EXPECT_NE(r.err.find(std::to_string(bytes.size()) + " bytes sent"), std::string::npos) << r.err;
  const auto job = qz::decoder::ReadJob(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  EXPECT_EQ(job.page_count, 2u);
  // Previews are numbered by printed page, not by source page: pages 2 and 4 become 001 and 002.
  EXPECT_TRUE(fs::exists(home + "/preview/page-001.png"));
  EXPECT_TRUE(fs::exists(home + "/preview/page-002.png"));
  EXPECT_FALSE(fs::exists(home + "/preview/page-003.png"));
  EXPECT_EQ(Count(".part-"), 0);
}

// The job library: the output file appears under its name only after a
// successful EndDoc; an aborted job leaves nothing.
TEST_F(Print, JobOutputAppearsOnlyWhenTheJobEndsWell) {
  ::setenv("QZ_HOME", home.c_str(), 1);
  ::setenv("QZ_DRIVER_DIR", QZ_DRIVER_DIR, 1);
  // The aborted round must come first. Both rounds write job.prn, and a finished file from an
  // earlier round would break the checks that the name does not exist yet.
  for (const bool finish : {false, true}) {
    qz::printjob::JobOptions options;
    options.output = "file:" + home + "/job.prn";
    std::string error;
    auto job = qz::printjob::Job::Open(options, &error);
    ASSERT_TRUE(job) << error;
    ASSERT_TRUE(job->StartPage());
    job->device().FillRect(RECTL{100, 100, 400, 300}, qz::engine::Brush::Solid(RGB(255, 0, 0)));
    EXPECT_EQ(Count("job.prn"), 1);  // the temporary file
    EXPECT_FALSE(fs::exists(home + "/job.prn"));
    if (finish) {
      // EndDoc is called with the page still open, and that page must still count as printed.
      ASSERT_TRUE(job->EndDoc()) << job->error();
      EXPECT_EQ(job->pagesPrinted(), 1);
      EXPECT_EQ(job->bytesSent(), fs::file_size(home + "/job.prn"));
    } else {
      job->RequestAbort();
      // The abort request shows up in the next call, which fails. The temporary file must be gone
      // by then, while the job object still exists, not only once it is destroyed.
      EXPECT_FALSE(job->EndPage());
      EXPECT_TRUE(job->aborted());
      EXPECT_EQ(Count("job.prn"), 0);
    }
  }
  EXPECT_EQ(Count(".part-"), 0);
}

}  // namespace
