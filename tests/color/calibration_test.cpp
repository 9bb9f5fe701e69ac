// The calibration data: regenerated from the model and compared with the
// committed files, and holding the nodes and properties the printer needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "calibration_model.h"
#include "qz/color/calibration_tables.h"
#include "qz/color/correction_grid.h"
#include "qz/color/halftone.h"

namespace qz::color {
namespace {

using calibration::Calibration;

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

const std::string kGenerated = std::string(QZ_SOURCE_DIR) + "/data/calibration/generated/";

const Calibration& Generated() {
  static const Calibration cal = calibration::Generate();
  return cal;
}

TEST(Calibration, CommittedFilesAreWhatTheModelGenerates) {
  const Calibration& cal = Generated();
  EXPECT_EQ(ReadAll(kGenerated + calibration::kLutFileName), cal.lutFile);
  EXPECT_EQ(ReadAll(kGenerated + calibration::kGammaFileName), cal.gammaFile);
  const std::string source = calibration::TablesSource(cal);
  EXPECT_EQ(ReadAll(kGenerated + calibration::kTablesFileName), std::vector<std::uint8_t>(source.begin(), source.end()))
      << "regenerate with: qz_calibgen data/calibration/generated";
  // What the build put into the driver directory.
  EXPECT_EQ(ReadAll(std::string(QZ_DRIVER_DIR) + "/Qz7362lt.dat"), cal.lutFile);
  EXPECT_EQ(ReadAll(std::string(QZ_DRIVER_DIR) + "/Qz7362gm.dat"), cal.gammaFile);
  // And what is compiled in.
  EXPECT_TRUE(std::equal(cal.stdGrid.begin(), cal.stdGrid.end(), std_rdt));
  EXPECT_TRUE(std::equal(cal.phoGrid.begin(), cal.phoGrid.end(), pho_rdt));
  EXPECT_TRUE(std::equal(cal.lutPhoto.begin(), cal.lutPhoto.end(), LutPhoto));
}

TEST(Calibration, BuiltInGridsHoldTheMeasuredNodes) {
  struct Case {
    int i, j, k;
    Rgb8 standard, photo;
  };
  const Case cases[] = {
      {0, 0, 0, {0, 0, 0}, {0, 0, 0}},
      {16, 16, 16, {255, 255, 255}, {255, 255, 255}},
      {16, 0, 0, {255, 11, 24}, {255, 11, 28}},
      {0, 16, 0, {91, 255, 17}, {127, 255, 69}},
      {0, 0, 16, {21, 65, 255}, {24, 100, 254}},
      {0, 16, 16, {88, 236, 250}, {136, 255, 235}},
      {16, 0, 16, {239, 33, 242}, {209, 64, 255}},
      {16, 16, 0, {253, 250, 37}, {252, 248, 46}},
      {8, 8, 8, {124, 127, 141}, {129, 136, 145}},
      {4, 4, 4, {41, 32, 57}, {45, 40, 62}},
      {12, 12, 12, {200, 203, 205}, {201, 207, 206}},
  };
  auto at = [](const std::uint8_t* g, int i, int j, int k) {
    const std::uint8_t* n = g + 3 * (289 * i + 17 * j + k);
    return Rgb8{n[0], n[1], n[2]};
  };
  for (const Case& c : cases) {
    EXPECT_EQ(at(std_rdt, c.i, c.j, c.k), c.standard) << c.i << "," << c.j << "," << c.k;
    EXPECT_EQ(at(ext_rdt, c.i, c.j, c.k), c.standard) << c.i << "," << c.j << "," << c.k;
    EXPECT_EQ(at(pho_rdt, c.i, c.j, c.k), c.photo) << c.i << "," << c.j << "," << c.k;
  }
  EXPECT_TRUE(std::equal(std_rdt, std_rdt + kGridSize, ext_rdt));
}

TEST(Calibration, LookUpTablesAndFileRecords) {
  const std::vector<std::uint8_t> file = ReadAll(kGenerated + calibration::kLutFileName);
  ASSERT_EQ(file.size(), kLutFileSize);
  const std::uint8_t* byBase[] = {LutNormal, LutStd, LutPhoto, LutGraph};
  for (int base = 1; base <= 4; ++base) {
    SCOPED_TRACE(base);
    LutRecord rec;
    ASSERT_TRUE(ParseLutRecord(file, base, rec));
    EXPECT_TRUE(LutAxesValid(rec.L, rec.a, rec.b));
    EXPECT_TRUE(std::equal(rec.L, rec.L + 17, kLutAxisL));
    EXPECT_TRUE(std::equal(rec.a, rec.a + 17, kLutAxisAB));
    EXPECT_TRUE(std::equal(rec.nodes, rec.nodes + kLutNodeBytes, byBase[base - 1]));
    // (L*, a*, b*) = (0, 0, 0), (100, 0, 0), (52, 0, 0): nodes (0|16|8, 8, 8).
    const std::uint8_t* n = byBase[base - 1];
    EXPECT_EQ((Rgb8{n[3 * (0 + 17 * 8 + 8)], n[3 * (0 + 17 * 8 + 8) + 1], n[3 * (0 + 17 * 8 + 8) + 2]}), (Rgb8{1, 0, 0}));
    const std::size_t white = 3 * (289 * 16 + 17 * 8 + 8), grey = 3 * (289 * 8 + 17 * 8 + 8);
    EXPECT_EQ((Rgb8{n[white], n[white + 1], n[white + 2]}), (Rgb8{255, 255, 255}));
    EXPECT_EQ((Rgb8{n[grey], n[grey + 1], n[grey + 2]}), (Rgb8{132, 122, 134}));
  }
  EXPECT_TRUE(std::equal(LutStd, LutStd + kLutNodeBytes, LutGraph));
}

TEST(Calibration, GammaTablesStepThroughDensities) {
  const std::vector<std::uint8_t> file = ReadAll(kGenerated + calibration::kGammaFileName);
  ASSERT_EQ(file.size(), kGammaFileSize);
  auto entry = [&](bool toner, int row, int v) { return file[(toner ? kGammaSetSize : 0) + 256 * row + v]; };
  for (bool toner : {false, true}) {
    for (int row = 0; row < 21; ++row) {
      EXPECT_EQ(entry(toner, row, 255), 255);
      for (int v = 1; v < 256; ++v) ASSERT_GE(entry(toner, row, v), entry(toner, row, v - 1)) << row << " " << v;
      if (row == 20) continue;
      int darker = 0;
      for (int v = 0; v < 256; ++v) {
        ASSERT_GE(entry(toner, row, v), entry(toner, row + 1, v));  // lower rows lighter
        darker += entry(toner, row, v) > entry(toner, row + 1, v);
      }
      EXPECT_GT(darker, 100);
    }
  }
  for (int row = 0; row < 21; ++row) {  // toner saving lighter
    int lighter = 0;
    for (int v = 0; v < 256; ++v) {
      ASSERT_GE(entry(true, row, v), entry(false, row, v));
      lighter += entry(true, row, v) > entry(false, row, v);
    }
    EXPECT_GT(lighter, 200) << row;
  }
  EXPECT_EQ(entry(false, 10, 0), 0);  // solid black stays black at density 0
}

}  // namespace
}  // namespace qz::color
