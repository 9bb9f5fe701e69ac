// Text: glyph placement and clipping, opaque and extra rectangles, solid and
// pattern colours, on both bands.
#include "render_test_util.h"

namespace qz::orvex {
namespace {

using testing::Band;
using testing::Bitmap;
using testing::RealisedBrush;
using testing::RectClip;

// A glyph bitmap with its GLYPHBITS header, rows given as strings of '#'.
class Glyph {
 public:
  Glyph(POINTL origin, std::vector<std::string> rows) {
    const LONG cx = static_cast<LONG>(rows[0].size()), cy = static_cast<LONG>(rows.size());
    memory_.assign((GlyphBitsSize(cx, cy) + 7) / 8 + 1, 0);
    auto* gb = bits();
    gb->ptlOrigin = origin;
    gb->sizlBitmap = SIZEL{cx, cy};
    const LONG bytes = (cx + 7) / 8;
    for (LONG y = 0; y < cy; ++y)
      for (LONG x = 0; x < cx; ++x)
        if (rows[y][x] == '#') gb->aj[y * bytes + x / 8] = static_cast<BYTE>(gb->aj[y * bytes + x / 8] | (0x80 >> (x % 8)));
    def_.pgb = gb;
  }
  GLYPHBITS* bits() { return reinterpret_cast<GLYPHBITS*>(memory_.data()); }
  GLYPHDEF* def() { return &def_; }
  bool At(LONG c, LONG r) {
    const LONG bytes = (bits()->sizlBitmap.cx + 7) / 8;
    return (bits()->aj[r * bytes + c / 8] >> (7 - c % 8)) & 1;
  }

 private:
  std::vector<std::uint64_t> memory_;
  GLYPHDEF def_{};
};

struct Text {
  std::vector<GLYPHPOS> positions;
  STROBJ str{};
  FONTOBJ font{};
  void Add(Glyph& g, POINTL at) { positions.push_back(GLYPHPOS{0, g.def(), at}); }
  STROBJ* get() {
    str.cGlyphs = static_cast<ULONG>(positions.size());
    str.pgp = positions.data();
    return &str;
  }
};

TEST(Text, GlyphPlacementAndClipping) {
  Band band(true, 120, 60);
  // 10 x 2 glyph at (100, 50) with origin (0, -8): rows 42 and 43, columns
  // 100..109; its second row starts at byte 2 of the bitmap.
  Glyph g(POINTL{0, -8}, {"#.#.#.#.##", ".#.#.#.#.#"});
  Text t;
  t.Add(g, POINTL{100, 50});
  // The same glyph partly left of the band is drawn from its first visible column.
  t.Add(g, POINTL{-4, 10});
  BRUSHOBJ fore = testing::SolidBrushObj(0x00112233), back = testing::SolidBrushObj(0);
  ASSERT_TRUE(OxDrvTextOut(band.ctx(), band.device(), t.get(), &t.font, nullptr, nullptr, nullptr, &fore, &back,
                           nullptr, 0x0D0D));
  for (LONG y = 0; y < 60; ++y)
    for (LONG x = 0; x < 120; ++x) {
      bool set = false;
      if (y >= 42 && y < 44 && x >= 100 && x < 110) set = g.At(x - 100, y - 42);
      if (y >= 2 && y < 4 && x < 6) set = g.At(x + 4, y - 2);
      ASSERT_EQ(band.Get(x, y), set ? 0x00112233u : 0xFFFFFFu) << x << "," << y;
    }
}

TEST(Text, OpaqueAndExtraRectanglesBoundTheText) {
  for (bool colour : {true, false}) {
    Band band(colour, 120, 40);
    Glyph g(POINTL{0, 0}, {"##########", "##########"});
    Text t;
    t.Add(g, POINTL{45, 5});
    BRUSHOBJ fore = testing::SolidBrushObj(0x000000FF), back = testing::SolidBrushObj(0x00FFFF00);
    // Opaque (0, 0, 50, 20): the glyph at x = 45, 10 wide, stops at x = 49;
    // the extra rectangle (10, 30, 90, 32) lies outside it and is not drawn.
    RECTL opaque{0, 0, 50, 20};
    RECTL extra[] = {{10, 30, 90, 32}, {0, 0, 0, 0}};
    ASSERT_TRUE(OxDrvTextOut(band.ctx(), band.device(), t.get(), &t.font, nullptr, extra, &opaque, &fore, &back,
                             nullptr, 0x0D0D));
    // The grey band writes the grey level of each colour (RGB mode).
    const ULONG foreValue = colour ? 0x0000FFu : GrayOfRgb(0x0000FF);
    const ULONG backValue = colour ? 0xFFFF00u : GrayOfRgb(0xFFFF00);
    const ULONG white = colour ? 0xFFFFFFu : 0xFFu;
    for (LONG y = 0; y < 40; ++y)
      for (LONG x = 0; x < 120; ++x) {
        ULONG want = white;
        if (x < 50 && y < 20) want = (x >= 45 && y >= 5 && y < 7) ? foreValue : backValue;
        ASSERT_EQ(band.Get(x, y), want) << colour << " " << x << "," << y;
      }
    // Without an opaque rectangle the extra rectangles fill two rows of 80
    // pixels and the list stops at the empty rectangle.
    RECTL extras[] = {{10, 30, 90, 32}, {0, 0, 0, 0}, {0, 35, 100, 38}};
    Text none;
    ASSERT_TRUE(OxDrvTextOut(band.ctx(), band.device(), none.get(), &none.font, nullptr, extras, nullptr, &fore,
                             &back, nullptr, 0x0D0D));
    int filled = 0;
    for (LONG y = 20; y < 40; ++y)
      for (LONG x = 0; x < 120; ++x) filled += band.Get(x, y) == foreValue;
    EXPECT_EQ(filled, 160);
  }
}

TEST(Text, PatternBrushAndClipRectangles) {
  Band band(true, 40, 20);
  Bitmap pat(3, 2, BMF_24BPP);
  pat.Randomize(3);
  XLATEOBJ trivial = testing::TrivialXlate();
  RealisedBrush brush(band.ctx(), pat.so(), &trivial);
  Glyph g(POINTL{0, 0}, {"####################", "####################", "####################"});
  Text t;
  t.Add(g, POINTL{5, 5});
  BRUSHOBJ back = testing::SolidBrushObj(0);
  RectClip clip(RECTL{10, 0, 18, 7});
  POINTL org{1, 1};
  ASSERT_TRUE(OxDrvTextOut(band.ctx(), band.device(), t.get(), &t.font, clip.get(), nullptr, nullptr, brush.bo(),
                           &back, &org, 0x0D0D));
  for (LONG y = 0; y < 20; ++y)
    for (LONG x = 0; x < 40; ++x) {
      const bool in = x >= 10 && x < 18 && y >= 5 && y < 7;
      const ULONG want = in ? brush.Pixel(true, (x + 1) % 3, (y + 1) % 2) : 0xFFFFFFu;
      ASSERT_EQ(band.Get(x, y), want) << x << "," << y;
    }
}

TEST(Text, NullArgumentsDrawNothing) {
  Band band(true, 8, 8);
  Text t;
  BRUSHOBJ fore = testing::SolidBrushObj(0);
  EXPECT_TRUE(OxDrvTextOut(band.ctx(), band.device(), t.get(), &t.font, nullptr, nullptr, nullptr, &fore, nullptr,
                           nullptr, 0x0D0D));
  EXPECT_TRUE(OxDrvTextOut(band.ctx(), band.device(), nullptr, &t.font, nullptr, nullptr, nullptr, &fore, &fore,
                           nullptr, 0x0D0D));
  EXPECT_FALSE(OxDrvTextOut(nullptr, band.device(), t.get(), &t.font, nullptr, nullptr, nullptr, &fore, &fore,
                            nullptr, 0x0D0D));
  for (BYTE b : band.Bytes()) ASSERT_EQ(b, 0xFF);
}

}  // namespace
}  // namespace qz::orvex
