// Printer handles and the spooler calls on them.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "qz/codepage.h"
#include "qz/spooler_host.h"
#include "registry.h"

namespace fs = std::filesystem;
using namespace qz::spooler;
using namespace qz::spooler::detail;

namespace {

constexpr std::uint32_t kPrinterMagic = 0x544E5250u;  // "PRNT"
constexpr char16_t kEnvironment[] = u"Linux x86-64";
constexpr char16_t kKernelLibrary[] = u"Qz7362km.so";
constexpr char16_t kInterfaceLibrary[] = u"Qz7362ui.so";

struct PrinterObject {
  std::uint32_t magic = kPrinterMagic;
  std::u16string name;
  std::string dir;  // where its data values and stored settings live
  std::u16string dataFile;
  std::u16string driverDir;
  std::u16string port;
};

PrinterObject* ToPrinter(HANDLE h) {
  auto* p = static_cast<PrinterObject*>(h);
  return (p != nullptr && p->magic == kPrinterMagic) ? p : nullptr;
}

std::u16string ReadTextSetting(const std::string& path) {
  const auto text = ReadSmallFile(path, 4096);
  return text ? qz::Utf8ToUtf16(FirstLine(*text)) : std::u16string();
}

PrinterObject* MakeBuiltin() {
  auto* p = new (std::nothrow) PrinterObject;
  if (p == nullptr) return nullptr;
  p->name = kBuiltinPrinterName;
  p->dir = BuiltinDirectory();
  const std::string driver = DriverDirectory();
  p->driverDir = qz::Utf8ToUtf16(driver);
  p->dataFile = qz::Utf8ToUtf16(driver + "/" + kDescriptionFileName);
  p->port = u"FILE:";
  return p;
}

PrinterObject* MakeInstalled(std::u16string_view name) {
  auto* p = new (std::nothrow) PrinterObject;
  if (p == nullptr) return nullptr;
  p->name = name;
  p->dir = PrinterDirectory(name);
  p->dataFile = ReadTextSetting(p->dir + "/datafile");
  p->driverDir = ReadTextSetting(p->dir + "/driver");
  if (p->driverDir.empty()) p->driverDir = qz::Utf8ToUtf16(DriverDirectory());
  p->port = ReadTextSetting(p->dir + "/port");
  return p;
}

// Lays out a structure followed by its strings and bytes in a caller's buffer.
class BufferLayout {
 public:
  BufferLayout(std::uint8_t* buffer, std::size_t size, std::size_t head) : buffer_(buffer), size_(size), at_(head) {}
  std::size_t Reserve(std::size_t bytes, std::size_t align) {
    at_ = (at_ + align - 1) / align * align;
    const std::size_t where = at_;
    at_ += bytes;
    return where;
  }
  LPWSTR Text(std::u16string_view text) {
    const std::size_t where = Reserve((text.size() + 1) * sizeof(char16_t), alignof(char16_t));
    if (buffer_ == nullptr || at_ > size_) return nullptr;
    auto* out = reinterpret_cast<char16_t*>(buffer_ + where);
    std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
    out[text.size()] = 0;
    return out;
  }
  std::uint8_t* Bytes(const std::string& bytes) {
    const std::size_t where = Reserve(bytes.size(), 1);
    if (buffer_ == nullptr || at_ > size_) return nullptr;
    std::memcpy(buffer_ + where, bytes.data(), bytes.size());
    return buffer_ + where;
  }
  std::size_t Used() const { return at_; }

 private:
  std::uint8_t* buffer_;
  std::size_t size_;
  std::size_t at_;
};

// Runs `fill` once to measure and once to write; reports the size the platform way.
template <typename Fill>
BOOL FillCallerBuffer(std::uint8_t* buffer, DWORD bufferSize, DWORD* needed, std::size_t head, Fill fill) {
  BufferLayout measure(nullptr, 0, head);
  fill(measure, false);
  const std::size_t total = measure.Used();
  if (needed != nullptr) *needed = static_cast<DWORD>(total);
  if (buffer == nullptr || bufferSize < total) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memset(buffer, 0, total);
  BufferLayout write(buffer, bufferSize, head);
  fill(write, true);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace

BOOL OpenPrinterW(LPCWSTR printerName, HANDLE* printer, PRINTER_DEFAULTSW* /*defaults*/) {
  if (printer == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *printer = nullptr;
  const std::u16string_view name = printerName != nullptr ? std::u16string_view(printerName) : std::u16string_view();
  PrinterObject* p = nullptr;
  if (name.empty()) {
    const std::u16string chosen = GetDefaultPrinterName();
    p = chosen.empty() ? MakeBuiltin() : MakeInstalled(chosen);
  } else if (IsInstalled(name)) {
    p = MakeInstalled(name);
  } else if (name == kBuiltinPrinterName || !AnyPrinterInstalled()) {
    p = MakeBuiltin();
  } else {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  if (p == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  *printer = p;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL ClosePrinter(HANDLE printer) {
  PrinterObject* p = ToPrinter(printer);
  if (p == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  p->magic = 0;
  delete p;
  return TRUE;
}

BOOL GetPrinterW(HANDLE printer, DWORD level, std::uint8_t* buffer, DWORD bufferSize, DWORD* needed) {
  PrinterObject* p = ToPrinter(printer);
  if (p == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  const auto stored = ReadSmallFile(p->dir + "/devmode.bin", kStoredSettingsLimit);
  return FillCallerBuffer(buffer, bufferSize, needed, sizeof(PRINTER_INFO_2W), [&](BufferLayout& out, bool write) {
    PRINTER_INFO_2W info{};
    info.pPrinterName = out.Text(p->name);
    info.pPortName = out.Text(p->port);
    info.pDriverName = out.Text(kBuiltinPrinterName);
    info.pDatatype = out.Text(u"RAW");
    if (stored && !stored->empty()) {
      info.pDevMode = out.Bytes(*stored);
      info.cbDevMode = static_cast<DWORD>(stored->size());
    }
    info.Priority = 1;
    info.DefaultPriority = 1;
    if (write) std::memcpy(buffer, &info, sizeof info);
  });
}

BOOL GetPrinterDriverW(HANDLE printer, LPWSTR /*environment*/, DWORD level, std::uint8_t* buffer, DWORD bufferSize,
                       DWORD* needed) {
  PrinterObject* p = ToPrinter(printer);
  if (p == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  const std::u16string driverPath = p->driverDir + u"/" + kKernelLibrary;
  const std::u16string configFile = p->driverDir + u"/" + kInterfaceLibrary;
  return FillCallerBuffer(buffer, bufferSize, needed, sizeof(DRIVER_INFO_2W), [&](BufferLayout& out, bool write) {
    DRIVER_INFO_2W info{};
    info.cVersion = 2;
    info.pName = out.Text(kBuiltinPrinterName);
    info.pEnvironment = out.Text(kEnvironment);
    info.pDriverPath = out.Text(driverPath);
    info.pDataFile = out.Text(p->dataFile);
    info.pConfigFile = out.Text(configFile);
    if (write) std::memcpy(buffer, &info, sizeof info);
  });
}

DWORD GetPrinterDataW(HANDLE printer, LPCWSTR valueName, DWORD* type, std::uint8_t* data, DWORD size,
                      DWORD* needed) {
  PrinterObject* p = ToPrinter(printer);
  if (p == nullptr) return ERROR_INVALID_HANDLE;
  if (valueName == nullptr) return ERROR_INVALID_PARAMETER;
  const DataValues values = ReadDataValues(p->dir);
  const auto it = values.find(qz::Utf16ToUtf8(valueName));
  if (it == values.end()) return ERROR_FILE_NOT_FOUND;
  const auto& bytes = it->second.bytes;
  if (type != nullptr) *type = it->second.type;
  if (needed != nullptr) *needed = static_cast<DWORD>(bytes.size());
  if (data == nullptr || size < bytes.size()) return ERROR_MORE_DATA;
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}

DWORD SetPrinterDataW(HANDLE printer, LPCWSTR valueName, DWORD type, const std::uint8_t* data, DWORD size) {
  PrinterObject* p = ToPrinter(printer);
  if (p == nullptr) return ERROR_INVALID_HANDLE;
  if (valueName == nullptr || valueName[0] == 0 || (data == nullptr && size != 0) || size > (1u << 16))
    return ERROR_INVALID_PARAMETER;
  DataValues values = ReadDataValues(p->dir);
  values[qz::Utf16ToUtf8(valueName)] = DataValue{type, std::vector<std::uint8_t>(data, data + size)};
  return WriteDataValues(p->dir, values) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

namespace qz::spooler {

const char16_t* PrinterDataFileName(HANDLE printer) {
  PrinterObject* p = ToPrinter(printer);
  return p != nullptr ? p->dataFile.c_str() : nullptr;
}

const char16_t* PrinterName(HANDLE printer) {
  PrinterObject* p = ToPrinter(printer);
  return p != nullptr ? p->name.c_str() : nullptr;
}

std::u16string PrinterPortName(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<std::uint8_t> buffer(needed);
  if (needed == 0 || !GetPrinterW(printer, 2, buffer.data(), needed, &needed)) return {};
  const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.data());
  return info->pPortName != nullptr ? std::u16string(info->pPortName) : std::u16string();
}

std::u16string GetDefaultPrinterName() {
  const std::u16string name = ReadTextSetting(HomeDirectory() + "/default");
  return detail::IsInstalled(name) ? name : std::u16string();
}

}  // namespace qz::spooler
