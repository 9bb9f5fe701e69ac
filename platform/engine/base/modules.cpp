// Mapped files and loadable images of the graphics engine.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <new>
#include <string>

#include "qz/codepage.h"
#include "qz/engine_base.h"

namespace {

constexpr std::uint32_t kModuleMagic = 0x4C444F4Du;  // "MODL"
const unsigned char kEmptyView[1] = {0};

struct MappedModule {
  std::uint32_t magic;
  void* view;  // null for an empty file
  std::size_t size;
};

MappedModule* ToModule(HANDLE h) {
  auto* m = static_cast<MappedModule*>(h);
  return (m != nullptr && m->magic == kModuleMagic) ? m : nullptr;
}

}  // namespace

HANDLE EngLoadModule(LPWSTR moduleName) {
  if (moduleName == nullptr || moduleName[0] == 0) return nullptr;
  const std::string path = qz::Utf16ToUtf8(moduleName);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) > std::numeric_limits<ULONG>::max()) {
    ::close(fd);
    return nullptr;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  void* view = nullptr;
  if (size > 0) {
    view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (view == MAP_FAILED) {
      ::close(fd);
      return nullptr;
    }
  }
  ::close(fd);
  auto* m = new (std::nothrow) MappedModule{kModuleMagic, view, size};
  if (m == nullptr && view != nullptr) ::munmap(view, size);
  return m;
}

PVOID EngMapModule(HANDLE module, ULONG* size) {
  MappedModule* m = ToModule(module);
  if (m == nullptr) {
    if (size != nullptr) *size = 0;
    return nullptr;
  }
  if (size != nullptr) *size = static_cast<ULONG>(m->size);
  return m->view != nullptr ? m->view : const_cast<unsigned char*>(kEmptyView);
}

void EngFreeModule(HANDLE module) {
  MappedModule* m = ToModule(module);
  if (m == nullptr) return;
  if (m->view != nullptr) ::munmap(m->view, m->size);
  m->magic = 0;
  delete m;
}

HANDLE EngLoadImage(LPWSTR imageName) {
  if (imageName == nullptr || imageName[0] == 0) return nullptr;
  const std::string path = qz::Utf16ToUtf8(imageName);
  return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

PVOID EngFindImageProcAddress(HANDLE image, LPSTR procName) {
  if (image == nullptr || procName == nullptr) return nullptr;
  return ::dlsym(image, procName);
}

void EngUnloadImage(HANDLE image) {
  if (image != nullptr) ::dlclose(image);
}
