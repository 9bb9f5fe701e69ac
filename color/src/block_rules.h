// The rules that choose a block's representative colours and each pixel's
// index: four colours a block (xbicolfine, xbicolfine2) and two colours a
// block (xbicolquick). A block is held as channel planes of 16-byte vectors
// (the compiler's generic vector types: SIMD where the machine has it, plain
// code elsewhere), so that classes, minima, maxima, splits and sums take a few
// operations per 16 pixels instead of a branch per pixel.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qz::color::detail {

inline constexpr std::uint32_t kWhite = 0xFFFFFF;
inline constexpr std::uint32_t kBlack = 0;

using V16 = std::uint8_t __attribute__((vector_size(16)));
using V2x64 = std::uint64_t __attribute__((vector_size(16)));

inline V16 Splat(std::uint8_t x) {
  V16 v = {};
  return v + x;
}
inline V16 Min(V16 a, V16 b) { return a < b ? a : b; }
inline V16 Max(V16 a, V16 b) { return a > b ? a : b; }
// Lanes >= t (t may lie outside 0 to 255) -> 0xFF, others 0.
inline V16 AtLeast(V16 v, int t) {
  if (t <= 0) return Splat(0xFF);
  if (t > 255) return Splat(0);
  return reinterpret_cast<V16>(v >= Splat(static_cast<std::uint8_t>(t)));
}
inline V16 Equal(V16 v, std::uint8_t x) { return reinterpret_cast<V16>(v == Splat(x)); }

// The minima of six vectors at once: halves, then quarters are folded
// together with 64- and 32-bit moves (cheap on every SIMD unit), and the last
// four bytes of each quarter inside their 32-bit lanes.
using V4x32 = std::uint32_t __attribute__((vector_size(16)));
inline V16 FoldInLanes32(V16 v, int bytes) {
  const V4x32 w = reinterpret_cast<V4x32>(v);
  if constexpr (std::endian::native == std::endian::little) {
    return Min(v, reinterpret_cast<V16>(w >> (8 * bytes)));
  } else {
    return Min(v, reinterpret_cast<V16>(w << (8 * bytes)));
  }
}
inline void MinOfSix(const V16 (&a)[6], int (&out)[6]) {
  V16 t[3];
  for (int p = 0; p < 3; ++p) {
    const V2x64 x = reinterpret_cast<V2x64>(a[2 * p]), y = reinterpret_cast<V2x64>(a[2 * p + 1]);
    t[p] = Min(reinterpret_cast<V16>(__builtin_shufflevector(x, y, 0, 2)),
               reinterpret_cast<V16>(__builtin_shufflevector(x, y, 1, 3)));
  }
  // t[p] holds eight candidates of a[2p] then eight of a[2p + 1].
  const V4x32 t0 = reinterpret_cast<V4x32>(t[0]), t1 = reinterpret_cast<V4x32>(t[1]),
              t2 = reinterpret_cast<V4x32>(t[2]);
  V16 u0 = Min(reinterpret_cast<V16>(__builtin_shufflevector(t0, t1, 0, 2, 4, 6)),
               reinterpret_cast<V16>(__builtin_shufflevector(t0, t1, 1, 3, 5, 7)));
  V16 u1 = Min(reinterpret_cast<V16>(__builtin_shufflevector(t2, t2, 0, 2, 0, 2)),
               reinterpret_cast<V16>(__builtin_shufflevector(t2, t2, 1, 3, 1, 3)));
  // Each 32-bit lane now holds four candidates of one vector: a0 a1 a2 a3, a4 a5.
  u0 = FoldInLanes32(FoldInLanes32(u0, 2), 1);
  u1 = FoldInLanes32(FoldInLanes32(u1, 2), 1);
  // The fold leaves each lane's minimum in its first byte in memory order.
#if defined(__SSE2__)
  // Straight from the register (a byte read from the vector would go through
  // memory, on the critical path of every block).
  const __m128i x0 = reinterpret_cast<__m128i>(u0), x1 = reinterpret_cast<__m128i>(u1);
  out[0] = _mm_extract_epi16(x0, 0) & 0xFF;
  out[1] = _mm_extract_epi16(x0, 2) & 0xFF;
  out[2] = _mm_extract_epi16(x0, 4) & 0xFF;
  out[3] = _mm_extract_epi16(x0, 6) & 0xFF;
  out[4] = _mm_extract_epi16(x1, 0) & 0xFF;
  out[5] = _mm_extract_epi16(x1, 2) & 0xFF;
#else
  out[0] = u0[0];
  out[1] = u0[4];
  out[2] = u0[8];
  out[3] = u0[12];
  out[4] = u1[0];
  out[5] = u1[4];
#endif
}

// Sum of the 16 bytes (at most 4080).
inline unsigned SumBytesPortable(V16 v) {
  std::uint64_t a, b;
  std::memcpy(&a, &v, 8);
  std::memcpy(&b, reinterpret_cast<const char*>(&v) + 8, 8);
  const auto half = [](std::uint64_t x) {
    x = (x & 0x00FF00FF00FF00FFull) + ((x >> 8) & 0x00FF00FF00FF00FFull);
    return static_cast<unsigned>((x * 0x0001000100010001ull) >> 48);
  };
  return half(a) + half(b);
}
inline unsigned SumBytes(V16 v) {
#if defined(__SSE2__)
  // One instruction sums each half.
  const __m128i s = _mm_sad_epu8(reinterpret_cast<__m128i>(v), _mm_setzero_si128());
  return static_cast<unsigned>(_mm_cvtsi128_si32(s) + _mm_extract_epi16(s, 4));
#else
  return SumBytesPortable(v);
#endif
}
// The sums of the low and of the high eight bytes, in the two 64-bit lanes.
inline V2x64 HalfSums(V16 v) {
#if defined(__SSE2__)
  return reinterpret_cast<V2x64>(_mm_sad_epu8(reinterpret_cast<__m128i>(v), _mm_setzero_si128()));
#else
  const V2x64 w = reinterpret_cast<V2x64>(v);
  const V2x64 pairs = (w & 0x00FF00FF00FF00FFull) + ((w >> 8) & 0x00FF00FF00FF00FFull);
  return (pairs * 0x0001000100010001ull) >> 48;
#endif
}
inline bool Any(V16 v) {
  std::uint64_t a, b;
  std::memcpy(&a, &v, 8);
  std::memcpy(&b, reinterpret_cast<const char*>(&v) + 8, 8);
  return (a | b) != 0;
}

// Working copies of the plane-usage flags.
struct PlaneFlags {
  unsigned black;  // 0x08 while no pixel was coded with the exact colour black
  unsigned cmy;    // bits 2, 1, 0: red, green, blue of every colour taken so far were 255
};

inline int Ch(std::uint32_t p, int c) { return static_cast<int>((p >> (16 - 8 * c)) & 0xFF); }

// A colour taken as a mean or as the colour of a uniform set.
inline void TakeColour(PlaneFlags& f, std::uint32_t rgb) {
  if ((rgb >> 16 & 0xFF) != 255) f.cmy &= ~4u;
  if ((rgb >> 8 & 0xFF) != 255) f.cmy &= ~2u;
  if ((rgb & 0xFF) != 255) f.cmy &= ~1u;
}

// The pixels of one block in block order as channel planes (0 red, 1 green,
// 2 blue).
template <int N>
struct Block {
  static constexpr int V = N / 16;
  V16 c[3][V];

  void Set(int i, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    c[0][i / 16][i % 16] = r;
    c[1][i / 16][i % 16] = g;
    c[2][i / 16][i % 16] = b;
  }
  // Pixel i as red << 16 | green << 8 | blue.
  std::uint32_t Packed(int i) const {
    return static_cast<std::uint32_t>(c[0][i / 16][i % 16]) << 16 |
           static_cast<std::uint32_t>(c[1][i / 16][i % 16]) << 8 | c[2][i / 16][i % 16];
  }
};

// One byte a pixel, as vectors: masks (0xFF / 0) or colour indices.
template <int N>
struct Lanes {
  V16 v[N / 16];
};

// Channel minima and maxima of a set of pixels; an empty set is never uniform.
struct Extent {
  int mn[3] = {256, 256, 256};
  int mx[3] = {-1, -1, -1};
  bool Uniform(int c) const { return mn[c] == mx[c]; }
  bool UniformAll() const { return Uniform(0) && Uniform(1) && Uniform(2); }
};

template <int N>
inline bool AnyLane(const Lanes<N>& m) {
  V16 acc = m.v[0];
  for (int k = 1; k < N / 16; ++k) acc |= m.v[k];
  return Any(acc);
}

template <int N>
inline int CountLanes(const Lanes<N>& m) {
  unsigned n = 0;
  for (int k = 0; k < N / 16; ++k) n += SumBytes(m.v[k] & 1);
  return static_cast<int>(n);
}

// Extent of the pixels whose mask lane is 0xFF.
template <int N>
inline Extent MaskedExtent(const Block<N>& b, const Lanes<N>& m) {
  Extent e;
  if (!AnyLane(m)) return e;
  // Minima of the channels, and of their complements for the maxima.
  V16 lanes[6];
  for (int ch = 0; ch < 3; ++ch) {
    V16 mn = b.c[ch][0] | ~m.v[0], mx = b.c[ch][0] & m.v[0];
    for (int k = 1; k < N / 16; ++k) {
      mn = Min(mn, b.c[ch][k] | ~m.v[k]);
      mx = Max(mx, b.c[ch][k] & m.v[k]);
    }
    lanes[ch] = mn;
    lanes[3 + ch] = ~mx;
  }
  int r[6];
  MinOfSix(lanes, r);
  for (int ch = 0; ch < 3; ++ch) {
    e.mn[ch] = r[ch];
    e.mx[ch] = 255 - r[3 + ch];
  }
  return e;
}

template <int N>
inline Lanes<N> ChannelAtLeast(const Block<N>& b, int ch, int t) {
  Lanes<N> m;
  for (int k = 0; k < N / 16; ++k) m.v[k] = AtLeast(b.c[ch][k], t);
  return m;
}

template <int N>
inline Lanes<N> Not(const Lanes<N>& a) {
  Lanes<N> m;
  for (int k = 0; k < N / 16; ++k) m.v[k] = ~a.v[k];
  return m;
}

// Widest channel (0 red, 1 green, 2 blue): red wins every full tie, green a tie
// with blue alone, blue a tie with red alone.
inline int Widest(const int mn[3], const int mx[3]) {
  const int rR = mx[0] - mn[0], rG = mx[1] - mn[1], rB = mx[2] - mn[2];
  const int blue = (rB >= rR) & (rB > rG);
  const int green = (rG > rR) & (rG >= rB) & !blue;
  return 2 * blue + green;
}
inline int Widest(const Extent& e) { return Widest(e.mn, e.mx); }
inline int Midpoint(const int mn[3], const int mx[3], int c) { return mn[c] + (mx[c] - mn[c]) / 2; }
inline int Midpoint(const Extent& e, int c) { return Midpoint(e.mn, e.mx, c); }

// Division by a pixel count (1 to 64) as a multiplication: with m = ceil(2^32 / n)
// and sums below 2^16, (sum * m) >> 32 is exactly sum / n.
struct ReciprocalTable {
  std::uint64_t m[65];
  constexpr ReciprocalTable() : m{} {
    for (std::uint64_t n = 1; n <= 64; ++n) m[n] = ((std::uint64_t{1} << 32) + n - 1) / n;
  }
  constexpr std::uint64_t operator[](unsigned n) const { return m[n]; }
};
inline constexpr ReciprocalTable kReciprocal;

// Classes present in a block: black (0), white (0xFFFFFF) or other.
template <int N>
struct Classes {
  Lanes<N> black, white, other;
  bool anyBlack, anyWhite;
  int others;
  Extent extent;

  explicit Classes(const Block<N>& b) {
    V16 kb = Splat(0), kw = Splat(0);
    for (int k = 0; k < N / 16; ++k) {
      black.v[k] = Equal(b.c[0][k] | b.c[1][k] | b.c[2][k], 0);
      white.v[k] = Equal(b.c[0][k] & b.c[1][k] & b.c[2][k], 255);
      other.v[k] = ~(black.v[k] | white.v[k]);
      kb |= black.v[k];
      kw |= white.v[k];
    }
    anyBlack = Any(kb);
    anyWhite = Any(kw);
    others = (anyBlack || anyWhite) ? CountLanes(other) : N;
    if (others > 0) extent = MaskedExtent(b, other);
  }
  std::uint32_t FirstOther(const Block<N>& b) const {
    for (int i = 0; i < N; ++i) {
      if (other.v[i / 16][i % 16] != 0) return b.Packed(i);
    }
    return 0;
  }
};

// Which colour each pixel takes; the means of the colours.
template <int N, int K>
struct Assignment {
  Lanes<N> idx;

  // The mean of colour s (remainders dropped), or `preset` when no pixel takes
  // it. A mean clears the flags of its channels below 255.
  std::uint32_t Mean(const Block<N>& b, int s, std::uint32_t preset, PlaneFlags& f) const {
    // Count and channel sums in one word: count in bits 0-15, red 16-31,
    // green 32-47, blue 48-63 (each at most 64 x 255).
    V2x64 acc = {0, 0};
    for (int k = 0; k < N / 16; ++k) {
      const V16 m = Equal(idx.v[k], static_cast<std::uint8_t>(s));
      acc += HalfSums(m & 1) + (HalfSums(b.c[0][k] & m) << 16) + (HalfSums(b.c[1][k] & m) << 32) +
             (HalfSums(b.c[2][k] & m) << 48);
    }
    const std::uint64_t t = acc[0] + acc[1];
    const unsigned n = static_cast<unsigned>(t & 0xFFFF);
    // Without branches: an empty colour divides by the entry 0 (which is 0),
    // clears no flag and keeps its preset.
    const std::uint64_t r = kReciprocal[n];
    const std::uint32_t rgb = static_cast<std::uint32_t>((((t >> 16) & 0xFFFF) * r) >> 32) << 16 |
                              static_cast<std::uint32_t>((((t >> 32) & 0xFFFF) * r) >> 32) << 8 |
                              static_cast<std::uint32_t>(((t >> 48) * r) >> 32);
    const unsigned kept = ((rgb >> 16 & 0xFF) == 255 ? 4u : 0u) | ((rgb >> 8 & 0xFF) == 255 ? 2u : 0u) |
                          ((rgb & 0xFF) == 255 ? 1u : 0u);
    f.cmy &= n != 0 ? kept | ~7u : ~0u;
    return n != 0 ? rgb : preset;
  }
  // Black pixels coded with the exact colour black clear flag bit 3.
  void NoteBlack(const Classes<N>& cl, const std::uint32_t* colours, PlaneFlags& f) const {
    if (!cl.anyBlack) return;
    for (int s = 0; s < K; ++s) {
      if (colours[s] != kBlack) continue;
      V16 hit = Splat(0);
      for (int k = 0; k < N / 16; ++k) hit |= Equal(idx.v[k], static_cast<std::uint8_t>(s)) & cl.black.v[k];
      if (Any(hit)) f.black = 0;
    }
  }
  // idx = mask ? a : b, lane by lane.
  void Select(const Lanes<N>& mask, std::uint8_t a, std::uint8_t b) {
    for (int k = 0; k < N / 16; ++k) idx.v[k] = (mask.v[k] & Splat(a)) | (~mask.v[k] & Splat(b));
  }
};

// ---------------------------------------------------------------------------
// Four colours a block (xbicolfine, xbicolfine2). Index n selects colour n.

// True when a block takes split rule A: other pixels only, and they vary.
template <int N>
inline bool TakesSplitRuleA(const Classes<N>& cl) {
  return !cl.anyBlack && !cl.anyWhite && !cl.extent.UniformAll();
}

// Split rule A (other pixels only, and they vary) for M blocks side by side.
// Each step is taken for every block before the next, so that the blocks'
// chains of reductions and comparisons overlap instead of following one
// another; every block's result is the one it gets on its own.
template <int N, int M>
void SplitRuleA(const Block<N>* const (&b)[M], const Classes<N>* const (&cl)[M], std::uint32_t (&col)[M][4],
                Lanes<N>* const (&idx)[M], PlaneFlags& f) {
  constexpr int V = N / 16;
  // First split on the widest channel at its midpoint.
  Lanes<N> high[M];
  for (int m = 0; m < M; ++m) {
    const int w = Widest(cl[m]->extent);
    high[m] = ChannelAtLeast(*b[m], w, Midpoint(cl[m]->extent, w));
  }
  Extent hi[M], lo[M];
  for (int m = 0; m < M; ++m) {
    hi[m] = MaskedExtent(*b[m], high[m]);
    lo[m] = MaskedExtent(*b[m], Not(high[m]));
  }
  Assignment<N, 4> s[M];
  bool two[M];
  for (int m = 0; m < M; ++m) {
    const int wh = Widest(hi[m]), wl = Widest(lo[m]);
    two[m] = hi[m].Uniform(wh) && lo[m].Uniform(wl);
    if (two[m]) {
      s[m].Select(high[m], 0, 3);
    } else {
      const int th = Midpoint(hi[m], wh), tl = Midpoint(lo[m], wl);
      for (int k = 0; k < V; ++k) {
        const V16 hiSlot = ~AtLeast(b[m]->c[wh][k], th) & 1;            // >= th: 0, else 1
        const V16 loSlot = (~AtLeast(b[m]->c[wl][k], tl + 1) & 1) + 2;  // > tl: 2, else 3
        s[m].idx.v[k] = (high[m].v[k] & hiSlot) | (~high[m].v[k] & loSlot);
      }
    }
  }
  for (int m = 0; m < M; ++m) {
    if (two[m]) {
      col[m][0] = s[m].Mean(*b[m], 0, 0, f);
      col[m][1] = col[m][2] = 0;
      col[m][3] = s[m].Mean(*b[m], 3, 0, f);
    } else {
      for (int k = 0; k < 4; ++k) col[m][k] = s[m].Mean(*b[m], k, 0, f);
    }
    // No black pixel: nothing for NoteBlack to mark.
    *idx[m] = s[m].idx;
  }
}

template <int N>
void FourColourRules(const Block<N>& b, const Classes<N>& cl, std::uint32_t col[4], Lanes<N>& idx,
                     PlaneFlags& f) {
  constexpr int V = N / 16;
  Assignment<N, 4> s;
  const bool uniform = cl.others > 0 && cl.extent.UniformAll();

  if (cl.others == 0) {
    // Black and white.
    s.Select(cl.black, 3, 0);
    col[0] = kWhite;
    col[1] = col[2] = col[3] = kBlack;
  } else if (!cl.anyBlack && !cl.anyWhite) {
    if (uniform) {
      for (int k = 0; k < V; ++k) s.idx.v[k] = Splat(0);
      const std::uint32_t oc = b.Packed(0);
      col[0] = oc;
      col[1] = col[2] = col[3] = 0;
      TakeColour(f, oc);
    } else {
      // Split rule A.
      std::uint32_t c[1][4];
      Lanes<N>* const out[1] = {&idx};
      SplitRuleA<N, 1>({&b}, {&cl}, c, out, f);
      for (int k = 0; k < 4; ++k) col[k] = c[0][k];
      return;
    }
  } else if (cl.anyBlack && !cl.anyWhite) {
    if (uniform) {
      s.Select(cl.black, 3, 0);
      const std::uint32_t oc = cl.FirstOther(b);
      col[0] = oc;
      col[1] = col[2] = col[3] = 0;
      TakeColour(f, oc);
    } else {
      // Split rule B: minima taken as 0, split at half the maximum.
      const int zero[3] = {0, 0, 0};
      const int w = Widest(zero, cl.extent.mx);
      const Lanes<N> high = ChannelAtLeast(b, w, cl.extent.mx[w] / 2);
      const int wl = Widest(MaskedExtent(b, Not(high)));
      for (int k = 0; k < V; ++k) {
        const V16 loSlot = (Equal(b.c[wl][k], 0) & 1) + 2;   // 0: exact black (3), else 2
        s.idx.v[k] = ~high.v[k] & loSlot;                    // high: 0
      }
      col[0] = s.Mean(b, 0, 0, f);
      col[1] = 0;
      col[2] = s.Mean(b, 2, 0, f);
      col[3] = kBlack;
      f.black = 0;
    }
  } else if (!cl.anyBlack && cl.anyWhite) {
    if (uniform) {
      s.Select(cl.white, 3, 0);
      const std::uint32_t oc = cl.FirstOther(b);
      col[0] = oc;
      col[1] = col[2] = col[3] = kWhite;
      TakeColour(f, oc);
    } else {
      // Split rule C: maxima taken as 255.
      const int full[3] = {255, 255, 255};
      const int w = Widest(cl.extent.mn, full);
      const Lanes<N> high = ChannelAtLeast(b, w, Midpoint(cl.extent.mn, full, w));
      const Extent lo = MaskedExtent(b, Not(high));
      const int wl = Widest(lo);
      const int tl = Midpoint(lo, wl);
      for (int k = 0; k < V; ++k) {
        const V16 hiSlot = ~cl.white.v[k] & 1;                        // white: exact white (0), else 1
        const V16 loSlot = (~AtLeast(b.c[wl][k], tl + 1) & 1) + 2;   // > tl: 2, else 3
        s.idx.v[k] = (high.v[k] & hiSlot) | (~high.v[k] & loSlot);
      }
      col[0] = kWhite;
      col[1] = s.Mean(b, 1, 0, f);
      col[2] = s.Mean(b, 2, 0, f);
      col[3] = s.Mean(b, 3, 0, f);
    }
  } else {
    if (uniform) {
      for (int k = 0; k < V; ++k) {
        s.idx.v[k] = (cl.black.v[k] & 3) | (cl.other.v[k] & 1);  // white 0, other 1, black 3
      }
      const std::uint32_t oc = cl.FirstOther(b);
      col[0] = kWhite;
      col[1] = oc;
      col[2] = 0;
      col[3] = kBlack;
      TakeColour(f, oc);
    } else {
      // Split rule D: light (red >= 127) and dark pixels.
      Lanes<N> dark;
      for (int k = 0; k < V; ++k) dark.v[k] = ~cl.white.v[k] & ~AtLeast(b.c[0][k], 127);
      const int wd = Widest(MaskedExtent(b, dark));
      for (int k = 0; k < V; ++k) {
        const V16 darkSlot = (Equal(b.c[wd][k], 0) & 1) + 2;  // 0: exact black (3), else 2
        const V16 light = ~cl.white.v[k] & ~dark.v[k];
        s.idx.v[k] = (dark.v[k] & darkSlot) | (light & 1);   // white 0
      }
      col[0] = kWhite;
      col[1] = s.Mean(b, 1, 0, f);
      col[2] = s.Mean(b, 2, 0, f);
      col[3] = kBlack;
      f.black = 0;
    }
  }
  s.NoteBlack(cl, col, f);
  idx = s.idx;
}

template <int N>
void FourColourRules(const Block<N>& b, std::uint32_t col[4], Lanes<N>& idx, PlaneFlags& f) {
  FourColourRules<N>(b, Classes<N>(b), col, idx, f);
}

// Two blocks at once: when both take split rule A, side by side; otherwise
// one after the other. The results are those of each block on its own.
template <int N>
void FourColourRules2(const Block<N>& b0, const Block<N>& b1, std::uint32_t (&col)[2][4], Lanes<N>& idx0,
                      Lanes<N>& idx1, PlaneFlags& f) {
  const Classes<N> cl0(b0), cl1(b1);
  if (TakesSplitRuleA(cl0) && TakesSplitRuleA(cl1)) {
    Lanes<N>* const out[2] = {&idx0, &idx1};
    SplitRuleA<N, 2>({&b0, &b1}, {&cl0, &cl1}, col, out, f);
  } else {
    FourColourRules<N>(b0, cl0, col[0], idx0, f);
    FourColourRules<N>(b1, cl1, col[1], idx1, f);
  }
}

// ---------------------------------------------------------------------------
// Two colours a block (xbicolquick). Index 0 is colour A, 1 colour B (mask bit
// set).
template <int N>
void TwoColourRules(const Block<N>& b, std::uint32_t col[2], Lanes<N>& idx, PlaneFlags& f) {
  constexpr int V = N / 16;
  constexpr int A = 0, B = 1;
  const Classes<N> cl(b);
  Assignment<N, 2> s;
  const bool uniform = cl.others > 0 && cl.extent.UniformAll();

  if (cl.others == 0) {
    s.Select(cl.black, B, A);
    col[A] = kWhite;
    col[B] = kBlack;
  } else if (!cl.anyBlack && !cl.anyWhite) {
    if (uniform) {
      s.Select(cl.black, B, A);  // nothing is black: every pixel A
      col[A] = b.Packed(0);
      col[B] = 0;
      TakeColour(f, col[A]);
    } else {
      const int w = Widest(cl.extent);
      s.Select(ChannelAtLeast(b, w, Midpoint(cl.extent, w)), A, B);
      col[A] = s.Mean(b, A, 0, f);
      col[B] = s.Mean(b, B, 0, f);
    }
  } else if (cl.anyBlack && !cl.anyWhite) {
    if (uniform) {
      s.Select(cl.black, B, A);
      col[A] = cl.FirstOther(b);
      col[B] = kBlack;
      TakeColour(f, col[A]);
    } else {
      const int zero[3] = {0, 0, 0};
      const int w = Widest(zero, cl.extent.mx);
      const Lanes<N> toA = ChannelAtLeast(b, w, cl.extent.mx[w] / 2);
      s.Select(toA, A, B);
      V16 otherInB = Splat(0);
      for (int k = 0; k < V; ++k) otherInB |= ~toA.v[k] & cl.other.v[k];
      col[A] = s.Mean(b, A, 0, f);
      col[B] = Any(otherInB) ? s.Mean(b, B, 0, f) : kBlack;  // only black pixels: exact black
    }
  } else if (!cl.anyBlack && cl.anyWhite) {
    if (uniform) {
      s.Select(cl.white, A, B);
      col[A] = kWhite;
      col[B] = cl.FirstOther(b);
      TakeColour(f, col[B]);
    } else {
      const int full[3] = {255, 255, 255};
      const int w = Widest(cl.extent.mn, full);
      s.Select(ChannelAtLeast(b, w, Midpoint(cl.extent.mn, full, w)), A, B);
      col[A] = s.Mean(b, A, 0, f);
      col[B] = s.Mean(b, B, 0, f);
    }
  } else {
    // Black, white and other: white (W), light other (L), black (K), dark other (D).
    Lanes<N> light, dark;
    for (int k = 0; k < V; ++k) {
      const V16 ge = AtLeast(b.c[0][k], 127);
      light.v[k] = cl.other.v[k] & ge;
      dark.v[k] = cl.other.v[k] & ~ge;
    }
    const int nL = CountLanes(light), nK = CountLanes(cl.black), nD = CountLanes(dark);
    // Which kinds set the mask (take B), and which colours are means.
    bool bK = false, bL = false, bD = false, meanA = false, meanB = false;
    if (nL > 0 && nD > 0) {
      bK = bD = true;
      meanA = meanB = true;
    } else if (nD == 0) {
      if (nL >= 2 && nK >= 2) {
        bK = true;
        meanA = true;
      } else if (nK >= nL) {
        bK = true;
      } else {
        bL = true;
        meanB = true;
      }
    } else {
      if (nK >= 2 && nD >= 2) {
        bK = true;
        meanA = true;
      } else if (nD > nK) {
        bD = true;
        meanB = true;
      } else {
        bK = true;
      }
    }
    for (int k = 0; k < V; ++k) {
      const V16 toB = (bK ? cl.black.v[k] : Splat(0)) | (bL ? light.v[k] : Splat(0)) | (bD ? dark.v[k] : Splat(0));
      s.idx.v[k] = toB & 1;
    }
    col[A] = meanA ? s.Mean(b, A, 0, f) : kWhite;
    col[B] = meanB ? s.Mean(b, B, 0, f) : kBlack;
  }
  s.NoteBlack(cl, col, f);
  idx = s.idx;
}

}  // namespace qz::color::detail
