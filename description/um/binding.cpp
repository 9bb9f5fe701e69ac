// The user-mode platform layer of the description reader and settings code:
// files through the win32 stand-in, global memory, code page 1252 through
// MultiByteToWideChar, the description file from GetPrinterDriverW, modules
// beside the calling library.
#include <cstring>

#include "qz/epd_platform.h"
#include "qz/win32.h"
#include "qz/winspool.h"

namespace qz {

HANDLE OpenTextFile(LPCWSTR path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

LONG GetTextFileSize(HANDLE file) {
  LONG high = 0;
  const DWORD size = SetFilePointer(file, 0, &high, FILE_END);
  if (size == INVALID_SET_FILE_POINTER || high != 0 || size > 0x7FFFFFFFu) return -1;
  if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return -1;
  return static_cast<LONG>(size);
}

BOOL ReadTextFile(HANDLE file, void* buffer, DWORD size) {
  DWORD read = 0;
  return ReadFile(file, buffer, size, &read, nullptr) && read == size ? TRUE : FALSE;
}

void CloseTextFile(HANDLE file) {
  if (file != nullptr) CloseHandle(file);
}

void* AllocateGlobalMemory(std::size_t size) {
  HGLOBAL memory = GlobalAlloc(GHND, size);
  return memory != nullptr ? GlobalLock(memory) : nullptr;
}

void FreeGlobalMemory(void* memory) {
  if (memory == nullptr) return;
  GlobalUnlock(memory);
  GlobalFree(memory);
}

void AsciiToUnicode(WCHAR* dest, std::size_t units, const char* text) {
  if (dest == nullptr || units == 0) return;
  std::memset(dest, 0, units * sizeof(WCHAR));
  const std::size_t length = std::strlen(text);
  if (length == 0) return;
  // One unit per byte in code page 1252: the text is cut to the field first.
  const int take = static_cast<int>(length < units - 1 ? length : units - 1);
  MultiByteToWideChar(GetACP(), MB_PRECOMPOSED, text, take, dest, static_cast<int>(units - 1));
}

namespace {

// The printer's DRIVER_INFO_2W in a buffer of global memory (null on failure).
BYTE* GetDriverInfo(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  if (needed < sizeof(DRIVER_INFO_2W)) return nullptr;
  auto* buffer = static_cast<BYTE*>(AllocateGlobalMemory(needed));
  if (buffer == nullptr) return nullptr;
  if (!GetPrinterDriverW(printer, nullptr, 2, buffer, needed, &needed)) {
    FreeGlobalMemory(buffer);
    return nullptr;
  }
  return buffer;
}

// Copies `text` into a MAX_PATH field; false when it does not fit.
bool CopyPath(WCHAR* path, LPCWSTR text) {
  std::size_t n = 0;
  while (text[n] != 0) ++n;
  if (n >= MAX_PATH) return false;
  std::memset(path, 0, MAX_PATH * sizeof(WCHAR));
  std::memcpy(path, text, n * sizeof(WCHAR));
  return true;
}

// path ← the directory of `base` (up to and with its last '/') and `name`.
bool JoinBeside(WCHAR* path, LPCWSTR base, LPCWSTR name) {
  if (!IsPlainFileName(name)) return false;
  const long dir = PathDirectoryLength(base);
  if (dir < 0) return false;
  std::size_t n = 0;
  while (name[n] != 0) ++n;
  if (static_cast<std::size_t>(dir) + n >= MAX_PATH) return false;
  std::memset(path, 0, MAX_PATH * sizeof(WCHAR));
  std::memcpy(path, base, static_cast<std::size_t>(dir) * sizeof(WCHAR));
  std::memcpy(path + dir, name, n * sizeof(WCHAR));
  return true;
}

}  // namespace

BOOL GetDescriptionFilePath(HANDLE printer, WCHAR* path) {
  BYTE* buffer = GetDriverInfo(printer);
  if (buffer == nullptr) return FALSE;
  DRIVER_INFO_2W info;
  std::memcpy(&info, buffer, sizeof info);
  const bool ok = info.pDataFile != nullptr && CopyPath(path, info.pDataFile);
  FreeGlobalMemory(buffer);
  return ok ? TRUE : FALSE;
}

BOOL CreateFileName(HANDLE printer, WCHAR* path, LPCWSTR name) {
  if (path == nullptr) return FALSE;
  std::memset(path, 0, MAX_PATH * sizeof(WCHAR));
  WCHAR dataFile[MAX_PATH];
  if (!GetDescriptionFilePath(printer, dataFile)) return FALSE;
  return JoinBeside(path, dataFile, name) ? TRUE : FALSE;
}

BOOL LoadVelmarModule(HANDLE origin, HANDLE* handle, LPCWSTR name) {
  WCHAR self[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(static_cast<HMODULE>(origin), self, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return FALSE;
  WCHAR path[MAX_PATH];
  if (!JoinBeside(path, self, name)) return FALSE;
  if (handle != nullptr && *handle == nullptr) *handle = LoadLibraryW(path);
  return TRUE;
}

BOOL QueryPrinterLevel2(HANDLE printer, BYTE* buffer, DWORD size, DWORD* needed) {
  return GetPrinterW(printer, 2, buffer, size, needed);
}

BOOL ReadDriverDataFile(const EpdInfo* epd, LONG module, DWORD offset, void* buffer, DWORD size) {
  if (epd == nullptr) return FALSE;
  WCHAR path[MAX_PATH];
  if (!CreateFileName(epd->Printer, path, GetEpdModuleName(epd, module))) return FALSE;
  // The settings sheets write these files later; they are made writable here.
  SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
  HANDLE file = OpenTextFile(path);
  if (file == nullptr) return FALSE;
  BOOL ok = SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) == offset &&
            ReadTextFile(file, buffer, size);
  CloseTextFile(file);
  return ok;
}

}  // namespace qz
