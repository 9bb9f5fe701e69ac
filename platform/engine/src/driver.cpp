// Driver binding: a printer graphics library loaded by path, its entry
// table; printer output sinks; abort checks.
#include <dlfcn.h>

#include <mutex>
#include <unordered_map>

#include "internal.h"
#include "qz/engine_host.h"

namespace qz::engine {
namespace {

struct Required {
  ULONG index;
  const char* name;
};
constexpr Required kRequired[] = {
    {INDEX_DrvEnablePDEV, "DrvEnablePDEV"},       {INDEX_DrvCompletePDEV, "DrvCompletePDEV"},
    {INDEX_DrvDisablePDEV, "DrvDisablePDEV"},     {INDEX_DrvEnableSurface, "DrvEnableSurface"},
    {INDEX_DrvDisableSurface, "DrvDisableSurface"},
};

struct Sinks {
  std::mutex mutex;
  std::unordered_map<HANDLE, WriteSink> sinks;
};

Sinks& TheSinks() {
  static Sinks* sinks = new Sinks;  // lives for the whole process
  return *sinks;
}

}  // namespace

std::unique_ptr<DriverLibrary> DriverLibrary::Load(const std::string& path, std::string* error) {
  std::unique_ptr<DriverLibrary> lib(new DriverLibrary);
  lib->name_ = path;
  lib->handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib->handle_ == nullptr) {
    if (error != nullptr) {
      const char* why = dlerror();
      *error = "cannot load driver library \"" + path + "\": " + (why != nullptr ? why : "unknown error");
    }
    return nullptr;
  }
  auto enable = reinterpret_cast<PFN_DrvEnableDriver>(dlsym(lib->handle_, "DrvEnableDriver"));
  if (enable == nullptr) {
    if (error != nullptr) *error = "driver library \"" + path + "\" has no entry point DrvEnableDriver";
    return nullptr;
  }
  if (!lib->Enable(enable, error)) return nullptr;
  return lib;
}

std::unique_ptr<DriverLibrary> DriverLibrary::FromEnableDriver(PFN_DrvEnableDriver enable, const std::string& name,
                                                               std::string* error) {
  std::unique_ptr<DriverLibrary> lib(new DriverLibrary);
  lib->name_ = name;
  if (enable == nullptr || !lib->Enable(enable, error)) return nullptr;
  return lib;
}

bool DriverLibrary::Enable(PFN_DrvEnableDriver enable, std::string* error) {
  DRVENABLEDATA ded{};
  if (!enable(ENGINE_DDI_VERSION, sizeof ded, &ded)) {
    if (error != nullptr) *error = "driver library \"" + name_ + "\": DrvEnableDriver failed";
    return false;
  }
  if (ded.pdrvfn == nullptr || ded.c > 4096) {
    if (error != nullptr) *error = "driver library \"" + name_ + "\": DrvEnableDriver gave no entry table";
    return false;
  }
  for (ULONG i = 0; i < ded.c; ++i) {
    if (ded.pdrvfn[i].iFunc < INDEX_LAST) entries_[ded.pdrvfn[i].iFunc] = ded.pdrvfn[i].pfn;
  }
  for (const Required& r : kRequired) {
    if (entries_[r.index] == nullptr) {
      if (error != nullptr) {
        *error = "driver library \"" + name_ + "\": the entry table has no " + r.name + " (index " +
                 std::to_string(r.index) + ")";
      }
      return false;
    }
  }
  return true;
}

DriverLibrary::~DriverLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

void AttachPrinterSink(HANDLE printer, WriteSink sink) {
  Sinks& s = TheSinks();
  std::lock_guard lock(s.mutex);
  s.sinks[printer] = std::move(sink);
}

void DetachPrinterSink(HANDLE printer) {
  Sinks& s = TheSinks();
  std::lock_guard lock(s.mutex);
  s.sinks.erase(printer);
}

}  // namespace qz::engine

BOOL EngWritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, DWORD* pcWritten) {
  if (pcWritten != nullptr) *pcWritten = 0;
  if (pBuf == nullptr && cbBuf != 0) return FALSE;
  qz::engine::WriteSink sink;
  {
    auto& s = qz::engine::TheSinks();
    std::lock_guard lock(s.mutex);
    auto it = s.sinks.find(hPrinter);
    if (it == s.sinks.end()) return FALSE;
    sink = it->second;
  }
  static const std::uint8_t kNothing = 0;
  const bool ok = sink(cbBuf != 0 ? static_cast<const std::uint8_t*>(pBuf) : &kNothing, cbBuf);
  if (ok && pcWritten != nullptr) *pcWritten = cbBuf;
  return ok ? TRUE : FALSE;
}

BOOL EngCheckAbort(SURFOBJ* pso) {
  const qz::engine::detail::Device* d = qz::engine::detail::DeviceOf(pso);
  return d != nullptr && d->abortFlag != nullptr && d->abortFlag->load() ? TRUE : FALSE;
}
