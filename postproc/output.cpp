// Band image output: a finished band is cut into block rows by its coder, and
// every run of block rows that are not white leaves behind one image command,
// Modified Huffman coded when the settings ask for it and it pays.
#include <algorithm>
#include <cstring>

#include "job.h"
#include "qz/color/block_coders.h"
#include "qz/color/halftone.h"
#include "qz/color/mh.h"

namespace qz::um {
namespace {

enum class Coder { kMono, kFine2, kFine, kQuick };

// What distinguishes the four block outputs.
struct BlockFormat {
  Coder coder;
  int blockPixels;  // block width and height in pixels
  int blockBytes;   // bytes of one coded block
  bool black;       // one-bit band (and plane kind 9) or colour band (plane kind 0)
};

constexpr BlockFormat kBlackFormat{Coder::kMono, 8, 8, true};
constexpr BlockFormat k600ColorFormat{Coder::kFine2, 8, color::kFine2BlockBytes, false};
constexpr BlockFormat k300Btc4Format{Coder::kFine, 4, color::kFineBlockBytes, false};
constexpr BlockFormat k300Btc2Format{Coder::kQuick, 4, color::kQuickBlockBytes, false};

constexpr DWORD kPlaneKindBlack = 9;
constexpr DWORD kPlaneKindColor = 0;

int CallCoder(UmpdJob* job, const BlockFormat& f, int pad, BYTE* band, DWORD size, DWORD stride, int width,
              int* current, BYTE* out) {
  const int mode = job->CorrectionGrid != nullptr ? job->CorrectionMode : 0;
  switch (f.coder) {
    case Coder::kMono: return color::xmonoblk(pad, job->RowMap, band, out, size, stride, width, current);
    case Coder::kFine2:
      return color::xbicolfine2(pad, job->RowMap, job->PaperInfo, band, 0, 0, mode, out, size, stride, width, current,
                                job->CorrectionGrid);
    case Coder::kFine:
      return color::xbicolfine(pad, job->RowMap, job->PaperInfo, band, 0, 0, mode, out, size, stride, width, current,
                               job->CorrectionGrid);
    case Coder::kQuick:
      return color::xbicolquick(pad, job->RowMap, job->PaperInfo, band, 0, 0, mode, out, size, stride, width, current,
                                job->CorrectionGrid);
  }
  return 0;
}

// False when Modified Huffman cannot make `bytes` bytes any shorter, told
// from the number of runs alone: the runs alternate white and black from a
// white one (empty when the data starts black), every white run costs at least
// 4 bits and every black run 2, and two end-of-line codes add 24; with R runs
// that is at least 3R + 24 bits. Block data of photographs and colour areas
// has so many runs that its coding is skipped at the cost of counting them.
//
// Counting stops early either way: as soon as the runs counted so far prove
// that the code cannot be shorter, and after a first part of the data whose
// runs are so sparse (at most 4 bits of that bound a byte) that compression
// most likely pays. A true only means that the encoder is tried: it decides
// itself, and stops as soon as its code outgrows the source, so the bytes sent
// are the same as with a full count.
inline std::uint64_t CountBits(std::uint64_t v) {
  v = v - ((v >> 1) & 0x5555555555555555ull);
  v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
  v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return (v * 0x0101010101010101ull) >> 56;
}

constexpr std::size_t kRunSampleBytes = 4096;  // the first part, a multiple of 8
constexpr std::size_t kRunCheckBytes = 1024;   // how often the count is compared, a multiple of 8

bool MayCompress(const BYTE* data, std::size_t bytes) {
  const std::uint64_t budget = 8 * static_cast<std::uint64_t>(bytes);  // 3R + 24 must stay within
  // The first bit counts as a transition from white when it is black: the
  // empty first white run. So R = transitions + 1.
  std::uint64_t transitions = 0;
  std::uint64_t previous = 0;  // the last bit so far, in bit 63
  std::size_t i = 0;
  while (i + 8 <= bytes) {
    const std::size_t end = std::min(bytes / 8 * 8, i + kRunCheckBytes);
    for (; i < end; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, data + i, 8);
      word = __builtin_bswap64(word);
      transitions += CountBits(word ^ ((word >> 1) | previous));
      previous = word << 63;
    }
    if (3 * (transitions + 1) + 24 > budget) return false;
    if (i == kRunSampleBytes && i < bytes && 3 * (transitions + 1) <= 4 * static_cast<std::uint64_t>(i)) return true;
  }
  for (; i < bytes; ++i) {
    const std::uint64_t word = static_cast<std::uint64_t>(data[i]) << 56;
    transitions += CountBits((word ^ ((word >> 1) | previous)) >> 56);
    previous = word << 7;
  }
  return 3 * (transitions + 1) + 24 <= budget;
}

// Sends rows [first, first + count) of the coded chunk behind one image
// command; returns what reached the port.
DWORD SendRun(UmpdJob* job, const BlockFormat& f, DWORD c, std::size_t dataPos, DWORD g, int count, long long y) {
  const DWORD planeKind = f.black ? kPlaneKindBlack : kPlaneKindColor;
  const DWORD m = g * static_cast<DWORD>(count);
  int o = 0;
  if (job->Settings.Private.Compress == 1 && MayCompress(job->CommandBuffer + dataPos, m)) {
    o = color::xMHConvert(job->CommandBuffer + dataPos, job->CompressBuffer + c, static_cast<int>(8 * m));
  }
  DWORD length = 0;
  DWORD written = 0;
  if (o != 0) {
    job->QueryImageCommand(job->SettingsBytes, job->PaperInfo, 1, planeKind, static_cast<DWORD>(y), g,
                           static_cast<DWORD>(count), static_cast<DWORD>(o), job->CompressBuffer, 0, &length);
    WritePrinterBuffer(job, job->CompressBuffer, c + static_cast<DWORD>(o), &written);
  } else {
    // The command goes into the c bytes just before the run's data, so that
    // command and data leave in one piece.
    BYTE* command = job->CommandBuffer + (dataPos - c);
    job->QueryImageCommand(job->SettingsBytes, job->PaperInfo, 0, planeKind, static_cast<DWORD>(y), g,
                           static_cast<DWORD>(count), m, command, 0, &length);
    WritePrinterBuffer(job, command, c + m, &written);
  }
  return written;
}

DWORD OutputBlocks(UmpdJob* job, const BlockFormat& f, BYTE* band, DWORD size, LONG line, LONG width, LONG lines) {
  DWORD length = 0;
  const DWORD c = job->QueryImageCommand(job->SettingsBytes, job->PaperInfo, 0, 0, 0, 0, 0, 0, nullptr, 0, &length);
  if (width <= 0 || lines < 1 || job->RowMap == nullptr) return 0;
  const long w = width;
  const DWORD stride = static_cast<DWORD>(f.black ? BlackStride(w) : ColorStride(w));
  const int pad = static_cast<int>(((w + 31) / 32 * 32 - w) / f.blockPixels);
  const long g = (w / f.blockPixels + pad) * static_cast<long>(f.blockBytes);
  // A block row must fit one command with its data, raw or coded; no page
  // width of the printer comes near this.
  if (g <= 0 || c + g + color::kMHDestinationSlack > kCommandBufferSize) return 0;
  if (static_cast<std::size_t>(stride) * static_cast<std::size_t>(lines) > size) {
    lines = static_cast<LONG>(size / stride);
    if (lines < 1) return 0;
  }

  DWORD sum = 0;
  long long y = line;
  int current = 0;
  while (current + 1 <= lines) {
    const int before = current;
    CallCoder(job, f, pad, band, size, stride, static_cast<int>(w), &current, job->CommandBuffer + c);
    std::size_t dataPos = c;
    const BYTE* map = job->RowMap;
    std::size_t i = 0;
    while (i < job->RowMapSize && map[i] != 0xFF) {
      if (map[i] != 0) {  // a white block row: nothing to send
        dataPos += static_cast<std::size_t>(g);
        y += f.blockPixels;
        ++i;
        continue;
      }
      std::size_t j = 0;
      while (i + j < job->RowMapSize && map[i + j] == 0) ++j;
      // The unit count has two digits: longer runs go out in pieces.
      while (j > 0) {
        const int k = static_cast<int>(std::min<std::size_t>(j, kMaxUnitCount));
        sum += SendRun(job, f, c, dataPos, static_cast<DWORD>(g), k, y);
        y += k * f.blockPixels;
        dataPos += static_cast<std::size_t>(g) * static_cast<std::size_t>(k);
        j -= static_cast<std::size_t>(k);
        i += static_cast<std::size_t>(k);
      }
    }
    if (current <= before) break;  // the coder took nothing more from the band
  }
  return sum;
}

}  // namespace

DWORD OutputBlackImage(UmpdJob* job, BYTE* band, DWORD size, DWORD, LONG line, LONG width, LONG lines) {
  return OutputBlocks(job, kBlackFormat, band, size, line, width, lines);
}

DWORD Output600ColorImage(UmpdJob* job, BYTE* band, DWORD size, DWORD, LONG line, LONG width, LONG lines) {
  return OutputBlocks(job, k600ColorFormat, band, size, line, width, lines);
}

DWORD Output300BTC4ColorImage(UmpdJob* job, BYTE* band, DWORD size, DWORD, LONG line, LONG width, LONG lines) {
  return OutputBlocks(job, k300Btc4Format, band, size, line, width, lines);
}

DWORD Output300BTC2ColorImage(UmpdJob* job, BYTE* band, DWORD size, DWORD, LONG line, LONG width, LONG lines) {
  return OutputBlocks(job, k300Btc2Format, band, size, line, width, lines);
}

DWORD Output8BPPImage(UmpdJob* job, BYTE* band, DWORD size) {
  if (size == 0) return 0;
  const long w = PaddedWidth(job);
  const std::size_t greyStride = GrayStride(w);
  const std::size_t s1 = BlackStride(w);
  if (greyStride == 0 || s1 > kGrayChunkBytes) return 0;
  std::size_t remaining = size / greyStride;
  LONG y = FirstBandLine(job);
  std::size_t chunk = kGrayChunkBytes / s1;
  chunk -= chunk % 8;
  if (chunk == 0) return 0;
  const std::int16_t orientation = job->Settings.Public.dmOrientation;
  DWORD sum = 0;
  const BYTE* grey = band;
  while (remaining > 0) {
    const std::size_t n = std::min(chunk, remaining);
    std::memset(job->GrayBuffer, 0xFF, kGrayChunkBytes);
    bool hasData = false;
    for (std::size_t i = 0; i < n; ++i) {
      const BYTE* src = grey + i * greyStride;
      Span span{0, 0, static_cast<LONG>(w), 0};
      if (!NullSearch8BPP(src, static_cast<DWORD>(w), &span)) continue;
      color::DzHalftone(job->GrayBuffer + i * s1, src, job->GammaTable, span.left / 8 * 8,
                        y + static_cast<LONG>(i), (span.right + 7) / 8 * 8, orientation);
      hasData = true;
    }
    if (hasData) {
      sum += OutputBlackImage(job, job->GrayBuffer, static_cast<DWORD>(n * s1), 0, y, static_cast<LONG>(w),
                              static_cast<LONG>(n));
    }
    remaining -= n;
    y += static_cast<LONG>(n);
    grey += n * greyStride;
  }
  return sum;
}

}  // namespace qz::um
