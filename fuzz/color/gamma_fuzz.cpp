// The gamma table reader and the halftone on any grey line, extent and
// orientation.
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_input.h"
#include "qz/color/halftone.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qz::color;
  qz::fuzz::Input in{data, size};
  const int density = in.Take<std::int16_t>();
  const bool toner = in.Take<std::uint8_t>() & 1;
  const int x0 = in.Take<std::int16_t>() % 600, x1 = in.Take<std::int16_t>() % 600;
  const int y = in.Take<std::int32_t>();
  const std::int16_t orientation = in.Take<std::int16_t>();
  const std::size_t fileBytes = in.Take<std::uint16_t>() % (kGammaFileSize + 64);
  const std::size_t take = fileBytes < in.size ? fileBytes : in.size;
  std::uint8_t gamma[256];
  SelectGammaTable(std::span<const std::uint8_t>(in.data, take), density, toner, gamma);
  in.data += take;
  in.size -= take;
  // The grey line holds exactly the pixels up to x1; the output row exactly
  // their bits.
  if (x1 <= 0) return 0;
  std::vector<std::uint8_t> grey(in.data, in.data + in.size);
  grey.resize(static_cast<std::size_t>(x1), 0x80);
  std::vector<std::uint8_t> out((static_cast<std::size_t>(x1) + 7) / 8, 0xFF);
  DzHalftone(out.data(), grey.data(), gamma, x0, y, x1, orientation);
  return 0;
}
