// Brush objects: solid colours, hatches and patterns; the driver's
// realisation on demand; the pattern of a brush for the engine's own drawing.
#include <algorithm>
#include <cstring>
#include <new>

#include "internal.h"
#include "qz/engine_host.h"

using namespace qz::engine::detail;

namespace qz::engine::detail {

BrushObj::BrushObj() {
  bo.iSolidColor = BRUSHOBJ_PATTERN;
  Register(this, Kind::kBrush);
}

BrushObj::~BrushObj() {
  Unregister(this);
  if (pattern != nullptr) EngDeleteSurface(pattern);
  if (mask != nullptr) EngDeleteSurface(mask);
}

const Palette* DevicePalette(const Device* device) {
  return device != nullptr ? PaletteFromHandle(device->devinfo.hpalDefault) : nullptr;
}

// A pattern bitmap the brush owns, from rows of bytes (top-down).
HSURF OwnedPattern(LONG cx, LONG cy, ULONG bmf, const BYTE* rows, LONG rowBytes) {
  HSURF h = EngCreateBitmap(SIZEL{cx, cy}, 0, bmf, BMF_TOPDOWN, nullptr);
  SURFOBJ* so = EngLockSurface(h);
  if (so == nullptr) return nullptr;
  for (LONG y = 0; y < cy; ++y) {
    std::memcpy(static_cast<BYTE*>(so->pvScan0) + y * so->lDelta, rows + y * rowBytes,
                static_cast<std::size_t>(std::min<LONG>(rowBytes, so->lDelta)));
  }
  EngUnlockSurface(so);
  return h;
}

void SetPattern(BrushObj& b, HSURF pattern, const SourceColors& colors, const Palette* palette) {
  b.pattern = pattern;
  b.bo.iSolidColor = BRUSHOBJ_PATTERN;
  BuildXlate(b.xlate, colors, palette);
}

// Solid colours on an indexed device: an exact palette match is drawn solid;
// otherwise the driver may give a dither pattern (DrvDitherColor).
void MakeSolid(BrushObj& b, Device* device, COLORREF color) {
  const Palette* palette = DevicePalette(device);
  b.bo.iSolidColor = DeviceColor(color, palette);
  if (palette == nullptr || palette->mode != PAL_INDEXED) return;
  const bool exact = std::find(palette->colors.begin(), palette->colors.end(), color & 0xFFFFFF) !=
                     palette->colors.end();
  if (exact || device == nullptr || device->driver == nullptr) return;
  const DEVINFO& di = device->devinfo;
  auto dither = device->driver->Get<PFN_DrvDitherColor>(INDEX_DrvDitherColor);
  const ULONG bpp = FormatBpp(di.iDitherFormat);
  if (dither == nullptr || !(di.flGraphicsCaps & (GCAPS_COLOR_DITHER | GCAPS_MONO_DITHER)) || bpp == 0 ||
      di.cxDither == 0 || di.cyDither == 0) {
    return;
  }
  const LONG stride = ((LONG{di.cxDither} * static_cast<LONG>(bpp) + 31) / 32) * 4;
  std::vector<ULONG> cells(static_cast<std::size_t>(stride / 4) * di.cyDither, 0);
  const ULONG result = dither(device->dhpdev, DM_DEFAULT, color & 0xFFFFFF, cells.data());
  SourceColors indices;
  indices.palType = PAL_INDEXED;
  indices.colors = palette->colors;
  if (result == DCR_DRIVER) {
    std::vector<BYTE> rows(static_cast<std::size_t>(stride) * di.cyDither);
    std::memcpy(rows.data(), cells.data(), rows.size());
    SetPattern(b, OwnedPattern(di.cxDither, di.cyDither, di.iDitherFormat, rows.data(), stride), indices, palette);
  } else if (result == DCR_HALFTONE && palette->colors.size() == 2) {
    // The engine's own ordered dither between the two entries.
    const Rgb c = RgbOfColorref(color);
    const ULONG white = Luminance(RgbOfColorref(palette->colors[1])) >= Luminance(RgbOfColorref(palette->colors[0]));
    BYTE rows[8 * 4] = {};
    for (LONG y = 0; y < 8; ++y) {
      for (LONG x = 0; x < 8; ++x) {
        const bool light = LONG{Luminance(c)} * 64 > HalftoneThreshold(x, y);
        if ((light ? white : 1 - white) != 0) rows[y * 4] = static_cast<BYTE>(rows[y * 4] | (0x80 >> x));
      }
    }
    SetPattern(b, OwnedPattern(8, 8, BMF_1BPP, rows, 4), indices, palette);
  }
}


bool PatternForTarget(BRUSHOBJ* pbo, const Target& t, const POINTL* origin, Pattern& out) {
  if (pbo == nullptr) return false;
  const BrushObj* b = Lookup<BrushObj>(pbo, Kind::kBrush);
  out = Pattern{};
  const POINTL org = origin != nullptr ? *origin : POINTL{0, 0};
  out.origin = {org.x, static_cast<LONG>(std::int64_t{org.y} - t.bandTop)};
  if (pbo->iSolidColor != BRUSHOBJ_PATTERN) {
    const Palette* palette = b != nullptr ? DevicePalette(b->device) : nullptr;
    const ULONG palType = palette != nullptr ? palette->mode : t.paletteType;
    out.values.assign(1, ToTargetValue(pbo->iSolidColor, palType, t));
    out.origin = {0, 0};
    return true;
  }
  if (b == nullptr || b->pattern == nullptr) return false;
  const Surface* ps = SurfaceFromHandle(b->pattern);
  if (ps == nullptr) return false;
  const SURFOBJ& so = ps->so;
  const ULONG bpp = FormatBpp(so.iBitmapFormat);
  if (bpp == 0) return false;
  out.width = so.sizlBitmap.cx;
  out.height = so.sizlBitmap.cy;
  out.values.resize(static_cast<std::size_t>(out.width) * out.height);
  auto* xlo = const_cast<XLATEOBJ*>(&b->xlate.xo);
  for (LONG y = 0; y < out.height; ++y) {
    const auto* row = static_cast<const std::uint8_t*>(so.pvScan0) + static_cast<std::ptrdiff_t>(y) * so.lDelta;
    for (LONG x = 0; x < out.width; ++x) {
      out.values[static_cast<std::size_t>(y) * out.width + x] =
          ToTargetValue(XLATEOBJ_iXlate(xlo, ReadPixel(row, bpp, x)), b->xlate.xo.iDstType, t);
    }
  }
  // The mask selects the foreground mix: the mask bitmap's set bits, or the
  // set bits of a one-bit pattern (the hatch lines); all of other patterns.
  const Surface* ms = b->mask != nullptr ? SurfaceFromHandle(b->mask) : nullptr;
  const SURFOBJ* mso = ms != nullptr ? &ms->so : (bpp == 1 ? &so : nullptr);
  if (mso != nullptr && mso->iBitmapFormat == BMF_1BPP) {
    out.mask.resize(out.values.size());
    for (LONG y = 0; y < out.height; ++y) {
      const LONG my = y % mso->sizlBitmap.cy;
      const auto* row = static_cast<const std::uint8_t*>(mso->pvScan0) + static_cast<std::ptrdiff_t>(my) * mso->lDelta;
      for (LONG x = 0; x < out.width; ++x) {
        out.mask[static_cast<std::size_t>(y) * out.width + x] =
            static_cast<std::uint8_t>(ReadPixel(row, 1, x % mso->sizlBitmap.cx));
      }
    }
  }
  return true;
}

}  // namespace qz::engine::detail

PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj) {
  BrushObj* b = Lookup<BrushObj>(pbo, Kind::kBrush);
  if (b == nullptr || cj == 0) return nullptr;
  b->rbrush.assign((std::size_t{cj} + 7) / 8, 0);
  b->bo.pvRbrush = b->rbrush.data();
  return b->bo.pvRbrush;
}

PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo) {
  if (pbo == nullptr) return nullptr;
  BrushObj* b = Lookup<BrushObj>(pbo, Kind::kBrush);
  if (b == nullptr || pbo->pvRbrush != nullptr || b->realizeTried) return pbo->pvRbrush;
  b->realizeTried = true;
  Device* d = b->device;
  if (d == nullptr || d->driver == nullptr || b->pattern == nullptr) return nullptr;
  auto realize = d->driver->Get<PFN_DrvRealizeBrush>(INDEX_DrvRealizeBrush);
  SURFOBJ* pattern = EngLockSurface(b->pattern);
  SURFOBJ* mask = b->mask != nullptr ? EngLockSurface(b->mask) : nullptr;
  if (realize != nullptr && pattern != nullptr &&
      !realize(pbo, d->surface, pattern, mask, &b->xlate.xo, b->hatch)) {
    pbo->pvRbrush = nullptr;  // a failed realisation keeps no block
  }
  EngUnlockSurface(pattern);
  EngUnlockSurface(mask);
  return pbo->pvRbrush;
}

ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo) { return pbo != nullptr ? pbo->iSolidColor : 0; }
