// The description record: section readers that fill EpdInfo, and the record's
// life (CreateEpdInfo, FillEpdInfo, DestroyEpdInfo) and lookups.
#include <cstring>
#include <new>

#include "qz/epd.h"
#include "qz/epd_platform.h"
#include "qz/epd_reader.h"

namespace qz {
namespace {

// Logical: List keywords and the list each one fills.
struct ListField {
  LONG number;
  ListItem* EpdInfo::*list;
};
constexpr ListField kListFields[] = {
    {1, &EpdInfo::PaperSize},   {2, &EpdInfo::PrintPaper},     {3, &EpdInfo::PrintSource},
    {4, &EpdInfo::PaperMedia},  {10, &EpdInfo::Layout},        {11, &EpdInfo::LineType},
    {13, &EpdInfo::Preview},    {14, &EpdInfo::BaseColor},     {28, &EpdInfo::StampStyle},
    {29, &EpdInfo::StampPosition}, {30, &EpdInfo::StampColor}};

// Logical: Edit keywords and the range each one sets.
struct EditField {
  LONG number;
  EditRange EpdInfo::*range;
};
constexpr EditField kEditFields[] = {
    {5, &EpdInfo::Copies},      {6, &EpdInfo::WidthMm},     {7, &EpdInfo::LengthMm},   {8, &EpdInfo::WidthInch},
    {9, &EpdInfo::LengthInch},  {12, &EpdInfo::Binding},    {15, &EpdInfo::Lightness}, {16, &EpdInfo::Satruration},
    {17, &EpdInfo::Contrast},   {18, &EpdInfo::Red},        {19, &EpdInfo::Green},     {20, &EpdInfo::Blue},
    {21, &EpdInfo::Black},      {22, &EpdInfo::Cyan},       {23, &EpdInfo::Magenta},   {24, &EpdInfo::Yellow},
    {25, &EpdInfo::FontSize},   {26, &EpdInfo::Density},    {27, &EpdInfo::Angle}};

// A number stored in a Default: field keeps the field's width (its low bytes).
SHORT Low16(LONG v) { return static_cast<SHORT>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(v))); }
BYTE Low8(LONG v) { return static_cast<BYTE>(static_cast<std::uint32_t>(v)); }

using DefaultStore = void (*)(EpdDefaults&, LONG);
struct DefaultField {
  LONG number;
  DefaultStore store;
};
#define QZ_SHORT(field) [](EpdDefaults& d, LONG v) { d.field = Low16(v); }
#define QZ_BYTE(field) [](EpdDefaults& d, LONG v) { d.field = Low8(v); }
#define QZ_LONG(field) [](EpdDefaults& d, LONG v) { d.field = v; }
constexpr DefaultField kDefaultFields[] = {
    {1, QZ_SHORT(Orientation)},        {2, QZ_SHORT(PaperSize)},          {3, QZ_SHORT(Color)},
    {4, QZ_SHORT(Copies)},             {5, QZ_SHORT(PaperWidth)},         {6, QZ_SHORT(PaperLength)},
    {7, QZ_SHORT(Resolution)},         {8, QZ_SHORT(Duplex)},             {9, QZ_SHORT(Source)},
    {10, QZ_SHORT(PrintPaper)},        {11, QZ_BYTE(PaperMedia)},         {12, QZ_BYTE(SizeUnit)},
    {13, QZ_LONG(CustomPaperWidthMm)}, {14, QZ_LONG(CustomPaperLengthMm)}, {15, QZ_LONG(CustomPaperWidthInch)},
    {16, QZ_LONG(CustomPaperLengthInch)}, {17, QZ_BYTE(Layout)},          {18, QZ_BYTE(Layout2Order)},
    {19, QZ_BYTE(Layout4Order)},       {20, QZ_BYTE(LayoutFrame)},        {21, QZ_BYTE(Binding)},
    {22, QZ_LONG(BindingValue)},       {23, QZ_BYTE(ColorMode)},          {24, QZ_BYTE(CustomColorMode)},
    {25, QZ_BYTE(ColorLevel)},         {26, QZ_LONG(BGUCR)},              {27, QZ_LONG(Stamp)},
    {28, QZ_BYTE(StampText)},          {29, QZ_LONG(Smoothing)},          {30, QZ_LONG(TonerSave)},
    {31, QZ_LONG(WhitePaper)},         {32, QZ_LONG(WakeUp)},             {33, QZ_LONG(EMFSpool)},
    {34, QZ_LONG(SpecialText)},        {35, QZ_BYTE(TagPaper)},           {36, QZ_SHORT(TagPaperSource)},
    {37, [](EpdDefaults& d, LONG v) { d.PaperChange = Low16(v); }},  // low 16 bits, sign-extended
    {39, QZ_LONG(UserInfomation)},     {41, QZ_LONG(DuplexUnit)},         {42, QZ_LONG(Fine)},
    {43, QZ_LONG(Compress)}};
#undef QZ_SHORT
#undef QZ_BYTE
#undef QZ_LONG

constexpr LONG kDefaultPaperChangeMessage = 38;
constexpr LONG kDefaultUserInfomationMessage = 40;

bool AtEnd(const EpdFileInfo* info) { return info->Position >= info->Size; }

// Reads the next value of an entry when its line is still open; a value missing
// from the line reads as an empty token (the next line is never taken for it).
void ReadNextValue(EpdFileInfo* info, char* buffer, bool& lineOpen) {
  std::memset(buffer, 0, kEpdTokenSize);
  if (!lineOpen) return;
  SkipSpace(info);
  lineOpen = GetParameter(info, buffer) == 1;
}

// Reads the entries of a Module:, Default: or Physical: section up to "End:".
// `entry` gets the keyword and reads its values through ReadNextValue; the
// rest of each line is skipped afterwards.
template <typename Entry>
void ReadSectionEntries(EpdFileInfo* info, Entry entry) {
  for (;;) {
    while (SkipInvalidString(info)) {
    }
    if (AtEnd(info)) return;
    char keyword[kEpdTokenSize] = {};
    bool lineOpen = GetParameter(info, keyword) == 1;
    if (std::strcmp(keyword, info->EndMarker) == 0) {
      if (lineOpen) SkipLine(info);
      return;
    }
    entry(keyword, lineOpen);
    if (lineOpen) SkipLine(info);
  }
}

// Appends a zeroed node after `tail` (or as `head` of an empty list).
template <typename Node>
Node* AppendNode(Node*& head, Node*& tail) {
  auto* node = static_cast<Node*>(AllocateGlobalMemory(sizeof(Node)));
  if (node == nullptr) return nullptr;
  new (node) Node{};
  if (head == nullptr) tail = nullptr;
  if (tail == nullptr) {
    tail = head;
    while (tail != nullptr && tail->Next != nullptr) tail = tail->Next;
  }
  if (tail != nullptr) tail->Next = node;
  else head = node;
  tail = node;
  return node;
}

template <typename Node>
void DestroyNodes(Node* node) {
  while (node != nullptr) {
    Node* next = node->Next;
    FreeGlobalMemory(node);
    node = next;
  }
}

// Copies a printer name into its 32-unit field: at most 31 units, never
// ending in the first half of a surrogate pair.
void CopyPrinterName(WCHAR* field, LPCWSTR name) {
  std::size_t n = 0;
  while (n < kEpdShortNameUnits - 1 && name[n] != 0) ++n;
  if (n == kEpdShortNameUnits - 1 && name[n] != 0 && name[n - 1] >= 0xD800 && name[n - 1] <= 0xDBFF) --n;
  std::memset(field, 0, kEpdShortNameUnits * sizeof(WCHAR));
  std::memcpy(field, name, n * sizeof(WCHAR));
}

const WCHAR kEmptyName[1] = {0};

}  // namespace

void SetModuleNameForEpd(EpdInfo* epd, LONG module, const char* fileName) {
  if (module == EpdDeviceName) AsciiToUnicode(epd->DeviceName, kEpdShortNameUnits, fileName);
  else if (module >= 2 && module <= 21) AsciiToUnicode(epd->Module[module - 2], kEpdNameUnits, fileName);
}

void FillEpdModuleInfo(EpdFileInfo* info, EpdInfo* epd) {
  ReadSectionEntries(info, [&](const char* keyword, bool& lineOpen) {
    const LONG module = FindKeyword(info->Modules, keyword);
    if (module == 0) return;
    char name[kEpdTokenSize];
    ReadNextValue(info, name, lineOpen);
    SetModuleNameForEpd(epd, module, name);
  });
}

void FillListSection(EpdFileInfo* info, EpdInfo* epd) {
  SkipSpace(info);
  char keyword[kEpdTokenSize] = {};
  bool lineOpen = GetParameter(info, keyword) == 1;
  const LONG number = FindKeyword(info->Logical, keyword);
  for (const ListField& f : kListFields) {
    if (f.number != number) continue;
    char name[kEpdTokenSize];
    char value[kEpdTokenSize];
    ReadNextValue(info, name, lineOpen);
    ReadNextValue(info, value, lineOpen);
    if (ListItem* item = AppendNode(epd->*f.list, info->ListTail[number]); item != nullptr) {
      AsciiToUnicode(item->Name, kEpdNameUnits, name);
      item->Value = GetValue(info, value);
    }
    break;
  }
  if (lineOpen) SkipLine(info);
}

void FillEditSection(EpdFileInfo* info, EpdInfo* epd) {
  SkipSpace(info);
  char keyword[kEpdTokenSize] = {};
  bool lineOpen = GetParameter(info, keyword) == 1;
  const LONG number = FindKeyword(info->Logical, keyword);
  for (const EditField& f : kEditFields) {
    if (f.number != number) continue;
    char minimum[kEpdTokenSize];
    char maximum[kEpdTokenSize];
    ReadNextValue(info, minimum, lineOpen);
    ReadNextValue(info, maximum, lineOpen);
    (epd->*f.range).Min = GetValue(info, minimum);
    (epd->*f.range).Max = GetValue(info, maximum);
    break;
  }
  if (lineOpen) SkipLine(info);
}

void FillEpdLogicalInfo(EpdFileInfo* info, EpdInfo* epd) {
  for (;;) {
    while (SkipInvalidString(info)) {
    }
    if (AtEnd(info)) return;
    char marker[kEpdTokenSize] = {};
    const int result = GetSection(info, marker);
    if (result == 0) return;
    if (result == 2) continue;  // a line without a marker
    switch (FindKeyword(info->Sections, marker)) {
      case 1: FillListSection(info, epd); break;
      case 2: FillEditSection(info, epd); break;
      default: SkipLine(info); break;
    }
  }
}

void SetDefaultDevmodeForEpd(EpdFileInfo* info, EpdInfo* epd, LONG number, const char* token) {
  EpdDefaults& d = epd->Defaults;
  if (number == kDefaultPaperChangeMessage) {
    AsciiToUnicode(d.PaperChangeMessage, 6, token);
    return;
  }
  if (number == kDefaultUserInfomationMessage) {
    AsciiToUnicode(d.UserInfomationMessage, 18, token);
    return;
  }
  for (const DefaultField& f : kDefaultFields) {
    if (f.number == number) {
      f.store(d, GetValue(info, token));
      return;
    }
  }
}

void FillEpdDefaultInfo(EpdFileInfo* info, EpdInfo* epd) {
  ReadSectionEntries(info, [&](const char* keyword, bool& lineOpen) {
    const LONG number = FindKeyword(info->Defaults, keyword);
    if (number == 0) return;
    char value[kEpdTokenSize];
    ReadNextValue(info, value, lineOpen);
    SetDefaultDevmodeForEpd(info, epd, number, value);
  });
}

void SetPhysicalInfoForEpd(EpdFileInfo* info, EpdInfo* epd, bool lineOpen) {
  LONG values[9];
  for (LONG& v : values) {
    char token[kEpdTokenSize];
    ReadNextValue(info, token, lineOpen);
    v = GetValue(info, token);
  }
  if (lineOpen) SkipLine(info);
  PhysicalPaper* paper = AppendNode(epd->Physical, info->PhysicalTail);
  if (paper == nullptr) return;
  paper->PaperCode = values[0];
  paper->Width = values[1];
  paper->Length = values[2];
  paper->PrintableWidth1 = values[3];
  paper->PrintableLength1 = values[4];
  paper->PrintableWidth2 = values[5];
  paper->PrintableLength2 = values[6];
  paper->PrintableWidth4 = values[7];
  paper->PrintableLength4 = values[8];
}

void FillEpdPhysicalInfo(EpdFileInfo* info, EpdInfo* epd) {
  ReadSectionEntries(info, [&](const char* keyword, bool& lineOpen) {
    if (FindKeyword(info->Physical, keyword) != 1) return;
    SetPhysicalInfoForEpd(info, epd, lineOpen);
    lineOpen = false;  // the line is consumed
  });
}

namespace {

EpdInfo* FillFromReader(EpdFileInfo* info, DWORD flags) {
  if (info == nullptr) return nullptr;
  auto* epd = static_cast<EpdInfo*>(AllocateGlobalMemory(sizeof(EpdInfo)));
  if (epd == nullptr) {
    DestoryEpdFileInfo(info);
    return nullptr;
  }
  new (epd) EpdInfo{};
  for (LONG label = AnalyzeFile(info); label != 0; label = AnalyzeFile(info)) {
    if (label == EpdLabelModule && (flags & EPD_MODULE)) FillEpdModuleInfo(info, epd);
    else if (label == EpdLabelLogical && (flags & EPD_LOGICAL)) FillEpdLogicalInfo(info, epd);
    else if (label == EpdLabelDefault && (flags & EPD_DEFAULT)) FillEpdDefaultInfo(info, epd);
    else if (label == EpdLabelPhysical && (flags & EPD_PHYSICAL)) FillEpdPhysicalInfo(info, epd);
  }
  DestoryEpdFileInfo(info);
  return epd;
}

}  // namespace

EpdInfo* FillEpdInfo(HANDLE file, DWORD flags) { return FillFromReader(CreateEpdFileInfo(file), flags); }

EpdInfo* FillEpdInfoFromImage(const std::uint8_t* image, std::size_t size, DWORD flags) {
  return FillFromReader(CreateEpdFileInfoFromImage(image, size), flags);
}

EpdInfo* CreateEpdInfo(HANDLE printer, LPCWSTR printerName, DWORD flags) {
  WCHAR path[MAX_PATH] = {};
  if (!GetDescriptionFilePath(printer, path)) return nullptr;
  HANDLE file = OpenTextFile(path);
  if (file == nullptr) return nullptr;
  EpdInfo* epd = FillEpdInfo(file, flags);
  CloseTextFile(file);
  if (epd == nullptr) return nullptr;
  epd->Printer = printer;
  if (printerName != nullptr) CopyPrinterName(epd->PrinterName, printerName);
  return epd;
}

ListItem* DestroyCommonList(ListItem* list) {
  DestroyNodes(list);
  return nullptr;
}

void DestroyEpdInfo(EpdInfo* epd) {
  if (epd == nullptr) return;
  for (const ListField& f : kListFields) epd->*f.list = DestroyCommonList(epd->*f.list);
  DestroyNodes(epd->Physical);
  FreeGlobalMemory(epd);
}

const PhysicalPaper* GetPaperInfo(const EpdInfo* epd, LONG paperCode) {
  if (epd == nullptr) return nullptr;
  for (const PhysicalPaper* p = epd->Physical; p != nullptr; p = p->Next)
    if (static_cast<SHORT>(p->PaperCode) == static_cast<SHORT>(paperCode)) return p;
  return nullptr;
}

const WCHAR* GetEpdModuleName(const EpdInfo* epd, LONG module) {
  if (epd == nullptr) return kEmptyName;
  if (module == EpdDeviceName) return epd->DeviceName;
  if (module >= 2 && module <= 21) return epd->Module[module - 2];
  return kEmptyName;
}

const ListItem* FindListItem(const ListItem* list, LONG value) {
  for (; list != nullptr; list = list->Next)
    if (list->Value == value) return list;
  return nullptr;
}

std::size_t CountListItems(const ListItem* list) {
  std::size_t n = 0;
  for (; list != nullptr; list = list->Next) ++n;
  return n;
}

bool IsPlainFileName(LPCWSTR name) {
  if (name == nullptr || name[0] == 0) return false;
  std::size_t n = 0;
  for (; name[n] != 0; ++n)
    if (name[n] == u'/') return false;
  if (n == 1 && name[0] == u'.') return false;
  if (n == 2 && name[0] == u'.' && name[1] == u'.') return false;
  return true;
}

long PathDirectoryLength(LPCWSTR path) {
  if (path == nullptr) return -1;
  long last = -1;
  for (long i = 0; path[i] != 0; ++i)
    if (path[i] == u'/') last = i + 1;
  return last;
}

}  // namespace qz
