// The engine's text goes through the process's one font service (qz/fonts.h):
// these functions only turn the engine's requests (an em height in fractional
// device pixels) into the service's and hand out its cached glyphs.
#include <algorithm>
#include <cmath>

#include "internal.h"
#include "qz/codepage.h"

namespace qz::engine::detail {

std::shared_ptr<FontInstance> OpenFont(const std::u16string& face, double height, LONG weight, bool italic,
                                       LONG escapement, std::string* warning) {
  qz::gdi::FontRequest request;
  request.face = face;
  // The em in 1/64 pixel, as FreeType sizes faces; a height that is not a
  // number takes the smallest size.
  const double em = std::isnan(height) ? 1.0 : std::clamp(height, 1.0, static_cast<double>(qz::gdi::kMaxFontPixels));
  request.emHeight64 = std::lround(em * 64);
  request.weight = weight;
  request.italic = italic;
  request.escapement = escapement;
  std::string problem;
  std::shared_ptr<FontInstance> font = qz::gdi::OpenFont(request, &problem);
  if (warning != nullptr) *warning = font ? qz::gdi::SubstitutionMessage(qz::gdi::Describe(*font)) : problem;
  return font;
}

const GlyphEntry* GlyphByIndex(FontInstance& font, HGLYPH index) { return &qz::gdi::GlyphOf(font, index); }

const GlyphEntry* GlyphFor(FontInstance& font, char32_t ch, HGLYPH* index) {
  const HGLYPH glyph = qz::gdi::GlyphIndex(font, ch);
  if (index != nullptr) *index = glyph;
  return GlyphByIndex(font, glyph);
}

ULONG FontUniq(const FontInstance& font) { return qz::gdi::Describe(font).uniq; }
std::string FontFamily(const FontInstance& font) { return Utf16ToUtf8(qz::gdi::Describe(font).face); }

}  // namespace qz::engine::detail

ULONG FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg, PVOID* ppvGlyph) {
  using namespace qz::engine::detail;
  FontObj* f = Lookup<FontObj>(pfo, Kind::kFont);
  if (f == nullptr || !f->instance || iMode != FO_GLYPHBITS || cGlyph == 0 || phg == nullptr || ppvGlyph == nullptr) {
    return 0;
  }
  const GlyphEntry* g = GlyphByIndex(*f->instance, *phg);
  *ppvGlyph = g != nullptr ? g->bits : nullptr;
  return g != nullptr ? 1 : 0;
}
