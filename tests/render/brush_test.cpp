// Brush realisation, solid colours, brush origins across bands and the
// region fill behind OxDrvPaint.
#include "render_test_util.h"

namespace qz::orvex {
namespace {

using testing::Band;
using testing::Bitmap;
using testing::Palette;
using testing::RealisedBrush;
using testing::RectClip;

// Pattern formats read at their own pixel steps: 8-bit one byte a pixel,
// 4-bit a byte after every odd column, 1-bit after columns 7, 15, ...; rows
// bottom-up or top-down.
TEST(Brush, RealisationConvertsEveryPixelIntoBothPlanes) {
  struct Case {
    ULONG format;
    LONG w, h;
    bool topDown;
  };
  for (const Case c : {Case{BMF_8BPP, 10, 3, true}, Case{BMF_4BPP, 9, 2, false}, Case{BMF_1BPP, 19, 3, true},
                       Case{BMF_24BPP, 5, 4, false}}) {
    Band band(true, 4, 4);
    Bitmap pat(c.w, c.h, c.format, c.topDown);
    pat.Randomize(static_cast<std::uint32_t>(c.format));
    std::vector<ULONG> colours(256);
    for (ULONG i = 0; i < 256; ++i) colours[i] = (i * 0x9E3779B1u) & 0xFFFFFF;
    Palette pal(colours);
    XLATEOBJ trivial = testing::TrivialXlate();
    XLATEOBJ* xlo = c.format == BMF_24BPP ? &trivial : &pal.xlo;
    RealisedBrush brush(band.ctx(), pat.so(), xlo);
    ASSERT_TRUE(brush.ok());
    for (LONG y = 0; y < c.h; ++y) {
      for (LONG x = 0; x < c.w; ++x) {
        const BYTE* row = pat.Row(y);
        ULONG colour;
        switch (c.format) {
          case BMF_8BPP: colour = colours[row[x]]; break;
          case BMF_4BPP: colour = colours[(x & 1) ? (row[x / 2] & 15) : (row[x / 2] >> 4)]; break;
          case BMF_1BPP: colour = colours[(row[x / 8] >> (7 - x % 8)) & 1]; break;
          default: colour = row[3 * x] | (row[3 * x + 1] << 8) | (static_cast<ULONG>(row[3 * x + 2]) << 16);
        }
        ASSERT_EQ(brush.Pixel(true, x, y), colour) << c.format << " " << x << "," << y;
        // The grey plane takes red from the low byte of the colour value.
        ASSERT_EQ(brush.Pixel(false, x, y), testing::Grey(testing::Chan(colour, 0), testing::Chan(colour, 1),
                                                          testing::Chan(colour, 2)));
        if (c.format == BMF_1BPP) {
          ASSERT_EQ(brush.MaskBit(x, y), ((row[x / 8] >> (7 - x % 8)) & 1) != 0);
        } else {
          ASSERT_TRUE(brush.MaskBit(x, y));  // no mask: every pixel is foreground
        }
      }
    }
  }
}

TEST(Brush, BlockLayoutKeepsThePlanesApart) {
  // A 10 x 3 pattern: plane rows of 32, 12 and 4 bytes.
  EXPECT_EQ(ColourPlaneStride(10), 32);
  EXPECT_EQ(GreyPlaneStride(10), 12);
  EXPECT_EQ(MaskPlaneStride(10), 4);
  std::vector<std::uint64_t> block((BrushBlockSize(10, 3) + 7) / 8);
  SurfaceStruct pattern{};
  pattern.width = 10;
  pattern.height = 3;
  BrushHeader *c, *g, *m;
  SetBrushPointer(block.data(), &pattern, &c, &g, &m);
  Band band(true, 1, 1);
  FillBrushSurfaceStruct(band.ctx(), &pattern, c, kPlaneColour);
  FillBrushSurfaceStruct(band.ctx(), &pattern, g, kPlaneGrey);
  FillBrushSurfaceStruct(band.ctx(), &pattern, m, kPlaneMask);
  auto* base = reinterpret_cast<BYTE*>(block.data());
  EXPECT_LE(c->surface.bits + 3 * 32, reinterpret_cast<BYTE*>(g));
  EXPECT_LE(g->surface.bits + 3 * 12, reinterpret_cast<BYTE*>(m));
  EXPECT_EQ(m->surface.bits + 3 * 4, base + BrushBlockSize(10, 3));
  EXPECT_EQ(QueryMaskBitmap(&c->surface), &m->surface);
  EXPECT_EQ(QueryMaskBitmap(&g->surface), &m->surface);
  EXPECT_EQ(c->format.deviceCode, 1);
  EXPECT_EQ(g->format.deviceCode, 2);
  EXPECT_EQ(m->format.deviceCode, 4);
}

TEST(Brush, SolidColourOnTheGreyBandFollowsThePaletteMode) {
  for (const auto& [mode, level] : {std::pair<ULONG, ULONG>{PAL_RGB, 28}, {PAL_BGR, 76}, {PAL_INDEXED, 0}}) {
    Band band(false, 4, 1, mode);
    BRUSHOBJ solid = testing::SolidBrushObj(0x00FF0000);
    RectClip clip(RECTL{0, 0, 4, 1});
    ASSERT_TRUE(OxDrvPaint(band.ctx(), band.device(), clip.get(), &solid, nullptr, 0x0D0D));
    EXPECT_EQ(band.Get(2, 0), level) << mode;
  }
}

// An 8-row pattern with origin y = 3 painted in a band at page row 100 starts
// at pattern row (3 + 100) mod 8 = 7; painting a tall area in bands of any
// height gives the page one would get in one piece.
TEST(Brush, PatternsContinueAcrossBands) {
  Bitmap pat(6, 8, BMF_24BPP);
  pat.Randomize(21);
  XLATEOBJ trivial = testing::TrivialXlate();
  auto paintPage = [&](LONG bandHeight) {
    std::vector<ULONG> page;
    Band band(true, 13, bandHeight);
    RealisedBrush brush(band.ctx(), pat.so(), &trivial);
    for (LONG top = 0; top < 40; top += bandHeight) {
      OxSetBandOffset(band.ctx(), top);
      RectClip clip(RECTL{0, 0, 13, bandHeight});
      POINTL org{2, 3};
      EXPECT_TRUE(OxDrvPaint(band.ctx(), band.device(), clip.get(), brush.bo(), &org, 0x0D0D));
      for (LONG y = 0; y < bandHeight && top + y < 40; ++y)
        for (LONG x = 0; x < 13; ++x) page.push_back(band.Get(x, y));
    }
    return page;
  };
  const std::vector<ULONG> whole = paintPage(40);
  for (LONG h : {7L, 8L, 13L, 16L}) EXPECT_EQ(paintPage(h), whole) << h;
  // Row 0 of a band at offset 100 shows pattern row 7.
  Band band(true, 13, 4);
  RealisedBrush brush(band.ctx(), pat.so(), &trivial);
  OxSetBandOffset(band.ctx(), 100);
  RectClip clip(RECTL{0, 0, 13, 4});
  POINTL org{0, 3};
  ASSERT_TRUE(OxDrvPaint(band.ctx(), band.device(), clip.get(), brush.bo(), &org, 0x0D0D));
  for (LONG x = 0; x < 13; ++x) EXPECT_EQ(band.Get(x, 0), brush.Pixel(true, x % 6, 7));
}

TEST(Paint, FillerChoiceAndMixes) {
  Band band(true, 9, 5);
  BRUSHOBJ solid = testing::SolidBrushObj(0x00336699);
  struct Case {
    MIX mix;
    int filler;
  };
  for (const Case c : {Case{0x0D0D, 0}, Case{0x0707, 1}, Case{0x0101, 0}, Case{0x1010, 0}, Case{0x0404, 0},
                       Case{0x0F0F, 1}, Case{0x0B0D, 0}}) {
    SurfaceStruct d;
    FormatInfo df;
    FillSurfaceStruct(band.ctx(), &d, &df, band.band(), nullptr, nullptr, nullptr);
    SolidBrush rec;
    SurfaceStruct* brush = SelectBrush(band.ctx(), &solid, &d, &rec, rec.pixel);
    SimpleFill sf;
    InitSimpleFill(band.ctx(), &sf, &d, brush, MixToRop4(c.mix));
    EXPECT_EQ(QuerySimpleFillFunction(&sf), fpSimpleFillTable[c.filler]) << std::hex << c.mix;
    band.Randomize(c.mix);
    std::vector<ULONG> before;
    for (LONG y = 0; y < 5; ++y)
      for (LONG x = 0; x < 9; ++x) before.push_back(band.Get(x, y));
    RectClip clip(RECTL{1, 1, 8, 4});
    ASSERT_TRUE(OxDrvPaint(band.ctx(), band.device(), clip.get(), &solid, nullptr, c.mix));
    const BYTE code = static_cast<BYTE>(MixToRop4(c.mix));
    for (LONG y = 0; y < 5; ++y)
      for (LONG x = 0; x < 9; ++x) {
        const ULONG d0 = before[static_cast<std::size_t>(y) * 9 + x];
        ULONG want = d0;
        if (x >= 1 && x < 8 && y >= 1 && y < 4) {
          want = 0;
          for (int ch = 0; ch < 3; ++ch)
            want |= static_cast<ULONG>(testing::RopTruth(code, testing::Chan(0x336699, ch), 0, testing::Chan(d0, ch)))
                    << (8 * ch);
        }
        ASSERT_EQ(band.Get(x, y), want) << std::hex << c.mix << " " << x << "," << y;
      }
  }
}

// A hatch with a transparent background: foreground where the mask plane is
// set, background (no operation) elsewhere.
TEST(Paint, TransparentHatchPaintsOnlyTheLines) {
  Band band(false, 16, 4);
  band.Randomize(8);
  std::vector<ULONG> before;
  for (LONG y = 0; y < 4; ++y)
    for (LONG x = 0; x < 16; ++x) before.push_back(band.Get(x, y));
  Bitmap hatch(8, 2, BMF_1BPP);
  hatch.Row(0)[0] = 0x81;
  hatch.Row(1)[0] = 0x18;
  Palette pal({0x000000, 0xFFFFFF});
  RealisedBrush brush(band.ctx(), hatch.so(), &pal.xlo);
  RectClip clip(RECTL{0, 0, 16, 4});
  ASSERT_TRUE(OxDrvPaint(band.ctx(), band.device(), clip.get(), brush.bo(), nullptr, 0x0B0D));
  for (LONG y = 0; y < 4; ++y)
    for (LONG x = 0; x < 16; ++x) {
      const bool line = (hatch.Row(y % 2)[0] >> (7 - x % 8)) & 1;
      ASSERT_EQ(band.Get(x, y), line ? 255u : before[static_cast<std::size_t>(y) * 16 + x]) << x << "," << y;
    }
}

TEST(Paint, ClipBoundsAndHandBacks) {
  Band band(true, 8, 4);
  BRUSHOBJ solid = testing::SolidBrushObj(0);
  // A trivial clip whose bounds leave the band cannot be filled.
  CLIPOBJ* trivial = EngCreateClip();
  trivial->iDComplexity = DC_TRIVIAL;
  trivial->rclBounds = RECTL{0, 0, 9, 4};
  EXPECT_FALSE(OxDrvPaint(band.ctx(), band.device(), trivial, &solid, nullptr, 0x0D0D));
  EXPECT_EQ(band.ctx()->status, kStatusFillBounds);
  trivial->rclBounds = RECTL{0, 0, 8, 4};
  EXPECT_TRUE(OxDrvPaint(band.ctx(), band.device(), trivial, &solid, nullptr, 0x0D0D));
  EXPECT_EQ(band.ctx()->status, 0u);
  for (BYTE b : band.Bytes()) ASSERT_EQ(b, 0);
  EngDeleteClip(trivial);
  // A rectangle clip reaching past the band is cut to it.
  RectClip wide(RECTL{-5, 2, 50, 40});
  BRUSHOBJ white = testing::SolidBrushObj(0xFFFFFF);
  EXPECT_TRUE(OxDrvPaint(band.ctx(), band.device(), wide.get(), &white, nullptr, 0x0D0D));
  EXPECT_EQ(band.Get(7, 3), 0xFFFFFFu);
  EXPECT_EQ(band.Get(7, 1), 0u);
  // Realising from a run-length-encoded pattern fails.
  Bitmap pat(8, 8, BMF_1BPP);
  SURFOBJ rle = *pat.so();
  rle.iBitmapFormat = BMF_8RLE;
  BRUSHOBJ bo{};
  bo.iSolidColor = BRUSHOBJ_PATTERN;
  EXPECT_FALSE(OxDrvRealizeBrush(band.ctx(), &bo, band.device(), &rle, nullptr, nullptr, 0));
  // A pattern brush that cannot be realised fails the call.
  EXPECT_FALSE(OxDrvPaint(band.ctx(), band.device(), wide.get(), &bo, nullptr, 0x0D0D));
}

}  // namespace
}  // namespace qz::orvex
