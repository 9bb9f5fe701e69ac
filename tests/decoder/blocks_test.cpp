// Colour and black block formats decoded from blocks built by hand.
#include <gtest/gtest.h>

#include <vector>

#include "qz/decoder/blocks.h"

namespace qz::decoder {
namespace {

constexpr Rgb kC0{10, 20, 30}, kC1{200, 100, 50}, kC2{1, 2, 3}, kC3{250, 251, 252};

std::vector<std::uint8_t> Colours(std::initializer_list<Rgb> colours) {
  std::vector<std::uint8_t> v;
  for (const Rgb& c : colours) v.insert(v.end(), {c.r, c.g, c.b});
  return v;
}

std::vector<std::uint8_t> Concat(std::vector<std::uint8_t> a, std::initializer_list<std::uint8_t> b) {
  a.insert(a.end(), b);
  return a;
}

struct BlockCase {
  const char* name;
  BlockFormat format;
  std::vector<std::uint8_t> bytes;
  std::vector<int> index;  // expected slot of each pixel, row by row
};

TEST(Blocks, PixelsTakeTheSlotsTheIndexBitsSelect) {
  const std::vector<int> fine8 = {
      0, 1, 2, 3, 3, 2, 1, 0,  //
      3, 3, 3, 3, 0, 0, 0, 0,  //
      0, 0, 0, 0, 0, 0, 0, 0,  //
      0, 0, 0, 0, 0, 0, 0, 0,  //
      0, 0, 0, 0, 0, 0, 0, 0,  //
      0, 0, 0, 0, 0, 0, 0, 0,  //
      0, 0, 0, 0, 0, 0, 0, 0,  //
      1, 0, 0, 0, 0, 0, 0, 2,  //
  };
  const BlockCase cases[] = {
      // Mask bytes 0x81, 0x42: pixels 0 and 7 (byte 6), 9 and 14 (byte 7) take colour B.
      {"two colours", BlockFormat::kTwoColour4x4, Concat(Colours({kC0, kC1}), {0x81, 0x42}),
       {1, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0}},
      // One byte a row, leftmost pixel in bits 7-6.
      {"four colours 4x4", BlockFormat::kFourColour4x4, Concat(Colours({kC0, kC1, kC2, kC3}), {0x1B, 0xE4, 0x00, 0xFF}),
       {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 0, 0, 3, 3, 3, 3}},
      // Two bytes a row: pixels 0-3, then 4-7.
      {"four colours 8x8", BlockFormat::kFourColour8x8,
       Concat(Colours({kC0, kC1, kC2, kC3}),
              {0x1B, 0xE4, 0xFF, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x02}),
       fine8},
  };
  const Rgb slots[] = {kC0, kC1, kC2, kC3};
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    const BlockShape shape = ShapeOf(c.format);
    ASSERT_EQ(c.bytes.size(), static_cast<std::size_t>(shape.bytes));
    const ColourBlock block = DecodeColourBlock(c.format, c.bytes);
    for (int y = 0; y < shape.size; ++y) {
      for (int x = 0; x < shape.size; ++x) {
        const int expected = c.index[static_cast<std::size_t>(y * shape.size + x)];
        EXPECT_EQ(block.index[static_cast<std::size_t>(y * shape.size + x)], expected) << x << "," << y;
        EXPECT_EQ(block.Pixel(x, y), slots[expected]) << x << "," << y;
      }
    }
  }
}

TEST(Blocks, BandOfBlockRowsIncludingPadBlocks) {
  // Two block rows of the black plane, 4 blocks (32 pixels) each; the last block of
  // each row is a pad block. Row 1, block 2 has its pixel (x 5, y 3) black.
  std::vector<std::uint8_t> data(2 * 4 * 8, 0);
  data[4 * 8 + 2 * 8 + 3] = 0x04;
  const BandResult mono = DecodeBand(BlockFormat::kMono8x8, data, 32, 2);
  ASSERT_TRUE(mono.ok) << mono.error;
  EXPECT_EQ(mono.image.width, 32);
  EXPECT_EQ(mono.image.height, 16);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) EXPECT_EQ(mono.image.Black(x, y), x == 21 && y == 11) << x << "," << y;
  }
  EXPECT_TRUE(mono.image.planes.black);

  // Two-colour blocks: two rows of two blocks; block (1, 1) is all colour B.
  std::vector<std::uint8_t> colour;
  for (int i = 0; i < 4; ++i) {
    const auto c = Colours({kC0, kC1});
    colour.insert(colour.end(), c.begin(), c.end());
    colour.push_back(i == 3 ? 0xFF : 0x00);
    colour.push_back(i == 3 ? 0xFF : 0x00);
  }
  const BandResult band = DecodeBand(BlockFormat::kTwoColour4x4, colour, 16, 2);
  ASSERT_TRUE(band.ok) << band.error;
  EXPECT_EQ(band.image.width, 8);
  EXPECT_EQ(band.image.height, 8);
  EXPECT_EQ(band.image.Pixel(3, 3), kC0);
  EXPECT_EQ(band.image.Pixel(4, 4), kC1);
  EXPECT_EQ(band.image.Index(7, 7), 1);
  EXPECT_EQ(band.image.Index(7, 3), 0);
}

TEST(Blocks, BandRefusesDataThatIsNoWholeBlockRows) {
  const std::vector<std::uint8_t> data(48, 0);
  EXPECT_FALSE(DecodeBand(BlockFormat::kFourColour4x4, data, 24, 2).ok);  // 24 is no whole block
  EXPECT_FALSE(DecodeBand(BlockFormat::kFourColour4x4, data, 16, 2).ok);  // 48 bytes are not 2 × 16
  EXPECT_FALSE(DecodeBand(BlockFormat::kFourColour4x4, data, 16, 4).ok);  // nor 4 × 16
  EXPECT_TRUE(DecodeBand(BlockFormat::kFourColour4x4, data, 16, 3).ok);
}

TEST(Blocks, PlanesComeFromTheColoursThePixelsTake) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> block;  // four colours 4x4
    PlaneUse planes;
  };
  const Rgb white{255, 255, 255}, black{0, 0, 0};
  const Case cases[] = {
      {"all white", std::vector<std::uint8_t>(16, 0xFF), {}},
      {"all black", std::vector<std::uint8_t>(16, 0x00), {true, false, false, false}},
      // Colour 0 yellow for every pixel; slots 1-3 are black but no pixel takes them.
      {"unused black slots", Concat(Colours({{255, 255, 0}, black, black, black}), {0, 0, 0, 0}),
       {false, false, false, true}},
      {"white and exact black", Concat(Colours({white, black, black, black}), {0x03, 0, 0, 0}),
       {true, false, false, false}},
      {"cyan and a dark grey", Concat(Colours({{0, 255, 255}, {1, 1, 1}, white, white}), {0x10, 0, 0, 0}),
       {false, true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlaneUse use;
    AddPlaneUse(DecodeColourBlock(BlockFormat::kFourColour4x4, c.block), use);
    EXPECT_EQ(use, c.planes);
  }
}

}  // namespace
}  // namespace qz::decoder
