// The colour look-up file reader and the pipeline on whatever it accepts: a
// record with any axes and nodes, any adjustment and any bounds. The input is
// stretched cyclically into a whole file (fuzz inputs are short), cut to a
// length the input chooses.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_input.h"
#include "qz/color/color_values.h"
#include "qz/color/correction_grid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qz::color;
  qz::fuzz::Input in{data, size};
  const std::uint8_t flags = in.Take<std::uint8_t>();
  const int number = in.Take<std::uint8_t>() % 6;
  const std::size_t cut = in.Take<std::uint16_t>();
  const auto lightness = in.Take<std::int16_t>(), contrast = in.Take<std::int16_t>(),
             saturation = in.Take<std::int16_t>(), red = in.Take<std::int16_t>();
  const double L = in.Take<double>(), a = in.Take<double>(), b = in.Take<double>();

  std::vector<std::uint8_t> file(kLutFileSize);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = in.size ? in.data[i % in.size] : 0;
  if (flags & 1) file.resize(std::min(file.size(), cut * 4));  // short files
  static LutRecord rec;
  if (!ParseLutRecord(file, number, rec)) return 0;
  if (flags & 2) {
    // Make every axis strictly increasing, keeping its values' spread.
    for (std::int32_t* axis : {rec.L, rec.a, rec.b}) {
      std::sort(axis, axis + kLutAxisSize);
      for (int i = 1; i < kLutAxisSize; ++i) {
        if (axis[i] <= axis[i - 1]) axis[i] = axis[i - 1] == INT32_MAX ? axis[i - 1] : axis[i - 1] + 1;
      }
    }
  }
  // A single look-up must not read outside the table, whatever the axes and
  // values (NaN and infinities included).
  (void)LookUpLab({L, a, b}, rec.L, rec.a, rec.b, rec.nodes);
  if (!LutAxesValid(rec.L, rec.a, rec.b)) return 0;
  const ColorFactors f{LightnessFactor(lightness), ContrastFactor(contrast), ChromaFactor(saturation),
                       BalanceRow(red), BalanceRow(-red), BalanceRow(red / 2)};
  double upper = 0, lower = 0;
  cm::LightnessBounds(f.c, upper, lower);
  if (flags & 4) {
    static std::uint8_t grid[kGridSize];
    CalColCorGrid(rec, f, upper, lower, grid);
  } else {
    for (int i = 0; i < 16; ++i) {
      const std::uint8_t* c = file.data() + 3 * i;
      (void)CalColCorVal(c[0], c[1], c[2], f.rowR, f.rowG, f.rowB, f.lambda, f.c, f.s, upper, lower, rec.L, rec.a,
                         rec.b, rec.nodes);
    }
  }
  return 0;
}
