// Byte layouts of the driver's print settings record and the records it embeds.
#include "qz/driver_devmode.h"

#include <cstring>

#include "qz/wire.h"

namespace qz {
namespace {

using wire::Contiguous;
using wire::Field;
using namespace wire;

// --- WatermarkRecord ------------------------------------------------------------
namespace wm {
using namespace watermark_offset;
static_assert(Contiguous({{Number, 1}, {Pad1, 1}, {Text, 128}, {FaceName, 128}, {Pad2, 2}, {FontSize, 4},
                          {Bold, 4}, {Italic, 4}, {Density, 2}, {Angle, 2}, {StampPosition, 1},
                          {ColorBlue, 1}, {ColorGreen, 1}, {ColorRed, 1}, {Reserved, 8}},
                         0, kWatermarkRecordSize));
}  // namespace wm

// --- CustomColorRecord ------------------------------------------------------------
namespace cc {
using namespace custom_color_offset;
static_assert(Contiguous({{Number, 1}, {Pad1, 1}, {Name, 128}, {BaseColor, 1}, {Preview, 1},
                          {Lightness, 2}, {Satruration, 2}, {Contrast, 2}, {Red, 2}, {Green, 2},
                          {Blue, 2}, {DensityAdjust, 4}, {Black, 2}, {Cyan, 2}, {Magenta, 2},
                          {Yellow, 2}},
                         0, kCustomColorRecordSize));
}  // namespace cc

// --- PrivateDevmode, offsets from the start of the whole record ------------------
namespace pv {
using namespace private_offset;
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
}  // namespace pv

// Offsets of the private part relative to its own start.
constexpr std::size_t P(std::size_t whole) { return whole - kDevmodePublicSize; }

}  // namespace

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
