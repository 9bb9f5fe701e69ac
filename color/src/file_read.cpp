#include "file_read.h"

#include <algorithm>

#include "qz/codepage.h"
#include "qz/win32.h"

namespace qz::color {

std::size_t ReadFileBytes(const std::string& path, std::uint32_t offset, std::span<std::uint8_t> out) {
  const std::u16string name = Utf8ToUtf16(path);
  HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  std::size_t total = 0;
  if (SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER) {
    while (total < out.size()) {
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - total, 0x10000000));
      DWORD got = 0;
      if (!ReadFile(file, out.data() + total, want, &got, nullptr) || got == 0) break;
      total += got;
    }
  }
  CloseHandle(file);
  return total;
}

}  // namespace qz::color
