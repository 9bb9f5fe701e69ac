// Text: the opaque rectangle, the glyphs and the extra rectangles of a text
// call, each copied in the brush colour (or pattern) for every clip rectangle.
#include <algorithm>
#include <cstring>

#include "orvex.h"

namespace qz::orvex {
namespace {

using Drawer = void (*)(const SurfaceStruct* dst, const SurfaceStruct* brush, const TextInfo* ti, ULONG rop4,
                        const RECTL& area);

struct Target {
  BYTE* bits;
  LONG rowStep;
  LONG bytesPerPixel;
  LONG channelStep;
  Rop2Kernel copy;
};

bool MakeTarget(const SurfaceStruct* dst, Target* t) {
  GetCopyPenFunc(&t->copy, BitsPerPixel(*dst));
  if (t->copy == nullptr) return false;
  LONG byteEndMask, rowSign;
  QueryMoveInfo(dst, &t->bytesPerPixel, &byteEndMask, &rowSign);
  t->bits = dst->bits;
  t->rowStep = rowSign * dst->stride;
  t->channelStep = static_cast<LONG>(dst->format->channelStep);
  return true;
}

inline BYTE* PixelAt(const Target& t, LONG x, LONG y) {
  return t.bits + static_cast<std::ptrdiff_t>(t.rowStep) * y + static_cast<std::ptrdiff_t>(t.bytesPerPixel) * x;
}

// The brush pixel a pattern drawer writes at (x, y).
inline const BYTE* PatternPixel(const SurfaceStruct* brush, LONG x, LONG y) {
  const LONG col = WrapIndex(static_cast<std::int64_t>(x) + brush->rect.left, brush->width);
  const LONG row = WrapIndex(static_cast<std::int64_t>(y) + brush->rect.top, brush->height);
  const LONG bytes = BitsPerPixel(*brush) / 8;
  return brush->bits + static_cast<std::ptrdiff_t>(brush->stride) * row + static_cast<std::ptrdiff_t>(bytes) * col;
}

// A solid fill: the first row pixel by pixel, the others copied from it.
void FillSolid(const Target& t, const BYTE* pen, const RECTL& r) {
  BYTE* first = PixelAt(t, r.left, r.top);
  BYTE* dp = first;
  for (LONG x = r.left; x < r.right; ++x, dp += t.bytesPerPixel) t.copy(dp, t.channelStep, pen, 1);
  const std::size_t bytes = static_cast<std::size_t>(t.bytesPerPixel) * static_cast<std::size_t>(r.right - r.left);
  for (LONG y = r.top + 1; y < r.bottom; ++y) Oxmemcpy(PixelAt(t, r.left, y), first, bytes);
}

void FillPattern(const Target& t, const SurfaceStruct* brush, const RECTL& r) {
  for (LONG y = r.top; y < r.bottom; ++y) {
    BYTE* dp = PixelAt(t, r.left, y);
    for (LONG x = r.left; x < r.right; ++x, dp += t.bytesPerPixel)
      t.copy(dp, t.channelStep, PatternPixel(brush, x, y), 1);
  }
}

template <bool Pattern>
void DrawOpaque(const SurfaceStruct* dst, const SurfaceStruct* brush, const TextInfo* ti, ULONG, const RECTL& area) {
  Target t;
  if (ti->opaque == nullptr || brush == nullptr || !MakeTarget(dst, &t)) return;
  if constexpr (Pattern)
    FillPattern(t, brush, area);
  else
    FillSolid(t, brush->bits, area);
}

template <bool Pattern>
void DrawExtra(const SurfaceStruct* dst, const SurfaceStruct* brush, const TextInfo* ti, ULONG, const RECTL& area) {
  Target t;
  if (ti->extra == nullptr || brush == nullptr || !MakeTarget(dst, &t)) return;
  for (const RECTL* e = ti->extra; e->left != 0 || e->right != 0 || e->top != 0 || e->bottom != 0; ++e) {
    RECTL r = *e;
    CorrectMinRect(&r, area);
    CorrectZeroRect(&r);
    if (RectEmpty(r)) continue;
    if constexpr (Pattern)
      FillPattern(t, brush, r);
    else
      FillSolid(t, brush->bits, r);
  }
}

template <bool Pattern>
void DrawGlyph(const SurfaceStruct* dst, const SurfaceStruct* brush, const TextInfo* ti, ULONG, const RECTL& area) {
  Target t;
  if (brush == nullptr || !MakeTarget(dst, &t)) return;
  BeginGlyphRender(ti->string);
  int more;
  do {
    GLYPHPOS* gp = nullptr;
    ULONG n = 0;
    more = QueryGlyphPosition(ti->string, ti->glyphCount, &gp, &n);
    for (ULONG i = 0; gp != nullptr && i < n; ++i) {
      if (gp[i].pgdf == nullptr || gp[i].pgdf->pgb == nullptr) continue;
      const GLYPHBITS* gb = gp[i].pgdf->pgb;
      if (gb->sizlBitmap.cx <= 0 || gb->sizlBitmap.cy <= 0) continue;
      RECTL g, r;
      QueryGlyphArea(&g, &gp[i]);
      if (!QueryBoundBox(&r, area, g)) continue;
      const std::ptrdiff_t rowBytes = (gb->sizlBitmap.cx + 7) / 8;
      for (LONG y = r.top; y < r.bottom; ++y) {
        const BYTE* bitsRow = gb->aj + rowBytes * (y - g.top);
        BYTE* dp = PixelAt(t, r.left, y);
        for (LONG x = r.left; x < r.right; ++x, dp += t.bytesPerPixel) {
          const LONG c = x - g.left;
          if (!(bitsRow[c >> 3] & (0x80 >> (c & 7)))) continue;
          if constexpr (Pattern)
            t.copy(dp, t.channelStep, PatternPixel(brush, x, y), 1);
          else
            t.copy(dp, t.channelStep, brush->bits, 1);
        }
      }
    }
  } while (more);
}

constexpr Drawer DrawSolidOpaque = &DrawOpaque<false>;
constexpr Drawer DrawPatternOpaque = &DrawOpaque<true>;
constexpr Drawer DrawSolidGlyph = &DrawGlyph<false>;
constexpr Drawer DrawPatternGlyph = &DrawGlyph<true>;
constexpr Drawer DrawSolidExtra = &DrawExtra<false>;
constexpr Drawer DrawPatternExtra = &DrawExtra<true>;

}  // namespace

void CorrectMinRect(RECTL* rect, const RECTL& limit) {
  rect->left = std::max(rect->left, limit.left);
  rect->top = std::max(rect->top, limit.top);
  rect->right = std::min(rect->right, limit.right);
  rect->bottom = std::min(rect->bottom, limit.bottom);
}

void CorrectZeroRect(RECTL* rect) {
  rect->left = std::max<LONG>(rect->left, 0);
  rect->top = std::max<LONG>(rect->top, 0);
  rect->right = std::max<LONG>(rect->right, 0);
  rect->bottom = std::max<LONG>(rect->bottom, 0);
}

int QueryRenderArea(const SurfaceStruct* dst, const TextInfo* ti, const RECTL& clip, RECTL* area) {
  *area = dst->rect;
  CorrectMinRect(area, RECTL{0, 0, dst->width, dst->height});
  if (ti->opaque != nullptr) CorrectMinRect(area, *ti->opaque);
  CorrectMinRect(area, clip);
  CorrectZeroRect(area);
  return !RectEmpty(*area);
}

void BeginGlyphRender(STROBJ* pstro) {
  if (pstro->pgp == nullptr) STROBJ_vEnumStart(pstro);
}

int QueryGlyphPosition(STROBJ* pstro, USHORT count, GLYPHPOS** first, ULONG* n) {
  if (pstro->pgp != nullptr) {
    *first = pstro->pgp;
    *n = count;
    return 0;
  }
  *first = nullptr;
  *n = 0;
  const BOOL more = STROBJ_bEnum(pstro, n, first);
  if (*first == nullptr) *n = 0;
  return more ? 1 : 0;
}

void QueryGlyphArea(RECTL* rect, const GLYPHPOS* gp) {
  const GLYPHBITS* gb = gp->pgdf->pgb;
  const std::int64_t left = static_cast<std::int64_t>(gp->ptl.x) + gb->ptlOrigin.x;
  const std::int64_t top = static_cast<std::int64_t>(gp->ptl.y) + gb->ptlOrigin.y;
  rect->left = ClampToLong(left);
  rect->top = ClampToLong(top);
  rect->right = ClampToLong(left + gb->sizlBitmap.cx);
  rect->bottom = ClampToLong(top + gb->sizlBitmap.cy);
}

int QueryBoundBox(RECTL* out, const RECTL& area, const RECTL& glyph) {
  if (glyph.right < area.left || area.right < glyph.left || glyph.bottom < area.top || area.bottom < glyph.top)
    return 0;
  *out = IntersectRect(area, glyph);
  return 1;
}

// The call's mix arrives as `rop4` and is handed to the drawers, but every
// text element is drawn as a copy of the brush colour: that is what callers
// of this engine rely on for text.
BOOL OxTextOut(RenderContext* ctx, SurfaceStruct* dst, SurfaceStruct* fore, SurfaceStruct* opaque, TextInfo* ti,
               ULONG rop4) {
  (void)ctx;
  const bool forePattern = fore != nullptr && fore->kind != kKindSolid;
  const bool opaquePattern = opaque != nullptr && opaque->kind != kKindSolid;
  const Drawer opaqueDrawer = opaquePattern ? DrawPatternOpaque : DrawSolidOpaque;
  const Drawer glyphDrawer = forePattern ? DrawPatternGlyph : DrawSolidGlyph;
  const Drawer extraDrawer = forePattern ? DrawPatternExtra : DrawSolidExtra;
  auto drawArea = [&](const RECTL& clip) {
    RECTL area;
    if (!QueryRenderArea(dst, ti, clip, &area)) return;
    opaqueDrawer(dst, opaque, ti, rop4, area);
    glyphDrawer(dst, fore, ti, rop4, area);
    extraDrawer(dst, fore, ti, rop4, area);
  };
  if (BeginCliping(dst->clip, 0, 0) == 0) {
    drawArea(dst->rect);
  } else {
    ClipBatch batch;
    int more;
    do {
      more = EnumClipingRegion(dst->clip, 0, &batch);
      for (ULONG i = 0; i < batch.c; ++i) drawArea(batch.arcl[i]);
    } while (more == 2);
  }
  return TRUE;
}

}  // namespace qz::orvex
