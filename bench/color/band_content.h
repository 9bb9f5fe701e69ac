// Deterministic band content for the benchmarks: A4-wide bands (4960 pixels at
// 600 dpi, 2480 at 300 dpi) of white paper with a few text lines, business
// graphics (flat colour areas, lines, captions) and a photograph-like image.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace qz::bench {

enum class Content { Text, DenseText, Business, Photo };
const char* ContentName(Content c);

inline constexpr int kWidth600 = 4960;
inline constexpr int kWidth300 = 2480;

// 24-bit colour band: bytes blue, green, red, rows padded to 4 bytes.
struct ColourBand {
  int width, height;
  unsigned stride;
  std::vector<std::uint8_t> bytes;
};
ColourBand MakeColourBand(Content c, int width, int height);

// 8-bit grey band: rows padded to 4 bytes, 255 white.
struct GreyBand {
  int width, height;
  unsigned stride;
  std::vector<std::uint8_t> bytes;
};
GreyBand MakeGreyBand(Content c, int width, int height);

// 1-bit band: 1 = white, rows of ((w + 7) / 8 + 3) / 4 x 4 bytes. Grey
// content is halftoned.
struct MonoBand {
  int width, height;
  unsigned stride;
  std::vector<std::uint8_t> bytes;
};
MonoBand MakeMonoBand(Content c, int width, int height);

inline double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

}  // namespace qz::bench
