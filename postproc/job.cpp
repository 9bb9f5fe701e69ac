// Creating and releasing a job record with its buffers and command module.
#include <cstring>
#include <new>

#include "job.h"
#include "qz/epd_platform.h"
#include "qz/win32.h"

namespace qz::um {
namespace {

template <class F>
bool Resolve(HANDLE module, const char* name, F& out) {
  out = reinterpret_cast<F>(GetProcAddress(static_cast<HMODULE>(module), name));
  return out != nullptr;
}

BYTE* Allocate(std::size_t size) { return static_cast<BYTE*>(AllocateGlobalMemory(size)); }

}  // namespace

bool IsUmpdJob(const UmpdJob* job) {
  return job != nullptr && job->Signature == kMskcSignature && job->EndSignature == kMskcSignature;
}

// A job needs its description, its command module with all seven entry points
// and every buffer: without one of them it could produce no output, so a job
// that lacks any is not started at all (null, nothing sent).
UmpdJob* CreateUmpdJob(HANDLE printer, DWORD jobId, HANDLE module) {
  void* memory = AllocateGlobalMemory(sizeof(UmpdJob));
  if (memory == nullptr) return nullptr;
  auto* job = new (memory) UmpdJob{};
  job->Signature = kMskcSignature;
  job->EndSignature = kMskcSignature;
  job->Flags = kJobDocOpen;
  job->Printer = printer;
  job->JobId = jobId;

  job->Epd = CreateEpdInfo(printer, nullptr, EPD_MODULE);
  if (job->Epd != nullptr) {
    LoadVelmarModule(module, &job->CommandModule, GetEpdModuleName(job->Epd, EpdCommandModule));
  }
  job->CommandBuffer = Allocate(kCommandBufferSize);
  job->CompressBuffer = Allocate(kCompressBufferSize);
  job->GrayBuffer = Allocate(kGrayBufferSize);
  job->BandBuffer = Allocate(kBandBufferSize);
  job->OutputBuffer = Allocate(kOutputBufferSize);

  namespace qc = qz::commands;
  const HANDLE cm = job->CommandModule;
  const bool complete =
      job->Epd != nullptr && cm != nullptr && job->CommandBuffer != nullptr && job->CompressBuffer != nullptr &&
      job->GrayBuffer != nullptr && job->BandBuffer != nullptr && job->OutputBuffer != nullptr &&
      Resolve(cm, qc::kQueryStartDocCommandName, job->QueryStartDocCommand) &&
      Resolve(cm, qc::kQueryStartPageCommandName, job->QueryStartPageCommand) &&
      Resolve(cm, qc::kQueryImageCommandName, job->QueryImageCommand) &&
      Resolve(cm, qc::kQueryEndPageCommandName, job->QueryEndPageCommand) &&
      Resolve(cm, qc::kQueryEndDocCommandName, job->QueryEndDocCommand) &&
      Resolve(cm, qc::kQueryAbortDocCommandName, job->QueryAbortDocCommand) &&
      Resolve(cm, qc::kQuerySpecialCommandName, job->QuerySpecialCommand);
  if (!complete) {
    DestroyUmpdJob(job);
    return nullptr;
  }
  // Without a gamma table from the file, grey levels pass unchanged.
  for (int i = 0; i < 256; ++i) job->GammaTable[i] = static_cast<BYTE>(i);
  return job;
}

void DestroyUmpdJob(UmpdJob* job) {
  if (job == nullptr) return;
  if (job->CommandModule != nullptr) FreeLibrary(static_cast<HMODULE>(job->CommandModule));
  job->CommandModule = nullptr;
  FreeGlobalMemory(job->JobName);
  FreeGlobalMemory(job->CompressBuffer);
  FreeGlobalMemory(job->GrayBuffer);
  FreeGlobalMemory(job->BandBuffer);
  FreeGlobalMemory(job->RowMap);
  FreeGlobalMemory(job->OutputBuffer);
  job->JobName = nullptr;
  job->CompressBuffer = job->GrayBuffer = job->BandBuffer = job->RowMap = job->OutputBuffer = nullptr;
  job->OutputFill = 0;
  FreeCorrectionGrid(job);
  if (job->Epd != nullptr) DestroyEpdInfo(job->Epd);
  job->Epd = nullptr;
  DestoryWatermark(job);
  DestroyCommand(job);
  job->Signature = job->EndSignature = 0;
  FreeGlobalMemory(job);
}

}  // namespace qz::um
