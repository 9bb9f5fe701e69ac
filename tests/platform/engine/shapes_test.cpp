// Shapes drawn through the page API and played into the test driver, whose
// surface the engine draws on: fills and one-pixel lines against a
// brute-force rational reference, wide lines with their caps and joins,
// brushes, and glyph placement.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "engine_test_util.h"
#include "test_device.h"

namespace {

using namespace qz::engine;
using qz::engine::testing::OpenTestDevice;
using qz::engine::testing::PagePixel;

constexpr LONG kW = 48, kH = 40;
constexpr ULONG kBlack = 0x000000, kWhite = 0xFFFFFF;

struct FixPoint {
  std::int64_t x, y;  // 1/16 pixel
};

// Inside when the edges crossing the centre's row at or left of the centre
// (an edge counts on [top, bottom) of its rows) say so.
bool InsideReference(const std::vector<FixPoint>& poly, std::int64_t X, std::int64_t Y, bool winding) {
  int crossings = 0, sum = 0;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    FixPoint a = poly[i], b = poly[(i + 1) % poly.size()];
    if (a.y == b.y) continue;
    int dir = 1;
    if (a.y > b.y) {
      std::swap(a, b);
      dir = -1;
    }
    if (Y < a.y || Y >= b.y) continue;
    // crossing x* = a.x + (Y - a.y) (b.x - a.x) / (b.y - a.y) <= X ?
    const __int128 lhs = __int128{a.x} * (b.y - a.y) + __int128{Y - a.y} * (b.x - a.x);
    if (lhs <= __int128{X} * (b.y - a.y)) {
      ++crossings;
      sum += dir;
    }
  }
  return winding ? sum != 0 : (crossings % 2) == 1;
}

TEST(EngineShapes, FillsMatchTheRationalReference) {
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> coord(-8 * 16, 56 * 16), count(3, 9), snap(0, 3);
  for (int round = 0; round < 40; ++round) {
    std::vector<PointF> pts;
    std::vector<FixPoint> fix;
    const int n = count(rng);
    for (int i = 0; i < n; ++i) {
      int x = coord(rng), y = coord(rng) * kH / kW;
      // many vertices on pixel centres and half pixels, where the rules decide
      if (snap(rng) == 0) {
        x &= ~15;
        y &= ~15;
      } else if (snap(rng) == 1) {
        x &= ~7;
        y &= ~7;
      }
      fix.push_back({x, y});
      pts.push_back({x / 16.0, y / 16.0});
    }
    for (bool winding : {false, true}) {
      auto dev = OpenTestDevice(0, kW, kH, 0, 24);
      ASSERT_TRUE(dev);
      ASSERT_TRUE(dev->StartDoc(u"fill"));
      ASSERT_TRUE(dev->StartPage());
      dev->FillPolygon(pts, winding ? FillMode::kWinding : FillMode::kAlternate, qz::engine::Brush::Solid(RGB(0, 0, 0)));
      ASSERT_TRUE(dev->EndPage());
      ASSERT_TRUE(dev->EndDoc());
      for (LONG y = 0; y < kH; ++y) {
        for (LONG x = 0; x < kW; ++x) {
          const bool in = InsideReference(fix, 16 * x, 16 * y, winding);
          ASSERT_EQ(PagePixel(x, y, 24), in ? kBlack : kWhite)
              << "round " << round << " winding " << winding << " pixel " << x << "," << y;
        }
      }
    }
  }
}

// The pixels of a one-pixel line: one per column (or row) of the major axis
// whose centre lies from the start (in) to the end (out), at the nearest
// centre of the minor axis, ties to the top or left.
std::set<std::pair<LONG, LONG>> LineReference(FixPoint a, FixPoint b) {
  std::set<std::pair<LONG, LONG>> out;
  const std::int64_t dx = b.x - a.x, dy = b.y - a.y;
  const bool xMajor = std::llabs(dx) >= std::llabs(dy);
  const std::int64_t au = xMajor ? a.x : a.y, av = xMajor ? a.y : a.x, bu = xMajor ? b.x : b.y;
  const std::int64_t du = xMajor ? dx : dy, dv = xMajor ? dy : dx;
  if (du == 0) return out;
  for (std::int64_t c = -64; c < 64; ++c) {
    const std::int64_t u = 16 * c;
    const bool on = du > 0 ? (u >= au && u < bu) : (u <= au && u > bu);
    if (!on) continue;
    // v = av + (u - au) dv / du as num / den with den > 0
    std::int64_t num = av * du + (u - au) * dv, den = du;
    if (den < 0) {
      num = -num;
      den = -den;
    }
    // nearest r: |16 r den - num| smallest, the smaller r on ties
    std::int64_t best = 0, bestDist = -1;
    for (std::int64_t r = -80; r < 80; ++r) {
      const std::int64_t d = std::llabs(16 * r * den - num);
      if (bestDist < 0 || d < bestDist) {
        best = r;
        bestDist = d;
      }
    }
    if (xMajor) {
      out.insert({static_cast<LONG>(c), static_cast<LONG>(best)});
    } else {
      out.insert({static_cast<LONG>(best), static_cast<LONG>(c)});
    }
  }
  return out;
}

TEST(EngineShapes, OnePixelLinesMatchTheReference) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> coord(-6 * 16, 54 * 16), snap(0, 2);
  for (int round = 0; round < 150; ++round) {
    FixPoint a{coord(rng), coord(rng) * kH / kW}, b{coord(rng), coord(rng) * kH / kW};
    if (snap(rng) == 0) {
      a = {a.x & ~15, a.y & ~15};
      b = {b.x & ~15, a.y + ((b.x & ~15) - (a.x & ~15)) / 2};  // slope exactly 1/2: ties
    }
    auto dev = OpenTestDevice(0, kW, kH, 0, 24);
    ASSERT_TRUE(dev);
    ASSERT_TRUE(dev->StartDoc(u"line"));
    ASSERT_TRUE(dev->StartPage());
    const PointF pts[] = {{a.x / 16.0, a.y / 16.0}, {b.x / 16.0, b.y / 16.0}};
    dev->StrokePolyline(pts, Pen{});
    ASSERT_TRUE(dev->EndPage());
    const auto expect = LineReference(a, b);
    for (LONG y = 0; y < kH; ++y) {
      for (LONG x = 0; x < kW; ++x) {
        ASSERT_EQ(PagePixel(x, y, 24), expect.count({x, y}) ? kBlack : kWhite)
            << "round " << round << " line " << a.x << "," << a.y << " " << b.x << "," << b.y << " pixel " << x << ","
            << y;
      }
    }
  }
}

TEST(EngineShapes, WideLineCapsAndJoins) {
  struct Case {
    const char* name;
    ULONG cap, join;
    std::vector<PointF> points;
    std::vector<std::pair<POINTL, bool>> probes;  // pixel, black
  };
  const Case cases[] = {
      {"butt", ENDCAP_BUTT, JOIN_ROUND, {{10, 20}, {40, 20}},
       {{{10, 16}, true}, {{39, 23}, true}, {{9, 20}, false}, {{40, 20}, false}, {{20, 15}, false}, {{20, 24}, false}}},
      {"square", ENDCAP_SQUARE, JOIN_ROUND, {{10, 20}, {40, 20}},
       {{{6, 16}, true}, {{43, 23}, true}, {{5, 20}, false}, {{44, 20}, false}}},
      {"round", ENDCAP_ROUND, JOIN_ROUND, {{10, 20}, {40, 20}},
       {{{7, 20}, true}, {{5, 20}, false}, {{7, 16}, false}, {{43, 21}, true}}},
      {"miter", ENDCAP_BUTT, JOIN_MITER, {{10, 30}, {30, 30}, {30, 10}}, {{{33, 33}, true}, {{34, 34}, false}}},
      {"bevel", ENDCAP_BUTT, JOIN_BEVEL, {{10, 30}, {30, 30}, {30, 10}}, {{{33, 33}, false}, {{31, 32}, true}}},
      {"round join", ENDCAP_BUTT, JOIN_ROUND, {{10, 30}, {30, 30}, {30, 10}}, {{{33, 33}, false}, {{32, 32}, true}}},
  };
  for (const Case& c : cases) {
    auto dev = OpenTestDevice(0, kW, kH, 0, 24);
    ASSERT_TRUE(dev);
    ASSERT_TRUE(dev->StartDoc(u"wide"));
    ASSERT_TRUE(dev->StartPage());
    Pen pen;
    pen.width = 8;
    pen.endCap = c.cap;
    pen.join = c.join;
    dev->StrokePolyline(c.points, pen);
    ASSERT_TRUE(dev->EndPage());
    for (const auto& [p, black] : c.probes) {
      EXPECT_EQ(PagePixel(p.x, p.y, 24), black ? kBlack : kWhite) << c.name << " at " << p.x << "," << p.y;
    }
  }
}

TEST(EngineShapes, ShapesReachingFarBeyondThePageAreCutToIt) {
  auto dev = OpenTestDevice(0, kW, kH, 0, 24);
  ASSERT_TRUE(dev);
  ASSERT_TRUE(dev->StartDoc(u"far"));
  ASSERT_TRUE(dev->StartPage());
  Pen wide;
  wide.width = 8;
  wide.endCap = ENDCAP_BUTT;
  const PointF across[] = {{-1.3e8, 20}, {1.3e8, 20}};
  dev->StrokePolyline(across, wide);
  const PointF below[] = {{-1.3e8, 32}, {1.3e8, 32}, {1.3e8, 1.3e8}, {-1.3e8, 1.3e8}};
  dev->FillPolygon(below, FillMode::kAlternate, qz::engine::Brush::Solid(RGB(255, 0, 0)));
  const PointF line[] = {{-1.3e8, 2}, {1.3e8, 2}};
  dev->StrokePolyline(line, Pen{});
  ASSERT_TRUE(dev->EndPage());
  for (LONG y = 0; y < kH; ++y) {
    const ULONG want = (y >= 16 && y < 24) || y == 2 ? kBlack : y >= 32 ? 0xFF0000u : kWhite;
    for (LONG x = 0; x < kW; ++x) ASSERT_EQ(PagePixel(x, y, 24), want) << x << "," << y;
  }
}

TEST(EngineShapes, HatchesAndTransparentBackgrounds) {
  auto dev = OpenTestDevice(0, kW, kH, 0, 24);
  ASSERT_TRUE(dev);
  ASSERT_TRUE(dev->StartDoc(u"hatch"));
  ASSERT_TRUE(dev->StartPage());
  dev->FillRect({0, 0, 24, 40}, qz::engine::Brush::Hatch(HS_HORIZONTAL, RGB(0, 0, 0), RGB(255, 255, 255)));
  dev->FillRect({24, 0, 48, 40}, qz::engine::Brush::Solid(RGB(255, 0, 0)));
  dev->FillRect({24, 0, 48, 40}, qz::engine::Brush::Hatch(HS_VERTICAL, RGB(0, 0, 255), 0, true));
  ASSERT_TRUE(dev->EndPage());
  for (LONG y = 0; y < kH; ++y) {
    EXPECT_EQ(PagePixel(3, y, 24), y % 8 == 7 ? kBlack : kWhite) << y;
    for (LONG x = 24; x < 48; ++x) {
      // lines in blue; the red background shows between them
      ASSERT_EQ(PagePixel(x, y, 24), x % 8 == 7 ? 0x0000FFu : 0xFF0000u) << x << "," << y;
    }
  }
}

TEST(EngineShapes, GlyphsLandAtTheirOrigins) {
  std::string warning;
  auto font = detail::OpenFont(u"DejaVu Sans", 24, FW_NORMAL, false, 0, &warning);
  ASSERT_TRUE(font) << warning;
  HGLYPH hg = 0;
  const detail::GlyphEntry* g = detail::GlyphFor(*font, U'H', &hg);
  ASSERT_NE(g, nullptr);
  const GLYPHBITS* gb = g->bits;
  ASSERT_GT(gb->sizlBitmap.cx, 0);

  auto dev = OpenTestDevice(0, kW, kH, 0, 24);
  ASSERT_TRUE(dev);
  ASSERT_TRUE(dev->StartDoc(u"text"));
  ASSERT_TRUE(dev->StartPage());
  TextRun run;
  run.font.height = 24;
  run.origin = {10, 30};
  run.text = u"H";
  const double advance = dev->DrawText(run);
  EXPECT_NEAR(advance, g->advanceX, 1e-9);
  ASSERT_TRUE(dev->EndPage());
  const LONG left = run.origin.x + gb->ptlOrigin.x, top = run.origin.y + gb->ptlOrigin.y;
  const LONG rowBytes = (gb->sizlBitmap.cx + 7) / 8;
  for (LONG y = 0; y < kH; ++y) {
    for (LONG x = 0; x < kW; ++x) {
      bool set = false;
      if (x >= left && x < left + gb->sizlBitmap.cx && y >= top && y < top + gb->sizlBitmap.cy) {
        const LONG cx = x - left, cy = y - top;
        set = (gb->aj[cy * rowBytes + cx / 8] >> (7 - cx % 8)) & 1;
      }
      ASSERT_EQ(PagePixel(x, y, 24), set ? kBlack : kWhite) << x << "," << y;
    }
  }
}

RECTL InkBox(LONG w, LONG h) {
  RECTL box{w, h, -1, -1};
  for (LONG y = 0; y < h; ++y) {
    for (LONG x = 0; x < w; ++x) {
      if (PagePixel(x, y, 24) == kBlack) {
        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
      }
    }
  }
  return box;
}

TEST(EngineShapes, RotatedTextRunsAlongItsEscapement) {
  RECTL boxes[2];
  for (int i = 0; i < 2; ++i) {
    auto dev = OpenTestDevice(0, 64, 64, 0, 24);
    ASSERT_TRUE(dev);
    ASSERT_TRUE(dev->StartDoc(u"text"));
    ASSERT_TRUE(dev->StartPage());
    TextRun run;
    run.font.height = 14;
    run.font.escapement = i == 0 ? 0 : 900;  // along x, then upwards
    run.origin = {i == 0 ? 4 : 40, 60};
    run.text = u"IIIIIIII";
    dev->DrawText(run);
    ASSERT_TRUE(dev->EndPage());
    boxes[i] = InkBox(64, 64);
    ASSERT_GE(boxes[i].right, 0);
  }
  // The upright run lies on its side: its width becomes the height.
  EXPECT_NEAR(boxes[1].bottom - boxes[1].top, boxes[0].right - boxes[0].left, 2);
  EXPECT_NEAR(boxes[1].right - boxes[1].left, boxes[0].bottom - boxes[0].top, 2);
  EXPECT_LE(boxes[1].bottom, 60);  // from the origin upwards
  EXPECT_LE(boxes[1].right, 41);   // the glyphs stand left of a baseline pointing up
}

}  // namespace
