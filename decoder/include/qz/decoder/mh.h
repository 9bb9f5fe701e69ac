// Modified Huffman (one-dimensional ITU-T T.4) decoding of printer image data.
//
// The printer receives a run of block rows as one single bit string: bits are
// taken most significant first, byte after byte; a 1 bit is black, a 0 bit
// white. The coded form starts with a white run (of length 0 when the first
// bit is black), alternates colours, carries no end-of-line code between rows,
// and ends with two end-of-line codes and zero bits up to the byte boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qz::decoder {

// Where and why coded data could not be decoded. `bit` counts from the most
// significant bit of the first coded byte; `byte` is bit / 8.
struct MhError {
  std::size_t bit = 0;
  std::size_t byte = 0;
  std::string message;
};

struct MhStatus {
  bool ok = true;
  MhError error;
};

// The most image bits that `coded_bytes` of coded data can stand for: no code
// stands for more image bits per code bit than the white make-up code for
// 1664 (6 bits), fewer than 278. Callers use it to refuse an image size before
// allocating room for it.
constexpr std::size_t MhMaxDecodedBits(std::size_t coded_bytes) { return coded_bytes * 8 * 278; }

// Decodes `coded` into exactly 8 × out.size() bits. `out` is overwritten
// (white where the runs are white). The coded data must end with the two
// end-of-line codes, zero padding bits and nothing after them; anything else
// is an error with its offset, and `out` then holds what was decoded so far.
MhStatus DecodeModifiedHuffman(std::span<const std::uint8_t> coded, std::span<std::uint8_t> out);

// Rows of `row_bytes` bytes each, `rows` of them, decoded from `coded`.
struct MhRows {
  MhStatus status;
  std::vector<std::uint8_t> bits;  // rows × row_bytes bytes when status.ok
};
MhRows DecodeModifiedHuffmanRows(std::span<const std::uint8_t> coded, std::size_t row_bytes,
                                 std::size_t rows);

}  // namespace qz::decoder
