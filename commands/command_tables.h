// The printer's command templates and the constant value tables behind their
// parameters. The templates are the printer language itself: every byte here is
// what the printer receives before the parameters are filled in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>

#include "qz/types.h"

namespace qz::commands {

// One command template. `Number` is an 8-bit command number kept in a 32-bit
// slot; `Length` counts the template's bytes (no terminating NUL). A table ends
// at the entry without template, whose number is kEndOfTable.
struct CommandEntry {
  std::uint32_t Number;
  std::uint32_t Length;
  const char* Template;
};

inline constexpr std::uint32_t kEndOfTable = 0xFF;

// Command numbers.
enum CommandNumber : std::uint32_t {
  kCmdPaperCode = 0,           // ESC A
  kCmdSource = 1,              // ESC B
  kCmdOrientation = 2,         // ESC C
  kCmdMedia = 3,               // ESC D
  kCmdTonerSave = 4,           // ESC Z
  kCmdWakeUp = 5,              // ESC a
  kCmdCopies = 6,              // ESC E
  kCmdWhitePaper = 7,          // ESC F
  kCmdIdentification = 8,      // ESC V
  kCmdEndDoc = 9,              // ESC G
  kCmdPaperChange = 10,        // ESC Q
  kCmdUserInformation = 11,    // ESC R
  kCmdPageSize = 12,           // ESC S
  kCmdBinding = 13,            // ESC T
  kCmdLayoutArrangement = 14,  // ESC b
  kCmdFormFeed = 15,           // the byte 0x0C
  kCmdDensity = 16,            // ESC H, once per plane
  kCmdBaseColor = 17,          // ESC I
  kCmdColorJ = 18,             // ESC J, always "1"
  kCmdBlackGeneration = 19,    // ESC K
  kCmdSmoothing = 20,          // ESC L
  kCmdColorLevel = 21,         // ESC Y
  kCmdPrintMode = 22,          // ESC O
  kCmdPlaneList = 23,          // ESC U
  kCmdImage = 24,              // ESC P
  kCmdSeparatorSheet = 25,     // ESC h
  kCmdFine = 26,               // ESC i
  kCmdColorDownload = 27,      // ESC W
  kCmdPageFrame = 28,          // ESC c
  kCmdDuplex = 29,             // ESC j
};

// ESC is written as the octal escape \033, which never swallows a following
// digit or letter.
inline constexpr CommandEntry StartDocCommandTable[] = {
    {kCmdIdentification, 8, "\033VQZ7362"},
    {kCmdTonerSave, 3, "\033Z0"},
    {kCmdWakeUp, 3, "\033a0"},
    {kCmdCopies, 5, "\033E000"},
    {kCmdWhitePaper, 3, "\033F0"},
    {kCmdPaperCode, 3, "\033A0"},
    {kCmdPaperChange, 9, "\033Q0,    ,"},
    {kCmdUserInformation, 21, "\033R0,                ,"},
    {kCmdSource, 3, "\033B0"},
    {kCmdOrientation, 3, "\033C0"},
    {kCmdMedia, 3, "\033D0"},
    {kCmdPrintMode, 5, "\033O000"},
    {kCmdPageSize, 16, "\033S0,00000,00000,"},
    {kCmdBinding, 8, "\033T0,000,"},
    {kCmdLayoutArrangement, 3, "\033b0"},
    {kCmdSeparatorSheet, 20, "\033h0,0,0,255,255,255,"},
    {kCmdDuplex, 3, "\033j0"},
    {kEndOfTable, 0, nullptr},
};

// The start of a page sends the same commands as the start of a document.
inline constexpr const CommandEntry* StartPageCommnadTable = StartDocCommandTable;

inline constexpr CommandEntry ColorCommnadTable[] = {
    {kCmdDensity, 20, "\033H000\033H100\033H200\033H300"},
    {kCmdBaseColor, 3, "\033I0"},
    {kCmdColorJ, 3, "\033J0"},
    {kCmdBlackGeneration, 3, "\033K0"},
    {kCmdSmoothing, 3, "\033L0"},
    {kCmdFine, 3, "\033i0"},
    {kCmdColorLevel, 20, "\033Y0,000,000,000,000,"},
    {kEndOfTable, 0, nullptr},
};

inline constexpr CommandEntry DumpCommnadTable[] = {
    {kCmdImage, 28, "\033P0,0,00000,000000,00,00000,"},
    {kEndOfTable, 0, nullptr},
};

inline constexpr CommandEntry EndPageCommnadTable[] = {
    {kCmdPlaneList, 6, "\033U0000"},
    {kCmdFormFeed, 1, "\014"},
    {kEndOfTable, 0, nullptr},
};

inline constexpr CommandEntry EndDocCommnadTable[] = {
    {kCmdEndDoc, 2, "\033G"},
    {kEndOfTable, 0, nullptr},
};

// No end entry: searched by number.
inline constexpr CommandEntry SpecialCommnadTable[] = {
    {kCmdColorDownload, 2, "\033W"},
    {kCmdPageFrame, 18, "\033c0,2,0,1,0,0,0,0,"},
};

// Byte positions of the parameters inside their templates.
namespace pos {
inline constexpr std::size_t Flag = 2;             // the single parameter byte of most commands
inline constexpr std::size_t Text = 4;             // ESC Q and ESC R text
inline constexpr std::size_t PaperChangeLimit = 4;
inline constexpr std::size_t UserInformationLimit = 16;
inline constexpr std::size_t PageWidth = 4;        // ESC S, five digits
inline constexpr std::size_t PageHeight = 10;      // ESC S, five digits
inline constexpr std::size_t BindingAmount = 4;    // ESC T, three digits
inline constexpr std::size_t TagPaperSource = 4;   // ESC h
inline constexpr std::size_t DensityPlane[4] = {3, 8, 13, 18};  // ESC H, two digits each
inline constexpr std::size_t ImageKind = 4;        // ESC P
inline constexpr std::size_t ImageLine = 6;        // five digits
inline constexpr std::size_t ImageUnitSize = 12;   // six digits
inline constexpr std::size_t ImageUnitCount = 19;  // two digits
inline constexpr std::size_t ImageDataLength = 22; // five digits
inline constexpr std::size_t FrameLine = 6;        // ESC c
}  // namespace pos

// PrintPaper code -> the byte of ESC "A"; any other code keeps '0'.
struct PaperCode {
  int PrintPaper;
  BYTE Byte;
};
inline constexpr PaperCode kPaperCodes[] = {
    {1, '6'},  {4, '1'},  {5, '4'},  {7, '7'},  {8, '2'},  {9, '5'},     {12, '3'},
    {13, '8'}, {20, '?'}, {27, '>'}, {43, '<'}, {256, 0xFF}, {280, ':'},
};

// Print mode -> the values added to bytes 2 to 4 of ESC "O"; any other mode
// (0 among them) takes kOtherPrintModeDigits.
struct PrintModeDigits {
  std::uint8_t Digit[3];
};
struct PrintModeEntry {
  int PrintMode;
  PrintModeDigits Digits;
};
inline constexpr PrintModeEntry kPrintModeDigits[] = {
    {1, {{0, 1, 1}}},  {2, {{1, 2, 0}}},  {3, {{0, 2, 1}}},  {4, {{1, 4, 0}}},  {5, {{0, 4, 2}}},
    {8, {{2, 0, 1}}},  {26, {{2, 0, 1}}}, {10, {{2, 0, 2}}}, {12, {{2, 0, 2}}},
};
inline constexpr PrintModeDigits kOtherPrintModeDigits = {{1, 1, 0}};

// A setting value -> the digit a command carries for it; values not listed
// keep the template's '0'.
struct DigitMap {
  int Value;
  std::uint8_t Digit;
};
// dmDefaultSource (ESC B) and TagPaperSource (ESC h): the printer numbers its
// trays differently from the source codes.
inline constexpr DigitMap kSourceDigits[] = {{1, 1}, {2, 3}, {3, 2}};
// TagPaper (ESC h).
inline constexpr DigitMap kTagPaperDigits[] = {{2, 1}, {3, 2}, {4, 3}};
// ColorMode (ESC I) for the built-in modes.
inline constexpr DigitMap kColorModeBaseDigits[] = {{1, 0}, {2, 2}, {3, 3}, {4, 1}};
// BaseColor of the adjustment record (ESC I) in the other modes.
inline constexpr DigitMap kBaseColorDigits[] = {{2, 2}, {3, 3}, {4, 1}};

// ESC "T": Binding -> direction digits for a binding value v >= 0 and v < 0;
// v < 0 is sent as the amount -v except for the bindings not listed.
struct BindingEntry {
  int Binding;
  std::uint8_t NonNegative;
  std::uint8_t Negative;
};
inline constexpr BindingEntry kBindingDigits[] = {{1, 0, 2}, {2, 2, 0}, {3, 3, 1}, {4, 1, 3}};

// ESC "Y": ColorLevel -> the values added to bytes 2, 4, 5 and 6.
struct ColorLevelEntry {
  int ColorLevel;
  std::uint8_t Digit[4];
};
inline constexpr ColorLevelEntry kColorLevelDigits[] = {{4, {1, 0, 0, 1}}, {5, {1, 2, 5, 5}}};
inline constexpr std::size_t kColorLevelPos[4] = {2, 4, 5, 6};

// Compile-time checks of the tables: every length matches its template, every
// table but the special one ends with its end entry.
namespace detail {
constexpr bool LengthsMatch(const CommandEntry* table, std::size_t count, bool ended) {
  for (std::size_t i = 0; i < count; ++i) {
    const CommandEntry& e = table[i];
    if (e.Template == nullptr) return ended && e.Number == kEndOfTable && e.Length == 0 && i + 1 == count;
    if (std::char_traits<char>::length(e.Template) != e.Length) return false;
  }
  return !ended;
}
constexpr std::uint32_t TotalLength(const CommandEntry* table) {
  std::uint32_t n = 0;
  for (; table->Template != nullptr; ++table) n += table->Length;
  return n;
}
static_assert(LengthsMatch(StartDocCommandTable, std::size(StartDocCommandTable), true));
static_assert(LengthsMatch(ColorCommnadTable, std::size(ColorCommnadTable), true));
static_assert(LengthsMatch(DumpCommnadTable, std::size(DumpCommnadTable), true));
static_assert(LengthsMatch(EndPageCommnadTable, std::size(EndPageCommnadTable), true));
static_assert(LengthsMatch(EndDocCommnadTable, std::size(EndDocCommnadTable), true));
static_assert(LengthsMatch(SpecialCommnadTable, std::size(SpecialCommnadTable), false));
static_assert(TotalLength(StartDocCommandTable) + TotalLength(ColorCommnadTable) == 174);
static_assert(TotalLength(DumpCommnadTable) == 28);
static_assert(TotalLength(EndPageCommnadTable) == 7);
}  // namespace detail

}  // namespace qz::commands
