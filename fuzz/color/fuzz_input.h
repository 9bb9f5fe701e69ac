// Reads parameters off the front of a fuzz input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qz::fuzz {

struct Input {
  const std::uint8_t* data;
  std::size_t size;

  template <class T>
  T Take() {
    T v{};
    const std::size_t n = size < sizeof v ? size : sizeof v;
    std::memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
  }
};

}  // namespace qz::fuzz
