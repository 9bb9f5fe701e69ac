// Bitmaps: device-dependent bitmaps and DIB sections of 1, 24 and 32 bits per
// pixel, their pixels, and the copy of a range of rows into a caller's layout.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "internal.h"

namespace qz::gdi::detail {

namespace {

// Nothing larger is made: a bitmap of the whole page at 600 dots per inch and
// 32 bits per pixel stays well below it.
constexpr std::int64_t kMaxBitmapBytes = std::int64_t{1} << 30;

// Rows are padded to whole 32-bit units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
// units, so 12 bytes. The 64-bit width keeps the product from overflowing.
std::int64_t DibStride(std::int64_t width, int bpp) { return (width * bpp + 31) / 32 * 4; }

bool SupportedDepth(int bpp) { return bpp == 1 || bpp == 24 || bpp == 32; }

}  // namespace

LONG RoundToLong(double v) {
  // Far outside any bitmap, and safe to add a pixel or a glyph offset to.
  constexpr double kLimit = 1 << 30;
  // A NaN passes through clamp unchanged, and converting it to an integer is undefined.
  if (!(v == v)) return 0;  // NaN
  // Halves go up on both sides of zero: 2.5 gives 3 and -2.5 gives -2. Clamping comes before the
  // cast, so the value fits a LONG.
  return static_cast<LONG>(std::floor(std::clamp(v + 0.5, -kLimit, kLimit)));
}

RECTL Intersect(const RECTL& a, const RECTL& b) {
  // Rectangles that do not meet give left >= right or top >= bottom, possibly inverted. Test the
  // result with IsEmpty before taking a width from it.
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

bool IsEmpty(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }

// Each edge is rounded by itself, not the width, so two rectangles that share a logical edge share
// the device edge too. A negative extent mirrors an axis and swaps the edges, hence the min and
// max.
RECTL DeviceRect(const Dc& dc, const RECT& r) {
  const LONG x0 = RoundToLong(dc.DeviceX(r.left));
  const LONG x1 = RoundToLong(dc.DeviceX(r.right));
  const LONG y0 = RoundToLong(dc.DeviceY(r.top));
  const LONG y1 = RoundToLong(dc.DeviceY(r.bottom));
  return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// Compares squared RGB distances over exactly two entries, so the palette must hold two. With
// black and white, grey 127 takes index 0 (48387 against 49152) and grey 128 takes index 1.
int NearestIndex(const RGBQUAD* palette, COLORREF color) {
  const int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
  long best = -1;
  int index = 0;
  for (int i = 0; i < 2; ++i) {
    const RGBQUAD& e = palette[i];
    const long dr = r - e.rgbRed, dg = g - e.rgbGreen, db = b - e.rgbBlue;
    const long d = dr * dr + dg * dg + db * db;
    if (d == 0) return i;  // an exact match takes its index
    // The strict comparison leaves a tie with entry 0.
    if (best < 0 || d < best) {
      best = d;
      index = i;
    }
  }
  return index;
}

int PaletteIndex(const Bitmap& bitmap, COLORREF color) { return NearestIndex(bitmap.palette, color); }

// FillRectangle and PutPixel both write through here, so the stock check and the clip to
// bitmap.limit live in this one place. The span is half open, x0 included and x1 not, and y counts
// from the top whatever the storage order.
void FillSpan(Bitmap& bitmap, LONG y, std::int64_t x0, std::int64_t x1, COLORREF color) {
  if (bitmap.stock || y < 0 || y >= bitmap.height || y < bitmap.limit.top || y >= bitmap.limit.bottom) return;
  x0 = std::max<std::int64_t>({x0, 0, bitmap.limit.left});
  x1 = std::min<std::int64_t>({x1, bitmap.width, bitmap.limit.right});
  if (x0 >= x1) return;
  std::uint8_t* row = bitmap.Row(y);
  if (bitmap.bpp == 1) {
    // The palette is searched once for the whole span, not for each pixel.
    const bool set = PaletteIndex(bitmap, color) == 1;
    for (std::int64_t x = x0; x < x1;) {
      const std::int64_t byte = x >> 3;
      const std::int64_t end = std::min<std::int64_t>(x1, (byte + 1) * 8);
      // The leftmost pixel is the high bit. For pixels 3 to 5, 0xFF >> 3 is 0x1F and 0xFF << 2 is
      // 0x3FC, which together leave 0x1C. Neighbouring pixels in the byte keep their values.
      const unsigned mask = (0xFFu >> (x & 7)) & (0xFFu << (8 - (end - byte * 8))) & 0xFFu;
      row[byte] = static_cast<std::uint8_t>(set ? row[byte] | mask : row[byte] & ~mask);
      // Moves to the next byte boundary, so bytes in the middle of the span get the full mask
      // 0xFF.
      x = end;
    }
    return;
  }
  const std::size_t step = static_cast<std::size_t>(bitmap.bpp / 8);
  for (std::int64_t x = x0; x < x1; ++x) {
    std::uint8_t* p = row + static_cast<std::size_t>(x) * step;
    p[0] = GetBValue(color);
    p[1] = GetGValue(color);
    p[2] = GetRValue(color);
    if (step == 4) p[3] = 0;
  }
}

void FillRectangle(Bitmap& bitmap, const RECTL& rect, COLORREF color) {
  // Limits the loop to rows that exist, so a huge rectangle costs no more than the bitmap's
  // height. The context's clip is applied row by row in FillSpan.
  const RECTL r = Intersect(rect, RECTL{0, 0, bitmap.width, bitmap.height});
  for (LONG y = r.top; y < r.bottom; ++y) FillSpan(bitmap, y, r.left, r.right, color);
}

void PutPixel(Bitmap& bitmap, std::int64_t x, std::int64_t y, COLORREF color) {
  // Checked while y still has 64 bits; narrowed first, a large value could wrap onto a valid row.
  if (y < 0 || y >= bitmap.height) return;
  FillSpan(bitmap, static_cast<LONG>(y), x, x + 1, color);
}

// Reads ignore bitmap.limit, which restricts writing only, and work on stock bitmaps as well.
COLORREF PixelColor(const Bitmap& bitmap, LONG x, LONG y) {
  if (x < 0 || y < 0 || x >= bitmap.width || y >= bitmap.height) return CLR_INVALID;
  const std::uint8_t* row = bitmap.Row(y);
  if (bitmap.bpp == 1) {
    const RGBQUAD& e = bitmap.palette[(row[x >> 3] >> (7 - (x & 7))) & 1];
    return RGB(e.rgbRed, e.rgbGreen, e.rgbBlue);
  }
  const std::uint8_t* p = row + static_cast<std::size_t>(x) * static_cast<std::size_t>(bitmap.bpp / 8);
  // Pixels are stored blue, green, red, while RGB takes red first. The fourth byte of a 32-bit
  // pixel is ignored.
  return RGB(p[2], p[1], p[0]);
}

namespace {

std::unique_ptr<Bitmap> MakeBitmap(std::int64_t width, std::int64_t height, int bpp, bool bottomUp) {
  if (width <= 0 || height <= 0 || !SupportedDepth(bpp)) return nullptr;
  const std::int64_t stride = DibStride(width, bpp);
  // Divides instead of multiplying, so the test itself cannot overflow: with a stride of 4000
  // bytes the tallest bitmap has 268435 rows.
  if (width > kMaxBitmapBytes || height > kMaxBitmapBytes / stride) return nullptr;
  auto b = std::make_unique<Bitmap>();
  b->width = static_cast<LONG>(width);
  b->height = static_cast<LONG>(height);
  b->bpp = bpp;
  b->bottomUp = bottomUp;
  b->stride = static_cast<std::size_t>(stride);
  try {
    // Pixels start as zero: black in colour bitmaps, palette entry 0 in one-bit ones.
    b->pixels.assign(static_cast<std::size_t>(stride * height), 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return b;
}

// The colour of pixel x of a row laid out as a DIB of `bpp` bits with the
// colour table `colors` (one-bit rows).
COLORREF DibPixel(const std::uint8_t* row, std::int64_t x, int bpp, const RGBQUAD* colors) {
  if (bpp == 1) {
    const RGBQUAD& e = colors[(row[x >> 3] >> (7 - (x & 7))) & 1];
    return RGB(e.rgbRed, e.rgbGreen, e.rgbBlue);
  }
  const std::uint8_t* p = row + x * (bpp / 8);
  return RGB(p[2], p[1], p[0]);
}

// Fills a bitmap from pixels laid out as `info` describes.
bool CopyFromDib(Bitmap& b, const void* bits, const BITMAPINFO& info) {
  const BITMAPINFOHEADER& h = info.bmiHeader;
  if (!SupportedDepth(h.biBitCount) || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0) return false;
  // Widened before taking the absolute value, because the most negative LONG has no positive
  // counterpart.
  const std::int64_t rows = std::llabs(static_cast<std::int64_t>(h.biHeight));
  const std::int64_t stride = DibStride(h.biWidth, h.biBitCount);
  const auto* src = static_cast<const std::uint8_t*>(bits);
  // Only the area common to both is copied; the rest of the bitmap keeps its zeros.
  const std::int64_t height = std::min<std::int64_t>(rows, b.height);
  const std::int64_t width = std::min<std::int64_t>(h.biWidth, b.width);
  for (std::int64_t y = 0; y < height; ++y) {
    // A positive height means the bottom row is stored first: with 3 rows, y = 0 reads stored row
    // 2.
    const std::int64_t sourceRow = h.biHeight < 0 ? y : rows - 1 - y;
    const std::uint8_t* row = src + sourceRow * stride;
    for (std::int64_t x = 0; x < width; ++x) {
      PutPixel(b, x, y, DibPixel(row, x, h.biBitCount, info.bmiColors));
    }
  }
  return true;
}

}  // namespace

}  // namespace qz::gdi::detail

using namespace qz::gdi::detail;

// The size comes from `header`, the depth from the context and the initial pixels from `info`, so
// CopyFromDib may convert between depths. The result is stored top row first whatever the sign of
// biHeight.
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT /*usage*/) {
  if (header == nullptr) return nullptr;
  int bpp = 24;
  if (dc != nullptr) {
    // Find needs the lock, and holding it through the block covers reading the context's bitmap as
    // well.
    std::lock_guard lock(TableMutex());
    Object* o = Find(dc);
    if (o == nullptr || o->kind != Kind::kDc) return nullptr;
    const Dc& d = *static_cast<const Dc*>(o);
    if (d.type == DcType::kMemory) bpp = d.bitmap->bpp;
  }
  auto b = MakeBitmap(header->biWidth, std::llabs(static_cast<std::int64_t>(header->biHeight)), bpp, false);
  if (!b) return nullptr;
  // If the copy fails, the unique_ptr frees the bitmap before any handle exists.
  if ((init & CBM_INIT) != 0 && bits != nullptr && info != nullptr && !CopyFromDib(*b, bits, *info)) return nullptr;
  return reinterpret_cast<HBITMAP>(Adopt(std::move(b)));
}

HBITMAP CreateDIBSection(HDC /*dc*/, const BITMAPINFO* info, UINT /*usage*/, void** bits, HANDLE section,
                         DWORD /*offset*/) {
  // Cleared before the checks, so each failure leaves the caller a null pointer.
  if (bits != nullptr) *bits = nullptr;
  if (info == nullptr || section != nullptr || info->bmiHeader.biCompression != BI_RGB) return nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // The sign of biHeight picks the row order, because the caller addresses these pixels directly.
  // MakeBitmap rejects a zero height and unsupported depths.
  auto b = MakeBitmap(h.biWidth, std::llabs(static_cast<std::int64_t>(h.biHeight)), h.biBitCount, h.biHeight > 0);
  if (!b) return nullptr;
  if (b->bpp == 1) {
    b->palette[0] = info->bmiColors[0];
    b->palette[1] = info->bmiColors[1];
    b->palette[0].rgbReserved = b->palette[1].rgbReserved = 0;
  }
  // Taken before the move, which empties b. The pointer leads into the bitmap's own vector, so it
  // is valid only while the bitmap lives and the vector is not resized.
  if (bits != nullptr) *bits = b->pixels.data();
  return reinterpret_cast<HBITMAP>(Adopt(std::move(b)));
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  // Fetched before TableMutex is taken: a std::mutex must not be locked twice by one thread.
  Bitmap* stock = StockBitmap();
  int bpp = 24;
  if (dc != nullptr) {
    std::lock_guard lock(TableMutex());
    Object* o = Find(dc);
    if (o == nullptr || o->kind != Kind::kDc) return nullptr;
    const Dc& d = *static_cast<const Dc*>(o);
    if (d.type == DcType::kMemory) bpp = d.bitmap->bpp;
  }
  // A zero size yields the shared stock bitmap, which FillSpan refuses to write. An invalid
  // context has already failed by this point.
  if (width == 0 || height == 0) return reinterpret_cast<HBITMAP>(stock);
  auto b = MakeBitmap(width, height, bpp, false);
  return b ? reinterpret_cast<HBITMAP>(Adopt(std::move(b))) : nullptr;
}

int GetDIBits(HDC /*dc*/, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT /*usage*/) {
  Bitmap* b = Lookup<Bitmap>(bitmap, Kind::kBitmap);
  if (b == nullptr || info == nullptr) return 0;
  BITMAPINFOHEADER& h = info->bmiHeader;
  const RGBQUAD mono[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  // Without a buffer this is a query: the header is filled in and the result is 1, not a row
  // count. A one-bit bitmap also writes two colours, so `info` needs room for them.
  if (bits == nullptr) {
    h.biSize = sizeof(BITMAPINFOHEADER);
    h.biWidth = b->width;
    h.biHeight = b->bottomUp ? b->height : -b->height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<WORD>(b->bpp);
    h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(b->stride * static_cast<std::size_t>(b->height));
    h.biClrUsed = 0;
    h.biClrImportant = 0;
    if (b->bpp == 1) std::memcpy(info->bmiColors, b->palette, sizeof(b->palette));
    return 1;
  }
  const int bpp = h.biBitCount;
  if (!SupportedDepth(bpp) || h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0) return 0;
  if (start >= static_cast<UINT>(b->height)) return 0;
  // Cuts the range at the top of the bitmap: height 100, start 90 and 20 lines give 10 rows.
  const std::int64_t n = std::min<std::int64_t>(lines, b->height - static_cast<std::int64_t>(start));
  if (n <= 0) return 0;
  const std::int64_t width = h.biWidth;
  // The stride follows the requested width, not the bitmap's, and the caller's buffer must hold n
  // rows of it.
  const std::size_t stride = static_cast<std::size_t>(DibStride(width, bpp));
  const std::int64_t copied = std::min<std::int64_t>(width, b->width);
  const bool topDown = h.biHeight < 0;
  // A one-bit source passes on its own colours with its bits; a colour source is reduced to black
  // and white below.
  if (bpp == 1) std::memcpy(info->bmiColors, b->bpp == 1 ? b->palette : mono, sizeof(mono));
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::int64_t k = 0; k < n; ++k) {
    // Rows are numbered from the bottom of the bitmap; a top-down request
    // receives the topmost row of the range first.
    const std::int64_t fromBottom = topDown ? start + n - 1 - k : start + k;
    // With height 100, start 0 and n = 10, the first row written is y = 90 for a top-down request
    // and y = 99 for a bottom-up one.
    const LONG y = static_cast<LONG>(b->height - 1 - fromBottom);
    const std::uint8_t* src = b->Row(y);
    std::uint8_t* dst = out + static_cast<std::size_t>(k) * stride;
    // Zeroes the padding, columns beyond the bitmap and the fourth byte of 32-bit pixels; the
    // one-bit path below relies on it because it only sets bits.
    std::memset(dst, 0, stride);
    if (bpp == 1 && b->bpp == 1) {
      const std::size_t whole = static_cast<std::size_t>(copied / 8);
      std::memcpy(dst, src, whole);
      // Keeps just the valid high bits of the last byte: 13 columns are one whole byte plus 5
      // pixels, and 0xFF00 >> 5 leaves 0xF8 in the low byte.
      if (copied % 8 != 0) dst[whole] = static_cast<std::uint8_t>(src[whole] & (0xFF00u >> (copied % 8)));
      continue;
    }
    for (std::int64_t x = 0; x < copied; ++x) {
      const COLORREF c = PixelColor(*b, static_cast<LONG>(x), y);
      if (bpp == 1) {
        if (NearestIndex(mono, c) == 1) dst[x >> 3] = static_cast<std::uint8_t>(dst[x >> 3] | (0x80u >> (x & 7)));
      } else {
        std::uint8_t* p = dst + x * (bpp / 8);
        p[0] = GetBValue(c);
        p[1] = GetGValue(c);
        p[2] = GetRValue(c);
      }
    }
  }
  return static_cast<int>(n);
}

COLORREF GetPixel(HDC handle, int x, int y) {
  Dc* dc = Lookup<Dc>(handle, Kind::kDc);
  // Printer and display contexts hold no bitmap and end here; a point outside the bitmap gets the
  // same answer from PixelColor.
  if (dc == nullptr || dc->bitmap == nullptr) return CLR_INVALID;
  return PixelColor(*dc->bitmap, RoundToLong(dc->DeviceX(x)), RoundToLong(dc->DeviceY(y)));
}
