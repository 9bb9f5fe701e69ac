#include "qz/cups/raster.h"

#include <cerrno>
#include <cstring>

namespace qz::cups {
namespace {

// The largest page the printer takes is 329 x 483 mm; a raster page of more
// than 25 inches either way is not a page of this printer.
constexpr unsigned kMaxPageInches = 25;

bool IsResolution(unsigned dpi) { return dpi == 300 || dpi == 600; }

// The header's enumerations as the numbers the stream holds: a stream may
// hold any value, which is no value of the enumeration type.
unsigned NumberOf(const cups_cspace_t& field) {
  unsigned value = 0;
  std::memcpy(&value, &field, sizeof value);
  return value;
}
unsigned NumberOf(const cups_order_t& field) {
  unsigned value = 0;
  std::memcpy(&value, &field, sizeof value);
  return value;
}

// Channels of the accepted colour spaces; 0 for any other.
int ChannelsOf(unsigned space) {
  if (space == CUPS_CSPACE_W || space == CUPS_CSPACE_SW) return 1;
  if (space == CUPS_CSPACE_RGB || space == CUPS_CSPACE_SRGB) return 3;
  return 0;
}

}  // namespace

std::string CheckRasterHeader(const cups_page_header2_t& h) {
  if (!IsResolution(h.HWResolution[0]) || !IsResolution(h.HWResolution[1]))
    return "unsupported resolution " + std::to_string(h.HWResolution[0]) + "x" + std::to_string(h.HWResolution[1]) +
           " dpi (300 or 600 expected)";
  const int channels = ChannelsOf(NumberOf(h.cupsColorSpace));
  if (channels == 0)
    return "unsupported colour space " + std::to_string(NumberOf(h.cupsColorSpace)) +
           " (8-bit grey or RGB expected)";
  if (h.cupsBitsPerColor != 8) return "unsupported bit depth " + std::to_string(h.cupsBitsPerColor) + " (8 expected)";
  if (NumberOf(h.cupsColorOrder) != CUPS_ORDER_CHUNKED) return "unsupported colour order (chunky pixels expected)";
  if (h.cupsBitsPerPixel != 8u * static_cast<unsigned>(channels))
    return "bits per pixel " + std::to_string(h.cupsBitsPerPixel) + " do not match the colour space";
  if (h.cupsNumColors != 0 && h.cupsNumColors != static_cast<unsigned>(channels))
    return "colour count " + std::to_string(h.cupsNumColors) + " does not match the colour space";
  if (h.cupsWidth == 0 || h.cupsHeight == 0 || h.cupsWidth > kMaxPageInches * h.HWResolution[0] ||
      h.cupsHeight > kMaxPageInches * h.HWResolution[1])
    return "implausible page of " + std::to_string(h.cupsWidth) + "x" + std::to_string(h.cupsHeight) + " pixels";
  if (h.cupsBytesPerLine != h.cupsWidth * static_cast<unsigned>(channels))
    return "bytes per line " + std::to_string(h.cupsBytesPerLine) + " do not match the width";
  if (h.PageSize[0] == 0 || h.PageSize[1] == 0 || h.PageSize[0] > kMaxPageInches * 72 ||
      h.PageSize[1] > kMaxPageInches * 72)
    return "implausible page size " + std::to_string(h.PageSize[0]) + "x" + std::to_string(h.PageSize[1]) +
           " points";
  return {};
}

RasterReader::RasterReader(RasterSource source) : source_(std::move(source)) {}

RasterReader::~RasterReader() {
  if (raster_ != nullptr) cupsRasterClose(raster_);
}

ssize_t RasterReader::Read(void* context, unsigned char* buffer, size_t length) {
  auto* self = static_cast<RasterReader*>(context);
  // A failure is final: errno is set so that libcups, which retries
  // interrupted reads, does not ask again.
  if (self->failed_) {
    errno = EIO;
    return -1;
  }
  if (self->firstRequest_ == 0) self->firstRequest_ = length;
  if (self->eof_) return 0;
  const long n = self->source_(buffer, length);
  if (n < 0) {
    self->failed_ = true;
    errno = EIO;
    return -1;
  }
  if (n == 0) self->eof_ = true;
  self->delivered_ += static_cast<unsigned long long>(n);
  return n;
}

RasterReader::Next RasterReader::NextPage() {
  if (!opened_) {
    opened_ = true;
    raster_ = cupsRasterOpenIO(&RasterReader::Read, this, CUPS_RASTER_READ);
    if (raster_ == nullptr) {
      error_ = delivered_ == 0 ? "no raster data" : "not a CUPS raster stream";
      return Next::Error;
    }
  }
  if (raster_ == nullptr) return Next::Error;
  while (rowsLeft_ > 0)
    if (!SkipRow()) return Next::Error;
  const unsigned long long before = delivered_;
  firstRequest_ = 0;
  std::memset(&header_, 0, sizeof header_);
  if (!cupsRasterReadHeader2(raster_, &header_)) {
    // The stream may end only between pages: no byte of a further header.
    // libcups reads ahead, so bytes of a cut header may already be in its
    // buffer; it then asks for less than a whole header.
    const bool wholeHeaderAsked = firstRequest_ == sizeof(cups_page_header2_t) ||
                                  firstRequest_ == sizeof(cups_page_header_t);
    if (eof_ && !failed_ && delivered_ == before && wholeHeaderAsked) return Next::End;
    error_ = failed_ ? "reading the raster stream failed" : "truncated or invalid page header";
    return Next::Error;
  }
  if (std::string why = CheckRasterHeader(header_); !why.empty()) {
    error_ = why;
    return Next::Error;
  }
  channels_ = header_.cupsBitsPerPixel / 8;
  rowsLeft_ = header_.cupsHeight;
  row_.assign(header_.cupsBytesPerLine, 0);
  return Next::Page;
}

bool RasterReader::ReadRaw() {
  if (rowsLeft_ == 0 || raster_ == nullptr) {
    error_ = "read past the end of the page";
    return false;
  }
  if (cupsRasterReadPixels(raster_, row_.data(), static_cast<unsigned>(row_.size())) != row_.size()) {
    error_ = "the raster stream ends inside a page (" + std::to_string(rowsLeft_) + " rows missing)";
    rowsLeft_ = 0;
    return false;
  }
  --rowsLeft_;
  return true;
}

bool RasterReader::SkipRow() { return ReadRaw(); }

bool RasterReader::ReadRgbRow(std::uint8_t* rgb) {
  if (!ReadRaw()) return false;
  const std::size_t width = header_.cupsWidth;
  if (channels_ == 3) {
    std::memcpy(rgb, row_.data(), width * 3);
  } else {
    for (std::size_t x = 0; x < width; ++x) rgb[3 * x] = rgb[3 * x + 1] = rgb[3 * x + 2] = row_[x];
  }
  return true;
}

}  // namespace qz::cups
