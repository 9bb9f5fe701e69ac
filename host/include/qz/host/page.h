// The host's side of a print job on the graphics engine: the device and job
// sequence of a printer graphics library, and the application-side page API
// whose calls are recorded per page and played into the driver (band by band
// on a banding surface).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qz/engine_host.h"
#include "qz/gdi_types.h"
#include "qz/winddi.h"

namespace qz::engine {

// ---------------------------------------------------------------------------
// Printer output kept in memory.
// A sink that keeps every write as it came (for tests and previews).
class MemorySink {
 public:
  WriteSink AsSink();
  const std::vector<std::vector<std::uint8_t>>& writes() const { return writes_; }
  void Clear() { writes_.clear(); }

 private:
  std::vector<std::vector<std::uint8_t>> writes_;
};

// ---------------------------------------------------------------------------
// Drawing resources of the page API. Coordinates are device pixels of the
// page (the printable area the driver reports in GDIINFO); x grows to the
// right, y downwards. Rectangles are half-open (right and bottom exclusive).

enum class PixelFormat {
  k1Indexed,    // 1 bit per pixel, leftmost pixel in the most significant bit, palette
  k4Indexed,    // 4 bits per pixel, leftmost pixel in the high nibble, palette
  k8Indexed,    // 8 bits per pixel, palette
  k8Gray,       // 8 bits per pixel, 0 black to 255 white
  k16Rgb555,    // 16 bits little-endian, x1r5g5b5
  k24Bgr,       // blue, green, red bytes
  k24Rgb,       // red, green, blue bytes
  k32Bgrx,      // blue, green, red, unused bytes
};

// Bits per pixel of a format.
ULONG BitsPerPixel(PixelFormat format);
// The smallest row stride of a format, padded to whole 32-bit words.
LONG MinimumStride(PixelFormat format, LONG width);

struct Image {
  LONG width = 0;
  LONG height = 0;
  PixelFormat format = PixelFormat::k24Bgr;
  LONG stride = 0;          // bytes from one row to the next (at least the format's row size)
  bool bottomUp = false;    // rows stored last row first
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;  // stride * height bytes at least
  std::vector<COLORREF> palette;  // indexed formats: the colour of each index

  // A white (or index 0) image with a minimal stride and its own pixels.
  static Image Make(LONG width, LONG height, PixelFormat format);
  // Writable access to the pixels of an image made by Make.
  std::uint8_t* MutablePixels();
};

struct Brush {
  enum class Kind { kSolid, kHatch, kPattern };
  Kind kind = Kind::kSolid;
  COLORREF color = 0;       // solid colour, or the colour of the hatch lines
  ULONG hatch = HS_HORIZONTAL;
  COLORREF background = RGB(255, 255, 255);  // hatch background
  bool transparent = false;  // hatch: leave the background unchanged
  Image pattern;             // pattern brush (one-bit patterns use their palette)

  static Brush Solid(COLORREF color);
  static Brush Hatch(ULONG style, COLORREF color, COLORREF background, bool transparent = false);
  static Brush Pattern(Image image);
};

enum class PenStyle { kSolid, kDash, kDot, kDashDot, kDashDotDot };

struct Pen {
  COLORREF color = 0;
  double width = 0;  // device pixels; up to 1 draws the cosmetic one-pixel line
  PenStyle style = PenStyle::kSolid;
  ULONG endCap = ENDCAP_ROUND;
  ULONG join = JOIN_ROUND;
  double miterLimit = 10.0;
};

struct PointF {
  double x;
  double y;
};

// A path of figures made of lines and cubic Bezier curves.
class Path {
 public:
  void MoveTo(PointF p);
  void LineTo(PointF p);
  void BezierTo(PointF c1, PointF c2, PointF end);
  void Close();
  bool empty() const { return figures_.empty(); }

  struct Figure {
    std::vector<POINTFIX> points;  // start point, then line ends and Bezier triples in order
    std::vector<std::uint8_t> bezier;  // per point after the start: 1 when part of a Bezier triple
    bool closed = false;
  };
  const std::vector<Figure>& figures() const { return figures_; }

 private:
  std::vector<Figure> figures_;
};

enum class FillMode { kAlternate, kWinding };

struct Font {
  std::u16string face = u"DejaVu Sans";
  double height = 12;     // em height in device pixels
  LONG weight = FW_NORMAL;
  bool italic = false;
  LONG escapement = 0;    // tenths of a degree, counter-clockwise
};

struct TextRun {
  Font font;
  COLORREF color = 0;
  POINTL origin{0, 0};  // reference point of the first glyph on the baseline
  std::u16string text;
  std::optional<RECTL> opaque;  // filled with opaqueColor behind the text; the text is cut to it
  COLORREF opaqueColor = RGB(255, 255, 255);
};

// ---------------------------------------------------------------------------
// One printer device: the driver's device and surface, the job and the page
// being recorded. One thread drives a device; Abort may come from any thread.

struct DeviceOptions {
  std::string driverPath;                // the printer graphics library
  PFN_DrvEnableDriver enableDriver = nullptr;  // or a driver linked into the program
  HANDLE printer = nullptr;              // the printer handle handed to the driver
  std::u16string deviceName = u"Qz7362";
  std::vector<std::uint8_t> settings;    // the settings record as bytes (may be empty)
  // A flag set from elsewhere (a signal handler through the job) that
  // cancels the job: the playback of a page checks it between drawing calls
  // and aborts the device as soon as it is set.
  const std::atomic<bool>* cancel = nullptr;
};

class PrintDevice {
 public:
  // Loads the driver, enables its device and surface. Null on failure, with
  // `error` saying why.
  static std::unique_ptr<PrintDevice> Open(const DeviceOptions& options, std::string* error);
  ~PrintDevice();  // aborts an unfinished job, disables the surface and device
  PrintDevice(const PrintDevice&) = delete;
  PrintDevice& operator=(const PrintDevice&) = delete;

  const GDIINFO& gdiInfo() const;
  const DEVINFO& devInfo() const;
  // The page in device pixels (printable width and height).
  SIZEL pageSize() const;
  // The driver's surface: its size is the band size when the surface is banded.
  SURFOBJ* surface() const;
  bool banded() const;
  HDEV hdev() const;

  bool StartDoc(std::u16string_view name, DWORD jobId = 1);
  bool StartPage();
  // Plays the recorded page into the driver. False when the driver failed or
  // the job was aborted.
  bool EndPage();
  bool EndDoc();
  // Marks the job aborted (EngCheckAbort reports TRUE from now on); the next
  // band or page call of the driver fails and the job ends as aborted.
  void Abort();
  // Also true once the cancellation flag of the options is set: callers that
  // draw many calls ask it now and then to stop early.
  bool aborted() const;
  // A settings change within the job: a new driver device with the new
  // settings replaces the old one (between pages).
  bool ResetDevice(std::span<const std::uint8_t> settings, std::string* error);
  ULONG Escape(ULONG escape, std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

  // Page API: each call is recorded for the current page.
  void SetClip(std::span<const RECTL> rects);  // applies to the calls after it
  void ClearClip();
  void DrawImage(const Image& image, RECTL source, RECTL dest, ROP4 rop4 = qz::ddi::ROP4_SRCCOPY,
                 ULONG stretchMode = COLORONCOLOR);
  // An image whose rows are made while the page is played, band by band
  // from the top: `row(y, pixels)` fills row y (`format`, 24-bit RGB or BGR)
  // when the first band that shows it is drawn, so that only the rows of one
  // band are in memory instead of the whole image. Drawn one to one
  // (`dest` is `width` × `height`); rows are asked for once each, in order,
  // and a band that would need rows again is left out (with a warning).
  void DrawImageRows(LONG width, LONG height, RECTL dest, PixelFormat format,
                     std::function<void(LONG y, std::uint8_t* pixels)> row);
  void FillRect(RECTL rect, const Brush& brush, MIX mix = qz::ddi::MIX_COPYPEN);
  void FillRegion(std::span<const RECTL> rects, const Brush& brush, MIX mix = qz::ddi::MIX_COPYPEN);
  void FillPolygon(std::span<const PointF> points, FillMode mode, const Brush& brush,
                   MIX mix = qz::ddi::MIX_COPYPEN);
  void FillPath(const Path& path, FillMode mode, const Brush& brush, MIX mix = qz::ddi::MIX_COPYPEN);
  void StrokePolyline(std::span<const PointF> points, const Pen& pen, bool closed = false,
                      MIX mix = qz::ddi::MIX_COPYPEN);
  void StrokePath(const Path& path, const Pen& pen, MIX mix = qz::ddi::MIX_COPYPEN);
  void StrokeAndFillPath(const Path& path, const Pen& pen, const Brush& brush, FillMode mode,
                         MIX mix = qz::ddi::MIX_COPYPEN);
  // Returns the advance of the run in device pixels along its baseline.
  double DrawText(const TextRun& run);

  // Messages about substitutions (a missing font face, ...) since the last call.
  std::vector<std::string> TakeWarnings();

  struct Impl;

 private:
  explicit PrintDevice(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qz::engine
