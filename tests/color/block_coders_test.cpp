// Colour block coders: the coded bytes of blocks, block rows and chunks, read
// back pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "coder_fixture.h"
#include "qz/color/correction_grid.h"

namespace qz::color {
namespace {

using namespace testing;

const Coder* const kAllCoders[] = {&kQuick, &kFine, &kFine2};

// A band holding exactly one block, its pixels in block order.
Band OneBlock(const Coder& c, const std::vector<std::uint32_t>& pixels) {
  Band band(c.block, c.block);
  for (int i = 0; i < c.block * c.block; ++i) band.Set(i % c.block, i / c.block, pixels[i]);
  return band;
}

std::vector<std::uint32_t> Pixels(std::initializer_list<std::pair<std::uint32_t, int>> runs) {
  std::vector<std::uint32_t> px;
  for (const auto& [colour, count] : runs) px.insert(px.end(), count, colour);
  return px;
}

TEST(BlockCoders, WhiteBandWritesNothingAndKeepsFlags) {
  for (const Coder* c : kAllCoders) {
    SCOPED_TRACE(c->name);
    Band band(64, 32);
    const Coded r = CodeOnce(*c, band, 0, 0, nullptr, 0xFF);
    const int rows = 32 / c->block;
    ASSERT_EQ(r.rows, rows);
    EXPECT_EQ(r.line, 32);
    for (int i = 0; i < rows; ++i) EXPECT_EQ(r.map[i], 1);
    EXPECT_EQ(r.map[rows], 0xFF);
    EXPECT_TRUE(std::all_of(r.out.begin(), r.out.end(), [](std::uint8_t b) { return b == kSentinel; }));
    EXPECT_EQ(r.flags, 0x0F);  // bits 4 to 7 come back 0, the plane bits unchanged
  }
}

TEST(BlockCoders, BlackBlockIsZeroBytesAndClearsOnlyTheBlackFlag) {
  for (const Coder* c : kAllCoders) {
    SCOPED_TRACE(c->name);
    Band band(32, c->block);
    for (int y = 0; y < c->block; ++y)
      for (int x = 0; x < c->block; ++x) band.Set(x + c->block, y, 0);
    const Coded r = CodeOnce(*c, band, 0, 0, nullptr, 0x0F);
    ASSERT_EQ(r.map[0], 0);
    for (unsigned i = 0; i < c->bytes; ++i) EXPECT_EQ(r.out[i], 0xFF);                // block 0 white
    for (unsigned i = c->bytes; i < 2 * c->bytes; ++i) EXPECT_EQ(r.out[i], 0x00);     // block 1 black
    EXPECT_EQ(r.out[2 * c->bytes], 0xFF);
    EXPECT_EQ(r.flags, 0x07);
  }
}

struct RuleCase {
  const char* name;
  std::vector<std::uint32_t> pixels;
  std::vector<std::uint32_t> colours;           // expected colours, slot by slot
  std::map<std::uint32_t, int> slotOf;          // expected slot of each input colour
  std::uint8_t flags;                           // flags after, starting from 0x0F
};

void CheckRuleCases(const Coder& c, const std::vector<RuleCase>& cases) {
  for (const RuleCase& rc : cases) {
    SCOPED_TRACE(rc.name);
    Band band = OneBlock(c, rc.pixels);
    const Coded r = CodeOnce(c, band, 0, 0, nullptr, 0x0F);
    ASSERT_EQ(r.map[0], 0);
    const std::uint8_t* blk = r.out.data();
    for (int s = 0; s < c.colours; ++s) EXPECT_EQ(BlockColour(c, blk, s), rc.colours[s]) << "slot " << s;
    for (int i = 0; i < c.block * c.block; ++i) {
      EXPECT_EQ(BlockIndex(c, blk, i), rc.slotOf.at(rc.pixels[i])) << "pixel " << i;
    }
    EXPECT_EQ(r.flags, rc.flags);
  }
}

TEST(BlockCoders, FourColourRules) {
  const std::uint32_t K = 0;
  const std::vector<RuleCase> cases = {
      {"black and white", Pixels({{K, 8}, {kW, 8}}), {kW, 0, 0, 0}, {{K, 3}, {kW, 0}}, 0x07},
      {"other only, uniform", Pixels({{Rgb(10, 20, 30), 16}}), {Rgb(10, 20, 30), 0, 0, 0},
       {{Rgb(10, 20, 30), 0}}, 0x08},
      {"A: two uniform groups", Pixels({{Rgb(200, 30, 40), 8}, {Rgb(100, 30, 40), 8}}),
       {Rgb(200, 30, 40), 0, 0, Rgb(100, 30, 40)}, {{Rgb(200, 30, 40), 0}, {Rgb(100, 30, 40), 3}}, 0x08},
      // High group 241/240 has range 1: all >= its midpoint, colour 1 empty;
      // low group 11/10 has range 1: 11 > midpoint 10 goes to colour 2.
      {"A: four groups, range-1 halves",
       Pixels({{Rgb(241, 50, 60), 4}, {Rgb(240, 50, 60), 4}, {Rgb(11, 50, 60), 4}, {Rgb(10, 50, 60), 4}}),
       {Rgb(240, 50, 60), 0, Rgb(11, 50, 60), Rgb(10, 50, 60)},
       {{Rgb(241, 50, 60), 0}, {Rgb(240, 50, 60), 0}, {Rgb(11, 50, 60), 2}, {Rgb(10, 50, 60), 3}}, 0x08},
      {"A: four distinct groups",
       Pixels({{Rgb(250, 50, 60), 4}, {Rgb(240, 50, 60), 4}, {Rgb(20, 50, 60), 4}, {Rgb(10, 50, 60), 4}}),
       {Rgb(250, 50, 60), Rgb(240, 50, 60), Rgb(20, 50, 60), Rgb(10, 50, 60)},
       {{Rgb(250, 50, 60), 0}, {Rgb(240, 50, 60), 1}, {Rgb(20, 50, 60), 2}, {Rgb(10, 50, 60), 3}}, 0x08},
      {"black and uniform other", Pixels({{K, 8}, {Rgb(10, 20, 30), 8}}), {Rgb(10, 20, 30), 0, 0, 0},
       {{K, 3}, {Rgb(10, 20, 30), 0}}, 0x00},
      // Minima 0: red is widest (200), split at 100; the low group (black and
      // (60,0,0)) takes red again: 0 -> exact black, else colour 2.
      {"B: black and varied others", Pixels({{K, 4}, {Rgb(200, 100, 0), 6}, {Rgb(60, 0, 0), 6}}),
       {Rgb(200, 100, 0), 0, Rgb(60, 0, 0), 0}, {{K, 3}, {Rgb(200, 100, 0), 0}, {Rgb(60, 0, 0), 2}}, 0x00},
      {"white and uniform other", Pixels({{kW, 8}, {Rgb(255, 20, 255), 8}}), {Rgb(255, 20, 255), kW, kW, kW},
       {{kW, 3}, {Rgb(255, 20, 255), 0}}, 0x0D},
      // Maxima 255: red is widest (tie with green), split at 127.
      {"C: white and varied others", Pixels({{kW, 4}, {Rgb(200, 200, 100), 6}, {Rgb(0, 0, 50), 6}}),
       {kW, Rgb(200, 200, 100), 0, Rgb(0, 0, 50)}, {{kW, 0}, {Rgb(200, 200, 100), 1}, {Rgb(0, 0, 50), 3}}, 0x08},
      {"black, white and uniform other", Pixels({{kW, 6}, {K, 5}, {Rgb(10, 20, 30), 5}}),
       {kW, Rgb(10, 20, 30), 0, 0}, {{kW, 0}, {K, 3}, {Rgb(10, 20, 30), 1}}, 0x00},
      // Dark pixels (black included) have green widest: green 0 -> black.
      {"D: black, white, light and dark",
       Pixels({{kW, 4}, {K, 4}, {Rgb(200, 50, 50), 4}, {Rgb(50, 100, 0), 2}, {Rgb(60, 0, 0), 2}}),
       {kW, Rgb(200, 50, 50), Rgb(50, 100, 0), 0},
       {{kW, 0}, {K, 3}, {Rgb(200, 50, 50), 1}, {Rgb(50, 100, 0), 2}, {Rgb(60, 0, 0), 3}}, 0x00},
  };
  CheckRuleCases(kFine, cases);
}

TEST(BlockCoders, TwoColourRules) {
  const std::uint32_t K = 0;
  const std::uint32_t L = Rgb(200, 50, 50), D = Rgb(50, 100, 0);
  const std::vector<RuleCase> cases = {
      {"black and white", Pixels({{K, 8}, {kW, 8}}), {kW, 0}, {{K, 1}, {kW, 0}}, 0x07},
      {"other only, uniform", Pixels({{Rgb(10, 20, 30), 16}}), {Rgb(10, 20, 30), 0}, {{Rgb(10, 20, 30), 0}}, 0x08},
      {"other only, varies", Pixels({{Rgb(200, 30, 40), 8}, {Rgb(100, 30, 40), 8}}),
       {Rgb(200, 30, 40), Rgb(100, 30, 40)}, {{Rgb(200, 30, 40), 0}, {Rgb(100, 30, 40), 1}}, 0x08},
      {"black and uniform other", Pixels({{K, 4}, {Rgb(10, 20, 30), 12}}), {Rgb(10, 20, 30), 0},
       {{K, 1}, {Rgb(10, 20, 30), 0}}, 0x00},
      // B is the mean of (60,0,0) x 6 and black x 4: not exact black.
      {"black and varied others", Pixels({{K, 4}, {Rgb(200, 100, 0), 6}, {Rgb(60, 0, 0), 6}}),
       {Rgb(200, 100, 0), Rgb(36, 0, 0)}, {{K, 1}, {Rgb(200, 100, 0), 0}, {Rgb(60, 0, 0), 1}}, 0x08},
      {"black and varied others, B only black", Pixels({{K, 4}, {Rgb(200, 0, 0), 6}, {Rgb(150, 0, 0), 6}}),
       {Rgb(175, 0, 0), 0}, {{K, 1}, {Rgb(200, 0, 0), 0}, {Rgb(150, 0, 0), 0}}, 0x00},
      {"white and uniform other", Pixels({{kW, 8}, {Rgb(255, 20, 255), 8}}), {kW, Rgb(255, 20, 255)},
       {{kW, 0}, {Rgb(255, 20, 255), 1}}, 0x0D},
      // Maxima 255: green is widest (255 against red 235), split at 127.
      {"white and varied others", Pixels({{kW, 4}, {Rgb(200, 0, 0), 6}, {Rgb(20, 0, 0), 6}}),
       {kW, Rgb(110, 0, 0)}, {{kW, 0}, {Rgb(200, 0, 0), 1}, {Rgb(20, 0, 0), 1}}, 0x08},
      {"light and dark others", Pixels({{kW, 4}, {L, 4}, {K, 4}, {D, 4}}), {Rgb(227, 152, 152), Rgb(25, 50, 0)},
       {{kW, 0}, {L, 0}, {K, 1}, {D, 1}}, 0x08},
      {"no dark other, L >= 2 and K >= 2", Pixels({{kW, 8}, {L, 4}, {K, 4}}), {Rgb(236, 186, 186), 0},
       {{kW, 0}, {L, 0}, {K, 1}}, 0x00},
      {"no dark other, K >= L", Pixels({{kW, 14}, {L, 1}, {K, 1}}), {kW, 0}, {{kW, 0}, {L, 0}, {K, 1}}, 0x07},
      {"no dark other, a single black", Pixels({{kW, 13}, {L, 2}, {K, 1}}), {kW, L}, {{kW, 0}, {L, 1}, {K, 0}}, 0x08},
      {"no light other, K >= 2 and D >= 2", Pixels({{kW, 8}, {K, 4}, {D, 4}}), {Rgb(186, 203, 170), 0},
       {{kW, 0}, {K, 1}, {D, 0}}, 0x00},
      {"no light other, D > K", Pixels({{kW, 12}, {K, 1}, {D, 3}}), {kW, D}, {{kW, 0}, {K, 0}, {D, 1}}, 0x08},
      {"no light other, otherwise", Pixels({{kW, 13}, {K, 2}, {D, 1}}), {kW, 0}, {{kW, 0}, {K, 1}, {D, 0}}, 0x07},
  };
  CheckRuleCases(kQuick, cases);
}

TEST(BlockCoders, BitLayoutOfIndices) {
  // 8 x 8: black in the right half -> index 3, two bytes a row.
  Band band(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 4; x < 8; ++x) band.Set(x, y, 0);
  Coded r = CodeOnce(kFine2, band);
  for (int row = 0; row < 8; ++row) {
    EXPECT_EQ(r.out[12 + 2 * row], 0x00);
    EXPECT_EQ(r.out[13 + 2 * row], 0xFF);
  }
  // Two colours: pixel 0 and pixel 15 black -> mask 0x80, 0x01.
  Band quick(4, 4);
  quick.Set(0, 0, 0);
  quick.Set(3, 3, 0);
  r = CodeOnce(kQuick, quick);
  EXPECT_EQ(r.out[6], 0x80);
  EXPECT_EQ(r.out[7], 0x01);
}

TEST(BlockCoders, RowMapSlotsAndPadBlocks) {
  // 64 pixels = 16 blocks, 2 pad blocks; rows 0 and 2 have one coloured
  // pixel, row 1 is white.
  Band band(64, 12);
  band.Set(13, 1, Rgb(10, 20, 30));  // block 3 of row 0
  band.Set(62, 9, Rgb(10, 20, 30));  // block 15 of row 2
  const Coded r = CodeOnce(kFine, band, 2);
  const std::size_t S = 16, slot = 18 * S;
  ASSERT_EQ(r.rows, 3);
  EXPECT_EQ((std::vector<std::uint8_t>(r.map.begin(), r.map.begin() + 4)), (std::vector<std::uint8_t>{0, 1, 0, 0xFF}));
  auto all = [&](std::size_t from, std::size_t to, std::uint8_t v) {
    return std::all_of(r.out.begin() + from, r.out.begin() + to, [v](std::uint8_t b) { return b == v; });
  };
  EXPECT_TRUE(all(0, 3 * S, 0xFF));
  EXPECT_EQ(BlockColour(kFine, &r.out[3 * S], 0), Rgb(10, 20, 30));
  EXPECT_TRUE(all(4 * S, slot, 0xFF));                 // blocks 4 to 15 and the pads
  EXPECT_TRUE(all(slot, 2 * slot, kSentinel));         // white row: slot not written
  EXPECT_TRUE(all(2 * slot, 2 * slot + 15 * S, 0xFF));
  EXPECT_EQ(BlockColour(kFine, &r.out[2 * slot + 15 * S], 0), Rgb(10, 20, 30));
  EXPECT_TRUE(all(2 * slot + 16 * S, 3 * slot, 0xFF));
  EXPECT_TRUE(all(3 * slot, r.out.size(), kSentinel));
}

TEST(BlockCoders, ChunkLimits) {
  struct Case {
    const Coder* coder;
    int width, height, pad, rows;
  };
  const Case cases[] = {
      {&kFine2, 4960, 64, 0, 3},   // 600 dpi A4 width: 0x60000 / 14880 = 26 lines
      {&kFine, 2480, 64, 0, 6},    // 300 dpi: 0x30000 / 7440 = 26 lines
      {&kQuick, 2480, 64, 0, 13},  // 0x60000 / 7440 = 52 lines
      {&kFine, 8, 8192, 6, 511},   // narrow band: output cut to what fits below 64 KiB
      {&kQuick, 8, 8192, 6, 1023},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.coder->name) + " width " + std::to_string(c.width));
    Band band(c.width, c.height);
    for (int y = 0; y < c.height; ++y) band.Set(0, y, Rgb(1, 2, 3));
    const Coded r = CodeOnce(*c.coder, band, c.pad);
    EXPECT_EQ(r.rows, c.rows);
    EXPECT_EQ(r.line, c.rows * c.coder->block);
    const std::size_t slot = ((c.width + c.coder->block - 1) / c.coder->block + c.pad) * c.coder->bytes;
    EXPECT_LT(slot * r.rows, kCoderOutputLimit);
    EXPECT_EQ(r.out[slot * r.rows], kSentinel);
  }
}

TEST(BlockCoders, LastRowsBeyondTheBandAreWhiteAndNotRead) {
  // Six lines: the second call has two lines for a four-line block row.
  Band band(8, 6);
  for (int x = 0; x < 8; ++x) band.Set(x, 5, 0);
  Coded first = CodeOnce(kFine, band);
  EXPECT_EQ(first.rows, 1);
  EXPECT_EQ(first.line, 4);
  Coded second = CodeOnce(kFine, band, 0, 0, nullptr, 0xFF, 4);
  EXPECT_EQ(second.rows, 1);
  EXPECT_EQ(second.line, 8);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(DecodedPixel(kFine, second.out.data(), i), i / 4 == 1 ? 0u : kW) << i;
  }
}

TEST(BlockCoders, ArgumentsDescribingNoBandCodeNothing) {
  for (const Coder* c : kAllCoders) {
    SCOPED_TRACE(c->name);
    Band band(16, 8);
    std::vector<std::uint8_t> out(kCoderOutputLimit, kSentinel), map(4, kSentinel);
    std::uint8_t flags = 0x0F;
    int line = 0;
    // Stride shorter than a line of pixels.
    EXPECT_EQ(c->fn(0, map.data(), &flags, band.bytes.data(), 0, 0, 0, out.data(),
                    static_cast<unsigned>(band.bytes.size()), 12, 16, &line, nullptr),
              0);
    EXPECT_EQ(map[0], 0xFF);
    EXPECT_EQ(line, static_cast<int>(band.bytes.size() / 12));
    // Current line past the band.
    line = 8;
    EXPECT_EQ(c->fn(0, map.data(), &flags, band.bytes.data(), 0, 0, 0, out.data(),
                    static_cast<unsigned>(band.bytes.size()), band.stride, 16, &line, nullptr),
              0);
    EXPECT_EQ(line, 8);
    EXPECT_EQ(out[0], kSentinel);
  }
}

// Random blocks of a few colours: every decoded pixel lies within its
// block's channel ranges (two colours may also fall back to white), the band
// is white again, and the flags agree with the colours coded.
TEST(BlockCoders, RandomBlocksDecodeWithinTheirRanges) {
  std::mt19937 rng(7362);
  for (const Coder* c : kAllCoders) {
    SCOPED_TRACE(c->name);
    for (int round = 0; round < 40; ++round) {
      Band band(64, 16);
      const int b = c->block;
      for (int by = 0; by < band.height / b; ++by) {
        for (int bx = 0; bx < band.width / b; ++bx) {
          std::vector<std::uint32_t> palette;
          const int n = 1 + static_cast<int>(rng() % 5);
          for (int k = 0; k < n; ++k) {
            const unsigned pick = rng() % 6;
            palette.push_back(pick == 0 ? 0u : pick == 1 ? kW : (rng() & 0xFFFFFF));
          }
          for (int y = 0; y < b; ++y)
            for (int x = 0; x < b; ++x) band.Set(bx * b + x, by * b + y, palette[rng() % palette.size()]);
        }
      }
      const Band input = band;
      const Coded r = CodeOnce(*c, band, 0, 0, nullptr, 0x0F);
      ASSERT_TRUE(std::all_of(band.bytes.begin(), band.bytes.end(), [](std::uint8_t v) { return v == 0xFF; }));
      const std::size_t slot = (band.width / b) * c->bytes;
      std::uint8_t expectFlags = 0x0F;
      for (int row = 0; row < r.rows; ++row) {
        for (int bx = 0; bx < band.width / b; ++bx) {
          const std::uint8_t* blk = &r.out[row * slot + bx * c->bytes];
          int mn[3] = {255, 255, 255}, mx[3] = {0, 0, 0};
          for (int i = 0; i < b * b; ++i) {
            const std::uint32_t p = input.Get(bx * b + i % b, row * b + i / b);
            for (int ch = 0; ch < 3; ++ch) {
              const int v = (p >> (16 - 8 * ch)) & 0xFF;
              mn[ch] = std::min(mn[ch], v);
              mx[ch] = std::max(mx[ch], v);
            }
          }
          for (int i = 0; i < b * b; ++i) {
            const std::uint32_t in = input.Get(bx * b + i % b, row * b + i / b);
            const std::uint32_t d = DecodedPixel(*c, blk, i);
            if (in == 0 && d == 0) expectFlags &= 0x07;
            if (d != 0 && d != kW) {
              for (int ch = 0; ch < 3; ++ch)
                if (((d >> (16 - 8 * ch)) & 0xFF) != 255) expectFlags &= static_cast<std::uint8_t>(~(4 >> ch));
            }
            if (c->colours == 2 && d == kW) continue;
            for (int ch = 0; ch < 3; ++ch) {
              const int v = (d >> (16 - 8 * ch)) & 0xFF;
              ASSERT_GE(v, mn[ch]) << "block " << row << "," << bx << " pixel " << i;
              ASSERT_LE(v, mx[ch]) << "block " << row << "," << bx << " pixel " << i;
            }
          }
        }
      }
      // Every colour a pixel takes was taken as a mean or uniform colour, so
      // its flags are cleared; the coder may clear more (unused means).
      EXPECT_EQ(r.flags & expectFlags, r.flags);
    }
  }
}

// A block of one colour is coded as that colour followed by zeros. Blocks
// that are one colour but for one channel one lower in a single pixel or in a
// whole column (every line the same) are not: by the rules every pixel takes
// colour 0 and its mean, which is one lower in that channel.
TEST(BlockCoders, NearlyUniformBlocksTakeTheirMean) {
  const std::uint32_t c = Rgb(100, 150, 200);
  for (const Coder* coder : kAllCoders) {
    SCOPED_TRACE(coder->name);
    const int b = coder->block;
    for (int column = 0; column < b; ++column) {
      for (int ch = 0; ch < 3; ++ch) {
        const std::uint32_t lower = c - (1u << (16 - 8 * ch));
        for (bool wholeColumn : {false, true}) {
          Band band(b, b);
          for (int i = 0; i < b * b; ++i) band.Set(i % b, i / b, c);
          for (int y = 0; y < (wholeColumn ? b : 1); ++y) band.Set(column, y, lower);
          const Coded r = CodeOnce(*coder, band);
          std::vector<std::uint8_t> expect(coder->bytes, 0);
          expect[0] = static_cast<std::uint8_t>(lower >> 16);
          expect[1] = static_cast<std::uint8_t>(lower >> 8);
          expect[2] = static_cast<std::uint8_t>(lower);
          ASSERT_EQ(std::vector<std::uint8_t>(r.out.begin(), r.out.begin() + coder->bytes), expect)
              << "column " << column << " channel " << ch << (wholeColumn ? " whole column" : " first line");
        }
      }
    }
    Band uniform(b, b);
    for (int i = 0; i < b * b; ++i) uniform.Set(i % b, i / b, c);
    const Coded r = CodeOnce(*coder, uniform);
    std::vector<std::uint8_t> expect(coder->bytes, 0);
    expect[0] = 100, expect[1] = 150, expect[2] = 200;
    EXPECT_EQ(std::vector<std::uint8_t>(r.out.begin(), r.out.begin() + coder->bytes), expect);
  }
}

// Neighbouring blocks are coded together where both need coding: a band of
// mixed blocks (varying colours, uniform colours, with and without black and
// white pixels, white and black blocks) must code every block, with
// correction, exactly as a band holding that block alone, and leave the
// flags of all those bands together.
TEST(BlockCoders, BlocksCodeAsEachBlockAlone) {
  std::mt19937 rng(2026);
  for (const Coder* c : kAllCoders) {
    SCOPED_TRACE(c->name);
    const int b = c->block;
    for (int round = 0; round < 12; ++round) {
      Band band(20 * b, 2 * b);
      const int blocksX = band.width / b, blocksY = band.height / b;
      for (int by = 0; by < blocksY; ++by) {
        for (int bx = 0; bx < blocksX; ++bx) {
          const unsigned kind = rng() % 8;
          const std::uint32_t base = rng() & 0xFFFFFF;
          for (int i = 0; i < b * b; ++i) {
            std::uint32_t p = kW;
            switch (kind) {
              case 0: p = kW; break;
              case 1: p = 0; break;
              case 2: p = base; break;                       // uniform
              case 3: p = rng() % 7 == 0 ? 0u : base ^ (rng() & 0x0F0F0F); break;
              case 4: p = rng() % 7 == 0 ? kW : base ^ (rng() & 0x1F1F1F); break;
              case 5: p = rng() % 5 == 0 ? (rng() & 1 ? kW : 0u) : rng() & 0xFFFFFF; break;
              default: p = rng() & 0xFFFFFF; break;            // varying colours
            }
            band.Set(bx * b + i % b, by * b + i / b, p);
          }
        }
      }
      const Band input = band;
      const Coded whole = CodeOnce(*c, band, 0, kCorrectAllButBlackWhite, std_rdt);
      ASSERT_EQ(whole.rows, blocksY);
      const std::size_t slot = static_cast<std::size_t>(blocksX) * c->bytes;
      std::uint8_t flags = 0xFF;
      for (int by = 0; by < blocksY; ++by) {
        for (int bx = 0; bx < blocksX; ++bx) {
          Band alone(band.width, band.height);
          for (int i = 0; i < b * b; ++i) {
            const int x = bx * b + i % b, y = by * b + i / b;
            alone.Set(x, y, input.Get(x, y));
          }
          const Coded one = CodeOnce(*c, alone, 0, kCorrectAllButBlackWhite, std_rdt);
          flags &= one.flags;
          const std::size_t at = by * slot + bx * c->bytes;
          if (one.map[by] != 0) {
            // A white block: written as 0xFF when its row has data.
            if (whole.map[by] == 0) {
              for (unsigned k = 0; k < c->bytes; ++k) ASSERT_EQ(whole.out[at + k], 0xFF);
            }
            continue;
          }
          const std::vector<std::uint8_t> expect(one.out.begin() + at, one.out.begin() + at + c->bytes);
          const std::vector<std::uint8_t> got(whole.out.begin() + at, whole.out.begin() + at + c->bytes);
          ASSERT_EQ(got, expect) << "round " << round << " block " << bx << "," << by;
        }
      }
      EXPECT_EQ(whole.flags, flags);
    }
  }
}

// The grid lookup of one colour, written out from the definition.
std::uint32_t GridLookup(const std::uint8_t* grid, std::uint32_t c) {
  const int v[3] = {static_cast<int>(c >> 16 & 255), static_cast<int>(c >> 8 & 255), static_cast<int>(c & 255)};
  int out = 0;
  for (int ch = 0; ch < 3; ++ch) {
    int sum = 0;
    for (int n = 0; n < 8; ++n) {
      int w = 1, idx[3];
      for (int a = 0; a < 3; ++a) {
        const int hi = (n >> (2 - a)) & 1;
        idx[a] = v[a] / 16 + hi;
        w *= hi ? v[a] % 16 : 16 - v[a] % 16;
      }
      sum += w * grid[3 * (289 * idx[0] + 17 * idx[1] + idx[2]) + ch];
    }
    out = out << 8 | (sum >> 12);
  }
  return static_cast<std::uint32_t>(out);
}

bool IsCorner(std::uint32_t c) {
  for (int ch = 0; ch < 3; ++ch) {
    const unsigned v = c >> (8 * ch) & 255;
    if (v != 0 && v != 255) return false;
  }
  return true;
}

TEST(BlockCoders, CorrectionAppliesTheGridToEveryColourSlot) {
  std::mt19937 rng(12);
  std::vector<std::uint8_t> grid(kGridSize);
  for (auto& b : grid) b = static_cast<std::uint8_t>(rng());
  for (const Coder* c : kAllCoders) {
    for (int mode : {1, 5}) {
      SCOPED_TRACE(std::string(c->name) + " mode " + std::to_string(mode));
      Band band(64, 16);
      const std::uint32_t fixed[] = {Rgb(255, 0, 0), Rgb(0, 255, 255), Rgb(255, 255, 0), kW, 0};
      for (int y = 0; y < band.height; ++y)
        for (int x = 0; x < band.width; ++x)
          band.Set(x, y, (rng() % 3 == 0) ? fixed[rng() % 5] : (rng() % 4 == 0 ? Rgb(5, 130, 250) : rng() & 0xFFFFFF));
      Band plainBand = band;
      const Coded plain = CodeOnce(*c, plainBand, 0, 0);
      const Coded corrected = CodeOnce(*c, band, 0, mode, grid.data());
      ASSERT_EQ(plain.rows, corrected.rows);
      const std::size_t slot = (band.width / c->block) * c->bytes;
      for (int row = 0; row < plain.rows; ++row) {
        for (int bx = 0; bx < band.width / c->block; ++bx) {
          const std::uint8_t* a = &plain.out[row * slot + bx * c->bytes];
          const std::uint8_t* b = &corrected.out[row * slot + bx * c->bytes];
          if (std::all_of(a, a + c->bytes, [](std::uint8_t v) { return v == 0; })) continue;  // black block
          for (int s = 0; s < c->colours; ++s) {
            const std::uint32_t in = BlockColour(*c, a, s);
            const bool exempt = mode == 5 ? IsCorner(in) : (in == 0 || in == kW);
            EXPECT_EQ(BlockColour(*c, b, s), exempt ? in : GridLookup(grid.data(), in)) << row << "," << bx;
          }
        }
      }
    }
  }
}

TEST(BlockCoders, CorrectionEdgeCases) {
  // Pure red passes mode 5 and is corrected by mode 1 (standard grid).
  Band band(4, 4);
  for (int i = 0; i < 16; ++i) band.Set(i % 4, i / 4, Rgb(255, 0, 0));
  Band band2 = band;
  EXPECT_EQ(BlockColour(kFine, CodeOnce(kFine, band, 0, 5, std_rdt).out.data(), 0), Rgb(255, 0, 0));
  EXPECT_EQ(BlockColour(kFine, CodeOnce(kFine, band2, 0, 1, ext_rdt).out.data(), 0), Rgb(255, 11, 24));

  // 255 lies between nodes 15 and 16 with weights 1 and 15.
  std::vector<std::uint8_t> grid(kGridSize, 0);
  for (int j = 0; j < 17; ++j)
    for (int k = 0; k < 17; ++k) grid[3 * (289 * 16 + 17 * j + k)] = 160;
  Band edge(4, 4);
  for (int i = 0; i < 16; ++i) edge.Set(i % 4, i / 4, Rgb(255, 32, 32));
  EXPECT_EQ(BlockColour(kQuick, CodeOnce(kQuick, edge, 0, 1, grid.data()).out.data(), 0), Rgb(150, 0, 0));
}

}  // namespace
}  // namespace qz::color
