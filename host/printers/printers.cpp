// Printer management for the tools: install, remove and list printers, the
// default printer, stored default settings, in the places the spooler reads.
#include <algorithm>
#include <filesystem>
#include <string>

#include "qz/codepage.h"
#include "qz/host/printers.h"
#include "registry.h"

namespace fs = std::filesystem;
using namespace qz::spooler::detail;

namespace qz::spooler {

DWORD InstallPrinter(std::u16string_view name, std::u16string_view descriptionFile, std::u16string_view port,
                     std::u16string_view driverDirectory) {
  if (!IsValidPrinterName(name) || descriptionFile.empty()) return ERROR_INVALID_PARAMETER;
  std::error_code ec;
  const fs::path description = fs::absolute(Utf16ToUtf8(descriptionFile), ec);
  if (ec || !fs::is_regular_file(description, ec)) return ERROR_FILE_NOT_FOUND;
  std::string driver = driverDirectory.empty() ? DriverDirectory() : Utf16ToUtf8(driverDirectory);
  driver = fs::absolute(driver, ec).string();
  const std::string dir = PrinterDirectory(name);
  const bool ok = WriteFileAtomically(dir + "/port", Utf16ToUtf8(port) + "\n") &&
                  WriteFileAtomically(dir + "/driver", driver + "\n") &&
                  WriteFileAtomically(dir + "/datafile", description.string() + "\n");
  return ok ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

DWORD RemovePrinter(std::u16string_view name) {
  if (!IsInstalled(name)) return ERROR_INVALID_PRINTER_NAME;
  if (GetDefaultPrinterName() == name) {
    std::error_code ec;
    fs::remove(HomeDirectory() + "/default", ec);
  }
  std::error_code ec;
  fs::remove_all(PrinterDirectory(name), ec);
  return ec ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

std::vector<std::u16string> ListPrinters() {
  std::vector<std::u16string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(PrintersDirectory(), ec)) {
    const std::u16string name = Utf8ToUtf16(entry.path().filename().string());
    if (detail::IsInstalled(name)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

DWORD SetDefaultPrinterName(std::u16string_view name) {
  if (!detail::IsInstalled(name)) return ERROR_INVALID_PRINTER_NAME;
  return WriteFileAtomically(HomeDirectory() + "/default", Utf16ToUtf8(name) + "\n") ? ERROR_SUCCESS
                                                                                       : ERROR_ACCESS_DENIED;
}

DWORD StoreDefaultSettings(std::u16string_view name, std::span<const std::uint8_t> record) {
  std::string dir;
  if (detail::IsInstalled(name)) dir = PrinterDirectory(name);
  else if (name == kBuiltinPrinterName) dir = BuiltinDirectory();
  else return ERROR_INVALID_PRINTER_NAME;
  if (record.size() > kStoredSettingsLimit) return ERROR_INVALID_PARAMETER;
  if (record.empty()) {
    std::error_code ec;
    fs::remove(dir + "/devmode.bin", ec);
    return ERROR_SUCCESS;
  }
  return WriteFileAtomically(dir + "/devmode.bin", std::string(reinterpret_cast<const char*>(record.data()), record.size()))
             ? ERROR_SUCCESS
             : ERROR_ACCESS_DENIED;
}

}  // namespace qz::spooler
