// Pixel-format converters: one source pixel into a 24-bit or grey pixel of the
// destination, straight or with red and blue exchanged, and their span forms.
#include <cstring>
#include <initializer_list>

#include "orvex.h"

namespace qz::orvex {
namespace {

// The colour of one source pixel.
template <int Bpp>
inline ULONG SourceColour(const BYTE* src, XLATEOBJ* xlo, LONG column) {
  if constexpr (Bpp == 1) {
    return xlo->pulXlate[(*src & (0x80 >> (column & 7))) ? 1 : 0];
  } else if constexpr (Bpp == 4) {
    return xlo->pulXlate[(column & 1) ? (*src & 0x0F) : (*src >> 4)];
  } else if constexpr (Bpp == 8) {
    return xlo->pulXlate[*src];
  } else if constexpr (Bpp == 16) {
    return XLATEOBJ_iXlate(xlo, static_cast<ULONG>(src[0] | (src[1] << 8)));
  } else {
    return static_cast<ULONG>(src[0]) | (static_cast<ULONG>(src[1]) << 8) | (static_cast<ULONG>(src[2]) << 16);
  }
}

template <int Bpp, bool Swap>
void To24(BYTE* out, const BYTE* src, XLATEOBJ* xlo, LONG column) {
  const ULONG c = SourceColour<Bpp>(src, xlo, column);
  if constexpr (Swap) {
    out[0] = static_cast<BYTE>(c >> 16);
    out[1] = static_cast<BYTE>(c >> 8);
    out[2] = static_cast<BYTE>(c);
  } else {
    out[0] = static_cast<BYTE>(c);
    out[1] = static_cast<BYTE>(c >> 8);
    out[2] = static_cast<BYTE>(c >> 16);
  }
}

template <int Bpp, bool Swap>
void ToGrey(BYTE* out, const BYTE* src, XLATEOBJ* xlo, LONG column) {
  const ULONG c = SourceColour<Bpp>(src, xlo, column);
  out[0] = Swap ? GrayOfBgr(c) : GrayOfRgb(c);
}

constexpr Converter Convert1BPPtoGray8BPP = &ToGrey<1, false>;
constexpr Converter SwapConvert1BPPtoGray8BPP = &ToGrey<1, true>;
constexpr Converter Convert1BPPto24BPP = &To24<1, false>;
constexpr Converter SwapConvert1BPPto24BPP = &To24<1, true>;
constexpr Converter Convert4BPPtoGray8BPP = &ToGrey<4, false>;
constexpr Converter SwapConvert4BPPtoGray8BPP = &ToGrey<4, true>;
constexpr Converter Convert4BPPto24BPP = &To24<4, false>;
constexpr Converter SwapConvert4BPPto24BPP = &To24<4, true>;
constexpr Converter Convert8BPPtoGray8BPP = &ToGrey<8, false>;
constexpr Converter SwapConvert8BPPtoGray8BPP = &ToGrey<8, true>;
constexpr Converter Convert8BPPto24BPP = &To24<8, false>;
constexpr Converter SwapConvert8BPPto24BPP = &To24<8, true>;
constexpr Converter Convert16BPPtoGray8BPP = &ToGrey<16, false>;
constexpr Converter SwapConvert16BPPtoGray8BPP = &ToGrey<16, true>;
constexpr Converter Convert16BPPto24BPP = &To24<16, false>;
constexpr Converter SwapConvert16BPPto24BPP = &To24<16, true>;
// 24- and 32-bit sources read the first three bytes alike; the two grey
// converters of the straight column are separate functions all the same.
constexpr Converter Convert24BPPtoGray8BPP = &ToGrey<24, false>;
constexpr Converter Convert32BPPtoGray8BPP = &ToGrey<32, false>;
constexpr Converter SwapConvert24BPPtoGray8BPP = &ToGrey<24, true>;
constexpr Converter Convert32BPPto24BPP = &To24<24, false>;
constexpr Converter SwapConvert24BPPto24BPP = &To24<24, true>;

// The span forms: whole spans without a call per pixel.
template <FastConvert::Kind K>
void SpanLoop(const FastConvert& fc, BYTE* dst, std::ptrdiff_t dstStep, const BYTE* src, std::ptrdiff_t srcStep,
              LONG count) {
  for (LONG i = 0; i < count; ++i, dst += dstStep, src += srcStep) {
    if constexpr (K == FastConvert::kCopy3 || K == FastConvert::kCopy4to3) {
      const BYTE b0 = src[0], b1 = src[1], b2 = src[2];
      dst[0] = b0, dst[1] = b1, dst[2] = b2;
    } else if constexpr (K == FastConvert::kSwap3 || K == FastConvert::kSwap4to3) {
      const BYTE b0 = src[0], b1 = src[1], b2 = src[2];
      dst[0] = b2, dst[1] = b1, dst[2] = b0;
    } else if constexpr (K == FastConvert::kGrey3) {
      dst[0] = static_cast<BYTE>(bRedToGray[src[0]] + bGreenToGray[src[1]] + bBlueToGray[src[2]]);
    } else if constexpr (K == FastConvert::kGreySwap3) {
      dst[0] = static_cast<BYTE>(bRedToGray[src[2]] + bGreenToGray[src[1]] + bBlueToGray[src[0]]);
    } else if constexpr (K == FastConvert::kCopy1) {
      dst[0] = src[0];
    } else if constexpr (K == FastConvert::kLut8to3) {
      const BYTE* e = fc.lut + 3 * src[0];
      dst[0] = e[0], dst[1] = e[1], dst[2] = e[2];
    } else if constexpr (K == FastConvert::kLut8to1) {
      dst[0] = fc.lut[src[0]];
    }
  }
}

template <FastConvert::Kind K>
constexpr SpanConverter kSpan{K, &SpanLoop<K>};
constexpr SpanConverter kNoSpan{FastConvert::kNone, nullptr};

// What a translation does to the three primaries: 0 unchanged, 1 red and blue
// exchanged, 2 anything else.
int ProbeTranslation(XLATEOBJ* xlo) {
  const ULONG a = XLATEOBJ_iXlate(xlo, 0xFF), b = XLATEOBJ_iXlate(xlo, 0xFF00),
              c = XLATEOBJ_iXlate(xlo, 0xFF0000), d = XLATEOBJ_iXlate(xlo, 0xFF000000);
  if (a == 0xFF && b == 0xFF00 && c == 0xFF0000 && d == 0xFF000000) return 0;
  if (a == 0xFF0000 && b == 0xFF00 && c == 0xFF && d == 0) return 1;
  return 2;
}

}  // namespace

// Each slot: the converter and, beside it, its span form (the 8-bit sources'
// forms are tables of the converter's 256 results, made when prepared).
const ConvertEntry pfnConvertTable[2][6][6] = {
    {
        {{}, {}, {Convert1BPPtoGray8BPP, kNoSpan}, {}, {Convert1BPPto24BPP, kNoSpan}, {}},
        {{}, {}, {Convert4BPPtoGray8BPP, kNoSpan}, {}, {Convert4BPPto24BPP, kNoSpan}, {}},
        {{}, {}, {Convert8BPPtoGray8BPP, kSpan<FastConvert::kLut8to1>}, {},
         {Convert8BPPto24BPP, kSpan<FastConvert::kLut8to3>}, {}},
        {{}, {}, {Convert16BPPtoGray8BPP, kNoSpan}, {}, {Convert16BPPto24BPP, kNoSpan}, {}},
        {{}, {}, {Convert24BPPtoGray8BPP, kSpan<FastConvert::kGrey3>}, {},
         {Convert32BPPto24BPP, kSpan<FastConvert::kCopy3>}, {}},
        {{}, {}, {Convert32BPPtoGray8BPP, kSpan<FastConvert::kGrey3>}, {},
         {Convert32BPPto24BPP, kSpan<FastConvert::kCopy4to3>}, {}},
    },
    {
        {{}, {}, {SwapConvert1BPPtoGray8BPP, kNoSpan}, {}, {SwapConvert1BPPto24BPP, kNoSpan}, {}},
        {{}, {}, {SwapConvert4BPPtoGray8BPP, kNoSpan}, {}, {SwapConvert4BPPto24BPP, kNoSpan}, {}},
        {{}, {}, {SwapConvert8BPPtoGray8BPP, kSpan<FastConvert::kLut8to1>}, {},
         {SwapConvert8BPPto24BPP, kSpan<FastConvert::kLut8to3>}, {}},
        {{}, {}, {SwapConvert16BPPtoGray8BPP, kNoSpan}, {}, {SwapConvert16BPPto24BPP, kNoSpan}, {}},
        {{}, {}, {SwapConvert24BPPtoGray8BPP, kSpan<FastConvert::kGreySwap3>}, {},
         {SwapConvert24BPPto24BPP, kSpan<FastConvert::kSwap3>}, {}},
        {{}, {}, {SwapConvert24BPPtoGray8BPP, kSpan<FastConvert::kGreySwap3>}, {},
         {SwapConvert24BPPto24BPP, kSpan<FastConvert::kSwap4to3>}, {}},
    },
};

void ConvertGray8BPPtoGray8BPP(BYTE* out, const BYTE* src, XLATEOBJ*, LONG) { out[0] = src[0]; }
void ConvertIndexed1BPPtoGray8BPP(BYTE* out, const BYTE* src, XLATEOBJ* xlo, LONG column) {
  out[0] = static_cast<BYTE>(SourceColour<1>(src, xlo, column));
}
void ConvertIndexed4BPPtoGray8BPP(BYTE* out, const BYTE* src, XLATEOBJ* xlo, LONG column) {
  out[0] = static_cast<BYTE>(SourceColour<4>(src, xlo, column));
}

int FormatIndex(int bitsPerPixel) {
  switch (bitsPerPixel) {
    case 1: return 0;
    case 4: return 1;
    case 8: return 2;
    case 16: return 3;
    case 24: return 4;
    case 32: return 5;
    default: return -1;
  }
}

namespace {

// The three converters chosen outside the table, with their span forms.
constexpr ConvertEntry kGrey8toGrey8{ConvertGray8BPPtoGray8BPP, kSpan<FastConvert::kCopy1>};
constexpr ConvertEntry kIndexed1toGrey8{ConvertIndexed1BPPtoGray8BPP, kNoSpan};
constexpr ConvertEntry kIndexed4toGrey8{ConvertIndexed4BPPtoGray8BPP, kNoSpan};

}  // namespace

const ConvertEntry* QueryConvertEntry(const SurfaceStruct& dst, const SurfaceStruct& src) {
  const FormatInfo& df = *dst.format;
  const FormatInfo& sf = *src.format;
  const int dbpp = BitsPerPixel(dst), sbpp = BitsPerPixel(src);
  if (df.planes > 1 || sf.planes > 1) return nullptr;
  if (dbpp == 8 && Channels(dst) > 1) return nullptr;
  const int di = FormatIndex(dbpp), si = FormatIndex(sbpp);
  if (di < 0 || si < 0) return nullptr;
  const BYTE a = df.deviceCode, b = sf.deviceCode;
  const bool greyBandSource = Channels(src) == 1 && (b == 2 || b == 3);
  // The grey band holds grey levels, not palette indices: reading it back
  // onto a grey destination is a plain byte copy whatever translation came
  // with it (the band has no palette table to look levels up in).
  if (greyBandSource && Channels(dst) == 1) return &kGrey8toGrey8;
  int swap = 0;
  if (src.kind == kKindIndexed) {
    if (Channels(dst) == 1 && a == 3) {
      if (sbpp == 1) return &kIndexed1toGrey8;
      if (sbpp == 4) return &kIndexed4toGrey8;
    }
  } else if (sbpp == dbpp) {
    swap = (sf.translation != nullptr && !(sf.translation->flXlate & XO_TRIVIAL)) ? 1 : 0;
  } else if (sbpp == 32 || (sbpp == 24 && dbpp == 8)) {
    // The three bytes are read as a colour value of the source's palette; the
    // translation to the destination tells whether that palette has red and
    // blue the other way round from the destination's byte order.
    swap = sf.translation != nullptr && ProbeTranslation(sf.translation) == 1 ? 1 : 0;
  } else if (greyBandSource) {
    return &kGrey8toGrey8;
  }
  const ConvertEntry& e = pfnConvertTable[swap][si][di];
  return e.convert != nullptr ? &e : nullptr;
}

Converter QueryConvertFunction(const SurfaceStruct& dst, const SurfaceStruct& src, int always) {
  (void)always;
  const ConvertEntry* e = QueryConvertEntry(dst, src);
  return e != nullptr ? e->convert : nullptr;
}

// ---------------------------------------------------------------------------
// Span forms.

void PrepareFastConvert(const ConvertEntry* entry, int sourceBitsPerPixel, XLATEOBJ* xlo, FastConvert* out) {
  out->kind = FastConvert::kNone;
  out->run = nullptr;
  out->srcStep = static_cast<BYTE>(sourceBitsPerPixel / 8);
  out->dstBytes = 3;
  if (entry == nullptr || entry->span.run == nullptr) return;
  const FastConvert::Kind kind = entry->span.kind;
  const bool grey = kind == FastConvert::kGrey3 || kind == FastConvert::kGreySwap3 || kind == FastConvert::kCopy1 ||
                    kind == FastConvert::kLut8to1;
  out->dstBytes = grey ? 1 : 3;
  if (kind == FastConvert::kLut8to1 || kind == FastConvert::kLut8to3) {
    // A converter of 8-bit pixels depends on the byte alone: tabulate it.
    for (int i = 0; i < 256; ++i) {
      const BYTE index = static_cast<BYTE>(i);
      BYTE px[4];
      entry->convert(px, &index, xlo, 0);
      std::memcpy(out->lut + i * out->dstBytes, px, out->dstBytes);
    }
  }
  out->kind = kind;
  out->run = entry->span.run;
}

void PrepareFastConvert(Converter convert, int sourceBitsPerPixel, XLATEOBJ* xlo, FastConvert* out) {
  // The slot that holds the converter: one of the three outside the table,
  // or one of the row of this source format (the 24- and 32-bit rows share
  // converters, not span forms).
  const ConvertEntry* entry = nullptr;
  for (const ConvertEntry* e : {&kGrey8toGrey8, &kIndexed1toGrey8, &kIndexed4toGrey8}) {
    if (convert != nullptr && e->convert == convert) entry = e;
  }
  const int si = FormatIndex(sourceBitsPerPixel);
  if (entry == nullptr && convert != nullptr && si >= 0) {
    for (const auto& bySwap : pfnConvertTable) {
      for (const ConvertEntry& e : bySwap[si]) {
        if (e.convert == convert) entry = &e;
      }
    }
  }
  PrepareFastConvert(entry, sourceBitsPerPixel, xlo, out);
}

void ConvertSpan(const FastConvert& fc, BYTE* dst, LONG dstDir, const BYTE* src, LONG srcDir, LONG count) {
  if (fc.run == nullptr) return;
  const std::ptrdiff_t ds = static_cast<std::ptrdiff_t>(dstDir) * fc.dstBytes;
  const std::ptrdiff_t ss = static_cast<std::ptrdiff_t>(srcDir) * fc.srcStep;
  fc.run(fc, dst, ds, src, ss, count);
}

}  // namespace qz::orvex
