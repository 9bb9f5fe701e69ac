// The colour-correction grid of a document: 17 x 17 x 17 nodes of three bytes
// (device red, green, blue) mapping input RGB to device RGB, node (i, j, k) at
// 3 * (289 i + 17 j + k) for input red, green, blue index i, j, k; node n stands
// for the input 16 n (n < 16) and 255 (n = 16). Either a built-in grid or
// computed node by node from the user's colour adjustment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "qz/color/color_values.h"
#include "qz/driver_devmode.h"

namespace qz::color {

inline constexpr std::size_t kGridSize = 3 * 17 * 17 * 17;  // 14739
inline constexpr int kGridNodes = 17;

// Correction modes: which colours the block coders pass through the grid.
inline constexpr int kCorrectNone = 0;
inline constexpr int kCorrectAllButBlackWhite = 1;
inline constexpr int kCorrectAllButCorners = 5;

// Built-in grids: standard (used with mode 5), extended (the same content, used
// with mode 1) and photo (mode 1). Generated from the calibration model.
extern const std::uint8_t std_rdt[kGridSize];
extern const std::uint8_t ext_rdt[kGridSize];
extern const std::uint8_t pho_rdt[kGridSize];

// Input value of grid node n: 16 n, and 255 for the last node.
constexpr int GridNodeInput(int n) { return n < 16 ? 16 * n : 255; }

// The grid that passes every colour through unchanged (each node holds its own
// input value).
void MakeIdentityGrid(std::uint8_t* grid);

// The factors and balance rows of one adjustment, as the builders compute them.
struct ColorFactors {
  double lambda;
  double c;
  double s;
  int rowR, rowG, rowB;
};
// From ColorSetting of the settings (values limited to -10 to 10).
ColorFactors FactorsFromSettings(const DriverDevmode& dm);

// Computes every node with CalColCorVal, red index outermost, blue innermost.
void CalColCorGrid(const LutRecord& lut, const ColorFactors& f, double upper, double lower,
                   std::uint8_t* grid);

// The look-up number (1 to 4) of the settings' base colour: BaseColor of
// UserColorSetting when CustomColorMode is 255, else of ColorSetting; 0 when
// that BaseColor is not 1 to 4.
int LutNumberOfSettings(const DriverDevmode& dm);

// Reads record `number` of the look-up file and checks its axes. False (and
// `out` not to be used) when the file is missing or short, or an axis is not
// strictly increasing.
bool LoadLutRecord(const std::string& lutPath, int number, LutRecord& out);

// The callers build `lutPath` from the printer's data file directory and the
// description's ColorLutModule name.
namespace um {
// The post-processor's builder: returns the correction mode (0, 1 or 5) and,
// when it is not 0, has written the 14739 bytes of `grid`. ColorMode 2, 3, 4
// copy a built-in grid; 0 and 5 give 0; every other value computes the grid
// from the look-up record of the base colour (mode 0 when that record cannot be
// used).
int MakeDownloadColCorTbl(const std::string& lutPath, const DriverDevmode& dm, std::uint8_t* grid);
}  // namespace um

namespace cm {
// The command module's builder: always computes (no ColorMode step), with the
// lightness bounds 50 (1 + 1/c) and 50 (1 - 1/c); returns 1 when it computed
// the grid. When it cannot (base colour not 1 to 4, look-up record unusable)
// it returns 0 and writes the identity grid, so that the download command
// never carries undefined bytes. A null grid builds nothing.
int MakeDownloadColCorTbl(const std::string& lutPath, const DriverDevmode& dm, std::uint8_t* grid);

// The lightness bounds of this builder for contrast blend c.
void LightnessBounds(double c, double& upper, double& lower);
}  // namespace cm

}  // namespace qz::color
