// Byte layouts of the print settings record and the records it embeds.
#include "qz/devmode.h"

#include <cstring>

#include "qz/wire.h"

namespace qz {
namespace {

using wire::Contiguous;
using wire::Field;
using namespace wire;

// --- DEVMODEW (public part) ---------------------------------------------------
namespace pub = devmode_offset;
static_assert(Contiguous({{pub::dmDeviceName, 64}, {pub::dmSpecVersion, 2}, {pub::dmDriverVersion, 2},
                          {pub::dmSize, 2}, {pub::dmDriverExtra, 2}, {pub::dmFields, 4},
                          {pub::dmOrientation, 2}, {pub::dmPaperSize, 2}, {pub::dmPaperLength, 2},
                          {pub::dmPaperWidth, 2}, {pub::dmScale, 2}, {pub::dmCopies, 2},
                          {pub::dmDefaultSource, 2}, {pub::dmPrintQuality, 2}, {pub::dmColor, 2},
                          {pub::dmDuplex, 2}, {pub::dmYResolution, 2}, {pub::dmTTOption, 2},
                          {pub::dmCollate, 2}, {pub::dmFormName, 64}, {pub::dmTail, 54}},
                         0, kDevmodePublicSize));

// --- DEVHTINFO: 33 32-bit values in declaration order -------------------------
static_assert(kDevHtInfoSize == 33 * 4);

// --- WatermarkRecord ------------------------------------------------------------
namespace wm {
constexpr std::size_t Number = 0, Pad1 = 1, Text = 2, FaceName = 130, Pad2 = 258, FontSize = 260,
                      Bold = 264, Italic = 268, Density = 272, Angle = 274, StampPosition = 276,
                      ColorBlue = 277, ColorGreen = 278, ColorRed = 279, Reserved = 280;
static_assert(Contiguous({{Number, 1}, {Pad1, 1}, {Text, 128}, {FaceName, 128}, {Pad2, 2}, {FontSize, 4},
                          {Bold, 4}, {Italic, 4}, {Density, 2}, {Angle, 2}, {StampPosition, 1},
                          {ColorBlue, 1}, {ColorGreen, 1}, {ColorRed, 1}, {Reserved, 8}},
                         0, kWatermarkRecordSize));
}  // namespace wm

// --- CustomColorRecord ------------------------------------------------------------
namespace cc {
constexpr std::size_t Number = 0, Pad1 = 1, Name = 2, BaseColor = 130, Preview = 131, Lightness = 132,
                      Satruration = 134, Contrast = 136, Red = 138, Green = 140, Blue = 142,
                      DensityAdjust = 144, Black = 148, Cyan = 150, Magenta = 152, Yellow = 154;
static_assert(Contiguous({{Number, 1}, {Pad1, 1}, {Name, 128}, {BaseColor, 1}, {Preview, 1},
                          {Lightness, 2}, {Satruration, 2}, {Contrast, 2}, {Red, 2}, {Green, 2},
                          {Blue, 2}, {DensityAdjust, 4}, {Black, 2}, {Cyan, 2}, {Magenta, 2},
                          {Yellow, 2}},
                         0, kCustomColorRecordSize));
}  // namespace cc

// --- PrivateDevmode, offsets from the start of the whole record ------------------
namespace pv {
constexpr std::size_t Signature = 220, Watermark = 224, ColorSetting = 512, HalftoneInfo = 668,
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
static_assert(Contiguous(
    {{Signature, 4}, {Watermark, kWatermarkRecordSize}, {ColorSetting, kCustomColorRecordSize},
     {HalftoneInfo, kDevHtInfoSize}, {StandardColorSetting, kCustomColorRecordSize},
     {UserColorSetting, kCustomColorRecordSize}, {PaperSize, 2}, {PrintPaper, 2}, {Resolution, 2},
     {PaperMedia, 1}, {SizeUnit, 1}, {CustomPaperWidthMm, 4}, {CustomPaperLengthMm, 4},
     {CustomPaperWidthInch, 4}, {CustomPaperLengthInch, 4}, {Layout, 1}, {Layout2Order, 1},
     {Layout4Order, 1}, {LayoutFrame, 1}, {Binding, 1}, {Pad1, 3}, {BindingValue, 4}, {ColorMode, 1},
     {CustomColorMode, 1}, {ColorLevel, 1}, {Pad2, 1}, {BGUCR, 4}, {Stamp, 4}, {StampText, 1},
     {WatermarkNumber, 1}, {Pad3, 2}, {Smoothing, 4}, {TonerSave, 4}, {WhitePaper, 4}, {WakeUp, 4},
     {EMFSpool, 4}, {SpecialText, 4}, {TagPaper, 1}, {Pad4, 1}, {TagPaperSource, 2}, {PaperChange, 4},
     {PaperChangeMessage, 12}, {UserInfomation, 4}, {UserInfomationMessage, 36}, {Fine, 4},
     {DuplexUnit, 4}, {Compress, 4}, {DuplexWarning, 4}, {EndSignature, 4}},
    kDevmodePublicSize, kDriverDevmodeSize));
static_assert(Signature == devmode_offset::Signature && EndSignature == devmode_offset::EndSignature);
}  // namespace pv

// Offsets of the private part relative to its own start.
constexpr std::size_t P(std::size_t whole) { return whole - kDevmodePublicSize; }

}  // namespace

void ReadDevmodeW(std::span<const std::uint8_t, kDevmodePublicSize> in, DEVMODEW& out) {
  const std::uint8_t* b = in.data();
  GetText16(b + pub::dmDeviceName, out.dmDeviceName, 32);
  out.dmSpecVersion = GetU16(b + pub::dmSpecVersion);
  out.dmDriverVersion = GetU16(b + pub::dmDriverVersion);
  out.dmSize = GetU16(b + pub::dmSize);
  out.dmDriverExtra = GetU16(b + pub::dmDriverExtra);
  out.dmFields = GetU32(b + pub::dmFields);
  out.dmOrientation = GetI16(b + pub::dmOrientation);
  out.dmPaperSize = GetI16(b + pub::dmPaperSize);
  out.dmPaperLength = GetI16(b + pub::dmPaperLength);
  out.dmPaperWidth = GetI16(b + pub::dmPaperWidth);
  out.dmScale = GetI16(b + pub::dmScale);
  out.dmCopies = GetI16(b + pub::dmCopies);
  out.dmDefaultSource = GetI16(b + pub::dmDefaultSource);
  out.dmPrintQuality = GetI16(b + pub::dmPrintQuality);
  out.dmColor = GetI16(b + pub::dmColor);
  out.dmDuplex = GetI16(b + pub::dmDuplex);
  out.dmYResolution = GetI16(b + pub::dmYResolution);
  out.dmTTOption = GetI16(b + pub::dmTTOption);
  out.dmCollate = GetI16(b + pub::dmCollate);
  GetText16(b + pub::dmFormName, out.dmFormName, 32);
  std::memcpy(out.dmTail, b + pub::dmTail, sizeof out.dmTail);
}

void WriteDevmodeW(const DEVMODEW& in, std::span<std::uint8_t, kDevmodePublicSize> out) {
  std::uint8_t* b = out.data();
  PutText16(b + pub::dmDeviceName, in.dmDeviceName, 32);
  PutU16(b + pub::dmSpecVersion, in.dmSpecVersion);
  PutU16(b + pub::dmDriverVersion, in.dmDriverVersion);
  PutU16(b + pub::dmSize, in.dmSize);
  PutU16(b + pub::dmDriverExtra, in.dmDriverExtra);
  PutU32(b + pub::dmFields, in.dmFields);
  PutI16(b + pub::dmOrientation, in.dmOrientation);
  PutI16(b + pub::dmPaperSize, in.dmPaperSize);
  PutI16(b + pub::dmPaperLength, in.dmPaperLength);
  PutI16(b + pub::dmPaperWidth, in.dmPaperWidth);
  PutI16(b + pub::dmScale, in.dmScale);
  PutI16(b + pub::dmCopies, in.dmCopies);
  PutI16(b + pub::dmDefaultSource, in.dmDefaultSource);
  PutI16(b + pub::dmPrintQuality, in.dmPrintQuality);
  PutI16(b + pub::dmColor, in.dmColor);
  PutI16(b + pub::dmDuplex, in.dmDuplex);
  PutI16(b + pub::dmYResolution, in.dmYResolution);
  PutI16(b + pub::dmTTOption, in.dmTTOption);
  PutI16(b + pub::dmCollate, in.dmCollate);
  PutText16(b + pub::dmFormName, in.dmFormName, 32);
  std::memcpy(b + pub::dmTail, in.dmTail, sizeof in.dmTail);
}

void ReadDevHtInfo(std::span<const std::uint8_t, kDevHtInfoSize> in, DEVHTINFO& out) {
  const std::uint8_t* b = in.data();
  LONG v[33];
  for (int i = 0; i < 33; ++i) v[i] = GetI32(b + 4 * i);
  out.HTFlags = static_cast<DWORD>(v[0]);
  out.HTPatternSize = static_cast<DWORD>(v[1]);
  out.DevPelsDPI = static_cast<DWORD>(v[2]);
  CIECHROMA* chroma[] = {&out.ColorInfo.Red,  &out.ColorInfo.Green,   &out.ColorInfo.Blue,
                         &out.ColorInfo.Cyan, &out.ColorInfo.Magenta, &out.ColorInfo.Yellow,
                         &out.ColorInfo.AlignmentWhite};
  int k = 3;
  for (CIECHROMA* c : chroma) {
    c->x = v[k++];
    c->y = v[k++];
    c->Y = v[k++];
  }
  COLORINFO& ci = out.ColorInfo;
  LONG* rest[] = {&ci.RedGamma,         &ci.GreenGamma,        &ci.BlueGamma,
                  &ci.MagentaInCyanDye, &ci.YellowInCyanDye,   &ci.CyanInMagentaDye,
                  &ci.YellowInMagentaDye, &ci.CyanInYellowDye, &ci.MagentaInYellowDye};
  for (LONG* r : rest) *r = v[k++];
}

void WriteDevHtInfo(const DEVHTINFO& in, std::span<std::uint8_t, kDevHtInfoSize> out) {
  const COLORINFO& ci = in.ColorInfo;
  const LONG v[33] = {static_cast<LONG>(in.HTFlags),
                      static_cast<LONG>(in.HTPatternSize),
                      static_cast<LONG>(in.DevPelsDPI),
                      ci.Red.x, ci.Red.y, ci.Red.Y,
                      ci.Green.x, ci.Green.y, ci.Green.Y,
                      ci.Blue.x, ci.Blue.y, ci.Blue.Y,
                      ci.Cyan.x, ci.Cyan.y, ci.Cyan.Y,
                      ci.Magenta.x, ci.Magenta.y, ci.Magenta.Y,
                      ci.Yellow.x, ci.Yellow.y, ci.Yellow.Y,
                      ci.AlignmentWhite.x, ci.AlignmentWhite.y, ci.AlignmentWhite.Y,
                      ci.RedGamma, ci.GreenGamma, ci.BlueGamma,
                      ci.MagentaInCyanDye, ci.YellowInCyanDye, ci.CyanInMagentaDye,
                      ci.YellowInMagentaDye, ci.CyanInYellowDye, ci.MagentaInYellowDye};
  for (int i = 0; i < 33; ++i) PutI32(out.data() + 4 * i, v[i]);
}

void ReadWatermarkRecord(std::span<const std::uint8_t, kWatermarkRecordSize> in, WatermarkRecord& out) {
  const std::uint8_t* b = in.data();
  out.Number = GetU8(b + wm::Number);
  GetText16(b + wm::Text, out.Text, 64);
  GetText16(b + wm::FaceName, out.FaceName, 64);
  out.FontSize = GetI32(b + wm::FontSize);
  out.Bold = GetI32(b + wm::Bold);
  out.Italic = GetI32(b + wm::Italic);
  out.Density = GetI16(b + wm::Density);
  out.Angle = GetI16(b + wm::Angle);
  out.StampPosition = GetU8(b + wm::StampPosition);
  out.ColorBlue = GetU8(b + wm::ColorBlue);
  out.ColorGreen = GetU8(b + wm::ColorGreen);
  out.ColorRed = GetU8(b + wm::ColorRed);
}

void WriteWatermarkRecord(const WatermarkRecord& in, std::span<std::uint8_t, kWatermarkRecordSize> out) {
  std::uint8_t* b = out.data();
  std::memset(b, 0, kWatermarkRecordSize);
  PutU8(b + wm::Number, in.Number);
  PutText16(b + wm::Text, in.Text, 64);
  PutText16(b + wm::FaceName, in.FaceName, 64);
  PutI32(b + wm::FontSize, in.FontSize);
  PutI32(b + wm::Bold, in.Bold);
  PutI32(b + wm::Italic, in.Italic);
  PutI16(b + wm::Density, in.Density);
  PutI16(b + wm::Angle, in.Angle);
  PutU8(b + wm::StampPosition, in.StampPosition);
  PutU8(b + wm::ColorBlue, in.ColorBlue);
  PutU8(b + wm::ColorGreen, in.ColorGreen);
  PutU8(b + wm::ColorRed, in.ColorRed);
}

void ReadCustomColorRecord(std::span<const std::uint8_t, kCustomColorRecordSize> in, CustomColorRecord& out) {
  const std::uint8_t* b = in.data();
  out.Number = GetU8(b + cc::Number);
  GetText16(b + cc::Name, out.Name, 64);
  out.BaseColor = GetU8(b + cc::BaseColor);
  out.Preview = GetU8(b + cc::Preview);
  out.Lightness = GetI16(b + cc::Lightness);
  out.Satruration = GetI16(b + cc::Satruration);
  out.Contrast = GetI16(b + cc::Contrast);
  out.Red = GetI16(b + cc::Red);
  out.Green = GetI16(b + cc::Green);
  out.Blue = GetI16(b + cc::Blue);
  out.DensityAdjust = GetI32(b + cc::DensityAdjust);
  out.Black = GetI16(b + cc::Black);
  out.Cyan = GetI16(b + cc::Cyan);
  out.Magenta = GetI16(b + cc::Magenta);
  out.Yellow = GetI16(b + cc::Yellow);
}

void WriteCustomColorRecord(const CustomColorRecord& in, std::span<std::uint8_t, kCustomColorRecordSize> out) {
  std::uint8_t* b = out.data();
  std::memset(b, 0, kCustomColorRecordSize);
  PutU8(b + cc::Number, in.Number);
  PutText16(b + cc::Name, in.Name, 64);
  PutU8(b + cc::BaseColor, in.BaseColor);
  PutU8(b + cc::Preview, in.Preview);
  PutI16(b + cc::Lightness, in.Lightness);
  PutI16(b + cc::Satruration, in.Satruration);
  PutI16(b + cc::Contrast, in.Contrast);
  PutI16(b + cc::Red, in.Red);
  PutI16(b + cc::Green, in.Green);
  PutI16(b + cc::Blue, in.Blue);
  PutI32(b + cc::DensityAdjust, in.DensityAdjust);
  PutI16(b + cc::Black, in.Black);
  PutI16(b + cc::Cyan, in.Cyan);
  PutI16(b + cc::Magenta, in.Magenta);
  PutI16(b + cc::Yellow, in.Yellow);
}

void ReadPrivateDevmode(std::span<const std::uint8_t, kDevmodePrivateSize> in, PrivateDevmode& out) {
  const std::uint8_t* b = in.data();
  out.Signature = GetU32(b + P(pv::Signature));
  ReadWatermarkRecord(in.subspan<P(pv::Watermark), kWatermarkRecordSize>(), out.Watermark);
  ReadCustomColorRecord(in.subspan<P(pv::ColorSetting), kCustomColorRecordSize>(), out.ColorSetting);
  ReadDevHtInfo(in.subspan<P(pv::HalftoneInfo), kDevHtInfoSize>(), out.HalftoneInfo);
  ReadCustomColorRecord(in.subspan<P(pv::StandardColorSetting), kCustomColorRecordSize>(),
                        out.StandardColorSetting);
  ReadCustomColorRecord(in.subspan<P(pv::UserColorSetting), kCustomColorRecordSize>(), out.UserColorSetting);
  out.PaperSize = GetI16(b + P(pv::PaperSize));
  out.PrintPaper = GetI16(b + P(pv::PrintPaper));
  out.Resolution = GetI16(b + P(pv::Resolution));
  out.PaperMedia = GetU8(b + P(pv::PaperMedia));
  out.SizeUnit = GetU8(b + P(pv::SizeUnit));
  out.CustomPaperWidthMm = GetI32(b + P(pv::CustomPaperWidthMm));
  out.CustomPaperLengthMm = GetI32(b + P(pv::CustomPaperLengthMm));
  out.CustomPaperWidthInch = GetI32(b + P(pv::CustomPaperWidthInch));
  out.CustomPaperLengthInch = GetI32(b + P(pv::CustomPaperLengthInch));
  out.Layout = GetU8(b + P(pv::Layout));
  out.Layout2Order = GetU8(b + P(pv::Layout2Order));
  out.Layout4Order = GetU8(b + P(pv::Layout4Order));
  out.LayoutFrame = GetU8(b + P(pv::LayoutFrame));
  out.Binding = GetU8(b + P(pv::Binding));
  out.BindingValue = GetI32(b + P(pv::BindingValue));
  out.ColorMode = GetU8(b + P(pv::ColorMode));
  out.CustomColorMode = GetU8(b + P(pv::CustomColorMode));
  out.ColorLevel = GetU8(b + P(pv::ColorLevel));
  out.BGUCR = GetI32(b + P(pv::BGUCR));
  out.Stamp = GetI32(b + P(pv::Stamp));
  out.StampText = GetU8(b + P(pv::StampText));
  out.WatermarkNumber = GetU8(b + P(pv::WatermarkNumber));
  out.Smoothing = GetI32(b + P(pv::Smoothing));
  out.TonerSave = GetI32(b + P(pv::TonerSave));
  out.WhitePaper = GetI32(b + P(pv::WhitePaper));
  out.WakeUp = GetI32(b + P(pv::WakeUp));
  out.EMFSpool = GetI32(b + P(pv::EMFSpool));
  out.SpecialText = GetI32(b + P(pv::SpecialText));
  out.TagPaper = GetU8(b + P(pv::TagPaper));
  out.TagPaperSource = GetI16(b + P(pv::TagPaperSource));
  out.PaperChange = GetI32(b + P(pv::PaperChange));
  GetText16(b + P(pv::PaperChangeMessage), out.PaperChangeMessage, 6);
  out.UserInfomation = GetI32(b + P(pv::UserInfomation));
  GetText16(b + P(pv::UserInfomationMessage), out.UserInfomationMessage, 18);
  out.Fine = GetI32(b + P(pv::Fine));
  out.DuplexUnit = GetI32(b + P(pv::DuplexUnit));
  out.Compress = GetI32(b + P(pv::Compress));
  out.DuplexWarning = GetI32(b + P(pv::DuplexWarning));
  out.EndSignature = GetU32(b + P(pv::EndSignature));
}

void WritePrivateDevmode(const PrivateDevmode& in, std::span<std::uint8_t, kDevmodePrivateSize> out) {
  std::uint8_t* b = out.data();
  std::memset(b, 0, kDevmodePrivateSize);
  PutU32(b + P(pv::Signature), in.Signature);
  WriteWatermarkRecord(in.Watermark, out.subspan<P(pv::Watermark), kWatermarkRecordSize>());
  WriteCustomColorRecord(in.ColorSetting, out.subspan<P(pv::ColorSetting), kCustomColorRecordSize>());
  WriteDevHtInfo(in.HalftoneInfo, out.subspan<P(pv::HalftoneInfo), kDevHtInfoSize>());
  WriteCustomColorRecord(in.StandardColorSetting,
                         out.subspan<P(pv::StandardColorSetting), kCustomColorRecordSize>());
  WriteCustomColorRecord(in.UserColorSetting, out.subspan<P(pv::UserColorSetting), kCustomColorRecordSize>());
  PutI16(b + P(pv::PaperSize), in.PaperSize);
  PutI16(b + P(pv::PrintPaper), in.PrintPaper);
  PutI16(b + P(pv::Resolution), in.Resolution);
  PutU8(b + P(pv::PaperMedia), in.PaperMedia);
  PutU8(b + P(pv::SizeUnit), in.SizeUnit);
  PutI32(b + P(pv::CustomPaperWidthMm), in.CustomPaperWidthMm);
  PutI32(b + P(pv::CustomPaperLengthMm), in.CustomPaperLengthMm);
  PutI32(b + P(pv::CustomPaperWidthInch), in.CustomPaperWidthInch);
  PutI32(b + P(pv::CustomPaperLengthInch), in.CustomPaperLengthInch);
  PutU8(b + P(pv::Layout), in.Layout);
  PutU8(b + P(pv::Layout2Order), in.Layout2Order);
  PutU8(b + P(pv::Layout4Order), in.Layout4Order);
  PutU8(b + P(pv::LayoutFrame), in.LayoutFrame);
  PutU8(b + P(pv::Binding), in.Binding);
  PutI32(b + P(pv::BindingValue), in.BindingValue);
  PutU8(b + P(pv::ColorMode), in.ColorMode);
  PutU8(b + P(pv::CustomColorMode), in.CustomColorMode);
  PutU8(b + P(pv::ColorLevel), in.ColorLevel);
  PutI32(b + P(pv::BGUCR), in.BGUCR);
  PutI32(b + P(pv::Stamp), in.Stamp);
  PutU8(b + P(pv::StampText), in.StampText);
  PutU8(b + P(pv::WatermarkNumber), in.WatermarkNumber);
  PutI32(b + P(pv::Smoothing), in.Smoothing);
  PutI32(b + P(pv::TonerSave), in.TonerSave);
  PutI32(b + P(pv::WhitePaper), in.WhitePaper);
  PutI32(b + P(pv::WakeUp), in.WakeUp);
  PutI32(b + P(pv::EMFSpool), in.EMFSpool);
  PutI32(b + P(pv::SpecialText), in.SpecialText);
  PutU8(b + P(pv::TagPaper), in.TagPaper);
  PutI16(b + P(pv::TagPaperSource), in.TagPaperSource);
  PutI32(b + P(pv::PaperChange), in.PaperChange);
  PutText16(b + P(pv::PaperChangeMessage), in.PaperChangeMessage, 6);
  PutI32(b + P(pv::UserInfomation), in.UserInfomation);
  PutText16(b + P(pv::UserInfomationMessage), in.UserInfomationMessage, 18);
  PutI32(b + P(pv::Fine), in.Fine);
  PutI32(b + P(pv::DuplexUnit), in.DuplexUnit);
  PutI32(b + P(pv::Compress), in.Compress);
  PutI32(b + P(pv::DuplexWarning), in.DuplexWarning);
  PutU32(b + P(pv::EndSignature), in.EndSignature);
}

void ReadDriverDevmode(std::span<const std::uint8_t, kDriverDevmodeSize> in, DriverDevmode& out) {
  ReadDevmodeW(in.first<kDevmodePublicSize>(), out.Public);
  ReadPrivateDevmode(in.last<kDevmodePrivateSize>(), out.Private);
}

void WriteDriverDevmode(const DriverDevmode& in, std::span<std::uint8_t, kDriverDevmodeSize> out) {
  WriteDevmodeW(in.Public, out.first<kDevmodePublicSize>());
  WritePrivateDevmode(in.Private, out.last<kDevmodePrivateSize>());
}

}  // namespace qz
