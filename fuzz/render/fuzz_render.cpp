// Drawing calls with arbitrary rectangles, points, raster operations, source
// formats, palettes, masks, clips and glyphs on a small band. The band and
// every source, mask, palette, brush block and glyph lie in memory of exactly
// their size, so the sanitizers report any access outside them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "orvex.h"
#include "qz/render/render.h"

using namespace qz::orvex;

namespace {

LONG Coord(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0: return in.ConsumeIntegral<LONG>();
    case 1: return in.ConsumeIntegralInRange<LONG>(-70000, 70000);
    default: return in.ConsumeIntegralInRange<LONG>(-8, 72);
  }
}

RECTL Rect(FuzzedDataProvider& in) { return RECTL{Coord(in), Coord(in), Coord(in), Coord(in)}; }
POINTL Point(FuzzedDataProvider& in) { return POINTL{Coord(in), Coord(in)}; }

class Bits {
 public:
  Bits(FuzzedDataProvider& in, ULONG format) {
    static constexpr int kBpp[] = {0, 1, 4, 8, 16, 24, 32};
    const LONG w = in.ConsumeIntegralInRange<LONG>(1, 40), h = in.ConsumeIntegralInRange<LONG>(1, 20);
    const int bpp = kBpp[format];
    const LONG stride = static_cast<LONG>((w * bpp + 31) / 32 * 4);
    pixels_.resize(static_cast<std::size_t>(stride) * h);
    for (auto& b : pixels_) b = in.ConsumeIntegral<BYTE>();
    handle_ = EngCreateBitmap(SIZEL{w, h}, stride, format, in.ConsumeBool() ? BMF_TOPDOWN : 0, pixels_.data());
    so_ = EngLockSurface(handle_);
  }
  ~Bits() {
    EngUnlockSurface(so_);
    EngDeleteSurface(handle_);
  }
  SURFOBJ* so() const { return so_; }

 private:
  std::vector<BYTE> pixels_;
  HSURF handle_ = nullptr;
  SURFOBJ* so_ = nullptr;
};

struct Glyph {
  std::vector<std::uint64_t> memory;
  GLYPHDEF def{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const bool colour = in.ConsumeBool();
  static constexpr ULONG kModes[] = {PAL_BGR, PAL_RGB, PAL_INDEXED, 0};
  RenderContext* ctx = OxInitializeContext(nullptr, 16);
  if (!OxCreateSuface(ctx, 1, colour ? 24 : 8, colour ? OX_COLOR_BAND : OX_GRAY_BAND,
                      kModes[in.ConsumeIntegralInRange<int>(0, 3)], in.ConsumeIntegralInRange<LONG>(1, 64),
                      in.ConsumeIntegralInRange<LONG>(1, 32))) {
    OxCloseContext(ctx);
    return 0;
  }
  SURFOBJ device{};
  device.iType = STYPE_DEVICE;
  OxAssociateSurface(ctx, nullptr, &device, 0);
  OxSetBandOffset(ctx, in.ConsumeIntegralInRange<LONG>(0, 1 << 20));
  OxSetStretchBrushRate(ctx, in.ConsumeIntegralInRange<ULONG>(0, 800));

  Bits src(in, in.ConsumeIntegralInRange<ULONG>(BMF_1BPP, BMF_32BPP));
  Bits mask(in, BMF_1BPP);
  Bits pattern(in, in.ConsumeIntegralInRange<ULONG>(BMF_1BPP, BMF_32BPP));
  std::vector<ULONG> table(in.ConsumeIntegralInRange<std::size_t>(0, 300));
  for (auto& v : table) v = in.ConsumeIntegral<ULONG>();
  XLATEOBJ xlo{};
  xlo.flXlate = in.ConsumeIntegralInRange<FLONG>(0, 3);
  xlo.iSrcType = static_cast<USHORT>(kModes[in.ConsumeIntegralInRange<int>(0, 3)]);
  xlo.iDstType = static_cast<USHORT>(kModes[in.ConsumeIntegralInRange<int>(0, 3)]);
  xlo.cEntries = static_cast<ULONG>(table.size());
  xlo.pulXlate = table.empty() ? nullptr : table.data();
  XLATEOBJ* pxlo = in.ConsumeBool() ? &xlo : nullptr;

  // A realised pattern brush in a block of exactly its size.
  std::vector<std::uint64_t> block;
  BRUSHOBJ patternBrush{};
  patternBrush.iSolidColor = BRUSHOBJ_PATTERN;
  {
    SafeTranslation safe;
    XLATEOBJ* px = QueryXlateobj(ctx, pxlo, pattern.so());
    if (px != nullptr && IsPaletteSource(ctx, pattern.so()))
      px = MakeSafeTranslation(px, pattern.so()->iBitmapFormat == BMF_1BPP ? 1
                                   : pattern.so()->iBitmapFormat == BMF_4BPP ? 4 : 8, &safe);
    if (px != nullptr) {
      SurfaceStruct ps;
      FormatInfo pf;
      FillSurfaceStruct(ctx, &ps, &pf, pattern.so(), px, nullptr, nullptr);
      block.resize(BrushBlockSize(ps.width, ps.height) / 8 + 1);
      if (OxRealizeBrush(ctx, block.data(), &ps, nullptr, 0)) patternBrush.pvRbrush = block.data();
    }
  }
  BRUSHOBJ solid{};
  solid.iSolidColor = in.ConsumeIntegral<ULONG>() & 0xFFFFFF;

  CLIPOBJ* clip = EngCreateClip();
  std::vector<Glyph> glyphs;
  std::vector<GLYPHPOS> positions;
  for (int op = 0; op < 6 && in.remaining_bytes() > 0; ++op) {
    CLIPOBJ* pco = nullptr;
    switch (in.ConsumeIntegralInRange<int>(0, 2)) {
      case 1:
        clip->iDComplexity = DC_RECT;
        clip->rclBounds = Rect(in);
        pco = clip;
        break;
      case 2:
        clip->iDComplexity = DC_TRIVIAL;
        clip->rclBounds = Rect(in);
        pco = clip;
        break;
      default: break;
    }
    BRUSHOBJ* pbo = in.ConsumeBool() ? &solid : (patternBrush.pvRbrush != nullptr ? &patternBrush : nullptr);
    RECTL r1 = Rect(in), r2 = Rect(in);
    POINTL p1 = Point(in), p2 = Point(in), p3 = Point(in);
    SURFOBJ* source = in.ConsumeBool() ? src.so() : &device;
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
      case 0:
        OxDrvBitBlt(ctx, &device, source, in.ConsumeBool() ? mask.so() : nullptr, pco, pxlo, &r1, &p1, &p2, pbo, &p3,
                    in.ConsumeIntegral<USHORT>());
        break;
      case 1: OxDrvCopyBits(ctx, &device, source, pco, pxlo, &r1, &p1); break;
      case 2:
        OxDrvStretchBlt(ctx, &device, source, in.ConsumeBool() ? mask.so() : nullptr, pco, pxlo, nullptr, nullptr,
                        &r1, &r2, &p1, in.ConsumeIntegralInRange<ULONG>(0, 5));
        break;
      case 3: OxDrvPaint(ctx, &device, pco, pbo, &p1, in.ConsumeIntegral<USHORT>()); break;
      default: {
        const int n = in.ConsumeIntegralInRange<int>(0, 4);
        glyphs.resize(static_cast<std::size_t>(n));
        positions.resize(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
          const LONG cx = in.ConsumeIntegralInRange<LONG>(0, 20), cy = in.ConsumeIntegralInRange<LONG>(0, 20);
          Glyph& g = glyphs[static_cast<std::size_t>(i)];
          g.memory.assign((GlyphBitsSize(cx, cy) + 7) / 8, 0);
          auto* gb = reinterpret_cast<GLYPHBITS*>(g.memory.data());
          gb->ptlOrigin = Point(in);
          gb->sizlBitmap = SIZEL{cx, cy};
          const std::size_t bytes = static_cast<std::size_t>((cx + 7) / 8) * static_cast<std::size_t>(cy);
          for (std::size_t k = 0; k < bytes; ++k) gb->aj[k] = in.ConsumeIntegral<BYTE>();
          g.def.pgb = gb;
          positions[static_cast<std::size_t>(i)] = GLYPHPOS{0, &g.def, Point(in)};
        }
        STROBJ str{};
        str.cGlyphs = static_cast<ULONG>(n);
        str.pgp = positions.empty() ? nullptr : positions.data();
        FONTOBJ font{};
        RECTL extra[3] = {Rect(in), Rect(in), {0, 0, 0, 0}};
        OxDrvTextOut(ctx, &device, &str, &font, pco, in.ConsumeBool() ? extra : nullptr,
                     in.ConsumeBool() ? &r1 : nullptr, pbo != nullptr ? pbo : &solid, &solid, &p1, 0x0D0D);
        break;
      }
    }
  }
  EngDeleteClip(clip);
  OxCloseContext(ctx);
  return 0;
}
