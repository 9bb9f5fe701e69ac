// Where the registry keeps printers, and how their files are read and written.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "qz/winspool.h"

namespace qz::spooler::detail {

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

}  // namespace qz::spooler::detail
