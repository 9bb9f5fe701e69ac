// Hand-made inputs for the decoder tests: bit strings written as text, and
// printer-language files put together command by command.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace qz::decoder::testing {

// "0011 0101 ..." -> bytes, most significant bit first, the last byte padded
// with 0 bits. Spaces and '|' only separate codes for the reader.
inline std::vector<std::uint8_t> Bits(std::string_view text) {
  std::vector<std::uint8_t> out;
  std::size_t n = 0;
  for (const char c : text) {
    if (c != '0' && c != '1') continue;
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= static_cast<std::uint8_t>(0x80u >> (n % 8));
    ++n;
  }
  return out;
}

inline constexpr std::string_view kEol = "000000000001";

// Digits of `value`, zero-padded to `width`.
inline std::string Num(long long value, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", width, value);
  return buf;
}

// Printer language, command by command.
struct JobBuilder {
  std::vector<std::uint8_t> bytes;

  JobBuilder& Raw(std::string_view s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    return *this;
  }
  JobBuilder& Data(const std::vector<std::uint8_t>& data) {
    bytes.insert(bytes.end(), data.begin(), data.end());
    return *this;
  }
  JobBuilder& Esc(std::string_view rest) {
    bytes.push_back(0x1B);
    return Raw(rest);
  }
  // Identification, print mode and page size: what a page needs to be assembled.
  JobBuilder& Start(std::string_view mode_digits, int width, int height) {
    Esc("VQZ7362");
    Esc("O").Raw(mode_digits);
    return Esc("S0," + Num(width, 5) + "," + Num(height, 5) + ",");
  }
  JobBuilder& ImageCommand(bool compressed, bool black, int line, std::size_t unit_size, int units,
                           std::size_t length) {
    return Esc(std::string("P") + (compressed ? "0" : "1") + "," + (black ? "1" : "0") + "," + Num(line, 5) + "," +
               Num(static_cast<long long>(unit_size), 6) + "," + Num(units, 2) + "," +
               Num(static_cast<long long>(length), 5) + ",");
  }
  // An uncompressed image command with its data.
  JobBuilder& RawImage(bool black, int line, std::size_t unit_size, const std::vector<std::uint8_t>& data) {
    ImageCommand(false, black, line, unit_size, static_cast<int>(data.size() / unit_size), data.size());
    return Data(data);
  }
  JobBuilder& CodedImage(bool black, int line, std::size_t unit_size, int units,
                         const std::vector<std::uint8_t>& coded) {
    ImageCommand(true, black, line, unit_size, units, coded.size());
    return Data(coded);
  }
  JobBuilder& PlaneList(std::string_view digits) { return Esc("U").Raw(digits); }
  JobBuilder& FormFeed() {
    bytes.push_back(0x0C);
    return *this;
  }
  JobBuilder& End() { return Esc("G"); }
};

}  // namespace qz::decoder::testing
