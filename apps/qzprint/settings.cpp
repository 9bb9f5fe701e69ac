// qzprint settings [NAME | --printer NAME] [--set FIELD=VALUE ...] [--out FILE]
// [--save]: the printer's default settings record, field by field. Values given with
// --set are merged the way an application's record is: they are set in a copy
// of the defaults (with their dmFields bits), the copy is validated into the
// defaults with ValidateSetDEVMODE, and every value validation did not keep is
// reported. --save stores the result as the printer's default settings.
#include <sys/stat.h>

#include <array>
#include <span>
#include <ostream>

#include "commands.h"
#include "qz/codepage.h"
#include "qz/driver_devmode.h"
#include "qz/epd.h"
#include "qz/printjob/printjob.h"
#include "qz/settings.h"
#include "qz/host/jobs.h"
#include "qz/host/output.h"
#include "qz/host/printers.h"
#include "settings_fields.h"

namespace qzprint {
namespace {

using namespace qz;

// A --set value that went into the copy without complaint; it is kept so that it can be compared
// with the record once validation has run.
struct Request {
  const SettingsField* field;
  std::string value;
};

void PrintRecord(const DriverDevmode& record, std::ostream& out) {
  for (const SettingsField& f : SettingsFields()) out << f.name << " = " << FormatSettingsField(record, f) << "\n";
}

bool WriteRecord(const std::string& path, const DriverDevmode& record, std::string* error) {
  std::array<std::uint8_t, kDriverDevmodeSize> bytes{};
  WriteDriverDevmode(record, bytes);
  return spooler::WriteWholeFile(path, bytes, error);
}

}  // namespace

// Checks what is stored for the printer from the outside in: file size, then sizes and signatures,
// then the field check of CheckStoredRecord. `error` is written only when the result is false.
bool CheckStoredSettings(const std::string& printer, std::string* error) {
  const std::string path = spooler::StoredSettingsPath(Utf8ToUtf16(printer));
  std::vector<std::uint8_t> bytes;
  std::string why;
  struct stat st {};
  // Nothing stored is a good state, since a printer need not have saved settings; a failing stat
  // counts as nothing stored.
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return true;
  if (!spooler::ReadWholeFile(path, 64 * 1024, &bytes, &why)) {
    *error = path + ": " + why;
    return false;
  }
  // The exact size is a precondition for the fixed-extent span built below, which takes the length
  // on trust.
  if (bytes.size() != kDriverDevmodeSize) {
    *error = path + ": damaged: " + std::to_string(bytes.size()) + " bytes where a settings record has " +
             std::to_string(kDriverDevmodeSize) + " (store the settings again with settings --save)";
    return false;
  }
  DriverDevmode stored{};
  ReadDriverDevmode(std::span<const std::uint8_t, kDriverDevmodeSize>(bytes.data(), kDriverDevmodeSize), stored);
  // The signatures stand in two members of the private part, so both are compared, along with the
  // two sizes the public part states about itself.
  if (stored.Public.dmSize != kDevmodePublicSize || stored.Public.dmDriverExtra != kDevmodePrivateSize ||
      stored.Private.Signature != kMskcSignature || stored.Private.EndSignature != kMskcSignature) {
    *error = path + ": damaged: not a settings record of this driver (store the settings again with settings --save)";
    return false;
  }
  std::vector<std::string> problems;
  // On false, front() below needs at least one entry in `problems`. With three entries the message
  // shows the first and "(and 2 more)".
  if (!qz::printjob::CheckStoredRecord(printer, bytes, &problems)) {
    *error = path + ": damaged: " + problems.front();
    if (problems.size() > 1) *error += " (and " + std::to_string(problems.size() - 1) + " more)";
    *error += " (store the settings again with settings --save)";
    return false;
  }
  return true;
}

// Returns 2 for a wrong command line, 1 when something could not be done or a value was not kept,
// and 0 otherwise.
int RunSettings(const Arguments& args, std::ostream& out, std::ostream& err) {
  std::string printerName;
  std::string outPath;
  std::vector<std::string> sets;
  bool save = false;
  // An option that lacks its value as the last argument matches no branch and ends in the usage
  // message, as does a second bare name.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--printer" && hasValue) printerName = args[++i];
    else if (a == "--set" && hasValue) sets.push_back(args[++i]);
    else if (a == "--out" && hasValue) outPath = args[++i];
    else if (a.rfind("--set=", 0) == 0) sets.push_back(a.substr(6));
    else if (a == "--save") save = true;
    else if (printerName.empty() && !a.empty() && a[0] != '-') printerName = a;
    else {
      err << "usage: qzprint settings [NAME | --printer NAME] [--set FIELD=VALUE ...] [--out FILE] [--save]\n";
      return 2;
    }
  }

  std::string why;
  if (!spooler::CheckPrinterName(printerName, &why) || !CheckStoredSettings(printerName, &why)) {
    err << "qzprint settings: " << why << "\n";
    return 1;
  }
  HANDLE printer = nullptr;
  const std::u16string name = Utf8ToUtf16(printerName);
  // Without a name a null pointer is passed, so code further down asks the handle for the
  // printer's name instead of using printerName.
  if (!OpenPrinterW(printerName.empty() ? nullptr : name.c_str(), &printer, nullptr)) {
    err << "qzprint settings: printer '" << printerName << "' cannot be opened\n";
    return 1;
  }
  // Once this succeeds, both epd and the handle have to be released, so later failures set
  // `status` or `errors` and run on to the single exit at the end.
  EpdInfo* epd = CreateEpdInfo(printer, spooler::PrinterName(printer), EPD_ALL);
  if (epd == nullptr) {
    err << "qzprint settings: cannot read the description file of printer '"
        << Utf16ToUtf8(spooler::PrinterName(printer)) << "'\n";
    ClosePrinter(printer);
    return 1;
  }

  DriverDevmode record;
  SetDefaultDEVMODE(&record, epd, kDefaultsFromPrinter);
  int errors = 0;
  if (!sets.empty()) {
    // The requests go into this copy while `record` keeps the defaults, because validation merges
    // the one into the other.
    DriverDevmode input = record;
    std::vector<Request> requests;
    for (const std::string& s : sets) {
      // The split is at the first '=', so "A=b=c" gives field "A" and value "b=c". Without any '='
      // the whole text becomes fieldName and is reported below.
      const auto eq = s.find('=');
      const std::string fieldName = s.substr(0, eq);
      const SettingsField* field = FindSettingsField(fieldName);
      if (eq == std::string::npos || field == nullptr) {
        err << "qzprint settings: " << (eq == std::string::npos ? "expected FIELD=VALUE: '" + s + "'"
                                                                 : "unknown field '" + fieldName + "'")
            << "\n";
        ++errors;
        continue;
      }
      const std::string value = s.substr(eq + 1);
      // A refused value is counted and skipped, and the loop goes on, so one run reports the bad
      // arguments together.
      if (const std::string why = SetSettingsField(input, *field, value, epd); !why.empty()) {
        err << "qzprint settings: " << fieldName << "=" << value << ": " << why << "\n";
        ++errors;
        continue;
      }
      // The dmFields bit marks the member as set in a DEVMODE; it is added only after the value
      // was accepted.
      input.Public.dmFields |= field->dmField;
      requests.push_back({field, value});
    }
    std::array<std::uint8_t, kDriverDevmodeSize> bytes{};
    WriteDriverDevmode(input, bytes);
    ValidateSetDEVMODE(&record, bytes, epd);
    for (const Request& r : requests) {
      // Validation may change or ignore a value without failing, so the outcome is read back from
      // the record for the values requested.
      if (SettingsFieldHolds(record, *r.field, r.value)) continue;
      err << "qzprint settings: " << r.field->name << "=" << r.value << " was dropped: "
          << printjob::SettingsDropReason(r.field->name, epd) << " (the record keeps " << FormatSettingsField(record, *r.field)
          << ")\n";
      ++errors;
    }
  }

  // The record is printed even after errors, so the user sees what validation left in it.
  PrintRecord(record, out);
  int status = errors == 0 ? 0 : 1;
  if (!outPath.empty()) {
    if (errors != 0) {
      err << "qzprint settings: " << outPath << " not written because of the errors above\n";
    } else if (!WriteRecord(outPath, record, &why)) {
      err << "qzprint settings: " << why << "\n";
      status = 1;
    }
  }
  if (save) {
    // This looks at `errors`, not `status`: if writing the --out file failed, the defaults are
    // still stored, though the command returns 1.
    if (errors != 0) {
      err << "qzprint settings: the default settings are not changed because of the errors above\n";
    } else {
      std::array<std::uint8_t, kDriverDevmodeSize> bytes{};
      WriteDriverDevmode(record, bytes);
      const std::u16string opened = spooler::PrinterName(printer);
      if (const DWORD r = spooler::StoreDefaultSettings(opened, bytes); r != ERROR_SUCCESS) {
        err << "qzprint settings: cannot store the default settings of '" << Utf16ToUtf8(opened) << "': "
            << spooler::RegistryErrorText(r) << "\n";
        status = 1;
      }
    }
  }
  DestroyEpdInfo(epd);
  ClosePrinter(printer);
  return status;
}

}  // namespace qzprint
