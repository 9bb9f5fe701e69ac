// What the device context tests share: a private printer registry, one-bit
// and colour DIB sections with pixel access, and a logical font.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qz/codepage.h"
#include "qz/gdi.h"

namespace qz::gdi::testing {

// Points the printer registry at an empty directory of its own.
class GdiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qz-gdi-XXXXXX";
    home_ = ::mkdtemp(pattern);
    ::setenv("QZ_HOME", home_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(home_); }
  const std::string& home() const { return home_; }

 private:
  std::string home_;
};

inline LOGFONTW Font(const char16_t* face, LONG height, LONG escapement = 0, LONG weight = FW_NORMAL,
                     bool italic = false) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfEscapement = escapement;
  lf.lfWeight = weight;
  lf.lfItalic = italic ? 1 : 0;
  lf.lfCharSet = DEFAULT_CHARSET;
  qz::CopyText16(lf.lfFaceName, LF_FACESIZE, face);
  return lf;
}

inline HFONT MakeFont(const LOGFONTW& lf) { return CreateFontIndirectW(&lf); }

// A DIB section selected into a memory context of its own.
class Canvas {
 public:
  Canvas(LONG width, LONG height, int bpp, bool topDown = true, RGBQUAD c0 = {0, 0, 0, 0},
         RGBQUAD c1 = {255, 255, 255, 0})
      : width_(width), height_(height), bpp_(bpp), topDown_(topDown) {
    BITMAPINFO info{};
    info.bmiHeader = {
        sizeof(BITMAPINFOHEADER), width, topDown ? -height : height, 1, static_cast<WORD>(bpp), BI_RGB, 0, 0, 0, 0, 0};
    info.bmiColors[0] = c0;
    info.bmiColors[1] = c1;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
    stride_ = static_cast<std::size_t>((width * bpp + 31) / 32 * 4);
  }
  ~Canvas() {
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  HDC dc() const { return dc_; }
  HBITMAP bitmap() const { return bitmap_; }
  LONG width() const { return width_; }
  LONG height() const { return height_; }
  std::size_t stride() const { return stride_; }
  std::uint8_t* bytes() { return static_cast<std::uint8_t*>(bits_); }
  std::size_t size() const { return stride_ * static_cast<std::size_t>(height_); }
  // Row y counted from the top.
  std::uint8_t* Row(LONG y) { return bytes() + stride_ * static_cast<std::size_t>(topDown_ ? y : height_ - 1 - y); }
  bool Bit(LONG x, LONG y) { return (Row(y)[x >> 3] >> (7 - (x & 7))) & 1; }
  COLORREF Color(LONG x, LONG y) {
    const std::uint8_t* p = Row(y) + x * (bpp_ / 8);
    return RGB(p[2], p[1], p[0]);
  }
  void Fill(std::uint8_t value) { std::fill(bytes(), bytes() + size(), value); }

 private:
  LONG width_, height_;
  int bpp_;
  bool topDown_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
  std::size_t stride_ = 0;
};

// The watermark's integer sine: 10000 x sin, truncated, for angles 0 and up.
inline int SinAngle(int degrees) {
  int r = degrees % 360;
  int sign = 1;
  if (r > 180) {
    r -= 180;
    sign = -1;
  }
  if (r > 90) r = 180 - r;
  return sign * static_cast<int>(10000.0 * std::sin(r * M_PI / 180.0));
}
inline int CosAngle(int degrees) { return SinAngle(degrees + 90); }

}  // namespace qz::gdi::testing
