// The post-processor's stream reader on arbitrary writes. The input is read
// as a job: its first bytes choose the print mode and page geometry of a
// valid job start, the rest is a sequence of writes, each either one of the
// stream's tags (a chosen record number) or raw bytes of a chosen length
// (bodies, scan lines, pass-through data, garbage). Whatever arrives, nothing
// is read or written outside the job's buffers and the job ends cleanly.
#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "qz/driver_devmode.h"
#include "qz/postproc/umpd.h"
#include "qz/stream/paperinfo.h"
#include "qz/stream/tags.h"
#include "qz/winspool.h"

// Fontconfig keeps parts of its configuration for the life of the process
// (the watermark's fonts); that is not a leak of this project.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:FcConfig\nleak:FcInit\n"; }

// The port: everything is dropped.
BOOL WritePrinter(HANDLE, const void*, DWORD count, DWORD* written) {
  if (written != nullptr) *written = count;
  return TRUE;
}

namespace {

struct Reader {
  const std::uint8_t* p;
  std::size_t n;
  std::uint8_t Byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() | Byte() << 8); }
};

HANDLE Printer() {
  static HANDLE printer = [] {
    const auto home = std::filesystem::temp_directory_path() / "qz-fuzz-postproc-home";
    ::setenv("QZ_HOME", home.c_str(), 1);
    ::setenv("QZ_DRIVER_DIR", QZ_DRIVER_DIR, 1);
    void* cm = ::dlopen(QZ_DRIVER_DIR "/Qz7362cm.so", RTLD_NOW | RTLD_LOCAL);
    if (cm == nullptr) std::abort();
    DllInitialize(static_cast<HINSTANCE>(cm), qz::um::kDllProcessAttach, nullptr);
    HANDLE h = nullptr;
    if (!OpenPrinterW(nullptr, &h, nullptr)) std::abort();
    return h;
  }();
  return printer;
}

void Write(HANDLE job, const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> copy(bytes);  // exactly the write: a read past it is caught
  DWORD written = 0;
  DrvSplWritePrinter(job, copy.data(), static_cast<DWORD>(copy.size()), &written);
}

void WriteTag(HANDLE job, std::int32_t record) {
  const char* tag = qz::stream::TagOf(record);
  if (tag != nullptr) Write(job, std::vector<std::uint8_t>(tag, tag + qz::stream::kTagSize));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const int kModes[] = {0, 1, 2, 3, 4, 5, 8, 10, 12, 26};
  Reader in{data, size};
  HANDLE job = DrvSplStartDoc(Printer(), 1);
  if (job == nullptr) std::abort();

  qz::DriverDevmode dm{};
  dm.Public.dmOrientation = static_cast<SHORT>(1 + (in.Byte() & 1));
  dm.Private.Signature = dm.Private.EndSignature = qz::kMskcSignature;
  const std::uint8_t options = in.Byte();
  dm.Private.Compress = options & 1;
  dm.Private.TonerSave = (options >> 1) & 1;
  dm.Private.ColorMode = (options >> 2) & 7;
  dm.Private.LayoutFrame = static_cast<BYTE>(1 + ((options >> 5) & 3));
  qz::stream::PaperInfo paper{};
  paper.PrintMode = static_cast<std::uint16_t>(kModes[in.Byte() % 10]);
  paper.Scaling = 10000;
  paper.Resolution = 300;
  paper.BandWidthPixels = paper.PrintableWidthPixels = 1 + in.Word() % 512;
  paper.BandHeightPixels = 1 + in.Byte();
  paper.PrintableHeightPixels = paper.BandHeightPixels * 2;
  std::vector<std::uint8_t> body(qz::kDriverDevmodeSize);
  qz::WriteDriverDevmode(dm, std::span<std::uint8_t, qz::kDriverDevmodeSize>(body.data(), body.size()));
  WriteTag(job, qz::stream::kRecDevmode);
  Write(job, body);
  body.assign(qz::stream::kPaperInfoSize, 0);
  qz::stream::WritePaperInfo(paper, std::span<std::uint8_t, qz::stream::kPaperInfoSize>(body.data(), body.size()));
  WriteTag(job, qz::stream::kRecPaperInfo);
  Write(job, body);
  WriteTag(job, qz::stream::kRecStartDoc);

  while (in.n > 0) {
    const std::uint8_t op = in.Byte();
    if (op < 20) {
      WriteTag(job, op + 1);
    } else if (op == 20) {
      DrvSplStartPage(job);
    } else if (op == 21) {
      DrvSplEndPage(job);
    } else if (op == 22) {
      DrvSplAbort(job);
    } else {
      // Raw bytes: a length, then as many input bytes as there are (padded by repetition).
      std::size_t length = op == 255 ? in.Word() * 8u : in.Byte();
      std::vector<std::uint8_t> raw(length);
      for (std::size_t i = 0; i < length; ++i) raw[i] = in.n > 0 ? in.Byte() : static_cast<std::uint8_t>(i);
      Write(job, raw);
    }
  }
  DrvSplEndDoc(job);
  DrvSplClose(job);
  return 0;
}
