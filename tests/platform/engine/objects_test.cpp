// Surfaces, palettes and colour translation, clip objects and their
// enumeration.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine_test_util.h"

namespace {

using namespace qz::engine;
using qz::engine::testing::TestBitmap;

TEST(EngineSurface, BitmapLayoutByFormatAndOrientation) {
  struct Case {
    ULONG format;
    LONG width;
    LONG stride;
  };
  // Rows are padded to whole 32-bit words.
  const Case cases[] = {{BMF_1BPP, 33, 8}, {BMF_4BPP, 9, 8},   {BMF_8BPP, 5, 8},
                        {BMF_16BPP, 3, 8}, {BMF_24BPP, 5, 16}, {BMF_32BPP, 3, 12}};
  for (const Case& c : cases) {
    for (bool topDown : {true, false}) {
      HBITMAP h = EngCreateBitmap(SIZEL{c.width, 4}, 0, c.format, topDown ? BMF_TOPDOWN : 0, nullptr);
      ASSERT_NE(h, nullptr);
      SURFOBJ* so = EngLockSurface(h);
      ASSERT_NE(so, nullptr);
      EXPECT_EQ(so->iType, STYPE_BITMAP);
      EXPECT_EQ(so->cjBits, static_cast<ULONG>(4 * c.stride));
      EXPECT_EQ(so->lDelta, topDown ? c.stride : -c.stride) << c.format;
      EXPECT_EQ(so->fjBitmap & BMF_TOPDOWN, topDown ? BMF_TOPDOWN : 0u);
      // Row 0 is the first row in memory top-down and the last bottom-up.
      EXPECT_EQ(so->pvScan0, static_cast<BYTE*>(so->pvBits) + (topDown ? 0 : 3 * c.stride));
      for (ULONG i = 0; i < so->cjBits; ++i) ASSERT_EQ(static_cast<BYTE*>(so->pvBits)[i], 0);
      EngUnlockSurface(so);
      EXPECT_TRUE(EngDeleteSurface(h));
    }
  }
}

TEST(EngineSurface, RefusesBadSizesAndUnknownHandles) {
  EXPECT_EQ(EngCreateBitmap(SIZEL{0, 5}, 0, BMF_8BPP, BMF_TOPDOWN, nullptr), nullptr);
  EXPECT_EQ(EngCreateBitmap(SIZEL{5, -1}, 0, BMF_8BPP, BMF_TOPDOWN, nullptr), nullptr);
  EXPECT_EQ(EngCreateBitmap(SIZEL{1 << 20, 1 << 20}, 0, BMF_32BPP, BMF_TOPDOWN, nullptr), nullptr);
  EXPECT_EQ(EngCreateBitmap(SIZEL{5, 5}, 0, 99, BMF_TOPDOWN, nullptr), nullptr);
  // Rows given by the caller must hold a row of pixels.
  std::vector<BYTE> memory(64);
  EXPECT_EQ(EngCreateBitmap(SIZEL{10, 2}, 20, BMF_24BPP, BMF_TOPDOWN, memory.data()), nullptr);
  int local = 0;
  EXPECT_EQ(EngLockSurface(reinterpret_cast<HSURF>(&local)), nullptr);
  EXPECT_FALSE(EngDeleteSurface(reinterpret_cast<HSURF>(&local)));
  EXPECT_FALSE(EngAssociateSurface(reinterpret_cast<HSURF>(&local), nullptr, 0));
}

TEST(EngineSurface, DeviceSurfaceAssociationAndBanding) {
  HSURF h = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(0x10), SIZEL{100, 20}, BMF_24BPP);
  ASSERT_NE(h, nullptr);
  HDEV__ hdev{nullptr, nullptr};
  EXPECT_TRUE(EngAssociateSurface(h, &hdev, HOOK_BITBLT | HOOK_TEXTOUT));
  EXPECT_TRUE(EngMarkBandingSurface(h));
  SURFOBJ* so = EngLockSurface(h);
  EXPECT_EQ(so->iType, STYPE_DEVICE);
  EXPECT_EQ(so->hdev, &hdev);
  EXPECT_EQ(so->pvScan0, nullptr);
  EXPECT_EQ(qz::engine::detail::SurfaceFromHandle(h)->hooks, HOOK_BITBLT | HOOK_TEXTOUT);
  // The engine cannot draw on a surface without pixels.
  RECTL r{0, 0, 10, 10};
  BRUSHOBJ b = qz::engine::testing::SolidBrush(0);
  EXPECT_FALSE(EngBitBlt(so, nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &b, nullptr, 0xF0F0));
  EngUnlockSurface(so);
  EXPECT_TRUE(EngDeleteSurface(h));
}

TEST(EngineXlate, TranslationsByPaletteKind) {
  ULONG mono[2] = {0x000000, 0xFFFFFF};
  HPALETTE indexed = EngCreatePalette(PAL_INDEXED, 2, mono, 0, 0, 0);
  HPALETTE bgr = EngCreatePalette(PAL_BGR, 0, nullptr, 0, 0, 0);
  HPALETTE rgb = EngCreatePalette(PAL_RGB, 0, nullptr, 0, 0, 0);
  ASSERT_NE(indexed, nullptr);
  EXPECT_EQ(EngCreatePalette(PAL_INDEXED, 0, nullptr, 0, 0, 0), nullptr);
  const auto* pIndexed = detail::PaletteFromHandle(indexed);
  const auto* pBgr = detail::PaletteFromHandle(bgr);
  const auto* pRgb = detail::PaletteFromHandle(rgb);

  struct Case {
    const char* name;
    ULONG srcType;
    std::vector<ULONG> srcColors;
    const detail::Palette* dst;
    ULONG in;
    ULONG out;
  };
  const Case cases[] = {
      // a palette source translates through its table
      {"indexed to BGR", PAL_INDEXED, {RGB(10, 20, 30), RGB(1, 2, 3)}, pBgr, 0, 0x0A141E},
      {"indexed to RGB", PAL_INDEXED, {RGB(10, 20, 30)}, pRgb, 0, RGB(10, 20, 30)},
      // colours onto the two-entry palette: an exact match takes its index,
      // others the nearest entry
      {"white to mono", PAL_BGR, {}, pIndexed, 0xFFFFFF, 1},
      {"black to mono", PAL_BGR, {}, pIndexed, 0x000000, 0},
      {"light grey to mono", PAL_BGR, {}, pIndexed, 0xC0C0C0, 1},
      {"dark red to mono", PAL_BGR, {}, pIndexed, 0x400000, 0},
      {"RGB to BGR swaps", PAL_RGB, {}, pBgr, 0x0000FF, 0xFF0000},
      {"BGR to BGR is trivial", PAL_BGR, {}, pBgr, 0x123456, 0x123456},
      {"555 to BGR", PAL_BITFIELDS, {}, pBgr, 0x7C00, 0xFF0000},
  };
  for (const Case& c : cases) {
    detail::Xlate x;
    detail::SourceColors src;
    src.palType = c.srcType;
    src.colors = c.srcColors;
    detail::BuildXlate(x, src, c.dst);
    EXPECT_EQ(XLATEOBJ_iXlate(&x.xo, c.in), c.out) << c.name;
    // A copy of the public record translates the same.
    XLATEOBJ copy = x.xo;
    EXPECT_EQ(XLATEOBJ_iXlate(&copy, c.in), c.out) << c.name;
  }
  // Table indices beyond the table give 0 rather than a read past it.
  XLATEOBJ table{};
  ULONG entries[2] = {7, 9};
  table.flXlate = XO_TABLE;
  table.cEntries = 2;
  table.pulXlate = entries;
  EXPECT_EQ(XLATEOBJ_iXlate(&table, 1), 9u);
  EXPECT_EQ(XLATEOBJ_iXlate(&table, 200), 0u);
  EXPECT_EQ(XLATEOBJ_iXlate(nullptr, 0x123), 0x123u);
  EXPECT_TRUE(EngDeletePalette(indexed));
  EXPECT_TRUE(EngDeletePalette(bgr));
  EXPECT_TRUE(EngDeletePalette(rgb));
  EXPECT_FALSE(EngDeletePalette(rgb));
}

std::vector<RECTL> Enumerate(CLIPOBJ* pco, ULONG direction, ULONG limit, std::vector<ULONG>* batches) {
  std::vector<RECTL> out;
  CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, direction, limit);
  ENUMRECTS_BATCH<50> batch;
  BOOL more = TRUE;
  while (more) {
    more = CLIPOBJ_bEnum(pco, sizeof batch, reinterpret_cast<ULONG*>(&batch));
    if (batches != nullptr) batches->push_back(batch.c);
    out.insert(out.end(), batch.arcl, batch.arcl + batch.c);
  }
  return out;
}

TEST(EngineClip, EnumerationOrders) {
  // A 2 x 2 grid of rectangles in two bands.
  detail::Clip clip;
  const RECTL rects[] = {{10, 0, 20, 5}, {0, 0, 5, 5}, {0, 5, 5, 9}, {10, 5, 20, 9}};
  detail::SetClipRegion(clip, detail::RegionFromRects(rects));
  ASSERT_EQ(clip.co.iDComplexity, DC_COMPLEX);
  EXPECT_EQ(clip.co.rclBounds.right, 20);
  auto lefts = [](const std::vector<RECTL>& v) {
    std::vector<std::pair<LONG, LONG>> out;
    for (const RECTL& r : v) out.emplace_back(r.left, r.top);
    return out;
  };
  using P = std::vector<std::pair<LONG, LONG>>;
  EXPECT_EQ(lefts(Enumerate(&clip.co, CD_RIGHTDOWN, 0, nullptr)), (P{{0, 0}, {10, 0}, {0, 5}, {10, 5}}));
  EXPECT_EQ(lefts(Enumerate(&clip.co, CD_LEFTDOWN, 0, nullptr)), (P{{10, 0}, {0, 0}, {10, 5}, {0, 5}}));
  EXPECT_EQ(lefts(Enumerate(&clip.co, CD_RIGHTUP, 0, nullptr)), (P{{0, 5}, {10, 5}, {0, 0}, {10, 0}}));
  EXPECT_EQ(lefts(Enumerate(&clip.co, CD_LEFTUP, 0, nullptr)), (P{{10, 5}, {0, 5}, {10, 0}, {0, 0}}));
}

TEST(EngineClip, BatchesFollowLimitAndBlockSize) {
  std::vector<RECTL> many;
  for (LONG i = 0; i < 120; ++i) many.push_back({2 * i, 0, 2 * i + 1, 1});
  detail::Clip clip;
  detail::SetClipRegion(clip, detail::RegionFromRects(many));
  EXPECT_EQ(CLIPOBJ_cEnumStart(&clip.co, FALSE, CT_RECTANGLES, CD_ANY, 50), 120u);
  std::vector<ULONG> batches;
  EXPECT_EQ(Enumerate(&clip.co, CD_RIGHTDOWN, 50, &batches).size(), 120u);
  EXPECT_EQ(batches, (std::vector<ULONG>{50, 50, 20}));
  batches.clear();
  Enumerate(&clip.co, CD_RIGHTDOWN, 7, &batches);
  EXPECT_EQ(batches.size(), 18u);  // 17 batches of 7 and one of 1
  // A block with room for 3 rectangles gives 3 at a time.
  CLIPOBJ_cEnumStart(&clip.co, FALSE, CT_RECTANGLES, CD_RIGHTDOWN, 0);
  ENUMRECTS_BATCH<3> small;
  EXPECT_TRUE(CLIPOBJ_bEnum(&clip.co, sizeof small, reinterpret_cast<ULONG*>(&small)));
  EXPECT_EQ(small.c, 3u);
  // A block too small for one rectangle ends the enumeration.
  ULONG tiny[2] = {99, 99};
  EXPECT_FALSE(CLIPOBJ_bEnum(&clip.co, sizeof tiny, tiny));
  EXPECT_EQ(tiny[0], 0u);
}

TEST(EngineClip, SimpleClipsAndDriverClips) {
  CLIPOBJ* pco = EngCreateClip();
  ASSERT_NE(pco, nullptr);
  EXPECT_EQ(pco->iDComplexity, DC_TRIVIAL);
  pco->iDComplexity = DC_RECT;
  pco->rclBounds = {3, 4, 9, 8};
  std::vector<ULONG> batches;
  const auto rects = Enumerate(pco, CD_ANY, 50, &batches);
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].left, 3);
  EXPECT_EQ(rects[0].bottom, 8);
  EngDeleteClip(pco);
  // Overlapping rectangles become disjoint ones covering the same pixels.
  const RECTL overlapping[] = {{0, 0, 10, 10}, {5, 5, 15, 15}};
  const auto region = detail::RegionFromRects(overlapping);
  long area = 0;
  for (const RECTL& r : region) area += (r.right - r.left) * (r.bottom - r.top);
  EXPECT_EQ(area, 100 + 100 - 25);
}

}  // namespace
