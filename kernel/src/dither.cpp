// Mixes as raster operations, and the 16 x 16 dither patterns of the one-bit
// print modes.
#include <algorithm>

#include "pdev.h"

namespace qz::km {
namespace {

// Ordered-dither thresholds: a pixel of level k is set (white) when k reaches
// the threshold of its place in the 8 x 8 cell.
constexpr BYTE kThreshold[8][8] = {
    {27, 115, 211, 251, 243, 171, 59, 3},     {47, 107, 203, 195, 187, 179, 67, 39},
    {151, 159, 99, 91, 83, 75, 135, 143},     {239, 167, 55, 19, 11, 127, 223, 231},
    {247, 175, 63, 7, 31, 119, 215, 255},     {191, 183, 71, 35, 43, 111, 207, 199},
    {87, 79, 131, 139, 147, 155, 103, 95},    {15, 123, 219, 227, 235, 163, 51, 23},
};

struct PatternTable {
  BYTE v[256][32];
};

constexpr PatternTable MakePatterns() {
  PatternTable t{};
  for (int k = 0; k < 256; ++k) {
    for (int r = 0; r < 16; ++r) {
      for (int c = 0; c < 16; ++c) {
        if (k >= kThreshold[r % 8][c % 8]) t.v[k][2 * r + c / 8] |= static_cast<BYTE>(0x80 >> (c % 8));
      }
    }
  }
  return t;
}

constexpr PatternTable kPatterns = MakePatterns();
static_assert(kPatterns.v[255][0] == 0xFF && kPatterns.v[0][31] == 0);

}  // namespace

const BYTE Rop2ToRop3[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                             0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};

// Both resolutions use the same patterns.
const BYTE (&DithPattern300)[256][32] = kPatterns.v;
const BYTE (&DithPattern600)[256][32] = kPatterns.v;

ROP4 MixToRop4(MIX mix) {
  return static_cast<ROP4>(Rop2ToRop3[(mix >> 8) & 0xF]) * 256 + Rop2ToRop3[mix & 0xF];
}

ULONG DrvDitherColor(DHPDEV dhpdev, ULONG /*iMode*/, ULONG rgb, ULONG* pul) {
  PDEVDATA pdev = PdevOf(dhpdev);
  if (!bValidatePDEV(pdev) || pul == nullptr) return 0;
  const ULONG red = rgb & 0xFF;
  const ULONG green = (rgb >> 8) & 0xFF;
  const ULONG blue = (rgb >> 16) & 0xFF;
  ULONG y = (3 * red + 6 * green + blue) / 10;
  if (y == 0 || y == 255) return DCR_HALFTONE;
  const CustomColorRecord& color = pdev->Devmode.Private.ColorSetting;
  // Black outside its range still selects one of the table's 21 rows.
  const LONG row = color.DensityAdjust != 0 ? std::clamp<LONG>(color.Black, -10, 10) + 10 : 10;
  y = pdev->GammaTable[static_cast<std::size_t>(row) * 256 + y];
  const USHORT mode = PrintModeOf(pdev);
  const BYTE* pattern = (mode == kModeMonoAlt || mode == kModeGray600) ? DithPattern600[y] : DithPattern300[y];
  auto* cells = reinterpret_cast<BYTE*>(pul);
  for (int i = 0; i < 16; ++i) {
    cells[4 * i] = pattern[2 * i];
    cells[4 * i + 1] = pattern[2 * i + 1];
  }
  return DCR_DRIVER;
}

}  // namespace qz::km
