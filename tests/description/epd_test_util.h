// Helpers for the description tests: a description text with CR LF line
// ends, parsed from memory into a record that frees itself.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "qz/codepage.h"
#include "qz/epd.h"

namespace qztest {

struct EpdDeleter {
  void operator()(qz::EpdInfo* epd) const { qz::DestroyEpdInfo(epd); }
};
using EpdPtr = std::unique_ptr<qz::EpdInfo, EpdDeleter>;

// Lines joined with CR LF (each line ends with one).
inline std::string Lines(std::initializer_list<std::string_view> lines) {
  std::string text;
  for (std::string_view l : lines) {
    text += l;
    text += "\r\n";
  }
  return text;
}

inline EpdPtr Parse(const std::string& text, unsigned flags = qz::EPD_ALL) {
  return EpdPtr(qz::FillEpdInfoFromImage(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), flags));
}

inline std::string Utf8(const char16_t* text) { return qz::Utf16ToUtf8(text); }

}  // namespace qztest
