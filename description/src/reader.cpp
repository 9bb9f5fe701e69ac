// The description file reader: reader state, keyword tables, tokens, comments,
// #define lines and the top-level scan. Every read goes through At(), which
// answers -1 (a character that matches nothing) at and past the end of the
// image, so look-ahead never leaves the buffer.
#include <cstring>
#include <new>

#include "qz/epd_platform.h"
#include "qz/epd_reader.h"

namespace qz {
namespace {

struct KeywordSpec {
  const char* name;
  LONG number;
};

constexpr KeywordSpec kLabels[] = {{"Module:", 1}, {"Logical:", 2}, {"Default:", 3}, {"Physical:", 4}};

constexpr KeywordSpec kModules[] = {
    {"DeviceName", 1},          {"GrafixDriver", 2},        {"InterfaceDriver", 3},
    {"UserModePrinterDriver", 4}, {"HelpModule", 5},        {"RenderingModule", 6},
    {"ResourceModule", 7},      {"CommandModule", 8},       {"RegistStampModule", 9},
    {"RegistColorModule", 10},  {"GammaTableModule", 11},   {"ColorLutModule", 12},
    {"16MPreviewBitmap01", 13}, {"16MPreviewBitmap02", 14}, {"16MPreviewBitmap03", 15},
    {"16MPreviewBitmap04", 16}, {"256PreviewBitmap01", 17}, {"256PreviewBitmap02", 18},
    {"256PreviewBitmap03", 19}, {"256PreviewBitmap04", 20}, {"ColorBalance", 21}};

constexpr KeywordSpec kSections[] = {{"List::", 1}, {"Edit::", 2}};

constexpr KeywordSpec kLogical[] = {
    {"PaperSize", 1},   {"PrintPaper", 2},     {"PrintSource", 3}, {"PaperMedia", 4},  {"Copies", 5},
    {"WidthMm", 6},     {"LengthMm", 7},       {"WidthInch", 8},   {"LengthInch", 9},  {"Layout", 10},
    {"LineType", 11},   {"Binding", 12},       {"Preview", 13},    {"BaseColor", 14},  {"Lightness", 15},
    {"Satruration", 16}, {"Contrast", 17},     {"Red", 18},        {"Green", 19},      {"Blue", 20},
    {"Black", 21},      {"Cyan", 22},          {"Magenta", 23},    {"Yellow", 24},     {"FontSize", 25},
    {"Density", 26},    {"Angle", 27},         {"StampStyle", 28}, {"StampPosition", 29}, {"StampColor", 30}};

constexpr KeywordSpec kDefaults[] = {
    {"Orientation", 1},           {"PaperSize", 2},            {"Color", 3},
    {"Copies", 4},                {"PaperWidth", 5},           {"PaperLength", 6},
    {"Resolution", 7},            {"Duplex", 8},               {"Source", 9},
    {"PrintPaper", 10},           {"PaperMedia", 11},          {"SizeUnit", 12},
    {"CustomPaperWidthMm", 13},   {"CustomPaperLengthMm", 14}, {"CustomPaperWidthInch", 15},
    {"CustomPaperLengthInch", 16}, {"Layout", 17},             {"Layout2Order", 18},
    {"Layout4Order", 19},         {"LayoutFrame", 20},         {"Binding", 21},
    {"BindingValue", 22},         {"ColorMode", 23},           {"CustomColorMode", 24},
    {"ColorLevel", 25},           {"BGUCR", 26},               {"Stamp", 27},
    {"StampText", 28},            {"Smoothing", 29},           {"TonerSave", 30},
    {"WhitePaper", 31},           {"WakeUp", 32},              {"EMFSpool", 33},
    {"SpecialText", 34},          {"TagPaper", 35},            {"TagPaperSource", 36},
    {"PaperChange", 37},          {"PaperChangeMessage", 38},  {"UserInfomation", 39},
    {"UserInfomationMessage", 40}, {"DuplexUnit", 41},         {"Fine", 42},
    {"Compress", 43}};

constexpr KeywordSpec kPhysical[] = {{"PaperSize", 1}};

template <std::size_t N>
std::size_t FillKeywordTable(const KeywordSpec (&specs)[N], KeywordEntry* buffer) {
  if (buffer != nullptr) {
    for (std::size_t i = 0; i < N; ++i) {
      std::memset(buffer[i].Name, 0, sizeof buffer[i].Name);
      std::strncpy(buffer[i].Name, specs[i].name, kEpdTokenSize - 1);
      buffer[i].Number = specs[i].number;
    }
    std::memset(&buffer[N], 0, sizeof buffer[N]);
  }
  return (N + 1) * sizeof(KeywordEntry);
}

KeywordEntry* MakeTable(std::size_t (*get)(KeywordEntry*)) {
  auto* table = static_cast<KeywordEntry*>(AllocateGlobalMemory(get(nullptr)));
  if (table != nullptr) get(table);
  return table;
}

int At(const EpdFileInfo* info, DWORD position) {
  return position < info->Size ? static_cast<unsigned char>(info->Text[position]) : -1;
}

bool AtEnd(const EpdFileInfo* info) { return info->Position >= info->Size; }

// Builds the state around a file image already in `text` (taken over).
EpdFileInfo* MakeFileInfo(char* text, DWORD size) {
  auto* info = static_cast<EpdFileInfo*>(AllocateGlobalMemory(sizeof(EpdFileInfo)));
  if (info == nullptr) {
    FreeGlobalMemory(text);
    return nullptr;
  }
  new (info) EpdFileInfo{};
  info->Size = size;
  info->Text = text;
  std::strncpy(info->EndMarker, "End:", kEpdTokenSize - 1);
  info->Labels = MakeTable(GetLavelKeyword);
  info->Modules = MakeTable(GetModuleKeyword);
  info->Sections = MakeTable(GetSectionKeyword);
  info->Logical = MakeTable(GetLogicalKeyword);
  info->Defaults = MakeTable(GetDefaultKeyword);
  info->Physical = MakeTable(GetPhysicalKeyword);
  if (!info->Labels || !info->Modules || !info->Sections || !info->Logical || !info->Defaults || !info->Physical) {
    DestoryEpdFileInfo(info);
    return nullptr;
  }
  return info;
}

}  // namespace

std::size_t GetLavelKeyword(KeywordEntry* buffer) { return FillKeywordTable(kLabels, buffer); }
std::size_t GetModuleKeyword(KeywordEntry* buffer) { return FillKeywordTable(kModules, buffer); }
std::size_t GetSectionKeyword(KeywordEntry* buffer) { return FillKeywordTable(kSections, buffer); }
std::size_t GetLogicalKeyword(KeywordEntry* buffer) { return FillKeywordTable(kLogical, buffer); }
std::size_t GetDefaultKeyword(KeywordEntry* buffer) { return FillKeywordTable(kDefaults, buffer); }
std::size_t GetPhysicalKeyword(KeywordEntry* buffer) { return FillKeywordTable(kPhysical, buffer); }

LONG FindKeyword(const KeywordEntry* table, const char* token) {
  if (table == nullptr || token == nullptr) return 0;
  for (; table->Number != 0; ++table)
    if (std::strcmp(table->Name, token) == 0) return table->Number;
  return 0;
}

EpdFileInfo* CreateEpdFileInfo(HANDLE file) {
  const LONG size = GetTextFileSize(file);
  if (size < 0 || static_cast<std::size_t>(size) > kEpdMaxFileSize) return nullptr;
  auto* text = static_cast<char*>(AllocateGlobalMemory(static_cast<std::size_t>(size) + 1));
  if (text == nullptr) return nullptr;
  if (size > 0 && !ReadTextFile(file, text, static_cast<DWORD>(size))) {
    FreeGlobalMemory(text);
    return nullptr;
  }
  return MakeFileInfo(text, static_cast<DWORD>(size));
}

EpdFileInfo* CreateEpdFileInfoFromImage(const std::uint8_t* image, std::size_t size) {
  if ((image == nullptr && size != 0) || size > kEpdMaxFileSize) return nullptr;
  auto* text = static_cast<char*>(AllocateGlobalMemory(size + 1));
  if (text == nullptr) return nullptr;
  if (size != 0) std::memcpy(text, image, size);
  return MakeFileInfo(text, static_cast<DWORD>(size));
}

void DestoryEpdFileInfo(EpdFileInfo* info) {
  if (info == nullptr) return;
  FreeGlobalMemory(info->Text);
  FreeGlobalMemory(info->Labels);
  FreeGlobalMemory(info->Modules);
  FreeGlobalMemory(info->Sections);
  FreeGlobalMemory(info->Logical);
  FreeGlobalMemory(info->Defaults);
  FreeGlobalMemory(info->Physical);
  for (DefineEntry* d = info->Defines; d != nullptr;) {
    DefineEntry* next = d->Next;
    FreeGlobalMemory(d);
    d = next;
  }
  FreeGlobalMemory(info);
}

void SkipLine(EpdFileInfo* info) {
  while (!AtEnd(info)) {
    if (At(info, info->Position) == '\r' && At(info, info->Position + 1) == '\n') {
      info->Position += 2;
      return;
    }
    ++info->Position;
  }
}

void SkipSpace(EpdFileInfo* info) {
  while (At(info, info->Position) == ' ' || At(info, info->Position) == '\t') ++info->Position;
}

void SkipComment(EpdFileInfo* info) {
  if (At(info, info->Position) != '/') return;
  if (At(info, info->Position + 1) == '/') {
    SkipLine(info);
    return;
  }
  // A block comment: the character after the opening '/' is not examined.
  info->Position = info->Position + 2 < info->Size ? info->Position + 2 : info->Size;
  while (!AtEnd(info)) {
    if (At(info, info->Position) == '*' && At(info, info->Position + 1) == '/') {
      info->Position += 2;
      return;
    }
    ++info->Position;
  }
}

int SkipInvalidString(EpdFileInfo* info) {
  switch (At(info, info->Position)) {
    case '/': SkipComment(info); return 1;
    case ' ': SkipSpace(info); return 1;
    case '\r': SkipLine(info); return 1;
    default: return 0;
  }
}

int GetParameter(EpdFileInfo* info, char* buffer) {
  bool quoted = false;
  if (At(info, info->Position) == '"') {
    quoted = true;
    ++info->Position;
  }
  std::size_t length = 0;
  while (!AtEnd(info)) {
    const int c = At(info, info->Position);
    if (quoted ? c == '"' : (c == ' ' || c == '\t')) {
      if (quoted) ++info->Position;
      return 1;
    }
    if (c == '\r' && At(info, info->Position + 1) == '\n') {
      info->Position += 2;
      return 0;
    }
    // Tokens are at most 63 characters; the rest of a longer one is passed over.
    if (length < kEpdTokenSize - 1) buffer[length++] = static_cast<char>(c);
    ++info->Position;
  }
  return 1;
}

int GetSection(EpdFileInfo* info, char* buffer) {
  std::size_t length = 0;
  int previous = -1;
  while (!AtEnd(info)) {
    const int c = At(info, info->Position);
    // A line without "::" ends here rather than running on into the next one.
    if (c == '\r' && At(info, info->Position + 1) == '\n') {
      info->Position += 2;
      return 2;
    }
    ++info->Position;
    if (length < kEpdTokenSize - 1) {
      buffer[length++] = static_cast<char>(c);
      buffer[length] = 0;
    }
    if (length == 4 && std::strcmp(buffer, info->EndMarker) == 0) {
      SkipLine(info);
      return 0;
    }
    if (c == ':' && previous == ':') return 1;
    previous = c;
  }
  return 0;
}

LONG ConvertValue(const char* token) {
  // Digits in order; the last sign character wins; anything else is ignored.
  // Arithmetic is modulo 2^32 so that an over-long number cannot overflow.
  std::uint32_t value = 0;
  bool negative = false;
  for (const char* p = token; *p != 0; ++p) {
    if (*p >= '0' && *p <= '9') value = value * 10u + static_cast<std::uint32_t>(*p - '0');
    else if (*p == '-') negative = true;
    else if (*p == '+') negative = false;
  }
  return static_cast<LONG>(negative ? 0u - value : value);
}

LONG GetValue(const EpdFileInfo* info, const char* token) {
  const char first = token[0];
  if (first == '+' || first == '-' || (first >= '0' && first <= '9')) return ConvertValue(token);
  for (const DefineEntry* d = info->Defines; d != nullptr; d = d->Next)
    if (std::strcmp(d->Name, token) == 0) return d->Value;
  return -1;
}

void CreateDefine(EpdFileInfo* info) {
  char word[kEpdTokenSize] = {};
  int result = GetParameter(info, word);
  if (std::strcmp(word, "#define") != 0) {
    if (result == 1) SkipLine(info);
    return;
  }
  // "#define" alone on its line defines nothing (the next line is not taken
  // as its name).
  if (result == 0) return;
  if (info->DefineCount >= kEpdMaxDefines) {
    SkipLine(info);
    return;
  }
  SkipSpace(info);
  auto* entry = static_cast<DefineEntry*>(AllocateGlobalMemory(sizeof(DefineEntry)));
  if (entry == nullptr) {
    SkipLine(info);
    return;
  }
  new (entry) DefineEntry{};
  if (info->LastDefine != nullptr) info->LastDefine->Next = entry;
  else info->Defines = entry;
  info->LastDefine = entry;
  ++info->DefineCount;
  result = GetParameter(info, entry->Name);
  char value[kEpdTokenSize] = {};
  if (result == 1) {
    SkipSpace(info);
    if (GetParameter(info, value) == 1) SkipLine(info);
  }
  entry->Value = ConvertValue(value);
}

LONG AnalyzeFile(EpdFileInfo* info) {
  while (!AtEnd(info)) {
    if (SkipInvalidString(info)) continue;
    if (At(info, info->Position) == '#') {
      CreateDefine(info);
      continue;
    }
    char token[kEpdTokenSize] = {};
    if (GetParameter(info, token) == 1) SkipLine(info);
    if (const LONG label = FindKeyword(info->Labels, token); label != 0) return label;
  }
  return 0;
}

}  // namespace qz
