// The engine's own objects behind the public records of the driver
// interface, and the helpers the drawing code shares.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "qz/fonts.h"
#include "qz/winddi.h"

namespace qz::engine {
class DriverLibrary;
}

namespace qz::engine::detail {

// ---------------------------------------------------------------------------
// The handle table: every object the engine hands out is registered with its
// kind, so that a pointer or handle given back by a driver is looked up before
// the engine reads anything behind the public record. Objects a driver made
// itself (a BRUSHOBJ on its stack, a copied XLATEOBJ) are not found and are
// read through their public members only.
enum class Kind : std::uint8_t { kSurface = 1, kPalette, kClip, kBrush, kString, kFont, kPath, kXform, kXlate };
void Register(const void* object, Kind kind);
void Unregister(const void* object);
bool IsRegistered(const void* object, Kind kind);

template <class T>
T* Lookup(const void* object, Kind kind) {
  return IsRegistered(object, kind) ? static_cast<T*>(const_cast<void*>(object)) : nullptr;
}

// ---------------------------------------------------------------------------
// Rectangles

inline bool IsEmpty(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }
inline RECTL Intersect(const RECTL& a, const RECTL& b) {
  RECTL r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
          a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
  return r;
}
// Left <= right and top <= bottom.
RECTL Ordered(const RECTL& r);
RECTL Offset(const RECTL& r, LONG dx, LONG dy);

// ---------------------------------------------------------------------------
// Devices (the engine's side; HDEV__::engineDevice points here)

struct Device {
  HDEV__ hdev{};
  const DriverLibrary* driver = nullptr;
  DHPDEV dhpdev = nullptr;
  HSURF hsurf = nullptr;
  SURFOBJ* surface = nullptr;  // locked device surface
  GDIINFO gdi{};
  DEVINFO devinfo{};
  const std::atomic<bool>* abortFlag = nullptr;  // the job's cancellation
  // While a band is played: its top on the page. Pattern brushes and
  // halftones drawn by the engine on the device's surfaces stay aligned to
  // the page with it.
  LONG bandTop = 0;
};

// The engine device of a surface (through the device it is associated with).
Device* DeviceOf(const SURFOBJ* pso);

// ---------------------------------------------------------------------------
// Surfaces

struct Surface {
  SURFOBJ so{};
  void* owned = nullptr;  // pixel memory the engine allocated
  FLONG hooks = 0;
  bool banding = false;
  int locks = 0;
};

Surface* SurfaceFromHandle(HSURF hsurf);

// ---------------------------------------------------------------------------
// Colours and palettes

struct Rgb {
  BYTE r, g, b;
};

struct Palette {
  ULONG mode = PAL_RGB;
  std::vector<ULONG> colors;  // PAL_INDEXED: entries, red in the low byte
  FLONG red = 0, green = 0, blue = 0;
};

Palette* PaletteFromHandle(HPALETTE hpal);
Rgb DecodeColor(ULONG value, ULONG palType);   // PAL_RGB, PAL_BGR, PAL_BITFIELDS (x1r5g5b5)
ULONG EncodeColor(Rgb rgb, ULONG palType);
inline Rgb RgbOfColorref(COLORREF c) { return {GetRValue(c), GetGValue(c), GetBValue(c)}; }
inline COLORREF ColorrefOf(Rgb c) { return RGB(c.r, c.g, c.b); }
// The exactly matching entry, else the nearest (squared distance; the lower
// index on ties). Entries are COLORREF values.
ULONG NearestIndex(Rgb rgb, const ULONG* entries, ULONG count);
// 0 black to 255 white.
inline BYTE Luminance(Rgb c) { return static_cast<BYTE>((30 * c.r + 59 * c.g + 11 * c.b) / 100); }

// A colour for the device palette: index for indexed palettes, else the
// palette's colour value.
ULONG DeviceColor(COLORREF color, const Palette* palette);

// The engine's colour translations. The public members describe the whole
// translation (see XLATEOBJ_iXlate), so a driver's copy of the record
// translates the same; the private part keeps the source colours, which the
// halftone needs.
struct Xlate {
  XLATEOBJ xo{};
  std::vector<ULONG> table;      // XO_TABLE: per source index
  std::vector<ULONG> dstColors;  // indexed destination: its entries (COLORREF)
  std::vector<ULONG> srcColors;  // indexed source: its entries (COLORREF)
  Xlate();
  ~Xlate();
  Xlate(const Xlate&) = delete;
  Xlate& operator=(const Xlate&) = delete;
};

// What a source's pixel values mean.
struct SourceColors {
  ULONG palType = PAL_BGR;          // PAL_INDEXED with `colors`, or a direct type
  std::vector<ULONG> colors;        // COLORREF per index
};

void BuildXlate(Xlate& out, const SourceColors& src, const Palette* dst);
// The RGB colour of a source pixel value under a translation (for halftones):
// exact for the engine's translations, the translated value read as a colour
// for other records.
// The translation is looked up once, for loops over pixels.
struct SourceRgbReader {
  XLATEOBJ* pxlo = nullptr;
  const Xlate* xlate = nullptr;
  explicit SourceRgbReader(XLATEOBJ* p);
  Rgb operator()(ULONG value) const;
};

// ---------------------------------------------------------------------------
// Clip regions

struct Clip {
  CLIPOBJ co{};
  std::vector<RECTL> rects;  // DC_COMPLEX: disjoint rectangles, sorted by top then left
  // enumeration
  std::vector<RECTL> order;
  std::size_t next = 0;
  ULONG limit = 0;
  Clip();
  ~Clip();
  Clip(const Clip&) = delete;
  Clip& operator=(const Clip&) = delete;
};

// Disjoint rectangles covering the union of `rects` (sorted by top, then left).
std::vector<RECTL> RegionFromRects(std::span<const RECTL> rects);
// Sets a clip object to a region cut to `bounds`: DC_TRIVIAL when the region
// is exactly `whole` uncut, DC_RECT for one rectangle, else DC_COMPLEX.
void SetClipRegion(Clip& clip, std::span<const RECTL> region);
// The rectangles a drawing call may touch: the clip's rectangles cut to
// `limit` (the surface, possibly further bounded).
std::vector<RECTL> ClipRects(CLIPOBJ* pco, const RECTL& limit);

// ---------------------------------------------------------------------------
// Brushes

struct BrushObj {
  BRUSHOBJ bo{};
  Device* device = nullptr;  // whose DrvRealizeBrush realises it
  // pattern brushes
  HSURF pattern = nullptr;  // owned bitmap
  HSURF mask = nullptr;     // owned one-bit mask, or null
  Xlate xlate;              // pattern pixels to device colours
  ULONG hatch = HS_DDI_MAX;
  std::shared_ptr<const void> keep;  // pixels the pattern bitmap borrows
  // the driver's realisation
  std::vector<std::uint64_t> rbrush;  // 8-byte aligned block
  bool realizeTried = false;
  BrushObj();
  ~BrushObj();
  BrushObj(const BrushObj&) = delete;
  BrushObj& operator=(const BrushObj&) = delete;
};

// Pattern brushes and solid colours (MakeSolid: an exact palette match is
// drawn solid; otherwise the driver may give a dither pattern).
HSURF OwnedPattern(LONG cx, LONG cy, ULONG bmf, const BYTE* rows, LONG rowBytes);
void SetPattern(BrushObj& b, HSURF pattern, const SourceColors& colors, const Palette* palette);
void MakeSolid(BrushObj& b, Device* device, COLORREF color);
// The device's palette (null when it has none).
const Palette* DevicePalette(const Device* device);

// ---------------------------------------------------------------------------
// Strings and fonts

// Fonts and glyphs come from the process's font service (qz/fonts.h), shared
// with the application-side GDI; fonts.cpp adapts the engine's requests.
using FontInstance = qz::gdi::FontInstance;
// A glyph of a font instance: its one-bit bitmap (`bits`) and its advance
// along the baseline as turned (`advanceX`, `advanceY`, device pixels).
using GlyphEntry = qz::gdi::Glyph;

// A font face by name at an em height in device pixels (kept to 1/64 pixel)
// and rotation; a face that is not installed falls back to the default
// family and says so in `warning` (which also says why when no font opens).
// Instances are shared and cached.
std::shared_ptr<FontInstance> OpenFont(const std::u16string& face, double height, LONG weight, bool italic,
                                       LONG escapement, std::string* warning);
// The glyph for a character (the missing-glyph shape when the face lacks it).
const GlyphEntry* GlyphFor(FontInstance& font, char32_t ch, HGLYPH* index);
const GlyphEntry* GlyphByIndex(FontInstance& font, HGLYPH index);
ULONG FontUniq(const FontInstance& font);
// The family actually used.
std::string FontFamily(const FontInstance& font);

struct FontObj {
  FONTOBJ fo{};
  std::shared_ptr<FontInstance> instance;
  FontObj();
  ~FontObj();
  FontObj(const FontObj&) = delete;
  FontObj& operator=(const FontObj&) = delete;
};

struct StrObj {
  STROBJ so{};
  std::vector<GLYPHPOS> page;    // positions on the page
  std::vector<GLYPHDEF> defs;    // one per glyph
  std::vector<GLYPHPOS> view;    // positions as handed out (translated into the band)
  RECTL pageBackground{};
  bool batchesOnly = false;      // pgp stays null; positions come from STROBJ_bEnum
  std::size_t next = 0;
  StrObj();
  ~StrObj();
  StrObj(const StrObj&) = delete;
  StrObj& operator=(const StrObj&) = delete;
  // Translates the positions by (-dx, -dy) into `view` and points the record at it.
  void Place(LONG dx, LONG dy);
};

inline constexpr ULONG kGlyphBatch = 32;

// ---------------------------------------------------------------------------
// Paths and transforms

// A figure of a path, flattened to points in 28.4 (Beziers subdivided).
struct Polygon {
  std::vector<POINTFIX> points;
  bool closed = false;
};

struct PathRun {
  FLONG flags = 0;
  std::vector<POINTFIX> points;
};

struct PathObj {
  PATHOBJ po{};
  std::vector<PathRun> runs;
  FIX dx = 0;  // added to every point as the path is enumerated (band translation)
  FIX dy = 0;
  std::size_t next = 0;
  std::vector<POINTFIX> scratch;
  // The flattened figures and the outline of a wide line, kept across the
  // bands of a page: made once at the translation (dx, dy) of their band and
  // moved by whole pixels for the others.
  struct Cached {
    bool valid = false;
    FIX dx = 0, dy = 0;
    std::vector<std::uint8_t> key;
    std::vector<Polygon> polys;
  };
  Cached flat, outline;
  PathObj();
  ~PathObj();
  PathObj(const PathObj&) = delete;
  PathObj& operator=(const PathObj&) = delete;
  void Recount();
};

struct Xform {
  XFORMOBJ xo{};
  XFORML m{1, 0, 0, 1, 0, 0};
  Xform();
  ~Xform();
  Xform(const Xform&) = delete;
  Xform& operator=(const Xform&) = delete;
};

// Reads a path through its public enumeration and flattens it.
std::vector<Polygon> FlattenPath(PATHOBJ* ppo);

// ---------------------------------------------------------------------------
// Pixels

// A bitmap the engine draws on.
struct Target {
  std::uint8_t* scan0 = nullptr;
  LONG delta = 0;
  LONG width = 0;
  LONG height = 0;
  ULONG bpp = 0;
  ULONG format = 0;
  LONG bandTop = 0;  // page y of row 0, for brush and halftone alignment
  ULONG paletteType = 0;  // the palette mode of the surface's device, 0 when unknown
  RECTL bounds() const { return {0, 0, width, height}; }
  std::uint8_t* Row(LONG y) const { return scan0 + static_cast<std::ptrdiff_t>(y) * delta; }
};

// A target for a surface with pixel memory in 1, 4, 8, 16, 24 or 32 bits.
bool MakeTarget(SURFOBJ* pso, Target& out);
ULONG FormatBpp(ULONG iBitmapFormat);

inline ULONG ReadPixel(const std::uint8_t* row, ULONG bpp, LONG x) {
  switch (bpp) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1u;
    case 4: return (x & 1) ? (row[x >> 1] & 0xFu) : (row[x >> 1] >> 4);
    case 8: return row[x];
    case 16: return static_cast<ULONG>(row[2 * x] | (row[2 * x + 1] << 8));
    case 24: {
      const std::uint8_t* p = row + 3 * static_cast<std::ptrdiff_t>(x);
      return static_cast<ULONG>(p[0] | (p[1] << 8) | (p[2] << 16));
    }
    default: {
      const std::uint8_t* p = row + 4 * static_cast<std::ptrdiff_t>(x);
      return static_cast<ULONG>(p[0]) | (static_cast<ULONG>(p[1]) << 8) | (static_cast<ULONG>(p[2]) << 16) |
             (static_cast<ULONG>(p[3]) << 24);
    }
  }
}

inline void WritePixel(std::uint8_t* row, ULONG bpp, LONG x, ULONG v) {
  switch (bpp) {
    case 1: {
      const std::uint8_t bit = static_cast<std::uint8_t>(0x80u >> (x & 7));
      row[x >> 3] = static_cast<std::uint8_t>((v & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit));
      break;
    }
    case 4:
      row[x >> 1] = static_cast<std::uint8_t>((x & 1) ? ((row[x >> 1] & 0xF0) | (v & 0xF))
                                                       : ((row[x >> 1] & 0x0F) | ((v & 0xF) << 4)));
      break;
    case 8: row[x] = static_cast<std::uint8_t>(v); break;
    case 16:
      row[2 * x] = static_cast<std::uint8_t>(v);
      row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
      break;
    case 24: {
      std::uint8_t* p = row + 3 * static_cast<std::ptrdiff_t>(x);
      p[0] = static_cast<std::uint8_t>(v);
      p[1] = static_cast<std::uint8_t>(v >> 8);
      p[2] = static_cast<std::uint8_t>(v >> 16);
      break;
    }
    default: {
      std::uint8_t* p = row + 4 * static_cast<std::ptrdiff_t>(x);
      p[0] = static_cast<std::uint8_t>(v);
      p[1] = static_cast<std::uint8_t>(v >> 8);
      p[2] = static_cast<std::uint8_t>(v >> 16);
      p[3] = static_cast<std::uint8_t>(v >> 24);
      break;
    }
  }
}

inline ULONG PixelMask(ULONG bpp) { return bpp >= 32 ? 0xFFFFFFFFu : ((1u << bpp) - 1u); }

// A device colour (of palette type palType) as a pixel value of the target.
// Eight-bit targets hold grey levels: colours of a direct palette become their
// luminance. Otherwise the value is the pixel (an index for indexed palettes).
inline ULONG ToTargetValue(ULONG v, ULONG palType, const Target& t) {
  if (t.bpp == 8 && (palType == PAL_RGB || palType == PAL_BGR)) return Luminance(DecodeColor(v, palType));
  return v & PixelMask(t.bpp);
}

// The ternary raster operation on whole values, bit by bit.
ULONG ApplyRop3(BYTE rop3, ULONG p, ULONG s, ULONG d);

// ---------------------------------------------------------------------------
// Spans and painting

struct Span {
  LONG y;
  LONG x0;  // first pixel
  LONG x1;  // one past the last
};

// A brush as pixel values of one target format.
struct Pattern {
  LONG width = 1;
  LONG height = 1;
  std::vector<ULONG> values;       // width * height pixel values
  std::vector<std::uint8_t> mask;  // width * height: 1 where the foreground mix applies; empty = all 1
  POINTL origin{0, 0};             // surface position of pattern pixel (0, 0), band offset included
  ULONG at(LONG x, LONG y) const;
  bool maskAt(LONG x, LONG y) const;
};

// The pattern of a brush for a target; false when the brush cannot be drawn
// (a pattern brush the engine did not make).
bool PatternForTarget(BRUSHOBJ* pbo, const Target& target, const POINTL* brushOrigin, Pattern& out);
// Paints spans (already clipped to the target) with the pattern and ROP4 (the
// foreground code where the pattern's mask is set, the background code
// elsewhere). Only pattern and destination take part.
void PaintSpans(const Target& target, std::span<const Span> spans, const Pattern& pattern, ROP4 rop4);
// Cuts spans to the clip rectangles.
void ClipSpans(std::span<const Span> spans, std::span<const RECTL> clip, std::vector<Span>& out);
// Spans of rectangles.
void RectSpans(std::span<const RECTL> rects, std::vector<Span>& out);

// ---------------------------------------------------------------------------
// Shapes

enum class FillRule { kAlternate, kWinding };
// Scan conversion of closed polygons (28.4): the pixels whose centres lie
// inside, centres on a left or top edge in, on a right or bottom edge out,
// limited to `limit` (rows and columns).
void ScanPolygons(std::span<const Polygon> polys, FillRule rule, const RECTL& limit, std::vector<Span>& out);
// Cosmetic one-pixel line from a to b (28.4): one pixel per step of the major
// axis, ties to the top or left, the first pixel drawn and the last not.
// `styleState` counts pixels for styled lines; `style` are dash and gap
// lengths in pixels (empty: solid).
void CosmeticLine(POINTFIX a, POINTFIX b, const RECTL& limit, std::span<const LONG> style, LONG* styleState,
                  std::vector<Span>& out);
// The outline of a geometric wide line, as polygons to be filled with the
// winding rule.
struct StrokeStyle {
  double width = 1;        // device pixels
  ULONG join = JOIN_ROUND;
  ULONG cap = ENDCAP_ROUND;
  double miterLimit = 10;
  std::vector<double> dashes;  // device pixels; empty = solid
  double dashOffset = 0;
};
std::vector<Polygon> StrokeOutline(std::span<const Polygon> figures, const StrokeStyle& style);

// Halftone threshold (8 x 8 ordered dither) at a page position: a pixel of
// level v (0 to 255) is white when v * 64 > threshold.
LONG HalftoneThreshold(LONG x, LONG y);

// Sorts spans by row and merges overlaps within a row (for shapes drawn from
// several pieces, so no pixel is painted twice).
void NormalizeSpans(std::vector<Span>& spans);

}  // namespace qz::engine::detail
