// Reading CUPS raster: the page headers and pixel rows of a raster stream,
// checked as outside input. Only what the PPD asks for is accepted: 8-bit
// chunky sGray/sRGB (or their device forms W and RGB) at 300 or 600 dpi, on a
// page of plausible size. Everything else ends the stream with an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <cups/raster.h>

namespace qz::cups {

// Reads `length` bytes at most into `buffer`; the count read, 0 at the end,
// negative on error.
using RasterSource = std::function<long(std::uint8_t* buffer, std::size_t length)>;

// The checks of one page header; an empty text when the page can be printed.
std::string CheckRasterHeader(const cups_page_header2_t& header);

class RasterReader {
 public:
  explicit RasterReader(RasterSource source);
  ~RasterReader();
  RasterReader(const RasterReader&) = delete;
  RasterReader& operator=(const RasterReader&) = delete;

  enum class Next { Page, End, Error };
  // Reads the next page header. Any rows of the previous page not read yet
  // are skipped first.
  Next NextPage();
  const cups_page_header2_t& header() const { return header_; }
  int channels() const { return channels_; }

  // Reads the next row of the page as RGB (3 bytes per pixel, cupsWidth
  // pixels). False when the stream ends or fails before the page does.
  bool ReadRgbRow(std::uint8_t* rgb);
  // Skips the next row.
  bool SkipRow();
  unsigned rowsLeft() const { return rowsLeft_; }

  const std::string& error() const { return error_; }

 private:
  static ssize_t Read(void* context, unsigned char* buffer, size_t length);
  bool ReadRaw();

  RasterSource source_;
  cups_raster_t* raster_ = nullptr;
  bool opened_ = false;
  bool eof_ = false;
  bool failed_ = false;
  unsigned long long delivered_ = 0;  // bytes handed to libcups
  std::size_t firstRequest_ = 0;      // length of libcups' first read for the current header
  cups_page_header2_t header_{};
  int channels_ = 0;
  unsigned rowsLeft_ = 0;
  std::vector<std::uint8_t> row_;
  std::string error_;
};

}  // namespace qz::cups
