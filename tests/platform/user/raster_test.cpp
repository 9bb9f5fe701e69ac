// Raster drawing of the graphics interface, checked pixel by pixel against
// results worked out by hand: raster operations, one-bit colour rules, the
// transparent-logo technique, stretching, palette-index pixels, clipping,
// focus rectangles and the screen's palette mode.
#include <cstring>

#include "qz/gdi_draw.h"
#include "user_test_util.h"

namespace qz::user::testing {
namespace {

// Draws into small in-memory bitmaps and reads single pixels back, so each expected colour is a
// value that can be worked out on paper. A surface pairs a bitmap with a context that has it
// selected; the tests fill surfaces, combine them through block transfers, and compare pixels with
// literals. Colours, brushes, clips and palettes belong to a context, so a test sets them before
// the transfer that reads them. Brushes and palettes have to be out of the contexts before they
// are deleted. The palette display switch takes no context, so it is turned off again after use.
struct Surface {
  Surface(int w, int h, int bpp = 24) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    // A negative height makes the bitmap top-down: row 0 in memory is the top row.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = static_cast<WORD>(bpp);
    bi.bmiColors[1] = {255, 255, 255, 0};
    void* bits = nullptr;
    bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, bitmap);
  }
  ~Surface() {
    // The context goes first, because a bitmap cannot be deleted while a context still has it
    // selected.
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  void Fill(COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    // Larger than any surface here, so the fill reaches every pixel the bitmap and the current
    // clip allow.
    RECT r{0, 0, 1000, 1000};
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
  HBITMAP bitmap;
  HDC dc;
};

// Every operation works bit by bit on each channel. SRCERASE is source and not destination: red CC
// & 0F = 0C, green AA & F0 = A0, blue 0F & AA = 0A. MERGECOPY is source and brush: CC & FF, AA &
// 00 and 0F & 0F give CC, 00, 0F.
TEST(Raster, TernaryOperationsOnColourPixels) {
  // In each channel the bits of d and s meet in all four combinations, so a wrong operation on the
  // two shows in the result.
  const COLORREF d = RGB(0xF0, 0x0F, 0x55), s = RGB(0xCC, 0xAA, 0x0F), p = RGB(0xFF, 0x00, 0x0F);
  struct Case {
    const char* name;
    DWORD rop;
    COLORREF expected;
  };
  const Case cases[] = {
      {"SRCCOPY", SRCCOPY, RGB(0xCC, 0xAA, 0x0F)},     {"SRCAND", SRCAND, RGB(0xC0, 0x0A, 0x05)},
      {"SRCINVERT", SRCINVERT, RGB(0x3C, 0xA5, 0x5A)}, {"SRCPAINT", SRCPAINT, RGB(0xFC, 0xAF, 0x5F)},
      {"SRCERASE", SRCERASE, RGB(0x0C, 0xA0, 0x0A)},   {"NOTSRCCOPY", NOTSRCCOPY, RGB(0x33, 0x55, 0xF0)},
      {"MERGECOPY", MERGECOPY, RGB(0xCC, 0x00, 0x0F)}, {"PATINVERT", PATINVERT, RGB(0x0F, 0x0F, 0x5A)},
      {"DSTINVERT", DSTINVERT, RGB(0x0F, 0xF0, 0xAA)}, {"BLACKNESS", BLACKNESS, RGB(0, 0, 0)},
      {"WHITENESS", WHITENESS, RGB(255, 255, 255)},
  };
  Surface src(2, 2), dst(4, 4);
  src.Fill(s);
  HBRUSH brush = CreateSolidBrush(p);
  // The selected brush is the pattern operand, which MERGECOPY and PATINVERT read.
  SelectObject(dst.dc, brush);
  for (const Case& c : cases) {
    // Most of the operations read the destination, so the result of the previous case has to be
    // painted over first.
    dst.Fill(d);
    ASSERT_TRUE(BitBlt(dst.dc, 1, 1, 2, 2, src.dc, 0, 0, c.rop)) << c.name;
    // Columns and rows 1 and 2 are written; (1, 1) and (2, 2) are opposite corners of that square.
    EXPECT_EQ(dst.At(1, 1), c.expected) << c.name;
    EXPECT_EQ(dst.At(2, 2), c.expected) << c.name;
    EXPECT_EQ(dst.At(0, 0), d) << c.name;  // outside the rectangle
    EXPECT_EQ(dst.At(3, 3), d) << c.name;
  }
  // Selecting a stock brush releases the test's own, which can then be deleted.
  SelectObject(dst.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(brush);
}

TEST(Raster, OneBitColourRules) {
  Surface mono(8, 1, 1), colour(8, 1);
  // Bits 0,1,0,1...: 0 takes the destination's text colour, 1 its background.
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  // Right and bottom edges are exclusive, so just pixel 1 is set and the row reads 0 1 0 0 0 0 0
  // 0.
  RECT odd{1, 0, 2, 1};
  FillRect(mono.dc, &odd, white);
  SetTextColor(colour.dc, RGB(255, 0, 0));
  SetBkColor(colour.dc, RGB(0, 0, 255));
  ASSERT_TRUE(BitBlt(colour.dc, 0, 0, 2, 1, mono.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(colour.At(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(colour.At(1, 0), RGB(0, 0, 255));
  // Colour to one bit: the source's background colour becomes 1, the rest 0.
  colour.Fill(RGB(10, 20, 30));
  RECT first{0, 0, 1, 1};
  // One step of blue away from the background: a near match still has to become 0.
  HBRUSH other = CreateSolidBrush(RGB(10, 20, 31));
  FillRect(colour.dc, &first, other);
  DeleteObject(other);
  // The comparison uses the background colour of the source context, which is why it is set on
  // colour.dc and not on mono.dc.
  SetBkColor(colour.dc, RGB(10, 20, 30));
  ASSERT_TRUE(BitBlt(mono.dc, 0, 0, 3, 1, colour.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(mono.At(0, 0), RGB(0, 0, 0));
  EXPECT_EQ(mono.At(1, 0), RGB(255, 255, 255));
  EXPECT_EQ(mono.At(2, 0), RGB(255, 255, 255));
  // One bit to one bit with SRCINVERT.
  Surface mono2(8, 1, 1);
  // mono2 starts out all zero, so the exclusive or leaves a copy of mono: 0 ^ 0 = 0 and 0 ^ 1 = 1.
  ASSERT_TRUE(BitBlt(mono2.dc, 0, 0, 8, 1, mono.dc, 0, 0, SRCINVERT));
  EXPECT_EQ(mono2.At(0, 0), RGB(0, 0, 0));
  EXPECT_EQ(mono2.At(1, 0), RGB(255, 255, 255));
}

// Left pixel, mask 0: (0,100,50) ^ (200,0,0) = (200,100,50), the AND clears it, and the second
// exclusive or leaves (200,0,0). Right pixel, mask 1: the first exclusive or with white gives
// (255,155,205), the AND keeps it, and the second restores (0,100,50).
TEST(Raster, WhiteIsTransparentThroughAMaskAndTwoExclusiveOrs) {
  Surface image(2, 1), mask(2, 1, 1), dst(2, 1);
  image.Fill(RGB(255, 255, 255));
  HBRUSH red = CreateSolidBrush(RGB(200, 0, 0));
  RECT left{0, 0, 1, 1};
  FillRect(image.dc, &left, red);
  DeleteObject(red);
  // This colour decides what is transparent: pixels equal to it become 1 in the mask.
  SetBkColor(image.dc, RGB(255, 255, 255));
  BitBlt(mask.dc, 0, 0, 2, 1, image.dc, 0, 0, SRCCOPY);  // white -> 1
  dst.Fill(RGB(0, 100, 50));
  // Black text and white background expand mask bits to all zeros or all ones; other colours would
  // let the AND tint the picture.
  SetTextColor(dst.dc, RGB(0, 0, 0));
  SetBkColor(dst.dc, RGB(255, 255, 255));
  BitBlt(dst.dc, 0, 0, 2, 1, image.dc, 0, 0, SRCINVERT);
  BitBlt(dst.dc, 0, 0, 2, 1, mask.dc, 0, 0, SRCAND);
  BitBlt(dst.dc, 0, 0, 2, 1, image.dc, 0, 0, SRCINVERT);
  EXPECT_EQ(dst.At(0, 0), RGB(200, 0, 0));
  EXPECT_EQ(dst.At(1, 0), RGB(0, 100, 50));
}

TEST(Raster, StretchingTakesTheNearestPixelAndMirrors) {
  Surface src(2, 2), dst(4, 4);
  const COLORREF c[4] = {RGB(1, 0, 0), RGB(2, 0, 0), RGB(3, 0, 0), RGB(4, 0, 0)};
  for (int i = 0; i < 4; ++i) {
    HBRUSH b = CreateSolidBrush(c[i]);
    // i % 2 is the column and i / 2 the row, so i = 2 paints the left pixel of the lower row.
    RECT r{i % 2, i / 2, i % 2 + 1, i / 2 + 1};
    FillRect(src.dc, &r, b);
    DeleteObject(b);
  }
  // Doubling turns each source pixel into a 2 x 2 block: (1, 1) still lies in the block of c[0],
  // while (2, 1) is the first column of c[1].
  ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 2, 2, SRCCOPY));
  EXPECT_EQ(dst.At(1, 1), c[0]);
  EXPECT_EQ(dst.At(2, 1), c[1]);
  EXPECT_EQ(dst.At(1, 2), c[2]);
  EXPECT_EQ(dst.At(3, 3), c[3]);
  ASSERT_TRUE(StretchBlt(dst.dc, 3, 0, -4, 4, src.dc, 0, 0, 2, 2, SRCCOPY));  // mirrored left to right
  EXPECT_EQ(dst.At(0, 0), c[1]);
  EXPECT_EQ(dst.At(3, 0), c[0]);
  // The call returns the mode it replaces, so this also checks the default that both stretches
  // above ran with.
  EXPECT_EQ(SetStretchBltMode(dst.dc, COLORONCOLOR), static_cast<int>(BLACKONWHITE));
  EXPECT_EQ(GetStretchBltMode(dst.dc), static_cast<int>(COLORONCOLOR));
}

TEST(Raster, PaletteIndexPixelsDrawThroughTheSelectedPalette) {
  // A 4 x 2 image of 8 bits per pixel, bottom-up; its colour table holds
  // indices into a logical palette of three entries.
  struct {
    BITMAPINFOHEADER header;
    // With DIB_PAL_COLORS the colour table is made of 16-bit palette indices instead of RGB quads.
    WORD indices[3];
    WORD pad;
  } info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = 4;
  info.header.biHeight = 2;
  info.header.biPlanes = 1;
  info.header.biBitCount = 8;
  // Zero would mean a full table of 256 entries, far more than the three that follow the header.
  info.header.biClrUsed = 3;
  // No entry maps to its own number, so taking a pixel value directly as a palette index gives a
  // wrong colour.
  info.indices[0] = 2;
  info.indices[1] = 0;
  info.indices[2] = 1;
  const BYTE bits[8] = {0, 1, 2, 0, /* top row: */ 2, 2, 1, 0};
  struct {
    WORD version, count;
    PALETTEENTRY e[3];
  } lp{0x300, 3, {{10, 0, 0, PC_NOCOLLAPSE}, {0, 20, 0, PC_NOCOLLAPSE}, {0, 0, 30, PC_NOCOLLAPSE}}};
  HPALETTE pal = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&lp));
  ASSERT_NE(pal, nullptr);
  Surface dst(4, 2);
  // A fresh context has no earlier palette to hand back, hence the null.
  EXPECT_EQ(SelectPalette(dst.dc, pal, FALSE), nullptr);
  EXPECT_EQ(RealizePalette(dst.dc), 3u);
  EXPECT_FALSE(DeleteObject(pal));  // selected
  // The return value is the number of rows copied.
  ASSERT_EQ(StretchDIBits(dst.dc, 0, 0, 4, 2, 0, 0, 4, 2, bits, reinterpret_cast<const BITMAPINFO*>(&info),
                          DIB_PAL_COLORS, SRCCOPY),
            2);
  // Top row: indices 2 2 1 0 -> table entries 1 1 0 2 -> palette colours.
  EXPECT_EQ(dst.At(0, 0), RGB(0, 20, 0));
  EXPECT_EQ(dst.At(2, 0), RGB(10, 0, 0));
  EXPECT_EQ(dst.At(3, 0), RGB(0, 0, 30));
  EXPECT_EQ(dst.At(0, 1), RGB(0, 0, 30));
  EXPECT_EQ(dst.At(1, 1), RGB(10, 0, 0));
  // The source rectangle counts rows from the bottom: row 0 is the bottom row.
  Surface one(1, 1);
  SelectPalette(one.dc, pal, FALSE);
  ASSERT_EQ(StretchDIBits(one.dc, 0, 0, 1, 1, 2, 0, 1, 1, bits, reinterpret_cast<const BITMAPINFO*>(&info),
                          DIB_PAL_COLORS, SRCCOPY),
            1);
  EXPECT_EQ(one.At(0, 0), RGB(0, 20, 0));  // bottom row, x 2: index 2 -> table 1 -> palette 1
  HPALETTE other = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&lp));
  // Both contexts have to give up pal before it can be deleted; each call returns the palette it
  // replaced.
  EXPECT_EQ(SelectPalette(dst.dc, other, FALSE), pal);
  EXPECT_EQ(SelectPalette(one.dc, other, FALSE), pal);
  EXPECT_TRUE(DeleteObject(pal));
  // DIB_RGB_COLORS and a colour table of RGB quads, 4 bits per pixel.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colors[2];
  } rgb{};
  // The copied width stays 4: four pixels of 4 bits take 2 bytes, padded to 4 per row, so the two
  // rows fill 8 bytes.
  rgb.header = info.header;
  rgb.header.biBitCount = 4;
  rgb.header.biClrUsed = 2;
  // Quads are stored blue, green, red, so this entry is RGB(7, 8, 9).
  rgb.colors[1] = {9, 8, 7, 0};
  // The high half of a byte is the left pixel: 0x10 is 1 then 0.
  const BYTE nibbles[8] = {0x10, 0, 0, 0, 0x01, 0, 0, 0};  // bottom row: 1 0 ..., top row: 0 1 ...
  Surface small(2, 2);
  ASSERT_EQ(StretchDIBits(small.dc, 0, 0, 2, 2, 0, 0, 2, 2, nibbles, reinterpret_cast<const BITMAPINFO*>(&rgb),
                          DIB_RGB_COLORS, SRCCOPY),
            2);
  EXPECT_EQ(small.At(0, 1), RGB(7, 8, 9));
  EXPECT_EQ(small.At(1, 0), RGB(7, 8, 9));
  EXPECT_EQ(small.At(0, 0), RGB(0, 0, 0));
  // Deleting the contexts lets go of their palette.
  for (Surface* surface : {&dst, &one}) {
    DeleteDC(surface->dc);
    // The destructor deletes dc, so a fresh context takes the place of the deleted one.
    surface->dc = CreateCompatibleDC(nullptr);
  }
  EXPECT_TRUE(DeleteObject(other));
}

TEST(Raster, ClipRectangleFocusRectangleAndPaletteDisplay) {
  Surface s(10, 10);
  s.Fill(RGB(0, 0, 0));
  EXPECT_EQ(IntersectClipRect(s.dc, 2, 2, 6, 6), SIMPLEREGION);
  s.Fill(RGB(255, 255, 255));
  EXPECT_EQ(s.At(1, 1), RGB(0, 0, 0));
  EXPECT_EQ(s.At(2, 2), RGB(255, 255, 255));
  EXPECT_EQ(s.At(6, 6), RGB(0, 0, 0));
  HRGN r = CreateRectRgn(0, 0, 1, 10);
  // Selecting a region replaces the clip instead of narrowing it: column 0 does not meet columns 2
  // to 5, yet the result is not empty.
  EXPECT_EQ(SelectClipRgn(s.dc, r), SIMPLEREGION);
  MoveToEx(s.dc, 0, 5, nullptr);
  LineTo(s.dc, 10, 5);
  EXPECT_EQ(s.At(0, 5), RGB(0, 0, 0));
  EXPECT_EQ(s.At(0, 4), RGB(0, 0, 0));
  EXPECT_EQ(s.At(3, 5), RGB(255, 255, 255));  // the line stayed inside the clip
  // A null region removes the clip, so the next fill reaches the whole surface.
  SelectClipRgn(s.dc, nullptr);
  DeleteObject(r);
  s.Fill(RGB(255, 255, 255));
  RECT f{1, 1, 5, 4};
  ASSERT_TRUE(DrawFocusRect(s.dc, &f));
  EXPECT_EQ(s.At(1, 1), RGB(0, 0, 0));
  EXPECT_EQ(s.At(2, 1), RGB(255, 255, 255));
  EXPECT_EQ(s.At(3, 1), RGB(0, 0, 0));
  EXPECT_EQ(s.At(2, 2), RGB(255, 255, 255));  // inside
  // The frame is drawn by exclusive or, so drawing it a second time erases it.
  DrawFocusRect(s.dc, &f);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) ASSERT_EQ(s.At(x, y), RGB(255, 255, 255));
  }
  HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(GetDeviceCaps(screen, NUMCOLORS), -1);
  // The switch takes effect on a screen context that is already open.
  qz::gdi::SetPaletteDisplay(true);
  EXPECT_EQ(GetDeviceCaps(screen, NUMCOLORS), 20);
  EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 8);
  qz::gdi::SetPaletteDisplay(false);
  DeleteDC(screen);
}

}  // namespace
}  // namespace qz::user::testing
