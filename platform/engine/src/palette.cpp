// Palettes and colour translation.
#include <algorithm>
#include <new>

#include "internal.h"

using namespace qz::engine::detail;

namespace qz::engine::detail {

Palette* PaletteFromHandle(HPALETTE hpal) { return Lookup<Palette>(hpal, Kind::kPalette); }

Rgb DecodeColor(ULONG v, ULONG palType) {
  switch (palType) {
    case PAL_BGR:
      return {static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v)};
    case PAL_BITFIELDS: {
      auto expand = [](ULONG c) { return static_cast<BYTE>((c << 3) | (c >> 2)); };
      return {expand((v >> 10) & 31), expand((v >> 5) & 31), expand(v & 31)};
    }
    default:  // PAL_RGB, and values of unknown meaning read as colours
      return {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16)};
  }
}

ULONG EncodeColor(Rgb c, ULONG palType) {
  switch (palType) {
    case PAL_BGR: return (ULONG{c.r} << 16) | (ULONG{c.g} << 8) | c.b;
    case PAL_BITFIELDS:
      return (static_cast<ULONG>(c.r >> 3) << 10) | (static_cast<ULONG>(c.g >> 3) << 5) | static_cast<ULONG>(c.b >> 3);
    default: return ULONG{c.r} | (ULONG{c.g} << 8) | (ULONG{c.b} << 16);
  }
}

ULONG NearestIndex(Rgb c, const ULONG* entries, ULONG count) {
  ULONG best = 0;
  long bestDistance = -1;
  for (ULONG i = 0; i < count; ++i) {
    const Rgb e = RgbOfColorref(entries[i]);
    const long dr = long{c.r} - e.r, dg = long{c.g} - e.g, db = long{c.b} - e.b;
    const long d = dr * dr + dg * dg + db * db;
    if (d == 0) return i;
    if (bestDistance < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return best;
}

ULONG DeviceColor(COLORREF color, const Palette* palette) {
  if (palette == nullptr) return color & 0xFFFFFF;
  const Rgb rgb = RgbOfColorref(color);
  if (palette->mode == PAL_INDEXED) {
    return NearestIndex(rgb, palette->colors.data(), static_cast<ULONG>(palette->colors.size()));
  }
  return EncodeColor(rgb, palette->mode);
}

Xlate::Xlate() { Register(this, Kind::kXlate); }
Xlate::~Xlate() { Unregister(this); }

void BuildXlate(Xlate& out, const SourceColors& src, const Palette* dst) {
  const ULONG dstMode = dst != nullptr ? dst->mode : PAL_RGB;
  out.xo = XLATEOBJ{};
  out.table.clear();
  out.dstColors.clear();
  out.srcColors.clear();
  out.xo.iSrcType = static_cast<USHORT>(src.palType);
  out.xo.iDstType = static_cast<USHORT>(dstMode);
  if (src.palType == PAL_INDEXED) {
    out.srcColors = src.colors;
    out.table.reserve(src.colors.size());
    for (ULONG c : src.colors) out.table.push_back(DeviceColor(c, dst));
    out.xo.flXlate = XO_TABLE;
    out.xo.cEntries = static_cast<ULONG>(out.table.size());
    out.xo.pulXlate = out.table.data();
    return;
  }
  if (dstMode == PAL_INDEXED) {
    out.dstColors = dst->colors;
    out.xo.flXlate = out.dstColors.size() == 2 ? XO_TO_MONO : 0;
    out.xo.cEntries = static_cast<ULONG>(out.dstColors.size());
    out.xo.pulXlate = out.dstColors.data();
    return;
  }
  if (dstMode == src.palType) out.xo.flXlate = XO_TRIVIAL;
}

SourceRgbReader::SourceRgbReader(XLATEOBJ* p) : pxlo(p), xlate(Lookup<Xlate>(p, Kind::kXlate)) {}

Rgb SourceRgbReader::operator()(ULONG value) const {
  if (const Xlate* x = xlate) {
    if (x->xo.iSrcType == PAL_INDEXED) {
      return value < x->srcColors.size() ? RgbOfColorref(x->srcColors[value]) : Rgb{0, 0, 0};
    }
    return DecodeColor(value, x->xo.iSrcType);
  }
  if (pxlo != nullptr && (pxlo->flXlate & XO_TABLE)) {
    return DecodeColor(XLATEOBJ_iXlate(pxlo, value), pxlo->iDstType);
  }
  if (pxlo != nullptr && !(pxlo->flXlate & XO_TRIVIAL) && pxlo->iSrcType != 0) {
    return DecodeColor(value, pxlo->iSrcType);
  }
  return DecodeColor(value, PAL_BGR);
}

}  // namespace qz::engine::detail

HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed, FLONG flGreen,
                          FLONG flBlue) {
  if (iMode != PAL_INDEXED && iMode != PAL_BITFIELDS && iMode != PAL_RGB && iMode != PAL_BGR) return nullptr;
  if (iMode == PAL_INDEXED && (cColors == 0 || cColors > 65536 || pulColors == nullptr)) return nullptr;
  auto* p = new (std::nothrow) Palette;
  if (p == nullptr) return nullptr;
  p->mode = iMode;
  if (iMode == PAL_INDEXED) {
    p->colors.assign(pulColors, pulColors + cColors);
    for (ULONG& c : p->colors) c &= 0xFFFFFF;
  }
  p->red = flRed;
  p->green = flGreen;
  p->blue = flBlue;
  Register(p, Kind::kPalette);
  return reinterpret_cast<HPALETTE>(p);
}

BOOL EngDeletePalette(HPALETTE hpal) {
  Palette* p = PaletteFromHandle(hpal);
  if (p == nullptr) return FALSE;
  Unregister(p);
  delete p;
  return TRUE;
}

ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor) {
  if (pxlo == nullptr || (pxlo->flXlate & XO_TRIVIAL)) return iColor;
  if (pxlo->flXlate & XO_TABLE) {
    return (pxlo->pulXlate != nullptr && iColor < pxlo->cEntries) ? pxlo->pulXlate[iColor] : 0;
  }
  const Rgb rgb = DecodeColor(iColor, pxlo->iSrcType);
  if (pxlo->iDstType == PAL_INDEXED) {
    if (pxlo->pulXlate == nullptr || pxlo->cEntries == 0) return Luminance(rgb) >= 128 ? 1 : 0;
    return NearestIndex(rgb, pxlo->pulXlate, pxlo->cEntries);
  }
  return EncodeColor(rgb, pxlo->iDstType);
}

ULONG XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal) {
  const Xlate* x = Lookup<Xlate>(pxlo, Kind::kXlate);
  if (x == nullptr) return 0;
  const std::vector<ULONG>& colors = iPal == XO_SRCPALETTE ? x->srcColors : x->dstColors;
  if (pPal == nullptr) return static_cast<ULONG>(colors.size());
  const ULONG n = std::min<ULONG>(cPal, static_cast<ULONG>(colors.size()));
  std::copy_n(colors.begin(), n, pPal);
  return n;
}
