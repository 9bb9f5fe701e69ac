// Stretching on real band surfaces: run lengths, the shrink modes, clipped
// starts, masks, and calls the engine leaves to the graphics engine.
#include <functional>

#include "render_test_util.h"

namespace qz::orvex {
namespace {

using testing::Band;
using testing::Bitmap;
using testing::Chan;
using testing::Palette;
using testing::RectClip;

std::vector<ULONG> Row(const Band& band, LONG y, LONG x0, LONG x1) {
  std::vector<ULONG> v;
  for (LONG x = x0; x < x1; ++x) v.push_back(band.Get(x, y));
  return v;
}

std::vector<ULONG> All(const Band& band) {
  std::vector<ULONG> v;
  for (LONG y = 0; y < band.height(); ++y)
    for (LONG x = 0; x < band.width(); ++x) v.push_back(band.Get(x, y));
  return v;
}

// A one-row 24-bit source whose pixel i is 0x010101 * (i + 1) * 10.
std::unique_ptr<Bitmap> Ramp(LONG width, LONG height = 1) {
  auto b = std::make_unique<Bitmap>(width, height, BMF_24BPP);
  for (LONG y = 0; y < height; ++y)
    for (LONG x = 0; x < width; ++x) b->Set(x, y, 0x010101u * static_cast<ULONG>((x + 1) * 10 + y));
  return b;
}

ULONG RampPixel(LONG x, LONG y = 0) { return 0x010101u * static_cast<ULONG>((x + 1) * 10 + y); }

BOOL Stretch(Band& band, SURFOBJ* src, RECTL dst, RECTL srcRect, ULONG mode, CLIPOBJ* clip = nullptr,
             SURFOBJ* mask = nullptr, POINTL* maskPoint = nullptr, XLATEOBJ* xlo = nullptr) {
  return OxDrvStretchBlt(band.ctx(), band.device(), src, mask, clip, xlo, nullptr, nullptr, &dst, &srcRect,
                         maskPoint, mode);
}

TEST(Stretch, RunLengthsOfEnlargingAndShrinking) {
  auto src(Ramp(7));
  {
    Band band(true, 10, 1);
    ASSERT_TRUE(Stretch(band, src->so(), RECTL{0, 0, 7, 1}, RECTL{0, 0, 3, 1}, COLORONCOLOR));
    // 3 -> 7: runs of 2, 2 and 3.
    const std::vector<ULONG> want = {RampPixel(0), RampPixel(0), RampPixel(1), RampPixel(1),
                                     RampPixel(2), RampPixel(2), RampPixel(2), 0xFFFFFF};
    EXPECT_EQ(Row(band, 0, 0, 8), want);
  }
  {
    Band band(true, 4, 1);
    ASSERT_TRUE(Stretch(band, src->so(), RECTL{0, 0, 3, 1}, RECTL{0, 0, 7, 1}, COLORONCOLOR));
    // 7 -> 3 keeping the first of each run: columns 0, 2 and 4.
    EXPECT_EQ(Row(band, 0, 0, 3), (std::vector<ULONG>{RampPixel(0), RampPixel(2), RampPixel(4)}));
  }
  {
    Band band(true, 4, 1);
    ASSERT_TRUE(Stretch(band, src->so(), RECTL{0, 0, 3, 1}, RECTL{0, 0, 7, 1}, BLACKONWHITE));
    EXPECT_EQ(band.Get(0, 0), RampPixel(0) & RampPixel(1));
    EXPECT_EQ(band.Get(1, 0), RampPixel(2) & RampPixel(3));
    EXPECT_EQ(band.Get(2, 0), RampPixel(4) & RampPixel(5) & RampPixel(6));
    ASSERT_TRUE(Stretch(band, src->so(), RECTL{0, 0, 3, 1}, RECTL{0, 0, 7, 1}, WHITEONBLACK));
    EXPECT_EQ(band.Get(2, 0), RampPixel(4) | RampPixel(5) | RampPixel(6));
  }
  {
    // Equal sizes copy pixel for pixel.
    Band band(true, 8, 1);
    ASSERT_TRUE(Stretch(band, src->so(), RECTL{1, 0, 8, 1}, RECTL{0, 0, 7, 1}, HALFTONE));
    for (LONG x = 1; x < 8; ++x) EXPECT_EQ(band.Get(x, 0), RampPixel(x - 1));
  }
}

TEST(Stretch, HalftoneAveragesWithLaterPixelsWeighingMore) {
  Band band(false, 3, 1);
  Bitmap src(6, 1, BMF_8BPP);
  const BYTE levels[6] = {0, 255, 0, 0, 255, 255};
  for (LONG x = 0; x < 6; ++x) src.Set(x, 0, levels[x]);
  std::vector<ULONG> greys(256);
  for (ULONG i = 0; i < 256; ++i) greys[i] = i * 0x010101u;
  Palette pal(greys);
  // (0, 255) -> 127; (0, 0, 255) -> 127; (255, 0, 0) -> 63.
  ASSERT_TRUE(Stretch(band, src.so(), RECTL{0, 0, 1, 1}, RECTL{0, 0, 2, 1}, HALFTONE, nullptr, nullptr, nullptr,
                      &pal.xlo));
  EXPECT_EQ(band.Get(0, 0), 127u);
  ASSERT_TRUE(Stretch(band, src.so(), RECTL{1, 0, 2, 1}, RECTL{2, 0, 5, 1}, HALFTONE, nullptr, nullptr, nullptr,
                      &pal.xlo));
  EXPECT_EQ(band.Get(1, 0), 127u);
  src.Set(3, 0, 255);
  src.Set(4, 0, 0);
  src.Set(5, 0, 0);
  ASSERT_TRUE(Stretch(band, src.so(), RECTL{2, 0, 3, 1}, RECTL{3, 0, 6, 1}, HALFTONE, nullptr, nullptr, nullptr,
                      &pal.xlo));
  EXPECT_EQ(band.Get(2, 0), 63u);
}

// The source column (or the first column of the run) that destination
// offset o takes: enlarging, source k covers [k*D/S, (k+1)*D/S); shrinking,
// destination k takes the run starting at k*S/D.
LONG SourceOf(LONG o, LONG d, LONG s) {
  if (d == s) return o;
  if (d > s) {
    LONG k = 0;
    while (static_cast<std::int64_t>(k + 1) * d / s <= o) ++k;
    return k;
  }
  return static_cast<LONG>(static_cast<std::int64_t>(o) * s / d);
}

// Whatever rectangles the clip cuts a stretch into (bands, clip rectangles
// starting inside a run), every destination pixel takes the same source
// pixel as in the uncut stretch.
TEST(Stretch, ClippedStartsContinueTheRuns) {
  struct Case {
    LONG dw, dh, sw, sh;
  };
  auto src(Ramp(23, 19));
  for (const Case c : {Case{7, 11, 3, 4}, Case{17, 5, 23, 19}, Case{23, 19, 7, 3}, Case{22, 9, 22, 9},
                       Case{20, 13, 6, 19}, Case{3, 18, 11, 5}}) {
    for (LONG cut : {1L, 2L, 3L, 5L}) {
      Band band(true, 26, 21);
      const RECTL dst{2, 1, 2 + c.dw, 1 + c.dh};
      const RECTL srcRect{0, 0, c.sw, c.sh};
      // Draw in pieces: four clip rectangles meeting at (2 + cut, 1 + cut).
      const LONG mx = 2 + cut, my = 1 + cut;
      for (RECTL piece : {RECTL{0, 0, mx, my}, RECTL{mx, 0, 26, my}, RECTL{0, my, mx, 21}, RECTL{mx, my, 26, 21}}) {
        RectClip clip(piece);
        ASSERT_TRUE(Stretch(band, src->so(), dst, srcRect, COLORONCOLOR, clip.get()));
      }
      for (LONG y = 0; y < 21; ++y) {
        for (LONG x = 0; x < 26; ++x) {
          ULONG want = 0xFFFFFF;
          if (x >= dst.left && x < dst.right && y >= dst.top && y < dst.bottom)
            want = RampPixel(SourceOf(x - dst.left, c.dw, c.sw), SourceOf(y - dst.top, c.dh, c.sh));
          ASSERT_EQ(band.Get(x, y), want) << c.dw << "x" << c.dh << " from " << c.sw << "x" << c.sh << " cut " << cut
                                          << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(Stretch, DestinationLeftOfTheBand) {
  auto src(Ramp(50));
  Band band(true, 30, 1);
  // 50 -> 100 starting at x = -10: destination x = 0 shows source column 5.
  ASSERT_TRUE(Stretch(band, src->so(), RECTL{-10, 0, 90, 1}, RECTL{0, 0, 50, 1}, COLORONCOLOR));
  EXPECT_EQ(band.Get(0, 0), RampPixel(5));
  EXPECT_EQ(band.Get(1, 0), RampPixel(5));
  EXPECT_EQ(band.Get(2, 0), RampPixel(6));
  // A stretch whose extents pass 16 bits is drawn with the same rule.
  ASSERT_TRUE(Stretch(band, src->so(), RECTL{-100000, 0, 100000, 1}, RECTL{0, 0, 3, 1}, COLORONCOLOR));
  for (LONG x = 0; x < 30; ++x) EXPECT_EQ(band.Get(x, 0), RampPixel(SourceOf(x + 100000, 200000, 3)));
  // A source with rows of 36000 bytes.
  Bitmap wide(12000, 2, BMF_24BPP);
  for (LONG x = 0; x < 12000; ++x) wide.Set(x, 1, static_cast<ULONG>(x));
  ASSERT_TRUE(Stretch(band, wide.so(), RECTL{0, 0, 30, 1}, RECTL{0, 1, 12000, 2}, COLORONCOLOR));
  for (LONG x = 0; x < 30; ++x) EXPECT_EQ(band.Get(x, 0), static_cast<ULONG>(x * 400));
  EXPECT_TRUE(wide.GuardsIntact());
}

TEST(Stretch, SourceRectanglesBeyondTheSourceReadNothingOutside) {
  auto src(Ramp(4, 2));
  Band band(true, 12, 4);
  // Half of the source rectangle lies left of the source and below it: those
  // destination pixels are left as they were.
  ASSERT_TRUE(Stretch(band, src->so(), RECTL{0, 0, 12, 4}, RECTL{-4, 0, 4, 4}, COLORONCOLOR));
  for (LONG y = 0; y < 4; ++y)
    for (LONG x = 0; x < 12; ++x) {
      const LONG sx = SourceOf(x, 12, 8) - 4, sy = y;
      const ULONG want = (sx >= 0 && sy < 2) ? RampPixel(sx, sy) : 0xFFFFFF;
      ASSERT_EQ(band.Get(x, y), want) << x << "," << y;
    }
  EXPECT_TRUE(src->GuardsIntact());
}

TEST(Stretch, MaskKeepsTheDestinationWhereClear) {
  auto src(Ramp(4, 2));
  Band band(true, 8, 4);
  band.Randomize(6);
  const std::vector<ULONG> before = All(band);
  Bitmap mask(8, 2, BMF_1BPP);
  mask.Row(0)[0] = 0x5A;  // columns 1, 3 (from mask x = 1: 0, 1, 0, 1)
  mask.Row(1)[0] = 0x78;
  POINTL mp{1, 0};
  ASSERT_TRUE(Stretch(band, src->so(), RECTL{0, 0, 8, 4}, RECTL{0, 0, 4, 2}, COLORONCOLOR, nullptr, mask.so(), &mp));
  for (LONG y = 0; y < 4; ++y)
    for (LONG x = 0; x < 8; ++x) {
      const LONG sx = x / 2, sy = y / 2;
      const LONG mc = 1 + sx;
      const bool set = mask.Row(sy)[0] & (0x80 >> mc);
      ASSERT_EQ(band.Get(x, y), set ? RampPixel(sx, sy) : before[static_cast<std::size_t>(y) * 8 + x])
          << x << "," << y;
    }
}

// What the graphics engine draws for the same call on an identical band.
std::vector<ULONG> EngineResult(bool colour, std::uint32_t seed, const std::function<void(SURFOBJ*)>& call) {
  Band band(colour, 16, 8);
  band.Randomize(seed);
  call(band.band());
  return All(band);
}

TEST(Stretch, CallsLeftToTheGraphicsEngine) {
  auto src(Ramp(4, 4));
  // Overlapping source and destination within the band.
  {
    RECTL d{2, 2, 12, 7}, s{0, 0, 6, 4};
    const auto want = EngineResult(true, 3, [&](SURFOBJ* b) {
      EngStretchBlt(b, b, nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr, COLORONCOLOR);
    });
    Band band(true, 16, 8);
    band.Randomize(3);
    OxDrvStretchBlt(band.ctx(), band.device(), band.device(), nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s,
                    nullptr, COLORONCOLOR);
    EXPECT_EQ(All(band), want);
  }
  // A mask that does not cover the source rectangle from the mask point.
  {
    Bitmap mask(4, 4, BMF_1BPP);
    for (LONG y = 0; y < 4; ++y) mask.Row(y)[0] = 0xF0;
    RECTL d{0, 0, 8, 8}, s{0, 0, 4, 4};
    POINTL mp{1, 0};
    const auto want = EngineResult(true, 4, [&](SURFOBJ* b) {
      EngStretchBlt(b, src->so(), mask.so(), nullptr, nullptr, nullptr, nullptr, &d, &s, &mp, COLORONCOLOR);
    });
    Band band(true, 16, 8);
    band.Randomize(4);
    Stretch(band, src->so(), d, s, COLORONCOLOR, nullptr, mask.so(), &mp);
    EXPECT_EQ(All(band), want);
  }
  // A mirrored destination.
  {
    RECTL d{8, 0, 0, 4}, s{0, 0, 4, 4};
    const auto want = EngineResult(false, 5, [&](SURFOBJ* b) {
      EngStretchBlt(b, src->so(), nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr, COLORONCOLOR);
    });
    Band band(false, 16, 8);
    band.Randomize(5);
    Stretch(band, src->so(), d, s, COLORONCOLOR);
    EXPECT_EQ(All(band), want);
  }
}

TEST(Stretch, SetupFailuresAndEmptyCalls) {
  auto src(Ramp(4, 4));
  Band band(true, 8, 8);
  // Shrinking with a mode outside the four stretch modes cannot be set up.
  EXPECT_FALSE(Stretch(band, src->so(), RECTL{0, 0, 2, 2}, RECTL{0, 0, 4, 4}, 9));
  EXPECT_EQ(band.ctx()->status, kStatusStretchSetup);
  // Enlarging ignores the mode.
  EXPECT_TRUE(Stretch(band, src->so(), RECTL{0, 0, 8, 8}, RECTL{0, 0, 4, 4}, 9));
  EXPECT_EQ(band.ctx()->status, 0u);
  band.Randomize(1);
  const auto before = All(band);
  for (RECTL d : {RECTL{0, 0, 0, 4}, RECTL{9, 0, 12, 4}, RECTL{0, 9, 4, 12}, RECTL{-8, 0, -1, 4}})
    EXPECT_TRUE(Stretch(band, src->so(), d, RECTL{0, 0, 4, 4}, COLORONCOLOR));
  EXPECT_TRUE(Stretch(band, src->so(), RECTL{0, 0, 4, 4}, RECTL{5, 0, 9, 4}, COLORONCOLOR));
  // Rectangles whose extent does not fit in 31 bits are not drawn.
  constexpr LONG kMin = -0x7FFFFFFF - 1, kMax = 0x7FFFFFFF;
  for (RECTL d : {RECTL{kMin, 0, 4, 4}, RECTL{0, kMin, 4, 4}, RECTL{kMin, kMin, kMax, kMax}})
    EXPECT_TRUE(Stretch(band, src->so(), d, RECTL{0, 0, 4, 4}, COLORONCOLOR));
  EXPECT_TRUE(Stretch(band, src->so(), RECTL{0, 0, 4, 4}, RECTL{kMin, 0, 4, 4}, HALFTONE));
  EXPECT_EQ(All(band), before);
  Bitmap eight(4, 4, BMF_8BPP);
  EXPECT_FALSE(Stretch(band, eight.so(), RECTL{0, 0, 4, 4}, RECTL{0, 0, 4, 4}, COLORONCOLOR));
}

}  // namespace
}  // namespace qz::orvex
