// The kernel-mode platform layer of the description reader and settings code:
// the description file mapped with EngLoadModule, pool memory, the engine's
// code page conversion, the path from EngGetPrinterDataFileName, images loaded
// with EngLoadImage. The data files of the settings are not read here.
#include <cstring>

#include "qz/engine_base.h"
#include "qz/epd_platform.h"

namespace qz {
namespace {

// "MEMG" as the pool tag of the reader's memory.
constexpr ULONG kMemoryTag = 'G' << 24 | 'M' << 16 | 'E' << 8 | 'M';

}  // namespace

HANDLE OpenTextFile(LPCWSTR path) { return EngLoadModule(const_cast<LPWSTR>(path)); }

LONG GetTextFileSize(HANDLE file) {
  ULONG size = 0;
  if (EngMapModule(file, &size) == nullptr || size > 0x7FFFFFFFu) return -1;
  return static_cast<LONG>(size);
}

BOOL ReadTextFile(HANDLE file, void* buffer, DWORD size) {
  ULONG mapped = 0;
  const void* view = EngMapModule(file, &mapped);
  if (view == nullptr || mapped < size) return FALSE;
  if (size != 0) std::memcpy(buffer, view, size);
  return TRUE;
}

void CloseTextFile(HANDLE file) {
  if (file != nullptr) EngFreeModule(file);
}

void* AllocateGlobalMemory(std::size_t size) {
  if (size > 0xFFFFFFF0u) return nullptr;
  return EngAllocMem(FL_ZERO_MEMORY, static_cast<ULONG>(size), kMemoryTag);
}

void FreeGlobalMemory(void* memory) { EngFreeMem(memory); }

void AsciiToUnicode(WCHAR* dest, std::size_t units, const char* text) {
  if (dest == nullptr || units == 0) return;
  std::memset(dest, 0, units * sizeof(WCHAR));
  USHORT oem = 0;
  USHORT ansi = 0;
  EngGetCurrentCodePage(&oem, &ansi);
  const std::size_t length = std::strlen(text);
  EngMultiByteToWideChar(ansi, dest, static_cast<INT>((units - 1) * sizeof(WCHAR)), const_cast<char*>(text),
                         static_cast<INT>(length < units - 1 ? length : units - 1));
}

BOOL GetDescriptionFilePath(HANDLE device, WCHAR* path) {
  const WCHAR* name = EngGetPrinterDataFileName(static_cast<HDEV>(device));
  if (name == nullptr || path == nullptr) return FALSE;
  std::size_t n = 0;
  while (name[n] != 0) ++n;
  if (n >= MAX_PATH) return FALSE;
  std::memset(path, 0, MAX_PATH * sizeof(WCHAR));
  std::memcpy(path, name, n * sizeof(WCHAR));
  return TRUE;
}

BOOL LoadVelmarModule(HANDLE origin, HANDLE* handle, LPCWSTR name) {
  const WCHAR* dataFile = EngGetPrinterDataFileName(static_cast<HDEV>(origin));
  if (!IsPlainFileName(name)) return FALSE;
  const long dir = PathDirectoryLength(dataFile);
  if (dir < 0) return FALSE;
  std::size_t n = 0;
  while (name[n] != 0) ++n;
  if (static_cast<std::size_t>(dir) + n >= MAX_PATH) return FALSE;
  WCHAR path[MAX_PATH] = {};
  std::memcpy(path, dataFile, static_cast<std::size_t>(dir) * sizeof(WCHAR));
  std::memcpy(path + dir, name, n * sizeof(WCHAR));
  if (handle != nullptr && *handle == nullptr) *handle = EngLoadImage(path);
  return TRUE;
}

BOOL QueryPrinterLevel2(HANDLE printer, BYTE* buffer, DWORD size, DWORD* needed) {
  return EngGetPrinter(printer, 2, buffer, size, needed);
}

BOOL ReadDriverDataFile(const EpdInfo*, LONG, DWORD, void*, DWORD) { return FALSE; }

}  // namespace qz
