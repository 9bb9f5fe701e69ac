// Block formats decoded to pixels.
#include "qz/decoder/blocks.h"

#include <limits>

namespace qz::decoder {

const char* FormatName(BlockFormat format) {
  switch (format) {
    case BlockFormat::kTwoColour4x4: return "two-colour 4x4";
    case BlockFormat::kFourColour4x4: return "four-colour 4x4";
    case BlockFormat::kFourColour8x8: return "four-colour 8x8";
    case BlockFormat::kMono8x8: return "black 8x8";
  }
  return "?";
}

ColourBlock DecodeColourBlock(BlockFormat format, std::span<const std::uint8_t> block) {
  const BlockShape shape = ShapeOf(format);
  ColourBlock out;
  out.size = shape.size;
  out.colour_count = shape.colours;
  for (int k = 0; k < shape.colours; ++k) {
    out.colours[static_cast<std::size_t>(k)] = Rgb{block[3 * k], block[3 * k + 1], block[3 * k + 2]};
  }
  const int pixels = shape.size * shape.size;
  for (int i = 0; i < pixels; ++i) {
    std::uint8_t index = 0;
    switch (format) {
      case BlockFormat::kTwoColour4x4:
        // Pixel i is bit 7 - i of byte 6 (pixels 0-7) or bit 15 - i of byte 7.
        index = (block[6 + i / 8] >> (7 - i % 8)) & 1;
        break;
      case BlockFormat::kFourColour4x4:
        // Byte 12 + row, leftmost pixel in bits 7-6.
        index = (block[12 + i / 4] >> (6 - 2 * (i % 4))) & 3;
        break;
      case BlockFormat::kFourColour8x8: {
        // Two bytes a row: pixels 0-3 in byte 12 + 2 row, pixels 4-7 in the next.
        const int row = i / 8, col = i % 8;
        index = (block[12 + 2 * row + col / 4] >> (6 - 2 * (col % 4))) & 3;
        break;
      }
      case BlockFormat::kMono8x8: break;
    }
    out.index[static_cast<std::size_t>(i)] = index;
  }
  return out;
}

void AddPixelPlaneUse(Rgb c, PlaneUse& use) {
  if (c.r == 0 && c.g == 0 && c.b == 0) {
    use.black = true;
    return;
  }
  if (c.r != 255) use.cyan = true;
  if (c.g != 255) use.magenta = true;
  if (c.b != 255) use.yellow = true;
}

void AddPlaneUse(const ColourBlock& block, PlaneUse& use) {
  bool taken[4] = {false, false, false, false};
  for (int i = 0; i < block.size * block.size; ++i) taken[block.index[static_cast<std::size_t>(i)]] = true;
  for (int k = 0; k < block.colour_count; ++k) {
    if (taken[k]) AddPixelPlaneUse(block.colours[static_cast<std::size_t>(k)], use);
  }
}

Rgb BandImage::Pixel(int x, int y) const {
  const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
  return Rgb{rgb[at], rgb[at + 1], rgb[at + 2]};
}

std::uint8_t BandImage::Index(int x, int y) const {
  return index[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
}

bool BandImage::Black(int x, int y) const {
  const std::size_t stride = (static_cast<std::size_t>(width) + 7) / 8;
  return (black[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) / 8] >> (7 - x % 8)) & 1;
}

BandResult DecodeBand(BlockFormat format, std::span<const std::uint8_t> data, std::size_t row_bytes,
                      std::size_t rows, std::size_t max_pixels) {
  BandResult result;
  const BlockShape shape = ShapeOf(format);
  const auto block_bytes = static_cast<std::size_t>(shape.bytes);
  const auto size = static_cast<std::size_t>(shape.size);
  if (row_bytes % block_bytes != 0) {
    result.error = "block row of " + std::to_string(row_bytes) + " bytes is not a whole number of " +
                   std::to_string(block_bytes) + "-byte blocks";
    return result;
  }
  if (rows != 0 && row_bytes > data.size() / rows) {
    result.error = "data of " + std::to_string(data.size()) + " bytes is shorter than " + std::to_string(rows) +
                   " block rows of " + std::to_string(row_bytes) + " bytes";
    return result;
  }
  if (row_bytes * rows != data.size()) {
    result.error = "data of " + std::to_string(data.size()) + " bytes is not " + std::to_string(rows) +
                   " block rows of " + std::to_string(row_bytes) + " bytes";
    return result;
  }
  const std::size_t blocks = row_bytes / block_bytes;
  const std::size_t width = blocks * size;
  const std::size_t height = rows * size;
  if (width > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      height > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      (height != 0 && width > max_pixels / height)) {
    result.error = "image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is too large";
    return result;
  }
  BandImage& image = result.image;
  image.format = format;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);

  if (format == BlockFormat::kMono8x8) {
    // Byte r of block b is row r of the block: it is byte b of that line.
    image.black.assign(blocks * height, 0);
    for (std::size_t row = 0; row < rows; ++row) {
      for (std::size_t b = 0; b < blocks; ++b) {
        const std::uint8_t* block = data.data() + row * row_bytes + b * block_bytes;
        for (std::size_t r = 0; r < 8; ++r) {
          image.black[(row * 8 + r) * blocks + b] = block[r];
          if (block[r] != 0) image.planes.black = true;
        }
      }
    }
  } else {
    image.rgb.assign(width * height * 3, 0);
    image.index.assign(width * height, 0);
    for (std::size_t row = 0; row < rows; ++row) {
      for (std::size_t b = 0; b < blocks; ++b) {
        const ColourBlock block =
            DecodeColourBlock(format, data.subspan(row * row_bytes + b * block_bytes, block_bytes));
        AddPlaneUse(block, image.planes);
        for (std::size_t y = 0; y < size; ++y) {
          for (std::size_t x = 0; x < size; ++x) {
            const std::size_t at = (row * size + y) * width + b * size + x;
            const std::uint8_t k = block.index[y * size + x];
            const Rgb c = block.colours[k];
            image.index[at] = k;
            image.rgb[3 * at] = c.r;
            image.rgb[3 * at + 1] = c.g;
            image.rgb[3 * at + 2] = c.b;
          }
        }
      }
    }
  }
  result.ok = true;
  return result;
}

}  // namespace qz::decoder
