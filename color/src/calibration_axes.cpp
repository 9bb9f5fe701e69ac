// Breakpoints of the CIELAB look-up tables.
#include "qz/color/calibration_tables.h"

namespace qz::color {

const std::int32_t kLutAxisL[kLutAxisSize] = {0, 10, 16, 22, 28, 34, 40, 46, 52, 58, 64, 70, 76, 82, 88, 94, 100};
const std::int32_t kLutAxisAB[kLutAxisSize] = {-120, -90, -60, -40, -30, -20, -10, -5, 0,
                                               5,    10,  20,  30,  40,  60,  90,  120};

const double L_tbl[kLutAxisSize] = {0, 10, 16, 22, 28, 34, 40, 46, 52, 58, 64, 70, 76, 82, 88, 94, 100};
const double a_tbl[kLutAxisSize] = {-120, -90, -60, -40, -30, -20, -10, -5, 0, 5, 10, 20, 30, 40, 60, 90, 120};
const double b_tbl[kLutAxisSize] = {-120, -90, -60, -40, -30, -20, -10, -5, 0, 5, 10, 20, 30, 40, 60, 90, 120};

}  // namespace qz::color
