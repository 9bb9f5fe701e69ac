// The table of settings record fields by name.
#include "settings_fields.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <string>
#include <limits>
#include <utility>

#include "qz/codepage.h"

namespace qz {
namespace {

// Widens a member type's lower limit to long long, the one type in which the table keeps limits
// and values. SHORT gives -32768, the unsigned WORD gives 0.
template <typename T>
constexpr long long Min() {
  return static_cast<long long>(std::numeric_limits<T>::min());
}
// The upper limit, widened likewise: a DWORD's 4294967295 still fits a signed long long, so signed
// and unsigned members can share the comparison in SetSettingsField.
template <typename T>
constexpr long long Max() {
  return static_cast<long long>(std::numeric_limits<T>::max());
}

// A number member: NUM(name, dmFields bit, type, member path).
#define QZ_NUM(name, bit, type, member, at)                                                                \
  SettingsField {                                                                                          \
    name, FieldKind::Number, bit, Min<type>(), Max<type>(),                                                \
        [](const DriverDevmode& d) -> long long { return d.member; },                                      \
        [](DriverDevmode& d, long long v, const EpdInfo*) { d.member = static_cast<type>(v); }, nullptr, 0, \
        at, sizeof(type)                                                                                   \
  }
// Same accessors as QZ_NUM, but without a dmFields bit and with the Hex kind, which changes only
// how FormatSettingsField prints the value; parsing and the width check are the same. It is used
// for WORD and DWORD members, so the value read back is not negative.
#define QZ_HEX(name, type, member, at)                                                                     \
  SettingsField {                                                                                          \
    name, FieldKind::Hex, 0, Min<type>(), Max<type>(),                                                     \
        [](const DriverDevmode& d) -> long long { return d.member; },                                      \
        [](DriverDevmode& d, long long v, const EpdInfo*) { d.member = static_cast<type>(v); }, nullptr, 0, \
        at, sizeof(type)                                                                                   \
  }
// A text entry has null get and set and zero limits, so callers must look at `kind` before calling
// an accessor. The text accessor returns a pointer into the record itself, and for that it needs a
// record that is not const. The unit count comes from the array's declared size, terminator
// included; the byte size takes two bytes per unit.
#define QZ_TEXT(name, bit, member, at)                                                                      \
  SettingsField {                                                                                           \
    name, FieldKind::Text, bit, 0, 0, nullptr, nullptr, [](DriverDevmode& d) -> WCHAR* { return d.member; }, \
        sizeof(std::declval<DriverDevmode&>().member) / sizeof(WCHAR), at,                                  \
        sizeof(std::declval<DriverDevmode&>().member) / sizeof(WCHAR) * 2                                   \
  }
// Expands to the entries of one colour record, with the record's member name made into the prefix
// of each field name. CheckSettingAllowed recognises these entries by the text "ColorSetting." and
// by their endings, so a record added under another kind of name would pass there unchecked.
#define QZ_COLOR(record) \
  QZ_NUM(#record ".Number", 0, BYTE, Private.record.Number, private_offset::record + custom_color_offset::Number), \
  QZ_TEXT(#record ".Name", 0, Private.record.Name, private_offset::record + custom_color_offset::Name), \
  QZ_NUM(#record ".BaseColor", 0, BYTE, Private.record.BaseColor, private_offset::record + custom_color_offset::BaseColor), \
  QZ_NUM(#record ".Preview", 0, BYTE, Private.record.Preview, private_offset::record + custom_color_offset::Preview), \
  QZ_NUM(#record ".Lightness", 0, SHORT, Private.record.Lightness, private_offset::record + custom_color_offset::Lightness), \
  QZ_NUM(#record ".Satruration", 0, SHORT, Private.record.Satruration, private_offset::record + custom_color_offset::Satruration), \
  QZ_NUM(#record ".Contrast", 0, SHORT, Private.record.Contrast, private_offset::record + custom_color_offset::Contrast), \
  QZ_NUM(#record ".Red", 0, SHORT, Private.record.Red, private_offset::record + custom_color_offset::Red), \
  QZ_NUM(#record ".Green", 0, SHORT, Private.record.Green, private_offset::record + custom_color_offset::Green), \
  QZ_NUM(#record ".Blue", 0, SHORT, Private.record.Blue, private_offset::record + custom_color_offset::Blue), \
  QZ_NUM(#record ".DensityAdjust", 0, LONG, Private.record.DensityAdjust, private_offset::record + custom_color_offset::DensityAdjust), \
  QZ_NUM(#record ".Black", 0, SHORT, Private.record.Black, private_offset::record + custom_color_offset::Black), \
  QZ_NUM(#record ".Cyan", 0, SHORT, Private.record.Cyan, private_offset::record + custom_color_offset::Cyan), \
  QZ_NUM(#record ".Magenta", 0, SHORT, Private.record.Magenta, private_offset::record + custom_color_offset::Magenta), \
  QZ_NUM(#record ".Yellow", 0, SHORT, Private.record.Yellow, private_offset::record + custom_color_offset::Yellow)
// The halftone data: 33 32-bit values in declaration order (HTFlags,
// HTPatternSize, DevPelsDPI, then the colour information); `index` counts
// them from the start of the record.
constexpr std::size_t HalftoneAt(std::size_t index) { return private_offset::HalftoneInfo + 4 * index; }
// One chromaticity takes three consecutive values after the three leading ones. For Green, n is 1,
// so x, y and Y are values 6, 7 and 8, at bytes 24, 28 and 32 of the halftone record.
#define QZ_CHROMA(colour, n)                                                                                      \
  QZ_NUM("HalftoneInfo.ColorInfo." #colour ".x", 0, LONG, Private.HalftoneInfo.ColorInfo.colour.x, HalftoneAt(3 + 3 * (n))), \
      QZ_NUM("HalftoneInfo.ColorInfo." #colour ".y", 0, LONG, Private.HalftoneInfo.ColorInfo.colour.y,                  \
             HalftoneAt(4 + 3 * (n))),                                                                                  \
      QZ_NUM("HalftoneInfo.ColorInfo." #colour ".Y", 0, LONG, Private.HalftoneInfo.ColorInfo.colour.Y,                  \
             HalftoneAt(5 + 3 * (n)))
// The seven chromaticities fill values 3 to 23, so these start at 24. The last, n = 8, is value
// 32, which is the 33rd and ends the record.
#define QZ_HT(member, n) \
  QZ_NUM("HalftoneInfo.ColorInfo." #member, 0, LONG, Private.HalftoneInfo.ColorInfo.member, HalftoneAt(24 + (n)))

// The private PaperSize is kept equal to dmPaperSize: setting it sets both,
// and the paper's length and width (from the description's paper data, or the
// custom size for 256), as an application changing its paper does.
void SetPaperSize(DriverDevmode& d, long long v, const EpdInfo* epd) {
  // SetSettingsField has checked the value against SHORT's limits before it calls the setter, so
  // nothing is cut off on that path. A direct caller has to make the same check.
  const auto code = static_cast<SHORT>(v);
  d.Private.PaperSize = code;
  d.Public.dmPaperSize = code;
  // The custom size is copied at this moment. Changing CustomPaperWidthMm or CustomPaperLengthMm
  // afterwards does not reach dmPaperWidth and dmPaperLength, so set the custom size first and
  // PaperSize after it.
  if (code == DMPAPER_USER) {
    d.Public.dmPaperWidth = static_cast<SHORT>(d.Private.CustomPaperWidthMm);
    d.Public.dmPaperLength = static_cast<SHORT>(d.Private.CustomPaperLengthMm);
  } else if (const PhysicalPaper* p = GetPaperInfo(epd, code); p != nullptr) {
    // When the lookup gives no paper, this step is skipped: the new code is stored, while width
    // and length keep their previous values.
    d.Public.dmPaperWidth = static_cast<SHORT>(p->Width);
    d.Public.dmPaperLength = static_cast<SHORT>(p->Length);
  }
}

// The order here is the order in which SettingsFields hands the fields out. The member type given
// to an entry sets its limits and byte size, so it must match the member's declaration. The
// setters write only their member, PaperSize excepted; they do not turn on the dmFields bit the
// entry names, which is left to the caller.
const SettingsField kFields[] = {
    QZ_TEXT("dmDeviceName", 0, Public.dmDeviceName, devmode_offset::dmDeviceName),
    QZ_HEX("dmSpecVersion", WORD, Public.dmSpecVersion, devmode_offset::dmSpecVersion),
    QZ_HEX("dmDriverVersion", WORD, Public.dmDriverVersion, devmode_offset::dmDriverVersion),
    QZ_NUM("dmSize", 0, WORD, Public.dmSize, devmode_offset::dmSize),
    QZ_NUM("dmDriverExtra", 0, WORD, Public.dmDriverExtra, devmode_offset::dmDriverExtra),
    QZ_HEX("dmFields", DWORD, Public.dmFields, devmode_offset::dmFields),
    QZ_NUM("dmOrientation", DM_ORIENTATION, SHORT, Public.dmOrientation, devmode_offset::dmOrientation),
    QZ_NUM("dmPaperSize", DM_PAPERSIZE, SHORT, Public.dmPaperSize, devmode_offset::dmPaperSize),
    QZ_NUM("dmPaperLength", DM_PAPERLENGTH, SHORT, Public.dmPaperLength, devmode_offset::dmPaperLength),
    QZ_NUM("dmPaperWidth", DM_PAPERWIDTH, SHORT, Public.dmPaperWidth, devmode_offset::dmPaperWidth),
    QZ_NUM("dmScale", DM_SCALE, SHORT, Public.dmScale, devmode_offset::dmScale),
    QZ_NUM("dmCopies", DM_COPIES, SHORT, Public.dmCopies, devmode_offset::dmCopies),
    QZ_NUM("dmDefaultSource", DM_DEFAULTSOURCE, SHORT, Public.dmDefaultSource, devmode_offset::dmDefaultSource),
    QZ_NUM("dmPrintQuality", DM_PRINTQUALITY, SHORT, Public.dmPrintQuality, devmode_offset::dmPrintQuality),
    QZ_NUM("dmColor", DM_COLOR, SHORT, Public.dmColor, devmode_offset::dmColor),
    QZ_NUM("dmDuplex", DM_DUPLEX, SHORT, Public.dmDuplex, devmode_offset::dmDuplex),
    QZ_NUM("dmYResolution", DM_YRESOLUTION, SHORT, Public.dmYResolution, devmode_offset::dmYResolution),
    QZ_NUM("dmTTOption", DM_TTOPTION, SHORT, Public.dmTTOption, devmode_offset::dmTTOption),
    QZ_NUM("dmCollate", DM_COLLATE, SHORT, Public.dmCollate, devmode_offset::dmCollate),
    QZ_TEXT("dmFormName", DM_FORMNAME, Public.dmFormName, devmode_offset::dmFormName),
    QZ_HEX("Signature", DWORD, Private.Signature, private_offset::Signature),
    QZ_NUM("Watermark.Number", 0, BYTE, Private.Watermark.Number, private_offset::Watermark + watermark_offset::Number),
    QZ_TEXT("Watermark.Text", 0, Private.Watermark.Text, private_offset::Watermark + watermark_offset::Text),
    QZ_TEXT("Watermark.FaceName", 0, Private.Watermark.FaceName, private_offset::Watermark + watermark_offset::FaceName),
    QZ_NUM("Watermark.FontSize", 0, LONG, Private.Watermark.FontSize, private_offset::Watermark + watermark_offset::FontSize),
    QZ_NUM("Watermark.Bold", 0, LONG, Private.Watermark.Bold, private_offset::Watermark + watermark_offset::Bold),
    QZ_NUM("Watermark.Italic", 0, LONG, Private.Watermark.Italic, private_offset::Watermark + watermark_offset::Italic),
    QZ_NUM("Watermark.Density", 0, SHORT, Private.Watermark.Density, private_offset::Watermark + watermark_offset::Density),
    QZ_NUM("Watermark.Angle", 0, SHORT, Private.Watermark.Angle, private_offset::Watermark + watermark_offset::Angle),
    QZ_NUM("Watermark.StampPosition", 0, BYTE, Private.Watermark.StampPosition, private_offset::Watermark + watermark_offset::StampPosition),
    QZ_NUM("Watermark.ColorBlue", 0, BYTE, Private.Watermark.ColorBlue, private_offset::Watermark + watermark_offset::ColorBlue),
    QZ_NUM("Watermark.ColorGreen", 0, BYTE, Private.Watermark.ColorGreen, private_offset::Watermark + watermark_offset::ColorGreen),
    QZ_NUM("Watermark.ColorRed", 0, BYTE, Private.Watermark.ColorRed, private_offset::Watermark + watermark_offset::ColorRed),
    QZ_COLOR(ColorSetting),
    QZ_HEX("HalftoneInfo.HTFlags", DWORD, Private.HalftoneInfo.HTFlags, HalftoneAt(0)),
    QZ_NUM("HalftoneInfo.HTPatternSize", 0, DWORD, Private.HalftoneInfo.HTPatternSize, HalftoneAt(1)),
    QZ_NUM("HalftoneInfo.DevPelsDPI", 0, DWORD, Private.HalftoneInfo.DevPelsDPI, HalftoneAt(2)),
    QZ_CHROMA(Red, 0),
    QZ_CHROMA(Green, 1),
    QZ_CHROMA(Blue, 2),
    QZ_CHROMA(Cyan, 3),
    QZ_CHROMA(Magenta, 4),
    QZ_CHROMA(Yellow, 5),
    QZ_CHROMA(AlignmentWhite, 6),
    QZ_HT(RedGamma, 0),
    QZ_HT(GreenGamma, 1),
    QZ_HT(BlueGamma, 2),
    QZ_HT(MagentaInCyanDye, 3),
    QZ_HT(YellowInCyanDye, 4),
    QZ_HT(CyanInMagentaDye, 5),
    QZ_HT(YellowInMagentaDye, 6),
    QZ_HT(CyanInYellowDye, 7),
    QZ_HT(MagentaInYellowDye, 8),
    QZ_COLOR(StandardColorSetting),
    QZ_COLOR(UserColorSetting),
    SettingsField{"PaperSize", FieldKind::Number, DM_PAPERSIZE, Min<SHORT>(), Max<SHORT>(),
                  [](const DriverDevmode& d) -> long long { return d.Private.PaperSize; }, SetPaperSize, nullptr, 0,
                  private_offset::PaperSize, 2},
    QZ_NUM("PrintPaper", 0, SHORT, Private.PrintPaper, private_offset::PrintPaper),
    QZ_NUM("Resolution", 0, SHORT, Private.Resolution, private_offset::Resolution),
    QZ_NUM("PaperMedia", 0, BYTE, Private.PaperMedia, private_offset::PaperMedia),
    QZ_NUM("SizeUnit", 0, BYTE, Private.SizeUnit, private_offset::SizeUnit),
    QZ_NUM("CustomPaperWidthMm", 0, LONG, Private.CustomPaperWidthMm, private_offset::CustomPaperWidthMm),
    QZ_NUM("CustomPaperLengthMm", 0, LONG, Private.CustomPaperLengthMm, private_offset::CustomPaperLengthMm),
    QZ_NUM("CustomPaperWidthInch", 0, LONG, Private.CustomPaperWidthInch, private_offset::CustomPaperWidthInch),
    QZ_NUM("CustomPaperLengthInch", 0, LONG, Private.CustomPaperLengthInch, private_offset::CustomPaperLengthInch),
    QZ_NUM("Layout", 0, BYTE, Private.Layout, private_offset::Layout),
    QZ_NUM("Layout2Order", 0, BYTE, Private.Layout2Order, private_offset::Layout2Order),
    QZ_NUM("Layout4Order", 0, BYTE, Private.Layout4Order, private_offset::Layout4Order),
    QZ_NUM("LayoutFrame", 0, BYTE, Private.LayoutFrame, private_offset::LayoutFrame),
    QZ_NUM("Binding", 0, BYTE, Private.Binding, private_offset::Binding),
    QZ_NUM("BindingValue", 0, LONG, Private.BindingValue, private_offset::BindingValue),
    QZ_NUM("ColorMode", 0, BYTE, Private.ColorMode, private_offset::ColorMode),
    QZ_NUM("CustomColorMode", 0, BYTE, Private.CustomColorMode, private_offset::CustomColorMode),
    QZ_NUM("ColorLevel", 0, BYTE, Private.ColorLevel, private_offset::ColorLevel),
    QZ_NUM("BGUCR", 0, LONG, Private.BGUCR, private_offset::BGUCR),
    QZ_NUM("Stamp", 0, LONG, Private.Stamp, private_offset::Stamp),
    QZ_NUM("StampText", 0, BYTE, Private.StampText, private_offset::StampText),
    QZ_NUM("WatermarkNumber", 0, BYTE, Private.WatermarkNumber, private_offset::WatermarkNumber),
    QZ_NUM("Smoothing", 0, LONG, Private.Smoothing, private_offset::Smoothing),
    QZ_NUM("TonerSave", 0, LONG, Private.TonerSave, private_offset::TonerSave),
    QZ_NUM("WhitePaper", 0, LONG, Private.WhitePaper, private_offset::WhitePaper),
    QZ_NUM("WakeUp", 0, LONG, Private.WakeUp, private_offset::WakeUp),
    QZ_NUM("EMFSpool", 0, LONG, Private.EMFSpool, private_offset::EMFSpool),
    QZ_NUM("SpecialText", 0, LONG, Private.SpecialText, private_offset::SpecialText),
    QZ_NUM("TagPaper", 0, BYTE, Private.TagPaper, private_offset::TagPaper),
    QZ_NUM("TagPaperSource", 0, SHORT, Private.TagPaperSource, private_offset::TagPaperSource),
    QZ_NUM("PaperChange", 0, LONG, Private.PaperChange, private_offset::PaperChange),
    QZ_TEXT("PaperChangeMessage", 0, Private.PaperChangeMessage, private_offset::PaperChangeMessage),
    QZ_NUM("UserInfomation", 0, LONG, Private.UserInfomation, private_offset::UserInfomation),
    QZ_TEXT("UserInfomationMessage", 0, Private.UserInfomationMessage, private_offset::UserInfomationMessage),
    QZ_NUM("Fine", 0, LONG, Private.Fine, private_offset::Fine),
    QZ_NUM("DuplexUnit", 0, LONG, Private.DuplexUnit, private_offset::DuplexUnit),
    QZ_NUM("Compress", 0, LONG, Private.Compress, private_offset::Compress),
    QZ_NUM("DuplexWarning", 0, LONG, Private.DuplexWarning, private_offset::DuplexWarning),
    QZ_HEX("EndSignature", DWORD, Private.EndSignature, private_offset::EndSignature),
};

#undef QZ_NUM
#undef QZ_HEX
#undef QZ_TEXT
#undef QZ_COLOR
#undef QZ_CHROMA
#undef QZ_HT

// A short name and the full table name it stands for.
struct Alias {
  std::string_view alias;
  std::string_view name;
};
// Each target has to be spelt exactly as in kFields, or the lookup by alias finds nothing. Aliases
// are tried first, so an alias equal to a field's name would hide that field.
constexpr Alias kAliases[] = {{"Orientation", "dmOrientation"},
                              {"Copies", "dmCopies"},
                              {"Color", "dmColor"},
                              {"Duplex", "dmDuplex"},
                              {"Source", "dmDefaultSource"}};

// Reads an optional sign, an optional 0x prefix and digits, and accepts the text only when all of
// it is used up. "-0x10" gives -16, and "010" is decimal 10, as a leading zero does not mean
// octal. Spaces are not skipped, so " 5" is refused.
std::optional<long long> ParseNumber(std::string_view text) {
  bool negative = false;
  // The sign is taken off by hand because std::from_chars does not accept a plus, and because the
  // 0x prefix can be recognised only once the sign is gone.
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // At least one character must follow the prefix. A bare "0x" is therefore read as decimal, stops
  // at the x and is refused by the check for unread text below.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Comparing the end pointer refuses trailing text such as "12mm". A number too large for long
  // long comes back as an error code and is refused here too, so the user sees "not a number" and
  // not the width message.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace

// The span views the static table, so it and the pointers from FindSettingsField stay valid while
// the program runs.
std::span<const SettingsField> SettingsFields() { return kFields; }

const SettingsField* FindSettingsField(std::string_view name) {
  // An alias only replaces the name looked for; the entry returned is the full one, so its `name`
  // reads "dmCopies" even when "Copies" was asked for. CheckSettingAllowed relies on this, as it
  // compares full names only.
  for (const Alias& a : kAliases)
    if (a.alias == name) name = a.name;
  for (const SettingsField& f : kFields)
    if (f.name == name) return &f;
  return nullptr;
}

// Checks only that the value can be stored, not that the printer offers it; that is the task of
// CheckSettingAllowed. The checks come before the write, so a refused value leaves the record as
// it was. `epd` is passed on to the setter, where only PaperSize uses it.
std::string SetSettingsField(DriverDevmode& record, const SettingsField& field, std::string_view value,
                             const EpdInfo* epd) {
  if (field.kind == FieldKind::Text) {
    const std::u16string text = Utf8ToUtf16(value);
    // One unit is kept for the terminating NUL, so an array of 32 units takes 31. The count is in
    // UTF-16 units: a character outside the basic plane uses two of them.
    if (text.size() > field.units - 1)
      return "text longer than " + std::to_string(field.units - 1) + " characters";
    CopyText16(field.text(record), field.units, text);
    return {};
  }
  const auto number = ParseNumber(value);
  if (!number) return "not a number";
  // The setter narrows with a cast and reports nothing, so this test has to come first: 65537 put
  // into a WORD would otherwise be stored as 1.
  if (*number < field.min || *number > field.max)
    return "outside " + std::to_string(field.min) + ".." + std::to_string(field.max) + " (the member's width)";
  field.set(record, *number, epd);
  return {};
}

namespace {

// Builds the value list for an error message, extras first and then the linked list in its own
// order, for example "1 (none), 2 (Solid)". An item with an empty name shows its number alone.
std::string ListText(const ListItem* list, std::initializer_list<std::pair<long long, const char*>> extra = {}) {
  std::string text;
  auto add = [&](long long value, const std::string& name) {
    if (!text.empty()) text += ", ";
    text += std::to_string(value);
    if (!name.empty()) text += " (" + name + ")";
  };
  for (const auto& [value, name] : extra) add(value, name);
  for (const ListItem* i = list; i != nullptr; i = i->Next)
    add(i->Value, Utf16ToUtf8(std::u16string_view(i->Name, Text16Length(i->Name, kEpdNameUnits))));
  return text;
}

// Accepts a value that is among `extra` or in the description's list; otherwise the message names
// both. Extras are looked at first, so they are allowed whatever the list holds.
std::string InList(const ListItem* list, long long value, std::string_view what,
                   std::initializer_list<std::pair<long long, const char*>> extra = {}) {
  for (const auto& [v, name] : extra)
    if (v == value) return {};
  if (list == nullptr && extra.size() == 0) return {};  // the description offers no list: nothing to check
  if (FindListItem(list, static_cast<LONG>(value)) != nullptr) return {};
  return "allowed " + ListText(list, extra) + " (the " + std::string(what) + " list of the printer description)";
}

// `divisor` brings the description's limits to the unit of the field. Limits of 7620 and 21590
// with divisor 10 allow 762 to 2159, both ends included. The division drops any remainder, and the
// message shows the divided limits.
std::string InRange(const EditRange& range, long long value, std::string_view what, long long divisor = 1,
                    std::string_view unit = {}) {
  // Both limits must be zero for the range to count as absent; a range from 0 to 100 is still
  // checked.
  if (range.Min == 0 && range.Max == 0) return {};  // not in the description: nothing to check
  const long long lo = range.Min / divisor, hi = range.Max / divisor;
  if (value >= lo && value <= hi) return {};
  std::string text = "allowed " + std::to_string(lo) + " to " + std::to_string(hi);
  if (!unit.empty()) text += " " + std::string(unit);
  return text + " (the " + std::string(what) + " range of the printer description)";
}

// The message is put together while the set is searched and is dropped as soon as a value matches.
// An empty name leaves only the number, so TagPaper gives "allowed 1 (none), 2, 3, 4".
std::string InSet(long long value, std::initializer_list<std::pair<long long, const char*>> set) {
  std::string text;
  for (const auto& [v, name] : set) {
    if (v == value) return {};
    if (!text.empty()) text += ", ";
    text += std::to_string(v);
    if (name != nullptr && name[0] != 0) text += " (" + std::string(name) + ")";
  }
  return "allowed " + text;
}

// The length is compared first because the subtraction is unsigned: with a tail longer than the
// text it would wrap round to a huge position and substr would throw.
bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

// Picks the rule by the field's full name, in two stages: first the values fixed in this code,
// which need no description, then the description's lists and ranges. A name that matches no
// branch is allowed. The width of the member is not looked at here, so a pass does not replace the
// check in SetSettingsField.
std::string CheckSettingAllowed(const SettingsField& field, long long value, const EpdInfo* epd) {
  const std::string_view n = field.name;
  static constexpr std::pair<long long, const char*> kSwitch[] = {{0, "off"}, {1, "on"}};
  auto onOff = [&] { return InSet(value, {kSwitch[0], kSwitch[1]}); };
  // Values whose meaning the record itself gives.
  if (n == "dmOrientation") return InSet(value, {{1, "portrait"}, {2, "landscape"}});
  if (n == "dmColor") return InSet(value, {{1, "monochrome"}, {2, "colour"}});
  // Both duplex codes are accepted under the same label, so the message reads "allowed 1
  // (simplex), 2 (duplex), 3 (duplex)".
  if (n == "dmDuplex") return InSet(value, {{1, "simplex"}, {2, "duplex"}, {3, "duplex"}});
  // The resolutions are negative codes, not dots per inch: 600 is refused and -4 is the value for
  // 600 dpi.
  if (n == "Resolution")
    return InSet(value, {{-1, "300 dpi fine, monochrome only"},
                         {-2, "300 dpi draft"},
                         {-3, "300 dpi fine"},
                         {-4, "600 dpi"}});
  if (n == "ColorMode")
    return InSet(value, {{0, "no correction"},
                         {1, "adjusted"},
                         {2, "built-in correction 1"},
                         {3, "built-in correction 2"},
                         {4, "built-in correction 3"},
                         {5, "monochrome"},
                         {16, "custom colour"}});
  if (n == "CustomColorMode") {
    // Written out as a range because InSet would list ten separate values. 5 and 16 are refused
    // here though both are valid for ColorMode; the two fields number different things.
    if ((value >= 6 && value <= 15) || value == 255) return {};
    return "allowed 6 to 15 (a registered custom colour), 255 (the user's own)";
  }
  if (n == "SizeUnit") return InSet(value, {{1, "millimetres"}, {2, "inches"}});
  if (n == "TagPaper") return InSet(value, {{1, "none"}, {2, ""}, {3, ""}, {4, ""}});
  if (n == "Stamp" || n == "TonerSave" || n == "WhitePaper" || n == "SpecialText" || n == "Smoothing" ||
      n == "WakeUp" || n == "EMFSpool" || n == "PaperChange" || n == "UserInfomation" || n == "Fine" ||
      n == "DuplexUnit" || n == "Compress" || n == "DuplexWarning" || n == "Watermark.Bold" ||
      n == "Watermark.Italic")
    return onOff();
  // Everything below reads through `epd`, so this return must stay ahead of it. Without a
  // description those fields are allowed with any value, while the fixed sets above still apply.
  if (epd == nullptr) return {};
  // The printer description's lists and ranges.
  if (n == "dmPaperSize" || n == "PaperSize") return InList(epd->PaperSize, value, "PaperSize");
  if (n == "PrintPaper") return InList(epd->PrintPaper, value, "PrintPaper");
  if (n == "dmDefaultSource" || n == "TagPaperSource") return InList(epd->PrintSource, value, "PrintSource");
  if (n == "PaperMedia") return InList(epd->PaperMedia, value, "PaperMedia");
  if (n == "Layout") return InList(epd->Layout, value, "Layout");
  // Value 1, no frame, is allowed even if the LineType list does not contain it.
  if (n == "LayoutFrame") return InList(epd->LineType, value, "LineType", {{1, "none"}});
  if (n == "Watermark.StampPosition") return InList(epd->StampPosition, value, "StampPosition");
  if (n == "dmCopies") return InRange(epd->Copies, value, "Copies");
  if (n == "BindingValue") return InRange(epd->Binding, value, "Binding");
  // The field counts tenths of a millimetre and the description's limits are ten times finer,
  // hence the divisor. The inch ranges further down are already in the field's unit and use 1.
  if (n == "CustomPaperWidthMm") return InRange(epd->WidthMm, value, "WidthMm", 10, "tenths of a millimetre");
  if (n == "CustomPaperLengthMm") return InRange(epd->LengthMm, value, "LengthMm", 10, "tenths of a millimetre");
  if (n == "CustomPaperWidthInch") return InRange(epd->WidthInch, value, "WidthInch", 1, "hundredths of an inch");
  if (n == "CustomPaperLengthInch") return InRange(epd->LengthInch, value, "LengthInch", 1, "hundredths of an inch");
  if (n == "Watermark.FontSize") return InRange(epd->FontSize, value, "FontSize");
  if (n == "Watermark.Density") return InRange(epd->Density, value, "Density");
  if (n == "Watermark.Angle") return InRange(epd->Angle, value, "Angle");
  // The ending matches ColorSetting, StandardColorSetting and UserColorSetting alike, so one line
  // serves all three records.
  if (EndsWith(n, "ColorSetting.BaseColor")) return InList(epd->BaseColor, value, "BaseColor");
  if (EndsWith(n, "ColorSetting.Preview")) return InList(epd->Preview, value, "Preview");
  // Pairs a name ending with the range member of EpdInfo that limits it. The leading dot keeps the
  // match to a whole member name; substr(1) takes it off again for the message, so ".Red" is
  // reported as the "Red range".
  static constexpr std::pair<std::string_view, EditRange EpdInfo::*> kAdjustments[] = {
      {".Lightness", &EpdInfo::Lightness}, {".Satruration", &EpdInfo::Satruration},
      {".Contrast", &EpdInfo::Contrast},   {".Red", &EpdInfo::Red},
      {".Green", &EpdInfo::Green},         {".Blue", &EpdInfo::Blue},
      {".Black", &EpdInfo::Black},         {".Cyan", &EpdInfo::Cyan},
      {".Magenta", &EpdInfo::Magenta},     {".Yellow", &EpdInfo::Yellow}};
  // Limits the endings to the colour records. Members of those records that have no entry in the
  // table, such as Number and DensityAdjust, fall through and are allowed.
  if (n.find("ColorSetting.") != std::string_view::npos)
    for (const auto& [tail, range] : kAdjustments)
      if (EndsWith(n, tail)) return InRange(epd->*range, value, tail.substr(1));
  return {};
}

std::string FormatSettingsField(const DriverDevmode& record, const SettingsField& field) {
  if (field.kind == FieldKind::Text) {
    // The text accessor needs a record that can be written to, so it is called on a copy and the
    // caller's const record stays untouched.
    DriverDevmode copy = record;
    const WCHAR* text = field.text(copy);
    std::string quoted(1, '"');
    quoted += Utf16ToUtf8(std::u16string_view(text, Text16Length(text, field.units)));
    quoted += '"';
    return quoted;
  }
  const long long v = field.get(record);
  if (field.kind == FieldKind::Hex) {
    // A 64-bit value has at most 16 hexadecimal digits, so the buffer is ample. The digits are
    // lower case without leading zeros: a WORD holding 0x0401 prints as "0x401".
    char buf[32];
    const auto [end, error] = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned long long>(v), 16);
    return "0x" + std::string(buf, error == std::errc() ? end : buf);
  }
  return std::to_string(v);
}

// Stores the value in a copy of the record and compares the field there with the original, so the
// parsing rules are those of setting: "0x2" and "2" are held by the same record. A value that
// cannot be stored counts as not held.
bool SettingsFieldHolds(const DriverDevmode& record, const SettingsField& field, std::string_view value) {
  DriverDevmode expected = record;
  if (!SetSettingsField(expected, field, value, nullptr).empty()) return false;
  if (field.kind == FieldKind::Text) {
    DriverDevmode copy = record;
    const WCHAR* have = field.text(copy);
    const WCHAR* want = field.text(expected);
    // The whole array is compared, units after the terminator included, so text that reads the
    // same can still differ in what follows it.
    return std::equal(have, have + field.units, want);
  }
  // PaperSize writes the public code as well as the private one, so a record in which the two
  // disagree does not hold the value. The paper's width and length are not compared, since no
  // description is passed for this check.
  return field.get(record) == field.get(expected) &&
         (field.dmField != DM_PAPERSIZE || record.Public.dmPaperSize == expected.Public.dmPaperSize);
}

}  // namespace qz
