// The engine's side of a job, against the test driver library loaded by
// path: binding errors, the calls of a banded page in order and in band
// coordinates, banded pages identical to unbanded ones, brush realisation,
// abort, printer output and settings changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "test_device.h"

namespace {

using namespace qz::engine;
using qz::engine::testing::DriverState;
using qz::engine::testing::OpenTestDevice;

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The calls from the first one that starts with `from`.
std::vector<std::string> CallsFrom(const std::string& from) {
  const auto& calls = DriverState()->calls;
  auto it = std::find_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(from, 0) == 0; });
  return {it, calls.end()};
}

TEST(EnginePlayback, BindingErrorsNameThePathAndTheMissingEntry) {
  struct Case {
    std::string path;
    std::vector<std::string> mentions;
  };
  const Case cases[] = {
      {"/nonexistent/QzDriver.so", {"/nonexistent/QzDriver.so"}},
      {QZ_ENGINE_LIBRARY, {QZ_ENGINE_LIBRARY, "DrvEnableDriver"}},
      {QZ_BROKEN_DRIVER, {QZ_BROKEN_DRIVER, "DrvEnableSurface"}},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(DriverLibrary::Load(c.path, &error));
    for (const std::string& m : c.mentions) EXPECT_TRUE(Contains(error, m)) << error;
  }
  // A device the driver refuses (its settings are too short).
  DeviceOptions o;
  o.driverPath = QZ_TEST_DRIVER;
  o.settings = {1, 2, 3};
  std::string error;
  EXPECT_FALSE(PrintDevice::Open(o, &error));
  EXPECT_TRUE(Contains(error, "DrvEnablePDEV")) << error;
}

TEST(EnginePlayback, TwoBandPageReachesTheDriverInBandCoordinates) {
  auto dev = OpenTestDevice(kHookAll, 64, 40, 24, 24);
  ASSERT_TRUE(dev);
  EXPECT_TRUE(dev->banded());
  EXPECT_EQ(dev->pageSize().cy, 40);
  EXPECT_EQ(dev->surface()->sizlBitmap.cy, 24);
  ASSERT_TRUE(dev->StartDoc(u"two bands", 7));
  ASSERT_TRUE(dev->StartPage());
  dev->FillRect({10, 20, 30, 30}, qz::engine::Brush::Solid(RGB(0, 0, 0)));
  TextRun run;
  run.font.height = 10;
  run.origin = {5, 36};
  run.text = u"A";
  dev->DrawText(run);
  const PointF line[] = {{0, 5}, {60, 5}};
  dev->StrokePolyline(line, Pen{});
  const RECTL region[] = {{2, 2, 6, 30}, {40, 10, 50, 12}};
  dev->FillRegion(region, qz::engine::Brush::Solid(RGB(0, 0, 0)));
  ASSERT_TRUE(dev->EndPage());
  ASSERT_TRUE(dev->EndDoc());

  const std::vector<std::string> calls = CallsFrom("DrvStartDoc");
  ASSERT_GE(calls.size(), 12u);
  EXPECT_EQ(calls[0], "DrvStartDoc two bands 7");
  EXPECT_EQ(calls[1], "DrvStartPage");
  EXPECT_EQ(calls[2], "DrvStartBanding");
  // first band: rows 0 to 23 of the page
  EXPECT_EQ(calls[3], "DrvBitBlt (10,20,30,30) src=null rop=F0F0 clip=1(10,20,30,24) brushorg=(0,0)");
  EXPECT_EQ(calls[4], "DrvStrokePath pathbounds=(0,80,960,80) geometric=0 clip=1(0,2,64,9)");
  EXPECT_EQ(calls[5], "DrvPaint mix=0D0D clip=3(2,2,50,24) (2,2,6,10) (2,10,6,12) (40,10,50,12) (2,12,6,24)");
  EXPECT_EQ(calls[6], "DrvNextBand 0");
  // second band: rows 24 to 39, translated by -24; the brush origin stays
  EXPECT_EQ(calls[7], "DrvBitBlt (10,-4,30,6) src=null rop=F0F0 clip=1(10,0,30,6) brushorg=(0,0)");
  EXPECT_TRUE(Contains(calls[8], "DrvTextOut glyphs=1 first=(5,12)")) << calls[8];
  EXPECT_TRUE(Contains(calls[8], "clip=0")) << calls[8];
  EXPECT_EQ(calls[9], "DrvPaint mix=0D0D clip=1(2,0,6,6)");
  EXPECT_EQ(calls[10], "DrvNextBand 24");
  EXPECT_EQ(calls[11], "DrvEndDoc 0");
  // The page the driver kept: the rectangle spans the seam.
  for (LONG y = 18; y < 32; ++y) {
    EXPECT_EQ(qz::engine::testing::PagePixel(20, y, 24), (y >= 20 && y < 30) ? 0u : 0xFFFFFFu) << y;
  }
}

void DrawRichPage(PrintDevice& dev) {
  const qz::engine::Brush black = qz::engine::Brush::Solid(RGB(0, 0, 0));
  dev.FillRect({3, 3, 197, 40}, qz::engine::Brush::Solid(RGB(200, 120, 40)));
  for (ULONG h = 0; h < HS_DDI_MAX; ++h) {
    const LONG x = 5 + 30 * static_cast<LONG>(h);
    dev.FillRect({x, 20, x + 25, 70}, qz::engine::Brush::Hatch(h, RGB(0, 0, 160), RGB(250, 250, 200), h % 2 == 1));
  }
  Image pat = Image::Make(5, 3, PixelFormat::k24Bgr);
  for (std::size_t i = 0; i < pat.pixels->size(); ++i) pat.MutablePixels()[i] = static_cast<std::uint8_t>(i * 37);
  dev.FillRect({150, 50, 190, 90}, qz::engine::Brush::Pattern(pat), (R2_XORPEN << 8) | R2_XORPEN);
  const PointF star[] = {{100, 30}, {120, 95}, {60, 55}, {140, 55}, {80, 95}};
  dev.FillPolygon(star, FillMode::kWinding, qz::engine::Brush::Solid(RGB(30, 160, 60)));
  dev.FillPolygon(star, FillMode::kAlternate, qz::engine::Brush::Solid(RGB(90, 90, 90)), (R2_XORPEN << 8) | R2_XORPEN);
  Path curve;
  curve.MoveTo({10.3, 100.2});
  curve.BezierTo({40, 60}, {80, 150}, {110.7, 98.5});
  curve.LineTo({60, 140});
  curve.Close();
  dev.FillPath(curve, FillMode::kAlternate, qz::engine::Brush::Solid(RGB(140, 40, 200)));
  Pen dashed;
  dashed.style = PenStyle::kDashDot;
  const PointF zig[] = {{5, 140}, {50, 100}, {95, 145}, {140, 101}, {195, 146}};
  dev.StrokePolyline(zig, dashed);
  Pen wide;
  wide.width = 7;
  wide.join = JOIN_MITER;
  wide.endCap = ENDCAP_SQUARE;
  wide.color = RGB(10, 10, 120);
  dev.StrokePolyline(zig, wide);
  Pen wideDash = wide;
  wideDash.width = 4.5;
  wideDash.style = PenStyle::kDash;
  wideDash.join = JOIN_ROUND;
  wideDash.endCap = ENDCAP_ROUND;
  dev.StrokePath(curve, wideDash);
  dev.StrokeAndFillPath(curve, Pen{}, qz::engine::Brush::Hatch(HS_DIAGCROSS, 0, RGB(255, 255, 255)),
                        FillMode::kWinding);
  Image photo = Image::Make(23, 17, PixelFormat::k24Bgr);
  for (std::size_t i = 0; i < photo.pixels->size(); ++i) photo.MutablePixels()[i] = static_cast<std::uint8_t>(i * 7 + 3);
  dev.DrawImage(photo, {0, 0, 23, 17}, {160, 100, 183, 117});
  dev.DrawImage(photo, {2, 1, 20, 15}, {120, 70, 195, 140}, qz::ddi::ROP4_SRCCOPY, HALFTONE);
  dev.DrawImage(photo, {0, 0, 23, 17}, {60, 120, 10, 80});  // mirrored both ways
  Image mono = Image::Make(16, 16, PixelFormat::k1Indexed);
  mono.palette = {RGB(255, 0, 0), RGB(255, 255, 255)};
  for (LONG y = 0; y < 16; ++y) mono.MutablePixels()[y * mono.stride] = static_cast<std::uint8_t>(0x5A >> (y % 4));
  dev.DrawImage(mono, {0, 0, 16, 16}, {20, 60, 68, 108}, 0x6666);
  const RECTL clip[] = {{0, 0, 100, 150}, {120, 0, 200, 60}};
  dev.SetClip(clip);
  TextRun run;
  run.font.height = 13;
  run.origin = {4, 62};
  run.text = u"Band seams must not move pixels: Qz 7362 \u00e9";
  dev.DrawText(run);
  run.font.escapement = 300;
  run.origin = {30, 130};
  run.color = RGB(180, 0, 0);
  dev.DrawText(run);
  dev.ClearClip();
  run.font.escapement = 0;
  run.font.height = 18;
  run.origin = {100, 35};
  run.opaque = RECTL{98, 20, 190, 40};
  run.opaqueColor = RGB(220, 220, 255);
  run.text = u"opaque";
  dev.DrawText(run);
  const RECTL region[] = {{150, 120, 160, 150}, {155, 125, 199, 133}};
  dev.FillRegion(region, black, (R2_NOTXORPEN << 8) | R2_NOTXORPEN);
}

std::vector<std::uint8_t> RenderPage(std::uint32_t flags, LONG band, ULONG bpp) {
  auto dev = OpenTestDevice(flags, 200, 150, band, bpp);
  if (!dev || !dev->StartDoc(u"rich") || !dev->StartPage()) return {};
  DrawRichPage(*dev);
  EXPECT_TRUE(dev->EndPage());
  EXPECT_TRUE(dev->EndDoc());
  return DriverState()->page;
}

TEST(EnginePlayback, BandedPagesAreByteIdenticalToUnbandedOnes) {
  for (ULONG bpp : {24u, 8u, 1u}) {
    const std::uint32_t dither = bpp == 1 ? static_cast<std::uint32_t>(kDither) : 0u;
    const std::vector<std::uint8_t> whole = RenderPage(dither, 0, bpp);
    ASSERT_FALSE(whole.empty());
    // Enough was drawn to matter.
    const auto white = std::count(whole.begin(), whole.end(), std::uint8_t{0xFF});
    EXPECT_LT(white, static_cast<long>(whole.size()) * 3 / 4) << bpp;
    for (LONG band : {32, 24, 7}) {
      for (std::uint32_t hook : {0u, static_cast<std::uint32_t>(kHookAll)}) {
        EXPECT_TRUE(RenderPage(hook | dither, band, bpp) == whole) << "bpp " << bpp << " band " << band << " hook " << hook;
      }
    }
  }
}

TEST(EnginePlayback, SolidColoursOnOneBitDevicesUseTheDriversDither) {
  auto dev = OpenTestDevice(kDither, 32, 16, 0, 1);
  ASSERT_TRUE(dev);
  ASSERT_TRUE(dev->StartDoc(u"dither"));
  ASSERT_TRUE(dev->StartPage());
  dev->FillRect({0, 0, 16, 16}, qz::engine::Brush::Solid(RGB(128, 128, 128)));
  dev->FillRect({16, 0, 32, 16}, qz::engine::Brush::Solid(RGB(255, 255, 255)));
  ASSERT_TRUE(dev->EndPage());
  int set = 0;
  for (LONG y = 0; y < 16; ++y)
    for (LONG x = 0; x < 16; ++x) set += static_cast<int>(qz::engine::testing::PagePixel(x, y, 1));
  // the test driver's pattern for level 128: thresholds 0, 4, ..., 128 in each 8 x 8 cell
  EXPECT_EQ(set, 4 * 33);
  EXPECT_EQ(qz::engine::testing::PagePixel(20, 5, 1), 1u);  // white is an exact palette colour: no dither
  const auto calls = CallsFrom("DrvDitherColor");
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0], "DrvDitherColor 128");
}

TEST(EnginePlayback, DirectColourImagesComeInTheDeviceChannelOrder) {
  // A 32-bit and a 16-bit image reach a blue-first (24-bit) and a red-first
  // (8-bit grey) device as 24-bit bitmaps in the device's own order, with a
  // trivial translation.
  Image wide = Image::Make(2, 1, PixelFormat::k32Bgrx);
  const std::uint8_t bgrx[] = {10, 20, 30, 0, 40, 50, 60, 0};
  std::memcpy(wide.MutablePixels(), bgrx, sizeof bgrx);
  Image narrow = Image::Make(2, 1, PixelFormat::k16Rgb555);
  narrow.MutablePixels()[0] = 0x00;
  narrow.MutablePixels()[1] = 0x7C;  // pure red
  struct Case {
    ULONG bpp;
    const Image* image;
    std::string logged;
  };
  const Case cases[] = {{24, &wide, "format=5 xlate=1 bytes=10,20,30"},
                        {8, &wide, "format=5 xlate=1 bytes=30,20,10"},
                        {24, &narrow, "format=5 xlate=1 bytes=0,0,255"},
                        {8, &narrow, "format=5 xlate=1 bytes=255,0,0"}};
  for (const Case& c : cases) {
    auto dev = OpenTestDevice(kHookAll, 8, 4, 0, c.bpp);
    ASSERT_TRUE(dev);
    ASSERT_TRUE(dev->StartDoc(u"image"));
    ASSERT_TRUE(dev->StartPage());
    dev->DrawImage(*c.image, {0, 0, 2, 1}, {1, 1, 3, 2});
    ASSERT_TRUE(dev->EndPage());
    const auto calls = CallsFrom("DrvCopyBits");
    ASSERT_FALSE(calls.empty());
    EXPECT_TRUE(Contains(calls[0], c.logged)) << calls[0];
  }
}

TEST(EnginePlayback, PatternBrushIsRealisedOncePerBrush) {
  auto dev = OpenTestDevice(kHookAll, 40, 40, 8, 24);
  ASSERT_TRUE(dev);
  ASSERT_TRUE(dev->StartDoc(u"brush"));
  ASSERT_TRUE(dev->StartPage());
  dev->FillRect({0, 0, 40, 40}, qz::engine::Brush::Hatch(HS_FDIAGONAL, 0, RGB(255, 255, 255)));
  ASSERT_TRUE(dev->EndPage());
  const auto& calls = DriverState()->calls;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "DrvRealizeBrush hatch=2 8x8"), 1);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("DrvBitBlt", 0) == 0; }),
            5);
}

TEST(EnginePlayback, AbortEndsTheJobAsAborted) {
  for (LONG band : {0, 10}) {
    auto dev = OpenTestDevice(0, 20, 20, band, 24);
    ASSERT_TRUE(dev);
    ASSERT_TRUE(dev->StartDoc(u"abort"));
    ASSERT_TRUE(dev->StartPage());
    dev->FillRect({0, 0, 20, 20}, qz::engine::Brush::Solid(0));
    dev->Abort();
    EXPECT_TRUE(EngCheckAbort(dev->surface()));
    EXPECT_FALSE(dev->EndPage());
    EXPECT_FALSE(dev->StartPage());  // the driver refuses further pages
    EXPECT_FALSE(dev->EndDoc());
    EXPECT_EQ(DriverState()->calls.back(), "DrvEndDoc 1");
  }
}

TEST(EnginePlayback, PrinterOutputKeepsEveryWriteWithItsBoundary) {
  int printerTag = 0;
  HANDLE printer = &printerTag;
  MemorySink sink;
  AttachPrinterSink(printer, sink.AsSink());
  auto dev = OpenTestDevice(0, 20, 20, 0, 24, printer);
  ASSERT_TRUE(dev);
  ASSERT_TRUE(dev->StartDoc(u"out"));
  const std::uint8_t data[] = {'a', 0, 'b', 0xFF, 'c'};
  EXPECT_EQ(dev->Escape(PASSTHROUGH, data, {}), 1u);
  EXPECT_EQ(dev->Escape(PASSTHROUGH, std::span<const std::uint8_t>(data, 2), {}), 1u);
  ASSERT_TRUE(dev->StartPage());
  ASSERT_TRUE(dev->EndPage());
  ASSERT_TRUE(dev->EndDoc());
  ASSERT_EQ(sink.writes().size(), 3u);
  EXPECT_EQ(sink.writes()[0], std::vector<std::uint8_t>(data, data + 5));
  EXPECT_EQ(sink.writes()[1], std::vector<std::uint8_t>(data, data + 2));
  EXPECT_EQ(sink.writes()[2], (std::vector<std::uint8_t>{'p', 'a', 'g', 'e'}));
  // Without a sink for the handle the write fails.
  DetachPrinterSink(printer);
  EXPECT_EQ(dev->Escape(PASSTHROUGH, data, {}), 0u);
  DWORD written = 7;
  EXPECT_FALSE(EngWritePrinter(printer, const_cast<std::uint8_t*>(data), 5, &written));
  EXPECT_EQ(written, 0u);
}

TEST(EnginePlayback, SettingsChangeWithinAJobReplacesTheDevice) {
  auto dev = OpenTestDevice(0, 20, 20, 0, 24);
  ASSERT_TRUE(dev);
  ASSERT_TRUE(dev->StartDoc(u"reset", 3));
  ASSERT_TRUE(dev->StartPage());
  ASSERT_TRUE(dev->EndPage());
  DriverState()->calls.clear();
  std::string error;
  ASSERT_TRUE(dev->ResetDevice(TestDriverSettings(0, 30, 10, 0, 8), &error)) << error;
  EXPECT_EQ(DriverState()->calls,
            (std::vector<std::string>{"DrvEnablePDEV settings=20", "DrvCompletePDEV same_hdev=1", "DrvResetPDEV",
                                      "DrvDisableSurface", "DrvDisablePDEV", "DrvEnableSurface 30x10",
                                      "DrvStartDoc reset 3"}));
  EXPECT_EQ(dev->pageSize().cx, 30);
  ASSERT_TRUE(dev->StartPage());
  dev->FillRect({0, 0, 30, 10}, qz::engine::Brush::Solid(RGB(128, 128, 128)));
  ASSERT_TRUE(dev->EndPage());
  EXPECT_EQ(qz::engine::testing::PagePixel(29, 9, 8), 128u);  // grey level of the colour on the eight-bit surface
}

TEST(EnginePlayback, MissingFontFaceFallsBackAndSaysSo) {
  auto dev = OpenTestDevice(0, 60, 20, 0, 24);
  ASSERT_TRUE(dev);
  ASSERT_TRUE(dev->StartDoc(u"font"));
  ASSERT_TRUE(dev->StartPage());
  TextRun run;
  run.font.face = u"No Such Face Qz";
  run.font.height = 12;
  run.origin = {2, 15};
  run.text = u"abc";
  EXPECT_GT(dev->DrawText(run), 10.0);
  ASSERT_TRUE(dev->EndPage());
  const auto warnings = dev->TakeWarnings();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(Contains(warnings[0], "No Such Face Qz")) << warnings[0];
  EXPECT_TRUE(Contains(warnings[0], "DejaVu")) << warnings[0];
  EXPECT_TRUE(dev->TakeWarnings().empty());
}

}  // namespace
