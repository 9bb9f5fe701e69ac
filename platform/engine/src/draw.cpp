// The engine's own drawing services: transfers, stretches, paint, paths,
// lines and text. Every shape becomes spans cut to the clip and the surface,
// and the paint layer applies brush and mix.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "internal.h"

using namespace qz::engine::detail;

namespace {

// How translated source values become target pixels: colours of a direct
// palette on an eight-bit target become grey levels; everything else is the
// pixel value itself.
struct SourceReader {
  Target src;
  XLATEOBJ* xlo = nullptr;
  ULONG palType = 0;
  bool grey = false;
  std::vector<ULONG> lut;  // indexed sources: target value per index
  // Direct sources through a colour translation: the values last translated,
  // by a hash of the source value (pages repeat their colours a lot).
  struct Cached {
    ULONG raw = 0;
    ULONG value = 0;
    bool used = false;
  };
  static constexpr int kCacheBits = 12;
  mutable std::vector<Cached> cache;
  mutable Cached last;

  void Init(const Target& s, XLATEOBJ* x, const Target& t) {
    src = s;
    xlo = x;
    const bool trivial = x == nullptr || (x->flXlate & XO_TRIVIAL);
    palType = (x != nullptr && x->iDstType != 0) ? x->iDstType : t.paletteType;
    if (palType == 0 && s.bpp >= 16) palType = PAL_BGR;
    grey = t.bpp == 8 && (palType == PAL_RGB || palType == PAL_BGR) && !(s.bpp <= 8 && trivial);
    lut.clear();
    if (s.bpp <= 8) {
      lut.resize(std::size_t{1} << s.bpp);
      for (ULONG i = 0; i < lut.size(); ++i) lut[i] = Convert(XLATEOBJ_iXlate(x, i), t);
    }
    cache.clear();
    last = Cached{};
    if (s.bpp > 8 && (!trivial || grey)) cache.resize(std::size_t{1} << kCacheBits);
  }
  ULONG Convert(ULONG v, const Target& t) const {
    return grey ? Luminance(DecodeColor(v, palType)) : (v & PixelMask(t.bpp));
  }
  ULONG At(const std::uint8_t* row, LONG x, const Target& t) const { return Translate(ReadPixel(row, src.bpp, x), t); }
  // The target value of source value `raw`.
  ULONG Translate(ULONG raw, const Target& t) const {
    if (!lut.empty()) return lut[raw];
    if (cache.empty()) return Convert(XLATEOBJ_iXlate(xlo, raw), t);
    if (last.used && last.raw == raw) return last.value;  // runs of one colour
    Cached& c = cache[(raw * 0x9E3779B1u) >> (32 - kCacheBits)];
    if (!c.used || c.raw != raw) c = Cached{raw, Convert(XLATEOBJ_iXlate(xlo, raw), t), true};
    last = c;
    return c.value;
  }
};

bool SameMemory(const Target& a, const Target& b) {
  const std::uint8_t* a0 = std::min(a.scan0, a.Row(a.height - 1));
  const std::uint8_t* a1 = std::max(a.scan0, a.Row(a.height - 1)) + std::abs(a.delta);
  const std::uint8_t* b0 = std::min(b.scan0, b.Row(b.height - 1));
  const std::uint8_t* b1 = std::max(b.scan0, b.Row(b.height - 1)) + std::abs(b.delta);
  return a0 < b1 && b0 < a1;
}

// A copy of a source's pixels, for transfers within one bitmap.
struct Snapshot {
  std::vector<std::uint8_t> bytes;
  Target Take(const Target& s) {
    const std::size_t stride = static_cast<std::size_t>(std::abs(s.delta));
    bytes.resize(stride * static_cast<std::size_t>(s.height));
    for (LONG y = 0; y < s.height; ++y) std::memcpy(bytes.data() + stride * y, s.Row(y), stride);
    Target t = s;
    t.scan0 = bytes.data();
    t.delta = static_cast<LONG>(stride);
    return t;
  }
};

LONG Mod(std::int64_t a, LONG n) {
  const std::int64_t m = a % n;
  return static_cast<LONG>(m < 0 ? m + n : m);
}

std::vector<RECTL> DrawRects(CLIPOBJ* pco, const Target& t, const RECTL& bound) {
  return ClipRects(pco, Intersect(t.bounds(), bound));
}

RECTL ClipBounds(const std::vector<RECTL>& rects) {
  if (rects.empty()) return {0, 0, 0, 0};
  RECTL b = rects.front();
  for (const RECTL& r : rects) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

void PaintClipped(const Target& t, const std::vector<Span>& spans, const std::vector<RECTL>& clip,
                  const Pattern& pattern, ROP4 rop4) {
  std::vector<Span> cut;
  ClipSpans(spans, clip, cut);
  PaintSpans(t, cut, pattern, rop4);
}

// ---------------------------------------------------------------------------
// Row functions of the transfers. Each call chooses them once, by target
// format (and source format); their pixel loops have the format fixed at
// compile time. A row is handled in pieces of kRowPiece pixels: the source
// pixels of a piece are read into target values first, then combined with
// pattern and destination.

constexpr LONG kRowPiece = 256;

template <ULONG Bpp>
inline ULONG Get(const std::uint8_t* row, LONG x) {
  if constexpr (Bpp == 1) {
    return (row[x >> 3] >> (7 - (x & 7))) & 1u;
  } else if constexpr (Bpp == 4) {
    return (x & 1) ? (row[x >> 1] & 0xFu) : (row[x >> 1] >> 4);
  } else if constexpr (Bpp == 8) {
    return row[x];
  } else if constexpr (Bpp == 16) {
    return static_cast<ULONG>(row[2 * x] | (row[2 * x + 1] << 8));
  } else if constexpr (Bpp == 24) {
    const std::uint8_t* p = row + 3 * static_cast<std::ptrdiff_t>(x);
    return static_cast<ULONG>(p[0] | (p[1] << 8) | (p[2] << 16));
  } else {
    const std::uint8_t* p = row + 4 * static_cast<std::ptrdiff_t>(x);
    return static_cast<ULONG>(p[0]) | (static_cast<ULONG>(p[1]) << 8) | (static_cast<ULONG>(p[2]) << 16) |
           (static_cast<ULONG>(p[3]) << 24);
  }
}

template <ULONG Bpp>
inline void Put(std::uint8_t* row, LONG x, ULONG v) {
  if constexpr (Bpp == 1) {
    const std::uint8_t bit = static_cast<std::uint8_t>(0x80u >> (x & 7));
    row[x >> 3] = static_cast<std::uint8_t>((v & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit));
  } else if constexpr (Bpp == 4) {
    row[x >> 1] = static_cast<std::uint8_t>((x & 1) ? ((row[x >> 1] & 0xF0) | (v & 0xF))
                                                     : ((row[x >> 1] & 0x0F) | ((v & 0xF) << 4)));
  } else if constexpr (Bpp == 8) {
    row[x] = static_cast<std::uint8_t>(v);
  } else {
    std::uint8_t* p = row + static_cast<std::ptrdiff_t>(Bpp / 8) * x;
    for (ULONG i = 0; i < Bpp / 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
}

// The first `Bytes` bytes of a direct pixel as a little-endian value.
template <ULONG Bytes>
inline ULONG Raw(const std::uint8_t* p) {
  ULONG v = static_cast<ULONG>(p[0]) | (static_cast<ULONG>(p[1]) << 8);
  if constexpr (Bytes >= 3) v |= static_cast<ULONG>(p[2]) << 16;
  if constexpr (Bytes >= 4) v |= static_cast<ULONG>(p[3]) << 24;
  return v;
}

// Source rows: `n` pixels from column sx as target values.
using SourceRowFn = void (*)(const SourceReader& rd, const Target& t, const std::uint8_t* srow, LONG sx, LONG n,
                             ULONG* out);

// Indexed sources through the reader's table.
template <ULONG Bpp>
void IndexedSourceRow(const SourceReader& rd, const Target&, const std::uint8_t* srow, LONG sx, LONG n, ULONG* out) {
  const ULONG* lut = rd.lut.data();
  for (LONG i = 0; i < n; ++i) out[i] = lut[Get<Bpp>(srow, sx + i)];
}

// Direct sources whose values are the target's (trivial translation, no grey
// levels): the value cut to the target's pixel size.
template <ULONG Bytes>
void PlainSourceRow(const SourceReader&, const Target& t, const std::uint8_t* srow, LONG sx, LONG n, ULONG* out) {
  const ULONG mask = PixelMask(t.bpp);
  const std::uint8_t* p = srow + static_cast<std::ptrdiff_t>(sx) * Bytes;
  for (LONG i = 0; i < n; ++i, p += Bytes) out[i] = Raw<Bytes>(p) & mask;
}

// Direct sources through the translation (and its memory of recent values).
template <ULONG Bytes>
void TranslatedSourceRow(const SourceReader& rd, const Target& t, const std::uint8_t* srow, LONG sx, LONG n,
                         ULONG* out) {
  const std::uint8_t* p = srow + static_cast<std::ptrdiff_t>(sx) * Bytes;
  // Runs of one colour keep their value in registers.
  ULONG lastRaw = Raw<Bytes>(p), lastValue = rd.Translate(lastRaw, t);
  for (LONG i = 0; i < n; ++i, p += Bytes) {
    const ULONG raw = Raw<Bytes>(p);
    if (raw != lastRaw) {
      lastRaw = raw;
      lastValue = rd.Translate(raw, t);
    }
    out[i] = lastValue;
  }
}

// The source row function of a reader.
SourceRowFn SourceRowFor(const SourceReader& rd) {
  const bool translated = !rd.cache.empty();
  switch (rd.src.bpp) {
    case 1: return &IndexedSourceRow<1>;
    case 4: return &IndexedSourceRow<4>;
    case 8: return &IndexedSourceRow<8>;
    case 16: return translated ? &TranslatedSourceRow<2> : &PlainSourceRow<2>;
    case 24: return translated ? &TranslatedSourceRow<3> : &PlainSourceRow<3>;
    default: return translated ? &TranslatedSourceRow<4> : &PlainSourceRow<4>;
  }
}

// Plain copies of 24- and 32-bit pixels onto one bit, read as their first
// three bytes through the translation: each target byte is built in a
// register and stored once.
template <ULONG Step>
void OneBitCopyRow(const SourceReader& rd, const Target& t, const std::uint8_t* srow, LONG sx, std::uint8_t* row,
                   LONG x0, LONG n) {
  const std::uint8_t* sp = srow + static_cast<std::ptrdiff_t>(sx) * Step;
  const LONG x1 = x0 + n;
  // Runs of one colour keep their value in registers.
  ULONG lastRaw = Raw<3>(sp), lastValue = rd.Translate(lastRaw, t);
  for (LONG x = x0; x < x1;) {
    const LONG index = x >> 3;
    const LONG end = std::min(x1, (index + 1) * 8);
    std::uint8_t bits = row[index];
    for (; x < end; ++x, sp += Step) {
      const ULONG raw = Raw<3>(sp);
      if (raw != lastRaw) {
        lastRaw = raw;
        lastValue = rd.Translate(raw, t);
      }
      const std::uint8_t bit = static_cast<std::uint8_t>(0x80u >> (x & 7));
      bits = static_cast<std::uint8_t>((lastValue & 1) ? (bits | bit) : (bits & ~bit));
    }
    row[index] = bits;
  }
}

// Plain copies: target values stored as they are.
template <ULONG Bpp>
void StoreRow(std::uint8_t* row, LONG x0, LONG n, const ULONG* v) {
  if constexpr (Bpp == 1) {
    // Each target byte is built in a register and stored once.
    const LONG x1 = x0 + n;
    for (LONG x = x0; x < x1;) {
      const LONG index = x >> 3;
      const LONG end = std::min(x1, (index + 1) * 8);
      std::uint8_t bits = row[index];
      for (; x < end; ++x, ++v) {
        const std::uint8_t bit = static_cast<std::uint8_t>(0x80u >> (x & 7));
        bits = static_cast<std::uint8_t>((*v & 1) ? (bits | bit) : (bits & ~bit));
      }
      row[index] = bits;
    }
  } else {
    for (LONG i = 0; i < n; ++i) Put<Bpp>(row, x0 + i, v[i]);
  }
}
using StoreRowFn = void (*)(std::uint8_t* row, LONG x0, LONG n, const ULONG* v);

// Where the two codes of a ROP4 come from: one code for all pixels, the bits
// of a one-bit mask surface, or the brush's own mask.
enum class MaskFrom { kNone, kSurface, kBrush };

// One piece of a row for the raster operation. Source values (zeros without
// a source), pattern values (zeros without a pattern) and the mask repeat as
// their widths say.
struct RopPiece {
  std::uint8_t* row;
  LONG x0;
  LONG n;
  const ULONG* s;
  const ULONG* prow;  // pattern values of the row
  LONG pw;
  LONG px;            // pattern column of x0
  const std::uint8_t* mrow;  // mask surface row (bits) or brush mask row (bytes)
  LONG mw;
  LONG mx;                   // mask column of x0
  BYTE fg, bg;
  ULONG pixelMask;
};

template <ULONG Bpp, MaskFrom M>
void RopRow(const RopPiece& a) {
  LONG px = a.px, mx = a.mx;
  const bool fgUsesDest = qz::ddi::Rop3UsesDest(a.fg);
  for (LONG i = 0; i < a.n; ++i) {
    BYTE rop = a.fg;
    bool usesDest = fgUsesDest;
    if constexpr (M != MaskFrom::kNone) {
      bool on;
      if constexpr (M == MaskFrom::kSurface) {
        on = (a.mrow[mx >> 3] >> (7 - (mx & 7))) & 1u;
      } else {
        on = a.mrow[mx] != 0;
      }
      if (++mx == a.mw) mx = 0;
      if (!on) {
        rop = a.bg;
        usesDest = qz::ddi::Rop3UsesDest(rop);
      }
    }
    if (rop != 0xAA) {
      const LONG x = a.x0 + i;
      const ULONG D = usesDest ? Get<Bpp>(a.row, x) : 0;
      Put<Bpp>(a.row, x, ApplyRop3(rop, a.prow[px], a.s[i], D) & a.pixelMask);
    }
    if (++px == a.pw) px = 0;
  }
}
using RopRowFn = void (*)(const RopPiece& a);

// The row functions of one target format.
struct TargetRows {
  StoreRowFn store;
  RopRowFn rop[3];  // by MaskFrom
};

template <ULONG Bpp>
constexpr TargetRows kTargetRows = {
    &StoreRow<Bpp>, {&RopRow<Bpp, MaskFrom::kNone>, &RopRow<Bpp, MaskFrom::kSurface>, &RopRow<Bpp, MaskFrom::kBrush>}};

const TargetRows& TargetRowsFor(ULONG bpp) {
  switch (bpp) {
    case 1: return kTargetRows<1>;
    case 4: return kTargetRows<4>;
    case 8: return kTargetRows<8>;
    case 16: return kTargetRows<16>;
    case 24: return kTargetRows<24>;
    default: return kTargetRows<32>;
  }
}

}  // namespace

// The ROP4's low byte applies where the mask is set, its high byte where it
// is clear. A mask smaller than the destination repeats; without a mask
// surface the brush's own mask (the set bits of a one-bit pattern) decides,
// and a solid brush takes the low byte everywhere.
BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  rop4 &= 0xFFFF;
  Target t;
  if (!MakeTarget(psoTrg, t) || prclTrg == nullptr) return FALSE;
  if (rop4 == qz::ddi::ROP4_NOP) return TRUE;
  const RECTL dst = Ordered(*prclTrg);
  const BYTE fg = qz::ddi::Rop4Foreground(rop4), bg = qz::ddi::Rop4Background(rop4);
  const bool usesSrc = qz::ddi::Rop4UsesSource(rop4);
  const bool usesPat = qz::ddi::Rop4UsesPattern(rop4);
  const bool usesMask = fg != bg;

  Target s;
  SourceReader reader;
  Snapshot snapshot;
  std::vector<RECTL> rects = DrawRects(pco, t, dst);
  if (usesSrc) {
    if (pptlSrc == nullptr || !MakeTarget(psoSrc, s)) return FALSE;
    // Only destination pixels whose source lies on the source surface are drawn.
    const std::int64_t x0 = std::int64_t{dst.left} - pptlSrc->x, y0 = std::int64_t{dst.top} - pptlSrc->y;
    auto sat = [](std::int64_t v) { return static_cast<LONG>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); };
    const RECTL srcArea{sat(x0), sat(y0), sat(x0 + s.width), sat(y0 + s.height)};
    for (RECTL& r : rects) r = Intersect(r, srcArea);
    if (SameMemory(s, t)) s = snapshot.Take(s);
    reader.Init(s, pxlo, t);
  }
  rects.erase(std::remove_if(rects.begin(), rects.end(), [](const RECTL& r) { return IsEmpty(r); }), rects.end());
  if (rects.empty()) return TRUE;

  Pattern pattern;
  if (usesPat || (usesMask && psoMask == nullptr)) {
    if (!PatternForTarget(pbo, t, pptlBrush, pattern)) {
      if (usesPat) return FALSE;
      pattern = Pattern{};
      pattern.values.assign(1, 0);
    }
  } else {
    pattern.values.assign(1, 0);
  }
  Target m;
  const bool maskSurface = usesMask && psoMask != nullptr && MakeTarget(psoMask, m) && m.bpp == 1;
  const POINTL maskOrg = pptlMask != nullptr ? *pptlMask : POINTL{0, 0};
  const ULONG pixelMask = PixelMask(t.bpp);
  const TargetRows& rows = TargetRowsFor(t.bpp);
  ULONG sv[kRowPiece];
  auto sourceRow = [&](LONG y) {
    return s.Row(static_cast<LONG>(pptlSrc->y + (std::int64_t{y} - dst.top)));
  };
  auto sourceColumn = [&](LONG x) { return static_cast<LONG>(pptlSrc->x + (std::int64_t{x} - dst.left)); };

  if (rop4 == qz::ddi::ROP4_SRCCOPY) {
    // Straight copies of rows.
    const bool trivial = pxlo == nullptr || (pxlo->flXlate & XO_TRIVIAL);
    if (trivial && s.bpp == t.bpp && !reader.grey && t.bpp >= 8) {
      const std::size_t bytesPerPixel = t.bpp / 8;
      for (const RECTL& r : rects) {
        const std::size_t n = bytesPerPixel * static_cast<std::size_t>(r.right - r.left);
        const std::ptrdiff_t sx = static_cast<std::ptrdiff_t>(sourceColumn(r.left));
        for (LONG y = r.top; y < r.bottom; ++y) {
          std::memcpy(t.Row(y) + bytesPerPixel * r.left,
                      sourceRow(y) + static_cast<std::ptrdiff_t>(bytesPerPixel) * sx, n);
        }
      }
      return TRUE;
    }
    // Each pixel is its source's translated value.
    if (t.bpp == 1 && (s.bpp == 24 || s.bpp == 32)) {
      const auto copyRow = s.bpp == 24 ? &OneBitCopyRow<3> : &OneBitCopyRow<4>;
      for (const RECTL& r : rects) {
        for (LONG y = r.top; y < r.bottom; ++y) {
          copyRow(reader, t, sourceRow(y), sourceColumn(r.left), t.Row(y), r.left, r.right - r.left);
        }
      }
      return TRUE;
    }
    const SourceRowFn read = SourceRowFor(reader);
    for (const RECTL& r : rects) {
      for (LONG y = r.top; y < r.bottom; ++y) {
        std::uint8_t* row = t.Row(y);
        const std::uint8_t* srow = sourceRow(y);
        for (LONG x = r.left; x < r.right; x += kRowPiece) {
          const LONG n = std::min<LONG>(kRowPiece, r.right - x);
          read(reader, t, srow, sourceColumn(x), n, sv);
          rows.store(row, x, n, sv);
        }
      }
    }
    return TRUE;
  }

  // Pattern values take part only when the codes use them; the brush's mask
  // decides where no mask surface is given.
  static constexpr ULONG kNoPattern = 0;
  MaskFrom maskFrom = MaskFrom::kNone;
  if (maskSurface) {
    maskFrom = MaskFrom::kSurface;
  } else if (usesMask && !pattern.mask.empty()) {
    maskFrom = MaskFrom::kBrush;
  }
  const RopRowFn ropRow = rows.rop[static_cast<int>(maskFrom)];
  const SourceRowFn read = usesSrc ? SourceRowFor(reader) : nullptr;
  if (!usesSrc) std::fill(std::begin(sv), std::end(sv), ULONG{0});
  RopPiece a{};
  a.fg = fg;
  a.bg = bg;
  a.pixelMask = pixelMask;
  a.s = sv;
  for (const RECTL& r : rects) {
    for (LONG y = r.top; y < r.bottom; ++y) {
      a.row = t.Row(y);
      const std::uint8_t* srow = usesSrc ? sourceRow(y) : nullptr;
      const LONG py = Mod(std::int64_t{y} - pattern.origin.y, pattern.height);
      a.prow = &kNoPattern;
      a.pw = 1;
      if (usesPat) {
        a.prow = pattern.values.data() + static_cast<std::size_t>(py) * pattern.width;
        a.pw = pattern.width;
      }
      if (maskFrom == MaskFrom::kSurface) {
        a.mrow = m.Row(Mod(maskOrg.y + (std::int64_t{y} - dst.top), m.height));
        a.mw = m.width;
      } else if (maskFrom == MaskFrom::kBrush) {
        a.mrow = pattern.mask.data() + static_cast<std::size_t>(py) * pattern.width;
        a.mw = pattern.width;
      }
      for (LONG x = r.left; x < r.right; x += kRowPiece) {
        a.x0 = x;
        a.n = std::min<LONG>(kRowPiece, r.right - x);
        if (usesSrc) read(reader, t, srow, sourceColumn(x), a.n, sv);
        a.px = usesPat ? Mod(std::int64_t{x} - pattern.origin.x, pattern.width) : 0;
        if (maskFrom == MaskFrom::kSurface) {
          a.mx = Mod(maskOrg.x + (std::int64_t{x} - dst.left), m.width);
        } else if (maskFrom == MaskFrom::kBrush) {
          a.mx = Mod(std::int64_t{x} - pattern.origin.x, pattern.width);
        }
        ropRow(a);
      }
    }
  }
  return TRUE;
}

BOOL EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc) {
  return EngBitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr, nullptr,
                   qz::ddi::ROP4_SRCCOPY);
}

// Each destination pixel takes the source pixel under its centre (mirrored
// when one rectangle is inverted). HALFTONE onto a one-bit surface is an
// ordered 8 x 8 dither of the source's luminance after the colour
// adjustment's gammas, aligned to the page (the halftone origin, or the band
// position of the device); every other mode and surface samples as
// COLORONCOLOR. The mask is in source coordinates: a clear bit (or a pixel
// beyond the mask) leaves the destination unchanged.
BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode) {
  Target t, s;
  if (!MakeTarget(psoDest, t) || !MakeTarget(psoSrc, s) || prclDest == nullptr || prclSrc == nullptr) return FALSE;
  const bool mirrorX = (prclDest->left > prclDest->right) != (prclSrc->left > prclSrc->right);
  const bool mirrorY = (prclDest->top > prclDest->bottom) != (prclSrc->top > prclSrc->bottom);
  const RECTL D = Ordered(*prclDest), S = Ordered(*prclSrc);
  const std::int64_t dw = std::int64_t{D.right} - D.left, dh = std::int64_t{D.bottom} - D.top;
  const std::int64_t sw = std::int64_t{S.right} - S.left, sh = std::int64_t{S.bottom} - S.top;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return TRUE;
  // Source samples are read only where the source rectangle lies on its surface.
  const RECTL readable = Intersect(S, s.bounds());
  if (IsEmpty(readable)) return TRUE;
  std::vector<RECTL> rects = DrawRects(pco, t, D);
  if (rects.empty()) return TRUE;
  Snapshot snapshot;
  if (SameMemory(s, t)) s = snapshot.Take(s);
  SourceReader reader;
  reader.Init(s, pxlo, t);
  Target m;
  const bool masked = psoMask != nullptr && MakeTarget(psoMask, m) && m.bpp == 1;
  const POINTL maskOrg = pptlMask != nullptr ? *pptlMask : POINTL{0, 0};

  const bool halftone = iMode == HALFTONE && t.bpp == 1;
  BYTE gamma[3][256];
  ULONG white = 1;
  POINTL htOrg{0, -t.bandTop};
  if (halftone) {
    if (pptlHTOrg != nullptr) htOrg = *pptlHTOrg;
    const WORD g[3] = {pca ? pca->caRedGamma : WORD{10000}, pca ? pca->caGreenGamma : WORD{10000},
                       pca ? pca->caBlueGamma : WORD{10000}};
    for (int c = 0; c < 3; ++c) {
      const double e = std::clamp(g[c] == 0 ? 1.0 : g[c] / 10000.0, 0.25, 6.5);
      for (int i = 0; i < 256; ++i) {
        double v = 255.0 * std::pow(i / 255.0, e);
        if (pca != nullptr && (pca->caFlags & CA_NEGATIVE)) v = 255.0 - v;
        gamma[c][i] = static_cast<BYTE>(std::clamp(std::lround(v), 0L, 255L));
      }
    }
    ULONG colors[2] = {0, 0xFFFFFF};
    if (pxlo != nullptr && !(pxlo->flXlate & XO_TABLE) && pxlo->iDstType == PAL_INDEXED && pxlo->cEntries == 2 &&
        pxlo->pulXlate != nullptr) {
      colors[0] = pxlo->pulXlate[0];
      colors[1] = pxlo->pulXlate[1];
    } else if (const Palette* p = DevicePalette(DeviceOf(psoDest)); p != nullptr && p->colors.size() == 2) {
      colors[0] = p->colors[0];
      colors[1] = p->colors[1];
    }
    white = Luminance(RgbOfColorref(colors[1])) >= Luminance(RgbOfColorref(colors[0])) ? 1 : 0;
  }

  // 24-bit pixels that need no translation are copied as bytes.
  const bool straight = !halftone && s.bpp == 24 && t.bpp == 24 && !reader.grey &&
                        (pxlo == nullptr || (pxlo->flXlate & XO_TRIVIAL));
  std::vector<LONG> sxs(static_cast<std::size_t>(t.width));
  const SourceRgbReader sourceRgb(pxlo);
  std::vector<LONG> lum;
  for (const RECTL& r : rects) {
    for (LONG x = r.left; x < r.right; ++x) {
      std::int64_t i = std::int64_t{x} - D.left;
      if (mirrorX) i = dw - 1 - i;
      const std::int64_t sx = S.left + static_cast<std::int64_t>((static_cast<__int128>(2 * i + 1) * sw) / (2 * dw));
      sxs[static_cast<std::size_t>(x)] = static_cast<LONG>(std::clamp<std::int64_t>(sx, readable.left, readable.right - 1));
    }
    // Halftoning: the luminance of each source pixel the rectangle reads,
    // computed once per source row rather than once per device pixel.
    const LONG lumLeft = std::min(sxs[static_cast<std::size_t>(r.left)], sxs[static_cast<std::size_t>(r.right - 1)]);
    const LONG lumRight = std::max(sxs[static_cast<std::size_t>(r.left)], sxs[static_cast<std::size_t>(r.right - 1)]);
    LONG lumRow = -1;
    for (LONG y = r.top; y < r.bottom; ++y) {
      std::int64_t j = std::int64_t{y} - D.top;
      if (mirrorY) j = dh - 1 - j;
      const LONG sy = static_cast<LONG>(
          std::clamp<std::int64_t>(S.top + static_cast<std::int64_t>((static_cast<__int128>(2 * j + 1) * sh) / (2 * dh)),
                                   readable.top, readable.bottom - 1));
      const std::uint8_t* srow = s.Row(sy);
      const std::uint8_t* mrow = nullptr;
      if (masked) {
        const std::int64_t my = std::int64_t{maskOrg.y} + (std::int64_t{sy} - S.top);
        if (my < 0 || my >= m.height) continue;
        mrow = m.Row(static_cast<LONG>(my));
      }
      std::uint8_t* row = t.Row(y);
      if (halftone && sy != lumRow) {
        lum.resize(static_cast<std::size_t>(lumRight - lumLeft + 1));
        for (LONG sx = lumLeft; sx <= lumRight; ++sx) {
          const Rgb c = sourceRgb(ReadPixel(srow, s.bpp, sx));
          const Rgb g{gamma[0][c.r], gamma[1][c.g], gamma[2][c.b]};
          lum[static_cast<std::size_t>(sx - lumLeft)] = LONG{Luminance(g)} * 64;
        }
        lumRow = sy;
      }
      if (straight && !masked) {
        for (LONG x = r.left; x < r.right; ++x) {
          const std::uint8_t* sp = srow + 3 * static_cast<std::ptrdiff_t>(sxs[static_cast<std::size_t>(x)]);
          std::uint8_t* dp = row + 3 * static_cast<std::ptrdiff_t>(x);
          dp[0] = sp[0];
          dp[1] = sp[1];
          dp[2] = sp[2];
        }
        continue;
      }
      for (LONG x = r.left; x < r.right; ++x) {
        const LONG sx = sxs[static_cast<std::size_t>(x)];
        if (masked) {
          const std::int64_t mx = std::int64_t{maskOrg.x} + (std::int64_t{sx} - S.left);
          if (mx < 0 || mx >= m.width || ReadPixel(mrow, 1, static_cast<LONG>(mx)) == 0) continue;
        }
        if (halftone) {
          const bool light = lum[static_cast<std::size_t>(sx - lumLeft)] >
                             HalftoneThreshold(static_cast<LONG>(std::int64_t{x} - htOrg.x),
                                               static_cast<LONG>(std::int64_t{y} - htOrg.y));
          WritePixel(row, 1, x, light ? white : 1 - white);
        } else {
          WritePixel(row, t.bpp, x, reader.At(srow, sx, t));
        }
      }
    }
  }
  return TRUE;
}

BOOL EngPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
  Target t;
  if (!MakeTarget(pso, t)) return FALSE;
  Pattern pattern;
  if (!PatternForTarget(pbo, t, pptlBrushOrg, pattern)) return FALSE;
  const std::vector<RECTL> rects = ClipRects(pco, t.bounds());
  std::vector<Span> spans;
  RectSpans(rects, spans);
  PaintSpans(t, spans, pattern, qz::ddi::Rop4FromMix(mix));
  return TRUE;
}

namespace {

std::vector<Polygon> Moved(const std::vector<Polygon>& polys, std::int64_t dx, std::int64_t dy) {
  std::vector<Polygon> out = polys;
  if (dx == 0 && dy == 0) return out;
  auto sat = [](std::int64_t v) { return static_cast<LONG>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); };
  for (Polygon& p : out) {
    for (POINTFIX& q : p.points) q = {sat(q.x + dx), sat(q.y + dy)};
  }
  return out;
}

// The flattened figures of a path (kept with the engine's own paths).
std::vector<Polygon> Figures(PATHOBJ* ppo) {
  PathObj* p = Lookup<PathObj>(ppo, Kind::kPath);
  if (p == nullptr) return FlattenPath(ppo);
  if (!p->flat.valid) {
    p->flat.polys = FlattenPath(ppo);
    p->flat.dx = p->dx;
    p->flat.dy = p->dy;
    p->flat.valid = true;
  }
  return Moved(p->flat.polys, std::int64_t{p->dx} - p->flat.dx, std::int64_t{p->dy} - p->flat.dy);
}

template <class T>
void AppendBytes(std::vector<std::uint8_t>& key, const T& v) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(&v);
  key.insert(key.end(), b, b + sizeof v);
}

// Cosmetic lines of flattened figures, segment by segment. Style entries
// of cosmetic lines count pixels along the major axis.
void CosmeticFigures(const std::vector<Polygon>& polys, const RECTL& limit, const LINEATTRS* pla,
                     std::vector<Span>& spans) {
  std::vector<LONG> style;
  LONG state = 0;
  if (pla != nullptr) {
    if ((pla->fl & LA_STYLED) && pla->pstyle != nullptr && pla->cstyle > 0) {
      for (ULONG i = 0; i < std::min<ULONG>(pla->cstyle, 64); ++i) style.push_back(std::max<LONG>(pla->pstyle[i].l, 0));
      if (style.size() % 2 == 1) style.push_back(style.back());
    } else if (pla->fl & LA_ALTERNATE) {
      style = {1, 1};
    }
    LONG total = 0;
    for (LONG s : style) total += s;
    if (total == 0) style.clear();
    state = pla->elStyleState.l;
    if ((pla->fl & LA_STARTGAP) && !style.empty()) state += style[0];
  }
  for (const Polygon& p : polys) {
    const std::size_t n = p.points.size();
    if (n == 0) continue;
    for (std::size_t i = 0; i + 1 < n; ++i) CosmeticLine(p.points[i], p.points[i + 1], limit, style, &state, spans);
    if (p.closed && n > 2) CosmeticLine(p.points[n - 1], p.points[0], limit, style, &state, spans);
  }
}

// Widths and dash lengths of geometric lines are in world units; under a
// general transform they scale by the square root of its determinant (the
// pen stays round).
double XformScale(XFORMOBJ* pxo) {
  XFORML m{1, 0, 0, 1, 0, 0};
  XFORMOBJ_iGetXform(pxo, &m);
  const double det = std::abs(double(m.eM11) * m.eM22 - double(m.eM12) * m.eM21);
  return det > 0 ? std::sqrt(det) : 1.0;
}

void GeometricFigures(PATHOBJ* ppo, const RECTL& limit, XFORMOBJ* pxo, const LINEATTRS& la,
                      std::vector<Span>& spans) {
  const double scale = XformScale(pxo);
  StrokeStyle style;
  style.width = std::max(1.0, double(la.elWidth.e) * scale);
  style.join = la.iJoin;
  style.cap = la.iEndCap;
  style.miterLimit = la.eMiterLimit > 0 ? la.eMiterLimit : 10.0;
  if ((la.fl & LA_STYLED) && la.pstyle != nullptr && la.cstyle > 0) {
    for (ULONG i = 0; i < std::min<ULONG>(la.cstyle, 64); ++i) style.dashes.push_back(std::max(0.0, double(la.pstyle[i].e) * scale));
    if (style.dashes.size() % 2 == 1) style.dashes.push_back(style.dashes.back());
    style.dashOffset = double(la.elStyleState.e) * scale;
  }
  PathObj* p = Lookup<PathObj>(ppo, Kind::kPath);
  std::vector<std::uint8_t> key;
  AppendBytes(key, style.width);
  AppendBytes(key, style.join);
  AppendBytes(key, style.cap);
  AppendBytes(key, style.miterLimit);
  AppendBytes(key, style.dashOffset);
  for (double d : style.dashes) AppendBytes(key, d);
  std::vector<Polygon> outline;
  if (p != nullptr && p->outline.valid && p->outline.key == key) {
    outline = Moved(p->outline.polys, std::int64_t{p->dx} - p->outline.dx, std::int64_t{p->dy} - p->outline.dy);
  } else {
    outline = StrokeOutline(Figures(ppo), style);
    if (p != nullptr) {
      p->outline = {true, p->dx, p->dy, key, outline};
    }
  }
  ScanPolygons(outline, FillRule::kWinding, limit, spans);
}

struct PathTarget {
  Target t;
  std::vector<RECTL> clip;
  RECTL limit{};
};

bool PreparePath(SURFOBJ* pso, CLIPOBJ* pco, PathTarget& pt) {
  if (!MakeTarget(pso, pt.t)) return false;
  pt.clip = ClipRects(pco, pt.t.bounds());
  pt.limit = ClipBounds(pt.clip);
  return true;
}

}  // namespace

BOOL EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions) {
  PathTarget pt;
  if (!PreparePath(pso, pco, pt)) return FALSE;
  Pattern pattern;
  if (!PatternForTarget(pbo, pt.t, pptlBrushOrg, pattern)) return FALSE;
  if (pt.clip.empty()) return TRUE;
  const std::vector<Polygon> polys = Figures(ppo);
  std::vector<Span> spans;
  ScanPolygons(polys, (flOptions & FP_WINDINGMODE) ? FillRule::kWinding : FillRule::kAlternate, pt.limit, spans);
  PaintClipped(pt.t, spans, pt.clip, pattern, qz::ddi::Rop4FromMix(mix));
  return TRUE;
}

BOOL EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix) {
  PathTarget pt;
  if (!PreparePath(pso, pco, pt)) return FALSE;
  Pattern pattern;
  if (!PatternForTarget(pbo, pt.t, pptlBrushOrg, pattern)) return FALSE;
  if (pt.clip.empty()) return TRUE;
  std::vector<Span> spans;
  if (plineattrs != nullptr && (plineattrs->fl & LA_GEOMETRIC)) {
    GeometricFigures(ppo, pt.limit, pxo, *plineattrs, spans);
  } else {
    CosmeticFigures(Figures(ppo), pt.limit, plineattrs, spans);
  }
  PaintClipped(pt.t, spans, pt.clip, pattern, qz::ddi::Rop4FromMix(mix));
  return TRUE;
}

BOOL EngStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                          FLONG flOptions) {
  const BOOL filled = EngFillPath(pso, ppo, pco, pboFill, pptlBrushOrg, mixFill, flOptions);
  const BOOL stroked = EngStrokePath(pso, ppo, pco, pxo, pboStroke, pptlBrushOrg, plineattrs, mixFill);
  return filled && stroked ? TRUE : FALSE;
}

BOOL EngLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* /*prclBounds*/,
               MIX mix) {
  PathTarget pt;
  if (!PreparePath(pso, pco, pt)) return FALSE;
  Pattern pattern;
  if (!PatternForTarget(pbo, pt.t, nullptr, pattern)) return FALSE;
  if (pt.clip.empty()) return TRUE;
  std::vector<Span> spans;
  CosmeticLine(POINTFIX{LTOFX(x1), LTOFX(y1)}, POINTFIX{LTOFX(x2), LTOFX(y2)}, pt.limit, {}, nullptr, spans);
  PaintClipped(pt.t, spans, pt.clip, pattern, qz::ddi::Rop4FromMix(mix));
  return TRUE;
}

// The opaque rectangle is filled with the opaque brush (a copy); the glyphs'
// set bits and the extra rectangles are painted with the foreground brush
// and the foreground mix.
BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* /*pfo*/, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  PathTarget pt;
  if (!PreparePath(pso, pco, pt)) return FALSE;
  if (pt.clip.empty()) return TRUE;
  if (prclOpaque != nullptr && pboOpaque != nullptr) {
    Pattern opaque;
    if (!PatternForTarget(pboOpaque, pt.t, pptlOrg, opaque)) return FALSE;
    const RECTL r = Intersect(Ordered(*prclOpaque), pt.limit);
    std::vector<Span> spans;
    RectSpans(std::span<const RECTL>(&r, 1), spans);
    PaintClipped(pt.t, spans, pt.clip, opaque, qz::ddi::ROP4_PATCOPY);
  }
  if (pboFore == nullptr) return TRUE;
  Pattern fore;
  if (!PatternForTarget(pboFore, pt.t, pptlOrg, fore)) return FALSE;
  const BYTE rop3 = qz::ddi::Rop3FromRop2(mix & 0xFF);
  const ROP4 rop4 = (ROP4{rop3} << 8) | rop3;
  std::vector<Span> spans;
  if (pstro != nullptr) {
    STROBJ_vEnumStart(pstro);
    BOOL more = TRUE;
    while (more) {
      ULONG count = 0;
      GLYPHPOS* gp = nullptr;
      if (pstro->pgp != nullptr) {
        count = pstro->cGlyphs;
        gp = pstro->pgp;
        more = FALSE;
      } else {
        more = STROBJ_bEnum(pstro, &count, &gp);
      }
      for (ULONG i = 0; gp != nullptr && i < count; ++i) {
        const GLYPHBITS* gb = gp[i].pgdf != nullptr ? gp[i].pgdf->pgb : nullptr;
        if (gb == nullptr || gb->sizlBitmap.cx <= 0 || gb->sizlBitmap.cy <= 0) continue;
        const std::int64_t gx = std::int64_t{gp[i].ptl.x} + gb->ptlOrigin.x;
        const std::int64_t gy = std::int64_t{gp[i].ptl.y} + gb->ptlOrigin.y;
        const std::int64_t y0 = std::max<std::int64_t>(gy, pt.limit.top);
        const std::int64_t y1 = std::min<std::int64_t>(gy + gb->sizlBitmap.cy, pt.limit.bottom);
        const std::int64_t c0 = std::max<std::int64_t>(0, pt.limit.left - gx);
        const std::int64_t c1 = std::min<std::int64_t>(gb->sizlBitmap.cx, pt.limit.right - gx);
        if (y0 >= y1 || c0 >= c1) continue;
        const std::size_t rowBytes = static_cast<std::size_t>((gb->sizlBitmap.cx + 7) / 8);
        for (std::int64_t y = y0; y < y1; ++y) {
          const BYTE* bits = gb->aj + rowBytes * static_cast<std::size_t>(y - gy);
          std::int64_t c = c0;
          while (c < c1) {
            while (c < c1 && !(bits[c >> 3] & (0x80 >> (c & 7)))) ++c;
            const std::int64_t start = c;
            while (c < c1 && (bits[c >> 3] & (0x80 >> (c & 7)))) ++c;
            if (c > start) spans.push_back({static_cast<LONG>(y), static_cast<LONG>(gx + start), static_cast<LONG>(gx + c)});
          }
        }
      }
    }
  }
  if (prclExtra != nullptr) {
    std::vector<RECTL> extra;
    for (int i = 0; i < 64; ++i) {
      const RECTL r = prclExtra[i];
      if (r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0) break;
      extra.push_back(Intersect(Ordered(r), pt.limit));
    }
    RectSpans(extra, spans);
  }
  PaintClipped(pt.t, spans, pt.clip, fore, rop4);
  return TRUE;
}
