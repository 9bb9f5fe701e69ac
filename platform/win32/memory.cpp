// Global memory: every block is zero-filled and carries a small header that
// lets GlobalLock and GlobalFree refuse what is not one of ours. The handle is
// the block's address, so fixed and movable memory behave alike.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qz/win32.h"

namespace {

constexpr std::uint64_t kGlobalMagic = 0x4C41424F4C47ull;  // "GLOBAL"

struct alignas(std::max_align_t) GlobalHeader {
  std::uint64_t magic;
  std::size_t size;
  std::uint32_t locks;
};

GlobalHeader* HeaderOf(HGLOBAL memory) {
  if (memory == nullptr) return nullptr;
  auto* h = reinterpret_cast<GlobalHeader*>(static_cast<unsigned char*>(memory) - sizeof(GlobalHeader));
  return h->magic == kGlobalMagic ? h : nullptr;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT /*flags*/, std::size_t bytes) {
  if (bytes > SIZE_MAX - sizeof(GlobalHeader)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* block = std::calloc(1, sizeof(GlobalHeader) + bytes);
  if (block == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* h = static_cast<GlobalHeader*>(block);
  h->magic = kGlobalMagic;
  h->size = bytes;
  return static_cast<unsigned char*>(block) + sizeof(GlobalHeader);
}

LPVOID GlobalLock(HGLOBAL memory) {
  GlobalHeader* h = HeaderOf(memory);
  if (h == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  ++h->locks;
  return memory;
}

BOOL GlobalUnlock(HGLOBAL memory) {
  GlobalHeader* h = HeaderOf(memory);
  if (h == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (h->locks > 0) --h->locks;
  SetLastError(ERROR_SUCCESS);
  return h->locks > 0 ? TRUE : FALSE;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
  if (memory == nullptr) return nullptr;
  GlobalHeader* h = HeaderOf(memory);
  if (h == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return memory;
  }
  h->magic = 0;
  std::free(h);
  return nullptr;
}
