// Small helpers for the engine tests: bitmaps with their pixels at hand.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "internal.h"
#include "qz/winddi.h"

namespace qz::engine::testing {

// An engine bitmap over memory the test owns, with guard bytes on both sides
// so that a write outside the pixels is seen.
class TestBitmap {
 public:
  static constexpr std::size_t kGuard = 64;

  TestBitmap(LONG width, LONG height, ULONG format, bool topDown = true, std::uint8_t fill = 0) {
    const ULONG bpp = detail::FormatBpp(format);
    stride_ = static_cast<LONG>(((std::int64_t{width} * bpp + 31) / 32) * 4);
    memory_.assign(kGuard * 2 + static_cast<std::size_t>(stride_) * height, 0xA5);
    std::memset(memory_.data() + kGuard, fill, static_cast<std::size_t>(stride_) * height);
    handle_ = EngCreateBitmap(SIZEL{width, height}, stride_, format, topDown ? BMF_TOPDOWN : 0, memory_.data() + kGuard);
    so_ = EngLockSurface(handle_);
  }
  ~TestBitmap() {
    EngUnlockSurface(so_);
    EngDeleteSurface(handle_);
  }
  TestBitmap(const TestBitmap&) = delete;
  TestBitmap& operator=(const TestBitmap&) = delete;

  SURFOBJ* so() const { return so_; }
  HSURF handle() const { return handle_; }
  std::uint8_t* Row(LONG y) const { return static_cast<std::uint8_t*>(so_->pvScan0) + std::ptrdiff_t{y} * so_->lDelta; }
  ULONG Get(LONG x, LONG y) const { return detail::ReadPixel(Row(y), detail::FormatBpp(so_->iBitmapFormat), x); }
  void Set(LONG x, LONG y, ULONG v) { detail::WritePixel(Row(y), detail::FormatBpp(so_->iBitmapFormat), x, v); }
  void Fill(ULONG v) {
    for (LONG y = 0; y < so_->sizlBitmap.cy; ++y)
      for (LONG x = 0; x < so_->sizlBitmap.cx; ++x) Set(x, y, v);
  }
  bool GuardsIntact() const {
    for (std::size_t i = 0; i < kGuard; ++i) {
      if (memory_[i] != 0xA5 || memory_[memory_.size() - 1 - i] != 0xA5) return false;
    }
    return true;
  }
  LONG stride() const { return stride_; }

 private:
  std::vector<std::uint8_t> memory_;
  LONG stride_ = 0;
  HSURF handle_ = nullptr;
  SURFOBJ* so_ = nullptr;
};

// A brush made by the test itself (solid colours only), as a driver would.
inline BRUSHOBJ SolidBrush(ULONG value) {
  BRUSHOBJ b{};
  b.iSolidColor = value;
  return b;
}

}  // namespace qz::engine::testing
