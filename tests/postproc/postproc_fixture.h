// Runs hand-made spool streams through the post-processor's entry points in
// this process and keeps what reached the port: every WritePrinter call as it
// came. The command module is the built Qz7362cm.so of the driver directory,
// the printer the built-in default printer.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qz/commands/commands.h"
#include "qz/decoder/job.h"
#include "qz/postproc/umpd.h"
#include "qz/winspool.h"
#include "stream_builder.h"

namespace qz::test {

// Every WritePrinter call of the post-processor (defined in the test).
std::vector<Bytes>& PortWrites();

inline Bytes Joined(const std::vector<Bytes>& writes) {
  Bytes all;
  for (const Bytes& w : writes) all.insert(all.end(), w.begin(), w.end());
  return all;
}

inline std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

class PostprocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::filesystem::temp_directory_path() / ("qz-postproc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home_);
    ::setenv("QZ_HOME", home_.c_str(), 1);
    ::setenv("QZ_DRIVER_DIR", QZ_DRIVER_DIR, 1);
    cm_ = ::dlopen(QZ_DRIVER_DIR "/Qz7362cm.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(cm_, nullptr);
    // The library looks for its command module beside the module it is given.
    DllInitialize(static_cast<HINSTANCE>(cm_), qz::um::kDllProcessAttach, nullptr);
    ASSERT_TRUE(OpenPrinterW(nullptr, &printer_, nullptr));
    PortWrites().clear();
  }
  void TearDown() override {
    ClosePrinter(printer_);
    if (cm_ != nullptr) ::dlclose(cm_);
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

  // Runs a whole job: start, the writes (a page starts before the first write
  // and after each end-page record), end, close. Returns the port's bytes.
  Bytes Run(const StreamBuilder& stream) {
    HANDLE job = DrvSplStartDoc(printer_, 1);
    EXPECT_NE(job, nullptr);
    if (job == nullptr) return {};
    DrvSplStartPage(job);
    for (const Bytes& w : stream.writes) {
      DWORD written = 0;
      EXPECT_TRUE(DrvSplWritePrinter(job, const_cast<std::uint8_t*>(w.data()), static_cast<DWORD>(w.size()), &written));
      if (w.size() == stream::kTagSize && std::memcmp(w.data(), stream::TagOf(stream::kRecEndPage), 10) == 0) {
        DrvSplEndPage(job);
        DrvSplStartPage(job);
      }
    }
    DrvSplEndDoc(job);
    DrvSplClose(job);
    return Joined(PortWrites());
  }

  // The command module's own answer for the same records.
  Bytes StartDocCommand(const DriverDevmode& dm, stream::PaperInfo paper) {
    Bytes s(kDriverDevmodeSize), p(stream::kPaperInfoSize), out(commands::kMaxCommandLength);
    WriteDriverDevmode(dm, std::span<std::uint8_t, kDriverDevmodeSize>(s.data(), s.size()));
    paper.PlaneFlags = 0xFF;
    stream::WritePaperInfo(paper, std::span<std::uint8_t, stream::kPaperInfoSize>(p.data(), p.size()));
    auto query = reinterpret_cast<PFN_QueryStartDocCommand>(::dlsym(cm_, "QueryStartDocCommand"));
    DWORD length = 0;
    out.resize(query(s.data(), p.data(), out.data(), 0, &length));
    return out;
  }
  Bytes StartPageCommand(const DriverDevmode& dm, stream::PaperInfo paper) {
    Bytes s(kDriverDevmodeSize), p(stream::kPaperInfoSize), out(commands::kMaxCommandLength);
    WriteDriverDevmode(dm, std::span<std::uint8_t, kDriverDevmodeSize>(s.data(), s.size()));
    paper.PlaneFlags = 0xFF;
    stream::WritePaperInfo(paper, std::span<std::uint8_t, stream::kPaperInfoSize>(p.data(), p.size()));
    auto query = reinterpret_cast<PFN_QueryStartPageCommand>(::dlsym(cm_, "QueryStartPageCommand"));
    DWORD length = 0;
    out.resize(query(s.data(), p.data(), 1, out.data(), 0, &length));
    return out;
  }

  std::filesystem::path home_;
  void* cm_ = nullptr;
  HANDLE printer_ = nullptr;
};

// The image commands of a decoded job.
inline std::vector<const decoder::Command*> Images(const decoder::JobContents& job) {
  std::vector<const decoder::Command*> out;
  for (const auto& c : job.commands)
    if (c.code == "ESC P") out.push_back(&c);
  return out;
}

}  // namespace qz::test
