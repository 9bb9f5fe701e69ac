// The device record: its validation, the allocation list it lives on, and the
// print modes.
#include <cstring>

#include "pdev.h"

namespace qz::km {
namespace {

// "Dpsh" as the pool tag of every block of a device's allocation list.
constexpr ULONG kHeapTag = 'h' << 24 | 's' << 16 | 'p' << 8 | 'D';

// Every block starts with its link; the link takes a whole alignment unit so
// that the memory handed out is aligned for any record.
constexpr std::size_t kLinkSize = alignof(std::max_align_t) > sizeof(HeapLink) ? alignof(std::max_align_t)
                                                                                : sizeof(HeapLink);

HeapLink* LinkOf(PVOID memory) {
  return reinterpret_cast<HeapLink*>(static_cast<unsigned char*>(memory) - kLinkSize);
}

}  // namespace

BOOL bValidatePDEV(const DEVDATA* pdev) {
  if (pdev == nullptr) return FALSE;
  return pdev->Signature == kPdevSignature && pdev->EndSignature == kPdevSignature ? TRUE : FALSE;
}

PDEVDATA PdevOf(const SURFOBJ* pso) {
  if (pso == nullptr) return nullptr;
  if (pso->dhpdev != nullptr) return PdevOf(pso->dhpdev);
  if (pso->iType == STYPE_DEVICE) return reinterpret_cast<PDEVDATA>(pso->dhsurf);
  return nullptr;
}

HEAPLIST HEAPCREATE() {
  auto* head = static_cast<HeapLink*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(HeapLink), kHeapTag));
  return head;
}

PVOID HEAPALLOC(HEAPLIST heap, std::size_t size) {
  if (heap == nullptr || size > 0xFFFFFFFFu - kLinkSize) return nullptr;
  auto* block =
      static_cast<unsigned char*>(EngAllocMem(FL_ZERO_MEMORY, static_cast<ULONG>(size + kLinkSize), kHeapTag));
  if (block == nullptr) return nullptr;
  auto* link = reinterpret_cast<HeapLink*>(block);
  link->Next = heap->Next;
  heap->Next = link;
  return block + kLinkSize;
}

void HEAPFREE(HEAPLIST heap, PVOID memory) {
  if (heap == nullptr || memory == nullptr) return;
  HeapLink* target = LinkOf(memory);
  // Only a block found on the list is freed; anything else is left alone.
  for (HeapLink* prev = heap; prev->Next != nullptr; prev = prev->Next) {
    if (prev->Next == target) {
      prev->Next = target->Next;
      EngFreeMem(target);
      return;
    }
  }
}

void HEAPDESTROY(HEAPLIST heap) {
  if (heap == nullptr) return;
  HeapLink* block = heap->Next;
  while (block != nullptr) {
    HeapLink* next = block->Next;
    EngFreeMem(block);
    block = next;
  }
  EngFreeMem(heap);
}

USHORT SelectPrintMode(SHORT dmColor, SHORT resolution, LONG specialText) {
  const bool plainText = specialText != 0;
  if (dmColor == DMCOLOR_COLOR) {
    if (resolution == -2) return plainText ? kMode300Coarse : kMode300CoarseText;
    if (resolution == -4) return plainText ? kMode600 : kMode600Text;
    return plainText ? kMode300Fine : kMode300FineText;
  }
  if (resolution == -2) return kModeMono;
  if (resolution == -4) return kModeGray600;
  return kModeGray300;
}

USHORT ResolutionOf(SHORT resolution) { return resolution == -4 ? 600 : 300; }

}  // namespace qz::km
