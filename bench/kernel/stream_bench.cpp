// The spool stream of an A4 600 dpi page (print mode 5) drawn from one
// full-page 24-bit bitmap, against copying that bitmap's bytes once into
// band buffers, both timed in the same run. The job runs through the graphics
// engine with the kernel library and the rendering engine loaded from the
// driver directory, as in printing; the stream goes to a sink that only
// counts. Counters: copy_ms (the yardstick), stream_ms (one page), vs_copy
// (stream time / copy time; the target is at most 1.5).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "qz/driver_devmode.h"
#include "qz/host/page.h"
#include "qz/epd.h"
#include "qz/settings.h"
#include "qz/host/jobs.h"
#include "qz/host/printers.h"

namespace {

using Clock = std::chrono::steady_clock;
using qz::engine::Image;
using qz::engine::PixelFormat;

constexpr LONG kWidth = 4724;   // A4 printable width at 600 dpi
constexpr LONG kHeight = 6802;  // A4 printable height at 600 dpi
constexpr LONG kBand = 144;     // lines of a colour band at that width

std::vector<std::uint8_t> ModeFiveSettings() {
  std::ifstream in(std::string(QZ_DRIVER_DIR) + "/Qz7362.epd", std::ios::binary);
  const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  qz::EpdInfo* epd = qz::FillEpdInfoFromImage(image.data(), image.size(), qz::EPD_ALL);
  qz::DriverDevmode dm{};
  qz::SetDefaultDEVMODE(&dm, epd, qz::kDefaultsFromDescription);
  qz::DestroyEpdInfo(epd);
  dm.Public.dmColor = qz::DMCOLOR_COLOR;
  dm.Private.Resolution = -4;
  dm.Private.SpecialText = 0;
  std::vector<std::uint8_t> bytes(qz::kDriverDevmodeSize);
  qz::WriteDriverDevmode(dm, std::span<std::uint8_t, qz::kDriverDevmodeSize>(bytes.data(), bytes.size()));
  return bytes;
}

Image PageImage() {
  Image image = Image::Make(kWidth, kHeight, PixelFormat::k24Bgr);
  std::uint8_t* p = image.MutablePixels();
  for (LONG y = 0; y < kHeight; ++y) {
    std::uint8_t* row = p + static_cast<std::size_t>(y) * image.stride;
    for (LONG x = 0; x < kWidth; ++x) {
      row[3 * x] = static_cast<std::uint8_t>(x);
      row[3 * x + 1] = static_cast<std::uint8_t>(y);
      row[3 * x + 2] = static_cast<std::uint8_t>(x + y);
    }
  }
  return image;
}

// The bitmap's rows copied once into band buffers of the band stride.
void CopyIntoBands(const Image& image, std::vector<std::uint8_t>& band, LONG bandStride) {
  const std::uint8_t* src = image.pixels->data();
  const std::size_t row = static_cast<std::size_t>(kWidth) * 3;
  for (LONG top = 0; top < kHeight; top += kBand) {
    const LONG lines = std::min(kBand, kHeight - top);
    for (LONG y = 0; y < lines; ++y)
      std::memcpy(band.data() + static_cast<std::size_t>(y) * bandStride,
                  src + static_cast<std::size_t>(top + y) * image.stride, row);
    benchmark::DoNotOptimize(band.data());
  }
}

void BM_StreamOfFullPageBitmap(benchmark::State& state) {
  std::string home = (std::filesystem::temp_directory_path() / "qzkm-bench-XXXXXX").string();
  if (::mkdtemp(home.data()) == nullptr) {
    state.SkipWithError("no temporary directory");
    return;
  }
  ::setenv("QZ_HOME", home.c_str(), 1);
  ::setenv("QZ_DRIVER_DIR", QZ_DRIVER_DIR, 0);

  HANDLE printer = nullptr;
  if (!OpenPrinterW(nullptr, &printer, nullptr)) {
    state.SkipWithError("no printer");
    return;
  }
  std::size_t streamed = 0;
  qz::engine::AttachPrinterSink(printer, [&streamed](const std::uint8_t*, std::size_t n) {
    streamed += n;
    return true;
  });
  qz::engine::DeviceOptions options;
  options.driverPath = std::string(QZ_DRIVER_DIR) + "/Qz7362km.so";
  options.printer = printer;
  options.settings = ModeFiveSettings();
  std::string error;
  std::unique_ptr<qz::engine::PrintDevice> device = qz::engine::PrintDevice::Open(options, &error);
  if (!device || device->pageSize().cx != kWidth || device->pageSize().cy != kHeight) {
    state.SkipWithError(("device: " + error).c_str());
    return;
  }
  const Image image = PageImage();
  const LONG bandStride = (kWidth * 3 + 3) / 4 * 4;
  std::vector<std::uint8_t> band(static_cast<std::size_t>(bandStride) * kBand);
  device->StartDoc(u"bench");

  double copySeconds = 0;
  double streamSeconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    CopyIntoBands(image, band, bandStride);
    const auto t1 = Clock::now();
    streamed = 0;
    device->StartPage();
    device->DrawImage(image, {0, 0, kWidth, kHeight}, {0, 0, kWidth, kHeight});
    if (!device->EndPage()) state.SkipWithError("page failed");
    const auto t2 = Clock::now();
    copySeconds += std::chrono::duration<double>(t1 - t0).count();
    streamSeconds += std::chrono::duration<double>(t2 - t1).count();
    if (streamed < static_cast<std::size_t>(bandStride) * kHeight) state.SkipWithError("page image missing");
  }
  device->EndDoc();
  device.reset();
  qz::engine::DetachPrinterSink(printer);
  ClosePrinter(printer);
  std::error_code ec;
  std::filesystem::remove_all(home, ec);

  const double n = static_cast<double>(state.iterations());
  state.counters["copy_ms"] = 1000 * copySeconds / n;
  state.counters["stream_ms"] = 1000 * streamSeconds / n;
  state.counters["vs_copy"] = copySeconds > 0 ? streamSeconds / copySeconds : 0;
}
BENCHMARK(BM_StreamOfFullPageBitmap)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
