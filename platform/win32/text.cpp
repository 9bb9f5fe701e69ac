// Code page conversion (1252 through the platform table, and UTF-8) and the
// thread's last error.
#include <string>
#include <string_view>

#include "qz/codepage.h"
#include "qz/win32.h"

namespace {

thread_local DWORD tLastError = ERROR_SUCCESS;

bool IsAnsi(UINT codePage) { return codePage == CP_ACP || codePage == qz::kAnsiCodePage; }

}  // namespace

DWORD GetLastError() { return tLastError; }
void SetLastError(DWORD errorCode) { tLastError = errorCode; }
UINT GetACP() { return qz::kAnsiCodePage; }

int MultiByteToWideChar(UINT codePage, DWORD /*flags*/, LPCSTR multiByte, int multiByteCount, LPWSTR wide,
                        int wideCount) {
  if (multiByte == nullptr || multiByteCount == 0 || multiByteCount < -1 || wideCount < 0 ||
      (wide == nullptr && wideCount != 0) || !(IsAnsi(codePage) || codePage == CP_UTF8)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string_view in = multiByteCount == -1
                            ? std::string_view(multiByte, std::char_traits<char>::length(multiByte) + 1)
                            : std::string_view(multiByte, static_cast<std::size_t>(multiByteCount));
  const std::u16string out = IsAnsi(codePage) ? qz::AnsiToUtf16(in) : qz::Utf8ToUtf16(in);
  if (wideCount == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<std::size_t>(wideCount)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  out.copy(wide, out.size());
  return static_cast<int>(out.size());
}

int WideCharToMultiByte(UINT codePage, DWORD /*flags*/, LPCWSTR wide, int wideCount, LPSTR multiByte,
                        int multiByteCount, LPCSTR defaultChar, BOOL* usedDefaultChar) {
  if (wide == nullptr || wideCount == 0 || wideCount < -1 || multiByteCount < 0 ||
      (multiByte == nullptr && multiByteCount != 0) || !(IsAnsi(codePage) || codePage == CP_UTF8)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string_view in = wideCount == -1
                               ? std::u16string_view(wide, std::char_traits<char16_t>::length(wide) + 1)
                               : std::u16string_view(wide, static_cast<std::size_t>(wideCount));
  std::string out;
  bool usedDefault = false;
  if (IsAnsi(codePage)) {
    const char fallback = (defaultChar != nullptr && defaultChar[0] != 0) ? defaultChar[0] : '?';
    out.reserve(in.size());
    for (char16_t c : in) {
      const int b = qz::Utf16ToCp1252(c);
      if (b < 0) usedDefault = true;
      out.push_back(b < 0 ? fallback : static_cast<char>(b));
    }
  } else {
    out = qz::Utf16ToUtf8(in);
  }
  if (usedDefaultChar != nullptr) *usedDefaultChar = usedDefault ? TRUE : FALSE;
  if (multiByteCount == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<std::size_t>(multiByteCount)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  out.copy(multiByte, out.size());
  return static_cast<int>(out.size());
}
