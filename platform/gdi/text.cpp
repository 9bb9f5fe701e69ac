// Text on device contexts: the selected font realised for the device, extents
// and metrics, drawing onto the bitmap of a memory context, and the list of
// installed font families.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "internal.h"
#include "qz/codepage.h"

namespace qz::gdi::detail {

namespace {

// One glyph row onto a one-bit row: the glyph columns c0..c1-1 land at
// x = gx + c. Bits outside those columns are masked away first, so every byte
// written covers only visible pixels, which lie inside the row.
void BlitGlyphRow1(std::uint8_t* row, const BYTE* src, std::int64_t gx, std::int64_t c0, std::int64_t c1, bool set) {
  for (std::int64_t sb = c0 >> 3; sb <= (c1 - 1) >> 3; ++sb) {
    unsigned b = src[sb];
    const std::int64_t lo = std::max(c0, sb * 8) - sb * 8;
    const std::int64_t hi = std::min(c1, sb * 8 + 8) - sb * 8;
    b &= (0xFFu >> lo) & (0xFFu << (8 - hi));
    b &= 0xFFu;
    if (b == 0) continue;
    const std::int64_t dx = gx + sb * 8;
    const std::int64_t byte = dx >= 0 ? dx / 8 : -((-dx + 7) / 8);
    const int shift = static_cast<int>(dx - byte * 8);
    const unsigned high = b >> shift;
    const unsigned low = (b << (8 - shift)) & 0xFFu;
    if (high != 0) row[byte] = static_cast<std::uint8_t>(set ? row[byte] | high : row[byte] & ~high);
    if (shift != 0 && low != 0) {
      row[byte + 1] = static_cast<std::uint8_t>(set ? row[byte + 1] | low : row[byte + 1] & ~low);
    }
  }
}

}  // namespace

void DrawGlyphs(Bitmap& bitmap, const GlyphRun& run, const RECTL& area, COLORREF color) {
  if (bitmap.stock) return;
  const RECTL clip = Intersect(Intersect(area, RECTL{0, 0, bitmap.width, bitmap.height}), bitmap.limit);
  if (IsEmpty(clip)) return;
  const bool set = bitmap.bpp == 1 && PaletteIndex(bitmap, color) == 1;
  for (const GLYPHPOS& gp : run.glyphs) {
    const GLYPHBITS* gb = gp.pgdf != nullptr ? gp.pgdf->pgb : nullptr;
    if (gb == nullptr || gb->sizlBitmap.cx <= 0 || gb->sizlBitmap.cy <= 0) continue;
    const std::int64_t gx = std::int64_t{gp.ptl.x} + gb->ptlOrigin.x;
    const std::int64_t gy = std::int64_t{gp.ptl.y} + gb->ptlOrigin.y;
    const std::int64_t y0 = std::max<std::int64_t>(gy, clip.top);
    const std::int64_t y1 = std::min<std::int64_t>(gy + gb->sizlBitmap.cy, clip.bottom);
    const std::int64_t c0 = std::max<std::int64_t>(0, clip.left - gx);
    const std::int64_t c1 = std::min<std::int64_t>(gb->sizlBitmap.cx, clip.right - gx);
    if (y0 >= y1 || c0 >= c1) continue;
    const std::size_t rowBytes = static_cast<std::size_t>((gb->sizlBitmap.cx + 7) / 8);
    for (std::int64_t y = y0; y < y1; ++y) {
      const BYTE* src = gb->aj + rowBytes * static_cast<std::size_t>(y - gy);
      std::uint8_t* row = bitmap.Row(static_cast<LONG>(y));
      if (bitmap.bpp == 1) {
        BlitGlyphRow1(row, src, gx, c0, c1, set);
        continue;
      }
      for (std::int64_t c = c0; c < c1; ++c) {
        if ((src[c >> 3] & (0x80u >> (c & 7))) != 0) FillSpan(bitmap, static_cast<LONG>(y), gx + c, gx + c + 1, color);
      }
    }
  }
}

namespace {

// Fills the text's cell: from its first glyph's reference point, the advance
// along the baseline and from the descent below to the ascent above it. A
// pixel belongs to it when its centre does.
void FillCell(Bitmap& bitmap, const GlyphRun& run, const RECTL& area, COLORREF color) {
  if (!run.font || run.glyphs.empty()) return;
  const FontMetrics& m = Metrics(*run.font);
  const double ox = run.glyphs.front().ptl.x, oy = run.glyphs.front().ptl.y;
  const double c = run.cosine, s = run.sine;
  const double cx = run.extent.cx;
  if (s == 0) {  // an upright or upside-down cell is a rectangle
    const double left = c > 0 ? ox : ox - cx, right = c > 0 ? ox + cx : ox;
    const double top = c > 0 ? oy - m.ascent : oy - m.descent, bottom = c > 0 ? oy + m.descent : oy + m.ascent;
    const RECTL r{RoundToLong(left), RoundToLong(top), RoundToLong(right), RoundToLong(bottom)};
    FillRectangle(bitmap, Intersect(r, area), color);
    return;
  }
  // Corners: origin +- the along and up vectors.
  const double ux = c, uy = -s, vx = -s, vy = -c;
  double xs[4], ys[4];
  const double alongs[4] = {0, cx, 0, cx};
  const double ups[4] = {static_cast<double>(m.ascent), static_cast<double>(m.ascent), -static_cast<double>(m.descent),
                         -static_cast<double>(m.descent)};
  for (int i = 0; i < 4; ++i) {
    xs[i] = ox + ux * alongs[i] + vx * ups[i];
    ys[i] = oy + uy * alongs[i] + vy * ups[i];
  }
  RECTL box{RoundToLong(std::floor(*std::min_element(xs, xs + 4))) - 1,
            RoundToLong(std::floor(*std::min_element(ys, ys + 4))) - 1,
            RoundToLong(std::ceil(*std::max_element(xs, xs + 4))) + 1,
            RoundToLong(std::ceil(*std::max_element(ys, ys + 4))) + 1};
  box = Intersect(Intersect(box, area), RECTL{0, 0, bitmap.width, bitmap.height});
  for (LONG y = box.top; y < box.bottom; ++y) {
    for (LONG x = box.left; x < box.right; ++x) {
      const double px = x + 0.5 - ox, py = y + 0.5 - oy;
      const double along = px * ux + py * uy;
      const double up = px * vx + py * vy;
      if (along >= 0 && along < cx && up >= -m.descent && up < m.ascent) PutPixel(bitmap, x, y, color);
    }
  }
}

}  // namespace

}  // namespace qz::gdi::detail

using namespace qz::gdi::detail;
using qz::gdi::FontInstance;

namespace {

Dc* FindDc(HDC dc) { return Lookup<Dc>(dc, Kind::kDc); }

// The selected font at the context's device size; kept while neither the font
// nor the scale changes.
std::shared_ptr<FontInstance> Realize(Dc& dc) {
  const Font* f = dc.font;
  const LONG h = f->lf.lfHeight;
  LONG height;
  if (h == 0) {
    height = -std::max<LONG>(1, RoundToLong(12.0 * dc.dpiY / 72.0));
  } else {
    const double scaled = std::fabs(static_cast<double>(h) * dc.ScaleY());
    const LONG magnitude = std::clamp<LONG>(RoundToLong(scaled), 1, qz::gdi::kMaxFontPixels);
    height = h > 0 ? magnitude : -magnitude;
  }
  if (!dc.realized || dc.realizedSerial != f->serial || dc.realizedHeight != height) {
    LOGFONTW lf = f->lf;
    lf.lfHeight = height;
    dc.realized = qz::gdi::OpenFont(lf);
    dc.realizedSerial = f->serial;
    dc.realizedHeight = height;
  }
  return dc.realized;
}

LONG ToLogical(double deviceLength, double scale) { return RoundToLong(deviceLength / std::fabs(scale)); }

}  // namespace

BOOL GetTextExtentPoint32W(HDC handle, LPCWSTR text, int count, SIZE* size) {
  Dc* dc = FindDc(handle);
  if (dc == nullptr || size == nullptr || count < 0 || (text == nullptr && count > 0)) return FALSE;
  std::shared_ptr<FontInstance> font = Realize(*dc);
  if (!font) return FALSE;
  const SIZEL e = qz::gdi::TextExtent(*font, std::u16string_view(text, static_cast<std::size_t>(count)));
  *size = {ToLogical(e.cx, dc->ScaleX()), ToLogical(e.cy, dc->ScaleY())};
  return TRUE;
}

BOOL ExtTextOutW(HDC handle, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const INT* dx) {
  Dc* dc = FindDc(handle);
  if (dc == nullptr || dc->type != DcType::kMemory || (text == nullptr && count > 0)) return FALSE;
  std::shared_ptr<FontInstance> font = Realize(*dc);
  if (!font) return FALSE;
  const bool updateCp = (dc->align & TA_UPDATECP) != 0;
  const POINT ref = updateCp ? dc->current : POINT{x, y};
  std::vector<LONG> advances;
  if (dx != nullptr) {
    advances.resize(count);
    for (UINT i = 0; i < count; ++i) advances[i] = RoundToLong(dx[i] * std::fabs(dc->ScaleX()));
  }
  const qz::gdi::TextPlacement at{dc->DeviceX(ref.x), dc->DeviceY(ref.y), dc->align & ~TA_UPDATECP};
  const qz::gdi::GlyphRun run = qz::gdi::LayoutText(font, std::u16string_view(text, count), at, advances);

  Bitmap& bitmap = *dc->bitmap;
  RECTL clip{0, 0, bitmap.width, bitmap.height};
  if (rect != nullptr && (options & ETO_CLIPPED) != 0) clip = Intersect(clip, DeviceRect(*dc, *rect));
  if (rect != nullptr && (options & ETO_OPAQUE) != 0) FillRectangle(bitmap, DeviceRect(*dc, *rect), dc->bkColor);
  if (dc->bkMode == OPAQUE) FillCell(bitmap, run, clip, dc->bkColor);
  DrawGlyphs(bitmap, run, clip, dc->textColor);

  if (updateCp) {
    const double along = run.extent.cx;
    dc->current.x = RoundToLong(ref.x + run.cosine * along / dc->ScaleX());
    dc->current.y = RoundToLong(ref.y - run.sine * along / dc->ScaleY());
  }
  return TRUE;
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int count) {
  if (count < 0) return FALSE;
  return ExtTextOutW(dc, x, y, 0, nullptr, text, static_cast<UINT>(count), nullptr);
}

namespace {

void FillTextMetrics(const qz::gdi::FontMetrics& m, const qz::gdi::FontDescription& d, LONG dpiX, LONG dpiY,
                     double scaleX, double scaleY, TEXTMETRICW& tm) {
  tm = TEXTMETRICW{};
  tm.tmHeight = ToLogical(m.height, scaleY);
  tm.tmAscent = ToLogical(m.ascent, scaleY);
  tm.tmDescent = ToLogical(m.descent, scaleY);
  tm.tmInternalLeading = ToLogical(m.internalLeading, scaleY);
  tm.tmExternalLeading = ToLogical(m.externalLeading, scaleY);
  tm.tmAveCharWidth = ToLogical(m.aveCharWidth, scaleX);
  tm.tmMaxCharWidth = ToLogical(m.maxCharWidth, scaleX);
  tm.tmWeight = d.weight;
  tm.tmDigitizedAspectX = dpiX;
  tm.tmDigitizedAspectY = dpiY;
  tm.tmFirstChar = u' ';
  tm.tmLastChar = 0xFFFC;
  tm.tmDefaultChar = u'?';
  tm.tmBreakChar = u' ';
  tm.tmItalic = d.italic ? 1 : 0;
  // TMPF_FIXED_PITCH set means a variable-pitch font.
  tm.tmPitchAndFamily = static_cast<BYTE>(TMPF_TRUETYPE | TMPF_VECTOR | (d.fixedPitch ? 0 : TMPF_FIXED_PITCH));
  tm.tmCharSet = ANSI_CHARSET;
}

}  // namespace

BOOL GetTextMetricsW(HDC handle, TEXTMETRICW* metrics) {
  Dc* dc = FindDc(handle);
  if (dc == nullptr || metrics == nullptr) return FALSE;
  std::shared_ptr<FontInstance> font = Realize(*dc);
  if (!font) return FALSE;
  FillTextMetrics(qz::gdi::Metrics(*font), qz::gdi::Describe(*font), dc->dpiX, dc->dpiY, dc->ScaleX(), dc->ScaleY(),
                  *metrics);
  return TRUE;
}

int GetTextFaceW(HDC handle, int count, LPWSTR name) {
  Dc* dc = FindDc(handle);
  if (dc == nullptr) return 0;
  std::shared_ptr<FontInstance> font = Realize(*dc);
  if (!font) return 0;
  const std::u16string& face = qz::gdi::Describe(*font).face;
  if (name == nullptr) return static_cast<int>(face.size() + 1);
  if (count <= 0) return 0;
  const std::size_t n = std::min(face.size(), static_cast<std::size_t>(count - 1));
  std::copy_n(face.data(), n, name);
  name[n] = 0;
  return static_cast<int>(n);
}

int EnumFontFamiliesExW(HDC handle, const LOGFONTW* font, FONTENUMPROCW proc, LPARAM lParam, DWORD /*flags*/) {
  Dc* dc = FindDc(handle);
  if (dc == nullptr || proc == nullptr) return 0;
  std::u16string only;
  if (font != nullptr) only.assign(font->lfFaceName, qz::Text16Length(font->lfFaceName, LF_FACESIZE));
  auto lower = [](std::u16string s) {
    for (char16_t& ch : s) {
      if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch + 32);
    }
    return s;
  };
  int result = 0;
  for (const std::u16string& family : qz::gdi::ListFamilies()) {
    if (!only.empty() && lower(only) != lower(family)) continue;
    if (family.size() >= LF_FACESIZE) continue;  // cannot be named in a logical font
    LOGFONTW request{};
    request.lfHeight = -std::max<LONG>(1, RoundToLong(12.0 * dc->dpiY / 72.0));
    request.lfWeight = FW_NORMAL;
    qz::CopyText16(request.lfFaceName, LF_FACESIZE, family);
    std::shared_ptr<FontInstance> instance = qz::gdi::OpenFont(request);
    if (!instance) continue;
    const qz::gdi::FontDescription& d = qz::gdi::Describe(*instance);
    const qz::gdi::FontMetrics& m = qz::gdi::Metrics(*instance);
    ENUMLOGFONTEXW elf{};
    elf.elfLogFont.lfHeight = m.height;
    elf.elfLogFont.lfWidth = m.aveCharWidth;
    elf.elfLogFont.lfWeight = FW_NORMAL;
    elf.elfLogFont.lfCharSet = ANSI_CHARSET;
    elf.elfLogFont.lfOutPrecision = 3;  // stroke precision, as the platform reports TrueType faces
    elf.elfLogFont.lfClipPrecision = 2;
    elf.elfLogFont.lfQuality = 1;
    elf.elfLogFont.lfPitchAndFamily = static_cast<BYTE>((d.fixedPitch ? FIXED_PITCH : VARIABLE_PITCH) | FF_DONTCARE);
    qz::CopyText16(elf.elfLogFont.lfFaceName, LF_FACESIZE, family);
    qz::CopyText16(elf.elfFullName, 64, family);
    qz::CopyText16(elf.elfStyle, 32, u"Regular");
    qz::CopyText16(elf.elfScript, 32, u"Western");
    NEWTEXTMETRICEXW ntm{};
    FillTextMetrics(m, d, dc->dpiX, dc->dpiY, 1.0, 1.0, ntm.ntmTm.tm);
    ntm.ntmTm.ntmFlags = 0x40;  // regular
    ntm.ntmTm.ntmSizeEM = static_cast<UINT>(m.emHeight);
    ntm.ntmTm.ntmCellHeight = static_cast<UINT>(m.height);
    ntm.ntmTm.ntmAvgWidth = static_cast<UINT>(m.aveCharWidth);
    result = proc(&elf.elfLogFont, &ntm.ntmTm.tm, TRUETYPE_FONTTYPE, lParam);
    if (result == 0) break;
  }
  return result;
}

bool qz::gdi::DescribeFont(HFONT handle, FontDescription* description) {
  const Font* f = Lookup<Font>(handle, Kind::kFont);
  if (f == nullptr || description == nullptr) return false;
  std::shared_ptr<FontInstance> font = OpenFont(f->lf);
  if (!font) return false;
  *description = Describe(*font);
  return true;
}
