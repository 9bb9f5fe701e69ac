// The driver's print settings record: the platform's DEVMODEW followed by the
// driver's PrivateDevmode (1048 bytes), 1268 bytes in all, plus the watermark
// and custom colour records that the settings and the driver's data files
// share. All of them are wire formats: the structs below are their in-memory
// form, and Read*/Write* convert to and from the little-endian byte layouts
// whose offsets are checked at compile time in driver_devmode.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "qz/devmode.h"

namespace qz {

inline constexpr std::size_t kDevmodePrivateSize = 1048;
inline constexpr std::size_t kDriverDevmodeSize = kDevmodePublicSize + kDevmodePrivateSize;  // 1268
inline constexpr std::size_t kWatermarkRecordSize = 288;
inline constexpr std::size_t kCustomColorRecordSize = 156;

// "MSKC" read as a little-endian 32-bit value.
inline constexpr std::uint32_t kMskcSignature = 0x434B534Du;

// Byte offsets of the private members, from the start of the whole record
// (PadN: unnamed padding, always zero).
namespace private_offset {
inline constexpr std::size_t Signature = 220, Watermark = 224, ColorSetting = 512, HalftoneInfo = 668,
                      StandardColorSetting = 800, UserColorSetting = 956, PaperSize = 1112,
                      PrintPaper = 1114, Resolution = 1116, PaperMedia = 1118, SizeUnit = 1119,
                      CustomPaperWidthMm = 1120, CustomPaperLengthMm = 1124, CustomPaperWidthInch = 1128,
                      CustomPaperLengthInch = 1132, Layout = 1136, Layout2Order = 1137,
                      Layout4Order = 1138, LayoutFrame = 1139, Binding = 1140, Pad1 = 1141,
                      BindingValue = 1144, ColorMode = 1148, CustomColorMode = 1149, ColorLevel = 1150,
                      Pad2 = 1151, BGUCR = 1152, Stamp = 1156, StampText = 1160, WatermarkNumber = 1161,
                      Pad3 = 1162, Smoothing = 1164, TonerSave = 1168, WhitePaper = 1172, WakeUp = 1176,
                      EMFSpool = 1180, SpecialText = 1184, TagPaper = 1188, Pad4 = 1189,
                      TagPaperSource = 1190, PaperChange = 1192, PaperChangeMessage = 1196,
                      UserInfomation = 1208, UserInfomationMessage = 1212, Fine = 1248, DuplexUnit = 1252,
                      Compress = 1256, DuplexWarning = 1260, EndSignature = 1264;
}  // namespace private_offset
namespace devmode_offset {
inline constexpr std::size_t Signature = private_offset::Signature;
inline constexpr std::size_t EndSignature = private_offset::EndSignature;
}  // namespace devmode_offset

// Byte offsets of the members of a watermark record and of a custom colour
// record, from the record's start (PadN and Reserved: always zero).
namespace watermark_offset {
inline constexpr std::size_t Number = 0, Pad1 = 1, Text = 2, FaceName = 130, Pad2 = 258, FontSize = 260,
                      Bold = 264, Italic = 268, Density = 272, Angle = 274, StampPosition = 276,
                      ColorBlue = 277, ColorGreen = 278, ColorRed = 279, Reserved = 280;
}  // namespace watermark_offset
namespace custom_color_offset {
inline constexpr std::size_t Number = 0, Pad1 = 1, Name = 2, BaseColor = 130, Preview = 131, Lightness = 132,
                      Satruration = 134, Contrast = 136, Red = 138, Green = 140, Blue = 142,
                      DensityAdjust = 144, Black = 148, Cyan = 150, Magenta = 152, Yellow = 154;
}  // namespace custom_color_offset

// One watermark; also one record of the watermark data file.
struct WatermarkRecord {
  BYTE Number;
  WCHAR Text[64];
  WCHAR FaceName[64];
  LONG FontSize;
  LONG Bold;
  LONG Italic;
  SHORT Density;
  SHORT Angle;
  BYTE StampPosition;
  BYTE ColorBlue;
  BYTE ColorGreen;
  BYTE ColorRed;
};

// One colour adjustment; also one record of the custom colour data file.
struct CustomColorRecord {
  BYTE Number;  // 255 marks an empty slot in the data file
  WCHAR Name[64];
  BYTE BaseColor;
  BYTE Preview;
  SHORT Lightness;
  SHORT Satruration;
  SHORT Contrast;
  SHORT Red;
  SHORT Green;
  SHORT Blue;
  LONG DensityAdjust;
  SHORT Black;
  SHORT Cyan;
  SHORT Magenta;
  SHORT Yellow;
};

struct PrivateDevmode {
  DWORD Signature;
  WatermarkRecord Watermark;
  CustomColorRecord ColorSetting;
  DEVHTINFO HalftoneInfo;
  CustomColorRecord StandardColorSetting;
  CustomColorRecord UserColorSetting;
  SHORT PaperSize;
  SHORT PrintPaper;
  SHORT Resolution;
  BYTE PaperMedia;
  BYTE SizeUnit;
  LONG CustomPaperWidthMm;
  LONG CustomPaperLengthMm;
  LONG CustomPaperWidthInch;
  LONG CustomPaperLengthInch;
  BYTE Layout;
  BYTE Layout2Order;
  BYTE Layout4Order;
  BYTE LayoutFrame;
  BYTE Binding;
  LONG BindingValue;
  BYTE ColorMode;
  BYTE CustomColorMode;
  BYTE ColorLevel;
  LONG BGUCR;
  LONG Stamp;
  BYTE StampText;
  BYTE WatermarkNumber;
  LONG Smoothing;
  LONG TonerSave;
  LONG WhitePaper;
  LONG WakeUp;
  LONG EMFSpool;
  LONG SpecialText;
  BYTE TagPaper;
  SHORT TagPaperSource;
  LONG PaperChange;
  WCHAR PaperChangeMessage[6];
  LONG UserInfomation;
  WCHAR UserInfomationMessage[18];
  LONG Fine;
  LONG DuplexUnit;
  LONG Compress;
  LONG DuplexWarning;
  DWORD EndSignature;
};

// The whole 1268-byte print settings record.
struct DriverDevmode {
  DEVMODEW Public;
  PrivateDevmode Private;
};

// Byte layouts. Read* take exactly the record's size in bytes; Write* fill
// exactly that many bytes (padding and reserved bytes written as zero).
void ReadWatermarkRecord(std::span<const std::uint8_t, kWatermarkRecordSize> in, WatermarkRecord& out);
void WriteWatermarkRecord(const WatermarkRecord& in, std::span<std::uint8_t, kWatermarkRecordSize> out);
void ReadCustomColorRecord(std::span<const std::uint8_t, kCustomColorRecordSize> in, CustomColorRecord& out);
void WriteCustomColorRecord(const CustomColorRecord& in, std::span<std::uint8_t, kCustomColorRecordSize> out);
void ReadPrivateDevmode(std::span<const std::uint8_t, kDevmodePrivateSize> in, PrivateDevmode& out);
void WritePrivateDevmode(const PrivateDevmode& in, std::span<std::uint8_t, kDevmodePrivateSize> out);
void ReadDriverDevmode(std::span<const std::uint8_t, kDriverDevmodeSize> in, DriverDevmode& out);
void WriteDriverDevmode(const DriverDevmode& in, std::span<std::uint8_t, kDriverDevmodeSize> out);

}  // namespace qz
