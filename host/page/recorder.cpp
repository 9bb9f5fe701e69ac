// The device, job and page sequence of a printer driver, and the page API:
// every drawing call is recorded for the page and played into the driver at
// the end of the page, band by band on a banding surface.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "page_objects.h"
#include "qz/codepage.h"

namespace qz::engine {

using namespace detail;

// ---------------------------------------------------------------------------
// Resources

WriteSink MemorySink::AsSink() {
  // The sink captures this, so the MemorySink has to stay alive and in place while the sink is in
  // use. Each call becomes its own entry in writes_, which preserves how the data was split.
  return [this](const std::uint8_t* data, std::size_t size) {
    writes_.emplace_back(data, data + size);
    return true;
  };
}


ULONG BitsPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::k1Indexed: return 1;
    case PixelFormat::k4Indexed: return 4;
    case PixelFormat::k8Indexed:
    case PixelFormat::k8Gray: return 8;
    case PixelFormat::k16Rgb555: return 16;
    case PixelFormat::k24Bgr:
    case PixelFormat::k24Rgb: return 24;
    case PixelFormat::k32Bgrx: return 32;
  }
  return 0;
}

// Rows are rounded up to a multiple of 4 bytes: 33 pixels at 1 bit give (33 + 31) / 32 = 2 words,
// so 8 bytes; 3 pixels at 24 bits give 12.
LONG MinimumStride(PixelFormat format, LONG width) {
  return static_cast<LONG>(((std::int64_t{width} * BitsPerPixel(format) + 31) / 32) * 4);
}

Image Image::Make(LONG width, LONG height, PixelFormat format) {
  Image image;
  // Negative sizes become 0, so the buffer is empty and its size cannot wrap around.
  image.width = std::max<LONG>(width, 0);
  image.height = std::max<LONG>(height, 0);
  image.format = format;
  image.stride = MinimumStride(format, image.width);
  // Direct and grey images start white. Indexed ones start at index 0, whose colour depends on the
  // palette.
  const bool direct = BitsPerPixel(format) > 8 || format == PixelFormat::k8Gray;
  image.pixels = std::make_shared<std::vector<std::uint8_t>>(
      static_cast<std::size_t>(image.stride) * static_cast<std::size_t>(image.height),
      direct ? std::uint8_t{0xFF} : std::uint8_t{0});
  return image;
}

std::uint8_t* Image::MutablePixels() {
  // Image copies share one buffer through the shared pointer, so a write here shows in the copies
  // as well. An image without pixels gives null.
  return pixels ? const_cast<std::uint8_t*>(pixels->data()) : nullptr;
}

Brush Brush::Solid(COLORREF color) {
  Brush b;
  b.color = color;
  return b;
}

Brush Brush::Hatch(ULONG style, COLORREF color, COLORREF background, bool transparent) {
  Brush b;
  b.kind = Kind::kHatch;
  b.hatch = style;
  b.color = color;
  b.background = background;
  b.transparent = transparent;
  return b;
}

Brush Brush::Pattern(Image image) {
  Brush b;
  b.kind = Kind::kPattern;
  b.pattern = std::move(image);
  return b;
}

namespace {

POINTFIX ToFix(PointF p) {
  auto fix = [](double v) {
    // Coordinates become 28.4 fixed point, in sixteenths of a pixel: 1.5 gives 24. NaN becomes 0
    // and values out of range stop at the limits, because converting either to LONG would be
    // undefined.
    if (std::isnan(v)) return LONG{0};
    const double f = std::nearbyint(v * 16);
    return static_cast<LONG>(std::clamp(f, double(INT32_MIN), double(INT32_MAX)));
  };
  return {fix(p.x), fix(p.y)};
}

}  // namespace

void Path::MoveTo(PointF p) {
  figures_.push_back(Figure{});
  figures_.back().points.push_back(ToFix(p));
}

void Path::LineTo(PointF p) {
  // With no open figure the point starts one and no line is drawn, so a LineTo after Close does
  // not continue from the closed figure.
  if (figures_.empty() || figures_.back().closed) {
    MoveTo(p);
    return;
  }
  figures_.back().points.push_back(ToFix(p));
  // The bezier list has no entry for a figure's first point: bezier[i - 1] describes points[i].
  // FillPathObj relies on this offset.
  figures_.back().bezier.push_back(0);
}

void Path::BezierTo(PointF c1, PointF c2, PointF end) {
  // Without an open figure the curve starts at its first control point, which is then stored
  // twice: as the start and as a control point.
  if (figures_.empty() || figures_.back().closed) MoveTo(c1);
  for (PointF p : {c1, c2, end}) {
    figures_.back().points.push_back(ToFix(p));
    figures_.back().bezier.push_back(1);
  }
}

void Path::Close() {
  if (!figures_.empty()) figures_.back().closed = true;
}

// ---------------------------------------------------------------------------
// Recorded calls

namespace {

using ClipRegion = std::shared_ptr<const std::vector<RECTL>>;

// The target of one playback step: the surface, where it lies on the page, and a clip object that
// the commands overwrite in turn. PlayPage sets it up once; PlayBand moves it for each band.
struct Band {
  Device* device = nullptr;
  SURFOBJ* pso = nullptr;
  FLONG hooks = 0;
  bool hasBits = false;
  LONG left = 0, top = 0;
  RECTL area{};  // the band on the page
  Clip clip;
  ULONG failures = 0;

  template <class F>
  F Hook(FLONG flag, ULONG index) const {
    return (hooks & flag) ? device->driver->Get<F>(index) : nullptr;
  }
  RECTL ToBand(const RECTL& r) const { return Offset(r, -left, -top); }
  // Failures are only counted here; PlayPage turns the sum into one warning, and playback goes on.
  void Count(BOOL ok) {
    if (!ok) ++failures;
  }
};

bool SameRect(const RECTL& a, const RECTL& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// One recorded call in page coordinates. On a banding surface Play runs once for each band, so it
// must leave the recorded data fit for the next run.
struct Command {
  RECTL bounds{};  // page pixels the call may touch
  ClipRegion clip;  // the call's clip on the page, or none
  bool clipToBounds = false;  // the bounds also clip (text cut to its opaque rectangle)
  virtual ~Command() = default;
  virtual void Play(Band& b) = 0;

  // Sets the band's clip object for this call: the call's clip cut to the
  // band, in band coordinates. False when nothing of the call is in the band.
  bool PrepareClip(Band& b, const RECTL& limit) const {
    // Area is the part of the call inside this band, still on the page. With limit rows 0 to 100
    // and a band at 50 to 150 it is rows 50 to 100, which ToBand turns into 0 to 50.
    const RECTL area = Intersect(limit, b.area);
    if (IsEmpty(area)) return false;
    if (!clip) {
      // A call that lies wholly in the band needs no clipping, so the driver gets a trivial clip
      // object. When the band cuts the call, or clipToBounds asks for it, the rectangle has to
      // clip for real.
      if (SameRect(area, limit) && !clipToBounds) {
        b.clip.rects.clear();
        b.clip.co.iDComplexity = DC_TRIVIAL;
        b.clip.co.iFComplexity = FC_RECT;
        b.clip.co.rclBounds = b.ToBand(area);
      } else {
        const RECTL r = b.ToBand(area);
        SetClipRegion(b.clip, std::span<const RECTL>(&r, 1));
      }
      return true;
    }
    // Pieces outside the band are dropped before the region is set, so the driver sees only
    // rectangles in band coordinates. A clip can miss the band even where the bounds reach it.
    std::vector<RECTL> region;
    for (const RECTL& r : *clip) {
      const RECTL c = Intersect(r, area);
      if (!IsEmpty(c)) region.push_back(b.ToBand(c));
    }
    if (region.empty()) return false;
    SetClipRegion(b.clip, region);
    return true;
  }
};

struct FillRectCommand : Command {
  RECTL rect{};
  std::unique_ptr<BrushObj> brush;
  MIX mix = 0;
  void Play(Band& b) override {
    if (!PrepareClip(b, bounds)) return;
    // The whole rectangle is passed, even where it reaches beyond the band; the clip object does
    // the cutting.
    RECTL r = b.ToBand(rect);
    POINTL org{0, 0};
    const ROP4 rop4 = qz::ddi::Rop4FromMix(mix);
    if (auto f = b.Hook<PFN_DrvBitBlt>(HOOK_BITBLT, INDEX_DrvBitBlt)) {
      // The fill has no source, mask or colour translation, so those arguments are null and the
      // mix is given as the equivalent ROP4.
      b.Count(f(b.pso, nullptr, nullptr, &b.clip.co, nullptr, &r, nullptr, nullptr, &brush->bo, &org, rop4));
    } else if (b.hasBits) {
      b.Count(EngBitBlt(b.pso, nullptr, nullptr, &b.clip.co, nullptr, &r, nullptr, nullptr, &brush->bo, &org, rop4));
    }
  }
};

struct RegionCommand : Command {
  std::vector<RECTL> region;  // disjoint, on the page
  std::unique_ptr<BrushObj> brush;
  MIX mix = 0;
  void Play(Band& b) override {
    // PrepareClip is not used: FillRegion has already cut the region to the call's clip, and a
    // paint fills exactly its clip region, so the shape itself becomes the clip object.
    std::vector<RECTL> part;
    for (const RECTL& r : region) {
      const RECTL c = Intersect(r, b.area);
      if (!IsEmpty(c)) part.push_back(b.ToBand(c));
    }
    if (part.empty()) return;
    SetClipRegion(b.clip, part);
    POINTL org{0, 0};
    if (auto f = b.Hook<PFN_DrvPaint>(HOOK_PAINT, INDEX_DrvPaint)) {
      b.Count(f(b.pso, &b.clip.co, &brush->bo, &org, mix));
    } else if (b.hasBits) {
      b.Count(EngPaint(b.pso, &b.clip.co, &brush->bo, &org, mix));
    }
  }
};

struct PathCommand : Command {
  enum class Kind { kFill, kStroke, kStrokeAndFill } kind = Kind::kFill;
  std::unique_ptr<PathObj> path = std::make_unique<PathObj>();
  std::unique_ptr<BrushObj> fill, stroke;
  LINEATTRS lineattrs{};
  std::vector<FLOAT_LONG> style;
  std::unique_ptr<Xform> xform = std::make_unique<Xform>();
  FLONG fillMode = FP_ALTERNATEMODE;
  MIX mix = 0;

  void Play(Band& b) override {
    if (!PrepareClip(b, bounds)) return;
    // Path points are in sixteenths of a pixel, so the band offset is too: a band starting at row
    // 100 sets dy to -1600. The recorded points stay as they are and only this offset changes from
    // band to band.
    path->dx = static_cast<FIX>(-std::int64_t{b.left} * 16);
    path->dy = static_cast<FIX>(-std::int64_t{b.top} * 16);
    // The driver gets a copy, so anything it changes there does not reach the next band. The style
    // pointer is set here, from the vector that the command owns.
    LINEATTRS la = lineattrs;
    la.pstyle = style.empty() ? nullptr : style.data();
    POINTL org{0, 0};
    PATHOBJ* ppo = &path->po;
    CLIPOBJ* pco = &b.clip.co;
    auto fillPath = [&] {
      if (auto f = b.Hook<PFN_DrvFillPath>(HOOK_FILLPATH, INDEX_DrvFillPath)) {
        b.Count(f(b.pso, ppo, pco, &fill->bo, &org, mix, fillMode));
      } else if (b.hasBits) {
        b.Count(EngFillPath(b.pso, ppo, pco, &fill->bo, &org, mix, fillMode));
      }
    };
    auto strokePath = [&] {
      if (auto f = b.Hook<PFN_DrvStrokePath>(HOOK_STROKEPATH, INDEX_DrvStrokePath)) {
        b.Count(f(b.pso, ppo, pco, &xform->xo, &stroke->bo, &org, &la, mix));
      } else if (b.hasBits) {
        b.Count(EngStrokePath(b.pso, ppo, pco, &xform->xo, &stroke->bo, &org, &la, mix));
      }
    };
    switch (kind) {
      case Kind::kFill: fillPath(); break;
      case Kind::kStroke: strokePath(); break;
      case Kind::kStrokeAndFill:
        if (auto f = b.Hook<PFN_DrvStrokeAndFillPath>(HOOK_STROKEANDFILLPATH, INDEX_DrvStrokeAndFillPath)) {
          b.Count(f(b.pso, ppo, pco, &xform->xo, &stroke->bo, &la, &fill->bo, &org, mix, fillMode));
        } else {
          // Without the combined hook the two parts go out separately, the fill first so that the
          // outline lies on top. Each part then looks for its own hook or falls back to the
          // engine.
          fillPath();
          strokePath();
        }
        break;
    }
  }
};

struct ImageCommand : Command {
  HSURF source = nullptr;
  std::shared_ptr<const void> keep;  // the pixels the source borrows
  std::unique_ptr<Xlate> xlate = std::make_unique<Xlate>();
  std::unique_ptr<BrushObj> brush;   // for operations that use a pattern
  RECTL src{}, dst{};
  ROP4 rop4 = qz::ddi::ROP4_SRCCOPY;
  ULONG mode = COLORONCOLOR;
  ~ImageCommand() override {
    // The destructor body runs before the members are destroyed, so the surface is gone before
    // keep lets go of the pixels it borrows.
    if (source != nullptr) EngDeleteSurface(source);
  }
  void Play(Band& b) override {
    if (!PrepareClip(b, bounds)) return;
    SURFOBJ* ps = EngLockSurface(source);
    if (ps == nullptr) return;
    XLATEOBJ* xlo = &xlate->xo;
    CLIPOBJ* pco = &b.clip.co;
    RECTL d = b.ToBand(dst);
    // A mirrored destination has left greater than right or top greater than bottom and does not
    // count as the same size, so it takes the stretch path below.
    const bool sameSize = dst.left < dst.right && dst.top < dst.bottom &&
                          std::int64_t{dst.right} - dst.left == std::int64_t{src.right} - src.left &&
                          std::int64_t{dst.bottom} - dst.top == std::int64_t{src.bottom} - src.top;
    POINTL srcPt{src.left, src.top};
    POINTL org{0, 0};
    // A plain copy prefers DrvCopyBits, then DrvBitBlt with the same operation, and only then the
    // engine.
    if (sameSize && rop4 == qz::ddi::ROP4_SRCCOPY) {
      if (auto f = b.Hook<PFN_DrvCopyBits>(HOOK_COPYBITS, INDEX_DrvCopyBits)) {
        b.Count(f(b.pso, ps, pco, xlo, &d, &srcPt));
      } else if (auto g = b.Hook<PFN_DrvBitBlt>(HOOK_BITBLT, INDEX_DrvBitBlt)) {
        b.Count(g(b.pso, ps, nullptr, pco, xlo, &d, &srcPt, nullptr, nullptr, nullptr, rop4));
      } else if (b.hasBits) {
        b.Count(EngCopyBits(b.pso, ps, pco, xlo, &d, &srcPt));
      }
    } else if (sameSize) {
      // The brush is null unless DrawImage found that the raster operation uses a pattern.
      BRUSHOBJ* pbo = brush ? &brush->bo : nullptr;
      if (auto f = b.Hook<PFN_DrvBitBlt>(HOOK_BITBLT, INDEX_DrvBitBlt)) {
        b.Count(f(b.pso, ps, nullptr, pco, xlo, &d, &srcPt, nullptr, pbo, &org, rop4));
      } else if (b.hasBits) {
        b.Count(EngBitBlt(b.pso, ps, nullptr, pco, xlo, &d, &srcPt, nullptr, pbo, &org, rop4));
      }
    } else {
      // No raster operation is passed on, because a stretch with one never arrives here: DrawImage
      // has already turned it into a transfer of equal size.
      RECTL s = src;
      POINTL htOrg{-b.left, -b.top};  // the page origin in band coordinates
      if (auto f = b.Hook<PFN_DrvStretchBlt>(HOOK_STRETCHBLT, INDEX_DrvStretchBlt)) {
        b.Count(f(b.pso, ps, nullptr, pco, xlo, nullptr, &htOrg, &d, &s, nullptr, mode));
      } else if (b.hasBits) {
        b.Count(EngStretchBlt(b.pso, ps, nullptr, pco, xlo, nullptr, &htOrg, &d, &s, nullptr, mode));
      }
    }
    EngUnlockSurface(ps);
  }
};

// An image made row by row during the playback (PrintDevice::DrawImageRows):
// each band gets a strip of the rows it shows, drawn like a recorded image;
// the rows of the previous strip are dropped.
struct RowsCommand : Command {
  LONG width = 0, height = 0;
  PixelFormat format = PixelFormat::k24Rgb;
  std::function<void(LONG, std::uint8_t*)> row;
  Device* device = nullptr;
  // Grows through the whole playback and is never set back, so the row callback sees rows in
  // rising order and each row at most once.
  LONG next = 0;  // the row made next
  bool warned = false;
  std::vector<std::string>* warnings = nullptr;

  void Play(Band& b) override {
    if (!PrepareClip(b, bounds)) return;
    // Rows are counted from the top of the image. With the image at page row 100 and a band of
    // rows 0 to 256, this gives rows 0 to 156, and the following band starts at 156.
    const LONG top = std::max(b.area.top, bounds.top) - dst().top;
    const LONG bottom = std::min(b.area.bottom, bounds.bottom) - dst().top;
    if (bottom <= top) return;
    if (top < next) {  // rows already made and dropped
      // The text goes straight into the list and not through Warn; the warned flag limits it to
      // one for each image.
      if (!warned && warnings != nullptr) warnings->push_back("a band asked again for rows of a streamed image");
      warned = true;
      return;
    }
    Image strip = Image::Make(width, bottom - top, format);
    std::uint8_t* pixels = strip.MutablePixels();
    // Rows above the band that no band showed (clipped away) are still made
    // in order, then dropped.
    std::vector<std::uint8_t> skipped;
    for (; next < top; ++next) {
      skipped.resize(static_cast<std::size_t>(strip.stride));
      row(next, skipped.data());
    }
    // Row next is written at its place within the strip, whose first row is image row top. After
    // the loop, next equals bottom, where an adjoining band carries on.
    for (; next < bottom; ++next) row(next, pixels + static_cast<std::size_t>(next - top) * strip.stride);
    const Palette* palette = DevicePalette(device);
    const Image image = DeviceLayout(strip, palette);
    // The strip becomes a temporary ImageCommand whose destructor deletes the surface. Its Play
    // calls PrepareClip again with the strip's own bounds, replacing the clip set above.
    ImageCommand c;
    SourceColors colors;
    c.source = BitmapFromImage(image, colors);
    if (c.source == nullptr) return;
    c.keep = image.pixels;
    BuildXlate(*c.xlate, colors, palette);
    c.src = RECTL{0, 0, width, bottom - top};
    // Strip rows go back to page coordinates by adding dest.top; the width is unchanged, so the
    // copy stays one to one.
    c.dst = RECTL{dst().left, dst().top + top, dst().right, dst().top + bottom};
    c.bounds = Intersect(bounds, c.dst);
    c.clip = clip;
    c.Play(b);
  }
  RECTL dst() const { return dest; }
  RECTL dest{};
};

struct TextCommand : Command {
  std::unique_ptr<StrObj> str = std::make_unique<StrObj>();
  std::unique_ptr<FontObj> font = std::make_unique<FontObj>();
  std::u16string text;
  std::unique_ptr<BrushObj> fore, opaqueBrush;
  std::optional<RECTL> opaque;
  void Play(Band& b) override {
    if (!PrepareClip(b, bounds)) return;
    // Shifts the glyph positions from the page to this band, starting from the recorded page
    // positions.
    str->Place(b.left, b.top);
    str->so.pwszOrg = text.empty() ? nullptr : text.data();
    RECTL op{};
    RECTL* pop = nullptr;
    // A null rectangle tells the driver that there is no opaque background to paint.
    if (opaque) {
      op = b.ToBand(*opaque);
      pop = &op;
    }
    POINTL org{0, 0};
    const MIX mix = qz::ddi::MIX_COPYPEN;
    if (auto f = b.Hook<PFN_DrvTextOut>(HOOK_TEXTOUT, INDEX_DrvTextOut)) {
      b.Count(f(b.pso, &str->so, &font->fo, &b.clip.co, nullptr, pop, &fore->bo, &opaqueBrush->bo, &org, mix));
    } else if (b.hasBits) {
      b.Count(EngTextOut(b.pso, &str->so, &font->fo, &b.clip.co, nullptr, pop, &fore->bo, &opaqueBrush->bo, &org,
                         mix));
    }
  }
};

// Empty rectangles are passed over, so one at the origin does not stretch the box. If nothing is
// left the result is empty, which makes Record drop the call.
RECTL BoundsOf(std::span<const RECTL> rects) {
  RECTL b{0, 0, 0, 0};
  bool first = true;
  for (const RECTL& r : rects) {
    if (IsEmpty(r)) continue;
    if (first) {
      b = r;
      first = false;
    } else {
      b = {std::min(b.left, r.left), std::min(b.top, r.top), std::max(b.right, r.right), std::max(b.bottom, r.bottom)};
    }
  }
  return b;
}

// The shift rounds down for negative values as well: 17 gives 1, and -1 gives -1 where a division
// would give 0.
LONG FloorPixel(std::int64_t fix) { return static_cast<LONG>(std::clamp<std::int64_t>(fix >> 4, INT32_MIN, INT32_MAX)); }

// Path figures as runs of the path object.
void FillPathObj(PathObj& po, const Path& path) {
  for (const Path::Figure& f : path.figures()) {
    if (f.points.empty()) continue;
    po.runs.push_back(PathRun{PD_BEGINSUBPATH, {f.points[0]}});
    // Neighbouring points of one kind share a run: a start point, two lines and a curve become
    // runs of 1, 2 and 3 points.
    for (std::size_t i = 1; i < f.points.size();) {
      const bool bezier = f.bezier[i - 1] != 0;
      PathRun run{bezier ? PD_BEZIERS : FLONG{0}, {}};
      while (i < f.points.size() && (f.bezier[i - 1] != 0) == bezier) run.points.push_back(f.points[i++]);
      po.runs.push_back(std::move(run));
    }
    // The end flag goes on the figure's last run. For a figure of a single point that is the run
    // which also carries PD_BEGINSUBPATH.
    po.runs.back().flags |= PD_ENDSUBPATH | (f.closed ? PD_CLOSEFIGURE : 0);
  }
  po.Recount();
}

// Control points are included, and a Bezier curve stays within the hull of its control points, so
// the box holds the curve without flattening it.
RECTL PathBounds(const PathObj& po, double grow) {
  std::int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  for (const PathRun& r : po.runs) {
    for (const POINTFIX& p : r.points) {
      x0 = std::min<std::int64_t>(x0, p.x);
      y0 = std::min<std::int64_t>(y0, p.y);
      x1 = std::max<std::int64_t>(x1, p.x);
      y1 = std::max<std::int64_t>(y1, p.y);
    }
  }
  if (x0 == INT64_MAX) return {0, 0, 0, 0};
  // The margin is the pen's reach rounded up plus two pixels. With grow 1 it is 3, so points from
  // pixel 0 to 10 give bounds from -3 to 14, the right edge being exclusive.
  const std::int64_t g = static_cast<std::int64_t>(std::ceil(grow)) + 2;
  auto clamp = [](std::int64_t v) { return static_cast<LONG>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); };
  return {clamp(FloorPixel(x0) - g), clamp(FloorPixel(y0) - g), clamp(FloorPixel(x1) + 1 + g),
          clamp(FloorPixel(y1) + 1 + g)};
}

}  // namespace

// ---------------------------------------------------------------------------
// The device

struct PrintDevice::Impl {
  std::unique_ptr<DriverLibrary> library;
  std::unique_ptr<Device> device;
  DeviceOptions options;
  // The device holds the address of this flag, so Impl has to stay where it is for as long as the
  // device lives; it is held by pointer and not moved.
  std::atomic<bool> abortFlag{false};
  bool inDoc = false;
  bool inPage = false;
  std::u16string docName;
  DWORD jobId = 0;
  std::vector<std::unique_ptr<Command>> page;
  // Null means no clip, while a list without rectangles lets nothing through. Record shares the
  // list with its commands; SetClip puts a new one in its place, so calls already recorded keep
  // theirs.
  ClipRegion clip;
  std::vector<std::string> warnings;
  // Texts already reported. TakeWarnings does not empty this set, so Warn adds a given text once
  // in the life of the device.
  std::set<std::string> warned;

  void Warn(const std::string& text) {
    if (warned.insert(text).second) warnings.push_back(text);
  }
  // True once the job is aborted, also by the cancellation flag of the
  // options, which then aborts the device.
  bool Aborted() {
    // The outside flag is only read, not cleared, so while it stays set a job started later is
    // aborted again at the next check.
    if (options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed)) abortFlag = true;
    return abortFlag;
  }

  std::unique_ptr<Device> EnableDevice(std::span<const std::uint8_t> settings, std::string* error);
  bool EnableSurface(Device& d, std::string* error);
  void DisableDevice(std::unique_ptr<Device> d);
  SIZEL PageSize() const;
  bool PlayPage();
  void PlayBand(Band& band, POINTL org);
  std::unique_ptr<BrushObj> MakeBrush(const qz::engine::Brush& desc) { return MakeBrushObj(device.get(), desc); }
  // The common way into the page. The clip is captured as it is now, the bounds are cut to it, and
  // a call with nothing left to show is destroyed at once along with what it owns.
  void Record(std::unique_ptr<Command> c) {
    if (!inPage) return;
    c->clip = clip;
    if (clip) c->bounds = Intersect(c->bounds, BoundsOf(*clip));
    if (IsEmpty(c->bounds)) return;
    page.push_back(std::move(c));
  }
  void AddPath(const Path& path, PathCommand::Kind kind, const Pen* pen, const qz::engine::Brush* brush,
               FillMode mode, MIX mix);
};

// First half of bringing a device up: DrvEnablePDEV, then DrvCompletePDEV with the handle. The
// surface comes separately, so that ResetDevice can hand settings over between the two devices
// first.
std::unique_ptr<Device> PrintDevice::Impl::EnableDevice(std::span<const std::uint8_t> settings, std::string* error) {
  auto d = std::make_unique<Device>();
  d->hdev = HDEV__{options.printer, d.get()};
  d->driver = library.get();
  d->abortFlag = &abortFlag;
  std::vector<char16_t> name(options.deviceName.begin(), options.deviceName.end());
  // The driver reads the name as a terminated string through a plain pointer, so the characters
  // are copied and a zero is added.
  name.push_back(0);
  HSURF patterns[HS_DDI_MAX] = {};
  auto enable = library->Get<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV);
  d->dhpdev = enable(settings.empty() ? nullptr : settings.data(), static_cast<ULONG>(settings.size()), nullptr,
                     HS_DDI_MAX, patterns, sizeof(GDIINFO), &d->gdi, sizeof(DEVINFO), &d->devinfo, &d->hdev,
                     name.data(), options.printer);
  // There is no driver device to disable in this case; dropping d is all the cleanup needed.
  if (d->dhpdev == nullptr) {
    if (error != nullptr) *error = "driver \"" + library->name() + "\" refused the device (DrvEnablePDEV failed)";
    return nullptr;
  }
  library->Get<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV)(d->dhpdev, &d->hdev);
  return d;
}

// The surface stays locked until DisableDevice, so device->surface can be used directly between
// the two.
bool PrintDevice::Impl::EnableSurface(Device& d, std::string* error) {
  d.hsurf = library->Get<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface)(d.dhpdev);
  d.surface = d.hsurf != nullptr ? EngLockSurface(d.hsurf) : nullptr;
  if (d.surface == nullptr) {
    if (error != nullptr) *error = "driver \"" + library->name() + "\" gave no surface (DrvEnableSurface failed)";
    return false;
  }
  return true;
}

// Goes back in reverse order: unlock, surface, then PDEV. A device whose surface was not yet
// enabled, such as a refused one in ResetDevice, skips straight to the last step.
void PrintDevice::Impl::DisableDevice(std::unique_ptr<Device> d) {
  if (!d) return;
  if (d->surface != nullptr) {
    EngUnlockSurface(d->surface);
    d->surface = nullptr;
    library->Get<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)(d->dhpdev);
  }
  library->Get<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(d->dhpdev);
}

// The resolution reported by the driver comes first, because a banding surface is only as high as
// one band. The surface size serves where the driver reports 0.
SIZEL PrintDevice::Impl::PageSize() const {
  const SIZEL s = device->surface->sizlBitmap;
  const LONG w = device->gdi.ulHorzRes > 0 ? static_cast<LONG>(device->gdi.ulHorzRes) : s.cx;
  const LONG h = device->gdi.ulVertRes > 0 ? static_cast<LONG>(device->gdi.ulVertRes) : s.cy;
  return {w, h};
}

void PrintDevice::Impl::PlayBand(Band& band, POINTL org) {
  const SIZEL size = band.pso->sizlBitmap;
  const SIZEL pageSize = PageSize();
  band.left = org.x;
  band.top = org.y;
  // The band is cut to the page: on a page of 1000 rows with bands of 300, the band at row 900
  // covers rows 900 to 1000.
  band.area = Intersect(RECTL{org.x, org.y, static_cast<LONG>(std::int64_t{org.x} + size.cx),
                              static_cast<LONG>(std::int64_t{org.y} + size.cy)},
                        RECTL{0, 0, pageSize.cx, pageSize.cy});
  device->bandTop = org.y;
  if (IsEmpty(band.area) || Aborted()) return;
  // A cancellation takes effect between two calls, not only at the band's end.
  for (auto& c : page) {
    if (Aborted()) return;
    c->Play(band);
  }
}

bool PrintDevice::Impl::PlayPage() {
  Band band;
  band.device = device.get();
  band.pso = device->surface;
  // Without an engine surface behind the handle there are no hooks and no banding, and drawing is
  // then left to the engine, provided the surface has bits.
  const Surface* s = SurfaceFromHandle(band.pso->hsurf);
  band.hooks = s != nullptr ? s->hooks : 0;
  band.hasBits = band.pso->pvScan0 != nullptr;
  const bool banding = s != nullptr && s->banding;
  bool ok = true;
  if (banding) {
    auto start = library->Get<PFN_DrvStartBanding>(INDEX_DrvStartBanding);
    auto next = library->Get<PFN_DrvNextBand>(INDEX_DrvNextBand);
    if (start == nullptr || next == nullptr) {
      Warn("driver marks its surface for banding but has no DrvStartBanding or DrvNextBand");
      return false;
    }
    POINTL org{0, 0};
    if (!start(band.pso, &org)) return false;
    // A driver that never ends the page is stopped after the bands a page can hold.
    const LONG bandHeight = std::max<LONG>(1, band.pso->sizlBitmap.cy);
    // With 1000 rows and bands of 300 this is 3 + 3 = 6, while the page needs four bands. The
    // seventh successful DrvNextBand takes the count below zero and stops the loop.
    std::int64_t guard = PageSize().cy / bandHeight + 3;
    // The driver marks the end of the page by setting the origin to (-1, -1).
    while (!(org.x == -1 && org.y == -1)) {
      PlayBand(band, org);
      if (!next(band.pso, &org)) {
        ok = false;
        break;
      }
      if (--guard < 0) {
        Warn("driver did not end the page after its last band");
        ok = false;
        break;
      }
    }
  } else {
    PlayBand(band, POINTL{0, 0});
    // DrvSendPage is called even when an abort kept PlayBand from drawing, so the driver still
    // gets its page end.
    if (auto send = library->Get<PFN_DrvSendPage>(INDEX_DrvSendPage)) ok = send(band.pso) != FALSE;
  }
  device->bandTop = 0;
  // Failed drawing calls lead to a warning but do not change the result, which depends on the band
  // or page calls alone.
  if (band.failures > 0) Warn("driver failed " + std::to_string(band.failures) + " drawing call(s)");
  return ok;
}

void PrintDevice::Impl::AddPath(const Path& path, PathCommand::Kind kind, const Pen* pen,
                                const qz::engine::Brush* brush, FillMode mode, MIX mix) {
  if (path.empty()) return;
  auto c = std::make_unique<PathCommand>();
  c->kind = kind;
  FillPathObj(*c->path, path);
  c->fillMode = mode == FillMode::kWinding ? FP_WINDINGMODE : FP_ALTERNATEMODE;
  c->mix = mix;
  if (brush != nullptr) c->fill = MakeBrush(*brush);
  double grow = 1;
  if (pen != nullptr) {
    c->stroke = MakeBrush(qz::engine::Brush::Solid(pen->color));
    LINEATTRS& la = c->lineattrs;
    // Wide lines give their width and dashes as floats; lines of one pixel or less are drawn as
    // cosmetic lines with integer members. FLOAT_LONG is a union, so each branch has to fill the
    // member that goes with its flags.
    const bool geometric = pen->width > 1;
    // Dash and gap lengths: pixels for one-pixel lines, pen widths for wide ones.
    static const std::vector<double> kStyles[] = {{}, {18, 6}, {3, 3}, {9, 6, 3, 6}, {9, 3, 3, 3, 3, 3}};
    static const std::vector<double> kWideStyles[] = {{}, {3, 1}, {1, 1}, {3, 1, 1, 1}, {3, 1, 1, 1, 1, 1}};
    const std::size_t s = static_cast<std::size_t>(pen->style);
    if (geometric) {
      la.fl = LA_GEOMETRIC;
      la.elWidth.e = static_cast<FLOATL>(pen->width);
      la.iJoin = pen->join;
      la.iEndCap = pen->endCap;
      la.eMiterLimit = static_cast<FLOATL>(std::max(1.0, pen->miterLimit));
      // Dashes scale with the pen: a width of 5 turns {3, 1} into a dash of 15 and a gap of 5.
      for (double d : kWideStyles[s]) c->style.push_back(FLOAT_LONG{static_cast<FLOATL>(d * pen->width)});
      // How far the outline may stray from the path, in half pen widths. A mitre can reach the
      // limit: width 10 and limit 10 give 5 * 10 + 1 = 51. Otherwise 1.5 covers the corner of a
      // square cap, about 1.42.
      const double reach = pen->join == JOIN_MITER ? std::max(1.0, pen->miterLimit) : 1.5;
      grow = pen->width / 2 * reach + 1;
    } else {
      la.fl = 0;
      la.elWidth.l = 1;
      for (double d : kStyles[s]) {
        FLOAT_LONG v;
        v.l = static_cast<LONG>(d);
        c->style.push_back(v);
      }
    }
    // Only the count is stored now; Play sets the pointer to the style entries.
    if (!c->style.empty()) {
      la.fl |= LA_STYLED;
      la.cstyle = static_cast<ULONG>(c->style.size());
    }
  }
  // Both brushes are set whatever the kind, so Play can take their addresses without a test.
  if (!c->fill) c->fill = MakeBrush(qz::engine::Brush::Solid(0));
  if (!c->stroke) c->stroke = MakeBrush(qz::engine::Brush::Solid(0));
  c->bounds = PathBounds(*c->path, grow);
  Record(std::move(c));
}

// ---------------------------------------------------------------------------

PrintDevice::PrintDevice(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Steps run in the order library, device, surface, and a failure undoes what was done before it.
// Null is returned on failure, with the reason left to the step that failed.
std::unique_ptr<PrintDevice> PrintDevice::Open(const DeviceOptions& options, std::string* error) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  if (options.enableDriver != nullptr) {
    impl->library = DriverLibrary::FromEnableDriver(options.enableDriver,
                                                    options.driverPath.empty() ? "(linked driver)" : options.driverPath,
                                                    error);
  } else {
    impl->library = DriverLibrary::Load(options.driverPath, error);
  }
  if (!impl->library) return nullptr;
  impl->device = impl->EnableDevice(options.settings, error);
  if (!impl->device) return nullptr;
  if (!impl->EnableSurface(*impl->device, error)) {
    impl->DisableDevice(std::move(impl->device));
    return nullptr;
  }
  return std::unique_ptr<PrintDevice>(new PrintDevice(std::move(impl)));
}

PrintDevice::~PrintDevice() {
  if (impl_->inDoc) {
    // A job still open is ended as aborted, and its unfinished page is dropped without being
    // played.
    impl_->abortFlag = true;
    impl_->inPage = false;
    impl_->page.clear();
    EndDoc();
  }
  // Recorded commands own brushes made for this device, so they go before the device is disabled.
  impl_->page.clear();
  impl_->DisableDevice(std::move(impl_->device));
}

const GDIINFO& PrintDevice::gdiInfo() const { return impl_->device->gdi; }
const DEVINFO& PrintDevice::devInfo() const { return impl_->device->devinfo; }
SIZEL PrintDevice::pageSize() const { return impl_->PageSize(); }
SURFOBJ* PrintDevice::surface() const { return impl_->device->surface; }
HDEV PrintDevice::hdev() const { return &impl_->device->hdev; }
bool PrintDevice::banded() const {
  const Surface* s = SurfaceFromHandle(impl_->device->surface->hsurf);
  return s != nullptr && s->banding;
}

bool PrintDevice::StartDoc(std::u16string_view name, DWORD jobId) {
  if (impl_->inDoc) return false;
  impl_->docName.assign(name);
  // Name and number are kept because ResetDevice announces the running job again to a new device.
  impl_->jobId = jobId;
  impl_->abortFlag = false;
  impl_->inDoc = true;
  if (auto f = impl_->library->Get<PFN_DrvStartDoc>(INDEX_DrvStartDoc)) {
    // The driver's parameter is not const, so it gets a copy and cannot alter the stored name.
    std::u16string copy = impl_->docName;
    return f(impl_->device->surface, copy.data(), jobId) != FALSE;
  }
  return true;
}

bool PrintDevice::StartPage() {
  if (!impl_->inDoc || impl_->inPage) return false;
  // Each page starts empty and unclipped; a clip set before StartPage has no effect on it.
  impl_->page.clear();
  impl_->clip.reset();
  if (auto f = impl_->library->Get<PFN_DrvStartPage>(INDEX_DrvStartPage)) {
    if (!f(impl_->device->surface)) return false;
  }
  // Set only after the driver has accepted the page, so after a refusal nothing is recorded and
  // EndPage returns false.
  impl_->inPage = true;
  return true;
}

bool PrintDevice::EndPage() {
  if (!impl_->inPage) return false;
  // Recording is closed before playback, so a call made from within it, for example by a row
  // callback, is not added to the list being played.
  impl_->inPage = false;
  // The page is played even after an abort, so that the driver sees the
  // abort at its band or page end; nothing more is drawn.
  const bool ok = impl_->PlayPage() && !impl_->Aborted();
  impl_->page.clear();
  impl_->clip.reset();
  return ok;
}

bool PrintDevice::EndDoc() {
  if (!impl_->inDoc) return false;
  // A page left open is thrown away: nothing of it is played and no page end is sent.
  if (impl_->inPage) {
    impl_->inPage = false;
    impl_->page.clear();
  }
  impl_->inDoc = false;
  if (auto f = impl_->library->Get<PFN_DrvEndDoc>(INDEX_DrvEndDoc)) {
    return f(impl_->device->surface, impl_->abortFlag ? ED_ABORTDOC : 0) != FALSE && !impl_->abortFlag;
  }
  return !impl_->abortFlag;
}

// The flag is atomic, so this may come from another thread while a page is playing; PlayBand looks
// at it before each command.
void PrintDevice::Abort() { impl_->abortFlag = true; }
bool PrintDevice::aborted() const {
  return impl_->abortFlag || (impl_->options.cancel != nullptr && impl_->options.cancel->load(std::memory_order_relaxed));
}

// Replaces the device while a job may be running. It is refused within a page because recorded
// commands refer to the current device; between pages the list is empty.
bool PrintDevice::ResetDevice(std::span<const std::uint8_t> settings, std::string* error) {
  if (impl_->inPage) {
    if (error != nullptr) *error = "the settings cannot change within a page";
    return false;
  }
  // The new device is made while the old one still works, so refused settings leave the print
  // device usable as before.
  std::unique_ptr<Device> next = impl_->EnableDevice(settings, error);
  if (!next) return false;
  auto reset = impl_->library->Get<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV);
  // Both devices have to exist here, so that the driver can carry its job state from the old to
  // the new one. A driver without DrvResetPDEV is switched over without this step.
  if (reset != nullptr && !reset(impl_->device->dhpdev, next->dhpdev)) {
    if (error != nullptr) *error = "driver refused the settings change (DrvResetPDEV failed)";
    impl_->DisableDevice(std::move(next));
    return false;
  }
  // The old surface is released before the new one is enabled.
  impl_->DisableDevice(std::move(impl_->device));
  impl_->device = std::move(next);
  if (!impl_->EnableSurface(*impl_->device, error)) return false;
  if (impl_->inDoc) {
    if (auto f = impl_->library->Get<PFN_DrvStartDoc>(INDEX_DrvStartDoc)) {
      std::u16string copy = impl_->docName;
      f(impl_->device->surface, copy.data(), impl_->jobId);
    }
  }
  return true;
}

ULONG PrintDevice::Escape(ULONG escape, std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
  auto f = impl_->library->Get<PFN_DrvEscape>(INDEX_DrvEscape);
  if (f == nullptr) return 0;
  // The driver's input pointer is not const, so it works on a copy and the caller's bytes stay
  // unchanged.
  std::vector<std::uint8_t> input(in.begin(), in.end());
  return f(impl_->device->surface, escape, static_cast<ULONG>(input.size()), input.empty() ? nullptr : input.data(),
           static_cast<ULONG>(out.size()), out.empty() ? nullptr : out.data());
}

void PrintDevice::SetClip(std::span<const RECTL> rects) {
  std::vector<RECTL> ordered;
  // Rectangles given with swapped edges are put in order first, since an inverted one would count
  // as empty.
  for (const RECTL& r : rects) ordered.push_back(Ordered(r));
  impl_->clip = std::make_shared<const std::vector<RECTL>>(RegionFromRects(ordered));
}

void PrintDevice::ClearClip() { impl_->clip.reset(); }

void PrintDevice::DrawImageRows(LONG width, LONG height, RECTL dest, PixelFormat format,
                                std::function<void(LONG y, std::uint8_t* pixels)> row) {
  if (!impl_->inPage || width <= 0 || height <= 0) return;
  // Besides scaling, this also turns away mirrored destinations, whose width or height comes out
  // negative.
  if (dest.right - dest.left != width || dest.bottom - dest.top != height ||
      (format != PixelFormat::k24Rgb && format != PixelFormat::k24Bgr)) {
    impl_->Warn("an image streamed by rows must be drawn one to one in 24 bits; it was not drawn");
    return;
  }
  auto c = std::make_unique<RowsCommand>();
  c->width = width;
  c->height = height;
  c->format = format;
  // The callback is kept and called during EndPage, so whatever it refers to has to live until
  // then.
  c->row = std::move(row);
  c->device = impl_->device.get();
  c->warnings = &impl_->warnings;
  c->dest = dest;
  c->bounds = dest;
  impl_->Record(std::move(c));
}

void PrintDevice::DrawImage(const Image& original, RECTL source, RECTL dest, ROP4 rop4, ULONG stretchMode) {
  if (!impl_->inPage) return;
  // Converted once here and not for each band; the command then holds the converted pixels.
  const Image image = DeviceLayout(original, DevicePalette(impl_->device.get()));
  auto c = std::make_unique<ImageCommand>();
  SourceColors colors;
  c->source = BitmapFromImage(image, colors);
  if (c->source == nullptr) {
    impl_->Warn("an image whose sizes and pixels do not agree was not drawn");
    return;
  }
  // The surface only borrows the pixels, so the command shares ownership; the caller may drop its
  // image before the page is played.
  c->keep = image.pixels;
  BuildXlate(*c->xlate, colors, DevicePalette(impl_->device.get()));
  c->src = Ordered(source);
  c->dst = dest;
  c->rop4 = rop4 & 0xFFFF;
  c->mode = stretchMode;
  // DrawImage has no brush parameter, so operations that need a pattern get solid black.
  if (qz::ddi::Rop4UsesPattern(c->rop4)) c->brush = impl_->MakeBrush(qz::engine::Brush::Solid(0));
  const RECTL d = Ordered(dest);
  const bool sameSize = dest.left <= dest.right && dest.top <= dest.bottom &&
                        std::int64_t{d.right} - d.left == std::int64_t{c->src.right} - c->src.left &&
                        std::int64_t{d.bottom} - d.top == std::int64_t{c->src.bottom} - c->src.top;
  if (!sameSize && c->rop4 != qz::ddi::ROP4_SRCCOPY) {
    // A stretch with a raster operation: stretched first, then transferred.
    const std::int64_t w = std::int64_t{d.right} - d.left, h = std::int64_t{d.bottom} - d.top;
    // Limits the temporary image to 16384 pixels each way, or 768 MB at 24 bits. A larger or empty
    // result is not drawn; leaving here destroys c, which deletes its source surface.
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return;
    Image tmp = Image::Make(static_cast<LONG>(w), static_cast<LONG>(h), PixelFormat::k24Bgr);
    SourceColors tc;
    HSURF th = BitmapFromImage(tmp, tc);
    SURFOBJ* tso = EngLockSurface(th);
    SURFOBJ* sso = EngLockSurface(c->source);
    Xlate toBgr;
    Palette bgr;
    bgr.mode = PAL_BGR;
    BuildXlate(toBgr, colors, &bgr);
    // The destination moved to the origin of the temporary image with its direction kept: from 110
    // to 10 becomes 100 to 0, so mirroring happens in this stretch.
    RECTL td{dest.left - d.left, dest.top - d.top, dest.right - d.left, dest.bottom - d.top};
    RECTL ts = source;
    EngStretchBlt(tso, sso, nullptr, nullptr, &toBgr.xo, nullptr, nullptr, &td, &ts, nullptr, COLORONCOLOR);
    EngUnlockSurface(tso);
    EngUnlockSurface(sso);
    // The first source is no longer needed and has to be deleted here, because the command's
    // destructor deletes only the surface that source names at the end.
    EngDeleteSurface(c->source);
    EngDeleteSurface(th);
    // The stretched pixels become the new source. Colours are described afresh, as the temporary
    // image is 24-bit BGR whatever the original was, and the translation is rebuilt to match.
    c->source = BitmapFromImage(tmp, colors);
    c->keep = tmp.pixels;
    BuildXlate(*c->xlate, colors, DevicePalette(impl_->device.get()));
    c->src = {0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
    // The mirroring is already in the pixels, so the ordered rectangle is used and Play sees
    // source and destination of equal size.
    c->dst = d;
  }
  c->bounds = d;
  impl_->Record(std::move(c));
}

void PrintDevice::FillRect(RECTL rect, const qz::engine::Brush& brush, MIX mix) {
  if (!impl_->inPage) return;
  auto c = std::make_unique<FillRectCommand>();
  c->rect = Ordered(rect);
  c->brush = impl_->MakeBrush(brush);
  // The second byte of a mix applies to the background of a hatch. R2_NOP there leaves the page as
  // it is between the lines: with R2_COPYPEN the mix becomes 0x0B0D.
  c->mix = brush.kind == qz::engine::Brush::Kind::kHatch && brush.transparent ? ((R2_NOP << 8) | (mix & 0xFF)) : mix;
  c->bounds = c->rect;
  impl_->Record(std::move(c));
}

void PrintDevice::FillRegion(std::span<const RECTL> rects, const qz::engine::Brush& brush, MIX mix) {
  if (!impl_->inPage) return;
  auto c = std::make_unique<RegionCommand>();
  std::vector<RECTL> ordered;
  for (const RECTL& r : rects) {
    const RECTL o = Ordered(r);
    if (!impl_->clip) {
      ordered.push_back(o);
      continue;
    }
    // The clip is applied to the region itself, because RegionCommand does not look at the
    // command's clip. Two rectangles against a clip of three give six candidates, which
    // RegionFromRects then combines.
    for (const RECTL& k : *impl_->clip) ordered.push_back(Intersect(o, k));
  }
  c->region = RegionFromRects(ordered);
  if (c->region.empty()) return;
  c->brush = impl_->MakeBrush(brush);
  c->mix = brush.kind == qz::engine::Brush::Kind::kHatch && brush.transparent ? ((R2_NOP << 8) | (mix & 0xFF)) : mix;
  c->bounds = BoundsOf(c->region);
  impl_->Record(std::move(c));
}

void PrintDevice::FillPolygon(std::span<const PointF> points, FillMode mode, const qz::engine::Brush& brush,
                              MIX mix) {
  // Fewer than three points enclose no area.
  if (points.size() < 3) return;
  Path path;
  path.MoveTo(points[0]);
  for (std::size_t i = 1; i < points.size(); ++i) path.LineTo(points[i]);
  path.Close();
  FillPath(path, mode, brush, mix);
}

void PrintDevice::FillPath(const Path& path, FillMode mode, const qz::engine::Brush& brush, MIX mix) {
  // As in FillRect, the gaps of a transparent hatch leave the page untouched.
  if (brush.kind == qz::engine::Brush::Kind::kHatch && brush.transparent) mix = (R2_NOP << 8) | (mix & 0xFF);
  impl_->AddPath(path, PathCommand::Kind::kFill, nullptr, &brush, mode, mix);
}

void PrintDevice::StrokePolyline(std::span<const PointF> points, const Pen& pen, bool closed, MIX mix) {
  if (points.empty()) return;
  Path path;
  path.MoveTo(points[0]);
  for (std::size_t i = 1; i < points.size(); ++i) path.LineTo(points[i]);
  if (closed) path.Close();
  StrokePath(path, pen, mix);
}

void PrintDevice::StrokePath(const Path& path, const Pen& pen, MIX mix) {
  // The fill mode only fills the parameter; a stroke does not use it.
  impl_->AddPath(path, PathCommand::Kind::kStroke, &pen, nullptr, FillMode::kAlternate, mix);
}

void PrintDevice::StrokeAndFillPath(const Path& path, const Pen& pen, const qz::engine::Brush& brush, FillMode mode,
                                    MIX mix) {
  impl_->AddPath(path, PathCommand::Kind::kStrokeAndFill, &pen, &brush, mode, mix);
}

double PrintDevice::DrawText(const TextRun& run) {
  std::string warning;
  std::shared_ptr<FontInstance> font =
      OpenFont(run.font.face, run.font.height, run.font.weight, run.font.italic, run.font.escapement, &warning);
  if (!warning.empty()) impl_->Warn(warning);
  // Without a font nothing is drawn and the advance is 0.
  if (!font) return 0;
  auto c = std::make_unique<TextCommand>();
  c->text = run.text;
  // UTF-16 to code points
  std::vector<char32_t> chars;
  for (std::size_t i = 0; i < run.text.size(); ++i) {
    char32_t ch = run.text[i];
    // A high surrogate followed by a low one makes one code point: D83D DE00 gives 0x10000 +
    // 0xF400 + 0x200 = 0x1F600. A surrogate without its partner goes on as it is.
    if (ch >= 0xD800 && ch < 0xDC00 && i + 1 < run.text.size() && run.text[i + 1] >= 0xDC00 &&
        run.text[i + 1] < 0xE000) {
      ch = 0x10000 + ((ch - 0xD800) << 10) + (run.text[i + 1] - 0xDC00);
      ++i;
    }
    chars.push_back(ch);
  }
  StrObj& s = *c->str;
  // Sized once before the loop, since the glyph positions keep pointers into this vector; growing
  // it later would leave them dangling.
  s.defs.resize(chars.size());
  s.page.reserve(chars.size());
  double px = run.origin.x, py = run.origin.y;
  RECTL box{0, 0, 0, 0};
  bool first = true;
  ULONG cxMax = 0;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    HGLYPH hg = 0;
    const GlyphEntry* g = GlyphFor(*font, chars[i], &hg);
    // A character without a glyph is left out and does not move the pen.
    if (g == nullptr) continue;
    s.defs[i].pgb = g->bits;
    GLYPHPOS pos{};
    pos.hg = hg;
    pos.pgdf = &s.defs[i];
    // The pen position stays a double and only each glyph's place is rounded, so errors do not add
    // up: an advance of 7.4 places glyphs at 0, 7, 15 and 22.
    pos.ptl = {static_cast<LONG>(std::lround(px)), static_cast<LONG>(std::lround(py))};
    s.page.push_back(pos);
    const SIZEL sz = g->bits->sizlBitmap;
    // Glyphs without pixels, such as a space, still advance the pen but add nothing to the box.
    if (sz.cx > 0 && sz.cy > 0) {
      const RECTL r{pos.ptl.x + g->bits->ptlOrigin.x, pos.ptl.y + g->bits->ptlOrigin.y,
                    pos.ptl.x + g->bits->ptlOrigin.x + sz.cx, pos.ptl.y + g->bits->ptlOrigin.y + sz.cy};
      box = first ? r : RECTL{std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
                              std::max(box.bottom, r.bottom)};
      first = false;
      cxMax = std::max<ULONG>(cxMax, static_cast<ULONG>(sz.cx));
    }
    px += g->advanceX;
    py += g->advanceY;
  }
  // The straight distance from the origin, so rotated text gives its length along the baseline.
  const double advance = std::hypot(px - run.origin.x, py - run.origin.y);
  // Outside a page the call still measures the text, but records nothing.
  if (!impl_->inPage) return advance;
  s.pageBackground = box;
  s.batchesOnly = s.page.size() > kGlyphBatch;
  // The escapement is in tenths of a degree, so a multiple of 3600 is a full turn and counts as
  // horizontal.
  s.so.flAccel = SO_FLAG_DEFAULT_PLACEMENT | (run.font.escapement % 3600 == 0 ? SO_HORIZONTAL : 0);
  s.Place(0, 0);
  // The glyph definitions point at bits obtained from the font, so the font goes with the command
  // until the page is played.
  c->font->instance = font;
  c->font->fo.iUniq = FontUniq(*font);
  c->font->fo.iFace = 1;
  c->font->fo.cxMax = cxMax;
  c->font->fo.flFontType = FO_TYPE_TRUETYPE;
  c->font->fo.sizLogResPpi = {static_cast<LONG>(impl_->device->gdi.ulLogPixelsX),
                              static_cast<LONG>(impl_->device->gdi.ulLogPixelsY)};
  c->font->fo.ulStyleSize = static_cast<ULONG>(std::lround(run.font.height));
  c->fore = impl_->MakeBrush(qz::engine::Brush::Solid(run.color));
  c->opaqueBrush = impl_->MakeBrush(qz::engine::Brush::Solid(run.opaqueColor));
  c->bounds = box;
  if (run.opaque) {
    const RECTL op = Ordered(*run.opaque);
    c->opaque = op;
    c->bounds = op;  // the text is cut to its opaque rectangle
    c->clipToBounds = true;
  }
  // Text without visible glyphs still paints its opaque rectangle if it has one; with neither,
  // there is nothing to record.
  if (IsEmpty(c->bounds)) return advance;
  impl_->Record(std::move(c));
  return advance;
}

// Hands the list over and leaves it empty. The set behind Warn stays, so a text taken here is not
// reported by Warn again.
std::vector<std::string> PrintDevice::TakeWarnings() {
  std::vector<std::string> out;
  out.swap(impl_->warnings);
  return out;
}

}  // namespace qz::engine
