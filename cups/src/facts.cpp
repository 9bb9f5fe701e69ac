// What an installed printer offers, collected for the PPD and the filter: the
// description file, the interface library's DrvDeviceCapabilities answers, the
// default settings record and the built-in watermarks.
#include <algorithm>
#include <array>
#include <vector>

#include "qz/codepage.h"
#include "interface_library.h"
#include "qz/cups/ppd.h"
#include "qz/epd.h"
#include "qz/epd_platform.h"
#include "qz/settings.h"
#include "qz/ui/entries.h"
#include "qz/win32.h"
#include "qz/host/jobs.h"
#include "qz/host/printers.h"

namespace qz::cups {
namespace {

using namespace qz::ui;

constexpr int kCustomPaper = 256;
constexpr int kWideMarginPaper = 270;  // the kernel library's paper with wide side margins
constexpr int kMaxWatermarks = 20;     // records of the watermark data file

std::string Text(const WCHAR* text, std::size_t units) {
  return Utf16ToUtf8(std::u16string_view(text, Text16Length(text, units)));
}

// The printer's interface library and its description, released together.
struct OpenPrinter {
  qzprint::InterfaceLibrary ui;
  EpdInfo* epd = nullptr;

  explicit OpenPrinter(const std::string& printerName) : ui(printerName) {}
  ~OpenPrinter() {
    if (epd != nullptr) DestroyEpdInfo(epd);
  }
  OpenPrinter(const OpenPrinter&) = delete;
  OpenPrinter& operator=(const OpenPrinter&) = delete;

  bool Open(std::string* error) {
    if (!ui.ok()) {
      *error = ui.error();
      return false;
    }
    epd = CreateEpdInfo(ui.printer(), ui.name().c_str(), EPD_ALL);
    if (epd == nullptr) {
      *error = "cannot read the description file of printer '" + Utf16ToUtf8(ui.name()) + "'";
      return false;
    }
    return true;
  }
};

std::string SlotText(const std::vector<char16_t>& slots, std::size_t index, std::size_t slot) {
  return Text(slots.data() + index * slot, slot);
}

std::vector<NamedValue> ListOf(const ListItem* items) {
  std::vector<NamedValue> out;
  for (const ListItem* item = items; item != nullptr; item = item->Next)
    out.push_back({item->Value, Text(item->Name, kEpdNameUnits)});
  return out;
}

void LoadPapers(const OpenPrinter& p, PrinterFacts* facts) {
  const DWORD papers = p.ui.Count(DC_PAPERS);
  std::vector<WORD> codes(papers + 1);
  std::vector<std::int32_t> sizes(2 * (papers + 1));
  std::vector<char16_t> names(kPaperNameSlot * (papers + 1));
  if (papers > 0) {
    p.ui.Capabilities(DC_PAPERS, codes.data());
    p.ui.Capabilities(DC_PAPERSIZE, sizes.data());
    p.ui.Capabilities(DC_PAPERNAMES, names.data());
  }
  for (DWORD i = 0; i < papers; ++i) {
    // The custom size has no fixed page; a paper without a Physical: entry
    // has no printable area the kernel library would accept.
    if (codes[i] == kCustomPaper) continue;
    const PhysicalPaper* physical = GetPaperInfo(p.epd, codes[i]);
    if (physical == nullptr || physical->PrintableWidth1 <= 0 || physical->PrintableLength1 <= 0) continue;
    Paper paper;
    paper.code = codes[i];
    paper.name = SlotText(names, i, kPaperNameSlot);
    // The capability's pairs follow the list; a paper whose pair does not
    // agree with its own Physical: entry takes the entry's size.
    paper.width = sizes[2 * i] == physical->Width ? sizes[2 * i] : physical->Width;
    paper.length = sizes[2 * i + 1] == physical->Length ? sizes[2 * i + 1] : physical->Length;
    paper.printableWidth = physical->PrintableWidth1;
    paper.printableLength = physical->PrintableLength1;
    PrintableOrigin(paper.code, &paper.left, &paper.top);
    facts->papers.push_back(paper);
  }
}

void LoadSources(const OpenPrinter& p, PrinterFacts* facts) {
  const DWORD bins = p.ui.Count(DC_BINS);
  std::vector<WORD> codes(bins + 1);
  std::vector<char16_t> names(kBinNameSlot * (bins + 1));
  if (bins > 0) {
    p.ui.Capabilities(DC_BINS, codes.data());
    p.ui.Capabilities(DC_BINNAMES, names.data());
  }
  // The capability cuts bin names to 12 characters; the description's full
  // name is the better display text when the codes agree.
  const std::vector<NamedValue> listed = ListOf(p.epd->PrintSource);
  for (DWORD i = 0; i < bins; ++i) {
    std::string name = SlotText(names, i, kBinNameSlot);
    for (const NamedValue& item : listed)
      if (item.value == codes[i]) name = item.name;
    facts->sources.push_back({codes[i], name});
  }
}

void LoadWatermarks(const EpdInfo* epd, PrinterFacts* facts) {
  for (int i = 0; i < kMaxWatermarks; ++i) {
    std::array<std::uint8_t, kWatermarkRecordSize> bytes{};
    if (!ReadDriverDataFile(epd, EpdRegistStampModule, static_cast<DWORD>(i * kWatermarkRecordSize), bytes.data(),
                            kWatermarkRecordSize))
      break;
    Watermark w;
    ReadWatermarkRecord(bytes, w.record);
    w.text = Text(w.record.Text, 64);
    w.number = w.record.Number;
    if (!w.text.empty()) facts->watermarks.push_back(w);
  }
}

}  // namespace

void PrintableOrigin(int paperCode, long* left, long* top) {
  *left = paperCode == kWideMarginPaper ? 106 : 50;
  *top = 50;
}

bool LoadPrinterFacts(const std::string& printerName, PrinterFacts* facts, std::string* error) {
  OpenPrinter p(printerName);
  if (!p.Open(error)) return false;
  *facts = PrinterFacts{};
  facts->deviceName = Text(p.epd->DeviceName, kEpdShortNameUnits);
  if (facts->deviceName.empty()) facts->deviceName = Utf16ToUtf8(p.ui.name());
  LoadPapers(p, facts);
  LoadSources(p, facts);
  facts->media = ListOf(p.epd->PaperMedia);
  facts->layouts = ListOf(p.epd->Layout);
  for (const NamedValue& v : ListOf(p.epd->PrintPaper)) facts->printPapers.push_back(v.value);
  const DWORD copies = p.ui.Capabilities(DC_COPIES, nullptr);
  facts->copiesMax = copies == kCapabilityUnanswered || copies == 0 ? 1 : static_cast<long>(copies);
  SetDefaultDEVMODE(&facts->defaults, p.epd, kDefaultsFromPrinter);
  LoadWatermarks(p.epd, facts);
  if (facts->papers.empty()) {
    *error = "printer '" + Utf16ToUtf8(p.ui.name()) + "' offers no paper size with a printable area";
    return false;
  }
  return true;
}

}  // namespace qz::cups
