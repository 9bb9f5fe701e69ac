// The printer's block formats: colour blocks of two or four colours and the
// one-bit black plane in 8 × 8 blocks, decoded back to pixels.
//
// Block rows are sent one after another; a block row is a fixed number of
// bytes (the image command's unit size) holding its blocks left to right, the
// pad blocks that widen it to a multiple of 32 pixels included. Colours in the
// blocks are red, green, blue; decoded pixels keep that order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qz::decoder {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

enum class BlockFormat : std::uint8_t {
  kTwoColour4x4,   // 8 bytes: colour A, colour B, a 16-bit mask (set bit = B)
  kFourColour4x4,  // 16 bytes: colours 0 to 3, two index bits a pixel
  kFourColour8x8,  // 28 bytes: colours 0 to 3, two index bits a pixel
  kMono8x8,        // 8 bytes: one byte a row, set bit = black
};

struct BlockShape {
  int size;     // pixels a side (block rows are this many lines high)
  int bytes;    // coded bytes a block
  int colours;  // colour slots a block (0 for the black plane)
};

constexpr BlockShape ShapeOf(BlockFormat format) {
  switch (format) {
    case BlockFormat::kTwoColour4x4: return {4, 8, 2};
    case BlockFormat::kFourColour4x4: return {4, 16, 4};
    case BlockFormat::kFourColour8x8: return {8, 28, 4};
    case BlockFormat::kMono8x8: return {8, 8, 0};
  }
  return {8, 8, 0};
}

const char* FormatName(BlockFormat format);

// One colour block: its colour slots and the slot of each pixel, row by row.
struct ColourBlock {
  int size = 4;
  int colour_count = 2;
  std::array<Rgb, 4> colours{};
  std::array<std::uint8_t, 64> index{};  // size × size entries used
  Rgb Pixel(int x, int y) const { return colours[index[static_cast<std::size_t>(y * size + x)]]; }
};

// Decodes one colour block; `block` holds at least ShapeOf(format).bytes bytes
// and `format` is one of the three colour formats.
ColourBlock DecodeColourBlock(BlockFormat format, std::span<const std::uint8_t> block);

// The printer's four planes that decoded pixels need. A pixel of exact black
// needs the black plane alone; any other colour needs cyan, magenta and yellow
// for each of its red, green and blue values below 255.
struct PlaneUse {
  bool black = false, cyan = false, magenta = false, yellow = false;
  friend bool operator==(const PlaneUse&, const PlaneUse&) = default;
  // True when every plane this one needs is also in `other`.
  bool Within(const PlaneUse& other) const {
    return (!black || other.black) && (!cyan || other.cyan) && (!magenta || other.magenta) &&
           (!yellow || other.yellow);
  }
};
// Adds the planes of the colour slots that at least one pixel of `block` takes.
void AddPlaneUse(const ColourBlock& block, PlaneUse& use);
void AddPixelPlaneUse(Rgb colour, PlaneUse& use);

// Block rows decoded to pixels.
struct BandImage {
  BlockFormat format = BlockFormat::kMono8x8;
  int width = 0;   // blocks a row × block size, pad blocks included
  int height = 0;  // block rows × block size
  std::vector<std::uint8_t> rgb;    // colour formats: width × height × 3 bytes, red green blue
  std::vector<std::uint8_t> index;  // colour formats: the colour slot each pixel takes
  std::vector<std::uint8_t> black;  // black plane: (width + 7) / 8 bytes a line, set bit = black
  PlaneUse planes;

  Rgb Pixel(int x, int y) const;
  std::uint8_t Index(int x, int y) const;
  bool Black(int x, int y) const;
};

struct BandResult {
  bool ok = false;
  std::string error;
  BandImage image;
};

// Decodes `rows` block rows of `row_bytes` bytes each from `data`. The row
// size must be a whole number of blocks and `data` exactly rows × row_bytes
// bytes long; the image may be at most `max_pixels` pixels.
BandResult DecodeBand(BlockFormat format, std::span<const std::uint8_t> data, std::size_t row_bytes,
                      std::size_t rows, std::size_t max_pixels = 64u << 20);

}  // namespace qz::decoder
