// Filling a command's parameters: every parameter is a digit added to the '0'
// that the template holds at its position, a byte taken from a constant table,
// or a piece of text copied over the template's spaces.
#include <algorithm>
#include <array>

#include "command_module.h"
#include "qz/codepage.h"

namespace qz::commands {
namespace {

template <std::size_t N>
std::uint8_t DigitOf(const DigitMap (&map)[N], int value) {
  for (const DigitMap& m : map)
    if (m.Value == value) return m.Digit;
  return 0;
}

void AddFlag(std::span<BYTE> command, std::size_t at, std::uint8_t digit) {
  if (at < command.size()) command[at] = static_cast<BYTE>(command[at] + digit);
}

BYTE PaperCodeByte(int printPaper) {
  for (const PaperCode& p : kPaperCodes)
    if (p.PrintPaper == printPaper) return p.Byte;
  return '0';
}

const PrintModeDigits& PrintModeDigitsOf(int printMode) {
  for (const PrintModeEntry& e : kPrintModeDigits)
    if (e.PrintMode == printMode) return e.Digits;
  return kOtherPrintModeDigits;
}

// Control characters in a text parameter would reach the printer as commands of
// their own (ESC starts a command, 0x0C feeds the page); they are sent as '?',
// like characters the code page lacks.
bool IsControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Copies a text field of the settings (UTF-16, `units` units, NUL-terminated
// or filling the field) over the template's spaces at `at`, at most `limit`
// bytes. Positions the text does not fill keep their spaces.
void PutText(std::span<BYTE> command, std::size_t at, std::size_t limit, const WCHAR* field,
             std::size_t units) {
  std::u16string text(field, Text16Length(field, units));
  for (char16_t& c : text)
    if (IsControl(c)) c = u'?';
  // Twice the text's length, as the conversion is allowed to need, and a NUL.
  std::array<char, 2 * 18 + 1> ansi{};
  const std::size_t n = UnicodeToAscii(std::span<char>(ansi.data(), std::min(ansi.size(), 2 * text.size() + 1)),
                                       text);
  const std::size_t count = std::min({n, limit, command.size() > at ? command.size() - at : 0});
  for (std::size_t i = 0; i < count && ansi[i] != '\0'; ++i) command[at + i] = static_cast<BYTE>(ansi[i]);
}

// The adjustment record whose densities (and, outside the built-in modes, base
// colour) the colour commands send.
const CustomColorRecord& AdjustmentRecord(const PrivateDevmode& p) {
  return p.CustomColorMode == 255 ? p.UserColorSetting : p.ColorSetting;
}

const CustomColorRecord& DensityRecord(const PrivateDevmode& p) {
  switch (p.ColorMode) {
    case 0: case 2: case 3: case 4: return p.StandardColorSetting;
    default: return AdjustmentRecord(p);
  }
}

std::uint8_t LayoutDigit(int layout) {
  if (layout == 2 || layout == 3) return 1;
  if (layout >= 4 && layout <= 7) return 2;
  return 0;
}

std::uint8_t ArrangementDigit(int layout, int orientation) {
  switch (layout) {
    case 3: return orientation == DMORIENT_PORTRAIT ? 2 : 0;
    case 5: return 2;
    case 6: return 1;
    case 7: return 3;
    default: return 0;
  }
}

void SetBinding(std::span<BYTE> command, int binding, std::int64_t v) {
  std::uint8_t direction = 0;
  std::int64_t amount = v;
  for (const BindingEntry& b : kBindingDigits) {
    if (b.Binding != binding) continue;
    direction = v >= 0 ? b.NonNegative : b.Negative;
    amount = v >= 0 ? v : -v;
  }
  AddFlag(command, pos::Flag, direction);
  // A negative amount of an unlisted binding has no sign to go with it: it is
  // sent as 0, like every value below a digit field's range.
  AddDigits(command, pos::BindingAmount, 3, amount);
}

void SetColorLevel(std::span<BYTE> command, int level) {
  for (const ColorLevelEntry& e : kColorLevelDigits) {
    if (e.ColorLevel != level) continue;
    for (std::size_t i = 0; i < 4; ++i) AddFlag(command, kColorLevelPos[i], e.Digit[i]);
  }
}

}  // namespace

void AddDigits(std::span<BYTE> command, std::size_t pos, std::size_t count, std::int64_t value) {
  if (count == 0 || count > 9 || pos > command.size() || command.size() - pos < count) return;
  std::int64_t max = 1;
  for (std::size_t i = 0; i < count; ++i) max *= 10;
  value = std::clamp<std::int64_t>(value, 0, max - 1);
  for (std::size_t i = count; i-- > 0;) {
    command[pos + i] = static_cast<BYTE>(command[pos + i] + value % 10);
    value /= 10;
  }
}

std::size_t UnicodeToAscii(std::span<char> destination, std::u16string_view text) {
  if (destination.empty()) return 0;
  std::fill(destination.begin(), destination.end(), '\0');
  std::size_t n = 0;
  for (char16_t c : text) {
    if (c == u'\0' || n + 1 >= destination.size()) break;
    const int b = Utf16ToCp1252(c);
    destination[n++] = b < 0 ? '?' : static_cast<char>(b);
  }
  return n;
}

void SetCommandParamter(std::span<BYTE> command, std::uint32_t number, const CommandContext& ctx) {
  const DEVMODEW& dm = ctx.Settings.Public;
  const PrivateDevmode& p = ctx.Settings.Private;
  const stream::PaperInfo& paper = ctx.Paper;
  switch (number) {
    case kCmdTonerSave:
      AddFlag(command, pos::Flag, p.TonerSave != 0 && p.ColorMode != 5);
      break;
    case kCmdWakeUp:
      AddFlag(command, pos::Flag, p.WakeUp != 0);
      break;
    case kCmdCopies:
      AddDigits(command, pos::Flag, 3, dm.dmCopies);
      break;
    case kCmdWhitePaper:
      AddFlag(command, pos::Flag, p.WhitePaper != 0);
      break;
    case kCmdPaperCode:
      if (pos::Flag < command.size()) command[pos::Flag] = PaperCodeByte(p.PrintPaper);
      break;
    case kCmdPaperChange:
      if (p.PaperChange == 0) break;
      AddFlag(command, pos::Flag, 1);
      PutText(command, pos::Text, pos::PaperChangeLimit, p.PaperChangeMessage, std::size(p.PaperChangeMessage));
      break;
    case kCmdUserInformation:
      if (p.UserInfomation == 0) break;
      AddFlag(command, pos::Flag, 1);
      PutText(command, pos::Text, pos::UserInformationLimit, p.UserInfomationMessage,
              std::size(p.UserInfomationMessage));
      break;
    case kCmdSource:
      AddFlag(command, pos::Flag, DigitOf(kSourceDigits, dm.dmDefaultSource));
      break;
    case kCmdOrientation:
      AddFlag(command, pos::Flag, dm.dmOrientation == DMORIENT_LANDSCAPE);
      break;
    case kCmdMedia:
      AddFlag(command, pos::Flag, p.PaperMedia >= 1 && p.PaperMedia <= 5 ? p.PaperMedia : 0);
      break;
    case kCmdPrintMode: {
      const PrintModeDigits& d = PrintModeDigitsOf(paper.PrintMode);
      for (std::size_t i = 0; i < 3; ++i) AddFlag(command, pos::Flag + i, d.Digit[i]);
      break;
    }
    case kCmdPageSize: {
      AddFlag(command, pos::Flag, LayoutDigit(p.Layout));
      // Widths go to the printer in whole 32-pixel units, heights in whole
      // 8-line block rows. 64-bit arithmetic: no overflow on any record.
      const std::int64_t w = std::max<std::int64_t>(paper.PrintableWidthPixels, 0);
      const std::int64_t h = std::max<std::int64_t>(paper.PrintableHeightPixels, 0);
      AddDigits(command, pos::PageWidth, 5, (w + 31) / 32 * 32);
      AddDigits(command, pos::PageHeight, 5, (h + 7) / 8 * 8);
      break;
    }
    case kCmdBinding:
      SetBinding(command, p.Binding, p.BindingValue);
      break;
    case kCmdLayoutArrangement:
      AddFlag(command, pos::Flag, ArrangementDigit(p.Layout, dm.dmOrientation));
      break;
    case kCmdSeparatorSheet:
      AddFlag(command, pos::Flag, DigitOf(kTagPaperDigits, p.TagPaper));
      AddFlag(command, pos::TagPaperSource, DigitOf(kSourceDigits, p.TagPaperSource));
      break;
    case kCmdDuplex:
      AddFlag(command, pos::Flag, dm.dmDuplex != 1);
      break;
    case kCmdDensity: {
      const CustomColorRecord& r = DensityRecord(p);
      if (r.DensityAdjust != 1) break;
      const SHORT planes[4] = {r.Yellow, r.Magenta, r.Cyan, r.Black};
      for (std::size_t i = 0; i < 4; ++i) AddDigits(command, pos::DensityPlane[i], 2, planes[i] + 11);
      break;
    }
    case kCmdBaseColor:
      if (p.ColorMode >= 1 && p.ColorMode <= 4)
        AddFlag(command, pos::Flag, DigitOf(kColorModeBaseDigits, p.ColorMode));
      else
        AddFlag(command, pos::Flag, DigitOf(kBaseColorDigits, AdjustmentRecord(p).BaseColor));
      break;
    case kCmdColorJ:
      AddFlag(command, pos::Flag, 1);
      break;
    case kCmdBlackGeneration:
      AddFlag(command, pos::Flag, p.BGUCR == 0);
      break;
    case kCmdSmoothing:
      AddFlag(command, pos::Flag, p.Smoothing != 1);
      break;
    case kCmdFine:
      AddFlag(command, pos::Flag, p.Fine != 0);
      break;
    case kCmdColorLevel:
      SetColorLevel(command, p.ColorLevel);
      break;
    case kCmdPageFrame: {
      const int mode = paper.PrintMode;
      AddFlag(command, pos::Flag, mode == 4 || mode == 5 || mode == 10 || mode == 12);
      AddFlag(command, pos::FrameLine, p.LayoutFrame == 3);
      break;
    }
    default:  // identification, end of document, form feed, plane list, image, download
      break;
  }
}

}  // namespace qz::commands
