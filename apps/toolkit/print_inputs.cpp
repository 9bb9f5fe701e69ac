/*
 * Turns raw print inputs into data ready for drawing: it recognises a file's kind from its first
 * bytes, decodes and scales pictures, breaks text into pages and works out which pages were asked
 * for. Text needs its geometry first, since the layout wraps and pages by the column and row
 * counts measured there for one resolution and area. Pictures are decoded whole, placed by an
 * aspect-preserving rectangle and resampled one destination row at a time. A parsed page list is a
 * plain set of inclusive ranges that is then tested page by page. The functions share no state
 * beyond what callers pass between them.
 */
#include "print_inputs.h"

#include "image_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "qz/codepage.h"
#include "qz/fonts.h"

namespace qzprint {

const char* InputKindName(InputKind kind) {
  switch (kind) {
    case InputKind::kPdf: return "PDF";
    case InputKind::kPng: return "PNG";
    case InputKind::kJpeg: return "JPEG";
    case InputKind::kText: return "text";
    case InputKind::kUnknown: break;
  }
  return "unknown";
}

namespace {

bool StartsWith(std::span<const std::uint8_t> bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

// Valid UTF-8 without NUL bytes; a sequence cut by the end of `bytes` counts
// as valid (the head of a longer file may end inside a character).
bool LooksLikeUtf8Text(std::span<const std::uint8_t> bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t c = bytes[i];
    if (c == 0) return false;
    int extra = 0;
    // Bytes 0x80 to 0xC1 and 0xF5 upwards cannot start a UTF-8 character, so they end the check
    // here.
    if (c < 0x80) extra = 0;
    else if (c >= 0xC2 && c <= 0xDF) extra = 1;
    else if (c >= 0xE0 && c <= 0xEF) extra = 2;
    else if (c >= 0xF0 && c <= 0xF4) extra = 3;
    else return false;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= bytes.size()) return true;
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    }
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

}  // namespace

InputKind DetectInputKind(std::span<const std::uint8_t> head) {
  // A PDF may have a few bytes of junk before its header.
  const std::size_t window = std::min<std::size_t>(head.size(), 1024);
  // This runs before the text check because the head of a PDF can itself be valid UTF-8. The whole
  // five-byte marker must lie within the window, and a head shorter than that skips the loop.
  for (std::size_t i = 0; i + 5 <= window; ++i) {
    if (std::memcmp(head.data() + i, "%PDF-", 5) == 0) return InputKind::kPdf;
  }
  if (StartsWith(head, "\x89PNG\r\n\x1a\n")) return InputKind::kPng;
  if (StartsWith(head, "\xFF\xD8\xFF")) return InputKind::kJpeg;
  std::span<const std::uint8_t> text = head;
  if (StartsWith(text, "\xEF\xBB\xBF")) text = text.subspan(3);
  // An empty head passes this check too, so an empty file counts as text.
  if (LooksLikeUtf8Text(text)) return InputKind::kText;
  return InputKind::kUnknown;
}

namespace {

// On failure the image may already have its size and some of its rows, so callers must use it only
// after true.
bool LoadImage(const std::string& path, InputKind kind, RgbImage* image, std::string* error) {
  std::unique_ptr<ImageRows> rows = ImageRows::Open(path, kind, error);
  if (!rows) return false;
  image->width = rows->width();
  image->height = rows->height();
  // The cast comes first so that the whole product is computed in size_t and not in int.
  image->rgb.assign(static_cast<std::size_t>(image->width) * image->height * 3, 0);
  for (int y = 0; y < image->height; ++y)
    if (!rows->NextRow(image->rgb.data() + static_cast<std::size_t>(y) * image->width * 3, error)) return false;
  return true;
}

}  // namespace

bool LoadPng(const std::string& path, RgbImage* image, std::string* error) {
  return LoadImage(path, InputKind::kPng, image, error);
}

bool LoadJpeg(const std::string& path, RgbImage* image, std::string* error) {
  return LoadImage(path, InputKind::kJpeg, image, error);
}

RECTL FitRect(long long width, long long height, SIZEL area) {
  if (width <= 0 || height <= 0 || area.cx <= 0 || area.cy <= 0) return RECTL{0, 0, 0, 0};
  // Compare width / height with area.cx / area.cy without rounding.
  LONG w, h;
  // Cross-multiplying tells which side limits the size, and adding half the divisor rounds the
  // other side to nearest. A 4000 × 3000 picture in 4800 × 6600 compares 26,400,000 with
  // 14,400,000, so it takes the full width, becomes 3600 high and starts at row 1500. The minimum
  // of 1 keeps a very thin picture visible.
  if (width * area.cy >= height * area.cx) {
    w = area.cx;
    h = static_cast<LONG>(std::max<long long>(1, (height * area.cx + width / 2) / width));
  } else {
    h = area.cy;
    w = static_cast<LONG>(std::max<long long>(1, (width * area.cy + height / 2) / height));
  }
  const LONG left = (area.cx - w) / 2;
  const LONG top = (area.cy - h) / 2;
  return RECTL{left, top, left + w, top + h};
}

// Needs a picture of at least 1 × 1, as the clamps have no valid range otherwise, and room for
// destWidth * 3 bytes in out.
void ScaledRow(const RgbImage& image, LONG destWidth, LONG destHeight, LONG y, std::uint8_t* out) {
  // Pixel centres map onto pixel centres.
  const double sy = std::clamp((y + 0.5) * image.height / destHeight - 0.5, 0.0, image.height - 1.0);
  const int y0 = static_cast<int>(sy);
  const int y1 = std::min(y0 + 1, image.height - 1);
  const double fy = sy - y0;
  const std::uint8_t* r0 = image.rgb.data() + static_cast<std::size_t>(y0) * image.width * 3;
  const std::uint8_t* r1 = image.rgb.data() + static_cast<std::size_t>(y1) * image.width * 3;
  for (LONG x = 0; x < destWidth; ++x) {
    // Enlarging 2 pixels to 4 gives source positions -0.25, 0.25, 0.75 and 1.25; the clamp turns
    // the outer two into 0 and 1, so edges repeat the border pixel instead of reading outside the
    // row.
    const double sx = std::clamp((x + 0.5) * image.width / destWidth - 0.5, 0.0, image.width - 1.0);
    const int x0 = static_cast<int>(sx);
    const int x1 = std::min(x0 + 1, image.width - 1);
    const double fx = sx - x0;
    for (int c = 0; c < 3; ++c) {
      const double top = r0[x0 * 3 + c] * (1 - fx) + r0[x1 * 3 + c] * fx;
      const double bottom = r1[x0 * 3 + c] * (1 - fx) + r1[x1 * 3 + c] * fx;
      out[x * 3 + c] = static_cast<std::uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
    }
  }
}

TextGeometry TextGeometryFor(LONG dpi, SIZEL area) {
  TextGeometry g;
  g.em = std::round(dpi * 10.0 / 72.0);
  g.linePitch = static_cast<LONG>(std::lround(dpi * 12.0 / 72.0));
  g.firstBaseline = static_cast<LONG>(std::lround(g.em));
  LOGFONTW font{};
  font.lfHeight = -static_cast<LONG>(g.em);
  // A negative height asks for the em height; a positive one would mean the cell height, which
  // includes internal leading.
  font.lfWeight = FW_NORMAL;
  std::copy(std::begin(kTextFace), std::end(kTextFace), font.lfFaceName);
  if (auto instance = qz::gdi::OpenFont(font)) {
    // The extent is in whole pixels, so measuring ten characters keeps tenths of a pixel in the
    // advance.
    g.advance = static_cast<double>(qz::gdi::TextExtent(*instance, u"MMMMMMMMMM").cx) / 10.0;
  }
  // Covers a font that cannot be opened or measures nothing, and keeps the division below from
  // dividing by zero.
  if (g.advance <= 0) g.advance = g.em * 0.6;
  g.columns = std::max(1, static_cast<int>(area.cx / g.advance));
  // A quarter of the pitch is kept free below the last baseline for descenders. At 600 dpi the
  // pitch is 100 and the first baseline 83, so a height of 6600 gives 6492 / 100 + 1 = 65 rows.
  g.rows = std::max<LONG>(1, (area.cy - g.firstBaseline - g.linePitch / 4) / g.linePitch + 1);
  return g;
}

std::vector<std::vector<std::u16string>> LayoutTextPages(std::string_view utf8, const TextGeometry& g) {
  if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
  const std::u16string text = qz::Utf8ToUtf16(utf8);
  std::vector<std::vector<std::u16string>> pages(1);
  std::u16string line;
  int column = 0;  // in characters (a surrogate pair is one)
  auto endLine = [&] {
    // A new page opens only when a line needs it, so text that exactly fills a page leaves no
    // blank one behind.
    if (static_cast<int>(pages.back().size()) >= g.rows) pages.emplace_back();
    pages.back().push_back(line);
    line.clear();
    column = 0;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r') continue;
    if (c == u'\n') {
      endLine();
      continue;
    }
    if (c == u'\f') {
      if (!line.empty()) endLine();
      pages.emplace_back();
      continue;
    }
    if (c == u'\t') {
      // From column 5 a tab fills up to 8. The stop is capped at the page width, and a tab that
      // reaches it ends the line instead of carrying spaces over.
      const int next = std::min((column / 8 + 1) * 8, g.columns);
      while (column < next) {
        line.push_back(u' ');
        ++column;
      }
      if (column >= g.columns) endLine();
      continue;
    }
    // Wrapping waits for the next character, so a line of exactly g.columns characters followed by
    // a newline does not produce an extra empty line.
    if (column >= g.columns) endLine();
    if (c < 0x20 || c == 0x7F) {  // other control characters print as a space
      line.push_back(u' ');
    } else {
      line.push_back(c);
      // Both halves of a surrogate pair go in together, so a wrap cannot split them and they take
      // one column.
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) line.push_back(text[++i]);
    }
    ++column;
  }
  if (!line.empty()) endLine();
  // A form feed at the very end starts no empty page of its own.
  if (pages.size() > 1 && pages.back().empty()) pages.pop_back();
  return pages;
}

// "1-3,5,7-" becomes {1,3}, {5,5} and {7,1<<30}. After false, the list may still hold the ranges
// read before the error.
bool ParsePageRanges(std::string_view text, PageRanges* ranges) {
  ranges->clear();
  auto number = [](std::string_view s, int* out) {
    // Nine digits at most keep the value within int.
    if (s.empty() || s.size() > 9) return false;
    int v = 0;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    *out = v;
    return v >= 1;
  };
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view part = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    // Without this check a trailing comma, as in "1,", would end the loop and be accepted.
    if (comma != std::string_view::npos && text.empty()) return false;
    const std::size_t dash = part.find('-');
    int first = 0, last = 0;
    if (dash == std::string_view::npos) {
      if (!number(part, &first)) return false;
      last = first;
    } else {
      if (!number(part.substr(0, dash), &first)) return false;
      // An open end is larger than any nine-digit page number, so it needs no page count here.
      if (dash + 1 == part.size()) last = 1 << 30;
      else if (!number(part.substr(dash + 1), &last) || last < first) return false;
    }
    ranges->emplace_back(first, last);
  }
  return !ranges->empty();
}

// Ranges may overlap or come in any order, since only membership counts; both ends are included.
bool PageSelected(const PageRanges& ranges, int page) {
  if (ranges.empty()) return true;
  for (const auto& [first, last] : ranges) {
    if (page >= first && page <= last) return true;
  }
  return false;
}

}  // namespace qzprint
