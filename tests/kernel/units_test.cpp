// The library's own rules taken one by one: paper choice and scaling, page
// geometry, band sizes, print modes, raster operations, dither patterns, the
// allocation list, the stream's tag names and the colour level.
#include <gtest/gtest.h>

#include <bit>
#include <memory>

#include "kernel_test_util.h"
#include "pdev.h"

namespace qz::km::testing {
namespace {

std::unique_ptr<EpdInfo, void (*)(EpdInfo*)> DefaultDescription() {
  const std::vector<std::uint8_t> image = ReadFileBytes(kDriverDir + "/Qz7362.epd");
  return {FillEpdInfoFromImage(image.data(), image.size(), EPD_ALL), DestroyEpdInfo};
}

TEST(KernelUnits, MmToPixelTruncatesTheScalingToWholePercent) {
  EXPECT_EQ(MmToPixel(2100, 300, 10000), 2480);
  EXPECT_EQ(MmToPixel(2100, 300, 9999), 2455);
  EXPECT_EQ(MmToPixel(2100, 600, 10000), 4960);
  EXPECT_EQ(MmToPixel(-100, 300, 10000), -118);
  LONG pair[2] = {3, 4};
  RotateSize(pair);
  EXPECT_EQ(pair[0], 4);
  EXPECT_EQ(pair[1], 3);
}

TEST(KernelUnits, SubMenuLinkPaperChoosesThePaperPrintedOn) {
  auto epd = DefaultDescription();
  ASSERT_NE(epd, nullptr);
  struct Case {
    LONG print, privateSize, document;
    BYTE layout;
    LONG printed, fit;
    BYTE layoutOut;
  };
  const Case cases[] = {
      // Paper printed on chosen from the document.
      {290, 9, 9, 1, 9, 0, 1},        {290, 9, 9, 4, 9, 1, 4},       {290, 8, 8, 1, 9, 1, 1},
      {290, 12, 12, 1, 13, 1, 1},     {290, 1, 1, 4, 1, 0, 1},       {290, 11, 11, 2, 9, 0, 2},
      {290, 11, 11, 5, 9, 1, 5},      {290, 70, 70, 4, 9, 0, 4},     {290, 88, 88, 6, 13, 1, 6},
      {290, 13, 13, 2, 13, 1, 2},     {290, 4, 4, 2, 290, 0, 1},
      // Custom size: one page per sheet, never fitted.
      {290, 256, 256, 4, 256, 0, 1},  {9, 256, 256, 4, 9, 0, 1},
      // One page per sheet on a chosen paper.
      {9, 9, 9, 1, 9, 0, 1},          {9, 8, 8, 1, 9, 1, 1},         {8, 9, 9, 1, 8, 1, 1},
      {9, 9, 8, 1, 9, 0, 1},
      // Several pages per sheet: a changed, larger document paper prints single.
      {9, 9, 8, 2, 9, 0, 1},
      {9, 8, 8, 2, 9, 1, 2},          {12, 8, 8, 4, 12, 0, 1},       {12, 8, 8, 2, 12, 1, 2},
      {13, 12, 12, 2, 13, 1, 2},      {13, 12, 12, 4, 13, 0, 1},     {9, 70, 70, 2, 9, 0, 2},
      {8, 11, 11, 4, 8, 0, 4},        {8, 9, 9, 4, 8, 1, 4},         {13, 88, 88, 3, 13, 0, 3},
      {9, 1, 1, 2, 9, 0, 1},          {1, 1, 1, 2, 1, 0, 1},
  };
  for (const Case& c : cases) {
    LONG fit = -1;
    BYTE layout = c.layout;
    const LONG printed = SubMenuLinkPaper(epd.get(), c.print, c.privateSize, c.document, &fit, &layout);
    EXPECT_EQ(printed, c.printed) << c.print << " " << c.privateSize << " " << c.document << " " << int(c.layout);
    EXPECT_EQ(fit, c.fit) << c.print << " " << c.privateSize << " " << c.document << " " << int(c.layout);
    EXPECT_EQ(layout, c.layoutOut) << c.print << " " << c.privateSize << " " << c.document << " " << int(c.layout);
  }
}

TEST(KernelUnits, GetScalingNeverEnlarges) {
  auto epd = DefaultDescription();
  const PhysicalPaper& a3 = *GetPaperInfo(epd.get(), 8);
  const PhysicalPaper& a4 = *GetPaperInfo(epd.get(), 9);
  EXPECT_EQ(GetScaling(a4, a3, 1), 6969);  // 2362/3389 is smaller than 3401/4854
  EXPECT_EQ(GetScaling(a4, a4, 4), 4998);  // four pages: 1700/3401
  EXPECT_EQ(GetScaling(a4, a4, 2), 6945);  // two pages: 1700/2362 and 2362/3401
  EXPECT_EQ(GetScaling(a3, a4, 1), 10000);
  PhysicalPaper empty{};
  EXPECT_EQ(GetScaling(a4, empty, 1), 10000);  // nothing to scale by
}

TEST(KernelUnits, CorrectPrintingInfoTurnsAndDoubles) {
  stream::PaperInfo info{};
  info.Orientation = DMORIENT_LANDSCAPE;
  info.Resolution = 600;
  info.PaperWidth = 1;
  info.PaperLength = 2;
  info.LeftMargin = 3;
  info.TopMargin = 4;
  info.PrintableWidth = 5;
  info.PrintableLength = 6;
  info.PrintPaperWidthPixels = 7;
  info.PrintPaperLengthPixels = 8;
  info.PageWidthPixels = 9;
  info.PageHeightPixels = 10;
  info.LeftMarginPixels = 11;
  info.TopMarginPixels = 12;
  info.PrintableWidthPixels = 13;
  info.PrintableHeightPixels = 14;
  info.BandWidthPixels = 15;
  info.BandHeightPixels = 16;
  CorrectPrintingInfo(info);
  EXPECT_EQ(info.PaperWidth, 2);  // lengths in tenths of a millimetre: exchanged, not doubled
  EXPECT_EQ(info.PaperLength, 1);
  EXPECT_EQ(info.LeftMargin, 3);  // margins keep their places
  EXPECT_EQ(info.TopMargin, 4);
  EXPECT_EQ(info.PrintableWidth, 6);
  EXPECT_EQ(info.PrintPaperWidthPixels, 16);
  EXPECT_EQ(info.PrintPaperLengthPixels, 14);
  EXPECT_EQ(info.PageWidthPixels, 20);
  EXPECT_EQ(info.LeftMarginPixels, 22);
  EXPECT_EQ(info.TopMarginPixels, 24);
  EXPECT_EQ(info.PrintableWidthPixels, 28);
  EXPECT_EQ(info.PrintableHeightPixels, 26);
  EXPECT_EQ(info.BandWidthPixels, 32);
  EXPECT_EQ(info.BandHeightPixels, 30);
}

TEST(KernelUnits, BandsStayWithinTwoMebibytes) {
  struct Case {
    USHORT mode;
    LONG width, height;
    LONG stride, textStride, band;
    bool banded;
  };
  const Case cases[] = {
      {0, 4800, 7000, 14400, 0, 144, true},
      {3, 4800, 7000, 14400, 600, 144, true},  // the text plane follows the colour band's height
      {8, 2400, 3300, 300, 0, 3300, false},    // 6984 lines would fit: one band for the page
      {8, 2400, 6984, 300, 0, 6984, true},
      {26, 1001, 5000, 1004, 0, 2088, true},
      {12, 2362, 100, 2364, 0, 100, false},
      {2, 100000, 50, 300000, 0, 0, true},  // not even 8 lines fit
  };
  for (const Case& c : cases) {
    const SurfaceGeometry g = BandGeometry(c.mode, c.width, c.height);
    EXPECT_EQ(g.Stride, c.stride) << c.mode << " " << c.width;
    EXPECT_EQ(g.TextStride, c.textStride) << c.mode << " " << c.width;
    EXPECT_EQ(g.BandHeight, c.band) << c.mode << " " << c.width;
    EXPECT_EQ(g.Banded, c.banded) << c.mode << " " << c.width;
    EXPECT_LE(std::int64_t{g.Stride} * (g.Banded ? g.BandHeight : 0), 0x200000);
  }
}

TEST(KernelUnits, PrintModeFromColourResolutionAndSpecialText) {
  struct Case {
    SHORT color, resolution;
    LONG specialText;
    USHORT mode;
  };
  const Case cases[] = {
      {2, -2, 0, 1},  {2, -2, 1, 0},  {2, -4, 0, 5},  {2, -4, 1, 4},  {2, -3, 0, 3},   {2, -3, 1, 2},
      {2, -1, 0, 3},  {2, 7, 5, 2},   {1, -2, 0, 8},  {1, -2, 1, 8},  {1, -4, 0, 12},  {1, -3, 0, 26},
      {1, -1, 1, 26}, {0, -4, 0, 12},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SelectPrintMode(c.color, c.resolution, c.specialText), c.mode)
        << c.color << " " << c.resolution << " " << c.specialText;
  EXPECT_EQ(ResolutionOf(-4), 600);
  EXPECT_EQ(ResolutionOf(-2), 300);
}

TEST(KernelUnits, MixToRop4) {
  EXPECT_EQ(MixToRop4(0x0D0D), 0xF0F0u);  // copy pen
  EXPECT_EQ(MixToRop4(0x0F0F), 0xFAFAu);  // merge pen
  EXPECT_EQ(MixToRop4(0x1010), 0xFFFFu);  // white: the index wraps to 0
  EXPECT_EQ(MixToRop4(0x0B0D), 0xAAF0u);
  EXPECT_EQ(MixToRop4(0x0101), 0x0000u);
}

TEST(KernelUnits, DitherPatternsFollowTheThresholds) {
  EXPECT_EQ(&DithPattern300[0][0], &DithPattern600[0][0]);  // one table for both resolutions
  for (int k = 0; k < 256; ++k) {
    int bits = 0;
    for (int i = 0; i < 32; ++i) bits += std::popcount(static_cast<unsigned>(DithPattern300[k][i]));
    ASSERT_EQ(bits, 4 * ((k + 1) / 4)) << k;  // every fourth level adds a dot to each 8 x 8 cell
    for (int r = 0; r < 8; ++r) {
      ASSERT_EQ(DithPattern300[k][2 * r], DithPattern300[k][2 * r + 1]) << k;       // left and right cells
      ASSERT_EQ(DithPattern300[k][2 * r], DithPattern300[k][2 * (r + 8)]) << k;    // upper and lower cells
    }
  }
  EXPECT_EQ(DithPattern300[3][0], 0x01);   // threshold 3 sits at row 0, column 7
  EXPECT_EQ(DithPattern300[27][0], 0x81);  // then 27 at column 0
}

// A device record made by hand, valid for the functions that only read it.
std::unique_ptr<DEVDATA> HandDevice(USHORT mode) {
  auto d = std::make_unique<DEVDATA>();
  d->Signature = d->EndSignature = kPdevSignature;
  d->PaperInfo.PrintMode = mode;
  for (std::size_t row = 0; row < kGammaRows; ++row)
    for (std::size_t v = 0; v < 256; ++v) d->GammaTable[row * 256 + v] = static_cast<BYTE>(v);
  return d;
}

TEST(KernelUnits, DrvDitherColorUsesTheGammaRowOfTheDensity) {
  auto d = HandDevice(8);
  const DHPDEV dh = reinterpret_cast<DHPDEV>(d.get());
  ULONG cells[16];
  EXPECT_EQ(DrvDitherColor(dh, 0, 0x000000, cells), DCR_HALFTONE);
  EXPECT_EQ(DrvDitherColor(dh, 0, 0xFFFFFF, cells), DCR_HALFTONE);

  const auto pattern = [&](ULONG rgb, int level) {
    std::fill(std::begin(cells), std::end(cells), 0xAAAAAAAAu);
    EXPECT_EQ(DrvDitherColor(dh, 0, rgb, cells), DCR_DRIVER);
    const auto* bytes = reinterpret_cast<const BYTE*>(cells);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(bytes[4 * i], DithPattern300[level][2 * i]) << i;
      EXPECT_EQ(bytes[4 * i + 1], DithPattern300[level][2 * i + 1]) << i;
      EXPECT_EQ(bytes[4 * i + 2], 0xAA);  // the rest of each cell is not written
      EXPECT_EQ(bytes[4 * i + 3], 0xAA);
    }
  };
  pattern(0x808080, 128);  // row 10: unchanged
  pattern(0x0000FF, 76);   // red: (3 x 255) / 10
  for (std::size_t v = 0; v < 256; ++v) d->GammaTable[15 * 256 + v] = 64;
  for (std::size_t v = 0; v < 256; ++v) d->GammaTable[20 * 256 + v] = 200;
  d->Devmode.Private.ColorSetting.DensityAdjust = 1;
  d->Devmode.Private.ColorSetting.Black = 5;
  pattern(0x808080, 64);   // row Black + 10
  d->Devmode.Private.ColorSetting.Black = 300;
  pattern(0x808080, 200);  // out of range: the last row, not past the table
  d->Signature = 0;
  EXPECT_EQ(DrvDitherColor(dh, 0, 0x808080, cells), 0u);
}

TEST(KernelUnits, DeviceRecordValidation) {
  EXPECT_FALSE(bValidatePDEV(nullptr));
  auto d = HandDevice(3);
  EXPECT_TRUE(bValidatePDEV(d.get()));
  d->EndSignature = 0x4B534D00;
  EXPECT_FALSE(bValidatePDEV(d.get()));
  d->EndSignature = kPdevSignature;
  d->Signature = 0;
  EXPECT_FALSE(bValidatePDEV(d.get()));
  // Every entry point refuses a damaged record.
  SURFOBJ so{};
  so.dhpdev = reinterpret_cast<DHPDEV>(d.get());
  EXPECT_FALSE(DrvStartPage(&so));
  EXPECT_FALSE(DrvStartDoc(&so, nullptr, 0));
  EXPECT_FALSE(DrvEndDoc(&so, 0));
  EXPECT_FALSE(DrvStartBanding(&so, nullptr));
  EXPECT_FALSE(DrvPaint(&so, nullptr, nullptr, nullptr, 0x0D0D));
  EXPECT_EQ(DrvEscape(&so, QUERYDIBSUPPORT, 0, nullptr, 0, nullptr), 0u);
  EXPECT_EQ(DrvEnableSurface(so.dhpdev), nullptr);
  EXPECT_FALSE(DrvResetPDEV(so.dhpdev, so.dhpdev));
}

TEST(KernelUnits, AllocationListFreesOnlyItsOwnBlocks) {
  HEAPLIST heap = HEAPCREATE();
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(EngMemTag(heap), ULONG{'h' << 24 | 's' << 16 | 'p' << 8 | 'D'});
  auto* a = static_cast<BYTE*>(HEAPALLOC(heap, 100));
  auto* b = static_cast<BYTE*>(HEAPALLOC(heap, 0));
  auto* c = static_cast<BYTE*>(HEAPALLOC(heap, 3000));
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(std::count(a, a + 100, 0), 100);  // zeroed
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(c) % alignof(std::max_align_t), 0u);
  HEAPFREE(heap, b);
  HEAPFREE(heap, b);  // no longer on the list: nothing happens
  HEAPLIST other = HEAPCREATE();
  void* foreign = HEAPALLOC(other, 8);
  HEAPFREE(heap, foreign);  // not on this list
  HEAPFREE(heap, nullptr);
  EXPECT_EQ(HEAPALLOC(nullptr, 4), nullptr);
  HEAPDESTROY(heap);  // frees a and c and the head (the leak check sees the rest)
  HEAPDESTROY(other);
}

TEST(KernelUnits, QueryUmpdCommandName) {
  char buffer[10];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(QueryUmpdCommandName(buffer, 9, 15), 10);
  EXPECT_EQ(std::string(buffer, 10), "##########");
  EXPECT_EQ(QueryUmpdCommandName(buffer, 10, 99), 1);
  EXPECT_EQ(std::string(buffer, 10), "##########");
  EXPECT_EQ(QueryUmpdCommandName(buffer, 10, 15), 1);
  EXPECT_EQ(std::string(buffer, 10), "NEXTBAND**");
  EXPECT_EQ(QueryUmpdCommandName(buffer, 10, 3), 1);
  EXPECT_EQ(std::string(buffer, 10), "SATRTDOC**");
}

// --- Colour level --------------------------------------------------------------

class ColorLevel : public ::testing::Test {
 protected:
  void SetUp() override {
    hdev_ = EngCreateDeviceForPrinter(nullptr);
    dev_ = HandDevice(3);
    dev_->Hdev = hdev_;
  }
  void TearDown() override {
    DeleteColorLevelSurface(dev_.get());
    for (HSURF s : sources_) EngDeleteSurface(s);
    EngDeleteDeviceForPrinter(hdev_);
  }
  // A source over caller memory (bytes per pixel 3 or 4), top-down or bottom-up.
  SURFOBJ* Source(LONG w, LONG h, int bpp, bool topDown, const std::function<void(LONG, LONG, BYTE*)>& pixel) {
    const LONG stride = (w * bpp + 3) / 4 * 4 + 4;  // wider than needed: the stride is kept
    memory_.emplace_back(static_cast<std::size_t>(stride) * h, 0);
    HSURF s = EngCreateBitmap({w, h}, stride, bpp == 3 ? BMF_24BPP : BMF_32BPP, topDown ? BMF_TOPDOWN : 0,
                              memory_.back().data());
    sources_.push_back(s);
    SURFOBJ* so = EngLockSurface(s);
    for (LONG y = 0; y < h; ++y)
      for (LONG x = 0; x < w; ++x) pixel(x, y, static_cast<BYTE*>(so->pvScan0) + std::int64_t{so->lDelta} * y + x * bpp);
    EngUnlockSurface(so);
    return so;
  }
  const BYTE* Pixel(const SURFOBJ* so, LONG x, LONG y, int bpp) {
    return static_cast<const BYTE*>(so->pvScan0) + std::int64_t{so->lDelta} * y + x * bpp;
  }

  HDEV hdev_ = nullptr;
  std::unique_ptr<DEVDATA> dev_;
  std::vector<HSURF> sources_;
  std::vector<std::vector<BYTE>> memory_;
};

TEST_F(ColorLevel, OnlyLevelsTwoAndThreeConvertColourSources) {
  const auto mid = [](LONG, LONG, BYTE* p) { p[0] = p[1] = p[2] = 100; };
  SURFOBJ* src = Source(10, 10, 3, true, mid);
  dev_->Devmode.Private.ColorLevel = 1;
  EXPECT_FALSE(CreateColorLevelSurface(dev_.get(), src, nullptr));
  dev_->Devmode.Private.ColorLevel = 2;
  std::vector<BYTE> grey(12 * 10, 7);
  HSURF g = EngCreateBitmap({10, 10}, 12, BMF_8BPP, BMF_TOPDOWN, grey.data());
  sources_.push_back(g);
  SURFOBJ* gso = EngLockSurface(g);
  EXPECT_FALSE(CreateColorLevelSurface(dev_.get(), gso, nullptr));  // 8-bit sources are never converted
  EngUnlockSurface(gso);
  EXPECT_EQ(dev_->ColorLevelSurface, nullptr);
}

TEST_F(ColorLevel, StretchesEachChannelBetweenItsThresholdLevels) {
  // 100 x 100 pixels: the threshold of level 2 is 3 pixels. Blue: half 40,
  // half 200, three at 10 (not above the threshold), four at 20 (above).
  // Green: only 0 and 255 (outside 1 to 254): unchanged. Red: one level.
  dev_->Devmode.Private.ColorLevel = 2;
  SURFOBJ* src = Source(100, 100, 3, true, [](LONG x, LONG y, BYTE* p) {
    const LONG i = y * 100 + x;
    p[0] = i < 3 ? 10 : i < 7 ? 20 : i < 5000 ? 40 : i < 9999 ? 200 : 120;
    p[1] = (i & 1) ? 255 : 0;
    p[2] = 90;
  });
  ASSERT_TRUE(CreateColorLevelSurface(dev_.get(), src, nullptr));
  const SURFOBJ* out = dev_->ColorLevelSurface;
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->lDelta, src->lDelta);
  const auto at = [&](LONG i, int c) { return Pixel(out, i % 100, i / 100, 3)[c]; };
  EXPECT_EQ(at(0, 0), 0);                       // below low (20)
  EXPECT_EQ(at(3, 0), 0);                       // low itself
  EXPECT_EQ(at(10, 0), (40 - 20) * 255 / 180);  // between
  EXPECT_EQ(at(9999, 0), (120 - 20) * 255 / 180);
  EXPECT_EQ(at(6000, 0), 255);                  // high (200)
  EXPECT_EQ(at(0, 1), 0);
  EXPECT_EQ(at(1, 1), 255);
  EXPECT_EQ(at(0, 2), 255);  // a single level is both low and high
  DeleteColorLevelSurface(dev_.get());
  EXPECT_EQ(dev_->ColorLevelSurface, nullptr);
}

TEST_F(ColorLevel, BottomUpAndThirtyTwoBitSourcesKeepTheirRows) {
  dev_->Devmode.Private.ColorLevel = 3;  // threshold 8 x 64 / 10000 = 0: any level present counts
  SURFOBJ* src = Source(8, 8, 4, false, [](LONG x, LONG y, BYTE* p) {
    p[0] = p[1] = p[2] = static_cast<BYTE>(10 + 20 * y);  // rows of 10 to 150
    p[3] = static_cast<BYTE>(x);
  });
  ASSERT_LT(src->lDelta, 0);
  ASSERT_TRUE(CreateColorLevelSurface(dev_.get(), src, nullptr));
  const SURFOBJ* out = dev_->ColorLevelSurface;
  EXPECT_EQ(out->lDelta, src->lDelta);
  for (LONG y = 0; y < 8; ++y) {
    const BYTE* p = Pixel(out, 3, y, 4);
    EXPECT_EQ(p[0], y == 7 ? 255 : (20 * y) * 255 / 140) << y;
    EXPECT_EQ(p[3], 3);  // the fourth byte is carried over
  }
}

}  // namespace
}  // namespace qz::km::testing
