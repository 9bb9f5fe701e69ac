// Modified Huffman compression of image data: the one-dimensional code of
// ITU-T Recommendation T.4 applied to a whole run of coded block rows as one
// single bit string (1 = black, 0 = white, most significant bit first), with
// no end-of-line between lines and two end-of-line codes at the end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz::color {

// One code: its value right-aligned and its length in bits.
struct MhCode {
  std::uint32_t code;
  std::uint32_t length;
};

// Terminating codes for run lengths 0 to 63.
extern const MhCode theWhiteTerminatingCode[64];
extern const MhCode theBlackTerminatingCode[64];
// Make-up codes for 64, 128, ... 1728.
extern const MhCode theWhiteMakeupCode[27];
extern const MhCode theBlackMakeupCode[27];
// Extended make-up codes for 1792, 1856, ... 2560, shared by both colours.
extern const MhCode theOverMakeupCode[13];
// Run lengths of the make-up codes (64 ... 1728, then 1792) and of the
// extended ones (1792 ... 2560).
extern const int theMakeupCompairLength[28];
extern const int theOverMakeupCompairLength[13];
extern const MhCode theEndOfLineCode;
// By colour: 0 = white, 1 = black.
extern const MhCode* const theTerminatingCode[2];
extern const MhCode* const theMakeupCode[2];

// Room the destination needs beyond the source size.
inline constexpr std::size_t kMHDestinationSlack = 8;

// Codes bitCount bits of `src` (normally 8 x its bytes) into `dst`, which must
// hold bitCount / 8 + kMHDestinationSlack bytes. Returns the coded size in
// bytes, or 0 when bitCount is 0 or less or the code would be longer than
// bitCount / 8 bytes (the caller then sends the source as it is). Coding stops
// as soon as the output passes the source size, so it never writes past the
// room above.
int xMHConvert(const std::uint8_t* src, std::uint8_t* dst, int bitCount);

}  // namespace qz::color
