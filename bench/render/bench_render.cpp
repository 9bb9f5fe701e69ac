// Speed of the rendering engine's hot paths on a 4960 x 144 band (an A4 page
// width at 600 dpi), next to memcpy and memset of the same bytes in the same
// run. The generic forms (one call per pixel) are measured too, for scale.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "orvex.h"
#include "qz/render/render.h"

namespace {

constexpr LONG kWidth = 4960;
constexpr LONG kHeight = 144;

class BenchBand {
 public:
  BenchBand(bool colour, bool fast) {
    ctx_ = OxInitializeContext(nullptr, 16);
    OxCreateSuface(ctx_, 1, colour ? 24 : 8, colour ? OX_COLOR_BAND : OX_GRAY_BAND, colour ? PAL_BGR : PAL_RGB,
                   kWidth, kHeight);
    device_.iType = STYPE_DEVICE;
    OxAssociateSurface(ctx_, nullptr, &device_, 0);
    ctx_->fastPaths = fast;
  }
  ~BenchBand() { OxCloseContext(ctx_); }
  RenderContext* ctx() const { return ctx_; }
  SURFOBJ* device() { return &device_; }
  std::size_t bytes() const { return ctx_->bandSurface->cjBits; }

 private:
  RenderContext* ctx_;
  SURFOBJ device_{};
};

class Source {
 public:
  Source(LONG w, LONG h, ULONG format, int bytesPerPixel) {
    stride_ = (w * bytesPerPixel + 3) / 4 * 4;
    pixels_.resize(static_cast<std::size_t>(stride_) * h);
    std::mt19937 rng(1);
    for (auto& b : pixels_) b = static_cast<BYTE>(rng());
    handle_ = EngCreateBitmap(SIZEL{w, h}, stride_, format, BMF_TOPDOWN, pixels_.data());
    so_ = EngLockSurface(handle_);
  }
  ~Source() {
    EngUnlockSurface(so_);
    EngDeleteSurface(handle_);
  }
  SURFOBJ* so() const { return so_; }

 private:
  LONG stride_;
  std::vector<BYTE> pixels_;
  HSURF handle_;
  SURFOBJ* so_;
};

void BM_Memcpy(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>((3 * kWidth + 3) / 4 * 4) * kHeight;
  std::vector<BYTE> a(n, 1), b(n, 2);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), n);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_Memcpy);

void BM_Memset(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>((3 * kWidth + 3) / 4 * 4) * kHeight;
  std::vector<BYTE> b(n, 2);
  int v = 0;
  for (auto _ : state) {
    std::memset(b.data(), ++v & 0xFF, n);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_Memset);

// ROP4 0xCCCC from a 24-bit bitmap with a trivial translation.
void BM_SourceCopy24(benchmark::State& state) {
  BenchBand band(true, state.range(0) != 0);
  Source src(kWidth, kHeight, BMF_24BPP, 3);
  XLATEOBJ trivial{};
  trivial.flXlate = XO_TRIVIAL;
  RECTL rect{0, 0, kWidth, kHeight};
  POINTL sp{0, 0};
  for (auto _ : state) {
    OxDrvBitBlt(band.ctx(), band.device(), src.so(), nullptr, nullptr, &trivial, &rect, &sp, nullptr, nullptr,
                nullptr, 0xCCCC);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * band.bytes()));
}
BENCHMARK(BM_SourceCopy24)->Arg(1)->Arg(0)->ArgName("fast");

// ROP4 0xF0F0 with a solid colour.
void BM_SolidPatternCopy24(benchmark::State& state) {
  BenchBand band(true, state.range(0) != 0);
  BRUSHOBJ solid{};
  solid.iSolidColor = 0x00336699;
  RECTL rect{0, 0, kWidth, kHeight};
  for (auto _ : state) {
    OxDrvBitBlt(band.ctx(), band.device(), nullptr, nullptr, nullptr, nullptr, &rect, nullptr, nullptr, &solid,
                nullptr, 0xF0F0);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * band.bytes()));
}
BENCHMARK(BM_SolidPatternCopy24)->Arg(1)->Arg(0)->ArgName("fast");

// Stretches filling the whole band, counted in destination pixels; the
// source is the band's size divided by the argument over 100 (200: 2x
// enlargement, 150: 1.5x, 100: equal, 75: shrinking).
void Stretch(benchmark::State& state, bool grey) {
  const LONG scale = state.range(0);
  BenchBand band(!grey, state.range(1) != 0);
  const LONG sw = kWidth * 100 / scale, sh = kHeight * 100 / scale;
  std::vector<ULONG> palette(256);
  for (ULONG i = 0; i < 256; ++i) palette[i] = (i * 0x010203u) & 0xFFFFFF;
  XLATEOBJ xlo{};
  if (grey) {
    xlo.flXlate = XO_TABLE;
    xlo.cEntries = 256;
    xlo.pulXlate = palette.data();
  } else {
    xlo.flXlate = XO_TRIVIAL;
  }
  Source src(sw, sh, grey ? BMF_8BPP : BMF_24BPP, grey ? 1 : 3);
  RECTL dst{0, 0, kWidth, kHeight}, srcRect{0, 0, sw, sh};
  for (auto _ : state) {
    OxDrvStretchBlt(band.ctx(), band.device(), src.so(), nullptr, nullptr, &xlo, nullptr, nullptr, &dst, &srcRect,
                    nullptr, COLORONCOLOR);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight);
}

void BM_Stretch8ToGrey(benchmark::State& state) { Stretch(state, true); }
void BM_Stretch24(benchmark::State& state) { Stretch(state, false); }
BENCHMARK(BM_Stretch8ToGrey)->ArgsProduct({{200, 150, 100, 75}, {1}})->Args({200, 0})->ArgNames({"scale", "fast"});
BENCHMARK(BM_Stretch24)->ArgsProduct({{200, 150, 100, 75}, {1}})->Args({200, 0})->ArgNames({"scale", "fast"});

}  // namespace

BENCHMARK_MAIN();
