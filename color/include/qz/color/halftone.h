// Grey halftoning and monochrome blocks: grey lines become one-bit lines by
// an 8 x 8 ordered dither through the job's gamma table, and one-bit bands are
// cut into the printer's 8 x 8 monochrome blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "qz/driver_devmode.h"

namespace qz::color {

// Threshold matrices, each holding every value 3 + 4k (k = 0 to 63) once.
// Pattern1L is Pattern1P turned by a quarter: Pattern1L[r][c] = Pattern1P[c][7 - r].
extern const std::uint8_t Pattern1P[8][8];
extern const std::uint8_t Pattern1L[8][8];

// Sets pixels x0 to x1 - 1 of the one-bit row `out` (most significant bit
// first, 1 = white): white when gamma[grey[x]] >= matrix[y mod 8][x mod 8].
// The matrix is Pattern1P for orientation 1, Pattern1L otherwise. The rest of
// the row is left alone (x0 and x1 are normally multiples of 8; other values
// change only the bits inside the range). x0 < 0 or x1 <= x0 writes nothing.
void DzHalftone(std::uint8_t* out, const std::uint8_t* grey, const std::uint8_t* gamma, int x0, int y,
                int x1, std::int16_t orientation);

// Cuts one chunk of 8-line stripes of a one-bit band (1 = white, rows of
// `stride` bytes) into 8 x 8 blocks (byte r = row r, set bit = black), each
// stripe followed by `padBlocks` all-zero blocks; returns the number of
// stripes. A stripe whose 8 x stride bytes are all 0xFF gets map byte 1 and
// its slot is skipped; others map byte 0. The map ends with 0xFF, the current
// line advances by 8 per stripe, and every band byte read is left 0xFF. The
// output of one call stays below 65536 bytes (one slot when a single slot is
// larger). Lines beyond the band (fewer than 8 left) are white and not read.
int xmonoblk(int padBlocks, std::uint8_t* rowMap, std::uint8_t* band, std::uint8_t* out, unsigned bandSize,
             unsigned stride, int width, int* currentLine);

// Gamma table file: two sets of 21 tables of 256 bytes, the normal set from
// offset 0 and the toner-saving set from offset 5376; table d + 10 of a set
// belongs to black density d (-10 to 10).
inline constexpr std::size_t kGammaTableSize = 256;
inline constexpr std::size_t kGammaSetSize = 21 * kGammaTableSize;  // 5376
inline constexpr std::size_t kGammaFileSize = 2 * kGammaSetSize;

// The density and set a job uses: d is Black of ColorSetting when its
// DensityAdjust is not 0 (limited to -10 to 10, so that no value reads outside
// its set), else 0; the toner-saving set when TonerSave is 1.
int GammaDensity(const DriverDevmode& dm);
bool GammaTonerSave(const DriverDevmode& dm);

// Picks the table out of the bytes of a whole gamma file: the 256 bytes at
// 2560 + 256 d + 5376 t; with the toner-saving set, entry 0 becomes entry 1.
// False when the bytes end before the table does; `out` is then the identity
// table.
bool SelectGammaTable(std::span<const std::uint8_t> file, int density, bool tonerSave, std::uint8_t* out);

// Reads the job's table from the gamma file at `path`. False when the file is
// missing or too short; `out` is then the identity table, so that grey
// printing still works.
bool ReadGammaTable(const std::string& path, const DriverDevmode& dm, std::uint8_t* out);

void MakeIdentityGamma(std::uint8_t* out);

}  // namespace qz::color
