// The exported entry points: the library's initialisation and the seven
// entries of the user-mode printer driver interface that the spooler calls
// for every job.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "job.h"
#include "qz/postproc/umpd.h"
#include "qz/win32.h"

namespace {

using qz::um::UmpdJob;

// The library's own module handle, kept by DllInitialize.
HINSTANCE hModule = nullptr;

// One job at a time runs through the library: the section is entered by
// DrvSplStartDoc and left by DrvSplClose of the same job, which may come on
// another thread, so it is a flag with a waiting room rather than a mutex.
// Like the platform's critical section, the thread that holds it may enter it
// again (two jobs opened one after the other on one thread do not deadlock).
class CriticalSection {
 public:
  void Enter() {
    std::unique_lock lock(mutex_);
    const auto self = std::this_thread::get_id();
    released_.wait(lock, [&] { return depth_ == 0 || owner_ == self; });
    owner_ = self;
    ++depth_;
  }
  void Leave() {
    {
      std::lock_guard lock(mutex_);
      if (depth_ == 0) return;
      if (--depth_ == 0) owner_ = std::thread::id();
    }
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::thread::id owner_;
  int depth_ = 0;
};

CriticalSection UmpdSection;

UmpdJob* ToJob(HANDLE handle) {
  auto* job = static_cast<UmpdJob*>(handle);
  return qz::um::IsUmpdJob(job) ? job : nullptr;
}

HINSTANCE OwnModule() {
  // A host that loads the library without calling DllInitialize still finds
  // the command module beside it.
  if (hModule == nullptr) hModule = GetModuleHandleFromAddress(reinterpret_cast<const void*>(&OwnModule));
  return hModule;
}

}  // namespace

extern "C" {

// The entries that only look at the job record are plain; every entry that
// reaches further (description, files, command module, port, graphics) runs
// guarded: running out of memory there fails the call, with the last error
// ERROR_NOT_ENOUGH_MEMORY.

BOOL DllInitialize(HINSTANCE module, DWORD reason, LPVOID) noexcept {
  if (reason == qz::um::kDllProcessAttach) hModule = module;
  return TRUE;
}

HANDLE DrvSplStartDoc(HANDLE printer, DWORD jobId) noexcept {
  return qz::Guarded<HANDLE>(nullptr, [&]() -> HANDLE {
    UmpdSection.Enter();
    // A job that could not be made leaves the section again, whatever stopped it.
    UmpdJob* job =
        qz::Guarded<UmpdJob*>(nullptr, [&] { return qz::um::CreateUmpdJob(printer, jobId, OwnModule()); });
    if (job == nullptr) UmpdSection.Leave();
    return job;
  });
}

BOOL DrvSplStartPage(HANDLE handle) noexcept {
  UmpdJob* job = ToJob(handle);
  if (job == nullptr) return FALSE;
  job->Flags |= qz::um::kJobPageStarted;
  qz::um::SetPageCount(job, qz::um::PageCount(job) + 1);
  return TRUE;
}

BOOL DrvSplWritePrinter(HANDLE handle, LPVOID buffer, DWORD count, DWORD* written) noexcept {
  if (written != nullptr) *written = 0;
  UmpdJob* job = ToJob(handle);
  if (job == nullptr || (buffer == nullptr && count != 0)) return FALSE;
  return qz::Guarded<BOOL>(
      FALSE, [&] { return qz::um::DispatchWrite(job, static_cast<const BYTE*>(buffer), count, written); });
}

BOOL DrvSplEndPage(HANDLE handle) noexcept {
  UmpdJob* job = ToJob(handle);
  if (job == nullptr) return FALSE;
  qz::um::SetBandIndex(job, 0);
  job->Flags &= ~qz::um::kJobSettingsChanged;
  job->Flags |= qz::um::kJobPageEnded;
  return TRUE;
}

BOOL DrvSplEndDoc(HANDLE handle) noexcept {
  UmpdJob* job = ToJob(handle);
  if (job == nullptr) return FALSE;
  job->Flags &= ~qz::um::kJobDocOpen;
  job->Flags |= qz::um::kJobDocEnded;
  // A cancelled job sends nothing more, not even what it had buffered.
  if (job->Flags & qz::um::kJobAborted) {
    job->OutputFill = 0;
    return FALSE;
  }
  DWORD written = 0;
  return qz::Guarded<BOOL>(FALSE, [&] { return qz::um::FlushPrinterBuffer(job, &written); });
}

void DrvSplClose(HANDLE handle) noexcept {
  UmpdJob* job = ToJob(handle);
  if (job == nullptr) return;
  // The section is left even when releasing the job failed.
  qz::GuardedVoid([&] { qz::um::DestroyUmpdJob(job); });
  qz::GuardedVoid([&] { UmpdSection.Leave(); });
}

BOOL DrvSplAbort(HANDLE handle) noexcept {
  UmpdJob* job = ToJob(handle);
  if (job == nullptr) return FALSE;
  job->Flags |= qz::um::kJobAborted;
  return TRUE;
}

}  // extern "C"
