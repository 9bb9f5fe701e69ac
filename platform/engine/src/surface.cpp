// Surfaces: engine bitmaps, device surfaces, association with a device.
#include <cstdlib>
#include <cstring>
#include <new>

#include "internal.h"

using namespace qz::engine::detail;

namespace qz::engine::detail {

ULONG FormatBpp(ULONG iBitmapFormat) {
  switch (iBitmapFormat) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
  }
}

Surface* SurfaceFromHandle(HSURF hsurf) { return Lookup<Surface>(hsurf, Kind::kSurface); }

Device* DeviceOf(const SURFOBJ* pso) {
  if (pso == nullptr || pso->hdev == nullptr) return nullptr;
  return static_cast<Device*>(pso->hdev->engineDevice);
}

bool MakeTarget(SURFOBJ* pso, Target& out) {
  if (pso == nullptr || pso->pvScan0 == nullptr) return false;
  const ULONG bpp = FormatBpp(pso->iBitmapFormat);
  if (bpp == 0 || pso->sizlBitmap.cx <= 0 || pso->sizlBitmap.cy <= 0) return false;
  const std::int64_t minStride = (std::int64_t{pso->sizlBitmap.cx} * bpp + 7) / 8;
  const std::int64_t stride = pso->lDelta < 0 ? -std::int64_t{pso->lDelta} : pso->lDelta;
  if (stride < minStride) return false;
  out.scan0 = static_cast<std::uint8_t*>(pso->pvScan0);
  out.delta = pso->lDelta;
  out.width = pso->sizlBitmap.cx;
  out.height = pso->sizlBitmap.cy;
  out.bpp = bpp;
  out.format = pso->iBitmapFormat;
  const Device* device = DeviceOf(pso);
  out.bandTop = device != nullptr ? device->bandTop : 0;
  const Palette* palette = device != nullptr ? PaletteFromHandle(device->devinfo.hpalDefault) : nullptr;
  out.paletteType = palette != nullptr ? palette->mode : 0;
  return true;
}

}  // namespace qz::engine::detail

namespace {

// Pixel memory is limited so that sizes never overflow.
constexpr std::int64_t kMaxBitmapBytes = std::int64_t{1} << 31;
constexpr LONG kMaxExtent = 1 << 20;

HSURF NewSurface(Surface* s) {
  s->so.hsurf = reinterpret_cast<HSURF>(s);
  Register(s, Kind::kSurface);
  return s->so.hsurf;
}

}  // namespace

HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) {
  if (sizl.cx <= 0 || sizl.cy <= 0 || sizl.cx > kMaxExtent || sizl.cy > kMaxExtent) return nullptr;
  const ULONG bpp = FormatBpp(iFormat);
  auto* s = new (std::nothrow) Surface;
  if (s == nullptr) return nullptr;
  s->so.sizlBitmap = sizl;
  s->so.iBitmapFormat = iFormat;
  s->so.iType = STYPE_BITMAP;
  if (bpp == 0) {
    // Run-length encoded bitmaps exist only over memory the caller gives;
    // the engine never draws on them.
    if ((iFormat != BMF_4RLE && iFormat != BMF_8RLE) || pvBits == nullptr || lWidth <= 0) {
      delete s;
      return nullptr;
    }
    s->so.pvBits = s->so.pvScan0 = pvBits;
    s->so.cjBits = static_cast<ULONG>(lWidth);
    s->so.fjBitmap = static_cast<USHORT>(fl & BMF_TOPDOWN);
    return NewSurface(s);
  }
  const std::int64_t minStride = ((std::int64_t{sizl.cx} * bpp + 31) / 32) * 4;
  std::int64_t stride = lWidth < 0 ? -std::int64_t{lWidth} : lWidth;
  if (pvBits != nullptr && stride < (std::int64_t{sizl.cx} * bpp + 7) / 8) {
    delete s;  // rows given by the caller must hold the pixels
    return nullptr;
  }
  if (pvBits == nullptr && stride < minStride) stride = minStride;
  const std::int64_t bytes = stride * sizl.cy;
  if (bytes > kMaxBitmapBytes) {
    delete s;
    return nullptr;
  }
  void* bits = pvBits;
  if (bits == nullptr) {
    bits = (fl & BMF_NOZEROINIT) ? std::malloc(static_cast<std::size_t>(bytes))
                                 : std::calloc(static_cast<std::size_t>(bytes), 1);
    if (bits == nullptr) {
      delete s;
      return nullptr;
    }
    s->owned = bits;
  }
  auto* base = static_cast<std::uint8_t*>(bits);
  s->so.cjBits = static_cast<ULONG>(bytes);
  s->so.pvBits = bits;
  if (fl & BMF_TOPDOWN) {
    s->so.pvScan0 = base;
    s->so.lDelta = static_cast<LONG>(stride);
    s->so.fjBitmap = static_cast<USHORT>(BMF_TOPDOWN);
  } else {
    s->so.pvScan0 = base + (sizl.cy - 1) * stride;
    s->so.lDelta = -static_cast<LONG>(stride);
  }
  return NewSurface(s);
}

HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) {
  if (sizl.cx <= 0 || sizl.cy <= 0) return nullptr;
  auto* s = new (std::nothrow) Surface;
  if (s == nullptr) return nullptr;
  s->so.dhsurf = dhsurf;
  s->so.sizlBitmap = sizl;
  s->so.iBitmapFormat = iFormatCompat;
  s->so.iType = STYPE_DEVICE;
  return NewSurface(s);
}

BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
  Surface* s = SurfaceFromHandle(hsurf);
  if (s == nullptr || hdev == nullptr) return FALSE;
  s->so.hdev = hdev;
  const Device* device = static_cast<const Device*>(hdev->engineDevice);
  s->so.dhpdev = device != nullptr ? device->dhpdev : nullptr;
  s->hooks = flHooks;
  return TRUE;
}

BOOL EngMarkBandingSurface(HSURF hsurf) {
  Surface* s = SurfaceFromHandle(hsurf);
  if (s == nullptr) return FALSE;
  s->banding = true;
  return TRUE;
}

SURFOBJ* EngLockSurface(HSURF hsurf) {
  Surface* s = SurfaceFromHandle(hsurf);
  if (s == nullptr) return nullptr;
  ++s->locks;
  return &s->so;
}

void EngUnlockSurface(SURFOBJ* pso) {
  if (pso == nullptr) return;
  Surface* s = SurfaceFromHandle(pso->hsurf);
  if (s != nullptr && s->locks > 0) --s->locks;
}

BOOL EngDeleteSurface(HSURF hsurf) {
  Surface* s = SurfaceFromHandle(hsurf);
  if (s == nullptr) return FALSE;
  Unregister(s);
  std::free(s->owned);
  delete s;
  return TRUE;
}

BOOL EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor) {
  Target t;
  if (!MakeTarget(pso, t)) return FALSE;
  RECTL r = t.bounds();
  if (prcl != nullptr) r = Intersect(Ordered(*prcl), r);
  if (IsEmpty(r)) return TRUE;
  std::vector<Span> spans;
  RectSpans(std::span<const RECTL>(&r, 1), spans);
  Pattern p;
  p.values.assign(1, iColor & PixelMask(t.bpp));
  PaintSpans(t, spans, p, qz::ddi::ROP4_PATCOPY);
  return TRUE;
}
