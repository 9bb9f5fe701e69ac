// Modified Huffman encoder: runs are found from the transitions between
// neighbouring bits, 64 source bits at a time (count-trailing-zeros on the
// bits in stream order), every run of up to 2560 takes its whole code from one
// table, and codes are packed left-aligned into a 64-bit register that is
// stored after every few runs.
#include "qz/color/mh.h"

#include <bit>
#include <cstring>

namespace qz::color {

// The tables are defined constexpr (the header declares them extern const) so
// that the combined run codes below are built at compile time.
namespace {

consteval MhCode C(const char* bits) {
  MhCode c{0, 0};
  for (; bits[c.length] != '\0'; ++c.length) c.code = c.code * 2 + static_cast<std::uint32_t>(bits[c.length] - '0');
  return c;
}

}  // namespace

constexpr MhCode theWhiteTerminatingCode[64] = {
    C("00110101"), C("000111"),   C("0111"),     C("1000"),     C("1011"),     C("1100"),
    C("1110"),     C("1111"),     C("10011"),    C("10100"),    C("00111"),    C("01000"),
    C("001000"),   C("000011"),   C("110100"),   C("110101"),   C("101010"),   C("101011"),
    C("0100111"),  C("0001100"),  C("0001000"),  C("0010111"),  C("0000011"),  C("0000100"),
    C("0101000"),  C("0101011"),  C("0010011"),  C("0100100"),  C("0011000"),  C("00000010"),
    C("00000011"), C("00011010"), C("00011011"), C("00010010"), C("00010011"), C("00010100"),
    C("00010101"), C("00010110"), C("00010111"), C("00101000"), C("00101001"), C("00101010"),
    C("00101011"), C("00101100"), C("00101101"), C("00000100"), C("00000101"), C("00001010"),
    C("00001011"), C("01010010"), C("01010011"), C("01010100"), C("01010101"), C("00100100"),
    C("00100101"), C("01011000"), C("01011001"), C("01011010"), C("01011011"), C("01001010"),
    C("01001011"), C("00110010"), C("00110011"), C("00110100"),
};

constexpr MhCode theBlackTerminatingCode[64] = {
    C("0000110111"),   C("010"),          C("11"),           C("10"),           C("011"),
    C("0011"),         C("0010"),         C("00011"),        C("000101"),       C("000100"),
    C("0000100"),      C("0000101"),      C("0000111"),      C("00000100"),     C("00000111"),
    C("000011000"),    C("0000010111"),   C("0000011000"),   C("0000001000"),   C("00001100111"),
    C("00001101000"),  C("00001101100"),  C("00000110111"),  C("00000101000"),  C("00000010111"),
    C("00000011000"),  C("000011001010"), C("000011001011"), C("000011001100"), C("000011001101"),
    C("000001101000"), C("000001101001"), C("000001101010"), C("000001101011"), C("000011010010"),
    C("000011010011"), C("000011010100"), C("000011010101"), C("000011010110"), C("000011010111"),
    C("000001101100"), C("000001101101"), C("000011011010"), C("000011011011"), C("000001010100"),
    C("000001010101"), C("000001010110"), C("000001010111"), C("000001100100"), C("000001100101"),
    C("000001010010"), C("000001010011"), C("000000100100"), C("000000110111"), C("000000111000"),
    C("000000100111"), C("000000101000"), C("000001011000"), C("000001011001"), C("000000101011"),
    C("000000101100"), C("000001011010"), C("000001100110"), C("000001100111"),
};

constexpr MhCode theWhiteMakeupCode[27] = {
    C("11011"),     C("10010"),     C("010111"),    C("0110111"),   C("00110110"),  C("00110111"),
    C("01100100"),  C("01100101"),  C("01101000"),  C("01100111"),  C("011001100"), C("011001101"),
    C("011010010"), C("011010011"), C("011010100"), C("011010101"), C("011010110"), C("011010111"),
    C("011011000"), C("011011001"), C("011011010"), C("011011011"), C("010011000"), C("010011001"),
    C("010011010"), C("011000"),    C("010011011"),
};

constexpr MhCode theBlackMakeupCode[27] = {
    C("0000001111"),    C("000011001000"),  C("000011001001"),  C("000001011011"),  C("000000110011"),
    C("000000110100"),  C("000000110101"),  C("0000001101100"), C("0000001101101"), C("0000001001010"),
    C("0000001001011"), C("0000001001100"), C("0000001001101"), C("0000001110010"), C("0000001110011"),
    C("0000001110100"), C("0000001110101"), C("0000001110110"), C("0000001110111"), C("0000001010010"),
    C("0000001010011"), C("0000001010100"), C("0000001010101"), C("0000001011010"), C("0000001011011"),
    C("0000001100100"), C("0000001100101"),
};

constexpr MhCode theOverMakeupCode[13] = {
    C("00000001000"),  C("00000001100"),  C("00000001101"),  C("000000010010"), C("000000010011"),
    C("000000010100"), C("000000010101"), C("000000010110"), C("000000010111"), C("000000011100"),
    C("000000011101"), C("000000011110"), C("000000011111"),
};

constexpr int theMakeupCompairLength[28] = {64,   128,  192,  256,  320,  384,  448,  512,  576,  640,
                                        704,  768,  832,  896,  960,  1024, 1088, 1152, 1216, 1280,
                                        1344, 1408, 1472, 1536, 1600, 1664, 1728, 1792};
constexpr int theOverMakeupCompairLength[13] = {1792, 1856, 1920, 1984, 2048, 2112, 2176,
                                            2240, 2304, 2368, 2432, 2496, 2560};

constexpr MhCode theEndOfLineCode = C("000000000001");

constexpr const MhCode* theTerminatingCode[2] = {theWhiteTerminatingCode, theBlackTerminatingCode};
constexpr const MhCode* theMakeupCode[2] = {theWhiteMakeupCode, theBlackMakeupCode};

namespace {

inline void StoreBigEndian64(std::uint8_t* p, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// Eight source bytes as one word whose bit i is source bit i (the most
// significant bit of the first byte in bit 0), so that the runs of a word are
// found from its low end with count-trailing-zeros.
inline std::uint64_t LoadStreamOrder64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  // Reverse the bits inside each byte.
  v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
  v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
  v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
  return v;
}

// The same for the last 1 to 8 bytes of the source (the missing bytes read as 0).
inline std::uint64_t LoadStreamOrderTail(const std::uint8_t* p, std::size_t n) {
  std::uint8_t b[8] = {};
  std::memcpy(b, p, n);
  return LoadStreamOrder64(b);
}

// A code ready for the writer: its bits left-aligned (bit 63 first) and its
// length in the low 5 bits (codes here are at most 30 bits long, so the two
// never meet).
constexpr std::uint64_t Packed(std::uint64_t code, unsigned length) { return code << (64 - length) | length; }
constexpr std::uint64_t kLengthBits = 31;

// Every run of 0 to 2560 as one code: the make-up code (extended above 1791)
// followed by the terminating code, at most 25 bits. White runs at [0, 2560],
// black runs at [kBlackRuns, kBlackRuns + 2560].
constexpr std::size_t kBlackRuns = 2561;
struct RunCodes {
  std::uint64_t entry[2 * kBlackRuns];
  constexpr RunCodes() : entry{} {
    for (int colour = 0; colour < 2; ++colour) {
      for (int n = 0; n <= 2560; ++n) {
        MhCode makeup{0, 0};
        int rest = n;
        if (n >= 1792) {
          const int i = (n - 1792) / 64;
          makeup = theOverMakeupCode[i];
          rest -= theOverMakeupCompairLength[i];
        } else if (n >= 64) {
          const int i = (n - 64) / 64;
          makeup = theMakeupCode[colour][i];
          rest -= theMakeupCompairLength[i];
        }
        const MhCode term = theTerminatingCode[colour][rest];
        entry[colour * kBlackRuns + n] =
            Packed(std::uint64_t{makeup.code} << term.length | term.code, makeup.length + term.length);
      }
    }
  }
};

constexpr RunCodes kRunCodes;

// 2560 followed by the empty runs of its colour and of the other (30 bits),
// for a white and for a black run longer than 2560.
consteval std::uint64_t LongRunStep(int colour) {
  const MhCode parts[3] = {theOverMakeupCode[12], theTerminatingCode[colour][0], theTerminatingCode[colour ^ 1][0]};
  std::uint64_t code = 0;
  unsigned length = 0;
  for (const MhCode& p : parts) {
    code = code << p.length | p.code;
    length += p.length;
  }
  return Packed(code, length);
}
constexpr std::uint64_t kLongRunStep[2] = {LongRunStep(0), LongRunStep(1)};

// The code writer: pending bits are kept left-aligned in a 64-bit register;
// a flush stores the whole register and the output moves on by the complete
// bytes in it, so there is no test for a full word. A store reaches at most 8
// bytes past the output position. After a flush fewer than 8 bits are
// pending.
struct BitWriter {
  std::uint8_t* out;
  std::uint64_t bits = 0;
  unsigned pending = 0;

  void Put(std::uint64_t packed) {
    bits |= (packed & ~kLengthBits) >> pending;
    pending += static_cast<unsigned>(packed & kLengthBits);
  }
  void Put(MhCode c) { Put(Packed(c.code, c.length)); }
  void Flush() {
    StoreBigEndian64(out, bits);
    out += pending >> 3;
    bits <<= pending & ~7u;
    pending &= 7;
  }
  // The last partly filled byte counts when it holds a code bit.
  void Finish() {
    Flush();
    if (pending > 0) ++out;
  }
};

}  // namespace

// Runs are found from the transitions between neighbouring source bits: the
// source is read 64 bits at a time, and each bit that differs from the one
// before it ends a run. The bit before the first is taken as white, so that a
// source starting black begins with an empty white run (white code 0).
int xMHConvert(const std::uint8_t* src, std::uint8_t* dst, int bitCount) {
  if (bitCount <= 0 || src == nullptr || dst == nullptr) return 0;
  const std::size_t nbits = static_cast<std::size_t>(bitCount);
  const std::size_t nbytes = (nbits + 7) / 8;
  const std::size_t size = nbits / 8;
  // Output positions stay at most `size` before each flush (else coding
  // stops), and a flush stores 8 bytes: all within size + 8.
  const std::uint8_t* const limit = dst + size;
  // The writer and the current run, in locals so that they stay in registers.
  BitWriter w{dst};
  std::size_t start = 0;   // source bit where the current run began
  std::size_t colour = 0;  // the current run's colour: 0 white, kBlackRuns black

  // Before the current run ends at `end`: while it is longer than 2560, one
  // step of 2560 and two empty runs (the run keeps its colour). Only the first
  // run that ends in a word can be that long. False as soon as the output has
  // passed `limit`.
  const auto longRun = [&](std::size_t end) {
    while (end - start > 2560) {
      w.Put(kLongRunStep[colour != 0 ? 1 : 0]);
      w.Flush();
      start += 2560;
      if (w.out > limit) return false;
    }
    return true;
  };
  // Ends the current run at `end` (at most 2560 long) and puts its codes; the
  // next run takes the other colour.
  const auto endRun = [&](std::size_t end) {
    w.Put(kRunCodes.entry[colour + (end - start)]);
    start = end;
    colour ^= kBlackRuns;
  };
  // The runs that end inside one word of source bits starting at bit `base`:
  // `transitions` has a bit set at every position whose bit differs from the
  // bit before it. Only the first of them can be 64 or longer (up to 25 code
  // bits); the others take terminating codes of at most 12 bits. So the
  // register, with fewer than 8 bits after a flush, takes the first three
  // runs and then four runs a flush. False once the output has passed
  // `limit` (the code is then longer than the source).
  const auto endRuns = [&](std::size_t base, std::uint64_t transitions) {
    const auto next = [&] {
      endRun(base + static_cast<unsigned>(__builtin_ctzll(transitions)));
      transitions &= transitions - 1;
      return transitions != 0;
    };
    const auto flush = [&] {
      w.Flush();
      return w.out <= limit;
    };
    if (!longRun(base + static_cast<unsigned>(__builtin_ctzll(transitions)))) return false;
    if (!next() || !next() || !next()) return flush();
    if (!flush()) return false;
    while (next() && next() && next() && next()) {
      if (!flush()) return false;
    }
    return flush();
  };

  std::uint64_t previous = 0;  // the last bit of the word before, in bit 0
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const std::uint64_t v = LoadStreamOrder64(src + i);
    const std::uint64_t t = v ^ (v << 1 | previous);
    previous = v >> 63;
    if (t != 0 && !endRuns(8 * i, t)) return 0;
  }
  if (i < nbytes) {
    const std::uint64_t v = LoadStreamOrderTail(src + i, nbytes - i);
    std::uint64_t t = v ^ (v << 1 | previous);
    // Only transitions inside the source count.
    const std::size_t left = nbits - 8 * i;  // 1 to 63
    t &= (std::uint64_t{1} << left) - 1;
    if (t != 0 && !endRuns(8 * i, t)) return 0;
  }
  // The last run ends with the source.
  if (!longRun(nbits)) return 0;
  endRun(nbits);
  w.Flush();
  if (w.out > limit) return 0;
  w.Put(theEndOfLineCode);
  w.Put(theEndOfLineCode);
  w.Finish();
  const std::size_t total = static_cast<std::size_t>(w.out - dst);
  return total <= size ? static_cast<int>(total) : 0;
}

}  // namespace qz::color
