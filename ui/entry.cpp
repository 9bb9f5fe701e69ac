// The exported entry points of the printer interface library.
#define QZ_UI_EXPORT __attribute__((visibility("default")))

#include "ui.h"

namespace {

// The library's own instance, kept by DllInitialize; the sheets find their
// resource module beside it.
HINSTANCE hModule = nullptr;

constexpr DWORD kDllProcessAttach = 1;

}  // namespace

extern "C" {

QZ_UI_EXPORT BOOL DllInitialize(HINSTANCE module, DWORD reason, LPVOID) {
  // There are no thread notifications to turn off in this platform.
  if (reason == kDllProcessAttach) hModule = module;
  return TRUE;
}

QZ_UI_EXPORT DWORD DrvDeviceCapabilities(HANDLE printer, LPCWSTR deviceName, WORD capability, void* output,
                                             const std::uint8_t* settings, DWORD settingsSize) {
  const std::span<const std::uint8_t> input =
      settings != nullptr ? std::span<const std::uint8_t>(settings, settingsSize) : std::span<const std::uint8_t>();
  return qz::ui::DeviceCapabilities(printer, deviceName, capability, output, input);
}

QZ_UI_EXPORT LONG DrvDocumentPropertySheets(void* sheetInfo, void* parameter) {
  // The sheets themselves are not part of this library yet.
  if (sheetInfo != nullptr || parameter == nullptr) return -1;
  return qz::ui::DocumentPropertiesWithoutSheets(static_cast<qz::ui::DocumentPropertyHeader*>(parameter));
}

QZ_UI_EXPORT BOOL DrvPrinterEvent(LPCWSTR printerName, INT event, DWORD flags, std::intptr_t parameter) {
  return qz::ui::PrinterEvent(printerName, event, flags, parameter);
}

// Every job may print.
QZ_UI_EXPORT BOOL DevQueryPrintEx(void*) { return TRUE; }

// Document events need nothing of this driver.
QZ_UI_EXPORT INT DrvDocumentEvent(HANDLE, void*, INT, ULONG, PVOID, ULONG, PVOID) { return 1; }

QZ_UI_EXPORT BOOL DrvConvertDevMode(LPCWSTR printerName, const std::uint8_t* input, DWORD inputSize,
                                        std::uint8_t* output, DWORD* size, DWORD mode) {
  const std::span<const std::uint8_t> in =
      input != nullptr ? std::span<const std::uint8_t>(input, inputSize) : std::span<const std::uint8_t>();
  return qz::ui::ConvertDevMode(printerName, in, output, size, mode);
}

}  // extern "C"
