// The span forms of the row loops against the one-call-per-pixel forms: the
// same call on the same band must leave exactly the same bytes.
#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "render_test_util.h"

namespace qz::orvex {
namespace {

using testing::Band;
using testing::Bitmap;
using testing::Palette;
using testing::RealisedBrush;
using testing::RectClip;

using Draw = std::function<BOOL(Band&)>;

// The first byte at which two buffers differ, or -1.
long FirstDifference(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

void ExpectSameBytes(bool colour, const std::string& what, const Draw& draw, bool changes = true) {
  Band fast(colour, 57, 23), slow(colour, 57, 23);
  fast.Randomize(99);
  slow.Randomize(99);
  slow.ctx()->fastPaths = false;
  const std::vector<BYTE> before = fast.Bytes();
  const BOOL a = draw(fast), b = draw(slow);
  EXPECT_EQ(a, b) << what;
  EXPECT_EQ(FirstDifference(fast.Bytes(), slow.Bytes()), -1) << what << (colour ? " colour" : " grey");
  if (changes) {
    EXPECT_NE(FirstDifference(fast.Bytes(), before), -1) << what << " drew nothing";
  }
}

struct Source {
  const char* name;
  ULONG format;
  XLATEOBJ* xlo;
};

TEST(FastPaths, SourceCopiesAndStretches) {
  XLATEOBJ trivial = testing::TrivialXlate(), swap = testing::SwapXlate();
  std::vector<ULONG> colours(256);
  for (ULONG i = 0; i < 256; ++i) colours[i] = (i * 0x01F3A7u) & 0xFFFFFF;
  Palette pal(colours);
  const Source sources[] = {{"24 trivial", BMF_24BPP, &trivial}, {"24 swap", BMF_24BPP, &swap},
                            {"32 trivial", BMF_32BPP, &trivial}, {"32 swap", BMF_32BPP, &swap},
                            {"8 palette", BMF_8BPP, &pal.xlo},   {"16", BMF_16BPP, &trivial},
                            {"4 palette", BMF_4BPP, &pal.xlo},   {"24 none", BMF_24BPP, nullptr}};
  struct Clip {
    const char* name;
    std::optional<RECTL> rect;
  };
  const Clip clips[] = {{"none", std::nullopt}, {"inside", RECTL{3, 2, 50, 20}}, {"partial", RECTL{-5, 7, 31, 90}}};
  for (bool colour : {true, false}) {
    for (const Source& s : sources) {
      Bitmap src(41, 19, s.format, s.format != BMF_32BPP);
      src.Randomize(s.format);
      for (const Clip& c : clips) {
        std::unique_ptr<RectClip> clip = c.rect ? std::make_unique<RectClip>(*c.rect) : nullptr;
        CLIPOBJ* pco = clip ? clip->get() : nullptr;
        const std::string tag = std::string(s.name) + " clip " + c.name;
        ExpectSameBytes(colour, "copy " + tag, [&](Band& band) {
          RECTL rect{-3, 1, 50, 21};
          POINTL sp{2, -1};
          return OxDrvBitBlt(band.ctx(), band.device(), src.so(), nullptr, pco, s.xlo, &rect, &sp, nullptr, nullptr,
                             nullptr, 0xCCCC);
        });
        for (const RECTL& dst : {RECTL{-7, -3, 90, 45}, RECTL{2, 1, 43, 20}, RECTL{5, 4, 30, 13}}) {
          for (ULONG mode : {COLORONCOLOR, HALFTONE}) {
            ExpectSameBytes(colour, "stretch " + tag + " to " + std::to_string(dst.right - dst.left),
                            [&](Band& band) {
                              RECTL d = dst, sr{1, 2, 40, 19};
                              return OxDrvStretchBlt(band.ctx(), band.device(), src.so(), nullptr, pco, s.xlo,
                                                     nullptr, nullptr, &d, &sr, nullptr, mode);
                            });
          }
        }
      }
    }
  }
}

// Copies of the band onto itself in every direction, where the span forms
// must keep the pixel order of the loops.
TEST(FastPaths, CopiesWithinTheBand) {
  for (bool colour : {true, false}) {
    for (LONG dx : {-3L, 0L, 4L}) {
      for (LONG dy : {-2L, 0L, 1L}) {
        XLATEOBJ trivial = testing::TrivialXlate();
        ExpectSameBytes(colour, "self " + std::to_string(dx) + "," + std::to_string(dy), [&](Band& band) {
          RECTL rect{10 + dx, 5 + dy, 40 + dx, 18 + dy};
          POINTL sp{10, 5};
          return OxDrvCopyBits(band.ctx(), band.device(), band.device(), nullptr, &trivial, &rect, &sp);
        }, dx != 0 || dy != 0);
      }
    }
  }
}

TEST(FastPaths, SolidAndPatternFills) {
  Bitmap pat(7, 5, BMF_24BPP);
  pat.Randomize(4);
  XLATEOBJ trivial = testing::TrivialXlate();
  for (bool colour : {true, false}) {
    for (ULONG rop4 : {0xF0F0u, 0x0F0Fu, 0x5A5Au}) {
      ExpectSameBytes(colour, "solid blit " + std::to_string(rop4), [&](Band& band) {
        BRUSHOBJ solid = testing::SolidBrushObj(0x00A1B2C3);
        RECTL rect{-4, 3, 52, 30};
        RectClip clip(RECTL{1, 0, 56, 20});
        return OxDrvBitBlt(band.ctx(), band.device(), nullptr, nullptr, clip.get(), nullptr, &rect, nullptr, nullptr,
                           &solid, nullptr, rop4);
      });
    }
    for (MIX mix : {0x0D0Du, 0x0101u, 0x1010u, 0x0404u, 0x0707u}) {
      ExpectSameBytes(colour, "solid paint " + std::to_string(mix), [&](Band& band) {
        BRUSHOBJ solid = testing::SolidBrushObj(0x00A1B2C3);
        RectClip clip(RECTL{2, 3, 50, 21});
        return OxDrvPaint(band.ctx(), band.device(), clip.get(), &solid, nullptr, mix);
      });
      ExpectSameBytes(colour, "pattern paint " + std::to_string(mix), [&](Band& band) {
        RealisedBrush brush(band.ctx(), pat.so(), &trivial);
        RectClip clip(RECTL{2, 3, 50, 21});
        POINTL org{-3, 11};
        OxSetBandOffset(band.ctx(), 0);
        band.Randomize(99);
        return OxDrvPaint(band.ctx(), band.device(), clip.get(), brush.bo(), &org, mix);
      });
    }
  }
}

// Every slot of the converter table that has a span form: the span form,
// forwards and backwards, gives each pixel's converter result.
TEST(FastPaths, EverySpanFormOfTheConverterTableMatchesItsConverter) {
  std::vector<ULONG> colours(256);
  for (ULONG i = 0; i < 256; ++i) colours[i] = (i * 0x2F71B3u) & 0xFFFFFF;
  Palette pal(colours);
  XLATEOBJ trivial = testing::TrivialXlate();
  constexpr LONG kCount = 97;
  std::vector<BYTE> src(4 * kCount);
  std::uint32_t seed = 31;
  for (BYTE& b : src) b = static_cast<BYTE>((seed = seed * 1664525u + 1013904223u) >> 24);
  int withSpan = 0;
  for (int swap = 0; swap < 2; ++swap) {
    for (int si = 0; si < 6; ++si) {
      const int bpp = si == 0 ? 1 : si == 1 ? 4 : 8 * (si - 1);
      for (int di = 0; di < 6; ++di) {
        const ConvertEntry& e = pfnConvertTable[swap][si][di];
        if (e.convert == nullptr || e.span.run == nullptr) continue;
        ASSERT_GE(bpp, 8) << "packed sources have no span form";
        ++withSpan;
        XLATEOBJ* xlo = bpp == 8 ? &pal.xlo : &trivial;
        FastConvert fc;
        PrepareFastConvert(&e, bpp, xlo, &fc);
        ASSERT_EQ(fc.kind, e.span.kind);
        const std::ptrdiff_t step = bpp / 8, out = di == 2 ? 1 : 3;
        std::vector<BYTE> want(static_cast<std::size_t>(out * kCount)), forwards(want.size()), backwards(want.size());
        for (LONG i = 0; i < kCount; ++i) {
          BYTE px[4];
          e.convert(px, src.data() + step * i, xlo, i);
          std::copy(px, px + out, want.begin() + out * i);
        }
        ConvertSpan(fc, forwards.data(), 1, src.data(), 1, kCount);
        ConvertSpan(fc, backwards.data() + out * (kCount - 1), -1, src.data() + step * (kCount - 1), -1, kCount);
        EXPECT_EQ(forwards, want) << "slot " << swap << " " << si << " " << di;
        EXPECT_EQ(backwards, want) << "slot " << swap << " " << si << " " << di;
      }
    }
  }
  EXPECT_EQ(withSpan, 12);
}

}  // namespace
}  // namespace qz::orvex
