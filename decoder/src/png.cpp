// PNG output with libpng, one row at a time.
#include "qz/decoder/png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

namespace qz::decoder {
namespace {

struct Sink {
  std::FILE* file = nullptr;
  std::vector<std::uint8_t>* memory = nullptr;
  bool write_failed = false;
};

void WriteData(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  if (sink->memory != nullptr) {
    bool grown = true;
    try {
      sink->memory->insert(sink->memory->end(), data, data + length);
    } catch (const std::bad_alloc&) {
      grown = false;
    }
    if (!grown) png_error(png, "out of memory");
  } else if (std::fwrite(data, 1, length, sink->file) != length) {
    sink->write_failed = true;
    png_error(png, "write failed");
  }
}

void Flush(png_structp png) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  if (sink->file != nullptr) std::fflush(sink->file);
}

// Keeps libpng's message for the result; libpng then returns to the setjmp point.
void OnError(png_structp png, png_const_charp message) {
  auto* text = static_cast<char*>(png_get_error_ptr(png));
  std::snprintf(text, 256, "%s", message);
  png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

// Fills one output row: RGB with black over the colour, or 1-bit grey (1 = white).
void MakeRow(const PageImage& page, int y, std::uint8_t* row) {
  const std::size_t stride = page.BlackStride();
  const std::uint8_t* black = page.black.data() + static_cast<std::size_t>(y) * stride;
  if (!page.colour) {
    for (std::size_t i = 0; i < stride; ++i) row[i] = static_cast<std::uint8_t>(~black[i]);
    return;
  }
  const auto width = static_cast<std::size_t>(page.width);
  std::memcpy(row, page.rgb.data() + static_cast<std::size_t>(y) * width * 3, width * 3);
  for (std::size_t x = 0; x < width; ++x) {
    if ((black[x / 8] >> (7 - x % 8)) & 1) {
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = 0;
    }
  }
}

PngResult Encode(const PageImage& page, Sink& sink) {
  if (!page.assembled || page.width <= 0 || page.height <= 0) {
    return PngResult{false, "page " + std::to_string(page.number) + " was not assembled"};
  }
  const auto pixels = static_cast<std::size_t>(page.width) * static_cast<std::size_t>(page.height);
  if (page.black.size() != page.BlackStride() * static_cast<std::size_t>(page.height) ||
      (page.colour && page.rgb.size() != pixels * 3)) {
    return PngResult{false, "page " + std::to_string(page.number) + " has planes of the wrong size"};
  }
  const std::size_t row_bytes =
      page.colour ? static_cast<std::size_t>(page.width) * 3 : page.BlackStride();
  std::vector<std::uint8_t> row(row_bytes);
  char message[256] = "libpng error";
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, message, OnError, OnWarning);
  if (png == nullptr) return PngResult{false, "cannot create the PNG writer"};
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return PngResult{false, "cannot create the PNG writer"};
  }
  // Everything libpng may jump over is created above this point.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return PngResult{false, message};
  }
  png_set_write_fn(png, &sink, WriteData, Flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(page.width), static_cast<png_uint_32>(page.height),
               page.colour ? 8 : 1, page.colour ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (page.dpi > 0) {
    const auto per_metre = static_cast<png_uint_32>(page.dpi * 10000.0 / 254.0 + 0.5);
    png_set_pHYs(png, info, per_metre, per_metre, PNG_RESOLUTION_METER);
  }
  // Previews favour speed: page images are mostly flat and compress well anyway.
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  for (int y = 0; y < page.height; ++y) {
    MakeRow(page, y, row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return PngResult{true, {}};
}

}  // namespace

PngResult WritePng(const PageImage& page, const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return PngResult{false, "cannot create " + path + ": " + std::strerror(errno)};
  Sink sink;
  sink.file = file;
  PngResult result = Encode(page, sink);
  if (std::fclose(file) != 0 && result.ok) result = PngResult{false, "cannot write " + path};
  if (!result.ok) {
    std::remove(path.c_str());
    if (result.error.find(path) == std::string::npos) result.error = path + ": " + result.error;
  }
  return result;
}

PngResult EncodePng(const PageImage& page, std::vector<std::uint8_t>& out) {
  out.clear();
  Sink sink;
  sink.memory = &out;
  return Encode(page, sink);
}

}  // namespace qz::decoder
