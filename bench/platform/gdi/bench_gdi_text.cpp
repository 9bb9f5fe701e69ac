// Text from the glyph cache at 600 dots per inch: laying out a line of 10
// point text, and drawing it onto a one-bit bitmap of a whole A4 page, upright
// and turned by 45 degrees. The target is at least 20,000 glyphs a second
// (items_per_second).
#include <benchmark/benchmark.h>

#include <string>

#include "qz/codepage.h"
#include "qz/fonts.h"
#include "qz/gdi.h"

namespace {

constexpr LONG kDpi = 600;
constexpr LONG kPageWidth = 4960;  // A4 at 600 dots per inch
constexpr LONG kPageHeight = 7016;
const std::u16string kLine =
    u"The quick brown fox jumps over the lazy dog; PACK MY BOX WITH FIVE DOZEN JUGS 0123456789.";

LOGFONTW TenPoint(LONG escapement) {
  LOGFONTW lf{};
  lf.lfHeight = -10 * kDpi / 72;
  lf.lfEscapement = escapement;
  lf.lfWeight = FW_NORMAL;
  qz::CopyText16(lf.lfFaceName, LF_FACESIZE, u"DejaVu Sans");
  return lf;
}

void BM_LayoutFromCache(benchmark::State& state) {
  auto font = qz::gdi::OpenFont(TenPoint(static_cast<LONG>(state.range(0))));
  benchmark::DoNotOptimize(qz::gdi::LayoutText(font, kLine, {0, 0}));  // fills the cache
  for (auto _ : state) {
    qz::gdi::GlyphRun run = qz::gdi::LayoutText(font, kLine, {100, 300, TA_LEFT | TA_BASELINE});
    benchmark::DoNotOptimize(run.glyphs.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kLine.size()));
}
BENCHMARK(BM_LayoutFromCache)->Arg(0)->Arg(450);

void BM_TextOutOnPage(benchmark::State& state) {
  HDC printer = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr, 0);
  HDC memory = CreateCompatibleDC(printer);
  BITMAPINFOHEADER header{40, kPageWidth, -kPageHeight, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
  HBITMAP page = CreateDIBitmap(memory, &header, 0, nullptr, nullptr, 0);
  HGDIOBJ oldBitmap = SelectObject(memory, page);
  const LOGFONTW lf = TenPoint(static_cast<LONG>(state.range(0)));
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ oldFont = SelectObject(memory, font);
  SetTextColor(memory, RGB(255, 255, 255));
  SetBkMode(memory, TRANSPARENT);
  SetTextAlign(memory, TA_LEFT | TA_BASELINE);
  const UINT count = static_cast<UINT>(kLine.size());
  ExtTextOutW(memory, 200, 400, 0, nullptr, kLine.data(), count, nullptr);  // fills the cache
  LONG y = 200;
  for (auto _ : state) {
    ExtTextOutW(memory, 150, y, 0, nullptr, kLine.data(), count, nullptr);
    y = y + 97 < kPageHeight - 200 ? y + 97 : 200;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
  SelectObject(memory, oldFont);
  SelectObject(memory, oldBitmap);
  DeleteObject(font);
  DeleteObject(page);
  DeleteDC(memory);
  DeleteDC(printer);
}
BENCHMARK(BM_TextOutOnPage)->Arg(0)->Arg(450);

}  // namespace

BENCHMARK_MAIN();
