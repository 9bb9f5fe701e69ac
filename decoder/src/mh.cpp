// Modified Huffman decoder: the one-dimensional code tables of ITU-T T.4 and a
// table-driven run decoder.
#include "qz/decoder/mh.h"

#include <algorithm>
#include <array>
#include <limits>

namespace qz::decoder {
namespace {

// One code of the tables: its bits right-aligned and their count.
struct Code {
  std::uint16_t bits;
  std::uint8_t length;
};

// Terminating codes, run lengths 0 to 63.
constexpr Code kWhiteTerminating[64] = {
    {0b00110101, 8}, {0b000111, 6},   {0b0111, 4},     {0b1000, 4},     {0b1011, 4},
    {0b1100, 4},     {0b1110, 4},     {0b1111, 4},     {0b10011, 5},    {0b10100, 5},
    {0b00111, 5},    {0b01000, 5},    {0b001000, 6},   {0b000011, 6},   {0b110100, 6},
    {0b110101, 6},   {0b101010, 6},   {0b101011, 6},   {0b0100111, 7},  {0b0001100, 7},
    {0b0001000, 7},  {0b0010111, 7},  {0b0000011, 7},  {0b0000100, 7},  {0b0101000, 7},
    {0b0101011, 7},  {0b0010011, 7},  {0b0100100, 7},  {0b0011000, 7},  {0b00000010, 8},
    {0b00000011, 8}, {0b00011010, 8}, {0b00011011, 8}, {0b00010010, 8}, {0b00010011, 8},
    {0b00010100, 8}, {0b00010101, 8}, {0b00010110, 8}, {0b00010111, 8}, {0b00101000, 8},
    {0b00101001, 8}, {0b00101010, 8}, {0b00101011, 8}, {0b00101100, 8}, {0b00101101, 8},
    {0b00000100, 8}, {0b00000101, 8}, {0b00001010, 8}, {0b00001011, 8}, {0b01010010, 8},
    {0b01010011, 8}, {0b01010100, 8}, {0b01010101, 8}, {0b00100100, 8}, {0b00100101, 8},
    {0b01011000, 8}, {0b01011001, 8}, {0b01011010, 8}, {0b01011011, 8}, {0b01001010, 8},
    {0b01001011, 8}, {0b00110010, 8}, {0b00110011, 8}, {0b00110100, 8},
};

constexpr Code kBlackTerminating[64] = {
    {0b0000110111, 10},   {0b010, 3},           {0b11, 2},            {0b10, 2},
    {0b011, 3},           {0b0011, 4},          {0b0010, 4},          {0b00011, 5},
    {0b000101, 6},        {0b000100, 6},        {0b0000100, 7},       {0b0000101, 7},
    {0b0000111, 7},       {0b00000100, 8},      {0b00000111, 8},      {0b000011000, 9},
    {0b0000010111, 10},   {0b0000011000, 10},   {0b0000001000, 10},   {0b00001100111, 11},
    {0b00001101000, 11},  {0b00001101100, 11},  {0b00000110111, 11},  {0b00000101000, 11},
    {0b00000010111, 11},  {0b00000011000, 11},  {0b000011001010, 12}, {0b000011001011, 12},
    {0b000011001100, 12}, {0b000011001101, 12}, {0b000001101000, 12}, {0b000001101001, 12},
    {0b000001101010, 12}, {0b000001101011, 12}, {0b000011010010, 12}, {0b000011010011, 12},
    {0b000011010100, 12}, {0b000011010101, 12}, {0b000011010110, 12}, {0b000011010111, 12},
    {0b000001101100, 12}, {0b000001101101, 12}, {0b000011011010, 12}, {0b000011011011, 12},
    {0b000001010100, 12}, {0b000001010101, 12}, {0b000001010110, 12}, {0b000001010111, 12},
    {0b000001100100, 12}, {0b000001100101, 12}, {0b000001010010, 12}, {0b000001010011, 12},
    {0b000000100100, 12}, {0b000000110111, 12}, {0b000000111000, 12}, {0b000000100111, 12},
    {0b000000101000, 12}, {0b000001011000, 12}, {0b000001011001, 12}, {0b000000101011, 12},
    {0b000000101100, 12}, {0b000001011010, 12}, {0b000001100110, 12}, {0b000001100111, 12},
};

// Make-up codes, run lengths 64, 128, ..., 1728.
constexpr Code kWhiteMakeup[27] = {
    {0b11011, 5},     {0b10010, 5},     {0b010111, 6},    {0b0110111, 7},   {0b00110110, 8},
    {0b00110111, 8},  {0b01100100, 8},  {0b01100101, 8},  {0b01101000, 8},  {0b01100111, 8},
    {0b011001100, 9}, {0b011001101, 9}, {0b011010010, 9}, {0b011010011, 9}, {0b011010100, 9},
    {0b011010101, 9}, {0b011010110, 9}, {0b011010111, 9}, {0b011011000, 9}, {0b011011001, 9},
    {0b011011010, 9}, {0b011011011, 9}, {0b010011000, 9}, {0b010011001, 9}, {0b010011010, 9},
    {0b011000, 6},    {0b010011011, 9},
};

constexpr Code kBlackMakeup[27] = {
    {0b0000001111, 10},    {0b000011001000, 12},  {0b000011001001, 12},  {0b000001011011, 12},
    {0b000000110011, 12},  {0b000000110100, 12},  {0b000000110101, 12},  {0b0000001101100, 13},
    {0b0000001101101, 13}, {0b0000001001010, 13}, {0b0000001001011, 13}, {0b0000001001100, 13},
    {0b0000001001101, 13}, {0b0000001110010, 13}, {0b0000001110011, 13}, {0b0000001110100, 13},
    {0b0000001110101, 13}, {0b0000001110110, 13}, {0b0000001110111, 13}, {0b0000001010010, 13},
    {0b0000001010011, 13}, {0b0000001010100, 13}, {0b0000001010101, 13}, {0b0000001011010, 13},
    {0b0000001011011, 13}, {0b0000001100100, 13}, {0b0000001100101, 13},
};

// Extended make-up codes shared by both colours, run lengths 1792, 1856, ..., 2560.
constexpr Code kExtendedMakeup[13] = {
    {0b00000001000, 11},  {0b00000001100, 11},  {0b00000001101, 11},  {0b000000010010, 12},
    {0b000000010011, 12}, {0b000000010100, 12}, {0b000000010101, 12}, {0b000000010110, 12},
    {0b000000010111, 12}, {0b000000011100, 12}, {0b000000011101, 12}, {0b000000011110, 12},
    {0b000000011111, 12},
};

constexpr Code kEndOfLine = {0b000000000001, 12};

// Lookup by the next 13 bits of the coded data (the longest code is 13 bits).
constexpr int kPeekBits = 13;

enum class Kind : std::uint8_t { kInvalid, kTerminating, kMakeup, kEndOfLine };

struct Entry {
  Kind kind = Kind::kInvalid;
  std::uint8_t length = 0;
  std::uint16_t run = 0;
};

struct Lookup {
  std::array<Entry, 1u << kPeekBits> entries{};
  bool prefix_free = true;  // false when two codes of the tables collide
};

constexpr void Add(Lookup& table, Code code, Kind kind, int run) {
  const int free_bits = kPeekBits - code.length;
  const unsigned first = static_cast<unsigned>(code.bits) << free_bits;
  for (unsigned i = 0; i < (1u << free_bits); ++i) {
    Entry& e = table.entries[first + i];
    if (e.kind != Kind::kInvalid) table.prefix_free = false;
    e = Entry{kind, code.length, static_cast<std::uint16_t>(run)};
  }
}

constexpr Lookup MakeLookup(const Code (&terminating)[64], const Code (&makeup)[27]) {
  Lookup table;
  for (int i = 0; i < 64; ++i) Add(table, terminating[i], Kind::kTerminating, i);
  for (int i = 0; i < 27; ++i) Add(table, makeup[i], Kind::kMakeup, 64 * (i + 1));
  for (int i = 0; i < 13; ++i) Add(table, kExtendedMakeup[i], Kind::kMakeup, 1792 + 64 * i);
  Add(table, kEndOfLine, Kind::kEndOfLine, 0);
  return table;
}

constexpr Lookup kWhiteLookup = MakeLookup(kWhiteTerminating, kWhiteMakeup);
constexpr Lookup kBlackLookup = MakeLookup(kBlackTerminating, kBlackMakeup);
// A colour's codes and the end-of-line code must be told apart by their bits alone.
static_assert(kWhiteLookup.prefix_free && kBlackLookup.prefix_free);

// MhMaxDecodedBits relies on no code standing for more than 278 image bits a code bit.
constexpr bool RunsPerBitBounded(const Lookup& table) {
  for (const Entry& e : table.entries) {
    if (e.kind != Kind::kInvalid && e.run > 278 * e.length) return false;
  }
  return true;
}
static_assert(RunsPerBitBounded(kWhiteLookup) && RunsPerBitBounded(kBlackLookup));

// Reads coded bits most significant first; bits past the end read as 0.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> data) : data_(data) {}
  std::size_t size_bits() const { return data_.size() * 8; }
  // True when every bit from `pos` on is 0 (padding, no further code).
  bool AllZeroFrom(std::size_t pos) const {
    if (pos >= size_bits()) return true;
    if (pos % 8 != 0 && (data_[pos / 8] & (0xFFu >> (pos % 8))) != 0) return false;
    for (std::size_t i = (pos + 7) / 8; i < data_.size(); ++i) {
      if (data_[i] != 0) return false;
    }
    return true;
  }
  unsigned Peek(std::size_t pos, int count) const {
    std::uint32_t window = 0;
    const std::size_t byte = pos / 8;
    for (std::size_t i = 0; i < 3; ++i) {
      window <<= 8;
      if (byte + i < data_.size()) window |= data_[byte + i];
    }
    const int shift = 24 - static_cast<int>(pos % 8) - count;
    return (window >> shift) & ((1u << count) - 1);
  }

 private:
  std::span<const std::uint8_t> data_;
};

// Sets bits [from, from + count) of `out` (black).
void SetBits(std::span<std::uint8_t> out, std::size_t from, std::size_t count) {
  std::size_t pos = from;
  const std::size_t end = from + count;
  while (pos < end && pos % 8 != 0) {
    out[pos / 8] |= static_cast<std::uint8_t>(0x80u >> (pos % 8));
    ++pos;
  }
  while (pos + 8 <= end) {
    out[pos / 8] = 0xFF;
    pos += 8;
  }
  while (pos < end) {
    out[pos / 8] |= static_cast<std::uint8_t>(0x80u >> (pos % 8));
    ++pos;
  }
}

MhStatus Fail(std::size_t bit, std::string message) {
  return MhStatus{false, MhError{bit, bit / 8, std::move(message)}};
}

std::string BitsText(std::size_t n) { return std::to_string(n); }

}  // namespace

MhStatus DecodeModifiedHuffman(std::span<const std::uint8_t> coded, std::span<std::uint8_t> out) {
  std::fill(out.begin(), out.end(), std::uint8_t{0});
  const BitReader reader(coded);
  const std::size_t coded_bits = reader.size_bits();
  const std::size_t total = out.size() * 8;
  std::size_t pos = 0;   // next coded bit
  std::size_t done = 0;  // image bits decoded
  bool black = false;

  for (;;) {
    // One run of the current colour: any make-up codes, then one terminating code.
    std::size_t run = 0;
    bool in_run = false;
    for (;;) {
      const Lookup& table = black ? kBlackLookup : kWhiteLookup;
      const Entry& e = table.entries[reader.Peek(pos, kPeekBits)];
      if (e.kind == Kind::kInvalid || pos + e.length > coded_bits) {
        if (pos >= coded_bits || reader.AllZeroFrom(pos)) {
          return Fail(pos, "coded data ends after " + BitsText(done) + " of " + BitsText(total) +
                               " image bits, without end-of-line codes");
        }
        if (e.kind == Kind::kInvalid) {
          return Fail(pos, std::string("invalid ") + (black ? "black" : "white") + " code");
        }
        return Fail(pos, "coded data ends inside a code");
      }
      if (e.kind == Kind::kEndOfLine) {
        if (in_run) return Fail(pos, "end-of-line code inside a run");
        if (done != total) {
          return Fail(pos, "end-of-line code after " + BitsText(done) + " of " + BitsText(total) +
                               " image bits");
        }
        // The second end-of-line code, zero padding to the byte boundary, nothing after.
        pos += e.length;
        if (pos + kEndOfLine.length > coded_bits ||
            reader.Peek(pos, kEndOfLine.length) != kEndOfLine.bits) {
          return Fail(pos, "second end-of-line code missing");
        }
        pos += kEndOfLine.length;
        const std::size_t padded = (pos + 7) / 8 * 8;
        if (pos < padded && reader.Peek(pos, static_cast<int>(padded - pos)) != 0) {
          return Fail(pos, "padding bits after the end-of-line codes are not zero");
        }
        if (padded < coded_bits) {
          const std::size_t extra = (coded_bits - padded) / 8;
          return Fail(padded, BitsText(extra) + (extra == 1 ? " byte" : " bytes") + " after the end-of-line codes");
        }
        return MhStatus{};
      }
      pos += e.length;
      run += e.run;
      in_run = true;
      if (run > total - done) {
        return Fail(pos - e.length, "run of " + BitsText(run) + " bits passes the end of the image (" +
                                        BitsText(total - done) + " bits left)");
      }
      if (e.kind == Kind::kTerminating) break;
    }
    if (black && run != 0) SetBits(out, done, run);
    done += run;
    black = !black;
  }
}

MhRows DecodeModifiedHuffmanRows(std::span<const std::uint8_t> coded, std::size_t row_bytes,
                                 std::size_t rows) {
  MhRows result;
  if (row_bytes != 0 && rows > std::numeric_limits<std::size_t>::max() / 8 / row_bytes) {
    result.status = Fail(0, "image size overflows");
    return result;
  }
  const std::size_t bytes = row_bytes * rows;
  if (bytes * 8 > MhMaxDecodedBits(coded.size())) {
    result.status = Fail(0, std::to_string(coded.size()) + " coded bytes cannot hold an image of " +
                                std::to_string(bytes) + " bytes");
    return result;
  }
  result.bits.resize(bytes);
  result.status = DecodeModifiedHuffman(coded, result.bits);
  if (!result.status.ok) result.bits.clear();
  return result;
}

}  // namespace qz::decoder
