// The reader's line handling, the blank-span searches, toner save, the
// watermark merges and the angle arithmetic, each on a bare job record.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "job.h"
#include "stream_builder.h"

namespace qz::um {
namespace {

using test::Bytes;

// A job record with a band buffer and paper information, nothing else.
struct BareJob {
  UmpdJob job{};
  Bytes band = Bytes(kBandBufferSize, 0);
  explicit BareJob(int mode, int bandWidth, int bandHeight) {
    job.Signature = job.EndSignature = kMskcSignature;
    job.BandBuffer = band.data();
    stream::PaperInfo p = test::MakePaper(mode, bandWidth, 64, bandHeight);
    stream::WritePaperInfo(p, std::span<std::uint8_t, stream::kPaperInfoSize>(job.PaperInfo, stream::kPaperInfoSize));
    job.WidthPad = PadTo8(bandWidth);
    StoreSettings(&job, test::MakeSettings());
  }
};

TEST(BlankSpanSearch, FindsTheFirstAndLastNonBlankWords) {
  Bytes line(32, 0);
  Span span{0, 0, 200, 0};
  EXPECT_FALSE(NullSearch1BPP(line.data(), 32, &span));
  line[9] = 0x10;
  EXPECT_TRUE(NullSearch1BPP(line.data(), 32, &span));
  EXPECT_EQ(span.left, 64);
  EXPECT_EQ(span.right, 96);
  span = Span{0, 0, 70, 0};
  NullSearch1BPP(line.data(), 32, &span);
  EXPECT_EQ(span.right, 70);  // only ever narrowed

  Bytes grey(200, 0xFF);
  span = Span{0, 0, 200, 0};
  EXPECT_FALSE(NullSearch8BPP(grey.data(), 200, &span));
  grey[50] = 0x80;
  grey[130] = 0;
  EXPECT_TRUE(NullSearch8BPP(grey.data(), 200, &span));
  EXPECT_EQ(span.left, 48);
  EXPECT_EQ(span.right, 132);
}

TEST(TonerSave, PatternFollowsThePageLine) {
  Bytes band(2 * 8, 0x00);
  TonnerSave1BPP(band.data(), 8, Span{0, 3, 8, 5});
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(band[i], 0x33);      // page line 3
    EXPECT_EQ(band[8 + i], 0xCC);  // page line 4
  }
}

TEST(Angles, SineTableAndSigns) {
  const struct {
    LONG degrees, sin, cos;
  } cases[] = {{0, 0, 10000},    {30, 4999, 8660}, {90, 10000, 0}, {150, 4999, -8660}, {210, -4999, -8660},
               {360, 0, 10000}, {450, 10000, 0},  {-30, -4999, 8660}};
  for (const auto& c : cases) {
    EXPECT_EQ(SinAngle(c.degrees), c.sin) << c.degrees;
    EXPECT_EQ(CosAngle(c.degrees), c.cos) << c.degrees;
  }
}

// Watermark rows of a band: every pixel of the first `marked` rows set.
struct Merge {
  static constexpr int kWidth = 16;
  Bytes rows = Bytes(8 * 4, 0);
  WatermarkState wm{};
  WatermarkRecord mark{};
  BandGeometry geo{kWidth, 0, 4, 8};
  explicit Merge(std::size_t bandStride) {
    wm.RowBuffer = rows.data();
    geo.bandStride = bandStride;
    for (int i = 0; i < 8; ++i) rows[4 * i] = rows[4 * i + 1] = 0xFF;
  }
  void Colour(BYTE r, BYTE g, BYTE b) { mark.ColorRed = r, mark.ColorGreen = g, mark.ColorBlue = b; }
};

TEST(WatermarkMerge, BlackBandsByColourClass) {
  const BYTE pattern[8] = {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F};
  {
    Merge m(4);
    m.Colour(255, 0, 0);  // red darkens where pattern, watermark and pRed meet
    Bytes band(8 * 4, 0xFF);
    EXPECT_EQ(MaskingToBlack(band.data(), m.wm, m.mark, 8, m.geo, pattern), 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(band[4 * i], static_cast<BYTE>(~(0x0F & pRed[i]))) << i;
  }
  {
    Merge m(4);
    m.Colour(255, 255, 255);  // white lightens
    Bytes band(8 * 4, 0x00);
    MaskingToBlack(band.data(), m.wm, m.mark, 8, m.geo, pattern);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(band[4 * i], 0x0F);
    Bytes text(8 * 4, 0x00);  // the black text plane is cleared under any colour
    m.Colour(0, 0, 0);
    WithoutBlackText(text.data(), m.wm, m.mark, 8, m.geo, pattern);
    EXPECT_EQ(text[0], 0x0F);
    EXPECT_EQ(text[2], 0x00);  // beyond the watermark's pixels
  }
  {
    Merge m(4);
    m.Colour(0, 0, 0);
    Bytes band(8 * 4, 0xFF);
    MaskingToBlack(band.data(), m.wm, m.mark, 3, m.geo, pattern);  // only the rows under the band
    EXPECT_EQ(band[0], 0xF0);
    EXPECT_EQ(band[3 * 4], 0xFF);
  }
}

TEST(WatermarkMerge, GreyAndColourBands) {
  const BYTE all[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  Merge g(16);
  g.Colour(0, 255, 0);
  Bytes grey(8 * 16, 0xFF);
  MaskingToGrayscale(grey.data(), g.wm, g.mark, 8, g.geo, all);
  EXPECT_EQ(grey[0], 153);
  EXPECT_EQ(grey[15], 153);

  Merge c(48);
  c.Colour(10, 20, 30);
  Bytes colour(8 * 48, 0xFF);
  const BYTE half[8] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
  MaskingToBGR(colour.data(), c.wm, c.mark, 8, c.geo, half);
  EXPECT_EQ(colour[0], 30);  // blue, green, red
  EXPECT_EQ(colour[1], 20);
  EXPECT_EQ(colour[2], 10);
  EXPECT_EQ(colour[3], 0xFF);   // pixel 1: not in the pattern
  EXPECT_EQ(colour[24], 30);    // pixel 8: the pattern repeats every byte
}

// Lines of a band 1001 pixels wide are widened with white to 1008 pixels.
TEST(ImageLines, WidthPaddingIsWhite) {
  {
    BareJob b(12, 1001, 8);
    EXPECT_EQ(b.job.WidthPad, 7u);
    b.job.PendingRecord = stream::kRecGrayImage;
    b.job.AnnouncedLines = 2;
    const Bytes line(1001, 0x10);
    ImageEffect(&b.job, line.data(), 1001, nullptr);
    EXPECT_EQ(b.job.BandFill, 1008u);
    for (int i = 1001; i < 1008; ++i) EXPECT_EQ(b.band[i], 0xFF);
    EXPECT_EQ(b.job.PendingRecord, stream::kRecGrayImage);
    ImageEffect(&b.job, line.data(), 1001, nullptr);
    EXPECT_EQ(b.job.PendingRecord, 0u);  // the last announced line ends the record
  }
  {
    BareJob b(8, 1001, 8);
    b.job.PendingRecord = stream::kRecBlackImage;
    b.job.AnnouncedLines = 1;
    const Bytes line(128, 0x00);
    ImageEffect(&b.job, line.data(), 128, nullptr);
    EXPECT_EQ(b.band[125], 0x7F);
    EXPECT_EQ(b.band[124], 0x00);
    EXPECT_EQ(b.job.BandFill, 128u);
  }
}

// After a reset a settings record takes only page set-up and watermark; with
// its Stamp 0 the watermark is gone.
TEST(Settings, ResetTakesPageSetupAndWatermarkOnly) {
  BareJob b(3, 64, 8);
  DriverDevmode next = b.job.Settings;
  next.Public.dmCopies = 9;
  next.Private.Layout = 1;
  next.Private.LayoutFrame = 3;  // taken only with a paper or layout change
  next.Private.Stamp = 0;
  next.Private.Watermark.Angle = 45;
  Bytes body(kDriverDevmodeSize);
  WriteDriverDevmode(next, std::span<std::uint8_t, kDriverDevmodeSize>(body.data(), body.size()));
  b.job.Flags |= kJobSettingsChanged;
  b.job.Watermark.RowBuffer = nullptr;
  SaveDevmode(&b.job, body.data(), kDriverDevmodeSize, nullptr);
  EXPECT_EQ(b.job.Settings.Public.dmCopies, 1);
  EXPECT_EQ(b.job.Settings.Private.LayoutFrame, 1);
  EXPECT_EQ(b.job.Settings.Private.Watermark.Angle, 45);
  EXPECT_EQ(b.job.Watermark.Bitmap, nullptr);

  next.Public.dmOrientation = 2;  // a page set-up change takes the frame too
  WriteDriverDevmode(next, std::span<std::uint8_t, kDriverDevmodeSize>(body.data(), body.size()));
  SaveDevmode(&b.job, body.data(), kDriverDevmodeSize, nullptr);
  EXPECT_EQ(b.job.Settings.Public.dmOrientation, 2);
  EXPECT_EQ(b.job.Settings.Private.LayoutFrame, 3);
  EXPECT_EQ(b.job.Settings.Public.dmCopies, 1);
  // The wire bytes say the same as the decoded record.
  DriverDevmode back{};
  ReadDriverDevmode(std::span<const std::uint8_t, kDriverDevmodeSize>(b.job.SettingsBytes, kDriverDevmodeSize), back);
  EXPECT_EQ(back.Private.LayoutFrame, 3);

  // A body of another length is no settings record: nothing changes.
  SaveDevmode(&b.job, body.data(), 100, nullptr);
  EXPECT_EQ(b.job.Settings.Private.LayoutFrame, 3);
}

}  // namespace
}  // namespace qz::um
