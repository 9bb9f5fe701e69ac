// PDF pages on the printer: each page at the device resolution (shrunk to
// the printable area when it is larger, never enlarged), centred, rendered by
// poppler in strips and drawn as RGB bitmaps.
#pragma once

#include <cstdint>
#include <vector>

#include "qz/printjob/printjob.h"
#include "qz/types.h"

namespace poppler {
class document;
class page;
}  // namespace poppler

namespace qzprint {

struct PdfPlacement {
  double resolution = 0;  // dots per inch the page is rendered at
  RECTL dest{0, 0, 0, 0};  // where it lies on the printable area
};
// False for a page without a usable size.
bool PlacePdfPage(const poppler::page& page, double dpi, SIZEL area, PdfPlacement* placement);
// Rows [y0, y0 + rows) of the placed page as RGB (width × 3 bytes a row).
bool RenderPdfRows(const poppler::page& page, const PdfPlacement& placement, LONG y0, LONG rows,
                   std::vector<std::uint8_t>* rgb);
// A page rendered and cut into the image strips that are drawn for it, made
// without the job so that the next page can be rendered on another thread
// while the current one is printed. `ok` is false for a page that has no
// usable size or that poppler cannot render.
struct RenderedPdfPage {
  bool ok = false;
  std::vector<qz::printjob::ImageStrip> strips;
};
RenderedPdfPage RenderPdfPage(const poppler::document& pdf, int index, double dpi, SIZEL area);
// Renders and draws page `index` on the job's current page.
bool DrawPdfPage(qz::printjob::Job& job, const poppler::document& pdf, int index);

}  // namespace qzprint
