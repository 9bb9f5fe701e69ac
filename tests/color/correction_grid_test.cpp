// The correction grid builders, with look-up files written to disk.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qz/color/calibration_tables.h"
#include "qz/color/correction_grid.h"
#include "qz/wire.h"

namespace qz::color {
namespace {

namespace fs = std::filesystem;

std::size_t Node(int i, int j, int k) { return 3 * (289 * static_cast<std::size_t>(i) + 17 * j + k); }

// A scratch directory removed at the end of the test.
struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() / ("qz_color_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const fs::path p = path / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
};

// A look-up file whose record for base colour n has every node (10 n, 10 n,
// 10 n), so that a computed grid tells which record it came from.
std::vector<std::uint8_t> TaggedLutFile() {
  std::vector<std::uint8_t> file(kLutFileSize);
  for (int number = 1; number <= 4; ++number) {
    std::uint8_t* rec = file.data() + LutRecordOffset(number);
    for (int i = 0; i < 17; ++i) {
      wire::PutI32(rec + lut_offset::L + 4 * i, kLutAxisL[i]);
      wire::PutI32(rec + lut_offset::a + 4 * i, kLutAxisAB[i]);
      wire::PutI32(rec + lut_offset::b + 4 * i, kLutAxisAB[i]);
    }
    std::fill_n(rec + lut_offset::Nodes, kLutNodeBytes, static_cast<std::uint8_t>(10 * number));
  }
  return file;
}

DriverDevmode Settings(int colorMode, int baseColor) {
  DriverDevmode dm{};
  dm.Private.ColorMode = static_cast<BYTE>(colorMode);
  dm.Private.ColorSetting.BaseColor = static_cast<BYTE>(baseColor);
  return dm;
}

// The record a computed grid came from (every node 10 n, or a rounding
// below it), or -1.
int RecordOf(const std::vector<std::uint8_t>& grid) {
  const auto [mn, mx] = std::minmax_element(grid.begin(), grid.end());
  if (*mx - *mn > 1) return -1;
  return (*mx + 1) / 10;
}

TEST(CorrectionGrid, ColorModeChoosesGridAndMode) {
  TempDir dir;
  const std::string lut = dir.Write("Qz7362lt.dat", TaggedLutFile());
  struct Case {
    int colorMode;
    int mode;
    const std::uint8_t* builtIn;  // null: computed from record 1
  };
  const Case cases[] = {
      {0, 0, nullptr}, {5, 0, nullptr}, {2, 5, std_rdt}, {3, 1, pho_rdt}, {4, 1, ext_rdt},
      {1, 1, nullptr}, {16, 1, nullptr}, {6, 1, nullptr}, {200, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colorMode);
    std::vector<std::uint8_t> grid(kGridSize, 0xA5);
    EXPECT_EQ(um::MakeDownloadColCorTbl(lut, Settings(c.colorMode, 1), grid.data()), c.mode);
    if (c.mode == 0) {
      EXPECT_EQ(grid[0], 0xA5);
    } else if (c.builtIn != nullptr) {
      EXPECT_TRUE(std::equal(grid.begin(), grid.end(), c.builtIn));
    } else {
      EXPECT_EQ(RecordOf(grid), 1);
    }
  }
  EXPECT_TRUE(std::equal(std_rdt, std_rdt + kGridSize, ext_rdt));
}

TEST(CorrectionGrid, BaseColorChoosesRecordAndMode) {
  TempDir dir;
  const std::string lut = dir.Write("Qz7362lt.dat", TaggedLutFile());
  struct Case {
    int baseColor, mode, record;
  };
  const Case cases[] = {{1, 1, 1}, {2, 5, 2}, {3, 1, 3}, {4, 1, 4}, {0, 0, 0}, {5, 0, 0}, {255, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.baseColor);
    std::vector<std::uint8_t> grid(kGridSize, 0xA5);
    EXPECT_EQ(um::MakeDownloadColCorTbl(lut, Settings(16, c.baseColor), grid.data()), c.mode);
    if (c.mode != 0) {
      EXPECT_EQ(RecordOf(grid), c.record);
    }
  }
}

TEST(CorrectionGrid, UserColorSettingGivesOnlyTheBaseColour) {
  TempDir dir;
  const std::string tagged = dir.Write("tagged.dat", TaggedLutFile());
  DriverDevmode dm = Settings(16, 1);
  dm.Private.CustomColorMode = 255;
  dm.Private.UserColorSetting.BaseColor = 3;
  std::vector<std::uint8_t> grid(kGridSize);
  EXPECT_EQ(um::MakeDownloadColCorTbl(tagged, dm, grid.data()), 1);
  EXPECT_EQ(RecordOf(grid), 3);

  // Lightness comes from ColorSetting, never from UserColorSetting.
  const std::string real = std::string(QZ_SOURCE_DIR) + "/data/calibration/generated/Qz7362lt.dat";
  std::vector<std::uint8_t> base(kGridSize), user(kGridSize), own(kGridSize);
  ASSERT_EQ(um::MakeDownloadColCorTbl(real, dm, base.data()), 1);
  dm.Private.UserColorSetting.Lightness = 8;
  um::MakeDownloadColCorTbl(real, dm, user.data());
  EXPECT_EQ(base, user);
  dm.Private.ColorSetting.Lightness = 8;
  um::MakeDownloadColCorTbl(real, dm, own.data());
  EXPECT_NE(base, own);
}

TEST(CorrectionGrid, NodesAreComputedFromTheirInputsAndTheLastFrom255) {
  const std::string real = std::string(QZ_SOURCE_DIR) + "/data/calibration/generated/Qz7362lt.dat";
  DriverDevmode dm = Settings(1, 1);
  dm.Private.ColorSetting.Lightness = -3;
  dm.Private.ColorSetting.Contrast = 2;
  dm.Private.ColorSetting.Satruration = 4;
  dm.Private.ColorSetting.Red = 5;
  dm.Private.ColorSetting.Blue = -40;  // held at -10
  std::vector<std::uint8_t> grid(kGridSize);
  ASSERT_EQ(um::MakeDownloadColCorTbl(real, dm, grid.data()), 1);
  LutRecord rec;
  ASSERT_TRUE(LoadLutRecord(real, 1, rec));
  auto value = [&](int r, int g, int b) {
    return CalColCorVal(r, g, b, 15, 10, 0, LightnessFactor(-3), ContrastFactor(2), ChromaFactor(4), 100, 0,
                        rec.L, rec.a, rec.b, rec.nodes);
  };
  for (const auto& [i, j, k] : {std::array{16, 8, 4}, std::array{0, 16, 16}, std::array{3, 7, 11}}) {
    const Rgb8 v = value(GridNodeInput(i), GridNodeInput(j), GridNodeInput(k));
    EXPECT_EQ(grid[Node(i, j, k)], v.r);
    EXPECT_EQ(grid[Node(i, j, k) + 1], v.g);
    EXPECT_EQ(grid[Node(i, j, k) + 2], v.b);
  }
  EXPECT_EQ(GridNodeInput(16), 255);
  EXPECT_EQ(GridNodeInput(15), 240);
}

TEST(CorrectionGrid, UnusableLookUpFileGivesNoCorrection) {
  TempDir dir;
  std::vector<std::uint8_t> shortFile = TaggedLutFile();
  shortFile.resize(LutRecordOffset(2) + kLutRecordSize - 1);  // record 2 cut by one byte
  std::vector<std::uint8_t> flat = TaggedLutFile();
  wire::PutI32(flat.data() + LutRecordOffset(1) + lut_offset::a + 4 * 9, 0);  // a* axis: 0, 0
  struct Case {
    const char* name;
    std::string path;
    int baseColor;
  };
  const Case cases[] = {
      {"missing", (dir.path / "absent.dat").string(), 1},
      {"short", dir.Write("short.dat", shortFile), 2},
      {"axis not increasing", dir.Write("flat.dat", flat), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> grid(kGridSize, 0xA5);
    EXPECT_EQ(um::MakeDownloadColCorTbl(c.path, Settings(16, c.baseColor), grid.data()), 0);
    // The command module's download still carries a defined grid: identity.
    EXPECT_EQ(cm::MakeDownloadColCorTbl(c.path, Settings(16, c.baseColor), grid.data()), 0);
    EXPECT_EQ(grid[Node(16, 4, 1)], 255);
    EXPECT_EQ(grid[Node(16, 4, 1) + 1], 64);
    EXPECT_EQ(grid[Node(16, 4, 1) + 2], 16);
  }
  // The short file still serves record 1.
  std::vector<std::uint8_t> grid(kGridSize);
  EXPECT_EQ(um::MakeDownloadColCorTbl(dir.Write("short1.dat", shortFile), Settings(16, 1), grid.data()), 1);
}

TEST(CorrectionGrid, CommandModuleBuilderAlwaysComputesWithItsOwnBounds) {
  const std::string real = std::string(QZ_SOURCE_DIR) + "/data/calibration/generated/Qz7362lt.dat";
  struct Bounds {
    double c, upper, lower;
  };
  for (const Bounds& b : {Bounds{0.9, 50.0 * (1 + 1 / 0.9), 50.0 * (1 - 1 / 0.9)}, Bounds{2.0, 75.0, 25.0}}) {
    double upper = 0, lower = 0;
    cm::LightnessBounds(b.c, upper, lower);
    EXPECT_DOUBLE_EQ(upper, b.upper);
    EXPECT_DOUBLE_EQ(lower, b.lower);
  }
  double upper = 0, lower = 0;
  cm::LightnessBounds(0.0, upper, lower);  // contrast 9: nothing is limited
  EXPECT_GT(upper, 1e300);
  EXPECT_LT(lower, -1e300);

  // ColorMode plays no part; with contrast -10 (c = 1.9) light grey passes the
  // upper bound 76.3 and becomes white, unlike the post-processor's grid.
  DriverDevmode dm = Settings(2, 1);
  dm.Private.ColorSetting.Contrast = -10;
  std::vector<std::uint8_t> cmGrid(kGridSize), umGrid(kGridSize);
  EXPECT_EQ(cm::MakeDownloadColCorTbl(real, dm, cmGrid.data()), 1);
  dm.Private.ColorMode = 1;
  EXPECT_EQ(um::MakeDownloadColCorTbl(real, dm, umGrid.data()), 1);
  const std::size_t lightGrey = Node(14, 14, 14);
  EXPECT_EQ(cmGrid[lightGrey], 255);
  EXPECT_EQ(cmGrid[lightGrey + 1], 255);
  EXPECT_LT(umGrid[lightGrey + 1], 255);
  // No buffer: nothing is built.
  EXPECT_EQ(cm::MakeDownloadColCorTbl(real, dm, nullptr), 0);
}

}  // namespace
}  // namespace qz::color
