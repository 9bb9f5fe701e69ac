// The default printer's installation files as the build generates them: the
// committed description is what the generator writes, every list and paper the
// driver relies on is there, and the data files have their record layout.
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "epd_test_util.h"
#include "qz/driver_devmode.h"
#include "temp_home.h"

namespace {

std::string DriverFile(const char* name) { return qztest::ReadAll(std::string(QZ_DRIVER_DIR) + "/" + name); }

TEST(DefaultDescription, GeneratorWritesTheCommittedFile) {
  const std::string committed = qztest::ReadAll(std::string(QZ_SOURCE_DIR) + "/data/settings/Qz7362.epd");
  ASSERT_FALSE(committed.empty());
  EXPECT_EQ(DriverFile("Qz7362.epd"), committed);
  EXPECT_NE(committed.find("\r\n"), std::string::npos);
  EXPECT_EQ(committed.find_first_of('\n'), committed.find("\r\n") + 1) << "every line ends in CR LF";
}

TEST(DefaultDescription, EveryModuleListRangeAndPaper) {
  auto epd = qztest::Parse(DriverFile("Qz7362.epd"));
  ASSERT_TRUE(epd);
  EXPECT_EQ(qztest::Utf8(epd->DeviceName), "Qz7362");
  for (const auto& module : epd->Module) EXPECT_NE(module[0], 0);
  EXPECT_EQ(qztest::Utf8(epd->Module[qz::EpdRenderingModule - 2]), "Qz7370ra.so");
  EXPECT_EQ(qztest::Utf8(epd->Module[qz::EpdColorBalance - 2]), "Qz7362cb.dat");

  for (const qz::ListItem* list : {epd->PaperSize, epd->PrintPaper, epd->PrintSource, epd->PaperMedia, epd->Layout,
                                   epd->LineType, epd->Preview, epd->BaseColor, epd->StampStyle, epd->StampPosition,
                                   epd->StampColor})
    EXPECT_NE(list, nullptr);
  for (const qz::EditRange* r : {&epd->Copies, &epd->WidthMm, &epd->LengthMm, &epd->WidthInch, &epd->LengthInch,
                                 &epd->Binding, &epd->Lightness, &epd->Yellow, &epd->FontSize, &epd->Density, &epd->Angle})
    EXPECT_LT(r->Min, r->Max);

  // Every paper code the driver's paper choice names has its physical data.
  for (LONG code : {1, 4, 5, 7, 8, 9, 11, 12, 13, 20, 27, 43, 70, 88, 270, 280, 290}) {
    const qz::PhysicalPaper* p = qz::GetPaperInfo(epd.get(), code);
    ASSERT_NE(p, nullptr) << code;
    EXPECT_GT(p->PrintableWidth1, p->PrintableWidth4) << code;
    if (code != 290) {
      EXPECT_TRUE(qz::FindListItem(epd->PaperSize, code)) << code;
    }
  }
  // A4: 210 x 297 mm less 5 mm sides, 5 mm top and 4 mm bottom, at 300 dpi.
  const qz::PhysicalPaper* a4 = qz::GetPaperInfo(epd.get(), 9);
  EXPECT_EQ(a4->PrintableWidth1, 2000 * 300 / 254);
  EXPECT_EQ(a4->PrintableLength1, 2880 * 300 / 254);
  EXPECT_TRUE(qz::FindListItem(epd->PaperSize, 256));
  EXPECT_TRUE(qz::FindListItem(epd->PrintPaper, 290));
  EXPECT_EQ(epd->Defaults.Resolution, -3);
  for (LONG source : {1, 2, 3}) EXPECT_TRUE(qz::FindListItem(epd->PrintSource, source)) << source;
  for (LONG media : {1, 2, 3, 4, 5}) EXPECT_TRUE(qz::FindListItem(epd->PaperMedia, media)) << media;
  for (LONG layout = 1; layout <= 7; ++layout) EXPECT_TRUE(qz::FindListItem(epd->Layout, layout)) << layout;
  // Custom size ranges: hundredths of a millimetre and of an inch, the same sheet.
  EXPECT_NEAR(epd->WidthMm.Max / 2540.0, epd->WidthInch.Max / 100.0, 0.01);
  EXPECT_EQ(epd->WidthMm.Max / 10, qz::GetPaperInfo(epd.get(), 270)->Width);
}

TEST(DefaultDataFiles, WatermarkRecords) {
  const std::string file = DriverFile("Qz7362wm.dat");
  ASSERT_EQ(file.size(), 20 * qz::kWatermarkRecordSize);
  std::set<std::string> texts;
  for (std::size_t slot = 0; slot < 20; ++slot) {
    std::array<std::uint8_t, qz::kWatermarkRecordSize> bytes;
    std::copy_n(file.begin() + static_cast<long>(slot * bytes.size()), bytes.size(), bytes.begin());
    qz::WatermarkRecord r;
    qz::ReadWatermarkRecord(bytes, r);
    EXPECT_EQ(r.Number, slot);
    const std::string text = qztest::Utf8(r.Text);
    EXPECT_EQ(text.empty(), slot >= 10) << slot;
    if (slot < 10) {
      texts.insert(text);
      EXPECT_LE(text.size(), 16u);
      EXPECT_GE(r.FontSize, 8);
      EXPECT_LE(r.FontSize, 99);
      EXPECT_LE(r.Density, 15);
    }
  }
  EXPECT_EQ(texts.size(), 10u);
  EXPECT_TRUE(texts.count("CONFIDENTIAL") && texts.count("DRAFT") && texts.count("COPY"));
}

TEST(DefaultDataFiles, CustomColourRecords) {
  const std::string file = DriverFile("Qz7362cc.dat");
  ASSERT_EQ(file.size(), 2652u);
  auto record = [&](std::size_t n) {
    std::array<std::uint8_t, qz::kCustomColorRecordSize> bytes;
    std::copy_n(file.begin() + static_cast<long>(n * bytes.size()), bytes.size(), bytes.begin());
    qz::CustomColorRecord r;
    qz::ReadCustomColorRecord(bytes, r);
    return r;
  };
  auto epd = qztest::Parse(DriverFile("Qz7362.epd"));
  // The base colour list's names are those of records 0 to 5 with that base colour.
  for (const qz::ListItem* item = epd->BaseColor; item != nullptr; item = item->Next) {
    bool found = false;
    for (std::size_t n = 0; n < 6; ++n)
      found |= qztest::Utf8(record(n).Name) == qztest::Utf8(item->Name) && record(n).BaseColor == item->Value;
    EXPECT_TRUE(found) << qztest::Utf8(item->Name);
  }
  for (std::size_t n = 6; n < 16; ++n) {
    EXPECT_EQ(record(n).Number, n);
    EXPECT_EQ(record(n).Name[0], 0);
  }
  EXPECT_EQ(record(16).Number, 255);
  EXPECT_NE(record(16).Name[0], 0);
}

}  // namespace
