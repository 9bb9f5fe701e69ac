#include "band_content.h"

#include <algorithm>
#include <cmath>

#include "qz/color/halftone.h"

namespace qz::bench {
namespace {

std::uint32_t Hash(std::uint32_t a, std::uint32_t b) {
  std::uint64_t z = (static_cast<std::uint64_t>(a) << 32 | b) + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<std::uint32_t>(z ^ (z >> 31));
}

struct Rgb {
  int r, g, b;
};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

// A pseudo-glyph of a line of text at 600 dpi: cells 30 wide, 44 high, made
// of a few strokes; words of 3 to 9 letters.
bool InGlyph(int x, int y, int lineIndex) {
  const int cell = x / 30, cx = x % 30;
  if (cx >= 26 || y < 0 || y >= 44) return false;
  const std::uint32_t word = Hash(static_cast<std::uint32_t>(lineIndex), static_cast<std::uint32_t>(cell / 8));
  if (cell % 8 >= 3 + static_cast<int>(word % 6)) return false;  // space between words
  const std::uint32_t h = Hash(static_cast<std::uint32_t>(lineIndex) * 7919u + 1, static_cast<std::uint32_t>(cell));
  const int top = (h & 1) ? 0 : 12;  // ascender or x-height letter
  if (y < top) return false;
  if ((h & 2) && cx < 5) return true;                      // left stem
  if ((h & 4) && cx >= 20) return true;                    // right stem
  if ((h & 8) && y >= top && y < top + 5) return true;     // top bar
  if ((h & 16) && y >= 39) return true;                    // bottom bar
  if ((h & 32) && y >= 24 && y < 29) return true;          // middle bar
  if ((h & 64) && std::abs(cx - (y - top) * 26 / (44 - top)) < 3) return true;  // diagonal
  return false;
}

// Colour of page point (x, y) in 600 dpi units.
Rgb Pixel(Content c, int x, int y) {
  switch (c) {
    case Content::Text: {
      // Two lines of text in the band, inside the margins.
      if (x < 300 || x >= 4660) return kWhite;
      const int line = y / 160;
      return (y % 160) >= 40 && (y % 160) < 84 && line % 2 == 0 && InGlyph(x - 300, y % 160 - 40, line) ? kBlack
                                                                                                       : kWhite;
    }
    case Content::DenseText: {
      if (x < 300 || x >= 4660) return kWhite;
      const int line = y / 70;
      return InGlyph(x - 300, y % 70 - 13, line) ? kBlack : kWhite;
    }
    case Content::Business: {
      // A bar chart: axes, grid lines, flat bars, a trend line and a caption.
      static constexpr Rgb bars[] = {{31, 119, 180}, {255, 127, 14}, {44, 160, 44}, {214, 39, 40}};
      if (x < 400 || x >= 4560) return kWhite;
      if (x >= 400 && x < 406) return kBlack;                  // axis
      if (y % 48 < 2) return {160, 160, 160};                  // grid lines
      const int trend = 40 + (x - 400) / 40;                   // rising line
      if (std::abs((y % 200) - trend % 200) < 3) return {128, 0, 128};
      const int slot = (x - 420) / 300, inSlot = (x - 420) % 300;
      if (x >= 420 && inSlot < 220 && (Hash(static_cast<std::uint32_t>(slot), 3) % 5) != 0) return bars[slot % 4];
      if (y % 96 >= 60 && y % 96 < 80 && InGlyph(x - 420, (y % 96 - 60) * 2, y / 96)) return kBlack;
      return kWhite;
    }
    case Content::Photo: {
      const double fx = x, fy = y;
      const int noise = static_cast<int>(Hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)) % 9) - 4;
      auto ch = [&](double v) { return std::clamp(static_cast<int>(v) + noise, 1, 254); };
      return {ch(128 + 100 * std::sin(fx / 300 + fy / 500)), ch(128 + 90 * std::sin(fx / 210 - fy / 340 + 1)),
              ch(128 + 80 * std::cos((fx + fy) / 400))};
    }
  }
  return kWhite;
}

}  // namespace

const char* ContentName(Content c) {
  switch (c) {
    case Content::Text: return "text";
    case Content::DenseText: return "dense_text";
    case Content::Business: return "business";
    case Content::Photo: return "photo";
  }
  return "?";
}

ColourBand MakeColourBand(Content c, int width, int height) {
  ColourBand b{width, height, (3u * width + 3) / 4 * 4, {}};
  b.bytes.assign(static_cast<std::size_t>(b.stride) * height, 0xFF);
  const int scale = kWidth600 / width;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb p = Pixel(c, x * scale, y * scale);
      std::uint8_t* q = &b.bytes[static_cast<std::size_t>(y) * b.stride + 3 * x];
      q[0] = static_cast<std::uint8_t>(p.b);
      q[1] = static_cast<std::uint8_t>(p.g);
      q[2] = static_cast<std::uint8_t>(p.r);
    }
  }
  return b;
}

GreyBand MakeGreyBand(Content c, int width, int height) {
  GreyBand b{width, height, (static_cast<unsigned>(width) + 3) / 4 * 4, {}};
  b.bytes.assign(static_cast<std::size_t>(b.stride) * height, 0xFF);
  const int scale = kWidth600 / width;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb p = Pixel(c, x * scale, y * scale);
      b.bytes[static_cast<std::size_t>(y) * b.stride + x] = static_cast<std::uint8_t>((p.r * 77 + p.g * 150 + p.b * 29) >> 8);
    }
  }
  return b;
}

MonoBand MakeMonoBand(Content c, int width, int height) {
  const GreyBand grey = MakeGreyBand(c, width, height);
  MonoBand b{width, height, ((static_cast<unsigned>(width) + 7) / 8 + 3) / 4 * 4, {}};
  b.bytes.assign(static_cast<std::size_t>(b.stride) * height, 0xFF);
  std::uint8_t gamma[256];
  color::MakeIdentityGamma(gamma);
  for (int y = 0; y < height; ++y) {
    color::DzHalftone(&b.bytes[static_cast<std::size_t>(y) * b.stride], &grey.bytes[static_cast<std::size_t>(y) * grey.stride],
                      gamma, 0, y, width / 8 * 8, 1);
  }
  return b;
}

}  // namespace qz::bench
