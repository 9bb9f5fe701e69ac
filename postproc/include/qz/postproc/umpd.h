// Entry points of the spool post-processor Qz7362um, the printer's user-mode
// printer driver. The spooler loads the library by the name the printer data
// value "SPLUserModePrinterDriver" gives, calls DllInitialize, resolves the
// DrvSpl* entries by name and calls them for every job:
//   DrvSplStartDoc -> { DrvSplStartPage | DrvSplWritePrinter | DrvSplEndPage }*
//   -> DrvSplEndDoc -> DrvSplClose, with DrvSplAbort at any time before
//   DrvSplClose.
// DrvSplWritePrinter takes the intermediate spool stream write for write,
// exactly as the kernel library wrote it. The printer language leaves through
// the platform's WritePrinter on the printer handle given to DrvSplStartDoc.
//
// One job at a time runs through the library: DrvSplStartDoc waits while
// another thread's job is open, until that job's DrvSplClose.
//
// No entry lets an exception out: one that runs out of memory returns its
// failure (0, or null for DrvSplStartDoc) with the thread's last error
// ERROR_NOT_ENOUGH_MEMORY (qz/driver_entry.h).
#pragma once

#include "qz/driver_entry.h"
#include "qz/types.h"

namespace qz::um {

inline constexpr DWORD kDllProcessDetach = 0;
inline constexpr DWORD kDllProcessAttach = 1;

inline constexpr const char* kDrvSplStartDocName = "DrvSplStartDoc";
inline constexpr const char* kDrvSplStartPageName = "DrvSplStartPage";
inline constexpr const char* kDrvSplWritePrinterName = "DrvSplWritePrinter";
inline constexpr const char* kDrvSplEndPageName = "DrvSplEndPage";
inline constexpr const char* kDrvSplEndDocName = "DrvSplEndDoc";
inline constexpr const char* kDrvSplCloseName = "DrvSplClose";
inline constexpr const char* kDrvSplAbortName = "DrvSplAbort";

}  // namespace qz::um

extern "C" {

// On process attach keeps the module handle (the command module is loaded
// from the same directory). Returns 1.
QZ_DRIVER_EXPORT BOOL DllInitialize(HINSTANCE module, DWORD reason, LPVOID reserved) noexcept;
// Opens a job: its description, command module and buffers. Null when any of
// them is missing; nothing is sent then.
QZ_DRIVER_EXPORT HANDLE DrvSplStartDoc(HANDLE printer, DWORD jobId) noexcept;
QZ_DRIVER_EXPORT BOOL DrvSplStartPage(HANDLE job) noexcept;
// One write of the spool stream. 1, or 0 for a record it cannot handle; *written
// receives the bytes that reached the port during the call (the whole count
// after an abort).
QZ_DRIVER_EXPORT BOOL DrvSplWritePrinter(HANDLE job, LPVOID buffer, DWORD count, DWORD* written) noexcept;
QZ_DRIVER_EXPORT BOOL DrvSplEndPage(HANDLE job) noexcept;
// Sends what is still buffered; 0 when nothing was left to send (or the job
// was aborted, whose buffered output is dropped).
QZ_DRIVER_EXPORT BOOL DrvSplEndDoc(HANDLE job) noexcept;
// Releases the job; unsent output is dropped.
QZ_DRIVER_EXPORT void DrvSplClose(HANDLE job) noexcept;
// From now on every write is swallowed and nothing more is sent.
QZ_DRIVER_EXPORT BOOL DrvSplAbort(HANDLE job) noexcept;

}  // extern "C"
