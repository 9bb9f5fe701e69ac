// Modules: shared libraries opened with dlopen; a module handle is the handle
// dlopen returned.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "qz/codepage.h"
#include "qz/win32.h"

HMODULE LoadLibraryW(LPCWSTR fileName) {
  if (fileName == nullptr || fileName[0] == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string path = qz::Utf16ToUtf8(fileName);
  void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);
  return static_cast<HMODULE>(h);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  if (module == nullptr || procName == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* p = ::dlsym(module, procName);
  if (p == nullptr) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return p;
}

BOOL FreeLibrary(HMODULE module) {
  if (module == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return ::dlclose(module) == 0 ? TRUE : FALSE;
}

namespace {

std::string MainProgramPath() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
  std::string path;
  if (module == nullptr) {
    path = MainProgramPath();
  } else {
    link_map* map = nullptr;
    if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    path = (map->l_name != nullptr && map->l_name[0] != 0) ? std::string(map->l_name) : MainProgramPath();
  }
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (fileName == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  const std::u16string wide = qz::Utf8ToUtf16(path);
  if (wide.size() >= size) {
    qz::CopyText16(fileName, size, wide);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  qz::CopyText16(fileName, size, wide);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(wide.size());
}

HMODULE GetModuleHandleFromAddress(const void* address) {
  Dl_info info{};
  if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // A library already loaded is found again without loading it; the extra
  // reference is dropped at once, so the handle lives as long as the library.
  void* h = ::dlopen(info.dli_fname, RTLD_NOLOAD | RTLD_LAZY);
  if (h != nullptr) {
    void* main = ::dlopen(nullptr, RTLD_LAZY);
    if (h != main) ::dlclose(h);
    return static_cast<HMODULE>(h);
  }
  return static_cast<HMODULE>(::dlopen(nullptr, RTLD_LAZY));
}
