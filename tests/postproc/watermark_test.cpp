// The page watermark, drawn with the platform's TrueType text into the page
// bitmap and merged into every kind of band, read back from the decoded page.
#include "postproc_fixture.h"

// Fontconfig keeps parts of its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:FcConfig\nleak:FcInit\n"; }

namespace qz::test {
namespace {

constexpr int kW = 256;
constexpr int kH = 64;

DriverDevmode StampSettings(BYTE r, BYTE g, BYTE b) {
  DriverDevmode dm = MakeSettings();
  dm.Private.Stamp = 1;
  auto& mark = dm.Private.Watermark;
  const char16_t text[] = u"HH";
  std::memcpy(mark.Text, text, sizeof text);
  mark.FontSize = 12;  // points: 50 pixels at 300 dots per inch
  mark.Bold = 1;
  mark.Density = 15;
  mark.StampPosition = 1;  // the middle of the page
  mark.ColorRed = r, mark.ColorGreen = g, mark.ColorBlue = b;
  return dm;
}

struct Marks {
  int count = 0;
  int left = kW, top = kH, right = -1, bottom = -1;
  void Add(int x, int y) {
    ++count;
    left = std::min(left, x), right = std::max(right, x);
    top = std::min(top, y), bottom = std::max(bottom, y);
  }
};

// Every kind of band takes the watermark: colour bands its colour, grey bands
// its grey level, black bands black, and the black text plane is cleared
// under it. Only the middle of the page is marked.
TEST_F(PostprocTest, WatermarkInEveryBandKind) {
  const struct {
    const char* what;
    int mode;
    char kind;  // 'c' colour band, 'g' grey, 'b' black, 't' black text plane over a white colour band
  } cases[] = {{"colour", 2, 'c'}, {"grey", 26, 'g'}, {"black", 8, 'b'}, {"black text", 3, 't'}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PortWrites().clear();
    const DriverDevmode dm = c.kind == 'c' || c.kind == 't' ? StampSettings(255, 0, 0) : StampSettings(0, 0, 0);
    const stream::PaperInfo paper = MakePaper(c.mode, kW, kH, kH / 2);
    StreamBuilder s;
    s.StartJob(dm, paper, /*watermark=*/true);
    for (int band = 0; band < 2; ++band) {
      switch (c.kind) {
        case 'c': s.ColorBand(WhiteColorBand(kW, kH / 2), kW); break;
        case 'g': s.GrayBand(WhiteGrayBand(kW, kH / 2), kW); break;
        case 'b': s.BlackBand(WhiteBlackBand(kW, kH / 2), kW); break;
        default: s.TextBand(Bytes(BlackLineBytes(kW) * (kH / 2), 0x00), kW).ColorBand(WhiteColorBand(kW, kH / 2), kW);
      }
      if (band == 1) s.EndPage();
      s.NextBand();
    }
    s.EndDoc();
    const auto job = decoder::ReadJob(Run(s));
    ASSERT_TRUE(job.ok()) << decoder::FormatProblem(job.problems[0]);
    ASSERT_EQ(job.pages.size(), 1u);
    const auto& page = job.pages[0];
    Marks marks;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        const decoder::Rgb px = page.Pixel(x, y);
        const bool marked = c.kind == 'c' || c.kind == 't' ? px == decoder::Rgb{255, 0, 0} : page.Black(x, y);
        if (marked) marks.Add(x, y);
        if (c.kind == 't') {
          ASSERT_TRUE(marked || page.Black(x, y)) << x << "," << y;  // the text plane is kept elsewhere
        }
      }
    }
    EXPECT_GT(marks.count, 200);
    // Centred on the page, in both bands.
    EXPECT_GT(marks.left, 40);
    EXPECT_LT(marks.right, kW - 40);
    EXPECT_LT(marks.top, kH / 2);
    EXPECT_GE(marks.bottom, kH / 2);
    EXPECT_LT(std::abs((marks.left + marks.right) / 2 - kW / 2), 12);
  }
}

// A settings record that turns the stamp off during a reset removes the
// watermark from the following pages.
TEST_F(PostprocTest, ResetWithoutStampDropsTheWatermark) {
  const DriverDevmode dm = StampSettings(0, 0, 0);
  DriverDevmode off = dm;
  off.Private.Stamp = 0;
  const stream::PaperInfo paper = MakePaper(8, kW, kH, kH);
  StreamBuilder s;
  s.StartJob(dm, paper, true).BlackBand(WhiteBlackBand(kW, kH), kW).EndPage().NextBand();
  s.Tag(stream::kRecResetPage).Settings(off);
  s.Paper(paper).Tag(stream::kRecStartPage).BlackBand(WhiteBlackBand(kW, kH), kW).EndPage().NextBand().EndDoc();
  const auto job = decoder::ReadJob(Run(s));
  ASSERT_TRUE(job.ok());
  ASSERT_EQ(job.pages.size(), 2u);
  int first = 0, second = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) first += job.pages[0].Black(x, y), second += job.pages[1].Black(x, y);
  EXPECT_GT(first, 200);
  EXPECT_EQ(second, 0);
}

}  // namespace
}  // namespace qz::test
