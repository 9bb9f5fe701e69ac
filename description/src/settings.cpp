// Defaults, validation and version conversion of the print settings record.
#include "qz/settings.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "qz/epd_platform.h"
#include "qz/winspool.h"
#include "qz/wire.h"

namespace qz {

const DEVHTINFO kDefaultHalftoneInfo = {
    2,  // has black dye
    5,  // 6 x 6 modified pattern
    0,
    {{6810, 3050, 0},
     {2260, 6550, 0},
     {1810, 500, 0},
     {2000, 2450, 0},
     {5210, 2100, 0},
     {4750, 5100, 0},
     {3324, 3474, 10000},
     10000, 10000, 10000,
     1422, 952, 787, 495, 324, 248}};

namespace {

namespace off = devmode_offset;

constexpr DWORD kWatermarkFileRecordOffset = 0;
constexpr DWORD kStandardColorRecordOffset = 3 * kCustomColorRecordSize;  // record 3, byte 468
constexpr DWORD kUserColorRecordOffset = 16 * kCustomColorRecordSize;     // record 16, byte 2496

bool ReadWatermarkFromFile(const EpdInfo* epd, WatermarkRecord& out) {
  std::array<std::uint8_t, kWatermarkRecordSize> bytes{};
  if (!ReadDriverDataFile(epd, EpdRegistStampModule, kWatermarkFileRecordOffset, bytes.data(), bytes.size()))
    return false;
  ReadWatermarkRecord(bytes, out);
  return true;
}

bool ReadColorFromFile(const EpdInfo* epd, DWORD offset, CustomColorRecord& out) {
  std::array<std::uint8_t, kCustomColorRecordSize> bytes{};
  if (!ReadDriverDataFile(epd, EpdRegistColorModule, offset, bytes.data(), bytes.size())) return false;
  ReadCustomColorRecord(bytes, out);
  return true;
}

void CopyAdjustmentValues(const CustomColorRecord& from, CustomColorRecord& to) {
  to.Lightness = from.Lightness;
  to.Satruration = from.Satruration;
  to.Contrast = from.Contrast;
  to.Red = from.Red;
  to.Green = from.Green;
  to.Blue = from.Blue;
  to.DensityAdjust = from.DensityAdjust;
  to.Black = from.Black;
  to.Cyan = from.Cyan;
  to.Magenta = from.Magenta;
  to.Yellow = from.Yellow;
}

bool ListHas(const ListItem* list, LONG value) { return FindListItem(list, value) != nullptr; }

bool Covers(std::span<const std::uint8_t> input, std::size_t offset, std::size_t size) {
  return input.size() >= offset + size;
}

}  // namespace

BOOL GetPrinterInfoLevel2(HANDLE printer, DriverDevmode* record) {
  if (record == nullptr) return FALSE;
  *record = DriverDevmode{};
  DWORD needed = 0;
  QueryPrinterLevel2(printer, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_2W)) return FALSE;
  auto* buffer = static_cast<BYTE*>(AllocateGlobalMemory(needed));
  if (buffer == nullptr) return FALSE;
  BOOL ok = FALSE;
  if (QueryPrinterLevel2(printer, buffer, needed, &needed)) {
    PRINTER_INFO_2W info;
    std::memcpy(&info, buffer, sizeof info);
    // The stored record must lie inside the buffer and be a whole record; a
    // shorter one is not a usable default.
    const BYTE* end = buffer + needed;
    if (info.pDevMode != nullptr && info.pDevMode >= buffer && info.pDevMode <= end &&
        info.cbDevMode <= static_cast<DWORD>(end - info.pDevMode) && info.cbDevMode >= kDriverDevmodeSize) {
      ReadDriverDevmode(std::span<const std::uint8_t, kDriverDevmodeSize>(info.pDevMode, kDriverDevmodeSize), *record);
      ok = TRUE;
    }
  }
  FreeGlobalMemory(buffer);
  return ok;
}

BOOL SetDefaultDEVMODE(DriverDevmode* record, const EpdInfo* epd, int mode) {
  if (record == nullptr) return FALSE;
  if (mode == kDefaultsFromPrinter && epd != nullptr && GetPrinterInfoLevel2(epd->Printer, record)) return TRUE;

  *record = DriverDevmode{};
  static const EpdDefaults kNoDefaults{};
  const EpdDefaults& d = epd != nullptr ? epd->Defaults : kNoDefaults;
  DEVMODEW& pub = record->Public;
  PrivateDevmode& pv = record->Private;

  if (epd != nullptr) std::memcpy(pub.dmDeviceName, epd->PrinterName, sizeof pub.dmDeviceName);
  pub.dmSpecVersion = kDevmodeSpecVersion;
  pub.dmDriverVersion = kDriverVersion;
  pub.dmSize = kDevmodePublicSize;
  pub.dmDriverExtra = kDevmodePrivateSize;
  pub.dmFields = kDefaultDmFields;
  pub.dmOrientation = d.Orientation;
  pub.dmPaperSize = d.PaperSize;
  pub.dmPaperLength = d.PaperLength;
  pub.dmPaperWidth = d.PaperWidth;
  pub.dmScale = 100;
  pub.dmCopies = d.Copies;
  pub.dmDefaultSource = d.Source;
  pub.dmColor = d.Color;
  pub.dmDuplex = d.Duplex;
  pub.dmTTOption = 1;

  pv.Signature = kMskcSignature;
  pv.PaperSize = d.PaperSize;
  pv.PrintPaper = d.PrintPaper;
  pv.Resolution = d.Resolution;
  pv.PaperMedia = d.PaperMedia;
  pv.SizeUnit = d.SizeUnit;
  pv.CustomPaperWidthMm = d.CustomPaperWidthMm;
  pv.CustomPaperLengthMm = d.CustomPaperLengthMm;
  pv.CustomPaperWidthInch = d.CustomPaperWidthInch;
  pv.CustomPaperLengthInch = d.CustomPaperLengthInch;
  pv.Layout = d.Layout;
  pv.Layout2Order = d.Layout2Order;
  pv.Layout4Order = d.Layout4Order;
  pv.LayoutFrame = d.LayoutFrame;
  pv.Binding = d.Binding;
  pv.BindingValue = d.BindingValue;
  pv.ColorMode = d.ColorMode;
  pv.ColorLevel = d.ColorLevel;
  pv.BGUCR = d.BGUCR;
  // Stamp, StampText and CustomColorMode of the description do not reach the
  // defaults: the watermark starts off and the colour starts from the user's
  // own adjustment.
  pv.Smoothing = d.Smoothing;
  pv.TonerSave = d.TonerSave;
  pv.WhitePaper = d.WhitePaper;
  pv.WakeUp = d.WakeUp;
  pv.EMFSpool = d.EMFSpool;
  pv.SpecialText = d.SpecialText;
  pv.TagPaper = d.TagPaper;
  pv.TagPaperSource = d.TagPaperSource;
  pv.PaperChange = d.PaperChange;
  std::memcpy(pv.PaperChangeMessage, d.PaperChangeMessage, sizeof pv.PaperChangeMessage);
  pv.UserInfomation = d.UserInfomation;
  std::memcpy(pv.UserInfomationMessage, d.UserInfomationMessage, sizeof pv.UserInfomationMessage);
  pv.DuplexUnit = d.DuplexUnit;
  pv.Fine = d.Fine;
  pv.Compress = d.Compress;

  // The data files (user mode only; a missing file leaves its records zero).
  if (epd != nullptr) {
    if (ReadWatermarkFromFile(epd, pv.Watermark)) pv.WatermarkNumber = pv.Watermark.Number;
    ReadColorFromFile(epd, kStandardColorRecordOffset, pv.ColorSetting);
    ReadColorFromFile(epd, kStandardColorRecordOffset, pv.StandardColorSetting);
    ReadColorFromFile(epd, kUserColorRecordOffset, pv.UserColorSetting);
  }
  pv.ColorSetting.Number = 3;
  pv.CustomColorMode = 255;
  CopyAdjustmentValues(pv.ColorSetting, pv.UserColorSetting);

  pv.EndSignature = kMskcSignature;
  pv.HalftoneInfo = kDefaultHalftoneInfo;
  pv.DuplexWarning = 1;
  return TRUE;
}

bool CustomSizeFits(const EpdInfo* epd, LONG widthTenths, LONG lengthTenths) {
  // dmPaperWidth and dmPaperLength are tenths of a millimetre, the ranges
  // hundredths: the size is compared in hundredths.
  if (epd == nullptr || widthTenths <= 0 || lengthTenths <= 0) return false;
  const LONG width = widthTenths * 10;
  const LONG length = lengthTenths * 10;
  return width >= epd->WidthMm.Min && width <= epd->WidthMm.Max && length >= epd->LengthMm.Min &&
         length <= epd->LengthMm.Max;
}

void ValidatePublicDEVMODE(DriverDevmode& record, std::span<const std::uint8_t> input, const EpdInfo* epd) {
  // The input's public part, zero beyond its end; a member that does not lie
  // wholly inside the input is not taken whatever dmFields says.
  std::array<std::uint8_t, kDevmodePublicSize> bytes{};
  if (!input.empty()) std::memcpy(bytes.data(), input.data(), std::min(input.size(), bytes.size()));
  DEVMODEW in;
  ReadDevmodeW(bytes, in);
  const DWORD fields = Covers(input, off::dmFields, 4) ? in.dmFields : 0;
  auto has = [&](DWORD bit, std::size_t offset) { return (fields & bit) != 0 && Covers(input, offset, 2); };
  DEVMODEW& r = record.Public;

  if (has(DM_ORIENTATION, off::dmOrientation) &&
      (in.dmOrientation == DMORIENT_PORTRAIT || in.dmOrientation == DMORIENT_LANDSCAPE))
    r.dmOrientation = in.dmOrientation;

  // A custom size in force: the members given are checked together.
  const bool lengthGiven = has(DM_PAPERLENGTH, off::dmPaperLength);
  const bool widthGiven = has(DM_PAPERWIDTH, off::dmPaperWidth);
  if ((lengthGiven || widthGiven) && r.dmPaperSize == DMPAPER_USER) {
    const SHORT length = lengthGiven ? in.dmPaperLength : r.dmPaperLength;
    const SHORT width = widthGiven ? in.dmPaperWidth : r.dmPaperWidth;
    if (CustomSizeFits(epd, width, length)) {
      r.dmPaperLength = length;
      r.dmPaperWidth = width;
    }
  }

  // A paper size of the list, with its dimensions. The custom size is taken
  // only with dimensions inside the custom size ranges, so that no record
  // carries a custom paper of zero or absurd size.
  if (has(DM_PAPERSIZE, off::dmPaperSize) && Covers(input, off::dmPaperWidth, 2) && epd != nullptr &&
      ListHas(epd->PaperSize, in.dmPaperSize) &&
      (in.dmPaperSize != DMPAPER_USER || CustomSizeFits(epd, in.dmPaperWidth, in.dmPaperLength))) {
    r.dmPaperSize = in.dmPaperSize;
    r.dmPaperLength = in.dmPaperLength;
    r.dmPaperWidth = in.dmPaperWidth;
  }

  r.dmScale = 100;

  if (has(DM_COPIES, off::dmCopies) && epd != nullptr && in.dmCopies >= epd->Copies.Min &&
      in.dmCopies <= epd->Copies.Max)
    r.dmCopies = in.dmCopies;

  if (has(DM_DEFAULTSOURCE, off::dmDefaultSource) && epd != nullptr && ListHas(epd->PrintSource, in.dmDefaultSource))
    r.dmDefaultSource = in.dmDefaultSource;

  if (has(DM_COLOR, off::dmColor) && (in.dmColor == DMCOLOR_MONOCHROME || in.dmColor == DMCOLOR_COLOR))
    r.dmColor = in.dmColor;

  if (has(DM_DUPLEX, off::dmDuplex) && in.dmDuplex >= 1 && in.dmDuplex <= 3) r.dmDuplex = in.dmDuplex;

  r.dmYResolution = 0;
  r.dmTTOption = 1;
  r.dmCollate = 0;
  std::memset(r.dmFormName, 0, sizeof r.dmFormName);
  std::memset(r.dmTail, 0, sizeof r.dmTail);
}

void ValidatePrivateDEVMODE(PrivateDevmode& record, std::span<const std::uint8_t> input) {
  if (input.size() < kDriverDevmodeSize) return;
  if (wire::GetU32(input.data() + off::Signature) != kMskcSignature ||
      wire::GetU32(input.data() + off::EndSignature) != kMskcSignature)
    return;
  ReadPrivateDevmode(std::span<const std::uint8_t, kDevmodePrivateSize>(input.data() + off::Private,
                                                                       kDevmodePrivateSize),
                     record);
}

void ReconcileColorMode(DriverDevmode& record) {
  BYTE& mode = record.Private.ColorMode;
  const bool customMono = record.Private.ColorSetting.BaseColor == 5;
  if (record.Public.dmColor == DMCOLOR_COLOR) {
    if (mode == 5) mode = 1;
    else if ((mode < 1 || mode > 4) && customMono) mode = 1;
  } else {
    if (mode >= 1 && mode <= 4) mode = 5;
    else if (mode != 5 && !customMono) mode = 5;
  }
}

BOOL ValidateSetDEVMODE(DriverDevmode* record, std::span<const std::uint8_t> input, const EpdInfo* epd) {
  if (record == nullptr) return FALSE;
  if (input.data() == nullptr || input.empty()) return TRUE;
  ValidatePublicDEVMODE(*record, input, epd);
  ValidatePrivateDEVMODE(record->Private, input);
  ReconcileColorMode(*record);
  return TRUE;
}

WORD CheckDevmodeVersion(std::span<const std::uint8_t> record) {
  if (record.data() == nullptr || record.size() < off::dmDriverExtra) return 0;
  switch (wire::GetU16(record.data() + off::dmSize)) {
    case 188: return 0x320;
    case 212: return 0x400;
    case 220: return 0x401;
    default: return wire::GetU16(record.data() + off::dmSpecVersion);
  }
}

LONG ConvertDevmode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
  const WORD inVersion = CheckDevmodeVersion(input);
  const WORD outVersion = CheckDevmodeVersion(output);
  // Both records must hold their version and size members.
  if (inVersion == 0 || outVersion == 0 || input.size() < off::dmFields || output.size() < off::dmFields) return -1;
  const std::uint8_t* in = input.data();
  std::uint8_t* out = output.data();
  const WORD outDriverVersion = wire::GetU16(out + off::dmDriverVersion);
  const WORD outSize = wire::GetU16(out + off::dmSize);
  const WORD outExtra = wire::GetU16(out + off::dmDriverExtra);
  const WORD inSize = wire::GetU16(in + off::dmSize);
  const WORD inExtra = wire::GetU16(in + off::dmDriverExtra);

  const std::size_t publicBytes = std::min({std::size_t{inSize}, std::size_t{outSize}, input.size(), output.size()});
  std::memmove(out, in, publicBytes);
  wire::PutU16(out + off::dmSpecVersion, outVersion);
  wire::PutU16(out + off::dmDriverVersion, outDriverVersion);
  wire::PutU16(out + off::dmSize, outSize);
  wire::PutU16(out + off::dmDriverExtra, outExtra);

  const std::size_t inRoom = input.size() > inSize ? input.size() - inSize : 0;
  const std::size_t outRoom = output.size() > outSize ? output.size() - outSize : 0;
  const std::size_t privateBytes = std::min({std::size_t{inExtra}, std::size_t{outExtra}, inRoom, outRoom});
  if (privateBytes != 0) std::memmove(out + outSize, in + inSize, privateBytes);
  return static_cast<LONG>(publicBytes + privateBytes);
}

BOOL ConvertDevmodeOut(std::span<const std::uint8_t> record, std::span<const std::uint8_t> application,
                       std::span<std::uint8_t> output) {
  if (record.size() < off::dmFields || output.data() == nullptr) return FALSE;
  const WORD recordSize = wire::GetU16(record.data() + off::dmSize);
  const WORD recordExtra = wire::GetU16(record.data() + off::dmDriverExtra);
  if (application.data() == nullptr || application.empty()) {
    const std::size_t total = std::size_t{recordSize} + recordExtra;
    if (total > record.size() || total > output.size()) return FALSE;
    std::memmove(output.data(), record.data(), total);
    return TRUE;
  }
  if (application.size() < off::dmFields || output.size() < off::dmFields) return FALSE;
  const std::uint8_t* app = application.data();
  std::uint8_t* out = output.data();
  const std::uint8_t* sizeFrom = wire::GetU16(app + off::dmSize) < recordSize ? app : record.data();
  wire::PutU16(out + off::dmSpecVersion, wire::GetU16(sizeFrom + off::dmSpecVersion));
  wire::PutU16(out + off::dmSize, wire::GetU16(sizeFrom + off::dmSize));
  const std::uint8_t* extraFrom = wire::GetU16(app + off::dmDriverExtra) < recordExtra ? app : record.data();
  wire::PutU16(out + off::dmDriverVersion, wire::GetU16(extraFrom + off::dmDriverVersion));
  wire::PutU16(out + off::dmDriverExtra, wire::GetU16(extraFrom + off::dmDriverExtra));
  return ConvertDevmode(record, output) > 0 ? TRUE : FALSE;
}

}  // namespace qz
