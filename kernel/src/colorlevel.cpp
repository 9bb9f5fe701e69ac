// The colour level: a per-channel level stretch of 24- and 32-bit source
// bitmaps before they are drawn, governed by the settings' ColorLevel.
#include <cstring>

#include "pdev.h"

namespace qz::km {
namespace {

struct LevelTables {
  BYTE map[3][256];
};

// The table of one byte position: levels below `low` become 0, levels from
// `high` up become 255, the levels between are stretched over 0 to 255.
void BuildChannel(const std::uint32_t* counts, std::uint32_t threshold, BYTE* map) {
  int low = -1;
  for (int v = 1; v <= 254 && low < 0; ++v)
    if (counts[v] > threshold) low = v;
  int high = -1;
  for (int v = 254; v >= 1 && high < 0; --v)
    if (counts[v] > threshold) high = v;
  // No level rises above the threshold: the channel stays as it is.
  if (low < 0 || high < 0) {
    for (int v = 0; v < 256; ++v) map[v] = static_cast<BYTE>(v);
    return;
  }
  for (int v = 0; v < 256; ++v) {
    if (v < low) map[v] = 0;
    else if (v >= high) map[v] = 255;
    else map[v] = static_cast<BYTE>((v - low) * 255 / (high - low));
  }
}

}  // namespace

BOOL CreateColorLevelSurface(PDEVDATA pdev, SURFOBJ* source, XLATEOBJ* /*pxlo*/) {
  if (source == nullptr || pdev->ColorLevelBitmap != nullptr) return FALSE;
  std::size_t bytesPerPixel = 0;
  if (source->iBitmapFormat == BMF_24BPP) bytesPerPixel = 3;
  else if (source->iBitmapFormat == BMF_32BPP) bytesPerPixel = 4;
  else return FALSE;

  const LONG width = source->sizlBitmap.cx;
  const LONG height = source->sizlBitmap.cy;
  const LONG delta = source->lDelta;
  const std::int64_t stride = delta < 0 ? -std::int64_t{delta} : delta;
  // An empty source, or one whose lines cannot hold its pixels, is not read.
  if (width <= 0 || height <= 0 || source->pvScan0 == nullptr ||
      stride < std::int64_t{width} * static_cast<std::int64_t>(bytesPerPixel))
    return FALSE;

  const std::uint32_t area = static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height);
  std::uint32_t threshold = 0;
  switch (pdev->Devmode.Private.ColorLevel) {
    case 2: threshold = 3u * area / 10000u; break;
    case 3: threshold = 8u * area / 10000u; break;
    default: return FALSE;
  }

  // Pass 1: one histogram per byte position.
  static_assert(sizeof(std::uint32_t) * 3 * 256 <= 4096);
  std::uint32_t counts[3][256] = {};
  const auto* scan0 = static_cast<const BYTE*>(source->pvScan0);
  for (LONG y = 0; y < height; ++y) {
    const BYTE* p = scan0 + std::int64_t{delta} * y;
    for (LONG x = 0; x < width; ++x, p += bytesPerPixel) {
      ++counts[0][p[0]];
      ++counts[1][p[1]];
      ++counts[2][p[2]];
    }
  }
  LevelTables tables;
  for (int c = 0; c < 3; ++c) BuildChannel(counts[c], threshold, tables.map[c]);

  // Pass 2: a bitmap of the same size, stride and orientation, mapped.
  HBITMAP bitmap = EngCreateBitmap(SIZEL{width, height}, static_cast<LONG>(stride), source->iBitmapFormat,
                                   delta >= 0 ? BMF_TOPDOWN : 0, nullptr);
  if (bitmap == nullptr) return FALSE;
  EngAssociateSurface(bitmap, pdev->Hdev, 0);
  SURFOBJ* target = EngLockSurface(bitmap);
  if (target == nullptr || target->pvScan0 == nullptr || target->lDelta != delta) {
    if (target != nullptr) EngUnlockSurface(target);
    EngDeleteSurface(bitmap);
    return FALSE;
  }
  auto* out0 = static_cast<BYTE*>(target->pvScan0);
  for (LONG y = 0; y < height; ++y) {
    const BYTE* p = scan0 + std::int64_t{delta} * y;
    BYTE* q = out0 + std::int64_t{delta} * y;
    for (LONG x = 0; x < width; ++x, p += bytesPerPixel, q += bytesPerPixel) {
      q[0] = tables.map[0][p[0]];
      q[1] = tables.map[1][p[1]];
      q[2] = tables.map[2][p[2]];
      if (bytesPerPixel == 4) q[3] = p[3];
    }
  }
  pdev->ColorLevelBitmap = bitmap;
  pdev->ColorLevelSurface = target;
  return TRUE;
}

void DeleteColorLevelSurface(PDEVDATA pdev) {
  if (pdev->ColorLevelSurface != nullptr) EngUnlockSurface(pdev->ColorLevelSurface);
  if (pdev->ColorLevelBitmap != nullptr) EngDeleteSurface(pdev->ColorLevelBitmap);
  pdev->ColorLevelSurface = nullptr;
  pdev->ColorLevelBitmap = nullptr;
}

}  // namespace qz::km
