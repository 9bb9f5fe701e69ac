#include "raster_fixture.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace qz::cups::testing {
namespace {

ssize_t Append(void* context, unsigned char* data, size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  out->insert(out->end(), data, data + length);
  return static_cast<ssize_t>(length);
}

}  // namespace

cups_page_header2_t HeaderOf(const RasterPage& page) {
  cups_page_header2_t h{};
  h.HWResolution[0] = h.HWResolution[1] = page.dpi;
  h.PageSize[0] = static_cast<unsigned>(std::lround(page.widthPoints));
  h.PageSize[1] = static_cast<unsigned>(std::lround(page.heightPoints));
  h.cupsPageSize[0] = static_cast<float>(page.widthPoints);
  h.cupsPageSize[1] = static_cast<float>(page.heightPoints);
  h.cupsWidth = static_cast<unsigned>(std::lround(page.widthPoints * page.dpi / 72.0));
  h.cupsHeight = static_cast<unsigned>(std::lround(page.heightPoints * page.dpi / 72.0));
  h.cupsBitsPerColor = 8;
  h.cupsColorOrder = CUPS_ORDER_CHUNKED;
  h.cupsColorSpace = page.grey ? CUPS_CSPACE_SW : CUPS_CSPACE_SRGB;
  h.cupsNumColors = page.grey ? 1 : 3;
  h.cupsBitsPerPixel = page.grey ? 8 : 24;
  h.cupsBytesPerLine = h.cupsWidth * (page.grey ? 1 : 3);
  std::strcpy(h.MediaClass, "PwgRaster");
  return h;
}

std::vector<std::uint8_t> MakeRaster(const std::vector<RasterPage>& pages) {
  std::vector<std::uint8_t> out;
  cups_raster_t* r = cupsRasterOpenIO(Append, &out, CUPS_RASTER_WRITE_COMPRESSED);
  for (const RasterPage& page : pages) {
    cups_page_header2_t h = HeaderOf(page);
    cupsRasterWriteHeader2(r, &h);
    const int channels = page.grey ? 1 : 3;
    const double scale = page.dpi / 72.0;
    const long x0 = std::lround(page.x * scale), x1 = std::lround((page.x + page.w) * scale);
    const long y0 = std::lround(page.y * scale), y1 = std::lround((page.y + page.h) * scale);
    std::vector<std::uint8_t> row(h.cupsBytesPerLine);
    for (unsigned y = 0; y < h.cupsHeight; ++y) {
      std::memset(row.data(), 255, row.size());
      if (static_cast<long>(y) >= y0 && static_cast<long>(y) < y1)
        for (long x = std::max(0L, x0); x < std::min<long>(x1, h.cupsWidth); ++x)
          for (int c = 0; c < channels; ++c) row[static_cast<std::size_t>(x * channels + c)] = page.ink[c];
      cupsRasterWritePixels(r, row.data(), h.cupsBytesPerLine);
    }
  }
  cupsRasterClose(r);
  return out;
}

std::vector<std::uint8_t> MakeRasterWithHeader(const cups_page_header2_t& header, unsigned rows) {
  std::vector<std::uint8_t> out;
  cups_raster_t* r = cupsRasterOpenIO(Append, &out, CUPS_RASTER_WRITE);
  cups_page_header2_t h = header;
  cupsRasterWriteHeader2(r, &h);
  std::vector<std::uint8_t> row(std::min<std::size_t>(h.cupsBytesPerLine, 1 << 20), 128);
  for (unsigned y = 0; y < rows; ++y) cupsRasterWritePixels(r, row.data(), static_cast<unsigned>(row.size()));
  cupsRasterClose(r);
  return out;
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace qz::cups::testing
