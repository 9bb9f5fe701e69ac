// Surface descriptions: which surface a call draws on, which formats the
// engine takes, the colour translation it uses and the SurfaceStruct records.
#include <cstring>

#include "orvex.h"

namespace qz::orvex {
namespace {

struct FormatRow {
  USHORT kind;
  BYTE bitsPerPixel;
  BYTE channels;
  ULONG channelStep;
  BYTE planes;
};

FormatRow FormatOf(ULONG iBitmapFormat, bool isGreyBand) {
  switch (iBitmapFormat) {
    case BMF_1BPP: return {kKindIndexed, 1, 1, 0, 1};
    case BMF_4BPP: return {kKindIndexed, 4, 3, 0, 1};
    case BMF_8BPP: return isGreyBand ? FormatRow{kKindDirect, 8, 1, 0, 1} : FormatRow{kKindIndexed, 8, 3, 0, 1};
    case BMF_16BPP: return {kKindDirect, 16, 3, 0, 1};
    case BMF_24BPP: return {kKindDirect, 24, 3, 1, 1};
    case BMF_32BPP: return {kKindDirect, 32, 3, 1, 1};
    default: return {kKindSolid, 0, 0, 0, 0};
  }
}

BYTE BandDeviceCode(const RenderContext* ctx) {
  if (ctx->colorKind == OX_GRAY_BAND) return (ctx->paletteMode & PAL_INDEXED) ? 3 : 2;
  return (ctx->paletteMode & PAL_RGB) ? 0 : 1;
}

bool IsBand(const RenderContext* ctx, const SURFOBJ* pso) {
  return pso != nullptr && ctx->bandSurface != nullptr && pso == ctx->bandSurface;
}

bool IsRle(const SURFOBJ* pso) {
  return pso != nullptr && (pso->iBitmapFormat == BMF_4RLE || pso->iBitmapFormat == BMF_8RLE);
}

}  // namespace

SURFOBJ* QuerySurfobj(RenderContext* ctx, SURFOBJ* pso) {
  if (pso == nullptr) return nullptr;
  switch (pso->iType) {
    case STYPE_BITMAP: return pso;
    case STYPE_DEVICE:
    case STYPE_DEVBITMAP: return ctx->bandSurface;
    default: return nullptr;
  }
}

bool ConfirmBitmapFormat(const SURFOBJ* target, const SURFOBJ* source, const SURFOBJ* mask) {
  return !IsRle(target) && !IsRle(source) && !IsRle(mask);
}

XLATEOBJ* QueryXlateobj(RenderContext* ctx, XLATEOBJ* pxlo, const SURFOBJ* source) {
  ctx->builtinXlate = XLATEOBJ{};
  if (source == nullptr) return &ctx->builtinXlate;
  if (pxlo != nullptr) return pxlo;
  if (source->iBitmapFormat >= BMF_16BPP && source->iBitmapFormat <= BMF_32BPP) {
    ctx->builtinXlate.flXlate = XO_TRIVIAL;
    return &ctx->builtinXlate;
  }
  return nullptr;
}

void FillSurfaceStruct(RenderContext* ctx, SurfaceStruct* ss, FormatInfo* fi, SURFOBJ* pso, XLATEOBJ* pxlo,
                       CLIPOBJ* pco, const RECTL* rect) {
  const bool band = IsBand(ctx, pso);
  const FormatRow row = FormatOf(pso->iBitmapFormat, band && ctx->colorKind == OX_GRAY_BAND);
  std::memset(fi, 0, sizeof *fi);
  fi->planes = row.planes;
  fi->bitsPerPixel = row.bitsPerPixel;
  fi->channels = row.channels;
  fi->channelStep = row.channelStep;
  fi->deviceCode = band ? BandDeviceCode(ctx) : kDeviceCodeNone;
  fi->translation = pxlo;

  ss->surfaceType = pso->iType;
  ss->kind = row.kind;
  // Rows are addressed through lDelta, so its sign decides the bottom-up flag
  // (for the engine's bitmaps it agrees with BMF_TOPDOWN).
  ss->layout = static_cast<USHORT>((pso->fjBitmap & ~kLayoutBottomUp) | (pso->lDelta < 0 ? kLayoutBottomUp : 0));
  ss->format = fi;
  ss->bits = static_cast<BYTE*>(pso->pvScan0);
  ss->width = pso->sizlBitmap.cx;
  ss->height = pso->sizlBitmap.cy;
  ss->stride = pso->lDelta < 0 ? -pso->lDelta : pso->lDelta;
  ss->rect = rect != nullptr ? *rect : RECTL{0, 0, ss->width, ss->height};
  ss->clipComplexity = pco != nullptr ? pco->iDComplexity : 0;
  ss->clip = pco;
}

void FillSolidInfo(RenderContext* ctx, SurfaceStruct* record, FormatInfo* fi, BYTE* pixel, int channels) {
  std::memset(fi, 0, sizeof *fi);
  const bool colour = channels >= 2;
  fi->solidBitsPerPixel = colour ? 24 : 8;
  fi->solidChannels = colour ? 3 : 1;
  fi->solidDeviceCode = ctx->bandBitmap != nullptr ? BandDeviceCode(ctx) : kDeviceCodeNone;
  fi->planes = 1;
  fi->bitsPerPixel = fi->solidBitsPerPixel;
  fi->channels = fi->solidChannels;
  fi->channelStep = 1;
  fi->deviceCode = kDeviceCodeNone;
  std::memset(record, 0, sizeof *record);
  record->surfaceType = 3;
  record->kind = kKindSolid;
  record->layout = BMF_TOPDOWN;
  record->format = fi;
  record->bits = pixel;
  record->width = 1;
  record->height = 1;
  record->stride = 4;
}

bool IsDrawableTarget(RenderContext* ctx, const SURFOBJ* pso) {
  if (pso == nullptr || pso->pvScan0 == nullptr) return false;
  if (pso->iBitmapFormat == BMF_24BPP) return true;
  return pso->iBitmapFormat == BMF_8BPP && IsBand(ctx, pso) && ctx->colorKind == OX_GRAY_BAND;
}

bool IsPaletteSource(RenderContext* ctx, const SURFOBJ* pso) {
  if (pso == nullptr) return false;
  if (pso->iBitmapFormat == BMF_8BPP) return !(IsBand(ctx, pso) && ctx->colorKind == OX_GRAY_BAND);
  return pso->iBitmapFormat == BMF_1BPP || pso->iBitmapFormat == BMF_4BPP;
}

XLATEOBJ* MakeSafeTranslation(XLATEOBJ* pxlo, int sourceBitsPerPixel, SafeTranslation* store) {
  if (pxlo == nullptr) return nullptr;
  if (sourceBitsPerPixel != 1 && sourceBitsPerPixel != 4 && sourceBitsPerPixel != 8) return pxlo;
  if (pxlo->pulXlate == nullptr) return nullptr;
  const ULONG need = 1u << sourceBitsPerPixel;
  if (pxlo->cEntries >= need) return pxlo;
  std::memset(store->table, 0, sizeof store->table);
  std::memcpy(store->table, pxlo->pulXlate, pxlo->cEntries * sizeof(ULONG));
  store->xlate = *pxlo;
  store->xlate.cEntries = need;
  store->xlate.pulXlate = store->table;
  return &store->xlate;
}

}  // namespace qz::orvex
