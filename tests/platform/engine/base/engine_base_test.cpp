// The graphics engine's base services: mapped files, loadable images, pool
// memory, the code page, and the printer behind a device.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "qz/codepage.h"
#include "qz/engine_base.h"
#include "qz/host/jobs.h"
#include "qz/host/printers.h"

namespace {

class EngineBase : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qz-eng-XXXXXX";
    dir = ::mkdtemp(pattern);
    ::setenv("QZ_HOME", dir.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::u16string Write(const char* name, const std::string& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    return qz::Utf8ToUtf16(dir + "/" + name);
  }
  std::string dir;
};

TEST_F(EngineBase, MappedModules) {
  std::u16string path = Write("text.epd", "Module:\r\nEnd:\r\n");
  HANDLE m = EngLoadModule(path.data());
  ASSERT_NE(m, nullptr);
  ULONG size = 0;
  const void* view = EngMapModule(m, &size);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(size, 15u);
  EXPECT_EQ(std::memcmp(view, "Module:\r\nEnd:\r\n", 15), 0);
  EngFreeModule(m);

  std::u16string empty = Write("empty", "");
  m = EngLoadModule(empty.data());
  ASSERT_NE(m, nullptr);
  EXPECT_NE(EngMapModule(m, &size), nullptr);
  EXPECT_EQ(size, 0u);
  EngFreeModule(m);

  std::u16string missing = qz::Utf8ToUtf16(dir + "/missing");
  EXPECT_EQ(EngLoadModule(missing.data()), nullptr);
  std::u16string directory = qz::Utf8ToUtf16(dir);
  EXPECT_EQ(EngLoadModule(directory.data()), nullptr);
  EXPECT_EQ(EngMapModule(nullptr, &size), nullptr);
}

TEST_F(EngineBase, PoolMemoryIsZeroFilledWhenAsked) {
  constexpr ULONG kTag = 'G' << 24 | 'M' << 16 | 'E' << 8 | 'M';
  auto* p = static_cast<unsigned char*>(EngAllocMem(FL_ZERO_MEMORY, 1000, kTag));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], 0);
  EXPECT_EQ(EngMemTag(p), kTag);
  EngFreeMem(p);
  EngFreeMem(nullptr);
}

TEST_F(EngineBase, CodePageConversion) {
  USHORT oem = 0;
  USHORT ansi = 0;
  EngGetCurrentCodePage(&oem, &ansi);
  EXPECT_EQ(ansi, 1252);
  WCHAR wide[4] = {u'#', u'#', u'#', u'#'};
  char text[] = "\x80" "abc";
  EXPECT_EQ(EngMultiByteToWideChar(ansi, wide, 6, text, 4), 6) << "cut to the destination";
  EXPECT_EQ(std::u16string(wide, 4), u"\u20ACab#");
  EXPECT_EQ(EngMultiByteToWideChar(437, wide, 8, text, 4), -1);
}

TEST_F(EngineBase, PrinterBehindADevice) {
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(nullptr, &printer, nullptr));
  HDEV device = EngCreateDeviceForPrinter(printer);
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->hPrinter, printer);
  EXPECT_EQ(std::u16string(EngGetPrinterDataFileName(device)),
            qz::Utf8ToUtf16(std::string(QZ_DRIVER_DIR) + "/Qz7362.epd"));
  DWORD needed = 0;
  EXPECT_FALSE(EngGetPrinter(printer, 2, nullptr, 0, &needed));
  EXPECT_GE(needed, sizeof(PRINTER_INFO_2W));
  EXPECT_EQ(EngGetPrinterDataFileName(nullptr), nullptr);
  EngDeleteDeviceForPrinter(device);
  ClosePrinter(printer);
}

#ifdef QZ_TEST_MODULE
TEST_F(EngineBase, LoadableImages) {
  std::u16string path = qz::Utf8ToUtf16(QZ_TEST_MODULE);
  HANDLE image = EngLoadImage(path.data());
  ASSERT_NE(image, nullptr);
  auto* answer = reinterpret_cast<int (*)()>(EngFindImageProcAddress(image, const_cast<char*>("QzTestModuleAnswer")));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(EngFindImageProcAddress(image, const_cast<char*>("Missing")), nullptr);
  EngUnloadImage(image);
  std::u16string missing = u"/nonexistent.so";
  EXPECT_EQ(EngLoadImage(missing.data()), nullptr);
}
#endif

}  // namespace
