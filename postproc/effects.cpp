// Band-end actions: height padding, the watermark merge, toner save, and the
// hand-over to the band output; the blank-span searches; the four merging
// functions that lay the watermark over colour, grey, black and black-text
// bands.
#include <algorithm>
#include <cstring>

#include "job.h"

namespace qz::um {

// One word per page line modulo 8: two-pixel columns, alternating by line.
const std::uint32_t dwTonnerSave[8] = {0xCCCCCCCCu, 0x33333333u, 0xCCCCCCCCu, 0x33333333u,
                                       0xCCCCCCCCu, 0x33333333u, 0xCCCCCCCCu, 0x33333333u};

const BYTE pRed[8] = {0xFE, 0xFF, 0xFF, 0xE7, 0xEF, 0xFF, 0xFF, 0x7E};
const BYTE pGreen[8] = {0x3C, 0x3C, 0x40, 0xC3, 0xC3, 0xC3, 0x04, 0x3C};
const BYTE pBlue[8] = {0x7C, 0x7C, 0xFB, 0xC7, 0xC7, 0xC7, 0xFF, 0x7C};
const BYTE pCyan[8] = {0x18, 0x00, 0x00, 0x81, 0x81, 0x00, 0x00, 0x08};
const BYTE pMagenta[8] = {0x7C, 0x7C, 0xC3, 0xC7, 0xC7, 0xC7, 0x3C, 0x7C};
const BYTE pYellow[8] = {0x38, 0x38, 0x00, 0x83, 0x83, 0xC3, 0x00, 0x38};

namespace {

void Report(DWORD* written, DWORD value) {
  if (written != nullptr) *written = value;
}

std::uint32_t LoadWord(const BYTE* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The common start of every band-end action: lengthens the band to whole
// block rows with white lines and merges the watermark. False when the band
// is empty or the padding does not fit the band buffer (the band is dropped).
bool FinishBand(UmpdJob* job, BYTE* band, DWORD& size, std::size_t stride, int kind) {
  job->PendingRecord = 0;
  if (size == 0 || stride == 0) return false;
  const std::size_t padBytes = static_cast<std::size_t>(job->HeightPad) * stride;
  if (padBytes != 0) {
    if (band != job->BandBuffer || size + padBytes > kBandBufferSize) return false;
    std::memset(band + size, 0xFF, padBytes);
    size += static_cast<DWORD>(padBytes);
  }
  if (job->Settings.Private.Stamp == 1) DrawWatermark(job, band, size, kind);
  return true;
}

LONG FirstLine(const UmpdJob* job) { return FirstBandLine(job); }

// The class pattern of a watermark colour over black bands: null for white
// (the watermark lightens), `kBlackClass` for black (it darkens every pixel it
// covers), else the pattern of one of the six colours. A colour outside the
// eight is taken as the nearest of them, each channel rounded to 0 or 255.
const BYTE kBlackClass[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const BYTE* ColorClass(const WatermarkRecord& mark) {
  const int r = mark.ColorRed >= 128, g = mark.ColorGreen >= 128, b = mark.ColorBlue >= 128;
  switch (r << 2 | g << 1 | b) {
    case 7: return nullptr;
    case 0: return kBlackClass;
    case 4: return pRed;
    case 2: return pGreen;
    case 1: return pBlue;
    case 3: return pCyan;
    case 5: return pMagenta;
    default: return pYellow;
  }
}

// Walks the watermark rows under the band and calls `apply` for each row with
// a set bit: (band line, watermark row, span, pattern byte, line number).
template <class Apply>
LONG ForEachMarkedRow(BYTE* band, const WatermarkState& wm, LONG rows, const BandGeometry& geo, const BYTE* pattern,
                      Apply apply) {
  if (wm.RowBuffer == nullptr || geo.width <= 0) return 0;
  const LONG n = std::min(rows, geo.bandLines);
  for (LONG i = 0; i < n; ++i) {
    const BYTE* row = wm.RowBuffer + static_cast<std::size_t>(i) * geo.rowStride;
    Span span{0, 0, geo.width, 0};
    if (!NullSearch1BPP(row, static_cast<DWORD>(geo.rowStride), &span)) continue;
    span.right = std::min<LONG>(span.right, static_cast<LONG>(8 * geo.rowStride));
    apply(band + static_cast<std::size_t>(i) * geo.bandStride, row, span, pattern[i % 8], i);
  }
  return std::max<LONG>(n, 0);
}

inline bool Bit(const BYTE* row, LONG x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }
inline bool PatternBit(BYTE p, LONG x) { return (p >> (7 - (x & 7))) & 1; }

// Bytewise merge of a one-bit band line: each byte ANDed with NOT (m AND
// `clear`) and ORed with (m AND `set`), where m = p AND the watermark byte.
void MergeBytes(BYTE* line, const BYTE* row, const Span& span, BYTE p, BYTE clear, BYTE set) {
  for (LONG byte = span.left / 8; 8 * byte < span.right; ++byte) {
    const BYTE m = p & row[byte];
    line[byte] = static_cast<BYTE>((line[byte] & ~(m & clear)) | (m & set));
  }
}

}  // namespace

BOOL NullSearch1BPP(const BYTE* line, DWORD bytes, Span* span) {
  const DWORD words = bytes / 4;
  LONG last = -1;
  if (bytes % 4 != 0) {
    for (DWORD b = words * 4; b < bytes; ++b)
      if (line[b] != 0) last = static_cast<LONG>(words * 4);
  }
  for (DWORD k = words; last < 0 && k-- > 0;)
    if (LoadWord(line + 4 * k) != 0) last = static_cast<LONG>(4 * k);
  if (last < 0) return FALSE;
  span->right = std::min<LONG>(span->right, 8 * last + 32);
  LONG first = last;
  for (DWORD k = 0; k < words; ++k) {
    if (LoadWord(line + 4 * k) != 0) {
      first = static_cast<LONG>(4 * k);
      break;
    }
  }
  span->left = 8 * first;
  return TRUE;
}

BOOL NullSearch8BPP(const BYTE* line, DWORD bytes, Span* span) {
  const DWORD words = bytes / 4;
  LONG last = -1;
  if (bytes % 4 != 0) {
    for (DWORD b = words * 4; b < bytes; ++b)
      if (line[b] != 0xFF) last = static_cast<LONG>(words * 4);
  }
  for (DWORD k = words; last < 0 && k-- > 0;)
    if (LoadWord(line + 4 * k) != 0xFFFFFFFFu) last = static_cast<LONG>(4 * k);
  if (last < 0) return FALSE;
  span->right = std::min<LONG>(span->right, last + 4);
  LONG first = last;
  for (DWORD k = 0; k < words; ++k) {
    if (LoadWord(line + 4 * k) != 0xFFFFFFFFu) {
      first = static_cast<LONG>(4 * k);
      break;
    }
  }
  span->left = first;
  return TRUE;
}

BOOL TonnerSave1BPP(BYTE* band, DWORD stride, const Span& span) {
  const LONG start = span.left / 4 * 4;
  for (LONG i = span.top; i < span.bottom; ++i) {
    BYTE* line = band + static_cast<std::size_t>(stride) * static_cast<std::size_t>(i - span.top);
    const std::uint32_t word = dwTonnerSave[((i % 8) + 8) % 8];
    LONG b = start;
    for (; b + 4 <= span.right; b += 4) {
      std::uint32_t v = LoadWord(line + b);
      v |= word;
      std::memcpy(line + b, &v, 4);
    }
    for (; b < span.right; ++b) line[b] |= static_cast<BYTE>(word);
  }
  return TRUE;
}

LONG MaskingToBGR(BYTE* band, const WatermarkState& wm, const WatermarkRecord& mark, LONG rows,
                  const BandGeometry& geo, const BYTE* pattern) {
  return ForEachMarkedRow(band, wm, rows, geo, pattern, [&](BYTE* line, const BYTE* row, const Span& span, BYTE p, LONG) {
    for (LONG x = span.left; x < span.right; ++x) {
      if (!Bit(row, x) || !PatternBit(p, x)) continue;
      BYTE* px = line + 3 * static_cast<std::size_t>(x);
      px[0] = mark.ColorBlue;
      px[1] = mark.ColorGreen;
      px[2] = mark.ColorRed;
    }
  });
}

LONG MaskingToGrayscale(BYTE* band, const WatermarkState& wm, const WatermarkRecord& mark, LONG rows,
                        const BandGeometry& geo, const BYTE* pattern) {
  const BYTE grey = static_cast<BYTE>((3 * mark.ColorRed + 6 * mark.ColorGreen + mark.ColorBlue) / 10);
  return ForEachMarkedRow(band, wm, rows, geo, pattern, [&](BYTE* line, const BYTE* row, const Span& span, BYTE p, LONG) {
    for (LONG x = span.left; x < span.right; ++x)
      if (Bit(row, x) && PatternBit(p, x)) line[x] = grey;
  });
}

LONG MaskingToBlack(BYTE* band, const WatermarkState& wm, const WatermarkRecord& mark, LONG rows,
                    const BandGeometry& geo, const BYTE* pattern) {
  const BYTE* cls = ColorClass(mark);
  return ForEachMarkedRow(band, wm, rows, geo, pattern,
                          [&](BYTE* line, const BYTE* row, const Span& span, BYTE p, LONG i) {
                            if (cls == nullptr) MergeBytes(line, row, span, p, 0x00, 0xFF);  // white lightens
                            else MergeBytes(line, row, span, p, cls[i % 8], 0x00);
                          });
}

LONG WithoutBlackText(BYTE* band, const WatermarkState& wm, const WatermarkRecord&, LONG rows,
                      const BandGeometry& geo, const BYTE* pattern) {
  // The black text plane is made white under the watermark, whatever its colour.
  return ForEachMarkedRow(band, wm, rows, geo, pattern,
                          [&](BYTE* line, const BYTE* row, const Span& span, BYTE p, LONG) {
                            MergeBytes(line, row, span, p, 0x00, 0xFF);
                          });
}

BOOL ColorImageEffect(UmpdJob* job, BYTE* band, DWORD size, DWORD* written) {
  Report(written, 0);
  const long w = PaddedWidth(job);
  const std::size_t stride = ColorStride(w);
  if (!FinishBand(job, band, size, stride, kWatermarkColor)) return TRUE;
  const LONG lines = static_cast<LONG>(size / stride);
  DWORD sent = 0;
  switch (PrintMode(job)) {
    case 0:
    case 1: sent = Output300BTC2ColorImage(job, band, size, 0, FirstLine(job), w, lines); break;
    case 2:
    case 3: sent = Output300BTC4ColorImage(job, band, size, 0, FirstLine(job), w, lines); break;
    case 4:
    case 5: sent = Output600ColorImage(job, band, size, 0, FirstLine(job), w, lines); break;
    default: break;  // no colour plane in this print mode
  }
  Report(written, sent);
  return TRUE;
}

BOOL GrayImageEffect(UmpdJob* job, BYTE* band, DWORD size, DWORD* written) {
  Report(written, 0);
  if (!FinishBand(job, band, size, GrayStride(PaddedWidth(job)), kWatermarkGray)) return TRUE;
  Report(written, Output8BPPImage(job, band, size));
  return TRUE;
}

BOOL BlackImageEffect(UmpdJob* job, BYTE* band, DWORD size, DWORD* written) {
  Report(written, 0);
  const long w = PaddedWidth(job);
  const std::size_t stride = BlackStride(w);
  if (!FinishBand(job, band, size, stride, kWatermarkBlack)) return TRUE;
  const LONG y = FirstLine(job);
  const LONG lines = static_cast<LONG>(size / stride);
  if (job->Settings.Private.TonerSave == 1) {
    TonnerSave1BPP(band, static_cast<DWORD>(stride), Span{0, y, static_cast<LONG>(stride), y + lines});
  }
  Report(written, OutputBlackImage(job, band, size, 0, y, w, lines));
  return TRUE;
}

BOOL TextImageEffect(UmpdJob* job, BYTE* band, DWORD size, DWORD* written) {
  Report(written, 0);
  const long w = PaddedWidth(job);
  const std::size_t stride = BlackStride(w);
  if (!FinishBand(job, band, size, stride, kWatermarkBlackText)) return TRUE;
  Report(written, OutputBlackImage(job, band, size, 0, FirstLine(job), w, static_cast<LONG>(size / stride)));
  return TRUE;
}

}  // namespace qz::um
