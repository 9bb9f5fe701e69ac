// The Modified Huffman encoder on any bits, into a destination of exactly the
// room it asks for.
#include <cstdint>
#include <vector>

#include "qz/color/mh.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  std::vector<std::uint8_t> src(data, data + size);
  std::vector<std::uint8_t> dst(size + qz::color::kMHDestinationSlack);
  const int n = qz::color::xMHConvert(src.data(), dst.data(), static_cast<int>(8 * size));
  if (n < 0 || static_cast<std::size_t>(n) > size) __builtin_trap();
  return 0;
}
