// xbicolfine: the colour block coder with its own correction caches.
#include "qz/color/block_coders.h"

#include "block_coding.h"

namespace qz::color {
namespace {

// This coder's caches (grid in force, cached cell, last colour, the grid's
// packed copy). Only this coder touches them; the post-processor codes one job
// at a time, so they take no lock.
std::uint64_t packedGrid[detail::kPackedGridEntries];
detail::CoderState state{.packed = packedGrid};

}  // namespace

int xbicolfine(int padBlocks, std::uint8_t* rowMap, std::uint8_t* planeFlags, std::uint8_t* band, int, int,
            int mode, std::uint8_t* out, unsigned bandSize, unsigned stride, int width, int* currentLine,
            const std::uint8_t* grid) {
  return detail::CodeColourBand<detail::FineFormat>(state, padBlocks, rowMap, planeFlags, band, mode, out,
                                                 bandSize, stride, width, currentLine, grid);
}

}  // namespace qz::color
