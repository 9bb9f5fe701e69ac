// Speed of the graphics engine: a recorded A4 page at 600 dpi played band by
// band against the same page drawn once, text from the glyph cache,
// EngCopyBits of 24-bit pixels against memcpy of the same bytes, and of
// 24-bit pixels onto one bit through a translation; EngBitBlt from several
// source formats onto the target formats with raster operations.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "qz/host/page.h"

namespace {

using namespace qz::engine;

// A page of A4 at 600 dpi (printable area) and the band height a 24-bit
// band of 2 MiB holds.
constexpr LONG kPageW = 4800, kPageH = 6800, kBand = 144;

// A driver linked into the benchmark: a 24-bit bitmap surface, banded or
// not, drawn by the engine's own services (it hooks nothing).
struct BenchPdev {
  HDEV hdev = nullptr;
  HSURF hsurf = nullptr;
  HPALETTE palette = nullptr;
  LONG band = 0;
  LONG bandTop = 0;
};
LONG g_band = 0;

DHPDEV EnablePDEV(const BYTE*, ULONG, LPWSTR, ULONG, HSURF*, ULONG, GDIINFO* gdi, ULONG, DEVINFO* di, HDEV hdev,
                  LPWSTR, HANDLE) {
  auto* p = new BenchPdev;
  p->hdev = hdev;
  p->band = g_band;
  *gdi = GDIINFO{};
  gdi->ulHorzRes = kPageW;
  gdi->ulVertRes = kPageH;
  gdi->ulLogPixelsX = gdi->ulLogPixelsY = 600;
  *di = DEVINFO{};
  p->palette = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  di->hpalDefault = p->palette;
  return reinterpret_cast<DHPDEV>(p);
}
void CompletePDEV(DHPDEV, HDEV) {}
void DisablePDEV(DHPDEV d) {
  auto* p = reinterpret_cast<BenchPdev*>(d);
  EngDeletePalette(p->palette);
  delete p;
}
HSURF EnableSurface(DHPDEV d) {
  auto* p = reinterpret_cast<BenchPdev*>(d);
  p->hsurf = reinterpret_cast<HSURF>(
      EngCreateBitmap(SIZEL{kPageW, p->band > 0 ? p->band : kPageH}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr));
  EngAssociateSurface(p->hsurf, p->hdev, 0);
  if (p->band > 0) EngMarkBandingSurface(p->hsurf);
  return p->hsurf;
}
void DisableSurface(DHPDEV d) { EngDeleteSurface(reinterpret_cast<BenchPdev*>(d)->hsurf); }
BOOL StartPage(SURFOBJ* pso) {
  std::memset(pso->pvBits, 0xFF, pso->cjBits);
  return TRUE;
}
BOOL SendPage(SURFOBJ*) { return TRUE; }
BOOL StartBanding(SURFOBJ* pso, POINTL* org) {
  reinterpret_cast<BenchPdev*>(pso->dhpdev)->bandTop = 0;
  *org = {0, 0};
  return TRUE;
}
BOOL NextBand(SURFOBJ* pso, POINTL* org) {
  auto* p = reinterpret_cast<BenchPdev*>(pso->dhpdev);
  std::memset(pso->pvBits, 0xFF, pso->cjBits);  // a driver clears its band for the next one
  p->bandTop += p->band;
  *org = p->bandTop >= kPageH ? POINTL{-1, -1} : POINTL{0, p->bandTop};
  return TRUE;
}

DRVFN g_table[] = {
    {INDEX_DrvEnablePDEV, reinterpret_cast<PFN>(&EnablePDEV)},
    {INDEX_DrvCompletePDEV, reinterpret_cast<PFN>(&CompletePDEV)},
    {INDEX_DrvDisablePDEV, reinterpret_cast<PFN>(&DisablePDEV)},
    {INDEX_DrvEnableSurface, reinterpret_cast<PFN>(&EnableSurface)},
    {INDEX_DrvDisableSurface, reinterpret_cast<PFN>(&DisableSurface)},
    {INDEX_DrvStartPage, reinterpret_cast<PFN>(&StartPage)},
    {INDEX_DrvSendPage, reinterpret_cast<PFN>(&SendPage)},
    {INDEX_DrvStartBanding, reinterpret_cast<PFN>(&StartBanding)},
    {INDEX_DrvNextBand, reinterpret_cast<PFN>(&NextBand)},
};

BOOL EnableDriver(ULONG, ULONG, DRVENABLEDATA* ded) {
  ded->iDriverVersion = DDI_DRIVER_VERSION_NT4;
  ded->c = sizeof g_table / sizeof g_table[0];
  ded->pdrvfn = g_table;
  return TRUE;
}

std::unique_ptr<PrintDevice> OpenBenchDevice(LONG band) {
  g_band = band;
  DeviceOptions o;
  o.enableDriver = &EnableDriver;
  std::string error;
  return PrintDevice::Open(o, &error);
}

// A page of text and graphics: 60 lines of 10-point text, boxes, hatched and
// filled shapes, wide and dashed lines, curves and a stretched photograph.
int DrawPage(PrintDevice& dev, const Image& photo) {
  int glyphs = 0;
  TextRun run;
  run.font.height = 10 * 600 / 72.0;
  const std::u16string line = u"The quick brown fox jumps over the lazy dog; 0123456789 (Qz7362) pack my box.";
  for (int i = 0; i < 60; ++i) {
    run.origin = {300, 400 + 100 * i};
    run.text = line;
    dev.DrawText(run);
    glyphs += static_cast<int>(line.size());
  }
  for (int i = 0; i < 12; ++i) {
    const LONG x = 300 + 350 * i;
    dev.FillRect({x, 6500, x + 300, 6700}, Brush::Solid(RGB(20 * i, 100, 200 - 10 * i)));
    dev.FillRect({x, 200, x + 300, 330}, Brush::Hatch(static_cast<ULONG>(i % HS_DDI_MAX), RGB(0, 0, 128),
                                                      RGB(255, 255, 255), i % 2 == 1));
  }
  const PointF star[] = {{2400, 1500}, {3000, 5500}, {1000, 2800}, {3800, 2800}, {1800, 5500}};
  dev.FillPolygon(star, FillMode::kWinding, Brush::Solid(RGB(200, 230, 200)), (R2_MASKPEN << 8) | R2_MASKPEN);
  Path curve;
  curve.MoveTo({500, 3000});
  curve.BezierTo({1500, 1000}, {3500, 6000}, {4400, 3000});
  Pen wide;
  wide.width = 12;
  wide.color = RGB(180, 0, 0);
  dev.StrokePath(curve, wide);
  Pen thin;
  thin.style = PenStyle::kDash;
  const PointF frame[] = {{250, 150}, {4550, 150}, {4550, 6750}, {250, 6750}};
  dev.StrokePolyline(frame, thin, true);
  dev.DrawImage(photo, {0, 0, photo.width, photo.height}, {2600, 4000, 4400, 5300});
  return glyphs;
}

Image Photo() {
  Image photo = Image::Make(600, 400, PixelFormat::k24Bgr);
  std::uint8_t* p = photo.MutablePixels();
  for (LONG y = 0; y < photo.height; ++y)
    for (LONG x = 0; x < photo.width; ++x) {
      std::uint8_t* q = p + y * photo.stride + 3 * x;
      q[0] = static_cast<std::uint8_t>(x);
      q[1] = static_cast<std::uint8_t>(y);
      q[2] = static_cast<std::uint8_t>(x + y);
    }
  return photo;
}

void PlayPage(benchmark::State& state, LONG band) {
  auto dev = OpenBenchDevice(band);
  if (!dev || !dev->StartDoc(u"bench")) {
    state.SkipWithError("no device");
    return;
  }
  const Image photo = Photo();
  // warm the glyph cache
  dev->StartPage();
  DrawPage(*dev, photo);
  dev->EndPage();
  for (auto _ : state) {
    dev->StartPage();
    DrawPage(*dev, photo);
    dev->EndPage();
  }
  dev->EndDoc();
}

void BM_PageUnbanded(benchmark::State& state) { PlayPage(state, 0); }
void BM_PageBanded(benchmark::State& state) { PlayPage(state, kBand); }
BENCHMARK(BM_PageUnbanded)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PageBanded)->Unit(benchmark::kMillisecond)->UseRealTime();

// Text only, from the glyph cache, on a banded page.
void BM_TextGlyphs(benchmark::State& state) {
  auto dev = OpenBenchDevice(kBand);
  if (!dev || !dev->StartDoc(u"text")) {
    state.SkipWithError("no device");
    return;
  }
  TextRun run;
  run.font.height = 10 * 600 / 72.0;
  const std::u16string line = u"The quick brown fox jumps over the lazy dog; 0123456789 (Qz7362) pack my box.";
  std::int64_t glyphs = 0;
  auto page = [&] {
    dev->StartPage();
    for (int i = 0; i < 60; ++i) {
      run.origin = {300, 400 + 100 * i};
      run.text = line;
      dev->DrawText(run);
    }
    dev->EndPage();
    return static_cast<std::int64_t>(60 * line.size());
  };
  page();
  for (auto _ : state) glyphs += page();
  state.SetItemsProcessed(glyphs);
  dev->EndDoc();
}
BENCHMARK(BM_TextGlyphs)->Unit(benchmark::kMillisecond)->UseRealTime();

// A 24-bit band: EngCopyBits with a trivial translation against memcpy.
constexpr LONG kCopyW = 4960, kCopyH = 144;

void BM_CopyBits24(benchmark::State& state) {
  HBITMAP src = EngCreateBitmap(SIZEL{kCopyW, kCopyH}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr);
  HBITMAP dst = EngCreateBitmap(SIZEL{kCopyW, kCopyH}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* s = EngLockSurface(src);
  SURFOBJ* d = EngLockSurface(dst);
  std::memset(s->pvBits, 0x5A, s->cjBits);
  XLATEOBJ trivial{};
  trivial.flXlate = XO_TRIVIAL;
  RECTL r{0, 0, kCopyW, kCopyH};
  POINTL p{0, 0};
  for (auto _ : state) {
    EngCopyBits(d, s, nullptr, &trivial, &r, &p);
    benchmark::DoNotOptimize(d->pvBits);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t{s->cjBits});
  EngUnlockSurface(s);
  EngUnlockSurface(d);
  EngDeleteSurface(src);
  EngDeleteSurface(dst);
}
BENCHMARK(BM_CopyBits24);

void BM_Memcpy24(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(((kCopyW * 24 + 31) / 32) * 4) * kCopyH;
  std::vector<std::uint8_t> a(bytes, 0x5A), b(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Memcpy24);

// A 24-bit band of many colours onto a one-bit band through a translation
// to a two-entry palette (the one-bit print modes' copies of photographs).
void BM_CopyBits24ToOneBit(benchmark::State& state) {
  HBITMAP src = EngCreateBitmap(SIZEL{kCopyW, kCopyH}, 0, BMF_24BPP, BMF_TOPDOWN, nullptr);
  HBITMAP dst = EngCreateBitmap(SIZEL{kCopyW, kCopyH}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
  SURFOBJ* s = EngLockSurface(src);
  SURFOBJ* d = EngLockSurface(dst);
  // Smooth gradients, as in a photograph enlarged to the device resolution.
  for (LONG y = 0; y < kCopyH; ++y) {
    auto* row = static_cast<std::uint8_t*>(s->pvScan0) + std::ptrdiff_t{y} * s->lDelta;
    for (LONG x = 0; x < kCopyW; ++x) {
      row[3 * x] = static_cast<std::uint8_t>(x / 16);
      row[3 * x + 1] = static_cast<std::uint8_t>(2 * y);
      row[3 * x + 2] = static_cast<std::uint8_t>((x + y) / 32);
    }
  }
  ULONG mono[2] = {0x000000, 0xFFFFFF};
  XLATEOBJ toMono{};
  toMono.flXlate = XO_TO_MONO;
  toMono.iSrcType = PAL_BGR;
  toMono.iDstType = PAL_INDEXED;
  toMono.cEntries = 2;
  toMono.pulXlate = mono;
  RECTL r{0, 0, kCopyW, kCopyH};
  POINTL p{0, 0};
  for (auto _ : state) {
    EngCopyBits(d, s, nullptr, &toMono, &r, &p);
    benchmark::DoNotOptimize(d->pvBits);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t{kCopyW} * kCopyH);
  EngUnlockSurface(s);
  EngUnlockSurface(d);
  EngDeleteSurface(src);
  EngDeleteSurface(dst);
}
BENCHMARK(BM_CopyBits24ToOneBit);

// EngBitBlt through the general paths, one band each: a source of one
// format drawn onto a target of another through a translation, with a
// raster operation (arguments: target bits, source bits, ROP4).
void BM_BitBltFormats(benchmark::State& state) {
  const ULONG tbpp = static_cast<ULONG>(state.range(0)), sbpp = static_cast<ULONG>(state.range(1));
  const ROP4 rop4 = static_cast<ROP4>(state.range(2));
  auto format = [](ULONG bpp) {
    return bpp == 1 ? BMF_1BPP : bpp == 4 ? BMF_4BPP : bpp == 8 ? BMF_8BPP : bpp == 16 ? BMF_16BPP
         : bpp == 24 ? BMF_24BPP : BMF_32BPP;
  };
  HBITMAP src = EngCreateBitmap(SIZEL{kCopyW, kCopyH}, 0, format(sbpp), BMF_TOPDOWN, nullptr);
  HBITMAP dst = EngCreateBitmap(SIZEL{kCopyW, kCopyH}, 0, format(tbpp), BMF_TOPDOWN, nullptr);
  SURFOBJ* s = EngLockSurface(src);
  SURFOBJ* d = EngLockSurface(dst);
  auto* bytes = static_cast<std::uint8_t*>(s->pvBits);
  for (ULONG i = 0; i < s->cjBits; ++i) bytes[i] = static_cast<std::uint8_t>((i / 7) ^ (i / 331));
  std::memset(d->pvBits, 0x5A, d->cjBits);
  // Indexed sources: a table of target values; direct sources: colours
  // translated into the target (grey levels on eight bits).
  std::vector<ULONG> table(256);
  for (ULONG i = 0; i < 256; ++i) table[i] = tbpp == 1 ? (i & 1) : (i * 0x010203u) & 0xFFFFFF;
  ULONG mono[2] = {0x000000, 0xFFFFFF};
  XLATEOBJ xlo{};
  if (sbpp <= 8) {
    xlo.flXlate = XO_TABLE;
    xlo.iSrcType = PAL_INDEXED;
    xlo.iDstType = tbpp == 1 ? PAL_INDEXED : PAL_BGR;
    xlo.cEntries = 1u << sbpp;
    xlo.pulXlate = table.data();
  } else {
    xlo.iSrcType = sbpp == 16 ? PAL_BITFIELDS : PAL_BGR;
    xlo.iDstType = tbpp == 1 ? PAL_INDEXED : PAL_RGB;
    if (tbpp == 1) {
      xlo.flXlate = XO_TO_MONO;
      xlo.cEntries = 2;
      xlo.pulXlate = mono;
    }
  }
  BRUSHOBJ brush{};
  brush.iSolidColor = tbpp == 1 ? 1 : 0x336699;
  RECTL r{0, 0, kCopyW, kCopyH};
  POINTL p{0, 0};
  for (auto _ : state) {
    EngBitBlt(d, s, nullptr, nullptr, &xlo, &r, &p, nullptr, &brush, nullptr, rop4);
    benchmark::DoNotOptimize(d->pvBits);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t{kCopyW} * kCopyH);
  EngUnlockSurface(s);
  EngUnlockSurface(d);
  EngDeleteSurface(src);
  EngDeleteSurface(dst);
}
BENCHMARK(BM_BitBltFormats)
    ->ArgNames({"target", "source", "rop"})
    ->Args({24, 8, 0xCCCC})
    ->Args({8, 24, 0xCCCC})
    ->Args({24, 4, 0x6666})
    ->Args({1, 1, 0x8888})
    ->Args({8, 16, 0xB8B8})
    ->Args({24, 32, 0x6666});

}  // namespace

BENCHMARK_MAIN();
