// The job's settings record: the printer's default as its interface library
// hands it to an application, FIELD=VALUE assignments merged by the settings
// field table, each value checked against what the printer's description
// offers, then validated as an application's record is validated.
#include <array>

#include "qz/codepage.h"
#include "qz/driver_devmode.h"
#include "qz/epd.h"
#include "qz/printjob/printjob.h"
#include "qz/settings.h"
#include "qz/ui/entries.h"
#include "qz/win32.h"
#include "qz/host/jobs.h"
#include "qz/host/printers.h"
#include "settings_fields.h"

namespace qz::printjob {
namespace {

std::string Range(const EditRange& r) { return std::to_string(r.Min) + ".." + std::to_string(r.Max); }

// An open printer handle and its description record, released together.
struct PrinterDescription {
  // Null marks what was not acquired; the destructor tests both members, so a half-finished Open
  // leaves nothing behind.
  HANDLE printer = nullptr;
  EpdInfo* epd = nullptr;
  // The description record goes first, while the printer handle it was created from is still open.
  ~PrinterDescription() {
    if (epd != nullptr) DestroyEpdInfo(epd);
    if (printer != nullptr) ClosePrinter(printer);
  }
  // Call it once per object: a second call would overwrite the handle and the record without
  // releasing them. After a failure the caller simply returns, since the destructor releases
  // whatever was opened.
  bool Open(const std::string& name, std::string* error) {
    const std::u16string wide = Utf8ToUtf16(name);
    if (!OpenPrinterW(wide.empty() ? nullptr : wide.c_str(), &printer, nullptr)) {
      // A failed open may not leave a value here that the destructor would then pass to
      // ClosePrinter.
      printer = nullptr;
      *error = "printer '" + name + "' is not installed";
      return false;
    }
    epd = CreateEpdInfo(printer, spooler::PrinterName(printer), EPD_ALL);
    if (epd == nullptr) {
      *error = "cannot read the description file of printer '" + Utf16ToUtf8(spooler::PrinterName(printer)) + "'";
      return false;
    }
    return true;
  }
};

}  // namespace

// The first match wins, so the named dm fields must stay ahead of the general "dm" prefix test
// near the end. Several fields are accepted under two names, as in dmCopies and Copies. `epd` is
// read only where a range is quoted (copies, paper size, paper length and width), and there it
// must not be null.
std::string SettingsDropReason(std::string_view name, const EpdInfo* epd) {
  if (name == "dmOrientation" || name == "Orientation") return "the orientation must be 1 (portrait) or 2 (landscape)";
  if (name == "dmColor" || name == "Color") return "the colour must be 1 (monochrome) or 2 (colour)";
  if (name == "dmDuplex" || name == "Duplex") return "duplex must be 1, 2 or 3";
  if (name == "dmCopies" || name == "Copies") return "outside the Copies range " + Range(epd->Copies);
  if (name == "dmDefaultSource" || name == "Source") return "not a value of the PrintSource list";
  if (name == "dmPaperSize" || name == "PaperSize")
    return "not a value of the PaperSize list (the custom size 256 also needs a size within WidthMm " +
           Range(epd->WidthMm) + " and LengthMm " + Range(epd->LengthMm) + ", in hundredths of a millimetre)";
  if (name == "dmPaperLength" || name == "dmPaperWidth")
    return "a paper size is taken with its paper; alone only for the custom size, within WidthMm " +
           Range(epd->WidthMm) + " and LengthMm " + Range(epd->LengthMm);
  if (name == "ColorMode") return "the colour mode follows dmColor (5 is monochrome, 1 to 4 colour)";
  if (name == "dmScale" || name == "dmYResolution" || name == "dmTTOption" || name == "dmCollate" ||
      name == "dmFormName")
    return "fixed by validation";
  if (name == "Signature" || name == "EndSignature")
    return "without both signatures the private part of a record is not taken";
  // rfind with position 0 can match only at the start of the name, so this is a prefix test. It
  // catches the public fields not named above.
  if (name.rfind("dm", 0) == 0) return "not taken from an application's record";
  return "not kept by validation";
}

// `record` is replaced only on success and keeps its old content on every failure. `error` may be
// null. After the printer is open, all paths run down to the single release at the end, carrying
// the reason in `why`.
bool DefaultSettings(const std::string& printerName, std::vector<std::uint8_t>* record, std::string* error) {
  std::string why;
  HANDLE printer = nullptr;
  const std::u16string wide = Utf8ToUtf16(printerName);
  if (!OpenPrinterW(wide.empty() ? nullptr : wide.c_str(), &printer, nullptr)) {
    if (error) *error = "printer '" + printerName + "' is not installed";
    return false;
  }
  // The interface library is the printer's configuration file.
  DWORD needed = 0;
  // The first call has no buffer and only reports the size needed. If it stays 0, the second call
  // is skipped, no module is loaded, and the failure is reported as a library that cannot be
  // loaded.
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  std::vector<std::uint8_t> info(needed);
  HMODULE module = nullptr;
  if (needed != 0 && GetPrinterDriverW(printer, nullptr, 2, info.data(), needed, &needed)) {
    // The strings this structure points to lie in the same buffer, so `info` must stay alive and
    // unchanged until the library is loaded.
    const auto* driver = reinterpret_cast<const DRIVER_INFO_2W*>(info.data());
    if (driver->pConfigFile != nullptr) module = LoadLibraryW(driver->pConfigFile);
  }
  bool ok = false;
  if (module == nullptr) {
    why = "cannot load the printer interface library";
  } else {
    // The initializer is optional, but when exported it has to run before the property sheet entry
    // is called.
    if (auto init = reinterpret_cast<ui::PFN_DllInitialize>(GetProcAddress(module, "DllInitialize")))
      init(module, 1, nullptr);
    auto properties =
        reinterpret_cast<ui::PFN_DrvDocumentPropertySheets>(GetProcAddress(module, "DrvDocumentPropertySheets"));
    if (properties == nullptr) {
      why = "the printer interface library has no DrvDocumentPropertySheets";
    } else {
      // The library writes straight into this buffer through the header, so the buffer must have
      // its full size beforehand and outlive the call.
      std::vector<std::uint8_t> out(kDriverDevmodeSize);
      ui::DocumentPropertyHeader header{};
      header.hPrinter = printer;
      header.pszPrinterName = spooler::PrinterName(printer);
      header.pdmOut = out.data();
      header.cbOut = static_cast<DWORD>(out.size());
      header.fMode = ui::DM_COPY;
      // Only a return of exactly 1 counts as success; with anything else the buffer is discarded
      // and `record` is not touched.
      if (properties(nullptr, &header) == 1) {
        *record = std::move(out);
        ok = true;
      } else {
        why = "the printer interface library gave no default settings";
      }
    }
    // Unloading comes after the last use of `properties`, whose code lives in the module, and
    // before the printer handle that was passed to it is closed.
    FreeLibrary(module);
  }
  ClosePrinter(printer);
  if (!ok && error) *error = why;
  return ok;
}

// The result is read from the list itself, so `problems` has to be empty on entry: a message
// already in it makes the answer false. The record is only read, never corrected.
bool CheckStoredRecord(const std::string& printerName, std::span<const std::uint8_t> record,
                       std::vector<std::string>* problems) {
  PrinterDescription printer;
  std::string why;
  if (!printer.Open(printerName, &why)) {
    problems->push_back(why);
    return false;
  }
  // This check must precede the fixed-size span below, whose length is a promise to the compiler
  // and not tested there.
  if (record.size() != kDriverDevmodeSize) {
    problems->push_back(std::to_string(record.size()) + " bytes where a settings record has " +
                        std::to_string(kDriverDevmodeSize));
    return false;
  }
  DriverDevmode stored{};
  ReadDriverDevmode(std::span<const std::uint8_t, kDriverDevmodeSize>(record.data(), kDriverDevmodeSize), stored);
  for (const SettingsField& field : SettingsFields()) {
    // Text fields have no number to compare with what the printer offers.
    if (field.kind == FieldKind::Text) continue;
    const long long value = field.get(stored);
    if (const std::string refused = CheckSettingAllowed(field, value, printer.epd); !refused.empty())
      problems->push_back(std::string(field.name) + "=" + std::to_string(value) + ": " + refused);
  }
  return problems->empty();
}

// Works with two records: `current` is the base that validation merges into, `input` is the base
// plus the accepted assignments. One bad assignment does not stop the others: the record is
// written back with those that held, even when the result is false. Only a printer that cannot be
// opened or a record of the wrong size leaves it untouched.
bool ApplySettings(const std::string& printerName, std::vector<std::uint8_t>* record,
                   std::span<const std::pair<std::string, std::string>> assignments,
                   std::vector<std::string>* errors) {
  PrinterDescription printer;
  std::string why;
  if (!printer.Open(printerName, &why)) {
    errors->push_back(why);
    return false;
  }
  if (record->size() != kDriverDevmodeSize) {
    errors->push_back("the settings record has " + std::to_string(record->size()) + " bytes, not " +
                      std::to_string(kDriverDevmodeSize));
    return false;
  }
  DriverDevmode current{};
  ReadDriverDevmode(std::span<const std::uint8_t, kDriverDevmodeSize>(record->data(), kDriverDevmodeSize), current);
  DriverDevmode input = current;
  std::size_t failures = 0;
  std::vector<std::pair<const SettingsField*, std::string>> requests;
  for (const auto& [name, value] : assignments) {
    const SettingsField* field = FindSettingsField(name);
    if (field == nullptr) {
      errors->push_back("unknown field '" + name + "'");
      ++failures;
      continue;
    }
    // Each assignment is tried on a copy, so a rejected one leaves no trace in `input`, while
    // later ones build on those accepted before.
    DriverDevmode candidate = input;
    if (const std::string rejected = SetSettingsField(candidate, *field, value, printer.epd); !rejected.empty()) {
      errors->push_back(name + "=" + value + ": " + rejected);
      ++failures;
      continue;
    }
    // What a person sets must be something the printer offers.
    if (field->kind != FieldKind::Text) {
      // The number is read back from the candidate, so the check applies to what the record would
      // really hold and not to the text given.
      if (const std::string refused = CheckSettingAllowed(*field, field->get(candidate), printer.epd);
          !refused.empty()) {
        errors->push_back(name + "=" + value + ": " + refused);
        ++failures;
        continue;
      }
    }
    input = candidate;
    // dmFields tells which public members a record supplies; without the bit, validation could
    // pass over the new value.
    input.Public.dmFields |= field->dmField;
    requests.emplace_back(field, value);
  }
  std::array<std::uint8_t, kDriverDevmodeSize> bytes{};
  WriteDriverDevmode(input, bytes);
  ValidateSetDEVMODE(&current, bytes, printer.epd);
  // Validation reports nothing itself, so a dropped value is found by comparing the validated
  // record with each accepted request.
  for (const auto& [field, value] : requests) {
    if (SettingsFieldHolds(current, *field, value)) continue;
    errors->push_back(std::string(field->name) + "=" + value + " was dropped: " +
                      SettingsDropReason(field->name, printer.epd) + " (the record keeps " +
                      FormatSettingsField(current, *field) + ")");
    ++failures;
  }
  WriteDriverDevmode(current, std::span<std::uint8_t, kDriverDevmodeSize>(record->data(), kDriverDevmodeSize));
  return failures == 0;
}

// Returns -1 for a record that is too short. For example, dmColor 2, Resolution -4 and SpecialText
// 0 give mode 5; with TonerSave 1 the same record gives 4. Without colour only the resolution
// counts: -2 gives 8, -4 gives 12, anything else 26.
int PrintMode(std::span<const std::uint8_t> settings) {
  if (settings.size() < kDriverDevmodeSize) return -1;
  DriverDevmode dm{};
  ReadDriverDevmode(settings.first<kDriverDevmodeSize>(), dm);
  // TonerSave set to 1 overrides SpecialText, whatever that holds.
  const LONG specialText = dm.Private.TonerSave == 1 ? 1 : dm.Private.SpecialText;
  const SHORT resolution = dm.Private.Resolution;
  if (dm.Public.dmColor == 2) {
    if (resolution == -2) return specialText == 0 ? 1 : 0;
    if (resolution == -4) return specialText == 0 ? 5 : 4;
    return specialText == 0 ? 3 : 2;
  }
  if (resolution == -2) return 8;
  if (resolution == -4) return 12;
  return 26;
}

// Any mode not listed yields 300, including the -1 that PrintMode returns for a short record.
int PrintModeDpi(int mode) { return mode == 4 || mode == 5 || mode == 12 ? 600 : 300; }

}  // namespace qz::printjob
