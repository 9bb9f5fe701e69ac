// The stream reader: recognises the tagged records of the intermediate spool
// stream write by write and stores what they carry.
#include <algorithm>
#include <cstring>

#include "job.h"
#include "qz/codepage.h"
#include "qz/color/halftone.h"
#include "qz/epd_platform.h"
#include "qz/stream/tags.h"

namespace qz::um {
namespace {

using namespace qz::stream;

void Report(DWORD* written, DWORD value) {
  if (written != nullptr) *written = value;
}

bool IsImageRecord(DWORD id) { return id >= kRecColorImage && id <= kRecBlackText; }
bool IsImageEndRecord(DWORD id) { return id >= kRecColorImageEnd && id <= kRecBlackTextEnd; }

// The band-end action of an image end record.
BOOL RunBandEnd(UmpdJob* job, DWORD id, DWORD* written) {
  BYTE* band = job->BandBuffer;
  const DWORD size = job->BandFill;
  // A band that lost lines for want of room is not sent cut short.
  if (job->BandOverflow) {
    Report(written, 0);
    job->PendingRecord = 0;
    return TRUE;
  }
  switch (id) {
    case kRecColorImageEnd: return ColorImageEffect(job, band, size, written);
    case kRecGrayImageEnd: return GrayImageEffect(job, band, size, written);
    case kRecBlackImageEnd: return BlackImageEffect(job, band, size, written);
    default: return TextImageEffect(job, band, size, written);
  }
}

}  // namespace

DWORD QueryUmpdCommandID(UmpdJob* /*job*/, const BYTE* data, DWORD length) {
  if (data == nullptr || length < kTagSize) return 0;
  for (const UmpdCommand* entry = lpUmpdCommandList; entry->Tag != nullptr; ++entry) {
    if (std::memcmp(entry->Tag, data, kTagSize) == 0) return static_cast<DWORD>(entry->Number);
  }
  return 0;
}

BOOL DispatchWrite(UmpdJob* job, const BYTE* data, DWORD length, DWORD* written) {
  Report(written, 0);
  if (job->Flags & kJobAborted) {
    Report(written, length);
    return TRUE;
  }
  const BYTE* body = data;
  DWORD bodyLength = length;
  if (job->PendingRecord == 0) {
    const DWORD id = QueryUmpdCommandID(job, data, length);
    if (id == 0) {
      // Not a record: the application's own printer data, passed on as it is.
      return WritePrinterBuffer(job, data, length, written);
    }
    job->PendingRecord = id;
    body = data + kTagSize;
    bodyLength = length - static_cast<DWORD>(kTagSize);
    if (IsImageRecord(id)) {
      job->LinesReceived = 0;
      // An image announced with no lines ends with its tag: the next write
      // (its end tag) must be read as a tag, not as a scan line.
      if (job->AnnouncedLines == 0 && bodyLength == 0) {
        job->PendingRecord = 0;
        return TRUE;
      }
    }
  }

  const DWORD id = job->PendingRecord;
  if (IsImageRecord(id)) {
    ImageEffect(job, body, bodyLength, written);
    Report(written, 0);
    return TRUE;
  }
  if (IsImageEndRecord(id)) {
    RunBandEnd(job, id, written);
    job->BandFill = 0;
    job->LinesReceived = 0;
    job->BandOverflow = false;
    job->PendingRecord = 0;
    return TRUE;
  }
  DWORD ignored = 0;
  switch (id) {
    case kRecResetPage:
      job->Flags |= kJobSettingsChanged;
      job->PendingRecord = 0;
      break;
    case kRecNextBand:
      job->PendingRecord = 0;
      SetBandIndex(job, BandIndex(job) + 1);
      break;
    case kRecDevmode: SaveDevmode(job, body, bodyLength, &ignored); break;
    case kRecJobName: SaveJobName(job, body, bodyLength, &ignored); break;
    case kRecStartDoc: CreateStartDocCommand(job, body, bodyLength, &ignored); break;
    case kRecStartPage: CreateStartPageCommand(job, body, bodyLength, &ignored); break;
    case kRecPaperInfo: SavePaperInfo(job, body, bodyLength, &ignored); break;
    case kRecEndPage: CreateEndPageCommand(job, body, bodyLength, &ignored); break;
    case kRecEndDoc: CreateEndDocCommand(job, body, bodyLength, &ignored); break;
    case kRecAbortDoc: CreateAbortDocCommand(job, body, bodyLength, &ignored); break;
    case kRecWatermark: CreateWatermark(job, body, bodyLength, &ignored); break;
    case kRecImageSize: SaveImageSize(job, body, bodyLength, &ignored); break;
    default:
      job->PendingRecord = 0;
      return FALSE;
  }
  return FlushOutputBuffer(job, written);
}

void StoreSettings(UmpdJob* job, const DriverDevmode& dm) {
  job->Settings = dm;
  WriteDriverDevmode(dm, std::span<std::uint8_t, kDriverDevmodeSize>(job->SettingsBytes, kDriverDevmodeSize));
}

BOOL SaveDevmode(UmpdJob* job, const BYTE* body, DWORD length, DWORD* written) {
  Report(written, 0);
  if (length == 0) return TRUE;  // the tag came alone: the next write is the body
  job->PendingRecord = 0;
  // The settings field holds exactly one record; a body of another length is
  // no settings record this library can read, and the settings stay as they are.
  if (length != kDriverDevmodeSize) return TRUE;
  DriverDevmode incoming{};
  ReadDriverDevmode(std::span<const std::uint8_t, kDriverDevmodeSize>(body, kDriverDevmodeSize), incoming);
  if (!(job->Flags & kJobSettingsChanged)) {
    job->Settings = incoming;
    std::memcpy(job->SettingsBytes, body, kDriverDevmodeSize);
    return TRUE;
  }
  // After a reset only the page set-up and the watermark follow the new record.
  DriverDevmode dm = job->Settings;
  const auto& np = incoming.Public;
  const auto& nv = incoming.Private;
  auto& op = dm.Public;
  auto& ov = dm.Private;
  if (np.dmOrientation != op.dmOrientation || np.dmPaperSize != op.dmPaperSize ||
      np.dmPaperLength != op.dmPaperLength || np.dmPaperWidth != op.dmPaperWidth ||
      np.dmDefaultSource != op.dmDefaultSource || np.dmColor != op.dmColor || nv.PrintPaper != ov.PrintPaper ||
      nv.Layout != ov.Layout) {
    op.dmOrientation = np.dmOrientation;
    op.dmPaperSize = np.dmPaperSize;
    op.dmPaperLength = np.dmPaperLength;
    op.dmPaperWidth = np.dmPaperWidth;
    op.dmDefaultSource = np.dmDefaultSource;
    op.dmColor = np.dmColor;
    ov.PrintPaper = nv.PrintPaper;
    ov.Layout = nv.Layout;
    ov.LayoutFrame = nv.LayoutFrame;
  }
  ov.Stamp = nv.Stamp;
  ov.StampText = nv.StampText;
  ov.WatermarkNumber = nv.WatermarkNumber;
  ov.Watermark = nv.Watermark;
  StoreSettings(job, dm);
  if (nv.Stamp == 0) DestoryWatermark(job);
  return TRUE;
}

BOOL SaveJobName(UmpdJob* job, const BYTE* body, DWORD length, DWORD* written) {
  Report(written, 0);
  if (length == 0) return TRUE;
  job->PendingRecord = 0;
  FreeGlobalMemory(job->JobName);
  const std::size_t units = length / 2;
  job->JobName = static_cast<WCHAR*>(AllocateGlobalMemory((units + 1) * sizeof(WCHAR)));
  if (job->JobName == nullptr) return TRUE;
  for (std::size_t i = 0; i < units; ++i) job->JobName[i] = static_cast<WCHAR>(wire::GetU16(body + 2 * i));
  job->JobName[units] = 0;
  return TRUE;
}

BOOL SavePaperInfo(UmpdJob* job, const BYTE* body, DWORD length, DWORD* written) {
  Report(written, 0);
  if (length == 0) return TRUE;
  job->PendingRecord = 0;
  if (length != kPaperInfoSize) return TRUE;  // no paper information record: the last one stays
  const LONG pages = PageCount(job);
  const LONG band = BandIndex(job);
  std::memcpy(job->PaperInfo, body, kPaperInfoSize);
  SetPageCount(job, pages);
  SetBandIndex(job, band);
  const int mode = PrintMode(job);
  if (mode == 12 || mode == 26) LoadGammaTable(job);
  job->WidthPad = PadTo8(BandWidth(job));
  job->HeightPad = PadTo8(BandHeight(job));
  if (job->RowMap == nullptr) {
    // Two bytes per band line would do for the bands the kernel library
    // writes; the map is made large enough for any band the buffer can hold,
    // whatever band height a paper information record names.
    job->RowMapSize = kRowMapMinimum;
    job->RowMap = static_cast<BYTE*>(AllocateGlobalMemory(job->RowMapSize));
    if (job->RowMap == nullptr) job->RowMapSize = 0;
  }
  return TRUE;
}

BOOL SaveImageSize(UmpdJob* job, const BYTE* body, DWORD length, DWORD* written) {
  Report(written, 0);
  if (length == 0) return TRUE;
  job->PendingRecord = 0;
  if (length != kImageSizeBodySize) return TRUE;
  ImageSize size{};
  ReadImageSize(std::span<const std::uint8_t, kImageSizeBodySize>(body, kImageSizeBodySize), size);
  job->AnnouncedLines = size.Lines > 0 ? static_cast<DWORD>(size.Lines) : 0;
  job->HeightPad = PadTo8(static_cast<long>(job->AnnouncedLines));
  return TRUE;
}

BOOL ImageEffect(UmpdJob* job, const BYTE* body, DWORD length, DWORD* written) {
  Report(written, 0);
  if (length == 0) return TRUE;
  const LONG bw = BandWidth(job);
  const DWORD pad = job->WidthPad;
  std::size_t occupied = length;
  if (pad != 0 && bw > 0) {
    const long w = bw + static_cast<long>(pad);
    switch (job->PendingRecord) {
      case kRecGrayImage: occupied = GrayStride(w); break;
      case kRecBlackImage:
      case kRecBlackText: occupied = BlackStride(w); break;
      default: occupied = static_cast<std::size_t>(3 * (w + 1)) / 4 * 4; break;
    }
  }
  if (job->BandOverflow || job->BandFill + occupied > kBandBufferSize) {
    job->BandOverflow = true;
  } else {
    BYTE* line = job->BandBuffer + job->BandFill;
    const std::size_t copied = std::min<std::size_t>(length, occupied);
    std::memcpy(line, body, copied);
    if (copied < occupied) std::memset(line + copied, 0xFF, occupied - copied);
    // The pixels that widen the line to a multiple of 8 are white.
    if (pad != 0 && bw > 0) {
      switch (job->PendingRecord) {
        case kRecGrayImage: std::memset(line + bw, 0xFF, pad); break;
        case kRecBlackImage:
        case kRecBlackText: line[bw / 8] |= static_cast<BYTE>((1u << pad) - 1); break;
        default: std::memset(line + 3 * std::size_t(bw), 0xFF, 3 * std::size_t(pad)); break;
      }
    }
    job->BandFill += static_cast<DWORD>(occupied);
  }
  job->LinesReceived += 1;
  if (job->LinesReceived == job->AnnouncedLines) {
    job->PendingRecord = 0;
    job->AnnouncedLines = 0;
  }
  return TRUE;
}

void LoadGammaTable(UmpdJob* job) {
  WCHAR path[MAX_PATH];
  if (job->Epd == nullptr || !CreateFileName(job->Printer, path, GetEpdModuleName(job->Epd, EpdGammaTableModule))) {
    color::MakeIdentityGamma(job->GammaTable);
    return;
  }
  // A missing or short file leaves the identity table, so grey pages still print.
  color::ReadGammaTable(Utf16ToUtf8(path), job->Settings, job->GammaTable);
}

}  // namespace qz::um
