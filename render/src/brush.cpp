// Brushes: realisation into one block with a colour, a grey and a mask plane,
// solid colours for the destination, brush origins across bands, and the
// region fill behind OxDrvPaint.
#include <algorithm>
#include <cstring>

#include "orvex.h"

namespace qz::orvex {
namespace {

constexpr std::size_t Align8(std::size_t n) { return (n + 7) / 8 * 8; }
// Each plane header starts on an 8-byte boundary (it holds pointers).
constexpr std::size_t kHeaderSize = Align8(sizeof(BrushHeader));

std::size_t ColourPlaneBytes(LONG w, LONG h) {
  return Align8(static_cast<std::size_t>(h) * static_cast<std::size_t>(ColourPlaneStride(w)));
}
std::size_t GreyPlaneBytes(LONG w, LONG h) {
  return Align8(static_cast<std::size_t>(h) * static_cast<std::size_t>(GreyPlaneStride(w)));
}

BrushHeader* HeaderOf(SurfaceStruct* s) { return reinterpret_cast<BrushHeader*>(s); }

// Hatches larger than this are not enlarged further (a 4096 x 4096 one-bit
// pattern is already 2 MiB of pixels).
constexpr LONG kMaxEnlargedHatch = 4096;

}  // namespace

std::size_t BrushBlockSize(LONG w, LONG h) {
  return 3 * kHeaderSize + ColourPlaneBytes(w, h) + GreyPlaneBytes(w, h) +
         static_cast<std::size_t>(h) * static_cast<std::size_t>(MaskPlaneStride(w));
}

void SetBrushPointer(void* block, const SurfaceStruct* pattern, BrushHeader** colour, BrushHeader** grey,
                     BrushHeader** mask) {
  auto* base = static_cast<BYTE*>(block);
  const LONG w = pattern->width, h = pattern->height;
  *colour = reinterpret_cast<BrushHeader*>(base);
  *grey = reinterpret_cast<BrushHeader*>(base + kHeaderSize + ColourPlaneBytes(w, h));
  *mask = reinterpret_cast<BrushHeader*>(reinterpret_cast<BYTE*>(*grey) + kHeaderSize + GreyPlaneBytes(w, h));
}

void FillBrushSurfaceStruct(RenderContext* ctx, const SurfaceStruct* source, BrushHeader* header, int plane) {
  std::memset(header, 0, sizeof *header);
  SurfaceStruct& s = header->surface;
  FormatInfo& f = header->format;
  const LONG w = source->width;
  s.surfaceType = 3;
  s.kind = kKindDirect;
  s.layout = BMF_TOPDOWN;
  s.format = &f;
  s.bits = reinterpret_cast<BYTE*>(header) + kHeaderSize;
  s.width = w;
  s.height = source->height;
  f.planes = 1;
  if (plane == kPlaneColour) {
    f.bitsPerPixel = 24;
    f.channels = 3;
    f.channelStep = 1;
    f.deviceCode = (ctx->paletteMode & PAL_RGB) ? 0 : 1;
    s.stride = ColourPlaneStride(w);
  } else if (plane == kPlaneGrey) {
    f.bitsPerPixel = 8;
    f.channels = 1;
    f.channelStep = 1;
    f.deviceCode = ctx->paletteMode == PAL_INDEXED ? 3 : 2;
    s.stride = GreyPlaneStride(w);
  } else {
    f.bitsPerPixel = 1;
    f.channels = 0;
    f.channelStep = 0;
    f.deviceCode = 4;
    s.stride = MaskPlaneStride(w);
  }
}

void QueryMoveInfo(const SurfaceStruct* ss, LONG* bytesPerPixel, LONG* byteEndMask, LONG* rowSign) {
  const int bpp = BitsPerPixel(*ss);
  const int planes = ss->kind == kKindSolid ? 1 : ss->format->planes;
  if (bpp == 1 || bpp == 4)
    *bytesPerPixel = 0;
  else
    *bytesPerPixel = (planes > 1 && bpp > 8) ? 1 : bpp / 8;
  *byteEndMask = bpp == 1 ? 7 : bpp == 4 ? 1 : 0;
  *rowSign = (ss->layout & kLayoutBottomUp) ? -1 : 1;
}

void* AllocBrushMemory(BRUSHOBJ* pbo, const SurfaceStruct* pattern, ULONG hatch) {
  (void)hatch;
  const std::size_t size = BrushBlockSize(pattern->width, pattern->height);
  if (size > 0xFFFFFFFFu) return nullptr;
  return BRUSHOBJ_pvAllocRbrush(pbo, static_cast<ULONG>(size));
}

BOOL OxRealizeBrush(RenderContext* ctx, void* block, SurfaceStruct* pattern, SurfaceStruct* mask, ULONG hatch) {
  (void)hatch;
  if (block == nullptr) return FALSE;
  BrushHeader *colour, *grey, *maskPlane;
  SetBrushPointer(block, pattern, &colour, &grey, &maskPlane);
  FillBrushSurfaceStruct(ctx, pattern, colour, kPlaneColour);
  FillBrushSurfaceStruct(ctx, pattern, grey, kPlaneGrey);
  FillBrushSurfaceStruct(ctx, pattern, maskPlane, kPlaneMask);
  LONG bytesPerPixel, byteEndMask, rowSign;
  QueryMoveInfo(pattern, &bytesPerPixel, &byteEndMask, &rowSign);
  const Converter toColour = QueryConvertFunction(colour->surface, *pattern, 1);
  const Converter toGrey = QueryConvertFunction(grey->surface, *pattern, 1);
  if (toColour == nullptr || toGrey == nullptr) return FALSE;
  XLATEOBJ* xlo = pattern->format->translation;
  const LONG w = pattern->width, h = pattern->height;
  for (LONG i = 0; i < h; ++i) {
    const BYTE* sp = pattern->bits + static_cast<std::ptrdiff_t>(rowSign) * i * pattern->stride;
    BYTE* cp = colour->surface.bits + static_cast<std::ptrdiff_t>(i) * colour->surface.stride;
    BYTE* gp = grey->surface.bits + static_cast<std::ptrdiff_t>(i) * grey->surface.stride;
    for (LONG j = 0; j < w; ++j) {
      BYTE px[4];
      toColour(px, sp, xlo, j);
      std::memcpy(cp + 3 * j, px, 3);
      toGrey(gp + j, sp, xlo, j);
      if (bytesPerPixel != 0)
        sp += bytesPerPixel;
      else if ((j & byteEndMask) == byteEndMask)
        ++sp;
    }
  }
  // The mask plane is copied row by row from the mask (or from a one-bit
  // pattern, which is its own mask), each row cut to the shorter of the two
  // row sizes; rows the source lacks are left all foreground. A pattern of
  // more bits without a mask covers every pixel.
  const SurfaceStruct* from = mask != nullptr ? mask : (BitsPerPixel(*pattern) == 1 ? pattern : nullptr);
  const LONG planeStride = maskPlane->surface.stride;
  for (LONG i = 0; i < h; ++i) {
    BYTE* mp = maskPlane->surface.bits + static_cast<std::ptrdiff_t>(i) * planeStride;
    std::memset(mp, 0xFF, static_cast<std::size_t>(planeStride));
    if (from == nullptr || i >= from->height) continue;
    const BYTE* src = from->bits + static_cast<std::ptrdiff_t>(RowStep(*from)) * i;
    std::memcpy(mp, src, static_cast<std::size_t>(std::min(planeStride, from->stride)));
  }
  return TRUE;
}

SurfaceStruct* SelectBrush(RenderContext* ctx, BRUSHOBJ* pbo, const SurfaceStruct* dst, void* record, BYTE* pixel) {
  if (pixel == nullptr) {
    BrushHeader *colour, *grey, *mask;
    auto* first = static_cast<BrushHeader*>(record);
    SetBrushPointer(record, &first->surface, &colour, &grey, &mask);
    return Channels(*dst) >= 2 ? &colour->surface : &grey->surface;
  }
  auto* solid = static_cast<SolidBrush*>(record);
  const ULONG c = pbo->iSolidColor;
  const int channels = Channels(*dst);
  if (channels >= 2) {
    pixel[0] = static_cast<BYTE>(c);
    pixel[1] = static_cast<BYTE>(c >> 8);
    pixel[2] = static_cast<BYTE>(c >> 16);
    pixel[3] = static_cast<BYTE>(c >> 24);
  } else {
    if (ctx->paletteMode == PAL_RGB)
      pixel[0] = GrayOfRgb(c);
    else if (ctx->paletteMode == PAL_BGR)
      pixel[0] = GrayOfBgr(c);
    else
      pixel[0] = static_cast<BYTE>(c);
    pixel[1] = pixel[2] = pixel[3] = 0;
  }
  FillSolidInfo(ctx, &solid->surface, &solid->format, pixel, channels);
  return &solid->surface;
}

SurfaceStruct* QueryMaskBitmap(SurfaceStruct* plane) {
  if (plane == nullptr || plane->kind == kKindSolid) return nullptr;
  BYTE* at = reinterpret_cast<BYTE*>(HeaderOf(plane));
  const LONG w = plane->width, h = plane->height;
  switch (plane->format->bitsPerPixel) {
    case 24: at += 2 * kHeaderSize + ColourPlaneBytes(w, h) + GreyPlaneBytes(w, h); break;
    case 8: at += kHeaderSize + GreyPlaneBytes(w, h); break;
    case 1: break;
    default: return nullptr;
  }
  return &reinterpret_cast<BrushHeader*>(at)->surface;
}

SurfaceStruct* SelectBrushForEntry(RenderContext* ctx, BRUSHOBJ* pbo, const SurfaceStruct* dst,
                                   const POINTL* origin, SolidBrush* solid, bool* failed) {
  *failed = false;
  if (pbo == nullptr) return nullptr;
  if (pbo->iSolidColor != BRUSHOBJ_PATTERN) return SelectBrush(ctx, pbo, dst, solid, solid->pixel);
  void* block = pbo->pvRbrush != nullptr ? pbo->pvRbrush : BRUSHOBJ_pvGetRbrush(pbo);
  if (block == nullptr) {
    *failed = true;
    return nullptr;
  }
  SurfaceStruct* plane = SelectBrush(ctx, pbo, dst, block, nullptr);
  const LONG ox = origin != nullptr ? origin->x : 0, oy = origin != nullptr ? origin->y : 0;
  // The row origin moves with the band's page position, so that a pattern
  // continues across band boundaries. A true modulo keeps the phase right
  // also for origins above the page.
  plane->rect = RECTL{ox, WrapIndex(static_cast<std::int64_t>(oy) + ctx->bandOffset, plane->height), 0, 0};
  return plane;
}

// ---------------------------------------------------------------------------
// Region fill.

namespace {

inline BYTE* FillRow(const SimpleFill* sf, LONG x, LONG y) {
  return sf->dstBits + static_cast<std::ptrdiff_t>(sf->dstRowStep) * y + static_cast<std::ptrdiff_t>(sf->pixelBytes) * x;
}

void OxPaintSolid(SimpleFill* sf, const RECTL& r) {
  for (LONG y = r.top; y < r.bottom; ++y) {
    BYTE* dp = FillRow(sf, r.left, y);
    for (LONG x = r.left; x < r.right; ++x, dp += sf->pixelBytes) sf->fgKernel(dp, sf->dstStep, sf->patBits, 1);
  }
}

void OxPaintSpecial(SimpleFill* sf, const RECTL& r) {
  BYTE* first = FillRow(sf, r.left, r.top);
  const std::size_t px = static_cast<std::size_t>(sf->pixelBytes);
  const std::size_t bytes = px * static_cast<std::size_t>(r.right - r.left);
  if (sf->fast) {
    // The four codes ignore the destination: every pixel is the first one.
    sf->fgKernel(first, sf->dstStep, sf->patBits, 1);
    std::size_t filled = px;
    while (filled < bytes) {
      const std::size_t n = std::min(filled, bytes - filled);
      std::memcpy(first + filled, first, n);
      filled += n;
    }
  } else {
    BYTE* dp = first;
    for (LONG x = r.left; x < r.right; ++x, dp += px) sf->fgKernel(dp, sf->dstStep, sf->patBits, 1);
  }
  for (LONG y = r.top + 1; y < r.bottom; ++y) Oxmemcpy(FillRow(sf, r.left, y), first, bytes);
}

template <bool Mix>
void PaintPatternLoop(SimpleFill* sf, const RECTL& r) {
  const bool copyRows = !Mix && sf->fast &&
                        (sf->fgKernel == Rop2CopyPen_Color24BPP || sf->fgKernel == CopyGray8BPP);
  const std::size_t px = static_cast<std::size_t>(sf->pixelBytes);
  for (LONG y = r.top; y < r.bottom; ++y) {
    const LONG row = WrapIndex(static_cast<std::int64_t>(sf->patStartRow) + (y - r.top), sf->patHeight);
    const BYTE* patLine = sf->patBits + static_cast<std::ptrdiff_t>(sf->patStride) * row;
    const BYTE* maskLine = Mix && sf->maskBits != nullptr ? sf->maskBits + static_cast<std::ptrdiff_t>(sf->maskStride) * row : nullptr;
    BYTE* dp = FillRow(sf, r.left, y);
    LONG col = WrapIndex(sf->patStartColumn, sf->patWidth);
    if (copyRows) {
      // A copy of the pattern row, repeated from the start column.
      LONG left = r.right - r.left;
      while (left > 0) {
        const LONG n = std::min(left, sf->patWidth - col);
        std::memcpy(dp, patLine + px * static_cast<std::size_t>(col), px * static_cast<std::size_t>(n));
        dp += px * static_cast<std::size_t>(n);
        left -= n;
        col = 0;
      }
      continue;
    }
    for (LONG x = r.left; x < r.right; ++x, dp += px) {
      Rop2Kernel kernel = sf->fgKernel;
      if constexpr (Mix) {
        if (maskLine != nullptr && !(maskLine[col >> 3] & (0x80 >> (col & 7)))) kernel = sf->bgKernel;
      }
      kernel(dp, sf->dstStep, patLine + px * static_cast<std::size_t>(col), 1);
      if (++col == sf->patWidth) col = 0;
    }
  }
}

void OxPaintPattern(SimpleFill* sf, const RECTL& r) { PaintPatternLoop<false>(sf, r); }
void OxPaintPatternMix(SimpleFill* sf, const RECTL& r) { PaintPatternLoop<true>(sf, r); }

}  // namespace

const SimpleFiller fpSimpleFillTable[4] = {&OxPaintSpecial, &OxPaintSolid, &OxPaintPattern, &OxPaintPatternMix};

void InitSimpleFill(RenderContext* ctx, SimpleFill* sf, SurfaceStruct* dst, SurfaceStruct* brush, ULONG rop4) {
  std::memset(sf, 0, sizeof *sf);
  sf->colour = (BitsPerPixel(*dst) == 8 && Channels(*dst) == 1) ? 0 : 1;
  sf->rop4 = rop4;
  sf->dstBits = dst->bits;
  sf->dstStep = static_cast<LONG>(dst->format->channelStep);
  sf->pixelBytes = sf->colour ? 3 : 1;
  sf->dstRowStep = RowStep(*dst);
  sf->patBits = brush->bits;
  sf->patStep = brush->kind == kKindSolid ? 1 : static_cast<LONG>(brush->format->channelStep);
  sf->patWidth = brush->width;
  sf->patHeight = brush->height;
  sf->patStride = brush->stride;
  if (brush->kind != kKindSolid) {
    if (SurfaceStruct* mask = QueryMaskBitmap(brush)) {
      sf->maskBits = mask->bits;
      sf->maskStride = mask->stride;
    }
  }
  sf->fgKernel = QueryRop2Function(static_cast<BYTE>(rop4), sf->colour);
  sf->bgKernel = QueryRop2Function(static_cast<BYTE>(rop4 >> 8), sf->colour);
  sf->fast = ctx->fastPaths;
}

SimpleFiller QuerySimpleFillFunction(const SimpleFill* sf) {
  const BYTE fg = static_cast<BYTE>(sf->rop4), bg = static_cast<BYTE>(sf->rop4 >> 8);
  if (sf->patWidth > 1 || sf->patHeight > 1) return fpSimpleFillTable[fg == bg ? 2 : 3];
  return fpSimpleFillTable[(fg == 0x00 || fg == 0x0F || fg == 0xF0 || fg == 0xFF) ? 0 : 1];
}

int CorrectFillRegion(const SurfaceStruct* dst, const RECTL& clip, RECTL* fill) {
  *fill = IntersectRect(IntersectRect(clip, dst->rect), RECTL{0, 0, dst->width, dst->height});
  return !RectEmpty(*fill);
}

void CorrectBrushPoint(const SurfaceStruct* brush, const RECTL& fill, SimpleFill* sf) {
  sf->patStartColumn = WrapIndex(static_cast<std::int64_t>(brush->rect.left) + fill.left, brush->width);
  sf->patStartRow = WrapIndex(static_cast<std::int64_t>(brush->rect.top) + fill.top, brush->height);
}

int RebuildClipingRegion(const SurfaceStruct* dst, ClipBatch* batch) {
  batch->c = 0;
  const RECTL b = dst->clip != nullptr ? dst->clip->rclBounds : dst->rect;
  const RECTL& d = dst->rect;
  if (b.left < d.left || b.top < d.top || b.right > d.right || b.bottom > d.bottom) return 0;
  batch->c = 1;
  batch->arcl[0] = b;
  return 1;
}

BOOL SimpleRegionFill(RenderContext* ctx, SurfaceStruct* dst, SurfaceStruct* brush, ULONG rop4) {
  SimpleFill sf;
  InitSimpleFill(ctx, &sf, dst, brush, rop4);
  const SimpleFiller filler = QuerySimpleFillFunction(&sf);
  if (sf.fgKernel == nullptr || sf.bgKernel == nullptr) return TRUE;
  auto fillOne = [&](const RECTL& clip) {
    RECTL fill;
    if (!CorrectFillRegion(dst, clip, &fill)) return;
    CorrectBrushPoint(brush, fill, &sf);
    filler(&sf, fill);
  };
  ClipBatch batch;
  if (BeginCliping(dst->clip, 0, 0) == 0) {
    if (!RebuildClipingRegion(dst, &batch)) {
      ctx->status = kStatusFillBounds;
      return FALSE;
    }
    fillOne(batch.arcl[0]);
  } else {
    int more;
    do {
      more = EnumClipingRegion(dst->clip, 0, &batch);
      for (ULONG i = 0; i < batch.c; ++i) fillOne(batch.arcl[i]);
    } while (more == 2);
  }
  ctx->status = kStatusOk;
  return TRUE;
}

BOOL OxPaint(RenderContext* ctx, SurfaceStruct* dst, SurfaceStruct* brush, void* region, ULONG rop4, int kind) {
  (void)region, (void)kind;
  if ((rop4 & 0xFFFF) == 0xAAAA) return TRUE;
  return SimpleRegionFill(ctx, dst, brush, rop4);
}

}  // namespace qz::orvex

using namespace qz::orvex;

QZ_DRIVER_EXPORT BOOL OxDrvRealizeBrush(RenderContext* ctx, BRUSHOBJ* pbo, SURFOBJ* psoTarget,
                                        SURFOBJ* psoPattern, SURFOBJ* psoMask, XLATEOBJ* pxlo, ULONG iHatch) noexcept {
  return qz::Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (ctx == nullptr || pbo == nullptr) return FALSE;
    SURFOBJ* target = QuerySurfobj(ctx, psoTarget);
    if (!ConfirmBitmapFormat(target, psoPattern, psoMask) || target == nullptr || psoPattern == nullptr) return FALSE;
    XLATEOBJ* xlo = QueryXlateobj(ctx, pxlo, psoPattern);
    if (xlo == nullptr) return FALSE;
    SafeTranslation safe;
    SURFOBJ* pattern = psoPattern;
    SURFOBJ* mask = psoMask;
    // Monochrome 8 x 8 patterns (hatches) keep their size on paper: enlarge by
    // the stretch brush rate, through the graphics engine's own stretch.
    HBITMAP enlarged = nullptr;
    SURFOBJ* enlargedSurface = nullptr;
    const LONG n = static_cast<LONG>(std::min<std::int64_t>(static_cast<std::int64_t>(ctx->stretchBrushRate) * 8 / 100,
                                                            kMaxEnlargedHatch));
    if (ctx->stretchBrushRate != 100 && pattern->iBitmapFormat == BMF_1BPP && pattern->sizlBitmap.cx == 8 &&
        pattern->sizlBitmap.cy == 8 && n >= 1) {
      enlarged = OxCreateBitmap(ctx, n, n, MaskPlaneStride(n), BMF_1BPP);
      enlargedSurface = enlarged != nullptr ? OxLockBitmap(ctx, ctx->device, enlarged, 0) : nullptr;
      CLIPOBJ* clip = enlargedSurface != nullptr ? EngCreateClip() : nullptr;
      if (clip != nullptr) {
        clip->iDComplexity = DC_TRIVIAL;
        clip->rclBounds = RECTL{0, 0, n, n};
        ULONG twoColours[2] = {0x000000, 0xFFFFFF};
        XLATEOBJ mono = *xlo;
        mono.cEntries = 2;
        mono.pulXlate = twoColours;
        RECTL dstRect{0, 0, n, n}, srcRect{0, 0, 8, 8};
        const BOOL ok = EngStretchBlt(enlargedSurface, pattern, nullptr, clip, &mono, nullptr, nullptr, &dstRect,
                                      &srcRect, nullptr, COLORONCOLOR);
        EngDeleteClip(clip);
        if (ok) {
          pattern = enlargedSurface;
          mask = nullptr;
        }
      }
    }
    BOOL result = FALSE;
    const int patternBpp = pattern->iBitmapFormat == BMF_1BPP ? 1 : pattern->iBitmapFormat == BMF_4BPP ? 4 : 8;
    if (IsPaletteSource(ctx, pattern)) xlo = MakeSafeTranslation(xlo, patternBpp, &safe);
    if (xlo != nullptr) {
      SurfaceStruct pat, msk;
      FormatInfo patFormat, mskFormat;
      FillSurfaceStruct(ctx, &pat, &patFormat, pattern, xlo, nullptr, nullptr);
      if (mask != nullptr) FillSurfaceStruct(ctx, &msk, &mskFormat, mask, nullptr, nullptr, nullptr);
      if (pat.width > 0 && pat.height > 0 && pat.bits != nullptr && (mask == nullptr || msk.bits != nullptr)) {
        void* block = AllocBrushMemory(pbo, &pat, iHatch);
        if (block != nullptr) {
          pbo->pvRbrush = block;
          result = OxRealizeBrush(ctx, block, &pat, mask != nullptr ? &msk : nullptr, iHatch);
        }
      }
    }
    if (enlargedSurface != nullptr) OxUnLockBitmap(ctx, enlargedSurface);
    OxDeleteSurface(ctx, enlarged);
    return result;
  });
}
