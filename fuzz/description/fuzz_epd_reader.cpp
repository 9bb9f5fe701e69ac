// Any bytes as a description file image: the reader must neither crash, hang
// nor read outside its buffers, and the record it builds must be well formed.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "qz/epd.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (DWORD flags : {qz::EPD_ALL, qz::EPD_MODULE}) {
    qz::EpdInfo* epd = qz::FillEpdInfoFromImage(data, size, flags);
    if (epd == nullptr) continue;
    // Walk what was built: lists, papers and texts end where they should.
    std::size_t n = qz::CountListItems(epd->PaperSize) + qz::CountListItems(epd->StampColor);
    for (const qz::PhysicalPaper* p = epd->Physical; p != nullptr; p = p->Next) n += static_cast<std::size_t>(p->Width & 1);
    for (const auto& module : epd->Module) n += module[qz::kEpdNameUnits - 1];
    (void)qz::GetPaperInfo(epd, 9);
    if (n == static_cast<std::size_t>(-1)) return 1;
    qz::DestroyEpdInfo(epd);
  }
  return 0;
}
