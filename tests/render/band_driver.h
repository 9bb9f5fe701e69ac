// A small printer graphics library for the rendering engine's tests, linked
// into the test program: it banks its drawing on the rendering engine exactly
// as the kernel library does (context, band bitmap, band offsets, every
// drawing hook handed to the engine's Ox* entries) and keeps each finished
// page as an image, so that pages played by the graphics engine band by band
// can be compared with pages drawn in one piece.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qz/host/page.h"
#include "qz/winddi.h"

namespace qz::orvex::testing {

struct BandDriverOptions {
  LONG width = 64;
  LONG height = 48;
  LONG band = 0;       // band height; 0 draws the page in one piece
  bool grey = false;   // 8-bit grey band (RGB palette) instead of 24-bit colour (BGR)
  ULONG brushRate = 100;
};

// The last finished page: rows of the band's format (3 or 1 bytes a pixel).
struct BandDriverPage {
  LONG width = 0;
  LONG height = 0;
  LONG bytesPerPixel = 3;
  std::vector<std::uint8_t> pixels;
  int bands = 0;
  int realized = 0;  // DrvRealizeBrush calls
  ULONG Get(LONG x, LONG y) const {
    const std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * bytesPerPixel;
    return bytesPerPixel == 1 ? p[0] : (p[0] | (p[1] << 8) | (static_cast<ULONG>(p[2]) << 16));
  }
};

const BandDriverPage& LastBandDriverPage();

std::unique_ptr<qz::engine::PrintDevice> OpenBandDevice(const BandDriverOptions& options);

}  // namespace qz::orvex::testing
