// The code behind the entry points of Qz7362ui (entry.cpp exports them).
#pragma once

#include <cstdint>
#include <span>

#include "qz/types.h"
#include "qz/ui/entries.h"

namespace qz::ui {

DWORD DeviceCapabilities(HANDLE printer, LPCWSTR deviceName, WORD capability, void* output,
                         std::span<const std::uint8_t> settings);
BOOL PrinterEvent(LPCWSTR printerName, INT event, DWORD flags, std::intptr_t parameter);
BOOL ConvertDevMode(LPCWSTR printerName, std::span<const std::uint8_t> input, std::uint8_t* output, DWORD* size,
                    DWORD mode);
// The printer driver's information of the given level in a buffer of global
// memory (FreeGlobalMemory), or null.
std::uint8_t* MyGetPrinterDriver(HANDLE printer, DWORD level);
LONG DocumentPropertiesWithoutSheets(DocumentPropertyHeader* header);

}  // namespace qz::ui
