// Chunk bookkeeping shared by the colour block coders and the monochrome
// blocker: argument checks, how many block rows one call codes, and fast
// all-white tests.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qz::color::detail {

// True when all n bytes are 0xFF.
inline bool AllOnes(const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    std::uint64_t acc = ~std::uint64_t{0};
    for (int k = 0; k < 8; ++k) {
      std::uint64_t v;
      std::memcpy(&v, p + i + 8 * k, 8);
      acc &= v;
    }
    if (acc != ~std::uint64_t{0}) return false;
  }
  for (; i + 8 <= n; i += 8) {
    std::uint64_t v;
    std::memcpy(&v, p + i, 8);
    if (v != ~std::uint64_t{0}) return false;
  }
  for (; i < n; ++i) {
    if (p[i] != 0xFF) return false;
  }
  return true;
}

// Geometry of one coder call.
struct Chunk {
  int firstLine;            // band line of the first block row
  int rows;                 // block rows to code
  std::size_t bandLines;    // whole lines the band holds
  std::size_t slotBytes;    // bytes of one block row slot in the output
  std::size_t rowBlocks;    // blocks per row (without pad)
};

// Rows of one call. `lineCap` is the input cap in bytes, `blockLines` the block
// height, `outBlockUnits` the product that must stay below `outLimit` per row
// (blocks x bytes for the colour coders, blocks for the monochrome blocker).
// rows = min(rest, cap) / stride / height, at least 1; one row fewer when the
// output would reach the limit. Bands so narrow that one row fewer is not
// enough are cut to what fits (their output would otherwise overrun the
// command buffer), and a single row whose slot alone reaches the limit is
// still coded (never 0 rows, which would stall the caller's loop).
inline int ChunkRows(std::size_t rest, std::size_t lineCap, std::size_t stride, int blockLines,
                     std::size_t perRow, std::size_t limit) {
  const std::size_t lines = std::min(rest, lineCap) / stride;
  std::size_t rows = lines / static_cast<std::size_t>(blockLines);
  if (rows == 0) rows = 1;
  if (perRow * rows >= limit) --rows;
  if (rows > 1 && perRow * rows >= limit) rows = std::max<std::size_t>(1, (limit - 1) / perRow);
  if (rows == 0) rows = 1;
  return static_cast<int>(std::min<std::size_t>(rows, INT_MAX / 8));
}

// Checks the arguments; on failure ends the band for the caller: writes the
// map terminator and moves the current line past the band.
inline bool BeginChunk(int padBlocks, std::uint8_t* rowMap, const std::uint8_t* band, const std::uint8_t* out,
                       unsigned bandSize, unsigned stride, int width, int* currentLine,
                       std::size_t bytesPerPixelLine, int blockPixels, Chunk& c) {
  if (rowMap == nullptr || currentLine == nullptr) return false;
  const int y = *currentLine;
  const bool ok = band != nullptr && out != nullptr && width > 0 && padBlocks >= 0 && stride > 0 &&
                  stride >= bytesPerPixelLine && y >= 0 &&
                  static_cast<std::uint64_t>(stride) * static_cast<std::uint64_t>(y) < bandSize;
  if (!ok) {
    rowMap[0] = 0xFF;
    const std::size_t end = stride > 0 ? bandSize / stride : static_cast<std::size_t>(INT_MAX);
    *currentLine = static_cast<int>(std::min<std::size_t>(std::max<std::size_t>(y < 0 ? 0 : y, end), INT_MAX));
    return false;
  }
  c.firstLine = y;
  c.bandLines = bandSize / stride;
  c.rowBlocks = (static_cast<std::size_t>(width) + blockPixels - 1) / blockPixels;
  c.rows = 0;
  c.slotBytes = 0;
  return true;
}

}  // namespace qz::color::detail
