// The entry points of the printer interface library Qz7362ui, as a host
// resolves them by name after loading the library. Settings records travel as
// bytes with their length, so that nothing is read past a short record.
#pragma once

#include <cstdint>

#include "qz/types.h"

namespace qz::ui {

// DrvDocumentPropertySheets called without sheet information: the caller's
// printer, its input settings (may be null) and the output buffer. cbIn is
// the number of input bytes; cbOut is the output buffer's capacity on entry
// and the size of a full settings record (1268) on return.
struct DocumentPropertyHeader {
  HANDLE hPrinter;
  LPCWSTR pszPrinterName;
  const std::uint8_t* pdmIn;
  DWORD cbIn;
  std::uint8_t* pdmOut;
  DWORD cbOut;
  DWORD fMode;
};

// Mode bits of the document property header.
inline constexpr DWORD DM_UPDATE = 0x01;
inline constexpr DWORD DM_COPY = 0x02;
inline constexpr DWORD DM_PROMPT = 0x04;
inline constexpr DWORD DM_NOPERMISSION = 0x20;
inline constexpr DWORD DM_USER_DEFAULT = 0x40;

// Printer events.
inline constexpr INT PRINTER_EVENT_INITIALIZE = 3;
inline constexpr INT PRINTER_EVENT_DELETE = 4;
inline constexpr INT PRINTER_EVENT_CACHE_REFRESH = 5;

// Device capabilities.
enum : WORD {
  DC_FIELDS = 1,
  DC_PAPERS = 2,
  DC_PAPERSIZE = 3,
  DC_MINEXTENT = 4,
  DC_MAXEXTENT = 5,
  DC_BINS = 6,
  DC_DUPLEX = 7,
  DC_SIZE = 8,
  DC_EXTRA = 9,
  DC_VERSION = 10,
  DC_DRIVER = 11,
  DC_BINNAMES = 12,
  DC_ENUMRESOLUTIONS = 13,
  DC_FILEDEPENDENCIES = 14,
  DC_TRUETYPE = 15,
  DC_PAPERNAMES = 16,
  DC_ORIENTATION = 17,
  DC_COPIES = 18,
};
// The answer to a capability the driver does not answer.
inline constexpr DWORD kCapabilityUnanswered = 0xFFFFFFFFu;
// Slot sizes (UTF-16 units) of the name capabilities, and how many units of a
// name are copied into a slot.
inline constexpr std::size_t kBinNameSlot = 24;
inline constexpr std::size_t kBinNameCopied = 12;
inline constexpr std::size_t kPaperNameSlot = 64;
inline constexpr std::size_t kPaperNameCopied = 32;

// WIN.INI sections and keys the library keeps.
inline constexpr char16_t kDuplexMemorySection[] = u"Duplex Memory";
inline constexpr char16_t kDuplexMemoryKey[] = u"Display";
inline constexpr char16_t kSelectPaperSection[] = u"Select Paper";
inline constexpr char16_t kSelectPaperKey[] = u"Paper Type";

using PFN_DllInitialize = BOOL (*)(HINSTANCE module, DWORD reason, LPVOID reserved);
// Output: for the list capabilities an array the caller sized by asking with
// a null output first. Settings: bytes and their number (null and 0: none).
using PFN_DrvDeviceCapabilities = DWORD (*)(HANDLE printer, LPCWSTR deviceName, WORD capability, void* output,
                                            const std::uint8_t* settings, DWORD settingsSize);
// Sheet information null: `parameter` is a DocumentPropertyHeader*.
using PFN_DrvDocumentPropertySheets = LONG (*)(void* sheetInfo, void* parameter);
using PFN_DrvPrinterEvent = BOOL (*)(LPCWSTR printerName, INT event, DWORD flags, std::intptr_t parameter);
using PFN_DevQueryPrintEx = BOOL (*)(void* info);
using PFN_DrvDocumentEvent = INT (*)(HANDLE printer, void* dc, INT escape, ULONG inSize, PVOID in, ULONG outSize,
                                     PVOID out);
// `size` is the output buffer's capacity on entry and the bytes written (or
// needed) on return.
using PFN_DrvConvertDevMode = BOOL (*)(LPCWSTR printerName, const std::uint8_t* input, DWORD inputSize,
                                       std::uint8_t* output, DWORD* size, DWORD mode);

}  // namespace qz::ui
