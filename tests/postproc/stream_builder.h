// Hand-made intermediate spool streams for the post-processor's tests: one
// write per entry, exactly as the kernel library frames them (a tag alone,
// a body in one write, one write per scan line).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qz/driver_devmode.h"
#include "qz/stream/paperinfo.h"
#include "qz/stream/tags.h"

namespace qz::test {

using Bytes = std::vector<std::uint8_t>;

// Settings of a colour job: no correction (ColorMode 0), so colours reach the
// printer unchanged, no compression, no watermark, simplex.
inline DriverDevmode MakeSettings() {
  DriverDevmode dm{};
  auto& pub = dm.Public;
  const char16_t name[] = u"Qz7362";
  std::memcpy(pub.dmDeviceName, name, sizeof name);
  pub.dmSpecVersion = 0x401;
  pub.dmDriverVersion = 0x400;
  pub.dmSize = 220;
  pub.dmDriverExtra = 1048;
  pub.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_COLOR;
  pub.dmOrientation = 1;
  pub.dmPaperSize = 9;
  pub.dmCopies = 1;
  pub.dmColor = 2;
  pub.dmDuplex = 1;
  auto& p = dm.Private;
  p.Signature = p.EndSignature = kMskcSignature;
  p.PrintPaper = 9;
  p.Layout = 1;
  p.LayoutFrame = 1;
  p.ColorMode = 0;
  p.CustomColorMode = 255;
  p.ColorLevel = 3;
  p.Smoothing = 1;
  p.BGUCR = 1;
  p.Watermark.FontSize = 36;
  p.Watermark.Density = 15;
  const char16_t face[] = u"DejaVu Sans";
  std::memcpy(p.Watermark.FaceName, face, sizeof face);
  return dm;
}

// A small page: `width` x `height` printable pixels, bands of `bandHeight`
// lines on a band surface `width` pixels wide.
inline stream::PaperInfo MakePaper(int mode, int width, int height, int bandHeight, int dpi = 300) {
  stream::PaperInfo p{};
  p.PrintMode = static_cast<std::uint16_t>(mode);
  p.Orientation = 1;
  p.Scaling = 10000;
  p.Resolution = static_cast<std::int16_t>(dpi);
  p.PaperWidth = 2100;
  p.PaperLength = 2970;
  p.PrintableWidthPixels = width;
  p.PrintableHeightPixels = height;
  p.PageWidthPixels = width;
  p.PageHeightPixels = height;
  p.BandWidthPixels = width;
  p.BandHeightPixels = bandHeight;
  return p;
}

// Line strides of the band surfaces.
inline std::size_t ColorLineBytes(int w) { return (3 * static_cast<std::size_t>(w) + 3) / 4 * 4; }
inline std::size_t GrayLineBytes(int w) { return (static_cast<std::size_t>(w) + 3) / 4 * 4; }
inline std::size_t BlackLineBytes(int w) { return ((static_cast<std::size_t>(w) + 7) / 8 + 3) / 4 * 4; }

class StreamBuilder {
 public:
  std::vector<Bytes> writes;

  StreamBuilder& Tag(std::int32_t record) {
    const char* t = stream::TagOf(record);
    writes.emplace_back(t, t + stream::kTagSize);
    return *this;
  }
  StreamBuilder& Raw(const Bytes& data) {
    writes.push_back(data);
    return *this;
  }
  StreamBuilder& Raw(const std::string& text) {
    writes.emplace_back(text.begin(), text.end());
    return *this;
  }
  StreamBuilder& Settings(const DriverDevmode& dm) {
    Bytes body(kDriverDevmodeSize);
    WriteDriverDevmode(dm, std::span<std::uint8_t, kDriverDevmodeSize>(body.data(), kDriverDevmodeSize));
    return Tag(stream::kRecDevmode).Raw(body);
  }
  StreamBuilder& Paper(const stream::PaperInfo& paper) {
    Bytes body(stream::kPaperInfoSize);
    stream::WritePaperInfo(paper, std::span<std::uint8_t, stream::kPaperInfoSize>(body.data(), stream::kPaperInfoSize));
    return Tag(stream::kRecPaperInfo).Raw(body);
  }
  StreamBuilder& JobName(const std::u16string& name) {
    Bytes body;
    for (char16_t c : name) {
      body.push_back(static_cast<std::uint8_t>(c & 0xFF));
      body.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return Tag(stream::kRecJobName).Raw(body);
  }
  // The start of a job as the kernel library writes it.
  StreamBuilder& StartJob(const DriverDevmode& dm, const stream::PaperInfo& paper, bool watermark = false) {
    Settings(dm).Paper(paper);
    if (watermark) Tag(stream::kRecWatermark);
    return Tag(stream::kRecStartDoc);
  }
  // One image: size record, image tag, one write per line, end tag.
  StreamBuilder& Image(std::int32_t imageTag, std::int32_t endTag, const Bytes& band, std::size_t stride) {
    const std::size_t lines = stride != 0 ? band.size() / stride : 0;
    Bytes size(stream::kImageSizeBodySize);
    stream::WriteImageSize({static_cast<std::int32_t>(band.size()), static_cast<std::int32_t>(lines)},
                           std::span<std::uint8_t, stream::kImageSizeBodySize>(size.data(), size.size()));
    Tag(stream::kRecImageSize).Raw(size).Tag(imageTag);
    for (std::size_t i = 0; i < lines; ++i) writes.emplace_back(band.begin() + i * stride, band.begin() + (i + 1) * stride);
    return Tag(endTag);
  }
  StreamBuilder& ColorBand(const Bytes& band, int w) {
    return Image(stream::kRecColorImage, stream::kRecColorImageEnd, band, ColorLineBytes(w));
  }
  StreamBuilder& GrayBand(const Bytes& band, int w) {
    return Image(stream::kRecGrayImage, stream::kRecGrayImageEnd, band, GrayLineBytes(w));
  }
  StreamBuilder& BlackBand(const Bytes& band, int w) {
    return Image(stream::kRecBlackImage, stream::kRecBlackImageEnd, band, BlackLineBytes(w));
  }
  StreamBuilder& TextBand(const Bytes& band, int w) {
    return Image(stream::kRecBlackText, stream::kRecBlackTextEnd, band, BlackLineBytes(w));
  }
  StreamBuilder& NextBand() { return Tag(stream::kRecNextBand); }
  StreamBuilder& EndPage() { return Tag(stream::kRecEndPage); }
  StreamBuilder& EndDoc() { return Tag(stream::kRecEndDoc); }
};

// White bands.
inline Bytes WhiteColorBand(int w, int lines) { return Bytes(ColorLineBytes(w) * lines, 0xFF); }
inline Bytes WhiteGrayBand(int w, int lines) { return Bytes(GrayLineBytes(w) * lines, 0xFF); }
inline Bytes WhiteBlackBand(int w, int lines) { return Bytes(BlackLineBytes(w) * lines, 0xFF); }

// Paints pixels [x0, x1) x [y0, y1) of a colour band with (r, g, b).
inline void FillColor(Bytes& band, int w, int x0, int y0, int x1, int y1, std::uint8_t r, std::uint8_t g,
                      std::uint8_t b) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      std::uint8_t* px = band.data() + y * ColorLineBytes(w) + 3 * x;
      px[0] = b, px[1] = g, px[2] = r;
    }
}

// Makes pixels [x0, x1) x [y0, y1) of a one-bit band black (bit cleared).
inline void FillBlack(Bytes& band, int w, int x0, int y0, int x1, int y1) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      band[y * BlackLineBytes(w) + x / 8] &= static_cast<std::uint8_t>(~(0x80u >> (x % 8)));
}

}  // namespace qz::test
