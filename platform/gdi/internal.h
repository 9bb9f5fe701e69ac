// The objects behind the handles of qz/gdi.h and the functions the files of
// the library share.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "qz/fonts.h"
#include "qz/gdi.h"

namespace qz::gdi::detail {

enum class Kind : std::uint8_t { kDc = 1, kBitmap, kFont, kBrush, kPen, kPalette, kRegion };

struct Object {
  explicit Object(Kind k) : kind(k) {}
  virtual ~Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  const Kind kind;
  bool stock = false;  // lives for the whole process; DeleteObject leaves it
  int selections = 0;  // contexts that hold it
};

// Pixels of 1, 24 or 32 bits; rows padded to 32 bits and stored top row first
// unless bottomUp.
struct Bitmap : Object {
  Bitmap() : Object(Kind::kBitmap) {}
  LONG width = 0;
  LONG height = 0;
  int bpp = 1;
  bool bottomUp = false;
  std::size_t stride = 0;
  std::vector<std::uint8_t> pixels;
  RGBQUAD palette[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};  // one-bit bitmaps
  // The clip rectangle of the context that holds the bitmap (raster.cpp).
  RECTL limit{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30};

  std::uint8_t* Row(LONG y) { return pixels.data() + static_cast<std::size_t>(bottomUp ? height - 1 - y : y) * stride; }
  const std::uint8_t* Row(LONG y) const {
    return pixels.data() + static_cast<std::size_t>(bottomUp ? height - 1 - y : y) * stride;
  }
};

struct Font : Object {
  Font() : Object(Kind::kFont) {}
  LOGFONTW lf{};
  ULONG serial = 0;  // distinct for every font object ever made
};

struct Brush : Object {
  Brush() : Object(Kind::kBrush) {}
  COLORREF color = 0;
  bool null = false;
};

struct Pen : Object {
  Pen() : Object(Kind::kPen) {}
  COLORREF color = 0;
  bool null = false;
};

enum class DcType { kPrinter, kDisplay, kMemory };

struct Dc : Object {
  Dc() : Object(Kind::kDc) {}
  DcType type = DcType::kMemory;
  LONG dpiX = 96;
  LONG dpiY = 96;
  int deviceBpp = 24;
  bool printerCompatible = false;  // a memory context made from a printer's
  Bitmap* bitmap = nullptr;        // memory contexts
  Font* font = nullptr;
  Brush* brush = nullptr;
  Pen* pen = nullptr;
  int mapMode = MM_TEXT;
  POINT windowOrg{0, 0};
  SIZE windowExt{1, 1};
  POINT viewportOrg{0, 0};
  SIZE viewportExt{1, 1};
  COLORREF textColor = RGB(0, 0, 0);
  COLORREF bkColor = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  UINT align = TA_LEFT | TA_TOP;
  POINT current{0, 0};
  // The selected font as realised for the device.
  ULONG realizedSerial = 0;
  LONG realizedHeight = 0;
  std::shared_ptr<FontInstance> realized;
  // Clip rectangle in device pixels, stretch mode and logical palette
  // (raster.cpp).
  bool hasClip = false;
  RECTL clip{0, 0, 0, 0};
  int stretchMode = BLACKONWHITE;
  Object* palette = nullptr;

  double ScaleX() const { return static_cast<double>(viewportExt.cx) / windowExt.cx; }
  double ScaleY() const { return static_cast<double>(viewportExt.cy) / windowExt.cy; }
  double DeviceX(double x) const { return (x - windowOrg.x) * ScaleX() + viewportOrg.x; }
  double DeviceY(double y) const { return (y - windowOrg.y) * ScaleY() + viewportOrg.y; }
};

// The handle table. Every object is owned by it from creation to deletion.
std::mutex& TableMutex();
void* Adopt(std::unique_ptr<Object> object);  // the handle
// The object behind a handle when it is live and of that kind, else null.
Object* Find(const void* handle);  // with TableMutex held
template <class T>
T* Lookup(const void* handle, Kind kind) {
  std::lock_guard lock(TableMutex());
  Object* o = Find(handle);
  return o != nullptr && o->kind == kind ? static_cast<T*>(o) : nullptr;
}
void Destroy(Object* object);  // with TableMutex held

// Keeps the clip of `dc` on the bitmap it holds (raster.cpp).
void ApplyClip(Dc& dc);
void ClearClip(Bitmap& bitmap);

// Stock objects (made on first use).
Bitmap* StockBitmap();
Font* StockFont(int index);
Brush* StockBrush(int index);
Pen* StockPen(int index);

// Pixels. All of them clip to the bitmap and write nothing outside it; a
// stock bitmap is never written.
// The palette entry a colour takes: an exact match, else the nearest.
int NearestIndex(const RGBQUAD* palette, COLORREF color);
int PaletteIndex(const Bitmap& bitmap, COLORREF color);
void FillSpan(Bitmap& bitmap, LONG y, std::int64_t x0, std::int64_t x1, COLORREF color);
void FillRectangle(Bitmap& bitmap, const RECTL& rect, COLORREF color);
void PutPixel(Bitmap& bitmap, std::int64_t x, std::int64_t y, COLORREF color);
COLORREF PixelColor(const Bitmap& bitmap, LONG x, LONG y);
// Sets the glyph pixels of a run that lie inside `clip` to `color`.
void DrawGlyphs(Bitmap& bitmap, const GlyphRun& run, const RECTL& clip, COLORREF color);

RECTL Intersect(const RECTL& a, const RECTL& b);
bool IsEmpty(const RECTL& r);
// A logical rectangle on the device, ordered.
RECTL DeviceRect(const Dc& dc, const RECT& r);
LONG RoundToLong(double v);

}  // namespace qz::gdi::detail
