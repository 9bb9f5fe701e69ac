// Block formats decoded from arbitrary data. Input: format (1 byte), blocks a
// row (1 byte), block rows (1 byte), then the block data.
#include <cstddef>
#include <cstdint>
#include <span>

#include "qz/decoder/blocks.h"

using qz::decoder::BlockFormat;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const auto format = static_cast<BlockFormat>(data[0] % 4);
  const qz::decoder::BlockShape shape = qz::decoder::ShapeOf(format);
  // Mostly whole blocks; now and then a row size that is not.
  const std::size_t row_bytes = (data[1] & 0x80) ? std::size_t{data[1]} : (std::size_t{data[1]} % 16 + 1) * static_cast<std::size_t>(shape.bytes);
  const std::size_t rows = data[2] % 32;
  const std::span<const std::uint8_t> blocks(data + 3, size - 3);
  const qz::decoder::BandResult band = qz::decoder::DecodeBand(format, blocks, row_bytes, rows);
  if (band.ok) {
    const auto w = static_cast<std::size_t>(band.image.width), h = static_cast<std::size_t>(band.image.height);
    const bool colour = format != BlockFormat::kMono8x8;
    if (colour && (band.image.rgb.size() != w * h * 3 || band.image.index.size() != w * h)) __builtin_trap();
    if (!colour && band.image.black.size() != (w + 7) / 8 * h) __builtin_trap();
    for (std::size_t i = 0; colour && i < band.image.index.size(); ++i) {
      if (band.image.index[i] >= shape.colours) __builtin_trap();
    }
  }
  return 0;
}
