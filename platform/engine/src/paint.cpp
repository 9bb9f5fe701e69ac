// The paint layer: spans of any shape painted with a brush pattern and a
// raster operation, one routine per pixel size; and the raster-operation
// evaluator shared by every drawing service.
#include <algorithm>
#include <cstring>

#include "internal.h"

namespace qz::engine::detail {

ULONG ApplyRop3(BYTE rop3, ULONG p, ULONG s, ULONG d) {
  switch (rop3) {
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFFFFu;
    case 0xAA: return d;
    case 0xCC: return s;
    case 0xF0: return p;
    case 0x33: return ~s;
    case 0x0F: return ~p;
    case 0x55: return ~d;
    case 0x66: return s ^ d;
    case 0x5A: return p ^ d;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0xA0: return p & d;
    case 0xFA: return p | d;
    case 0xC0: return p & s;
    case 0xB8: return (p & ~s) | (d & s);
    case 0xE2: return (d & ~s) | (p & s);
    default: break;
  }
  ULONG r = 0;
  for (int i = 0; i < 8; ++i) {
    if (((rop3 >> i) & 1) == 0) continue;
    r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return r;
}

namespace {

LONG Mod(std::int64_t a, LONG n) {
  const std::int64_t m = a % n;
  return static_cast<LONG>(m < 0 ? m + n : m);
}

bool RopUsesDest(BYTE rop3) { return qz::ddi::Rop3UsesDest(rop3); }

// Fills pixels x0..x1 of a row with one value (no destination involved).
void FillRow(std::uint8_t* row, ULONG bpp, LONG x0, LONG x1, ULONG v) {
  switch (bpp) {
    case 1: {
      const LONG b0 = x0 >> 3, b1 = (x1 - 1) >> 3;
      const std::uint8_t left = static_cast<std::uint8_t>(0xFFu >> (x0 & 7));
      const std::uint8_t right = static_cast<std::uint8_t>(0xFFu << (7 - ((x1 - 1) & 7)));
      const std::uint8_t fill = (v & 1) ? 0xFF : 0x00;
      if (b0 == b1) {
        const std::uint8_t m = left & right;
        row[b0] = static_cast<std::uint8_t>((row[b0] & ~m) | (fill & m));
        return;
      }
      row[b0] = static_cast<std::uint8_t>((row[b0] & ~left) | (fill & left));
      if (b1 > b0 + 1) std::memset(row + b0 + 1, fill, static_cast<std::size_t>(b1 - b0 - 1));
      row[b1] = static_cast<std::uint8_t>((row[b1] & ~right) | (fill & right));
      return;
    }
    case 8: std::memset(row + x0, static_cast<int>(v & 0xFF), static_cast<std::size_t>(x1 - x0)); return;
    case 24: {
      std::uint8_t* p = row + 3 * static_cast<std::ptrdiff_t>(x0);
      const std::uint8_t c0 = static_cast<std::uint8_t>(v), c1 = static_cast<std::uint8_t>(v >> 8),
                         c2 = static_cast<std::uint8_t>(v >> 16);
      if (c0 == c1 && c1 == c2) {
        std::memset(p, c0, 3 * static_cast<std::size_t>(x1 - x0));
        return;
      }
      for (LONG x = x0; x < x1; ++x, p += 3) {
        p[0] = c0;
        p[1] = c1;
        p[2] = c2;
      }
      return;
    }
    default:
      for (LONG x = x0; x < x1; ++x) WritePixel(row, bpp, x, v);
      return;
  }
}

// Applies one raster operation with a constant pattern value to a run.
void RopRow(std::uint8_t* row, ULONG bpp, LONG x0, LONG x1, BYTE rop3, ULONG p) {
  const ULONG mask = PixelMask(bpp);
  if (rop3 == 0xAA) return;
  if (!RopUsesDest(rop3)) {
    FillRow(row, bpp, x0, x1, ApplyRop3(rop3, p, 0, 0) & mask);
    return;
  }
  if (bpp == 1) {
    const std::uint8_t pb = (p & 1) ? 0xFF : 0x00;
    for (LONG b = x0 >> 3; b <= ((x1 - 1) >> 3); ++b) {
      std::uint8_t m = 0xFF;
      if (b == (x0 >> 3)) m &= static_cast<std::uint8_t>(0xFFu >> (x0 & 7));
      if (b == ((x1 - 1) >> 3)) m &= static_cast<std::uint8_t>(0xFFu << (7 - ((x1 - 1) & 7)));
      const std::uint8_t d = row[b];
      const std::uint8_t r = static_cast<std::uint8_t>(ApplyRop3(rop3, pb, 0, d));
      row[b] = static_cast<std::uint8_t>((d & ~m) | (r & m));
    }
    return;
  }
  if (bpp == 8 || bpp == 24) {
    // Every byte of a pixel is a channel: the operation works byte by byte,
    // the pattern's bytes repeating every pixel.
    const std::uint8_t pc[3] = {static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8),
                                static_cast<std::uint8_t>(p >> 16)};
    const int n = bpp == 8 ? 1 : 3;
    std::uint8_t* q = row + n * static_cast<std::ptrdiff_t>(x0);
    std::uint8_t* const end = row + n * static_cast<std::ptrdiff_t>(x1);
    auto run = [&](auto op) {
      if (n == 1) {
        for (; q < end; ++q) *q = op(*q, pc[0]);
      } else {
        for (; q < end; q += 3) {
          q[0] = op(q[0], pc[0]);
          q[1] = op(q[1], pc[1]);
          q[2] = op(q[2], pc[2]);
        }
      }
    };
    using B = std::uint8_t;
    switch (rop3) {
      case 0xA0: run([](B d, B s) { return static_cast<B>(d & s); }); return;
      case 0xFA: run([](B d, B s) { return static_cast<B>(d | s); }); return;
      case 0x5A: run([](B d, B s) { return static_cast<B>(d ^ s); }); return;
      case 0x55: run([](B d, B) { return static_cast<B>(~d); }); return;
      case 0xA5: run([](B d, B s) { return static_cast<B>(~(d ^ s)); }); return;
      default: run([rop3](B d, B s) { return static_cast<B>(ApplyRop3(rop3, s, 0, d)); }); return;
    }
  }
  for (LONG x = x0; x < x1; ++x) {
    WritePixel(row, bpp, x, ApplyRop3(rop3, p, 0, ReadPixel(row, bpp, x)) & mask);
  }
}

}  // namespace

ULONG Pattern::at(LONG x, LONG y) const {
  return values[static_cast<std::size_t>(Mod(std::int64_t{y} - origin.y, height)) * width +
                Mod(std::int64_t{x} - origin.x, width)];
}

bool Pattern::maskAt(LONG x, LONG y) const {
  if (mask.empty()) return true;
  return mask[static_cast<std::size_t>(Mod(std::int64_t{y} - origin.y, height)) * width +
              Mod(std::int64_t{x} - origin.x, width)] != 0;
}

void PaintSpans(const Target& t, std::span<const Span> spans, const Pattern& pat, ROP4 rop4) {
  const BYTE fg = qz::ddi::Rop4Foreground(rop4), bg = qz::ddi::Rop4Background(rop4);
  const ULONG pixelMask = PixelMask(t.bpp);
  const bool solid = pat.width == 1 && pat.height == 1;
  if (solid) {
    const BYTE rop = pat.maskAt(0, 0) ? fg : bg;
    const ULONG p = pat.values[0];
    for (const Span& s : spans) RopRow(t.Row(s.y), t.bpp, s.x0, s.x1, rop, p);
    return;
  }
  for (const Span& s : spans) {
    std::uint8_t* row = t.Row(s.y);
    const LONG py = Mod(std::int64_t{s.y} - pat.origin.y, pat.height);
    const ULONG* prow = pat.values.data() + static_cast<std::size_t>(py) * pat.width;
    const std::uint8_t* mrow = pat.mask.empty() ? nullptr : pat.mask.data() + static_cast<std::size_t>(py) * pat.width;
    LONG px = Mod(std::int64_t{s.x0} - pat.origin.x, pat.width);
    for (LONG x = s.x0; x < s.x1; ++x) {
      const BYTE rop = (mrow == nullptr || mrow[px]) ? fg : bg;
      if (rop != 0xAA) {
        const ULONG d = RopUsesDest(rop) ? ReadPixel(row, t.bpp, x) : 0;
        WritePixel(row, t.bpp, x, ApplyRop3(rop, prow[px], 0, d) & pixelMask);
      }
      if (++px == pat.width) px = 0;
    }
  }
}

void ClipSpans(std::span<const Span> spans, std::span<const RECTL> clip, std::vector<Span>& out) {
  for (const Span& s : spans) {
    for (const RECTL& r : clip) {
      if (s.y < r.top || s.y >= r.bottom) continue;
      const LONG x0 = std::max(s.x0, r.left), x1 = std::min(s.x1, r.right);
      if (x0 < x1) out.push_back({s.y, x0, x1});
    }
  }
}

void RectSpans(std::span<const RECTL> rects, std::vector<Span>& out) {
  for (const RECTL& r : rects) {
    if (IsEmpty(r)) continue;
    for (LONG y = r.top; y < r.bottom; ++y) out.push_back({y, r.left, r.right});
  }
}

void NormalizeSpans(std::vector<Span>& spans) {
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return a.y != b.y ? a.y < b.y : a.x0 < b.x0;
  });
  std::size_t w = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (spans[i].x0 >= spans[i].x1) continue;
    if (w > 0 && spans[w - 1].y == spans[i].y && spans[i].x0 <= spans[w - 1].x1) {
      spans[w - 1].x1 = std::max(spans[w - 1].x1, spans[i].x1);
    } else {
      spans[w++] = spans[i];
    }
  }
  spans.resize(w);
}

LONG HalftoneThreshold(LONG x, LONG y) {
  static constexpr BYTE kBayer[8][8] = {
      {0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
      {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
      {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21}};
  return kBayer[y & 7][x & 7] * 255 + 127;
}

}  // namespace qz::engine::detail
