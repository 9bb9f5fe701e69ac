// Bands, coder descriptions and block readers shared by the coder tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "qz/color/block_coders.h"

namespace qz::color::testing {

using CoderFn = int (*)(int, std::uint8_t*, std::uint8_t*, std::uint8_t*, int, int, int, std::uint8_t*, unsigned,
                        unsigned, int, int*, const std::uint8_t*);

struct Coder {
  const char* name;
  CoderFn fn;
  int block;       // pixels a side
  unsigned bytes;  // bytes a block
  int colours;
};

inline const Coder kQuick{"quick", xbicolquick, 4, 8, 2};
inline const Coder kFine{"fine", xbicolfine, 4, 16, 4};
inline const Coder kFine2{"fine2", xbicolfine2, 8, 28, 4};

inline constexpr std::uint32_t kW = 0xFFFFFF;

inline std::uint32_t Rgb(int r, int g, int b) {
  return static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
}

// A 24-bit band: bytes blue, green, red; rows padded to 4 bytes; white.
struct Band {
  int width, height;
  unsigned stride;
  std::vector<std::uint8_t> bytes;
  Band(int w, int h) : width(w), height(h), stride((3u * w + 3) / 4 * 4), bytes(stride * h, 0xFF) {}
  void Set(int x, int y, std::uint32_t rgb) {
    std::uint8_t* p = &bytes[y * stride + 3 * x];
    p[0] = static_cast<std::uint8_t>(rgb);
    p[1] = static_cast<std::uint8_t>(rgb >> 8);
    p[2] = static_cast<std::uint8_t>(rgb >> 16);
  }
  std::uint32_t Get(int x, int y) const {
    const std::uint8_t* p = &bytes[y * stride + 3 * x];
    return Rgb(p[2], p[1], p[0]);
  }
};

inline constexpr std::uint8_t kSentinel = 0xA5;

struct Coded {
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> map;
  int rows = 0;
  std::uint8_t flags = 0;
  int line = 0;
};

// One coder call from `line`, into an output prefilled with a sentinel.
inline Coded CodeOnce(const Coder& c, Band& band, int pad = 0, int mode = 0, const std::uint8_t* grid = nullptr,
                      std::uint8_t flags = 0xFF, int line = 0) {
  Coded r;
  const std::size_t slot = ((band.width + c.block - 1) / c.block + pad) * c.bytes;
  r.out.assign(kCoderOutputLimit + slot, kSentinel);
  r.map.assign(band.height + 2, kSentinel);
  r.flags = flags;
  r.line = line;
  r.rows = c.fn(pad, r.map.data(), &r.flags, band.bytes.data(), 0, 0, mode, r.out.data(),
                static_cast<unsigned>(band.bytes.size()), band.stride, band.width, &r.line, grid);
  return r;
}

// Reading one coded block.
inline std::uint32_t BlockColour(const Coder& c, const std::uint8_t* blk, int slot) {
  const std::uint8_t* p = blk + 3 * slot;
  return Rgb(p[0], p[1], p[2]);
}
inline int BlockIndex(const Coder& c, const std::uint8_t* blk, int pixel) {
  if (c.colours == 2) return (blk[6 + pixel / 8] >> (7 - pixel % 8)) & 1;
  return (blk[12 + pixel / 4] >> (6 - 2 * (pixel % 4))) & 3;
}
inline std::uint32_t DecodedPixel(const Coder& c, const std::uint8_t* blk, int pixel) {
  return BlockColour(c, blk, BlockIndex(c, blk, pixel));
}

}  // namespace qz::color::testing
