// Device data: the settings in force, the print mode, the paper printed on and
// the scaling, the page geometry of the paper information record, the colour
// adjustment and gamma table, and the capability records of the engine.
#include <algorithm>
#include <cstring>
#include <span>

#include "pdev.h"
#include "qz/epd_platform.h"
#include "qz/settings.h"

namespace qz::km {
namespace {

constexpr LONG kCustomPaper = DMPAPER_USER;  // 256
constexpr LONG kWidePaper = 270;             // reference for custom-size margins
constexpr LONG kSameAsPaper = 290;           // choose the paper printed on from the document

constexpr bool IsFourUp(LONG layout) { return layout >= 4 && layout <= 7; }
constexpr bool IsTwoUp(LONG layout) { return layout == 2 || layout == 3; }

// The automatic choice of the paper printed on (PrintPaper 290).
enum class AutoFit : BYTE {
  kSingle,       // F = 0, one page per sheet
  kAlways,       // F = 1
  kMultiUp,      // F = 1 unless one page per sheet
  kFourUp,       // F = 1 for four pages per sheet
  kKeep,         // F = 0, layout unchanged
};
struct AutoPaper {
  SHORT document;
  SHORT printed;  // 0: the document's own paper
  AutoFit fit;
};
constexpr AutoPaper kAutoPaperTable[] = {
    {1, 0, AutoFit::kSingle},  {7, 0, AutoFit::kSingle},   {20, 0, AutoFit::kSingle},
    {27, 0, AutoFit::kSingle}, {43, 0, AutoFit::kSingle},  {280, 0, AutoFit::kSingle},
    {8, 9, AutoFit::kAlways},  {9, 9, AutoFit::kMultiUp},  {11, 9, AutoFit::kFourUp},
    {12, 13, AutoFit::kAlways}, {13, 13, AutoFit::kMultiUp}, {70, 9, AutoFit::kKeep},
    {88, 13, AutoFit::kFourUp},
};

// Several pages per sheet on an explicitly chosen paper.
enum class Link : BYTE { kKeep, kFit, kSingle };
struct LinkRule {
  SHORT printed;
  SHORT documents[4];  // 0 ends the list
  Link twoUp;
  Link fourUp;
};
constexpr LinkRule kLinkTable[] = {
    {8, {8, 12}, Link::kFit, Link::kFit},
    {8, {9, 13}, Link::kKeep, Link::kFit},
    {8, {11}, Link::kKeep, Link::kKeep},
    {9, {8, 9, 12, 13}, Link::kFit, Link::kFit},
    {9, {11, 88}, Link::kKeep, Link::kFit},
    {9, {70}, Link::kKeep, Link::kKeep},
    {12, {8}, Link::kFit, Link::kSingle},
    {12, {9, 12}, Link::kFit, Link::kFit},
    {12, {11, 13}, Link::kKeep, Link::kFit},
    {12, {88}, Link::kKeep, Link::kKeep},
    {13, {9, 12}, Link::kFit, Link::kSingle},
    {13, {11, 13}, Link::kFit, Link::kFit},
    {13, {70, 88}, Link::kKeep, Link::kFit},
};

Link LookupLink(LONG printed, LONG document, BYTE layout) {
  for (const LinkRule& r : kLinkTable) {
    if (r.printed != printed) continue;
    for (SHORT d : r.documents) {
      if (d == 0) break;
      if (d == document) return IsTwoUp(layout) ? r.twoUp : r.fourUp;
    }
  }
  return Link::kSingle;
}

// Margins by the document paper, in tenths of a millimetre.
struct Margins {
  LONG left, top;             // as the orientation places them
  LONG printWidth, printLength;
  LONG width1, width2;        // margins across the page width
  LONG length1, length2;      // margins along the page length
};

Margins MarginsFor(const EpdInfo* epd, const PhysicalPaper& doc, bool landscape) {
  Margins m{};
  if (doc.PaperCode == kCustomPaper) {
    LONG side = 50;
    // Wider than the widest printable area: centre that area on the paper.
    // Without a reference entry the plain side margin stays.
    const PhysicalPaper* wide = GetPaperInfo(epd, kWidePaper);
    if (wide != nullptr && wide->PrintableWidth1 < doc.PrintableWidth1)
      side = (doc.Width - wide->Width + 212) / 2;
    m.left = landscape ? 40 : side;
    m.top = landscape ? side : 50;
    m.printWidth = doc.Width - 2 * side;
    m.printLength = doc.Length - 90;
    m.width1 = m.width2 = side;
    m.length1 = 50;
    m.length2 = 40;
  } else if (doc.PaperCode == kWidePaper) {
    m.left = landscape ? 50 : 106;
    m.top = landscape ? 106 : 50;
    m.printWidth = doc.Width - 212;
    m.printLength = doc.Length - 100;
    m.width1 = m.width2 = 106;
    m.length1 = m.length2 = 50;
  } else {
    m.left = landscape ? 40 : 50;
    m.top = 50;
    m.printWidth = doc.Width - 100;
    m.printLength = doc.Length - 90;
    m.width1 = m.width2 = 50;
    m.length1 = 50;
    m.length2 = 40;
  }
  return m;
}

void SwapPair(std::int32_t& a, std::int32_t& b) { std::swap(a, b); }

const DEVHTINFO& HalftoneFor(const DEVDATA* pdev) {
  return IsMonoMode(PrintModeOf(pdev)) ? pdev->Devmode.Private.HalftoneInfo : kDefaultHalftoneInfo;
}

// Row of the gamma table for the density adjustment; Black is kept within
// the table's 21 rows.
LONG GammaBlack(const CustomColorRecord& color) {
  return color.DensityAdjust != 0 ? std::clamp<LONG>(color.Black, -10, 10) : 0;
}

}  // namespace

LONG MmToPixel(LONG length, LONG dpi, LONG scaling) {
  const std::int64_t v = std::int64_t{length} * (scaling / 100) * dpi / 25400;
  return static_cast<LONG>(v);
}

void RotateSize(LONG* pair) { std::swap(pair[0], pair[1]); }

void GetCustomPaperInfo(PhysicalPaper* entry, const DriverDevmode& settings) {
  *entry = PhysicalPaper{};
  entry->PaperCode = kCustomPaper;
  entry->Width = settings.Public.dmPaperWidth;
  entry->Length = settings.Public.dmPaperLength;
  entry->PrintableWidth1 = MmToPixel(entry->Width - 100, 300, 10000);
  entry->PrintableLength1 = MmToPixel(entry->Length - 90, 300, 10000);
}

void PrintablePair(const PhysicalPaper& paper, LONG layout, LONG* width, LONG* length) {
  if (IsTwoUp(layout)) {
    *width = paper.PrintableWidth2;
    *length = paper.PrintableLength2;
  } else if (IsFourUp(layout)) {
    *width = paper.PrintableWidth4;
    *length = paper.PrintableLength4;
  } else {
    *width = paper.PrintableWidth1;
    *length = paper.PrintableLength1;
  }
}

LONG GetScaling(const PhysicalPaper& print, const PhysicalPaper& document, LONG layout) {
  LONG w = 0;
  LONG l = 0;
  PrintablePair(print, layout, &w, &l);
  // A document entry without a printable size gives nothing to scale by.
  const auto ratio = [](LONG have, LONG need) -> LONG {
    if (need <= 0 || have >= need) return 10000;
    return static_cast<LONG>(std::int64_t{have} * 10000 / need);
  };
  return std::min(ratio(w, document.PrintableWidth1), ratio(l, document.PrintableLength1));
}

LONG SubMenuLinkPaper(const EpdInfo* epd, LONG printPaper, LONG paperSize, LONG documentPaper, LONG* fit,
                      BYTE* layout) {
  const LONG P = printPaper;
  const LONG D = documentPaper;
  BYTE L = *layout;
  LONG F = 0;
  LONG printed = P;

  if (D == kCustomPaper) {
    *fit = 0;
    *layout = 1;
    return P == kSameAsPaper ? kCustomPaper : P;
  }
  if (P == kSameAsPaper) {
    // A document paper outside the table keeps 290 as the paper printed on.
    const AutoPaper* rule = nullptr;
    for (const AutoPaper& r : kAutoPaperTable)
      if (r.document == D) rule = &r;
    if (rule == nullptr) {
      *fit = 0;
      *layout = 1;
      return kSameAsPaper;
    }
    printed = rule->printed != 0 ? rule->printed : D;
    switch (rule->fit) {
      case AutoFit::kSingle: F = 0; L = 1; break;
      case AutoFit::kAlways: F = 1; break;
      case AutoFit::kMultiUp: F = L != 1 ? 1 : 0; break;
      case AutoFit::kFourUp: F = IsFourUp(L) ? 1 : 0; break;
      case AutoFit::kKeep: F = 0; break;
    }
    *fit = F;
    *layout = L;
    return printed;
  }

  // The document paper is larger when its entry is wider or longer than the
  // entry of the paper printed on; a paper without an entry is not larger.
  const PhysicalPaper* docEntry = GetPaperInfo(epd, D);
  const PhysicalPaper* printEntry = GetPaperInfo(epd, P);
  const bool larger = docEntry != nullptr && printEntry != nullptr &&
                      (docEntry->Width > printEntry->Width || docEntry->Length > printEntry->Length);
  if (L == 1) {
    F = (D == paperSize && (larger || P == 8 || P == 12)) ? 1 : 0;
  } else if (D != paperSize && larger) {
    F = 0;
    L = 1;
  } else {
    switch (LookupLink(P, D, L)) {
      case Link::kKeep: F = 0; break;
      case Link::kFit: F = 1; break;
      case Link::kSingle: F = 0; L = 1; break;
    }
  }
  *fit = F;
  *layout = L;
  return printed;
}

void CorrectPrintingInfo(stream::PaperInfo& info) {
  if (info.Orientation == DMORIENT_LANDSCAPE) {
    SwapPair(info.PaperWidth, info.PaperLength);
    SwapPair(info.PrintableWidth, info.PrintableLength);
    SwapPair(info.Reserved44[0], info.Reserved44[1]);
    SwapPair(info.PrintPaperWidthPixels, info.PrintPaperLengthPixels);
    SwapPair(info.PageWidthPixels, info.PageHeightPixels);
    SwapPair(info.PrintableWidthPixels, info.PrintableHeightPixels);
    SwapPair(info.BandWidthPixels, info.BandHeightPixels);
  }
  if (info.Resolution == 600) {
    std::int32_t* values[] = {&info.Reserved44[0],          &info.Reserved44[1],
                              &info.Reserved44[2],          &info.Reserved44[3],
                              &info.PrintPaperWidthPixels,  &info.PrintPaperLengthPixels,
                              &info.PageWidthPixels,        &info.PageHeightPixels,
                              &info.LeftMarginPixels,       &info.TopMarginPixels,
                              &info.PrintableWidthPixels,   &info.PrintableHeightPixels,
                              &info.BandWidthPixels,        &info.BandHeightPixels};
    for (std::int32_t* v : values) *v = static_cast<std::int32_t>(static_cast<std::uint32_t>(*v) * 2u);
  }
}

void ReadGammaTable(PDEVDATA pdev, HDEV hdev) {
  // Without a readable table every level stays as it is (each row is the
  // identity): a table of zeros would print every grey as solid black.
  for (std::size_t row = 0; row < kGammaRows; ++row)
    for (std::size_t v = 0; v < 256; ++v) pdev->GammaTable[row * 256 + v] = static_cast<BYTE>(v);

  const WCHAR* dataFile = EngGetPrinterDataFileName(hdev);
  const WCHAR* name = GetEpdModuleName(pdev->Epd, EpdGammaTableModule);
  const long dir = PathDirectoryLength(dataFile);
  if (dir < 0 || !IsPlainFileName(name)) return;
  std::size_t n = 0;
  while (name[n] != 0) ++n;
  if (static_cast<std::size_t>(dir) + n >= MAX_PATH) return;
  WCHAR path[MAX_PATH] = {};
  std::memcpy(path, dataFile, static_cast<std::size_t>(dir) * sizeof(WCHAR));
  std::memcpy(path + dir, name, n * sizeof(WCHAR));

  HANDLE file = OpenTextFile(path);
  if (file == nullptr) return;
  if (GetTextFileSize(file) >= static_cast<LONG>(kGammaTableSize)) {
    BYTE table[kGammaTableSize];
    if (ReadTextFile(file, table, kGammaTableSize)) std::memcpy(pdev->GammaTable, table, kGammaTableSize);
  }
  CloseTextFile(file);
}

BOOL FillDevData(PDEVDATA pdev, const BYTE* devmode, ULONG devmodeSize, LPCWSTR deviceName, HDEV hdev) {
  // 1. Colour adjustment for the one-bit halftone.
  COLORADJUSTMENT& ca = pdev->ColorAdjustment;
  ca = COLORADJUSTMENT{};
  ca.caSize = sizeof(COLORADJUSTMENT);
  ca.caReferenceWhite = 10000;

  // 2. Description.
  pdev->Epd = CreateEpdInfo(hdev, deviceName, EPD_ALL);
  if (pdev->Epd == nullptr) return FALSE;
  pdev->Epd->Printer = pdev->Printer;

  // 3. Settings: the printer's default, then what the application handed in.
  DriverDevmode& dm = pdev->Devmode;
  SetDefaultDEVMODE(&dm, pdev->Epd, kDefaultsFromPrinter);
  const std::span<const std::uint8_t> input =
      devmode != nullptr ? std::span<const std::uint8_t>(devmode, devmodeSize) : std::span<const std::uint8_t>();
  if (!ValidateSetDEVMODE(&dm, input, pdev->Epd)) return FALSE;
  PrivateDevmode& pv = dm.Private;
  const WORD gamma = static_cast<WORD>(6000 + 200 * GammaBlack(pv.ColorSetting));
  ca.caRedGamma = ca.caGreenGamma = ca.caBlueGamma = gamma;

  // 4. Gamma table.
  ReadGammaTable(pdev, hdev);

  // 5. Print mode and resolution.
  if (pv.TonerSave == 1) pv.SpecialText = 1;
  const USHORT mode = SelectPrintMode(dm.Public.dmColor, pv.Resolution, pv.SpecialText);
  const USHORT dpi = ResolutionOf(pv.Resolution);

  // 6. The paper printed on.
  LONG fit = 0;
  BYTE layout = pv.Layout;
  const LONG printPaper = SubMenuLinkPaper(pdev->Epd, pv.PrintPaper, pv.PaperSize, dm.Public.dmPaperSize, &fit,
                                           &layout);
  pv.PrintPaper = static_cast<SHORT>(printPaper);
  pv.Layout = layout;

  // 7. Paper entries; a paper without a Physical: entry cannot be printed.
  PhysicalPaper doc{};
  PhysicalPaper print{};
  if (dm.Public.dmPaperSize == kCustomPaper) {
    GetCustomPaperInfo(&doc, dm);
  } else {
    const PhysicalPaper* p = GetPaperInfo(pdev->Epd, dm.Public.dmPaperSize);
    if (p == nullptr) return FALSE;
    doc = *p;
  }
  if (printPaper == kCustomPaper) {
    GetCustomPaperInfo(&print, dm);
  } else {
    const PhysicalPaper* p = GetPaperInfo(pdev->Epd, printPaper);
    if (p == nullptr) return FALSE;
    print = *p;
  }
  doc.Next = print.Next = nullptr;

  // 8. Scaling.
  const LONG s = fit == 1 ? GetScaling(print, doc, layout) : 10000;

  // 9. Record and paper information.
  pdev->Signature = kPdevSignature;
  pdev->Status = 0;
  pdev->BlackTextDrawn = 0;
  stream::PaperInfo& info = pdev->PaperInfo;
  info = stream::PaperInfo{};
  info.PrintMode = mode;
  info.Orientation = dm.Public.dmOrientation;
  info.Scaling = static_cast<std::int16_t>(s);
  info.Resolution = static_cast<std::int16_t>(dpi);
  info.PaperWidth = doc.Width;
  info.PaperLength = doc.Length;

  // 10. Margins.
  const Margins m = MarginsFor(pdev->Epd, doc, dm.Public.dmOrientation == DMORIENT_LANDSCAPE);
  info.LeftMargin = m.left;
  info.TopMargin = m.top;
  info.PrintableWidth = m.printWidth;
  info.PrintableLength = m.printLength;
  if (doc.PaperCode == kCustomPaper) {
    doc.PrintableWidth1 = MmToPixel(m.printWidth, 300, s);
    doc.PrintableLength1 = MmToPixel(m.printLength, 300, s);
  }

  // 11. The printable pair of the paper printed on.
  LONG printW = 0;
  LONG printL = 0;
  PrintablePair(print, layout, &printW, &printL);
  info.PrintPaperWidthPixels = printW;
  info.PrintPaperLengthPixels = printL;

  // 12. Pixel values at 300 dpi after scaling.
  info.LeftMarginPixels = MmToPixel(m.left, 300, s);
  info.TopMarginPixels = MmToPixel(m.top, 300, s);
  const LONG widthPx = fit == 0 ? doc.PrintableWidth1 : std::min(doc.PrintableWidth1, printW);
  const LONG heightPx = fit == 0 ? doc.PrintableLength1 : std::min(doc.PrintableLength1, printL);
  info.PrintableWidthPixels = widthPx;
  info.PrintableHeightPixels = heightPx;
  info.PageWidthPixels = MmToPixel(m.width1, 300, s) + MmToPixel(m.width2, 300, s) + widthPx;
  info.PageHeightPixels = MmToPixel(m.length1, 300, s) + MmToPixel(m.length2, 300, s) + heightPx;
  info.BandWidthPixels = widthPx;
  info.BandHeightPixels = heightPx;
  // A page without a printable area has no surface to draw on.
  if (widthPx <= 0 || heightPx <= 0) return FALSE;

  // 13. Orientation and resolution.
  CorrectPrintingInfo(info);
  pdev->EndSignature = kPdevSignature;
  return TRUE;
}

ULONG FillGdiInfo(const DEVDATA* pdev, ULONG size, GDIINFO* out) {
  const stream::PaperInfo& info = pdev->PaperInfo;
  const USHORT mode = info.PrintMode;
  const bool mono = IsMonoMode(mode);
  GDIINFO g{};
  g.ulVersion = 0x400;
  g.ulTechnology = DT_RASPRINTER;
  g.ulHorzSize = static_cast<ULONG>(info.PrintableWidth / 10);
  g.ulVertSize = static_cast<ULONG>(info.PrintableLength / 10);
  g.ulHorzRes = static_cast<ULONG>(info.PrintableWidthPixels);
  g.ulVertRes = static_cast<ULONG>(info.PrintableHeightPixels);
  g.cBitsPixel = mono ? 1 : 24;
  g.cPlanes = 1;
  g.ulNumColors = mono ? 2 : 0x1000000;
  g.flRaster = 0;
  const ULONG scaleRes = static_cast<ULONG>(info.Scaling) * static_cast<ULONG>(info.Resolution);
  const ULONG h = scaleRes / 10000;
  g.ulLogPixelsX = g.ulLogPixelsY = g.ulAspectX = g.ulAspectY = h;
  g.flTextCaps = 0x19F7;
  g.ulAspectXY = h * 1414u / 1000u;
  g.xStyleStep = 1;
  g.yStyleStep = 1;
  g.denStyleStep = static_cast<LONG>(scaleRes / 250000);
  g.ptlPhysOffset = {info.LeftMarginPixels, info.TopMarginPixels};
  g.szlPhysSize = {info.PageWidthPixels, info.PageHeightPixels};
  const DEVHTINFO& ht = HalftoneFor(pdev);
  g.ciDevice = ht.ColorInfo;
  g.ulDevicePelsDPI = ht.DevPelsDPI;
  g.ulPrimaryOrder = (mono || IsGrayMode(mode)) ? PRIMARY_ORDER_ABC : PRIMARY_ORDER_CBA;
  g.ulHTPatternSize = (mode & 0x4) ? 15 : (mode & 0x2) ? 7 : 3;
  g.ulHTOutputFormat = mono ? HT_FORMAT_1BPP : HT_FORMAT_24BPP;
  g.flHTFlags = HT_FLAG_SQUARE_DEVICE_PEL;
  const ULONG n = std::min<ULONG>(size, sizeof(GDIINFO));
  if (out != nullptr && n != 0) std::memcpy(out, &g, n);
  return out != nullptr ? n : 0;
}

BOOL FillDevInfo(PDEVDATA pdev, ULONG size, DEVINFO* out) {
  const USHORT mode = PrintModeOf(pdev);
  DEVINFO d{};
  d.flGraphicsCaps = GCAPS_GEOMETRICWIDE | GCAPS_ALTERNATEFILL | GCAPS_WINDINGFILL | GCAPS_OPAQUERECT;
  if (pdev->Devmode.Private.EMFSpool == 0) d.flGraphicsCaps |= GCAPS_DONTJOURNAL;
  if (pdev->Palette != nullptr) {
    EngDeletePalette(pdev->Palette);
    pdev->Palette = nullptr;
  }
  if (IsMonoMode(mode)) {
    d.iDitherFormat = BMF_1BPP;
    d.cxDither = d.cyDither = 16;
    ULONG colors[2] = {0x000000, 0xFFFFFF};
    pdev->Palette = EngCreatePalette(PAL_INDEXED, 2, colors, 0, 0, 0);
    d.flGraphicsCaps |= GCAPS_FORCEDITHER | GCAPS_MONO_DITHER | GCAPS_COLOR_DITHER | GCAPS_HALFTONE;
  } else {
    d.iDitherFormat = BMF_24BPP;
    d.cxDither = d.cyDither = 0;
    pdev->Palette = EngCreatePalette(IsGrayMode(mode) ? PAL_RGB : PAL_BGR, 0, nullptr, 0, 0, 0);
  }
  if (pdev->Palette == nullptr) return FALSE;
  d.hpalDefault = pdev->Palette;
  const ULONG n = std::min<ULONG>(size, sizeof(DEVINFO));
  if (out != nullptr && n != 0) std::memcpy(out, &d, n);
  return TRUE;
}

}  // namespace qz::km
