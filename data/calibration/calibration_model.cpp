// The calibration model. Device RGB is taken to be a standard RGB space (the
// sRGB primaries adapted to D50, the matrix the colour pipeline itself uses)
// seen through the printer's gamut and tone curve:
//
//   CIELAB table node (L*, a*, b*):
//     1. chroma scaled by the table's gain (normal 1.00, standard 1.10,
//        photo 0.92), then rolled off softly above chroma 80 towards 120, the
//        edge of what the printer's toners reach;
//     2. CIELAB (D50) -> XYZ -> linear RGB by the inverse of the pipeline's
//        matrix, so that every neutral maps to equal channels;
//     3. colours outside the RGB cube are pulled towards the neutral of the
//        same luminance until they fit (hue and lightness kept);
//     4. per-channel tone curve d0 + (255 - d0) x^p, with the paper black
//        d0 = (1, 0, 0) and p chosen so that L* 52 gives the printer's grey
//        (132, 122, 134); L* 100 gives (255, 255, 255).
//
//   Built-in grids (standard, photo): the colour pipeline with a neutral
//   adjustment (no lightness, contrast or chroma change, balance 0) through
//   the standard or photo table, then corrected towards the printer's measured
//   nodes: the eight cube corners by a trilinear correction field over the
//   whole cube, and the greys 64, 128, 192 by a field along the grey axis that
//   fades out three nodes away from it. Next to each chromatic corner the
//   nodes stay within 8 of the corner's value, so that the pure colour looks
//   up to the corner's value in the block coders' 16-step lookup.
//
//   Gamma tables: grey level v -> 255 (v / 255)^e with e = 0.8 x 1.06^d for
//   black density d (row d + 10): row 10 compensates the printer's dot gain,
//   lower rows are lighter and higher rows darker. The toner-saving set
//   lays down 60 % of the toner of the normal set.
#include "calibration_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "qz/color/calibration_tables.h"
#include "qz/color/halftone.h"
#include "qz/wire.h"

namespace qz::calibration {
namespace {

constexpr double kXn = 0.9643;
constexpr double kZn = 0.8251;
constexpr double kRgbToXyz[3][3] = {
    {0.4361, 0.3851, 0.1431},
    {0.2225, 0.7169, 0.0606},
    {0.0139, 0.0971, 0.7141},
};
constexpr double kPaperBlack[3] = {1.0, 0.0, 0.0};
constexpr double kGreyAt52[3] = {132.0, 122.0, 134.0};

struct Matrix {
  double m[3][3];
};

Matrix Inverse(const double (&a)[3][3]) {
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  Matrix r{};
  r.m[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det;
  r.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
  r.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
  r.m[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det;
  r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
  r.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
  r.m[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det;
  r.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
  r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
  return r;
}

double LabFInverse(double f) {
  const double t = f * f * f;
  return t > 0.008856 ? t : (f - 16.0 / 116.0) / 7.787;
}

double ChromaGain(LutKind kind) {
  switch (kind) {
    case LutKind::Normal: return 1.00;
    case LutKind::Standard: return 1.10;
    case LutKind::Photo: return 0.92;
  }
  return 1.0;
}

// Soft roll-off of chroma above 80 towards 120.
double RollOff(double chroma) {
  constexpr double knee = 80.0, reach = 40.0;
  if (chroma <= knee) return chroma;
  return knee + reach * (1.0 - std::exp(-(chroma - knee) / reach));
}

// Exponent of the tone curve of channel c.
double ToneExponent(int c) {
  const double y52 = LabFInverse((52.0 + 16.0) / 116.0);
  return std::log((kGreyAt52[c] - kPaperBlack[c]) / (255.0 - kPaperBlack[c])) / std::log(y52);
}

std::uint8_t RoundToByte(double v) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

Nodes MakeLut(LutKind kind) {
  Nodes nodes{};
  for (int i = 0; i < color::kLutAxisSize; ++i) {
    for (int j = 0; j < color::kLutAxisSize; ++j) {
      for (int k = 0; k < color::kLutAxisSize; ++k) {
        const auto v = DeviceRgbOfLab(kind, color::kLutAxisL[i], color::kLutAxisAB[j], color::kLutAxisAB[k]);
        std::copy(v.begin(), v.end(), nodes.begin() + 3 * (289 * i + 17 * j + k));
      }
    }
  }
  return nodes;
}

struct Pin {
  int i, j, k;
  int rgb[3];
};

// The pipeline with a neutral adjustment through one CIELAB table.
std::array<double, color::kGridSize> NeutralGrid(const Nodes& lut) {
  color::LutRecord rec{};
  std::copy(std::begin(color::kLutAxisL), std::end(color::kLutAxisL), rec.L);
  std::copy(std::begin(color::kLutAxisAB), std::end(color::kLutAxisAB), rec.a);
  std::copy(std::begin(color::kLutAxisAB), std::end(color::kLutAxisAB), rec.b);
  std::copy(lut.begin(), lut.end(), rec.nodes);
  std::uint8_t grid[color::kGridSize];
  color::CalColCorGrid(rec, {1.0, 1.0, 1.0, 10, 10, 10}, 100.0, 0.0, grid);
  std::array<double, color::kGridSize> out{};
  std::copy(std::begin(grid), std::end(grid), out.begin());
  return out;
}

std::size_t At(int i, int j, int k) { return 3 * (289 * static_cast<std::size_t>(i) + 17 * j + k); }

Nodes PinnedGrid(const Nodes& lut, const std::vector<Pin>& pins) {
  std::array<double, color::kGridSize> g = NeutralGrid(lut);

  // Corner field: trilinear blend of the residuals at the eight corners.
  double cornerResidual[2][2][2][3] = {};
  for (const Pin& p : pins) {
    const bool corner = (p.i % 16 == 0) && (p.j % 16 == 0) && (p.k % 16 == 0);
    if (!corner) continue;
    for (int c = 0; c < 3; ++c) cornerResidual[p.i / 16][p.j / 16][p.k / 16][c] = p.rgb[c] - g[At(p.i, p.j, p.k) + c];
  }
  std::array<double, color::kGridSize> h = g;
  for (int i = 0; i <= 16; ++i) {
    for (int j = 0; j <= 16; ++j) {
      for (int k = 0; k <= 16; ++k) {
        const double wi[2] = {1.0 - i / 16.0, i / 16.0}, wj[2] = {1.0 - j / 16.0, j / 16.0},
                     wk[2] = {1.0 - k / 16.0, k / 16.0};
        for (int c = 0; c < 3; ++c) {
          double r = 0.0;
          for (int a = 0; a < 2; ++a)
            for (int b = 0; b < 2; ++b)
              for (int d = 0; d < 2; ++d) r += wi[a] * wj[b] * wk[d] * cornerResidual[a][b][d][c];
          h[At(i, j, k) + c] += r;
        }
      }
    }
  }

  // Grey field: residuals at the grey nodes 0, 4, 8, 12, 16 (0 at the ends),
  // linear between them along the grey axis, fading out away from it.
  double greyResidual[5][3] = {};
  for (const Pin& p : pins) {
    const bool grey = p.i == p.j && p.j == p.k && p.i % 4 == 0 && p.i % 16 != 0;
    if (!grey) continue;
    for (int c = 0; c < 3; ++c) greyResidual[p.i / 4][c] = p.rgb[c] - h[At(p.i, p.j, p.k) + c];
  }
  std::array<double, color::kGridSize> out = h;
  for (int i = 0; i <= 16; ++i) {
    for (int j = 0; j <= 16; ++j) {
      for (int k = 0; k <= 16; ++k) {
        const double m = (i + j + k) / 3.0;
        const double d = std::max({std::abs(i - m), std::abs(j - m), std::abs(k - m)});
        const double w = std::max(0.0, 1.0 - d / 3.0);
        if (w == 0.0) continue;
        const int seg = std::min(3, static_cast<int>(m / 4.0));
        const double t = (m - 4.0 * seg) / 4.0;
        for (int c = 0; c < 3; ++c) {
          out[At(i, j, k) + c] += w * ((1.0 - t) * greyResidual[seg][c] + t * greyResidual[seg + 1][c]);
        }
      }
    }
  }

  Nodes nodes{};
  for (std::size_t n = 0; n < nodes.size(); ++n) nodes[n] = RoundToByte(out[n]);

  // The block coders look a colour up between nodes 15 and 16 of a channel at
  // 255: keep the other nodes of each chromatic corner's cell within 8 of the
  // corner's value, so that the pure colour itself looks up to it.
  for (const Pin& p : pins) {
    const int idx[3] = {p.i, p.j, p.k};
    const bool chromatic = (p.i + p.j + p.k) % 48 != 0;
    if (!chromatic || p.i % 16 != 0 || p.j % 16 != 0 || p.k % 16 != 0) continue;
    for (int n = 0; n < 8; ++n) {
      int at[3];
      bool self = true;
      for (int a = 0; a < 3; ++a) {
        const bool low = ((n >> a) & 1) != 0;
        if (low && idx[a] == 0) at[a] = -1;  // channel at 0: only its base node counts
        else at[a] = low ? idx[a] - 1 : idx[a];
        if (low) self = false;
      }
      if (self || at[0] < 0 || at[1] < 0 || at[2] < 0) continue;
      for (int c = 0; c < 3; ++c) {
        std::uint8_t& v = nodes[At(at[0], at[1], at[2]) + c];
        v = static_cast<std::uint8_t>(std::clamp<int>(v, p.rgb[c], std::min(255, p.rgb[c] + 8)));
      }
    }
  }
  for (const Pin& p : pins) {
    for (int c = 0; c < 3; ++c) {
      if (nodes[At(p.i, p.j, p.k) + c] != p.rgb[c]) {
        throw std::logic_error("calibration model misses a measured grid node");
      }
    }
  }
  return nodes;
}

const std::vector<Pin>& StandardPins() {
  static const std::vector<Pin> pins = {
      {0, 0, 0, {0, 0, 0}},          {16, 16, 16, {255, 255, 255}}, {16, 0, 0, {255, 11, 24}},
      {0, 16, 0, {91, 255, 17}},     {0, 0, 16, {21, 65, 255}},     {0, 16, 16, {88, 236, 250}},
      {16, 0, 16, {239, 33, 242}},   {16, 16, 0, {253, 250, 37}},   {8, 8, 8, {124, 127, 141}},
      {4, 4, 4, {41, 32, 57}},       {12, 12, 12, {200, 203, 205}},
  };
  return pins;
}

const std::vector<Pin>& PhotoPins() {
  static const std::vector<Pin> pins = {
      {0, 0, 0, {0, 0, 0}},          {16, 16, 16, {255, 255, 255}}, {16, 0, 0, {255, 11, 28}},
      {0, 16, 0, {127, 255, 69}},    {0, 0, 16, {24, 100, 254}},    {0, 16, 16, {136, 255, 235}},
      {16, 0, 16, {209, 64, 255}},   {16, 16, 0, {252, 248, 46}},   {8, 8, 8, {129, 136, 145}},
      {4, 4, 4, {45, 40, 62}},       {12, 12, 12, {201, 207, 206}},
  };
  return pins;
}

void AppendRecord(std::vector<std::uint8_t>& file, const Nodes& nodes) {
  const std::size_t at = file.size();
  file.resize(at + color::kLutRecordSize);
  std::uint8_t* p = file.data() + at;
  for (int i = 0; i < color::kLutAxisSize; ++i) {
    wire::PutI32(p + color::lut_offset::L + 4 * i, color::kLutAxisL[i]);
    wire::PutI32(p + color::lut_offset::a + 4 * i, color::kLutAxisAB[i]);
    wire::PutI32(p + color::lut_offset::b + 4 * i, color::kLutAxisAB[i]);
  }
  std::copy(nodes.begin(), nodes.end(), p + color::lut_offset::Nodes);
}

void AppendBytesMacro(std::ostringstream& out, const char* name, const Nodes& nodes) {
  out << "#define " << name << " \\\n";
  for (std::size_t n = 0; n < nodes.size(); ++n) {
    if (n % 24 == 0) out << "  ";
    out << static_cast<int>(nodes[n]) << ',';
    if (n % 24 == 23 || n + 1 == nodes.size()) out << " \\\n";
  }
  out << "\n";
}

}  // namespace

std::array<std::uint8_t, 3> DeviceRgbOfLab(LutKind kind, double L, double a, double b) {
  // 1. Chroma gain and the printer's roll-off.
  const double gain = ChromaGain(kind);
  const double chroma = std::hypot(a, b) * gain;
  if (chroma > 0.0) {
    const double scale = RollOff(chroma) / std::hypot(a, b);
    a *= scale;
    b *= scale;
  }
  // 2. CIELAB -> XYZ (D50) -> linear RGB.
  const double fy = (L + 16.0) / 116.0;
  const double X = kXn * LabFInverse(fy + a / 500.0);
  const double Y = LabFInverse(fy);
  const double Z = kZn * LabFInverse(fy - b / 200.0);
  static const Matrix inv = Inverse(kRgbToXyz);
  double rgb[3];
  for (int c = 0; c < 3; ++c) rgb[c] = inv.m[c][0] * X + inv.m[c][1] * Y + inv.m[c][2] * Z;
  // 3. Into the cube towards the neutral of the same luminance.
  const double y = std::clamp(Y, 0.0, 1.0);
  double t = 1.0;
  for (double v : rgb) {
    if (v > 1.0) t = std::min(t, (1.0 - y) / (v - y));
    if (v < 0.0) t = std::min(t, y / (y - v));
  }
  // 4. Tone curve.
  std::array<std::uint8_t, 3> out{};
  for (int c = 0; c < 3; ++c) {
    const double lin = std::clamp(y + t * (rgb[c] - y), 0.0, 1.0);
    out[c] = RoundToByte(kPaperBlack[c] + (255.0 - kPaperBlack[c]) * std::pow(lin, ToneExponent(c)));
  }
  return out;
}

std::uint8_t GammaLevel(int density, bool tonerSave, int v) {
  const double e = 0.8 * std::pow(1.06, density);
  const double level = 255.0 * std::pow(v / 255.0, e);
  return RoundToByte(tonerSave ? 255.0 - 0.6 * (255.0 - level) : level);
}

Calibration Generate() {
  Calibration cal;
  cal.lutNormal = MakeLut(LutKind::Normal);
  cal.lutStandard = MakeLut(LutKind::Standard);
  cal.lutPhoto = MakeLut(LutKind::Photo);
  cal.stdGrid = PinnedGrid(cal.lutStandard, StandardPins());
  cal.phoGrid = PinnedGrid(cal.lutPhoto, PhotoPins());

  // Records in file order: base colours 1, 3, 4, 2.
  for (const Nodes* n : {&cal.lutNormal, &cal.lutPhoto, &cal.lutStandard, &cal.lutStandard}) {
    AppendRecord(cal.lutFile, *n);
  }
  for (int set = 0; set < 2; ++set) {
    for (int d = -10; d <= 10; ++d) {
      for (int v = 0; v < 256; ++v) cal.gammaFile.push_back(GammaLevel(d, set == 1, v));
    }
  }
  return cal;
}

std::string TablesSource(const Calibration& cal) {
  std::ostringstream out;
  out << "// Generated by qz_calibgen from the calibration model (data/calibration); do not edit.\n"
         "// The printer's built-in CIELAB tables and correction grids.\n"
         "#include \"qz/color/calibration_tables.h\"\n"
         "#include \"qz/color/correction_grid.h\"\n\n";
  AppendBytesMacro(out, "QZ_LUT_NORMAL", cal.lutNormal);
  AppendBytesMacro(out, "QZ_LUT_STANDARD", cal.lutStandard);
  AppendBytesMacro(out, "QZ_LUT_PHOTO", cal.lutPhoto);
  AppendBytesMacro(out, "QZ_GRID_STANDARD", cal.stdGrid);
  AppendBytesMacro(out, "QZ_GRID_PHOTO", cal.phoGrid);
  out << "namespace qz::color {\n\n"
         "const std::uint8_t LutNormal[kLutNodeBytes] = {QZ_LUT_NORMAL};\n"
         "const std::uint8_t LutStd[kLutNodeBytes] = {QZ_LUT_STANDARD};\n"
         "const std::uint8_t LutPhoto[kLutNodeBytes] = {QZ_LUT_PHOTO};\n"
         "const std::uint8_t LutGraph[kLutNodeBytes] = {QZ_LUT_STANDARD};\n\n"
         "const std::uint8_t std_rdt[kGridSize] = {QZ_GRID_STANDARD};\n"
         "const std::uint8_t ext_rdt[kGridSize] = {QZ_GRID_STANDARD};\n"
         "const std::uint8_t pho_rdt[kGridSize] = {QZ_GRID_PHOTO};\n\n"
         "}  // namespace qz::color\n";
  return out.str();
}

}  // namespace qz::calibration
