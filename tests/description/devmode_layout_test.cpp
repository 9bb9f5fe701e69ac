// The settings record's byte layout: fields land at their offsets, little-endian,
// and a record survives a write and a read unchanged.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "qz/driver_devmode.h"

namespace {

qz::DriverDevmode Sample() {
  qz::DriverDevmode dm{};
  dm.Public.dmDeviceName[0] = u'Q';
  dm.Public.dmSpecVersion = 0x401;
  dm.Public.dmSize = 220;
  dm.Public.dmDriverExtra = 1048;
  dm.Public.dmFields = 0x1B0F;
  dm.Public.dmPaperSize = 9;
  dm.Public.dmColor = 2;
  dm.Private.Signature = qz::kMskcSignature;
  dm.Private.Watermark.Text[0] = u'D';
  dm.Private.Watermark.Angle = -45;
  dm.Private.Watermark.ColorRed = 0xAB;
  dm.Private.ColorSetting.BaseColor = 5;
  dm.Private.ColorSetting.Yellow = -7;
  dm.Private.HalftoneInfo.ColorInfo.MagentaInYellowDye = 248;
  dm.Private.UserColorSetting.Number = 16;
  dm.Private.Resolution = -4;
  dm.Private.ColorMode = 16;
  dm.Private.CustomColorMode = 255;
  dm.Private.TagPaperSource = 0x1234;
  dm.Private.PaperChangeMessage[4] = u'Z';
  dm.Private.UserInfomationMessage[16] = u'Y';
  dm.Private.DuplexWarning = 1;
  dm.Private.EndSignature = qz::kMskcSignature;
  return dm;
}

TEST(DevmodeLayout, FieldsLandAtTheirOffsets) {
  std::array<std::uint8_t, qz::kDriverDevmodeSize> b{};
  qz::WriteDriverDevmode(Sample(), b);
  struct Case { std::size_t offset; std::vector<std::uint8_t> bytes; };
  const Case cases[] = {
      {0, {'Q', 0}},
      {64, {0x01, 0x04}},
      {68, {220, 0}},
      {70, {0x18, 0x04}},
      {72, {0x0F, 0x1B, 0, 0}},
      {78, {9, 0}},
      {92, {2, 0}},
      {220, {'M', 'S', 'K', 'C'}},
      {224 + 2, {'D', 0}},
      {224 + 274, {0xD3, 0xFF}},        // watermark angle -45
      {224 + 279, {0xAB}},              // watermark red
      {512 + 130, {5}},                 // ColorSetting.BaseColor
      {512 + 154, {0xF9, 0xFF}},        // ColorSetting.Yellow -7
      {668 + 128, {248, 0, 0, 0}},      // last halftone value
      {956, {16}},                      // UserColorSetting.Number
      {1116, {0xFC, 0xFF}},             // Resolution -4
      {1148, {16, 255}},                // ColorMode, CustomColorMode
      {1190, {0x34, 0x12}},             // TagPaperSource
      {1196 + 8, {'Z', 0}},
      {1212 + 32, {'Y', 0}},
      {1260, {1, 0, 0, 0}},
      {1264, {'M', 'S', 'K', 'C'}},
  };
  for (const Case& c : cases)
    for (std::size_t i = 0; i < c.bytes.size(); ++i)
      EXPECT_EQ(b[c.offset + i], c.bytes[i]) << "offset " << c.offset + i;
}

TEST(DevmodeLayout, RoundTripKeepsEveryByte) {
  std::array<std::uint8_t, qz::kDriverDevmodeSize> first{}, second{};
  qz::WriteDriverDevmode(Sample(), first);
  qz::DriverDevmode back{};
  qz::ReadDriverDevmode(first, back);
  qz::WriteDriverDevmode(back, second);
  EXPECT_EQ(first, second);
}

}  // namespace
