// The colour table download with the built-in default printer: the command
// carries the command module's computed grid, read from the colour look-up
// file that the printer's description names.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "qz/codepage.h"
#include "qz/color/correction_grid.h"
#include "qz/commands/commands.h"
#include "qz/driver_devmode.h"
#include "qz/epd.h"
#include "qz/stream/paperinfo.h"
#include "qz/winspool.h"

namespace {

namespace qc = qz::commands;

// Each test gets its own module handle, printer handle and EPD info. GoogleTest runs TearDown even
// when an ASSERT in SetUp has stopped it halfway, so the members start as null and TearDown
// releases only what was obtained.
class DownloadGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    // No installed printer of the user's may stand in for the built-in one.
    home_ = std::filesystem::temp_directory_path() / ("qz-commands-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(home_);
    setenv("QZ_HOME", home_.c_str(), 1);
    // The last argument 0 keeps a directory that the environment already names, while QZ_HOME
    // above is always replaced.
    setenv("QZ_DRIVER_DIR", QZ_DRIVER_DIR, 0);
    // RTLD_NOW binds the module's symbols here, so an unresolved one fails the load instead of a
    // later call.
    module_ = dlopen((std::string(QZ_DRIVER_DIR) + "/Qz7362cm.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
    special_ = reinterpret_cast<PFN_QuerySpecialCommand>(dlsym(module_, qc::kQuerySpecialCommandName));
    ASSERT_NE(special_, nullptr);
    ASSERT_TRUE(OpenPrinterW(nullptr, &printer_, nullptr));
    epd_ = qz::CreateEpdInfo(printer_, nullptr, qz::EPD_ALL);
    ASSERT_NE(epd_, nullptr);
  }
  void TearDown() override {
    // Release runs in reverse order of SetUp: the EPD info was made from the printer handle, so it
    // goes before the handle is closed.
    if (epd_) qz::DestroyEpdInfo(epd_);
    if (printer_) ClosePrinter(printer_);
    if (module_) dlclose(module_);
    std::filesystem::remove_all(home_);
  }

  // The download command for settings whose own colour adjustment has the
  // given base colour.
  std::vector<std::uint8_t> Download(BYTE baseColor, qz::DriverDevmode& dm) {
    // The settings are filled into the caller's dm, so the caller can compute the expected grid
    // from the very same values.
    dm.Private.Signature = dm.Private.EndSignature = qz::kMskcSignature;
    dm.Private.ColorMode = 16;
    dm.Private.CustomColorMode = 255;
    dm.Private.UserColorSetting.BaseColor = baseColor;
    dm.Private.ColorSetting.Contrast = 3;
    dm.Private.ColorSetting.Red = 2;
    std::array<std::uint8_t, qz::kDriverDevmodeSize> bytes{};
    qz::WriteDriverDevmode(dm, bytes);
    std::array<std::uint8_t, qz::stream::kPaperInfoSize> paper{};
    // The 0xEE fill differs from both lead bytes checked below, so a call that wrote nothing
    // cannot pass.
    std::vector<std::uint8_t> buf(qc::kDownloadCommandLength, 0xEE);
    DWORD len = 0;
    // EXPECT is used because an ASSERT cannot return from a function that yields a value.
    EXPECT_EQ(special_(printer_, bytes.data(), paper.data(), epd_, qc::kSpecialColorDownload, buf.data(), 0, &len),
              qc::kDownloadCommandLength);
    EXPECT_EQ(buf[0], 0x1B);
    EXPECT_EQ(buf[1], 'W');
    return buf;
  }

  std::filesystem::path home_;
  void* module_ = nullptr;
  PFN_QuerySpecialCommand special_ = nullptr;
  HANDLE printer_ = nullptr;
  qz::EpdInfo* epd_ = nullptr;
};

TEST_F(DownloadGrid, CarriesTheComputedGrid) {
  const std::string lut = std::string(QZ_DRIVER_DIR) + "/" +
                          qz::Utf16ToUtf8(qz::GetEpdModuleName(epd_, qz::EpdColorLutModule));
  std::vector<std::uint8_t> identity(qc::kColorGridBytes);
  qz::color::MakeIdentityGrid(identity.data());
  for (BYTE base : {1, 2, 3, 4}) {
    qz::DriverDevmode dm{};
    const std::vector<std::uint8_t> cmd = Download(base, dm);
    std::vector<std::uint8_t> expected(qc::kColorGridBytes);
    ASSERT_EQ(qz::color::cm::MakeDownloadColCorTbl(lut, dm, expected.data()), 1) << "base colour " << int(base);
    // The grid follows the two lead bytes, hence the offset of 2. The second check shows that the
    // look-up record changed the grid, which a match between two identity grids would hide.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), cmd.begin() + 2)) << "base colour " << int(base);
    EXPECT_FALSE(std::equal(identity.begin(), identity.end(), cmd.begin() + 2)) << "base colour " << int(base);
  }
  // A base colour without a look-up record: the identity grid.
  qz::DriverDevmode dm{};
  const std::vector<std::uint8_t> cmd = Download(5, dm);
  EXPECT_TRUE(std::equal(identity.begin(), identity.end(), cmd.begin() + 2));
}

}  // namespace
