// Raster drawing of the application-side graphics interface, for owner-drawn
// controls and previews: bit-block transfers with ternary raster operations
// between memory contexts (one-bit and colour bitmaps), stretching,
// device-independent pixels drawn through a logical palette, clip
// rectangles, focus rectangles and the screen's palette mode.
//
// Colour rules between one-bit and colour bitmaps: a one-bit source drawn on
// a colour bitmap turns its 0 bits into the destination's text colour and its
// 1 bits into the destination's background colour; a colour source drawn on a
// one-bit bitmap turns pixels of the source context's background colour into
// 1 and every other pixel into 0. One-bit to one-bit copies the bits.
#pragma once

#include <cstdint>

#include "qz/gdi.h"

struct HRGN__;
using HRGN = HRGN__*;

// Ternary raster operations (the operation index in bits 16 to 23).
inline constexpr DWORD SRCCOPY = 0x00CC0020u;
inline constexpr DWORD SRCPAINT = 0x00EE0086u;
inline constexpr DWORD SRCAND = 0x008800C6u;
inline constexpr DWORD SRCINVERT = 0x00660046u;
inline constexpr DWORD SRCERASE = 0x00440328u;
inline constexpr DWORD NOTSRCCOPY = 0x00330008u;
inline constexpr DWORD NOTSRCERASE = 0x001100A6u;
inline constexpr DWORD MERGECOPY = 0x00C000CAu;
inline constexpr DWORD MERGEPAINT = 0x00BB0226u;
inline constexpr DWORD PATCOPY = 0x00F00021u;
inline constexpr DWORD PATPAINT = 0x00FB0A09u;
inline constexpr DWORD PATINVERT = 0x005A0049u;
inline constexpr DWORD DSTINVERT = 0x00550009u;
inline constexpr DWORD BLACKNESS = 0x00000042u;
inline constexpr DWORD WHITENESS = 0x00FF0062u;

inline constexpr UINT DIB_PAL_COLORS = 1;

// Logical palettes.
struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};
static_assert(sizeof(PALETTEENTRY) == 4);
inline constexpr BYTE PC_RESERVED = 0x01;
inline constexpr BYTE PC_EXPLICIT = 0x02;
inline constexpr BYTE PC_NOCOLLAPSE = 0x04;

// The header of a logical palette; palNumEntries entries follow it in memory
// (the array is declared with one).
struct LOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
};
static_assert(sizeof(LOGPALETTE) == 8);

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

// Region results.
inline constexpr int RGN_ERROR = 0;
inline constexpr int NULLREGION = 1;
inline constexpr int SIMPLEREGION = 2;

// Copies (source null: only pattern and destination take part) a rectangle
// with the raster operation; the pattern is the selected brush. Memory
// contexts only.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop);
// Stretches the source rectangle over the destination rectangle, each
// destination pixel taking the source pixel its centre maps to (a negative
// width or height mirrors). Every stretch mode deletes rows and columns
// when shrinking (COLORONCOLOR).
BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                DWORD rop);
int SetStretchBltMode(HDC dc, int mode);  // previous mode, or 0
int GetStretchBltMode(HDC dc);
// Device-independent pixels of 1, 4, 8, 24 or 32 bits (BI_RGB), bottom-up
// unless biHeight is negative, with biClrUsed (0: all) colour-table entries
// after the header: RGBQUADs with DIB_RGB_COLORS, 16-bit indices into the
// context's selected logical palette with DIB_PAL_COLORS. The source
// rectangle's y is counted from the bottom row of a bottom-up image. Returns
// the number of rows drawn, or 0.
int StretchDIBits(HDC dc, int x, int y, int width, int height, int sx, int sy, int sw, int sh, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop);

HPALETTE CreatePalette(const LOGPALETTE* palette);
// The previously selected palette (null for the default one).
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);
// The number of entries of the selected palette mapped (0 for the default).
UINT RealizePalette(HDC dc);
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries);

// Clipping to one rectangle (logical coordinates at the time of the call).
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT* rect);
int SelectClipRgn(HDC dc, HRGN region);  // null: no clipping
int IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int GetClipBox(HDC dc, RECT* rect);

// Inverts every other pixel of the rectangle's border (drawing it twice
// removes it).
BOOL DrawFocusRect(HDC dc, const RECT* rect);
// BITMAP of a bitmap handle.
int GetObjectW(HGDIOBJ object, int size, void* out);

namespace qz::gdi {

// Blends straight-alpha pixels (blue, green, red, alpha; top row first) onto
// the context's bitmap at (x, y).
bool DrawPixelsBlended(HDC dc, int x, int y, int width, int height, const std::uint8_t* bgra);
// The screen as a palette display (NUMCOLORS answers 20 and BITSPIXEL 8) or
// as a true-colour display (the default).
void SetPaletteDisplay(bool palette);
bool PaletteDisplay();

}  // namespace qz::gdi
