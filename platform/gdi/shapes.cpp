// Rectangles and lines for the small previews of the settings sheets.
#include <algorithm>
#include <cstdlib>

#include "internal.h"

using namespace qz::gdi::detail;

namespace {

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// A one-pixel line from (x0, y0) up to, not including, (x1, y1): one pixel per
// step of the major axis, the minor coordinate rounded (halves round up).
// Only the steps that land inside the bitmap are visited.
void DrawLine(Bitmap& b, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, COLORREF color) {
  const std::int64_t dx = x1 - x0, dy = y1 - y0;
  const bool xMajor = std::llabs(dx) >= std::llabs(dy);
  const std::int64_t n = xMajor ? std::llabs(dx) : std::llabs(dy);
  if (n == 0) return;
  const std::int64_t start = xMajor ? x0 : y0;
  const std::int64_t step = (xMajor ? dx : dy) > 0 ? 1 : -1;
  const std::int64_t limit = xMajor ? b.width : b.height;
  // Steps i whose major coordinate start + i * step lies in 0..limit-1.
  std::int64_t first = 0, last = n;  // half-open
  if (step > 0) {
    first = std::max<std::int64_t>(first, -start);
    last = std::min<std::int64_t>(last, limit - start);
  } else {
    first = std::max<std::int64_t>(first, start - limit + 1);
    last = std::min<std::int64_t>(last, start + 1);
  }
  const std::int64_t minorDelta = xMajor ? dy : dx;
  const std::int64_t minorStart = xMajor ? y0 : x0;
  for (std::int64_t i = first; i < last; ++i) {
    const std::int64_t major = start + i * step;
    const std::int64_t minor = minorStart + FloorDiv(2 * i * minorDelta + n, 2 * n);
    if (xMajor) {
      PutPixel(b, major, minor, color);
    } else {
      PutPixel(b, minor, major, color);
    }
  }
}

Dc* DrawingDc(HDC handle) {
  Dc* dc = Lookup<Dc>(handle, Kind::kDc);
  return dc != nullptr && dc->type == DcType::kMemory ? dc : nullptr;
}

}  // namespace

int FillRect(HDC handle, const RECT* rect, HBRUSH brush) {
  Dc* dc = DrawingDc(handle);
  Brush* b = Lookup<Brush>(brush, Kind::kBrush);
  if (dc == nullptr || rect == nullptr || b == nullptr) return 0;
  if (!b->null) FillRectangle(*dc->bitmap, DeviceRect(*dc, *rect), b->color);
  return 1;
}

BOOL Rectangle(HDC handle, int left, int top, int right, int bottom) {
  Dc* dc = DrawingDc(handle);
  if (dc == nullptr) return FALSE;
  const RECTL r = DeviceRect(*dc, RECT{left, top, right, bottom});
  Bitmap& bitmap = *dc->bitmap;
  if (dc->pen->null) {
    if (!dc->brush->null) FillRectangle(bitmap, {r.left, r.top, r.right - 1, r.bottom - 1}, dc->brush->color);
    return TRUE;
  }
  if (!dc->brush->null) FillRectangle(bitmap, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, dc->brush->color);
  if (IsEmpty(r)) return TRUE;
  const COLORREF pen = dc->pen->color;
  FillRectangle(bitmap, {r.left, r.top, r.right, r.top + 1}, pen);
  FillRectangle(bitmap, {r.left, r.bottom - 1, r.right, r.bottom}, pen);
  FillRectangle(bitmap, {r.left, r.top, r.left + 1, r.bottom}, pen);
  FillRectangle(bitmap, {r.right - 1, r.top, r.right, r.bottom}, pen);
  return TRUE;
}

BOOL LineTo(HDC handle, int x, int y) {
  Dc* dc = DrawingDc(handle);
  if (dc == nullptr) return FALSE;
  if (!dc->pen->null) {
    DrawLine(*dc->bitmap, RoundToLong(dc->DeviceX(dc->current.x)), RoundToLong(dc->DeviceY(dc->current.y)),
             RoundToLong(dc->DeviceX(x)), RoundToLong(dc->DeviceY(y)), dc->pen->color);
  }
  dc->current = {x, y};
  return TRUE;
}
