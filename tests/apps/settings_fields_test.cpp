// The table of settings fields by name.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

#include "qz/driver_devmode.h"
#include "settings_fields.h"

namespace {

// Inserting a name a second time returns false, which exposes a duplicate in the table. An alias
// must yield the very same entry as the full name, and lookup is case-sensitive: "copies" finds
// nothing and gives a null pointer.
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
  // The limits follow each field's width: 40000 exceeds the signed 16-bit maximum of 32767, and
  // 256 exceeds the one-byte maximum of 255. Numbers may be given in hexadecimal, but how they are
  // shown depends on the field: ColorMode 0x10 comes back as 16, dmFields as lower-case
  // hexadecimal. Text comes back in quotes, and 17 characters fit where 18 are refused.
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
  // All cases share one record, so each stored value is checked before a later case for the same
  // field can replace it.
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
  // The custom dimensions must be in place before PaperSize is set, since that call copies them
  // into the public width and length.
  d.Private.CustomPaperWidthMm = 1500;
  d.Private.CustomPaperLengthMm = 2500;
  ASSERT_EQ(qz::SetSettingsField(d, *qz::FindSettingsField("PaperSize"), "256", nullptr), "");
  EXPECT_EQ(d.Public.dmPaperSize, 256);
  EXPECT_EQ(d.Private.PaperSize, 256);
  EXPECT_EQ(d.Public.dmPaperWidth, 1500);
  EXPECT_EQ(d.Public.dmPaperLength, 2500);
}

// Every byte of the 1268-byte record belongs to exactly one field of the
// table or to one of the record's unnamed reserved ranges.
TEST(SettingsFields, TableCoversEveryByteOfTheRecordOnce) {
  using namespace qz;
  struct Range {
    std::size_t offset;
    std::size_t size;
  };
  // These ranges hold 75 bytes in all: 72 listed here and one in each of the three colour settings
  // added below. The named fields must therefore account for the other 1193 of the 1268 bytes.
  std::vector<Range> reserved = {{devmode_offset::dmTail, 54},
                                 {private_offset::Pad1, 3},
                                 {private_offset::Pad2, 1},
                                 {private_offset::Pad3, 2},
                                 {private_offset::Pad4, 1},
                                 {private_offset::Watermark + watermark_offset::Pad1, 1},
                                 {private_offset::Watermark + watermark_offset::Pad2, 2},
                                 {private_offset::Watermark + watermark_offset::Reserved, 8}};
  for (std::size_t colour :
       {private_offset::ColorSetting, private_offset::StandardColorSetting, private_offset::UserColorSetting}) {
    reserved.push_back({colour + custom_color_offset::Pad1, 1});
  }
  std::array<int, kDriverDevmodeSize> owners{};
  auto claim = [&](std::size_t offset, std::size_t size, std::string_view what) {
    // A failed assertion leaves only this lambda, before the loop could count outside the array;
    // the remaining ranges are still claimed.
    ASSERT_LE(offset + size, kDriverDevmodeSize) << what;
    for (std::size_t b = offset; b < offset + size; ++b) ++owners[b];
  };
  for (const SettingsField& f : SettingsFields()) claim(f.offset, f.size, f.name);
  for (const Range& r : reserved) claim(r.offset, r.size, "reserved");
  // A count of 0 is a gap that no field or reserved range describes, and 2 or more is an overlap.
  // A new field carved out of a reserved range needs that range shortened too.
  for (std::size_t b = 0; b < kDriverDevmodeSize; ++b) EXPECT_EQ(owners[b], 1) << "byte " << b;
}

// Setting a field changes exactly the bytes the table gives it in the
// written record (the private PaperSize also sets dmPaperSize).
TEST(SettingsFields, EachFieldWritesExactlyItsBytes) {
  using namespace qz;
  for (const SettingsField& f : SettingsFields()) {
    SCOPED_TRACE(std::string(f.name));
    // A fresh record for each field keeps the bytes set by one field out of the comparison for the
    // next.
    DriverDevmode d{};
    std::array<std::uint8_t, kDriverDevmodeSize> before{}, after{};
    WriteDriverDevmode(d, before);
    if (f.kind == FieldKind::Text) {
      WCHAR* text = f.text(d);
      // Both bytes of the unit are nonzero, so a unit written only in half would show up as an
      // unchanged byte.
      for (std::size_t i = 0; i < f.units; ++i) text[i] = 0x4141;
    } else {
      long long v = 0;
      // Repeats 0x11 once for each byte of the field, for example 0x1111 for two bytes. Every byte
      // is then nonzero, and the value stays positive in a signed field.
      for (std::size_t i = 0; i < f.size; ++i) v = (v << 8) | 0x11;
      f.set(d, v, nullptr);
    }
    WriteDriverDevmode(d, after);
    for (std::size_t b = 0; b < kDriverDevmodeSize; ++b) {
      const bool inside = b >= f.offset && b < f.offset + f.size;
      // The two dmPaperSize bytes are left unchecked only while PaperSize is the field being set;
      // for every other field they must stay as they were.
      const bool alsoPublicPaper = f.name == "PaperSize" && b >= devmode_offset::dmPaperSize &&
                                   b < devmode_offset::dmPaperSize + 2;
      if (inside) {
        EXPECT_NE(before[b], after[b]) << "byte " << b;
      } else if (!alsoPublicPaper) {
        EXPECT_EQ(before[b], after[b]) << "byte " << b;
      }
    }
  }
}

}  // namespace
