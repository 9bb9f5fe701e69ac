// PDF pages as drawing calls: paths filled and stroked, text as the outlines
// of the PDF's own glyphs, images as bitmaps at their own resolution, all at
// the device's resolution and without antialiasing, as a printer prints them.
// A page is cheaper to print this way than as a page-size bitmap: the driver
// and the rendering engine only touch what the page draws.
//
// What the calls cannot give exactly (transparency, soft masks, clips other
// than rectangles, stencil and colour-keyed images, stroked or clipping text,
// Type 3 and CID-keyed CFF fonts, rotated or mirrored images) makes the
// recorder give up on the page; the caller then renders the page as a bitmap.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "qz/host/page.h"
#include "qz/types.h"

class PDFDoc;

namespace qzprint {

// One recorded call, played on the job's device on the thread that prints.
using PageCall = std::function<void(qz::engine::PrintDevice&)>;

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
  // empty) when the page holds something the calls cannot draw.
  bool Record(PDFDoc& doc, int page, double dpi, LONG width, LONG height, POINTL origin,
              std::vector<PageCall>* calls);

 private:
  std::unique_ptr<PdfCallsDevice> device_;
};

}  // namespace qzprint
