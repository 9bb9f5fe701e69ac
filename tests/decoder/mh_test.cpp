// Modified Huffman decoding of bit strings coded by hand from the T.4 tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qz/decoder/mh.h"
#include "test_support.h"

namespace qz::decoder {
namespace {

using testing::Bits;

std::string E2() { return std::string(testing::kEol) + " " + std::string(testing::kEol); }

std::vector<std::uint8_t> Repeat(std::uint8_t value, std::size_t n, std::vector<std::uint8_t> tail = {}) {
  std::vector<std::uint8_t> v(n, value);
  v.insert(v.end(), tail.begin(), tail.end());
  return v;
}

struct Valid {
  const char* name;
  std::string coded;
  std::vector<std::uint8_t> image;
};

TEST(ModifiedHuffman, DecodesHandCodedRuns) {
  const Valid cases[] = {
      {"eight white bits", "10011 " + E2(), {0x00}},
      {"a first black bit starts with white 0", "00110101 010 1111 " + E2(), {0x80}},
      {"eight black bits", "00110101 000101 " + E2(), {0xFF}},
      {"alternating short runs", "00110101 010 000111 010 0111 010 000111 010 " + E2(), {0xA5}},
      {"512 white: make-up and terminating 0", "01100101 00110101 " + E2(), Repeat(0x00, 64)},
      {"2560 white: extended make-up", "000000011111 00110101 " + E2(), Repeat(0x00, 320)},
      {"2561 white: 2560, white 0, black 0, white 1",
       "000000011111 00110101 0000110111 000111 00011 " + E2(), Repeat(0x00, 320, {0x7F})},
      {"1791 white: make-up 1728 and 63", "010011011 00110100 010 " + E2(), Repeat(0x00, 223, {0x01})},
      {"64 black: black make-up", "00110101 0000001111 0000110111 10011 " + E2(), Repeat(0xFF, 8, {0x00})},
      {"1792 black: shared extended make-up", "00110101 00000001000 0000110111 " + E2(), Repeat(0xFF, 224)},
      {"5120 white as two make-up codes", "000000011111 000000011111 00110101 " + E2(), Repeat(0x00, 640)},
      {"5120 white split by empty runs",
       "000000011111 00110101 0000110111 000000011111 00110101 " + E2(), Repeat(0x00, 640)},
  };
  for (const Valid& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> out(c.image.size(), 0x55);
    const MhStatus status = DecodeModifiedHuffman(Bits(c.coded), out);
    ASSERT_TRUE(status.ok) << status.error.message << " at bit " << status.error.bit;
    EXPECT_EQ(out, c.image);
  }
}

TEST(ModifiedHuffman, RowsFollowEachOtherWithoutLineEnds) {
  // Two rows of one byte, 0x0F and 0xF0: white 4, black 8, white 4 across the row boundary.
  const MhRows rows = DecodeModifiedHuffmanRows(Bits("1011 000101 1011 " + E2()), 1, 2);
  ASSERT_TRUE(rows.status.ok) << rows.status.error.message;
  EXPECT_EQ(rows.bits, (std::vector<std::uint8_t>{0x0F, 0xF0}));
}

struct Invalid {
  const char* name;
  std::vector<std::uint8_t> coded;
  std::size_t image_bytes;
  std::size_t bit;
  const char* message;
};

TEST(ModifiedHuffman, ReportsMalformedDataWithItsBitOffset) {
  std::vector<std::uint8_t> trailing = Bits("10011 " + E2());
  trailing.push_back(0x00);
  const Invalid cases[] = {
      {"no white code starts with 13 zero bits", Bits("0000000000000 1"), 1, 0, "invalid white code"},
      {"no black code is 000000001", Bits("00110101 0000000010000"), 1, 8, "invalid black code"},
      {"data ends without end-of-line codes", Bits("10011"), 1, 5, "ends after 8 of 8 image bits"},
      {"data ends inside a code", Bits("10011 001"), 2, 5, "ends inside a code"},
      {"end of line before the image is complete", Bits("10011 " + E2()), 2, 5, "after 8 of 16"},
      {"a run longer than the image", Bits("10100 " + E2()), 1, 0, "passes the end of the image"},
      {"end of line after a make-up code", Bits("11011 " + E2()), 16, 5, "inside a run"},
      {"one end-of-line code only", Bits("10011 000000000001 1"), 1, 17, "second end-of-line"},
      {"padding bits not zero", Bits("10011 " + E2() + " 101"), 1, 29, "padding"},
      {"bytes after the end", trailing, 1, 32, "1 byte after"},
  };
  for (const Invalid& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> out(c.image_bytes);
    const MhStatus status = DecodeModifiedHuffman(c.coded, out);
    ASSERT_FALSE(status.ok);
    EXPECT_EQ(status.error.bit, c.bit);
    EXPECT_EQ(status.error.byte, c.bit / 8);
    EXPECT_NE(status.error.message.find(c.message), std::string::npos) << status.error.message;
  }
}

TEST(ModifiedHuffman, RefusesImagesTheDataCannotHold) {
  // Ten coded bytes cannot stand for a megabyte; nothing is allocated for it.
  const MhRows rows = DecodeModifiedHuffmanRows(std::vector<std::uint8_t>(10, 0), 1 << 20, 1);
  EXPECT_FALSE(rows.status.ok);
  EXPECT_TRUE(rows.bits.empty());
}

}  // namespace
}  // namespace qz::decoder
