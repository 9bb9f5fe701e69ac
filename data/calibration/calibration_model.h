// The calibration model of the printer: derives the colour look-up file, the
// built-in correction grids and the gamma table file from one documented
// model (see README.md). Deterministic: the same program gives the same bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "qz/color/color_values.h"
#include "qz/color/correction_grid.h"

namespace qz::calibration {

using Nodes = std::array<std::uint8_t, color::kLutNodeBytes>;

// The CIELAB tables by kind; the look-up file and the preview carry Standard
// twice (base colours 2 and 4).
enum class LutKind { Normal, Standard, Photo };

struct Calibration {
  Nodes lutNormal, lutStandard, lutPhoto;  // CIELAB -> device RGB
  Nodes stdGrid, phoGrid;                  // RGB -> device RGB (std_rdt = ext_rdt, pho_rdt)
  std::vector<std::uint8_t> lutFile;       // Qz7362lt.dat
  std::vector<std::uint8_t> gammaFile;     // Qz7362gm.dat
};

// One node of a CIELAB table: device RGB for (L*, a*, b*) under D50.
std::array<std::uint8_t, 3> DeviceRgbOfLab(LutKind kind, double L, double a, double b);

// One entry of the gamma tables: output level for grey v at black density d
// (-10 to 10), normal or toner-saving.
std::uint8_t GammaLevel(int density, bool tonerSave, int v);

Calibration Generate();

// The C++ source of the compiled-in tables (LutNormal, LutStd, LutPhoto,
// LutGraph, std_rdt, ext_rdt, pho_rdt).
std::string TablesSource(const Calibration& cal);

// File names inside the output directory.
inline constexpr const char* kLutFileName = "Qz7362lt.dat";
inline constexpr const char* kGammaFileName = "Qz7362gm.dat";
inline constexpr const char* kTablesFileName = "calibration_tables.cpp";

}  // namespace qz::calibration
