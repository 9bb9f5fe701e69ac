// The printer's built-in calibration tables, generated from the calibration
// model (data/calibration) and compiled in: the CIELAB -> device RGB tables
// that the interface library's colour preview uses instead of the colour
// look-up file (the same content as the file's four records), with their axes.
// The built-in correction grids are declared in correction_grid.h.
#pragma once

#include <cstdint>

#include "qz/color/color_values.h"

namespace qz::color {

// By base colour: 1 (and any value other than 2 to 4) LutNormal, 2 LutStd,
// 3 LutPhoto, 4 LutGraph (the same content as LutStd). Node (i, j, k) at
// 3 * (289 i + 17 j + k) for L* breakpoint i, a* j, b* k.
extern const std::uint8_t LutNormal[kLutNodeBytes];
extern const std::uint8_t LutStd[kLutNodeBytes];
extern const std::uint8_t LutPhoto[kLutNodeBytes];
extern const std::uint8_t LutGraph[kLutNodeBytes];

// Breakpoints: L* 0, 10, 16, 22, ... 94, 100; a* and b* -120, -90, -60, -40,
// -30, -20, -10, -5, 0, 5, 10, 20, 30, 40, 60, 90, 120.
extern const double L_tbl[kLutAxisSize];
extern const double a_tbl[kLutAxisSize];
extern const double b_tbl[kLutAxisSize];
// The same breakpoints as the look-up file stores them.
extern const std::int32_t kLutAxisL[kLutAxisSize];
extern const std::int32_t kLutAxisAB[kLutAxisSize];

}  // namespace qz::color
