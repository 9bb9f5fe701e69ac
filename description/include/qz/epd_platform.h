// The platform layer of the description reader and the settings code. The
// parsing is the same in every library; these functions differ between the
// user-mode binding (qz_description_um: files through the win32 stand-in, the
// spooler's GetPrinterDriverW) and the kernel-mode binding (qz_description_km:
// the graphics engine's mapped modules and EngGetPrinterDataFileName). A
// library links exactly one of the two.
#pragma once

#include <cstddef>

#include "qz/epd.h"
#include "qz/types.h"

namespace qz {

// Files. OpenTextFile gives null when the file cannot be opened.
HANDLE OpenTextFile(LPCWSTR path);
// The file's size, or -1 when it cannot be told.
LONG GetTextFileSize(HANDLE file);
BOOL ReadTextFile(HANDLE file, void* buffer, DWORD size);
void CloseTextFile(HANDLE file);

// Zero-filled memory.
void* AllocateGlobalMemory(std::size_t size);
void FreeGlobalMemory(void* memory);

// Converts ANSI text into a field of `units` UTF-16 units, cut to units-1 and
// NUL-terminated; the rest of the field is zero.
void AsciiToUnicode(WCHAR* dest, std::size_t units, const char* text);

// The description file's path (at most MAX_PATH units with the NUL) for a
// printer handle (user mode) or a graphics device (kernel mode).
BOOL GetDescriptionFilePath(HANDLE printerOrDevice, WCHAR* path);

// The path of a data file beside the printer's description file: the
// description's path cut after its last '/', then `name`. 0 when the path has
// no '/', when `name` is not a plain file name, or when the result does not
// fit MAX_PATH units. User mode only.
BOOL CreateFileName(HANDLE printer, WCHAR* path, LPCWSTR name);

// Loads the module `name` from the directory of `origin` (user mode: the
// calling library's own instance; kernel mode: the graphics device, whose
// printer data file gives the directory) into *handle unless *handle is set.
// 0 when the directory cannot be found or `name` is not a plain file name; a
// failed load leaves *handle null and still gives 1.
BOOL LoadVelmarModule(HANDLE origin, HANDLE* handle, LPCWSTR name);

// The spooler's level-2 printer information (GetPrinterW or EngGetPrinter).
BOOL QueryPrinterLevel2(HANDLE printer, BYTE* buffer, DWORD size, DWORD* needed);
// Reads `size` bytes at `offset` of the data file named by a Module: entry of
// the description, beside the description file, after making it writable.
// The kernel-mode binding reads no data files and gives 0.
BOOL ReadDriverDataFile(const EpdInfo* epd, LONG module, DWORD offset, void* buffer, DWORD size);

// True for a non-empty name without '/' that is neither "." nor "..": the
// description names its modules and data files without a directory, and a
// name that would leave the driver's directory is refused.
bool IsPlainFileName(LPCWSTR name);
// The position after the last '/' of a path, or -1 when it has none.
long PathDirectoryLength(LPCWSTR path);

}  // namespace qz
