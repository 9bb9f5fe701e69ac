// Colour block coders: a 24-bit colour band (bytes blue, green, red; rows of
// stride bytes) becomes block-coded RGB, each square block sent as a few
// representative colours and a per-pixel index.
//
//   xbicolquick  4 x 4 blocks, 2 colours,  8 bytes a block (300 dpi, quick)
//   xbicolfine   4 x 4 blocks, 4 colours, 16 bytes a block (300 dpi, fine)
//   xbicolfine2  8 x 8 blocks, 4 colours, 28 bytes a block (600 dpi)
//
// Every coder is called with the same arguments:
//   padBlocks     white blocks appended to each block row (makes it a multiple
//                 of 32 pixels wide)
//   rowMap        one byte per block row coded: 1 = white (its slot was not
//                 written), 0 = data; 0xFF after the last
//   planeFlags    the page's plane-usage flags, read and written (bit 3: no
//                 exact black coded yet; bits 2, 1, 0: every colour so far had
//                 red, green, blue of 255); bits 4 to 7 come back 0
//   band          the source band; every word the coder reads is left 0xFF
//   reserved1/2   passed as 0, no effect
//   mode          correction mode (0 none, 1 all but black and white, 5 all but
//                 the eight corners of the RGB cube; any other non-zero value
//                 is taken as 1)
//   out           the output: block row r at r * (blocks per row + pad) * block
//                 bytes
//   bandSize      bytes of the band
//   stride        bytes of one band line (at least 3 * width)
//   width         pixels of one line
//   currentLine   read and advanced past the lines coded
//   grid          correction grid (14739 bytes); not read when mode is 0
// and returns the number of block rows coded. One call codes as many block
// rows as keep the output below 65536 bytes; `out` must hold 65536 bytes, or
// one block row slot when a single slot is larger (no page width of the
// printer comes near that). Lines or pixels beyond the band are taken as white
// and not read. A call with arguments that describe no band (width or stride
// not positive, stride below 3 * width, current line outside the band) codes
// nothing: it writes the map terminator, moves the current line to the end of
// the band and returns 0.
//
// Each coder keeps its own correction caches, private to it; they are reset at
// the start of every call that corrects. The post-processor runs one job at a
// time, so the caches take no lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz::color {

inline constexpr unsigned kQuickBlockBytes = 8;
inline constexpr unsigned kFineBlockBytes = 16;
inline constexpr unsigned kFine2BlockBytes = 28;
inline constexpr unsigned kQuickInputCap = 0x60000;
inline constexpr unsigned kFineInputCap = 0x30000;
inline constexpr unsigned kFine2InputCap = 0x60000;
inline constexpr std::size_t kCoderOutputLimit = 65536;

int xbicolquick(int padBlocks, std::uint8_t* rowMap, std::uint8_t* planeFlags, std::uint8_t* band,
                int reserved1, int reserved2, int mode, std::uint8_t* out, unsigned bandSize,
                unsigned stride, int width, int* currentLine, const std::uint8_t* grid);

int xbicolfine(int padBlocks, std::uint8_t* rowMap, std::uint8_t* planeFlags, std::uint8_t* band,
               int reserved1, int reserved2, int mode, std::uint8_t* out, unsigned bandSize,
               unsigned stride, int width, int* currentLine, const std::uint8_t* grid);

int xbicolfine2(int padBlocks, std::uint8_t* rowMap, std::uint8_t* planeFlags, std::uint8_t* band,
                int reserved1, int reserved2, int mode, std::uint8_t* out, unsigned bandSize,
                unsigned stride, int width, int* currentLine, const std::uint8_t* grid);

}  // namespace qz::color
