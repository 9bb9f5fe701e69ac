// The paper information record: 100 bytes of page geometry and print mode,
// computed by the kernel library, carried by the intermediate spool stream in
// the "PAPERINFO*" record, and read by the post-processor and the command
// module. Lengths in tenths of a millimetre; pixel values at the page's
// resolution after scaling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qz::stream {

inline constexpr std::size_t kPaperInfoSize = 100;

struct PaperInfo {
  std::uint8_t PlaneFlags;   // 0: zero from the kernel library; plane-usage flags in the post-processor
  std::uint8_t Reserved1;    // 1: zero
  std::uint16_t PrintMode;   // 2
  std::int32_t PageCount;    // 4: the writer's page counter
  std::int32_t BandCount;    // 8: the writer's band counter
  std::int16_t Orientation;  // 12: 1 portrait, 2 landscape
  std::int16_t Scaling;      // 14: hundredths of a percent
  std::int16_t Resolution;   // 16: dpi
  std::int16_t Reserved18;   // 18: zero
  std::int32_t PaperWidth;   // 20
  std::int32_t PaperLength;  // 24
  std::int32_t LeftMargin;   // 28
  std::int32_t TopMargin;    // 32
  std::int32_t PrintableWidth;   // 36
  std::int32_t PrintableLength;  // 40
  std::int32_t Reserved44[4];    // 44: zero
  std::int32_t PrintPaperWidthPixels;   // 60: printable width of the paper printed on
  std::int32_t PrintPaperLengthPixels;  // 64: printable length of the paper printed on
  std::int32_t PageWidthPixels;         // 68: margins plus printable width
  std::int32_t PageHeightPixels;        // 72
  std::int32_t LeftMarginPixels;        // 76
  std::int32_t TopMarginPixels;         // 80
  std::int32_t PrintableWidthPixels;    // 84
  std::int32_t PrintableHeightPixels;   // 88
  std::int32_t BandWidthPixels;         // 92: band surface width
  std::int32_t BandHeightPixels;        // 96: band height
};

namespace paperinfo_offset {
inline constexpr std::size_t PlaneFlags = 0, Reserved1 = 1, PrintMode = 2, PageCount = 4, BandCount = 8,
                             Orientation = 12, Scaling = 14, Resolution = 16, Reserved18 = 18,
                             PaperWidth = 20, PaperLength = 24, LeftMargin = 28, TopMargin = 32,
                             PrintableWidth = 36, PrintableLength = 40, Reserved44 = 44,
                             PrintPaperWidthPixels = 60, PrintPaperLengthPixels = 64,
                             PageWidthPixels = 68, PageHeightPixels = 72, LeftMarginPixels = 76,
                             TopMarginPixels = 80, PrintableWidthPixels = 84, PrintableHeightPixels = 88,
                             BandWidthPixels = 92, BandHeightPixels = 96;
}  // namespace paperinfo_offset

void ReadPaperInfo(std::span<const std::uint8_t, kPaperInfoSize> in, PaperInfo& out);
void WritePaperInfo(const PaperInfo& in, std::span<std::uint8_t, kPaperInfoSize> out);

}  // namespace qz::stream
