// Bit-block transfers: operand descriptions, the rectangle arithmetic, the
// eighteen pixel loops and their dispatch.
#include <algorithm>
#include <cstring>

#include "orvex.h"

namespace qz::orvex {
namespace {

inline BYTE* Advance(BYTE* p, std::int64_t bytes) { return p + static_cast<std::ptrdiff_t>(bytes); }

inline LONG StepIndex(LONG index, LONG dir, LONG size) {
  index += dir;
  if (index >= size) return 0;
  if (index < 0) return size - 1;
  return index;
}

// True when the loop may copy a row with one memmove: the rows do not
// overlap, or they overlap in a way the pixel order would not notice.
bool BlockCopySafe(const BYTE* dst, const BYTE* src, std::size_t bytes, LONG xDir) {
  if (dst + bytes <= src || src + bytes <= dst) return true;
  return xDir > 0 ? dst <= src : dst >= src;
}

// The span form of OxSrcBlt for a plain source copy (ROP3 0xCC) through a
// converter that has one. Returns false when the loop must run pixel by pixel.
bool FastSourceCopy(BltInfo* bi, DibInfo* d, DibInfo* s) {
  if (!bi->fast || bi->fastConvert == nullptr || bi->fastConvert->kind == FastConvert::kNone) return false;
  const Rop3Kernel copy = d->colour ? Rop3Table[0x33].colour : Rop3Table[0x33].grey;
  if (bi->fgKernel != copy || bi->fgPost != &NopColor24BPP) return false;
  const FastConvert& fc = *bi->fastConvert;
  if (d->pixelStep != fc.dstBytes || s->pixelStep != fc.srcStep) return false;
  const bool plainCopy = fc.kind == FastConvert::kCopy3 || fc.kind == FastConvert::kCopy1;
  const LONG w = bi->width;
  const std::size_t rowBytes = static_cast<std::size_t>(w) * fc.dstBytes;
  BYTE* drow = d->current;
  const BYTE* srow = s->current;
  for (LONG y = 0; y < bi->height; ++y) {
    if (plainCopy) {
      BYTE* dstart = d->xDir > 0 ? drow : drow - static_cast<std::ptrdiff_t>(w - 1) * fc.dstBytes;
      const BYTE* sstart = s->xDir > 0 ? srow : srow - static_cast<std::ptrdiff_t>(w - 1) * fc.srcStep;
      if (BlockCopySafe(dstart, sstart, rowBytes, d->xDir))
        std::memmove(dstart, sstart, rowBytes);
      else
        ConvertSpan(fc, drow, d->xDir, srow, s->xDir, w);
    } else {
      ConvertSpan(fc, drow, d->xDir, srow, s->xDir, w);
    }
    drow = Advance(drow, static_cast<std::int64_t>(d->rowStep) * d->yDir);
    srow = Advance(const_cast<BYTE*>(srow), static_cast<std::int64_t>(s->rowStep) * s->yDir);
  }
  return true;
}

// SC: 0 no source, 1 unpacked, 2 packed. PC: 0 no pattern, 1 solid, 2 pattern.
template <int SC, int PC, bool M>
void BltLoop(BltInfo* bi, DibInfo* d, DibInfo* s, DibInfo* p, DibInfo* m) {
  if constexpr (SC == 1 && PC == 0 && !M) {
    if (FastSourceCopy(bi, d, s)) return;
  }
  const LONG w = bi->width, h = bi->height;
  const std::int64_t dStep = static_cast<std::int64_t>(d->pixelStep) * d->xDir;
  const std::int64_t dRow = static_cast<std::int64_t>(d->rowStep) * d->yDir;
  BYTE* drow = d->current;
  BYTE* srow = SC != 0 ? s->current : nullptr;
  LONG patRow = PC == 2 ? p->work.top : 0;
  LONG maskRow = M ? m->work.top : 0;
  BYTE scratch[4] = {0, 0, 0, 0};
  for (LONG y = 0; y < h; ++y) {
    BYTE* dp = drow;
    const BYTE* sp = srow;
    LONG scol = SC == 2 ? s->work.left : 0;
    LONG patCol = PC == 2 ? p->work.left : 0;
    LONG maskCol = M ? m->work.left : 0;
    const BYTE* patLine = PC == 2 ? p->bits + static_cast<std::ptrdiff_t>(p->rowStep) * patRow : nullptr;
    const BYTE* maskLine = M ? m->bits + static_cast<std::ptrdiff_t>(m->rowStep) * maskRow : nullptr;
    for (LONG x = 0; x < w; ++x) {
      Rop3Kernel kernel = bi->fgKernel;
      PostStep post = bi->fgPost;
      if constexpr (M) {
        if (!(maskLine[maskCol >> 3] & (0x80 >> (maskCol & 7)))) {
          kernel = bi->bgKernel;
          post = bi->bgPost;
        }
        maskCol = StepIndex(maskCol, m->xDir, m->width);
      }
      const BYTE* src = nullptr;
      LONG srcStep = 0;
      if constexpr (SC == 1) {
        bi->converter(scratch, sp, bi->translation, x);
        sp += static_cast<std::ptrdiff_t>(s->pixelStep) * s->xDir;
        src = scratch;
        srcStep = 1;
      } else if constexpr (SC == 2) {
        bi->converter(scratch, srow + (scol >> s->pixelStep), bi->translation, scol);
        scol += s->xDir;
        src = scratch;
        srcStep = 1;
      }
      const BYTE* pat = nullptr;
      LONG patStep = 0;
      if constexpr (PC == 1) {
        pat = p->bits;
        patStep = 1;
      } else if constexpr (PC == 2) {
        pat = patLine + static_cast<std::ptrdiff_t>(p->pixelStep) * patCol;
        patStep = p->channelStep;
        patCol = StepIndex(patCol, p->xDir, p->width);
      }
      kernel(dp, d->channelStep, src, srcStep, pat, patStep);
      post(dp, d->channelStep);
      dp = Advance(dp, dStep);
    }
    drow = Advance(drow, dRow);
    if constexpr (SC != 0) srow = Advance(srow, static_cast<std::int64_t>(s->rowStep) * s->yDir);
    if constexpr (PC == 2) patRow = StepIndex(patRow, p->yDir, p->height);
    if constexpr (M) maskRow = StepIndex(maskRow, m->yDir, m->height);
  }
}

constexpr BitBltLoop OxDestBlt = &BltLoop<0, 0, false>;
constexpr BitBltLoop OxSolidBlt = &BltLoop<0, 1, false>;
constexpr BitBltLoop OxPatternBlt = &BltLoop<0, 2, false>;
constexpr BitBltLoop OxSrcBlt = &BltLoop<1, 0, false>;
constexpr BitBltLoop OxSrcSolidBlt = &BltLoop<1, 1, false>;
constexpr BitBltLoop OxSrcPatternBlt = &BltLoop<1, 2, false>;
constexpr BitBltLoop OxSrcBlt2 = &BltLoop<2, 0, false>;
constexpr BitBltLoop OxSrcSolidBlt2 = &BltLoop<2, 1, false>;
constexpr BitBltLoop OxSrcPatternBlt2 = &BltLoop<2, 2, false>;
constexpr BitBltLoop OxMaskDestBlt = &BltLoop<0, 0, true>;
constexpr BitBltLoop OxMaskSolidBlt = &BltLoop<0, 1, true>;
constexpr BitBltLoop OxMaskPatternBlt = &BltLoop<0, 2, true>;
constexpr BitBltLoop OxMaskSrcBlt = &BltLoop<1, 0, true>;
constexpr BitBltLoop OxMaskSrcSolidBlt = &BltLoop<1, 1, true>;
constexpr BitBltLoop OxMaskSrcPatternBlt = &BltLoop<1, 2, true>;
constexpr BitBltLoop OxMaskSrcBlt2 = &BltLoop<2, 0, true>;
constexpr BitBltLoop OxMaskSrcSolidBlt2 = &BltLoop<2, 1, true>;
constexpr BitBltLoop OxMaskSrcPatternBlt2 = &BltLoop<2, 2, true>;

// Clamps one coordinate sum into the LONG range.
inline LONG Add(LONG a, std::int64_t b) { return ClampToLong(static_cast<std::int64_t>(a) + b); }

}  // namespace

const BitBltLoop pfnBitBltTable[18] = {
    OxDestBlt,     OxSolidBlt,     OxPatternBlt,     OxSrcBlt,     OxSrcSolidBlt,     OxSrcPatternBlt,
    OxSrcBlt2,     OxSrcSolidBlt2, OxSrcPatternBlt2, OxMaskDestBlt, OxMaskSolidBlt,   OxMaskPatternBlt,
    OxMaskSrcBlt,  OxMaskSrcSolidBlt, OxMaskSrcPatternBlt, OxMaskSrcBlt2, OxMaskSrcSolidBlt2,
    OxMaskSrcPatternBlt2};

void OxSpecialBlt(BltInfo* bi, DibInfo* d, DibInfo* s, DibInfo* p, DibInfo* m) {
  (void)s, (void)m;
  const LONG w = bi->width;
  const std::int64_t dStep = static_cast<std::int64_t>(d->pixelStep) * d->xDir;
  if (bi->fast) {
    // The two codes ignore the destination, so every pixel of the row is the
    // first one's bytes.
    bi->fgKernel(d->current, d->channelStep, nullptr, 0, p->bits, 1);
    bi->fgPost(d->current, d->channelStep);
    BYTE* start = d->xDir > 0 ? d->current : d->current - static_cast<std::ptrdiff_t>(w - 1) * d->pixelStep;
    const std::size_t px = static_cast<std::size_t>(d->pixelStep);
    const std::size_t total = px * static_cast<std::size_t>(w);
    if (start != d->current) std::memcpy(start, d->current, px);
    std::size_t filled = px;
    while (filled < total) {
      const std::size_t n = std::min(filled, total - filled);
      std::memcpy(start + filled, start, n);
      filled += n;
    }
  } else {
    BYTE* dp = d->current;
    for (LONG x = 0; x < w; ++x) {
      bi->fgKernel(dp, d->channelStep, nullptr, 0, p->bits, 1);
      bi->fgPost(dp, d->channelStep);
      dp = Advance(dp, dStep);
    }
  }
  const std::size_t bytes = static_cast<std::size_t>(d->pixelStep) * static_cast<std::size_t>(w);
  BYTE* first = d->xDir > 0 ? d->current : d->current - static_cast<std::ptrdiff_t>(w - 1) * d->pixelStep;
  BYTE* row = first;
  for (LONG y = 1; y < bi->height; ++y) {
    row = Advance(row, static_cast<std::int64_t>(d->rowStep) * d->yDir);
    Oxmemcpy(row, first, bytes);
  }
}

void InitDibInfo(const SurfaceStruct* ss, DibInfo* di, int direction) {
  std::memset(di, 0, sizeof *di);
  if (ss == nullptr || ss->bits == nullptr) return;
  const int bpp = BitsPerPixel(*ss);
  const int planes = ss->kind == kKindSolid ? 1 : ss->format->planes;
  di->colour = Channels(*ss) > 1 ? 1 : 0;
  di->packed = (bpp == 1 || bpp == 4) ? 1 : 0;
  di->width = ss->width;
  di->height = ss->height;
  di->bits = ss->bits;
  di->current = ss->bits;
  di->rect = ss->rect;
  if (planes > 1)
    di->pixelStep = 1;
  else if (bpp == 1)
    di->pixelStep = 3;
  else if (bpp == 4)
    di->pixelStep = 1;
  else
    di->pixelStep = bpp / 8;
  di->rowStep = RowStep(*ss);
  di->xDir = (direction & 2) ? -1 : 1;
  di->yDir = (direction & 1) ? -1 : 1;
  di->channelStep = ss->kind == kKindSolid ? 1 : static_cast<LONG>(ss->format->channelStep);
  di->bitsPerPixel = bpp;
}

int CheckRectangle(const DibInfo* di, RECTL* rect) {
  if (rect->left < 0) rect->left = 0;
  if (rect->top < 0) rect->top = 0;
  if (rect->right > di->width) rect->right = di->width;
  if (rect->bottom > di->height) rect->bottom = di->height;
  return rect->left < rect->right && rect->top < rect->bottom;
}

int CorrectFillRectangle(BltInfo* bi, DibInfo* d, DibInfo* s, DibInfo* p, DibInfo* m, const RECTL& clip) {
  RECTL w = IntersectRect(d->rect, clip);
  if (!CheckRectangle(d, &w)) return 0;
  if (s->bits != nullptr) {
    const std::int64_t dl = static_cast<std::int64_t>(w.left) - d->rect.left;
    const std::int64_t dt = static_cast<std::int64_t>(w.top) - d->rect.top;
    const std::int64_t dr = static_cast<std::int64_t>(d->rect.right) - w.right;
    const std::int64_t db = static_cast<std::int64_t>(d->rect.bottom) - w.bottom;
    const RECTL before{Add(s->rect.left, dl), Add(s->rect.top, dt), Add(s->rect.right, -dr),
                       Add(s->rect.bottom, -db)};
    RECTL sw = before;
    if (!CheckRectangle(s, &sw)) return 0;
    // What the source loses at its surface's edges the destination loses too.
    w.left = Add(w.left, static_cast<std::int64_t>(sw.left) - before.left);
    w.top = Add(w.top, static_cast<std::int64_t>(sw.top) - before.top);
    w.right = Add(w.right, static_cast<std::int64_t>(sw.right) - before.right);
    w.bottom = Add(w.bottom, static_cast<std::int64_t>(sw.bottom) - before.bottom);
    if (!CheckRectangle(d, &w)) return 0;
    const std::int64_t ox = static_cast<std::int64_t>(s->rect.left) - d->rect.left;
    const std::int64_t oy = static_cast<std::int64_t>(s->rect.top) - d->rect.top;
    s->work = RECTL{Add(w.left, ox), Add(w.top, oy), Add(w.right, ox), Add(w.bottom, oy)};
  }
  d->work = w;
  bi->width = w.right - w.left;
  bi->height = w.bottom - w.top;
  const std::int64_t dl = static_cast<std::int64_t>(w.left) - d->rect.left;
  const std::int64_t dt = static_cast<std::int64_t>(w.top) - d->rect.top;
  if (p->bits != nullptr) {
    p->work.left = WrapIndex(static_cast<std::int64_t>(p->rect.left) + w.left, p->width);
    p->work.top = WrapIndex(static_cast<std::int64_t>(p->rect.top) + w.top, p->height);
  }
  if (m->bits != nullptr) {
    if (bi->maskFromBrush) {
      m->work.left = WrapIndex(static_cast<std::int64_t>(m->rect.left) + w.left, m->width);
      m->work.top = WrapIndex(static_cast<std::int64_t>(m->rect.top) + w.top, m->height);
    } else {
      m->work.left = WrapIndex(static_cast<std::int64_t>(m->rect.left) + dl, m->width);
      m->work.top = WrapIndex(static_cast<std::int64_t>(m->rect.top) + dt, m->height);
    }
  }
  // Start positions by direction.
  const bool rightToLeft = d->xDir < 0, bottomUp = d->yDir < 0;
  const LONG dx = rightToLeft ? w.right - 1 : w.left;
  const LONG dy = bottomUp ? w.bottom - 1 : w.top;
  d->current = d->bits + static_cast<std::ptrdiff_t>(d->pixelStep) * dx + static_cast<std::ptrdiff_t>(d->rowStep) * dy;
  if (s->bits != nullptr) {
    const LONG sx = rightToLeft ? s->work.right - 1 : s->work.left;
    const LONG sy = bottomUp ? s->work.bottom - 1 : s->work.top;
    if (s->packed) {
      s->current = s->bits + static_cast<std::ptrdiff_t>(s->rowStep) * sy;
      s->work.left = sx;
    } else {
      s->current =
          s->bits + static_cast<std::ptrdiff_t>(s->pixelStep) * sx + static_cast<std::ptrdiff_t>(s->rowStep) * sy;
    }
  }
  for (DibInfo* o : {p, m}) {
    if (o->bits == nullptr) continue;
    if (rightToLeft) o->work.left = WrapIndex(static_cast<std::int64_t>(o->work.left) + bi->width - 1, o->width);
    if (bottomUp) o->work.top = WrapIndex(static_cast<std::int64_t>(o->work.top) + bi->height - 1, o->height);
  }
  return 1;
}

int SelectDirection(const SurfaceStruct* dst, const SurfaceStruct* src) {
  const RECTL& dr = dst->rect;
  const RECTL& sr = src->rect;
  if (dr.right < 0 || dr.bottom < 0 || sr.right < 0 || sr.bottom < 0) return kDirectionNone;
  if (dst->bits != src->bits) return 0;
  RECTL d = dr, s = sr;
  d.left = std::max<LONG>(d.left, 0);
  d.top = std::max<LONG>(d.top, 0);
  s.left = std::max<LONG>(s.left, 0);
  s.top = std::max<LONG>(s.top, 0);
  const std::int64_t dw = std::min<std::int64_t>(static_cast<std::int64_t>(d.right) - d.left, dst->width);
  const std::int64_t sw = std::min<std::int64_t>(static_cast<std::int64_t>(s.right) - s.left, src->width);
  const std::int64_t dh = std::min<std::int64_t>(static_cast<std::int64_t>(d.bottom) - d.top, dst->height);
  const std::int64_t sh = std::min<std::int64_t>(static_cast<std::int64_t>(s.bottom) - s.top, src->height);
  const std::int64_t w = std::min(dw, sw), h = std::min(dh, sh);
  d.right = Add(d.left, w);
  s.right = Add(s.left, w);
  d.bottom = Add(d.top, h);
  s.bottom = Add(s.top, h);
  if (d.left >= s.left && d.right >= s.right && d.top >= s.top && d.bottom >= s.bottom) return 3;
  if (d.left < s.left && d.right < s.right && d.top > s.top && d.bottom > s.bottom) return 1;
  if (d.left > s.left && d.right > s.right && d.top < s.top && d.bottom < s.bottom) return 2;
  return 0;
}

BitBltLoop QueryBitBltFunction(const DibInfo* d, const DibInfo* s, const DibInfo* p, const DibInfo* m, ULONG rop4) {
  const BYTE flags = QueryROP4(rop4);
  const bool useS = flags & kRop4Source, useP = flags & kRop4Pattern, useM = flags & kRop4Mask;
  if (d->bits == nullptr) return nullptr;
  if ((useS && s->bits == nullptr) || (useP && p->bits == nullptr) || (useM && m->bits == nullptr)) return nullptr;
  const int sc = !useS ? 0 : (s->packed ? 2 : 1);
  const int pc = !useP ? 0 : ((p->width == 1 && p->height == 1) ? 1 : 2);
  const BYTE fg = static_cast<BYTE>(rop4), bg = static_cast<BYTE>(rop4 >> 8);
  if (pc == 1 && fg == bg && (fg == 0x0F || fg == 0xF0)) return &OxSpecialBlt;
  return pfnBitBltTable[3 * sc + pc + (useM ? 9 : 0)];
}

BOOL OxBitBlt(RenderContext* ctx, SurfaceStruct* dst, SurfaceStruct* src, SurfaceStruct* pat, SurfaceStruct* mask,
              ULONG rop4, int direction) {
  rop4 &= 0xFFFF;
  if (rop4 == 0xAAAA) return TRUE;
  BltInfo bi{};
  bi.direction = static_cast<BYTE>(direction);
  DibInfo d, s, p, m;
  BYTE flags = QueryROP4(rop4);
  InitDibInfo(dst, &d, direction);
  InitDibInfo((flags & kRop4Source) ? src : nullptr, &s, direction);
  InitDibInfo((flags & kRop4Pattern) ? pat : nullptr, &p, direction);
  SurfaceStruct brushMask;
  if ((flags & kRop4Mask) && mask == nullptr) {
    SurfaceStruct* plane = (pat != nullptr && pat->kind != kKindSolid) ? QueryMaskBitmap(pat) : nullptr;
    if (plane != nullptr) {
      brushMask = *plane;
      brushMask.rect = pat->rect;
      mask = &brushMask;
      bi.maskFromBrush = 1;
    } else {
      // No mask anywhere (a solid colour has none): a solid brush covers
      // every pixel, so every pixel takes the foreground code.
      rop4 = (rop4 & 0xFF) * 0x0101u;
      flags = QueryROP4(rop4);
      mask = nullptr;
    }
  }
  InitDibInfo((flags & kRop4Mask) ? mask : nullptr, &m, direction);
  const BitBltLoop loop = QueryBitBltFunction(&d, &s, &p, &m, rop4);
  if (loop == nullptr) return TRUE;
  FastConvert fc;
  if (s.bits != nullptr) {
    bi.converter = QueryConvertFunction(*dst, *src, 1);
    bi.translation = src->format->translation;
    // Destinations without a converter (neither 24-bit nor grey) are not drawn.
    if (bi.converter == nullptr) return TRUE;
  }
  QueryRop3Function(rop4, d.colour, &bi);
  bi.fast = ctx->fastPaths;
  if (bi.fast && s.bits != nullptr && !s.packed) {
    PrepareFastConvert(bi.converter, s.bitsPerPixel, bi.translation, &fc);
    bi.fastConvert = &fc;
  }
  if (BeginCliping(dst->clip, 0, direction) == 0) {
    if (CorrectFillRectangle(&bi, &d, &s, &p, &m, d.rect)) loop(&bi, &d, &s, &p, &m);
  } else {
    ClipBatch batch;
    int more;
    do {
      more = EnumClipingRegion(dst->clip, 0, &batch);
      for (ULONG i = 0; i < batch.c; ++i)
        if (CorrectFillRectangle(&bi, &d, &s, &p, &m, batch.arcl[i])) loop(&bi, &d, &s, &p, &m);
    } while (more == 2);
  }
  ctx->status = kStatusOk;
  return TRUE;
}

}  // namespace qz::orvex
