// The fields of the print settings record by name: one constant table that
// the tools (qzprint settings, print --set, the CUPS filter) share to show a
// record and to set its members by name.
//
// Names are those of the record's members: the public members dm* (dmCopies,
// dmPaperSize, ...), the private members (PaperSize, ColorMode, ...), and the
// members of the embedded records with their record's name (Watermark.Text,
// ColorSetting.Lightness, HalftoneInfo.ColorInfo.Red.x, ...). A few short
// aliases name public members: Orientation, Copies, Color, Duplex, Source.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qz/driver_devmode.h"
#include "qz/epd.h"

namespace qz {

enum class FieldKind { Number, Hex, Text };

struct SettingsField {
  std::string_view name;
  FieldKind kind;
  DWORD dmField;  // the dmFields bit an application sets with the member, or 0
  long long min;  // limits of the member's width (numbers)
  long long max;
  long long (*get)(const DriverDevmode&);
  // Sets the member (and what must follow it: the private PaperSize also sets
  // dmPaperSize and, from the description, the paper's length and width).
  void (*set)(DriverDevmode&, long long, const EpdInfo*);
  WCHAR* (*text)(DriverDevmode&);  // text members
  std::size_t units;               // field size of a text member, NUL included
  std::size_t offset;              // where the member lies in the 1268-byte record
  std::size_t size;                // its bytes there
};

std::span<const SettingsField> SettingsFields();
// A field by name or alias (exact, case-sensitive), or null.
const SettingsField* FindSettingsField(std::string_view name);

// Sets a field from its text form (a decimal or 0x hexadecimal number, or
// UTF-8 text); an empty result, or the reason the value cannot be stored.
std::string SetSettingsField(DriverDevmode& record, const SettingsField& field, std::string_view value,
                             const EpdInfo* epd);
// A value a person sets (on the command line, as a print option) checked
// against what the printer offers: the lists and ranges of its description
// record and the values the record's members can mean. Empty when allowed,
// else what is allowed ("allowed -1, -2, -3, -4 (...)"). Fields without such
// a set pass. Records that applications hand in are validated by the driver
// itself, not by this.
std::string CheckSettingAllowed(const SettingsField& field, long long value, const EpdInfo* epd);

// The field's value as text (numbers in decimal or hexadecimal, text in UTF-8).
std::string FormatSettingsField(const DriverDevmode& record, const SettingsField& field);
// True when the record holds `value` in the field (as SetSettingsField would store it).
bool SettingsFieldHolds(const DriverDevmode& record, const SettingsField& field, std::string_view value);

}  // namespace qz
