// Support of the end-to-end tests: small input documents made on the spot
// (a PDF, a PNG, a text file), the same inputs drawn directly into an RGB
// page the way qzprint print lays them out, and measures of how far a
// decoded printer page is from such a reference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qz/decoder/job.h"

namespace qz::e2e {

// An RGB page, rows top-down, white where nothing was drawn.
struct RgbPage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
  RgbPage(int w, int h) : width(w), height(h), rgb(static_cast<std::size_t>(w) * h * 3, 255) {}
  std::uint8_t* At(int x, int y) { return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3; }
  const std::uint8_t* At(int x, int y) const { return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3; }
};

// Writes the inputs into `dir`: doc.pdf (a 2 × 1.5 inch page of coloured
// rectangles, a black bar, text in a system font and in an embedded
// TrueType font), effects.pdf (transparency and a triangular clip), pic.png
// (colour areas, a gradient and a black block) and notes.txt (lines of text).
void WriteInputs(const std::string& dir);

// The input drawn as qzprint print draws it on a page of `width` × `height`
// device pixels at `dpi`.
RgbPage ReferencePdf(const std::string& path, int width, int height, int dpi);
RgbPage ReferenceImage(const std::string& path, int width, int height);
RgbPage ReferenceText(const std::string& path, int width, int height, int dpi);

// The decoded page as RGB (black plane over colour, one-bit pages black and
// white).
RgbPage FromDecoded(const qz::decoder::PageImage& page);

struct Difference {
  // Mean absolute difference per channel (0..255) of cells of `cell` × `cell`
  // pixels, over the whole page and in the worst row of cells.
  double mean = 0;
  double worstRow = 0;
  // Pixels that are black in the reference but not printed dark, or
  // clearly white in the reference but printed dark, per clearly dark
  // reference pixel.
  double darkMismatch = 0;
};
// `grey`: compare luminance only (pages printed without colour).
Difference Compare(const RgbPage& printed, const RgbPage& reference, int cell, bool grey);

}  // namespace qz::e2e
