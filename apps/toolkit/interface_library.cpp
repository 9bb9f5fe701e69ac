/*
 * Opens a printer, asks the spooler for its driver's configuration file, loads that file as a
 * module and looks up two entry points in it. Each constructor step needs the one before, and a
 * failing step records its reason and returns without throwing. The query methods then pass the
 * stored handle, name or both to the entries found.
 */
#include "interface_library.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "qz/codepage.h"
#include "qz/win32.h"
#include "qz/host/jobs.h"
#include "qz/host/printers.h"

namespace qzprint {

InterfaceLibrary::InterfaceLibrary(const std::string& printerName) {
  const std::u16string name = qz::Utf8ToUtf16(printerName);
  if (!OpenPrinterW(name.empty() ? nullptr : name.c_str(), &printer_, nullptr)) {
    printer_ = nullptr;
    error_ = "cannot open printer '" + printerName + "' (error " + std::to_string(GetLastError()) + ")";
    return;
  }
  // Taken from the handle, since the requested name may be empty for the default printer.
  if (const char16_t* opened = qz::spooler::PrinterName(printer_)) name_ = opened;
  DWORD needed = 0;
  // This call has no buffer and only learns the size needed.
  GetPrinterDriverW(printer_, nullptr, 2, nullptr, 0, &needed);
  std::vector<std::uint8_t> buffer(needed);
  if (needed == 0 || !GetPrinterDriverW(printer_, nullptr, 2, buffer.data(), needed, &needed)) {
    error_ = "the printer has no driver information";
    return;
  }
  DRIVER_INFO_2W driver{};
  // The copied struct's string pointers are used while the buffer is still alive.
  std::memcpy(&driver, buffer.data(), std::min<std::size_t>(sizeof driver, buffer.size()));
  const std::string path = driver.pConfigFile != nullptr ? qz::Utf16ToUtf8(driver.pConfigFile) : std::string();
  module_ = path.empty() ? nullptr : LoadLibraryW(driver.pConfigFile);
  if (module_ == nullptr) {
    error_ = "cannot load the printer interface library '" + path + "'";
    return;
  }
  if (auto init = reinterpret_cast<qz::ui::PFN_DllInitialize>(GetProcAddress(module_, "DllInitialize")))
    init(module_, 1, nullptr);
  capabilities_ =
      reinterpret_cast<qz::ui::PFN_DrvDeviceCapabilities>(GetProcAddress(module_, "DrvDeviceCapabilities"));
  printerEvent_ = reinterpret_cast<qz::ui::PFN_DrvPrinterEvent>(GetProcAddress(module_, "DrvPrinterEvent"));
  // A missing DrvPrinterEvent is no error; PrinterEvent then returns false.
  if (capabilities_ == nullptr) error_ = "'" + path + "' has no DrvDeviceCapabilities";
}

InterfaceLibrary::~InterfaceLibrary() {
  // Also runs after a failed constructor step, so each handle is tested.
  if (module_ != nullptr) FreeLibrary(module_);
  if (printer_ != nullptr) ClosePrinter(printer_);
}

DWORD InterfaceLibrary::Capabilities(WORD capability, void* output) const {
  if (capabilities_ == nullptr) return qz::ui::kCapabilityUnanswered;
  return capabilities_(printer_, name_.c_str(), capability, output, nullptr, 0);
}

DWORD InterfaceLibrary::Count(WORD capability) const {
  const DWORD n = Capabilities(capability, nullptr);
  // A count of 4096 passes, 4097 becomes 0.
  return n == qz::ui::kCapabilityUnanswered || n > 4096 ? 0 : n;
}

bool InterfaceLibrary::PrinterEvent(INT event) const {
  return printerEvent_ != nullptr && printerEvent_(name_.c_str(), event, 0, 0) != FALSE;
}

}  // namespace qzprint
