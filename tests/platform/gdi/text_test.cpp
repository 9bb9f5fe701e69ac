// Text on memory contexts: the watermark's page drawing end to end, the
// alignment of the reference point on the turned cell, colours through a
// one-bit palette, extents through the mapping, and no pixel written outside
// the bitmap or the clip rectangle whatever the position, size or angle.
#include <algorithm>
#include <cmath>
#include <random>

#include "gdi_test_util.h"
#include "qz/driver_devmode.h"

namespace {

using qz::gdi::testing::Canvas;
using qz::gdi::testing::CosAngle;
using qz::gdi::testing::Font;
using qz::gdi::testing::GdiTest;
using qz::gdi::testing::MakeFont;
using qz::gdi::testing::SinAngle;

using TextOnDc = GdiTest;

// The printable page of the watermark: a top-down one-bit bitmap as wide as
// the padded black scan line, created from a printer context's memory context.
struct WatermarkPage {
  LONG width, height, stride;
  std::vector<std::uint8_t> rows;  // the whole page, top-down, as GetDIBits returns it
  SIZE extent{};
  POINT reference{};
};

// `topCentre`: stamp position 3 (top centre), else the middle of the page.
WatermarkPage DrawWatermark(LONG width, LONG height, int angle, const char16_t* text, LONG fontHeight,
                            bool topCentre = false) {
  WatermarkPage page{width, height, ((width + 7) / 8 + 3) / 4 * 4, {}, {}, {}};
  std::vector<std::uint8_t> settings(qz::kDriverDevmodeSize, 0);
  HDC printer = CreateDCW(u"WINSPOOL", u"Qz7362", nullptr, settings.data(), static_cast<DWORD>(settings.size()));
  EXPECT_NE(printer, nullptr);
  HDC memory = CreateCompatibleDC(printer);
  BITMAPINFO info{};
  info.bmiHeader = {40, 8 * page.stride, -height, 1, 1, BI_RGB, 0, 2362, 2362, 0, 0};
  HBITMAP bitmap = CreateDIBitmap(memory, &info.bmiHeader, 0, nullptr, &info, DIB_RGB_COLORS);
  EXPECT_NE(bitmap, nullptr);

  POINT windowOrg, viewportOrg;
  SIZE windowExt, viewportExt;
  SetWindowOrgEx(memory, 0, 0, &windowOrg);
  SetWindowExtEx(memory, 1, 1, &windowExt);
  SetViewportOrgEx(memory, 0, 0, &viewportOrg);
  SetViewportExtEx(memory, 1, 1, &viewportExt);
  const int mapMode = SetMapMode(memory, MM_TEXT);

  LOGFONTW lf = Font(u"DejaVu Sans", fontHeight, angle * 10, FW_BOLD);
  lf.lfOutPrecision = OUT_TT_ONLY_PRECIS;
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
  HGDIOBJ oldFont = SelectObject(memory, font);
  const COLORREF oldText = SetTextColor(memory, RGB(255, 255, 255));
  const COLORREF oldBk = SetBkColor(memory, RGB(0, 0, 0));
  const int oldMode = SetBkMode(memory, TRANSPARENT);
  const UINT oldAlign = SetTextAlign(memory, TA_CENTER | TA_BOTTOM);
  const int count = static_cast<int>(std::char_traits<char16_t>::length(text));
  EXPECT_TRUE(GetTextExtentPoint32W(memory, text, count, &page.extent));
  const LONG h = page.extent.cy / 2;
  const LONG dx = SinAngle(angle) * h / 10000, dy = CosAngle(angle) * h / 10000;
  page.reference = topCentre ? POINT{width / 2 + dx, dy + page.extent.cy / 2} : POINT{width / 2 + dx, height / 2 + dy};
  const RECT clip{0, 0, width, height};
  EXPECT_TRUE(ExtTextOutW(memory, page.reference.x, page.reference.y, ETO_CLIPPED, &clip, text,
                          static_cast<UINT>(count), nullptr));
  SetTextAlign(memory, oldAlign);
  SetBkMode(memory, oldMode);
  SetBkColor(memory, oldBk);
  SetTextColor(memory, oldText);
  SelectObject(memory, oldFont);
  SelectObject(memory, oldBitmap);
  SetMapMode(memory, mapMode);
  EXPECT_TRUE(DeleteObject(font));

  page.rows.assign(static_cast<std::size_t>(page.stride * height), 0xEE);
  EXPECT_EQ(GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), page.rows.data(), &info, DIB_RGB_COLORS), height);
  EXPECT_EQ(info.bmiColors[1].rgbRed, 255);  // index 1 is white

  // Band by band as the watermark merge fetches them: the same rows.
  const LONG band = 96;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(band * page.stride));
  for (LONG index = 0; index * band < height; ++index) {
    LONG start = height - (index + 1) * band, lines = band;
    if (start < 0) {
      lines = band + start;
      start = 0;
    }
    std::fill(buffer.begin(), buffer.end(), 0);
    EXPECT_EQ(GetDIBits(memory, bitmap, static_cast<UINT>(start), static_cast<UINT>(lines), buffer.data(), &info,
                        DIB_RGB_COLORS),
              lines);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + lines * page.stride,
                           page.rows.begin() + index * band * page.stride))
        << "band " << index;
  }
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_TRUE(DeleteDC(memory));
  EXPECT_TRUE(DeleteDC(printer));
  return page;
}

// Every set bit lies in the text's cell turned about the reference point (the
// middle of its bottom edge), within a pixel and a half; the ink is centred
// along the baseline; nothing lies in the padding beyond the printable width.
TEST_F(TextOnDc, WatermarkLandsInTheRotatedCell) {
  for (int angle : {0, 30, 45, 90, 135, 180, 270, 315}) {
    SCOPED_TRACE(angle);
    const WatermarkPage page = DrawWatermark(1003, 1401, angle, u"CONFIDENTIAL", 120);
    EXPECT_EQ(page.extent.cy, 120);
    const double a = angle * M_PI / 180;
    const double ux = std::cos(a), uy = -std::sin(a), vx = -std::sin(a), vy = -std::cos(a);
    long set = 0;
    double alongMin = 1e9, alongMax = -1e9;
    for (LONG y = 0; y < page.height; ++y) {
      const std::uint8_t* row = page.rows.data() + y * page.stride;
      for (LONG x = 0; x < 8 * page.stride; ++x) {
        if (((row[x >> 3] >> (7 - (x & 7))) & 1) == 0) continue;
        ++set;
        ASSERT_LT(x, page.width) << y;
        const double px = x + 0.5 - page.reference.x, py = y + 0.5 - page.reference.y;
        const double along = px * ux + py * uy, up = px * vx + py * vy;
        ASSERT_LE(std::fabs(along), page.extent.cx / 2.0 + 1.5) << x << "," << y;
        ASSERT_GE(up, -1.5) << x << "," << y;
        ASSERT_LE(up, page.extent.cy + 1.5) << x << "," << y;
        alongMin = std::min(alongMin, along);
        alongMax = std::max(alongMax, along);
      }
    }
    EXPECT_GT(set, 5000);
    EXPECT_NEAR((alongMin + alongMax) / 2, 0, 4);
    EXPECT_GT(alongMax - alongMin, page.extent.cx - 12);
  }
  // Position 3 at angle 0: the cell's top edge touches the top of the page.
  const WatermarkPage top = DrawWatermark(800, 600, 0, u"TOP", 100, true);
  EXPECT_EQ(top.reference.y, 100);
  LONG firstInk = -1;
  for (LONG y = 0; y < top.height && firstInk < 0; ++y) {
    for (LONG i = 0; i < top.stride; ++i) {
      if (top.rows[static_cast<std::size_t>(y * top.stride + i)] != 0) firstInk = y;
    }
  }
  EXPECT_GE(firstInk, 0);
  EXPECT_LT(firstInk, 100 - 72);  // capitals reach up into the cell's top quarter
}

// The reference point sits where the alignment says on the turned cell; an
// opaque background shows the cell itself.
TEST_F(TextOnDc, AlignmentPlacesTheReferencePointOnTheCell) {
  const UINT aligns[] = {TA_LEFT | TA_TOP,   TA_CENTER | TA_BOTTOM, TA_RIGHT | TA_BASELINE, TA_LEFT | TA_BOTTOM,
                         TA_CENTER | TA_TOP, TA_RIGHT | TA_TOP,     TA_CENTER | TA_BASELINE};
  for (LONG escapement : {0, 900, 1800, 2700}) {
    for (UINT align : aligns) {
      SCOPED_TRACE(std::to_string(escapement) + " align " + std::to_string(align));
      Canvas canvas(400, 400, 24);
      canvas.Fill(0xFF);
      HFONT font = MakeFont(Font(u"DejaVu Sans", -40, escapement));
      HGDIOBJ old = SelectObject(canvas.dc(), font);
      SetTextAlign(canvas.dc(), align);
      SetBkMode(canvas.dc(), OPAQUE);
      SetBkColor(canvas.dc(), RGB(0, 255, 0));
      SetTextColor(canvas.dc(), RGB(255, 0, 0));
      TEXTMETRICW tm{};
      ASSERT_TRUE(GetTextMetricsW(canvas.dc(), &tm));
      SIZE size{};
      ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc(), u"Hxgj", 4, &size));
      ASSERT_TRUE(ExtTextOutW(canvas.dc(), 200, 200, 0, nullptr, u"Hxgj", 4, nullptr));
      LONG left = 400, top = 400, right = 0, bottom = 0;
      long red = 0;
      for (LONG y = 0; y < 400; ++y) {
        for (LONG x = 0; x < 400; ++x) {
          const COLORREF c = canvas.Color(x, y);
          if (c == RGB(255, 255, 255)) continue;
          ASSERT_TRUE(c == RGB(0, 255, 0) || c == RGB(255, 0, 0));
          red += c == RGB(255, 0, 0);
          left = std::min(left, x);
          top = std::min(top, y);
          right = std::max(right, x + 1);
          bottom = std::max(bottom, y + 1);
        }
      }
      EXPECT_GT(red, 100);
      // Edges of the cell in text space: "along" the baseline from its start
      // and "down" from its top, for each right angle.
      double a0, a1, d0, d1, ap, dp;
      switch (escapement) {
        case 0: a0 = left, a1 = right, d0 = top, d1 = bottom, ap = 200, dp = 200; break;
        case 900: a0 = -bottom, a1 = -top, d0 = left, d1 = right, ap = -200, dp = 200; break;
        case 1800: a0 = -right, a1 = -left, d0 = -bottom, d1 = -top, ap = -200, dp = -200; break;
        default: a0 = top, a1 = bottom, d0 = -right, d1 = -left, ap = 200, dp = -200; break;
      }
      EXPECT_EQ(a1 - a0, size.cx);
      EXPECT_EQ(d1 - d0, size.cy);
      EXPECT_EQ(size.cy, tm.tmHeight);
      switch (align & TA_CENTER) {
        case TA_LEFT: EXPECT_EQ(a0, ap); break;
        case TA_CENTER: EXPECT_NEAR((a0 + a1) / 2, ap, 0.5); break;
        default: EXPECT_EQ(a1, ap); break;
      }
      switch (align & TA_BASELINE) {
        case TA_TOP: EXPECT_EQ(d0, dp); break;
        case TA_BOTTOM: EXPECT_EQ(d1, dp); break;
        default: EXPECT_EQ(dp - d0, tm.tmAscent); break;
      }
      SelectObject(canvas.dc(), old);
      DeleteObject(font);
    }
  }
}

// The text colour takes the one-bit palette entry it matches exactly, else the
// nearest one; a device-dependent one-bit bitmap is black (0) and white (1).
TEST_F(TextOnDc, TextColourGoesThroughTheOneBitPalette) {
  const RGBQUAD black{0, 0, 0, 0}, white{255, 255, 255, 0}, red{0, 0, 255, 0}, blue{255, 0, 0, 0};
  struct Case {
    RGBQUAD c0, c1;
    COLORREF text;
    bool bit;
  };
  const Case cases[] = {
      {black, white, RGB(255, 255, 255), true},  {black, white, RGB(0, 0, 0), false},
      {white, black, RGB(255, 255, 255), false}, {white, black, RGB(0, 0, 0), true},
      {black, white, RGB(200, 210, 190), true},  {black, white, RGB(40, 30, 60), false},
      {red, blue, RGB(0, 0, 255), true},         {red, blue, RGB(250, 10, 10), false},
  };
  for (const Case& c : cases) {
    Canvas canvas(120, 60, 1, true, c.c0, c.c1);
    canvas.Fill(c.bit ? 0x00 : 0xFF);
    HFONT font = MakeFont(Font(u"DejaVu Sans", -40));
    HGDIOBJ old = SelectObject(canvas.dc(), font);
    SetBkMode(canvas.dc(), TRANSPARENT);
    SetTextColor(canvas.dc(), c.text);
    ASSERT_TRUE(TextOutW(canvas.dc(), 5, 5, u"HW", 2));
    long changed = 0;
    for (LONG y = 0; y < 60; ++y) {
      for (LONG x = 0; x < 120; ++x) changed += canvas.Bit(x, y) == c.bit;
    }
    EXPECT_GT(changed, 100) << c.text;
    SelectObject(canvas.dc(), old);
    DeleteObject(font);
  }
  // The bitmap the watermark makes: white text sets bits, black text clears them.
  HDC memory = CreateCompatibleDC(nullptr);
  BITMAPINFOHEADER header{40, 64, -32, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
  HBITMAP bitmap = CreateDIBitmap(memory, &header, 0, nullptr, nullptr, 0);
  HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
  SetBkMode(memory, TRANSPARENT);
  SetTextColor(memory, RGB(255, 255, 255));
  TextOutW(memory, 2, 2, u"\x2588", 1);  // a full block
  EXPECT_EQ(GetPixel(memory, 6, 14), RGB(255, 255, 255));
  SetTextColor(memory, RGB(0, 0, 0));
  TextOutW(memory, 2, 2, u"\x2588", 1);
  EXPECT_EQ(GetPixel(memory, 6, 14), RGB(0, 0, 0));
  SelectObject(memory, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

TEST_F(TextOnDc, ExtentsAndFacesThroughTheContext) {
  Canvas canvas(300, 200, 24);
  HDC dc = canvas.dc();
  HFONT missing = MakeFont(Font(u"Qz Missing Face", -30));
  HGDIOBJ old = SelectObject(dc, missing);
  char16_t face[LF_FACESIZE];
  EXPECT_EQ(GetTextFaceW(dc, LF_FACESIZE, face), 11);
  EXPECT_EQ(std::u16string(face), u"DejaVu Sans");
  EXPECT_EQ(GetTextFaceW(dc, 0, nullptr), 12);
  EXPECT_EQ(GetTextFaceW(dc, 4, face), 3);
  EXPECT_EQ(std::u16string(face), u"Dej");
  qz::gdi::FontDescription description;
  ASSERT_TRUE(qz::gdi::DescribeFont(missing, &description));
  EXPECT_TRUE(description.substituted);
  EXPECT_EQ(description.requestedFace, u"Qz Missing Face");
  EXPECT_EQ(description.face, u"DejaVu Sans");
  EXPECT_FALSE(qz::gdi::DescribeFont(reinterpret_cast<HFONT>(dc), &description));

  SIZE device{};
  ASSERT_TRUE(GetTextExtentPoint32W(dc, u"Extent", 6, &device));
  SIZE empty{};
  ASSERT_TRUE(GetTextExtentPoint32W(dc, u"", 0, &empty));
  EXPECT_EQ(empty.cx, 0);
  EXPECT_EQ(empty.cy, device.cy);
  // Two logical units per pixel: a font of -60 logical units is the -30 pixel
  // font, and its extent in logical units is twice its extent in pixels.
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowExtEx(dc, 2, 2, nullptr);
  SetViewportExtEx(dc, 1, 1, nullptr);
  HFONT twice = MakeFont(Font(u"DejaVu Sans", -60));
  SelectObject(dc, twice);
  SIZE logical{};
  ASSERT_TRUE(GetTextExtentPoint32W(dc, u"Extent", 6, &logical));
  EXPECT_EQ(logical.cx, 2 * device.cx);
  EXPECT_EQ(logical.cy, 2 * device.cy);
  POINT p{100, 60};
  ASSERT_TRUE(LPtoDP(dc, &p, 1));
  EXPECT_EQ(p.x, 50);
  EXPECT_EQ(p.y, 30);
  EXPECT_EQ(SetMapMode(dc, MM_TEXT), MM_ANISOTROPIC);
  POINT q{100, 60};
  LPtoDP(dc, &q, 1);
  EXPECT_EQ(q.x, 100);
  SelectObject(dc, old);
  EXPECT_TRUE(DeleteObject(missing));
  EXPECT_TRUE(DeleteObject(twice));
}

// Random positions, sizes, angles, texts, mappings and clips: nothing changes
// outside the bitmap (the row padding stays zero; the sanitizer build sees any
// stray write) nor outside the clip rectangle.
TEST_F(TextOnDc, NothingIsWrittenOutsideTheBitmapOrClip) {
  std::mt19937 rng(7362);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const std::u16string alphabet = u"AgWj|.\x2588\xD83D\xDE00\xD800Qz ";
  for (int iteration = 0; iteration < 400; ++iteration) {
    SCOPED_TRACE(iteration);
    const int bpp = iteration % 3 == 0 ? 24 : 1;
    Canvas canvas(61 - iteration % 5, 37, bpp, iteration % 2 == 0);
    canvas.Fill(0);
    const int kind = pick(0, 19);
    LONG height = kind == 0 ? pick(-4096, 4096) : kind == 1 ? (pick(0, 1) ? INT32_MIN : INT32_MAX) : pick(-90, 90);
    LONG escapement = kind == 2 ? INT32_MIN : pick(-7200, 7200);
    HFONT font = MakeFont(Font(u"DejaVu Sans", height, escapement, pick(0, 1) ? FW_BOLD : FW_NORMAL, pick(0, 1) != 0));
    HGDIOBJ old = SelectObject(canvas.dc(), font);
    if (pick(0, 3) == 0) {
      SetMapMode(canvas.dc(), MM_ANISOTROPIC);
      SetWindowExtEx(canvas.dc(), pick(1, 5) * (pick(0, 1) ? 1 : -1), pick(1, 5), nullptr);
      SetViewportExtEx(canvas.dc(), pick(1, 5), pick(1, 5) * (pick(0, 1) ? 1 : -1), nullptr);
      SetWindowOrgEx(canvas.dc(), pick(-50, 50), pick(-50, 50), nullptr);
    }
    SetTextAlign(canvas.dc(), static_cast<UINT>(pick(0, 31)));
    SetBkMode(canvas.dc(), pick(0, 1) ? OPAQUE : TRANSPARENT);
    SetBkColor(canvas.dc(), RGB(pick(0, 255), 255, 255));
    SetTextColor(canvas.dc(), RGB(255, pick(0, 255), 255));
    std::u16string text;
    const int length = kind == 0 ? pick(0, 2) : pick(0, 8);
    for (int i = 0; i < length; ++i) text += alphabet[static_cast<std::size_t>(pick(0, alphabet.size() - 1))];
    std::vector<INT> dx(text.size());
    for (INT& d : dx) d = pick(-100, 100);
    const int where = pick(0, 9);
    const int x = where == 0 ? INT32_MIN : where == 1 ? INT32_MAX : pick(-200, 260);
    const int y = where == 2 ? INT32_MAX : pick(-200, 240);
    // Rectangles are taken in either order of their corners.
    const RECT clip{pick(-10, 40), pick(-10, 30), pick(0, 70), pick(0, 45)};
    const RECT ordered{std::min(clip.left, clip.right), std::min(clip.top, clip.bottom),
                       std::max(clip.left, clip.right), std::max(clip.top, clip.bottom)};
    const UINT options = static_cast<UINT>(pick(0, 1) ? ETO_CLIPPED : 0);
    std::vector<std::uint8_t> before(canvas.bytes(), canvas.bytes() + canvas.size());
    ASSERT_TRUE(ExtTextOutW(canvas.dc(), x, y, options, &clip, text.data(), static_cast<UINT>(text.size()),
                            pick(0, 3) == 0 ? dx.data() : nullptr));
    const std::size_t used = static_cast<std::size_t>((canvas.width() * bpp + 7) / 8);
    for (LONG row = 0; row < canvas.height(); ++row) {
      const std::uint8_t* r = canvas.Row(row);
      if (bpp == 1 && canvas.width() % 8 != 0) {
        ASSERT_EQ(r[used - 1] & (0xFF >> (canvas.width() % 8)), 0) << "row " << row;
      }
      for (std::size_t i = used; i < canvas.stride(); ++i) ASSERT_EQ(r[i], 0) << "row " << row;
    }
    if (options == ETO_CLIPPED && GetMapMode(canvas.dc()) == MM_TEXT) {
      for (LONG row = 0; row < canvas.height(); ++row) {
        for (LONG col = 0; col < canvas.width(); ++col) {
          if (col >= ordered.left && col < ordered.right && row >= ordered.top && row < ordered.bottom) continue;
          const std::size_t offset = static_cast<std::size_t>(canvas.Row(row) - canvas.bytes());
          if (bpp == 1) {
            ASSERT_EQ(canvas.Bit(col, row), (before[offset + (col >> 3)] >> (7 - (col & 7))) & 1);
          } else {
            ASSERT_EQ(canvas.Row(row)[col * 3], before[offset + col * 3]);
          }
        }
      }
    }
    SelectObject(canvas.dc(), old);
    DeleteObject(font);
  }
}

}  // namespace
