// The writer of the intermediate spool stream: tags, the bodies that follow
// them, and band images written one scan line per write.
#include <cstring>

#include "pdev.h"
#include "qz/stream/tags.h"
#include "qz/wire.h"

namespace qz::km {
namespace {

using namespace stream;

void WriteTag(PDEVDATA pdev, RecordNumber number) {
  const char* tag = TagOf(number);
  if (tag != nullptr) WriteBuffer(pdev, tag, kTagSize);
}

void WriteSettings(PDEVDATA pdev) {
  BYTE body[kDriverDevmodeSize];
  WriteDriverDevmode(pdev->Devmode, std::span<std::uint8_t, kDriverDevmodeSize>(body));
  WriteTag(pdev, kRecDevmode);
  WriteBuffer(pdev, body, sizeof body);
}

void WritePaperInfoRecord(PDEVDATA pdev) {
  BYTE body[kPaperInfoSize];
  stream::WritePaperInfo(pdev->PaperInfo, std::span<std::uint8_t, kPaperInfoSize>(body));
  WriteTag(pdev, kRecPaperInfo);
  WriteBuffer(pdev, body, sizeof body);
}

// The job name as UTF-16 little-endian without its terminator; nothing for an
// empty name.
void WriteJobName(PDEVDATA pdev) {
  const WCHAR* name = pdev->JobName;
  if (name == nullptr || name[0] == 0) return;
  std::size_t n = 0;
  while (name[n] != 0) ++n;
  // One body write: a name longer than any write can carry is cut.
  if (n > 0x7FFFFFFFu / 2) n = 0x7FFFFFFFu / 2;
  BYTE* body = static_cast<BYTE*>(EngAllocMem(0, static_cast<ULONG>(2 * n), 'n' << 24 | 'J' << 16 | 'z' << 8 | 'Q'));
  if (body == nullptr) return;
  wire::PutText16(body, name, n);
  WriteTag(pdev, kRecJobName);
  WriteBuffer(pdev, body, static_cast<ULONG>(2 * n));
  EngFreeMem(body);
}

BOOL ImageDump(PDEVDATA pdev, const SURFOBJ* pso, const RECTL& band, RecordNumber image, RecordNumber end) {
  const LONG delta = pso != nullptr ? pso->lDelta : 0;
  const LONG stride = delta < 0 ? -delta : delta;
  // Never past the surface's last line.
  // Lines are announced only as far as the surface can give them: never
  // past its last line, none from a surface without memory.
  const bool usable = pso != nullptr && pso->pvScan0 != nullptr && stride > 0;
  const LONG bottom = usable && band.bottom > pso->sizlBitmap.cy ? pso->sizlBitmap.cy : band.bottom;
  const LONG lines = usable && bottom > band.top && band.top >= 0 ? bottom - band.top : 0;
  const std::int64_t bytes = std::int64_t{stride} * lines;
  BYTE size[kImageSizeBodySize];
  WriteImageSize(ImageSize{static_cast<std::int32_t>(bytes), lines},
                 std::span<std::uint8_t, kImageSizeBodySize>(size));
  WriteTag(pdev, kRecImageSize);
  WriteBuffer(pdev, size, sizeof size);
  WriteTag(pdev, image);
  if (lines > 0) {
    const BYTE* line = static_cast<const BYTE*>(pso->pvScan0) + std::int64_t{delta} * band.top;
    for (std::int64_t left = bytes; left > 0; left -= stride) {
      WriteBuffer(pdev, line, static_cast<ULONG>(left < stride ? left : stride));
      line += delta;
    }
  }
  WriteTag(pdev, end);
  return TRUE;
}

}  // namespace

LONG QueryUmpdCommandName(char* buffer, LONG size, LONG number) {
  if (size < static_cast<LONG>(kTagSize)) return static_cast<LONG>(kTagSize);
  const char* tag = TagOf(number);
  if (tag != nullptr && buffer != nullptr) std::memcpy(buffer, tag, kTagSize);
  return 1;
}

void WriteBuffer(PDEVDATA pdev, const void* data, ULONG length) {
  // Nothing reaches the job before its start or after an abort.
  if (!(pdev->Status & kStatusJobStarted) || (pdev->Status & kStatusAborted)) return;
  DWORD written = 0;
  EngWritePrinter(pdev->Printer, const_cast<void*>(data), length, &written);
}

void WritePassThrough(PDEVDATA pdev, const BYTE* data, ULONG length) {
  // The reader takes any write that begins with a tag for a record. Data
  // that begins with one goes out in pieces shorter than a tag until the
  // rest no longer does, so it always reaches the printer unchanged.
  while (length >= kTagSize) {
    bool tagged = false;
    for (const UmpdCommand* c = lpUmpdCommandList; c->Tag != nullptr && !tagged; ++c)
      tagged = std::memcmp(data, c->Tag, kTagSize) == 0;
    if (!tagged) break;
    WriteBuffer(pdev, data, kTagSize - 1);
    data += kTagSize - 1;
    length -= static_cast<ULONG>(kTagSize - 1);
  }
  if (length > 0) WriteBuffer(pdev, data, length);
}

BOOL StartDocCommand(PDEVDATA pdev) {
  WriteSettings(pdev);
  WritePaperInfoRecord(pdev);
  WriteJobName(pdev);
  if (pdev->Devmode.Private.Stamp == 1) WriteTag(pdev, kRecWatermark);
  WriteTag(pdev, kRecStartDoc);
  return TRUE;
}

BOOL StartPageCommand(PDEVDATA pdev) {
  WritePaperInfoRecord(pdev);
  WriteTag(pdev, kRecStartPage);
  return TRUE;
}

BOOL EndPageCommand(PDEVDATA pdev) {
  WriteTag(pdev, kRecEndPage);
  return TRUE;
}

BOOL NextBandCommand(PDEVDATA pdev) {
  WriteTag(pdev, kRecNextBand);
  return TRUE;
}

BOOL EndDocCommand(PDEVDATA pdev) {
  WriteTag(pdev, kRecEndDoc);
  return TRUE;
}

BOOL ResetPageCommand(PDEVDATA pdev) {
  WriteTag(pdev, kRecResetPage);
  WriteSettings(pdev);
  return TRUE;
}

BOOL ColorImageDump(PDEVDATA pdev, const SURFOBJ* pso, const RECTL& band) {
  return ImageDump(pdev, pso, band, kRecColorImage, kRecColorImageEnd);
}

BOOL GrayImageDump(PDEVDATA pdev, const SURFOBJ* pso, const RECTL& band) {
  return ImageDump(pdev, pso, band, kRecGrayImage, kRecGrayImageEnd);
}

BOOL BlackImageDump(PDEVDATA pdev, const SURFOBJ* pso, const RECTL& band) {
  return ImageDump(pdev, pso, band, kRecBlackImage, kRecBlackImageEnd);
}

BOOL BalcTextImageDump(PDEVDATA pdev, const SURFOBJ* pso, const RECTL& band) {
  return ImageDump(pdev, pso, band, kRecBlackText, kRecBlackTextEnd);
}

}  // namespace qz::km
