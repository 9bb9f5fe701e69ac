// PNG output read back with libpng.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qz/decoder/png.h"

namespace qz::decoder {
namespace {

PageImage ColourPage() {
  PageImage page;
  page.number = 1;
  page.width = 5;
  page.height = 3;
  page.dpi = 600;
  page.colour = true;
  page.assembled = true;
  page.rgb.assign(5 * 3 * 3, 0xFF);
  page.black.assign(page.BlackStride() * 3, 0);
  for (int i = 0; i < 3; ++i) page.rgb[(1 * 5 + 2) * 3 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(10 * (i + 1));
  page.black[2 * page.BlackStride()] = 0x08;  // pixel (4, 2)
  page.rgb[(2 * 5 + 4) * 3] = 7;              // hidden under the black plane
  return page;
}

PageImage MonoPage() {
  PageImage page;
  page.number = 2;
  page.width = 10;
  page.height = 2;
  page.dpi = 300;
  page.assembled = true;
  page.black = {0x81, 0x40, 0x00, 0x00};  // (0, 0), (7, 0), (9, 0)
  return page;
}

// The decoded RGB pixels of a PNG, with its bit depth, colour type and pixels per metre.
struct Read {
  bool ok = false;
  int width = 0, height = 0, bit_depth = 0, colour_type = 0;
  unsigned per_metre = 0;
  std::vector<std::uint8_t> rgb;
};

unsigned Be32(const std::uint8_t* p) {
  return (unsigned{p[0]} << 24) | (unsigned{p[1]} << 16) | (unsigned{p[2]} << 8) | p[3];
}

Read ReadBack(const std::vector<std::uint8_t>& png) {
  Read r;
  if (png.size() < 33) return r;
  r.bit_depth = png[24];
  r.colour_type = png[25];
  for (std::size_t i = 8; i + 12 <= png.size(); i += 12 + Be32(&png[i])) {
    if (std::string(png.begin() + static_cast<std::ptrdiff_t>(i) + 4, png.begin() + static_cast<std::ptrdiff_t>(i) + 8) == "pHYs") {
      r.per_metre = Be32(&png[i + 8]);
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return r;
  image.format = PNG_FORMAT_RGB;
  r.width = static_cast<int>(image.width);
  r.height = static_cast<int>(image.height);
  r.rgb.resize(PNG_IMAGE_SIZE(image));
  r.ok = png_image_finish_read(&image, nullptr, r.rgb.data(), 0, nullptr) != 0;
  return r;
}

TEST(Png, PagesReadBackAsTheyPrint) {
  for (const PageImage& page : {ColourPage(), MonoPage()}) {
    SCOPED_TRACE(page.colour ? "colour" : "one-bit");
    std::vector<std::uint8_t> png;
    const PngResult result = EncodePng(page, png);
    ASSERT_TRUE(result.ok) << result.error;
    const Read r = ReadBack(png);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.width, page.width);
    EXPECT_EQ(r.height, page.height);
    EXPECT_EQ(r.bit_depth, page.colour ? 8 : 1);
    EXPECT_EQ(r.colour_type, page.colour ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY);
    EXPECT_EQ(r.per_metre, page.dpi == 600 ? 23622u : 11811u);
    for (int y = 0; y < page.height; ++y) {
      for (int x = 0; x < page.width; ++x) {
        const Rgb c = page.Pixel(x, y);
        const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(page.width) + static_cast<std::size_t>(x)) * 3;
        EXPECT_EQ((Rgb{r.rgb[at], r.rgb[at + 1], r.rgb[at + 2]}), c) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(ColourPage().Pixel(4, 2), (Rgb{0, 0, 0}));
  EXPECT_EQ(ColourPage().Pixel(2, 1), (Rgb{10, 20, 30}));
  EXPECT_EQ(MonoPage().Pixel(9, 0), (Rgb{0, 0, 0}));
}

TEST(Png, WritesFilesAndReportsWhatCannotBeWritten) {
  const std::string dir = ::testing::TempDir();
  const std::string path = dir + "/decoder_png_test_" + std::to_string(::getpid()) + ".png";
  ASSERT_TRUE(WritePng(MonoPage(), path).ok);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<std::uint8_t> bytes(1 << 16);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  std::remove(path.c_str());
  EXPECT_TRUE(ReadBack(bytes).ok);

  EXPECT_FALSE(WritePng(MonoPage(), dir + "/no-such-directory/page.png").ok);
  PageImage unassembled = MonoPage();
  unassembled.assembled = false;
  std::vector<std::uint8_t> png;
  EXPECT_FALSE(EncodePng(unassembled, png).ok);
  PageImage short_plane = ColourPage();
  short_plane.rgb.pop_back();
  EXPECT_FALSE(EncodePng(short_plane, png).ok);
}

}  // namespace
}  // namespace qz::decoder
