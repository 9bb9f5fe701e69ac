// Grey halftoning, monochrome blocks and the gamma table reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <set>
#include <vector>

#include "qz/color/halftone.h"

namespace qz::color {
namespace {

TEST(Halftone, MatricesHoldEveryThresholdOnceAndTurnByAQuarter) {
  std::set<int> p, l;
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) {
      p.insert(Pattern1P[r][c]);
      l.insert(Pattern1L[r][c]);
      EXPECT_EQ(Pattern1L[r][c], Pattern1P[c][7 - r]) << r << "," << c;
    }
  }
  std::set<int> expected;
  for (int k = 0; k < 64; ++k) expected.insert(3 + 4 * k);
  EXPECT_EQ(p, expected);
  EXPECT_EQ(l, expected);
}

// Halftones an 8 x 8 cell of one grey value and counts its white pixels.
int WhiteInCell(int grey, const std::uint8_t* gamma, std::int16_t orientation, int y0 = 0) {
  int white = 0;
  const std::vector<std::uint8_t> line(64, static_cast<std::uint8_t>(grey));
  for (int y = y0; y < y0 + 8; ++y) {
    std::uint8_t out[8];
    std::fill_n(out, 8, 0xA5);
    DzHalftone(out, line.data(), gamma, 0, y, 64, orientation);
    white += std::popcount(out[0]);
  }
  return white;
}

TEST(Halftone, GammaDecidesWhiteAgainstTheMatrix) {
  std::uint8_t identity[256], flat255[256], flat2[256];
  MakeIdentityGamma(identity);
  std::fill_n(flat255, 256, 255);
  std::fill_n(flat2, 256, 2);
  for (std::int16_t orientation : {1, 2}) {
    EXPECT_EQ(WhiteInCell(0, flat255, orientation), 64);
    EXPECT_EQ(WhiteInCell(77, flat2, orientation), 0);
    EXPECT_EQ(WhiteInCell(128, identity, orientation), 32);  // thresholds 3 to 127
    EXPECT_EQ(WhiteInCell(128, identity, orientation, -16), 32);  // page lines before 0 still use y mod 8
  }
  // Grey 10 on line 0: only threshold 3 passes, the last column in portrait,
  // the first in landscape.
  const std::vector<std::uint8_t> line(8, 10);
  std::uint8_t out = 0;
  DzHalftone(&out, line.data(), identity, 0, 0, 8, 1);
  EXPECT_EQ(out, 0x01);
  DzHalftone(&out, line.data(), identity, 0, 0, 8, 2);
  EXPECT_EQ(out, 0x80);
}

TEST(Halftone, OnlyTheGivenExtentIsWritten) {
  std::uint8_t identity[256];
  MakeIdentityGamma(identity);
  const std::vector<std::uint8_t> black(32, 0);
  std::vector<std::uint8_t> out(4, 0xFF);
  DzHalftone(out.data(), black.data(), identity, 8, 3, 24, 1);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0xFF, 0x00, 0x00, 0xFF}));
  // An extent that is not whole bytes changes only its own bits.
  std::fill(out.begin(), out.end(), 0xFF);
  DzHalftone(out.data(), black.data(), identity, 4, 3, 12, 1);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0xF0, 0x0F, 0xFF, 0xFF}));
}

// A one-bit band: 1 = white, rows of ((w + 7) / 8 + 3) / 4 x 4 bytes.
struct MonoBand {
  int width, height;
  unsigned stride;
  std::vector<std::uint8_t> bytes;
  MonoBand(int w, int h) : width(w), height(h), stride(((w + 7) / 8 + 3) / 4 * 4), bytes(stride * h, 0xFF) {}
  void Black(int x, int y) { bytes[y * stride + x / 8] &= static_cast<std::uint8_t>(~(0x80 >> (x % 8))); }
};

struct MonoCoded {
  std::vector<std::uint8_t> out, map;
  int stripes = 0, line = 0;
};

MonoCoded Blocks(MonoBand& band, int pad, int line = 0) {
  MonoCoded r;
  r.out.assign(65536 + 4096, 0xA5);
  r.map.assign(band.height / 8 + 3, 0xA5);
  r.line = line;
  r.stripes = xmonoblk(pad, r.map.data(), band.bytes.data(), r.out.data(), static_cast<unsigned>(band.bytes.size()),
                       band.stride, band.width, &r.line);
  return r;
}

TEST(MonoBlocks, StripeWithOneBlackPixelIsCodedWhole) {
  MonoBand band(64, 24);  // 8 blocks a row, stripes 0 and 2 white
  band.Black(21, 11);     // block 2 of stripe 1, row 3, bit 5 from the left
  const MonoCoded r = Blocks(band, 0);
  ASSERT_EQ(r.stripes, 3);
  EXPECT_EQ(r.line, 24);
  EXPECT_EQ((std::vector<std::uint8_t>(r.map.begin(), r.map.begin() + 4)), (std::vector<std::uint8_t>{1, 0, 1, 0xFF}));
  for (int i = 0; i < 64; ++i) EXPECT_EQ(r.out[i], 0xA5);  // slot 0 not written
  for (int i = 0; i < 64; ++i) EXPECT_EQ(r.out[64 + i], i == 2 * 8 + 3 ? 0x04 : 0x00) << i;
  for (int i = 128; i < 256; ++i) EXPECT_EQ(r.out[i], 0xA5);
  EXPECT_TRUE(std::all_of(band.bytes.begin(), band.bytes.end(), [](std::uint8_t b) { return b == 0xFF; }));
}

TEST(MonoBlocks, NarrowBandGetsPadBlocks) {
  MonoBand band(8, 8);
  band.Black(0, 0);
  const MonoCoded r = Blocks(band, 3);  // 8 pixels padded to 32
  ASSERT_EQ(r.stripes, 1);
  EXPECT_EQ(r.out[0], 0x80);
  for (int i = 1; i < 32; ++i) EXPECT_EQ(r.out[i], 0x00) << i;
  EXPECT_EQ(r.out[32], 0xA5);
}

TEST(MonoBlocks, ChunkLimits) {
  struct Case {
    int width, height, pad, stripes;
  };
  const Case cases[] = {
      {4960, 304, 0, 13},    // 65536 / 620 = 105 lines
      {8, 16384, 3, 2047},   // 2048 stripes x 4 blocks reaches 8192: one fewer
      {8, 12, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    MonoBand band(c.width, c.height);
    for (int y = 0; y < c.height; ++y) band.Black(0, y);
    const MonoCoded r = Blocks(band, c.pad);
    EXPECT_EQ(r.stripes, c.stripes);
    EXPECT_LT(static_cast<std::size_t>(r.stripes) * ((c.width + 7) / 8 + c.pad) * 8, 65536u);
  }
  // Fewer than 8 lines left: the missing lines are white and not read.
  MonoBand band(8, 12);
  band.Black(7, 9);
  Blocks(band, 0);
  band.Black(7, 9);
  const MonoCoded rest = Blocks(band, 0, 8);
  EXPECT_EQ(rest.stripes, 1);
  EXPECT_EQ(rest.line, 16);
  EXPECT_EQ((std::vector<std::uint8_t>(rest.out.begin(), rest.out.begin() + 8)),
            (std::vector<std::uint8_t>{0, 0x01, 0, 0, 0, 0, 0, 0}));
}

TEST(GammaTables, TableChosenByDensityAndTonerSave) {
  // Every table of the file filled with its own number (0 to 41).
  std::vector<std::uint8_t> file(kGammaFileSize);
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i / 256);
  file[5376 + 256 * 13 + 1] = 99;  // entry 1 of toner-saving table 13
  struct Case {
    int density;
    bool toner;
    int table;
  };
  const Case cases[] = {{0, false, 10}, {-10, false, 0}, {10, false, 20}, {-30, false, 0}, {300, false, 20},
                        {0, true, 31},  {3, true, 34}};
  for (const Case& c : cases) {
    std::uint8_t out[256];
    ASSERT_TRUE(SelectGammaTable(file, c.density, c.toner, out));
    EXPECT_EQ(out[255], c.table) << c.density << " " << c.toner;
    EXPECT_EQ(out[0], c.toner ? out[1] : c.table);
  }
  std::uint8_t out[256];
  ASSERT_TRUE(SelectGammaTable(file, 3, true, out));
  EXPECT_EQ(out[0], 99);

  // Density from the settings only when DensityAdjust is on.
  DriverDevmode dm{};
  dm.Private.ColorSetting.Black = -4;
  EXPECT_EQ(GammaDensity(dm), 0);
  dm.Private.ColorSetting.DensityAdjust = 1;
  EXPECT_EQ(GammaDensity(dm), -4);
  dm.Private.TonerSave = 1;
  EXPECT_TRUE(GammaTonerSave(dm));

  // Too short: identity, reported.
  file.resize(5376 + 256 * 13);
  EXPECT_FALSE(SelectGammaTable(file, 3, true, out));
  EXPECT_EQ(out[200], 200);
  EXPECT_FALSE(ReadGammaTable("/nonexistent/Qz7362gm.dat", dm, out));
  EXPECT_EQ(out[17], 17);
  EXPECT_TRUE(ReadGammaTable(std::string(QZ_SOURCE_DIR) + "/data/calibration/generated/Qz7362gm.dat", dm, out));
}

}  // namespace
}  // namespace qz::color
