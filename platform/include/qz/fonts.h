// The process's one font and glyph service (library qzfonts), behind both the
// application-side text calls and the graphics engine's text: fonts by face
// name through fontconfig, glyphs rendered by FreeType as hinted, aliased
// one-bit GLYPHBITS, cached per font instance and glyph, and text laid out
// along its escapement into GLYPHPOS records in device pixels.
//
// Everything here is in device pixels with y growing downwards. A font
// instance is one face at one size, weight, slant and escapement; instances
// are shared (equal requests give the same instance) and their glyphs live as
// long as the instance does, so a GLYPHBITS pointer stays valid while its
// instance is held. Instances may be used from several threads.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qz/gdi_types.h"
#include "qz/types.h"
#include "qz/winddi.h"

namespace qz::gdi {

// The family used when a face is not named or not installed.
inline constexpr char16_t kDefaultFamily[] = u"DejaVu Sans";
// Font heights are limited to this many pixels (cell or em), which keeps a
// single glyph bitmap within a few megabytes whatever a caller asks for.
inline constexpr LONG kMaxFontPixels = 4096;

class FontInstance;

struct FontMetrics {
  LONG height = 0;           // cell height: ascent + descent
  LONG ascent = 0;           // above the baseline
  LONG descent = 0;          // below the baseline
  LONG internalLeading = 0;  // cell height minus em height
  LONG externalLeading = 0;
  LONG emHeight = 0;
  LONG aveCharWidth = 0;
  LONG maxCharWidth = 0;
};

struct FontDescription {
  std::u16string requestedFace;  // as asked for (empty: the default family)
  std::u16string face;           // the family actually used
  std::string file;              // its font file
  bool substituted = false;      // the requested face is not installed
  bool simulatedBold = false;    // bold asked for, the family has no bold face
  bool simulatedItalic = false;  // italic asked for, the family has no slanted face
  bool fixedPitch = false;
  LONG weight = FW_NORMAL;
  bool italic = false;
  LONG escapement = 0;  // tenths of a degree in 0..3599
  ULONG uniq = 0;       // distinct for each live instance
};

// A message for the user when the face was replaced, else empty.
std::string SubstitutionMessage(const FontDescription& description);

// The instance for a logical font whose lfHeight is in device pixels
// (positive: cell height, negative: em height, 0: 16 pixels em). Null only
// when no usable font file exists at all.
std::shared_ptr<FontInstance> OpenFont(const LOGFONTW& font);

// A font asked for by its em height in 1/64 device pixel, for callers that
// place text at fractional sizes. It shares instances with the LOGFONT form:
// an em of n pixels here (n * 64) and lfHeight -n give the same instance.
struct FontRequest {
  std::u16string face;         // empty: the default family
  long emHeight64 = 16 * 64;   // held to 1 .. kMaxFontPixels pixels
  LONG weight = FW_NORMAL;     // 600 or more asks for bold
  bool italic = false;
  LONG escapement = 0;         // tenths of a degree, counter-clockwise
};
// Null when no usable font file exists; `problem`, when given, then says why.
std::shared_ptr<FontInstance> OpenFont(const FontRequest& request, std::string* problem = nullptr);

const FontMetrics& Metrics(const FontInstance& font);
const FontDescription& Describe(const FontInstance& font);

// The glyph of a character (the font's missing-glyph shape, index 0, when it
// has none) and the glyph bitmap of an index. The bitmap's origin is relative
// to the glyph's reference point on the baseline, already turned by the
// escapement.
HGLYPH GlyphIndex(FontInstance& font, char32_t ch);
const GLYPHBITS* GlyphBits(FontInstance& font, HGLYPH glyph);
// The unrotated advance of a glyph in whole pixels.
LONG GlyphAdvance(FontInstance& font, HGLYPH glyph);

// A cached glyph, valid as long as its instance.
struct Glyph {
  GLYPHBITS* bits = nullptr;
  LONG advance = 0;     // unrotated, whole pixels (as GlyphAdvance)
  double advanceX = 0;  // the hinted advance turned by the escapement, in
  double advanceY = 0;  // device pixels (y down), unrounded
};
// The glyph of an index (an index the face lacks gives its missing-glyph shape).
const Glyph& GlyphOf(FontInstance& font, HGLYPH glyph);

// Where a laid-out text goes: the reference point and which point of the
// text's cell it is (TA_LEFT / TA_CENTER / TA_RIGHT with TA_TOP / TA_BOTTOM /
// TA_BASELINE, taken along the rotated baseline and its perpendicular).
struct TextPlacement {
  double x = 0;
  double y = 0;
  UINT align = TA_LEFT | TA_BASELINE;
};

// A laid-out text. glyphs[i].pgdf points at defs[i], whose pgb is the glyph
// bitmap of the held font; moving the run keeps those pointers valid.
struct GlyphRun {
  std::shared_ptr<FontInstance> font;
  std::vector<GLYPHPOS> glyphs;
  std::vector<GLYPHDEF> defs;
  double originX = 0;  // the first glyph's reference point on the baseline,
  double originY = 0;  // before rounding to the pixel
  double cosine = 1;   // the baseline direction on the device: (cosine, -sine)
  double sine = 0;
  SIZEL extent{0, 0};           // unrotated: sum of the advances, cell height
  RECTL inkBounds{0, 0, 0, 0};  // union of the glyph bitmaps on the device; all 0 without ink
  ULONG cxMax = 0;              // widest glyph bitmap

  GlyphRun() = default;
  GlyphRun(GlyphRun&&) = default;
  GlyphRun& operator=(GlyphRun&&) = default;
  GlyphRun(const GlyphRun&) = delete;
  GlyphRun& operator=(const GlyphRun&) = delete;
};

// Lays out UTF-16 text (surrogate pairs form one glyph; an unpaired surrogate
// shows U+FFFD). Each glyph's position is the exact point on the rotated
// baseline rounded to the nearest pixel, so rounding never accumulates.
// `advances`, when not empty, gives the advance of each UTF-16 unit in pixels
// (entries beyond its end count as the glyph's own advance).
GlyphRun LayoutText(const std::shared_ptr<FontInstance>& font, std::u16string_view text, const TextPlacement& at,
                    std::span<const LONG> advances = {});
// Sum of the advances and the cell height (unrotated), as LayoutText would
// give in `extent`.
SIZEL TextExtent(FontInstance& font, std::u16string_view text, std::span<const LONG> advances = {});

// Fills the members of a FONTOBJ that describe the instance.
void FillFontObj(const FontInstance& font, FONTOBJ& fo);

// Installed scalable families, sorted and without duplicates.
std::vector<std::u16string> ListFamilies();

}  // namespace qz::gdi
