// The printer registry: the built-in default printer, installed printers, the
// caller's-buffer protocol of GetPrinterW and GetPrinterDriverW, stored
// settings, and printer data values.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "qz/codepage.h"
#include "qz/host/jobs.h"
#include "qz/host/printers.h"

namespace {

using qz::spooler::InstallPrinter;

// Gives each test its own registry by pointing QZ_HOME at a new temporary directory before any
// spooler call. Nothing is installed at the start, so a test that needs a named printer installs
// it first, with `description` as its description file.
class Spooler : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
    // array.
    char pattern[] = "/tmp/qz-spool-XXXXXX";
    home = ::mkdtemp(pattern);
    ::setenv("QZ_HOME", home.c_str(), 1);
    description = home + "/office.epd";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before a test installs it.
    std::ofstream(description) << "Module:\r\nEnd:\r\n";
  }
  void TearDown() override { std::filesystem::remove_all(home); }

  // Folds a failed open into nullptr. The reason stays in GetLastError for the caller to read.
  HANDLE Open(const char16_t* name) {
    HANDLE h = nullptr;
    return OpenPrinterW(name, &h, nullptr) ? h : nullptr;
  }
  // Runs the two-call protocol: the call without a buffer must fail and report the size, and the
  // second call fills a buffer of exactly that size. The whole buffer is returned because the
  // pointers in the PRINTER_INFO_2W at its front are read afterwards, so callers keep it alive
  // while they use them.
  std::vector<std::uint8_t> Level2(HANDLE h) {
    DWORD needed = 0;
    EXPECT_FALSE(GetPrinterW(h, 2, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<std::uint8_t> buffer(needed);
    EXPECT_TRUE(GetPrinterW(h, 2, buffer.data(), needed, &needed));
    return buffer;
  }
  // Returns the description file of the driver, or an empty string when the second call fails. The
  // path is copied into the result before the local buffer goes away.
  std::u16string DataFile(HANDLE h) {
    DWORD needed = 0;
    GetPrinterDriverW(h, nullptr, 2, nullptr, 0, &needed);
    std::vector<std::uint8_t> buffer(needed);
    if (!GetPrinterDriverW(h, nullptr, 2, buffer.data(), needed, &needed)) return {};
    DRIVER_INFO_2W info;
    std::memcpy(&info, buffer.data(), sizeof info);
    return info.pDataFile;
  }

  std::string home;
  std::string description;
};

TEST_F(Spooler, BuiltinPrinterWhileNoneIsInstalled) {
  const std::u16string builtin = qz::Utf8ToUtf16(std::string(QZ_DRIVER_DIR) + "/Qz7362.epd");
  // The cast gives the list a single element type; a bare nullptr beside string literals would not
  // deduce one.
  for (const char16_t* name : {static_cast<const char16_t*>(nullptr), u"", u"Qz7362", u"anything"}) {
    HANDLE h = Open(name);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(DataFile(h), builtin);
    // The handle reports the built-in's own name and not the one asked for: opening "anything"
    // still yields "Qz7362".
    EXPECT_EQ(std::u16string(qz::spooler::PrinterName(h)), u"Qz7362");
    EXPECT_EQ(std::u16string(qz::spooler::PrinterDataFileName(h)), builtin);
    EXPECT_TRUE(ClosePrinter(h));
  }
}

TEST_F(Spooler, InstallListDefaultAndRemove) {
  ASSERT_EQ(InstallPrinter(u"office", qz::Utf8ToUtf16(description), u"socket://host:9100"), ERROR_SUCCESS);
  ASSERT_EQ(InstallPrinter(u"lab", qz::Utf8ToUtf16(description), u"FILE:"), ERROR_SUCCESS);
  // A description file that does not exist is refused, and the list below shows that "ghost" left
  // no entry behind.
  EXPECT_EQ(InstallPrinter(u"ghost", u"/nonexistent.epd", u"FILE:"), ERROR_FILE_NOT_FOUND);
  // The list comes back as lab, office although office was installed first.
  EXPECT_EQ(qz::spooler::ListPrinters(), (std::vector<std::u16string>{u"lab", u"office"}));

  HANDLE h = Open(u"office");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(DataFile(h), qz::Utf8ToUtf16(description));
  const auto info2 = Level2(h);
  PRINTER_INFO_2W info;
  std::memcpy(&info, info2.data(), sizeof info);
  EXPECT_EQ(std::u16string(info.pPrinterName), u"office");
  EXPECT_EQ(std::u16string(info.pPortName), u"socket://host:9100");
  // No settings have been stored for office, which level 2 reports as a null pDevMode.
  EXPECT_EQ(info.pDevMode, nullptr);
  ClosePrinter(h);

  // Clears the thread's error so that the code read below can only come from the failing open.
  SetLastError(0);
  EXPECT_EQ(Open(u"unknown"), nullptr) << "other printers are installed";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);

  // A null name asks for the default. Installing printers does not choose one, so this still
  // reaches the built-in until SetDefaultPrinterName is called.
  HANDLE def = Open(nullptr);
  EXPECT_EQ(std::u16string(qz::spooler::PrinterName(def)), u"Qz7362") << "no default chosen yet";
  ClosePrinter(def);
  ASSERT_EQ(qz::spooler::SetDefaultPrinterName(u"lab"), ERROR_SUCCESS);
  EXPECT_EQ(qz::spooler::GetDefaultPrinterName(), u"lab");
  def = Open(nullptr);
  EXPECT_EQ(std::u16string(qz::spooler::PrinterName(def)), u"lab");
  ClosePrinter(def);

  // Removing the default printer also clears the choice, so no default is left naming a printer
  // that is gone.
  EXPECT_EQ(qz::spooler::RemovePrinter(u"lab"), ERROR_SUCCESS);
  EXPECT_EQ(qz::spooler::GetDefaultPrinterName(), u"");
  EXPECT_EQ(qz::spooler::RemovePrinter(u"lab"), ERROR_INVALID_PRINTER_NAME);
  EXPECT_EQ(qz::spooler::ListPrinters(), (std::vector<std::u16string>{u"office"}));
}

TEST_F(Spooler, NamesThatCouldLeaveTheRegistryAreRefused) {
  // Covers the empty name, the two dot names, names with a slash, one of 64 characters and one
  // with a control character.
  for (const std::u16string& name : {std::u16string(), std::u16string(u"."), std::u16string(u".."),
                                     std::u16string(u"a/b"), std::u16string(u"../x"), std::u16string(64, u'n'),
                                     std::u16string(u"tab\there")}) {
    // The same bad name gives a different code from each function: installing reports a bad
    // parameter, storing settings a bad printer name.
    EXPECT_EQ(InstallPrinter(name, qz::Utf8ToUtf16(description), u"FILE:"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(qz::spooler::StoreDefaultSettings(name, std::vector<std::uint8_t>(4)), ERROR_INVALID_PRINTER_NAME);
  }
  EXPECT_TRUE(qz::spooler::ListPrinters().empty());
  // If "../x" were joined to a directory directly under home, it would land here.
  EXPECT_FALSE(std::filesystem::exists(home + "/x"));
}

TEST_F(Spooler, BufferProtocolAndStoredSettings) {
  HANDLE h = Open(u"Qz7362");
  DWORD needed = 0;
  EXPECT_FALSE(GetPrinterDriverW(h, nullptr, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  std::vector<std::uint8_t> buffer(needed);
  // One byte too few must fail just like no buffer. The call writes `needed` again, and the next
  // line relies on that value.
  EXPECT_FALSE(GetPrinterDriverW(h, nullptr, 2, buffer.data(), needed - 1, &needed));
  ASSERT_TRUE(GetPrinterDriverW(h, nullptr, 2, buffer.data(), needed, &needed));
  DRIVER_INFO_2W driver;
  std::memcpy(&driver, buffer.data(), sizeof driver);
  for (const char16_t* s : {driver.pName, driver.pDriverPath, driver.pDataFile, driver.pConfigFile}) {
    // The structure holds pointers, so each is checked against the half-open range of the buffer.
    // A string kept elsewhere could go away while the caller still holds the structure.
    const auto* at = reinterpret_cast<const std::uint8_t*>(s);
    EXPECT_TRUE(at >= buffer.data() && at < buffer.data() + needed) << "strings lie inside the caller's buffer";
  }
  // The buffer is large enough for level 2, so this failure is about the level and not the size.
  EXPECT_FALSE(GetPrinterDriverW(h, nullptr, 3, buffer.data(), needed, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);

  // A stored record comes back with its own length, however short.
  const std::vector<std::uint8_t> shortRecord = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_EQ(qz::spooler::StoreDefaultSettings(u"Qz7362", shortRecord), ERROR_SUCCESS);
  auto info2 = Level2(h);
  PRINTER_INFO_2W info;
  std::memcpy(&info, info2.data(), sizeof info);
  ASSERT_NE(info.pDevMode, nullptr);
  EXPECT_EQ(info.cbDevMode, 10u);
  EXPECT_EQ(std::vector<std::uint8_t>(info.pDevMode, info.pDevMode + info.cbDevMode), shortRecord);
  // Storing an empty record takes the settings away, and level 2 goes back to a null pDevMode.
  ASSERT_EQ(qz::spooler::StoreDefaultSettings(u"Qz7362", {}), ERROR_SUCCESS);
  // Assigning the new buffer gives up the old one, so `info` is copied again before its pointers
  // are used.
  info2 = Level2(h);
  std::memcpy(&info, info2.data(), sizeof info);
  EXPECT_EQ(info.pDevMode, nullptr);
  ClosePrinter(h);
}

TEST_F(Spooler, PrinterDataValuesPersistPerPrinter) {
  ASSERT_EQ(InstallPrinter(u"office", qz::Utf8ToUtf16(description), u"FILE:"), ERROR_SUCCESS);
  HANDLE a = Open(u"office");
  const char16_t value[] = u"Qz7362um.so";
  // The length is in bytes and leaves out the terminator: 11 characters and a null take 24 bytes,
  // so 22 are stored.
  ASSERT_EQ(SetPrinterDataW(a, u"SPLUserModePrinterDriver", REG_SZ, reinterpret_cast<const std::uint8_t*>(value),
                            sizeof value - 2),
            ERROR_SUCCESS);
  ClosePrinter(a);

  // Reading through a second handle, after the first is closed, shows that the value belongs to
  // the printer and not to the handle.
  HANDLE b = Open(u"office");
  DWORD type = 0;
  DWORD needed = 0;
  // Printer data functions return their error directly, and a short buffer is ERROR_MORE_DATA
  // here, not ERROR_INSUFFICIENT_BUFFER. The size comes back as the 22 bytes stored, with no
  // terminator added.
  EXPECT_EQ(GetPrinterDataW(b, u"SPLUserModePrinterDriver", &type, nullptr, 0, &needed), ERROR_MORE_DATA);
  EXPECT_EQ(needed, sizeof value - 2);
  std::vector<std::uint8_t> data(needed);
  ASSERT_EQ(GetPrinterDataW(b, u"SPLUserModePrinterDriver", &type, data.data(), needed, &needed), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(std::memcmp(data.data(), value, needed), 0);
  EXPECT_EQ(GetPrinterDataW(b, u"Absent", &type, data.data(), needed, &needed), ERROR_FILE_NOT_FOUND);
  ClosePrinter(b);

  HANDLE builtin = Open(u"Qz7362");
  // The value set on office must not show up on another printer.
  EXPECT_EQ(GetPrinterDataW(builtin, u"SPLUserModePrinterDriver", &type, nullptr, 0, &needed), ERROR_FILE_NOT_FOUND);
  ClosePrinter(builtin);
  EXPECT_EQ(GetPrinterDataW(nullptr, u"x", &type, nullptr, 0, &needed), ERROR_INVALID_HANDLE);
}

}  // namespace
