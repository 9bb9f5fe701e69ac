// Whole pages played by the graphics engine into a driver that draws with the
// rendering engine: complex clips, brushes realised through the engine,
// hatch enlargement, text, lines, and bands that meet without a seam.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "band_driver.h"
#include "render_test_util.h"

namespace qz::orvex {
namespace {

using qz::engine::Brush;
using qz::engine::Image;
using qz::engine::Pen;
using qz::engine::PixelFormat;
using qz::engine::PointF;
using qz::engine::PrintDevice;
using qz::engine::TextRun;
using testing::BandDriverOptions;
using testing::BandDriverPage;
using testing::LastBandDriverPage;
using testing::OpenBandDevice;

using PageFn = std::function<void(PrintDevice&)>;

BandDriverPage PrintPage(const BandDriverOptions& o, const PageFn& draw) {
  auto device = OpenBandDevice(o);
  if (!device) return {};
  EXPECT_TRUE(device->StartDoc(u"test"));
  EXPECT_TRUE(device->StartPage());
  draw(*device);
  EXPECT_TRUE(device->EndPage());
  EXPECT_TRUE(device->EndDoc());
  for (const std::string& w : device->TakeWarnings()) ADD_FAILURE() << w;
  return LastBandDriverPage();
}

Image Picture(LONG w, LONG h, PixelFormat format, std::uint32_t seed) {
  Image img = Image::Make(w, h, format);
  std::mt19937 rng(seed);
  std::uint8_t* p = img.MutablePixels();
  for (LONG i = 0; i < img.stride * h; ++i) p[i] = static_cast<std::uint8_t>(rng());
  if (format == PixelFormat::k8Indexed || format == PixelFormat::k4Indexed || format == PixelFormat::k1Indexed) {
    const int n = format == PixelFormat::k8Indexed ? 256 : format == PixelFormat::k4Indexed ? 16 : 2;
    for (int i = 0; i < n; ++i) img.palette.push_back(rng() & 0xFFFFFF);
  }
  return img;
}

// A page with a little of everything the engine draws.
void BusyPage(PrintDevice& d) {
  d.FillRect(RECTL{0, 0, 90, 70}, Brush::Solid(RGB(250, 240, 200)));
  d.FillRect(RECTL{3, 2, 60, 50}, Brush::Hatch(HS_DIAGCROSS, RGB(200, 0, 0), RGB(0, 0, 255)));
  d.FillRect(RECTL{30, 10, 88, 66}, Brush::Hatch(HS_FDIAGONAL, RGB(0, 90, 0), RGB(0, 0, 0), true));
  d.FillRect(RECTL{5, 40, 70, 69}, Brush::Pattern(Picture(5, 7, PixelFormat::k24Bgr, 1)), 0x0707);
  const RECTL region[] = {{1, 1, 9, 60}, {12, 3, 20, 9}, {12, 20, 44, 31}, {50, 5, 52, 65}};
  d.FillRegion(region, Brush::Solid(RGB(10, 200, 100)), 0x0B0D);
  d.DrawImage(Picture(13, 9, PixelFormat::k24Bgr, 2), RECTL{0, 0, 13, 9}, RECTL{7, 13, 48, 44});
  d.DrawImage(Picture(31, 27, PixelFormat::k8Indexed, 3), RECTL{0, 0, 31, 27}, RECTL{40, 30, 61, 47}, 0xCCCC,
              HALFTONE);
  d.DrawImage(Picture(17, 11, PixelFormat::k32Bgrx, 4), RECTL{0, 0, 17, 11}, RECTL{60, 50, 77, 61});
  d.DrawImage(Picture(9, 9, PixelFormat::k1Indexed, 5), RECTL{0, 0, 9, 9}, RECTL{70, 3, 79, 12}, 0x8888);
  const RECTL clip[] = {{0, 0, 45, 70}, {50, 30, 90, 45}};
  d.SetClip(clip);
  TextRun run;
  run.text = u"Band seams must not show anywhere in this line of text, nor here";
  run.origin = POINTL{2, 25};
  run.font.height = 11;
  run.color = RGB(20, 30, 220);
  d.DrawText(run);
  TextRun boxed;
  boxed.text = u"Opaque";
  boxed.origin = POINTL{52, 41};
  boxed.font.height = 9;
  boxed.opaque = RECTL{50, 32, 88, 44};
  boxed.opaqueColor = RGB(255, 255, 0);
  d.DrawText(boxed);
  d.ClearClip();
  Pen pen;
  pen.color = RGB(0, 0, 0);
  const PointF line[] = {{0.5, 68.5}, {89.5, 1.5}, {45.5, 60.5}};
  d.StrokePolyline(line, pen);
  pen.width = 3;
  pen.color = RGB(120, 60, 240);
  const PointF wide[] = {{5, 5}, {80, 30}};
  d.StrokePolyline(wide, pen);
}

TEST(Page, BandsMeetWithoutASeam) {
  for (bool grey : {false, true}) {
    BandDriverOptions o;
    o.width = 90;
    o.height = 70;
    o.grey = grey;
    o.brushRate = 200;
    const BandDriverPage whole = PrintPage(o, BusyPage);
    ASSERT_EQ(whole.bands, 1);
    EXPECT_GT(whole.realized, 0);
    for (LONG band : {8L, 13L, 32L}) {
      o.band = band;
      const BandDriverPage banded = PrintPage(o, BusyPage);
      EXPECT_EQ(banded.bands, (70 + band - 1) / band);
      ASSERT_EQ(banded.pixels.size(), whole.pixels.size());
      for (LONG y = 0; y < 70; ++y)
        for (LONG x = 0; x < 90; ++x)
          ASSERT_EQ(banded.Get(x, y), whole.Get(x, y)) << (grey ? "grey" : "colour") << " band " << band << " at "
                                                        << x << "," << y;
    }
  }
}

// 120 clip rectangles reach the driver as one complex clip, enumerated in
// batches of 50; every one of them is filled.
TEST(Page, ComplexClipOfManyRectangles) {
  BandDriverOptions o;
  o.width = 250;
  o.height = 6;
  std::vector<RECTL> rects;
  for (LONG k = 0; k < 120; ++k) rects.push_back(RECTL{2 * k, k % 3, 2 * k + 1, 6});
  for (bool paint : {false, true}) {
    const BandDriverPage page = PrintPage(o, [&](PrintDevice& d) {
      if (paint) {
        d.FillRegion(rects, Brush::Solid(RGB(0, 0, 0)));
      } else {
        d.SetClip(rects);
        d.FillRect(RECTL{0, 0, 250, 6}, Brush::Solid(RGB(0, 0, 0)));
      }
    });
    for (LONG y = 0; y < 6; ++y)
      for (LONG x = 0; x < 250; ++x) {
        const bool in = x < 240 && x % 2 == 0 && y >= (x / 2) % 3;
        ASSERT_EQ(page.Get(x, y), in ? 0u : 0xFFFFFFu) << paint << " " << x << "," << y;
      }
  }
}

// An 8 x 8 hatch realised at 200 % repeats every 16 pixels: each pixel of the
// enlarged page is the pixel at half its coordinates of the page at 100 %.
TEST(Page, HatchesAreEnlargedByTheBrushRate) {
  for (ULONG hatch : {HS_HORIZONTAL, HS_VERTICAL, HS_FDIAGONAL, HS_DIAGCROSS}) {
    auto draw = [&](PrintDevice& d) { d.FillRect(RECTL{0, 0, 48, 40}, Brush::Hatch(hatch, RGB(0, 0, 0), RGB(255, 255, 255))); };
    BandDriverOptions o;
    o.width = 48;
    o.height = 40;
    o.band = 8;
    const BandDriverPage normal = PrintPage(o, draw);
    o.brushRate = 200;
    const BandDriverPage doubled = PrintPage(o, draw);
    EXPECT_GT(doubled.realized, 0);
    int lines = 0;
    for (LONG y = 0; y < 40; ++y)
      for (LONG x = 0; x < 48; ++x) {
        ASSERT_EQ(doubled.Get(x, y), normal.Get(x / 2, y / 2)) << hatch << " at " << x << "," << y;
        lines += normal.Get(x, y) == 0;
      }
    EXPECT_GT(lines, 0);
  }
}

// On the grey band a cosmetic line takes the engine's grey level of its
// colour; a wide (geometric) line and a path fill keep their brush for the
// graphics engine.
TEST(Page, LineColoursOnTheGreyBand) {
  for (bool grey : {false, true}) {
    BandDriverOptions o;
    o.width = 40;
    o.height = 20;
    o.grey = grey;
    const BandDriverPage page = PrintPage(o, [](PrintDevice& d) {
      Pen pen;
      pen.color = RGB(3, 3, 3);
      const PointF thin[] = {{0.5, 2.5}, {39.5, 2.5}};
      d.StrokePolyline(thin, pen);
      pen.width = 4;
      const PointF wide[] = {{0, 12}, {40, 12}};
      d.StrokePolyline(wide, pen);
      const PointF area[] = {{20, 15}, {30, 15}, {30, 19}, {20, 19}};
      d.FillPolygon(area, qz::engine::FillMode::kAlternate, Brush::Solid(RGB(3, 3, 3)));
    });
    // The band's tables give (3, 3, 3) the level 0 + 1 + 0 = 1; the graphics
    // engine's own conversion gives 3.
    EXPECT_EQ(page.Get(20, 2), grey ? 1u : 0x030303u);
    EXPECT_EQ(page.Get(20, 12), grey ? 3u : 0x030303u);
    // Path fills keep their brush too.
    EXPECT_EQ(page.Get(25, 17), grey ? 3u : 0x030303u);
  }
}

}  // namespace
}  // namespace qz::orvex
