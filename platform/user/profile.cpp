// The WIN.INI profile over one text file. The file is small; every call reads
// it whole, and a write replaces it through a temporary file and a rename.
#include "qz/profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>
#include <vector>

#include "qz/codepage.h"

namespace {

// One process writes the file at a time.
std::mutex ProfileLock;


bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::vector<std::string> ReadLines() {
  std::vector<std::string> lines;
  std::ifstream in(qz::user::ProfilePath());
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The section name of a "[name]" line, or false.
bool SectionOf(std::string_view line, std::string_view* name) {
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
  *name = Trim(line.substr(1, line.size() - 2));
  return true;
}

// The key and value of a "key=value" line, or false.
bool KeyOf(std::string_view line, std::string_view* key, std::string_view* value) {
  const std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  *key = Trim(line.substr(0, eq));
  *value = Trim(line.substr(eq + 1));
  return true;
}

bool Lookup(const std::string& app, const std::string& key, std::string* value) {
  bool inSection = false;
  for (const std::string& line : ReadLines()) {
    std::string_view name, k, v;
    if (SectionOf(line, &name)) {
      inSection = SameName(name, app);
    } else if (inSection && KeyOf(line, &k, &v) && SameName(k, key)) {
      *value = std::string(v);
      return true;
    }
  }
  return false;
}

bool MakeDirectories(const std::string& path) {
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      const std::string part = path.substr(0, i);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

bool WriteLines(const std::vector<std::string>& lines) {
  const std::string path = qz::user::ProfilePath();
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash))) return false;
  const std::string temp = path + ".tmp." + std::to_string(getpid());
  {
    std::ofstream out(temp, std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
    out.flush();
    if (!out) {
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

std::string ToUtf8(LPCWSTR text) {
  if (text == nullptr) return {};
  return qz::Utf16ToUtf8(std::u16string_view(text));
}

// Names and values stay on one line and keep the file's structure.
bool FitsOneLine(const std::string& text) {
  return text.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

namespace qz::user {

std::string ProfilePath() {
  const char* home = std::getenv("QZ_HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/win.ini";
  const char* user = std::getenv("HOME");
  return std::string(user != nullptr ? user : ".") + "/.config/qz7362/win.ini";
}

}  // namespace qz::user

UINT GetProfileIntW(LPCWSTR appName, LPCWSTR keyName, INT defaultValue) {
  if (appName == nullptr || keyName == nullptr) return static_cast<UINT>(defaultValue);
  std::lock_guard lock(ProfileLock);
  std::string value;
  if (!Lookup(ToUtf8(appName), ToUtf8(keyName), &value)) return static_cast<UINT>(defaultValue);
  std::size_t i = 0;
  bool negative = false;
  if (i < value.size() && value[i] == '-') {
    negative = true;
    ++i;
  }
  if (i >= value.size() || value[i] < '0' || value[i] > '9') return static_cast<UINT>(defaultValue);
  UINT n = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) n = n * 10 + static_cast<UINT>(value[i] - '0');
  return negative ? 0u - n : n;
}

DWORD GetProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR defaultValue, LPWSTR returned, DWORD size) {
  if (returned == nullptr || size == 0) return 0;
  std::u16string text;
  std::string value;
  bool found = false;
  if (appName != nullptr && keyName != nullptr) {
    std::lock_guard lock(ProfileLock);
    found = Lookup(ToUtf8(appName), ToUtf8(keyName), &value);
  }
  if (found) {
    text = qz::Utf8ToUtf16(value);
  } else if (defaultValue != nullptr) {
    text = defaultValue;
  }
  const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
  text.copy(returned, n);
  returned[n] = u'\0';
  return static_cast<DWORD>(n);
}

BOOL WriteProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR value) {
  if (appName == nullptr) return 0;
  const std::string app = ToUtf8(appName), key = ToUtf8(keyName);
  const std::string text = ToUtf8(value);
  if (app.empty() || !FitsOneLine(app) || app.find(']') != std::string::npos || !FitsOneLine(key) ||
      key.find('=') != std::string::npos || !FitsOneLine(text))
    return 0;
  std::lock_guard lock(ProfileLock);
  std::vector<std::string> lines = ReadLines(), out;
  bool inSection = false, sectionSeen = false, written = false;
  auto addValue = [&] {
    if (!written && keyName != nullptr && value != nullptr) out.push_back(key + "=" + text);
    written = true;
  };
  for (const std::string& line : lines) {
    std::string_view name, k, v;
    if (SectionOf(line, &name)) {
      if (inSection) addValue();
      inSection = SameName(name, app);
      if (inSection) {
        sectionSeen = true;
        if (keyName == nullptr) continue;  // the whole section goes
      }
      out.push_back(line);
      continue;
    }
    if (inSection) {
      if (keyName == nullptr) continue;
      if (KeyOf(line, &k, &v) && SameName(k, key)) {
        addValue();
        continue;
      }
    }
    out.push_back(line);
  }
  if (inSection) addValue();
  if (!sectionSeen && keyName != nullptr && value != nullptr) {
    out.push_back("[" + app + "]");
    out.push_back(key + "=" + text);
  }
  return WriteLines(out) ? 1 : 0;
}
