// Modified Huffman encoder: runs are counted a 64-bit word at a time and codes
// are packed through a 64-bit accumulator written out 32 bits at a time.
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

inline std::uint64_t LoadBigEndian64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

inline void StoreBigEndian64(std::uint8_t* p, std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}

// Every run of 0 to 2560 as one code: the make-up code (extended above 1791)
// followed by the terminating code, at most 25 bits; packed as code << 5 |
// length.
struct RunCodes {
  std::uint32_t entry[2][2561];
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
        const std::uint32_t code = makeup.code << term.length | term.code;
        entry[colour][n] = code << 5 | (makeup.length + term.length);
      }
    }
  }
};

// The code writer: pending bits are kept left-aligned in a 64-bit register;
// after each run the whole register is stored and the output moves on by the
// complete bytes in it, so there is no test for a full word. A store reaches
// at most 8 bytes past the output position.
struct BitWriter {
  std::uint8_t* out;
  std::uint64_t bits = 0;
  unsigned pending = 0;  // bits in `bits`, below 8 after Flush

  void Put(std::uint32_t code, unsigned length) {
    bits |= static_cast<std::uint64_t>(code) << (64 - pending - length);
    pending += length;
  }
  void Put(MhCode c) { Put(c.code, c.length); }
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

// First bit position >= pos whose value differs from the run's colour
// (invert = 0: a white run, looking for a 1; invert = all ones: a black run),
// or nbits.
inline std::size_t RunEnd(const std::uint8_t* src, std::size_t nbits, std::size_t nbytes, std::size_t pos,
                          std::uint64_t invert) {
  while (pos < nbits) {
    const std::size_t byte = pos >> 3;
    const unsigned shift = static_cast<unsigned>(pos & 7);
    if (byte + 8 <= nbytes) {
      const std::uint64_t w = (LoadBigEndian64(src + byte) ^ invert) << shift;
      if (w != 0) {
        const std::size_t end = pos + static_cast<std::size_t>(std::countl_zero(w));
        return end < nbits ? end : nbits;
      }
      pos += 64 - shift;
    } else {
      const unsigned v = ((src[byte] ^ static_cast<unsigned>(invert & 0xFF)) << shift) & 0xFFu;
      if (v != 0) {
        const std::size_t end = pos + static_cast<std::size_t>(std::countl_zero(static_cast<std::uint8_t>(v)));
        return end < nbits ? end : nbits;
      }
      pos += 8 - shift;
    }
  }
  return nbits;
}

constexpr RunCodes kRunCodes;

// Writes the codes of one run; false as soon as the output has passed `limit`.
inline bool PutRun(BitWriter& w, int colour, std::size_t n, const std::uint8_t* limit) {
  while (n > 2560) {
    // 2560, then empty runs of this colour and of the other: 30 bits at most.
    w.Put(theOverMakeupCode[12]);
    w.Put(theTerminatingCode[colour][0]);
    w.Put(theTerminatingCode[colour ^ 1][0]);
    w.Flush();
    n -= 2560;
    if (w.out > limit) return false;
  }
  const std::uint32_t e = kRunCodes.entry[colour][n];
  w.Put(e >> 5, e & 31);
  w.Flush();
  return w.out <= limit;
}

}  // namespace

int xMHConvert(const std::uint8_t* src, std::uint8_t* dst, int bitCount) {
  if (bitCount <= 0 || src == nullptr || dst == nullptr) return 0;
  const std::size_t nbits = static_cast<std::size_t>(bitCount);
  const std::size_t nbytes = (nbits + 7) / 8;
  const std::size_t size = nbits / 8;
  // Output positions stay at most `size` before each write (else coding
  // stops), and a write reaches 8 bytes further: within size + 8.
  const std::uint8_t* limit = dst + size;
  BitWriter w{dst};
  std::size_t pos = 0;
  int colour = 0;
  if (src[0] & 0x80) {
    w.Put(theWhiteTerminatingCode[0]);
    colour = 1;
  }
  for (;;) {
    const std::size_t end = RunEnd(src, nbits, nbytes, pos, colour ? ~std::uint64_t{0} : 0);
    if (!PutRun(w, colour, end - pos, limit)) return 0;
    pos = end;
    if (pos >= nbits) break;
    colour ^= 1;
  }
  w.Put(theEndOfLineCode);
  w.Put(theEndOfLineCode);
  w.Finish();
  const std::size_t total = static_cast<std::size_t>(w.out - dst);
  return total <= size ? static_cast<int>(total) : 0;
}

}  // namespace qz::color
