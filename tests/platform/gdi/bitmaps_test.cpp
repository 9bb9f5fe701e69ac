// Contexts, bitmaps and objects: rows fetched by GetDIBits, printer and
// memory contexts and their capabilities, object selection and deletion,
// the preview shapes, and the font family list.
#include <algorithm>
#include <fstream>

#include "gdi_test_util.h"
#include "qz/driver_devmode.h"
#include "qz/host/jobs.h"
#include "qz/host/printers.h"
#include "qz/wire.h"

namespace {

using qz::gdi::testing::Canvas;
using qz::gdi::testing::Font;
using qz::gdi::testing::GdiTest;
using qz::gdi::testing::MakeFont;

using Contexts = GdiTest;

// Rows are numbered from the bottom of the bitmap; a top-down request gets
// the topmost row of the range first, a bottom-up one the lowest; rows past
// the ends are not copied; a narrower request is cut, a wider one zero-filled.
TEST_F(Contexts, GetDIBitsFetchesRowRanges) {
  struct Case {
    UINT start, lines;
    bool topDown;
    LONG width;
    std::vector<int> rows;  // expected rows, counted from the top, in buffer order
  };
  const Case cases[] = {
      {0, 10, true, 20, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {7, 3, true, 20, {0, 1, 2}},
      {0, 3, true, 20, {7, 8, 9}},
      {8, 5, true, 20, {0, 1}},
      {2, 3, false, 20, {7, 6, 5}},
      {4, 2, true, 12, {4, 5}},
      {4, 2, true, 40, {4, 5}},
      {10, 1, true, 20, {}},
      {3, 0, true, 20, {}},
  };
  for (bool storedTopDown : {true, false}) {
    Canvas canvas(20, 10, 1, storedTopDown);
    for (LONG y = 0; y < 10; ++y) {
      canvas.Row(y)[0] = static_cast<std::uint8_t>(0x10 + y);
      canvas.Row(y)[1] = 0xFF;
      canvas.Row(y)[2] = 0xF0;  // pixels 16..19
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.start) + "+" + std::to_string(c.lines) + (storedTopDown ? " td" : " bu"));
      BITMAPINFO info{};
      info.bmiHeader = {40, c.width, c.topDown ? -10 : 10, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
      const std::size_t stride = static_cast<std::size_t>((c.width + 31) / 32 * 4);
      std::vector<std::uint8_t> out(stride * 12, 0xAA);
      const int n = GetDIBits(canvas.dc(), canvas.bitmap(), c.start, c.lines, out.data(), &info, DIB_RGB_COLORS);
      ASSERT_EQ(n, static_cast<int>(c.rows.size()));
      for (std::size_t k = 0; k < c.rows.size(); ++k) {
        const std::uint8_t* row = out.data() + k * stride;
        EXPECT_EQ(row[0], 0x10 + c.rows[k]) << k;
        EXPECT_EQ(row[1], c.width >= 16 ? 0xFF : (c.width > 8 ? (0xFF00 >> (c.width - 8)) & 0xFF : 0)) << k;
        if (c.width > 16) {
          EXPECT_EQ(row[2], 0xF0) << k;
        }
        for (std::size_t i = (static_cast<std::size_t>(c.width) + 7) / 8; i < stride; ++i) EXPECT_EQ(row[i], 0) << k;
      }
      EXPECT_EQ(out[c.rows.size() * stride], 0xAA);  // nothing past the rows copied
    }
  }
  // A colour request of a one-bit bitmap takes the palette's colours.
  Canvas mono(8, 2, 1, true, {0, 0, 0, 0}, {0, 0, 255, 0});
  mono.Row(1)[0] = 0x80;
  BITMAPINFO info{};
  info.bmiHeader = {40, 8, -2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<std::uint8_t> out(2 * 24, 0);
  ASSERT_EQ(GetDIBits(mono.dc(), mono.bitmap(), 0, 2, out.data(), &info, DIB_RGB_COLORS), 2);
  EXPECT_EQ(out[24 + 2], 255);  // red of pixel 0 of the second row
  EXPECT_EQ(out[24 + 0], 0);
  EXPECT_EQ(out[3 + 2], 0);
  // Without a buffer: the bitmap's own format.
  BITMAPINFO query{};
  ASSERT_EQ(GetDIBits(mono.dc(), mono.bitmap(), 0, 0, nullptr, &query, DIB_RGB_COLORS), 1);
  EXPECT_EQ(query.bmiHeader.biWidth, 8);
  EXPECT_EQ(query.bmiHeader.biHeight, -2);
  EXPECT_EQ(query.bmiHeader.biBitCount, 1);
  EXPECT_EQ(query.bmiColors[1].rgbRed, 255);
}

TEST_F(Contexts, PrinterDisplayAndMemoryContexts) {
  std::vector<std::uint8_t> settings(qz::kDriverDevmodeSize, 0);
  qz::wire::PutU32(settings.data() + qz::devmode_offset::dmFields, qz::DM_PRINTQUALITY | qz::DM_YRESOLUTION);
  qz::wire::PutI16(settings.data() + qz::devmode_offset::dmPrintQuality, 600);
  qz::wire::PutI16(settings.data() + qz::devmode_offset::dmYResolution, 600);
  HDC printer = CreateDCW(u"WINSPOOL", u"Qz7362", nullptr, settings.data(), static_cast<DWORD>(settings.size()));
  ASSERT_NE(printer, nullptr);
  // A record cut before its resolution fields is read no further than its end.
  HDC shortRecord = CreateDCW(u"WINSPOOL", u"Qz7362", nullptr, settings.data(), 90);
  HDC display = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr, 0);
  ASSERT_NE(shortRecord, nullptr);
  ASSERT_NE(display, nullptr);
  HDC memory = CreateCompatibleDC(printer);
  ASSERT_NE(memory, nullptr);
  BITMAPINFOHEADER header{40, 640, -480, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
  HBITMAP page = CreateDIBitmap(memory, &header, 0, nullptr, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, page);

  struct Case {
    HDC dc;
    int index;
    int value;
  };
  const Case cases[] = {
      {printer, LOGPIXELSX, 600},
      {printer, LOGPIXELSY, 600},
      {printer, TECHNOLOGY, DT_RASPRINTER},
      {shortRecord, LOGPIXELSY, 300},
      {display, LOGPIXELSY, 96},
      {display, TECHNOLOGY, DT_RASDISPLAY},
      {memory, LOGPIXELSX, 600},
      {memory, TECHNOLOGY, DT_RASPRINTER},
      {memory, BITSPIXEL, 24},
      {display, HORZRES, 1920},
      {printer, HORZRES, 0},
      {memory, 9999, 0},
      {nullptr, LOGPIXELSX, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(GetDeviceCaps(c.dc, c.index), c.value) << c.index;
  EXPECT_EQ(CreateDCW(u"PLOTTER", u"Qz7362", nullptr, nullptr, 0), nullptr);

  SelectObject(memory, old);
  EXPECT_TRUE(DeleteObject(page));
  for (HDC dc : {memory, display, shortRecord, printer}) EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(printer));  // no longer live
}

TEST_F(Contexts, PrinterContextNeedsAPrinterTheSpoolerKnows) {
  const std::string description = home() + "/office.epd";
  std::ofstream(description) << "Module:\r\nEnd:\r\n";
  ASSERT_EQ(qz::spooler::InstallPrinter(u"office", qz::Utf8ToUtf16(description), u"FILE:"), ERROR_SUCCESS);
  HDC office = CreateDCW(u"WINSPOOL", u"office", nullptr, nullptr, 0);
  EXPECT_NE(office, nullptr);
  EXPECT_EQ(CreateDCW(u"WINSPOOL", u"nowhere", nullptr, nullptr, 0), nullptr);
  EXPECT_TRUE(DeleteDC(office));
}

TEST_F(Contexts, ObjectsAreSelectedAndDeletedSafely) {
  HDC a = CreateCompatibleDC(nullptr);
  HDC b = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(a, 16, 16);
  HFONT font = MakeFont(Font(u"DejaVu Sans", -12));
  ASSERT_TRUE(a && b && bitmap && font);

  HGDIOBJ stockBitmap = SelectObject(a, bitmap);
  EXPECT_NE(stockBitmap, nullptr);
  EXPECT_EQ(SelectObject(b, bitmap), nullptr);  // one context at a time
  HGDIOBJ stockFont = SelectObject(a, font);
  EXPECT_EQ(stockFont, GetStockObject(SYSTEM_FONT));
  EXPECT_FALSE(DeleteObject(bitmap));  // still selected
  EXPECT_FALSE(DeleteObject(font));
  EXPECT_EQ(SelectObject(a, stockBitmap), bitmap);
  EXPECT_EQ(SelectObject(a, stockFont), font);
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_TRUE(DeleteObject(font));
  EXPECT_FALSE(DeleteObject(font));  // gone

  int local = 0;
  EXPECT_EQ(SelectObject(a, &local), nullptr);  // not a handle of ours
  EXPECT_EQ(SelectObject(a, a), nullptr);
  EXPECT_FALSE(DeleteObject(a));  // contexts go with DeleteDC
  EXPECT_EQ(SetTextColor(reinterpret_cast<HDC>(&local), 0), CLR_INVALID);
  EXPECT_FALSE(ExtTextOutW(nullptr, 0, 0, 0, nullptr, u"x", 1, nullptr));
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));  // stock objects stay
  EXPECT_NE(SelectObject(a, GetStockObject(WHITE_BRUSH)), nullptr);

  // A context deleted with its objects selected lets go of them.
  HBITMAP kept = CreateCompatibleBitmap(a, 4, 4);
  SelectObject(b, kept);
  EXPECT_TRUE(DeleteDC(b));
  EXPECT_TRUE(DeleteObject(kept));
  EXPECT_TRUE(DeleteDC(a));
}

TEST_F(Contexts, PreviewShapes) {
  Canvas canvas(20, 12, 24);
  canvas.Fill(0x80);
  HDC dc = canvas.dc();
  HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  SelectObject(dc, white);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  SelectObject(dc, pen);
  ASSERT_TRUE(Rectangle(dc, 2, 1, 8, 6));
  const COLORREF grey = RGB(128, 128, 128), black = RGB(0, 0, 0), whiteColor = RGB(255, 255, 255);
  EXPECT_EQ(canvas.Color(2, 1), black);
  EXPECT_EQ(canvas.Color(7, 5), black);
  EXPECT_EQ(canvas.Color(8, 5), grey);  // right and bottom are exclusive
  EXPECT_EQ(canvas.Color(4, 6), grey);
  EXPECT_EQ(canvas.Color(3, 2), whiteColor);
  EXPECT_EQ(canvas.Color(6, 4), whiteColor);

  SelectObject(dc, GetStockObject(NULL_PEN));
  ASSERT_TRUE(Rectangle(dc, 10, 1, 14, 5));  // without a pen: one pixel less at right and bottom
  EXPECT_EQ(canvas.Color(10, 1), whiteColor);
  EXPECT_EQ(canvas.Color(12, 3), whiteColor);
  EXPECT_EQ(canvas.Color(13, 3), grey);
  EXPECT_EQ(canvas.Color(12, 4), grey);

  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  const RECT r{15, 8, 40, 40};
  EXPECT_EQ(FillRect(dc, &r, red), 1);
  EXPECT_EQ(canvas.Color(19, 11), RGB(255, 0, 0));
  EXPECT_EQ(canvas.Color(14, 11), grey);

  SelectObject(dc, pen);
  MoveToEx(dc, 0, 11, nullptr);
  ASSERT_TRUE(LineTo(dc, 4, 7));
  EXPECT_EQ(canvas.Color(0, 11), black);
  EXPECT_EQ(canvas.Color(3, 8), black);
  EXPECT_EQ(canvas.Color(4, 7), grey);  // the end point is not drawn
  // A line across huge coordinates visits only the pixels on the bitmap.
  MoveToEx(dc, -1000000000, -1000000000, nullptr);
  ASSERT_TRUE(LineTo(dc, 1000000000, 1000000000));
  EXPECT_EQ(canvas.Color(9, 9), black);

  SelectObject(dc, GetStockObject(BLACK_PEN));
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_TRUE(DeleteObject(red));
}

TEST_F(Contexts, FontFamiliesAreEnumerated) {
  HDC dc = CreateCompatibleDC(nullptr);
  struct Seen {
    std::vector<std::u16string> faces;
    int stopAfter = 1000;
  };
  auto collect = [](const LOGFONTW* lf, const TEXTMETRICW* tm, DWORD type, LPARAM param) -> int {
    auto* seen = reinterpret_cast<Seen*>(param);
    seen->faces.emplace_back(lf->lfFaceName);
    EXPECT_EQ(type, TRUETYPE_FONTTYPE);
    EXPECT_EQ(reinterpret_cast<const ENUMLOGFONTEXW*>(lf)->elfFullName, std::u16string(lf->lfFaceName));
    EXPECT_GT(tm->tmHeight, 0);
    return static_cast<int>(seen->faces.size()) < seen->stopAfter ? 1 : 0;
  };
  Seen all;
  EXPECT_EQ(EnumFontFamiliesExW(dc, nullptr, collect, reinterpret_cast<LPARAM>(&all), 0), 1);
  EXPECT_TRUE(std::is_sorted(all.faces.begin(), all.faces.end()));
  EXPECT_NE(std::find(all.faces.begin(), all.faces.end(), u"DejaVu Sans"), all.faces.end());

  Seen one;
  LOGFONTW only = Font(u"dejavu serif", 0);
  EnumFontFamiliesExW(dc, &only, collect, reinterpret_cast<LPARAM>(&one), 0);
  EXPECT_EQ(one.faces, std::vector<std::u16string>{u"DejaVu Serif"});

  Seen first;
  first.stopAfter = 1;
  EXPECT_EQ(EnumFontFamiliesExW(dc, nullptr, collect, reinterpret_cast<LPARAM>(&first), 0), 0);
  EXPECT_EQ(first.faces.size(), 1u);
  DeleteDC(dc);
}

}  // namespace
