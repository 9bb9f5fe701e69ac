// Grey halftoning, the monochrome blocker and the gamma table reader.
#include "qz/color/halftone.h"

#include <algorithm>
#include <cstring>

#include "band_chunk.h"
#include "file_read.h"

namespace qz::color {

const std::uint8_t Pattern1P[8][8] = {
    {27, 115, 211, 251, 243, 171, 59, 3},   {47, 107, 203, 195, 187, 179, 67, 39},
    {151, 159, 99, 91, 83, 75, 135, 143},   {239, 167, 55, 19, 11, 127, 223, 231},
    {247, 175, 63, 7, 31, 119, 215, 255},   {191, 183, 71, 35, 43, 111, 207, 199},
    {87, 79, 131, 139, 147, 155, 103, 95},  {15, 123, 219, 227, 235, 163, 51, 23},
};

const std::uint8_t Pattern1L[8][8] = {
    {3, 39, 143, 231, 255, 199, 95, 23},    {59, 67, 135, 223, 215, 207, 103, 51},
    {171, 179, 75, 127, 119, 111, 155, 163}, {243, 187, 83, 11, 31, 43, 147, 235},
    {251, 195, 91, 19, 7, 35, 139, 227},    {211, 203, 99, 55, 63, 71, 131, 219},
    {115, 107, 159, 167, 175, 183, 79, 123}, {27, 47, 151, 239, 247, 191, 87, 15},
};

namespace {

constexpr std::uint64_t kHigh = 0x8080808080808080ull;

// Bit 7 of byte i is set when byte i of g >= byte i of t (unsigned).
inline std::uint64_t BytesAtLeast(std::uint64_t g, std::uint64_t t) {
  const std::uint64_t low = (g | kHigh) - (t & ~kHigh);  // top bit: low seven bits of g >= those of t
  return ((g & ~t) | (~(g ^ t) & low)) & kHigh;
}

// Top bits of the eight bytes -> one byte, byte 0's bit as the most significant.
inline std::uint8_t PackTopBits(std::uint64_t m) {
  return static_cast<std::uint8_t>(((m >> 7) * 0x8040201008040201ull) >> 56);
}

inline void SetBit(std::uint8_t* out, int x, bool white) {
  const std::uint8_t bit = static_cast<std::uint8_t>(0x80u >> (x & 7));
  if (white) {
    out[x >> 3] |= bit;
  } else {
    out[x >> 3] &= static_cast<std::uint8_t>(~bit);
  }
}

}  // namespace

void DzHalftone(std::uint8_t* out, const std::uint8_t* grey, const std::uint8_t* gamma, int x0, int y,
                int x1, std::int16_t orientation) {
  if (out == nullptr || grey == nullptr || gamma == nullptr || x0 < 0 || x1 <= x0) return;
  const std::uint8_t* m = (orientation == 1 ? Pattern1P : Pattern1L)[y & 7];
  int x = x0;
  for (; x < x1 && (x & 7) != 0; ++x) SetBit(out, x, gamma[grey[x]] >= m[x & 7]);
  std::uint64_t t = 0;  // byte i of t is the threshold of column i
  for (int i = 0; i < 8; ++i) t |= static_cast<std::uint64_t>(m[i]) << (8 * i);
  for (; x + 8 <= x1; x += 8) {
    const std::uint8_t* g = grey + x;
    const std::uint64_t v = static_cast<std::uint64_t>(gamma[g[0]]) | static_cast<std::uint64_t>(gamma[g[1]]) << 8 |
                            static_cast<std::uint64_t>(gamma[g[2]]) << 16 |
                            static_cast<std::uint64_t>(gamma[g[3]]) << 24 |
                            static_cast<std::uint64_t>(gamma[g[4]]) << 32 |
                            static_cast<std::uint64_t>(gamma[g[5]]) << 40 |
                            static_cast<std::uint64_t>(gamma[g[6]]) << 48 |
                            static_cast<std::uint64_t>(gamma[g[7]]) << 56;
    out[x >> 3] = PackTopBits(BytesAtLeast(v, t));
  }
  for (; x < x1; ++x) SetBit(out, x, gamma[grey[x]] >= m[x & 7]);
}

int xmonoblk(int padBlocks, std::uint8_t* rowMap, std::uint8_t* band, std::uint8_t* out, unsigned bandSize,
             unsigned stride, int width, int* currentLine) {
  detail::Chunk c;
  if (!detail::BeginChunk(padBlocks, rowMap, band, out, bandSize, stride, width, currentLine,
                          (static_cast<std::size_t>(width) + 7) / 8, 8, c)) {
    return 0;
  }
  const std::size_t y = static_cast<std::size_t>(c.firstLine);
  const std::size_t blocks = c.rowBlocks;
  const std::size_t pad = static_cast<std::size_t>(padBlocks);
  const std::size_t slot = (blocks + pad) * 8;
  const int stripes = detail::ChunkRows(bandSize - stride * y, 65536, stride, 8, blocks + pad, 8192);
  std::uint8_t* dst = out;
  for (int s = 0; s < stripes; ++s) {
    std::uint8_t* lines[8];
    bool white = true;
    for (int r = 0; r < 8; ++r) {
      const std::size_t line = y + 8 * static_cast<std::size_t>(s) + r;
      lines[r] = line < c.bandLines ? band + line * stride : nullptr;
      if (white && lines[r] != nullptr && !detail::AllOnes(lines[r], stride)) white = false;
    }
    if (white) {
      rowMap[s] = 1;
      dst += slot;
      continue;
    }
    rowMap[s] = 0;
    std::uint8_t* block = dst;
    for (std::size_t col = 0; col < blocks; ++col, block += 8) {
      for (int r = 0; r < 8; ++r) {
        block[r] = lines[r] != nullptr ? static_cast<std::uint8_t>(~lines[r][col]) : 0;
      }
    }
    std::memset(block, 0, pad * 8);
    for (std::uint8_t* line : lines) {
      if (line != nullptr) std::memset(line, 0xFF, stride);
    }
    dst += slot;
  }
  rowMap[stripes] = 0xFF;
  *currentLine = static_cast<int>(std::min<long long>(static_cast<long long>(y) + 8LL * stripes, INT_MAX));
  return stripes;
}

void MakeIdentityGamma(std::uint8_t* out) {
  for (int v = 0; v < 256; ++v) out[v] = static_cast<std::uint8_t>(v);
}

int GammaDensity(const DriverDevmode& dm) {
  const CustomColorRecord& cs = dm.Private.ColorSetting;
  return cs.DensityAdjust != 0 ? std::clamp<int>(cs.Black, -10, 10) : 0;
}

bool GammaTonerSave(const DriverDevmode& dm) { return dm.Private.TonerSave == 1; }

bool SelectGammaTable(std::span<const std::uint8_t> file, int density, bool tonerSave, std::uint8_t* out) {
  const std::size_t d = static_cast<std::size_t>(std::clamp(density, -10, 10) + 10);
  const std::size_t offset = kGammaTableSize * d + (tonerSave ? kGammaSetSize : 0);
  if (file.size() < offset + kGammaTableSize) {
    MakeIdentityGamma(out);
    return false;
  }
  std::memcpy(out, file.data() + offset, kGammaTableSize);
  if (tonerSave) out[0] = out[1];
  return true;
}

bool ReadGammaTable(const std::string& path, const DriverDevmode& dm, std::uint8_t* out) {
  std::uint8_t bytes[kGammaFileSize];
  const std::size_t n = ReadFileBytes(path, 0, bytes);
  return SelectGammaTable(std::span<const std::uint8_t>(bytes, n), GammaDensity(dm), GammaTonerSave(dm), out);
}

}  // namespace qz::color
