#include "e2e_support.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <sstream>

#include "minimal_pdf.h"
#include "print_inputs.h"
#include "qz/fonts.h"

namespace qz::e2e {
namespace {

using qz::testing::MinimalPdf;
using qz::testing::PdfStream;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file of an installed TrueType font, to embed in a test PDF.
std::string TrueTypeFile() {
  LOGFONTW lf{};
  lf.lfHeight = -20;
  const std::u16string face = u"DejaVu Sans";
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  const auto font = qz::gdi::OpenFont(lf);
  return font ? qz::gdi::Describe(*font).file : std::string();
}

// Filled shapes (one clipped to a rectangle whose right and bottom edges lie
// three quarters into a device pixel at 300 and 600 dpi, where poppler's
// clip and the engine's take the same pixels), a stroked and a dashed line,
// text in a font substituted from the system (Helvetica) and in an embedded
// TrueType font: a page printed as drawing calls.
void WritePdf(const std::string& path) {
  const std::string content =
      "1 0 0 rg 10 10 50 40 re f\n"
      "q 72 12.06 59.94 35.94 re W n 0 0 1 rg 60 0 90 60 re f Q\n"
      "0 0.6 0 rg 10 60 40 30 re f\n"
      "0 0 0 rg 60 58 74 8 re f\n"
      "0 0 0 rg BT /F1 16 Tf 60 76 Td (Qz7362) Tj ET\n"
      "0.2 0.2 0.6 rg BT /F2 9 Tf 60 95 Td (Embedded 42) Tj ET\n"
      "0 0 0 RG 1.5 w 10 100 m 50 100 l S\n"
      "0 0 0 RG 3 w [6 6] 0 d 10 55 m 130 55 l S [] 0 d\n";
  const std::string ttf = ReadAll(TrueTypeFile());
  std::string widths = "[";
  for (int c = 32; c <= 126; ++c) widths += "600 ";
  widths += "]";
  std::ofstream(path, std::ios::binary) << MinimalPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 108] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
      PdfStream(content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>",
      "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FirstChar 32 /LastChar 126 /Widths " + widths +
          " /Encoding /WinAnsiEncoding /FontDescriptor 7 0 R >>",
      "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] /ItalicAngle 0 "
      "/Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 8 0 R >>",
      "<< /Length " + std::to_string(ttf.size()) + " /Length1 " + std::to_string(ttf.size()) + " >>\nstream\n" +
          ttf + "\nendstream",
  });
}

// What drawing calls cannot give: a half-transparent square over an opaque
// one and a rectangle clipped to a triangle; printed from a bitmap.
void WriteEffectsPdf(const std::string& path) {
  const std::string content =
      "1 0 0 rg 10 10 60 60 re f\n"
      "q /GS1 gs 0 0 1 rg 40 30 60 60 re f Q\n"
      "q 100 20 m 140 20 l 120 90 l h W n 0 0.6 0 rg 95 10 50 90 re f Q\n";
  std::ofstream(path, std::ios::binary) << MinimalPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 144 108] /Contents 4 0 R "
      "/Resources << /ExtGState << /GS1 5 0 R >> >> >>",
      PdfStream(content),
      "<< /Type /ExtGState /ca 0.5 >>",
  });
}

void WritePng(const std::string& path) {
  const int w = 96, h = 64;
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      if (y < 32 && x < 32) { p[0] = 230; p[1] = 20; p[2] = 20; }           // red
      else if (y < 32 && x < 64) { p[0] = 20; p[1] = 20; p[2] = 230; }      // blue
      else if (y < 32) { p[0] = 250; p[1] = 210; p[2] = 30; }               // yellow
      else if (x < 48) { p[0] = p[1] = p[2] = static_cast<std::uint8_t>(x * 255 / 47); }  // grey ramp
      else if (x < 72) { p[0] = 0; p[1] = 0; p[2] = 0; }                    // black block
      else { p[0] = 40; p[1] = 170; p[2] = 60; }                            // green
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = w;
  image.height = h;
  image.format = PNG_FORMAT_RGB;
  png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
}

int Luminance(const std::uint8_t* p) { return (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000; }

}  // namespace

void WriteInputs(const std::string& dir) {
  WritePdf(dir + "/doc.pdf");
  WriteEffectsPdf(dir + "/effects.pdf");
  WritePng(dir + "/pic.png");
  // Lines down the whole page, one wrapped.
  std::ofstream text(dir + "/notes.txt");
  text << "End-to-end test page\n\tindented by a tab\n";
  for (int i = 0; i < 12; ++i) text << "Line " << i << ": HEAVY BLACK TEXT 0123456789 and more words to wrap\n";
}

RgbPage ReferencePdf(const std::string& path, int width, int height, int dpi) {
  RgbPage page(width, height);
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
  if (!doc) return page;
  std::unique_ptr<poppler::page> p(doc->create_page(0));
  const poppler::rectf box = p->page_rect();
  const double scale = std::min({1.0, width / (box.width() * dpi / 72.0), height / (box.height() * dpi / 72.0)});
  const double res = dpi * scale;
  const int w = std::clamp(static_cast<int>(box.width() * res / 72.0), 1, width);
  const int h = std::clamp(static_cast<int>(box.height() * res / 72.0), 1, height);
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_image_format(poppler::image::format_argb32);
  const poppler::image image = renderer.render_page(p.get(), res, res, 0, 0, w, h);
  const int left = (width - w) / 2, top = (height - h) / 2;
  for (int y = 0; y < h && y < image.height(); ++y) {
    const auto* src = reinterpret_cast<const std::uint8_t*>(image.const_data()) +
                      static_cast<std::size_t>(y) * image.bytes_per_row();
    for (int x = 0; x < w && x < image.width(); ++x) {
      std::uint8_t* d = page.At(left + x, top + y);
      d[0] = src[x * 4 + 2];
      d[1] = src[x * 4 + 1];
      d[2] = src[x * 4];
    }
  }
  return page;
}

RgbPage ReferenceImage(const std::string& path, int width, int height) {
  RgbPage page(width, height);
  qzprint::RgbImage image;
  std::string error;
  if (!qzprint::LoadPng(path, &image, &error)) return page;
  const RECTL dest = qzprint::FitRect(image.width, image.height, SIZEL{width, height});
  const LONG w = dest.right - dest.left, h = dest.bottom - dest.top;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3);
  for (LONG y = 0; y < h; ++y) {
    qzprint::ScaledRow(image, w, h, y, row.data());
    std::copy(row.begin(), row.end(), page.At(dest.left, dest.top + y));
  }
  return page;
}

RgbPage ReferenceText(const std::string& path, int width, int height, int dpi) {
  RgbPage page(width, height);
  const qzprint::TextGeometry g = qzprint::TextGeometryFor(dpi, SIZEL{width, height});
  const auto pages = qzprint::LayoutTextPages(ReadAll(path), g);
  LOGFONTW lf{};
  lf.lfHeight = -static_cast<LONG>(g.em);
  lf.lfWeight = FW_NORMAL;
  std::copy(std::begin(qzprint::kTextFace), std::end(qzprint::kTextFace), lf.lfFaceName);
  const auto font = qz::gdi::OpenFont(lf);
  if (!font || pages.empty()) return page;
  for (std::size_t row = 0; row < pages[0].size(); ++row) {
    qz::gdi::TextPlacement at;
    at.x = 0;
    at.y = g.Baseline(static_cast<int>(row));
    const qz::gdi::GlyphRun run = qz::gdi::LayoutText(font, pages[0][row], at);
    for (const GLYPHPOS& pos : run.glyphs) {
      const GLYPHBITS* bits = pos.pgdf->pgb;
      const LONG stride = (bits->sizlBitmap.cx + 7) / 8;
      for (LONG y = 0; y < bits->sizlBitmap.cy; ++y) {
        for (LONG x = 0; x < bits->sizlBitmap.cx; ++x) {
          if (!(bits->aj[y * stride + x / 8] & (0x80 >> (x % 8)))) continue;
          const LONG px = pos.ptl.x + bits->ptlOrigin.x + x, py = pos.ptl.y + bits->ptlOrigin.y + y;
          if (px < 0 || py < 0 || px >= width || py >= height) continue;
          std::uint8_t* d = page.At(px, py);
          d[0] = d[1] = d[2] = 0;
        }
      }
    }
  }
  return page;
}

RgbPage FromDecoded(const qz::decoder::PageImage& page) {
  RgbPage out(page.width, page.height);
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      const qz::decoder::Rgb c = page.Pixel(x, y);
      std::uint8_t* d = out.At(x, y);
      d[0] = c.r;
      d[1] = c.g;
      d[2] = c.b;
    }
  }
  return out;
}

Difference Compare(const RgbPage& printed, const RgbPage& reference, int cell, bool grey) {
  Difference d;
  const int width = std::min(printed.width, reference.width);
  const int height = std::min(printed.height, reference.height);
  if (width <= 0 || height <= 0) return Difference{255, 255, 1};
  double total = 0;
  long cells = 0;
  for (int cy = 0; cy + cell <= height; cy += cell) {
    double rowTotal = 0;
    long rowCells = 0;
    for (int cx = 0; cx + cell <= width; cx += cell) {
      double diff = 0;
      if (grey) {
        long a = 0, b = 0;
        for (int y = cy; y < cy + cell; ++y) {
          for (int x = cx; x < cx + cell; ++x) {
            a += Luminance(printed.At(x, y));
            b += Luminance(reference.At(x, y));
          }
        }
        diff = std::abs(a - b) / static_cast<double>(cell * cell);
      } else {
        for (int c = 0; c < 3; ++c) {
          long a = 0, b = 0;
          for (int y = cy; y < cy + cell; ++y) {
            for (int x = cx; x < cx + cell; ++x) {
              a += printed.At(x, y)[c];
              b += reference.At(x, y)[c];
            }
          }
          diff += std::abs(a - b) / static_cast<double>(cell * cell) / 3;
        }
      }
      rowTotal += diff;
      ++rowCells;
    }
    total += rowTotal;
    cells += rowCells;
    if (rowCells > 0) d.worstRow = std::max(d.worstRow, rowTotal / rowCells);
  }
  d.mean = cells > 0 ? total / cells : 0;
  long dark = 0, wrong = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int ref = Luminance(reference.At(x, y));
      const bool out = Luminance(printed.At(x, y)) < 128;
      if (ref < 20) {
        ++dark;
        wrong += out ? 0 : 1;
      } else if (ref >= 250) {
        wrong += out ? 1 : 0;
      }
    }
  }
  d.darkMismatch = dark > 0 ? static_cast<double>(wrong) / dark : 0;
  return d;
}

}  // namespace qz::e2e
