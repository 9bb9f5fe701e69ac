// Installing printers with qzprint: the registry entries, the driver's own
// printer data written by its initialise event, the default printer, stored
// default settings, and the refusals that keep the registry clean.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qz/codepage.h"
#include "qz/host/jobs.h"
#include "qz/host/printers.h"
#include "qzprint_runner.h"

namespace {

using qz::testing::Result;
using Printers = qz::testing::QzprintRun;

// The printer data value the interface library stores on installation, read
// through the spooler with this test's registry.
std::string UserModeDriverOf(const std::string& home, const std::u16string& printer) {
  ::setenv("QZ_HOME", home.c_str(), 1);
  HANDLE h = nullptr;
  std::string value;
  if (OpenPrinterW(printer.c_str(), &h, nullptr)) {
    DWORD type = 0;
    std::uint8_t data[256] = {};
    DWORD needed = 0;
    if (GetPrinterDataW(h, qz::spooler::kUserModeDriverValue, &type, data, sizeof data, &needed) == 0)
      value = qz::Utf16ToUtf8(reinterpret_cast<const char16_t*>(data));
    ClosePrinter(h);
  }
  ::unsetenv("QZ_HOME");
  return value;
}

TEST_F(Printers, AddListDefaultRemove) {
  Result r = Exec("printer add office --port file:" + home + "/office.prn");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(UserModeDriverOf(home, u"office"), "Qz7362um.so");
  ASSERT_EQ(Exec("printer add lab --port socket://127.0.0.1:9100").status, 0);

  r = Exec("printer list");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("* Qz7362  (built in)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  office  port file:" + home + "/office.prn"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  lab  port socket://127.0.0.1:9100"), std::string::npos) << r.out;

  ASSERT_EQ(Exec("printer default lab").status, 0);
  r = Exec("printer list");
  EXPECT_NE(r.out.find("* lab"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Qz7362  (built in)"), std::string::npos) << r.out;
  // The default printer is what settings without a name shows.
  EXPECT_NE(Exec("settings").out.find("dmDeviceName = \"lab\""), std::string::npos);

  ASSERT_EQ(Exec("printer remove lab").status, 0);
  r = Exec("printer list");
  EXPECT_EQ(r.out.find("lab"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("* Qz7362"), std::string::npos) << r.out;
  EXPECT_EQ(Exec("printer remove lab").status, 1);
  EXPECT_EQ(Exec("printer default lab").status, 1);
}

TEST_F(Printers, RefusalsLeaveNothingInstalled) {
  std::ofstream(home + "/empty.epd");  // a description file without any section
  ASSERT_EQ(Exec("printer add office").status, 0);
  struct Case {
    std::string args;
    const char* message;
  } cases[] = {
      {"add office", "already installed"},
      {"add Qz7362", "cannot be a printer name"},
      {"add ../up", "cannot be a printer name"},
      {"add x --description " + home + "/missing.epd", "no such description file"},
      {"add x --port socket://", "port 'socket://'"},
      {"add x --description " + home + "/empty.epd", "an empty file, not a printer description"},
  };
  for (const Case& c : cases) {
    const Result r = Exec("printer " + c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
  }
  EXPECT_EQ(Exec("printer add").status, 2);
  EXPECT_EQ(Exec("printer rename a b").status, 2);
  const Result list = Exec("printer list");
  EXPECT_EQ(list.out.find("  x"), std::string::npos) << list.out;
  EXPECT_FALSE(std::filesystem::exists(home + "/printers/x"));
  EXPECT_FALSE(std::filesystem::exists(home + "/printers/up"));
}

TEST_F(Printers, SavedSettingsBecomeThePrintersDefaults) {
  ASSERT_EQ(Exec("printer add office").status, 0);
  Result r = Exec("settings office --set Copies=3 --set ColorMode=4 --save");
  ASSERT_EQ(r.status, 0) << r.err;
  r = Exec("settings office");
  EXPECT_NE(r.out.find("dmCopies = 3"), std::string::npos);
  EXPECT_NE(r.out.find("ColorMode = 4"), std::string::npos);
  // Another printer and the built-in one keep theirs.
  EXPECT_NE(Exec("settings Qz7362").out.find("dmCopies = 1"), std::string::npos);

  // A rejected value changes nothing.
  r = Exec("settings office --set Copies=5000 --save");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not changed"), std::string::npos) << r.err;
  EXPECT_NE(Exec("settings office").out.find("dmCopies = 3"), std::string::npos);

  // The built-in printer keeps saved settings too.
  ASSERT_EQ(Exec("settings Qz7362 --set Copies=2 --save").status, 0);
  EXPECT_NE(Exec("settings Qz7362").out.find("dmCopies = 2"), std::string::npos);
}

}  // namespace
