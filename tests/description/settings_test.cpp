// The settings record functions: defaults from the description and the data
// files, the printer's stored default, validation of records handed in from
// outside (short ones included), colour mode reconciliation and conversion
// between record versions.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "epd_test_util.h"
#include "qz/settings.h"
#include "qz/win32.h"
#include "qz/host/jobs.h"
#include "qz/host/printers.h"
#include "qz/wire.h"
#include "temp_home.h"

namespace {

using qz::DriverDevmode;
using qztest::EpdPtr;

std::string DriverFile(const char* name) { return qztest::ReadAll(std::string(QZ_DRIVER_DIR) + "/" + name); }

EpdPtr DefaultDescription() { return qztest::Parse(DriverFile("Qz7362.epd")); }

std::vector<std::uint8_t> Bytes(const DriverDevmode& dm) {
  std::vector<std::uint8_t> b(qz::kDriverDevmodeSize);
  qz::WriteDriverDevmode(dm, std::span<std::uint8_t, qz::kDriverDevmodeSize>(b.data(), b.size()));
  return b;
}

DriverDevmode Defaults(const qz::EpdInfo* epd) {
  DriverDevmode dm;
  qz::SetDefaultDEVMODE(&dm, epd, qz::kDefaultsFromDescription);
  return dm;
}

class SettingsTest : public ::testing::Test {
 protected:
  qztest::TempHome home;  // the default printer is the built-in one over QZ_DRIVER_DIR
};

TEST_F(SettingsTest, DefaultsFromTheDescriptionAndTheDataFiles) {
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(nullptr, &printer, nullptr));
  EpdPtr epd(qz::CreateEpdInfo(printer, u"Office printer", qz::EPD_ALL));
  ASSERT_TRUE(epd);
  DriverDevmode dm;
  ASSERT_TRUE(qz::SetDefaultDEVMODE(&dm, epd.get(), qz::kDefaultsFromPrinter));  // nothing stored: description

  const auto& pub = dm.Public;
  EXPECT_EQ(qztest::Utf8(pub.dmDeviceName), "Office printer");
  EXPECT_EQ(pub.dmSpecVersion, 0x401);
  EXPECT_EQ(pub.dmDriverVersion, 0x400);
  EXPECT_EQ(pub.dmSize, 220);
  EXPECT_EQ(pub.dmDriverExtra, 1048);
  EXPECT_EQ(pub.dmFields, 0x1B0Fu);
  EXPECT_EQ(pub.dmPaperSize, 9);
  EXPECT_EQ(pub.dmPaperWidth, 2100);
  EXPECT_EQ(pub.dmPaperLength, 2970);
  EXPECT_EQ(pub.dmScale, 100);
  EXPECT_EQ(pub.dmTTOption, 1);
  EXPECT_EQ(pub.dmColor, 2);
  EXPECT_EQ(pub.dmDefaultSource, 7);

  const auto& pv = dm.Private;
  EXPECT_EQ(pv.Signature, qz::kMskcSignature);
  EXPECT_EQ(pv.EndSignature, qz::kMskcSignature);
  EXPECT_EQ(pv.PrintPaper, 290);
  EXPECT_EQ(pv.Resolution, -3);
  EXPECT_EQ(pv.ColorMode, 2);
  EXPECT_EQ(pv.Stamp, 0);
  EXPECT_EQ(pv.DuplexWarning, 1);
  EXPECT_EQ(pv.HalftoneInfo.ColorInfo.AlignmentWhite.Y, 10000);
  EXPECT_EQ(pv.HalftoneInfo.ColorInfo.MagentaInYellowDye, 248);
  // Watermark: the first record of the watermark data file.
  EXPECT_EQ(qztest::Utf8(pv.Watermark.Text), "CONFIDENTIAL");
  EXPECT_EQ(pv.WatermarkNumber, pv.Watermark.Number);
  // Colour: record 3 of the custom colour data file, the user's own from record 16.
  EXPECT_EQ(pv.ColorSetting.Number, 3);
  EXPECT_EQ(qztest::Utf8(pv.ColorSetting.Name), "Standard");
  EXPECT_EQ(pv.CustomColorMode, 255);
  EXPECT_EQ(qztest::Utf8(pv.StandardColorSetting.Name), "Standard");
  EXPECT_EQ(pv.UserColorSetting.Number, 255);
  EXPECT_EQ(qztest::Utf8(pv.UserColorSetting.Name), "User setting");
  ClosePrinter(printer);
}

TEST_F(SettingsTest, DescriptionStampAndCustomColourModeDoNotReachTheDefaults) {
  std::string text = DriverFile("Qz7362.epd");
  // Later lines of a section overwrite earlier ones: add the values last.
  text.insert(text.find("End:", text.find("Default:\r\n")), "Stamp 1\r\nStampText 4\r\nCustomColorMode 7\r\n");
  auto epd = qztest::Parse(text);
  ASSERT_TRUE(epd);
  ASSERT_EQ(epd->Defaults.Stamp, 1);
  const DriverDevmode dm = Defaults(epd.get());
  EXPECT_EQ(dm.Private.Stamp, 0);
  EXPECT_EQ(dm.Private.StampText, 0);
  EXPECT_EQ(dm.Private.CustomColorMode, 255);
}

TEST_F(SettingsTest, StoredDefaultIsUsedWhenWholeAndIgnoredWhenShort) {
  const std::string description = home.Write("office/Qz7362.epd", DriverFile("Qz7362.epd"));
  ASSERT_EQ(qz::spooler::InstallPrinter(u"office", qz::Utf8ToUtf16(description), u"FILE:"), ERROR_SUCCESS);
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"office", &printer, nullptr));
  EpdPtr epd(qz::CreateEpdInfo(printer, u"office", qz::EPD_ALL));
  ASSERT_TRUE(epd);

  DriverDevmode stored = Defaults(epd.get());
  stored.Public.dmCopies = 5;
  std::vector<std::uint8_t> bytes = Bytes(stored);
  ASSERT_EQ(qz::spooler::StoreDefaultSettings(u"office", bytes), ERROR_SUCCESS);
  DriverDevmode dm;
  ASSERT_TRUE(qz::SetDefaultDEVMODE(&dm, epd.get(), qz::kDefaultsFromPrinter));
  EXPECT_EQ(dm.Public.dmCopies, 5);
  ASSERT_TRUE(qz::SetDefaultDEVMODE(&dm, epd.get(), qz::kDefaultsFromDescription));
  EXPECT_EQ(dm.Public.dmCopies, 1);

  // A stored record shorter than 1268 bytes is not a default; the description's is used.
  bytes.resize(600);
  ASSERT_EQ(qz::spooler::StoreDefaultSettings(u"office", bytes), ERROR_SUCCESS);
  EXPECT_FALSE(qz::GetPrinterInfoLevel2(printer, &dm));
  ASSERT_TRUE(qz::SetDefaultDEVMODE(&dm, epd.get(), qz::kDefaultsFromPrinter));
  EXPECT_EQ(dm.Public.dmCopies, 1);
  EXPECT_EQ(dm.Private.Signature, qz::kMskcSignature);
  ClosePrinter(printer);
}

TEST_F(SettingsTest, MissingDataFilesLeaveTheirRecordsZero) {
  const std::string description = home.Write("bare/Qz7362.epd", DriverFile("Qz7362.epd"));
  ASSERT_EQ(qz::spooler::InstallPrinter(u"bare", qz::Utf8ToUtf16(description), u"FILE:"), ERROR_SUCCESS);
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"bare", &printer, nullptr));
  EpdPtr epd(qz::CreateEpdInfo(printer, nullptr, qz::EPD_ALL));
  ASSERT_TRUE(epd);
  const DriverDevmode dm = Defaults(epd.get());
  EXPECT_EQ(dm.Private.Watermark.Text[0], 0);
  EXPECT_EQ(dm.Private.ColorSetting.Number, 3);
  EXPECT_EQ(dm.Private.ColorSetting.Name[0], 0);
  EXPECT_EQ(dm.Private.UserColorSetting.Number, 0);
  EXPECT_EQ(dm.Private.CustomColorMode, 255);
  ClosePrinter(printer);
}

// --- Validation ----------------------------------------------------------------

struct PublicCase {
  const char* what;
  std::function<void(DriverDevmode&)> input;    // changes to the defaults handed in
  std::function<void(DriverDevmode&)> current;  // changes to the record before validation
  std::function<bool(const DriverDevmode&)> expect;
};

TEST(ValidateSetDevmode, PublicMembersAreTakenOnlyWhenAllowed) {
  auto epd = DefaultDescription();
  ASSERT_TRUE(epd);
  auto none = [](DriverDevmode&) {};
  const PublicCase cases[] = {
      {"orientation 2", [](DriverDevmode& d) { d.Public.dmOrientation = 2; }, none,
       [](const DriverDevmode& d) { return d.Public.dmOrientation == 2; }},
      {"orientation 3 ignored", [](DriverDevmode& d) { d.Public.dmOrientation = 3; }, none,
       [](const DriverDevmode& d) { return d.Public.dmOrientation == 1; }},
      {"duplex 3 taken", [](DriverDevmode& d) { d.Public.dmDuplex = 3; }, none,
       [](const DriverDevmode& d) { return d.Public.dmDuplex == 3; }},
      {"duplex 4 ignored", [](DriverDevmode& d) { d.Public.dmDuplex = 4; }, none,
       [](const DriverDevmode& d) { return d.Public.dmDuplex == 1; }},
      {"colour 0 ignored", [](DriverDevmode& d) { d.Public.dmColor = 0; }, none,
       [](const DriverDevmode& d) { return d.Public.dmColor == 2; }},
      {"A3 with its size", [](DriverDevmode& d) { d.Public.dmPaperSize = 8; d.Public.dmPaperWidth = 2970; d.Public.dmPaperLength = 4200; },
       none, [](const DriverDevmode& d) { return d.Public.dmPaperSize == 8 && d.Public.dmPaperLength == 4200; }},
      {"paper not in the list", [](DriverDevmode& d) { d.Public.dmPaperSize = 3; d.Public.dmPaperWidth = 1; }, none,
       [](const DriverDevmode& d) { return d.Public.dmPaperSize == 9 && d.Public.dmPaperWidth == 2100; }},
      {"copies below the range", [](DriverDevmode& d) { d.Public.dmCopies = 0; }, none,
       [](const DriverDevmode& d) { return d.Public.dmCopies == 1; }},
      {"copies above the range", [](DriverDevmode& d) { d.Public.dmCopies = 1000; }, none,
       [](const DriverDevmode& d) { return d.Public.dmCopies == 1; }},
      {"copies at the maximum", [](DriverDevmode& d) { d.Public.dmCopies = 999; }, none,
       [](const DriverDevmode& d) { return d.Public.dmCopies == 999; }},
      {"source of the list", [](DriverDevmode& d) { d.Public.dmDefaultSource = 3; }, none,
       [](const DriverDevmode& d) { return d.Public.dmDefaultSource == 3; }},
      {"source not in the list", [](DriverDevmode& d) { d.Public.dmDefaultSource = 5; }, none,
       [](const DriverDevmode& d) { return d.Public.dmDefaultSource == 7; }},
      {"fields bit missing", [](DriverDevmode& d) { d.Public.dmCopies = 4; d.Public.dmFields &= ~qz::DM_COPIES; }, none,
       [](const DriverDevmode& d) { return d.Public.dmCopies == 1; }},
      {"custom size in force, new size in range",
       [](DriverDevmode& d) { d.Public.dmPaperSize = 256; d.Public.dmPaperWidth = 1500; d.Public.dmPaperLength = 2000; },
       [](DriverDevmode& d) { d.Public.dmPaperSize = 256; },
       [](const DriverDevmode& d) { return d.Public.dmPaperWidth == 1500 && d.Public.dmPaperLength == 2000; }},
      {"custom size in force, width too small",
       [](DriverDevmode& d) { d.Public.dmPaperSize = 256; d.Public.dmPaperWidth = 800; d.Public.dmPaperLength = 2000; },
       [](DriverDevmode& d) { d.Public.dmPaperSize = 256; },
       [](const DriverDevmode& d) { return d.Public.dmPaperWidth == 2100 && d.Public.dmPaperLength == 2970; }},
      {"custom size chosen with a size in range",
       [](DriverDevmode& d) { d.Public.dmPaperSize = 256; d.Public.dmPaperWidth = 1000; d.Public.dmPaperLength = 4800; },
       none, [](const DriverDevmode& d) { return d.Public.dmPaperSize == 256 && d.Public.dmPaperLength == 4800; }},
      {"custom size chosen with a zero size is refused",
       [](DriverDevmode& d) { d.Public.dmPaperSize = 256; d.Public.dmPaperWidth = 0; d.Public.dmPaperLength = 0; },
       none, [](const DriverDevmode& d) { return d.Public.dmPaperSize == 9 && d.Public.dmPaperWidth == 2100; }},
      {"fixed members are reset",
       [](DriverDevmode& d) { d.Public.dmScale = 50; d.Public.dmCollate = 1; d.Public.dmFormName[0] = u'X'; d.Public.dmTail[3] = 9; },
       [](DriverDevmode& d) { d.Public.dmYResolution = 600; d.Public.dmTTOption = 3; },
       [](const DriverDevmode& d) {
         return d.Public.dmScale == 100 && d.Public.dmCollate == 0 && d.Public.dmFormName[0] == 0 &&
                d.Public.dmTail[3] == 0 && d.Public.dmYResolution == 0 && d.Public.dmTTOption == 1;
       }},
  };
  for (const PublicCase& c : cases) {
    DriverDevmode record = Defaults(epd.get());
    c.current(record);
    DriverDevmode in = Defaults(epd.get());
    c.input(in);
    const auto bytes = Bytes(in);
    ASSERT_TRUE(qz::ValidateSetDEVMODE(&record, bytes, epd.get())) << c.what;
    EXPECT_TRUE(c.expect(record)) << c.what;
  }
}

TEST(ValidateSetDevmode, NullRecordOrInputAndFieldsZero) {
  auto epd = DefaultDescription();
  DriverDevmode record = Defaults(epd.get());
  const DriverDevmode before = record;
  EXPECT_FALSE(qz::ValidateSetDEVMODE(nullptr, {}, epd.get()));
  EXPECT_TRUE(qz::ValidateSetDEVMODE(&record, {}, epd.get()));
  EXPECT_EQ(Bytes(record), Bytes(before));

  // dmFields 0: no selectable member is taken, the private part still is,
  // and the colour mode is then reconciled with dmColor.
  DriverDevmode in = Defaults(epd.get());
  in.Public.dmFields = 0;
  in.Public.dmOrientation = 2;
  in.Public.dmColor = 1;
  in.Private.ColorMode = 3;
  in.Private.Layout = 4;
  const auto bytes = Bytes(in);
  ASSERT_TRUE(qz::ValidateSetDEVMODE(&record, bytes, epd.get()));
  EXPECT_EQ(record.Public.dmOrientation, 1);
  EXPECT_EQ(record.Private.Layout, 4);
  EXPECT_EQ(record.Private.ColorMode, 3) << "dmColor of the record stays 2";
}

TEST(ValidateSetDevmode, PrivatePartNeedsBothSignaturesAndTheWholeRecord) {
  auto epd = DefaultDescription();
  struct Case {
    const char* what;
    std::size_t size;
    std::size_t breakAt;  // a signature byte to damage, or 0
    bool taken;
  };
  const Case cases[] = {{"whole and signed", 1268, 0, true},
                        {"start signature damaged", 1268, 221, false},
                        {"end signature damaged", 1268, 1266, false},
                        {"one byte short", 1267, 0, false},
                        {"public part only", 220, 0, false}};
  for (const Case& c : cases) {
    DriverDevmode in = Defaults(epd.get());
    in.Private.Layout = 6;
    in.Public.dmCopies = 7;
    auto bytes = Bytes(in);
    if (c.breakAt != 0) bytes[c.breakAt] ^= 0xFF;
    bytes.resize(c.size);
    bytes.shrink_to_fit();  // so that a read past the end is caught
    DriverDevmode record = Defaults(epd.get());
    ASSERT_TRUE(qz::ValidateSetDEVMODE(&record, bytes, epd.get()));
    EXPECT_EQ(record.Private.Layout == 6, c.taken) << c.what;
    EXPECT_EQ(record.Public.dmCopies, 7) << c.what;
  }
}

TEST(ValidateSetDevmode, ShortInputsAreNeverReadPastTheirEnd) {
  auto epd = DefaultDescription();
  DriverDevmode in = Defaults(epd.get());
  in.Public.dmOrientation = 2;
  in.Public.dmCopies = 3;
  in.Public.dmDuplex = 2;
  const auto whole = Bytes(in);
  for (std::size_t size = 1; size < 300; ++size) {
    std::vector<std::uint8_t> bytes(whole.begin(), whole.begin() + static_cast<long>(size));
    DriverDevmode record = Defaults(epd.get());
    ASSERT_TRUE(qz::ValidateSetDEVMODE(&record, bytes, epd.get()));
    // A member is taken only when it lies wholly inside the input.
    EXPECT_EQ(record.Public.dmOrientation, size >= 78 ? 2 : 1) << size;
    EXPECT_EQ(record.Public.dmCopies, size >= 88 ? 3 : 1) << size;
    EXPECT_EQ(record.Public.dmDuplex, size >= 96 ? 2 : 1) << size;
  }
}

TEST(ReconcileColorMode, ColourModeFollowsDmColor) {
  struct Case {
    SHORT dmColor;
    BYTE colorMode;
    BYTE baseColor;
    BYTE expected;
  };
  const Case cases[] = {{2, 3, 2, 3}, {2, 5, 2, 1}, {2, 16, 5, 1}, {2, 16, 2, 16}, {2, 0, 2, 0},
                        {1, 3, 2, 5}, {1, 5, 2, 5}, {1, 16, 5, 16}, {1, 16, 2, 5}, {1, 0, 2, 5}};
  for (const Case& c : cases) {
    DriverDevmode d{};
    d.Public.dmColor = c.dmColor;
    d.Private.ColorMode = c.colorMode;
    d.Private.ColorSetting.BaseColor = c.baseColor;
    qz::ReconcileColorMode(d);
    EXPECT_EQ(d.Private.ColorMode, c.expected) << c.dmColor << " " << int(c.colorMode) << " " << int(c.baseColor);
  }
}

// --- Versions and conversion --------------------------------------------------------

std::vector<std::uint8_t> Header(WORD specVersion, WORD driverVersion, WORD size, WORD extra, std::size_t total) {
  std::vector<std::uint8_t> b(total, 0);
  qz::wire::PutU16(b.data() + 64, specVersion);
  qz::wire::PutU16(b.data() + 66, driverVersion);
  qz::wire::PutU16(b.data() + 68, size);
  qz::wire::PutU16(b.data() + 70, extra);
  return b;
}

TEST(DevmodeVersions, CheckDevmodeVersionBySize) {
  struct Case {
    WORD size;
    WORD specVersion;
    WORD expected;
  };
  const Case cases[] = {{188, 0, 0x320}, {212, 0, 0x400}, {220, 0, 0x401}, {200, 0x350, 0x350}};
  for (const Case& c : cases) EXPECT_EQ(qz::CheckDevmodeVersion(Header(c.specVersion, 0, c.size, 0, 72)), c.expected);
  EXPECT_EQ(qz::CheckDevmodeVersion({}), 0);
  const auto header = Header(0x401, 0, 220, 0, 72);
  EXPECT_EQ(qz::CheckDevmodeVersion(std::span<const std::uint8_t>(header).first(69)), 0) << "too short to tell";
}

TEST(DevmodeVersions, ConvertNt351RecordToTheCurrentForm) {
  auto in = Header(0x320, 0x351, 188, 4, 192);
  for (std::size_t i = 72; i < 192; ++i) in[i] = static_cast<std::uint8_t>(i);
  auto out = Header(0x401, 0x400, 220, 1048, 1268);
  EXPECT_EQ(qz::ConvertDevmode(in, out), 188 + 4);
  EXPECT_EQ(qz::wire::GetU16(out.data() + 64), 0x401);
  EXPECT_EQ(qz::wire::GetU16(out.data() + 66), 0x400);
  EXPECT_EQ(qz::wire::GetU16(out.data() + 68), 220);
  EXPECT_EQ(qz::wire::GetU16(out.data() + 70), 1048);
  EXPECT_EQ(out[187], 187);
  EXPECT_EQ(out[188], 0);
  EXPECT_EQ(out[220], 188) << "private bytes go from the input's dmSize to the output's";
  EXPECT_EQ(out[223], 191);
  EXPECT_EQ(out[224], 0);
  EXPECT_EQ(qz::ConvertDevmode(Header(0, 0, 0, 0, 72), out), -1);
}

TEST(DevmodeVersions, ConversionStaysInsideRecordsThatClaimMore) {
  auto in = Header(0x401, 0x400, 220, 1048, 230);  // says 1268 bytes, holds 230
  auto out = Header(0x401, 0x400, 220, 60000, 300);
  EXPECT_EQ(qz::ConvertDevmode(in, out), 220 + 10);
  EXPECT_FALSE(qz::ConvertDevmodeOut(in, {}, out)) << "a whole copy would not fit";
}

TEST(DevmodeVersions, ConvertDevmodeOutTakesTheApplicationsForm) {
  auto epd = DefaultDescription();
  const auto record = Bytes(Defaults(epd.get()));
  auto app = Header(0x320, 0x351, 188, 4, 192);
  std::vector<std::uint8_t> out(192, 0xEE);
  ASSERT_TRUE(qz::ConvertDevmodeOut(record, app, out));
  EXPECT_EQ(qz::wire::GetU16(out.data() + 68), 188);
  EXPECT_EQ(qz::wire::GetU16(out.data() + 70), 4);
  EXPECT_EQ(qz::wire::GetU16(out.data() + 64), 0x320);
  EXPECT_EQ(qz::wire::GetU32(out.data() + 188), qz::kMskcSignature);

  std::vector<std::uint8_t> whole(1268);
  ASSERT_TRUE(qz::ConvertDevmodeOut(record, {}, whole));
  EXPECT_EQ(whole, record);
}

TEST(DevmodeVersions, CommonConversionModes) {
  auto epd = DefaultDescription();
  const auto record = Bytes(Defaults(epd.get()));
  std::vector<std::uint8_t> out(1268);
  DWORD size = 100;
  SetLastError(0);
  EXPECT_EQ(qz::CommonDrvConvertDevmode(u"p", record, out.data(), &size, qz::CDM_CONVERT351, qz::kDriverVersions), 0);
  EXPECT_EQ(size, 192u);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  size = 192;
  EXPECT_EQ(qz::CommonDrvConvertDevmode(u"p", record, out.data(), &size, qz::CDM_CONVERT351, qz::kDriverVersions), 1);
  EXPECT_EQ(qz::wire::GetU16(out.data() + 68), 188);

  EXPECT_EQ(qz::CommonDrvConvertDevmode(u"p", record, out.data(), nullptr, qz::CDM_CONVERT, qz::kDriverVersions), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  size = 100;
  EXPECT_EQ(qz::CommonDrvConvertDevmode(u"p", record, out.data(), &size, qz::CDM_DRIVER_DEFAULT, qz::kDriverVersions), 0);
  EXPECT_EQ(size, 1268u);
  EXPECT_EQ(qz::CommonDrvConvertDevmode(u"p", record, out.data(), &size, qz::CDM_DRIVER_DEFAULT, qz::kDriverVersions), 2);

  out = Header(0x401, 0x400, 220, 1048, 1268);
  size = 1268;
  EXPECT_EQ(qz::CommonDrvConvertDevmode(u"p", record, out.data(), &size, qz::CDM_CONVERT, qz::kDriverVersions), 1);
  EXPECT_EQ(out, record);
  size = 1000;  // the output's own size does not fit
  EXPECT_EQ(qz::CommonDrvConvertDevmode(u"p", record, out.data(), &size, qz::CDM_CONVERT, qz::kDriverVersions), 0);
  EXPECT_EQ(qz::CommonDrvConvertDevmode(u"p", record, out.data(), &size, 99, qz::kDriverVersions), 2);
}

}  // namespace
