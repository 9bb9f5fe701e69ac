#include "print_pdf.h"

#include <GlobalParams.h>
#include <PDFDoc.h>
#include <SplashOutputDev.h>
#include <goo/GooString.h>
#include <splash/SplashBitmap.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace qzprint {

namespace {

// poppler's raster output device held to the page's limits: pictures that
// declare more pixels than allowed fail the page instead of being decoded,
// and dash patterns that would cut a stroke into millions of dashes are
// stroked solid, as the drawing calls stroke them.
class BoundedSplashOutputDev final : public SplashOutputDev {
 public:
  using SplashOutputDev::SplashOutputDev;
  PageWork* work = nullptr;

  void stroke(GfxState* state) override {
    if (PdfDashCount(state) <= kPdfMaxDashes) return SplashOutputDev::stroke(state);
    double phase = 0;
    std::vector<double> dash = state->getLineDash(&phase);
    state->setLineDash({}, 0);
    updateLineDash(state);
    SplashOutputDev::stroke(state);
    state->setLineDash(std::move(dash), phase);
    updateLineDash(state);
  }
  void drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height, bool invert, bool interpolate,
                     bool inlineImg) override {
    if (work->ImageFits(width, height))
      SplashOutputDev::drawImageMask(state, ref, str, width, height, invert, interpolate, inlineImg);
  }
  void setSoftMaskFromImageMask(GfxState* state, Object* ref, Stream* str, int width, int height, bool invert,
                                bool inlineImg, double* baseMatrix) override {
    if (work->ImageFits(width, height))
      SplashOutputDev::setSoftMaskFromImageMask(state, ref, str, width, height, invert, inlineImg, baseMatrix);
  }
  void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height, GfxImageColorMap* colorMap,
                 bool interpolate, const int* maskColors, bool inlineImg) override {
    if (work->ImageFits(width, height))
      SplashOutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors, inlineImg);
  }
  void drawMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height, GfxImageColorMap* colorMap,
                       bool interpolate, Stream* maskStr, int maskWidth, int maskHeight, bool maskInvert,
                       bool maskInterpolate) override {
    if (work->ImageFits(width, height) && work->ImageFits(maskWidth, maskHeight))
      SplashOutputDev::drawMaskedImage(state, ref, str, width, height, colorMap, interpolate, maskStr, maskWidth,
                                       maskHeight, maskInvert, maskInterpolate);
  }
  void drawSoftMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                           GfxImageColorMap* colorMap, bool interpolate, Stream* maskStr, int maskWidth,
                           int maskHeight, GfxImageColorMap* maskColorMap, bool maskInterpolate) override {
    if (work->ImageFits(width, height) && work->ImageFits(maskWidth, maskHeight))
      SplashOutputDev::drawSoftMaskedImage(state, ref, str, width, height, colorMap, interpolate, maskStr, maskWidth,
                                           maskHeight, maskColorMap, maskInterpolate);
  }
};

}  // namespace

struct PdfDocument::Impl {
  std::unique_ptr<PDFDoc> doc;
  std::unique_ptr<BoundedSplashOutputDev> out;  // made on the first bitmap
  PdfCallRecorder recorder;
};

struct PdfAccess {
  static PdfDocument::Impl& Of(const PdfDocument& pdf) { return *pdf.impl_; }
};

namespace {

// poppler's settings are process-wide and made once; its messages about
// damaged content are dropped (qzprint reports what it cannot print itself).
void InitPoppler() {
  static std::once_flag once;
  std::call_once(once, [] {
    globalParams = std::make_unique<GlobalParams>();
    globalParams->setErrQuiet(true);
    setErrorCallback([](ErrorCategory, Goffset, const char*) {});
  });
}

// Strips of at most about 16 MiB of rendered pixels.
LONG PdfStripRows(LONG width) { return std::max<LONG>(64, (16 << 20) / (width * 3)); }

// The first and one past the last byte of a row that is not white (0xFF);
// first == last for a white row. Whole words are compared where they can be.
void InkSpan(const std::uint8_t* row, std::size_t bytes, std::size_t* first, std::size_t* last) {
  constexpr std::uint64_t kWhite = ~std::uint64_t{0};
  std::size_t a = 0;
  for (std::uint64_t w; a + 8 <= bytes; a += 8) {
    std::memcpy(&w, row + a, 8);
    if (w != kWhite) break;
  }
  while (a < bytes && row[a] == 0xFF) ++a;
  if (a == bytes) {
    *first = *last = bytes;
    return;
  }
  std::size_t b = bytes;
  for (std::uint64_t w; b >= a + 8; b -= 8) {
    std::memcpy(&w, row + b - 8, 8);
    if (w != kWhite) break;
  }
  while (b > a && row[b - 1] == 0xFF) --b;
  *first = a;
  *last = b;
}

// The parts of a rendered slice that are not white, as boxes of whole rows:
// rows closer than kJoinRows join one box, whose columns span all their ink.
// White paper needs no drawing (the page starts white), so only these boxes
// become images: a text page costs the driver its lines, not its area.
struct InkBox {
  LONG top, bottom, left, right;
};
std::vector<InkBox> InkBoxes(const std::uint8_t* data, std::size_t stride, LONG width, LONG rows) {
  constexpr LONG kJoinRows = 32;
  std::vector<InkBox> boxes;
  const std::size_t bytes = static_cast<std::size_t>(width) * 3;
  for (LONG y = 0; y < rows; ++y) {
    std::size_t first, last;
    InkSpan(data + static_cast<std::size_t>(y) * stride, bytes, &first, &last);
    if (first == last) continue;
    const LONG left = static_cast<LONG>(first / 3), right = static_cast<LONG>((last + 2) / 3);
    if (!boxes.empty() && y - boxes.back().bottom < kJoinRows) {
      InkBox& b = boxes.back();
      b.bottom = y + 1;
      b.left = std::min(b.left, left);
      b.right = std::max(b.right, right);
    } else {
      boxes.push_back(InkBox{y, y + 1, left, right});
    }
  }
  return boxes;
}

}  // namespace

PdfDocument::PdfDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PdfDocument::~PdfDocument() = default;

std::unique_ptr<PdfDocument> PdfDocument::Open(const std::string& path, std::string* error) {
  InitPoppler();
  auto impl = std::make_unique<Impl>();
  impl->doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(path));
  if (!impl->doc->isOk()) {
    *error = impl->doc->getErrorCode() == errEncrypted ? "a PDF protected by a password"
                                                        : "a PDF that cannot be opened (damaged or not a PDF)";
    return nullptr;
  }
  if (impl->doc->getNumPages() <= 0) {
    *error = "a PDF without pages";
    return nullptr;
  }
  return std::unique_ptr<PdfDocument>(new PdfDocument(std::move(impl)));
}

int PdfDocument::pages() const { return impl_->doc->getNumPages(); }

bool PlacePdfPage(const PdfDocument& pdf, int index, double dpi, SIZEL area, PdfPlacement* placement) {
  PDFDoc& doc = *PdfAccess::Of(pdf).doc;
  if (index < 0 || index >= doc.getNumPages()) return false;
  double widthPt = doc.getPageCropWidth(index + 1), heightPt = doc.getPageCropHeight(index + 1);
  const int rotate = doc.getPageRotate(index + 1);
  if (rotate == 90 || rotate == 270) std::swap(widthPt, heightPt);
  if (!(widthPt > 0) || !(heightPt > 0) || area.cx <= 0 || area.cy <= 0 || dpi <= 0) return false;
  const double scale = std::min({1.0, area.cx / (widthPt * dpi / 72.0), area.cy / (heightPt * dpi / 72.0)});
  placement->resolution = dpi * scale;
  const LONG width = std::clamp<LONG>(static_cast<LONG>(widthPt * placement->resolution / 72.0), 1, area.cx);
  const LONG height = std::clamp<LONG>(static_cast<LONG>(heightPt * placement->resolution / 72.0), 1, area.cy);
  const LONG left = (area.cx - width) / 2;
  const LONG top = (area.cy - height) / 2;
  placement->dest = RECTL{left, top, left + width, top + height};
  return true;
}

RenderedPdfPage RenderPdfPage(PdfDocument& pdf, int index, double dpi, SIZEL area, PdfRendering how,
                              const std::atomic<bool>* cancel) {
  RenderedPdfPage out;
  PdfPlacement placement;
  if (!PlacePdfPage(pdf, index, dpi, area, &placement)) return out;
  PdfDocument::Impl& impl = PdfAccess::Of(pdf);
  const RECTL dest = placement.dest;
  const LONG width = dest.right - dest.left, height = dest.bottom - dest.top;
  PageWork work(cancel);
  auto stopped = [&] {
    out.strips.clear();
    out.cancelled = work.cancelled();
    out.error = work.cancelled() ? "cancelled" : work.error();
    return out;
  };
  if (how == PdfRendering::kAuto &&
      impl.recorder.Record(*impl.doc, index + 1, placement.resolution, width, height, POINTL{dest.left, dest.top},
                           work, &out.calls)) {
    out.ok = true;
    return out;
  }
  if (work.Stop()) return stopped();
  if (!impl.out) {
    // Blue, green, red bytes: the device's own 24-bit order, so rows are
    // copied as they are. White paper, antialiased shapes and text.
    SplashColor paper;
    paper[0] = paper[1] = paper[2] = 0xFF;
    impl.out = std::make_unique<BoundedSplashOutputDev>(splashModeBGR8, 4, false, paper);
    impl.out->setFontAntialias(true);
    impl.out->setVectorAntialias(true);
    impl.out->startDoc(impl.doc.get());
  }
  impl.out->work = &work;
  // The page is rendered in slices of a bounded size; only the parts of
  // each slice that are not white are kept for drawing.
  auto abort = [](void* data) { return static_cast<PageWork*>(data)->Stop(); };
  const LONG strip = PdfStripRows(width);
  for (LONG y0 = 0; y0 < height; y0 += strip) {
    const LONG rows = std::min(strip, height - y0);
    impl.doc->displayPageSlice(impl.out.get(), index + 1, placement.resolution, placement.resolution, 0, false, true,
                               false, 0, y0, width, rows, abort, &work);
    if (work.Stop()) {
      impl.out->work = nullptr;
      return stopped();
    }
    const SplashBitmap* bitmap = impl.out->getBitmap();
    if (bitmap == nullptr || bitmap->getWidth() < width || bitmap->getHeight() < rows ||
        bitmap->getMode() != splashModeBGR8) {
      impl.out->work = nullptr;
      return out;
    }
    const std::uint8_t* data = bitmap->getDataPtr();
    const std::size_t bytesPerRow = static_cast<std::size_t>(bitmap->getRowSize());
    for (const InkBox& box : InkBoxes(data, bytesPerRow, width, rows)) {
      const LONG boxWidth = box.right - box.left;
      const RECTL boxDest{dest.left + box.left, dest.top + y0 + box.top, dest.left + box.right,
                          dest.top + y0 + box.bottom};
      std::vector<qz::printjob::ImageStrip> strips = qz::printjob::MakeImageStrips(
          boxWidth, box.bottom - box.top, boxDest, qz::engine::PixelFormat::k24Bgr, [&](LONG y, std::uint8_t* bgr) {
            std::memcpy(bgr, data + static_cast<std::size_t>(box.top + y) * bytesPerRow + box.left * 3,
                        static_cast<std::size_t>(boxWidth) * 3);
          });
      for (auto& s : strips) out.strips.push_back(std::move(s));
    }
  }
  impl.out->work = nullptr;
  out.ok = true;
  return out;
}

void DrawRenderedPdfPage(qz::engine::PrintDevice& device, const RenderedPdfPage& page) {
  qz::printjob::DrawImageStrips(device, page.strips);
  // A page of many calls stops early once the job is cancelled.
  std::size_t count = 0;
  for (const PageCall& call : page.calls) {
    if ((++count & 1023u) == 0 && device.aborted()) break;
    call(device);
  }
  // The page's clip ends with it.
  if (!page.calls.empty()) device.ClearClip();
}

bool DrawPdfPage(qz::printjob::Job& job, PdfDocument& pdf, int index, std::string* error) {
  const RenderedPdfPage page = RenderPdfPage(pdf, index, job.resolution().x, job.pageSize(), PdfRendering::kAuto,
                                             &job.abortFlag());
  if (!page.ok && error != nullptr) *error = page.error;
  if (!page.ok) return false;
  DrawRenderedPdfPage(job.device(), page);
  return true;
}

}  // namespace qzprint
