// Bit-block transfers on real band surfaces against pixels worked out from
// the truth-table rule, the converter rules and the rectangle arithmetic.
#include <functional>
#include <optional>

#include "render_test_util.h"

namespace qz::orvex {
namespace {

using testing::Band;
using testing::Bitmap;
using testing::Chan;
using testing::Palette;
using testing::RealisedBrush;
using testing::RectClip;
using testing::RopTruth;

using PixelFn = std::function<std::optional<ULONG>(LONG x, LONG y)>;

// The band as it must look after a transfer onto `rect` cut by `clip`: each
// pixel whose source (when the code uses one) exists becomes the code's truth
// table of P, S and D, channel by channel.
std::vector<ULONG> Expected(const Band& band, const std::vector<ULONG>& before, RECTL rect,
                            std::optional<RECTL> clip, ULONG rop4, const PixelFn& source, const PixelFn& pattern,
                            const std::function<bool(LONG, LONG)>& mask = nullptr) {
  std::vector<ULONG> out = before;
  const LONG w = band.width(), h = band.height();
  RECTL r = IntersectRect(rect, RECTL{0, 0, w, h});
  if (clip) r = IntersectRect(r, *clip);
  const int channels = band.colour() ? 3 : 1;
  for (LONG y = r.top; y < r.bottom; ++y) {
    for (LONG x = r.left; x < r.right; ++x) {
      BYTE code = static_cast<BYTE>(rop4);
      if (mask && !mask(x, y)) code = static_cast<BYTE>(rop4 >> 8);
      const bool usesS = ((code >> 2) ^ code) & 0x33;
      std::optional<ULONG> s = source ? source(x, y) : std::nullopt;
      if (usesS && !s) continue;
      const ULONG p = pattern ? pattern(x, y).value_or(0) : 0;
      const ULONG d = before[static_cast<std::size_t>(y) * w + x];
      ULONG v = 0;
      for (int c = 0; c < channels; ++c)
        v |= static_cast<ULONG>(RopTruth(code, Chan(p, c), Chan(s.value_or(0), c), Chan(d, c))) << (8 * c);
      out[static_cast<std::size_t>(y) * w + x] = v;
    }
  }
  return out;
}

std::vector<ULONG> Pixels(const Band& band) {
  std::vector<ULONG> v;
  for (LONG y = 0; y < band.height(); ++y)
    for (LONG x = 0; x < band.width(); ++x) v.push_back(band.Get(x, y));
  return v;
}

ULONG Bytes3(const BYTE* p) { return p[0] | (p[1] << 8) | (static_cast<ULONG>(p[2]) << 16); }

// Every code, with a 24-bit source and a solid or pattern brush, on both
// bands, under a rectangle clip, from a source that is partly off its surface.
TEST(BitBlt, EveryRop3MatchesTheTruthTable) {
  for (bool colour : {true, false}) {
    for (bool patternBrush : {false, true}) {
      Band band(colour, 23, 9);
      Bitmap src(12, 7, BMF_24BPP);
      src.Randomize(11);
      Bitmap pat(5, 3, BMF_24BPP);
      pat.Randomize(12);
      XLATEOBJ trivial = testing::TrivialXlate();
      RealisedBrush brush(band.ctx(), pat.so(), &trivial);
      ASSERT_TRUE(brush.ok());
      BRUSHOBJ solid = testing::SolidBrushObj(0x00C3A50F);
      BRUSHOBJ* bo = patternBrush ? brush.bo() : &solid;
      RectClip clip(RECTL{2, 1, 20, 8});
      POINTL org{3, 1};
      for (int code = 0; code < 256; ++code) {
        band.Randomize(static_cast<std::uint32_t>(code));
        const std::vector<ULONG> before = Pixels(band);
        RECTL rect{-2, 0, 15, 9};
        POINTL sp{-1, 1};
        const ULONG rop4 = static_cast<ULONG>(code) * 0x101u;
        ASSERT_TRUE(OxDrvBitBlt(band.ctx(), band.device(), src.so(), nullptr, clip.get(), nullptr, &rect, &sp,
                                nullptr, bo, &org, rop4));
        auto source = [&](LONG x, LONG y) -> std::optional<ULONG> {
          const LONG sx = sp.x + x - rect.left, sy = sp.y + y - rect.top;
          if (sx < 0 || sy < 0 || sx >= 12 || sy >= 7) return std::nullopt;
          const ULONG v = Bytes3(src.Row(sy) + 3 * sx);
          return colour ? v : testing::Grey(Chan(v, 0), Chan(v, 1), Chan(v, 2));
        };
        // A solid colour is the band's pixel on the colour band and its grey
        // level on the grey band (RGB mode: red in the low byte).
        auto pattern = [&](LONG x, LONG y) -> std::optional<ULONG> {
          if (!patternBrush) return colour ? 0x00C3A50Fu : testing::Grey(0x0F, 0xA5, 0xC3);
          const ULONG v = Bytes3(pat.Row(WrapIndex(org.y + y, 3)) + 3 * WrapIndex(org.x + x, 5));
          return colour ? v : testing::Grey(Chan(v, 0), Chan(v, 1), Chan(v, 2));
        };
        ASSERT_EQ(Pixels(band), Expected(band, before, rect, RECTL{2, 1, 20, 8}, rop4, source, pattern))
            << "code " << code << " colour " << colour << " pattern " << patternBrush;
      }
    }
  }
}

TEST(BitBlt, SourceCopyTranslationsAndEdges) {
  Band band(true, 16, 6);
  Bitmap src(10, 4, BMF_24BPP);
  src.Randomize(5);
  // Trivial translation: bytes unchanged; the part of the rectangle beyond
  // the band's right edge is dropped; a source starting at x = -3 moves the
  // first drawn column 3 to the right.
  RECTL rect{8, 1, 20, 3};
  POINTL sp{-3, 1};
  XLATEOBJ trivial = testing::TrivialXlate();
  ASSERT_TRUE(OxDrvCopyBits(band.ctx(), band.device(), src.so(), nullptr, &trivial, &rect, &sp));
  for (LONG y = 0; y < 6; ++y)
    for (LONG x = 0; x < 16; ++x) {
      const bool drawn = y >= 1 && y < 3 && x >= 11 && x < 16;
      const ULONG want = drawn ? Bytes3(src.Row(y) + 3 * (x - 11)) : 0xFFFFFFu;
      ASSERT_EQ(band.Get(x, y), want) << x << "," << y;
    }
  // A translation that is not trivial exchanges the first and third bytes.
  XLATEOBJ swap = testing::SwapXlate();
  rect = RECTL{0, 4, 10, 6};
  sp = POINTL{0, 0};
  ASSERT_TRUE(OxDrvBitBlt(band.ctx(), band.device(), src.so(), nullptr, nullptr, &swap, &rect, &sp, nullptr, nullptr,
                          nullptr, 0xCCCC));
  for (LONG y = 4; y < 6; ++y)
    for (LONG x = 0; x < 10; ++x) {
      const BYTE* p = src.Row(y - 4) + 3 * x;
      ASSERT_EQ(band.Get(x, y), p[2] | (p[1] << 8) | (static_cast<ULONG>(p[0]) << 16));
    }
  // No translation: 24-bit sources are copied as they are, palette sources
  // cannot be drawn.
  Bitmap eight(4, 4, BMF_8BPP);
  rect = RECTL{0, 0, 4, 4};
  EXPECT_FALSE(OxDrvBitBlt(band.ctx(), band.device(), eight.so(), nullptr, nullptr, nullptr, &rect, &sp, nullptr,
                           nullptr, nullptr, 0xCCCC));
  EXPECT_TRUE(OxDrvCopyBits(band.ctx(), band.device(), src.so(), nullptr, nullptr, &rect, &sp));
  EXPECT_EQ(band.Get(2, 2), Bytes3(src.Row(2) + 6));
  EXPECT_TRUE(src.GuardsIntact());
}

TEST(BitBlt, PaletteSourcesOntoTheGreyBand) {
  Band band(false, 16, 4);
  // One bit, palette {black, white}: clear bits 0, set bits 255, bit 7 first.
  Bitmap one(16, 1, BMF_1BPP);
  one.Row(0)[0] = 0x81;
  one.Row(0)[1] = 0x40;
  Palette bw({0x000000, 0xFFFFFF});
  RECTL rect{0, 0, 16, 1};
  POINTL sp{0, 0};
  ASSERT_TRUE(OxDrvCopyBits(band.ctx(), band.device(), one.so(), nullptr, &bw.xlo, &rect, &sp));
  for (LONG x = 0; x < 16; ++x) EXPECT_EQ(band.Get(x, 0), (x == 0 || x == 7 || x == 9) ? 255u : 0u) << x;
  // Four bits: the high nibble is column 0.
  Bitmap four(2, 1, BMF_4BPP);
  four.Row(0)[0] = 0x12;
  Palette pal4({0, 0x0000FF, 0x00FF00, 0xFF0000});
  rect = RECTL{0, 1, 2, 2};
  ASSERT_TRUE(OxDrvCopyBits(band.ctx(), band.device(), four.so(), nullptr, &pal4.xlo, &rect, &sp));
  // The grey band is in RGB mode: palette colours carry red in the low byte.
  EXPECT_EQ(band.Get(0, 1), GrayOfRgb(0x0000FF));
  EXPECT_EQ(band.Get(1, 1), GrayOfRgb(0x00FF00));
  // A 32-bit source whose translation exchanges red and blue weighs its third
  // byte as red.
  Bitmap wide(1, 1, BMF_32BPP);
  wide.Row(0)[0] = 0x10, wide.Row(0)[1] = 0x20, wide.Row(0)[2] = 0xF0;
  XLATEOBJ swap = testing::SwapXlate();
  rect = RECTL{0, 2, 1, 3};
  ASSERT_TRUE(OxDrvCopyBits(band.ctx(), band.device(), wide.so(), nullptr, &swap, &rect, &sp));
  EXPECT_EQ(band.Get(0, 2), testing::Grey(0xF0, 0x20, 0x10));
  // A palette shorter than the index range reads black for the rest.
  Bitmap eight(3, 1, BMF_8BPP);
  eight.Row(0)[0] = 1, eight.Row(0)[1] = 200, eight.Row(0)[2] = 255;
  Palette shortPal({0x000000, 0xFFFFFF});
  rect = RECTL{0, 3, 3, 4};
  ASSERT_TRUE(OxDrvCopyBits(band.ctx(), band.device(), eight.so(), nullptr, &shortPal.xlo, &rect, &sp));
  EXPECT_EQ(band.Get(0, 3), 255u);
  EXPECT_EQ(band.Get(1, 3), 0u);
  EXPECT_EQ(band.Get(2, 3), 0u);
}

TEST(BitBlt, FourBitSourcesOntoTheColourBand) {
  Band band(true, 4, 1);
  Bitmap four(4, 1, BMF_4BPP);
  four.Row(0)[0] = 0x31;
  four.Row(0)[1] = 0x20;
  Palette pal({0x000000, 0x112233, 0x445566, 0x778899});
  RECTL rect{0, 0, 4, 1};
  POINTL sp{0, 0};
  ASSERT_TRUE(OxDrvCopyBits(band.ctx(), band.device(), four.so(), nullptr, &pal.xlo, &rect, &sp));
  // Colour values are written low byte first (the band's byte order).
  EXPECT_EQ(band.Get(0, 0), 0x778899u);
  EXPECT_EQ(band.Get(1, 0), 0x112233u);
  EXPECT_EQ(band.Get(2, 0), 0x445566u);
  EXPECT_EQ(band.Get(3, 0), 0x000000u);
}

// Copies within the band against copies through a separate buffer, in every
// direction, under a rectangle clip.
TEST(BitBlt, OverlappingCopiesMatchACopyThroughABuffer) {
  struct Move {
    LONG dx, dy;
    int direction;
  };
  for (bool colour : {true, false}) {
    for (const Move m : {Move{5, 2, 3}, Move{5, -2, 2}, Move{-5, 2, 1}, Move{-5, -2, 0}, Move{3, 0, 3},
                         Move{-3, 0, 0}, Move{0, 3, 3}, Move{0, -3, 0}, Move{1, 1, 3}}) {
      Band band(colour, 30, 14);
      band.Randomize(static_cast<std::uint32_t>(m.dx * 100 + m.dy));
      const std::vector<ULONG> before = Pixels(band);
      RECTL rect{8 + m.dx, 5 + m.dy, 20 + m.dx, 11 + m.dy};
      POINTL sp{8, 5};
      RectClip clip(RECTL{0, 0, 26, 13});
      SurfaceStruct d, s;
      FormatInfo df, sf;
      FillSurfaceStruct(band.ctx(), &d, &df, band.band(), nullptr, nullptr, &rect);
      const RECTL sr{8, 5, 20, 11};
      FillSurfaceStruct(band.ctx(), &s, &sf, band.band(), nullptr, nullptr, &sr);
      EXPECT_EQ(SelectDirection(&d, &s), m.direction) << m.dx << "," << m.dy;
      XLATEOBJ trivial = testing::TrivialXlate();
      ASSERT_TRUE(OxDrvCopyBits(band.ctx(), band.device(), band.device(), clip.get(), &trivial, &rect, &sp));
      auto source = [&](LONG x, LONG y) -> std::optional<ULONG> {
        return before[static_cast<std::size_t>(y - m.dy) * 30 + (x - m.dx)];
      };
      ASSERT_EQ(Pixels(band), Expected(band, before, rect, RECTL{0, 0, 26, 13}, 0xCCCC, source, nullptr))
          << m.dx << "," << m.dy;
    }
  }
}

TEST(BitBlt, MaskSelectsForegroundAndRepeats) {
  Band band(true, 20, 4);
  Bitmap src(20, 4, BMF_24BPP);
  src.Randomize(9);
  // An 8 x 2 mask: set bits take the low byte of the ROP4 (source copy),
  // clear bits the high byte (destination kept); it repeats across the
  // wider destination.
  Bitmap mask(8, 2, BMF_1BPP);
  mask.Row(0)[0] = 0xA5;
  mask.Row(1)[0] = 0x0F;
  band.Randomize(1);
  const std::vector<ULONG> before = Pixels(band);
  RECTL rect{1, 0, 19, 4};
  POINTL sp{0, 0}, mp{2, 1};
  XLATEOBJ trivial = testing::TrivialXlate();
  ASSERT_TRUE(OxDrvBitBlt(band.ctx(), band.device(), src.so(), mask.so(), nullptr, &trivial, &rect, &sp, &mp,
                          nullptr, nullptr, 0xAACC));
  auto source = [&](LONG x, LONG y) -> std::optional<ULONG> { return Bytes3(src.Row(y) + 3 * (x - 1)); };
  auto maskBit = [&](LONG x, LONG y) {
    const LONG c = (2 + x - 1) % 8, r = (1 + y) % 2;
    return (mask.Row(r)[0] & (0x80 >> c)) != 0;
  };
  EXPECT_EQ(Pixels(band), Expected(band, before, rect, std::nullopt, 0xAACC, source, nullptr, maskBit));
}

TEST(BitBlt, SolidPatternCopyFillsEveryRowAlike) {
  for (ULONG rop4 : {0xF0F0u, 0x0F0Fu, 0x5A5Au}) {
    Band band(true, 11, 7);
    band.Randomize(rop4);
    const std::vector<ULONG> before = Pixels(band);
    BRUSHOBJ solid = testing::SolidBrushObj(0x123456);
    RECTL rect{2, 1, 10, 6};
    ASSERT_TRUE(OxDrvBitBlt(band.ctx(), band.device(), nullptr, nullptr, nullptr, nullptr, &rect, nullptr, nullptr,
                            &solid, nullptr, rop4));
    auto pattern = [](LONG, LONG) -> std::optional<ULONG> { return 0x123456u; };
    EXPECT_EQ(Pixels(band), Expected(band, before, rect, std::nullopt, rop4, nullptr, pattern)) << std::hex << rop4;
  }
}

TEST(BitBlt, EntriesThatDrawNothingOrHandBack) {
  Band band(true, 8, 8);
  Bitmap src(8, 8, BMF_24BPP);
  src.Randomize(2);
  RECTL rect{0, 0, 8, 8};
  POINTL sp{0, 0};
  BRUSHOBJ solid = testing::SolidBrushObj(0);
  // Destination unchanged, and a mix of two no-operations.
  EXPECT_TRUE(OxDrvBitBlt(band.ctx(), band.device(), src.so(), nullptr, nullptr, nullptr, &rect, &sp, nullptr,
                          &solid, nullptr, 0xAAAA));
  EXPECT_TRUE(OxDrvPaint(band.ctx(), band.device(), nullptr, &solid, nullptr, 0x0B0B));
  for (BYTE b : band.Bytes()) ASSERT_EQ(b, 0xFF);
  // A run-length-encoded source goes to the graphics engine, which does not
  // draw it either.
  SURFOBJ rle = *src.so();
  rle.iBitmapFormat = BMF_4RLE;
  const BOOL engine = EngBitBlt(band.band(), &rle, nullptr, nullptr, nullptr, &rect, &sp, nullptr, nullptr, nullptr,
                                0xCCCC);
  EXPECT_EQ(OxDrvBitBlt(band.ctx(), band.device(), &rle, nullptr, nullptr, nullptr, &rect, &sp, nullptr, nullptr,
                        nullptr, 0xCCCC),
            engine);
  for (BYTE b : band.Bytes()) ASSERT_EQ(b, 0xFF);
  // A pattern code without a brush, and rectangles entirely off the band.
  EXPECT_TRUE(OxDrvBitBlt(band.ctx(), band.device(), nullptr, nullptr, nullptr, nullptr, &rect, nullptr, nullptr,
                          nullptr, nullptr, 0xF0F0));
  for (RECTL off : {RECTL{-20, 0, -1, 8}, RECTL{8, 0, 30, 8}, RECTL{0, 9, 8, 20}, RECTL{5, 5, 5, 9},
                    RECTL{-0x7FFFFFFF - 1, -5, 0x7FFFFFFF, -1}}) {
    EXPECT_TRUE(OxDrvBitBlt(band.ctx(), band.device(), nullptr, nullptr, nullptr, nullptr, &off, nullptr, nullptr,
                            &solid, nullptr, 0xF0F0));
    POINTL far{0x7FFFFFF0, -0x7FFFFFF0};
    EXPECT_TRUE(OxDrvCopyBits(band.ctx(), band.device(), src.so(), nullptr, nullptr, &rect, &far));
  }
  for (BYTE b : band.Bytes()) ASSERT_EQ(b, 0xFF);
  // Huge rectangles are cut to the band.
  RECTL huge{-0x7FFFFFFF - 1, -0x7FFFFFFF - 1, 0x7FFFFFFF, 0x7FFFFFFF};
  EXPECT_TRUE(OxDrvBitBlt(band.ctx(), band.device(), nullptr, nullptr, nullptr, nullptr, &huge, nullptr, nullptr,
                          &solid, nullptr, 0xF0F0));
  for (BYTE b : band.Bytes()) ASSERT_EQ(b, 0);
  EXPECT_TRUE(src.GuardsIntact());
}

// A code that needs a mask when none exists (a solid brush has no mask plane)
// draws with the foreground code everywhere.
TEST(BitBlt, MaskCodeWithoutAnyMaskDrawsTheForeground) {
  Band band(true, 6, 2);
  BRUSHOBJ solid = testing::SolidBrushObj(0x0000FF);
  RECTL rect{0, 0, 6, 2};
  ASSERT_TRUE(OxDrvBitBlt(band.ctx(), band.device(), nullptr, nullptr, nullptr, nullptr, &rect, nullptr, nullptr,
                          &solid, nullptr, 0xAAF0));
  for (LONG x = 0; x < 6; ++x) EXPECT_EQ(band.Get(x, 1), 0x0000FFu);
}

// A hatch with a transparent background: where the brush's mask plane is set
// the low byte applies, elsewhere the high byte.
TEST(BitBlt, BrushMaskPlaneSelectsTheCode) {
  Band band(true, 12, 6);
  band.Randomize(4);
  const std::vector<ULONG> before = Pixels(band);
  Bitmap hatch(8, 2, BMF_1BPP);
  hatch.Row(0)[0] = 0xF0;
  hatch.Row(1)[0] = 0x3C;
  Palette pal({0x0000FF, 0x00FF00});
  RealisedBrush brush(band.ctx(), hatch.so(), &pal.xlo);
  ASSERT_TRUE(brush.ok());
  RECTL rect{0, 0, 12, 6};
  POINTL org{1, 0};
  ASSERT_TRUE(OxDrvBitBlt(band.ctx(), band.device(), nullptr, nullptr, nullptr, nullptr, &rect, nullptr, nullptr,
                          brush.bo(), &org, 0xAAF0));
  auto pattern = [&](LONG x, LONG y) -> std::optional<ULONG> {
    return brush.Pixel(true, WrapIndex(x + 1, 8), WrapIndex(y, 2));
  };
  auto mask = [&](LONG x, LONG y) { return brush.MaskBit(WrapIndex(x + 1, 8), WrapIndex(y, 2)); };
  EXPECT_EQ(Pixels(band), Expected(band, before, rect, std::nullopt, 0xAAF0, nullptr, pattern, mask));
}

}  // namespace
}  // namespace qz::orvex
