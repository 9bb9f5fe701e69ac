// PDF pages as drawing calls: paths filled and stroked, text as the outlines
// of the PDF's own glyphs, images as bitmaps at their own resolution or the
// size they are drawn at when that is smaller (one bitmap however often the
// page draws the same picture at that size), all at
// the device's resolution and without antialiasing, as a printer prints them.
// A page is cheaper to print this way than as a page-size bitmap: the driver
// and the rendering engine only touch what the page draws.
//
// What the calls cannot give exactly (transparency, soft masks, clips other
// than rectangles, stencil and colour-keyed images, stroked or clipping text,
// Type 3 and CID-keyed CFF fonts, rotated or mirrored images) makes the
// recorder give up on the page; the caller then renders the page as a bitmap.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qz/host/page.h"
#include "qz/types.h"

class GfxState;
class PDFDoc;

namespace qzprint {

// One recorded call, played on the job's device on the thread that prints.
using PageCall = std::function<void(qz::engine::PrintDevice&)>;

// Limits of the work on one page, whatever the document asks for: a page of
// a few hundred bytes can declare pictures of billions of pixels or dash
// patterns of millions of dashes.
// Pictures may declare at most this many pixels, and at most this many on a
// side: enough for pictures of some hundred megapixels, while a page cannot
// demand minutes of decoding for nothing.
inline constexpr std::int64_t kMaxPdfImagePixels = std::int64_t{1} << 28;
inline constexpr std::int64_t kMaxPdfImageSide = std::int64_t{1} << 17;
// The decoded pictures of one page (each at most at the size it is drawn at,
// and once however often it is drawn) may take this much memory: a picture
// over a whole A3 page at 600 dpi takes 200 MB.
inline constexpr std::size_t kMaxPdfPageImageBytes = std::size_t{256} << 20;
// Interpreting and rendering one page may take this long.
inline constexpr std::chrono::seconds kPdfPageTimeLimit{120};

// How many dashes the state's dash pattern cuts its current path into (an
// estimate from above; 0 for a solid line, infinite for a pattern of no
// length). Strokes above kPdfMaxDashes are drawn solid, by the calls and by
// the bitmap rendering alike.
inline constexpr double kPdfMaxDashes = 1e6;
double PdfDashCount(GfxState* state);

// The work of one page against those limits and the job's cancellation;
// used by the one thread that makes the page.
class PageWork {
 public:
  explicit PageWork(const std::atomic<bool>* cancel = nullptr,
                    std::chrono::steady_clock::duration limit = kPdfPageTimeLimit);
  // True once the page must stop: the job was cancelled, the time is up or
  // a limit was exceeded (error() says which).
  bool Stop();
  // Records why the page cannot be made (the first reason is kept).
  void Fail(std::string why);
  // False (and the page fails) for a picture that declares more pixels than
  // the limits allow.
  bool ImageFits(long long width, long long height);
  // Counts decoded picture bytes against the page's limit.
  bool TakeImageBytes(std::size_t bytes);
  bool cancelled() const { return cancelled_; }
  const std::string& error() const { return error_; }

 private:
  const std::atomic<bool>* cancel_;
  std::chrono::steady_clock::time_point deadline_;
  std::size_t imageBytes_ = 0;
  unsigned calls_ = 0;
  bool cancelled_ = false;
  std::string error_;
};

class PdfCallsDevice;

// Records pages of one document; used by one thread at a time. Keeps the
// fonts and glyph outlines it has read for the next pages.
class PdfCallRecorder {
 public:
  PdfCallRecorder();
  ~PdfCallRecorder();
  PdfCallRecorder(const PdfCallRecorder&) = delete;
  PdfCallRecorder& operator=(const PdfCallRecorder&) = delete;

  // Page `page` (1-based) of `doc` at `dpi`, `width` × `height` pixels, whose
  // top-left corner lies at `origin` on the device. False (and `calls` left
  // empty) when the page holds something the calls cannot draw, or when
  // `work` stopped it (then work.error() or work.cancelled() is set).
  bool Record(PDFDoc& doc, int page, double dpi, LONG width, LONG height, POINTL origin, PageWork& work,
              std::vector<PageCall>* calls);

 private:
  std::unique_ptr<PdfCallsDevice> device_;
};

}  // namespace qzprint
