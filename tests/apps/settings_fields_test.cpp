// The table of settings fields by name.
#include <gtest/gtest.h>

#include <set>

#include "qz/devmode.h"
#include "settings_fields.h"

namespace {

TEST(SettingsFields, NamesAreUniqueAndAliasesResolve) {
  std::set<std::string_view> names;
  for (const qz::SettingsField& f : qz::SettingsFields()) EXPECT_TRUE(names.insert(f.name).second) << f.name;
  EXPECT_EQ(qz::FindSettingsField("Copies"), qz::FindSettingsField("dmCopies"));
  EXPECT_EQ(qz::FindSettingsField("copies"), nullptr);
  EXPECT_NE(qz::FindSettingsField("UserColorSetting.Yellow"), nullptr);
}

TEST(SettingsFields, SetAndFormatByWidthAndKind) {
  qz::DriverDevmode d{};
  struct Case {
    const char* name;
    const char* value;
    const char* error;  // empty: stored
    const char* shown;
  };
  const Case cases[] = {
      {"dmCopies", "-5", "", "-5"},
      {"dmCopies", "40000", "outside", ""},
      {"ColorMode", "0x10", "", "16"},
      {"ColorMode", "256", "outside", ""},
      {"dmFields", "0x1B0F", "", "0x1b0f"},
      {"BindingValue", "-100000", "", "-100000"},
      {"Watermark.Text", "Entwurf \xC3\xBC", "", "\"Entwurf \xC3\xBC\""},
      {"UserInfomationMessage", "12345678901234567", "", "\"12345678901234567\""},
      {"UserInfomationMessage", "123456789012345678", "text longer than 17", ""},
      {"dmOrientation", "", "not a number", ""},
  };
  for (const Case& c : cases) {
    const qz::SettingsField* f = qz::FindSettingsField(c.name);
    ASSERT_NE(f, nullptr) << c.name;
    const std::string error = qz::SetSettingsField(d, *f, c.value, nullptr);
    if (c.error[0] == 0) {
      EXPECT_EQ(error, "") << c.name;
      EXPECT_EQ(qz::FormatSettingsField(d, *f), c.shown) << c.name;
      EXPECT_TRUE(qz::SettingsFieldHolds(d, *f, c.value)) << c.name;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
  }
}

TEST(SettingsFields, PrivatePaperSizeCarriesThePublicPaper) {
  qz::DriverDevmode d{};
  d.Private.CustomPaperWidthMm = 1500;
  d.Private.CustomPaperLengthMm = 2500;
  ASSERT_EQ(qz::SetSettingsField(d, *qz::FindSettingsField("PaperSize"), "256", nullptr), "");
  EXPECT_EQ(d.Public.dmPaperSize, 256);
  EXPECT_EQ(d.Private.PaperSize, 256);
  EXPECT_EQ(d.Public.dmPaperWidth, 1500);
  EXPECT_EQ(d.Public.dmPaperLength, 2500);
}

}  // namespace
