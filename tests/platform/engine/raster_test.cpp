// The engine's transfers: raster operations against the published truth
// table, masks, pixel formats, overlapping copies, stretching, halftoning,
// and rectangles far outside the surface.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine_test_util.h"
#include "page_objects.h"
#include "qz/host/page.h"

namespace {

using namespace qz::engine;
using qz::engine::testing::SolidBrush;
using qz::engine::testing::TestBitmap;

// A pattern brush of one row of eight pixels, made by the engine.
std::unique_ptr<detail::BrushObj> OneBitRowBrush(BYTE bits) {
  // Bit 7 is the leftmost pixel; a set bit is white and a clear bit black. So 0xF0 gives four
  // white pixels followed by four black ones.
  Image img = Image::Make(8, 1, PixelFormat::k1Indexed);
  img.palette = {RGB(0, 0, 0), RGB(255, 255, 255)};
  img.MutablePixels()[0] = bits;
  return detail::MakeBrushObj(nullptr, qz::engine::Brush::Pattern(img));
}

TEST(EngineRop, EveryTernaryCodeFollowsTheTruthTable) {
  // The result bit is bit 4P + 2S + D of the code. With P = 11110000,
  // S = 11001100 and D = 10101010 (the eight combinations, one per pixel of
  // a one-bit row, or per bit of each channel byte), the result is the code
  // itself.
  for (ULONG format : {BMF_1BPP, BMF_8BPP, BMF_24BPP}) {
    const ULONG bpp = detail::FormatBpp(format);
    // Bit n of the three operands spells the number n, so one eight-bit result covers the whole
    // table. For bit 6, P = 1, S = 1 and D = 0 give index 6, and the result there is bit 6 of the
    // code: 0 for 0xB8, 1 for 0xCC.
    for (int rop3 = 0; rop3 < 256; ++rop3) {
      TestBitmap dst(8, 1, format), src(8, 1, format);
      std::unique_ptr<detail::BrushObj> pattern;
      BRUSHOBJ solid{};
      BRUSHOBJ* pbo = nullptr;
      if (bpp == 1) {
        dst.Row(0)[0] = 0xAA;
        src.Row(0)[0] = 0xCC;
        pattern = OneBitRowBrush(0xF0);
        pbo = &pattern->bo;
      } else {
        // The masks cut the repeated operand bytes to the pixel's size, so each channel byte holds
        // the same eight combinations as the one-bit row.
        const ULONG channels = bpp == 8 ? 0xFF : 0xFFFFFF;
        dst.Fill(0xAAAAAAAA & channels);
        src.Fill(0xCCCCCCCC & channels);
        solid = SolidBrush(0xF0F0F0F0 & channels);
        pbo = &solid;
      }
      RECTL r{0, 0, 8, 1};
      POINTL s{0, 0};
      // Multiplying by 0x101 puts the code in both bytes of the ROP4, 0xCC becoming 0xCCCC. With
      // foreground and background equal the mask has nothing to choose, so none is passed.
      ASSERT_TRUE(EngBitBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, &r, &s, nullptr, pbo, nullptr,
                            static_cast<ROP4>(rop3 * 0x101)));
      if (bpp == 1) {
        ASSERT_EQ(dst.Row(0)[0], rop3) << "one-bit rop " << rop3;
      } else {
        // The fills are uniform, so the bytes of the first pixel are enough: one at 8 bpp, three
        // at 24 bpp.
        for (int i = 0; i < static_cast<int>(bpp / 8); ++i) ASSERT_EQ(dst.Row(0)[i], rop3) << "rop " << rop3;
      }
    }
  }
}

TEST(EngineRop, EveryMixPaintsByTheTruthTable) {
  // Paint with each of the 16 mixes, with a solid colour and with a pattern,
  // on pixels across byte boundaries of every row layout.
  for (ULONG format : {BMF_1BPP, BMF_8BPP, BMF_24BPP}) {
    const ULONG bpp = detail::FormatBpp(format);
    for (ULONG rop2 = R2_BLACK; rop2 <= R2_WHITE; ++rop2) {
      // The expected value comes from the three-operand form of the mix, so one helper, Rop3Apply,
      // serves all sixteen.
      const BYTE rop3 = qz::ddi::Rop3FromRop2(rop2);
      for (bool patterned : {false, true}) {
        TestBitmap dst(21, 2, format);
        const ULONG mask = bpp == 1 ? 1 : bpp == 8 ? 0xFF : 0xFFFFFF;
        for (LONG x = 0; x < 21; ++x) {
          // Rows with periods of two and three put different destination values under the brush.
          // At one bit the constants shrink to their lowest bit, so row 0 reads 1,0,1,0 and row 1
          // reads 0,1,1,0.
          dst.Set(x, 0, (x % 2) ? (0xAAAAAA & mask) : (0x535353 & mask));
          dst.Set(x, 1, (x % 3) ? (0x0F0F0F & mask) : (0xC4C4C4 & mask));
        }
        // EngPaint overwrites its destination, which is also an operand of the mix, so the old
        // pixels must be kept for computing the expectation.
        TestBitmap before(21, 2, format);
        RECTL all{0, 0, 21, 2};
        POINTL zero{0, 0};
        EngCopyBits(before.so(), dst.so(), nullptr, nullptr, &all, &zero);
        std::unique_ptr<detail::BrushObj> pattern;
        BRUSHOBJ solid = SolidBrush(0xF0F0F0 & mask);
        BRUSHOBJ* pbo = &solid;
        if (patterned) {
          pattern = OneBitRowBrush(0x9D);
          pbo = &pattern->bo;
        }
        CLIPOBJ* pco = EngCreateClip();
        pco->iDComplexity = DC_RECT;
        // Columns 2 to 18 start and end inside a byte of a one-bit row and cover the middle byte
        // whole, so both partial and full bytes get painted. The columns outside must keep their
        // old values.
        pco->rclBounds = {2, 0, 19, 2};
        // The low byte is the foreground mix and the high byte the background mix. Giving both the
        // same value makes the result independent of any mask.
        ASSERT_TRUE(EngPaint(dst.so(), pco, pbo, nullptr, (rop2 << 8) | rop2));
        EngDeleteClip(pco);
        for (LONG y = 0; y < 2; ++y) {
          for (LONG x = 0; x < 21; ++x) {
            const ULONG d = before.Get(x, y);
            ULONG p = 0xF0F0F0 & mask;
            // The pattern is anchored at x = 0 of the surface, not at the clip's left edge. 0x9D
            // is 10011101, so the first painted column, x = 2, takes bit 5 and is black, while x =
            // 8 wraps round to bit 7 and is white.
            if (patterned) p = ((0x9D >> (7 - (x % 8))) & 1) ? mask : 0;
            ULONG want = d;
            if (x >= 2 && x < 19) {
              want = 0;
              for (int k = 0; k < 3; ++k) {
                // The code is applied a byte at a time with 0 for the source, since a mix combines
                // just brush and destination.
                want |= ULONG{qz::ddi::Rop3Apply(rop3, static_cast<BYTE>(p >> (8 * k)), 0,
                                                 static_cast<BYTE>(d >> (8 * k)))} << (8 * k);
              }
              // Inverting mixes also set bits above the pixel: at one bit, inverting 1 gives 0xFE
              // in the low byte. Those bits must go before the comparison.
              want &= mask;
            }
            ASSERT_EQ(dst.Get(x, y), want) << "bpp " << bpp << " mix " << rop2 << " pattern " << patterned << " at "
                                           << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(EngineRop, MaskSelectsForegroundAndBackgroundCodes) {
  // The mask is smaller than the target in both directions and ten is no multiple of four, so the
  // last repeat is cut short and row 1 reuses the mask's single row.
  TestBitmap dst(10, 2, BMF_8BPP), src(10, 2, BMF_8BPP), mask(4, 1, BMF_1BPP);
  // 0x11 is neither the source value nor white, so a pixel the transfer skipped would show up.
  dst.Fill(0x11);
  src.Fill(0x77);
  mask.Row(0)[0] = 0x50;  // 0101: the mask repeats every four pixels
  RECTL r{0, 0, 10, 2};
  POINTL s{0, 0}, m{0, 0};
  // low byte: source copy where the mask is set; high byte: white elsewhere
  ASSERT_TRUE(EngBitBlt(dst.so(), src.so(), mask.so(), nullptr, nullptr, &r, &s, &m, nullptr, nullptr, 0xFFCC));
  for (LONG x = 0; x < 10; ++x) {
    // At x = 5 the wrapped position is 1, where the bit is set. Reading on into the byte's unused
    // bits would find 0 and give white instead.
    const bool on = (0x50 >> (7 - (x % 4))) & 1;
    EXPECT_EQ(dst.Get(x, 0), on ? 0x77u : 0xFFu) << x;
    EXPECT_EQ(dst.Get(x, 1), on ? 0x77u : 0xFFu) << x;
  }
}

TEST(EngineBlt, SourceFormatsOntoColourAndOneBit) {
  // One pixel of each source format, translated for a BGR and a two-entry device.
  ULONG mono[2] = {0x000000, 0xFFFFFF};
  detail::Palette bgr;
  bgr.mode = PAL_BGR;
  detail::Palette two;
  two.mode = PAL_INDEXED;
  two.colors.assign(mono, mono + 2);
  struct Case {
    PixelFormat format;
    std::vector<BYTE> bytes;  // pixel 0 and pixel 1 of row 0
    std::vector<COLORREF> palette;
    // Expected values have red in the high byte and blue in the low byte, the reverse of a
    // COLORREF: RGB(255, 0, 0) is 0x0000FF as a COLORREF but 0xFF0000 here.
    ULONG expectBgr0, expectBgr1;
  };
  // Packed pixels are read from the high bits down: 0x40 gives indexes 0 and 1, and 0x10 gives 1
  // and 0. The 16-bit values are little-endian, 0x001F and 0x03E0, and a full five-bit channel
  // must widen to 0xFF.
  const Case cases[] = {
      {PixelFormat::k1Indexed, {0x40}, {RGB(255, 0, 0), RGB(0, 0, 255)}, 0xFF0000, 0x0000FF},
      {PixelFormat::k4Indexed, {0x10}, {RGB(0, 0, 0), RGB(0, 255, 0)}, 0x00FF00, 0x000000},
      {PixelFormat::k8Indexed, {2, 0}, {RGB(0, 0, 0), RGB(0, 0, 0), RGB(1, 2, 3)}, 0x010203, 0x000000},
      {PixelFormat::k8Gray, {0x80, 0xFF}, {}, 0x808080, 0xFFFFFF},
      {PixelFormat::k16Rgb555, {0x1F, 0x00, 0xE0, 0x03}, {}, 0x0000FF, 0x00FF00},
      {PixelFormat::k24Bgr, {1, 2, 3, 4, 5, 6}, {}, 0x030201, 0x060504},
      {PixelFormat::k24Rgb, {1, 2, 3, 4, 5, 6}, {}, 0x010203, 0x040506},
      {PixelFormat::k32Bgrx, {1, 2, 3, 0, 4, 5, 6, 0}, {}, 0x030201, 0x060504},
  };
  for (const Case& c : cases) {
    for (bool bottomUp : {false, true}) {
      Image img = Image::Make(2, 2, c.format);
      img.palette = c.palette;
      img.bottomUp = bottomUp;
      // row 0 is the last row in memory when bottom-up
      std::memcpy(img.MutablePixels() + (bottomUp ? img.stride : 0), c.bytes.data(), c.bytes.size());
      // BitmapFromImage fills in colors, which BuildXlate then needs to interpret the surface's
      // pixel values, so the image must be converted before a translation is built.
      detail::SourceColors colors;
      HSURF h = detail::BitmapFromImage(img, colors);
      ASSERT_NE(h, nullptr);
      SURFOBJ* so = EngLockSurface(h);
      for (const detail::Palette* dstPal : {&bgr, &two}) {
        detail::Xlate x;
        detail::BuildXlate(x, colors, dstPal);
        const bool oneBit = dstPal == &two;
        TestBitmap dst(2, 1, oneBit ? BMF_1BPP : BMF_24BPP);
        RECTL r{0, 0, 2, 1};
        POINTL s{0, 0};
        ASSERT_TRUE(EngCopyBits(dst.so(), so, nullptr, &x.xo, &r, &s));
        for (LONG px = 0; px < 2; ++px) {
          const ULONG want = px == 0 ? c.expectBgr0 : c.expectBgr1;
          if (oneBit) {
            // For the two-entry device the expected colour is decoded and matched to the nearer of
            // black and white, so the copy has to agree with NearestIndex.
            const detail::Rgb rgb = detail::DecodeColor(want, PAL_BGR);
            EXPECT_EQ(dst.Get(px, 0), detail::NearestIndex(rgb, mono, 2)) << static_cast<int>(c.format) << " " << px;
          } else {
            EXPECT_EQ(dst.Get(px, 0), want) << static_cast<int>(c.format) << " " << px << " bottomUp " << bottomUp;
          }
        }
      }
      EngUnlockSurface(so);
      EngDeleteSurface(h);
    }
  }
}

TEST(EngineBlt, TranslatedCopiesOfManyColoursMatchEachPixelsTranslation) {
  // Random colours (far more than the translation remembers), copied from an
  // offset source through a clip of several rectangles onto one-bit and grey
  // targets: every pixel inside the clip is its own translation, every pixel
  // outside keeps its value.
  std::uint32_t seed = 12345;
  // The unsigned product wraps, so a fixed seed repeats the same sequence on each run. Callers
  // shift the value down because the low bits of such a generator have short periods.
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  const LONG w = 97, h = 23;
  // The extra five columns and three rows match the source offset used below, so each target pixel
  // has a source pixel.
  TestBitmap src(w + 5, h + 3, BMF_24BPP);
  // Every third row holds a long run of one grey beyond x = 40, so repeated colours are tested
  // next to constantly changing ones.
  for (LONG y = 0; y < h + 3; ++y)
    for (LONG x = 0; x < w + 5; ++x) src.Set(x, y, (y % 3 == 0 && x > 40) ? 0x808080 : (next() >> 8) & 0xFFFFFF);
  ULONG mono[2] = {0x000000, 0xFFFFFF};
  detail::Palette two;
  two.mode = PAL_INDEXED;
  two.colors.assign(mono, mono + 2);
  detail::Palette bgr;
  bgr.mode = PAL_BGR;
  detail::SourceColors colors;
  colors.palType = PAL_BGR;
  // The rectangles leave gaps, such as columns 30 to 34 and rows 10 and 11, and mostly start off
  // byte boundaries. The last one runs past the target's right and bottom edges and must be cut to
  // the surface.
  const RECTL parts[] = {{0, 0, 30, 10}, {35, 2, w, 9}, {3, 12, 60, h}, {70, 15, w + 20, h + 9}};
  detail::Clip clip;
  detail::SetClipRegion(clip, detail::RegionFromRects(parts));
  for (const ULONG format : {ULONG{BMF_1BPP}, ULONG{BMF_8BPP}}) {
    detail::Xlate x;
    detail::BuildXlate(x, colors, format == BMF_1BPP ? &two : &bgr);
    TestBitmap dst(w, h, format);
    dst.Fill(format == BMF_1BPP ? 1 : 0x5A);
    RECTL r{0, 0, w, h};
    POINTL at{5, 3};
    ASSERT_TRUE(EngCopyBits(dst.so(), src.so(), &clip.co, &x.xo, &r, &at));
    for (LONG y = 0; y < h; ++y) {
      for (LONG px = 0; px < w; ++px) {
        bool inside = false;
        for (const RECTL& c : parts) inside = inside || (px >= c.left && px < c.right && y >= c.top && y < c.bottom);
        const ULONG raw = src.Get(px + 5, y + 3);
        ULONG want = format == BMF_1BPP ? 1 : 0x5A;
        // One-bit targets take the translated index. On the grey target a direct colour is stored
        // as its luminance, and as source and translation are both BGR the raw value can be
        // decoded directly.
        if (inside)
          want = format == BMF_1BPP ? XLATEOBJ_iXlate(&x.xo, raw) & 1
                                    : detail::Luminance(detail::DecodeColor(raw, PAL_BGR));
        ASSERT_EQ(dst.Get(px, y), want) << format << " at " << px << "," << y;
      }
    }
    EXPECT_TRUE(dst.GuardsIntact());
  }
}

TEST(EngineBlt, DeviceLayoutOfDirectFormatsMatchesColourByColour) {
  // Random pixels of every direct format, either row order, in the two
  // device orders: each pixel decoded from its format and encoded anew.
  std::uint32_t seed = 777;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  struct From {
    PixelFormat format;
    ULONG bpp, palType;
  };
  const From froms[] = {{PixelFormat::k16Rgb555, 16, PAL_BITFIELDS},
                        {PixelFormat::k24Rgb, 24, PAL_RGB},
                        {PixelFormat::k24Bgr, 24, PAL_BGR},
                        {PixelFormat::k32Bgrx, 32, PAL_BGR}};
  for (const From& f : froms) {
    for (const ULONG mode : {ULONG{PAL_BGR}, ULONG{PAL_RGB}}) {
      for (const bool bottomUp : {false, true}) {
        Image img = Image::Make(13, 5, f.format);
        img.bottomUp = bottomUp;
        // The whole buffer is filled, including the unused fourth byte of 32-bit pixels, so the
        // conversion must not depend on that byte being zero.
        for (std::size_t i = 0; i < static_cast<std::size_t>(img.stride) * img.height; ++i)
          img.MutablePixels()[i] = static_cast<std::uint8_t>(next() >> 24);
        detail::Palette pal;
        pal.mode = mode;
        const PixelFormat want = mode == PAL_BGR ? PixelFormat::k24Bgr : PixelFormat::k24Rgb;
        if (f.format == want) continue;  // already in the device's layout: kept as it is
        const Image out = detail::DeviceLayout(img, &pal);
        ASSERT_EQ(out.format, want);
        ASSERT_FALSE(out.bottomUp);
        for (LONG y = 0; y < img.height; ++y) {
          // The converted image is top-down, so a bottom-up source is read from its other end:
          // with five rows, y = 0 comes from memory row 4.
          const LONG sy = bottomUp ? img.height - 1 - y : y;
          for (LONG x = 0; x < img.width; ++x) {
            const ULONG raw = detail::ReadPixel(img.pixels->data() + std::size_t(sy) * img.stride, f.bpp, x);
            // The mask drops the random fourth byte of 32-bit pixels. This want is a pixel value
            // and hides the outer want, which is a format.
            const ULONG want = detail::EncodeColor(detail::DecodeColor(raw & 0xFFFFFF, f.palType), mode);
            ASSERT_EQ(detail::ReadPixel(out.pixels->data() + std::size_t(y) * out.stride, 24, x), want)
                << static_cast<int>(f.format) << " mode " << mode << " bottomUp " << bottomUp << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

TEST(EngineBlt, OverlappingCopiesMatchCopiesThroughABuffer) {
  // Each move is smaller than the 16 x 6 block, so source and destination overlap. The moves go
  // both up and down and to either side, so no single row order works for them all.
  const POINTL moves[] = {{5, 2}, {-5, 2}, {5, -2}, {-3, -4}, {0, 1}};
  for (ULONG format : {BMF_1BPP, BMF_8BPP, BMF_24BPP}) {
    for (const POINTL& mv : moves) {
      TestBitmap a(32, 16, format), expect(32, 16, format);
      ULONG seed = 7;
      for (LONG y = 0; y < 16; ++y) {
        for (LONG x = 0; x < 32; ++x) {
          seed = seed * 1103515245 + 12345;
          a.Set(x, y, seed >> 8);
          expect.Set(x, y, seed >> 8);
        }
      }
      // This snapshot is a separate surface, so the reference copy into expect can't read pixels
      // it has already overwritten.
      TestBitmap copy(32, 16, format);
      RECTL all{0, 0, 32, 16};
      POINTL zero{0, 0};
      ASSERT_TRUE(EngCopyBits(copy.so(), a.so(), nullptr, nullptr, &all, &zero));
      // With the move {5, 2} source rows 6 to 11 land on rows 8 to 13. Copied from the top down,
      // row 6 would overwrite row 8 before row 8 had been read.
      RECTL d{8 + mv.x, 6 + mv.y, 24 + mv.x, 12 + mv.y};
      POINTL s{8, 6};
      ASSERT_TRUE(EngCopyBits(expect.so(), copy.so(), nullptr, nullptr, &d, &s));
      ASSERT_TRUE(EngCopyBits(a.so(), a.so(), nullptr, nullptr, &d, &s));
      // The whole surface is compared, so damage outside the moved block is caught as well.
      for (LONG y = 0; y < 16; ++y)
        for (LONG x = 0; x < 32; ++x) ASSERT_EQ(a.Get(x, y), expect.Get(x, y)) << format << " " << x << "," << y;
    }
  }
}

// Every source format onto every target format, through a translation and
// without one, with raster operations that use the source alone, the
// destination, the pattern and the two kinds of mask, under a clip of
// several rectangles and with a source that ends inside the target
// rectangle: each pixel against a per-pixel reading of the rules (source
// value translated, grey levels on eight-bit targets for direct colours, the
// truth table bit by bit, the mask choosing the code).
TEST(EngineBlt, EverySourceOntoEveryTargetMatchesAPixelByPixelReference) {
  std::uint32_t seed = 4242;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  const ULONG sourceFormats[] = {BMF_1BPP, BMF_4BPP, BMF_8BPP, BMF_16BPP, BMF_24BPP, BMF_32BPP};
  const ULONG targetFormats[] = {BMF_1BPP, BMF_8BPP, BMF_24BPP};
  // fg == bg: no mask; 0xAACC with the mask surface; 0x0FB8 with the
  // pattern's own mask.
  const ROP4 rops[] = {0xCCCC, 0x6666, 0x8888, 0xB8B8, 0x3333, 0xAACC, 0x0FB8};
  const LONG w = 37, h = 9;
  const RECTL parts[] = {{0, 0, 11, 4}, {14, 1, 30, 5}, {2, 6, w, h}};
  detail::Clip clip;
  detail::SetClipRegion(clip, detail::RegionFromRects(parts));
  const RECTL dstRect{1, 0, w, h};
  const POINTL srcOrg{6, 2};  // the source (34 x 10) ends before the target rectangle's right edge
  const LONG sw = 34, sh = 10;
  TestBitmap mask(5, 3, BMF_1BPP);
  for (LONG y = 0; y < 3; ++y) mask.Row(y)[0] = static_cast<std::uint8_t>(next() >> 24);
  POINTL maskOrg{2, 1};
  auto brush = OneBitRowBrush(0xB4);

  ULONG mono[2] = {0x000000, 0xFFFFFF};
  detail::Palette two;
  two.mode = PAL_INDEXED;
  two.colors.assign(mono, mono + 2);
  detail::Palette bgr;
  bgr.mode = PAL_BGR;

  for (const ULONG sf : sourceFormats) {
    const ULONG sbpp = detail::FormatBpp(sf);
    TestBitmap src(sw, sh, sf);
    // Raw bytes are written up to the stride, so the pixels take arbitrary values and any row
    // padding holds noise.
    for (LONG y = 0; y < sh; ++y)
      for (std::size_t i = 0; i < static_cast<std::size_t>(src.stride()); ++i)
        src.Row(y)[i] = static_cast<std::uint8_t>(next() >> 24);
    detail::SourceColors colors;
    if (sbpp <= 8) {
      colors.palType = PAL_INDEXED;
      // An indexed source gets one random colour for each possible index: 2, 16 or 256 entries.
      for (ULONG i = 0; i < (1u << sbpp); ++i) colors.colors.push_back((next() >> 8) & 0xFFFFFF);
    } else {
      colors.palType = sbpp == 16 ? PAL_BITFIELDS : PAL_BGR;
    }
    for (const ULONG tf : targetFormats) {
      const ULONG tbpp = detail::FormatBpp(tf);
      const ULONG pixelMask = detail::PixelMask(tbpp);
      for (const bool translated : {false, true}) {
        detail::Xlate x;
        detail::BuildXlate(x, colors, tbpp == 1 ? &two : &bgr);
        XLATEOBJ* pxlo = translated ? &x.xo : nullptr;
        // A missing translation counts as trivial, like one flagged as leaving values unchanged.
        const bool trivial = pxlo == nullptr || (pxlo->flXlate & XO_TRIVIAL);
        // With a translation, its destination type says whether the result is a colour or an
        // index. Without one, the source depth decides: 16 bits and up are colours.
        const bool direct = pxlo != nullptr ? (pxlo->iDstType == PAL_RGB || pxlo->iDstType == PAL_BGR) : sbpp >= 16;
        // Colours bound for an eight-bit target become grey levels. Indexed sources with a trivial
        // translation are excepted, as their values pass through as they are.
        const bool grey = tbpp == 8 && direct && !(sbpp <= 8 && trivial);
        auto sourceValue = [&](LONG sx, LONG sy) {
          const ULONG raw = src.Get(sx, sy);
          const ULONG v = pxlo != nullptr ? XLATEOBJ_iXlate(pxlo, raw) : raw;
          // Untranslated values, 16-bit ones included, are decoded as BGR before the luminance is
          // taken. Values that don't turn grey are just cut to the target's depth.
          return grey ? ULONG{detail::Luminance(detail::DecodeColor(v, pxlo != nullptr ? pxlo->iDstType : PAL_BGR))}
                      : v & pixelMask;
        };
        for (const ROP4 rop4 : rops) {
          // The low byte applies where the mask is set, the high byte where it is clear. In 0xAACC
          // the high byte 0xAA keeps the destination; in 0x0FB8 the high byte 0x0F writes the
          // inverted pattern.
          const BYTE fg = rop4 & 0xFF, bg = rop4 >> 8;
          const bool maskSurface = rop4 == 0xAACC;
          TestBitmap dst(w, h, tf);
          for (LONG y = 0; y < h; ++y)
            for (LONG px = 0; px < w; ++px) dst.Set(px, y, next() >> 4);
          TestBitmap before(w, h, tf);
          // Both bitmaps have the same size and format, so the rows can be copied as one block
          // without going through the engine under test.
          std::memcpy(before.Row(0), dst.Row(0), static_cast<std::size_t>(dst.stride()) * h);
          detail::Target target;
          ASSERT_TRUE(detail::MakeTarget(dst.so(), target));
          detail::Pattern pattern;
          // The reference reads brush colours and mask bits through this pattern, prepared for the
          // same target, so its values are already in the target's pixel format.
          ASSERT_TRUE(detail::PatternForTarget(&brush->bo, target, nullptr, pattern));
          RECTL r = dstRect;
          POINTL s = srcOrg;
          // The mask surface is passed just for 0xAACC. For 0x0FB8 it stays null although the two
          // codes differ, which leaves the choice to the pattern's mask.
          ASSERT_TRUE(EngBitBlt(dst.so(), src.so(), maskSurface ? mask.so() : nullptr, &clip.co, pxlo, &r, &s,
                                maskSurface ? &maskOrg : nullptr, &brush->bo, nullptr, rop4));
          for (LONG y = 0; y < h; ++y) {
            for (LONG px = 0; px < w; ++px) {
              const ULONG d = before.Get(px, y);
              ULONG want = d;
              bool inside = px >= dstRect.left && y >= dstRect.top;
              bool clipped = false;
              // Despite its name, clipped is true when the pixel lies in one of the clip
              // rectangles and may therefore be written.
              for (const RECTL& c : parts) clipped = clipped || (px >= c.left && px < c.right && y >= c.top && y < c.bottom);
              const LONG sx = px - dstRect.left + srcOrg.x, sy = y - dstRect.top + srcOrg.y;
              // Pixels without a source keep their old value. As sx is px + 5 and sy is y + 2, the
              // 34 x 10 source runs out at column 29 and row 8, and column 29 still lies inside
              // the second clip rectangle.
              if (inside && clipped && sx < sw && sy < sh) {
                BYTE rop = fg;
                if (fg != bg) {
                  // The mask is read from its origin at the target rectangle's corner and wraps
                  // both ways: pixel (1, 0) uses mask position (2, 1), and pixel (4, 0) wraps to
                  // (0, 1).
                  const bool on = maskSurface
                                      ? mask.Get((maskOrg.x + px - dstRect.left) % 5, (maskOrg.y + y - dstRect.top) % 3) != 0
                                      : pattern.maskAt(px, y);
                  rop = on ? fg : bg;
                }
                const ULONG sv = sourceValue(sx, sy), pv = pattern.at(px, y);
                want = 0;
                for (int bit = 0; bit < 32; ++bit) {
                  // P = 1, S = 0 and D = 1 give index 5, and bit 5 of 0xB8 is 1. The loop also
                  // computes bits above the pixel's depth, which the mask after it removes.
                  const int index = 4 * ((pv >> bit) & 1) + 2 * ((sv >> bit) & 1) + ((d >> bit) & 1);
                  want |= ULONG{(rop >> index) & 1u} << bit;
                }
                want &= pixelMask;
              }
              ASSERT_EQ(dst.Get(px, y), want) << "source " << sbpp << " target " << tbpp << " translated " << translated
                                             << " rop " << std::hex << rop4 << std::dec << " at " << px << "," << y;
            }
          }
          ASSERT_TRUE(dst.GuardsIntact());
        }
      }
    }
  }
}

TEST(EngineStretch, ColorOnColorSamplesPixelCentres) {
  TestBitmap src(7, 1, BMF_8BPP);
  // Each pixel holds ten times its position counted from one, so an expected value names the
  // source pixel it came from.
  for (LONG x = 0; x < 7; ++x) src.Set(x, 0, 10 * (x + 1));
  struct Case {
    RECTL dst;
    RECTL srcRect;
    std::vector<ULONG> expect;
  };
  // A target pixel samples the source at its own centre. Shrinking 7 to 3 gives (i + 0.5) * 7 / 3
  // = 1.17, 3.5 and 5.83, so pixels 1, 3 and 5, or 20, 40 and 60. In the last case positions 7 and
  // 8 lie off the bitmap and repeat the edge value 70.
  const Case cases[] = {
      {{0, 0, 3, 1}, {0, 0, 7, 1}, {20, 40, 60}},                        // shrink: centres of thirds
      {{0, 0, 7, 1}, {0, 0, 3, 1}, {10, 10, 20, 20, 20, 30, 30}},        // enlarge 3 -> 7
      {{7, 0, 0, 1}, {0, 0, 7, 1}, {70, 60, 50, 40, 30, 20, 10}},        // mirrored destination
      {{0, 0, 4, 1}, {5, 0, 9, 1}, {60, 70, 70, 70}},                    // source partly off the bitmap
  };
  for (const Case& c : cases) {
    TestBitmap dst(7, 1, BMF_8BPP);
    RECTL d = c.dst, s = c.srcRect;
    ASSERT_TRUE(EngStretchBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s, nullptr,
                              COLORONCOLOR));
    for (std::size_t i = 0; i < c.expect.size(); ++i) EXPECT_EQ(dst.Get(static_cast<LONG>(i), 0), c.expect[i]) << i;
  }
}

TEST(EngineStretch, HalftoneOntoOneBitFollowsLevelAndGamma) {
  // A flat grey stretched onto an 8 x 8 one-bit cell: the white pixels are
  // the thresholds below the (gamma-corrected) level.
  ULONG mono[2] = {0x000000, 0xFFFFFF};
  detail::Palette two;
  two.mode = PAL_INDEXED;
  two.colors.assign(mono, mono + 2);
  for (int level : {0, 1, 64, 128, 200, 255}) {
    for (WORD gamma : {WORD{10000}, WORD{20000}, WORD{6000}}) {
      Image img = Image::Make(2, 2, PixelFormat::k24Bgr);
      // Equal bytes in the three channels make a grey, so the result doesn't depend on channel
      // order or on which source pixel is sampled.
      std::memset(img.MutablePixels(), level, img.pixels->size());
      detail::SourceColors colors;
      HSURF h = detail::BitmapFromImage(img, colors);
      SURFOBJ* so = EngLockSurface(h);
      detail::Xlate x;
      detail::BuildXlate(x, colors, &two);
      TestBitmap dst(8, 8, BMF_1BPP);
      COLORADJUSTMENT ca{};
      ca.caSize = sizeof ca;
      // Gamma is given in ten-thousandths, so 10000 leaves the level unchanged. The three channels
      // share one value to keep the grey neutral.
      ca.caRedGamma = ca.caGreenGamma = ca.caBlueGamma = gamma;
      RECTL d{0, 0, 8, 8}, s{0, 0, 2, 2};
      POINTL org{0, 0};
      ASSERT_TRUE(EngStretchBlt(dst.so(), so, nullptr, nullptr, &x.xo, &ca, &org, &d, &s, nullptr, HALFTONE));
      // The level is raised to gamma / 10000 on a scale of 0 to 1 and rounded. Level 128 becomes
      // 64 with gamma 20000 and 169 with gamma 6000.
      const long corrected = std::lround(255.0 * std::pow(level / 255.0, gamma / 10000.0));
      int white = 0, expectWhite = 0;
      for (LONG yy = 0; yy < 8; ++yy) {
        for (LONG xx = 0; xx < 8; ++xx) {
          white += static_cast<int>(dst.Get(xx, yy));
          // Levels are scaled by 64, the number of pixels in the cell, before they are compared
          // with the thresholds. The comparison is strict, so a level equal to its threshold stays
          // black.
          expectWhite += corrected * 64 > detail::HalftoneThreshold(xx, yy) ? 1 : 0;
        }
      }
      EXPECT_EQ(white, expectWhite) << level << " gamma " << gamma;
      // This check doesn't use the threshold table: the white share must match the level to within
      // one pixel of the 64. The tiny extra term absorbs floating-point rounding.
      EXPECT_NEAR(white / 64.0, corrected / 255.0, 1.0 / 64 + 1e-9) << level << " gamma " << gamma;
      EngUnlockSurface(so);
      EngDeleteSurface(h);
    }
  }
}

TEST(EngineBadInput, FarAwayAndDegenerateRectanglesStayInside) {
  const LONG big = std::numeric_limits<LONG>::max(), small = std::numeric_limits<LONG>::min();
  // In order: the full coordinate range, whose width doesn't fit in a LONG; one partly off the
  // surface; an inverted one; one of zero width; one far to the right; and one far above.
  const RECTL rects[] = {{small, small, big, big}, {-100, -100, 5, 5}, {10, 10, 5, 5}, {6, 3, 6, 9},
                         {big - 1, 0, big, 4}, {0, small, 4, small + 2}};
  for (ULONG format : {BMF_1BPP, BMF_8BPP, BMF_24BPP}) {
    for (const RECTL& rc : rects) {
      TestBitmap dst(13, 7, format), src(5, 5, format);
      BRUSHOBJ b = SolidBrush(0xFFFFFF);
      RECTL r = rc;
      // With an origin at opposite ends of the range, the offset between source and target can
      // overflow a LONG unless it is computed in a wider type or clipped first.
      POINTL s{small, big};
      // 0xF0F0 copies the brush and needs no source. Success is expected even where the rectangle
      // leaves nothing to draw.
      EXPECT_TRUE(EngBitBlt(dst.so(), nullptr, nullptr, nullptr, nullptr, &r, nullptr, nullptr, &b, nullptr, 0xF0F0));
      EXPECT_TRUE(EngBitBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, &r, &s, nullptr, nullptr, nullptr, 0xCCCC));
      // The source rectangle reaches beyond the 5 x 5 bitmap on each side, so sampling must be
      // held to its edges while the target rectangle is extreme too.
      RECTL sr{-3, -3, 9, 9};
      EXPECT_TRUE(EngStretchBlt(dst.so(), src.so(), nullptr, nullptr, nullptr, nullptr, nullptr, &r, &sr, nullptr,
                                COLORONCOLOR));
      // The line's horizontal and vertical extents both exceed what a LONG can hold. The next call
      // draws a flat line that does cross the surface, entering from the left and ending far to
      // the right.
      EXPECT_TRUE(EngLineTo(dst.so(), nullptr, &b, small, small, big, big, nullptr, 0x0D0D));
      EXPECT_TRUE(EngLineTo(dst.so(), nullptr, &b, -5, 3, big, 3, nullptr, 0x0D0D));
      CLIPOBJ* pco = EngCreateClip();
      pco->iDComplexity = DC_RECT;
      // The same rectangle now serves as the clip bounds, so inverted, empty and distant bounds
      // reach EngPaint as well.
      pco->rclBounds = rc;
      EXPECT_TRUE(EngPaint(dst.so(), pco, &b, nullptr, 0x0D0D));
      EngDeleteClip(pco);
      // What was painted isn't compared here. The calls must succeed and leave the guards of both
      // bitmaps untouched.
      EXPECT_TRUE(dst.GuardsIntact()) << format;
      EXPECT_TRUE(src.GuardsIntact()) << format;
    }
  }
}

}  // namespace
