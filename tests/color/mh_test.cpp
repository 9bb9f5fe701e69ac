// Modified Huffman encoder: exact bit strings for the rules, the code tables
// against the recommendation, and random sources decoded back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "qz/color/mh.h"

namespace qz::color {
namespace {

using Bytes = std::vector<std::uint8_t>;

// "0011 0101 ..." -> bytes, most significant bit first, last byte padded with 0.
Bytes FromBits(const std::string& text) {
  Bytes out;
  int n = 0;
  for (char ch : text) {
    if (ch != '0' && ch != '1') continue;
    if (n % 8 == 0) out.push_back(0);
    if (ch == '1') out.back() |= static_cast<std::uint8_t>(0x80 >> (n % 8));
    ++n;
  }
  return out;
}

// Runs xMHConvert into a destination of exactly the size it may use.
std::pair<int, Bytes> Encode(const Bytes& src) {
  Bytes dst(src.size() + kMHDestinationSlack, 0xA5);
  const int n = xMHConvert(src.data(), dst.data(), static_cast<int>(8 * src.size()));
  dst.resize(n > 0 ? n : 0);
  return {n, dst};
}

const std::string EOL2 = "000000000001 000000000001";

TEST(ModifiedHuffman, ExactCodes) {
  struct Case {
    const char* name;
    Bytes src;
    std::string bits;  // empty: result 0
  };
  Bytes after2560(321, 0);
  after2560[320] = 0x40;  // 2561 white, 1 black, 6 white
  Bytes run1791(224, 0);
  run1791[223] = 0x01;  // 1791 white, 1 black
  Bytes leadingBlack(64, 0);
  leadingBlack[0] = 0x80;  // 1 black, 511 white
  const Case cases[] = {
      {"one white byte: 4 bytes for 1", Bytes(1, 0), ""},
      {"512 white", Bytes(64, 0), "01100101 00110101 " + EOL2},
      {"2560 white", Bytes(320, 0), "000000011111 00110101 " + EOL2},
      {"2561 white", after2560, "000000011111 00110101 0000110111 000111 010 1110 " + EOL2},
      {"1791 white", run1791, "010011011 00110100 010 " + EOL2},
      {"leading black", leadingBlack, "00110101 010 01100100 00110100 " + EOL2},
      {"5000 black", Bytes(625, 0xFF),
       "00110101 000000011111 0000110111 00110101 000000011101 000101 " + EOL2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [n, out] = Encode(c.src);
    if (c.bits.empty()) {
      EXPECT_EQ(n, 0);
    } else {
      EXPECT_EQ(out, FromBits(c.bits));
    }
  }
  EXPECT_EQ(xMHConvert(Bytes(4).data(), Bytes(16).data(), 0), 0);
}

// Each colour's codes (terminating, make-up, extended make-up and end of
// line) form a prefix-free code, and agree with known entries.
TEST(ModifiedHuffman, CodeTables) {
  auto text = [](const MhCode& c) {
    std::string s;
    for (int i = static_cast<int>(c.length) - 1; i >= 0; --i) s += ((c.code >> i) & 1) ? '1' : '0';
    return s;
  };
  for (int colour = 0; colour < 2; ++colour) {
    std::vector<std::string> codes;
    for (int i = 0; i < 64; ++i) codes.push_back(text(theTerminatingCode[colour][i]));
    for (int i = 0; i < 27; ++i) codes.push_back(text(theMakeupCode[colour][i]));
    for (int i = 0; i < 13; ++i) codes.push_back(text(theOverMakeupCode[i]));
    codes.push_back(text(theEndOfLineCode));
    double kraft = 0;
    for (std::size_t a = 0; a < codes.size(); ++a) {
      kraft += std::ldexp(1.0, -static_cast<int>(codes[a].size()));
      for (std::size_t b = 0; b < codes.size(); ++b) {
        if (a == b) continue;
        EXPECT_NE(codes[b].rfind(codes[a], 0), 0u) << codes[a] << " prefixes " << codes[b];
      }
    }
    EXPECT_LE(kraft, 1.0);
  }
  EXPECT_EQ(text(theWhiteTerminatingCode[8]), "10011");
  EXPECT_EQ(text(theWhiteTerminatingCode[63]), "00110100");
  EXPECT_EQ(text(theBlackTerminatingCode[0]), "0000110111");
  EXPECT_EQ(text(theBlackTerminatingCode[63]), "000001100111");
  EXPECT_EQ(text(theWhiteMakeupCode[7]), "01100101");
  EXPECT_EQ(text(theWhiteMakeupCode[26]), "010011011");
  EXPECT_EQ(text(theBlackMakeupCode[0]), "0000001111");
  EXPECT_EQ(text(theBlackMakeupCode[26]), "0000001100101");
  EXPECT_EQ(text(theOverMakeupCode[0]), "00000001000");
  EXPECT_EQ(text(theOverMakeupCode[12]), "000000011111");
  for (int i = 0; i < 27; ++i) EXPECT_EQ(theMakeupCompairLength[i], 64 * (i + 1));
  EXPECT_EQ(theMakeupCompairLength[27], 1792);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(theOverMakeupCompairLength[i], 1792 + 64 * i);
}

// A plain decoder of the code: run lengths back to bits, until the two
// end-of-line codes.
std::vector<bool> Decode(const Bytes& code) {
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> table[2];  // (length, code) -> run
  for (int colour = 0; colour < 2; ++colour) {
    for (int i = 0; i < 64; ++i) table[colour][{theTerminatingCode[colour][i].length, theTerminatingCode[colour][i].code}] = i;
    for (int i = 0; i < 27; ++i) table[colour][{theMakeupCode[colour][i].length, theMakeupCode[colour][i].code}] = 64 * (i + 1);
    for (int i = 0; i < 13; ++i) table[colour][{theOverMakeupCode[i].length, theOverMakeupCode[i].code}] = 1792 + 64 * i;
  }
  std::vector<bool> bits;
  std::size_t pos = 0;
  int colour = 0;
  const std::size_t total = 8 * code.size();
  while (pos < total) {
    std::uint32_t v = 0, len = 0;
    int run = -1;
    while (pos < total && len < 14) {
      v = v << 1 | ((code[pos / 8] >> (7 - pos % 8)) & 1);
      ++pos;
      ++len;
      if (len == 12 && v == 1) return bits;  // end of line
      const auto it = table[colour].find({len, v});
      if (it != table[colour].end()) {
        run = it->second;
        break;
      }
    }
    if (run < 0) {
      ADD_FAILURE() << "undecodable at bit " << pos;
      return bits;
    }
    bits.insert(bits.end(), run, colour == 1);
    if (run < 64) colour ^= 1;
  }
  return bits;
}

TEST(ModifiedHuffman, RandomSourcesDecodeBackOrReportZero) {
  std::mt19937 rng(44);
  int coded = 0, refused = 0;
  for (double meanRun : {1.5, 6.0, 40.0, 700.0, 4000.0}) {
    std::geometric_distribution<int> run(1.0 / meanRun);
    for (int round = 0; round < 30; ++round) {
      const std::size_t size = 1 + rng() % 2000;
      Bytes src(size);
      std::size_t bit = 0;
      bool black = rng() & 1;
      while (bit < 8 * size) {
        const std::size_t n = std::min<std::size_t>(1 + run(rng), 8 * size - bit);
        for (std::size_t i = 0; i < n; ++i, ++bit)
          if (black) src[bit / 8] |= static_cast<std::uint8_t>(0x80 >> (bit % 8));
        black = !black;
      }
      const auto [n, out] = Encode(src);
      std::vector<bool> expected;
      for (std::size_t i = 0; i < 8 * size; ++i) expected.push_back((src[i / 8] >> (7 - i % 8)) & 1);
      if (n == 0) {
        ++refused;
        continue;  // longer than the source
      }
      ++coded;
      EXPECT_LE(static_cast<std::size_t>(n), size);
      std::vector<bool> bits = Decode(out);
      EXPECT_EQ(bits, expected) << "mean run " << meanRun << " size " << size;
    }
  }
  EXPECT_GT(coded, 50);
  EXPECT_GT(refused, 10);
}

// The encoder's rules applied one bit at a time: runs counted bit by bit,
// codes appended bit by bit, the result refused when longer than the source.
Bytes ReferenceEncode(const Bytes& src, std::size_t nbits) {
  std::vector<bool> out;
  auto put = [&](const MhCode& c) {
    for (int i = static_cast<int>(c.length) - 1; i >= 0; --i) out.push_back((c.code >> i) & 1);
  };
  auto bit = [&](std::size_t i) { return ((src[i / 8] >> (7 - i % 8)) & 1) != 0; };
  std::size_t pos = 0;
  int colour = 0;
  if (bit(0)) {
    put(theWhiteTerminatingCode[0]);
    colour = 1;
  }
  while (pos < nbits) {
    std::size_t n = 0;
    while (pos < nbits && bit(pos) == (colour == 1)) ++pos, ++n;
    while (n > 2560) {
      put(theOverMakeupCode[12]);
      put(theTerminatingCode[colour][0]);
      put(theTerminatingCode[colour ^ 1][0]);
      n -= 2560;
    }
    if (n >= 1792) {
      const std::size_t i = (n - 1792) / 64;
      put(theOverMakeupCode[i]);
      n -= static_cast<std::size_t>(theOverMakeupCompairLength[i]);
    } else if (n >= 64) {
      const std::size_t i = (n - 64) / 64;
      put(theMakeupCode[colour][i]);
      n -= static_cast<std::size_t>(theMakeupCompairLength[i]);
    }
    put(theTerminatingCode[colour][n]);
    colour ^= 1;
  }
  put(theEndOfLineCode);
  put(theEndOfLineCode);
  Bytes code((out.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < out.size(); ++i)
    if (out[i]) code[i / 8] |= static_cast<std::uint8_t>(0x80 >> (i % 8));
  if (code.size() > nbits / 8) code.clear();
  return code;
}

// The word-at-a-time encoder gives exactly the reference's bytes: every run
// length from 1 to 2700 of both colours at every bit alignment modulo 64, and
// random sources of odd sizes and bit counts.
TEST(ModifiedHuffman, SameBytesAsBitByBitReference) {
  std::mt19937 rng(7362);
  auto check = [&](const Bytes& src, std::size_t nbits) {
    Bytes dst(src.size() + kMHDestinationSlack, 0xA5);
    const int n = xMHConvert(src.data(), dst.data(), static_cast<int>(nbits));
    dst.resize(n > 0 ? n : 0);
    return dst == ReferenceEncode(src, nbits);
  };
  auto append = [](Bytes& src, std::size_t& nbits, std::size_t run, bool black) {
    for (std::size_t i = 0; i < run; ++i, ++nbits) {
      if (nbits % 8 == 0) src.push_back(0);
      if (black) src.back() |= static_cast<std::uint8_t>(0x80 >> (nbits % 8));
    }
  };
  for (std::size_t run = 1; run <= 2700; ++run) {
    for (int firstBlack = 0; firstBlack < 2; ++firstBlack) {
      Bytes src;
      std::size_t nbits = 0;
      // A prefix of short runs shifts the long runs through every alignment.
      bool black = firstBlack != 0;
      for (std::size_t k = 0; k < (run * 7 + static_cast<std::size_t>(firstBlack) * 29) % 64; ++k) {
        append(src, nbits, 1, black);
        black = !black;
      }
      append(src, nbits, run, black);
      append(src, nbits, run, !black);
      append(src, nbits, 3, black);
      append(src, nbits, (8 - nbits % 8) % 8, !black);
      ASSERT_TRUE(check(src, nbits)) << "run " << run << " first black " << firstBlack;
    }
  }
  for (double meanRun : {1.5, 4.0, 30.0, 900.0, 6000.0}) {
    std::geometric_distribution<int> run(1.0 / meanRun);
    for (int round = 0; round < 40; ++round) {
      Bytes src;
      std::size_t nbits = 0;
      const std::size_t target = 1 + rng() % 30000;
      bool black = rng() & 1;
      while (nbits < target) {
        append(src, nbits, std::min<std::size_t>(1 + run(rng), target - nbits), black);
        black = !black;
      }
      // Whole bytes, and bit counts that end inside the last byte.
      const std::size_t whole = src.size() * 8;
      ASSERT_TRUE(check(src, whole)) << "mean " << meanRun << " round " << round;
      ASSERT_TRUE(check(src, whole - rng() % 8)) << "mean " << meanRun << " round " << round;
    }
  }
}

TEST(ModifiedHuffman, ExactlyTheSourceSizeIsKeptOneMoreIsRefused) {
  // 0xF0 repeated: one leading white-0 code, then black 4 (011) and white 4
  // (1011) per byte: 8 + 7 n + 24 bits. n = 32: 256 bits = 32 bytes exactly.
  const auto [exact, code] = Encode(Bytes(32, 0xF0));
  EXPECT_EQ(exact, 32);
  EXPECT_EQ(Decode(code).size(), 256u);
  // n = 31: 249 bits, 32 bytes for a source of 31.
  EXPECT_EQ(Encode(Bytes(31, 0xF0)).first, 0);
}

// Alternating bits cost about 4.5 code bits each: after a quarter of the
// source the code has nearly reached the source size, and then one very long
// white run follows. Coding must stop within its room (source size + 8) even
// though that run alone would write far past it.
TEST(ModifiedHuffman, NeverWritesPastItsRoom) {
  for (std::size_t size : {20000u, 60000u}) {
    // 4.5 code bytes a dense byte: start the long run just short of the limit.
    for (std::size_t dense = size * 2 / 9 - 150; dense <= size * 2 / 9 + 3; dense += 7) {
      Bytes src(size, 0);
      std::fill(src.begin(), src.begin() + dense, 0x55);
      Bytes dst(size + kMHDestinationSlack + 64, 0xA5);
      const int n = xMHConvert(src.data(), dst.data(), static_cast<int>(8 * size));
      EXPECT_LE(static_cast<std::size_t>(n), size);
      for (std::size_t i = size + kMHDestinationSlack; i < dst.size(); ++i) {
        ASSERT_EQ(dst[i], 0xA5) << "size " << size << " dense " << dense << " byte " << i;
      }
    }
  }
}

}  // namespace
}  // namespace qz::color
