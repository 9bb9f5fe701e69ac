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
#pragma once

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

#define QZ_UMPD_EXPORT __attribute__((visibility("default")))

extern "C" {

// On process attach keeps the module handle (the command module is loaded
// from the same directory). Returns 1.
QZ_UMPD_EXPORT BOOL DllInitialize(HINSTANCE module, DWORD reason, LPVOID reserved);
// Opens a job: its description, command module and buffers. Null when any of
// them is missing; nothing is sent then.
QZ_UMPD_EXPORT HANDLE DrvSplStartDoc(HANDLE printer, DWORD jobId);
QZ_UMPD_EXPORT BOOL DrvSplStartPage(HANDLE job);
// One write of the spool stream. 1, or 0 for a record it cannot handle; *written
// receives the bytes that reached the port during the call (the whole count
// after an abort).
QZ_UMPD_EXPORT BOOL DrvSplWritePrinter(HANDLE job, LPVOID buffer, DWORD count, DWORD* written);
QZ_UMPD_EXPORT BOOL DrvSplEndPage(HANDLE job);
// Sends what is still buffered; 0 when nothing was left to send (or the job
// was aborted, whose buffered output is dropped).
QZ_UMPD_EXPORT BOOL DrvSplEndDoc(HANDLE job);
// Releases the job; unsent output is dropped.
QZ_UMPD_EXPORT void DrvSplClose(HANDLE job);
// From now on every write is swallowed and nothing more is sent.
QZ_UMPD_EXPORT BOOL DrvSplAbort(HANDLE job);

}  // extern "C"
