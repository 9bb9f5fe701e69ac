// Where the registry keeps printers, and how their files are read and written.
// Shared by the spooler stand-in and the host's printer management.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qz/spooler_host.h"

namespace qz::spooler::detail {

// The largest stored settings record.
inline constexpr std::size_t kStoredSettingsLimit = 64 * 1024;

struct DataValue {
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> bytes;
};

// The printer data values of one printer, by name (UTF-8).
using DataValues = std::map<std::string, DataValue>;

std::string PrintersDirectory();
std::string BuiltinDirectory();
std::string PrinterDirectory(std::u16string_view name);  // caller validated the name

std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit);
bool WriteFileAtomically(const std::string& path, const std::string& bytes);
std::string FirstLine(const std::string& text);

DataValues ReadDataValues(const std::string& dir);
bool WriteDataValues(const std::string& dir, const DataValues& values);

bool IsInstalled(std::u16string_view name);
bool AnyPrinterInstalled();

}  // namespace qz::spooler::detail
