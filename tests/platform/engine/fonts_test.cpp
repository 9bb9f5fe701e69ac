// The engine's text and the application-side GDI draw with one font service:
// the same face, size and escapement asked for either way is one instance
// with one glyph cache, and only a finer em height makes another.
#include <gtest/gtest.h>

#include <string>

#include "internal.h"
#include "qz/codepage.h"
#include "qz/fonts.h"

namespace {

namespace detail = qz::engine::detail;

LOGFONTW LogFont(const char16_t* face, LONG height, LONG escapement, LONG weight) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfEscapement = escapement;
  lf.lfWeight = weight;
  qz::CopyText16(lf.lfFaceName, LF_FACESIZE, face);
  return lf;
}

TEST(EngineFonts, EngineAndGdiShareInstancesAndGlyphs) {
  struct Case {
    const char16_t* face;
    LONG em;
    LONG escapement;
    LONG weight;
  };
  const Case cases[] = {
      {u"DejaVu Sans", 24, 0, FW_NORMAL},
      {u"dejavu serif", 17, 900, FW_BOLD},
      {u"DejaVu Sans Mono", 40, 300, FW_NORMAL},
      {u"DejaVu Math TeX Gyre", 30, 0, FW_BOLD},  // no bold face: emboldened for both
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qz::Utf16ToUtf8(c.face) + " " + std::to_string(c.em) + " " + std::to_string(c.escapement));
    std::string warning = "unset";
    auto engine = detail::OpenFont(c.face, c.em, c.weight, false, c.escapement, &warning);
    auto gdi = qz::gdi::OpenFont(LogFont(c.face, -c.em, c.escapement, c.weight));
    ASSERT_TRUE(engine && gdi);
    EXPECT_EQ(engine, gdi);
    EXPECT_EQ(warning, "");
    EXPECT_EQ(detail::FontUniq(*engine), qz::gdi::Describe(*gdi).uniq);
    for (char32_t ch : {U'g', U'Q', U'\u00e9'}) {
      HGLYPH index = 0;
      const detail::GlyphEntry* g = detail::GlyphFor(*engine, ch, &index);
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(index, qz::gdi::GlyphIndex(*gdi, ch));
      EXPECT_EQ(g->bits, qz::gdi::GlyphBits(*gdi, index));
      EXPECT_GT(g->bits->sizlBitmap.cx, 0);
      EXPECT_EQ(g->advance, qz::gdi::GlyphAdvance(*gdi, index));
    }
  }

  // A fractional em is kept, not rounded onto the neighbouring instance.
  auto whole = detail::OpenFont(u"DejaVu Sans", 24, FW_NORMAL, false, 0, nullptr);
  auto finer = detail::OpenFont(u"DejaVu Sans", 24.5, FW_NORMAL, false, 0, nullptr);
  ASSERT_TRUE(whole && finer);
  EXPECT_NE(whole, finer);
  EXPECT_GT(detail::GlyphFor(*finer, U'M', nullptr)->advanceX, 0.0);

  // Both say a missing face the same way.
  std::string warning;
  auto missing = detail::OpenFont(u"No Such Face Qz", 12, FW_NORMAL, false, 0, &warning);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing, qz::gdi::OpenFont(LogFont(u"No Such Face Qz", -12, 0, FW_NORMAL)));
  EXPECT_EQ(warning, qz::gdi::SubstitutionMessage(qz::gdi::Describe(*missing)));
  EXPECT_NE(warning.find("No Such Face Qz"), std::string::npos);
}

}  // namespace
