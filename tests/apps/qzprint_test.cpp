// qzprint run as a program, on the built-in default printer of the build and
// on a scratch printer registry.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "qz/wire.h"
#include "qzprint_runner.h"

namespace {

using qz::testing::Result;
using Qzprint = qz::testing::QzprintRun;

// With no operand describe reports the built-in printer, and with one it reads that file. The
// statuses checked here separate the kinds of failure: 0 for success, 1 for a file that can't be
// found, 2 for a wrong command line such as two operands.
TEST_F(Qzprint, DescribeTheDefaultPrinterAndAFile) {
  Result r = Exec("describe");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* expected : {"RenderingModule         Qz7370ra.so", "PaperSize (17)", "Copies        1 .. 999",
                               "Resolution              -3", "    290   3290   4830"})
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected;

  // The smallest data file: it names a module but no paper sizes, so the listing must still
  // succeed and show a count of 0. Its lines end in CR LF.
  std::ofstream(home + "/mini.epd") << "Module:\r\nRenderingModule Other.so\r\nEnd:\r\n";
  r = Exec("describe " + home + "/mini.epd");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Other.so"), std::string::npos);
  EXPECT_NE(r.out.find("PaperSize (0)"), std::string::npos);

  r = Exec("describe " + home + "/missing.epd");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing.epd: no such file"), std::string::npos) << r.err;
  EXPECT_EQ(Exec("describe a b").status, 2);
}

TEST_F(Qzprint, SettingsPrintsTheDefaultsAndWritesTheRecord) {
  // The --set values are laid over the printer's defaults, so dmPaperSize and the halftone values
  // appear in the listing without being set here.
  Result r = Exec("settings --set Copies=3 --set Watermark.Text=DRAFT --set ColorMode=4 --out " + home + "/dm.bin");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* expected : {"dmCopies = 3", "dmPaperSize = 9", "ColorMode = 4", "Watermark.Text = \"DRAFT\"",
                               "Signature = 0x434b534d", "HalftoneInfo.ColorInfo.AlignmentWhite.Y = 10000"})
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected;
  std::ifstream in(home + "/dm.bin", std::ios::binary);
  const std::string record((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // An assertion rather than an expectation, because the reads below go up to byte 1267. The
  // signature at 1264 fills the last four bytes of the record.
  ASSERT_EQ(record.size(), 1268u);
  const auto* b = reinterpret_cast<const std::uint8_t*>(record.data());
  EXPECT_EQ(qz::wire::GetI16(b + 86), 3);
  EXPECT_EQ(b[1148], 4);
  EXPECT_EQ(qz::wire::GetU32(b + 1264), 0x434B534Du);
}

TEST_F(Qzprint, DroppedAndUnknownValuesAreReported) {
  struct Case {
    const char* args;
    const char* message;
  };
  // Values fail at different stages. 70000 doesn't fit the 16-bit dmCopies at all, while 1000 fits
  // but lies beyond the printer's 1..999 and is reported as dropped. The alias Copies is reported
  // under its field name dmCopies.
  const Case cases[] = {
      {"--set Copies=1000", "dmCopies=1000 was dropped: outside the Copies range 1..999"},
      {"--set dmPaperSize=3", "dmPaperSize=3 was dropped"},
      {"--set ColorMode=5", "ColorMode=5 was dropped"},
      {"--set Colour=1", "unknown field 'Colour'"},
      {"--set dmCopies", "expected FIELD=VALUE"},
      {"--set dmCopies=70000", "dmCopies=70000: outside"},
      {"--set PaperChangeMessage=TOOLONG", "text longer than 5 characters"},
      {"--set dmCopies=two", "not a number"},
  };
  for (const Case& c : cases) {
    Result r = Exec(std::string("settings ") + c.args + " --out " + home + "/never.bin");
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    // A refused value must stop the program before it creates the output file, so no record
    // lacking the requested setting is left behind.
    EXPECT_FALSE(std::filesystem::exists(home + "/never.bin")) << c.args;
  }
  // Monochrome with its colour mode is accepted as a pair.
  EXPECT_EQ(Exec("settings --set Color=1 --set ColorMode=5").status, 0);
  EXPECT_EQ(Exec("settings --bogus").status, 2);
}

TEST_F(Qzprint, SettingsOfANamedPrinter) {
  // An unknown name is an error, also when no printer is installed (a
  // misspelt name never falls back to the built-in printer).
  Result none = Exec("settings --printer nowhere");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("no printer is installed"), std::string::npos) << none.err;
  // An installed printer is a directory under QZ_HOME/printers bearing its name, whose datafile
  // holds the path of the driver data file.
  std::filesystem::create_directories(home + "/printers/office");
  std::ofstream(home + "/printers/office/datafile") << QZ_DRIVER_DIR "/Qz7362.epd\n";
  Result r = Exec("settings --printer office");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("dmDeviceName = \"office\""), std::string::npos);
  // The same unknown name as before, but now the message must list the installed printers.
  r = Exec("settings --printer nowhere");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("not installed (installed: office"), std::string::npos) << r.err;
}

}  // namespace
