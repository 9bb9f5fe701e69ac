// Whole streams through the post-processor: the printer language that reaches
// the port, checked byte for byte where it is fixed and through the decoder
// where pixels are.
#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "postproc_fixture.h"

namespace qz::test {
namespace {

using stream::kRecColorImage;
using stream::kRecColorImageEnd;

#define ESC "\x1b"

std::vector<Bytes> gPortWrites;
bool gPortFails = false;

}  // namespace

std::vector<Bytes>& PortWrites() { return gPortWrites; }

}  // namespace qz::test

// The port of these tests: keeps every call.
BOOL WritePrinter(HANDLE, const void* buffer, DWORD count, DWORD* written) {
  if (written != nullptr) *written = 0;
  if (qz::test::gPortFails) return FALSE;
  const auto* b = static_cast<const std::uint8_t*>(buffer);
  qz::test::gPortWrites.emplace_back(b, b + count);
  if (written != nullptr) *written = count;
  return TRUE;
}

namespace qz::test {
namespace {

constexpr int kW = 64;   // page width in pixels
constexpr int kH = 32;   // page height
constexpr int kBand = 16;

// A blank page: the start of the document, the plane list of a page without
// marks (none in the one-bit and grey modes), the form feed and ESC G, all in
// one WritePrinter at the end of the document.
TEST_F(PostprocTest, BlankPageIsOneWriteOfTheJobCommands) {
  const struct {
    int mode;
    const char* endPage;
  } cases[] = {{0, ESC "U0000\f"}, {3, ESC "U1000\f"}, {5, ESC "U1000\f"}, {8, "\f"}, {10, "\f"}, {12, "\f"}, {26, "\f"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    PortWrites().clear();
    const DriverDevmode dm = MakeSettings();
    const stream::PaperInfo paper = MakePaper(c.mode, kW, kH, kBand);
    StreamBuilder s;
    s.StartJob(dm, paper).NextBand().EndPage().NextBand().EndDoc();
    const Bytes out = Run(s);
    ASSERT_EQ(PortWrites().size(), 1u);
    EXPECT_EQ(Text(out), Text(StartDocCommand(dm, paper)) + c.endPage + ESC "G");
  }
}

// With a frame line the end of a page starts with the page frame command.
TEST_F(PostprocTest, PageFrameLeadsTheEndOfAPage) {
  const struct {
    int frame, mode;
    const char* endPage;
  } cases[] = {{2, 4, ESC "c1,2,0,1,0,0,0,0," ESC "U0000\f"}, {3, 8, ESC "c0,2,1,1,0,0,0,0,\f"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frame);
    PortWrites().clear();
    DriverDevmode dm = MakeSettings();
    dm.Private.LayoutFrame = static_cast<BYTE>(c.frame);
    const stream::PaperInfo paper = MakePaper(c.mode, kW, kH, kH);
    StreamBuilder s;
    s.StartJob(dm, paper).EndPage().NextBand().EndDoc();
    EXPECT_EQ(Text(Run(s)), Text(StartDocCommand(dm, paper)) + c.endPage + ESC "G");
  }
}

// Tags are recognised only at the start of a write while no record is
// pending; everything else that arrives idle is the application's own data and
// goes to the printer unchanged, where it arrived.
TEST_F(PostprocTest, FramingOfTagsBodiesAndPassThroughData) {
  const DriverDevmode dm = MakeSettings();
  const stream::PaperInfo paper = MakePaper(8, kW, kH, kBand);
  StreamBuilder s;
  s.Settings(dm).Paper(paper);
  s.Raw(std::string("123456789"));   // nine bytes: no tag
  s.Raw(std::string("NOTATAG***"));  // ten bytes that match no tag
  s.Tag(stream::kRecStartDoc);
  s.Raw(std::string("SATRTDOC**extra"));  // a tag with a body it does not take: its command again
  s.EndPage().EndDoc();
  const std::string out = Text(Run(s));
  const std::string start = Text(StartDocCommand(dm, paper));
  EXPECT_EQ(out, "123456789NOTATAG***" + start + start + "\f" ESC "G");
}

// Three announced lines are three writes, whatever their bytes; the fourth
// write is a tag again. A line that starts with a tag's text is still a line.
TEST_F(PostprocTest, ImageLinesAreCountedNotParsed) {
  const DriverDevmode dm = MakeSettings();
  const stream::PaperInfo paper = MakePaper(2, kW, kH, kBand);
  Bytes band = WhiteColorBand(kW, 3);
  std::memcpy(band.data(), "ENDDOC****", 10);
  StreamBuilder s;
  s.StartJob(dm, paper).ColorBand(band, kW).NextBand().EndPage().NextBand().EndDoc();
  const Bytes out = Run(s);
  const auto job = decoder::ReadJob(out);
  EXPECT_TRUE(job.ok()) << (job.problems.empty() ? "" : decoder::FormatProblem(job.problems[0]));
  ASSERT_EQ(job.pages.size(), 1u);
  EXPECT_EQ(Images(job).size(), 1u);
  EXPECT_NE(job.pages[0].Pixel(0, 0), (decoder::Rgb{255, 255, 255}));
  EXPECT_EQ(Text(out).find(ESC "G"), out.size() - 2);  // the line's "ENDDOC" did not end the document
}

// An image announced with no lines ends with its tag; its end tag is read as
// a tag and nothing is sent for it.
TEST_F(PostprocTest, ImageWithoutLinesEndsAtOnce) {
  const DriverDevmode dm = MakeSettings();
  const stream::PaperInfo paper = MakePaper(2, kW, kH, kBand);
  StreamBuilder s;
  s.StartJob(dm, paper).ColorBand({}, kW).NextBand().EndPage().NextBand().EndDoc();
  EXPECT_EQ(Text(Run(s)), Text(StartDocCommand(dm, paper)) + ESC "U0000\f" ESC "G");
}

// Every print mode: a coloured (or black, or grey) square lands on the decoded
// page where it was drawn, in its colour, and nothing else is printed.
TEST_F(PostprocTest, EveryPrintModeDecodesToTheDrawnPage) {
  const struct {
    int mode;
    int dpi;
    char kind;  // 'c' colour, 'b' black, 'g' grey
  } cases[] = {{0, 300, 'c'}, {1, 300, 'c'}, {2, 300, 'c'}, {3, 300, 'c'}, {4, 600, 'c'},
               {5, 600, 'c'}, {8, 300, 'b'}, {10, 600, 'b'}, {12, 600, 'g'}, {26, 300, 'g'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    PortWrites().clear();
    const DriverDevmode dm = MakeSettings();
    const stream::PaperInfo paper = MakePaper(c.mode, kW, kH, kBand, c.dpi);
    StreamBuilder s;
    s.StartJob(dm, paper);
    for (int band = 0; band < kH / kBand; ++band) {
      // The square covers pixels 8..23 of lines 8..23: half in each band.
      const int y0 = std::max(8 - band * kBand, 0), y1 = std::min(24 - band * kBand, kBand);
      if (c.kind == 'c') {
        Bytes b = WhiteColorBand(kW, kBand);
        FillColor(b, kW, 8, y0, 24, y1, 0, 0, 255);
        s.ColorBand(b, kW);
      } else if (c.kind == 'b') {
        Bytes b = WhiteBlackBand(kW, kBand);
        FillBlack(b, kW, 8, y0, 24, y1);
        s.BlackBand(b, kW);
      } else {
        Bytes b = WhiteGrayBand(kW, kBand);
        for (int y = y0; y < y1; ++y) std::memset(b.data() + y * GrayLineBytes(kW) + 8, 0, 16);
        s.GrayBand(b, kW);
      }
      if (band == kH / kBand - 1) s.EndPage();
      s.NextBand();
    }
    s.EndDoc();
    const auto job = decoder::ReadJob(Run(s));
    ASSERT_TRUE(job.ok()) << decoder::FormatProblem(job.problems[0]);
    ASSERT_EQ(job.pages.size(), 1u);
    const auto& page = job.pages[0];
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const bool inside = x >= 8 && x < 24 && y >= 8 && y < 24;
        const decoder::Rgb px = page.Pixel(x, y);
        if (c.kind == 'c') {
          ASSERT_EQ(px, inside ? (decoder::Rgb{0, 0, 255}) : (decoder::Rgb{255, 255, 255})) << x << "," << y;
        } else {
          ASSERT_EQ(page.Black(x, y), inside) << x << "," << y;
        }
      }
    }
    // Each band's non-white block rows went out behind image commands at the
    // band's own page lines; the white ones were not sent.
    for (const auto* image : Images(job)) {
      EXPECT_GE(image->Value("line"), 8);
      EXPECT_LT(image->Value("line"), 24);
    }
  }
}

// Mode 3: the black text plane goes first (plane kind 1), then the colour
// band (plane kind 0), both at the band's line; the text prints over colour.
TEST_F(PostprocTest, BlackTextPlaneBeforeColourInMode3) {
  const DriverDevmode dm = MakeSettings();
  const stream::PaperInfo paper = MakePaper(3, kW, kH, kH);
  Bytes text = WhiteBlackBand(kW, kH);
  FillBlack(text, kW, 0, 0, 16, 8);
  Bytes colour = WhiteColorBand(kW, kH);
  FillColor(colour, kW, 8, 0, 32, 8, 255, 0, 0);
  StreamBuilder s;
  s.StartJob(dm, paper).TextBand(text, kW).ColorBand(colour, kW).EndPage().NextBand().EndDoc();
  const auto job = decoder::ReadJob(Run(s));
  ASSERT_TRUE(job.ok());
  const auto images = Images(job);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0]->Value("plane"), 1);
  EXPECT_EQ(images[1]->Value("plane"), 0);
  EXPECT_EQ(images[0]->Value("line"), 0);
  EXPECT_EQ(images[1]->Value("line"), 0);
  const auto& page = job.pages[0];
  EXPECT_EQ(page.Pixel(4, 4), (decoder::Rgb{0, 0, 0}));
  EXPECT_EQ(page.Pixel(12, 4), (decoder::Rgb{0, 0, 0}));
  EXPECT_EQ(page.Pixel(20, 4), (decoder::Rgb{255, 0, 0}));
  EXPECT_EQ(page.Pixel(40, 4), (decoder::Rgb{255, 255, 255}));
  // The page used black: the plane list says so.
  EXPECT_TRUE(page.has_plane_list);
  EXPECT_TRUE(page.planes_listed.black);
}

// Runs of non-white block rows: rows 0 and 1 with data, 2 white, 3 with data
// make two image commands (line y, 2 rows; line y + 12, 1 row); a run longer
// than 99 rows is split; each command's fields describe its data.
TEST_F(PostprocTest, ImageCommandsFollowTheRunsOfBlockRows) {
  {
    const DriverDevmode dm = MakeSettings();
    const stream::PaperInfo paper = MakePaper(0, kW, kH, 16);
    Bytes b = WhiteColorBand(kW, 16);
    FillColor(b, kW, 0, 0, 4, 8, 0, 255, 0);
    FillColor(b, kW, 0, 12, 4, 16, 0, 255, 0);
    StreamBuilder s;
    s.StartJob(dm, paper).NextBand().ColorBand(b, kW).EndPage().NextBand().EndDoc();
    const auto job = decoder::ReadJob(Run(s));
    ASSERT_TRUE(job.ok());
    const auto images = Images(job);
    ASSERT_EQ(images.size(), 2u);
    const long long g = (kW / 4 + 0) * 8;  // 64 pixels: 16 blocks of 8 bytes, no pad
    EXPECT_EQ(images[0]->Value("line"), 16);
    EXPECT_EQ(images[0]->Value("unit_count"), 2);
    EXPECT_EQ(images[0]->Value("unit_size"), g);
    EXPECT_EQ(images[0]->Value("length"), 2 * g);
    EXPECT_EQ(images[0]->Value("compression"), 1);  // raw
    EXPECT_EQ(images[1]->Value("line"), 28);
    EXPECT_EQ(images[1]->Value("unit_count"), 1);
  }
  {
    // 1000 black lines in mode 8: 125 block rows, sent as 99 + 26.
    PortWrites().clear();
    const DriverDevmode dm = MakeSettings();
    const stream::PaperInfo paper = MakePaper(8, 32, 1000, 1000);
    Bytes b = WhiteBlackBand(32, 1000);
    FillBlack(b, 32, 0, 0, 1, 1000);
    StreamBuilder s;
    s.StartJob(dm, paper).BlackBand(b, 32).EndPage().NextBand().EndDoc();
    const auto job = decoder::ReadJob(Run(s));
    ASSERT_TRUE(job.ok());
    const auto images = Images(job);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0]->Value("unit_count"), 99);
    EXPECT_EQ(images[1]->Value("unit_count"), 26);
    EXPECT_EQ(images[1]->Value("line"), 99 * 8);
    EXPECT_TRUE(job.pages[0].Black(0, 999));
    EXPECT_FALSE(job.pages[0].Black(1, 999));
  }
}

// Compress 1: a run that shrinks goes out Modified Huffman coded (byte 2 "0"),
// one that does not goes out raw (byte 2 "1"); the pixels are the same.
TEST_F(PostprocTest, CompressionWhenItPays) {
  DriverDevmode dm = MakeSettings();
  dm.Private.Compress = 1;
  const stream::PaperInfo paper = MakePaper(8, 256, 32, 16);
  Bytes flat = WhiteBlackBand(256, 16);
  FillBlack(flat, 256, 0, 0, 200, 16);
  Bytes noise = WhiteBlackBand(256, 16);
  std::mt19937 rng(5);
  for (auto& byte : noise) byte = static_cast<std::uint8_t>(rng());
  StreamBuilder s;
  s.StartJob(dm, paper).BlackBand(flat, 256).NextBand().BlackBand(noise, 256).EndPage().NextBand().EndDoc();
  const auto job = decoder::ReadJob(Run(s));
  ASSERT_TRUE(job.ok()) << decoder::FormatProblem(job.problems[0]);
  const auto images = Images(job);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0]->Value("compression"), 0);
  EXPECT_LT(images[0]->Value("length"), images[0]->Value("unit_size") * images[0]->Value("unit_count"));
  EXPECT_EQ(images[1]->Value("compression"), 1);
  const auto& page = job.pages[0];
  EXPECT_TRUE(page.Black(0, 0) && page.Black(199, 15) && !page.Black(200, 15));
  for (int y = 16; y < 32; ++y)
    for (int x = 0; x < 256; ++x)
      ASSERT_EQ(page.Black(x, y), !((noise[(y - 16) * BlackLineBytes(256) + x / 8] >> (7 - x % 8)) & 1));
}

// Toner save thins black bands with a pattern that follows the page line
// across bands; it is never applied to the black text plane.
TEST_F(PostprocTest, TonerSaveThinsBlackBandsOnly) {
  DriverDevmode dm = MakeSettings();
  dm.Private.TonerSave = 1;
  {
    const stream::PaperInfo paper = MakePaper(8, kW, kH, kBand);
    Bytes b = WhiteBlackBand(kW, kBand);
    FillBlack(b, kW, 0, 0, kW, kBand);
    StreamBuilder s;
    s.StartJob(dm, paper).BlackBand(b, kW).NextBand().BlackBand(b, kW).EndPage().NextBand().EndDoc();
    const auto job = decoder::ReadJob(Run(s));
    ASSERT_TRUE(job.ok());
    const auto& page = job.pages[0];
    for (int y : {0, 1, 16, 17})
      for (int x = 0; x < 8; ++x)  // even lines keep pixels 2, 3, 6, 7 black; odd lines 0, 1, 4, 5
        EXPECT_EQ(page.Black(x, y), ((x / 2) % 2 == 1) == (y % 2 == 0)) << x << "," << y;
  }
  {
    PortWrites().clear();
    const stream::PaperInfo paper = MakePaper(3, kW, kH, kH);
    Bytes text = WhiteBlackBand(kW, kH);
    FillBlack(text, kW, 0, 0, kW, 8);
    StreamBuilder s;
    s.StartJob(dm, paper).TextBand(text, kW).EndPage().NextBand().EndDoc();
    const auto job = decoder::ReadJob(Run(s));
    ASSERT_TRUE(job.ok());
    for (int x = 0; x < 8; ++x) EXPECT_TRUE(job.pages[0].Black(x, 0));
  }
}

// A settings reset: the next start-page record makes the start-of-page
// command from the stored settings with the new page set-up (copies stay as
// they were); a second start-page record without a reset makes nothing.
TEST_F(PostprocTest, ResetWithinJobMakesOneStartPageCommand) {
  const DriverDevmode dm = MakeSettings();
  DriverDevmode changed = dm;
  changed.Public.dmOrientation = 2;
  changed.Public.dmCopies = 5;
  const stream::PaperInfo paper = MakePaper(8, kW, kH, kH);
  StreamBuilder s;
  s.StartJob(dm, paper).EndPage().NextBand();
  s.Tag(stream::kRecResetPage).Settings(changed);
  s.Paper(paper).Tag(stream::kRecStartPage).EndPage().NextBand();
  s.Paper(paper).Tag(stream::kRecStartPage).EndPage().NextBand().EndDoc();
  const std::string out = Text(Run(s));
  DriverDevmode merged = dm;
  merged.Public.dmOrientation = 2;  // page set-up follows the reset; copies do not
  const std::string page = Text(StartPageCommand(merged, paper));
  EXPECT_NE(page.find(ESC "C1"), std::string::npos);
  EXPECT_NE(page.find(ESC "E001"), std::string::npos);
  EXPECT_EQ(out, Text(StartDocCommand(dm, paper)) + "\f" + page + "\f\f" ESC "G");
}

// After an abort every write is swallowed and reported as written, and the
// output that was still buffered never reaches the port.
TEST_F(PostprocTest, AbortSwallowsEverything) {
  const DriverDevmode dm = MakeSettings();
  StreamBuilder s;
  s.StartJob(dm, MakePaper(8, kW, kH, kH));
  HANDLE job = DrvSplStartDoc(printer_, 7);
  ASSERT_NE(job, nullptr);
  for (const Bytes& w : s.writes) DrvSplWritePrinter(job, const_cast<std::uint8_t*>(w.data()), w.size(), nullptr);
  EXPECT_TRUE(DrvSplAbort(job));
  StreamBuilder rest;
  rest.BlackBand(WhiteBlackBand(kW, 8), kW).EndPage().Raw(std::string("pass-through")).EndDoc();
  for (const Bytes& w : rest.writes) {
    DWORD written = 0;
    EXPECT_TRUE(DrvSplWritePrinter(job, const_cast<std::uint8_t*>(w.data()), w.size(), &written));
    EXPECT_EQ(written, w.size());
  }
  EXPECT_FALSE(DrvSplEndDoc(job));
  DrvSplClose(job);
  EXPECT_TRUE(PortWrites().empty());
}

// The output buffer: 655,000 buffered bytes go out before a 1000-byte piece
// that would not fit; a piece larger than the whole buffer goes out on its
// own after what was buffered, so the order of the bytes is kept.
TEST_F(PostprocTest, OutputBufferNeverSplitsPieces) {
  const DriverDevmode dm = MakeSettings();
  const stream::PaperInfo paper = MakePaper(8, kW, kH, kH);
  const std::size_t start = StartDocCommand(dm, paper).size();
  StreamBuilder s;
  s.StartJob(dm, paper);
  s.Raw(Bytes(655000 - start, 'a')).Raw(Bytes(1000, 'b')).Raw(Bytes(700000, 'c')).Raw(Bytes(10, 'd')).EndDoc();
  const Bytes out = Run(s);
  ASSERT_EQ(PortWrites().size(), 4u);
  EXPECT_EQ(PortWrites()[0].size(), 655000u);
  EXPECT_EQ(PortWrites()[1].size(), 1000u);
  EXPECT_EQ(PortWrites()[2].size(), 700000u);
  EXPECT_EQ(Text(PortWrites()[3]), "dddddddddd" ESC "G");
}

// A band larger than the band buffer is dropped whole; the next band prints.
TEST_F(PostprocTest, OversizedBandIsRefused) {
  const DriverDevmode dm = MakeSettings();
  const int w = 4096;  // 12,288 bytes a line: 214 lines overflow 2,621,440 bytes
  const stream::PaperInfo paper = MakePaper(2, w, 256, 256);
  Bytes big(ColorLineBytes(w) * 256, 0);
  StreamBuilder s;
  s.StartJob(dm, paper).ColorBand(big, w).NextBand();
  Bytes small = WhiteColorBand(w, 8);
  FillColor(small, w, 0, 0, 8, 8, 0, 0, 0);
  s.ColorBand(small, w).EndPage().NextBand().EndDoc();
  const auto job = decoder::ReadJob(Run(s));
  const auto images = Images(job);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0]->Value("line"), 256);
}

// One job at a time: a second job's start waits for the first job's close.
TEST_F(PostprocTest, SecondJobWaitsForTheFirstToClose) {
  HANDLE first = DrvSplStartDoc(printer_, 1);
  ASSERT_NE(first, nullptr);
  std::atomic<bool> started{false};
  std::thread other([&] {
    HANDLE second = DrvSplStartDoc(printer_, 2);
    started = true;
    DrvSplClose(second);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(started);
  DrvSplClose(first);
  other.join();
  EXPECT_TRUE(started);
}

// Without its command module the job does not start, and nothing is sent.
TEST_F(PostprocTest, NoCommandModuleNoJob) {
  void* self = ::dlopen(nullptr, RTLD_NOW);
  DllInitialize(static_cast<HINSTANCE>(self), qz::um::kDllProcessAttach, nullptr);
  EXPECT_EQ(DrvSplStartDoc(printer_, 1), nullptr);
  DllInitialize(static_cast<HINSTANCE>(cm_), qz::um::kDllProcessAttach, nullptr);
  HANDLE job = DrvSplStartDoc(printer_, 1);  // the section was left: the next job starts
  EXPECT_NE(job, nullptr);
  DrvSplClose(job);
  EXPECT_TRUE(PortWrites().empty());
}

}  // namespace
}  // namespace qz::test
