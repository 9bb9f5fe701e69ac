// PNG and JPEG pictures read row by row when their page prints: only a few
// rows of the picture are in memory at a time, scaled to the size they are
// drawn at as they are read, whatever the picture's own size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "print_inputs.h"
#include "qz/printjob/printjob.h"
#include "qz/types.h"

namespace qzprint {

// Pictures wider than this many pixels are refused: one row of the picture is
// held in memory, and a row this wide is already 192 KiB of RGB.
inline constexpr int kMaxImageWidth = 1 << 16;
// A JPEG decoder may use this much memory for its own work (a progressive
// picture keeps all its coefficients); beyond it the picture is refused.
inline constexpr long kMaxJpegDecoderBytes = 96L << 20;

// The rows of one picture, top to bottom, as 8-bit RGB (transparent parts
// composed onto white paper).
class ImageRows {
 public:
  // Reads the picture's header: its size and what the decoder needs. Null
  // with the reason in `error` for a file that is no picture of `kind`, is
  // empty or exceeds the limits above and kMaxImagePixels.
  static std::unique_ptr<ImageRows> Open(const std::string& path, InputKind kind, std::string* error);
  virtual ~ImageRows() = default;

  int width() const { return width_; }
  int height() const { return height_; }
  // Before the first row: the picture is only drawn at `w` × `h` pixels, so
  // a decoder that can shrink while it decodes (JPEG) may deliver fewer
  // rows and columns, never fewer than these. width() and height() follow.
  virtual void ShrinkFor(LONG w, LONG h) {
    (void)w;
    (void)h;
  }
  // The next row into `rgb` (width() × 3 bytes). False with the reason in
  // `error` for a damaged picture (data that ends too early included).
  virtual bool NextRow(std::uint8_t* rgb, std::string* error) = 0;

 protected:
  int width_ = 0;
  int height_ = 0;
};

// Rows of a picture scaled to destWidth × destHeight (bilinear, pixel centres
// onto pixel centres, as ScaledRow), asked for in order from the top; only two
// rows of the picture are kept.
class ScaledImageRows {
 public:
  ScaledImageRows(ImageRows& source, LONG destWidth, LONG destHeight);
  // Row `y` (not before the row asked for last). False when the picture is
  // damaged, with the reason in error().
  bool Row(LONG y, std::uint8_t* rgb);
  const std::string& error() const { return error_; }

 private:
  bool ReadUpTo(int row);
  ImageRows& source_;
  LONG destWidth_, destHeight_;
  std::vector<std::uint8_t> rows_[2];  // source rows read_-2 and read_-1
  int read_ = 0;                       // source rows read so far
  std::string error_;
};

// A picture drawn on a page: its rows are read while the page is played
// into the driver (the job's EndPage), so that only the rows of one band are
// in memory; error() says then whether the picture was damaged.
struct PictureReading {
  std::string error;
};
// Draws the picture in `path` on the job's current page, fitted to the
// printable area (FitRect). Null with the reason in `error` when the picture
// cannot be opened; after the job's EndPage the record holds what went wrong
// while it was read (empty when nothing did). A cancellation of the job stops
// the reading and leaves the rest of the page white.
std::shared_ptr<const PictureReading> DrawImageFile(qz::printjob::Job& job, const std::string& path, InputKind kind,
                                                    std::string* error);

}  // namespace qzprint
