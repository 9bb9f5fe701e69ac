// Enabling a device: the entry table, settings handed in from outside of any
// length and content, and descriptions that lack a paper entry or the
// rendering engine.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <random>

#include "kernel_test_util.h"

namespace qz::km::testing {
namespace {

TEST(KernelDevice, EntryTableNeedsTheEngineVersionAndAWholeRecord) {
  void* module = dlopen(kKernelModule.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto enable = reinterpret_cast<PFN_DrvEnableDriver>(dlsym(module, "DrvEnableDriver"));
  ASSERT_NE(enable, nullptr);
  DRVENABLEDATA ded{};
  EXPECT_FALSE(enable(0x10000, sizeof ded, &ded));
  // The record holds a pointer: on this platform it is 16 bytes, and a
  // caller that offers fewer gets nothing written.
  EXPECT_FALSE(enable(0x20000, 12, &ded));
  EXPECT_EQ(ded.pdrvfn, nullptr);
  ASSERT_TRUE(enable(0x20000, sizeof ded, &ded));
  EXPECT_EQ(ded.iDriverVersion, 0x20000u);
  ASSERT_EQ(ded.c, 23u);
  const ULONG order[23] = {0, 1, 7, 2, 3, 4, 35, 33, 57, 58, 32, 34, 24, 12, 19, 20, 18, 14, 15, 17, 13, 16, 23};
  for (ULONG i = 0; i < 23; ++i) {
    EXPECT_EQ(ded.pdrvfn[i].iFunc, order[i]) << i;
    EXPECT_NE(ded.pdrvfn[i].pfn, nullptr) << i;
  }
  dlclose(module);
}

// Settings records of every kind of damage: each device either comes up with
// valid settings or is refused; nothing is read past the record.
TEST(KernelDevice, SettingsFromOutsideOfAnyLengthAndContent) {
  TempHome home;
  const std::vector<std::uint8_t> valid = SettingsBytes(SettingsForMode(3));
  std::vector<std::vector<std::uint8_t>> inputs;
  for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{76}, std::size_t{219}, std::size_t{220},
                        std::size_t{221}, std::size_t{1000}, std::size_t{1267}})
    inputs.emplace_back(valid.begin(), valid.begin() + static_cast<long>(n));
  std::vector<std::uint8_t> longer = valid;
  longer.resize(5000, 0xAB);
  inputs.push_back(longer);
  std::mt19937 random(7);
  for (std::size_t n : {std::size_t{1268}, std::size_t{300}, std::size_t{4000}}) {
    std::vector<std::uint8_t> noise(n);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    inputs.push_back(noise);
    // The same noise behind valid signatures: the private part is taken whole.
    if (n >= kDriverDevmodeSize) {
      wire::PutU32(noise.data() + devmode_offset::Signature, kMskcSignature);
      wire::PutU32(noise.data() + devmode_offset::EndSignature, kMskcSignature);
      inputs.push_back(noise);
    }
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE("input " + std::to_string(i) + " of " + std::to_string(inputs[i].size()) + " bytes");
    Job job(inputs[i]);
    if (!job.ok()) continue;  // refused cleanly
    ASSERT_TRUE(job->StartDoc(u"input"));
    ASSERT_TRUE(job.Page());
    ASSERT_TRUE(job->EndDoc());
    const StreamSummary s = Summarize(job.writes());
    ASSERT_EQ(s.settings.size(), 1u);
    const DriverDevmode dm = DecodeSettings(s.settings[0]);
    EXPECT_TRUE(dm.Public.dmOrientation == 1 || dm.Public.dmOrientation == 2);
    EXPECT_TRUE(dm.Public.dmColor == 1 || dm.Public.dmColor == 2);
    EXPECT_EQ(dm.Public.dmScale, 100);
    EXPECT_EQ(dm.Private.Signature, kMskcSignature);
  }
  // A record cut short anywhere keeps the printer's defaults for the part
  // it lacks: the private part of a 1267-byte record is not taken.
  DriverDevmode mono = SettingsForMode(8);
  std::vector<std::uint8_t> cut = SettingsBytes(mono);
  cut.pop_back();
  Job job(cut);
  ASSERT_TRUE(job.ok()) << job.error();
  ASSERT_TRUE(job->StartDoc(u"cut"));
  ASSERT_TRUE(job.Page());
  ASSERT_TRUE(job->EndDoc());
  const StreamSummary s = Summarize(job.writes());
  ASSERT_EQ(s.paperInfos.size(), 1u);
  EXPECT_EQ(DecodePaperInfo(s.paperInfos[0]).PrintMode, 26);  // monochrome, with the default Resolution
}

TEST(KernelDevice, StoredCustomPaperWithoutPrintableAreaIsRefused) {
  // Settings from an application are checked against the custom size
  // ranges; the printer's stored default is taken as it is, so the device
  // itself refuses a paper it has no printable area for.
  TempHome home;
  DriverDevmode dm = SettingsForMode(3);
  dm.Public.dmPaperSize = DMPAPER_USER;
  dm.Private.PaperSize = DMPAPER_USER;
  dm.Public.dmPaperWidth = 80;  // narrower than the margins
  dm.Public.dmPaperLength = 2970;
  ASSERT_EQ(spooler::StoreDefaultSettings(spooler::kBuiltinPrinterName, SettingsBytes(dm)), ERROR_SUCCESS);
  Job job(std::vector<std::uint8_t>{});
  EXPECT_FALSE(job.ok());
  dm.Public.dmPaperWidth = 1401;
  ASSERT_EQ(spooler::StoreDefaultSettings(spooler::kBuiltinPrinterName, SettingsBytes(dm)), ERROR_SUCCESS);
  Job wider(std::vector<std::uint8_t>{});
  EXPECT_TRUE(wider.ok()) << wider.error();
}

// A printer installed with a description of its own, beside links to the
// build's modules and gamma table.
class CustomPrinter {
 public:
  CustomPrinter(const TempHome& home, const std::function<std::string(std::string)>& edit) {
    dir_ = home.dir() + "/driver";
    std::filesystem::create_directories(dir_);
    for (const char* f : {"Qz7370ra.so", "Qz7362gm.dat"})
      std::filesystem::create_symlink(kDriverDir + "/" + f, dir_ + "/" + f);
    const std::vector<std::uint8_t> bytes = ReadFileBytes(kDriverDir + "/Qz7362.epd");
    std::ofstream(dir_ + "/Qz7362.epd", std::ios::binary) << edit(std::string(bytes.begin(), bytes.end()));
    const std::string file = dir_ + "/Qz7362.epd";
    EXPECT_EQ(spooler::InstallPrinter(u"custom", std::u16string(file.begin(), file.end()), u"file:/dev/null"),
              ERROR_SUCCESS);
  }

 private:
  std::string dir_;
};

std::string Without(std::string text, const std::string& line) {
  const std::size_t at = text.find(line);
  EXPECT_NE(at, std::string::npos) << line;
  if (at != std::string::npos) text.erase(at, text.find('\n', at) + 1 - at);
  return text;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(KernelDevice, PaperWithoutPhysicalEntryIsRefused) {
  TempHome home;
  CustomPrinter printer(home, [](std::string t) { return Without(t, "    PaperSize A5 "); });
  DriverDevmode dm = SettingsForMode(3);
  {
    Job job(SettingsBytes(dm), "custom");
    EXPECT_TRUE(job.ok()) << job.error();  // A4 is there
  }
  dm.Public.dmPaperSize = 11;  // A5: listed, but without physical data
  dm.Private.PaperSize = 11;
  Job job(SettingsBytes(dm), "custom");
  EXPECT_FALSE(job.ok());
  // A print paper without an entry is refused the same way.
  dm = SettingsForMode(3);
  dm.Private.PrintPaper = 11;
  Job printOn(SettingsBytes(dm), "custom");
  EXPECT_FALSE(printOn.ok());
}

TEST(KernelDevice, MissingRenderingEngineRefusesOnlyTheModesThatUseIt) {
  TempHome home;
  CustomPrinter printer(home, [](std::string t) { return Replace(t, "Qz7370ra.so", "Qz7370xx.so"); });
  for (USHORT mode : {USHORT{3}, USHORT{8}, USHORT{26}}) {
    Job job(SettingsBytes(SettingsForMode(mode)), "custom");
    EXPECT_EQ(job.ok(), mode == 8) << "mode " << mode;
    if (!job.ok()) continue;
    ASSERT_TRUE(job->StartDoc(u"mono"));
    ASSERT_TRUE(job.Page());
    ASSERT_TRUE(job->EndDoc());
    EXPECT_EQ(Summarize(job.writes()).Text(),
              "DEVMODE***:1268 PAPERINFO*:100 JOBNAME***:8 SATRTDOC** ENDPAGE*** ENDDOC****");
  }
}

}  // namespace
}  // namespace qz::km::testing
