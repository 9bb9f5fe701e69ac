// Colour block coders, monochrome blocks and the grey halftone on A4-wide
// bands, each beside a plain copy of the same band timed in the same run
// (counter x_copy: coder time / copy time).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "band_content.h"
#include "qz/color/block_coders.h"
#include "qz/color/correction_grid.h"
#include "qz/color/halftone.h"

namespace qz::bench {
namespace {

using Clock = std::chrono::steady_clock;
using CoderFn = int (*)(int, std::uint8_t*, std::uint8_t*, std::uint8_t*, int, int, int, std::uint8_t*, unsigned,
                        unsigned, int, int*, const std::uint8_t*);

constexpr std::size_t kBandBytes = 2 * 1024 * 1024;  // the band surfaces stay within 2 MiB

int BandLines(unsigned stride) { return static_cast<int>(kBandBytes / stride) / 8 * 8; }

// Codes a whole band the way the band output does: call after call until the
// current line reaches the band's height, each chunk into the command buffer.
void CodeBand(benchmark::State& state, CoderFn coder, int width, Content content) {
  const int height = BandLines((3u * width + 3) / 4 * 4);
  const ColourBand pristine = MakeColourBand(content, width, height);
  std::vector<std::uint8_t> band(pristine.bytes.size());
  std::vector<std::uint8_t> out(66560), map(2 * height + 2);
  const int pad = ((width + 31) / 32 * 32 - width) / (coder == color::xbicolfine2 ? 8 : 4);
  const unsigned size = static_cast<unsigned>(band.size());
  const int lines = static_cast<int>(size / pristine.stride);
  double copySeconds = 0, codeSeconds = 0;
  std::uint8_t flags = 0xFF;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    std::memcpy(band.data(), pristine.bytes.data(), band.size());
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    int line = 0;
    while (line + 1 <= lines) {
      coder(pad, map.data(), &flags, band.data(), 0, 0, color::kCorrectAllButBlackWhite, out.data() + 28, size,
            pristine.stride, width, &line, color::std_rdt);
    }
    benchmark::DoNotOptimize(out.data());
    const auto t2 = Clock::now();
    copySeconds += Seconds(t0, t1);
    codeSeconds += Seconds(t1, t2);
    state.SetIterationTime(Seconds(t1, t2));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
  state.counters["x_copy"] = codeSeconds / copySeconds;
  state.SetLabel(ContentName(content));
}

void BM_xbicolquick(benchmark::State& s) { CodeBand(s, color::xbicolquick, kWidth300, static_cast<Content>(s.range(0))); }
void BM_xbicolfine(benchmark::State& s) { CodeBand(s, color::xbicolfine, kWidth300, static_cast<Content>(s.range(0))); }
void BM_xbicolfine2(benchmark::State& s) { CodeBand(s, color::xbicolfine2, kWidth600, static_cast<Content>(s.range(0))); }

void BM_xmonoblk(benchmark::State& state) {
  const Content content = static_cast<Content>(state.range(0));
  const int width = kWidth600;
  const unsigned stride = ((width + 7) / 8 + 3) / 4 * 4;
  const MonoBand pristine = MakeMonoBand(content, width, BandLines(stride) > 2048 ? 2048 : BandLines(stride));
  std::vector<std::uint8_t> band(pristine.bytes.size()), out(66560), map(2 * pristine.height + 2);
  const unsigned size = static_cast<unsigned>(band.size());
  const int lines = static_cast<int>(size / stride);
  double copySeconds = 0, codeSeconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    std::memcpy(band.data(), pristine.bytes.data(), band.size());
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    int line = 0;
    while (line + 1 <= lines) color::xmonoblk(0, map.data(), band.data(), out.data() + 28, size, stride, width, &line);
    benchmark::DoNotOptimize(out.data());
    const auto t2 = Clock::now();
    copySeconds += Seconds(t0, t1);
    codeSeconds += Seconds(t1, t2);
    state.SetIterationTime(Seconds(t1, t2));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * size);
  state.counters["x_copy"] = codeSeconds / copySeconds;
  state.SetLabel(ContentName(content));
}

// Every line is halftoned across its whole width (the band output calls it
// only for lines that are not white).
void BM_DzHalftone(benchmark::State& state) {
  const Content content = static_cast<Content>(state.range(0));
  const int width = kWidth600;
  const GreyBand grey = MakeGreyBand(content, width, 256);
  const unsigned outStride = ((width + 7) / 8 + 3) / 4 * 4;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(outStride) * grey.height, 0xFF);
  std::vector<std::uint8_t> copy(grey.bytes.size());
  std::uint8_t gamma[256];
  for (int v = 0; v < 256; ++v) gamma[v] = static_cast<std::uint8_t>(255.0 * std::pow(v / 255.0, 0.8) + 0.5);
  double copySeconds = 0, codeSeconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    std::memcpy(copy.data(), grey.bytes.data(), copy.size());
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    for (int y = 0; y < grey.height; ++y) {
      color::DzHalftone(&out[static_cast<std::size_t>(y) * outStride], &grey.bytes[static_cast<std::size_t>(y) * grey.stride],
                        gamma, 0, y, width, 1);
    }
    benchmark::DoNotOptimize(out.data());
    const auto t2 = Clock::now();
    copySeconds += Seconds(t0, t1);
    codeSeconds += Seconds(t1, t2);
    state.SetIterationTime(Seconds(t1, t2));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * width * grey.height);
  state.counters["x_copy"] = codeSeconds / copySeconds;
  state.SetLabel(ContentName(content));
}

void Contents(benchmark::internal::Benchmark* b) {
  for (Content c : {Content::Text, Content::Business, Content::Photo}) b->Arg(static_cast<int>(c));
  b->ArgName("content")->UseManualTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_xbicolquick)->Apply(Contents);
BENCHMARK(BM_xbicolfine)->Apply(Contents);
BENCHMARK(BM_xbicolfine2)->Apply(Contents);
BENCHMARK(BM_xmonoblk)->Apply(Contents);
BENCHMARK(BM_DzHalftone)->Apply(Contents);

}  // namespace
}  // namespace qz::bench

BENCHMARK_MAIN();
