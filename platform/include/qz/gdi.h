// The application-side graphics device interface: device contexts (printer,
// display and memory contexts), device-dependent and DIB-section bitmaps of 1,
// 24 and 32 bits per pixel, logical fonts, solid brushes and pens, mapping
// modes, and text (rotated TrueType text through the font service of
// qz/fonts.h). Names, arguments and results follow the platform's API.
//
// Handles are opaque pointers to this library's own objects; every call checks
// the handle it is given and fails (0, null or CLR_INVALID) for one that is
// not live. Drawing happens on the bitmap selected into a memory context;
// printer and display contexts carry resolution and defaults only (they are
// what memory contexts are made compatible with).
//
// Colours onto a one-bit bitmap go through its two-entry palette: a colour
// that matches an entry exactly takes that index, any other the nearest entry.
// A device-dependent one-bit bitmap has the palette black (0), white (1), so
// white text sets bits and black text clears them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qz/fonts.h"
#include "qz/gdi_types.h"
#include "qz/types.h"
#include "qz/winddi.h"

// ---------------------------------------------------------------------------
// Handles and small records

struct HDC__;
struct HFONT__;
struct HBRUSH__;
struct HPEN__;
using HDC = HDC__*;
using HFONT = HFONT__*;
using HBRUSH = HBRUSH__*;
using HPEN = HPEN__*;
using HGDIOBJ = void*;  // any of HBITMAP, HFONT, HBRUSH, HPEN
using LPARAM = std::intptr_t;

using RECT = RECTL;
using POINT = POINTL;
using SIZE = SIZEL;

struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

// The header of a device-independent bitmap (40 bytes). A negative biHeight
// describes a top-down bitmap (first row in memory is the top row).
struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// The header and its colour table. This stand-in's bitmaps have 1, 24 or 32
// bits per pixel, so a colour table never has more than two entries.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[2];
};
static_assert(sizeof(BITMAPINFO) == 48);

inline constexpr DWORD BI_RGB = 0;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr DWORD CBM_INIT = 4;

struct TEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};

struct NEWTEXTMETRICW {
  TEXTMETRICW tm;  // first, so that a NEWTEXTMETRICW* is also a TEXTMETRICW*
  DWORD ntmFlags;
  UINT ntmSizeEM;
  UINT ntmCellHeight;
  UINT ntmAvgWidth;
};

struct FONTSIGNATURE {
  DWORD fsUsb[4];
  DWORD fsCsb[2];
};

struct NEWTEXTMETRICEXW {
  NEWTEXTMETRICW ntmTm;
  FONTSIGNATURE ntmFontSig;
};

struct ENUMLOGFONTEXW {
  LOGFONTW elfLogFont;  // first, so that an ENUMLOGFONTEXW* is also a LOGFONTW*
  WCHAR elfFullName[64];
  WCHAR elfStyle[32];
  WCHAR elfScript[32];
};

// Called once per font family; `font` points at an ENUMLOGFONTEXW and
// `metrics` at a NEWTEXTMETRICEXW. Returning 0 stops the enumeration.
using FONTENUMPROCW = int (*)(const LOGFONTW* font, const TEXTMETRICW* metrics, DWORD fontType, LPARAM lParam);

// ---------------------------------------------------------------------------
// Constants

inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFFu;
inline constexpr UINT GDI_ERROR = 0xFFFFFFFFu;

// Mapping modes (the metric and English modes are not provided).
inline constexpr int MM_TEXT = 1;
inline constexpr int MM_ISOTROPIC = 7;
inline constexpr int MM_ANISOTROPIC = 8;

// ExtTextOutW options.
inline constexpr UINT ETO_OPAQUE = 0x0002;
inline constexpr UINT ETO_CLIPPED = 0x0004;

// Text alignment beyond gdi_types.h.
inline constexpr UINT TA_NOUPDATECP = 0;
inline constexpr UINT TA_UPDATECP = 1;

// Logical font fields.
inline constexpr BYTE ANSI_CHARSET = 0;
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr BYTE OUT_DEFAULT_PRECIS = 0;
inline constexpr BYTE OUT_TT_ONLY_PRECIS = 7;
inline constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
inline constexpr BYTE DEFAULT_QUALITY = 0;
inline constexpr BYTE DEFAULT_PITCH = 0;
inline constexpr BYTE FIXED_PITCH = 1;
inline constexpr BYTE VARIABLE_PITCH = 2;
inline constexpr BYTE FF_DONTCARE = 0x00;
inline constexpr BYTE FF_ROMAN = 0x10;
inline constexpr BYTE FF_SWISS = 0x20;
inline constexpr BYTE FF_MODERN = 0x30;
inline constexpr LONG FW_DONTCARE = 0;
// tmPitchAndFamily flags.
inline constexpr BYTE TMPF_FIXED_PITCH = 0x01;  // set for a variable-pitch font
inline constexpr BYTE TMPF_VECTOR = 0x02;
inline constexpr BYTE TMPF_TRUETYPE = 0x04;
// EnumFontFamiliesExW font types.
inline constexpr DWORD RASTER_FONTTYPE = 0x0001;
inline constexpr DWORD DEVICE_FONTTYPE = 0x0002;
inline constexpr DWORD TRUETYPE_FONTTYPE = 0x0004;

// Stock objects.
inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int WHITE_PEN = 6;
inline constexpr int BLACK_PEN = 7;
inline constexpr int NULL_PEN = 8;
inline constexpr int ANSI_VAR_FONT = 12;
inline constexpr int SYSTEM_FONT = 13;
inline constexpr int DEVICE_DEFAULT_FONT = 14;
inline constexpr int DEFAULT_GUI_FONT = 17;

// Pen styles.
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_NULL = 5;

// GetDeviceCaps indices.
inline constexpr int TECHNOLOGY = 2;
inline constexpr int HORZSIZE = 4;
inline constexpr int VERTSIZE = 6;
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int NUMCOLORS = 24;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
// TECHNOLOGY results (DT_RASPRINTER is in qz/winddi.h).
inline constexpr int DT_RASDISPLAY = 1;

// ---------------------------------------------------------------------------
// Device contexts

// driver "WINSPOOL" (or null) and a printer name (null or empty: the default
// printer): a printer context, made only when the spooler can open that
// printer. driver "DISPLAY": the screen (96 dots per inch). `devmode` is the
// caller's settings record as bytes with their length (may be null with 0);
// a printer context takes its resolution from it (dmPrintQuality and
// dmYResolution when dmFields names them, else 300 dots per inch).
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const BYTE* devmode, DWORD devmodeSize);
// A memory context with the resolution of `dc` (null: the screen) and a 1 x 1
// one-bit bitmap selected.
HDC CreateCompatibleDC(HDC dc);
// Deselects everything the context holds; the objects stay the caller's.
BOOL DeleteDC(HDC dc);
// TECHNOLOGY, HORZSIZE, VERTSIZE, HORZRES, VERTRES, BITSPIXEL, PLANES,
// NUMCOLORS, LOGPIXELSX, LOGPIXELSY; 0 for any other index. A memory context
// answers for the device it is compatible with (not for its bitmap). A
// printer context does not load the printer's driver, so it knows no page
// size (HORZRES, VERTRES, HORZSIZE and VERTSIZE are 0) and reports 24 bits
// per pixel.
int GetDeviceCaps(HDC dc, int index);

// Mapping: device = (logical - window origin) * viewport extent / window
// extent + viewport origin. In MM_TEXT the extents stay 1:1 and setting them
// is accepted and ignored; MM_ISOTROPIC keeps both axes at the same scale.
int SetMapMode(HDC dc, int mode);  // previous mode, or 0
int GetMapMode(HDC dc);
BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL SetWindowExtEx(HDC dc, int x, int y, SIZE* previous);
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous);
BOOL SetViewportExtEx(HDC dc, int x, int y, SIZE* previous);
BOOL LPtoDP(HDC dc, POINT* points, int count);

// ---------------------------------------------------------------------------
// Bitmaps

// A device-dependent bitmap compatible with `dc`: one bit per pixel for a
// memory context that holds a one-bit bitmap (as a new memory context does),
// else 24 bits per pixel. Width and |height| come from the header. Without
// CBM_INIT the pixels are zero; with it they are taken from `bits`, laid out
// as `info` describes (1, 24 or 32 bits per pixel).
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage);
// A bitmap of 1, 24 or 32 bits per pixel laid out exactly as `info` says
// (bottom-up unless the height is negative, rows padded to 32 bits, a one-bit
// bitmap's palette from info->bmiColors), zero-filled; *bits receives its
// pixels. File-mapping sections are not provided (`section` must be null).
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
// A bitmap in the format of the one selected into `dc` (a memory context) or
// 24 bits per pixel; a width or height of 0 gives the stock 1 x 1 bitmap.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height);
// Copies `lines` rows starting at row `start`, rows numbered from the bottom
// of the bitmap, into `bits` in the layout `info` asks for (1, 24 or 32 bits
// per pixel, BI_RGB; top-down when info's height is negative, bottom-up
// otherwise; info's width, rows padded to 32 bits), converting colours. Rows
// past either end of the bitmap are not copied. `bits` must hold the copied
// rows: min(lines, height - start) * stride bytes. A one-bit request also
// receives the bitmap's two palette entries in info->bmiColors. Returns the
// number of rows copied, or 0. With `bits` null, fills info's header with the
// bitmap's own size and format and returns 1.
int GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, void* bits, BITMAPINFO* info, UINT usage);
// The colour of a pixel of the bitmap selected into a memory context, or
// CLR_INVALID outside it.
COLORREF GetPixel(HDC dc, int x, int y);

// ---------------------------------------------------------------------------
// Objects

// lfHeight in logical units: positive asks for that cell height (ascent plus
// descent), negative for that em height, 0 for 12 points at the context's
// resolution. lfEscapement in tenths of a degree, counter-clockwise; the
// glyphs turn with the baseline (lfOrientation is not used). lfWeight 600
// and up is bold; lfItalic. lfWidth, underline and strike-out are not
// provided; the character set, precisions, quality and pitch do not change
// the choice of face.
// A face that is not installed is replaced by the default family (see
// qz::gdi::DescribeFont and GetTextFaceW for the face actually used).
HFONT CreateFontIndirectW(const LOGFONTW* font);
HBRUSH CreateSolidBrush(COLORREF color);
// PS_SOLID (any width; lines are one pixel wide) or PS_NULL.
HPEN CreatePen(int style, int width, COLORREF color);
HGDIOBJ GetStockObject(int index);
// Selects a bitmap (memory contexts only; a bitmap lives in one context at a
// time), font, brush or pen; returns the previous object of that kind, or
// null.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Fails for an object that is selected into a context; stock objects stay.
BOOL DeleteObject(HGDIOBJ object);

// ---------------------------------------------------------------------------
// Attributes

COLORREF SetTextColor(HDC dc, COLORREF color);  // previous, or CLR_INVALID
COLORREF GetTextColor(HDC dc);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
int SetBkMode(HDC dc, int mode);  // TRANSPARENT or OPAQUE; previous, or 0
int GetBkMode(HDC dc);
// TA_LEFT / TA_CENTER / TA_RIGHT with TA_TOP / TA_BOTTOM / TA_BASELINE and
// TA_UPDATECP. The reference point is taken on the text's own (rotated) cell:
// TA_CENTER | TA_BOTTOM is the middle of the cell's bottom edge.
UINT SetTextAlign(HDC dc, UINT align);  // previous, or GDI_ERROR
UINT GetTextAlign(HDC dc);
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);

// ---------------------------------------------------------------------------
// Text

// The unrotated extent of `count` units of text: the sum of the advances and
// the font's cell height, in logical units.
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, SIZE* size);
// Draws text with its reference point at (x, y) as the alignment says, rotated
// by the font's escapement about that point: ETO_OPAQUE fills `rect` with the
// background colour first, ETO_CLIPPED keeps everything inside `rect`, an
// OPAQUE background mode fills the text's cell; the glyphs take the text
// colour. `dx`, when given, holds the advance of each unit in logical units.
// Memory contexts only.
BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx);
BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count);
BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
// Copies the face name actually used by the selected font (cut to count-1
// units and NUL-terminated); returns the units copied without the NUL, or
// with `name` null the units needed with the NUL.
int GetTextFaceW(HDC dc, int count, LPWSTR name);
// Every installed scalable font family (or only the one `font`'s face name
// names), one call each, in name order; returns the last callback result (0
// when nothing was enumerated).
int EnumFontFamiliesExW(HDC dc, const LOGFONTW* font, FONTENUMPROCW proc, LPARAM lParam, DWORD flags);

// ---------------------------------------------------------------------------
// Shapes (for the small previews of the settings sheets)

// Fills left..right-1, top..bottom-1 with the brush. Returns 1, or 0.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// Outlines left..right-1, top..bottom-1 with the pen and fills the inside with
// the brush (with the null pen, the filled area ends one pixel earlier at the
// right and bottom, as the platform's rectangles do).
BOOL Rectangle(HDC dc, int left, int top, int right, int bottom);
// A one-pixel line from the current position up to, not including, (x, y),
// which becomes the current position.
BOOL LineTo(HDC dc, int x, int y);

namespace qz::gdi {

// The face a logical font resolves to: the family actually used, its file,
// and whether it replaces a face that is not installed (see
// SubstitutionMessage). False for a handle that is not a live font, or when
// no font file can be used at all.
bool DescribeFont(HFONT font, FontDescription* description);

}  // namespace qz::gdi
