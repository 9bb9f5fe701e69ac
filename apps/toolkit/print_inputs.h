// The documents qzprint print takes: PDF, PNG, JPEG and plain UTF-8 text,
// recognised by their content; images fitted to the printable area; text laid
// out in a monospace font; page ranges. Shared with the tests, which draw the
// same inputs directly to compare with what the printer got.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qz/types.h"

namespace qzprint {

enum class InputKind { kUnknown, kPdf, kPng, kJpeg, kText };

const char* InputKindName(InputKind kind);
// The kind from the first bytes of the file (the magic bytes of PDF, PNG and
// JPEG; valid UTF-8 without NUL bytes is text; anything else unknown).
InputKind DetectInputKind(std::span<const std::uint8_t> head);

// 8-bit RGB, rows top-down, no padding.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};

// Images are refused above this many pixels.
inline constexpr long long kMaxImagePixels = 1LL << 27;

// A whole picture in memory (for comparisons; printing reads pictures row
// by row, see image_rows.h). The same decoding and checks as printing.
bool LoadPng(const std::string& path, RgbImage* image, std::string* error);
bool LoadJpeg(const std::string& path, RgbImage* image, std::string* error);

// The largest rectangle with the source's aspect that fits `area` (device
// pixels), centred in it.
RECTL FitRect(long long width, long long height, SIZEL area);
// Row `y` of `image` scaled to destWidth × destHeight (bilinear), as RGB.
void ScaledRow(const RgbImage& image, LONG destWidth, LONG destHeight, LONG y, std::uint8_t* out);

// Plain text on pages: 10-point DejaVu Sans Mono lines 12 points apart,
// wrapped at the page's width, tabs every 8 columns, a form feed starts a new
// page.
inline constexpr char16_t kTextFace[] = u"DejaVu Sans Mono";
struct TextGeometry {
  double em = 0;        // font em height in device pixels
  double advance = 0;   // advance of one character in device pixels
  LONG linePitch = 0;   // pixels from one baseline to the next
  LONG firstBaseline = 0;
  int columns = 0;
  int rows = 0;
  // Baseline of line `row` of a page.
  LONG Baseline(int row) const { return firstBaseline + row * linePitch; }
};
TextGeometry TextGeometryFor(LONG dpi, SIZEL area);
// The lines of each page (UTF-16). Text must be valid UTF-8.
std::vector<std::vector<std::u16string>> LayoutTextPages(std::string_view utf8, const TextGeometry& geometry);

// Page ranges "1-3,5,7-": false for text that is no such list.
using PageRanges = std::vector<std::pair<int, int>>;
bool ParsePageRanges(std::string_view text, PageRanges* ranges);
bool PageSelected(const PageRanges& ranges, int page);  // all pages when empty

}  // namespace qzprint
