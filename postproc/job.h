// The post-processor's job record and the functions that work on it: the
// stream reader, the printer command and output buffers, the band outputs, the
// image effects and the watermark. Everything here runs inside one job's
// calls, under UmpdSection.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qz/commands/commands.h"
#include "qz/driver_devmode.h"
#include "qz/epd.h"
#include "qz/gdi.h"
#include "qz/stream/paperinfo.h"
#include "qz/types.h"
#include "qz/wire.h"

namespace qz::um {

// Buffer sizes of a job.
inline constexpr std::size_t kCommandBufferSize = 66560;
inline constexpr std::size_t kCompressBufferSize = 66560;
inline constexpr std::size_t kGrayBufferSize = 66560;
inline constexpr std::size_t kBandBufferSize = 2621440;
inline constexpr std::size_t kOutputBufferSize = 655360;
inline constexpr std::size_t kGrayChunkBytes = 65536;  // halftoned lines per chunk fill this much
// The block-row map holds one byte per block row of one coder call and the
// terminator. The smallest line stride is 4 bytes and the smallest block row 4
// lines, so no band that fits the band buffer has more rows than this; the map
// is never smaller, whatever band height the paper information names.
inline constexpr std::size_t kRowMapMinimum = kBandBufferSize / 4 / 4 + 2;
// The printer takes at most 99 block rows behind one image command.
inline constexpr int kMaxUnitCount = 99;

// State flags.
inline constexpr DWORD kJobDocOpen = 0x01;
inline constexpr DWORD kJobPageStarted = 0x02;
inline constexpr DWORD kJobSettingsChanged = 0x04;
inline constexpr DWORD kJobPageEnded = 0x08;
inline constexpr DWORD kJobDocEnded = 0x10;
inline constexpr DWORD kJobAborted = 0x20;

// Watermark kinds of DrawWatermark.
inline constexpr int kWatermarkColor = 0;
inline constexpr int kWatermarkBlack = 9;
inline constexpr int kWatermarkGray = 10;
inline constexpr int kWatermarkBlackText = 11;

// The page watermark: the device contexts, the one-bit page bitmap and its
// description, and the buffer that receives one band of its rows.
struct WatermarkState {
  HDC PrinterDC = nullptr;
  HDC MemoryDC = nullptr;
  HBITMAP Bitmap = nullptr;
  BITMAPINFO Info{};
  DWORD RowBufferSize = 0;
  BYTE* RowBuffer = nullptr;
};

struct UmpdJob {
  DWORD Signature;
  DWORD Flags;
  HANDLE Printer;
  EpdInfo* Epd;
  HANDLE CommandModule;
  DWORD JobId;
  WCHAR* JobName;
  DWORD PendingRecord;
  DWORD CommandLength;
  BYTE* CommandBuffer;
  BYTE* CompressBuffer;
  BYTE* GrayBuffer;
  BYTE* BandBuffer;
  DWORD BandFill;
  DWORD LinesReceived;
  DWORD AnnouncedLines;
  DWORD WidthPad;
  DWORD HeightPad;
  BYTE* OutputBuffer;
  DWORD OutputFill;
  BYTE* RowMap;
  std::size_t RowMapSize;
  int CorrectionMode;
  BYTE* CorrectionGrid;
  // The paper information as its 100 wire bytes (byte 0: the plane-usage
  // flags, which the coders and the end-of-page command update in place).
  BYTE PaperInfo[stream::kPaperInfoSize];
  // The settings as their 1268 wire bytes (what the command module reads) and
  // decoded (what this library reads); both always say the same.
  BYTE SettingsBytes[kDriverDevmodeSize];
  DriverDevmode Settings;
  WatermarkState Watermark;
  BYTE GammaTable[256];
  PFN_QueryStartDocCommand QueryStartDocCommand;
  PFN_QueryStartPageCommand QueryStartPageCommand;
  PFN_QueryImageCommand QueryImageCommand;
  PFN_QueryEndPageCommand QueryEndPageCommand;
  PFN_QueryEndDocCommand QueryEndDocCommand;
  PFN_QueryAbortDocCommand QueryAbortDocCommand;
  PFN_QuerySpecialCommand QuerySpecialCommand;
  // Set when a line of the current band did not fit the band buffer: the band
  // is then dropped at its end record instead of being sent cut short.
  bool BandOverflow;
  DWORD EndSignature;
};

// Paper information fields this library reads.
namespace po = stream::paperinfo_offset;
inline int PrintMode(const UmpdJob* job) { return wire::GetU16(job->PaperInfo + po::PrintMode); }
inline LONG PageCount(const UmpdJob* job) { return wire::GetI32(job->PaperInfo + po::PageCount); }
inline LONG BandIndex(const UmpdJob* job) { return wire::GetI32(job->PaperInfo + po::BandCount); }
inline void SetPageCount(UmpdJob* job, LONG v) { wire::PutI32(job->PaperInfo + po::PageCount, v); }
inline void SetBandIndex(UmpdJob* job, LONG v) { wire::PutI32(job->PaperInfo + po::BandCount, v); }
inline LONG BandWidth(const UmpdJob* job) { return wire::GetI32(job->PaperInfo + po::BandWidthPixels); }
inline LONG BandHeight(const UmpdJob* job) { return wire::GetI32(job->PaperInfo + po::BandHeightPixels); }
inline LONG PrintableWidth(const UmpdJob* job) { return wire::GetI32(job->PaperInfo + po::PrintableWidthPixels); }
inline LONG PrintableHeight(const UmpdJob* job) {
  return wire::GetI32(job->PaperInfo + po::PrintableHeightPixels);
}
inline int Resolution(const UmpdJob* job) { return wire::GetI16(job->PaperInfo + po::Resolution); }
inline int Scaling(const UmpdJob* job) { return wire::GetI16(job->PaperInfo + po::Scaling); }
// The first page line of the current band: band index x band height, kept
// within a range where the line arithmetic of a band cannot overflow (real
// pages stay far below it; the image command takes 5 digits).
inline LONG FirstBandLine(const UmpdJob* job) {
  const long long line = static_cast<long long>(BandIndex(job)) * BandHeight(job);
  constexpr long long kLimit = 1 << 30;
  return static_cast<LONG>(line < -kLimit ? -kLimit : line > kLimit ? kLimit : line);
}
// The band's padded width: band width + width pad, a multiple of 8.
inline LONG PaddedWidth(const UmpdJob* job) { return BandWidth(job) + static_cast<LONG>(job->WidthPad); }

// Line strides of a band of padded width w.
inline std::size_t ColorStride(long w) { return w > 0 ? static_cast<std::size_t>((3 * w + 3) / 4 * 4) : 0; }
inline std::size_t GrayStride(long w) { return w > 0 ? static_cast<std::size_t>((w + 3) / 4 * 4) : 0; }
inline std::size_t BlackStride(long w) { return w > 0 ? static_cast<std::size_t>(((w + 7) / 8 + 3) / 4 * 4) : 0; }
// (8 - v mod 8) mod 8 for any v.
inline DWORD PadTo8(long v) { return static_cast<DWORD>(((8 - v % 8) % 8 + 8) % 8); }

// Span of the blank-span searches.
struct Span {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

// --- Stream reader (reader.cpp)
DWORD QueryUmpdCommandID(UmpdJob* job, const BYTE* data, DWORD length);
BOOL DispatchWrite(UmpdJob* job, const BYTE* data, DWORD length, DWORD* written);
BOOL SaveDevmode(UmpdJob* job, const BYTE* body, DWORD length, DWORD* written);
BOOL SaveJobName(UmpdJob* job, const BYTE* body, DWORD length, DWORD* written);
BOOL SavePaperInfo(UmpdJob* job, const BYTE* body, DWORD length, DWORD* written);
BOOL SaveImageSize(UmpdJob* job, const BYTE* body, DWORD length, DWORD* written);
BOOL ImageEffect(UmpdJob* job, const BYTE* body, DWORD length, DWORD* written);
void LoadGammaTable(UmpdJob* job);
// Stores new settings bytes and their decoded form together.
void StoreSettings(UmpdJob* job, const DriverDevmode& dm);

// --- Printer commands and output buffer (commands.cpp)
BOOL CreateStartDocCommand(UmpdJob* job, const BYTE* body, DWORD length, DWORD* written);
BOOL CreateStartPageCommand(UmpdJob* job, const BYTE* body, DWORD length, DWORD* written);
BOOL CreateEndPageCommand(UmpdJob* job, const BYTE* body, DWORD length, DWORD* written);
BOOL CreateEndDocCommand(UmpdJob* job, const BYTE* body, DWORD length, DWORD* written);
BOOL CreateAbortDocCommand(UmpdJob* job, const BYTE* body, DWORD length, DWORD* written);
void DestroyCommand(UmpdJob* job);
BOOL FlushOutputBuffer(UmpdJob* job, DWORD* written);
BOOL WritePrinterBuffer(UmpdJob* job, const BYTE* data, DWORD count, DWORD* written);
BOOL FlushPrinterBuffer(UmpdJob* job, DWORD* written);
void FreeCorrectionGrid(UmpdJob* job);

// --- Band image output (output.cpp)
DWORD OutputBlackImage(UmpdJob* job, BYTE* band, DWORD size, DWORD unused, LONG line, LONG width, LONG lines);
DWORD Output600ColorImage(UmpdJob* job, BYTE* band, DWORD size, DWORD unused, LONG line, LONG width, LONG lines);
DWORD Output300BTC4ColorImage(UmpdJob* job, BYTE* band, DWORD size, DWORD unused, LONG line, LONG width,
                              LONG lines);
DWORD Output300BTC2ColorImage(UmpdJob* job, BYTE* band, DWORD size, DWORD unused, LONG line, LONG width,
                              LONG lines);
DWORD Output8BPPImage(UmpdJob* job, BYTE* band, DWORD size);

// --- Image effects and blank-span searches (effects.cpp)
BOOL ColorImageEffect(UmpdJob* job, BYTE* band, DWORD size, DWORD* written);
BOOL GrayImageEffect(UmpdJob* job, BYTE* band, DWORD size, DWORD* written);
BOOL BlackImageEffect(UmpdJob* job, BYTE* band, DWORD size, DWORD* written);
BOOL TextImageEffect(UmpdJob* job, BYTE* band, DWORD size, DWORD* written);
BOOL TonnerSave1BPP(BYTE* band, DWORD stride, const Span& span);
BOOL NullSearch1BPP(const BYTE* line, DWORD bytes, Span* span);
BOOL NullSearch8BPP(const BYTE* line, DWORD bytes, Span* span);

// Geometry of one band for the merging functions: the padded width, the band
// line stride and the watermark row stride, and the band lines present.
struct BandGeometry {
  LONG width;
  std::size_t bandStride;
  std::size_t rowStride;
  LONG bandLines;
};
LONG MaskingToBGR(BYTE* band, const WatermarkState& wm, const WatermarkRecord& mark, LONG rows,
                  const BandGeometry& geo, const BYTE* pattern);
LONG MaskingToGrayscale(BYTE* band, const WatermarkState& wm, const WatermarkRecord& mark, LONG rows,
                        const BandGeometry& geo, const BYTE* pattern);
LONG MaskingToBlack(BYTE* band, const WatermarkState& wm, const WatermarkRecord& mark, LONG rows,
                    const BandGeometry& geo, const BYTE* pattern);
LONG WithoutBlackText(BYTE* band, const WatermarkState& wm, const WatermarkRecord& mark, LONG rows,
                      const BandGeometry& geo, const BYTE* pattern);

extern const std::uint32_t dwTonnerSave[8];
extern const BYTE pRed[8], pGreen[8], pBlue[8], pCyan[8], pMagenta[8], pYellow[8];

// --- Watermark (watermark.cpp)
BOOL CreateWatermark(UmpdJob* job, const BYTE* body, DWORD length, DWORD* written);
LONG DrawWatermark(UmpdJob* job, BYTE* band, DWORD size, int kind);
void DestoryWatermark(UmpdJob* job);
LONG SinAngle(LONG degrees);
LONG CosAngle(LONG degrees);
extern const std::int32_t sin_table[92];
extern const BYTE DensityTable600[16][8];
extern const BYTE DensityTable300[16][8];

// --- Job lifetime (job.cpp): the parts of DrvSplStartDoc and DrvSplClose that
// do not depend on how the library was loaded.
UmpdJob* CreateUmpdJob(HANDLE printer, DWORD jobId, HANDLE module);
void DestroyUmpdJob(UmpdJob* job);
bool IsUmpdJob(const UmpdJob* job);

}  // namespace qz::um
