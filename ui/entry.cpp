// The exported entry points of the printer interface library. The ones that
// reach the description, the spooler or the profile run guarded: running out
// of memory there fails the call (-1 for the capabilities and the document
// properties, FALSE otherwise) with the last error ERROR_NOT_ENOUGH_MEMORY.
#include "qz/driver_entry.h"
#include "ui.h"

namespace {

// The library's own instance, kept by DllInitialize; the sheets find their
// resource module beside it.
HINSTANCE hModule = nullptr;

constexpr DWORD kDllProcessAttach = 1;

}  // namespace

extern "C" {

QZ_DRIVER_EXPORT BOOL DllInitialize(HINSTANCE module, DWORD reason, LPVOID) noexcept {
  // There are no thread notifications to turn off in this platform.
  if (reason == kDllProcessAttach) hModule = module;
  return TRUE;
}

QZ_DRIVER_EXPORT DWORD DrvDeviceCapabilities(HANDLE printer, LPCWSTR deviceName, WORD capability, void* output,
                                             const std::uint8_t* settings, DWORD settingsSize) noexcept {
  return qz::Guarded<DWORD>(qz::ui::kCapabilityUnanswered, [&]() -> DWORD {
    const std::span<const std::uint8_t> input =
        settings != nullptr ? std::span<const std::uint8_t>(settings, settingsSize) : std::span<const std::uint8_t>();
    return qz::ui::DeviceCapabilities(printer, deviceName, capability, output, input);
  });
}

QZ_DRIVER_EXPORT LONG DrvDocumentPropertySheets(void* sheetInfo, void* parameter) noexcept {
  return qz::Guarded<LONG>(-1, [&]() -> LONG {
    // The sheets themselves are not part of this library yet.
    if (sheetInfo != nullptr || parameter == nullptr) return -1;
    return qz::ui::DocumentPropertiesWithoutSheets(static_cast<qz::ui::DocumentPropertyHeader*>(parameter));
  });
}

QZ_DRIVER_EXPORT BOOL DrvPrinterEvent(LPCWSTR printerName, INT event, DWORD flags, std::intptr_t parameter) noexcept {
  return qz::Guarded<BOOL>(FALSE, [&]() -> BOOL {
    return qz::ui::PrinterEvent(printerName, event, flags, parameter);
  });
}

// Every job may print.
QZ_DRIVER_EXPORT BOOL DevQueryPrintEx(void*) noexcept { return TRUE; }

// Document events need nothing of this driver.
QZ_DRIVER_EXPORT INT DrvDocumentEvent(HANDLE, void*, INT, ULONG, PVOID, ULONG, PVOID) noexcept { return 1; }

QZ_DRIVER_EXPORT BOOL DrvConvertDevMode(LPCWSTR printerName, const std::uint8_t* input, DWORD inputSize,
                                        std::uint8_t* output, DWORD* size, DWORD mode) noexcept {
  return qz::Guarded<BOOL>(FALSE, [&]() -> BOOL {
    const std::span<const std::uint8_t> in =
        input != nullptr ? std::span<const std::uint8_t>(input, inputSize) : std::span<const std::uint8_t>();
    return qz::ui::ConvertDevMode(printerName, in, output, size, mode);
  });
}

}  // extern "C"
