// The registry on disk: printer directories, their small text files, the
// printer data values and the stored default settings.
#include "registry.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "qz/codepage.h"
#include "qz/wire.h"

namespace fs = std::filesystem;

namespace qz::spooler {
namespace detail {

namespace {

// Printer data values are kept as records: type (32 bits), name length and
// name (UTF-8), data length and data. A damaged file yields the values read
// before the damage.
constexpr std::size_t kDataFileLimit = 1u << 20;
constexpr std::size_t kNameLimit = 1024;

}  // namespace

std::string PrintersDirectory() { return HomeDirectory() + "/printers"; }
std::string BuiltinDirectory() { return HomeDirectory() + "/builtin"; }
std::string PrinterDirectory(std::u16string_view name) { return PrintersDirectory() + "/" + Utf16ToUtf8(name); }

// Reads the file whole, or gives nullopt when the path is no regular file, holds more than limit
// bytes or can't be opened. An empty file gives an empty string, so callers can tell it from a
// missing one.
std::optional<std::string> ReadSmallFile(const std::string& path, std::size_t limit) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  const auto size = fs::file_size(path, ec);
  if (ec || size > limit) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes the bytes to a ".tmp" neighbour and renames it over path, so a reader finds the old
// contents or the new, not a half-written mix. The inner block closes the stream before the
// rename. A failed directory creation shows up as a failed open.
bool WriteFileAtomically(const std::string& path, const std::string& bytes) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) return false;
  }
  fs::rename(temp, path, ec);
  return !ec;
}

std::string FirstLine(const std::string& text) {
  const auto end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

// A missing or oversized file gives an empty map, and a repeated name keeps its last record. A
// one-letter name with 4 bytes of data takes 4 + 4 + 1 + 4 + 4 = 17 bytes.
DataValues ReadDataValues(const std::string& dir) {
  DataValues values;
  const auto text = ReadSmallFile(dir + "/data.bin", kDataFileLimit);
  if (!text) return values;
  const auto* p = reinterpret_cast<const std::uint8_t*>(text->data());
  std::size_t at = 0;
  const std::size_t size = text->size();
  while (size - at >= 8) {
    const DWORD type = wire::GetU32(p + at);
    const std::size_t nameLength = wire::GetU32(p + at + 4);
    at += 8;
    // Capping the name length first keeps the sum small; the extra 4 bytes are the data length
    // read next. Since at stays within size, the unsigned subtractions can't wrap.
    if (nameLength > kNameLimit || size - at < nameLength + 4) break;
    std::string name(text->data() + at, nameLength);
    at += nameLength;
    const std::size_t dataLength = wire::GetU32(p + at);
    at += 4;
    if (size - at < dataLength) break;
    values[name] = DataValue{type, std::vector<std::uint8_t>(p + at, p + at + dataLength)};
    at += dataLength;
  }
  return values;
}

bool WriteDataValues(const std::string& dir, const DataValues& values) {
  std::string out;
  auto put32 = [&out](std::uint32_t v) {
    std::uint8_t b[4];
    wire::PutU32(b, v);
    out.append(reinterpret_cast<const char*>(b), 4);
  };
  for (const auto& [name, value] : values) {
    put32(value.type);
    put32(static_cast<std::uint32_t>(name.size()));
    out += name;
    put32(static_cast<std::uint32_t>(value.bytes.size()));
    out.append(reinterpret_cast<const char*>(value.bytes.data()), value.bytes.size());
  }
  return WriteFileAtomically(dir + "/data.bin", out);
}

bool IsInstalled(std::u16string_view name) {
  // The check comes first because the name becomes part of a path. What marks a printer as
  // installed is its "datafile", not the directory alone.
  if (!IsValidPrinterName(name)) return false;
  std::error_code ec;
  return fs::is_regular_file(PrinterDirectory(name) + "/datafile", ec);
}

bool AnyPrinterInstalled() {
  std::error_code ec;
  // If the directory can't be opened, ec is set and the loop has nothing to visit, so the answer
  // is false.
  for (const auto& entry : fs::directory_iterator(PrintersDirectory(), ec)) {
    if (IsInstalled(Utf8ToUtf16(entry.path().filename().string()))) return true;
  }
  return false;
}

}  // namespace detail

std::string HomeDirectory() {
  // An empty variable counts as unset. QZ_HOME is taken as it stands; HOME gets the subdirectory
  // added, with the current directory in its place when it is unset.
  if (const char* home = std::getenv("QZ_HOME"); home != nullptr && home[0] != 0) return home;
  const char* user = std::getenv("HOME");
  return std::string(user != nullptr && user[0] != 0 ? user : ".") + "/.config/qz7362";
}

std::string DriverDirectory() {
  if (const char* dir = std::getenv("QZ_DRIVER_DIR"); dir != nullptr && dir[0] != 0) return dir;
  Dl_info info{};
  // dladdr names the module file holding this very function, so a library at /opt/a/lib.so gives
  // /opt/a/driver.
  if (::dladdr(reinterpret_cast<const void*>(&DriverDirectory), &info) != 0 && info.dli_fname != nullptr) {
    std::error_code ec;
    fs::path lib = fs::absolute(info.dli_fname, ec);
    if (!ec) return (lib.parent_path() / "driver").string();
  }
  return "driver";
}

bool IsValidPrinterName(std::u16string_view name) {
  if (name.empty() || name == u"." || name == u"..") return false;
  // Counted in characters: a surrogate pair is one, a lone surrogate none.
  std::size_t characters = 0;
  for (std::size_t i = 0; i < name.size(); ++i, ++characters) {
    const char16_t c = name[i];
    if (c < 0x20 || c == u'/' || (c >= 0x7F && c <= 0x9F)) return false;
    // Steps over the second half of a pair, so it counts once.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) ++i;
    else if (c >= 0xD800 && c <= 0xDFFF) return false;
  }
  return characters <= 63;
}

}  // namespace qz::spooler
