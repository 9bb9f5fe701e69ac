// Printer management for the tools: install, remove and list printers, the
// default printer, stored default settings. The printers live where the
// spooler stand-in reads them (qz/spooler_host.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qz/spooler_host.h"

namespace qz::spooler {

// Results are error codes as for GetPrinterDataW. Names follow
// IsValidPrinterName. Installing takes the registry's lock: of two
// installations of one name at the same time, one fails with
// ERROR_ALREADY_EXISTS.
DWORD InstallPrinter(std::u16string_view name, std::u16string_view descriptionFile, std::u16string_view port,
                     std::u16string_view driverDirectory = {});
DWORD RemovePrinter(std::u16string_view name);
std::vector<std::u16string> ListPrinters();
DWORD SetDefaultPrinterName(std::u16string_view name);
// The error codes of these functions in words ("the printer is not
// installed", "the registry cannot be written", ...).
std::string RegistryErrorText(DWORD error);

// A printer name given by a person: empty (the default printer), the
// built-in printer's name, or an installed printer. False with a message that
// names the installed printers; a misspelt name never falls back to another
// printer.
bool CheckPrinterName(std::string_view name, std::string* error);

// Where the printer's stored default settings record lives (it may not
// exist); empty for a name that is no printer.
std::string StoredSettingsPath(std::u16string_view name);

// Stores the printer's default settings record (any length up to 64 KiB; an
// empty span removes it). The built-in printer may have one too.
DWORD StoreDefaultSettings(std::u16string_view name, std::span<const std::uint8_t> record);

}  // namespace qz::spooler
