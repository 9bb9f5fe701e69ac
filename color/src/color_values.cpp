// Colour-correction values: input RGB -> linear RGB -> XYZ (D50) -> CIELAB ->
// lightness, contrast and chroma -> trilinear look-up in the printer's
// CIELAB -> device RGB table. Double precision throughout.
#include "qz/color/color_values.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "file_read.h"
#include "qz/wire.h"

namespace qz::color {
namespace {

static_assert(lut_offset::a == lut_offset::L + 4 * kLutAxisSize);
static_assert(lut_offset::b == lut_offset::a + 4 * kLutAxisSize);
static_assert(lut_offset::Nodes == lut_offset::b + 4 * kLutAxisSize);
static_assert(lut_offset::Nodes + kLutNodeBytes == kLutRecordSize);
static_assert(kLutRecordSize == 14943 && kLutNodeBytes == 14739);

void ReadAxis(const std::uint8_t* p, std::int32_t* axis) {
  for (int i = 0; i < kLutAxisSize; ++i) axis[i] = wire::GetI32(p + 4 * i);
}

PowTable MakePowTable(int exponentBase) {
  PowTable t{};
  for (int row = 0; row < 21; ++row) {
    const double e = 44.0 / (exponentBase + row);
    for (int v = 0; v <= 256; ++v) {
      // Six decimal places: k / 1e6 is the double nearest the decimal value.
      t[row][v] = std::round(std::pow(v / 255.0, e) * 1e6) / 1e6;
    }
  }
  return t;
}

double LabF(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }

// Truncates toward zero for the cell search. Values far outside any 32-bit
// axis, and NaN, are brought to a finite stand-in first: they pick the same
// outermost cell, and converting them to an integer directly is undefined.
long long TruncateForCell(double v) {
  if (!(v >= -4e9)) return -4000000000LL;  // also NaN
  if (v > 4e9) return 4000000000LL;
  return static_cast<long long>(v);
}

// The cell i (0 to 15) with axis[i] <= value < axis[i + 1], after the value was
// truncated and held to the first breakpoint below and to the 16th at or above
// the last. The weight of the lower breakpoint uses the unrounded value.
int FindCell(const std::int32_t* axis, double value, double& lowerWeight) {
  long long iv = TruncateForCell(value);
  if (iv < axis[0]) iv = axis[0];
  if (iv >= axis[kLutAxisSize - 1]) iv = axis[kLutAxisSize - 2];
  int cell = 0;
  for (int i = 1; i < kLutAxisSize - 1; ++i) {
    if (axis[i] <= iv) cell = i;
  }
  const double hi = axis[cell + 1];
  const double span = hi - static_cast<double>(axis[cell]);
  lowerWeight = span != 0.0 ? (hi - value) / span : 1.0;
  return cell;
}

}  // namespace

long LutRecordOffset(int number) {
  switch (number) {
    case 1: return 0;
    case 3: return static_cast<long>(kLutRecordSize);
    case 4: return static_cast<long>(2 * kLutRecordSize);
    case 2: return static_cast<long>(3 * kLutRecordSize);
    default: return -1;
  }
}

bool ParseLutRecord(std::span<const std::uint8_t> file, int number, LutRecord& out) {
  const long offset = LutRecordOffset(number);
  if (offset < 0 || file.size() < static_cast<std::size_t>(offset) + kLutRecordSize) return false;
  const std::uint8_t* p = file.data() + offset;
  ReadAxis(p + lut_offset::L, out.L);
  ReadAxis(p + lut_offset::a, out.a);
  ReadAxis(p + lut_offset::b, out.b);
  std::copy_n(p + lut_offset::Nodes, kLutNodeBytes, out.nodes);
  return true;
}

bool ReadLut(const std::string& path, int number, std::int32_t* L, std::int32_t* a, std::int32_t* b,
             std::uint8_t* nodes) {
  const long offset = LutRecordOffset(number);
  if (offset < 0) return false;
  auto record = std::make_unique<std::uint8_t[]>(kLutRecordSize);
  if (ReadFileBytes(path, static_cast<std::uint32_t>(offset), std::span<std::uint8_t>(record.get(), kLutRecordSize)) !=
      kLutRecordSize)
    return false;
  ReadAxis(record.get() + lut_offset::L, L);
  ReadAxis(record.get() + lut_offset::a, a);
  ReadAxis(record.get() + lut_offset::b, b);
  std::copy_n(record.get() + lut_offset::Nodes, kLutNodeBytes, nodes);
  return true;
}

bool LutAxesValid(const std::int32_t* L, const std::int32_t* a, const std::int32_t* b) {
  for (const std::int32_t* axis : {L, a, b}) {
    for (int i = 1; i < kLutAxisSize; ++i) {
      if (axis[i] <= axis[i - 1]) return false;
    }
  }
  return true;
}

int ClampAdjustment(int value) { return std::clamp(value, kAdjustMin, kAdjustMax); }
int BalanceRow(int balance) { return ClampAdjustment(balance) + 10; }

double LightnessFactor(int lightness) {
  const int v = ClampAdjustment(lightness);
  return v < 0 ? 1.0 - 0.1 * v : 1.0 - 0.05 * v;
}
double ContrastFactor(int contrast) { return 0.9 - 0.1 * ClampAdjustment(contrast); }
double ChromaFactor(int saturation) {
  const int v = ClampAdjustment(saturation);
  return v <= 0 ? 1.1 + 0.1 * v : 1.1 + 0.07 * v;
}

double _init_lightness(const DriverDevmode& dm) { return LightnessFactor(dm.Private.ColorSetting.Lightness); }
double _init_contrast(const DriverDevmode& dm) { return ContrastFactor(dm.Private.ColorSetting.Contrast); }
double _init_chroma(const DriverDevmode& dm) { return ChromaFactor(dm.Private.ColorSetting.Satruration); }

const PowTable& powtab2() {
  static const PowTable table = MakePowTable(10);
  return table;
}
const PowTable& powtab2CR() {
  static const PowTable table = MakePowTable(8);
  return table;
}

Lab RgbToLab(int red, int green, int blue, int rowR, int rowG, int rowB) {
  const PowTable& p = powtab2();
  const PowTable& pr = powtab2CR();
  const double R = pr[std::clamp(rowR, 0, 20)][std::clamp(red, 0, 255)];
  const double G = p[std::clamp(rowG, 0, 20)][std::clamp(green, 0, 255)];
  const double B = p[std::clamp(rowB, 0, 20)][std::clamp(blue, 0, 255)];
  const double X = (0.4361 * R + 0.3851 * G + 0.1431 * B) * 1.0370216737529814;
  const double Y = 0.2225 * R + 0.7169 * G + 0.0606 * B;
  const double Z = (0.0139 * R + 0.0971 * G + 0.7141 * B) * 1.21197430614471;
  const double fx = LabF(X), fy = LabF(Y), fz = LabF(Z);
  return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

double AdjustLightness(double L, double lambda, double c, double upper, double lower) {
  // Black can come out a rounding error below 0, and a negative base to a
  // fractional power is not a number: hold it at 0.
  const double L1 = 100.0 * std::pow(std::max(L, 0.0) / 100.0, lambda);
  const double l = L1 / 100.0;
  double L2 = L1 * (c + (1.0 - c) * (3.0 * l - 2.0 * l * l));
  if (L2 > upper) {
    L2 = 100.0;
  } else if (L2 < lower) {
    L2 = 0.0;
  }
  return L2;
}

void PullChroma(double& a, double& b) {
  if (a > 120.0) {
    b = 120.0 * b / a;
    a = 120.0;
  } else if (a < -120.0) {
    b = -120.0 * b / a;
    a = -120.0;
  }
  if (b > 120.0) {
    a = 120.0 * a / b;
    b = 120.0;
  } else if (b < -120.0) {
    a = -120.0 * a / b;
    b = -120.0;
  }
}

std::uint8_t ToByte(double v) {
  if (v > 255.0) return 255;
  if (!(v >= 0.0)) return 0;  // below 0, and NaN
  return static_cast<std::uint8_t>(v);
}

Rgb8 LookUpLab(const Lab& lab, const std::int32_t* Laxis, const std::int32_t* aaxis,
               const std::int32_t* baxis, const std::uint8_t* nodes) {
  double wl[2], wa[2], wb[2];
  const int i = FindCell(Laxis, lab.L, wl[0]);
  const int j = FindCell(aaxis, lab.a, wa[0]);
  const int k = FindCell(baxis, lab.b, wb[0]);
  wl[1] = 1.0 - wl[0];
  wa[1] = 1.0 - wa[0];
  wb[1] = 1.0 - wb[0];
  double sum[3] = {0.0, 0.0, 0.0};
  for (int di = 0; di < 2; ++di) {
    for (int dj = 0; dj < 2; ++dj) {
      for (int dk = 0; dk < 2; ++dk) {
        const double w = wl[di] * wa[dj] * wb[dk];
        const std::uint8_t* n = nodes + 3 * (289 * (i + di) + 17 * (j + dj) + (k + dk));
        sum[0] += w * n[0];
        sum[1] += w * n[1];
        sum[2] += w * n[2];
      }
    }
  }
  return {ToByte(sum[0]), ToByte(sum[1]), ToByte(sum[2])};
}

Rgb8 CalColCorVal(int red, int green, int blue, int rowR, int rowG, int rowB, double lambda, double c,
                  double s, double upper, double lower, const std::int32_t* Laxis,
                  const std::int32_t* aaxis, const std::int32_t* baxis, const std::uint8_t* nodes) {
  Lab lab = RgbToLab(red, green, blue, rowR, rowG, rowB);
  lab.L = AdjustLightness(lab.L, lambda, c, upper, lower);
  lab.a *= s;
  lab.b *= s;
  PullChroma(lab.a, lab.b);
  return LookUpLab(lab, Laxis, aaxis, baxis, nodes);
}

}  // namespace qz::color
