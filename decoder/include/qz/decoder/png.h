// PNG output of an assembled page: colour pages as 8-bit RGB with the black
// plane printed over the colour, one-bit pages as 1-bit greyscale. The page's
// resolution goes into the file's physical pixel size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qz/decoder/job.h"

namespace qz::decoder {

struct PngResult {
  bool ok = false;
  std::string error;
};

PngResult WritePng(const PageImage& page, const std::string& path);
PngResult EncodePng(const PageImage& page, std::vector<std::uint8_t>& out);

}  // namespace qz::decoder
