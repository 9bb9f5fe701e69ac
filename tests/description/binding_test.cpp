// The two platform bindings over real files: the user-mode one finds the
// description through the spooler and data files beside it; the kernel-mode
// one maps the description through the graphics device and reads no data files.
#include <gtest/gtest.h>

#include <filesystem>

#include "epd_test_util.h"
#include "qz/epd_platform.h"
#include "qz/settings.h"
#include "qz/win32.h"
#include "qz/host/jobs.h"
#include "qz/host/printers.h"
#include "temp_home.h"

#ifdef QZ_KERNEL_BINDING
#include "qz/engine_base.h"
#endif

namespace {

using qztest::EpdPtr;

#ifndef QZ_KERNEL_BINDING

std::u16string DriverPath(const char* name) { return qz::Utf8ToUtf16(std::string(QZ_DRIVER_DIR) + "/" + name); }

TEST(UserModeBinding, DescriptionAndDataFilesBesideIt) {
  qztest::TempHome home;
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(nullptr, &printer, nullptr));
  WCHAR path[MAX_PATH];
  ASSERT_TRUE(qz::CreateFileName(printer, path, u"Qz7362wm.dat"));
  EXPECT_EQ(std::u16string(path), DriverPath("Qz7362wm.dat"));
  for (const char16_t* bad : {u"../Qz7362wm.dat", u"sub/file", u"..", u".", u""})
    EXPECT_FALSE(qz::CreateFileName(printer, path, bad)) << qz::Utf16ToUtf8(bad);
  EXPECT_FALSE(qz::CreateFileName(printer, path, std::u16string(300, u'a').c_str())) << "longer than a path";

  // A printer name longer than the field is cut to 31 units.
  EpdPtr epd(qz::CreateEpdInfo(printer, std::u16string(40, u'p').c_str(), qz::EPD_ALL));
  ASSERT_TRUE(epd);
  EXPECT_EQ(qztest::Utf8(epd->PrinterName), std::string(31, 'p'));
  EXPECT_EQ(epd->Printer, printer);
  EXPECT_EQ(qz::CountListItems(epd->PaperSize), 17u);
  ClosePrinter(printer);
}

TEST(UserModeBinding, MissingDescriptionGivesNoRecord) {
  qztest::TempHome home;
  const std::string description = home.Write("gone.epd", "Module:\r\nEnd:\r\n");
  ASSERT_EQ(qz::spooler::InstallPrinter(u"gone", qz::Utf8ToUtf16(description), u"FILE:"), ERROR_SUCCESS);
  std::filesystem::remove(description);
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"gone", &printer, nullptr));
  EXPECT_EQ(qz::CreateEpdInfo(printer, nullptr, qz::EPD_ALL), nullptr);
  ClosePrinter(printer);
}

#ifdef QZ_TEST_MODULE
TEST(UserModeBinding, ModulesLoadFromTheCallersDirectory) {
  // A library loads a module of its own directory: here the test module loads
  // itself again by its file name.
  const std::string modulePath = QZ_TEST_MODULE;
  const std::u16string fileName = qz::Utf8ToUtf16(modulePath.substr(modulePath.rfind('/') + 1));
  HMODULE loaded = LoadLibraryW(qz::Utf8ToUtf16(modulePath).c_str());
  ASSERT_NE(loaded, nullptr);
  HMODULE self = GetModuleHandleFromAddress(GetProcAddress(loaded, "QzTestModuleAnswer"));
  ASSERT_NE(self, nullptr);
  HANDLE module = nullptr;
  ASSERT_TRUE(qz::LoadVelmarModule(self, &module, fileName.c_str()));
  ASSERT_NE(module, nullptr);
  EXPECT_NE(GetProcAddress(static_cast<HMODULE>(module), "QzTestModuleAnswer"), nullptr);
  HANDLE kept = module;
  EXPECT_TRUE(qz::LoadVelmarModule(self, &module, u"Other.so"));
  EXPECT_EQ(module, kept) << "a handle already set is kept";
  FreeLibrary(static_cast<HMODULE>(module));

  HANDLE missing = nullptr;
  EXPECT_TRUE(qz::LoadVelmarModule(self, &missing, u"NoSuchModule.so"));
  EXPECT_EQ(missing, nullptr);
  EXPECT_FALSE(qz::LoadVelmarModule(self, &missing, (u"../test-modules/" + fileName).c_str()));
  FreeLibrary(loaded);
}

#endif  // QZ_TEST_MODULE

#else

TEST(KernelModeBinding, DescriptionThroughTheDeviceAndNoDataFiles) {
  qztest::TempHome home;
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(nullptr, &printer, nullptr));
  HDEV device = EngCreateDeviceForPrinter(printer);
  EpdPtr epd(qz::CreateEpdInfo(device, u"kernel", qz::EPD_ALL));
  ASSERT_TRUE(epd);
  EXPECT_EQ(epd->Printer, static_cast<HANDLE>(device));
  EXPECT_EQ(qz::CountListItems(epd->PaperSize), 17u);
  EXPECT_EQ(qztest::Utf8(epd->Module[qz::EpdRenderingModule - 2]), "Qz7370ra.so");

  epd->Printer = printer;  // as the kernel driver does
  qz::DriverDevmode dm;
  ASSERT_TRUE(qz::SetDefaultDEVMODE(&dm, epd.get(), qz::kDefaultsFromPrinter));
  EXPECT_EQ(dm.Public.dmPaperSize, 9);
  EXPECT_EQ(dm.Private.Watermark.Text[0], 0) << "no data file is read in kernel mode";
  EXPECT_EQ(dm.Private.WatermarkNumber, 0);
  EXPECT_EQ(dm.Private.ColorSetting.Number, 3);
  EXPECT_EQ(dm.Private.ColorSetting.Name[0], 0);
  EXPECT_EQ(dm.Private.CustomColorMode, 255);
  EXPECT_EQ(dm.Private.UserColorSetting.Number, 0);

  // The stored default through EngGetPrinter.
  dm.Public.dmCopies = 9;
  std::vector<std::uint8_t> bytes(qz::kDriverDevmodeSize);
  qz::WriteDriverDevmode(dm, std::span<std::uint8_t, qz::kDriverDevmodeSize>(bytes.data(), bytes.size()));
  ASSERT_EQ(qz::spooler::StoreDefaultSettings(u"Qz7362", bytes), ERROR_SUCCESS);
  qz::DriverDevmode stored;
  ASSERT_TRUE(qz::SetDefaultDEVMODE(&stored, epd.get(), qz::kDefaultsFromPrinter));
  EXPECT_EQ(stored.Public.dmCopies, 9);

  EngDeleteDeviceForPrinter(device);
  ClosePrinter(printer);
}

#ifdef QZ_TEST_MODULE
TEST(KernelModeBinding, ModulesLoadBesideThePrinterDataFile) {
  qztest::TempHome home;
  // A printer whose description lies beside a copy of a shared library.
  const std::string description = home.Write("p/Qz7362.epd", qztest::ReadAll(std::string(QZ_DRIVER_DIR) + "/Qz7362.epd"));
  std::filesystem::copy_file(QZ_TEST_MODULE, home.dir() + "/p/Module.so");
  ASSERT_EQ(qz::spooler::InstallPrinter(u"p", qz::Utf8ToUtf16(description), u"FILE:"), ERROR_SUCCESS);
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"p", &printer, nullptr));
  HDEV device = EngCreateDeviceForPrinter(printer);
  HANDLE image = nullptr;
  ASSERT_TRUE(qz::LoadVelmarModule(device, &image, u"Module.so"));
  ASSERT_NE(image, nullptr);
  EXPECT_NE(EngFindImageProcAddress(image, const_cast<char*>("QzTestModuleAnswer")), nullptr);
  EngUnloadImage(image);
  HANDLE missing = nullptr;
  EXPECT_TRUE(qz::LoadVelmarModule(device, &missing, u"Absent.so"));
  EXPECT_EQ(missing, nullptr);
  EXPECT_FALSE(qz::LoadVelmarModule(device, &missing, u"../p/Module.so"));
  EngDeleteDeviceForPrinter(device);
  ClosePrinter(printer);
}

#endif  // QZ_TEST_MODULE

#endif

}  // namespace
