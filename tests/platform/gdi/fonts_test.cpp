// The font and glyph service: faces and their fallback, extents against
// FreeType's own metrics, glyph placement along a rotated baseline, and the
// glyph cache.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "gdi_test_util.h"
#include "qz/fonts.h"

// The system's fontconfig loses a block while it parses its configuration
// files; the leak checker of the sanitizer build is told to let that one be.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using qz::gdi::Describe;
using qz::gdi::LayoutText;
using qz::gdi::OpenFont;
using qz::gdi::testing::Font;

struct FtFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  explicit FtFace(const std::string& file) {
    FT_Init_FreeType(&library);
    FT_New_Face(library, file.c_str(), 0, &face);
  }
  ~FtFace() {
    if (face != nullptr) FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
};

TEST(FontService, FacesAndFallback) {
  struct Case {
    const char16_t* asked;
    const char16_t* used;
    const char* file;
    bool substituted;
  };
  const Case cases[] = {
      {u"DejaVu Serif", u"DejaVu Serif", "DejaVuSerif.ttf", false},
      {u"dejavu sans mono", u"DejaVu Sans Mono", "DejaVuSansMono.ttf", false},
      {u"No Such Face Qz", u"DejaVu Sans", "DejaVuSans.ttf", true},
      {u"", u"DejaVu Sans", "DejaVuSans.ttf", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qz::Utf16ToUtf8(c.asked));
    auto font = OpenFont(Font(c.asked, -20));
    ASSERT_TRUE(font);
    const qz::gdi::FontDescription& d = Describe(*font);
    EXPECT_EQ(d.face, c.used);
    EXPECT_EQ(std::filesystem::path(d.file).filename(), c.file);
    EXPECT_EQ(d.substituted, c.substituted);
    const std::string message = qz::gdi::SubstitutionMessage(d);
    EXPECT_EQ(message.empty(), !c.substituted);
    if (c.substituted) {
      EXPECT_NE(message.find("No Such Face Qz"), std::string::npos) << message;
    }
  }
}

TEST(FontService, BoldAndItalicFacesOrSimulation) {
  struct Case {
    const char16_t* face;
    LONG weight;
    bool italic;
    const char* file;  // null: whatever regular-only face, simulated
  };
  const Case cases[] = {
      {u"DejaVu Sans", FW_BOLD, false, "DejaVuSans-Bold.ttf"},
      {u"DejaVu Sans", FW_NORMAL, true, "DejaVuSans-Oblique.ttf"},
      {u"DejaVu Serif", FW_BOLD, true, "DejaVuSerif-BoldItalic.ttf"},
  };
  for (const Case& c : cases) {
    auto font = OpenFont(Font(c.face, -30, 0, c.weight, c.italic));
    ASSERT_TRUE(font);
    EXPECT_EQ(std::filesystem::path(Describe(*font).file).filename(), c.file);
    EXPECT_FALSE(Describe(*font).simulatedBold);
    EXPECT_FALSE(Describe(*font).simulatedItalic);
  }
  // A family with a regular face only is made bold and slanted by the renderer.
  const auto families = qz::gdi::ListFamilies();
  if (std::find(families.begin(), families.end(), u"DejaVu Math TeX Gyre") == families.end()) {
    GTEST_SKIP() << "no regular-only family installed";
  }
  auto regular = OpenFont(Font(u"DejaVu Math TeX Gyre", -40));
  auto bold = OpenFont(Font(u"DejaVu Math TeX Gyre", -40, 0, FW_BOLD, true));
  ASSERT_TRUE(regular && bold);
  EXPECT_TRUE(Describe(*bold).simulatedBold);
  EXPECT_TRUE(Describe(*bold).simulatedItalic);
  EXPECT_GT(qz::gdi::TextExtent(*bold, u"mmmm").cx, qz::gdi::TextExtent(*regular, u"mmmm").cx);
}

// The advance sum is FreeType's hinted advance of each glyph at that pixel
// size; the height is the face's usWinAscent plus usWinDescent at that size.
TEST(FontService, ExtentMatchesFreeTypeMetrics) {
  const std::u16string text = u"Hamburgefonstiv WAVE 0123";
  for (const char16_t* face : {u"DejaVu Sans", u"DejaVu Serif", u"DejaVu Sans Mono"}) {
    for (LONG ppem : {11, 50, 133}) {
      SCOPED_TRACE(qz::Utf16ToUtf8(face) + " " + std::to_string(ppem));
      auto font = OpenFont(Font(face, -ppem));
      ASSERT_TRUE(font);
      FtFace ft(Describe(*font).file);
      ASSERT_NE(ft.face, nullptr);
      FT_Set_Pixel_Sizes(ft.face, 0, static_cast<FT_UInt>(ppem));
      long advance = 0;
      for (char16_t ch : text) {
        ASSERT_EQ(FT_Load_Char(ft.face, ch, FT_LOAD_TARGET_MONO), 0);
        EXPECT_EQ(ft.face->glyph->advance.x % 64, 0);
        advance += ft.face->glyph->advance.x / 64;
      }
      const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft.face, FT_SFNT_OS2));
      ASSERT_NE(os2, nullptr);
      const double upem = ft.face->units_per_EM;
      const long height = std::lround(os2->usWinAscent * ppem / upem) + std::lround(os2->usWinDescent * ppem / upem);

      const SIZEL e = qz::gdi::TextExtent(*font, text);
      EXPECT_EQ(e.cx, advance);
      EXPECT_EQ(e.cy, height);
      EXPECT_EQ(qz::gdi::Metrics(*font).ascent + qz::gdi::Metrics(*font).descent, height);
    }
  }
  // A positive height asks for the cell: the extent's height is exactly it.
  for (LONG cell : {7, 40, 201}) {
    auto font = OpenFont(Font(u"DejaVu Sans", cell));
    ASSERT_TRUE(font);
    EXPECT_EQ(qz::gdi::TextExtent(*font, u"Xg").cy, cell);
  }
}

// Each glyph sits on the rotated baseline at the exact distance of the
// advances before it, rounded once; the bitmaps turn with the baseline.
TEST(FontService, RotatedPlacementFollowsTheEscapement) {
  const std::u16string text = u"HIHIH";
  for (LONG escapement : {0, 300, 450, 900, 1350, 1800, 2700, 3150, -900, 4050}) {
    SCOPED_TRACE(escapement);
    auto font = OpenFont(Font(u"DejaVu Sans", -60, escapement));
    ASSERT_TRUE(font);
    const double a = (((escapement % 3600) + 3600) % 3600) * M_PI / 1800.0;
    const double c = std::cos(a), s = std::sin(a);
    const qz::gdi::GlyphRun run = LayoutText(font, text, {1000.25, 800.75, TA_LEFT | TA_BASELINE});
    ASSERT_EQ(run.glyphs.size(), text.size());
    double pen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const GLYPHPOS& g = run.glyphs[i];
      EXPECT_EQ(g.ptl.x, std::floor(1000.25 + c * pen + 0.5)) << i;
      EXPECT_EQ(g.ptl.y, std::floor(800.75 - s * pen + 0.5)) << i;
      ASSERT_EQ(g.pgdf, &run.defs[i]);
      pen += qz::gdi::GlyphAdvance(*font, g.hg);
    }
    EXPECT_EQ(run.extent.cx, static_cast<LONG>(pen));

    // The ink of each glyph: its centre, relative to the glyph's reference
    // point, is the upright centre turned counter-clockwise on the page.
    auto upright = OpenFont(Font(u"DejaVu Sans", -60));
    const GLYPHBITS* u = qz::gdi::GlyphBits(*upright, run.glyphs[0].hg);
    const GLYPHBITS* r = run.defs[0].pgb;
    const double ux = u->ptlOrigin.x + u->sizlBitmap.cx / 2.0, uy = u->ptlOrigin.y + u->sizlBitmap.cy / 2.0;
    const double rx = r->ptlOrigin.x + r->sizlBitmap.cx / 2.0, ry = r->ptlOrigin.y + r->sizlBitmap.cy / 2.0;
    EXPECT_NEAR(rx, c * ux + s * uy, 1.5);
    EXPECT_NEAR(ry, -s * ux + c * uy, 1.5);
  }
}

TEST(FontService, AlignmentMovesTheOriginAlongTheTurnedCell) {
  auto font = OpenFont(Font(u"DejaVu Sans", 50, 900));
  ASSERT_TRUE(font);
  const qz::gdi::FontMetrics& m = qz::gdi::Metrics(*font);
  const LONG cx = qz::gdi::TextExtent(*font, u"Title").cx;
  struct Case {
    UINT align;
    double x, y;  // expected baseline origin for the reference point (0, 0) at 90 degrees
  };
  const Case cases[] = {
      {TA_LEFT | TA_BASELINE, 0, 0},
      {TA_LEFT | TA_TOP, static_cast<double>(m.ascent), 0},
      {TA_CENTER | TA_BOTTOM, -static_cast<double>(m.descent), cx / 2.0},
      {TA_RIGHT | TA_BASELINE, 0, static_cast<double>(cx)},
  };
  for (const Case& c : cases) {
    const qz::gdi::GlyphRun run = LayoutText(font, u"Title", {0, 0, c.align});
    EXPECT_DOUBLE_EQ(run.originX, c.x) << c.align;
    EXPECT_DOUBLE_EQ(run.originY, c.y) << c.align;
  }
}

TEST(FontService, InstancesAndGlyphsAreCached) {
  auto a = OpenFont(Font(u"DejaVu Sans", -24, 300));
  auto b = OpenFont(Font(u"DejaVu Sans", -24, 300));
  auto turned = OpenFont(Font(u"DejaVu Sans", -24, 310));
  ASSERT_TRUE(a && b && turned);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, turned);
  EXPECT_NE(Describe(*a).uniq, Describe(*turned).uniq);
  const HGLYPH g = qz::gdi::GlyphIndex(*a, U'Q');
  EXPECT_NE(g, 0u);
  EXPECT_EQ(qz::gdi::GlyphBits(*a, g), qz::gdi::GlyphBits(*b, g));
  EXPECT_EQ(qz::gdi::GlyphIndex(*a, U'\U0010FFFD'), 0u);  // no glyph: the missing-glyph shape

  // A run keeps its glyphs valid after the caller lets go of the font.
  qz::gdi::GlyphRun run = LayoutText(a, u"Qz\xD800", {0, 0});  // an unpaired surrogate shows U+FFFD
  a.reset();
  b.reset();
  ASSERT_EQ(run.glyphs.size(), 3u);
  const qz::gdi::GlyphRun moved = std::move(run);
  EXPECT_EQ(moved.glyphs[1].pgdf, &moved.defs[1]);
  EXPECT_GT(moved.defs[1].pgb->sizlBitmap.cx, 0);
  FONTOBJ fo{};
  qz::gdi::FillFontObj(*moved.font, fo);
  EXPECT_EQ(fo.iUniq, Describe(*moved.font).uniq);
  EXPECT_EQ(fo.flFontType & FO_TYPE_TRUETYPE, FO_TYPE_TRUETYPE);
}

}  // namespace
