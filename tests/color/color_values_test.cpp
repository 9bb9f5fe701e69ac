// Colour-correction values: factors, power tables, the CIELAB pipeline and the
// trilinear look-up, checked through a look-up table whose nodes spell out
// where the pipeline landed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "qz/color/calibration_tables.h"
#include "qz/color/color_values.h"

namespace qz::color {
namespace {

DriverDevmode Settings(int lightness, int contrast, int saturation) {
  DriverDevmode dm{};
  dm.Private.ColorSetting.Lightness = static_cast<SHORT>(lightness);
  dm.Private.ColorSetting.Contrast = static_cast<SHORT>(contrast);
  dm.Private.ColorSetting.Satruration = static_cast<SHORT>(saturation);
  return dm;
}

TEST(ColorValues, FactorsFollowTheRulesAndOutOfRangeValuesAreHeld) {
  struct Case {
    int value;
    double lambda, c, s;
  };
  const Case cases[] = {
      {-10, 2.0, 1.9, 0.1}, {-5, 1.5, 1.4, 0.6},  {0, 1.0, 0.9, 1.1},
      {5, 0.75, 0.4, 1.45}, {10, 0.5, -0.1, 1.8}, {-32768, 2.0, 1.9, 0.1},  // held at -10
      {32767, 0.5, -0.1, 1.8},                                              // held at 10
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value);
    const DriverDevmode dm = Settings(k.value, k.value, k.value);
    EXPECT_NEAR(_init_lightness(dm), k.lambda, 1e-12);
    EXPECT_NEAR(_init_contrast(dm), k.c, 1e-12);
    EXPECT_NEAR(_init_chroma(dm), k.s, 1e-12);
  }
  EXPECT_EQ(BalanceRow(-10), 0);
  EXPECT_EQ(BalanceRow(10), 20);
  EXPECT_EQ(BalanceRow(-300), 0);
  EXPECT_EQ(BalanceRow(300), 20);
}

TEST(ColorValues, PowerTablesHoldSixDecimals) {
  const PowTable& p = powtab2();
  const PowTable& pr = powtab2CR();
  EXPECT_EQ(p[10][0], 0.0);
  EXPECT_EQ(p[10][255], 1.0);
  EXPECT_EQ(p[10][128], 0.219520);   // (128/255)^2.2
  EXPECT_EQ(pr[10][128], 0.185483);  // (128/255)^(44/18)
  EXPECT_EQ(p[20][128], 0.3639);       // (128/255)^(44/30)
  EXPECT_GT(p[10][256], 1.0);        // column 256 exists
  for (int row = 0; row < 21; ++row) {
    for (int v = 0; v <= 256; v += 37) {
      EXPECT_DOUBLE_EQ(std::round(p[row][v] * 1e6) / 1e6, p[row][v]);
    }
  }
}

TEST(ColorValues, WhiteAndBlackInCieLab) {
  const Lab white = RgbToLab(255, 255, 255, 10, 10, 10);
  EXPECT_NEAR(white.L, 100.0, 1e-9);
  EXPECT_NEAR(white.a, 0.0, 1e-9);
  EXPECT_NEAR(white.b, 0.0, 1e-9);
  const Lab black = RgbToLab(0, 0, 0, 10, 10, 10);
  EXPECT_NEAR(black.L, 0.0, 1e-9);
  EXPECT_NEAR(black.a, 0.0, 1e-9);
  EXPECT_NEAR(black.b, 0.0, 1e-9);
  // A positive balance brightens its channel; rows outside 0 to 20 are held.
  EXPECT_GT(RgbToLab(128, 128, 128, 20, 10, 10).a, RgbToLab(128, 128, 128, 10, 10, 10).a);
  EXPECT_EQ(RgbToLab(128, 128, 128, 99, 10, 10).a, RgbToLab(128, 128, 128, 20, 10, 10).a);
}

TEST(ColorValues, LightnessAndContrast) {
  struct Case {
    double L, lambda, c, upper, lower, expected;
  };
  const Case cases[] = {
      {100, 2.0, 1.9, 100, 0, 100},       // white stays white whatever the factors
      {25, 1.0, 0.9, 100, 0, 24.0625},    // neutral: 0.9 L + 0.1 x 100 (3l^2 - 2l^3)
      {25, 1.0, 1.0, 100, 0, 25},         // c = 1: no blend
      {50, 2.0, 1.0, 100, 0, 25},         // exponent 2
      {25, 1.0, 0.9, 24.0625, 0, 24.0625},  // exactly the upper bound: unchanged
      {25, 1.0, 0.9, 24.06, 0, 100},        // just above it: 100
      {25, 1.0, 0.9, 100, 24.07, 0},        // below the lower bound: 0
  };
  for (const Case& k : cases) {
    EXPECT_DOUBLE_EQ(AdjustLightness(k.L, k.lambda, k.c, k.upper, k.lower), k.expected)
        << k.L << " " << k.lambda << " " << k.c << " " << k.upper << " " << k.lower;
  }
}

TEST(ColorValues, ChromaIsPulledAlongItsHue) {
  struct Case {
    double a, b, a2, b2;
  };
  const Case cases[] = {
      {150, 60, 120, 48}, {60, -150, 48, -120}, {-150, 30, -120, 24},
      {130, 260, 60, 120},  // a first (120, 240), then b
      {100, -100, 100, -100},
  };
  for (const Case& k : cases) {
    double a = k.a, b = k.b;
    PullChroma(a, b);
    EXPECT_DOUBLE_EQ(a, k.a2) << k.a << "," << k.b;
    EXPECT_DOUBLE_EQ(b, k.b2) << k.a << "," << k.b;
  }
}

TEST(ColorValues, InterpolatedSumsBecomeBytes) {
  EXPECT_EQ(ToByte(255.9), 255);
  EXPECT_EQ(ToByte(300.0), 255);
  EXPECT_EQ(ToByte(-0.5), 0);
  EXPECT_EQ(ToByte(100.99), 100);
  EXPECT_EQ(ToByte(std::numeric_limits<double>::quiet_NaN()), 0);
}

// Nodes spell out their own coordinates: red 2 L*, green a* + 128, blue b* + 128.
// Trilinear interpolation of a function linear on each axis gives it back.
struct ProbeLut {
  std::vector<std::uint8_t> nodes = std::vector<std::uint8_t>(kLutNodeBytes);
  ProbeLut() {
    for (int i = 0; i < 17; ++i)
      for (int j = 0; j < 17; ++j)
        for (int k = 0; k < 17; ++k) {
          std::uint8_t* n = &nodes[3 * (289 * i + 17 * j + k)];
          n[0] = static_cast<std::uint8_t>(2 * kLutAxisL[i]);
          n[1] = static_cast<std::uint8_t>(kLutAxisAB[j] + 128);
          n[2] = static_cast<std::uint8_t>(kLutAxisAB[k] + 128);
        }
  }
  Rgb8 At(double L, double a, double b) const { return LookUpLab({L, a, b}, kLutAxisL, kLutAxisAB, kLutAxisAB, nodes.data()); }
};

TEST(ColorValues, LookUpInterpolatesAndExtrapolates) {
  const ProbeLut lut;
  EXPECT_EQ(lut.At(52, 0, 0), (Rgb8{104, 128, 128}));
  EXPECT_EQ(lut.At(100, 120, -120), (Rgb8{200, 248, 8}));   // last breakpoint: last node
  EXPECT_EQ(lut.At(37, 7.5, -35), (Rgb8{74, 135, 93}));
  EXPECT_EQ(lut.At(106, 0, 0), (Rgb8{212, 128, 128}));      // beyond the last: extrapolated
  EXPECT_EQ(lut.At(0, -135, 135), (Rgb8{0, 0, 255}));       // extrapolated past 0 and 255
}

TEST(ColorValues, CellIsFoundFromTheValueTruncatedTowardZero) {
  // a* = -40.5 truncates to -40, so the cell is (-40, -30), extrapolated with
  // weight 1.05; flooring would pick (-60, -40), where only node -60 is set.
  std::vector<std::uint8_t> nodes(kLutNodeBytes, 0);
  for (int i = 0; i < 17; ++i)
    for (int k = 0; k < 17; ++k) nodes[3 * (289 * i + 17 * 2 + k) + 1] = 200;  // a* breakpoint -60
  EXPECT_EQ(LookUpLab({52, -40.5, 0}, kLutAxisL, kLutAxisAB, kLutAxisAB, nodes.data()).g, 0);
  EXPECT_EQ(LookUpLab({52, -41.0, 0}, kLutAxisL, kLutAxisAB, kLutAxisAB, nodes.data()).g, 10);
}

TEST(ColorValues, PipelineEndToEnd) {
  const ProbeLut lut;
  auto run = [&](int r, int g, int b, double lambda, double c, double s) {
    return CalColCorVal(r, g, b, 10, 10, 10, lambda, c, s, 100, 0, kLutAxisL, kLutAxisAB, kLutAxisAB,
                        lut.nodes.data());
  };
  // White: L* 100 whatever lightness and contrast do.
  EXPECT_EQ(run(255, 255, 255, 2.0, 1.9, 1.8), (Rgb8{200, 128, 128}));
  EXPECT_EQ(run(0, 0, 0, 1.0, 0.9, 1.1), (Rgb8{0, 128, 128}));
  EXPECT_EQ(run(0, 0, 0, 1.5, 0.9, 1.1), (Rgb8{0, 128, 128}));
  // Saturated green with the strongest chroma: pulled onto b* = 120.
  EXPECT_EQ(run(0, 255, 0, 1.0, 1.0, 1.8).b, 248);
  // Neutral settings still change the colour: mid grey gets the contrast blend.
  const Lab grey = RgbToLab(50, 50, 50, 10, 10, 10);
  const double expected = AdjustLightness(grey.L, 1.0, 0.9, 100, 0);
  EXPECT_GT(std::abs(expected - grey.L), 0.5);
  EXPECT_NEAR(run(50, 50, 50, 1.0, 0.9, 1.1).r, 2 * expected, 1.0);
}

}  // namespace
}  // namespace qz::color
