// Stretching: integer run-length scaling on each axis, rows produced by a row
// function that calls a pixel function for every row it needs.
//
// Along an axis the larger extent is split into as many runs as the smaller
// extent has pixels, run lengths differing by at most one: source pixel k of
// an enlargement covers destination pixels [k*D/S, (k+1)*D/S), destination
// pixel k of a shrink takes source pixels [k*S/D, (k+1)*S/D). The values are
// kept in 32 bits with 64-bit products, so no extent or stride limit applies.
#include <algorithm>
#include <cstring>

#include "orvex.h"

namespace qz::orvex {
namespace {

inline BYTE* RowPointer(const StretchOperand* op, LONG row) {
  return op->bits + static_cast<std::ptrdiff_t>(row) * op->rowSign * op->stride;
}

// Reads source column `col` of the current source row into `out`; false when
// the column lies outside the source surface (nothing is read there).
template <bool Packed>
inline bool ReadSource(const StretchOperand* s, const StretchAxis* x, LONG col, BYTE* out) {
  if (s->row == nullptr || col < 0 || col >= s->surfaceWidth) return false;
  if constexpr (Packed)
    x->converter(out, s->row + (col >> s->pixelStep), x->translation, col);
  else
    x->converter(out, s->row + static_cast<std::ptrdiff_t>(col) * s->pixelStep, x->translation, col);
  return true;
}

// The mask bit of source column `col` (mask columns count from the mask's
// left as source columns count from the source's); clear outside the mask.
inline bool MaskBit(const StretchOperand* m, const StretchOperand* s, LONG col) {
  if (m->row == nullptr) return false;
  const std::int64_t mc = static_cast<std::int64_t>(m->left) + col - s->left;
  if (mc < 0 || mc >= m->surfaceWidth) return false;
  return (m->row[mc >> 3] & (0x80 >> (mc & 7))) != 0;
}

inline bool CanFast(const StretchAxis* x, const StretchOperand* d, const StretchOperand* s) {
  if (x->fastConvert == nullptr) return false;
  const FastConvert& fc = *x->fastConvert;
  if (x->write != Rop2CopyPen_Color24BPP && x->write != CopyGray8BPP) return false;
  if (fc.dstBytes == 3 && d->channelStep != 1) return false;
  return d->pixelStep == fc.dstBytes && s->pixelStep == fc.srcStep && !s->packed;
}

inline void FillRun(BYTE* dp, const BYTE* px, LONG count, int bytes) {
  if (bytes == 1) {
    std::memset(dp, px[0], static_cast<std::size_t>(count));
  } else {
    for (LONG i = 0; i < count; ++i, dp += 3) dp[0] = px[0], dp[1] = px[1], dp[2] = px[2];
  }
}

// Type: 0 enlarge, 1 equal, 2 keep-first shrink, 3 merging shrink.
template <int Type, bool Packed, bool Masked>
void PixelFn(const RECTL& clip, StretchOperand* d, StretchOperand* s, StretchOperand* m, StretchAxis* xAxis) {
  const LONG x0 = std::max(clip.left, d->left), x1 = std::min(clip.right, d->right);
  if (x0 >= x1 || s->row == nullptr) return;
  StretchAxis ax = *xAxis;
  const LONG off = SetInitValueAndSum(&ax, x0 - d->left);
  const LONG ds = static_cast<LONG>(d->channelStep);
  const LONG scratchStep = ds != 0 ? 1 : 0;
  const std::ptrdiff_t px = d->pixelStep;
  BYTE* dp = d->row + static_cast<std::ptrdiff_t>(x0) * px;
  BYTE scratch[4] = {0, 0, 0, 0};
  BYTE more[4] = {0, 0, 0, 0};
  const bool fast = !Masked && CanFast(&ax, d, s);
  LONG x = x0;
  if constexpr (Type == 0) {
    LONG col = s->left + off;
    while (x < x1) {
      bool ok = col >= 0 && col < s->surfaceWidth;
      if constexpr (Masked) ok = ok && MaskBit(m, s, col);
      if (ok) {
        if (fast)
          ConvertOne(*ax.fastConvert, scratch, s->row + static_cast<std::ptrdiff_t>(col) * s->pixelStep);
        else
          ReadSource<Packed>(s, &ax, col, scratch);
      }
      const LONG end = RunEnd(&ax, x, x1);
      if (ok) {
        if (fast) {
          FillRun(dp, scratch, end - x, static_cast<int>(px));
          dp += static_cast<std::ptrdiff_t>(end - x) * px;
        } else {
          for (LONG i = x; i < end; ++i, dp += px) ax.write(dp, ds, scratch, 1);
        }
      } else {
        dp += static_cast<std::ptrdiff_t>(end - x) * px;
      }
      x = end;
      if (col < static_cast<std::int64_t>(s->right) - 1) ++col;
    }
  } else if constexpr (Type == 1) {
    LONG col = s->left + off;
    if (fast) {
      // Only the columns inside the source surface are drawn.
      const LONG first = static_cast<LONG>(std::max<std::int64_t>(x, static_cast<std::int64_t>(x) - col));
      const LONG last =
          static_cast<LONG>(std::min<std::int64_t>(x1, static_cast<std::int64_t>(x) + s->surfaceWidth - col));
      if (first < last)
        ConvertSpan(*ax.fastConvert, dp + static_cast<std::ptrdiff_t>(first - x) * px, 1,
                    s->row + static_cast<std::ptrdiff_t>(col + (first - x)) * s->pixelStep, 1, last - first);
      return;
    }
    for (; x < x1; ++x, ++col, dp += px) {
      if constexpr (Masked) {
        if (!MaskBit(m, s, col)) continue;
      }
      if (ReadSource<Packed>(s, &ax, col, scratch)) ax.write(dp, ds, scratch, 1);
    }
  } else if constexpr (Type == 2) {
    LONG pos = s->left + off;
    for (; x < x1; ++x, dp += px) {
      bool ok = true;
      if constexpr (Masked) ok = MaskBit(m, s, pos);
      if (ok) {
        if (fast) {
          if (pos >= 0 && pos < s->surfaceWidth)
            ConvertOne(*ax.fastConvert, dp, s->row + static_cast<std::ptrdiff_t>(pos) * s->pixelStep);
        } else if (ReadSource<Packed>(s, &ax, pos, scratch)) {
          ax.write(dp, ds, scratch, 1);
        }
      }
      pos = RunEnd(&ax, pos, s->right);
    }
  } else {
    LONG pos = s->left + off;
    for (; x < x1; ++x, dp += px) {
      const LONG end = RunEnd(&ax, pos, s->right);
      bool ok = true;
      if constexpr (Masked) ok = MaskBit(m, s, pos);
      if (ok && ReadSource<Packed>(s, &ax, pos, scratch)) {
        // Only columns inside the source surface add anything; a huge source
        // rectangle shrunk onto a few pixels costs no more than the surface.
        const LONG cEnd = std::min(end, s->surfaceWidth);
        for (LONG c = std::max<LONG>(pos, -1) + 1; c < cEnd; ++c)
          if (ReadSource<Packed>(s, &ax, c, more)) ax.merge(scratch, scratchStep, more, 1);
        ax.write(dp, ds, scratch, 1);
      }
      pos = end;
    }
  }
}

constexpr StretchPixelFn StretchPixel = &PixelFn<0, false, false>;
constexpr StretchPixelFn CopyPixel = &PixelFn<1, false, false>;
constexpr StretchPixelFn DeletePixel = &PixelFn<2, false, false>;
constexpr StretchPixelFn MixPixel = &PixelFn<3, false, false>;
constexpr StretchPixelFn StretchPixelBit = &PixelFn<0, true, false>;
constexpr StretchPixelFn CopyPixelBit = &PixelFn<1, true, false>;
constexpr StretchPixelFn DeletePixelBit = &PixelFn<2, true, false>;
constexpr StretchPixelFn MixPixelBit = &PixelFn<3, true, false>;
constexpr StretchPixelFn StretchMaskPixel = &PixelFn<0, false, true>;
constexpr StretchPixelFn CopyMaskPixel = &PixelFn<1, false, true>;
constexpr StretchPixelFn DeleteMaskPixel = &PixelFn<2, false, true>;
constexpr StretchPixelFn MixMaskPixel = &PixelFn<3, false, true>;
constexpr StretchPixelFn StretchMaskPixelBit = &PixelFn<0, true, true>;
constexpr StretchPixelFn CopyMaskPixelBit = &PixelFn<1, true, true>;
constexpr StretchPixelFn DeleteMaskPixelBit = &PixelFn<2, true, true>;
constexpr StretchPixelFn MixMaskPixelBit = &PixelFn<3, true, true>;

// Points the source (and mask) at source row `row`; null outside their surfaces.
inline void SelectSourceRow(StretchOperand* s, StretchOperand* m, LONG row) {
  s->row = (row >= 0 && row < s->surfaceHeight) ? RowPointer(s, row) : nullptr;
  if (m != nullptr) {
    const std::int64_t mr = static_cast<std::int64_t>(m->top) + row - s->top;
    m->row = (mr >= 0 && mr < m->surfaceHeight) ? RowPointer(m, static_cast<LONG>(mr)) : nullptr;
  }
}

template <int Type, bool Masked>
void RowFn(const RECTL& clip, StretchOperand* d, StretchOperand* s, StretchOperand* m, StretchAxis* x,
           StretchAxis* yAxis) {
  const LONG y0 = std::max(clip.top, d->top), y1 = std::min(clip.bottom, d->bottom);
  if (y0 >= y1) return;
  const StretchPixelFn pixel = QueryStretchFunction(x, 0, Masked ? 1 : 0, s->packed ? 1 : 0).pixel;
  StretchOperand* mask = Masked ? m : nullptr;
  StretchAxis ay = *yAxis;
  const LONG off = SetInitValueAndSum(&ay, y0 - d->top);
  if constexpr (Type == 0) {
    LONG srow = s->top + off;
    LONG y = y0;
    while (y < y1) {
      const LONG end = RunEnd(&ay, y, y1);
      SelectSourceRow(s, mask, srow);
      d->row = RowPointer(d, y);
      pixel(clip, d, s, mask, x);
      if (s->row != nullptr) {
        if constexpr (Masked) {
          // Pixels the mask leaves keep each row's own content, so every row
          // of the run is drawn rather than copied from the first.
          for (LONG r = y + 1; r < end; ++r) {
            d->row = RowPointer(d, r);
            pixel(clip, d, s, mask, x);
          }
        } else {
          ImitateRaster(clip, d, x, end - y - 1, y);
        }
      }
      y = end;
      if (srow < static_cast<std::int64_t>(s->bottom) - 1) ++srow;
    }
  } else if constexpr (Type == 1) {
    for (LONG y = y0; y < y1; ++y) {
      SelectSourceRow(s, mask, s->top + off + (y - y0));
      d->row = RowPointer(d, y);
      pixel(clip, d, s, mask, x);
    }
  } else if constexpr (Type == 2) {
    LONG pos = s->top + off;
    for (LONG y = y0; y < y1; ++y) {
      SelectSourceRow(s, mask, pos);
      d->row = RowPointer(d, y);
      pixel(clip, d, s, mask, x);
      pos = RunEnd(&ay, pos, s->bottom);
    }
  } else {
    StretchAxis merged = *x;
    merged.write = ay.merge;
    merged.fastConvert = nullptr;
    StretchAxis first = *x;
    first.write = x->dstStep != 0 ? Rop2CopyPen_Color24BPP : CopyGray8BPP;
    LONG pos = s->top + off;
    for (LONG y = y0; y < y1; ++y) {
      const LONG end = RunEnd(&ay, pos, s->bottom);
      d->row = RowPointer(d, y);
      SelectSourceRow(s, mask, pos);
      pixel(clip, d, s, mask, &first);
      // Rows outside the source surface merge nothing (the source row is
      // null); only the rows inside it are visited.
      const LONG rEnd = std::min(end, s->surfaceHeight);
      for (LONG r = std::max<LONG>(pos, -1) + 1; r < rEnd; ++r) {
        SelectSourceRow(s, mask, r);
        pixel(clip, d, s, mask, &merged);
      }
      pos = end;
    }
  }
}

constexpr StretchRowFn StretchRaster = &RowFn<0, false>;
constexpr StretchRowFn CopyRaster = &RowFn<1, false>;
constexpr StretchRowFn DeleteRaster = &RowFn<2, false>;
constexpr StretchRowFn MixRaster = &RowFn<3, false>;
constexpr StretchRowFn StretchMaskRaster = &RowFn<0, true>;
constexpr StretchRowFn CopyMaskRaster = &RowFn<1, true>;
constexpr StretchRowFn DeleteMaskRaster = &RowFn<2, true>;
constexpr StretchRowFn MixMaskRaster = &RowFn<3, true>;

int TypeIndex(ULONG type) {
  switch (type) {
    case kAxisEnlarge: return 0;
    case kAxisEqual: return 1;
    case COLORONCOLOR: return 2;
    default: return 3;
  }
}

void KernelsForType(ULONG type, bool colour, Rop2Kernel* merge, Rop2Kernel* write) {
  *write = colour ? Rop2CopyPen_Color24BPP : CopyGray8BPP;
  switch (type) {
    case BLACKONWHITE: *merge = colour ? Rop2MaskPen_Color24BPP : Rop2MaskPen_Gray8BPP; break;
    case WHITEONBLACK: *merge = colour ? Rop2MergePen_Color24BPP : OrGray8BPP; break;
    case HALFTONE: *merge = colour ? &HalftoneColor24BPP : &HalftoneGray8BPP; break;
    default: *merge = nullptr; break;
  }
}

bool SetAxis(StretchAxis* a, LONG dstExtent, LONG srcExtent, ULONG mode) {
  std::memset(a, 0, sizeof *a);
  a->dstExtent = dstExtent;
  a->srcExtent = srcExtent;
  LONG big;
  if (dstExtent < srcExtent) {
    a->small = static_cast<ULONG>(std::max<LONG>(dstExtent, 0));
    a->type = mode;
    big = srcExtent;
  } else if (dstExtent > srcExtent) {
    a->small = static_cast<ULONG>(std::max<LONG>(srcExtent, 0));
    a->type = kAxisEnlarge;
    big = dstExtent;
  } else {
    a->small = static_cast<ULONG>(std::max<LONG>(srcExtent, 0));
    a->type = kAxisEqual;
    big = srcExtent;
  }
  if (a->small > 0 && big > 0) {
    a->quotient = static_cast<ULONG>(big) / a->small;
    a->remainder = static_cast<ULONG>(big) % a->small;
  }
  // Shrinking needs one of the four stretch modes; anything else cannot be
  // drawn (enlarging and equal extents ignore the mode).
  return a->type >= BLACKONWHITE && a->type <= kAxisEqual &&
         !(dstExtent < srcExtent && (mode < BLACKONWHITE || mode > HALFTONE));
}

}  // namespace

const StretchPixelFn pfnNoMaskStretchX[8] = {StretchPixel,    CopyPixel,    DeletePixel,    MixPixel,
                                             StretchPixelBit, CopyPixelBit, DeletePixelBit, MixPixelBit};
const StretchRowFn pfnNoMaskStretchY[8] = {StretchRaster, CopyRaster, DeleteRaster, MixRaster,
                                           StretchRaster, CopyRaster, DeleteRaster, MixRaster};
const StretchPixelFn pfnMaskStretchX[8] = {StretchMaskPixel,    CopyMaskPixel,    DeleteMaskPixel,
                                           MixMaskPixel,        StretchMaskPixelBit, CopyMaskPixelBit,
                                           DeleteMaskPixelBit,  MixMaskPixelBit};
const StretchRowFn pfnMaskStretchY[8] = {StretchMaskRaster, CopyMaskRaster, DeleteMaskRaster, MixMaskRaster,
                                         StretchMaskRaster, CopyMaskRaster, DeleteMaskRaster, MixMaskRaster};

StretchFunction QueryStretchFunction(const StretchAxis* axis, int y, int masked, int packed) {
  const int index = TypeIndex(axis->type) + (packed ? 4 : 0);
  StretchFunction f{nullptr, nullptr};
  if (y == 1)
    f.row = masked ? pfnMaskStretchY[index] : pfnNoMaskStretchY[index];
  else
    f.pixel = masked ? pfnMaskStretchX[index] : pfnNoMaskStretchX[index];
  return f;
}

LONG RunEnd(StretchAxis* a, LONG pos, LONG limit) {
  a->accumulator += a->remainder;
  std::int64_t end = static_cast<std::int64_t>(pos) + a->quotient - a->firstCorrection;
  if (a->accumulator >= a->small) {
    a->accumulator -= a->small;
    end += 1;
  }
  end = std::max<std::int64_t>(end, static_cast<std::int64_t>(pos) + 1);
  a->firstCorrection = 0;
  return static_cast<LONG>(std::min<std::int64_t>(end, limit));
}

LONG StretchPosition(const StretchAxis* axis, LONG offset) {
  if (axis->dstExtent <= 0) return 0;
  return static_cast<LONG>(static_cast<std::int64_t>(offset) * axis->srcExtent / axis->dstExtent);
}

LONG SetInitValueAndSum(StretchAxis* a, LONG offset) {
  a->firstCorrection = 0;
  a->accumulator = 0;
  if (offset <= 0 || a->small == 0) return 0;
  const std::int64_t D = a->dstExtent, S = a->srcExtent, o = offset;
  if (D == S) return offset;
  if (D > S) {
    // Enlarging: the run (source pixel b) that holds destination pixel o, how
    // much of it lies before o, and the accumulator as it stands at run b.
    const std::int64_t b = ((o + 1) * S - 1) / D;
    a->firstCorrection = static_cast<LONG>(o - b * D / S);
    a->accumulator = static_cast<ULONG>((b * D) % S);
    return static_cast<LONG>(b);
  }
  // Shrinking: destination pixel o starts the source run at o*S/D.
  a->accumulator = static_cast<ULONG>((o * S) % D);
  return StretchPosition(a, offset);
}

void ImitateRaster(const RECTL& clip, StretchOperand* d, const StretchAxis* axis, LONG count, LONG row) {
  (void)axis;
  const LONG c0 = std::max(d->left, clip.left), c1 = std::min(clip.right, d->right);
  if (c0 >= c1 || count <= 0) return;
  const std::size_t bytes = static_cast<std::size_t>(c1 - c0) * d->pixelStep;
  const BYTE* from = RowPointer(d, row) + static_cast<std::ptrdiff_t>(c0) * d->pixelStep;
  const bool planar = d->channelStep != 0 && d->channelStep != 1;
  for (LONG i = 1; i <= count; ++i) {
    BYTE* to = RowPointer(d, row + i) + static_cast<std::ptrdiff_t>(c0) * d->pixelStep;
    if (planar) {
      for (int c = 0; c < 3; ++c) {
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(c) * d->channelStep;
        Oxmemcpy(to + at, from + at, bytes);
      }
    } else {
      Oxmemcpy(to, from, bytes);
    }
  }
}

SHORT InitBitOperation(const SurfaceStruct* ss, StretchOperand* op) {
  std::memset(op, 0, sizeof *op);
  const int bpp = BitsPerPixel(*ss);
  if (FormatIndex(bpp) < 0 || ss->bits == nullptr) return 0;
  op->left = ss->rect.left;
  op->top = ss->rect.top;
  op->right = ss->rect.right;
  op->bottom = ss->rect.bottom;
  op->width = ClampToLong(static_cast<std::int64_t>(op->right) - op->left);
  op->height = ClampToLong(static_cast<std::int64_t>(op->bottom) - op->top);
  op->stride = ss->stride;
  op->packed = (bpp == 1 || bpp == 4) ? 1 : 0;
  if (bpp == 1)
    op->pixelStep = 3;
  else if (bpp == 4)
    op->pixelStep = 1;
  else if (ss->format->planes > 1)
    op->pixelStep = 1;
  else
    op->pixelStep = static_cast<BYTE>(bpp / 8);
  op->rowSign = (ss->layout & kLayoutBottomUp) ? -1 : 1;
  op->row = ss->bits;
  op->pixel = ss->bits;
  op->channelStep = ss->format->channelStep;
  op->bits = ss->bits;
  op->surfaceWidth = ss->width;
  op->surfaceHeight = ss->height;
  return op->rowSign;
}

int InitStretchMode(StretchAxis* x, StretchAxis* y, const StretchOperand* d, const StretchOperand* s,
                    const SurfaceStruct* dst, const SurfaceStruct* src, ULONG mode, int direction) {
  if (direction != 0) return 0;
  const bool okX = SetAxis(x, d->width, s->width, mode);
  const bool okY = SetAxis(y, d->height, s->height, mode);
  if (!okX || !okY) return 0;
  x->translation = y->translation = src->format->translation;
  x->converter = QueryConvertFunction(*dst, *src, 1);
  if (x->converter == nullptr) return 0;
  const bool colour = dst->format->channelStep != 0;
  x->dstStep = y->dstStep = static_cast<LONG>(dst->format->channelStep);
  KernelsForType(x->type, colour, &x->merge, &x->write);
  KernelsForType(y->type, colour, &y->merge, &y->write);
  return 1;
}

int ConfirmStretchPosition(const SurfaceStruct* dst, const SurfaceStruct* src, const SurfaceStruct* mask,
                           const StretchOperand* d, const StretchOperand* s, const StretchOperand* m,
                           const StretchAxis* x, const StretchAxis* y) {
  (void)x, (void)y;
  if (d->width < 1 || d->height < 1 || s->width < 1 || s->height < 1) return 0;
  if (mask != nullptr && (m->width < 1 || m->height < 1)) return 0;
  // A rectangle wider or taller than 2^31 - 1 pixels has no extent that the
  // run arithmetic can hold (offsets into it would overflow); nothing is drawn.
  auto exact = [](const StretchOperand* o) {
    return static_cast<std::int64_t>(o->right) - o->left == o->width &&
           static_cast<std::int64_t>(o->bottom) - o->top == o->height;
  };
  if (!exact(d) || !exact(s)) return 0;
  struct R {
    std::int64_t l, t, r, b;
  };
  R dr{d->left, d->top, d->right, d->bottom}, sr{s->left, s->top, s->right, s->bottom};
  R mr{m->left, m->top, m->right, m->bottom};
  const std::int64_t dw = d->width, dh = d->height, sw = s->width, sh = s->height;
  if (dr.l < 0) {
    const std::int64_t cut = -dr.l;
    sr.l += cut * sw / dw;
    mr.l += cut * sw / dw;
    dr.l = 0;
  }
  if (dr.t < 0) {
    const std::int64_t cut = -dr.t;
    sr.t += cut * sh / dh;
    mr.t += cut * sh / dh;
    dr.t = 0;
  }
  if (sr.l < 0) {
    const std::int64_t cut = -sr.l;
    dr.l += cut * dw / sw;
    sr.l = 0;
    mr.l += cut;
  }
  if (sr.t < 0) {
    const std::int64_t cut = -sr.t;
    dr.t += cut * dh / sh;
    sr.t = 0;
    mr.t += cut;
  }
  auto fits = [](const R& r, const SurfaceStruct* ss) {
    return 0 <= r.l && r.l <= r.r && r.l <= ss->width && 0 <= r.t && r.t <= r.b && r.t <= ss->height &&
           r.r - r.l >= 1 && r.b - r.t >= 1;
  };
  if (!fits(dr, dst) || !fits(sr, src)) return 0;
  if (mask != nullptr && !fits(mr, mask)) return 0;
  return 1;
}

int SelectDirectionForStretch(const SurfaceStruct* dst, const SurfaceStruct* src) {
  const RECTL& d = dst->rect;
  const RECTL& s = src->rect;
  if (d.right < 0 || d.bottom < 0 || s.right < 0 || s.bottom < 0) return kDirectionNone;
  if (dst->bits != src->bits) return 0;
  if (d.left > s.right || d.right < s.left) return 0;
  if (d.top > s.bottom || d.bottom < s.top) return 0;
  return kDirectionNone;
}

BOOL OxStretchBlt(RenderContext* ctx, SurfaceStruct* dst, SurfaceStruct* src, SurfaceStruct* mask, ULONG mode,
                  int direction) {
  StretchOperand d, s, m;
  std::memset(&m, 0, sizeof m);
  if (!InitBitOperation(dst, &d) || !InitBitOperation(src, &s)) {
    ctx->status = kStatusStretchSetup;
    return FALSE;
  }
  if (mask != nullptr && !InitBitOperation(mask, &m)) mask = nullptr;
  const int enumerate = BeginCliping(dst->clip, 0, direction);
  StretchAxis x, y;
  if (!InitStretchMode(&x, &y, &d, &s, dst, src, mode, direction)) {
    ctx->status = kStatusStretchSetup;
    return FALSE;
  }
  if (!ConfirmStretchPosition(dst, src, mask, &d, &s, &m, &x, &y)) return TRUE;
  const StretchRowFn row = QueryStretchFunction(&y, 1, mask != nullptr ? 1 : 0, s.packed ? 1 : 0).row;
  FastConvert fc;
  if (ctx->fastPaths && !s.packed) {
    PrepareFastConvert(x.converter, BitsPerPixel(*src), x.translation, &fc);
    if (fc.kind != FastConvert::kNone) x.fastConvert = &fc;
  }
  const RECTL surface{0, 0, d.surfaceWidth, d.surfaceHeight};
  auto draw = [&](const RECTL& clip) {
    const RECTL c = IntersectRect(clip, surface);
    if (RectEmpty(c)) return;
    d.row = d.bits;
    s.row = s.bits;
    m.row = m.bits;
    row(c, &d, &s, mask != nullptr ? &m : nullptr, &x, &y);
  };
  if (enumerate == 0) {
    draw(RECTL{d.left, d.top, d.right, d.bottom});
  } else {
    ClipBatch batch;
    int more;
    do {
      more = EnumClipingRegion(dst->clip, 0, &batch);
      for (ULONG i = 0; i < batch.c; ++i) draw(batch.arcl[i]);
    } while (more == 2);
  }
  ctx->status = kStatusOk;
  return TRUE;
}

}  // namespace qz::orvex
