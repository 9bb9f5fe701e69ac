// Text conversion. The platform's "ANSI code page" is Windows-1252 (code page
// 1252); the command line and files of the Linux tools are UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qz {

inline constexpr unsigned kAnsiCodePage = 1252;

// One Windows-1252 byte as a UTF-16 unit (the five unassigned bytes map to
// themselves, as the platform's table does).
char16_t Cp1252ToUtf16(unsigned char c);
// One UTF-16 unit as a Windows-1252 byte, or -1 when the code page lacks it.
int Utf16ToCp1252(char16_t c);

std::u16string AnsiToUtf16(std::string_view text);
// Units the code page lacks become '?'.
std::string Utf16ToAnsi(std::u16string_view text);

std::u16string Utf8ToUtf16(std::string_view text);  // invalid sequences become U+FFFD
std::string Utf16ToUtf8(std::u16string_view text);

// Length of a NUL-terminated UTF-16 text in a field of at most `cap` units.
std::size_t Text16Length(const char16_t* text, std::size_t cap);
// Copies `text` into a fixed field of `cap` units, cut to cap-1 units and
// NUL-terminated; the rest of the field is zero-filled.
void CopyText16(char16_t* field, std::size_t cap, std::u16string_view text);

}  // namespace qz
