// Whole printer-language files: listing, page assembly and PNG output.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "qz/decoder/job.h"
#include "qz/decoder/png.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qz::decoder::ReadOptions options;
  options.max_page_pixels = 1 << 16;
  std::vector<std::uint8_t> png;
  options.on_page = [&](qz::decoder::PageImage&& page) {
    if (page.assembled) {
      if (!qz::decoder::EncodePng(page, png).ok) __builtin_trap();
    }
  };
  const qz::decoder::JobContents job = qz::decoder::ReadJob(std::span<const std::uint8_t>(data, size), options);
  std::size_t end = 0;
  for (const qz::decoder::Command& c : job.commands) {
    if (c.offset < end || c.offset + c.length > size) __builtin_trap();
    end = c.offset + c.length;
    (void)qz::decoder::FormatCommand(c);
  }
  for (const qz::decoder::Problem& p : job.problems) {
    if (p.offset > size) __builtin_trap();
  }
  return 0;
}
