// Writes the large inputs of the peak-memory benchmark (peak_memory.sh),
// streamed so that making them needs little memory itself:
//   large_inputs png FILE WIDTH HEIGHT   an RGB PNG of a colour gradient
//   large_inputs raster FILE             one A3 page of CUPS raster, 600 dpi RGB
#include <cups/raster.h>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A gradient with a little structure, so that the picture is not a flat area.
void FillRow(std::vector<unsigned char>& row, unsigned width, unsigned y, unsigned height) {
  for (unsigned x = 0; x < width; ++x) {
    row[x * 3] = static_cast<unsigned char>(x * 255 / width);
    row[x * 3 + 1] = static_cast<unsigned char>(y * 255 / height);
    row[x * 3 + 2] = static_cast<unsigned char>(((x / 64) ^ (y / 64)) & 1 ? 200 : 40);
  }
}

int WritePng(const char* path, unsigned width, unsigned height) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return std::perror(path), 1;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) != 0) return std::fprintf(stderr, "%s: cannot write the PNG\n", path), 1;
  png_init_io(png, file);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  for (unsigned y = 0; y < height; ++y) {
    FillRow(row, width, y, height);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0 ? 0 : 1;
}

int WriteRaster(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return std::perror(path), 1;
  cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_WRITE_COMPRESSED);
  cups_page_header2_t h{};
  const double width = 841.89, height = 1190.55;  // A3 in points
  const unsigned dpi = 600;
  h.HWResolution[0] = h.HWResolution[1] = dpi;
  h.PageSize[0] = static_cast<unsigned>(std::lround(width));
  h.PageSize[1] = static_cast<unsigned>(std::lround(height));
  h.cupsPageSize[0] = static_cast<float>(width);
  h.cupsPageSize[1] = static_cast<float>(height);
  h.cupsWidth = static_cast<unsigned>(std::lround(width * dpi / 72.0));
  h.cupsHeight = static_cast<unsigned>(std::lround(height * dpi / 72.0));
  h.cupsBitsPerColor = 8;
  h.cupsColorOrder = CUPS_ORDER_CHUNKED;
  h.cupsColorSpace = CUPS_CSPACE_SRGB;
  h.cupsNumColors = 3;
  h.cupsBitsPerPixel = 24;
  h.cupsBytesPerLine = h.cupsWidth * 3;
  std::strcpy(h.MediaClass, "PwgRaster");
  cupsRasterWriteHeader2(r, &h);
  std::vector<unsigned char> row(h.cupsBytesPerLine);
  for (unsigned y = 0; y < h.cupsHeight; ++y) {
    FillRow(row, h.cupsWidth, y, h.cupsHeight);
    cupsRasterWritePixels(r, row.data(), h.cupsBytesPerLine);
  }
  cupsRasterClose(r);
  return ::close(fd) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "png")
    return WritePng(argv[2], static_cast<unsigned>(std::atol(argv[3])), static_cast<unsigned>(std::atol(argv[4])));
  if (argc == 3 && std::string(argv[1]) == "raster") return WriteRaster(argv[2]);
  std::fprintf(stderr, "usage: large_inputs png FILE WIDTH HEIGHT | raster FILE\n");
  return 2;
}
