// Byte layouts of the printer's commands: every command is ESC, a letter and a
// fixed number of parameter bytes. Each layout lists its parts from byte 0 to
// its end; the parts are checked at compile time to follow each other without
// gaps or overlaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qz::decoder::layout {

inline constexpr std::uint8_t kEsc = 0x1B;
inline constexpr std::uint8_t kFormFeed = 0x0C;

enum class Part : std::uint8_t {
  kHead,     // ESC and the command letter
  kLiteral,  // fixed bytes (`text`)
  kDigits,   // a decimal number, one ASCII digit a byte (`text` is the field name)
  kText,     // 8-bit text (`text` is the field name)
  kByte,     // one byte taken as it is
};

struct Segment {
  Part part;
  std::uint8_t offset;
  std::uint8_t size;
  const char* text;
};

struct Layout {
  std::uint8_t letter;
  const char* name;
  std::uint8_t length;        // bytes of the command itself
  std::size_t payload;        // fixed bytes that follow it (the colour table)
  std::span<const Segment> segments;
};

constexpr std::size_t Length(const char* s) {
  std::size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

constexpr bool Contiguous(const Layout& l) {
  std::size_t at = 0;
  for (const Segment& s : l.segments) {
    if (s.offset != at || s.size == 0) return false;
    if (s.part == Part::kHead && (s.offset != 0 || s.size != 2)) return false;
    if (s.part == Part::kLiteral && Length(s.text) != s.size) return false;
    at += s.size;
  }
  return at == l.length;
}

using P = Part;
constexpr Segment H = {P::kHead, 0, 2, ""};
// A one-digit command: ESC, letter, digit.
constexpr Segment kOn[] = {H, {P::kDigits, 2, 1, "on"}};
constexpr Segment kValue[] = {H, {P::kDigits, 2, 1, "value"}};

constexpr Segment kIdentification[] = {H, {P::kText, 2, 6, "model"}};
constexpr Segment kCopies[] = {H, {P::kDigits, 2, 3, "copies"}};
constexpr Segment kPaper[] = {H, {P::kByte, 2, 1, "code"}};
constexpr Segment kPaperChange[] = {
    H, {P::kDigits, 2, 1, "on"}, {P::kLiteral, 3, 1, ","}, {P::kText, 4, 4, "message"}, {P::kLiteral, 8, 1, ","}};
constexpr Segment kUserInformation[] = {
    H, {P::kDigits, 2, 1, "on"}, {P::kLiteral, 3, 1, ","}, {P::kText, 4, 16, "message"}, {P::kLiteral, 20, 1, ","}};
constexpr Segment kSource[] = {H, {P::kDigits, 2, 1, "source"}};
constexpr Segment kOrientation[] = {H, {P::kDigits, 2, 1, "landscape"}};
constexpr Segment kMedia[] = {H, {P::kDigits, 2, 1, "media"}};
constexpr Segment kPrintMode[] = {H, {P::kText, 2, 3, "digits"}};
constexpr Segment kPageSize[] = {H,
                                 {P::kDigits, 2, 1, "layout"},
                                 {P::kLiteral, 3, 1, ","},
                                 {P::kDigits, 4, 5, "width"},
                                 {P::kLiteral, 9, 1, ","},
                                 {P::kDigits, 10, 5, "height"},
                                 {P::kLiteral, 15, 1, ","}};
constexpr Segment kBinding[] = {
    H, {P::kDigits, 2, 1, "direction"}, {P::kLiteral, 3, 1, ","}, {P::kDigits, 4, 3, "amount"}, {P::kLiteral, 7, 1, ","}};
constexpr Segment kArrangement[] = {H, {P::kDigits, 2, 1, "arrangement"}};
constexpr Segment kSeparatorSheet[] = {H,
                                       {P::kDigits, 2, 1, "paper"},
                                       {P::kLiteral, 3, 1, ","},
                                       {P::kDigits, 4, 1, "source"},
                                       {P::kLiteral, 5, 1, ","},
                                       {P::kDigits, 6, 1, "value3"},
                                       {P::kLiteral, 7, 1, ","},
                                       {P::kDigits, 8, 3, "value4"},
                                       {P::kLiteral, 11, 1, ","},
                                       {P::kDigits, 12, 3, "value5"},
                                       {P::kLiteral, 15, 1, ","},
                                       {P::kDigits, 16, 3, "value6"},
                                       {P::kLiteral, 19, 1, ","}};
constexpr Segment kDensity[] = {H, {P::kDigits, 2, 1, "plane"}, {P::kDigits, 3, 2, "level"}};
constexpr Segment kBaseColour[] = {H, {P::kDigits, 2, 1, "base"}};
constexpr Segment kColourLevel[] = {H,
                                    {P::kDigits, 2, 1, "value1"},
                                    {P::kLiteral, 3, 1, ","},
                                    {P::kDigits, 4, 3, "value2"},
                                    {P::kLiteral, 7, 1, ","},
                                    {P::kDigits, 8, 3, "value3"},
                                    {P::kLiteral, 11, 1, ","},
                                    {P::kDigits, 12, 3, "value4"},
                                    {P::kLiteral, 15, 1, ","},
                                    {P::kDigits, 16, 3, "value5"},
                                    {P::kLiteral, 19, 1, ","}};
constexpr Segment kImage[] = {H,
                              {P::kDigits, 2, 1, "compression"},
                              {P::kLiteral, 3, 1, ","},
                              {P::kDigits, 4, 1, "plane"},
                              {P::kLiteral, 5, 1, ","},
                              {P::kDigits, 6, 5, "line"},
                              {P::kLiteral, 11, 1, ","},
                              {P::kDigits, 12, 6, "unit_size"},
                              {P::kLiteral, 18, 1, ","},
                              {P::kDigits, 19, 2, "unit_count"},
                              {P::kLiteral, 21, 1, ","},
                              {P::kDigits, 22, 5, "length"},
                              {P::kLiteral, 27, 1, ","}};
constexpr Segment kPlaneList[] = {H,
                                  {P::kDigits, 2, 1, "black"},
                                  {P::kDigits, 3, 1, "cyan"},
                                  {P::kDigits, 4, 1, "magenta"},
                                  {P::kDigits, 5, 1, "yellow"}};
constexpr Segment kHeadOnly[] = {H};
constexpr Segment kPageFrame[] = {H,
                                  {P::kDigits, 2, 1, "resolution"},
                                  {P::kLiteral, 3, 1, ","},
                                  {P::kDigits, 4, 1, "value2"},
                                  {P::kLiteral, 5, 1, ","},
                                  {P::kDigits, 6, 1, "frame"},
                                  {P::kLiteral, 7, 1, ","},
                                  {P::kDigits, 8, 1, "value4"},
                                  {P::kLiteral, 9, 1, ","},
                                  {P::kDigits, 10, 1, "value5"},
                                  {P::kLiteral, 11, 1, ","},
                                  {P::kDigits, 12, 1, "value6"},
                                  {P::kLiteral, 13, 1, ","},
                                  {P::kDigits, 14, 1, "value7"},
                                  {P::kLiteral, 15, 1, ","},
                                  {P::kDigits, 16, 1, "value8"},
                                  {P::kLiteral, 17, 1, ","}};

// The colour-correction table that follows ESC "W".
inline constexpr std::size_t kColourTableBytes = 14739;

inline constexpr Layout kLayouts[] = {
    {'V', "Identification", 8, 0, kIdentification},
    {'Z', "TonerSave", 3, 0, kOn},
    {'a', "WakeUp", 3, 0, kOn},
    {'E', "Copies", 5, 0, kCopies},
    {'F', "WhitePaper", 3, 0, kOn},
    {'A', "Paper", 3, 0, kPaper},
    {'Q', "PaperChange", 9, 0, kPaperChange},
    {'R', "UserInformation", 21, 0, kUserInformation},
    {'B', "Source", 3, 0, kSource},
    {'C', "Orientation", 3, 0, kOrientation},
    {'D', "Media", 3, 0, kMedia},
    {'O', "PrintMode", 5, 0, kPrintMode},
    {'S', "PageSize", 16, 0, kPageSize},
    {'T', "Binding", 8, 0, kBinding},
    {'b', "LayoutArrangement", 3, 0, kArrangement},
    {'h', "SeparatorSheet", 20, 0, kSeparatorSheet},
    {'j', "Duplex", 3, 0, kOn},
    {'H', "Density", 5, 0, kDensity},
    {'I', "BaseColour", 3, 0, kBaseColour},
    {'J', "ColourJ", 3, 0, kValue},
    {'K', "BlackGeneration", 3, 0, kValue},
    {'L', "Smoothing", 3, 0, kValue},
    {'i', "Fine", 3, 0, kOn},
    {'Y', "ColourLevel", 20, 0, kColourLevel},
    {'P', "Image", 28, 0, kImage},
    {'U', "PlaneList", 6, 0, kPlaneList},
    {'G', "EndOfDocument", 2, 0, kHeadOnly},
    {'W', "ColourTable", 2, kColourTableBytes, kHeadOnly},
    {'c', "PageFrame", 18, 0, kPageFrame},
};

constexpr bool AllContiguous() {
  for (const Layout& l : kLayouts) {
    if (!Contiguous(l)) return false;
  }
  return true;
}
static_assert(AllContiguous(), "a command layout has a gap or an overlap");

constexpr bool LettersUnique() {
  for (std::size_t i = 0; i < std::size(kLayouts); ++i) {
    for (std::size_t j = i + 1; j < std::size(kLayouts); ++j) {
      if (kLayouts[i].letter == kLayouts[j].letter) return false;
    }
  }
  return true;
}
static_assert(LettersUnique());

constexpr const Layout* Find(std::uint8_t letter) {
  for (const Layout& l : kLayouts) {
    if (l.letter == letter) return &l;
  }
  return nullptr;
}

}  // namespace qz::decoder::layout
