// Colour-correction values: one RGB colour through the user's colour
// adjustment and the printer's CIELAB look-up table to the device RGB that the
// printer receives. The correction grid builders run this once per grid node.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "qz/driver_devmode.h"

namespace qz::color {

inline constexpr int kLutAxisSize = 17;
inline constexpr std::size_t kLutNodeBytes = 3 * 17 * 17 * 17;  // 14739
inline constexpr std::size_t kLutRecordSize = 3 * 68 + kLutNodeBytes;  // 14943
inline constexpr std::size_t kLutFileSize = 4 * kLutRecordSize;

// Byte layout of one look-up record: three axes of 17 signed 32-bit
// little-endian values (L*, a*, b*), then the nodes, node (i, j, k) at
// 3 * (289 i + 17 j + k), bytes red, green, blue.
namespace lut_offset {
inline constexpr std::size_t L = 0;
inline constexpr std::size_t a = 68;
inline constexpr std::size_t b = 136;
inline constexpr std::size_t Nodes = 204;
}  // namespace lut_offset

// One record of the colour look-up file.
struct LutRecord {
  std::int32_t L[kLutAxisSize];
  std::int32_t a[kLutAxisSize];
  std::int32_t b[kLutAxisSize];
  std::uint8_t nodes[kLutNodeBytes];
};

// File offset of the record for look-up number 1 to 4 (the file keeps them in
// the order 1, 3, 4, 2), or -1 for any other number.
long LutRecordOffset(int number);

// Reads the record `number` (1 to 4) out of the bytes of a whole look-up file.
// False, with `out` untouched, when the number is outside 1 to 4 or the bytes
// end before the record does.
bool ParseLutRecord(std::span<const std::uint8_t> file, int number, LutRecord& out);

// Opens the look-up file at `path` and reads record `number` into the three
// axes and the node table, in that order. False when the number is outside 1 to
// 4, the file cannot be opened or ends before the record does; the buffers are
// then left as they were (the caller zero-fills them first).
bool ReadLut(const std::string& path, int number, std::int32_t* L, std::int32_t* a, std::int32_t* b,
             std::uint8_t* nodes);

// True when each of the three axes is strictly increasing: only then does every
// value find a cell.
bool LutAxesValid(const std::int32_t* L, const std::int32_t* a, const std::int32_t* b);

// The adjustment values are limited to -10 to 10 before use: the factor rules
// and the power tables are laid out for that range, and a value from a damaged
// or foreign settings record must neither index outside a table nor turn a
// factor negative (which would make the pipeline divide by zero).
inline constexpr int kAdjustMin = -10;
inline constexpr int kAdjustMax = 10;
int ClampAdjustment(int value);
// Balance value -> power table row 0 to 20.
int BalanceRow(int balance);

// Factors from ColorSetting of the print settings.
double _init_lightness(const DriverDevmode& dm);  // lightness exponent
double _init_contrast(const DriverDevmode& dm);   // contrast blend
double _init_chroma(const DriverDevmode& dm);     // chroma scale

// The same rules on a plain value (limited to -10 to 10 first).
double LightnessFactor(int lightness);
double ContrastFactor(int contrast);
double ChromaFactor(int saturation);

// Power tables: 21 rows (balance + 10) of 257 columns (channel value 0 to 256);
// entry [row][v] = (v / 255)^(44 / (10 + row)) for powtab2 and
// (v / 255)^(44 / (8 + row)) for powtab2CR, to six decimal places.
using PowTable = std::array<std::array<double, 257>, 21>;
const PowTable& powtab2();
const PowTable& powtab2CR();

struct Rgb8 {
  std::uint8_t r, g, b;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

struct Lab {
  double L, a, b;
};

// The steps of CalColCorVal, each on its own.
// Input RGB (0 to 255) with balance rows (0 to 20) -> CIELAB under D50.
Lab RgbToLab(int red, int green, int blue, int rowR, int rowG, int rowB);
// Lightness exponent, then the contrast blend and its bounds.
double AdjustLightness(double L, double lambda, double c, double upper, double lower);
// Pulls (a, b) into the square -120 to 120 along its hue.
void PullChroma(double& a, double& b);
// Interpolated channel sum -> byte: above 255 -> 255, below 0 -> 0, otherwise
// truncated toward zero.
std::uint8_t ToByte(double v);
// Trilinear look-up of (L, a, b) in a table of the look-up file's layout.
Rgb8 LookUpLab(const Lab& lab, const std::int32_t* Laxis, const std::int32_t* aaxis,
               const std::int32_t* baxis, const std::uint8_t* nodes);

// One colour through the whole pipeline. Rows outside 0 to 20 are limited to
// that range and channel values to 0 to 255.
Rgb8 CalColCorVal(int red, int green, int blue, int rowR, int rowG, int rowB, double lambda, double c,
                  double s, double upper, double lower, const std::int32_t* Laxis,
                  const std::int32_t* aaxis, const std::int32_t* baxis, const std::uint8_t* nodes);

}  // namespace qz::color
