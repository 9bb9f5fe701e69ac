// The two builders of the colour-correction grid and their shared parts.
#include "qz/color/correction_grid.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

namespace qz::color {

void MakeIdentityGrid(std::uint8_t* grid) {
  for (int i = 0; i < kGridNodes; ++i) {
    for (int j = 0; j < kGridNodes; ++j) {
      for (int k = 0; k < kGridNodes; ++k) {
        std::uint8_t* n = grid + 3 * (289 * i + 17 * j + k);
        n[0] = static_cast<std::uint8_t>(GridNodeInput(i));
        n[1] = static_cast<std::uint8_t>(GridNodeInput(j));
        n[2] = static_cast<std::uint8_t>(GridNodeInput(k));
      }
    }
  }
}

ColorFactors FactorsFromSettings(const DriverDevmode& dm) {
  const CustomColorRecord& cs = dm.Private.ColorSetting;
  return {_init_lightness(dm), _init_contrast(dm), _init_chroma(dm),
          BalanceRow(cs.Red),  BalanceRow(cs.Green), BalanceRow(cs.Blue)};
}

void CalColCorGrid(const LutRecord& lut, const ColorFactors& f, double upper, double lower,
                   std::uint8_t* grid) {
  std::uint8_t* out = grid;
  for (int i = 0; i < kGridNodes; ++i) {
    for (int j = 0; j < kGridNodes; ++j) {
      for (int k = 0; k < kGridNodes; ++k) {
        const Rgb8 v = CalColCorVal(GridNodeInput(i), GridNodeInput(j), GridNodeInput(k), f.rowR, f.rowG,
                                    f.rowB, f.lambda, f.c, f.s, upper, lower, lut.L, lut.a, lut.b,
                                    lut.nodes);
        out[0] = v.r;
        out[1] = v.g;
        out[2] = v.b;
        out += 3;
      }
    }
  }
}

int LutNumberOfSettings(const DriverDevmode& dm) {
  const CustomColorRecord& base =
      dm.Private.CustomColorMode == 255 ? dm.Private.UserColorSetting : dm.Private.ColorSetting;
  return base.BaseColor >= 1 && base.BaseColor <= 4 ? base.BaseColor : 0;
}

bool LoadLutRecord(const std::string& lutPath, int number, LutRecord& out) {
  std::memset(&out, 0, sizeof out);
  return ReadLut(lutPath, number, out.L, out.a, out.b, out.nodes) && LutAxesValid(out.L, out.a, out.b);
}

namespace {

// Correction mode of a computed grid by look-up number: the standard base
// colour (2) leaves the corners of the RGB cube alone.
int ComputedMode(int number) { return number == 2 ? kCorrectAllButCorners : kCorrectAllButBlackWhite; }

}  // namespace

namespace um {

int MakeDownloadColCorTbl(const std::string& lutPath, const DriverDevmode& dm, std::uint8_t* grid) {
  if (grid == nullptr) return kCorrectNone;
  switch (dm.Private.ColorMode) {
    case 0:
    case 5:
      return kCorrectNone;
    case 2:
      std::memcpy(grid, std_rdt, kGridSize);
      return kCorrectAllButCorners;
    case 3:
      std::memcpy(grid, pho_rdt, kGridSize);
      return kCorrectAllButBlackWhite;
    case 4:
      std::memcpy(grid, ext_rdt, kGridSize);
      return kCorrectAllButBlackWhite;
    default:  // 1, 16 (user-defined) and every other value above 5: computed
      break;
  }
  const int number = LutNumberOfSettings(dm);
  if (number == 0) return kCorrectNone;
  auto lut = std::make_unique<LutRecord>();
  // A missing or short file, or axes that are not strictly increasing, would
  // give a grid built from garbage: no correction instead.
  if (!LoadLutRecord(lutPath, number, *lut)) return kCorrectNone;
  CalColCorGrid(*lut, FactorsFromSettings(dm), 100.0, 0.0, grid);
  return ComputedMode(number);
}

}  // namespace um

namespace cm {

void LightnessBounds(double c, double& upper, double& lower) {
  if (c == 0.0) {
    // 1/c is unbounded: nothing is limited.
    upper = std::numeric_limits<double>::infinity();
    lower = -std::numeric_limits<double>::infinity();
    return;
  }
  upper = 50.0 * (1.0 + 1.0 / c);
  lower = 50.0 * (1.0 - 1.0 / c);
}

int MakeDownloadColCorTbl(const std::string& lutPath, const DriverDevmode& dm, std::uint8_t* grid) {
  if (grid == nullptr) return 0;
  const int number = LutNumberOfSettings(dm);
  auto lut = std::make_unique<LutRecord>();
  if (number == 0 || !LoadLutRecord(lutPath, number, *lut)) {
    // The command still carries 14739 bytes: make them the grid that changes
    // nothing rather than leave them undefined.
    MakeIdentityGrid(grid);
    return 0;
  }
  const ColorFactors f = FactorsFromSettings(dm);
  double upper = 0.0, lower = 0.0;
  LightnessBounds(f.c, upper, lower);
  CalColCorGrid(*lut, f, upper, lower, grid);
  return 1;
}

}  // namespace cm
}  // namespace qz::color
