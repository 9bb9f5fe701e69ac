#include "pdf_calls.h"

#include <GfxFont.h>
#include <GfxState.h>
#include <OutputDev.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <fofi/FoFiTrueType.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <goo/gmem.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace qzprint {
namespace {

using qz::engine::Brush;
using qz::engine::FillMode;
using qz::engine::Image;
using qz::engine::MinimumStride;
using qz::engine::Path;
using qz::engine::Pen;
using qz::engine::PixelFormat;
using qz::engine::PointF;
using qz::engine::PrintDevice;

// Strokes whose dash pattern would cut them into more dashes than this are
// drawn solid: such a pattern is finer than the printer can show (or the
// path is absurdly long), and cutting it would take unbounded time and memory.
constexpr double kMaxDashes = kPdfMaxDashes;

// A glyph outline in em units (one em = 1.0), y upwards.
struct GlyphOutline {
  enum Op : std::uint8_t { kMove, kLine, kCubic, kClose };
  std::vector<Op> ops;
  std::vector<PointF> points;  // one per move or line, three per cubic
};

// Collects an FT_Outline as moves, lines and cubics (conics raised to cubics).
struct OutlineSink {
  GlyphOutline* out;
  double scale;
  PointF last{0, 0};
  bool open = false;

  PointF At(const FT_Vector* v) const { return PointF{v->x * scale, v->y * scale}; }
  static OutlineSink* Of(void* user) { return static_cast<OutlineSink*>(user); }

  static int Move(const FT_Vector* to, void* user) {
    OutlineSink* s = Of(user);
    if (s->open) s->out->ops.push_back(GlyphOutline::kClose);
    s->last = s->At(to);
    s->out->ops.push_back(GlyphOutline::kMove);
    s->out->points.push_back(s->last);
    s->open = true;
    return 0;
  }
  static int Line(const FT_Vector* to, void* user) {
    OutlineSink* s = Of(user);
    s->last = s->At(to);
    s->out->ops.push_back(GlyphOutline::kLine);
    s->out->points.push_back(s->last);
    return 0;
  }
  static int Conic(const FT_Vector* control, const FT_Vector* to, void* user) {
    OutlineSink* s = Of(user);
    const PointF c = s->At(control), e = s->At(to), p = s->last;
    s->out->ops.push_back(GlyphOutline::kCubic);
    s->out->points.push_back(PointF{p.x + 2.0 / 3.0 * (c.x - p.x), p.y + 2.0 / 3.0 * (c.y - p.y)});
    s->out->points.push_back(PointF{e.x + 2.0 / 3.0 * (c.x - e.x), e.y + 2.0 / 3.0 * (c.y - e.y)});
    s->out->points.push_back(e);
    s->last = e;
    return 0;
  }
  static int Cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    OutlineSink* s = Of(user);
    s->out->ops.push_back(GlyphOutline::kCubic);
    s->out->points.push_back(s->At(c1));
    s->out->points.push_back(s->At(c2));
    s->last = s->At(to);
    s->out->points.push_back(s->last);
    return 0;
  }
};

// One font of the document opened with FreeType: the face, the way from the
// PDF's character codes to glyph numbers, and the outlines read so far.
class FontFace {
 public:
  ~FontFace() {
    if (face_ != nullptr) FT_Done_Face(face_);
  }

  // Null when the font cannot be drawn as outlines here.
  static std::unique_ptr<FontFace> Open(FT_Library library, GfxFont* font, XRef* xref) {
    if (font->getType() == fontType3 || font->getType() == fontUnknownType) return nullptr;
    std::optional<GfxFontLoc> loc = font->locateFont(xref, nullptr);
    if (!loc || loc->locType == gfxFontLocResident) return nullptr;
    auto f = std::unique_ptr<FontFace>(new FontFace());
    FT_Error status;
    if (loc->locType == gfxFontLocEmbedded) {
      std::optional<std::vector<unsigned char>> data = font->readEmbFontFile(xref);
      if (!data || data->empty()) return nullptr;
      f->data_ = std::move(*data);
      status = FT_New_Memory_Face(library, f->data_.data(), static_cast<FT_Long>(f->data_.size()), 0, &f->face_);
    } else {
      status = FT_New_Face(library, loc->path.c_str(), loc->fontNum, &f->face_);
    }
    if (status != 0 || f->face_ == nullptr || f->face_->units_per_EM == 0) return nullptr;
    const GfxFontType type = loc->fontType;
    const bool trueType = type == fontTrueType || type == fontTrueTypeOT || type == fontCIDType2 ||
                          type == fontCIDType2OT;
    if (!font->isCIDFont()) {
      auto* font8 = static_cast<Gfx8BitFont*>(font);
      f->codeToGid_.assign(256, 0);
      if (trueType) {
        std::unique_ptr<FoFiTrueType> ff =
            loc->locType == gfxFontLocEmbedded
                ? FoFiTrueType::make(f->data_.data(), static_cast<int>(f->data_.size()))
                : FoFiTrueType::load(loc->path.c_str(), loc->fontNum);
        if (!ff) return nullptr;
        int* map = font8->getCodeToGIDMap(ff.get());
        if (map == nullptr) return nullptr;
        std::copy(map, map + 256, f->codeToGid_.begin());
        gfree(map);
      } else {
        // Type 1 and CFF fonts: by the glyph names of the font's encoding.
        char** encoding = font8->getEncoding();
        for (int code = 0; code < 256; ++code) {
          const char* name = encoding != nullptr ? encoding[code] : nullptr;
          if (name != nullptr) f->codeToGid_[code] = static_cast<int>(FT_Get_Name_Index(f->face_, name));
        }
      }
    } else {
      // CID fonts with TrueType outlines: the CID-to-glyph map, or CIDs as
      // glyph numbers. CID-keyed CFF fonts are left to the bitmap path.
      if (!trueType) return nullptr;
      auto* cid = static_cast<GfxCIDFont*>(font);
      if (cid->getCIDToGID() != nullptr)
        f->codeToGid_.assign(cid->getCIDToGID(), cid->getCIDToGID() + cid->getCIDToGIDLen());
      else
        f->identity_ = true;
    }
    f->scale_ = 1.0 / f->face_->units_per_EM;
    return f;
  }

  // The glyph of a character code (a CID for CID fonts), or -1.
  int Glyph(CharCode code) const {
    if (identity_) return code < static_cast<CharCode>(face_->num_glyphs) ? static_cast<int>(code) : -1;
    if (code >= codeToGid_.size()) return -1;
    const int gid = codeToGid_[code];
    return gid > 0 && gid < face_->num_glyphs ? gid : -1;
  }

  // The outline of a glyph, read once. Null when FreeType has none for it.
  const GlyphOutline* Outline(int gid) {
    auto it = outlines_.find(gid);
    if (it != outlines_.end()) return &it->second;
    GlyphOutline& out = outlines_[gid];
    if (FT_Load_Glyph(face_, static_cast<FT_UInt>(gid), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) ==
            0 &&
        face_->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      FT_Outline_Funcs funcs{};
      funcs.move_to = &OutlineSink::Move;
      funcs.line_to = &OutlineSink::Line;
      funcs.conic_to = &OutlineSink::Conic;
      funcs.cubic_to = &OutlineSink::Cubic;
      OutlineSink sink{&out, scale_};
      if (FT_Outline_Decompose(&face_->glyph->outline, &funcs, &sink) != 0) {
        out = GlyphOutline{};
      } else if (sink.open) {
        out.ops.push_back(GlyphOutline::kClose);
      }
    }
    return &out;
  }

 private:
  FontFace() = default;
  FT_Face face_ = nullptr;
  std::vector<unsigned char> data_;  // an embedded font's bytes, alive as long as the face
  std::vector<int> codeToGid_;
  bool identity_ = false;
  double scale_ = 1.0;
  std::unordered_map<int, GlyphOutline> outlines_;
};

// poppler's device pixels have their centres at half-integer coordinates,
// the engine's at whole ones: shapes move by half a pixel.
constexpr double kCentre = 0.5;

COLORREF ToColour(const GfxRGB& rgb) { return RGB(colToByte(rgb.r), colToByte(rgb.g), colToByte(rgb.b)); }

bool Near(double a, double b) { return std::fabs(a - b) < 0.01; }

// Device coordinates and sizes that a page can sensibly hold: anything
// beyond (or not a number) comes from a damaged or hostile file and is left
// to the bitmap rendering, which clips it.
constexpr double kFar = 1e7;
bool Sane(double v) { return std::isfinite(v) && std::fabs(v) < kFar; }

}  // namespace

double PdfDashCount(GfxState* state) {
  double phase = 0;
  const std::vector<double>& dash = state->getLineDash(&phase);
  if (dash.empty()) return 0;
  double total = 0;
  for (double d : dash) {
    if (!(d >= 0) || !std::isfinite(d)) return 0;
    total += state->transformWidth(d);
  }
  if (dash.size() % 2 == 1) total *= 2;
  // The path's length along its points (a curve is no longer than its
  // control polygon), in device pixels.
  double length = 0;
  const GfxPath* path = state->getPath();
  for (int i = 0; i < path->getNumSubpaths(); ++i) {
    const GfxSubpath* sub = path->getSubpath(i);
    double px = 0, py = 0;
    for (int j = 0; j < sub->getNumPoints(); ++j) {
      double x, y;
      state->transform(sub->getX(j), sub->getY(j), &x, &y);
      if (j > 0) length += std::hypot(x - px, y - py);
      px = x;
      py = y;
    }
  }
  if (!std::isfinite(length)) return HUGE_VAL;
  if (length == 0) return 0;
  if (!(total > 0)) return HUGE_VAL;
  return length / total * static_cast<double>(dash.size() % 2 == 1 ? dash.size() * 2 : dash.size());
}

PageWork::PageWork(const std::atomic<bool>* cancel, std::chrono::steady_clock::duration limit)
    : cancel_(cancel), deadline_(std::chrono::steady_clock::now() + limit) {}

bool PageWork::Stop() {
  if (!error_.empty() || cancelled_) return true;
  if (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed)) {
    cancelled_ = true;
    return true;
  }
  // The clock is read on every 16th call only: callers ask often.
  if ((++calls_ & 15u) == 0 && std::chrono::steady_clock::now() > deadline_) {
    Fail("not finished within the limit of " +
         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kPdfPageTimeLimit).count()) +
         " s per page");
    return true;
  }
  return false;
}

void PageWork::Fail(std::string why) {
  if (error_.empty()) error_ = std::move(why);
}

bool PageWork::ImageFits(long long width, long long height) {
  if (width <= kMaxPdfImageSide && height <= kMaxPdfImageSide && width * height <= kMaxPdfImagePixels) return true;
  Fail("image of " + std::to_string(width) + " × " + std::to_string(height) + " pixels exceeds the limit of " +
       std::to_string(kMaxPdfImagePixels) + " pixels (" + std::to_string(kMaxPdfImageSide) + " on a side)");
  return false;
}

bool PageWork::TakeImageBytes(std::size_t bytes) {
  imageBytes_ += bytes;
  if (imageBytes_ <= kMaxPdfPageImageBytes) return true;
  Fail("its images need more than the limit of " + std::to_string(kMaxPdfPageImageBytes >> 20) +
       " MiB per page, even at the size they are drawn at");
  return false;
}

// The output device poppler's content interpreter drives. Coordinates it
// sees are device pixels of the page (y downwards); calls are recorded with
// the page's origin on the device added.
class PdfCallsDevice final : public OutputDev {
 public:
  PdfCallsDevice() { FT_Init_FreeType(&library_); }
  ~PdfCallsDevice() override {
    fonts_.clear();
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }

  void Begin(POINTL origin, LONG width, LONG height, PageWork* work, std::vector<PageCall>* calls) {
    work_ = work;
    images_.clear();
    origin_ = origin;
    page_ = RECTL{origin.x, origin.y, origin.x + width, origin.y + height};
    calls_ = calls;
    clip_.reset();
    unsupported_ = library_ == nullptr;
    glyphs_ = Path();
  }
  bool unsupported() const { return unsupported_; }
  // Interpreting stops at the first thing the calls cannot draw, and when
  // the page's work must stop.
  bool ShouldStop() { return unsupported_ || work_->Stop(); }
  void End() { images_.clear(); }

  // --- what kind of device this is
  bool upsideDown() override { return true; }
  bool useDrawChar() override { return true; }
  bool interpretType3Chars() override { return false; }

  void startPage(int, GfxState*, XRef* xref) override { xref_ = xref; }
  void endPage() override { FlushGlyphs(); }

  // --- paths
  void fill(GfxState* state) override { FillPath(state, FillMode::kWinding); }
  void eoFill(GfxState* state) override { FillPath(state, FillMode::kAlternate); }
  void stroke(GfxState* state) override {
    if (!Prepare(state, state->getStrokeOpacity())) return;
    double phase = 0;
    const std::vector<double>& dash = state->getLineDash(&phase);
    FlushGlyphs();
    Path path;
    const bool dashed = DashSum(dash) > 0 && PdfDashCount(state) <= kMaxDashes;
    if (!(dashed ? ToDashedPath(state, dash, phase, &path) : ToPath(state, &path))) return;
    GfxRGB rgb;
    state->getStrokeRGB(&rgb);
    Pen pen;
    pen.color = ToColour(rgb);
    pen.width = state->getTransformedLineWidth();
    if (!Sane(pen.width)) return Unsupported();
    switch (state->getLineCap()) {
      case 0: pen.endCap = ENDCAP_BUTT; break;
      case 1: pen.endCap = ENDCAP_ROUND; break;
      default: pen.endCap = ENDCAP_SQUARE; break;
    }
    switch (state->getLineJoin()) {
      case 0: pen.join = JOIN_MITER; break;
      case 1: pen.join = JOIN_ROUND; break;
      default: pen.join = JOIN_BEVEL; break;
    }
    pen.miterLimit = std::isfinite(state->getMiterLimit()) ? std::clamp(state->getMiterLimit(), 1.0, 100.0) : 10.0;
    calls_->push_back([path = std::move(path), pen](PrintDevice& d) { d.StrokePath(path, pen); });
  }

  // --- clipping: rectangles only, which the state keeps as its clip box
  void clip(GfxState* state) override { ClipTo(state); }
  void eoClip(GfxState* state) override { ClipTo(state); }
  void clipToStrokePath(GfxState*) override { Unsupported(); }

  // --- text
  void endTextObject(GfxState*) override { FlushGlyphs(); }
  void drawChar(GfxState* state, double x, double y, double, double, double originX, double originY, CharCode code,
                int, const Unicode*, int) override {
    const int render = state->getRender();
    if (render == 3) return;  // invisible text
    if (render != 0) return Unsupported();
    if (unsupported_) return;
    const std::shared_ptr<GfxFont>& font = state->getFont();
    if (!font) return;
    FontFace* face = Face(font.get());
    if (face == nullptr) return Unsupported();
    GfxRGB rgb;
    state->getFillRGB(&rgb);
    const COLORREF colour = ToColour(rgb);
    if (!glyphs_.empty() && colour != glyphColour_) FlushGlyphs();
    if (!Prepare(state, state->getFillOpacity())) return;
    glyphColour_ = colour;
    // A code without a glyph of ours is left to poppler, which has more ways
    // to find one (and draws the font's .notdef where there is none).
    const int gid = face->Glyph(code);
    if (gid < 0) return Unsupported();
    const GlyphOutline* outline = face->Outline(gid);
    if (outline->ops.empty()) return;
    // Glyph space (em units) to device: font size, horizontal scaling and
    // the text matrix, then the linear part of the CTM, at the glyph origin.
    const double* tm = state->getTextMat();
    const double size = state->getFontSize(), h = state->getHorizScaling();
    const double m0 = tm[0] * size * h, m1 = tm[1] * size * h, m2 = tm[2] * size, m3 = tm[3] * size;
    const double* ctm = state->getCTM();
    const double a = ctm[0] * m0 + ctm[2] * m1, b = ctm[1] * m0 + ctm[3] * m1;
    const double c = ctm[0] * m2 + ctm[2] * m3, d = ctm[1] * m2 + ctm[3] * m3;
    double ox, oy;
    state->transform(x - originX, y - originY, &ox, &oy);
    if (!Sane(a) || !Sane(b) || !Sane(c) || !Sane(d) || !Sane(ox) || !Sane(oy)) return Unsupported();
    ox += origin_.x - kCentre;
    oy += origin_.y - kCentre;
    auto at = [&](PointF p) { return PointF{ox + a * p.x + c * p.y, oy + b * p.x + d * p.y}; };
    std::size_t k = 0;
    for (GlyphOutline::Op op : outline->ops) {
      switch (op) {
        case GlyphOutline::kMove: glyphs_.MoveTo(at(outline->points[k++])); break;
        case GlyphOutline::kLine: glyphs_.LineTo(at(outline->points[k++])); break;
        case GlyphOutline::kCubic:
          glyphs_.BezierTo(at(outline->points[k]), at(outline->points[k + 1]), at(outline->points[k + 2]));
          k += 3;
          break;
        case GlyphOutline::kClose: glyphs_.Close(); break;
      }
    }
  }
  bool beginType3Char(GfxState*, double, double, double, double, CharCode, const Unicode*, int) override {
    Unsupported();
    return true;
  }

  // --- images
  void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height, GfxImageColorMap* colorMap, bool,
                 const int* maskColors, bool) override {
    if (!work_->ImageFits(width, height)) return;
    if (maskColors != nullptr) return Unsupported();
    if (!Prepare(state, state->getFillOpacity())) return;
    if (width <= 0 || height <= 0) return Unsupported();
    const double* ctm = state->getCTM();
    for (int i = 0; i < 6; ++i)
      if (!Sane(ctm[i])) return Unsupported();
    if (!Near(ctm[1], 0) || !Near(ctm[2], 0) || ctm[0] <= 0 || ctm[3] >= 0) return Unsupported();
    // The unit square: the image's first row lies at user y = 1, on top.
    const RECTL dest{static_cast<LONG>(std::lround(ctm[4])) + origin_.x,
                     static_cast<LONG>(std::lround(ctm[5] + ctm[3])) + origin_.y,
                     static_cast<LONG>(std::lround(ctm[4] + ctm[0])) + origin_.x,
                     static_cast<LONG>(std::lround(ctm[5])) + origin_.y};
    if (dest.right <= dest.left || dest.bottom <= dest.top) return;
    FlushGlyphs();
    // Never more pixels than the picture is drawn at.
    const LONG w = static_cast<LONG>(std::min<std::int64_t>(width, std::int64_t{dest.right} - dest.left));
    const LONG h = static_cast<LONG>(std::min<std::int64_t>(height, std::int64_t{dest.bottom} - dest.top));
    // A picture drawn again at the same size is the same bitmap.
    std::optional<ImageKey> key;
    if (ref != nullptr && ref->isRef()) key = ImageKey{ref->getRef().num, ref->getRef().gen, w, h};
    Image image;
    if (auto it = key ? images_.find(*key) : images_.end(); it != images_.end()) {
      image = it->second;
    } else {
      if (!work_->TakeImageBytes(static_cast<std::size_t>(MinimumStride(PixelFormat::k24Bgr, w)) *
                                 static_cast<std::size_t>(h)))
        return;
      image = Decode(str, width, height, colorMap, w, h);
      if (work_->Stop()) return;
      if (key) images_.emplace(*key, image);
    }
    // Halftoned: shrunk images average their pixels, and one-bit pages
    // dither them.
    calls_->push_back([image = std::move(image), dest](PrintDevice& d) {
      d.DrawImage(image, RECTL{0, 0, image.width, image.height}, dest, qz::ddi::ROP4_SRCCOPY, HALFTONE);
    });
  }
  void drawImageMask(GfxState*, Object*, Stream*, int width, int height, bool, bool, bool) override {
    if (work_->ImageFits(width, height)) Unsupported();
  }
  void setSoftMaskFromImageMask(GfxState*, Object*, Stream*, int width, int height, bool, bool, double*) override {
    if (work_->ImageFits(width, height)) Unsupported();
  }
  void unsetSoftMaskFromImageMask(GfxState*, double*) override {}
  void drawMaskedImage(GfxState*, Object*, Stream*, int width, int height, GfxImageColorMap*, bool, Stream*,
                       int maskWidth, int maskHeight, bool, bool) override {
    if (work_->ImageFits(width, height) && work_->ImageFits(maskWidth, maskHeight)) Unsupported();
  }
  void drawSoftMaskedImage(GfxState*, Object*, Stream*, int width, int height, GfxImageColorMap*, bool, Stream*,
                           int maskWidth, int maskHeight, GfxImageColorMap*, bool) override {
    if (work_->ImageFits(width, height) && work_->ImageFits(maskWidth, maskHeight)) Unsupported();
  }

  // --- transparency
  bool checkTransparencyGroup(GfxState*, bool) override { return true; }
  void beginTransparencyGroup(GfxState*, const double*, GfxColorSpace*, bool, bool, bool) override { Unsupported(); }
  void setSoftMask(GfxState*, const double*, bool, Function*, GfxColor*) override { Unsupported(); }

 private:
  void Unsupported() { unsupported_ = true; }

  // Checks the state a drawing needs (opaque, normal blending) and makes
  // the recorded clip follow the state's. False when nothing is to be drawn.
  bool Prepare(GfxState* state, double opacity) {
    if (unsupported_) return false;
    if (opacity < 1.0 || state->getBlendMode() != gfxBlendNormal) {
      Unsupported();
      return false;
    }
    double x0, y0, x1, y1;
    state->getClipBBox(&x0, &y0, &x1, &y1);
    RECTL box{static_cast<LONG>(std::lround(std::clamp(x0, -1e6, 1e6))) + origin_.x,
              static_cast<LONG>(std::lround(std::clamp(y0, -1e6, 1e6))) + origin_.y,
              static_cast<LONG>(std::lround(std::clamp(x1, -1e6, 1e6))) + origin_.x,
              static_cast<LONG>(std::lround(std::clamp(y1, -1e6, 1e6))) + origin_.y};
    box.left = std::max(box.left, page_.left);
    box.top = std::max(box.top, page_.top);
    box.right = std::min(box.right, page_.right);
    box.bottom = std::min(box.bottom, page_.bottom);
    if (box.right <= box.left || box.bottom <= box.top) return false;
    const bool whole = box.left == page_.left && box.top == page_.top && box.right == page_.right &&
                       box.bottom == page_.bottom;
    const std::optional<RECTL> want = whole ? std::nullopt : std::optional<RECTL>(box);
    auto same = [](const std::optional<RECTL>& p, const std::optional<RECTL>& q) {
      if (p.has_value() != q.has_value()) return false;
      return !p || (p->left == q->left && p->top == q->top && p->right == q->right && p->bottom == q->bottom);
    };
    if (!same(want, clip_)) {
      FlushGlyphs();
      clip_ = want;
      if (want)
        calls_->push_back([r = *want](PrintDevice& d) { d.SetClip(std::span<const RECTL>(&r, 1)); });
      else
        calls_->push_back([](PrintDevice& d) { d.ClearClip(); });
    }
    return true;
  }

  // Point j of a subpath in the engine's device pixels; a point beyond reason
  // leaves the page to the bitmap.
  PointF DevicePoint(GfxState* state, const GfxSubpath* sub, int j) {
    double x, y;
    state->transform(sub->getX(j), sub->getY(j), &x, &y);
    if (!Sane(x) || !Sane(y)) Unsupported();
    return PointF{x + origin_.x - kCentre, y + origin_.y - kCentre};
  }

  // The state's path in device pixels; false for a path with nothing in it.
  bool ToPath(GfxState* state, Path* path) {
    const GfxPath* p = state->getPath();
    bool any = false;
    for (int i = 0; i < p->getNumSubpaths(); ++i) {
      const GfxSubpath* sub = p->getSubpath(i);
      const int n = sub->getNumPoints();
      if (n < 2) continue;
      auto at = [&](int j) { return DevicePoint(state, sub, j); };
      path->MoveTo(at(0));
      for (int j = 1; j < n;) {
        if (sub->getCurve(j) && j + 2 < n) {
          path->BezierTo(at(j), at(j + 1), at(j + 2));
          j += 3;
        } else {
          path->LineTo(at(j));
          ++j;
        }
      }
      if (sub->isClosed()) path->Close();
      any = true;
    }
    return any && !unsupported_;
  }

  // A dash array's length; 0 (a solid line) when it is empty or holds only
  // zeros, negative when it holds a value that is negative or not finite.
  static double DashSum(const std::vector<double>& dash) {
    double sum = 0;
    for (double d : dash) {
      if (!(d >= 0) || !std::isfinite(d)) return -1;
      sum += d;
    }
    return sum;
  }

  // The state's path cut into its dashes, in device pixels: each subpath is
  // flattened (curves into short lines) and walked from the start of the
  // pattern and its phase; every "on" stretch becomes an open figure, so that
  // the pen puts caps on its ends and joins on its corners. False for nothing
  // to draw; a pattern that would make millions of dashes goes to the bitmap.
  bool ToDashedPath(GfxState* state, const std::vector<double>& dash, double phase, Path* path) {
    std::vector<double> lengths;
    double total = 0;
    for (double d : dash) {
      lengths.push_back(state->transformWidth(d));
      total += lengths.back();
    }
    if (!Sane(total) || !(total > 0) || !std::isfinite(phase)) {
      Unsupported();
      return false;
    }
    if (lengths.size() % 2 == 1) {  // an odd array repeats with on and off swapped
      const std::size_t n = lengths.size();
      for (std::size_t i = 0; i < n; ++i) lengths.push_back(lengths[i]);
      total *= 2;
    }
    const double start = std::fmod(state->transformWidth(std::fabs(phase)), total);
    double drawnLength = 0;
    bool any = false;
    const GfxPath* p = state->getPath();
    for (int i = 0; i < p->getNumSubpaths(); ++i) {
      const GfxSubpath* sub = p->getSubpath(i);
      std::vector<PointF> points;
      if (!Flatten(state, sub, &points) || points.size() < 2) continue;
      // Where in the pattern the subpath starts.
      std::size_t k = 0;
      double left = lengths[0], skip = start;
      while (skip >= left) {
        skip -= left;
        k = (k + 1) % lengths.size();
        left = lengths[k];
      }
      left -= skip;
      bool on = k % 2 == 0;
      if (on) path->MoveTo(points[0]);
      for (std::size_t j = 1; j < points.size(); ++j) {
        PointF a = points[j - 1];
        const PointF b = points[j];
        double segment = std::hypot(b.x - a.x, b.y - a.y);
        drawnLength += segment;
        if (drawnLength / total * static_cast<double>(lengths.size()) > kMaxDashes) {
          Unsupported();
          return false;
        }
        while (segment > left) {
          const double t = left / segment;
          a = PointF{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
          segment -= left;
          if (on) path->LineTo(a);
          k = (k + 1) % lengths.size();
          left = lengths[k];
          on = !on;
          if (on) path->MoveTo(a);
        }
        left -= segment;
        if (on) path->LineTo(b);
      }
      any = true;
    }
    return any && !unsupported_ && !path->empty();
  }

  // A subpath as device points, curves cut into lines of a few pixels; a
  // closed subpath ends where it began.
  bool Flatten(GfxState* state, const GfxSubpath* sub, std::vector<PointF>* out) {
    const int n = sub->getNumPoints();
    auto at = [&](int j) { return DevicePoint(state, sub, j); };
    if (n < 1) return false;
    out->push_back(at(0));
    for (int j = 1; j < n;) {
      if (sub->getCurve(j) && j + 2 < n) {
        const PointF p0 = out->back(), p1 = at(j), p2 = at(j + 1), p3 = at(j + 2);
        const double reach = std::hypot(p1.x - p0.x, p1.y - p0.y) + std::hypot(p2.x - p1.x, p2.y - p1.y) +
                             std::hypot(p3.x - p2.x, p3.y - p2.y);
        const int steps = static_cast<int>(std::clamp(reach / 2.0, 4.0, 256.0));
        for (int s = 1; s <= steps; ++s) {
          const double t = static_cast<double>(s) / steps, u = 1 - t;
          out->push_back(PointF{u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
                                u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y});
        }
        j += 3;
      } else {
        out->push_back(at(j));
        ++j;
      }
    }
    if (sub->isClosed()) out->push_back(out->front());
    return !unsupported_;
  }

  void FillPath(GfxState* state, FillMode mode) {
    if (!Prepare(state, state->getFillOpacity())) return;
    FlushGlyphs();
    Path path;
    if (!ToPath(state, &path)) return;
    GfxRGB rgb;
    state->getFillRGB(&rgb);
    calls_->push_back([path = std::move(path), mode, colour = ToColour(rgb)](PrintDevice& d) {
      d.FillPath(path, mode, Brush::Solid(colour));
    });
  }

  // A clip the state has just intersected with its path: kept only when the
  // path is one rectangle along the axes (the clip box is then the clip).
  void ClipTo(GfxState* state) {
    const GfxPath* p = state->getPath();
    if (p->getNumSubpaths() != 1) return Unsupported();
    const GfxSubpath* sub = p->getSubpath(0);
    const int n = sub->getNumPoints();
    if (n < 4 || n > 5) return Unsupported();
    double x[5], y[5];
    for (int j = 0; j < n; ++j) {
      if (sub->getCurve(j)) return Unsupported();
      state->transform(sub->getX(j), sub->getY(j), &x[j], &y[j]);
    }
    if (n == 5 && !(Near(x[4], x[0]) && Near(y[4], y[0]))) return Unsupported();
    for (int j = 0; j < 4; ++j) {
      const int k = (j + 1) % 4;
      if (!Near(x[j], x[k]) && !Near(y[j], y[k])) return Unsupported();
    }
  }

  FontFace* Face(GfxFont* font) {
    const Ref id = *font->getID();
    const auto key = std::make_pair(id.num, id.gen);
    auto it = fonts_.find(key);
    if (it == fonts_.end()) it = fonts_.emplace(key, FontFace::Open(library_, font, xref_)).first;
    return it->second.get();
  }

  // Glyphs of one text object and colour are filled as one path.
  void FlushGlyphs() {
    if (glyphs_.empty()) return;
    calls_->push_back([path = std::move(glyphs_), colour = glyphColour_](PrintDevice& d) {
      d.FillPath(path, FillMode::kWinding, Brush::Solid(colour));
    });
    glyphs_ = Path();
  }

  struct ImageKey {
    int num, gen;
    LONG width, height;
    bool operator<(const ImageKey& o) const {
      return std::tie(num, gen, width, height) < std::tie(o.num, o.gen, o.width, o.height);
    }
  };

  // One row of the picture as blue, green, red bytes: the device's own
  // order, so that the engine takes the bitmap as it is, without a copy for
  // each time it is drawn.
  static void BgrRow(GfxImageColorMap* colorMap, const unsigned char* line, int width, std::uint8_t* row) {
    if (colorMap->useRGBLine()) {
      colorMap->getRGBLine(const_cast<unsigned char*>(line), row, width);
      for (int x = 0; x < width; ++x) std::swap(row[x * 3], row[x * 3 + 2]);
      return;
    }
    const int comps = colorMap->getNumPixelComps();
    for (int x = 0; x < width; ++x) {
      GfxRGB rgb;
      colorMap->getRGB(line + static_cast<std::size_t>(x) * comps, &rgb);
      row[x * 3] = colToByte(rgb.b);
      row[x * 3 + 1] = colToByte(rgb.g);
      row[x * 3 + 2] = colToByte(rgb.r);
    }
  }

  // The picture read row by row into a `w` × `h` bitmap: as it is when that
  // is its own size, else each pixel the average of the picture's pixels it
  // covers. Rows the stream lacks stay white, as poppler leaves them.
  Image Decode(Stream* str, int width, int height, GfxImageColorMap* colorMap, LONG w, LONG h) {
    Image image = Image::Make(w, h, PixelFormat::k24Bgr);
    std::uint8_t* pixels = image.MutablePixels();
    ImageStream stream(str, width, colorMap->getNumPixelComps(), colorMap->getBits());
    stream.reset();
    const bool same = w == width && h == height;
    std::vector<std::uint8_t> rgb(same ? 0 : static_cast<std::size_t>(width) * 3);
    std::vector<std::uint64_t> sums(same ? 0 : static_cast<std::size_t>(w) * 3);
    std::vector<std::uint32_t> columns(same ? 0 : static_cast<std::size_t>(w));
    std::vector<LONG> columnOf(same ? 0 : static_cast<std::size_t>(width));
    for (int x = 0; !same && x < width; ++x) {
      columnOf[static_cast<std::size_t>(x)] = static_cast<LONG>(std::int64_t{x} * w / width);
      ++columns[static_cast<std::size_t>(columnOf[static_cast<std::size_t>(x)])];
    }
    LONG row = 0;        // the bitmap row being summed
    std::uint32_t rows = 0;  // picture rows summed into it
    auto flush = [&] {
      if (rows == 0) return;
      std::uint8_t* out = pixels + static_cast<std::size_t>(row) * image.stride;
      for (LONG x = 0; x < w; ++x) {
        const std::uint64_t n = std::uint64_t{columns[static_cast<std::size_t>(x)]} * rows;
        for (int c = 0; c < 3; ++c) {
          std::uint64_t& sum = sums[static_cast<std::size_t>(x) * 3 + c];
          out[x * 3 + c] = static_cast<std::uint8_t>((sum + n / 2) / n);
          sum = 0;
        }
      }
      rows = 0;
    };
    for (int y = 0; y < height; ++y) {
      if ((y & 63) == 63 && work_->Stop()) break;
      unsigned char* line = stream.getLine();
      if (line == nullptr) break;
      if (same) {
        BgrRow(colorMap, line, width, pixels + static_cast<std::size_t>(y) * image.stride);
        continue;
      }
      const LONG target = static_cast<LONG>(std::int64_t{y} * h / height);
      if (target != row) {
        flush();
        row = target;
      }
      BgrRow(colorMap, line, width, rgb.data());
      for (int x = 0; x < width; ++x) {
        std::uint64_t* sum = &sums[static_cast<std::size_t>(columnOf[static_cast<std::size_t>(x)]) * 3];
        sum[0] += rgb[static_cast<std::size_t>(x) * 3];
        sum[1] += rgb[static_cast<std::size_t>(x) * 3 + 1];
        sum[2] += rgb[static_cast<std::size_t>(x) * 3 + 2];
      }
      ++rows;
    }
    if (!same) flush();
    stream.close();
    return image;
  }

  FT_Library library_ = nullptr;
  XRef* xref_ = nullptr;
  POINTL origin_{0, 0};
  RECTL page_{0, 0, 0, 0};
  std::vector<PageCall>* calls_ = nullptr;
  PageWork* work_ = nullptr;
  // The pictures of the page decoded so far, by object and size.
  std::map<ImageKey, Image> images_;
  std::optional<RECTL> clip_;
  bool unsupported_ = false;
  Path glyphs_;
  COLORREF glyphColour_ = 0;
  // Fonts by object number; a font that cannot be drawn is kept as null.
  std::map<std::pair<int, int>, std::unique_ptr<FontFace>> fonts_;
};

PdfCallRecorder::PdfCallRecorder() : device_(std::make_unique<PdfCallsDevice>()) {}
PdfCallRecorder::~PdfCallRecorder() = default;

bool PdfCallRecorder::Record(PDFDoc& doc, int page, double dpi, LONG width, LONG height, POINTL origin,
                             PageWork& work, std::vector<PageCall>* calls) {
  calls->clear();
  device_->Begin(origin, width, height, &work, calls);
  // Stops interpreting the page as soon as something cannot be drawn, and
  // when the page's work must stop.
  auto abort = [](void* data) { return static_cast<PdfCallsDevice*>(data)->ShouldStop(); };
  doc.displayPageSlice(device_.get(), page, dpi, dpi, 0, false, true, false, 0, 0, width, height, abort,
                       device_.get());
  device_->End();
  if (device_->unsupported() || work.Stop()) {
    calls->clear();
    return false;
  }
  return true;
}

}  // namespace qzprint
