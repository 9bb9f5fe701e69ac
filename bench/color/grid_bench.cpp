// Building a computed correction grid: 4913 evaluations of the colour
// pipeline (target: under 5 ms), alone and with the look-up file read.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "qz/color/correction_grid.h"

namespace qz::bench {
namespace {

const std::string kLut = std::string(QZ_SOURCE_DIR) + "/data/calibration/generated/Qz7362lt.dat";

DriverDevmode UserSettings() {
  DriverDevmode dm{};
  dm.Private.ColorMode = 16;
  dm.Private.ColorSetting.BaseColor = 1;
  dm.Private.ColorSetting.Lightness = 3;
  dm.Private.ColorSetting.Contrast = -2;
  dm.Private.ColorSetting.Satruration = 4;
  dm.Private.ColorSetting.Red = 2;
  return dm;
}

void BM_CalColCorGrid(benchmark::State& state) {
  color::LutRecord lut;
  if (!color::LoadLutRecord(kLut, 1, lut)) {
    state.SkipWithError("no look-up file");
    return;
  }
  const color::ColorFactors f = color::FactorsFromSettings(UserSettings());
  std::vector<std::uint8_t> grid(color::kGridSize);
  for (auto _ : state) {
    color::CalColCorGrid(lut, f, 100.0, 0.0, grid.data());
    benchmark::DoNotOptimize(grid.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 4913);
}
BENCHMARK(BM_CalColCorGrid)->Unit(benchmark::kMillisecond);

void BM_MakeDownloadColCorTbl(benchmark::State& state) {
  const DriverDevmode dm = UserSettings();
  std::vector<std::uint8_t> grid(color::kGridSize);
  for (auto _ : state) benchmark::DoNotOptimize(color::um::MakeDownloadColCorTbl(kLut, dm, grid.data()));
}
BENCHMARK(BM_MakeDownloadColCorTbl)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qz::bench

BENCHMARK_MAIN();
