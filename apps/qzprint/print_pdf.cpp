/*
 * Turns one PDF page into image strips ready for the device. PlacePdfPage first fixes the
 * resolution and the centred rectangle; rendering then walks that rectangle from top to bottom in
 * bands, so a large page is not held as one ARGB image, and repacks each band to three bytes a
 * pixel. RenderPdfPage does this without a job, and DrawPdfPage feeds it the job's resolution and
 * page size and draws the strips. RenderPdfRows works from the same placement but yields RGB rows
 * for a band the caller picks.
 */
#include "print_pdf.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

namespace qzprint {

bool PlacePdfPage(const poppler::page& page, double dpi, SIZEL area, PdfPlacement* placement) {
  const poppler::rectf box = page.page_rect();
  double widthPt = box.width(), heightPt = box.height();
  const auto orientation = page.orientation();
  // The box describes the unrotated page, while rendering applies the rotation, so a quarter turn
  // swaps the sides.
  if (orientation == poppler::page::landscape || orientation == poppler::page::seascape)
    std::swap(widthPt, heightPt);
  // The negated comparisons also reject NaN sizes. On false, placement is left untouched.
  if (!(widthPt > 0) || !(heightPt > 0) || area.cx <= 0 || area.cy <= 0 || dpi <= 0) return false;
  // Letter, 612 x 792 pt at 600 dpi, is 5100 x 6600 dots. On an area of 2550 x 4000 the scale is
  // min(1, 0.5, 0.61) = 0.5, so it renders at 300 dpi into 2550 x 3300, with left 0 and top 350.
  const double scale = std::min({1.0, area.cx / (widthPt * dpi / 72.0), area.cy / (heightPt * dpi / 72.0)});
  placement->resolution = dpi * scale;
  // The cast truncates; the clamp keeps a very thin page at least one dot wide and rounding inside
  // the area.
  const LONG width = std::clamp<LONG>(static_cast<LONG>(widthPt * placement->resolution / 72.0), 1, area.cx);
  const LONG height = std::clamp<LONG>(static_cast<LONG>(heightPt * placement->resolution / 72.0), 1, area.cy);
  const LONG left = (area.cx - width) / 2;
  const LONG top = (area.cy - height) / 2;
  placement->dest = RECTL{left, top, left + width, top + height};
  return true;
}

bool RenderPdfRows(const poppler::page& page, const PdfPlacement& placement, LONG y0, LONG rows,
                   std::vector<std::uint8_t>* rgb) {
  // y0 counts from the top of the placed page, not of the printable area.
  const LONG width = placement.dest.right - placement.dest.left;
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_image_format(poppler::image::format_argb32);
  const poppler::image image =
      renderer.render_page(&page, placement.resolution, placement.resolution, 0, y0, width, rows);
  // A larger image is accepted, a smaller one is not, because the loops below read width x rows
  // pixels.
  if (!image.is_valid() || image.width() < width || image.height() < rows) return false;
  rgb->resize(static_cast<std::size_t>(width) * rows * 3);
  const auto* data = reinterpret_cast<const std::uint8_t*>(image.const_data());
  for (LONG y = 0; y < rows; ++y) {
    // ARGB words in the machine's order: blue, green, red, alpha bytes.
    const std::uint8_t* src = data + static_cast<std::size_t>(y) * image.bytes_per_row();
    std::uint8_t* out = rgb->data() + static_cast<std::size_t>(y) * width * 3;
    for (LONG x = 0; x < width; ++x) {
      // Bytes 10 20 30 FF become 30 20 10.
      out[x * 3] = src[x * 4 + 2];
      out[x * 3 + 1] = src[x * 4 + 1];
      out[x * 3 + 2] = src[x * 4];
    }
  }
  return true;
}

namespace {

// Strips of at most about 32 MiB of rendered pixels.
LONG PdfStripRows(LONG width) { return std::max<LONG>(64, (32 << 20) / (width * 4)); }

}  // namespace

RenderedPdfPage RenderPdfPage(const poppler::document& pdf, int index, double dpi, SIZEL area) {
  RenderedPdfPage out;
  std::unique_ptr<poppler::page> page(pdf.create_page(index));
  PdfPlacement placement;
  if (!page || !PlacePdfPage(*page, dpi, area, &placement)) return out;
  const RECTL dest = placement.dest;
  const LONG width = dest.right - dest.left, height = dest.bottom - dest.top;
  // A width of 5100 gives 33554432 / 20400 = 1644 rows, so 6600 rows take four full bands and a
  // last one of 24.
  const LONG strip = PdfStripRows(width);
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_image_format(poppler::image::format_argb32);
  for (LONG y0 = 0; y0 < height; y0 += strip) {
    const LONG rows = std::min(strip, height - y0);
    const poppler::image image =
        renderer.render_page(page.get(), placement.resolution, placement.resolution, 0, y0, width, rows);
    // Strips of earlier bands stay in the result while ok is false, so callers must test ok first.
    if (!image.is_valid() || image.width() < width || image.height() < rows) return out;
    const auto* data = reinterpret_cast<const std::uint8_t*>(image.const_data());
    const std::size_t bytesPerRow = static_cast<std::size_t>(image.bytes_per_row());
    // ARGB words in the machine's order are blue, green, red, alpha bytes:
    // the first three of each word are the pixel in the device's BGR order.
    std::vector<qz::printjob::ImageStrip> strips = qz::printjob::MakeImageStrips(
        width, rows, RECTL{dest.left, dest.top + y0, dest.right, dest.top + y0 + rows}, qz::engine::PixelFormat::k24Bgr,
        [&](LONG y, std::uint8_t* bgr) {
          const std::uint8_t* src = data + static_cast<std::size_t>(y) * bytesPerRow;
          // Four bytes at a time; each pixel's fourth byte is overwritten by
          // the next pixel, the last one is copied alone.
          for (LONG x = 1; x < width; ++x, src += 4, bgr += 3) std::memcpy(bgr, src, 4);
          // Four bytes here would write one byte past the row's last pixel.
          std::memcpy(bgr, src, 3);
        });
    for (auto& s : strips) out.strips.push_back(std::move(s));
  }
  out.ok = true;
  return out;
}

bool DrawPdfPage(qz::printjob::Job& job, const poppler::document& pdf, int index) {
  // The whole page is rendered before anything is drawn, so a failure in a late band leaves no
  // partial page on the job.
  const RenderedPdfPage page = RenderPdfPage(pdf, index, job.resolution().x, job.pageSize());
  if (!page.ok) return false;
  qz::printjob::DrawImageStrips(job.device(), page.strips);
  return true;
}

}  // namespace qzprint
