// Pool memory of the graphics engine: a small header keeps the tag and size.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qz/engine_base.h"

namespace {

struct alignas(std::max_align_t) PoolHeader {
  ULONG tag;
  ULONG size;
};

}  // namespace

PVOID EngAllocMem(ULONG flags, ULONG size, ULONG tag) {
  void* block = (flags & FL_ZERO_MEMORY) ? std::calloc(1, sizeof(PoolHeader) + size)
                                         : std::malloc(sizeof(PoolHeader) + size);
  if (block == nullptr) return nullptr;
  auto* h = static_cast<PoolHeader*>(block);
  h->tag = tag;
  h->size = size;
  return static_cast<unsigned char*>(block) + sizeof(PoolHeader);
}

void EngFreeMem(PVOID memory) {
  if (memory == nullptr) return;
  std::free(static_cast<unsigned char*>(memory) - sizeof(PoolHeader));
}

ULONG EngMemTag(PVOID memory) {
  if (memory == nullptr) return 0;
  return reinterpret_cast<PoolHeader*>(static_cast<unsigned char*>(memory) - sizeof(PoolHeader))->tag;
}
