// Device contexts: printer, display and memory contexts, their capabilities,
// mapping and attributes.
#include <cmath>
#include <string_view>

#include "internal.h"
#include "qz/gdi_draw.h"
#include "qz/devmode.h"
#include "qz/winspool.h"
#include "qz/wire.h"

using namespace qz::gdi::detail;

namespace {

// Fixed figures for the screen. A memory context made without a parent also takes this resolution.
constexpr LONG kDisplayDpi = 96;
constexpr LONG kDisplayWidth = 1920;
constexpr LONG kDisplayHeight = 1080;
// Resolution of a printer context whose settings do not name one.
constexpr LONG kDefaultPrinterDpi = 300;

// Ignores case for A to Z only, so the result does not depend on a locale. A null string matches
// nothing.
bool SameText(LPCWSTR a, std::u16string_view b) {
  if (a == nullptr) return false;
  std::u16string_view s(a);
  if (s.size() != b.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
    if (lower(s[i]) != lower(b[i])) return false;
  }
  return true;
}

// The resolution a settings record asks for: dmPrintQuality (horizontal and
// vertical) and dmYResolution (vertical), when dmFields names them and they
// are positive dots per inch. Reads only the bytes the caller handed in.
void ResolutionFromSettings(const BYTE* devmode, DWORD size, LONG& dpiX, LONG& dpiY) {
  namespace off = qz::devmode_offset;
  if (devmode == nullptr || size < off::dmFields + 4) return;
  const DWORD fields = qz::wire::GetU32(devmode + off::dmFields);
  // The size is checked again for each field, since a short record may contain dmFields and end
  // before the values it announces.
  if ((fields & qz::DM_PRINTQUALITY) != 0 && size >= off::dmPrintQuality + 2) {
    const SHORT q = qz::wire::GetI16(devmode + off::dmPrintQuality);
    if (q > 0) dpiX = dpiY = q;
  }
  // Read second so that it replaces the vertical value only: a quality of 600 with a y resolution
  // of 1200 gives 600 by 1200.
  if ((fields & qz::DM_YRESOLUTION) != 0 && size >= off::dmYResolution + 2) {
    const SHORT y = qz::wire::GetI16(devmode + off::dmYResolution);
    if (y > 0) dpiY = y;
  }
}

// The type must be set before this call, because it decides whether the context receives a bitmap.
void SelectDefaults(Dc& dc) {
  // Stock objects keep no count of the contexts that hold them.
  dc.font = StockFont(SYSTEM_FONT);
  dc.brush = StockBrush(WHITE_BRUSH);
  dc.pen = StockPen(BLACK_PEN);
  // Other kinds keep a null bitmap, which is how GetPixel recognises that there is nothing to
  // read.
  if (dc.type == DcType::kMemory) dc.bitmap = StockBitmap();
}

// Called at the start of both creation functions, so the default objects exist before a context is
// built. The returned pointers are not needed here.
void MakeStockObjects() {
  StockBitmap();
  StockFont(SYSTEM_FONT);
  StockBrush(WHITE_BRUSH);
  StockPen(BLACK_PEN);
}

// The table lock is released on return, so the pointer is good only as long as no other thread
// deletes the context.
Dc* FindDc(HDC dc) { return Lookup<Dc>(dc, Kind::kDc); }

}  // namespace

// Sets the type and resolution, then selects the defaults, and hands the context to the table
// last, so a failure on the way leaves no handle behind. A null driver is treated as WINSPOOL.
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR /*output*/, const BYTE* devmode, DWORD devmodeSize) {
  MakeStockObjects();
  auto dc = std::make_unique<Dc>();
  if (SameText(driver, u"DISPLAY")) {
    dc->type = DcType::kDisplay;
    dc->dpiX = dc->dpiY = kDisplayDpi;
    dc->deviceBpp = 24;
  } else if (driver == nullptr || SameText(driver, u"WINSPOOL")) {
    // A printer context exists only for a printer the spooler can open.
    HANDLE printer = nullptr;
    // Opened only to learn whether the printer exists; the handle is closed at once and the
    // context keeps none.
    if (!OpenPrinterW(device, &printer, nullptr)) return nullptr;
    ClosePrinter(printer);
    dc->type = DcType::kPrinter;
    // The default goes in first, as ResolutionFromSettings changes only the values it finds.
    dc->dpiX = dc->dpiY = kDefaultPrinterDpi;
    ResolutionFromSettings(devmode, devmodeSize, dc->dpiX, dc->dpiY);
    dc->deviceBpp = 24;
  } else {
    return nullptr;
  }
  SelectDefaults(*dc);
  return static_cast<HDC>(Adopt(std::move(dc)));
}

// Takes over the parent's resolution and depth but not its mapping, colours or selected objects,
// which start at their defaults.
HDC CreateCompatibleDC(HDC parent) {
  MakeStockObjects();
  auto dc = std::make_unique<Dc>();
  dc->type = DcType::kMemory;
  if (parent != nullptr) {
    Dc* p = FindDc(parent);
    // A parent handle that is not a live context is an error, unlike null, which means the screen.
    if (p == nullptr) return nullptr;
    dc->dpiX = p->dpiX;
    dc->dpiY = p->dpiY;
    dc->deviceBpp = p->deviceBpp;
    // The mark is passed on, so a memory context made from another memory context still answers
    // for the printer at the start of the chain.
    dc->printerCompatible = p->type == DcType::kPrinter || p->printerCompatible;
  } else {
    dc->dpiX = dc->dpiY = kDisplayDpi;
  }
  SelectDefaults(*dc);
  return static_cast<HDC>(Adopt(std::move(dc)));
}

BOOL DeleteDC(HDC handle) {
  // Held to the end, because Find and Destroy both require it and the selection counts must change
  // together with the removal.
  std::lock_guard lock(TableMutex());
  Object* o = Find(handle);
  if (o == nullptr || o->kind != Kind::kDc) return FALSE;
  Dc& dc = *static_cast<Dc*>(o);
  // The clip is stored on the bitmap, which outlives the context; left there, it would go on
  // restricting later drawing.
  if (dc.bitmap != nullptr) ClearClip(*dc.bitmap);
  // The default palette is a null pointer, so a palette found here was counted when it was
  // selected.
  if (dc.palette != nullptr) --dc.palette->selections;
  for (Object* held : {static_cast<Object*>(dc.bitmap), static_cast<Object*>(dc.font), static_cast<Object*>(dc.brush),
                       static_cast<Object*>(dc.pen)}) {
    if (held != nullptr && !held->stock) --held->selections;
  }
  // Comes last, since dc refers to this object and its members are read above.
  Destroy(o);
  return TRUE;
}

int GetDeviceCaps(HDC handle, int index) {
  Dc* dc = FindDc(handle);
  if (dc == nullptr) return 0;
  // A memory context answers for the device it is compatible with, whatever
  // bitmap it holds. The page size of a printer belongs to its driver, which
  // a printer context here does not load: 0.
  const bool screen = dc->type == DcType::kDisplay || (dc->type == DcType::kMemory && !dc->printerCompatible);
  const LONG width = screen ? kDisplayWidth : 0;
  const LONG height = screen ? kDisplayHeight : 0;
  switch (index) {
    case TECHNOLOGY: return screen ? DT_RASDISPLAY : static_cast<int>(DT_RASPRINTER);
    case HORZRES: return width;
    case VERTRES: return height;
    // Pixels to millimetres: 1920 * 25.4 / 96 is 508. The height, 285.75, rounds to 286. Printers
    // start from 0 pixels and so report 0.
    case HORZSIZE: return static_cast<int>(std::lround(width * 25.4 / dc->dpiX));
    case VERTSIZE: return static_cast<int>(std::lround(height * 25.4 / dc->dpiY));
    case BITSPIXEL: return screen && qz::gdi::PaletteDisplay() ? 8 : dc->deviceBpp;
    case PLANES: return 1;
    // A palette display reports 20 colours although BITSPIXEL says 8; with true colour the answer
    // is -1.
    case NUMCOLORS: return dc->deviceBpp == 1 ? 2 : (screen && qz::gdi::PaletteDisplay() ? 20 : -1);
    case LOGPIXELSX: return dc->dpiX;
    case LOGPIXELSY: return dc->dpiY;
    default: return 0;
  }
}

// ---------------------------------------------------------------------------
// Mapping

namespace {

// Isotropic mapping: the viewport extent shrinks on the axis that would scale
// more, so both axes scale alike (keeping the signs).
void MakeIsotropic(Dc& dc) {
  // Compares magnitudes only, so a mirrored axis counts like a plain one. The window extents must
  // not be zero, which the setters ensure.
  const double sx = std::fabs(dc.ScaleX());
  const double sy = std::fabs(dc.ScaleY());
  if (sx > sy) {
    // With a window of 100 by 100 and a viewport of 400 by 200 the scales are 4 and 2, so the
    // viewport width becomes 100 * 2 = 200.
    const double v = std::fabs(static_cast<double>(dc.windowExt.cx)) * sy;
    // At least 1, so that a very small scale does not round the extent to zero and collapse the
    // axis.
    dc.viewportExt.cx = (dc.viewportExt.cx < 0 ? -1 : 1) * std::max<LONG>(1, RoundToLong(v));
  } else if (sy > sx) {
    const double v = std::fabs(static_cast<double>(dc.windowExt.cy)) * sx;
    dc.viewportExt.cy = (dc.viewportExt.cy < 0 ? -1 : 1) * std::max<LONG>(1, RoundToLong(v));
  }
}

}  // namespace

int SetMapMode(HDC handle, int mode) {
  Dc* dc = FindDc(handle);
  if (dc == nullptr || (mode != MM_TEXT && mode != MM_ISOTROPIC && mode != MM_ANISOTROPIC)) return 0;
  const int previous = dc->mapMode;
  dc->mapMode = mode;
  if (mode == MM_TEXT) {
    // Only the extents return to 1:1; both origins stay. The other two modes start from the
    // extents already set.
    dc->windowExt = {1, 1};
    dc->viewportExt = {1, 1};
  } else if (mode == MM_ISOTROPIC) {
    MakeIsotropic(*dc);
  }
  return previous;
}

int GetMapMode(HDC handle) {
  Dc* dc = FindDc(handle);
  return dc != nullptr ? dc->mapMode : 0;
}

BOOL SetWindowOrgEx(HDC handle, int x, int y, POINT* previous) {
  Dc* dc = FindDc(handle);
  if (dc == nullptr) return FALSE;
  if (previous != nullptr) *previous = dc->windowOrg;
  // Subtracted before scaling, while the viewport origin is added after it: window origin 10,
  // scale 2 and viewport origin 5 take x = 30 to 45.
  dc->windowOrg = {x, y};
  return TRUE;
}

BOOL SetViewportOrgEx(HDC handle, int x, int y, POINT* previous) {
  Dc* dc = FindDc(handle);
  if (dc == nullptr) return FALSE;
  if (previous != nullptr) *previous = dc->viewportOrg;
  dc->viewportOrg = {x, y};
  return TRUE;
}

BOOL SetWindowExtEx(HDC handle, int x, int y, SIZE* previous) {
  Dc* dc = FindDc(handle);
  if (dc == nullptr) return FALSE;
  // Filled in before the checks, so the caller gets the old extent even when the call changes
  // nothing or fails.
  if (previous != nullptr) *previous = dc->windowExt;
  if (dc->mapMode == MM_TEXT) return TRUE;  // fixed 1:1
  // The window extent is the divisor in ScaleX and ScaleY.
  if (x == 0 || y == 0) return FALSE;
  dc->windowExt = {x, y};
  // This may shrink the viewport, so in isotropic mode the window extent belongs first. Starting
  // at 1:1, a viewport of 400 by 200 followed by a window of 200 by 100 ends at 200 by 100; the
  // other order keeps 400 by 200.
  if (dc->mapMode == MM_ISOTROPIC) MakeIsotropic(*dc);
  return TRUE;
}

BOOL SetViewportExtEx(HDC handle, int x, int y, SIZE* previous) {
  Dc* dc = FindDc(handle);
  if (dc == nullptr) return FALSE;
  if (previous != nullptr) *previous = dc->viewportExt;
  if (dc->mapMode == MM_TEXT) return TRUE;
  // A zero viewport extent would map every point of the axis to one device position.
  if (x == 0 || y == 0) return FALSE;
  dc->viewportExt = {x, y};
  if (dc->mapMode == MM_ISOTROPIC) MakeIsotropic(*dc);
  return TRUE;
}

BOOL LPtoDP(HDC handle, POINT* points, int count) {
  Dc* dc = FindDc(handle);
  // A null array is accepted when there is nothing to convert.
  if (dc == nullptr || (points == nullptr && count > 0)) return FALSE;
  for (int i = 0; i < count; ++i) {
    // Converts in place. Both coordinates are computed before the point is overwritten.
    points[i] = {RoundToLong(dc->DeviceX(points[i].x)), RoundToLong(dc->DeviceY(points[i].y))};
  }
  return TRUE;
}

// ---------------------------------------------------------------------------
// Attributes

COLORREF SetTextColor(HDC handle, COLORREF color) {
  Dc* dc = FindDc(handle);
  if (dc == nullptr) return CLR_INVALID;
  const COLORREF previous = dc->textColor;
  // Drops the high byte, so a stored colour can never equal CLR_INVALID, the failure result.
  dc->textColor = color & 0x00FFFFFFu;
  return previous;
}

COLORREF GetTextColor(HDC handle) {
  Dc* dc = FindDc(handle);
  return dc != nullptr ? dc->textColor : CLR_INVALID;
}

COLORREF SetBkColor(HDC handle, COLORREF color) {
  Dc* dc = FindDc(handle);
  if (dc == nullptr) return CLR_INVALID;
  const COLORREF previous = dc->bkColor;
  dc->bkColor = color & 0x00FFFFFFu;
  return previous;
}

COLORREF GetBkColor(HDC handle) {
  Dc* dc = FindDc(handle);
  return dc != nullptr ? dc->bkColor : CLR_INVALID;
}

int SetBkMode(HDC handle, int mode) {
  Dc* dc = FindDc(handle);
  // Zero is neither of the two modes, so it can stand for failure.
  if (dc == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  const int previous = dc->bkMode;
  dc->bkMode = mode;
  return previous;
}

int GetBkMode(HDC handle) {
  Dc* dc = FindDc(handle);
  return dc != nullptr ? dc->bkMode : 0;
}

UINT SetTextAlign(HDC handle, UINT align) {
  Dc* dc = FindDc(handle);
  // Zero is a valid alignment (left and top), so failure needs a value of its own.
  if (dc == nullptr) return GDI_ERROR;
  const UINT previous = dc->align;
  // Right and bottom alignment survive too, because their bits are contained in TA_CENTER and
  // TA_BASELINE. Other flags are dropped.
  dc->align = align & (TA_UPDATECP | TA_CENTER | TA_BASELINE);
  return previous;
}

UINT GetTextAlign(HDC handle) {
  Dc* dc = FindDc(handle);
  return dc != nullptr ? dc->align : GDI_ERROR;
}

BOOL MoveToEx(HDC handle, int x, int y, POINT* previous) {
  Dc* dc = FindDc(handle);
  if (dc == nullptr) return FALSE;
  if (previous != nullptr) *previous = dc->current;
  // Kept in logical units, so a later change of mapping moves the position on the device.
  dc->current = {x, y};
  return TRUE;
}
