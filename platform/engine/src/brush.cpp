// Brush objects: solid colours, hatches and patterns; the driver's
// realisation on demand; the pattern of a brush for the engine's own drawing.
#include <algorithm>
#include <cstring>
#include <new>

#include "internal.h"
#include "qz/engine.h"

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

namespace {

// Standard hatches, 8 x 8, a set bit where the hatch line is.
constexpr BYTE kHatches[HS_DDI_MAX][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF},  // horizontal
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},  // vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // top left to bottom right
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // bottom left to top right
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0xFF},  // cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // diagonal cross
};

struct FormatInfo {
  ULONG bmf;
  ULONG bpp;
};

FormatInfo InfoOf(PixelFormat f) {
  switch (f) {
    case PixelFormat::k1Indexed: return {BMF_1BPP, 1};
    case PixelFormat::k4Indexed: return {BMF_4BPP, 4};
    case PixelFormat::k8Indexed:
    case PixelFormat::k8Gray: return {BMF_8BPP, 8};
    case PixelFormat::k16Rgb555: return {BMF_16BPP, 16};
    case PixelFormat::k24Bgr:
    case PixelFormat::k24Rgb: return {BMF_24BPP, 24};
    case PixelFormat::k32Bgrx: return {BMF_32BPP, 32};
  }
  return {0, 0};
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

}  // namespace

Image DeviceLayout(const Image& image, const Palette* palette) {
  const bool direct = image.format == PixelFormat::k16Rgb555 || image.format == PixelFormat::k24Bgr ||
                      image.format == PixelFormat::k24Rgb || image.format == PixelFormat::k32Bgrx;
  if (!direct || palette == nullptr || (palette->mode != PAL_BGR && palette->mode != PAL_RGB)) return image;
  const PixelFormat want = palette->mode == PAL_BGR ? PixelFormat::k24Bgr : PixelFormat::k24Rgb;
  if (image.format == want) return image;
  const FormatInfo f = InfoOf(image.format);
  const std::int64_t rowBytes = (std::int64_t{image.width} * f.bpp + 7) / 8;
  if (image.width <= 0 || image.height <= 0 || !image.pixels || image.stride < rowBytes ||
      static_cast<std::int64_t>(image.pixels->size()) < std::int64_t{image.stride} * image.height) {
    return image;  // refused later, as it is
  }
  Image out = Image::Make(image.width, image.height, want);
  const ULONG srcType = image.format == PixelFormat::k16Rgb555 ? PAL_BITFIELDS
                        : image.format == PixelFormat::k24Rgb   ? PAL_RGB
                                                                : PAL_BGR;
  // 24- and 32-bit sources only move bytes: the two 24-bit orders swap the
  // first and third byte of each pixel, 32-bit BGRX drops the fourth byte.
  const std::size_t step = f.bpp / 8;
  const bool swap = (image.format == PixelFormat::k24Rgb) != (want == PixelFormat::k24Rgb);
  for (LONG y = 0; y < image.height; ++y) {
    const LONG sy = image.bottomUp ? image.height - 1 - y : y;
    const std::uint8_t* src = image.pixels->data() + static_cast<std::size_t>(sy) * image.stride;
    std::uint8_t* dst = out.MutablePixels() + static_cast<std::size_t>(y) * out.stride;
    if (f.bpp == 24 || f.bpp == 32) {
      if (swap) {
        for (LONG x = 0; x < image.width; ++x, src += step, dst += 3) {
          dst[0] = src[2];
          dst[1] = src[1];
          dst[2] = src[0];
        }
      } else {
        for (LONG x = 0; x < image.width; ++x, src += step, dst += 3) {
          dst[0] = src[0];
          dst[1] = src[1];
          dst[2] = src[2];
        }
      }
      continue;
    }
    for (LONG x = 0; x < image.width; ++x) {
      const Rgb c = DecodeColor(ReadPixel(src, f.bpp, x) & 0xFFFFFF, srcType);
      WritePixel(dst, 24, x, EncodeColor(c, palette->mode));
    }
  }
  return out;
}

HSURF BitmapFromImage(const Image& image, SourceColors& colors) {
  const FormatInfo f = InfoOf(image.format);
  if (f.bpp == 0 || image.width <= 0 || image.height <= 0 || !image.pixels) return nullptr;
  const std::int64_t rowBytes = (std::int64_t{image.width} * f.bpp + 7) / 8;
  if (image.stride < rowBytes) return nullptr;
  if (static_cast<std::int64_t>(image.pixels->size()) < std::int64_t{image.stride} * image.height) return nullptr;
  colors = SourceColors{};
  switch (image.format) {
    case PixelFormat::k1Indexed:
    case PixelFormat::k4Indexed:
    case PixelFormat::k8Indexed:
      colors.palType = PAL_INDEXED;
      colors.colors.assign(image.palette.begin(), image.palette.end());
      // Values beyond the palette read as black.
      colors.colors.resize(std::size_t{1} << f.bpp, 0);
      for (ULONG& c : colors.colors) c &= 0xFFFFFF;
      break;
    case PixelFormat::k8Gray:
      colors.palType = PAL_INDEXED;
      for (ULONG i = 0; i < 256; ++i) colors.colors.push_back(RGB(static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i)));
      break;
    case PixelFormat::k16Rgb555: colors.palType = PAL_BITFIELDS; break;
    case PixelFormat::k24Rgb: colors.palType = PAL_RGB; break;
    case PixelFormat::k24Bgr:
    case PixelFormat::k32Bgrx: colors.palType = PAL_BGR; break;
  }
  // The engine never writes into a source bitmap.
  void* bits = const_cast<std::uint8_t*>(image.pixels->data());
  return EngCreateBitmap(SIZEL{image.width, image.height}, image.stride, f.bmf, image.bottomUp ? 0 : BMF_TOPDOWN,
                         bits);
}

std::unique_ptr<BrushObj> MakeBrushObj(Device* device, const qz::engine::Brush& desc) {
  auto b = std::make_unique<BrushObj>();
  b->device = device;
  const Palette* palette = DevicePalette(device);
  switch (desc.kind) {
    case qz::engine::Brush::Kind::kSolid:
      MakeSolid(*b, device, desc.color);
      break;
    case qz::engine::Brush::Kind::kHatch: {
      const ULONG style = desc.hatch < HS_DDI_MAX ? desc.hatch : HS_HORIZONTAL;
      BYTE rows[8 * 4] = {};
      for (int y = 0; y < 8; ++y) rows[y * 4] = kHatches[style][y];
      SourceColors c;
      c.palType = PAL_INDEXED;
      c.colors = {desc.background & 0xFFFFFF, desc.color & 0xFFFFFF};
      SetPattern(*b, OwnedPattern(8, 8, BMF_1BPP, rows, 4), c, palette);
      b->hatch = style;
      break;
    }
    case qz::engine::Brush::Kind::kPattern: {
      SourceColors c;
      const Image image = DeviceLayout(desc.pattern, palette);
      HSURF h = BitmapFromImage(image, c);
      if (h == nullptr) {
        MakeSolid(*b, device, desc.color);  // an unusable pattern paints its fallback colour
        break;
      }
      b->keep = image.pixels;
      SetPattern(*b, h, c, palette);
      break;
    }
  }
  return b;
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
