// Tags of the intermediate spool stream. A tag is exactly 10 ASCII bytes,
// written alone in one write; the table is shared by the writer (kernel
// library) and the reader (post-processor).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qz::stream {

inline constexpr std::size_t kTagSize = 10;

enum RecordNumber : std::int32_t {
  kRecDevmode = 1,
  kRecJobName = 2,
  kRecStartDoc = 3,
  kRecStartPage = 4,
  kRecResetPage = 5,
  kRecPaperInfo = 6,
  kRecColorImage = 7,
  kRecGrayImage = 8,
  kRecBlackImage = 9,
  kRecBlackText = 10,
  kRecEndPage = 11,
  kRecEndDoc = 12,
  kRecAbortDoc = 13,
  kRecWatermark = 14,
  kRecNextBand = 15,
  kRecColorImageEnd = 16,
  kRecGrayImageEnd = 17,
  kRecBlackImageEnd = 18,
  kRecBlackTextEnd = 19,
  kRecImageSize = 20,
};

struct UmpdCommand {
  const char* Tag;  // 10 bytes, no terminator needed by readers
  std::int32_t Number;
};

// The tag table in its order, ending with a null entry.
extern const UmpdCommand lpUmpdCommandList[21];

// The record number of a write that is exactly a tag, or 0.
std::int32_t MatchTag(std::span<const std::uint8_t> write);
// The tag text of a record number, or nullptr.
const char* TagOf(std::int32_t number);

// Body of "IMAGESIZE*": byte count (stride x lines) and line count.
inline constexpr std::size_t kImageSizeBodySize = 8;
struct ImageSize {
  std::int32_t Bytes;
  std::int32_t Lines;
};
void ReadImageSize(std::span<const std::uint8_t, kImageSizeBodySize> in, ImageSize& out);
void WriteImageSize(const ImageSize& in, std::span<std::uint8_t, kImageSizeBodySize> out);

}  // namespace qz::stream
