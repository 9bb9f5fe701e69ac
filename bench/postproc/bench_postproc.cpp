// Post-processing speed: whole A4 pages of spool stream through the
// post-processor's entry points (the port drops the bytes), in megabytes of
// band input a second, and the stages on one band of the same content:
// stream parsing (lines into the band buffer), block coding without and with
// colour correction, and Modified Huffman compression of the coded rows.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "band_content.h"
#include "job.h"
#include "qz/color/block_coders.h"
#include "qz/color/correction_grid.h"
#include "qz/color/halftone.h"
#include "qz/color/mh.h"
#include "qz/postproc/umpd.h"
#include "qz/stream/tags.h"
#include "qz/winspool.h"
#include "stream_builder.h"

// The port: the bytes are counted and dropped.
static std::size_t gPortBytes = 0;
BOOL WritePrinter(HANDLE, const void*, DWORD count, DWORD* written) {
  gPortBytes += count;
  if (written != nullptr) *written = count;
  return TRUE;
}

namespace {

using qz::bench::Content;
using qz::test::Bytes;
using qz::test::StreamBuilder;

HANDLE Printer() {
  static HANDLE printer = [] {
    const auto home = std::filesystem::temp_directory_path() / "qz-bench-postproc-home";
    ::setenv("QZ_HOME", home.c_str(), 1);
    ::setenv("QZ_DRIVER_DIR", QZ_DRIVER_DIR, 1);
    void* cm = ::dlopen(QZ_DRIVER_DIR "/Qz7362cm.so", RTLD_NOW | RTLD_LOCAL);
    if (cm == nullptr) std::abort();
    DllInitialize(static_cast<HINSTANCE>(cm), qz::um::kDllProcessAttach, nullptr);
    HANDLE h = nullptr;
    if (!OpenPrinterW(nullptr, &h, nullptr)) std::abort();
    return h;
  }();
  return printer;
}

// A4 printable area at 600 and 300 dots per inch.
constexpr int kWidth600 = qz::bench::kWidth600, kHeight600 = 6800;
constexpr int kWidth300 = qz::bench::kWidth300, kHeight300 = 3400;

struct Page {
  StreamBuilder stream;
  std::size_t bandBytes = 0;  // scan line bytes of all bands
};

qz::DriverDevmode Settings(int colorMode) {
  qz::DriverDevmode dm = qz::test::MakeSettings();
  dm.Private.ColorMode = static_cast<BYTE>(colorMode);
  dm.Private.Compress = 1;
  return dm;
}

// Bands of at most 2 MiB, as the kernel library writes them.
int BandLines(std::size_t stride) { return static_cast<int>((2u << 20) / stride) / 8 * 8; }

// A colour page in `mode`, from one page-high band of content.
Page ColourPage(Content content, int mode, int width, int height, bool blackText) {
  Page page;
  const auto src = qz::bench::MakeColourBand(content, width, height);
  const auto text = blackText ? qz::bench::MakeMonoBand(Content::Text, width, height) : qz::bench::MonoBand{};
  const int lines = BandLines(src.stride);
  page.stream.StartJob(Settings(2), qz::test::MakePaper(mode, width, height, lines, width == kWidth600 ? 600 : 300));
  for (int y = 0; y < height; y += lines) {
    const int n = std::min(lines, height - y);
    if (blackText) {
      page.stream.TextBand(Bytes(text.bytes.begin() + std::size_t(y) * text.stride,
                                 text.bytes.begin() + std::size_t(y + n) * text.stride),
                           width);
      page.bandBytes += std::size_t(n) * text.stride;
    }
    page.stream.ColorBand(Bytes(src.bytes.begin() + std::size_t(y) * src.stride,
                                src.bytes.begin() + std::size_t(y + n) * src.stride),
                          width);
    page.bandBytes += std::size_t(n) * src.stride;
    if (y + lines >= height) page.stream.EndPage();
    page.stream.NextBand();
  }
  page.stream.EndDoc();
  return page;
}

// A one-bit page in mode 8.
Page MonoPage(Content content, int width, int height) {
  Page page;
  const auto src = qz::bench::MakeMonoBand(content, width, height);
  const int lines = BandLines(src.stride);
  page.stream.StartJob(Settings(5), qz::test::MakePaper(8, width, height, lines));
  for (int y = 0; y < height; y += lines) {
    const int n = std::min(lines, height - y);
    page.stream.BlackBand(Bytes(src.bytes.begin() + std::size_t(y) * src.stride,
                                src.bytes.begin() + std::size_t(y + n) * src.stride),
                          width);
    page.bandBytes += std::size_t(n) * src.stride;
    if (y + lines >= height) page.stream.EndPage();
    page.stream.NextBand();
  }
  page.stream.EndDoc();
  return page;
}

void RunPage(benchmark::State& state, const Page& page) {
  gPortBytes = 0;
  for (auto _ : state) {
    HANDLE job = DrvSplStartDoc(Printer(), 1);
    DrvSplStartPage(job);
    for (const Bytes& w : page.stream.writes)
      DrvSplWritePrinter(job, const_cast<std::uint8_t*>(w.data()), static_cast<DWORD>(w.size()), nullptr);
    DrvSplEndPage(job);
    DrvSplEndDoc(job);
    DrvSplClose(job);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.bandBytes));
  state.counters["printer_bytes"] = static_cast<double>(gPortBytes) / static_cast<double>(state.iterations());
}

void BM_PhotoPage600Mode5(benchmark::State& state) {
  static const Page page = ColourPage(Content::Photo, 5, kWidth600, kHeight600, true);
  RunPage(state, page);
}
void BM_BusinessPage300Mode3(benchmark::State& state) {
  static const Page page = ColourPage(Content::Business, 3, kWidth300, kHeight300, true);
  RunPage(state, page);
}
void BM_TextPage300Mode8(benchmark::State& state) {
  static const Page page = MonoPage(Content::Text, kWidth300, kHeight300);
  RunPage(state, page);
}
BENCHMARK(BM_PhotoPage600Mode5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BusinessPage300Mode3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextPage300Mode8)->Unit(benchmark::kMillisecond);

// --- Stages, on one 2 MiB band of each page's content.

// A job record with its buffers and no command module: the reader's line
// handling alone.
struct BareJob {
  qz::um::UmpdJob job{};
  Bytes band = Bytes(qz::um::kBandBufferSize);
  BareJob(int mode, int width, int lines) {
    job.Signature = job.EndSignature = qz::kMskcSignature;
    job.BandBuffer = band.data();
    auto p = qz::test::MakePaper(mode, width, lines, lines);
    qz::stream::WritePaperInfo(p, std::span<std::uint8_t, qz::stream::kPaperInfoSize>(job.PaperInfo, 100));
  }
};

struct Stage {
  Content content;
  int mode;
  int width;
};

void BM_StageParse(benchmark::State& state, Stage s) {
  const bool mono = s.mode == 8;
  const auto colour = mono ? qz::bench::ColourBand{} : qz::bench::MakeColourBand(s.content, s.width, 64);
  const auto black = mono ? qz::bench::MakeMonoBand(s.content, s.width, 64) : qz::bench::MonoBand{};
  const unsigned stride = mono ? black.stride : colour.stride;
  const int lines = BandLines(stride);
  const std::uint8_t* line = mono ? black.bytes.data() : colour.bytes.data();
  BareJob b(s.mode, s.width, lines);
  const std::int32_t tag = mono ? qz::stream::kRecBlackImage : qz::stream::kRecColorImage;
  for (auto _ : state) {
    b.job.BandFill = 0;
    b.job.LinesReceived = 0;
    b.job.AnnouncedLines = static_cast<DWORD>(lines);
    b.job.PendingRecord = static_cast<DWORD>(tag);
    DWORD written = 0;
    for (int i = 0; i < lines; ++i) qz::um::DispatchWrite(&b.job, line + (i % 64) * stride, stride, &written);
    benchmark::DoNotOptimize(b.band.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * lines * stride);
}

// Coding one band (and, with `correct`, through the built-in grid); then the
// compression of the coded rows.
void BM_StageCode(benchmark::State& state, Stage s, bool correct, bool compress) {
  const bool mono = s.mode == 8;
  const int lines = mono ? BandLines(((s.width + 7) / 8 + 3) / 4 * 4) : BandLines((3 * s.width + 3) / 4 * 4);
  const auto colour = mono ? qz::bench::ColourBand{} : qz::bench::MakeColourBand(s.content, s.width, lines);
  const auto black = mono ? qz::bench::MakeMonoBand(s.content, s.width, lines) : qz::bench::MonoBand{};
  const Bytes& source = mono ? black.bytes : colour.bytes;
  const unsigned stride = mono ? black.stride : colour.stride;
  Bytes band(source.size()), out(qz::color::kCoderOutputLimit + 64), packed(out.size() + 16), map(1 << 16);
  std::uint8_t flags = 0xFF;
  const int blockPixels = mono || s.mode >= 4 ? 8 : 4;
  const int pad = ((s.width + 31) / 32 * 32 - s.width) / blockPixels;
  const int blockBytes = mono ? 8 : s.mode >= 4 ? 28 : s.mode >= 2 ? 16 : 8;
  const int g = (s.width / blockPixels + pad) * blockBytes;
  for (auto _ : state) {
    state.PauseTiming();
    band = source;
    state.ResumeTiming();
    int current = 0;
    while (current < lines) {
      const int before = current;
      int rows = 0;
      if (mono)
        rows = qz::color::xmonoblk(pad, map.data(), band.data(), out.data(), static_cast<unsigned>(band.size()), stride,
                                   s.width, &current);
      else if (s.mode >= 4)
        rows = qz::color::xbicolfine2(pad, map.data(), &flags, band.data(), 0, 0, correct ? 5 : 0, out.data(),
                                      static_cast<unsigned>(band.size()), stride, s.width, &current, qz::color::std_rdt);
      else
        rows = qz::color::xbicolfine(pad, map.data(), &flags, band.data(), 0, 0, correct ? 5 : 0, out.data(),
                                     static_cast<unsigned>(band.size()), stride, s.width, &current, qz::color::std_rdt);
      if (compress) {
        for (int r = 0; r < rows; ++r)
          if (map[r] == 0)
            benchmark::DoNotOptimize(qz::color::xMHConvert(out.data() + std::size_t(r) * g, packed.data(), 8 * g));
      }
      if (current <= before) break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(source.size()));
}

const Stage kPhoto{Content::Photo, 5, kWidth600};
const Stage kBusiness{Content::Business, 3, kWidth300};
const Stage kText{Content::Text, 8, kWidth300};

BENCHMARK_CAPTURE(BM_StageParse, photo600, kPhoto);
BENCHMARK_CAPTURE(BM_StageCode, photo600_code, kPhoto, false, false);
BENCHMARK_CAPTURE(BM_StageCode, photo600_code_correct, kPhoto, true, false);
BENCHMARK_CAPTURE(BM_StageCode, photo600_code_correct_compress, kPhoto, true, true);
BENCHMARK_CAPTURE(BM_StageParse, business300, kBusiness);
BENCHMARK_CAPTURE(BM_StageCode, business300_code, kBusiness, false, false);
BENCHMARK_CAPTURE(BM_StageCode, business300_code_correct, kBusiness, true, false);
BENCHMARK_CAPTURE(BM_StageCode, business300_code_correct_compress, kBusiness, true, true);
BENCHMARK_CAPTURE(BM_StageParse, text300, kText);
BENCHMARK_CAPTURE(BM_StageCode, text300_code, kText, false, false);
BENCHMARK_CAPTURE(BM_StageCode, text300_code_compress, kText, false, true);

}  // namespace

BENCHMARK_MAIN();
