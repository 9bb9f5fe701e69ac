// What a host sees when memory runs out inside an entry point of the built
// Qz7362cm.so: the entry's failure value and the platform's last error, never
// an exception. This executable replaces the global allocation functions so
// that allocations fail while a switch is on; the module, loaded with dlopen
// as the post-processor loads it, allocates through them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "qz/commands/commands.h"
#include "qz/driver_devmode.h"
#include "qz/stream/paperinfo.h"
#include "qz/win32.h"

namespace {
std::atomic<bool> failAllocations{false};

// Out of line, so that the compiler does not pair a `new` it can see with this
// `free` (the replacement's own pair is malloc and free).
[[gnu::noinline]] void Release(void* p) noexcept { std::free(p); }
}  // namespace

void* operator new(std::size_t size) {
  if (!failAllocations.load(std::memory_order_relaxed)) {
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  }
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }

namespace {

namespace qc = qz::commands;

// The colour table download computes its grid from the colour look-up file:
// it allocates the look-up record (and the file's path) before it writes a
// byte.
TEST(CommandModuleEntries, AllocationFailureIsTheQueryFailureWithTheLastError) {
  const std::string path = std::string(QZ_DRIVER_DIR) + "/Qz7362cm.so";
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto special = reinterpret_cast<PFN_QuerySpecialCommand>(dlsym(module, qc::kQuerySpecialCommandName));
  ASSERT_NE(special, nullptr);

  qz::DriverDevmode dm{};
  dm.Public.dmSize = 220;
  dm.Public.dmDriverExtra = 1048;
  dm.Public.dmColor = 2;
  dm.Private.Signature = dm.Private.EndSignature = qz::kMskcSignature;
  dm.Private.ColorMode = 16;
  dm.Private.CustomColorMode = 255;
  dm.Private.UserColorSetting.BaseColor = 1;
  std::array<std::uint8_t, qz::kDriverDevmodeSize> settings{};
  qz::WriteDriverDevmode(dm, settings);
  qz::stream::PaperInfo paper{};
  paper.PrintMode = 3;
  std::array<std::uint8_t, qz::stream::kPaperInfoSize> paperBytes{};
  qz::stream::WritePaperInfo(paper, paperBytes);

  std::vector<std::uint8_t> buffer(qc::kDownloadCommandLength, 0xEE);
  DWORD length = 12345;
  SetLastError(ERROR_SUCCESS);
  failAllocations = true;
  const DWORD failed = special(nullptr, settings.data(), paperBytes.data(), nullptr, qc::kSpecialColorDownload,
                               buffer.data(), 0, &length);
  failAllocations = false;
  EXPECT_EQ(failed, 0u);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  // A query that returns 0 writes nothing, the length included.
  EXPECT_EQ(length, 12345u);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0xEE; }));

  // With memory, the same call makes the whole command.
  EXPECT_EQ(special(nullptr, settings.data(), paperBytes.data(), nullptr, qc::kSpecialColorDownload, buffer.data(),
                    0, &length),
            qc::kDownloadCommandLength);
  EXPECT_EQ(length, qc::kDownloadCommandLength);
  EXPECT_EQ(buffer[0], 0x1B);
  dlclose(module);
}

}  // namespace
