// Raster drawing: bit-block transfers with ternary raster operations,
// stretching, device-independent pixels through logical palettes, clip
// rectangles, focus rectangles, blended pixels and the screen's palette mode.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "qz/gdi_draw.h"

namespace qz::gdi::detail {

namespace {

constexpr RECTL kNoLimit{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30};

struct Palette : Object {
  Palette() : Object(Kind::kPalette) {}
  std::vector<PALETTEENTRY> entries;
};

struct Region : Object {
  Region() : Object(Kind::kRegion) {}
  RECTL rect{0, 0, 0, 0};
};

std::atomic<bool> paletteDisplay{false};

Dc* DrawingDc(HDC handle) {
  Dc* dc = Lookup<Dc>(handle, Kind::kDc);
  return dc != nullptr && dc->type == DcType::kMemory && dc->bitmap != nullptr ? dc : nullptr;
}

// One byte of a ternary raster operation: bit (p << 2 | s << 1 | d) of the
// operation index gives the result for those input bits.
std::uint8_t Rop3(std::uint8_t index, std::uint8_t p, std::uint8_t s, std::uint8_t d) {
  switch (index) {  // the common ones directly
    case 0xCC: return s;
    case 0xEE: return s | d;
    case 0x88: return s & d;
    case 0x66: return s ^ d;
    case 0xF0: return p;
    case 0x55: return static_cast<std::uint8_t>(~d);
    case 0x00: return 0;
    case 0xFF: return 0xFF;
    default: break;
  }
  std::uint8_t out = 0;
  for (int k = 0; k < 8; ++k) {
    if (((index >> k) & 1) == 0) continue;
    const std::uint8_t tp = (k & 4) ? p : static_cast<std::uint8_t>(~p);
    const std::uint8_t ts = (k & 2) ? s : static_cast<std::uint8_t>(~s);
    const std::uint8_t td = (k & 1) ? d : static_cast<std::uint8_t>(~d);
    out |= static_cast<std::uint8_t>(tp & ts & td);
  }
  return out;
}

bool UsesSource(std::uint8_t index) { return ((index >> 2) & 0x33) != (index & 0x33); }

bool Inside(const Bitmap& b, std::int64_t x, std::int64_t y) {
  return x >= 0 && y >= 0 && x < b.width && y < b.height && x >= b.limit.left && x < b.limit.right &&
         y >= b.limit.top && y < b.limit.bottom;
}

bool BitAt(const Bitmap& b, LONG x, LONG y) { return ((b.Row(y)[x >> 3] >> (7 - (x & 7))) & 1) != 0; }

void SetBit(Bitmap& b, LONG x, LONG y, bool on) {
  std::uint8_t& byte = b.Row(y)[x >> 3];
  const std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> (x & 7));
  byte = static_cast<std::uint8_t>(on ? byte | mask : byte & ~mask);
}

// The colour a destination pixel is combined in: 24 bits (colour) or one bit
// spread over the three channels (one-bit).
COLORREF ReadDest(const Bitmap& b, LONG x, LONG y) {
  if (b.bpp == 1) return BitAt(b, x, y) ? 0xFFFFFFu : 0u;
  return PixelColor(b, x, y);
}

void WriteDest(Bitmap& b, LONG x, LONG y, COLORREF c) {
  if (b.bpp == 1) {
    SetBit(b, x, y, (c & 1u) != 0);
    return;
  }
  std::uint8_t* p = b.Row(y) + static_cast<std::size_t>(x) * static_cast<std::size_t>(b.bpp / 8);
  p[0] = GetBValue(c);
  p[1] = GetGValue(c);
  p[2] = GetRValue(c);
}

// A source pixel in the destination's terms (the colour rules of gdi_draw.h).
COLORREF ConvertSource(const Bitmap& src, const Dc& srcDc, LONG x, LONG y, const Bitmap& dst, const Dc& dstDc) {
  if (src.bpp == 1) {
    const bool one = BitAt(src, x, y);
    if (dst.bpp == 1) return one ? 0xFFFFFFu : 0u;
    return one ? dstDc.bkColor : dstDc.textColor;
  }
  const COLORREF c = PixelColor(src, x, y);
  if (dst.bpp == 1) return c == srcDc.bkColor ? 0xFFFFFFu : 0u;
  return c;
}

COLORREF PatternFor(const Dc& dc, const Bitmap& dst) {
  const COLORREF c = dc.brush != nullptr && !dc.brush->null ? dc.brush->color : RGB(255, 255, 255);
  if (dst.bpp == 1) return PaletteIndex(dst, c) == 1 ? 0xFFFFFFu : 0u;
  return c;
}

COLORREF Combine(std::uint8_t index, COLORREF p, COLORREF s, COLORREF d) {
  return RGB(Rop3(index, GetRValue(p), GetRValue(s), GetRValue(d)), Rop3(index, GetGValue(p), GetGValue(s), GetGValue(d)),
             Rop3(index, GetBValue(p), GetBValue(s), GetBValue(d)));
}

// The shared body of BitBlt and StretchBlt: device rectangles, nearest source
// pixel for each destination pixel.
BOOL Transfer(HDC destHandle, int x, int y, int width, int height, HDC sourceHandle, int sx, int sy, int sw, int sh,
              DWORD rop) {
  const std::uint8_t index = static_cast<std::uint8_t>((rop >> 16) & 0xFF);
  std::lock_guard lock(TableMutex());
  Object* od = Find(destHandle);
  if (od == nullptr || od->kind != Kind::kDc) return FALSE;
  Dc& dst = *static_cast<Dc*>(od);
  if (dst.type != DcType::kMemory || dst.bitmap == nullptr) return FALSE;
  Dc* src = nullptr;
  if (UsesSource(index)) {
    Object* os = Find(sourceHandle);
    if (os == nullptr || os->kind != Kind::kDc) return FALSE;
    src = static_cast<Dc*>(os);
    if (src->type != DcType::kMemory || src->bitmap == nullptr) return FALSE;
  }
  Bitmap& db = *dst.bitmap;
  if (db.stock) return TRUE;
  // Destination corners on the device.
  const LONG dx0 = RoundToLong(dst.DeviceX(x)), dy0 = RoundToLong(dst.DeviceY(y));
  const LONG dx1 = RoundToLong(dst.DeviceX(static_cast<double>(x) + width));
  const LONG dy1 = RoundToLong(dst.DeviceY(static_cast<double>(y) + height));
  const bool mirrorX = (dx1 < dx0) != (sw < 0), mirrorY = (dy1 < dy0) != (sh < 0);
  // A negative extent runs from the start point backwards, the start point
  // included.
  const LONG left = dx1 >= dx0 ? dx0 : dx1 + 1, right = dx1 >= dx0 ? dx1 : dx0 + 1;
  const LONG top = dy1 >= dy0 ? dy0 : dy1 + 1, bottom = dy1 >= dy0 ? dy1 : dy0 + 1;
  if (left == right || top == bottom) return TRUE;
  double sLeft = 0, sTop = 0, sWidth = 0, sHeight = 0;
  if (src != nullptr) {
    const double a = src->DeviceX(sx), b = src->DeviceX(static_cast<double>(sx) + sw);
    const double c = src->DeviceY(sy), d = src->DeviceY(static_cast<double>(sy) + sh);
    sLeft = std::min(a, b);
    sTop = std::min(c, d);
    sWidth = std::abs(b - a);
    sHeight = std::abs(d - c);
    if (sWidth == 0 || sHeight == 0) return TRUE;
  }
  const RECTL area = Intersect(Intersect(RECTL{left, top, right, bottom}, RECTL{0, 0, db.width, db.height}), db.limit);
  const COLORREF pattern = PatternFor(dst, db);
  for (LONG py = area.top; py < area.bottom; ++py) {
    LONG syPix = 0;
    if (src != nullptr) {
      const double f = (py - top + 0.5) / (bottom - top);
      const double v = mirrorY ? 1.0 - f : f;
      syPix = static_cast<LONG>(std::floor(sTop + v * sHeight));
    }
    for (LONG px = area.left; px < area.right; ++px) {
      COLORREF s = 0;
      if (src != nullptr) {
        const double f = (px - left + 0.5) / (right - left);
        const double v = mirrorX ? 1.0 - f : f;
        const LONG sxPix = static_cast<LONG>(std::floor(sLeft + v * sWidth));
        const Bitmap& sb = *src->bitmap;
        // Source pixels outside the source bitmap leave the destination alone.
        if (sxPix < 0 || syPix < 0 || sxPix >= sb.width || syPix >= sb.height) continue;
        s = ConvertSource(sb, *src, sxPix, syPix, db, dst);
      }
      const COLORREF d = ReadDest(db, px, py);
      WriteDest(db, px, py, Combine(index, pattern, s, d));
    }
  }
  return TRUE;
}

}  // namespace

void ApplyClip(Dc& dc) {
  if (dc.bitmap == nullptr || dc.bitmap->stock) return;
  dc.bitmap->limit = dc.hasClip ? dc.clip : kNoLimit;
}

void ClearClip(Bitmap& bitmap) {
  if (!bitmap.stock) bitmap.limit = kNoLimit;
}

}  // namespace qz::gdi::detail

using namespace qz::gdi::detail;

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
  return Transfer(dest, x, y, width, height, source, sx, sy, width, height, rop);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                DWORD rop) {
  return Transfer(dest, x, y, width, height, source, sx, sy, sw, sh, rop);
}

int SetStretchBltMode(HDC handle, int mode) {
  Dc* dc = Lookup<Dc>(handle, Kind::kDc);
  if (dc == nullptr || mode < static_cast<int>(BLACKONWHITE) || mode > static_cast<int>(HALFTONE)) return 0;
  const int previous = dc->stretchMode;
  dc->stretchMode = mode;
  return previous;
}

int GetStretchBltMode(HDC handle) {
  Dc* dc = Lookup<Dc>(handle, Kind::kDc);
  return dc != nullptr ? dc->stretchMode : 0;
}

int StretchDIBits(HDC handle, int x, int y, int width, int height, int sx, int sy, int sw, int sh, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop) {
  if (bits == nullptr || info == nullptr) return 0;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  const int bpp = h.biBitCount;
  if (h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0 ||
      (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) || h.biSize < sizeof(BITMAPINFOHEADER)) {
    return 0;
  }
  if (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS) return 0;
  const std::int64_t rows = std::llabs(static_cast<std::int64_t>(h.biHeight));
  const std::int64_t stride = (static_cast<std::int64_t>(h.biWidth) * bpp + 31) / 32 * 4;
  const bool bottomUp = h.biHeight > 0;
  // The colour table as colours.
  std::vector<COLORREF> table;
  if (bpp <= 8) {
    const std::size_t n = h.biClrUsed != 0 ? std::min<std::size_t>(h.biClrUsed, std::size_t{1} << bpp)
                                           : std::size_t{1} << bpp;
    const auto* raw = reinterpret_cast<const std::uint8_t*>(info) + h.biSize;
    table.resize(std::size_t{1} << bpp, 0);
    std::vector<PALETTEENTRY> palette;
    if (usage == DIB_PAL_COLORS) {
      std::lock_guard lock(TableMutex());
      Object* o = Find(handle);
      if (o == nullptr || o->kind != Kind::kDc) return 0;
      const Object* pal = static_cast<Dc*>(o)->palette;
      if (pal != nullptr) palette = static_cast<const Palette*>(pal)->entries;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (usage == DIB_RGB_COLORS) {
        const std::uint8_t* q = raw + 4 * i;
        table[i] = RGB(q[2], q[1], q[0]);
      } else {
        const std::size_t at = static_cast<std::size_t>(raw[2 * i]) | (static_cast<std::size_t>(raw[2 * i + 1]) << 8);
        table[i] = at < palette.size() ? RGB(palette[at].peRed, palette[at].peGreen, palette[at].peBlue) : 0;
      }
    }
  }
  // Draws through a temporary 24-bit bitmap of the source rectangle.
  if (sw == 0 || sh == 0) return 0;
  const std::int64_t left = std::min<std::int64_t>(sx, static_cast<std::int64_t>(sx) + sw);
  const std::int64_t bottomRow = std::min<std::int64_t>(sy, static_cast<std::int64_t>(sy) + sh);
  const std::int64_t w = std::llabs(static_cast<std::int64_t>(sw)), hgt = std::llabs(static_cast<std::int64_t>(sh));
  if (w > (1 << 15) || hgt > (1 << 15)) return 0;
  BITMAPINFO tmpInfo{};
  tmpInfo.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  tmpInfo.bmiHeader.biWidth = static_cast<LONG>(w);
  tmpInfo.bmiHeader.biHeight = -static_cast<LONG>(hgt);
  tmpInfo.bmiHeader.biPlanes = 1;
  tmpInfo.bmiHeader.biBitCount = 24;
  void* tmpBits = nullptr;
  HBITMAP tmp = CreateDIBSection(nullptr, &tmpInfo, DIB_RGB_COLORS, &tmpBits, nullptr, 0);
  if (tmp == nullptr) return 0;
  const auto* src = static_cast<const std::uint8_t*>(bits);
  const std::int64_t tmpStride = (w * 24 + 31) / 32 * 4;
  auto* out = static_cast<std::uint8_t*>(tmpBits);
  for (std::int64_t ty = 0; ty < hgt; ++ty) {
    // Row ty of the rectangle from its top; source rows counted from the bottom
    // of a bottom-up image.
    const std::int64_t fromBottom = bottomRow + (hgt - 1 - ty);
    const std::int64_t memRow = bottomUp ? fromBottom : bottomRow + ty;
    for (std::int64_t tx = 0; tx < w; ++tx) {
      const std::int64_t px = left + tx;
      COLORREF c = RGB(255, 255, 255);
      if (px >= 0 && px < h.biWidth && memRow >= 0 && memRow < rows) {
        const std::uint8_t* row = src + memRow * stride;
        switch (bpp) {
          case 1: c = table[(row[px >> 3] >> (7 - (px & 7))) & 1]; break;
          case 4: c = table[(row[px >> 1] >> ((px & 1) ? 0 : 4)) & 0xF]; break;
          case 8: c = table[row[px]]; break;
          default: {
            const std::uint8_t* p = row + px * (bpp / 8);
            c = RGB(p[2], p[1], p[0]);
          }
        }
      }
      std::uint8_t* q = out + ty * tmpStride + tx * 3;
      q[0] = GetBValue(c);
      q[1] = GetGValue(c);
      q[2] = GetRValue(c);
    }
  }
  HDC tmpDc = CreateCompatibleDC(nullptr);
  SelectObject(tmpDc, tmp);
  const bool flipX = sw < 0, flipY = sh < 0;
  const BOOL ok = StretchBlt(handle, x, y, width, height, tmpDc, flipX ? static_cast<int>(w) : 0,
                             flipY ? static_cast<int>(hgt) : 0, flipX ? -static_cast<int>(w) : static_cast<int>(w),
                             flipY ? -static_cast<int>(hgt) : static_cast<int>(hgt), rop);
  DeleteDC(tmpDc);
  DeleteObject(tmp);
  return ok ? static_cast<int>(hgt) : 0;
}

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  if (palette == nullptr || palette->palNumEntries == 0) return nullptr;
  auto p = std::make_unique<Palette>();
  p->entries.resize(palette->palNumEntries);
  // The entries follow the header in the caller's memory.
  std::memcpy(p->entries.data(), palette->palPalEntry, p->entries.size() * sizeof(PALETTEENTRY));
  return reinterpret_cast<HPALETTE>(Adopt(std::move(p)));
}

HPALETTE SelectPalette(HDC handle, HPALETTE palette, BOOL /*forceBackground*/) {
  std::lock_guard lock(TableMutex());
  Object* od = Find(handle);
  Object* op = Find(palette);
  if (od == nullptr || od->kind != Kind::kDc || op == nullptr || op->kind != Kind::kPalette) return nullptr;
  Dc& dc = *static_cast<Dc*>(od);
  Object* previous = dc.palette;
  if (previous != nullptr) --previous->selections;
  dc.palette = op;
  ++op->selections;
  return reinterpret_cast<HPALETTE>(previous);
}

UINT RealizePalette(HDC handle) {
  std::lock_guard lock(TableMutex());
  Object* od = Find(handle);
  if (od == nullptr || od->kind != Kind::kDc) return GDI_ERROR;
  const Object* p = static_cast<Dc*>(od)->palette;
  return p != nullptr ? static_cast<UINT>(static_cast<const Palette*>(p)->entries.size()) : 0;
}

UINT GetPaletteEntries(HPALETTE handle, UINT start, UINT count, PALETTEENTRY* entries) {
  std::lock_guard lock(TableMutex());
  Object* o = Find(handle);
  if (o == nullptr || o->kind != Kind::kPalette) return 0;
  const auto& e = static_cast<Palette*>(o)->entries;
  if (entries == nullptr) return static_cast<UINT>(e.size());
  if (start >= e.size()) return 0;
  const UINT n = std::min<UINT>(count, static_cast<UINT>(e.size()) - start);
  std::copy_n(e.begin() + start, n, entries);
  return n;
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  auto r = std::make_unique<Region>();
  r->rect = {std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  return reinterpret_cast<HRGN>(Adopt(std::move(r)));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
  return rect != nullptr ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

int SelectClipRgn(HDC handle, HRGN region) {
  std::lock_guard lock(TableMutex());
  Object* od = Find(handle);
  if (od == nullptr || od->kind != Kind::kDc) return RGN_ERROR;
  Dc& dc = *static_cast<Dc*>(od);
  if (region == nullptr) {
    dc.hasClip = false;
    ApplyClip(dc);
    return SIMPLEREGION;
  }
  Object* orgn = Find(region);
  if (orgn == nullptr || orgn->kind != Kind::kRegion) return RGN_ERROR;
  // The region is in device units; the context keeps its own copy.
  dc.hasClip = true;
  dc.clip = static_cast<Region*>(orgn)->rect;
  ApplyClip(dc);
  return IsEmpty(dc.clip) ? NULLREGION : SIMPLEREGION;
}

int IntersectClipRect(HDC handle, int left, int top, int right, int bottom) {
  std::lock_guard lock(TableMutex());
  Object* od = Find(handle);
  if (od == nullptr || od->kind != Kind::kDc) return RGN_ERROR;
  Dc& dc = *static_cast<Dc*>(od);
  const RECTL r = DeviceRect(dc, RECT{left, top, right, bottom});
  dc.clip = dc.hasClip ? Intersect(dc.clip, r) : r;
  dc.hasClip = true;
  ApplyClip(dc);
  return IsEmpty(dc.clip) ? NULLREGION : SIMPLEREGION;
}

int GetClipBox(HDC handle, RECT* rect) {
  Dc* dc = Lookup<Dc>(handle, Kind::kDc);
  if (dc == nullptr || rect == nullptr) return RGN_ERROR;
  RECTL all{0, 0, 0, 0};
  if (dc->bitmap != nullptr) all = {0, 0, dc->bitmap->width, dc->bitmap->height};
  *rect = dc->hasClip ? Intersect(all, dc->clip) : all;
  return IsEmpty(*rect) ? NULLREGION : SIMPLEREGION;
}

BOOL DrawFocusRect(HDC handle, const RECT* rect) {
  Dc* dc = DrawingDc(handle);
  if (dc == nullptr || rect == nullptr) return FALSE;
  Bitmap& b = *dc->bitmap;
  if (b.stock) return TRUE;
  const RECTL r = DeviceRect(*dc, *rect);
  if (IsEmpty(r)) return TRUE;
  auto invert = [&](LONG x, LONG y) {
    if (!Inside(b, x, y)) return;
    WriteDest(b, x, y, ReadDest(b, x, y) ^ 0xFFFFFFu);
  };
  // Every other pixel, counted clockwise along the border from the top-left
  // corner.
  std::int64_t n = 0;
  auto step = [&](LONG x, LONG y) {
    if ((n++ & 1) == 0) invert(x, y);
  };
  for (LONG x = r.left; x < r.right; ++x) step(x, r.top);
  if (r.bottom - r.top > 1) {
    for (LONG y = r.top + 1; y < r.bottom; ++y) step(r.right - 1, y);
    if (r.right - r.left > 1) {
      for (LONG x = r.right - 2; x >= r.left; --x) step(x, r.bottom - 1);
      for (LONG y = r.bottom - 2; y > r.top; --y) step(r.left, y);
    }
  }
  return TRUE;
}

int GetObjectW(HGDIOBJ object, int size, void* out) {
  Bitmap* b = Lookup<Bitmap>(object, Kind::kBitmap);
  if (b == nullptr) return 0;
  if (out == nullptr) return static_cast<int>(sizeof(BITMAP));
  if (size < static_cast<int>(sizeof(BITMAP))) return 0;
  BITMAP bm{};
  bm.bmType = 0;
  bm.bmWidth = b->width;
  bm.bmHeight = b->height;
  bm.bmWidthBytes = static_cast<LONG>(b->stride);
  bm.bmPlanes = 1;
  bm.bmBitsPixel = static_cast<WORD>(b->bpp);
  bm.bmBits = b->pixels.data();
  std::memcpy(out, &bm, sizeof bm);
  return static_cast<int>(sizeof bm);
}

bool qz::gdi::DrawPixelsBlended(HDC handle, int x, int y, int width, int height, const std::uint8_t* bgra) {
  Dc* dc = DrawingDc(handle);
  if (dc == nullptr || bgra == nullptr || width <= 0 || height <= 0) return false;
  Bitmap& b = *dc->bitmap;
  if (b.stock) return true;
  const LONG ox = RoundToLong(dc->DeviceX(x)), oy = RoundToLong(dc->DeviceY(y));
  for (int j = 0; j < height; ++j) {
    for (int i = 0; i < width; ++i) {
      const std::uint8_t* p = bgra + (static_cast<std::size_t>(j) * width + i) * 4;
      const std::int64_t px = std::int64_t{ox} + i, py = std::int64_t{oy} + j;
      if (p[3] == 0 || !Inside(b, px, py)) continue;
      const COLORREF d = PixelColor(b, static_cast<LONG>(px), static_cast<LONG>(py));
      auto mix = [&](int s, int dv) { return static_cast<BYTE>((s * p[3] + dv * (255 - p[3]) + 127) / 255); };
      PutPixel(b, px, py, RGB(mix(p[2], GetRValue(d)), mix(p[1], GetGValue(d)), mix(p[0], GetBValue(d))));
    }
  }
  return true;
}

void qz::gdi::SetPaletteDisplay(bool palette) { paletteDisplay = palette; }
bool qz::gdi::PaletteDisplay() { return paletteDisplay; }
