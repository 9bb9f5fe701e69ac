// The block rules and the band loop of the colour block coders. Each coder's
// source file instantiates them with its own block geometry and its own
// CoderState, so no cache is shared between coders.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "band_chunk.h"
#include "block_rules.h"
#include "qz/color/correction_grid.h"

namespace qz::color::detail {

// Correction caches of one coder: the grid in force (lprdt), the cached cell
// Q with its key (Id_r, Id_g, Id_b), and the last colour looked up with its
// result (s_color, each as red << 16 | green << 8 | blue).
//
// The grid is used in a packed copy, three channels to an integer (red in
// bits 42-62, green 21-41, blue 0-20): a weighted sum of eight nodes stays
// below 2^21 a channel, so one multiplication weighs all three channels. The
// copy is made from lprdt when a call first looks a colour up (a call that
// corrects nothing never pays for it), and Q points at the cell's first node
// in it: its eight nodes are Q[0], Q[1], Q[17], Q[18], Q[289], Q[290],
// Q[306] and Q[307].
struct CoderState {
  const std::uint8_t* lprdt = nullptr;
  const std::uint64_t* Q = nullptr;
  int Id_r = 0, Id_g = 0, Id_b = 0;
  std::uint32_t s_color[2] = {};
  bool packedReady = false;
  std::uint64_t* packed = nullptr;  // 17 x 17 x 17 entries owned by the coder
};

inline constexpr int kPackedGridEntries = 17 * 17 * 17;

// ---------------------------------------------------------------------------
// Grid correction with the coder's one-entry caches.

inline bool ExemptFromCorrection(int mode, std::uint32_t c) {
  if (mode == kCorrectAllButCorners) {
    // Every channel 0 or 255: (v + 1) & 0xFE is 0 exactly for those two.
    const std::uint32_t t = ((c & 0xFF) + 1) & 0x1FE;
    const std::uint32_t u = (((c >> 8) & 0xFF) + 1) & 0x1FE;
    const std::uint32_t v = (((c >> 16) & 0xFF) + 1) & 0x1FE;
    return ((t | u | v) & 0xFE) == 0;
  }
  return c == kBlack || c == kWhite;
}

inline void ResetCorrection(CoderState& st, const std::uint8_t* grid) {
  st.lprdt = grid;
  st.packedReady = false;
  st.Q = st.packed;  // cell (0, 0, 0)
  st.Id_r = st.Id_g = st.Id_b = 0;
  st.s_color[0] = st.s_color[1] = 0;
}

inline std::uint32_t Correct(CoderState& st, int mode, std::uint32_t c) {
  if (ExemptFromCorrection(mode, c)) return c;
  if (c == st.s_color[0]) return st.s_color[1];
  if (!st.packedReady) {
    for (int n = 0; n < kPackedGridEntries; ++n) {
      const std::uint8_t* node = st.lprdt + 3 * n;
      st.packed[n] = static_cast<std::uint64_t>(node[0]) << 42 | static_cast<std::uint64_t>(node[1]) << 21 | node[2];
    }
    st.packedReady = true;
  }
  st.s_color[0] = c;
  const int r = static_cast<int>(c >> 20), g = static_cast<int>((c >> 12) & 15), b = static_cast<int>((c >> 4) & 15);
  // Moving Q costs less than testing the key (a branch that photographs
  // would mispredict): it is set for every colour computed.
  st.Q = st.packed + 289 * r + 17 * g + b;
  st.Id_r = r;
  st.Id_g = g * 17;
  st.Id_b = b;
  // The weighted sum of the eight nodes, axis by axis (exactly the sum of
  // the node values times their weight products).
  const std::uint64_t fr = (c >> 16) & 15, fg = (c >> 8) & 15, fb = c & 15;
  const std::uint64_t* q = st.Q;
  const std::uint64_t b00 = q[0] * (16 - fb) + q[1] * fb, b01 = q[17] * (16 - fb) + q[18] * fb;
  const std::uint64_t b10 = q[289] * (16 - fb) + q[290] * fb, b11 = q[306] * (16 - fb) + q[307] * fb;
  const std::uint64_t g0 = b00 * (16 - fg) + b01 * fg, g1 = b10 * (16 - fg) + b11 * fg;
  const std::uint64_t sum = g0 * (16 - fr) + g1 * fr;
  // The weights add up to 4096: each channel's sum, shifted right by 12.
  const std::uint32_t out = static_cast<std::uint32_t>(((sum >> (42 + 12)) & 0xFF) << 16 |
                                                       ((sum >> (21 + 12)) & 0xFF) << 8 | ((sum >> 12) & 0xFF));
  st.s_color[1] = out;
  return out;
}

// Sixteen indices 0 to 3 -> four bytes, two bits a pixel, the first pixel of
// each four in the top bits.
inline void PackIndices(V16 v, std::uint8_t* out) {
  if constexpr (std::endian::native == std::endian::little) {
    using V4x32 = std::uint32_t __attribute__((vector_size(16)));
    const V4x32 x = reinterpret_cast<V4x32>(v);  // pixel 4l + m in bits 8m of lane l
    const V4x32 y = ((x << 6) & 0xC0) | ((x >> 4) & 0x30) | ((x >> 14) & 0x0C) | ((x >> 24) & 0x03);
    for (int l = 0; l < 4; ++l) out[l] = static_cast<std::uint8_t>(y[l]);
  } else {
    for (int l = 0; l < 4; ++l) {
      out[l] = static_cast<std::uint8_t>(v[4 * l] << 6 | v[4 * l + 1] << 4 | v[4 * l + 2] << 2 | v[4 * l + 3]);
    }
  }
}

inline void PutColour(std::uint8_t* p, std::uint32_t rgb) {
  p[0] = static_cast<std::uint8_t>(rgb >> 16);
  p[1] = static_cast<std::uint8_t>(rgb >> 8);
  p[2] = static_cast<std::uint8_t>(rgb);
}

// ---------------------------------------------------------------------------
// Block formats.

struct QuickFormat {
  static constexpr int kSize = 4;
  static constexpr unsigned kBytes = 8;
  static constexpr unsigned kCap = 0x60000;
  static void Code(const Block<16>& px, std::uint8_t* dst, PlaneFlags& f, CoderState& st, int mode) {
    std::uint32_t col[2];
    Lanes<16> idx;
    TwoColourRules<16>(px, col, idx, f);
    if (mode != 0) {
      col[0] = Correct(st, mode, col[0]);
      col[1] = Correct(st, mode, col[1]);
    }
    PutColour(dst, col[0]);
    PutColour(dst + 3, col[1]);
    unsigned mask = 0;
    for (int i = 0; i < 16; ++i) mask |= static_cast<unsigned>(idx.v[0][i]) << (15 - i);
    dst[6] = static_cast<std::uint8_t>(mask >> 8);
    dst[7] = static_cast<std::uint8_t>(mask);
  }
};

template <int S, unsigned Bytes, unsigned Cap>
struct FourFormat {
  static constexpr int kSize = S;
  static constexpr unsigned kBytes = Bytes;
  static constexpr unsigned kCap = Cap;
  static void Code(const Block<S * S>& px, std::uint8_t* dst, PlaneFlags& f, CoderState& st, int mode) {
    constexpr int N = S * S;
    std::uint32_t col[4];
    Lanes<N> idx;
    FourColourRules<N>(px, col, idx, f);
    for (int k = 0; k < 4; ++k) {
      if (mode != 0) col[k] = Correct(st, mode, col[k]);
      PutColour(dst + 3 * k, col[k]);
    }
    // Two bits a pixel, four pixels a byte, leftmost in the top bits.
    for (int k = 0; k < N / 16; ++k) PackIndices(idx.v[k], dst + 12 + 4 * k);
  }
  // Two neighbouring blocks, written one after the other at dst: their rules
  // are worked out side by side, then each block's colours are corrected and
  // written in block order, exactly as two calls of Code would.
  static void Code2(const Block<S * S>& px0, const Block<S * S>& px1, std::uint8_t* dst, PlaneFlags& f,
                    CoderState& st, int mode) {
    constexpr int N = S * S;
    std::uint32_t col[2][4];
    Lanes<N> idx[2];
    FourColourRules2<N>(px0, px1, col, idx[0], idx[1], f);
    for (int m = 0; m < 2; ++m) {
      std::uint8_t* out = dst + m * Bytes;
      for (int k = 0; k < 4; ++k) {
        if (mode != 0) col[m][k] = Correct(st, mode, col[m][k]);
        PutColour(out + 3 * k, col[m][k]);
      }
      for (int k = 0; k < N / 16; ++k) PackIndices(idx[m].v[k], out + 12 + 4 * k);
    }
  }
};

// Formats that code two neighbouring blocks in one go.
template <class Format>
concept CodesPairs = requires(const Block<Format::kSize * Format::kSize>& px, std::uint8_t* dst, PlaneFlags& f,
                              CoderState& st) { Format::Code2(px, px, dst, f, st, 0); };

using FineFormat = FourFormat<4, 16, 0x30000>;
using Fine2Format = FourFormat<8, 28, 0x60000>;

// A 4 x 4 block's planes straight from its four rows of twelve bytes (blue,
// green, red four times), built in registers: writing the planes byte by byte
// and reading them back as vectors would stall on every read.
inline void GatherRows4(std::uint8_t* const* lines, std::size_t offset, Block<16>& px) {
  using V4x32 = std::uint32_t __attribute__((vector_size(16)));
  std::uint32_t plane[3][4];
  for (int r = 0; r < 4; ++r) {
    std::uint64_t x;
    std::uint32_t y;
    std::memcpy(&x, lines[r] + offset, 8);
    std::memcpy(&y, lines[r] + offset + 8, 4);
    const std::uint32_t lo = static_cast<std::uint32_t>(x), hi = static_cast<std::uint32_t>(x >> 32);
    // Bytes 0 to 11: b g r b | g r b g | r b g r.
    plane[2][r] = (lo & 0xFF) | (lo >> 16 & 0xFF00) | (hi & 0xFF0000) | (y << 16 & 0xFF000000);
    plane[1][r] = (lo >> 8 & 0xFF) | (hi << 8 & 0xFF00) | (hi >> 8 & 0xFF0000) | (y << 8 & 0xFF000000);
    plane[0][r] = (lo >> 16 & 0xFF) | (hi & 0xFF00) | (y << 16 & 0xFF0000) | (y & 0xFF000000);
  }
  for (int ch = 0; ch < 3; ++ch) {
    const V4x32 v = {plane[ch][0], plane[ch][1], plane[ch][2], plane[ch][3]};
    px.c[ch][0] = reinterpret_cast<V16>(v);
  }
}

// What the four-byte words of one block (H lines of 3H bytes from `offset`)
// tell before its pixels are gathered: their AND and OR (all ones: white; 0:
// black), and whether the block is one single colour.
template <int H>
struct BlockWords {
  static constexpr int K = 3 * H / 4;  // words a line
  std::uint32_t a[K], o[K];            // AND and OR of each word position over the lines
  std::uint32_t andWord = ~0u, orWord = 0;

  BlockWords(std::uint8_t* const* lines, std::size_t offset) {
    for (int k = 0; k < K; ++k) {
      a[k] = ~0u;
      o[k] = 0;
    }
    for (int r = 0; r < H; ++r) {
      const std::uint8_t* p = lines[r] + offset;
      for (int k = 0; k < K; ++k) {
        std::uint32_t v;
        std::memcpy(&v, p + 4 * k, 4);
        a[k] &= v;
        o[k] |= v;
      }
    }
    for (int k = 0; k < K; ++k) {
      andWord &= a[k];
      orWord |= o[k];
    }
  }
  bool White() const { return andWord == ~0u; }
  bool Black() const { return orWord == 0; }
  // A byte of the AND or of the OR is neither 0x00 nor 0xFF (some bit differs
  // from the one above it): the block has a byte of neither, so it is not
  // black and has a colour that is not black or white.
  bool ColourBytes() const { return ((andWord ^ andWord << 1) | (orWord ^ orWord << 1)) & 0xFEFEFEFEu; }
  // Every line the same, and the line repeats its first pixel.
  bool Uniform() const {
    std::uint32_t differ = 0;
    for (int k = 0; k < K; ++k) differ |= a[k] ^ o[k];
    if (differ != 0) return false;
    // The line repeats its first pixel when byte i equals byte i + 3 for
    // every i below 3H - 3. Compared in registers, eight bytes at a time (a
    // copy through memory would be read back across two stores, which stalls).
    constexpr int kCompared = 3 * H - 3;
    if constexpr (std::endian::native == std::endian::little) {
      constexpr int Q = (3 * H + 7) / 8;  // 64-bit words of the line
      std::uint64_t q[Q + 1] = {};
      for (int k = 0; k < K; ++k) q[k / 2] |= static_cast<std::uint64_t>(a[k]) << (32 * (k % 2));
      std::uint64_t differ3 = 0;
      for (int j = 0; 8 * j < kCompared; ++j) {
        const std::uint64_t shifted = q[j] >> 24 | q[j + 1] << 40;  // bytes 8j + 3 to 8j + 10
        const int bytes = std::min(8, kCompared - 8 * j);
        const std::uint64_t mask = bytes == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * bytes)) - 1;
        differ3 |= (shifted ^ q[j]) & mask;
      }
      return differ3 == 0;
    } else {
      std::uint8_t line[3 * H];
      std::memcpy(line, a, sizeof line);
      return std::memcmp(line, line + 3, kCompared) == 0;
    }
  }
};

// A whole block's pixels from its H lines.
template <int H>
inline void Gather(std::uint8_t* const* lines, std::size_t offset, Block<H * H>& px) {
  if constexpr (H == 4 && std::endian::native == std::endian::little) {
    GatherRows4(lines, offset, px);
  } else {
    for (int r = 0; r < H; ++r) {
      const std::uint8_t* p = lines[r] + offset;
      for (int x = 0; x < H; ++x) px.Set(r * H + x, p[3 * x + 2], p[3 * x + 1], p[3 * x]);
    }
  }
}

// ---------------------------------------------------------------------------
// The band loop.

template <class Format>
int CodeColourBand(CoderState& saved, int padBlocks, std::uint8_t* rowMap, std::uint8_t* planeFlags,
                   std::uint8_t* band, int mode, std::uint8_t* out, unsigned bandSize, unsigned stride,
                   int width, int* currentLine, const std::uint8_t* grid) {
  constexpr int H = Format::kSize;
  constexpr unsigned S = Format::kBytes;
  constexpr int N = H * H;

  Chunk c;
  if (!BeginChunk(padBlocks, rowMap, band, out, bandSize, stride, width, currentLine,
                  3 * static_cast<std::size_t>(width), H, c)) {
    return 0;
  }
  if (grid == nullptr) mode = 0;  // nothing to correct with
  const std::size_t y = static_cast<std::size_t>(c.firstLine);
  const std::size_t rowBlocks = c.rowBlocks;
  const std::size_t slot = (rowBlocks + static_cast<std::size_t>(padBlocks)) * S;
  const int rows = ChunkRows(bandSize - stride * y, Format::kCap, stride, H, slot, kCoderOutputLimit);
  *currentLine = static_cast<int>(std::min<long long>(static_cast<long long>(y) + 1LL * rows * H, INT_MAX));

  // The caches are worked on in a local copy (which no output write can
  // alias) and kept in the coder's state at the end.
  CoderState st = saved;
  if (mode != 0) ResetCorrection(st, grid);
  PlaneFlags f{planeFlags ? (*planeFlags & 0x08u) : 0x08u, planeFlags ? (*planeFlags & 0x07u) : 0x07u};

  const std::size_t lineBytes = 3 * static_cast<std::size_t>(width);
  const std::size_t fullBlocks = static_cast<std::size_t>(width) / H;
  std::uint8_t* dst = out;
  Block<N> px, px1;
  for (int row = 0; row < rows; ++row) {
    const std::size_t line0 = y + static_cast<std::size_t>(row) * H;
    std::uint8_t* lines[H];
    int present = 0;
    bool rowWhite = true;
    for (int r = 0; r < H; ++r) {
      const std::size_t line = line0 + r;
      lines[r] = line < c.bandLines ? band + line * stride : nullptr;
      if (lines[r] != nullptr) {
        ++present;
        if (rowWhite && !AllOnes(lines[r], lineBytes)) rowWhite = false;
      }
    }
    if (rowWhite) {
      rowMap[row] = 1;
      dst += slot;
      continue;
    }
    std::size_t pending = 0;
    std::uint8_t* pos = dst;
    // Before a block that is written: the white blocks before it.
    const auto writePending = [&] {
      if (pending != 0) {
        std::memset(pos, 0xFF, pending);
        pos += pending;
        pending = 0;
      }
    };
    for (std::size_t bx = 0; bx < rowBlocks; ++bx) {
      const std::size_t x0 = bx * H;
      std::uint32_t andWord = ~0u, orWord = 0;
      if (bx < fullBlocks && present == H) {
        const BlockWords<H> w(lines, 3 * x0);
        andWord = w.andWord;
        orWord = w.orWord;
        if (w.White()) {
          pending += S;
          continue;
        }
        // Only blocks with a byte other than 0x00 and 0xFF (as far as the
        // AND and OR of their words tell) are tried for the two shortcuts
        // below; blocks of black and white pixels (text) go straight on.
        const bool colourBytes = w.ColourBytes();
        if (colourBytes && w.Uniform()) {
          // One colour, neither white nor black: by the rules of every
          // format, that colour first and every other byte 0 (the unused
          // colours are black, which no correction changes; every index
          // points at the first colour).
          const std::uint8_t* p = lines[0] + 3 * x0;
          const std::uint32_t colour = static_cast<std::uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
          for (int r = 0; r < H; ++r) std::memset(lines[r] + 3 * x0, 0xFF, 3 * H);
          writePending();
          TakeColour(f, colour);
          PutColour(pos, mode != 0 ? Correct(st, mode, colour) : colour);
          std::memset(pos + 3, 0, S - 3);
          pos += S;
          continue;
        }
        if constexpr (CodesPairs<Format>) {
          // A block to code whose right neighbour is also to be coded (not
          // white, black or of one colour): the two are coded together.
          if (colourBytes && bx + 1 < fullBlocks) {
            const BlockWords<H> w1(lines, 3 * x0 + 3 * H);
            if (!w1.White() && !w1.Black() && !w1.Uniform()) {
              Gather<H>(lines, 3 * x0, px);
              Gather<H>(lines, 3 * x0 + 3 * H, px1);
              for (int r = 0; r < H; ++r) std::memset(lines[r] + 3 * x0, 0xFF, 6 * H);
              writePending();
              Format::Code2(px, px1, pos, f, st, mode);
              pos += 2 * S;
              ++bx;
              continue;
            }
          }
        }
        Gather<H>(lines, 3 * x0, px);
        for (int r = 0; r < H; ++r) std::memset(lines[r] + 3 * x0, 0xFF, 3 * H);
      } else {
        // A block that reaches past the band's width or last line: the
        // missing pixels are white and are not read.
        const std::size_t xEnd = std::min<std::size_t>(x0 + H, static_cast<std::size_t>(width));
        for (int r = 0; r < H; ++r) {
          for (int x = 0; x < H; ++x) {
            std::uint32_t v = kWhite;
            if (lines[r] != nullptr && x0 + x < xEnd) {
              std::uint8_t* p = lines[r] + 3 * (x0 + x);
              v = static_cast<std::uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
              p[0] = p[1] = p[2] = 0xFF;
            }
            px.Set(r * H + x, static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                   static_cast<std::uint8_t>(v));
            andWord &= v | 0xFF000000u;
            orWord |= v;
          }
        }
        if (andWord == ~0u) {
          pending += S;
          continue;
        }
      }
      writePending();
      if (orWord == 0) {
        std::memset(pos, 0, S);
        f.black = 0;
      } else {
        Format::Code(px, pos, f, st, mode);
      }
      pos += S;
    }
    if (pending == rowBlocks * S) {
      rowMap[row] = 1;
    } else {
      std::memset(pos, 0xFF, pending + static_cast<std::size_t>(padBlocks) * S);
      rowMap[row] = 0;
    }
    dst += slot;
  }
  rowMap[rows] = 0xFF;
  if (planeFlags != nullptr) *planeFlags = static_cast<std::uint8_t>(f.black | f.cmy);
  saved = st;
  return rows;
}

}  // namespace qz::color::detail
