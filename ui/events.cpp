// The spooler's printer events, settings conversion between driver versions,
// and the printer driver information they need.
#include <cstring>
#include <string>

#include "qz/epd.h"
#include "qz/epd_platform.h"
#include "qz/profile.h"
#include "qz/settings.h"
#include "qz/win32.h"
#include "qz/winspool.h"
#include "ui.h"

namespace qz::ui {
namespace {

// Stores the name of the user-mode post-processor the description names, so
// that the spooler loads it for this printer's jobs. The value is the name's
// UTF-16 units in little-endian order, without a terminating NUL.
void StoreUserModeDriver(HANDLE printer, const EpdInfo* epd) {
  const WCHAR* name = GetEpdModuleName(epd, EpdUserModePrinterDriver);
  std::size_t units = 0;
  while (units < kEpdNameUnits && name[units] != u'\0') ++units;
  if (units == 0) return;
  std::string bytes(units * 2, '\0');
  for (std::size_t i = 0; i < units; ++i) {
    bytes[2 * i] = static_cast<char>(name[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(name[i] >> 8);
  }
  SetPrinterDataW(printer, spooler::kUserModeDriverValue, REG_SZ,
                  reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<DWORD>(bytes.size()));
}

void InstallationActions(LPCWSTR printerName, PRINTER_DEFAULTSW* defaults) {
  WriteProfileStringW(kDuplexMemorySection, kDuplexMemoryKey, u"On");
  HANDLE printer = nullptr;
  if (!OpenPrinterW(printerName, &printer, defaults)) return;
  if (EpdInfo* epd = CreateEpdInfo(printer, printerName, EPD_ALL)) {
    // Making the defaults also makes the watermark and custom colour data
    // files writable.
    DriverDevmode defaultsRecord{};
    SetDefaultDEVMODE(&defaultsRecord, epd, kDefaultsFromDescription);
    StoreUserModeDriver(printer, epd);
    DestroyEpdInfo(epd);
  }
  ClosePrinter(printer);
}

using PFN_RevertToPrinterSelf = HANDLE (*)();
using PFN_ImpersonatePrinterClient = BOOL (*)(HANDLE token);

// A cache refresh runs the installation in the spooler's own security
// context and gives the client's context back afterwards.
BOOL CacheRefresh(LPCWSTR printerName) {
  HMODULE spooler = LoadLibraryW(u"spoolss.dll");
  if (spooler == nullptr) return FALSE;
  auto revert = reinterpret_cast<PFN_RevertToPrinterSelf>(GetProcAddress(spooler, "RevertToPrinterSelf"));
  auto impersonate =
      reinterpret_cast<PFN_ImpersonatePrinterClient>(GetProcAddress(spooler, "ImpersonatePrinterClient"));
  if (revert == nullptr || impersonate == nullptr) {
    FreeLibrary(spooler);
    return FALSE;
  }
  HANDLE token = revert();
  InstallationActions(printerName, nullptr);
  if (token != nullptr) impersonate(token);
  FreeLibrary(spooler);
  return TRUE;
}

// Clears the read-only attribute of a data file beside the description.
void MakeDataFileWritable(HANDLE printer, const EpdInfo* epd, LONG module) {
  WCHAR path[MAX_PATH] = {};
  if (!CreateFileName(printer, path, GetEpdModuleName(epd, module))) return;
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
    SetFileAttributesW(path, attributes & ~FILE_ATTRIBUTE_READONLY);
}

// The driver default: the description file's defaults, not the printer's
// stored default. *size is already the full record's size and the output at
// least that large (the common conversion checked both).
BOOL DriverDefault(LPCWSTR printerName, std::uint8_t* output, DWORD size) {
  HANDLE printer = nullptr;
  if (!OpenPrinterW(printerName, &printer, nullptr)) return FALSE;
  BOOL result = FALSE;
  if (std::uint8_t* driver = MyGetPrinterDriver(printer, 2)) {
    // Without a description there are no defaults to give: a failure, not
    // an output left as it was and reported as converted.
    if (EpdInfo* epd = CreateEpdInfo(printer, printerName, EPD_ALL); epd != nullptr && size >= kDriverDevmodeSize) {
      DriverDevmode record{};
      SetDefaultDEVMODE(&record, epd, kDefaultsFromDescription);
      WriteDriverDevmode(record, std::span<std::uint8_t, kDriverDevmodeSize>(output, kDriverDevmodeSize));
      MakeDataFileWritable(printer, epd, EpdRegistStampModule);
      MakeDataFileWritable(printer, epd, EpdRegistColorModule);
      DestroyEpdInfo(epd);
      result = TRUE;
    }
    FreeGlobalMemory(driver);
  }
  ClosePrinter(printer);
  return result;
}

}  // namespace

std::uint8_t* MyGetPrinterDriver(HANDLE printer, DWORD level) {
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, level, nullptr, 0, &needed);
  if (needed == 0) return nullptr;
  auto* buffer = static_cast<std::uint8_t*>(AllocateGlobalMemory(needed));
  if (buffer == nullptr) return nullptr;
  if (!GetPrinterDriverW(printer, nullptr, level, buffer, needed, &needed)) {
    FreeGlobalMemory(buffer);
    return nullptr;
  }
  return buffer;
}

BOOL PrinterEvent(LPCWSTR printerName, INT event, DWORD, std::intptr_t) {
  switch (event) {
    case PRINTER_EVENT_INITIALIZE: {
      PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
      InstallationActions(printerName, &defaults);
      return TRUE;
    }
    case PRINTER_EVENT_CACHE_REFRESH:
      return CacheRefresh(printerName);
    case PRINTER_EVENT_DELETE:
      WriteProfileStringW(kDuplexMemorySection, kDuplexMemoryKey, u"On");
      return TRUE;
    default:
      return TRUE;
  }
}

BOOL ConvertDevMode(LPCWSTR printerName, std::span<const std::uint8_t> input, std::uint8_t* output, DWORD* size,
                    DWORD mode) {
  if (size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const LONG r = CommonDrvConvertDevmode(printerName, input, output, size, mode, kDriverVersions);
  if (r == 2 && mode == CDM_DRIVER_DEFAULT) return DriverDefault(printerName, output, *size);
  return r == 1 ? TRUE : FALSE;
}

}  // namespace qz::ui
