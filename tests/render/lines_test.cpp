// Lines go back to the graphics engine; on the grey band a solid line colour
// first becomes its grey level. The band here belongs to no device, so the
// graphics engine writes the low byte of the brush colour as the grey pixel,
// which shows the colour the engine was given.
#include "render_test_util.h"

namespace qz::orvex {
namespace {

using testing::Band;

TEST(Lines, SolidLineColourOnEachBand) {
  struct Case {
    bool colour;
    MIX mix;
    ULONG pixel;
  };
  // A red line (0x000000FF, red in the low byte on the RGB grey band) reaches
  // the engine as 0x004C4C4C; on the colour band, and with a mix whose halves
  // differ, the brush goes unchanged.
  for (const Case c : {Case{false, 0x0D0D, 0x4C}, Case{true, 0x0D0D, 0x0000FF}, Case{false, 0x0B0D, 0xFF}}) {
    Band band(c.colour, 20, 5);
    BRUSHOBJ red = testing::SolidBrushObj(0x000000FF);
    ASSERT_TRUE(OxDrvLineTo(band.ctx(), band.device(), nullptr, &red, 0, 2, 20, 2, nullptr, c.mix));
    EXPECT_EQ(band.Get(10, 2), c.pixel) << c.colour << " " << std::hex << c.mix;
    EXPECT_EQ(band.Get(10, 0), c.colour ? 0xFFFFFFu : 0xFFu);
    EXPECT_EQ(red.iSolidColor, 0x000000FFu);  // the caller's brush is left alone
  }
}

TEST(Lines, EntriesThatReturnAtOnce) {
  Band band(false, 8, 8);
  BRUSHOBJ red = testing::SolidBrushObj(0xFF);
  EXPECT_TRUE(OxDrvLineTo(band.ctx(), band.device(), nullptr, nullptr, 0, 0, 8, 8, nullptr, 0x0D0D));
  EXPECT_TRUE(OxDrvStrokePath(band.ctx(), band.device(), nullptr, nullptr, nullptr, &red, nullptr, nullptr, 0x0B0B));
  EXPECT_TRUE(OxDrvStrokePath(band.ctx(), band.device(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0x0D0D));
  EXPECT_FALSE(OxDrvLineTo(nullptr, band.device(), nullptr, &red, 0, 0, 8, 8, nullptr, 0x0D0D));
  EXPECT_FALSE(OxDrvFillPath(nullptr, band.device(), nullptr, nullptr, &red, nullptr, 0x0D0D, FP_ALTERNATEMODE));
  for (BYTE b : band.Bytes()) ASSERT_EQ(b, 0xFF);
  // A pattern brush that cannot be realised fails the line.
  BRUSHOBJ pattern{};
  pattern.iSolidColor = BRUSHOBJ_PATTERN;
  EXPECT_FALSE(OxDrvLineTo(band.ctx(), band.device(), nullptr, &pattern, 0, 0, 8, 8, nullptr, 0x0D0D));
}

}  // namespace
}  // namespace qz::orvex
