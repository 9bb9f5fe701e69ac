// Helpers for the rendering engine's tests: a context with its band on the
// graphics engine, bitmaps whose pixels the test owns, clips and translations.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "orvex.h"
#include "qz/render/render.h"
#include "qz/winddi.h"

namespace qz::orvex::testing {

// The truth-table rule of a ternary raster operation on whole bytes, written
// out minterm by minterm: result bit = bit (4P + 2S + D) of the code.
inline BYTE RopTruth(BYTE code, BYTE p, BYTE s, BYTE d) {
  BYTE out = 0;
  for (int i = 0; i < 8; ++i) {
    const int P = (p >> i) & 1, S = (s >> i) & 1, D = (d >> i) & 1;
    if ((code >> (4 * P + 2 * S + D)) & 1) out = static_cast<BYTE>(out | (1 << i));
  }
  return out;
}

// A context with a band: 24-bit colour (palette mode BGR unless given) or
// 8-bit grey (RGB), associated with a device surface of the test's own.
class Band {
 public:
  Band(bool colour, LONG width, LONG height, ULONG paletteMode = 0) {
    ctx_ = OxInitializeContext(this, 16);
    EXPECT_NE(ctx_, nullptr);
    if (paletteMode == 0) paletteMode = colour ? PAL_BGR : PAL_RGB;
    EXPECT_TRUE(OxCreateSuface(ctx_, 1, colour ? 24 : 8, colour ? OX_COLOR_BAND : OX_GRAY_BAND, paletteMode, width,
                               height));
    device_.iType = STYPE_DEVICE;
    device_.sizlBitmap = SIZEL{width, height};
    device_.iBitmapFormat = BMF_24BPP;
    EXPECT_TRUE(OxAssociateSurface(ctx_, nullptr, &device_, 0));
    EXPECT_TRUE(OxQueryPhysicalSurface(ctx_, &physical_));
  }
  ~Band() { OxCloseContext(ctx_); }
  Band(const Band&) = delete;
  Band& operator=(const Band&) = delete;

  RenderContext* ctx() const { return ctx_; }
  SURFOBJ* device() { return &device_; }
  SURFOBJ* band() const { return ctx_->bandSurface; }
  bool colour() const { return physical_.iBitmapFormat == BMF_24BPP; }
  LONG width() const { return physical_.sizlBitmap.cx; }
  LONG height() const { return physical_.sizlBitmap.cy; }
  BYTE* Row(LONG y) const { return static_cast<BYTE*>(band()->pvScan0) + static_cast<std::ptrdiff_t>(y) * band()->lDelta; }
  // 24-bit: bytes 0, 1, 2 as b0 | b1 << 8 | b2 << 16; grey: the byte.
  ULONG Get(LONG x, LONG y) const {
    const BYTE* r = Row(y);
    if (!colour()) return r[x];
    return r[3 * x] | (r[3 * x + 1] << 8) | (static_cast<ULONG>(r[3 * x + 2]) << 16);
  }
  void Set(LONG x, LONG y, ULONG v) {
    BYTE* r = Row(y);
    if (!colour()) {
      r[x] = static_cast<BYTE>(v);
      return;
    }
    r[3 * x] = static_cast<BYTE>(v), r[3 * x + 1] = static_cast<BYTE>(v >> 8), r[3 * x + 2] = static_cast<BYTE>(v >> 16);
  }
  // Every byte of the band memory.
  std::vector<BYTE> Bytes() const {
    const BYTE* p = static_cast<const BYTE*>(band()->pvBits);
    return std::vector<BYTE>(p, p + band()->cjBits);
  }
  void Randomize(std::uint32_t seed) {
    std::mt19937 rng(seed);
    BYTE* p = static_cast<BYTE*>(band()->pvBits);
    for (ULONG i = 0; i < band()->cjBits; ++i) p[i] = static_cast<BYTE>(rng());
  }

 private:
  RenderContext* ctx_ = nullptr;
  SURFOBJ device_{};
  SURFOBJ physical_{};
};

// An engine bitmap over memory the test owns, with guard bytes on both sides.
class Bitmap {
 public:
  static constexpr std::size_t kGuard = 32;
  Bitmap(LONG width, LONG height, ULONG format, bool topDown = true) {
    const int bpp = format == BMF_1BPP ? 1 : format == BMF_4BPP ? 4 : format == BMF_8BPP ? 8
                  : format == BMF_16BPP ? 16 : format == BMF_24BPP ? 24 : 32;
    bpp_ = bpp;
    stride_ = static_cast<LONG>((static_cast<std::int64_t>(width) * bpp + 31) / 32 * 4);
    memory_.assign(2 * kGuard + static_cast<std::size_t>(stride_) * height, 0xA5);
    std::memset(memory_.data() + kGuard, 0, static_cast<std::size_t>(stride_) * height);
    handle_ = EngCreateBitmap(SIZEL{width, height}, stride_, format, topDown ? BMF_TOPDOWN : 0, memory_.data() + kGuard);
    so_ = EngLockSurface(handle_);
  }
  ~Bitmap() {
    EngUnlockSurface(so_);
    EngDeleteSurface(handle_);
  }
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  SURFOBJ* so() const { return so_; }
  LONG stride() const { return stride_; }
  BYTE* Row(LONG y) const { return static_cast<BYTE*>(so_->pvScan0) + static_cast<std::ptrdiff_t>(y) * so_->lDelta; }
  void Set(LONG x, LONG y, ULONG v) {
    BYTE* r = Row(y);
    switch (bpp_) {
      case 1: {
        const BYTE bit = static_cast<BYTE>(0x80 >> (x & 7));
        r[x >> 3] = static_cast<BYTE>((v & 1) ? (r[x >> 3] | bit) : (r[x >> 3] & ~bit));
        break;
      }
      case 4:
        r[x >> 1] = static_cast<BYTE>((x & 1) ? ((r[x >> 1] & 0xF0) | (v & 0xF)) : ((r[x >> 1] & 0x0F) | ((v & 0xF) << 4)));
        break;
      default:
        for (int i = 0; i < bpp_ / 8; ++i) r[x * (bpp_ / 8) + i] = static_cast<BYTE>(v >> (8 * i));
    }
  }
  void Randomize(std::uint32_t seed) {
    std::mt19937 rng(seed);
    for (std::size_t i = kGuard; i < memory_.size() - kGuard; ++i) memory_[i] = static_cast<BYTE>(rng());
  }
  bool GuardsIntact() const {
    for (std::size_t i = 0; i < kGuard; ++i)
      if (memory_[i] != 0xA5 || memory_[memory_.size() - 1 - i] != 0xA5) return false;
    return true;
  }

 private:
  int bpp_ = 0;
  LONG stride_ = 0;
  std::vector<BYTE> memory_;
  HSURF handle_ = nullptr;
  SURFOBJ* so_ = nullptr;
};

// A rectangle clip (DC_RECT) made by the engine.
class RectClip {
 public:
  explicit RectClip(RECTL r) : co_(EngCreateClip()) {
    co_->iDComplexity = DC_RECT;
    co_->rclBounds = r;
  }
  ~RectClip() { EngDeleteClip(co_); }
  RectClip(const RectClip&) = delete;
  RectClip& operator=(const RectClip&) = delete;
  CLIPOBJ* get() const { return co_; }

 private:
  CLIPOBJ* co_;
};

// A translation with a palette table.
struct Palette {
  std::vector<ULONG> table;
  XLATEOBJ xlo{};
  explicit Palette(std::vector<ULONG> t) : table(std::move(t)) {
    xlo.flXlate = XO_TABLE;
    xlo.cEntries = static_cast<ULONG>(table.size());
    xlo.pulXlate = table.data();
  }
};

inline XLATEOBJ TrivialXlate() {
  XLATEOBJ x{};
  x.flXlate = XO_TRIVIAL;
  return x;
}
// A translation that exchanges red and blue (direct source to a direct
// destination of the other byte order).
inline XLATEOBJ SwapXlate() {
  XLATEOBJ x{};
  x.iSrcType = static_cast<USHORT>(PAL_BGR);
  x.iDstType = static_cast<USHORT>(PAL_RGB);
  return x;
}

inline BRUSHOBJ SolidBrushObj(ULONG colour) {
  BRUSHOBJ b{};
  b.iSolidColor = colour;
  return b;
}

inline ULONG Grey(BYTE r, BYTE g, BYTE b) {
  return static_cast<BYTE>(30 * r / 100 + (59 * g / 100 + (g >= 254 ? 1 : 0)) + 11 * b / 100);
}

}  // namespace qz::orvex::testing

namespace qz::orvex::testing {

// A pattern brush realised by the engine into a block the test owns, as the
// graphics engine would keep it.
class RealisedBrush {
 public:
  RealisedBrush(RenderContext* ctx, SURFOBJ* pattern, XLATEOBJ* xlo, SURFOBJ* mask = nullptr) {
    SurfaceStruct pat, msk;
    FormatInfo pf, mf;
    FillSurfaceStruct(ctx, &pat, &pf, pattern, xlo, nullptr, nullptr);
    if (mask != nullptr) FillSurfaceStruct(ctx, &msk, &mf, mask, nullptr, nullptr, nullptr);
    block_.assign((BrushBlockSize(pat.width, pat.height) + 7) / 8, 0);
    ok_ = OxRealizeBrush(ctx, block_.data(), &pat, mask != nullptr ? &msk : nullptr, 0);
    bo_.iSolidColor = BRUSHOBJ_PATTERN;
    bo_.pvRbrush = block_.data();
  }
  BRUSHOBJ* bo() { return &bo_; }
  bool ok() const { return ok_; }
  BrushHeader* colour() { return reinterpret_cast<BrushHeader*>(block_.data()); }
  BrushHeader* plane(bool colourPlane) {
    BrushHeader *c, *g, *m;
    SetBrushPointer(block_.data(), &colour()->surface, &c, &g, &m);
    return colourPlane ? c : g;
  }
  BrushHeader* mask() {
    BrushHeader *c, *g, *m;
    SetBrushPointer(block_.data(), &colour()->surface, &c, &g, &m);
    return m;
  }
  // The plane pixel (24-bit as b0 | b1 << 8 | b2 << 16, or grey) at (col, row).
  ULONG Pixel(bool colourPlane, LONG col, LONG row) {
    const SurfaceStruct& s = plane(colourPlane)->surface;
    const BYTE* p = s.bits + static_cast<std::ptrdiff_t>(s.stride) * row + (colourPlane ? 3 : 1) * col;
    return colourPlane ? (p[0] | (p[1] << 8) | (static_cast<ULONG>(p[2]) << 16)) : p[0];
  }
  bool MaskBit(LONG col, LONG row) {
    const SurfaceStruct& s = mask()->surface;
    return (s.bits[static_cast<std::ptrdiff_t>(s.stride) * row + (col >> 3)] & (0x80 >> (col & 7))) != 0;
  }

 private:
  std::vector<std::uint64_t> block_;
  BRUSHOBJ bo_{};
  bool ok_ = false;
};

// Channel c of a 24-bit value.
inline BYTE Chan(ULONG v, int c) { return static_cast<BYTE>(v >> (8 * c)); }

}  // namespace qz::orvex::testing
