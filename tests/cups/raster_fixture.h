// CUPS raster made by the tests through libcups' own writer: pages of one
// colour with one filled rectangle, so that a decoded page shows where the
// content went.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <cups/raster.h>

namespace qz::cups::testing {

struct RasterPage {
  double widthPoints = 595.28;  // A4
  double heightPoints = 841.89;
  unsigned dpi = 300;
  bool grey = false;
  // A rectangle in points from the top-left corner of the sheet, filled with
  // `ink` (red, green, blue; grey pages use the red value).
  double x = 72, y = 72, w = 144, h = 144;
  std::uint8_t ink[3] = {255, 0, 0};
};

// The page header libcups writes for such a page.
cups_page_header2_t HeaderOf(const RasterPage& page);
// A whole raster stream; `header` (when not null) replaces each page's header
// as it is written, for absurd values.
std::vector<std::uint8_t> MakeRaster(const std::vector<RasterPage>& pages);
std::vector<std::uint8_t> MakeRasterWithHeader(const cups_page_header2_t& header, unsigned rows);
bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> ReadFile(const std::string& path);

}  // namespace qz::cups::testing
