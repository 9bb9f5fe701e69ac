// Raster-operation kernels and their selection.
//
// One kernel per ternary code 0x00..0x7F and layout, generated from the code's
// truth table: result bit = bit (4P + 2S + D) of the code. For the codes with
// the invert flag the kernel computes the complement of the code and the
// invert post-step restores it, so that codes 0x80..0xFF are served by the
// kernel of their complement (0xFF - c) with the flag toggled.
#include <array>
#include <utility>

#include "orvex.h"

namespace qz::orvex {
namespace {

// The 59 codes whose kernel computes the complement.
constexpr BYTE kInvertCodes[] = {0x01, 0x03, 0x05, 0x06, 0x07, 0x09, 0x0B, 0x0D, 0x0E, 0x0F, 0x11, 0x12,
                                 0x13, 0x14, 0x15, 0x17, 0x19, 0x1B, 0x1D, 0x1F, 0x21, 0x23, 0x25, 0x29,
                                 0x2B, 0x2F, 0x31, 0x33, 0x37, 0x3B, 0x3F, 0x41, 0x43, 0x45, 0x47, 0x49,
                                 0x4D, 0x4F, 0x51, 0x53, 0x54, 0x55, 0x57, 0x5D, 0x5F, 0x61, 0x68, 0x69,
                                 0x6B, 0x6D, 0x6F, 0x71, 0x73, 0x75, 0x77, 0x79, 0x7B, 0x7D, 0x7F};
static_assert(sizeof kInvertCodes == 59);

constexpr bool Inverted(unsigned code) {
  for (BYTE c : kInvertCodes)
    if (c == code) return true;
  return false;
}
constexpr bool UsesS(unsigned code) { return (((code >> 2) ^ code) & 0x33) != 0; }
constexpr bool UsesP(unsigned code) { return (((code >> 4) ^ code) & 0x0F) != 0; }
constexpr bool UsesD(unsigned code) { return (((code >> 1) ^ code) & 0x55) != 0; }

// The code a table entry's kernel computes.
constexpr unsigned KernelCode(unsigned entry) { return Inverted(entry) ? (~entry & 0xFFu) : entry; }

// A function of D alone from two truth bits: bit 0 for D = 0, bit 1 for D = 1.
constexpr BYTE OfD(unsigned t, BYTE d) {
  switch (t & 3) {
    case 0: return 0;
    case 1: return static_cast<BYTE>(~d);
    case 2: return d;
    default: return 0xFF;
  }
}

// The code applied bitwise to whole bytes.
template <unsigned K>
inline BYTE Eval(BYTE p, BYTE s, BYTE d) {
  const BYTE p1 = static_cast<BYTE>((s & OfD(K >> 6, d)) | (~s & OfD(K >> 4, d)));
  const BYTE p0 = static_cast<BYTE>((s & OfD(K >> 2, d)) | (~s & OfD(K, d)));
  return static_cast<BYTE>((p & p1) | (~p & p0));
}

template <unsigned K>
inline void ApplyChannel(BYTE* d, const BYTE* s, const BYTE* p) {
  BYTE sv = 0, pv = 0, dv = 0;
  if constexpr (UsesS(K)) sv = *s;
  if constexpr (UsesP(K)) pv = *p;
  if constexpr (UsesD(K)) dv = *d;
  *d = Eval<K>(pv, sv, dv);
}

template <unsigned Entry>
void RopRgb(BYTE* d, LONG ds, const BYTE* s, LONG ss, const BYTE* p, LONG ps) {
  constexpr unsigned K = KernelCode(Entry);
  if constexpr (K == 0xAA) {
    (void)d, (void)ds, (void)s, (void)ss, (void)p, (void)ps;
  } else {
    for (int c = 0; c < 3; ++c) ApplyChannel<K>(d + c * ds, s + c * ss, p + c * ps);
  }
}

template <unsigned Entry>
void RopGray(BYTE* d, LONG ds, const BYTE* s, LONG ss, const BYTE* p, LONG ps) {
  (void)ds, (void)ss, (void)ps;
  constexpr unsigned K = KernelCode(Entry);
  if constexpr (K != 0xAA) ApplyChannel<K>(d, s, p);
}

template <unsigned Entry>
constexpr Rop3Entry MakeEntry() {
  const BYTE nib = static_cast<BYTE>((UsesS(Entry) ? kRopUsesSource : 0) | (UsesP(Entry) ? kRopUsesPattern : 0) |
                                     (Inverted(Entry) ? kRopInvert : 0));
  // The kernel that does nothing serves both layouts.
  Rop3Kernel colour = KernelCode(Entry) == 0xAA ? &RopGray<Entry> : &RopRgb<Entry>;
  return Rop3Entry{static_cast<BYTE>(Entry), static_cast<BYTE>(nib | (nib << 4)), colour, &RopGray<Entry>};
}

template <std::size_t... I>
constexpr std::array<Rop3Entry, 128> MakeTable(std::index_sequence<I...>) {
  return {MakeEntry<I>()...};
}

constexpr std::array<Rop3Entry, 128> kTable = MakeTable(std::make_index_sequence<128>{});

// Pen kernels: the pen is the pattern of the ternary code.
template <unsigned K>
void PenRgb(BYTE* d, LONG ds, const BYTE* pen, LONG ps) {
  for (int c = 0; c < 3; ++c) ApplyChannel<K>(d + c * ds, nullptr, pen + c * ps);
}
template <unsigned K>
void PenGray(BYTE* d, LONG ds, const BYTE* pen, LONG ps) {
  (void)ds, (void)ps;
  ApplyChannel<K>(d, nullptr, pen);
}
void PenNop(BYTE*, LONG, const BYTE*, LONG) {}

}  // namespace

const Rop3Entry Rop3Table[128] = {
#define QZ_E(i) kTable[i], kTable[i + 1], kTable[i + 2], kTable[i + 3], kTable[i + 4], kTable[i + 5], \
                kTable[i + 6], kTable[i + 7]
    QZ_E(0x00), QZ_E(0x08), QZ_E(0x10), QZ_E(0x18), QZ_E(0x20), QZ_E(0x28), QZ_E(0x30), QZ_E(0x38),
    QZ_E(0x40), QZ_E(0x48), QZ_E(0x50), QZ_E(0x58), QZ_E(0x60), QZ_E(0x68), QZ_E(0x70), QZ_E(0x78),
#undef QZ_E
};

void NopColor24BPP(BYTE*, LONG) {}
void InvertColor24BPP(BYTE* d, LONG ds) {
  d[0] = static_cast<BYTE>(~d[0]);
  d[ds] = static_cast<BYTE>(~d[ds]);
  d[2 * ds] = static_cast<BYTE>(~d[2 * ds]);
}
void InvertGray8BPP(BYTE* d, LONG) { d[0] = static_cast<BYTE>(~d[0]); }

void SelectRop3(BYTE code, ULONG colour, Rop3Kernel* kernel, PostStep* post) {
  const bool high = code >= 0x80;
  const Rop3Entry& e = Rop3Table[high ? 0xFF - code : code];
  const bool invert = ((e.flags & kRopInvert) != 0) != high;
  *kernel = colour == 1 ? e.colour : e.grey;
  *post = invert ? (colour == 1 ? &InvertColor24BPP : &InvertGray8BPP) : &NopColor24BPP;
}

void QueryRop3Function(ULONG rop4, ULONG colour, BltInfo* bi) {
  SelectRop3(static_cast<BYTE>(rop4), colour, &bi->fgKernel, &bi->fgPost);
  SelectRop3(static_cast<BYTE>(rop4 >> 8), colour, &bi->bgKernel, &bi->bgPost);
}

BYTE QueryROP4(ULONG rop4) {
  auto flagsOf = [](BYTE code) -> BYTE {
    const Rop3Entry& e = Rop3Table[code >= 0x80 ? 0xFF - code : code];
    return static_cast<BYTE>(e.flags & (kRopUsesSource | kRopUsesPattern));
  };
  const BYTE fg = static_cast<BYTE>(rop4), bg = static_cast<BYTE>(rop4 >> 8);
  BYTE out = static_cast<BYTE>(flagsOf(fg) | flagsOf(bg));
  if (fg != bg) out = static_cast<BYTE>(out | kRop4Mask);
  return out;
}

ULONG MixToRop4(MIX mix) {
  static constexpr BYTE Rop2ToRop3[17] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A, 0x5F,
                                          0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA, 0xFF};
  return (static_cast<ULONG>(Rop2ToRop3[(mix >> 8) & 0x0F]) << 8) | Rop2ToRop3[mix & 0x0F];
}

const Rop2Kernel Rop2Black_Color24BPP = &PenRgb<0x00>, Rop2Black_Gray8BPP = &PenGray<0x00>;
const Rop2Kernel Rop2NotMergePen_Color24BPP = &PenRgb<0x05>, Rop2NotMergePen_Gray8BPP = &PenGray<0x05>;
const Rop2Kernel Rop2MaskNotPen_Color24BPP = &PenRgb<0x0A>, Rop2MaskNotPen_Gray8BPP = &PenGray<0x0A>;
const Rop2Kernel Rop2NotCopyPen_Color24BPP = &PenRgb<0x0F>, Rop2NotCopyPen_Gray8BPP = &PenGray<0x0F>;
const Rop2Kernel Rop2MaskPenNot_Color24BPP = &PenRgb<0x50>, Rop2MaskPenNot_Gray8BPP = &PenGray<0x50>;
const Rop2Kernel Rop2Not_Color24BPP = &PenRgb<0x55>, Rop2Not_Gray8BPP = &PenGray<0x55>;
const Rop2Kernel Rop2XorPen_Color24BPP = &PenRgb<0x5A>, Rop2XorPen_Gray8BPP = &PenGray<0x5A>;
const Rop2Kernel Rop2NotMaskPen_Color24BPP = &PenRgb<0x5F>, Rop2NotMaskPen_Gray8BPP = &PenGray<0x5F>;
const Rop2Kernel Rop2MaskPen_Color24BPP = &PenRgb<0xA0>, Rop2MaskPen_Gray8BPP = &PenGray<0xA0>;
const Rop2Kernel Rop2NotXorPen_Color24BPP = &PenRgb<0xA5>, Rop2NotXorPen_Gray8BPP = &PenGray<0xA5>;
const Rop2Kernel Rop2Nop_Gray8BPP = &PenNop;
const Rop2Kernel Rop2MergeNotPen_Color24BPP = &PenRgb<0xAF>, Rop2MergeNotPen_Gray8BPP = &PenGray<0xAF>;
const Rop2Kernel Rop2CopyPen_Color24BPP = &PenRgb<0xF0>, CopyGray8BPP = &PenGray<0xF0>;
const Rop2Kernel Rop2MergePenNot_Color24BPP = &PenRgb<0xF5>, Rop2MergePenNot_Gray8BPP = &PenGray<0xF5>;
const Rop2Kernel Rop2MergePen_Color24BPP = &PenRgb<0xFA>, OrGray8BPP = &PenGray<0xFA>;
const Rop2Kernel Rop2White_Color24BPP = &PenRgb<0xFF>, Rop2White_Gray8BPP = &PenGray<0xFF>;

void HalftoneColor24BPP(BYTE* d, LONG ds, const BYTE* pen, LONG ps) {
  for (int c = 0; c < 3; ++c) d[c * ds] = static_cast<BYTE>((d[c * ds] + pen[c * ps]) >> 1);
}
void HalftoneGray8BPP(BYTE* d, LONG, const BYTE* pen, LONG) { d[0] = static_cast<BYTE>((d[0] + pen[0]) >> 1); }

Rop2Kernel QueryRop2Function(BYTE rop3, ULONG colour) {
  const bool c = colour == 1;
  switch (rop3) {
    case 0x00: return c ? Rop2Black_Color24BPP : Rop2Black_Gray8BPP;
    case 0x05: return c ? Rop2NotMergePen_Color24BPP : Rop2NotMergePen_Gray8BPP;
    case 0x0A: return c ? Rop2MaskNotPen_Color24BPP : Rop2MaskNotPen_Gray8BPP;
    case 0x0F: return c ? Rop2NotCopyPen_Color24BPP : Rop2NotCopyPen_Gray8BPP;
    case 0x50: return c ? Rop2MaskPenNot_Color24BPP : Rop2MaskPenNot_Gray8BPP;
    case 0x55: return c ? Rop2Not_Color24BPP : Rop2Not_Gray8BPP;
    case 0x5A: return c ? Rop2XorPen_Color24BPP : Rop2XorPen_Gray8BPP;
    case 0x5F: return c ? Rop2NotMaskPen_Color24BPP : Rop2NotMaskPen_Gray8BPP;
    case 0xA0: return c ? Rop2MaskPen_Color24BPP : Rop2MaskPen_Gray8BPP;
    case 0xA5: return c ? Rop2NotXorPen_Color24BPP : Rop2NotXorPen_Gray8BPP;
    case 0xAA: return Rop2Nop_Gray8BPP;
    case 0xAF: return c ? Rop2MergeNotPen_Color24BPP : Rop2MergeNotPen_Gray8BPP;
    case 0xF0: return c ? Rop2CopyPen_Color24BPP : CopyGray8BPP;
    case 0xF5: return c ? Rop2MergePenNot_Color24BPP : Rop2MergePenNot_Gray8BPP;
    case 0xFA: return c ? Rop2MergePen_Color24BPP : OrGray8BPP;
    case 0xFF: return c ? Rop2White_Color24BPP : Rop2White_Gray8BPP;
    default: return nullptr;
  }
}

void GetCopyPenFunc(Rop2Kernel* out, int bitsPerPixel) {
  *out = bitsPerPixel == 8 ? CopyGray8BPP : bitsPerPixel == 24 ? Rop2CopyPen_Color24BPP : nullptr;
}

}  // namespace qz::orvex
