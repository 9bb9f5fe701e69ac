// Any bytes as a settings record handed in from outside, of any length, merged
// into the defaults of the built-in description; then the version conversions
// over the same bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qz/epd.h"
#include "qz/settings.h"

namespace {

// A small description with every list and range validation looks at.
constexpr char kDescription[] =
    "Logical:\r\n"
    "List:: PaperSize A4 9\r\nList:: PaperSize A3 8\r\nList:: PaperSize Custom 256\r\n"
    "List:: PrintSource Auto 7\r\nList:: PrintSource Tray 1\r\n"
    "Edit:: Copies 1 999\r\nEdit:: WidthMm 9000 32900\r\nEdit:: LengthMm 14800 48300\r\n"
    "End:\r\n"
    "Default:\r\nOrientation 1\r\nPaperSize 9\r\nColor 2\r\nCopies 1\r\nPaperWidth 2100\r\nPaperLength 2970\r\n"
    "Duplex 1\r\nSource 7\r\nColorMode 2\r\nEnd:\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qz::EpdInfo* epd = qz::FillEpdInfoFromImage(reinterpret_cast<const std::uint8_t*>(kDescription),
                                                     sizeof kDescription - 1, qz::EPD_ALL);
  // An exact-size copy, so that a read past the input's end is caught.
  std::vector<std::uint8_t> input(data, data + size);
  qz::DriverDevmode record;
  qz::SetDefaultDEVMODE(&record, epd, qz::kDefaultsFromDescription);
  qz::ValidateSetDEVMODE(&record, input, epd);
  if (record.Public.dmScale != 100 || record.Public.dmTTOption != 1) __builtin_trap();

  std::array<std::uint8_t, qz::kDriverDevmodeSize> whole{};
  qz::WriteDriverDevmode(record, whole);
  std::vector<std::uint8_t> output(size);
  if (!input.empty()) {
    qz::ConvertDevmode(input, output);
    qz::ConvertDevmode(whole, input);
    qz::ConvertDevmodeOut(whole, input, output);
    qz::ConvertDevmodeOut(input, {}, output);
  }
  qz::CheckDevmodeVersion(input);
  return 0;
}
