// Any bytes as the settings record an application hands to a new device of
// the kernel library, followed by an escape with any input, and a page drawn
// through the graphics engine: the device is refused or prints, and nothing
// is read past the record or the escape's input.
//
// Input: 2 bytes little-endian settings length, 1 byte of choices (bit 0:
// give the private part valid signatures, bit 1: print a page, bits 2-3: the
// escape), the settings bytes, then the escape's input.
#include <dlfcn.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qz/driver_devmode.h"
#include "qz/host/page.h"
#include "qz/wire.h"
#include "qz/host/jobs.h"
#include "qz/host/printers.h"

namespace {

HANDLE Printer() {
  static HANDLE printer = [] {
    static std::string home = (std::filesystem::temp_directory_path() / "qzkm-fuzz-XXXXXX").string();
    if (::mkdtemp(home.data()) == nullptr) __builtin_trap();
    ::setenv("QZ_HOME", home.c_str(), 1);
    ::setenv("QZ_DRIVER_DIR", QZ_DRIVER_DIR, 0);
    // The modules stay mapped for the whole run: the fuzzer keeps reading
    // their coverage counters after a device unloads them.
    for (const char* module : {"/Qz7362km.so", "/Qz7370ra.so"})
      if (dlopen((std::string(QZ_DRIVER_DIR) + module).c_str(), RTLD_NOW | RTLD_NODELETE) == nullptr) __builtin_trap();
    HANDLE h = nullptr;
    if (!OpenPrinterW(nullptr, &h, nullptr)) __builtin_trap();
    qz::engine::AttachPrinterSink(h, [](const std::uint8_t*, std::size_t) { return true; });
    return h;
  }();
  return printer;
}

constexpr ULONG kEscapes[4] = {QUERYESCSUPPORT, SETCOPYCOUNT, PASSTHROUGH, QUERYDIBSUPPORT};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t settingsSize = std::min<std::size_t>(qz::wire::GetU16(data), size - 3);
  const std::uint8_t choices = data[2];
  std::vector<std::uint8_t> settings(data + 3, data + 3 + settingsSize);
  if ((choices & 1) && settings.size() >= qz::kDriverDevmodeSize) {
    qz::wire::PutU32(settings.data() + qz::devmode_offset::Signature, qz::kMskcSignature);
    qz::wire::PutU32(settings.data() + qz::devmode_offset::EndSignature, qz::kMskcSignature);
  }
  // Exact-size copies, so that a read past either end is caught.
  std::vector<std::uint8_t> escapeInput(data + 3 + settingsSize, data + size);

  qz::engine::DeviceOptions options;
  options.driverPath = std::string(QZ_DRIVER_DIR) + "/Qz7362km.so";
  options.printer = Printer();
  options.settings = std::move(settings);
  std::string error;
  std::unique_ptr<qz::engine::PrintDevice> device = qz::engine::PrintDevice::Open(options, &error);
  if (!device) return 0;
  std::uint8_t out[4];
  device->StartDoc(u"fuzz");
  device->Escape(kEscapes[(choices >> 2) & 3], escapeInput, out);
  if (choices & 2) {
    device->StartPage();
    device->FillRect({0, 0, 64, 64}, qz::engine::Brush::Solid(RGB(200, 100, 0)));
    device->EndPage();
  }
  device->EndDoc();
  return 0;
}
