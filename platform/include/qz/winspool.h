// The spooler as the driver sees it: opening printers, their level-2
// information, their driver's files and printer data values, and WritePrinter
// for the user-mode driver's output. What the tools use to manage printers and
// run jobs is the host's (qz/host/printers.h, qz/host/jobs.h).
//
// A printer is a directory $QZ_HOME/printers/<name>/ (QZ_HOME defaults to
// ~/.config/qz7362). With no printer installed, the built-in default printer
// "Qz7362" takes its description file from the driver directory: $QZ_DRIVER_DIR
// when set, else driver/ beside this library.
#pragma once

#include <cstdint>

#include "qz/types.h"
#include "qz/win32.h"

// Printer data value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

inline constexpr DWORD PRINTER_ALL_ACCESS = 983052;

struct PRINTER_DEFAULTSW {
  LPWSTR pDatatype;
  const std::uint8_t* pDevMode;
  DWORD DesiredAccess;
};

// Level-2 printer information. The strings and the stored settings record lie
// inside the caller's buffer behind the structure. pDevMode points at the
// stored record's bytes (null when none is stored); cbDevMode, our own member,
// is their number, so a short stored record is never read past its end.
struct PRINTER_INFO_2W {
  LPWSTR pServerName;
  LPWSTR pPrinterName;
  LPWSTR pShareName;
  LPWSTR pPortName;
  LPWSTR pDriverName;
  LPWSTR pComment;
  LPWSTR pLocation;
  std::uint8_t* pDevMode;
  LPWSTR pSepFile;
  LPWSTR pPrintProcessor;
  LPWSTR pDatatype;
  LPWSTR pParameters;
  void* pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
  DWORD cbDevMode;
};

// Level-2 driver information; the strings lie inside the caller's buffer.
// pDataFile is the printer's description file, pDriverPath and pConfigFile the
// kernel-mode and interface libraries in the driver directory.
struct DRIVER_INFO_2W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
};

// Null or empty name: the default printer (the one set with
// SetDefaultPrinterName when it is installed, else the built-in printer). A
// name that is not installed opens the built-in printer when no printer is
// installed at all, and fails with ERROR_INVALID_PRINTER_NAME otherwise.
BOOL OpenPrinterW(LPCWSTR printerName, HANDLE* printer, PRINTER_DEFAULTSW* defaults);
BOOL ClosePrinter(HANDLE printer);
// Level 2 only. A buffer smaller than needed fails with
// ERROR_INSUFFICIENT_BUFFER and reports the size in *needed.
BOOL GetPrinterW(HANDLE printer, DWORD level, std::uint8_t* buffer, DWORD bufferSize, DWORD* needed);
BOOL GetPrinterDriverW(HANDLE printer, LPWSTR environment, DWORD level, std::uint8_t* buffer, DWORD bufferSize,
                       DWORD* needed);
// Results are error codes: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND (no such value),
// ERROR_MORE_DATA (buffer too small; *needed tells the size).
DWORD GetPrinterDataW(HANDLE printer, LPCWSTR valueName, DWORD* type, std::uint8_t* data, DWORD size,
                      DWORD* needed);
DWORD SetPrinterDataW(HANDLE printer, LPCWSTR valueName, DWORD type, const std::uint8_t* data, DWORD size);

// Sends bytes to the port of the job open on `printer` (the handle a job gave
// to its user-mode driver). Fails with ERROR_INVALID_HANDLE when no job is
// open on that handle; *written receives the bytes the port took.
BOOL WritePrinter(HANDLE printer, const void* buffer, DWORD count, DWORD* written);

// The user-mode printer driver interface, resolved by name in the library the
// printer data value "SPLUserModePrinterDriver" names.
using PFN_UmpdDllInitialize = BOOL (*)(HINSTANCE module, DWORD reason, LPVOID reserved);
using PFN_DrvSplStartDoc = HANDLE (*)(HANDLE printer, DWORD jobId);
using PFN_DrvSplStartPage = BOOL (*)(HANDLE job);
using PFN_DrvSplWritePrinter = BOOL (*)(HANDLE job, LPVOID buffer, DWORD count, DWORD* written);
using PFN_DrvSplEndPage = BOOL (*)(HANDLE job);
using PFN_DrvSplEndDoc = BOOL (*)(HANDLE job);
using PFN_DrvSplClose = void (*)(HANDLE job);
using PFN_DrvSplAbort = BOOL (*)(HANDLE job);

namespace qz::spooler {

inline constexpr char16_t kBuiltinPrinterName[] = u"Qz7362";
inline constexpr char16_t kUserModeDriverValue[] = u"SPLUserModePrinterDriver";

}  // namespace qz::spooler
