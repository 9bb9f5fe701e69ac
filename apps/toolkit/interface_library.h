// The printer interface library (Qz7362ui) of one printer, loaded the way
// the platform loads it: the driver's configuration file, resolved by name.
// Used by qzprint and by the CUPS driver's printer facts.
#pragma once

#include <string>

#include "qz/types.h"
#include "qz/ui/entries.h"

namespace qzprint {

class InterfaceLibrary {
 public:
  // Opens the printer (empty name: the default printer) and loads its
  // interface library. On failure ok() is false and error() says why.
  explicit InterfaceLibrary(const std::string& printerName);
  ~InterfaceLibrary();
  InterfaceLibrary(const InterfaceLibrary&) = delete;
  InterfaceLibrary& operator=(const InterfaceLibrary&) = delete;

  bool ok() const { return capabilities_ != nullptr; }
  const std::string& error() const { return error_; }
  HANDLE printer() const { return printer_; }
  const std::u16string& name() const { return name_; }
  // DrvDeviceCapabilities for this printer with its default settings.
  DWORD Capabilities(WORD capability, void* output) const;
  // A count answer (output null); 0 for an unanswered capability or an
  // implausible count.
  DWORD Count(WORD capability) const;
  // DrvPrinterEvent for this printer; false when the library has no such
  // entry or the event failed.
  bool PrinterEvent(INT event) const;

 private:
  HANDLE printer_ = nullptr;
  HMODULE module_ = nullptr;
  std::u16string name_;
  qz::ui::PFN_DrvDeviceCapabilities capabilities_ = nullptr;
  qz::ui::PFN_DrvPrinterEvent printerEvent_ = nullptr;
  std::string error_;
};

}  // namespace qzprint
