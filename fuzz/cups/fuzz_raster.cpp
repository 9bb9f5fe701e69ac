// The filter's raster reading on arbitrary bytes: page headers are checked,
// rows read as RGB; nothing may read out of bounds or hang.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "qz/cups/raster.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t pos = 0;
  qz::cups::RasterReader reader([&](std::uint8_t* buffer, std::size_t length) -> long {
    const std::size_t n = std::min(length, size - pos);
    if (n > 0) std::memcpy(buffer, data + pos, n);
    pos += n;
    return static_cast<long>(n);
  });
  // A bound on the work of one input: a valid header may promise far more
  // rows than the bytes hold (repeated lines cost nothing to encode).
  std::size_t budget = std::size_t{256} << 10;
  std::vector<std::uint8_t> rgb;
  for (int page = 0; page < 8; ++page) {
    if (reader.NextPage() != qz::cups::RasterReader::Next::Page) break;
    rgb.resize(static_cast<std::size_t>(reader.header().cupsWidth) * 3);
    while (reader.rowsLeft() > 0 && budget > rgb.size()) {
      if (!reader.ReadRgbRow(rgb.data())) return 0;
      budget -= rgb.size();
    }
    if (budget <= rgb.size()) break;
  }
  return 0;
}
