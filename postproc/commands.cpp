// Printer commands at the document, page and end records, the command and
// output buffers, and the colour-correction grid of a document.
#include <cstring>

#include "job.h"
#include "qz/codepage.h"
#include "qz/color/correction_grid.h"
#include "qz/epd_platform.h"
#include "qz/winspool.h"

namespace qz::um {
namespace {

void Report(DWORD* written, DWORD value) {
  if (written != nullptr) *written = value;
}

void ClearCommand(UmpdJob* job) {
  job->PendingRecord = 0;
  std::memset(job->CommandBuffer, 0, kCommandBufferSize);
  job->CommandLength = 0;
}

// Sends bytes to the port; the bytes that reached it.
DWORD SendToPort(UmpdJob* job, const BYTE* data, DWORD count) {
  DWORD sent = 0;
  if (!WritePrinter(job->Printer, data, count, &sent)) return 0;
  return sent;
}

}  // namespace

void FreeCorrectionGrid(UmpdJob* job) {
  FreeGlobalMemory(job->CorrectionGrid);
  job->CorrectionGrid = nullptr;
  job->CorrectionMode = 0;
}

BOOL CreateStartDocCommand(UmpdJob* job, const BYTE*, DWORD, DWORD* written) {
  Report(written, 0);
  ClearCommand(job);
  job->PaperInfo[0] = 0xFF;
  DWORD length = 0;
  job->CommandLength = job->QueryStartDocCommand(job->SettingsBytes, job->PaperInfo, job->CommandBuffer, 0, &length);

  // A document that starts again replaces the grid of the one before.
  FreeCorrectionGrid(job);
  const int colorMode = job->Settings.Private.ColorMode;
  if (colorMode == 0 || colorMode == 5) return TRUE;
  job->CorrectionGrid = static_cast<BYTE*>(AllocateGlobalMemory(color::kGridSize));
  if (job->CorrectionGrid == nullptr) return TRUE;
  WCHAR lut[MAX_PATH];
  int mode = 0;
  if (job->Epd != nullptr && CreateFileName(job->Printer, lut, GetEpdModuleName(job->Epd, EpdColorLutModule))) {
    mode = color::um::MakeDownloadColCorTbl(Utf16ToUtf8(lut), job->Settings, job->CorrectionGrid);
  }
  if (mode == 0) {
    FreeCorrectionGrid(job);
  } else {
    job->CorrectionMode = mode;
  }
  return TRUE;
}

BOOL CreateStartPageCommand(UmpdJob* job, const BYTE*, DWORD, DWORD* written) {
  Report(written, 0);
  ClearCommand(job);
  job->PaperInfo[0] = 0xFF;
  if (!(job->Flags & kJobSettingsChanged)) return TRUE;
  if (job->Settings.Private.Stamp == 1) {
    DWORD ignored = 0;
    CreateWatermark(job, nullptr, 0, &ignored);
  }
  DWORD length = 0;
  job->CommandLength = job->QueryStartPageCommand(job->SettingsBytes, job->PaperInfo,
                                                  static_cast<DWORD>(PageCount(job)), job->CommandBuffer, 0, &length);
  job->Flags &= ~kJobSettingsChanged;
  return TRUE;
}

BOOL CreateEndPageCommand(UmpdJob* job, const BYTE*, DWORD, DWORD* written) {
  Report(written, 0);
  ClearCommand(job);
  DWORD n = 0;
  DWORD length = 0;
  if (job->Settings.Private.LayoutFrame != 1) {
    n = job->QuerySpecialCommand(job->Printer, job->SettingsBytes, job->PaperInfo, job->Epd,
                                 commands::kSpecialPageFrame, job->CommandBuffer, 0, &length);
    job->CommandLength = n;
  }
  job->CommandLength += job->QueryEndPageCommand(job->SettingsBytes, job->PaperInfo, job->CommandBuffer + n,
                                                 job->CommandLength, &length);
  return TRUE;
}

BOOL CreateEndDocCommand(UmpdJob* job, const BYTE*, DWORD, DWORD* written) {
  Report(written, 0);
  ClearCommand(job);
  DWORD length = 0;
  job->CommandLength = job->QueryEndDocCommand(job->SettingsBytes, job->PaperInfo, job->CommandBuffer, 0, &length);
  FreeCorrectionGrid(job);
  return TRUE;
}

BOOL CreateAbortDocCommand(UmpdJob* job, const BYTE*, DWORD, DWORD* written) {
  Report(written, 0);
  ClearCommand(job);
  DWORD length = 0;
  job->CommandLength = job->QueryAbortDocCommand(job->SettingsBytes, job->PaperInfo, job->CommandBuffer, 0, &length);
  return TRUE;
}

void DestroyCommand(UmpdJob* job) {
  FreeGlobalMemory(job->CommandBuffer);
  job->CommandBuffer = nullptr;
  job->CommandLength = 0;
}

BOOL FlushOutputBuffer(UmpdJob* job, DWORD* written) {
  Report(written, 0);
  if (job->CommandLength != 0) {
    WritePrinterBuffer(job, job->CommandBuffer, job->CommandLength, written);
    job->CommandLength = 0;
  }
  return TRUE;
}

BOOL WritePrinterBuffer(UmpdJob* job, const BYTE* data, DWORD count, DWORD* written) {
  Report(written, 0);
  if (job == nullptr || data == nullptr || count == 0) return TRUE;
  DWORD sent = 0;
  if (job->OutputFill + static_cast<std::size_t>(count) > kOutputBufferSize) {
    if (job->OutputFill != 0) sent += SendToPort(job, job->OutputBuffer, job->OutputFill);
    job->OutputFill = 0;
  }
  if (count > kOutputBufferSize) {
    // A piece larger than the whole buffer goes to the port on its own, after
    // what was buffered before it, so the order of the bytes is kept.
    sent += SendToPort(job, data, count);
  } else {
    std::memcpy(job->OutputBuffer + job->OutputFill, data, count);
    job->OutputFill += count;
  }
  Report(written, sent);
  return TRUE;
}

BOOL FlushPrinterBuffer(UmpdJob* job, DWORD* written) {
  Report(written, 0);
  if (job->OutputFill == 0) return FALSE;
  DWORD sent = 0;
  const BOOL ok = WritePrinter(job->Printer, job->OutputBuffer, job->OutputFill, &sent);
  Report(written, job->OutputFill);
  job->OutputFill = 0;
  return ok;
}

}  // namespace qz::um
