// Raster-operation kernels against the truth-table rule, on both layouts and
// with channel steps that differ per operand.
#include <array>

#include "render_test_util.h"

namespace qz::orvex {
namespace {

using testing::RopTruth;

struct Steps {
  LONG d, s, p;
};

// Every ROP3 code, kernel then post-step, on random bytes: each channel of
// the result must be the code's truth table applied to that channel's P, S, D.
TEST(Rop3, KernelThenPostStepMatchesTruthTableOnBothLayouts) {
  std::mt19937 rng(7);
  for (const Steps st : {Steps{1, 1, 1}, Steps{5, 7, 11}, Steps{11, 1, 5}}) {
    for (int code = 0; code < 256; ++code) {
      for (ULONG colour : {1u, 0u}) {
        Rop3Kernel kernel;
        PostStep post;
        SelectRop3(static_cast<BYTE>(code), colour, &kernel, &post);
        for (int trial = 0; trial < 8; ++trial) {
          std::array<BYTE, 40> d{}, s{}, p{};
          for (auto* a : {&d, &s, &p})
            for (BYTE& b : *a) b = static_cast<BYTE>(rng());
          // The classic triple: every code reproduces itself.
          if (trial == 0)
            for (int c = 0; c < 3; ++c) d[c * st.d] = 0xAA, s[c * st.s] = 0xCC, p[c * st.p] = 0xF0;
          const std::array<BYTE, 40> before = d;
          kernel(d.data(), st.d, s.data(), st.s, p.data(), st.p);
          post(d.data(), st.d);
          const int channels = colour == 1 ? 3 : 1;
          for (int c = 0; c < channels; ++c) {
            const BYTE want = RopTruth(static_cast<BYTE>(code), p[c * st.p], s[c * st.s], before[c * st.d]);
            ASSERT_EQ(d[c * st.d], want) << "code " << code << " colour " << colour << " channel " << c;
            if (trial == 0) {
            ASSERT_EQ(d[c * st.d], code);
          }
          }
          // Nothing but the channels is touched.
          for (std::size_t i = 0; i < d.size(); ++i) {
            bool channel = false;
            for (int c = 0; c < channels; ++c) channel |= i == static_cast<std::size_t>(c * st.d);
            if (!channel) {
            ASSERT_EQ(d[i], before[i]) << "code " << code << " byte " << i;
          }
          }
        }
      }
    }
  }
}

// Whether a code's result depends on the source (or the pattern): some row of
// its truth table changes when only that operand's bit changes. The classic
// bytes P = F0, S = CC, D = AA hold all eight rows, one per bit.
bool DependsOnSource(BYTE code) { return RopTruth(code, 0xF0, 0xCC, 0xAA) != RopTruth(code, 0xF0, 0x33, 0xAA); }
bool DependsOnPattern(BYTE code) { return RopTruth(code, 0xF0, 0xCC, 0xAA) != RopTruth(code, 0x0F, 0xCC, 0xAA); }

// Codes that do not depend on the source or the pattern are called with null
// operands (and a zero step); their kernels must neither read them nor get a
// result other than the truth table's.
TEST(Rop3, KernelsReadNoOperandTheCodeDoesNotUse) {
  for (int code = 0; code < 256; ++code) {
    const BYTE c = static_cast<BYTE>(code);
    const bool usesS = DependsOnSource(c), usesP = DependsOnPattern(c);
    for (ULONG colour : {1u, 0u}) {
      Rop3Kernel kernel;
      PostStep post;
      SelectRop3(c, colour, &kernel, &post);
      BYTE d[3] = {0x12, 0x34, 0x56}, s[3] = {0x0F, 0x3C, 0xA5}, p[3] = {0x96, 0x5A, 0xC3};
      const BYTE before[3] = {d[0], d[1], d[2]};
      kernel(d, 1, usesS ? s : nullptr, usesS ? 1 : 0, usesP ? p : nullptr, usesP ? 1 : 0);
      post(d, 1);
      for (int ch = 0; ch < (colour == 1 ? 3 : 1); ++ch)
        ASSERT_EQ(d[ch], RopTruth(c, usesP ? p[ch] : 0, usesS ? s[ch] : 0, before[ch]))
            << "code " << code << " colour " << colour << " channel " << ch;
    }
  }
}

// The table's operand flags (which QueryROP4 reports and the blit loops rely
// on to skip an operand) follow from the truth table of each code. Which codes
// compute their complement is the kernels' own affair: the first test checks
// kernel and post-step together.
TEST(Rop3, TableFlagsFollowTheTruthTable) {
  for (int code = 0; code < 128; ++code) {
    const Rop3Entry& e = Rop3Table[code];
    const BYTE c = static_cast<BYTE>(code);
    EXPECT_EQ(e.code, code);
    EXPECT_EQ(e.flags >> 4, e.flags & 0x0F) << code;
    EXPECT_EQ((e.flags & kRopUsesSource) != 0, DependsOnSource(c)) << code;
    EXPECT_EQ((e.flags & kRopUsesPattern) != 0, DependsOnPattern(c)) << code;
  }
  EXPECT_EQ(Rop3Table[0x55].colour, Rop3Table[0x55].grey);
}

TEST(Rop3, PostStepsTouchExactlyTheirBytes) {
  BYTE b[16] = {};
  InvertColor24BPP(b, 5);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(b[i], (i == 0 || i == 5 || i == 10) ? 0xFF : 0) << i;
  BYTE g[4] = {};
  InvertGray8BPP(g, 5);
  EXPECT_EQ(g[0], 0xFF);
  EXPECT_EQ(g[1] | g[2] | g[3], 0);
}

TEST(Rop4, QueryAndMixConversion) {
  struct Case {
    ULONG rop4;
    BYTE flags;
  };
  for (const Case c : {Case{0xCCCC, 1}, Case{0xF0F0, 2}, Case{0xAAAA, 0}, Case{0xB8B8, 3}, Case{0xAACC, 5},
                       Case{0x0000, 0}, Case{0x3333, 1}, Case{0x0F0F, 2}, Case{0xF0CC, 7}})
    EXPECT_EQ(QueryROP4(c.rop4), c.flags) << std::hex << c.rop4;
  struct Mix {
    MIX mix;
    ULONG rop4;
  };
  for (const Mix m : {Mix{0x0D0D, 0xF0F0}, Mix{0x0B0B, 0xAAAA}, Mix{0x1010, 0xFFFF}, Mix{0x0107, 0x005A},
                      Mix{0x0F0F, 0xFAFA}, Mix{0x0B0D, 0xAAF0}})
    EXPECT_EQ(MixToRop4(m.mix), m.rop4) << std::hex << m.mix;
}

// Each pen kernel is the ternary code with the pen as pattern; codes outside
// the sixteen binary ones have none.
TEST(Rop2, PenKernelsMatchTheirCodes) {
  int found = 0;
  for (int code = 0; code < 256; ++code) {
    for (ULONG colour : {1u, 0u}) {
      const Rop2Kernel k = QueryRop2Function(static_cast<BYTE>(code), colour);
      const bool binary = !DependsOnSource(static_cast<BYTE>(code));
      if (!binary) {
        EXPECT_EQ(k, nullptr) << code;
        continue;
      }
      ASSERT_NE(k, nullptr) << code;
      ++found;
      for (int d = 0; d < 256; d += 17) {
        for (int p = 0; p < 256; p += 13) {
          BYTE dst[9] = {static_cast<BYTE>(d), 0, 0, static_cast<BYTE>(d ^ 0x5A), 0, 0, static_cast<BYTE>(~d)};
          const BYTE pen[3] = {static_cast<BYTE>(p), static_cast<BYTE>(p + 1), static_cast<BYTE>(p * 3)};
          BYTE before[9];
          std::memcpy(before, dst, 9);
          k(dst, 3, pen, 1);
          const int channels = colour == 1 ? 3 : 1;
          for (int c = 0; c < channels; ++c)
            ASSERT_EQ(dst[3 * c], RopTruth(static_cast<BYTE>(code), pen[c], 0, before[3 * c])) << code;
          if (colour != 1) {
            ASSERT_EQ(dst[3], before[3]);
          }
        }
      }
    }
  }
  EXPECT_EQ(found, 32);
  EXPECT_EQ(QueryRop2Function(0xCC, 1), nullptr);
  Rop2Kernel copy;
  GetCopyPenFunc(&copy, 8);
  EXPECT_EQ(copy, CopyGray8BPP);
  GetCopyPenFunc(&copy, 24);
  EXPECT_EQ(copy, Rop2CopyPen_Color24BPP);
  GetCopyPenFunc(&copy, 32);
  EXPECT_EQ(copy, nullptr);
}

}  // namespace
}  // namespace qz::orvex
