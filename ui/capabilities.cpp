// DrvDeviceCapabilities: what the printer supports, answered from the
// printer's description and the merged settings.
#include <cstring>

#include "qz/epd.h"
#include "qz/settings.h"
#include "ui.h"

namespace qz::ui {
namespace {

struct CapabilityQuery {
  const EpdInfo* epd;
  const DriverDevmode* settings;
  void* output;
};

void PutPair(void* output, std::size_t index, LONG x, LONG y) {
  const LONG pair[2] = {x, y};
  std::memcpy(static_cast<std::uint8_t*>(output) + index * sizeof pair, pair, sizeof pair);
}

// Copies the first `copied` units of each name into a slot of `slot` units.
// A name cut there gets a NUL right behind it (still inside the slot), so the
// caller never reads a name past its slot; the rest of the slot is left as
// the caller had it.
DWORD QueryNames(const ListItem* list, void* output, std::size_t slot, std::size_t copied) {
  DWORD count = 0;
  for (const ListItem* item = list; item != nullptr; item = item->Next, ++count) {
    if (output == nullptr) continue;
    auto* dest = static_cast<WCHAR*>(output) + static_cast<std::size_t>(count) * slot;
    std::size_t n = 0;
    while (n < copied && n < kEpdNameUnits && item->Name[n] != u'\0') ++n;
    std::memcpy(dest, item->Name, n * sizeof(WCHAR));
    if (n < slot) dest[n] = u'\0';
  }
  return count;
}

DWORD QueryCodes(const ListItem* list, void* output) {
  DWORD count = 0;
  for (const ListItem* item = list; item != nullptr; item = item->Next, ++count) {
    if (output == nullptr) continue;
    const WORD code = static_cast<WORD>(item->Value);
    std::memcpy(static_cast<std::uint8_t*>(output) + count * sizeof code, &code, sizeof code);
  }
  return count;
}

DWORD QueryFields(const CapabilityQuery& q) { return q.settings->Public.dmFields; }
DWORD QueryPapers(const CapabilityQuery& q) { return QueryCodes(q.epd->PaperSize, q.output); }
DWORD QueryBins(const CapabilityQuery& q) { return QueryCodes(q.epd->PrintSource, q.output); }

// One (width, length) pair per paper, in tenths of a millimetre. The custom
// size (256) gives the settings' own size. A paper with more than one
// Physical: entry would write more pairs than there are papers; writing stops
// at the number of papers, which is what the caller sized its array for.
DWORD QueryPaperSize(const CapabilityQuery& q) {
  const DWORD count = static_cast<DWORD>(CountListItems(q.epd->PaperSize));
  if (q.output == nullptr) return count;
  std::size_t i = 0;
  for (const ListItem* item = q.epd->PaperSize; item != nullptr && i < count; item = item->Next) {
    if (item->Value == 256) {
      PutPair(q.output, i++, q.settings->Public.dmPaperWidth, q.settings->Public.dmPaperLength);
      continue;
    }
    for (const PhysicalPaper* p = q.epd->Physical; p != nullptr && i < count; p = p->Next) {
      if (p->PaperCode == item->Value) PutPair(q.output, i++, p->Width, p->Length);
    }
  }
  return count;
}

DWORD QueryMinExtent(const CapabilityQuery& q) {
  if (q.output != nullptr) PutPair(q.output, 0, q.epd->WidthMm.Min, q.epd->LengthMm.Min);
  return static_cast<DWORD>(CountListItems(q.epd->PaperSize));
}

DWORD QueryMaxExtent(const CapabilityQuery& q) {
  if (q.output != nullptr) PutPair(q.output, 0, q.epd->WidthMm.Max, q.epd->LengthMm.Max);
  return static_cast<DWORD>(CountListItems(q.epd->PaperSize));
}

DWORD QuerySize(const CapabilityQuery&) { return kDevmodePublicSize; }
DWORD QueryExtra(const CapabilityQuery&) { return kDevmodePrivateSize; }
DWORD QueryVersion(const CapabilityQuery& q) { return q.settings->Public.dmSpecVersion; }
DWORD QueryDriver(const CapabilityQuery& q) { return q.settings->Public.dmDriverVersion; }
DWORD QueryBinNames(const CapabilityQuery& q) {
  return QueryNames(q.epd->PrintSource, q.output, kBinNameSlot, kBinNameCopied);
}
DWORD QueryEnumResolutions(const CapabilityQuery&) { return 0; }
DWORD QueryFileDependencies(const CapabilityQuery&) { return kCapabilityUnanswered; }
DWORD QueryTrueType(const CapabilityQuery&) { return 1; }
DWORD QueryPaperNames(const CapabilityQuery& q) {
  return QueryNames(q.epd->PaperSize, q.output, kPaperNameSlot, kPaperNameCopied);
}
DWORD QueryOrientation(const CapabilityQuery&) { return 90; }
DWORD QueryCopies(const CapabilityQuery& q) { return static_cast<DWORD>(q.epd->Copies.Max); }
DWORD QueryDataTypeProduced(const CapabilityQuery&) { return kCapabilityUnanswered; }

using QueryFunction = DWORD (*)(const CapabilityQuery&);

// Indexed by capability number; null: not answered.
constexpr QueryFunction pfnQueryTable[] = {
    nullptr,           QueryFields,          QueryPapers,           QueryPaperSize,   QueryMinExtent,
    QueryMaxExtent,    QueryBins,            nullptr,               QuerySize,        QueryExtra,
    QueryVersion,      QueryDriver,          QueryBinNames,         QueryEnumResolutions, QueryFileDependencies,
    QueryTrueType,     QueryPaperNames,      QueryOrientation,      QueryCopies,      QueryDataTypeProduced,
    QueryDataTypeProduced, QueryDataTypeProduced, QueryEnumResolutions,
};

}  // namespace

DWORD DeviceCapabilities(HANDLE printer, LPCWSTR deviceName, WORD capability, void* output,
                         std::span<const std::uint8_t> settings) {
  const QueryFunction query =
      capability < std::size(pfnQueryTable) ? pfnQueryTable[capability] : nullptr;
  if (query == nullptr) return kCapabilityUnanswered;
  EpdInfo* epd = CreateEpdInfo(printer, deviceName, EPD_ALL);
  if (epd == nullptr) return kCapabilityUnanswered;
  DriverDevmode local{};
  SetDefaultDEVMODE(&local, epd, kDefaultsFromPrinter);
  ValidateSetDEVMODE(&local, settings, epd);
  const DWORD answer = query(CapabilityQuery{epd, &local, output});
  DestroyEpdInfo(epd);
  return answer;
}

}  // namespace qz::ui
