#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "qz/stream/paperinfo.h"
#include "qz/stream/tags.h"

namespace qs = qz::stream;

TEST(StreamFormat, PaperInfoFieldsAtTheirOffsets) {
  qs::PaperInfo p{};
  p.PrintMode = 3;
  p.Orientation = 2;
  p.Scaling = 10000;
  p.Resolution = 600;
  p.PaperWidth = 2100;
  p.PrintableHeightPixels = 6814;
  p.BandHeightPixels = 0x01020304;
  std::array<std::uint8_t, qs::kPaperInfoSize> b{};
  qs::WritePaperInfo(p, b);
  EXPECT_EQ(b[2], 3);
  EXPECT_EQ(b[12], 2);
  EXPECT_EQ(b[14] | b[15] << 8, 10000);
  EXPECT_EQ(b[16] | b[17] << 8, 600);
  EXPECT_EQ(b[20] | b[21] << 8, 2100);
  EXPECT_EQ(b[88] | b[89] << 8, 6814);
  EXPECT_EQ(b[96], 4);
  EXPECT_EQ(b[99], 1);
  qs::PaperInfo back{};
  qs::ReadPaperInfo(b, back);
  std::array<std::uint8_t, qs::kPaperInfoSize> again{};
  qs::WritePaperInfo(back, again);
  EXPECT_EQ(b, again);
}

TEST(StreamFormat, TagsMatchOnlyWholeTenByteWrites) {
  auto bytes = [](const char* s, std::size_t n) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s), n);
  };
  EXPECT_EQ(qs::MatchTag(bytes("SATRTDOC**", 10)), qs::kRecStartDoc);
  EXPECT_EQ(qs::MatchTag(bytes("IMAGESIZE*", 10)), qs::kRecImageSize);
  EXPECT_EQ(qs::MatchTag(bytes("SATRTDOC**x", 11)), 0);
  EXPECT_EQ(qs::MatchTag(bytes("STARTDOC**", 10)), 0);
  EXPECT_STREQ(qs::TagOf(qs::kRecPaperInfo), "PAPERINFO*");
  EXPECT_EQ(qs::TagOf(99), nullptr);
  int n = 0;
  for (const qs::UmpdCommand* c = qs::lpUmpdCommandList; c->Tag; ++c) {
    EXPECT_EQ(std::strlen(c->Tag), qs::kTagSize);
    ++n;
  }
  EXPECT_EQ(n, 20);
}
