// The user-mode services: files, zero-filled global memory, modules, code page
// 1252 and the per-thread last error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "qz/codepage.h"
#include "qz/win32.h"

namespace {

class Win32Files : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qz-win32-XXXXXX";
    dir = ::mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::u16string Path(const char* name) { return qz::Utf8ToUtf16(dir + "/" + name); }
  std::string dir;
};

TEST_F(Win32Files, WriteSeekReadAndClose) {
  const std::u16string path = Path("data.bin");
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(f, "hello, world", 12, &written, nullptr));
  EXPECT_EQ(written, 12u);
  ASSERT_TRUE(CloseHandle(f));

  f = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  EXPECT_EQ(SetFilePointer(f, 0, nullptr, FILE_END), 12u);
  EXPECT_EQ(SetFilePointer(f, 7, nullptr, FILE_BEGIN), 7u);
  char buf[16] = {};
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(f, buf, sizeof buf, &read, nullptr));
  EXPECT_EQ(read, 5u) << "a read at the end stops short";
  EXPECT_STREQ(buf, "world");
  EXPECT_EQ(SetFilePointer(f, -100, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  ASSERT_TRUE(CloseHandle(f));
  EXPECT_FALSE(CloseHandle(nullptr));
  EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, buf, 1, &read, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Win32Files, OpenFailuresAndAttributes) {
  SetLastError(0);
  EXPECT_EQ(CreateFileW(Path("missing").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(CreateFileW(qz::Utf8ToUtf16(dir).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE)
      << "a directory is not a file";
  EXPECT_EQ(CreateFileW(nullptr, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);

  const std::u16string path = Path("ro.dat");
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesW(path.c_str()), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(path.c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesW(Path("missing").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Win32Memory, GlobalMemoryIsZeroFilledAndFreedOnce) {
  for (UINT flags : {GMEM_FIXED, GMEM_MOVEABLE, GHND}) {
    HGLOBAL h = GlobalAlloc(flags, 4096);
    ASSERT_NE(h, nullptr);
    auto* p = static_cast<unsigned char*>(GlobalLock(h));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0) << i;
    std::memset(p, 0xAB, 4096);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
  }
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
  EXPECT_EQ(GlobalLock(nullptr), nullptr);
}

TEST(Win32Modules, LoadFindFreeAndName) {
  const std::u16string path = qz::Utf8ToUtf16(QZ_TEST_MODULE);
  HMODULE m = LoadLibraryW(path.c_str());
  ASSERT_NE(m, nullptr);
  auto* answer = reinterpret_cast<int (*)()>(GetProcAddress(m, "QzTestModuleAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(GetProcAddress(m, "NoSuchFunction"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

  // The module's own instance, found from an address inside it, and its path.
  HMODULE self = GetModuleHandleFromAddress(reinterpret_cast<const void*>(answer));
  ASSERT_NE(self, nullptr);
  WCHAR name[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(self, name, MAX_PATH);
  EXPECT_EQ(std::u16string(name, n), path);
  WCHAR small[8] = {};
  EXPECT_EQ(GetModuleFileNameW(self, small, 8), 8u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(small[7], 0) << "a cut name is still terminated";
  EXPECT_TRUE(FreeLibrary(m));

  EXPECT_EQ(LoadLibraryW(u"/nonexistent/module.so"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_GT(GetModuleFileNameW(nullptr, name, MAX_PATH), 0u) << "the main program";
}

TEST(Win32Text, CodePage1252BothWays) {
  EXPECT_EQ(GetACP(), 1252u);
  const char ansi[] = "A\x80\xE9";
  WCHAR wide[8] = {};
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, ansi, -1, nullptr, 0), 4) << "size with the NUL";
  ASSERT_EQ(MultiByteToWideChar(1252, 0, ansi, -1, wide, 8), 4);
  EXPECT_EQ(std::u16string(wide), u"A\u20AC\u00E9");
  EXPECT_EQ(MultiByteToWideChar(1252, 0, ansi, 3, wide, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(MultiByteToWideChar(437, 0, ansi, 3, wide, 8), 0) << "other code pages are not there";

  char out[8] = {};
  BOOL usedDefault = FALSE;
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u20AC\u4E00x", 3, out, 8, nullptr, &usedDefault), 3);
  EXPECT_EQ(std::string(out, 3), "\x80?x");
  EXPECT_TRUE(usedDefault);
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9", 1, out, 8, nullptr, nullptr), 2);
  EXPECT_EQ(std::string(out, 2), "\xC3\xA9");
}

TEST(Win32Errors, LastErrorBelongsToTheThread) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  DWORD seen = 1;
  std::thread([&] {
    seen = GetLastError();
    SetLastError(ERROR_ACCESS_DENIED);
  }).join();
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
