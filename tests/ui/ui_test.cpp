// Qz7362ui through its exported entry points, loaded from the driver directory
// the way the spooler and applications load it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qz/codepage.h"
#include "qz/driver_devmode.h"
#include "qz/epd.h"
#include "qz/profile.h"
#include "qz/settings.h"
#include "qz/ui/entries.h"
#include "qz/wire.h"
#include "qz/host/jobs.h"
#include "qz/host/printers.h"

namespace {

namespace fs = std::filesystem;
using namespace qz;
using namespace qz::ui;

struct Entries {
  PFN_DllInitialize DllInitialize;
  PFN_DrvDeviceCapabilities DrvDeviceCapabilities;
  PFN_DrvDocumentPropertySheets DrvDocumentPropertySheets;
  PFN_DrvPrinterEvent DrvPrinterEvent;
  PFN_DrvConvertDevMode DrvConvertDevMode;
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

class UiLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() /
            ("qz-ui-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(home_);
    fs::create_directories(home_ / "data");
    setenv("QZ_HOME", home_.c_str(), 1);
    setenv("QZ_DRIVER_DIR", QZ_DRIVER_DIR, 1);
    for (const char* name : {"Qz7362.epd", "Qz7362wm.dat", "Qz7362cc.dat"})
      fs::copy_file(fs::path(QZ_DRIVER_DIR) / name, home_ / "data" / name);
    library_ = dlopen(QZ_DRIVER_DIR "/Qz7362ui.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library_, nullptr) << dlerror();
    ui_.DllInitialize = Resolve<PFN_DllInitialize>("DllInitialize");
    ui_.DrvDeviceCapabilities = Resolve<PFN_DrvDeviceCapabilities>("DrvDeviceCapabilities");
    ui_.DrvDocumentPropertySheets = Resolve<PFN_DrvDocumentPropertySheets>("DrvDocumentPropertySheets");
    ui_.DrvPrinterEvent = Resolve<PFN_DrvPrinterEvent>("DrvPrinterEvent");
    ui_.DrvConvertDevMode = Resolve<PFN_DrvConvertDevMode>("DrvConvertDevMode");
    ASSERT_EQ(ui_.DllInitialize(static_cast<HINSTANCE>(library_), 1, nullptr), TRUE);
  }
  void TearDown() override {
    for (HANDLE p : opened_) ClosePrinter(p);
    if (library_ != nullptr) dlclose(library_);
    fs::remove_all(home_);
  }

  template <typename F>
  F Resolve(const char* name) {
    void* f = dlsym(library_, name);
    EXPECT_NE(f, nullptr) << name;
    return reinterpret_cast<F>(f);
  }

  // Installs a printer whose description is the default one with `edit`
  // applied (each pair: a line's text and its replacement).
  void Install(const std::u16string& name, const std::vector<std::pair<std::string, std::string>>& edit = {}) {
    std::string text = ReadText(home_ / "data" / "Qz7362.epd");
    for (const auto& [from, to] : edit) {
      const std::size_t at = text.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      text.replace(at, from.size(), to);
    }
    const fs::path description = home_ / "data" / (Utf16ToUtf8(name) + ".epd");
    WriteText(description, text);
    ASSERT_EQ(spooler::InstallPrinter(name, Utf8ToUtf16(description.string()), u"file:/dev/null", Utf8ToUtf16(QZ_DRIVER_DIR)),
              ERROR_SUCCESS);
  }

  HANDLE Open(const std::u16string& name) {
    HANDLE p = nullptr;
    EXPECT_TRUE(OpenPrinterW(name.c_str(), &p, nullptr));
    opened_.push_back(p);
    return p;
  }

  EpdInfo* Description(HANDLE printer) { return CreateEpdInfo(printer, nullptr, EPD_ALL); }

  std::u16string Profile(const char16_t* section, const char16_t* key) {
    WCHAR text[64] = {};
    GetProfileStringW(section, key, u"(absent)", text, 64);
    return text;
  }

  fs::path home_;
  void* library_ = nullptr;
  Entries ui_{};
  std::vector<HANDLE> opened_;
};

// Defaults of the printer's description with some public members changed, as
// an application hands its record in.
std::array<std::uint8_t, kDriverDevmodeSize> Record(HANDLE printer, void (*change)(DEVMODEW&)) {
  EpdInfo* epd = CreateEpdInfo(printer, spooler::PrinterName(printer), EPD_ALL);
  DriverDevmode record{};
  SetDefaultDEVMODE(&record, epd, kDefaultsFromDescription);
  DestroyEpdInfo(epd);
  change(record.Public);
  std::array<std::uint8_t, kDriverDevmodeSize> bytes{};
  WriteDriverDevmode(record, bytes);
  return bytes;
}

TEST_F(UiLibrary, ScalarCapabilitiesAnswerFromDescriptionAndSettings) {
  Install(u"office");
  HANDLE printer = Open(u"office");
  EpdInfo* epd = Description(printer);
  ASSERT_NE(epd, nullptr);
  const struct {
    WORD capability;
    DWORD expected;
  } cases[] = {
      {DC_FIELDS, kDefaultDmFields},       {DC_DUPLEX, kCapabilityUnanswered}, {DC_SIZE, 220},
      {DC_EXTRA, 1048},                    {DC_VERSION, 0x401},                {DC_DRIVER, 0x400},
      {DC_ENUMRESOLUTIONS, 0},             {22, 0},                            {DC_FILEDEPENDENCIES, kCapabilityUnanswered},
      {DC_TRUETYPE, 1},                    {DC_ORIENTATION, 90},               {DC_COPIES, static_cast<DWORD>(epd->Copies.Max)},
      {19, kCapabilityUnanswered},         {21, kCapabilityUnanswered},        {0, kCapabilityUnanswered},
      {23, kCapabilityUnanswered},         {0xFFFF, kCapabilityUnanswered},
  };
  for (const auto& c : cases) {
    std::uint32_t untouched = 0xA5A5A5A5;
    EXPECT_EQ(ui_.DrvDeviceCapabilities(printer, u"office", c.capability, &untouched, nullptr, 0), c.expected)
        << "capability " << c.capability;
    EXPECT_EQ(untouched, 0xA5A5A5A5u) << "capability " << c.capability << " wrote output";
  }
  DestroyEpdInfo(epd);
}

TEST_F(UiLibrary, CopiesAreTheDescriptionsRangeNotAFixedNumber) {
  Install(u"small", {{"Edit::  Copies        1      999", "Edit::  Copies        1      250"}});
  EXPECT_EQ(ui_.DrvDeviceCapabilities(Open(u"small"), nullptr, DC_COPIES, nullptr, nullptr, 0), 250u);
}

TEST_F(UiLibrary, ListCapabilitiesFollowTheDescriptionAndCutLongNames) {
  const std::string longPaper = "A4 210 x 297 mm, the usual paper of every office";  // 48 characters
  Install(u"names", {{"\"A4 210 x 297 mm\"              A4", "\"" + longPaper + "\" A4"},
                     {"\"Cassette 1\"", "\"Cassette 1 (550 sheets)\""}});
  HANDLE printer = Open(u"names");
  EpdInfo* epd = Description(printer);
  ASSERT_NE(epd, nullptr);
  const DWORD papers = static_cast<DWORD>(CountListItems(epd->PaperSize));
  const DWORD bins = static_cast<DWORD>(CountListItems(epd->PrintSource));
  ASSERT_GT(papers, 1u);
  ASSERT_GT(bins, 1u);

  // A null output asks for the count only.
  for (WORD c : {DC_PAPERS, DC_PAPERSIZE, DC_PAPERNAMES, DC_MINEXTENT, DC_MAXEXTENT})
    EXPECT_EQ(ui_.DrvDeviceCapabilities(printer, nullptr, c, nullptr, nullptr, 0), papers) << c;
  for (WORD c : {DC_BINS, DC_BINNAMES}) EXPECT_EQ(ui_.DrvDeviceCapabilities(printer, nullptr, c, nullptr, nullptr, 0), bins) << c;

  std::vector<WORD> codes(papers + 1, 0xEEEE);
  std::vector<std::int32_t> sizes(2 * papers + 2, -7);
  std::vector<char16_t> names(kPaperNameSlot * papers, u'#');
  ASSERT_EQ(ui_.DrvDeviceCapabilities(printer, nullptr, DC_PAPERS, codes.data(), nullptr, 0), papers);
  ASSERT_EQ(ui_.DrvDeviceCapabilities(printer, nullptr, DC_PAPERSIZE, sizes.data(), nullptr, 0), papers);
  ASSERT_EQ(ui_.DrvDeviceCapabilities(printer, nullptr, DC_PAPERNAMES, names.data(), nullptr, 0), papers);
  EXPECT_EQ(codes[papers], 0xEEEE) << "wrote past the list";
  EXPECT_EQ(sizes[2 * papers], -7) << "wrote past the list";
  std::size_t i = 0;
  for (const ListItem* item = epd->PaperSize; item != nullptr; item = item->Next, ++i) {
    EXPECT_EQ(codes[i], static_cast<WORD>(item->Value));
    const PhysicalPaper* paper = GetPaperInfo(epd, item->Value);
    if (item->Value != 256 && paper != nullptr) {
      EXPECT_EQ(sizes[2 * i], paper->Width) << item->Value;
      EXPECT_EQ(sizes[2 * i + 1], paper->Length) << item->Value;
    }
    const std::u16string name(names.data() + i * kPaperNameSlot);
    const std::u16string full(item->Name);
    EXPECT_EQ(name, full.substr(0, kPaperNameCopied));
    if (item->Value == 9) {
      EXPECT_EQ(Utf16ToUtf8(name), longPaper.substr(0, 32));
      EXPECT_EQ(names[i * kPaperNameSlot + 40], u'#') << "the slot behind the name is the caller's";
    }
  }

  std::vector<WORD> sources(bins);
  std::vector<char16_t> binNames(kBinNameSlot * bins, u'#');
  ASSERT_EQ(ui_.DrvDeviceCapabilities(printer, nullptr, DC_BINS, sources.data(), nullptr, 0), bins);
  ASSERT_EQ(ui_.DrvDeviceCapabilities(printer, nullptr, DC_BINNAMES, binNames.data(), nullptr, 0), bins);
  bool sawCassette = false;
  i = 0;
  for (const ListItem* item = epd->PrintSource; item != nullptr; item = item->Next, ++i) {
    EXPECT_EQ(sources[i], static_cast<WORD>(item->Value));
    const std::u16string name(binNames.data() + i * kBinNameSlot);
    EXPECT_EQ(name, std::u16string(item->Name).substr(0, kBinNameCopied));
    if (std::u16string(item->Name).starts_with(u"Cassette 1")) {
      sawCassette = true;
      EXPECT_EQ(name, u"Cassette 1 (");
    }
  }
  EXPECT_TRUE(sawCassette);

  std::int32_t minExtent[2] = {}, maxExtent[2] = {};
  ui_.DrvDeviceCapabilities(printer, nullptr, DC_MINEXTENT, minExtent, nullptr, 0);
  ui_.DrvDeviceCapabilities(printer, nullptr, DC_MAXEXTENT, maxExtent, nullptr, 0);
  EXPECT_EQ(minExtent[0], epd->WidthMm.Min);
  EXPECT_EQ(minExtent[1], epd->LengthMm.Min);
  EXPECT_EQ(maxExtent[0], epd->WidthMm.Max);
  EXPECT_EQ(maxExtent[1], epd->LengthMm.Max);
  DestroyEpdInfo(epd);
}

TEST_F(UiLibrary, CustomPaperSizeIsTheGivenSettingsSize) {
  Install(u"custom");
  HANDLE printer = Open(u"custom");
  EpdInfo* epd = Description(printer);
  ASSERT_NE(epd, nullptr);
  std::size_t customIndex = 0, i = 0;
  bool found = false;
  for (const ListItem* item = epd->PaperSize; item != nullptr; item = item->Next, ++i) {
    if (item->Value == 256) {
      customIndex = i;
      found = true;
    }
  }
  ASSERT_TRUE(found) << "the description lists no custom size";
  const DWORD papers = static_cast<DWORD>(CountListItems(epd->PaperSize));
  DestroyEpdInfo(epd);
  const auto settings = Record(printer, [](DEVMODEW& dm) {
    dm.dmPaperSize = 256;
    dm.dmPaperWidth = 1500;
    dm.dmPaperLength = 2000;
  });
  std::vector<std::int32_t> sizes(2 * papers);
  ASSERT_EQ(ui_.DrvDeviceCapabilities(printer, nullptr, DC_PAPERSIZE, sizes.data(), settings.data(), settings.size()),
            papers);
  EXPECT_EQ(sizes[2 * customIndex], 1500);
  EXPECT_EQ(sizes[2 * customIndex + 1], 2000);
  // A record cut short is read only as far as it goes: the defaults' size.
  ASSERT_EQ(ui_.DrvDeviceCapabilities(printer, nullptr, DC_PAPERSIZE, sizes.data(), settings.data(), 80), papers);
  EXPECT_NE(sizes[2 * customIndex], 1500);
}

TEST_F(UiLibrary, InstallationStoresTheUserModeDriverAndResetsTheDuplexWarning) {
  Install(u"office");
  Install(u"bare", {{"UserModePrinterDriver   Qz7362um.so", ""}});
  const struct {
    std::u16string printer;
    bool hasValue;
  } cases[] = {{u"office", true}, {u"bare", false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteProfileStringW(kDuplexMemorySection, kDuplexMemoryKey, u"Off"));
    EXPECT_EQ(ui_.DrvPrinterEvent(c.printer.c_str(), PRINTER_EVENT_INITIALIZE, 0, 0), TRUE);
    EXPECT_EQ(Profile(kDuplexMemorySection, kDuplexMemoryKey), u"On");
    HANDLE printer = Open(c.printer);
    DWORD type = 0, needed = 0;
    std::uint8_t data[64] = {};
    const DWORD status = GetPrinterDataW(printer, spooler::kUserModeDriverValue, &type, data, sizeof data, &needed);
    if (!c.hasValue) {
      EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
      continue;
    }
    ASSERT_EQ(status, ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    ASSERT_EQ(needed, 2 * std::u16string_view(u"Qz7362um.so").size());
    std::u16string name;
    for (DWORD i = 0; i < needed; i += 2) name.push_back(static_cast<char16_t>(wire::GetU16(data + i)));
    EXPECT_EQ(name, u"Qz7362um.so");
  }
}

TEST_F(UiLibrary, OtherPrinterEvents) {
  Install(u"office");
  // Delete resets the duplex warning and touches nothing else.
  ASSERT_TRUE(WriteProfileStringW(kDuplexMemorySection, kDuplexMemoryKey, u"Off"));
  EXPECT_EQ(ui_.DrvPrinterEvent(u"office", PRINTER_EVENT_DELETE, 0, 0), TRUE);
  EXPECT_EQ(Profile(kDuplexMemorySection, kDuplexMemoryKey), u"On");
  DWORD type = 0, needed = 0;
  EXPECT_EQ(GetPrinterDataW(Open(u"office"), spooler::kUserModeDriverValue, &type, nullptr, 0, &needed),
            ERROR_FILE_NOT_FOUND);
  // This platform's spooler has no client impersonation library: the cache
  // refresh fails and does nothing.
  ASSERT_TRUE(WriteProfileStringW(kDuplexMemorySection, kDuplexMemoryKey, u"Off"));
  EXPECT_EQ(ui_.DrvPrinterEvent(u"office", PRINTER_EVENT_CACHE_REFRESH, 0, 0), FALSE);
  EXPECT_EQ(Profile(kDuplexMemorySection, kDuplexMemoryKey), u"Off");
  // Any other event is accepted and ignored; so is a printer that cannot be opened.
  EXPECT_EQ(ui_.DrvPrinterEvent(u"office", 1, 0, 0), TRUE);
  EXPECT_EQ(ui_.DrvPrinterEvent(u"no such printer", PRINTER_EVENT_INITIALIZE, 0, 0), TRUE);
}

TEST_F(UiLibrary, ConvertDevModeDriverDefaultIsTheDescriptionsNotTheStoredDefault) {
  Install(u"office");
  HANDLE printer = Open(u"office");
  const auto stored = Record(printer, [](DEVMODEW& dm) { dm.dmCopies = 7; });
  ASSERT_EQ(spooler::StoreDefaultSettings(u"office", stored), ERROR_SUCCESS);

  std::vector<std::uint8_t> out(kDriverDevmodeSize, 0xCC);
  DWORD size = kDriverDevmodeSize;
  ASSERT_EQ(ui_.DrvConvertDevMode(u"office", nullptr, 0, out.data(), &size, CDM_DRIVER_DEFAULT), TRUE);
  EXPECT_EQ(size, kDriverDevmodeSize);
  const auto expected = Record(printer, [](DEVMODEW&) {});
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], expected[i]) << "byte " << i;
  EXPECT_NE(wire::GetU16(out.data() + devmode_offset::dmCopies), 7);

  // Too small an output: failure, and the size needed.
  size = 100;
  std::fill(out.begin(), out.end(), 0xCC);
  EXPECT_EQ(ui_.DrvConvertDevMode(u"office", nullptr, 0, out.data(), &size, CDM_DRIVER_DEFAULT), FALSE);
  EXPECT_EQ(size, kDriverDevmodeSize);
  EXPECT_EQ(out[0], 0xCC);
}

TEST_F(UiLibrary, ConvertDevModeConvertsAsTheCommonConversion) {
  Install(u"office");
  HANDLE printer = Open(u"office");
  const auto input = Record(printer, [](DEVMODEW& dm) { dm.dmCopies = 4; });
  for (DWORD outSize : {DWORD{kDriverDevmodeSize}, DWORD{220 + 4}, DWORD{100}}) {
    std::vector<std::uint8_t> ours(kDriverDevmodeSize, 0x11), common(kDriverDevmodeSize, 0x11);
    DWORD ourSize = outSize, commonSize = outSize;
    const BOOL result = ui_.DrvConvertDevMode(u"office", input.data(), input.size(), ours.data(), &ourSize, CDM_CONVERT);
    const LONG r = CommonDrvConvertDevmode(u"office", input, common.data(), &commonSize, CDM_CONVERT, kDriverVersions);
    EXPECT_EQ(result, r == 1 ? TRUE : FALSE) << outSize;
    EXPECT_EQ(ourSize, commonSize) << outSize;
    EXPECT_EQ(ours, common) << outSize;
  }
}

class DocumentProperties : public UiLibrary {
 protected:
  LONG Call(const std::uint8_t* in, DWORD inSize, std::vector<std::uint8_t>& out, DWORD mode) {
    DocumentPropertyHeader header{printer_, u"office", in, inSize, out.data(), static_cast<DWORD>(out.size()), mode};
    const LONG result = ui_.DrvDocumentPropertySheets(nullptr, &header);
    EXPECT_EQ(header.cbOut, kDriverDevmodeSize);
    return result;
  }
  static SHORT PaperOf(const std::vector<std::uint8_t>& out) {
    return static_cast<SHORT>(wire::GetU16(out.data() + devmode_offset::dmPaperSize));
  }
  void SetUp() override {
    UiLibrary::SetUp();
    Install(u"office");
    printer_ = Open(u"office");
  }
  HANDLE printer_ = nullptr;
};

TEST_F(DocumentProperties, DefaultsMergeAndSizeQuery) {
  const auto stored = Record(printer_, [](DEVMODEW& dm) { dm.dmCopies = 5; });
  ASSERT_EQ(spooler::StoreDefaultSettings(u"office", stored), ERROR_SUCCESS);
  std::vector<std::uint8_t> out(kDriverDevmodeSize, 0xCC);

  // Mode 0 asks for the size only.
  EXPECT_EQ(Call(nullptr, 0, out, 0), static_cast<LONG>(kDriverDevmodeSize));
  EXPECT_EQ(out[0], 0xCC);
  // No input: the printer's stored default.
  EXPECT_EQ(Call(nullptr, 0, out, DM_COPY), 1);
  EXPECT_EQ(wire::GetU16(out.data() + devmode_offset::dmCopies), 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()) + 220, 4), "MSKC");
  // The application's values are merged into it.
  const auto input = Record(printer_, [](DEVMODEW& dm) { dm.dmCopies = 3; });
  EXPECT_EQ(Call(input.data(), input.size(), out, DM_COPY), 1);
  EXPECT_EQ(wire::GetU16(out.data() + devmode_offset::dmCopies), 3);
  // An output too small for the record is a failure, and nothing past it is written.
  std::vector<std::uint8_t> small(600, 0xCC);
  small.reserve(kDriverDevmodeSize);
  EXPECT_EQ(Call(nullptr, 0, small, DM_COPY), -1);
  // Null sheet information and parameter.
  EXPECT_EQ(ui_.DrvDocumentPropertySheets(nullptr, nullptr), -1);
}

TEST_F(DocumentProperties, RememberedPaperIsAppliedOnce) {
  const struct {
    const char* name;
    const char16_t* paperType;  // null: absent
    int inputPaper;             // 0: no input settings
    SHORT expectedPaper;        // -1: the input's or the default's
    const char16_t* afterwards;
  } cases[] = {
      {"over A4", u"13", 9, 13, u"0"},
      {"over Letter", u"13", 1, 13, u"0"},
      {"not over A3, still reset", u"13", 8, 8, u"0"},
      {"without input settings", u"11", 0, 11, u"0"},
      {"zero", u"0", 9, 9, u"0"},
      {"NONE", u"NONE", 9, 9, u"NONE"},
      {"absent", nullptr, 9, 9, u"(absent)"},
  };
  for (const auto& c : cases) {
    WriteProfileStringW(kSelectPaperSection, kSelectPaperKey, c.paperType);
    std::vector<std::uint8_t> out(kDriverDevmodeSize, 0);
    const int paper = c.inputPaper;
    static int chosen;
    chosen = paper;
    const auto input = Record(printer_, [](DEVMODEW& dm) { dm.dmPaperSize = static_cast<SHORT>(chosen); });
    const bool withInput = paper != 0;
    EXPECT_EQ(Call(withInput ? input.data() : nullptr, withInput ? kDriverDevmodeSize : 0, out, DM_COPY), 1)
        << c.name;
    EXPECT_EQ(PaperOf(out), c.expectedPaper) << c.name;
    EXPECT_EQ(Profile(kSelectPaperSection, kSelectPaperKey), c.afterwards) << c.name;
  }
}

TEST(Profile, SectionsAndKeysIgnoreCaseAndKeepOtherEntries) {
  const fs::path home = fs::temp_directory_path() / ("qz-profile-" + std::to_string(getpid()));
  fs::remove_all(home);
  setenv("QZ_HOME", home.c_str(), 1);
  ASSERT_TRUE(WriteProfileStringW(u"Select Paper", u"Paper Type", u"13"));
  ASSERT_TRUE(WriteProfileStringW(u"Duplex Memory", u"Display", u"Off"));
  ASSERT_TRUE(WriteProfileStringW(u"select paper", u"PAPER TYPE", u"0"));
  EXPECT_EQ(GetProfileIntW(u"SELECT PAPER", u"paper type", 42), 0u);
  EXPECT_EQ(GetProfileIntW(u"Duplex Memory", u"Missing", 42), 42u);
  EXPECT_EQ(GetProfileIntW(u"Duplex Memory", u"Display", 42), 42u) << "no number";
  WCHAR text[4] = {};
  EXPECT_EQ(GetProfileStringW(u"Duplex Memory", u"Display", u"On", text, 4), 3u);
  EXPECT_EQ(std::u16string(text), u"Off");
  EXPECT_EQ(GetProfileStringW(u"Duplex Memory", u"Display", u"On", text, 2), 1u) << "cut to the buffer";
  // A value may not break the file's lines.
  EXPECT_FALSE(WriteProfileStringW(u"Duplex Memory", u"Display", u"On\n[Evil]"));
  ASSERT_TRUE(WriteProfileStringW(u"Select Paper", u"Paper Type", nullptr));
  EXPECT_EQ(GetProfileIntW(u"Select Paper", u"Paper Type", 7), 7u);
  EXPECT_EQ(GetProfileStringW(u"Duplex Memory", u"Display", u"On", text, 4), 3u);
  const std::string file = ReadText(home / "win.ini");
  EXPECT_EQ(file, "[Select Paper]\n[Duplex Memory]\nDisplay=Off\n");
  fs::remove_all(home);
}

}  // namespace
