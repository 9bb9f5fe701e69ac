// Round trips through the coders of color/: what they code must decode back to
// exactly the bits they were given, to the colours and indices they chose, and
// to colours the block rules allow for the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <random>
#include <vector>

#include "qz/color/block_coders.h"
#include "qz/color/correction_grid.h"
#include "qz/color/halftone.h"
#include "qz/color/mh.h"
#include "qz/decoder/blocks.h"
#include "qz/decoder/job.h"
#include "qz/decoder/mh.h"
#include "test_support.h"

namespace qz::decoder {
namespace {

using testing::JobBuilder;

// ---------------------------------------------------------------------------
// Modified Huffman

// Bits given as alternating run lengths, starting with white; the total is a multiple of 8.
std::vector<std::uint8_t> FromRuns(const std::vector<int>& runs, bool first_black = false) {
  std::vector<std::uint8_t> out;
  std::size_t n = 0;
  bool black = first_black;
  for (const int run : runs) {
    for (int i = 0; i < run; ++i, ++n) {
      if (n % 8 == 0) out.push_back(0);
      if (black) out.back() |= static_cast<std::uint8_t>(0x80u >> (n % 8));
    }
    black = !black;
  }
  return out;
}

// Codes `src` with the encoder; when it pays, the decoder must give back every bit.
bool RoundTrips(const std::vector<std::uint8_t>& src) {
  std::vector<std::uint8_t> coded(src.size() + color::kMHDestinationSlack);
  const int n = color::xMHConvert(src.data(), coded.data(), static_cast<int>(src.size() * 8));
  if (n == 0) return false;
  coded.resize(static_cast<std::size_t>(n));
  std::vector<std::uint8_t> back(src.size());
  const MhStatus status = DecodeModifiedHuffman(coded, back);
  EXPECT_TRUE(status.ok) << status.error.message << " at bit " << status.error.bit;
  EXPECT_EQ(back, src);
  return true;
}

TEST(RoundTrip, EveryCodedBitStringDecodesExactly) {
  const std::vector<std::vector<int>> edges = {
      {2560, 8},        {2561, 7}, {1791, 1}, {1792, 8}, {5120, 8}, {5121, 7},
      {0, 8000},        {0, 2560, 2560}, {63, 1, 64, 64}, {12000, 4}, {8, 7672},
  };
  for (const auto& runs : edges) {
    SCOPED_TRACE(::testing::PrintToString(runs));
    EXPECT_TRUE(RoundTrips(FromRuns(runs)));
  }

  std::mt19937 rng(7362);
  int coded = 0;
  for (int i = 0; i < 400; ++i) {
    // Runs mostly short, now and then very long, so that most strings compress.
    std::vector<int> runs;
    int total = 0;
    const int target = 8 * static_cast<int>(rng() % 2000 + 1);
    while (total < target) {
      const unsigned kind = rng() % 10;
      int run = kind < 6 ? static_cast<int>(rng() % 64) : kind < 9 ? static_cast<int>(rng() % 2000) : static_cast<int>(rng() % 9000);
      run = std::min(run, target - total);
      runs.push_back(run);
      total += run;
    }
    SCOPED_TRACE("string " + std::to_string(i));
    if (RoundTrips(FromRuns(runs, rng() % 2 == 0))) ++coded;
  }
  EXPECT_GT(coded, 200);
}

// ---------------------------------------------------------------------------
// Colour blocks

using ColourCoder = int (*)(int, std::uint8_t*, std::uint8_t*, std::uint8_t*, int, int, int, std::uint8_t*,
                            unsigned, unsigned, int, int*, const std::uint8_t*);

struct CoderInfo {
  const char* name;
  ColourCoder coder;
  BlockFormat format;
};
const CoderInfo kCoders[] = {
    {"xbicolquick", color::xbicolquick, BlockFormat::kTwoColour4x4},
    {"xbicolfine", color::xbicolfine, BlockFormat::kFourColour4x4},
    {"xbicolfine2", color::xbicolfine2, BlockFormat::kFourColour8x8},
};

// A colour band as the post-processor holds it: blue, green, red; rows padded to 4 bytes.
struct Band {
  int width = 0, height = 0;
  std::size_t stride = 0;
  std::vector<std::uint8_t> bgr;
  Band(int w, int h) : width(w), height(h), stride((3 * static_cast<std::size_t>(w) + 3) / 4 * 4) {
    bgr.assign(stride * static_cast<std::size_t>(h), 0xFF);
  }
  void Set(int x, int y, Rgb c) {
    std::uint8_t* p = &bgr[static_cast<std::size_t>(y) * stride + 3 * static_cast<std::size_t>(x)];
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
  }
  Rgb Get(int x, int y) const {
    const std::uint8_t* p = &bgr[static_cast<std::size_t>(y) * stride + 3 * static_cast<std::size_t>(x)];
    return Rgb{p[2], p[1], p[0]};
  }
};

// What the coder sent: one entry per block row, empty when the row was white.
struct Coded {
  std::size_t row_bytes = 0;
  int lines_per_row = 0;
  std::vector<std::optional<std::vector<std::uint8_t>>> rows;
  std::uint8_t flags = 0xFF;
};

int PadBlocks(int width, int block) { return ((width + 31) / 32 * 32 - width) / block; }

Coded CodeColour(const CoderInfo& info, Band band, int mode = 0, const std::uint8_t* grid = nullptr) {
  const BlockShape shape = ShapeOf(info.format);
  const int pad = PadBlocks(band.width, shape.size);
  const int blocks = (band.width + shape.size - 1) / shape.size;
  Coded coded;
  coded.row_bytes = static_cast<std::size_t>(blocks + pad) * static_cast<std::size_t>(shape.bytes);
  coded.lines_per_row = shape.size;
  std::vector<std::uint8_t> out(color::kCoderOutputLimit);
  std::vector<std::uint8_t> map(static_cast<std::size_t>(band.height) + 2);
  int line = 0;
  for (int calls = 0; line < band.height && calls < 1000; ++calls) {
    const int rows = info.coder(pad, map.data(), &coded.flags, band.bgr.data(), 0, 0, mode, out.data(),
                                static_cast<unsigned>(band.bgr.size()), static_cast<unsigned>(band.stride),
                                band.width, &line, grid);
    for (int r = 0; r < rows; ++r) {
      EXPECT_NE(map[static_cast<std::size_t>(r)], 0xFF) << "map ends before row " << r;
      if (map[static_cast<std::size_t>(r)] != 0) {
        coded.rows.emplace_back();
      } else {
        const auto* slot = out.data() + static_cast<std::size_t>(r) * coded.row_bytes;
        coded.rows.emplace_back(std::vector<std::uint8_t>(slot, slot + coded.row_bytes));
      }
    }
    EXPECT_EQ(map[static_cast<std::size_t>(rows)], 0xFF);
  }
  EXPECT_EQ(line, band.height);
  return coded;
}

PlaneUse FlagPlanes(std::uint8_t flags) {
  return PlaneUse{(flags & 8) == 0, (flags & 4) == 0, (flags & 2) == 0, (flags & 1) == 0};
}

// Colours spaced at least 2 apart in every channel, none of them black or white.
const Rgb kPalette[] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {255, 255, 60}, {250, 128, 2},
                        {90, 90, 90},  {2, 250, 252}, {180, 2, 180}, {128, 64, 32},  {253, 253, 253}};
constexpr Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0};

// A band whose blocks of `size` pixels are of one of several kinds: white, one
// colour, two colours, black + white + a colour, or noise. Block row 1 is white.
Band MakeBand(int width, int height, int size, std::mt19937& rng, std::vector<int>* kinds) {
  Band band(width, height);
  const int bx_count = width / size, by_count = height / size;
  for (int by = 0; by < by_count; ++by) {
    for (int bx = 0; bx < bx_count; ++bx) {
      const int kind = by == 1 ? 0 : static_cast<int>(rng() % 5);
      if (kinds != nullptr) kinds->push_back(kind);
      const Rgb a = kPalette[rng() % std::size(kPalette)];
      Rgb b = kPalette[rng() % std::size(kPalette)];
      const Rgb extras[] = {kWhite, kBlack};
      if (rng() % 3 == 0) b = extras[rng() % 2];
      for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
          Rgb c = kWhite;
          const unsigned pick = rng() % 3;
          switch (kind) {
            case 1: c = a; break;
            case 2: c = pick == 0 ? b : a; break;
            case 3: c = pick == 0 ? kBlack : pick == 1 ? kWhite : a; break;
            case 4: {
              const unsigned k = rng() % 8;
              c = k == 0 ? kBlack
                  : k == 1 ? kWhite
                           : Rgb{static_cast<std::uint8_t>(2 + rng() % 252), static_cast<std::uint8_t>(2 + rng() % 252),
                                 static_cast<std::uint8_t>(2 + rng() % 252)};
              break;
            }
            default: break;
          }
          band.Set(bx * size + x, by * size + y, c);
        }
      }
    }
  }
  return band;
}

TEST(RoundTrip, ColourBlocksDecodeToWhatTheRulesAllow) {
  std::mt19937 rng(62);
  for (const CoderInfo& info : kCoders) {
    SCOPED_TRACE(info.name);
    const int size = ShapeOf(info.format).size;
    const bool four = info.format != BlockFormat::kTwoColour4x4;
    // 40 pixels wide: the block rows get pad blocks up to 64 pixels.
    std::vector<int> kinds;
    const Band band = MakeBand(40, 48, size, rng, &kinds);
    const Coded coded = CodeColour(info, band);
    ASSERT_EQ(coded.rows.size(), static_cast<std::size_t>(48 / size));

    PlaneUse seen;
    const int bx_count = 40 / size;
    for (std::size_t r = 0; r < coded.rows.size(); ++r) {
      const int y0 = static_cast<int>(r) * size;
      if (!coded.rows[r]) {
        for (int y = y0; y < y0 + size; ++y) {
          for (int x = 0; x < 40; ++x) ASSERT_EQ(band.Get(x, y), kWhite) << "row reported white";
        }
        continue;
      }
      const BandResult decoded = DecodeBand(info.format, *coded.rows[r], coded.row_bytes, 1);
      ASSERT_TRUE(decoded.ok) << decoded.error;
      ASSERT_EQ(decoded.image.width, 64);
      seen.black |= decoded.image.planes.black;
      seen.cyan |= decoded.image.planes.cyan;
      seen.magenta |= decoded.image.planes.magenta;
      seen.yellow |= decoded.image.planes.yellow;
      for (int x = 40; x < 64; ++x) {
        for (int y = 0; y < size; ++y) ASSERT_EQ(decoded.image.Pixel(x, y), kWhite) << "pad block";
      }
      for (int bx = 0; bx < bx_count; ++bx) {
        const int kind = kinds[r * static_cast<std::size_t>(bx_count) + static_cast<std::size_t>(bx)];
        // The block's input: its colours, and the per-channel range of all its
        // pixels and of those that are neither black nor white.
        std::vector<Rgb> distinct;
        Rgb lo{255, 255, 255}, hi{0, 0, 0}, olo{255, 255, 255}, ohi{0, 0, 0};
        bool has_black = false;
        for (int y = 0; y < size; ++y) {
          for (int x = 0; x < size; ++x) {
            const Rgb c = band.Get(bx * size + x, y0 + y);
            if (std::find(distinct.begin(), distinct.end(), c) == distinct.end()) distinct.push_back(c);
            auto widen = [&](Rgb& l, Rgb& h) {
              l = Rgb{std::min(l.r, c.r), std::min(l.g, c.g), std::min(l.b, c.b)};
              h = Rgb{std::max(h.r, c.r), std::max(h.g, c.g), std::max(h.b, c.b)};
            };
            widen(lo, hi);
            if (c != kWhite && c != kBlack) widen(olo, ohi);
            has_black |= c == kBlack;
          }
        }
        const bool exact = distinct.size() <= 2 ||
                           (four && kind == 3 && distinct.size() == 3 &&
                            std::count(distinct.begin(), distinct.end(), kWhite) == 1 &&
                            std::count(distinct.begin(), distinct.end(), kBlack) == 1);
        for (int y = 0; y < size; ++y) {
          for (int x = 0; x < size; ++x) {
            const Rgb in = band.Get(bx * size + x, y0 + y);
            const Rgb out = decoded.image.Pixel(bx * size + x, y);
            SCOPED_TRACE("block " + std::to_string(bx) + "," + std::to_string(r) + " kind " + std::to_string(kind) +
                         " pixel " + std::to_string(x) + "," + std::to_string(y));
            if (exact) {
              ASSERT_EQ(out, in);
              continue;
            }
            // Every colour is a mean of block pixels, or black or white where the block has them.
            ASSERT_TRUE(out.r >= lo.r && out.r <= hi.r && out.g >= lo.g && out.g <= hi.g && out.b >= lo.b &&
                        out.b <= hi.b);
            if (!four) continue;
            // Four colours: black and white pixels keep their colour; the others take a
            // mean of other pixels, or black when the block has black.
            if (in == kBlack || in == kWhite) {
              ASSERT_EQ(out, in);
            } else if (!(has_black && out == kBlack)) {
              ASSERT_TRUE(out.r >= olo.r && out.r <= ohi.r && out.g >= olo.g && out.g <= ohi.g &&
                          out.b >= olo.b && out.b <= ohi.b);
            }
          }
        }
      }
    }
    // No plane that the decoded pixels need may be missing from the coder's flags.
    EXPECT_TRUE(seen.Within(FlagPlanes(coded.flags)));
  }
}

TEST(RoundTrip, PlaneFlagsMatchTheDecodedColours) {
  // Bands of single-colour and two-colour blocks only: the coder's flags name
  // exactly the planes its colours need.
  const std::vector<std::vector<Rgb>> cases = {
      {kWhite},
      {kBlack},
      {{255, 255, 60}},
      {{255, 255, 60}, kBlack},
      {{2, 250, 252}, kWhite},
      {{200, 40, 40}, {253, 253, 253}},
  };
  for (const CoderInfo& info : kCoders) {
    for (const auto& colours : cases) {
      SCOPED_TRACE(std::string(info.name) + " with " + std::to_string(colours.size()) + " colours, first " +
                   std::to_string(colours[0].r) + "," + std::to_string(colours[0].g) + "," +
                   std::to_string(colours[0].b));
      Band band(32, 16);
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 32; ++x) band.Set(x, y, colours[static_cast<std::size_t>(x + y) % colours.size()]);
      }
      const Coded coded = CodeColour(info, band);
      PlaneUse seen;
      for (std::size_t r = 0; r < coded.rows.size(); ++r) {
        if (!coded.rows[r]) continue;
        const BandResult decoded = DecodeBand(info.format, *coded.rows[r], coded.row_bytes, 1);
        ASSERT_TRUE(decoded.ok);
        for (int y = 0; y < decoded.image.height; ++y) {
          for (int x = 0; x < 32; ++x) {
            const int page_y = static_cast<int>(r) * coded.lines_per_row + y;
            ASSERT_EQ(decoded.image.Pixel(x, y), colours[static_cast<std::size_t>(x + page_y) % colours.size()]);
          }
        }
        seen.black |= decoded.image.planes.black;
        seen.cyan |= decoded.image.planes.cyan;
        seen.magenta |= decoded.image.planes.magenta;
        seen.yellow |= decoded.image.planes.yellow;
      }
      EXPECT_EQ(seen, FlagPlanes(coded.flags));
    }
  }
}

TEST(RoundTrip, CorrectionChangesColoursNeverIndices) {
  std::mt19937 rng(5);
  for (const CoderInfo& info : kCoders) {
    SCOPED_TRACE(info.name);
    const int size = ShapeOf(info.format).size;
    const Band band = MakeBand(32, 32, size, rng, nullptr);
    const Coded plain = CodeColour(info, band, color::kCorrectNone, nullptr);
    const Coded corrected = CodeColour(info, band, color::kCorrectAllButBlackWhite, color::pho_rdt);
    ASSERT_EQ(plain.rows.size(), corrected.rows.size());
    bool changed = false;
    for (std::size_t r = 0; r < plain.rows.size(); ++r) {
      ASSERT_EQ(plain.rows[r].has_value(), corrected.rows[r].has_value());
      if (!plain.rows[r]) continue;
      const BandResult a = DecodeBand(info.format, *plain.rows[r], plain.row_bytes, 1);
      const BandResult b = DecodeBand(info.format, *corrected.rows[r], corrected.row_bytes, 1);
      ASSERT_TRUE(a.ok && b.ok);
      EXPECT_EQ(a.image.index, b.image.index);
      for (int y = 0; y < a.image.height; ++y) {
        for (int x = 0; x < a.image.width; ++x) {
          const Rgb p = a.image.Pixel(x, y), q = b.image.Pixel(x, y);
          if (p == kWhite || p == kBlack) {
            ASSERT_EQ(q, p) << x << "," << y;
          }
          changed |= p != q;
        }
      }
    }
    EXPECT_TRUE(changed) << "the grid corrected no colour";
  }
}

// ---------------------------------------------------------------------------
// Black plane

TEST(RoundTrip, MonochromeBlocksDecodeToTheBandBits) {
  std::mt19937 rng(8);
  const int width = 40, height = 48;  // 5 blocks, 3 pad blocks up to 64 pixels
  const std::size_t stride = (static_cast<std::size_t>(width + 7) / 8 + 3) / 4 * 4;
  std::vector<std::uint8_t> band(stride * height, 0xFF);
  for (int y = 0; y < height; ++y) {
    if (y / 8 == 2) continue;  // one white stripe
    for (int x = 0; x < width; ++x) {
      if (rng() % 5 == 0) band[static_cast<std::size_t>(y) * stride + x / 8] &= static_cast<std::uint8_t>(~(0x80u >> (x % 8)));
    }
  }
  const std::vector<std::uint8_t> original = band;
  const int pad = PadBlocks(width, 8);
  const std::size_t row_bytes = static_cast<std::size_t>(5 + pad) * 8;
  std::vector<std::uint8_t> out(color::kCoderOutputLimit), map(height + 2);
  int line = 0, stripes_seen = 0;
  for (int calls = 0; line < height && calls < 100; ++calls) {
    const int first = line / 8;
    const int stripes = color::xmonoblk(pad, map.data(), band.data(), out.data(), static_cast<unsigned>(band.size()),
                                        static_cast<unsigned>(stride), width, &line);
    ASSERT_EQ(map[static_cast<std::size_t>(stripes)], 0xFF);
    for (int s = 0; s < stripes; ++s) {
      const int y0 = (first + s) * 8;
      ++stripes_seen;
      if (map[static_cast<std::size_t>(s)] != 0) {
        for (int y = y0; y < y0 + 8; ++y) {
          for (std::size_t i = 0; i < stride; ++i) ASSERT_EQ(original[static_cast<std::size_t>(y) * stride + i], 0xFF);
        }
        continue;
      }
      const BandResult decoded =
          DecodeBand(BlockFormat::kMono8x8, std::span(out).subspan(static_cast<std::size_t>(s) * row_bytes, row_bytes), row_bytes, 1);
      ASSERT_TRUE(decoded.ok) << decoded.error;
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 64; ++x) {
          const bool black = x < width && !((original[static_cast<std::size_t>(y0 + y) * stride + x / 8] >> (7 - x % 8)) & 1);
          ASSERT_EQ(decoded.image.Black(x, y), black) << x << "," << y0 + y;
        }
      }
    }
  }
  EXPECT_EQ(stripes_seen, height / 8);
}

// ---------------------------------------------------------------------------
// Through the printer language: runs of block rows behind image commands,
// compressed where it pays, read back as a page.

void Send(JobBuilder& job, bool black, int first_line, const Coded& coded) {
  for (std::size_t r = 0; r < coded.rows.size();) {
    if (!coded.rows[r]) {
      ++r;
      continue;
    }
    std::vector<std::uint8_t> data;
    std::size_t j = 0;
    for (; r + j < coded.rows.size() && coded.rows[r + j]; ++j) {
      data.insert(data.end(), coded.rows[r + j]->begin(), coded.rows[r + j]->end());
    }
    std::vector<std::uint8_t> mh(data.size() + color::kMHDestinationSlack);
    const int o = color::xMHConvert(data.data(), mh.data(), static_cast<int>(data.size() * 8));
    const int line = first_line + static_cast<int>(r) * coded.lines_per_row;
    if (o > 0) {
      mh.resize(static_cast<std::size_t>(o));
      job.CodedImage(black, line, coded.row_bytes, static_cast<int>(j), mh);
    } else {
      job.RawImage(black, line, coded.row_bytes, data);
    }
    r += j;
  }
}

TEST(RoundTrip, BandsThroughThePrinterLanguageMakeThePage) {
  // A 64 × 32 page at 300 dpi with four colours a block and a text plane: one band
  // of single- and two-colour blocks from line 8 (so it decodes exactly), and a
  // text plane with a black bar across lines 12-13 and a block of text at the left.
  std::mt19937 rng(11);
  Band colour(64, 24);
  for (int by = 0; by < 6; ++by) {
    for (int bx = 0; bx < 16; ++bx) {
      const Rgb a = kPalette[rng() % std::size(kPalette)], b = by == 3 ? kWhite : kPalette[rng() % std::size(kPalette)];
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) colour.Set(bx * 4 + x, by * 4 + y, by == 2 ? kWhite : (x + y) % 2 ? a : b);
      }
    }
  }
  const std::size_t tstride = 8;
  std::vector<std::uint8_t> text(tstride * 24, 0xFF);
  for (std::size_t i = 4 * tstride; i < 6 * tstride; ++i) text[i] = 0x00;     // lines 12-13 of the page
  for (int y = 16; y < 24; ++y) text[static_cast<std::size_t>(y) * tstride] = 0x0F;  // pixels 0-3 of lines 24-31
  const std::vector<std::uint8_t> text_copy = text;

  Coded text_coded;
  text_coded.row_bytes = 8 * 8;
  text_coded.lines_per_row = 8;
  {
    std::vector<std::uint8_t> out(color::kCoderOutputLimit), map(32);
    int line = 0;
    const int stripes = color::xmonoblk(0, map.data(), text.data(), out.data(), static_cast<unsigned>(text.size()),
                                        static_cast<unsigned>(tstride), 64, &line);
    ASSERT_EQ(stripes, 3);
    for (int s = 0; s < stripes; ++s) {
      if (map[static_cast<std::size_t>(s)] != 0) {
        text_coded.rows.emplace_back();
      } else {
        const auto* slot = out.data() + static_cast<std::size_t>(s) * 64;
        text_coded.rows.emplace_back(std::vector<std::uint8_t>(slot, slot + 64));
      }
    }
  }
  const Coded colour_coded = CodeColour(kCoders[1], colour);

  JobBuilder job;
  job.Start("021", 64, 32);
  Send(job, true, 8, text_coded);
  Send(job, false, 8, colour_coded);
  job.PlaneList("1111").FormFeed().End();
  const JobContents read = ReadJob(job.bytes);
  ASSERT_TRUE(read.ok()) << FormatProblem(read.problems[0]);
  ASSERT_EQ(read.pages.size(), 1u);
  const PageImage& page = read.pages[0];
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) {
      Rgb expected = kWhite;
      if (y >= 8) {
        const bool black = !((text_copy[static_cast<std::size_t>(y - 8) * tstride + x / 8] >> (7 - x % 8)) & 1);
        expected = black ? kBlack : colour.Get(x, y - 8);
      }
      ASSERT_EQ(page.Pixel(x, y), expected) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace qz::decoder
