// PDF pages on the printer: each page at the device resolution (shrunk to
// the printable area when it is larger, never enlarged), centred, rendered by
// poppler's raster output device in strips and drawn as BGR bitmaps.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf_calls.h"
#include "qz/printjob/printjob.h"
#include "qz/types.h"

namespace qzprint {

// A PDF file opened for rendering. An instance is used by one thread at a
// time; it keeps its raster output device, whose page bitmap is reused from
// strip to strip and page to page.
class PdfDocument {
 public:
  // Null with the reason in `error` ("a PDF protected by a password", ...).
  static std::unique_ptr<PdfDocument> Open(const std::string& path, std::string* error);
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  int pages() const;

  struct Impl;

 private:
  explicit PdfDocument(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend struct PdfAccess;
};

struct PdfPlacement {
  double resolution = 0;  // dots per inch the page is rendered at
  RECTL dest{0, 0, 0, 0};  // where it lies on the printable area
};
// Page `index` (0-based) placed on a printable area of `area` pixels at
// `dpi`. False for a page without a usable size.
bool PlacePdfPage(const PdfDocument& pdf, int index, double dpi, SIZEL area, PdfPlacement* placement);

// A page made ready for drawing without the job, so that the next page can
// be made on another thread while the current one is printed: its drawing
// calls, or, for a page the calls cannot draw, the image strips of its
// bitmap. `ok` is false for a page that has no usable size or that poppler
// cannot render.
struct RenderedPdfPage {
  bool ok = false;
  // Why a page was not made: a limit it exceeds ("image of 100000 × 100000
  // pixels exceeds the limit of ..."), or the job's cancellation.
  std::string error;
  bool cancelled = false;
  std::vector<PageCall> calls;
  std::vector<qz::printjob::ImageStrip> strips;
};
// How a page is made: as drawing calls where it can (kAuto), or always as a
// bitmap.
enum class PdfRendering { kAuto, kBitmap };
// The work is bounded by the limits of PageWork; `cancel`, when given, stops
// it within moments of being set (the job's abort flag).
RenderedPdfPage RenderPdfPage(PdfDocument& pdf, int index, double dpi, SIZEL area,
                              PdfRendering how = PdfRendering::kAuto, const std::atomic<bool>* cancel = nullptr);
// Draws a page made by RenderPdfPage on the device's current page.
void DrawRenderedPdfPage(qz::engine::PrintDevice& device, const RenderedPdfPage& page);
// Renders and draws page `index` on the job's current page; false with the
// reason in `error` (when given).
bool DrawPdfPage(qz::printjob::Job& job, PdfDocument& pdf, int index, std::string* error = nullptr);

}  // namespace qzprint
