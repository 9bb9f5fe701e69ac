// Modified Huffman decoding of arbitrary data. Input: row bytes (1 byte, 1-256),
// row count (1 byte, 1-256), then the coded data.
#include <cstddef>
#include <cstdint>
#include <span>

#include "qz/decoder/mh.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t row_bytes = std::size_t{data[0]} + 1;
  const std::size_t rows = std::size_t{data[1]} + 1;
  const std::span<const std::uint8_t> coded(data + 2, size - 2);
  const qz::decoder::MhRows result = qz::decoder::DecodeModifiedHuffmanRows(coded, row_bytes, rows);
  if (result.status.ok && result.bits.size() != row_bytes * rows) __builtin_trap();
  if (!result.status.ok && result.status.error.bit > coded.size() * 8 + 32) __builtin_trap();
  return 0;
}
