// What the window system's tests share: the test resource module and a log
// of the messages dialog procedures receive.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "qz/codepage.h"
#include "qz/propsheet.h"
#include "qz/user.h"
#include "qz/user_session.h"
#include "qz/win32.h"

namespace qz::user::testing {

inline HINSTANCE TestModule() {
  static HINSTANCE module = LoadLibraryW(qz::Utf8ToUtf16(QZ_TEST_MODULE).c_str());
  return module;
}

// Lines written by dialog procedures on the UI thread, read by the test.
class Log {
 public:
  void Add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.swap(lines_);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

inline std::string CommandLine(WPARAM wParam) {
  return "command " + std::to_string(LOWORD(wParam)) + " " + std::to_string(HIWORD(wParam));
}

inline std::string Text(HWND hwnd) {
  char16_t buf[256];
  GetWindowTextW(hwnd, buf, 256);
  return qz::Utf16ToUtf8(buf);
}

}  // namespace qz::user::testing
