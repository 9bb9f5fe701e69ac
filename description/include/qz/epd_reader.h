// The printer description file reader: reader state, keyword tables and the
// token functions the section readers are built from.
//
// File format: 8-bit ANSI text, lines ending in CR LF; tokens separated by
// spaces or tabs, a token that begins with a double quote extends to the next
// double quote or the line end; "//" and "/x ... */" comments; "#define name
// value" lines outside sections; sections "Module:", "Logical:", "Default:",
// "Physical:" each ending at a line whose first word is "End:".
#pragma once

#include <cstddef>
#include <cstdint>

#include "qz/epd.h"
#include "qz/types.h"

namespace qz {

inline constexpr std::size_t kEpdTokenSize = 64;  // 63 characters and a NUL
// The largest description file read; a larger one is refused.
inline constexpr std::size_t kEpdMaxFileSize = 16u << 20;
// At most this many #define lines are kept (lookups are linear); later ones
// are ignored.
inline constexpr std::size_t kEpdMaxDefines = 4096;

struct KeywordEntry {
  char Name[kEpdTokenSize];
  LONG Number;  // 0 ends a table
};

struct DefineEntry {
  DefineEntry* Next;
  char Name[kEpdTokenSize];
  LONG Value;
};

struct EpdFileInfo {
  DWORD Size;
  char* Text;  // the whole file image
  DWORD Position;
  DefineEntry* Defines;
  DefineEntry* LastDefine;
  DWORD DefineCount;
  char EndMarker[kEpdTokenSize];
  KeywordEntry* Labels;
  KeywordEntry* Modules;
  KeywordEntry* Sections;  // the Logical: markers
  KeywordEntry* Logical;
  KeywordEntry* Defaults;
  KeywordEntry* Physical;
  // Last nodes of the record's lists, by Logical: keyword number, and of its
  // paper list, so that appending stays cheap.
  ListItem* ListTail[31];
  PhysicalPaper* PhysicalTail;
};

// Label numbers, as AnalyzeFile returns them.
inline constexpr LONG EpdLabelModule = 1;
inline constexpr LONG EpdLabelLogical = 2;
inline constexpr LONG EpdLabelDefault = 3;
inline constexpr LONG EpdLabelPhysical = 4;

// Keyword tables: without a buffer, the bytes the table needs (entries and the
// terminating entry); with one, the table is written into it.
std::size_t GetLavelKeyword(KeywordEntry* buffer);
std::size_t GetModuleKeyword(KeywordEntry* buffer);
std::size_t GetSectionKeyword(KeywordEntry* buffer);
std::size_t GetLogicalKeyword(KeywordEntry* buffer);
std::size_t GetDefaultKeyword(KeywordEntry* buffer);
std::size_t GetPhysicalKeyword(KeywordEntry* buffer);
// The number of `token` in `table`, or 0.
LONG FindKeyword(const KeywordEntry* table, const char* token);

// Reader state over an open file, or over a copy of a file image held in
// memory. Null when the file cannot be read or memory is short.
EpdFileInfo* CreateEpdFileInfo(HANDLE file);
EpdFileInfo* CreateEpdFileInfoFromImage(const std::uint8_t* image, std::size_t size);
void DestoryEpdFileInfo(EpdFileInfo* info);

// The next section label's number (1 to 4), or 0 at the end of the file.
LONG AnalyzeFile(EpdFileInfo* info);
// One token into `buffer` (kEpdTokenSize bytes, zero-filled by the caller; a
// longer token is cut at 63 characters and the rest of it skipped). 0: it
// ended at a line end (CR LF consumed); 1: at a separator, a closing quote or
// the end of the file.
int GetParameter(EpdFileInfo* info, char* buffer);
// A Logical: marker ("List::", "Edit::") into `buffer` (kEpdTokenSize bytes).
// 1: a marker was read; 0: "End:" (its line skipped) or the end of the file;
// 2: the line ended without "::" (the line is consumed, nothing read).
int GetSection(EpdFileInfo* info, char* buffer);
LONG GetValue(const EpdFileInfo* info, const char* token);
LONG ConvertValue(const char* token);
void SkipLine(EpdFileInfo* info);
void SkipSpace(EpdFileInfo* info);
void SkipComment(EpdFileInfo* info);
int SkipInvalidString(EpdFileInfo* info);
void CreateDefine(EpdFileInfo* info);

// Section readers (the record side).
void FillEpdModuleInfo(EpdFileInfo* info, EpdInfo* epd);
void FillEpdLogicalInfo(EpdFileInfo* info, EpdInfo* epd);
void FillListSection(EpdFileInfo* info, EpdInfo* epd);
void FillEditSection(EpdFileInfo* info, EpdInfo* epd);
void FillEpdDefaultInfo(EpdFileInfo* info, EpdInfo* epd);
void FillEpdPhysicalInfo(EpdFileInfo* info, EpdInfo* epd);
void SetModuleNameForEpd(EpdInfo* epd, LONG module, const char* fileName);
void SetDefaultDevmodeForEpd(EpdFileInfo* info, EpdInfo* epd, LONG number, const char* token);
void SetPhysicalInfoForEpd(EpdFileInfo* info, EpdInfo* epd, bool lineOpen);

}  // namespace qz
