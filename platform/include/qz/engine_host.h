// What the graphics engine stand-in offers its host (host/): binding a
// printer graphics library by path or in-process, and the sinks that take
// the driver's EngWritePrinter output. The driver's libraries do not include
// this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "qz/winddi.h"

namespace qz::engine {

// ---------------------------------------------------------------------------
// Printer output. EngWritePrinter(hPrinter, ...) hands each write, unchanged
// and with its boundary, to the sink attached to that printer handle; without
// a sink the write fails. A sink returns false when it could not take the
// write.
using WriteSink = std::function<bool(const std::uint8_t* data, std::size_t size)>;
void AttachPrinterSink(HANDLE printer, WriteSink sink);
void DetachPrinterSink(HANDLE printer);

// ---------------------------------------------------------------------------
// A printer graphics library, loaded by path (dlopen) or given in-process.
class DriverLibrary {
 public:
  // Loads the library and calls its DrvEnableDriver. On failure returns null
  // and sets `error` to a message naming the path and what is missing.
  static std::unique_ptr<DriverLibrary> Load(const std::string& path, std::string* error);
  // A driver linked into the calling program.
  static std::unique_ptr<DriverLibrary> FromEnableDriver(PFN_DrvEnableDriver enable, const std::string& name,
                                                         std::string* error);
  ~DriverLibrary();
  DriverLibrary(const DriverLibrary&) = delete;
  DriverLibrary& operator=(const DriverLibrary&) = delete;

  const std::string& name() const { return name_; }
  // The driver's function for an INDEX_Drv* number, or null.
  PFN Entry(ULONG index) const { return index < INDEX_LAST ? entries_[index] : nullptr; }
  template <class F>
  F Get(ULONG index) const {
    return reinterpret_cast<F>(Entry(index));
  }

 private:
  DriverLibrary() = default;
  bool Enable(PFN_DrvEnableDriver enable, std::string* error);

  std::string name_;
  void* handle_ = nullptr;
  PFN entries_[INDEX_LAST] = {};
};

}  // namespace qz::engine
