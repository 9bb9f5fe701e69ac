// The graphics engine's base services that the driver's kernel-mode library
// needs before any drawing: read-only mapped files ("modules"), loadable
// images (shared libraries), tagged pool memory, the code page, and the
// printer behind a device.
#pragma once

#include <cstddef>

#include "qz/types.h"

// The engine's device handle: the printer it was opened for, and a pointer the
// rest of the graphics engine may use for its own device object.
struct HDEV__ {
  HANDLE hPrinter;
  void* engineDevice;
};

inline constexpr ULONG FL_ZERO_MEMORY = 0x1;
inline constexpr ULONG FL_NONPAGED_MEMORY = 0x2;

// A device for a printer handle (for the engine and for tests); the handle
// stays the caller's. EngDeleteDeviceForPrinter frees the device only.
HDEV EngCreateDeviceForPrinter(HANDLE printer);
void EngDeleteDeviceForPrinter(HDEV device);

// A file mapped read-only. EngMapModule gives its view and size (a non-null
// view also for an empty file); EngFreeModule unmaps and closes it.
HANDLE EngLoadModule(LPWSTR moduleName);
PVOID EngMapModule(HANDLE module, ULONG* size);
void EngFreeModule(HANDLE module);

// Loadable images: shared libraries (dlopen, dlsym).
HANDLE EngLoadImage(LPWSTR imageName);
PVOID EngFindImageProcAddress(HANDLE image, LPSTR procName);
void EngUnloadImage(HANDLE image);

// Pool memory; FL_ZERO_MEMORY fills it with zeros. The tag is kept with the
// block for inspection. EngFreeMem(nullptr) does nothing.
PVOID EngAllocMem(ULONG flags, ULONG size, ULONG tag);
void EngFreeMem(PVOID memory);
// The tag of a block from EngAllocMem.
ULONG EngMemTag(PVOID memory);

// OEM code page 437 and ANSI code page 1252.
void EngGetCurrentCodePage(USHORT* oemCodePage, USHORT* ansiCodePage);
// Converts `multiByteBytes` bytes of ANSI (or UTF-8, 65001) text into at most
// `wideBytes` bytes of UTF-16, without adding a NUL; returns the bytes
// written, or -1 for an unknown code page or bad arguments. Text that does not
// fit is cut.
INT EngMultiByteToWideChar(UINT codePage, LPWSTR wide, INT wideBytes, LPSTR multiByte, INT multiByteBytes);

// The description file of the device's printer (owned by the printer handle),
// or null.
LPWSTR EngGetPrinterDataFileName(HDEV device);
// The spooler's level-2 printer information (as GetPrinterW).
BOOL EngGetPrinter(HANDLE printer, DWORD level, BYTE* buffer, DWORD bufferSize, DWORD* needed);
