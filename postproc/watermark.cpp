// The page watermark: its text is drawn once into a one-bit bitmap of the
// printable page with the platform's rotated TrueType text, and each band
// then takes the bitmap rows that lie under it and merges them (effects.cpp),
// thinned by an 8 x 8 density pattern.
#include <algorithm>
#include <cstring>

#include "job.h"
#include "qz/epd_platform.h"

namespace qz::um {

// 10000 x sin(i degrees), truncated toward zero, for i = 0 to 90, then 0.
const std::int32_t sin_table[92] = {
    0,    174,  348,  523,  697,  871,  1045, 1218, 1391, 1564, 1736, 1908, 2079, 2249, 2419, 2588,  2756, 2923, 3090,
    3255, 3420, 3583, 3746, 3907, 4067, 4226, 4383, 4539, 4694, 4848, 4999, 5150, 5299, 5446, 5591,  5735, 5877, 6018,
    6156, 6293, 6427, 6560, 6691, 6819, 6946, 7071, 7193, 7313, 7431, 7547, 7660, 7771, 7880, 7986,  8090, 8191, 8290,
    8386, 8480, 8571, 8660, 8746, 8829, 8910, 8987, 9063, 9135, 9205, 9271, 9335, 9396, 9455, 9510,  9563, 9612, 9659,
    9702, 9743, 9781, 9816, 9848, 9876, 9902, 9925, 9945, 9961, 9975, 9986, 9993, 9998, 10000, 0};

const BYTE DensityTable600[16][8] = {
    {0x08, 0x00, 0x00, 0x80, 0x80, 0x00, 0x00, 0x08}, {0x18, 0x00, 0x00, 0x81, 0x81, 0x00, 0x00, 0x18},
    {0x18, 0x18, 0x00, 0x81, 0x81, 0x81, 0x00, 0x18}, {0x1C, 0x1C, 0x00, 0x81, 0xC1, 0xC1, 0x00, 0x18},
    {0x1C, 0x1C, 0x40, 0xC1, 0xC1, 0xC1, 0x04, 0x1C}, {0x1C, 0x1C, 0xC1, 0xC1, 0xC1, 0xC1, 0x1C, 0x1C},
    {0x1C, 0x1C, 0xC3, 0xC3, 0xC1, 0xC1, 0x3C, 0x3C}, {0x3C, 0x3C, 0xC3, 0xC3, 0xC3, 0xC3, 0x3C, 0x3C},
    {0x3C, 0x3C, 0xDB, 0xC3, 0xC3, 0xC3, 0xBD, 0x3C}, {0x3C, 0x3E, 0xDF, 0xC3, 0xC3, 0xE3, 0xFD, 0x3C},
    {0x3E, 0x3E, 0xDF, 0xE3, 0xE3, 0xE3, 0xFD, 0x3E}, {0x3E, 0x7E, 0xFF, 0xE3, 0xE3, 0xE7, 0xFF, 0x3E},
    {0x3E, 0xFF, 0xFF, 0xE3, 0xE3, 0xFF, 0xFF, 0x3E}, {0x7E, 0xFF, 0xFF, 0xE7, 0xE7, 0xFF, 0xFF, 0x7E},
    {0x7F, 0xFF, 0xFF, 0xEF, 0xF7, 0xFF, 0xFF, 0xFE}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
};

const BYTE DensityTable300[16][8] = {
    {0x18, 0x00, 0x00, 0x00, 0x81, 0x00, 0x00, 0x00}, {0x18, 0x00, 0x00, 0x81, 0x81, 0x00, 0x00, 0x18},
    {0x38, 0x00, 0x00, 0x83, 0x83, 0x00, 0x00, 0x38}, {0x38, 0x30, 0x00, 0x83, 0x83, 0x03, 0x00, 0x38},
    {0x38, 0x3C, 0x00, 0x83, 0x83, 0xC3, 0x00, 0x38}, {0x3C, 0x3C, 0x00, 0xC3, 0xC3, 0xC3, 0x00, 0x3C},
    {0x3C, 0x3C, 0xC0, 0xC3, 0xC3, 0xC3, 0x0C, 0x3C}, {0x3C, 0x3C, 0xC3, 0xC3, 0xC3, 0xC3, 0x3C, 0x3C},
    {0x7C, 0x3C, 0xC3, 0xC7, 0xC7, 0xC3, 0x3C, 0x7C}, {0x7C, 0x7C, 0xE3, 0xC7, 0xC7, 0xC7, 0x3E, 0x7C},
    {0x7C, 0x7C, 0xFB, 0xC7, 0xC7, 0xC7, 0xBF, 0x7C}, {0x7C, 0x7E, 0xFF, 0xC7, 0xC7, 0xE7, 0xFF, 0x7C},
    {0x7E, 0x7E, 0xFF, 0xE7, 0xE7, 0xE7, 0xFF, 0x7E}, {0x7E, 0xFF, 0xFF, 0xE7, 0xE7, 0xFF, 0xFF, 0x7E},
    {0xFE, 0xFF, 0xFF, 0xF7, 0xEF, 0xFF, 0xFF, 0x7F}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
};

namespace {

// A page bitmap beyond this many bytes is not made: no paper of the printer
// comes near it, and a damaged paper information record must not make the
// job allocate without bound.
constexpr std::size_t kMaxWatermarkBitmapBytes = std::size_t{256} << 20;

std::size_t TextLength(const WCHAR* text, std::size_t units) {
  std::size_t n = 0;
  while (n < units && text[n] != 0) ++n;
  return n;
}

}  // namespace

// Negative angles are taken modulo 360 into 0 to 359 first, so that they give
// the sine of the same direction instead of reading outside the table.
LONG SinAngle(LONG degrees) {
  LONG r = ((degrees % 360) + 360) % 360;
  LONG sign = 1;
  if (r > 180) {
    r -= 180;
    sign = -1;
  }
  return sign * (r > 90 ? sin_table[180 - r] : sin_table[r]);
}

LONG CosAngle(LONG degrees) { return SinAngle(static_cast<LONG>((static_cast<long long>(degrees) + 90) % 360)); }

void DestoryWatermark(UmpdJob* job) {
  WatermarkState& wm = job->Watermark;
  if (wm.Bitmap != nullptr) DeleteObject(wm.Bitmap);
  if (wm.MemoryDC != nullptr) DeleteDC(wm.MemoryDC);
  if (wm.PrinterDC != nullptr) DeleteDC(wm.PrinterDC);
  FreeGlobalMemory(wm.RowBuffer);
  wm = WatermarkState{};
}

BOOL CreateWatermark(UmpdJob* job, const BYTE*, DWORD, DWORD* written) {
  if (written != nullptr) *written = 0;
  DestoryWatermark(job);
  job->PendingRecord = 0;
  WatermarkState& wm = job->Watermark;
  const DriverDevmode& dm = job->Settings;
  const WatermarkRecord& mark = dm.Private.Watermark;
  WCHAR device[33] = {};
  std::memcpy(device, dm.Public.dmDeviceName, sizeof dm.Public.dmDeviceName);
  wm.PrinterDC = CreateDCW(u"WINSPOOL", device, nullptr, job->SettingsBytes, kDriverDevmodeSize);
  if (wm.PrinterDC == nullptr) return FALSE;
  wm.MemoryDC = CreateCompatibleDC(wm.PrinterDC);
  if (wm.MemoryDC == nullptr) {
    DeleteDC(wm.PrinterDC);
    wm.PrinterDC = nullptr;
    return TRUE;  // no usable context: the bands print without a watermark
  }

  const LONG W = PrintableWidth(job);
  const LONG H = PrintableHeight(job);
  const LONG bandHeight = BandHeight(job);
  const std::size_t s = BlackStride(W + static_cast<long>(job->WidthPad));
  if (W <= 0 || H <= 0 || bandHeight <= 0 || s * static_cast<std::size_t>(H) > kMaxWatermarkBitmapBytes) {
    DestoryWatermark(job);
    return TRUE;
  }
  BITMAPINFOHEADER& h = wm.Info.bmiHeader;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = static_cast<LONG>(8 * s);
  h.biHeight = -H;
  h.biPlanes = 1;
  h.biBitCount = 1;
  h.biCompression = BI_RGB;
  h.biSizeImage = 0;
  h.biXPelsPerMeter = h.biYPelsPerMeter = Resolution(job) * Scaling(job) / 10000;
  wm.Bitmap = CreateDIBitmap(wm.MemoryDC, &h, 0, nullptr, nullptr, DIB_RGB_COLORS);
  wm.RowBufferSize = static_cast<DWORD>(static_cast<std::size_t>(bandHeight) * s);
  wm.RowBuffer = static_cast<BYTE*>(AllocateGlobalMemory(wm.RowBufferSize));
  if (wm.Bitmap == nullptr || wm.RowBuffer == nullptr) {
    DestoryWatermark(job);
    return TRUE;
  }

  HDC dc = wm.MemoryDC;
  POINT windowOrg{}, viewportOrg{};
  SIZE windowExt{}, viewportExt{};
  SetWindowOrgEx(dc, 0, 0, &windowOrg);
  SetWindowExtEx(dc, 1, 1, &windowExt);
  SetViewportOrgEx(dc, 0, 0, &viewportOrg);
  SetViewportExtEx(dc, 1, 1, &viewportExt);
  const int mapMode = SetMapMode(dc, MM_TEXT);

  LOGFONTW font{};
  font.lfHeight = static_cast<LONG>(static_cast<long long>(mark.FontSize) * Scaling(job) * Resolution(job) / 720000);
  font.lfEscapement = mark.Angle * 10;
  font.lfWeight = mark.Bold == 1 ? FW_BOLD : FW_NORMAL;
  font.lfItalic = mark.Italic == 1 ? 1 : 0;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfOutPrecision = OUT_TT_ONLY_PRECIS;
  std::memcpy(font.lfFaceName, mark.FaceName, sizeof font.lfFaceName);
  font.lfFaceName[LF_FACESIZE - 1] = 0;
  HFONT hfont = CreateFontIndirectW(&font);

  HGDIOBJ oldBitmap = SelectObject(dc, wm.Bitmap);
  HGDIOBJ oldFont = hfont != nullptr ? SelectObject(dc, hfont) : nullptr;
  const COLORREF oldText = SetTextColor(dc, 0xFFFFFF);
  const COLORREF oldBk = SetBkColor(dc, 0);
  const int oldMode = SetBkMode(dc, TRANSPARENT);
  const UINT oldAlign = SetTextAlign(dc, TA_CENTER | TA_BOTTOM);

  const std::size_t count = TextLength(mark.Text, 64);
  SIZE extent{};
  GetTextExtentPoint32W(dc, mark.Text, static_cast<int>(count), &extent);
  const LONG cx = extent.cx, cy = extent.cy;
  const LONG half = cy / 2;
  const LONG dx = static_cast<LONG>(static_cast<long long>(SinAngle(mark.Angle)) * half / 10000);
  const LONG dy = static_cast<LONG>(static_cast<long long>(CosAngle(mark.Angle)) * half / 10000);
  LONG x = W / 2 + dx, y = H / 2 + dy;
  const LONG left = dx + cx / 2, centre = W / 2 + dx, right = 2 * (W / 2) + dx - cx / 2;
  const LONG top = dy + cy / 2, bottom = 2 * (H / 2) + dy - cy / 2;
  switch (mark.StampPosition) {
    case 2: x = left, y = top; break;
    case 3: x = centre, y = top; break;
    case 4: x = right, y = top; break;
    case 5: x = left, y = bottom; break;
    case 6: x = centre, y = bottom; break;
    case 7: x = right, y = bottom; break;
    default: break;
  }
  const RECT clip{0, 0, W, H};
  ExtTextOutW(dc, x, y, ETO_CLIPPED, &clip, mark.Text, static_cast<UINT>(count), nullptr);

  SetWindowOrgEx(dc, windowOrg.x, windowOrg.y, nullptr);
  SetWindowExtEx(dc, windowExt.cx, windowExt.cy, nullptr);
  SetViewportOrgEx(dc, viewportOrg.x, viewportOrg.y, nullptr);
  SetViewportExtEx(dc, viewportExt.cx, viewportExt.cy, nullptr);
  if (mapMode != 0) SetMapMode(dc, mapMode);
  if (oldBitmap != nullptr) SelectObject(dc, oldBitmap);
  if (oldFont != nullptr) SelectObject(dc, oldFont);
  if (oldText != CLR_INVALID) SetTextColor(dc, oldText);
  if (oldBk != CLR_INVALID) SetBkColor(dc, oldBk);
  if (oldMode != 0) SetBkMode(dc, oldMode);
  if (oldAlign != GDI_ERROR) SetTextAlign(dc, oldAlign);
  if (hfont != nullptr) DeleteObject(hfont);
  return TRUE;
}

LONG DrawWatermark(UmpdJob* job, BYTE* band, DWORD size, int kind) {
  WatermarkState& wm = job->Watermark;
  if (wm.Bitmap == nullptr || wm.MemoryDC == nullptr || wm.RowBuffer == nullptr) return 0;
  const LONG H = -wm.Info.bmiHeader.biHeight;
  const std::size_t s = static_cast<std::size_t>(wm.Info.bmiHeader.biWidth) / 8;
  const LONG bandHeight = BandHeight(job);
  if (bandHeight <= 0 || s == 0) return 0;
  // Rows are numbered from the bottom of the bitmap.
  long long start = static_cast<long long>(H) - (static_cast<long long>(BandIndex(job)) + 1) * bandHeight;
  long long count = bandHeight;
  if (start < 0) {
    count += start;
    start = 0;
  }
  count = std::min<long long>(count, static_cast<long long>(wm.RowBufferSize / s));
  if (count <= 0) return 0;
  std::memset(wm.RowBuffer, 0, wm.RowBufferSize);
  BITMAPINFO info = wm.Info;
  const LONG rows = GetDIBits(wm.MemoryDC, wm.Bitmap, static_cast<UINT>(start), static_cast<UINT>(count), wm.RowBuffer,
                              &info, DIB_RGB_COLORS);
  if (rows <= 0) return 0;

  const int mode = PrintMode(job);
  const int density = std::clamp<int>(job->Settings.Private.Watermark.Density, 0, 15);
  const BYTE* pattern = (mode == 4 || mode == 5 || mode == 12) ? DensityTable600[density] : DensityTable300[density];
  const long w = PaddedWidth(job);
  BandGeometry geo{static_cast<LONG>(w), 0, s, 0};
  const WatermarkRecord& mark = job->Settings.Private.Watermark;
  switch (kind) {
    case kWatermarkColor: geo.bandStride = ColorStride(w); break;
    case kWatermarkGray: geo.bandStride = GrayStride(w); break;
    case kWatermarkBlack:
    case kWatermarkBlackText: geo.bandStride = BlackStride(w); break;
    default: return 0;
  }
  if (geo.bandStride == 0) return 0;
  geo.bandLines = static_cast<LONG>(size / geo.bandStride);
  switch (kind) {
    case kWatermarkColor: return MaskingToBGR(band, wm, mark, rows, geo, pattern);
    case kWatermarkGray: return MaskingToGrayscale(band, wm, mark, rows, geo, pattern);
    case kWatermarkBlack: return MaskingToBlack(band, wm, mark, rows, geo, pattern);
    default: return WithoutBlackText(band, wm, mark, rows, geo, pattern);
  }
}

}  // namespace qz::um
