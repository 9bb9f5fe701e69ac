// Engine objects made from the page API's descriptions: brushes (solid,
// hatched, patterned) and bitmaps over images, in the device's layout.
#include <cstring>

#include "page_objects.h"

using namespace qz::engine::detail;

namespace qz::engine::detail {
namespace {

// Standard hatches, 8 x 8, a set bit where the hatch line is.
constexpr BYTE kHatches[HS_DDI_MAX][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF},  // horizontal
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},  // vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // top left to bottom right
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // bottom left to top right
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0xFF},  // cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // diagonal cross
};

struct FormatInfo {
  ULONG bmf;
  ULONG bpp;
};

// Formats of equal depth share one entry, so channel order and the meaning of grey values are not
// known from the result; BitmapFromImage passes those on through SourceColors.
FormatInfo InfoOf(PixelFormat f) {
  switch (f) {
    case PixelFormat::k1Indexed: return {BMF_1BPP, 1};
    case PixelFormat::k4Indexed: return {BMF_4BPP, 4};
    case PixelFormat::k8Indexed:
    case PixelFormat::k8Gray: return {BMF_8BPP, 8};
    case PixelFormat::k16Rgb555: return {BMF_16BPP, 16};
    case PixelFormat::k24Bgr:
    case PixelFormat::k24Rgb: return {BMF_24BPP, 24};
    case PixelFormat::k32Bgrx: return {BMF_32BPP, 32};
  }
  // A value outside the enumeration gets depth 0, which BitmapFromImage answers with null.
  return {0, 0};
}

}  // namespace

Image DeviceLayout(const Image& image, const Palette* palette) {
  const bool direct = image.format == PixelFormat::k16Rgb555 || image.format == PixelFormat::k24Bgr ||
                      image.format == PixelFormat::k24Rgb || image.format == PixelFormat::k32Bgrx;
  // Indexed and grey images go out unchanged, as does everything when the device palette has no
  // fixed byte order.
  if (!direct || palette == nullptr || (palette->mode != PAL_BGR && palette->mode != PAL_RGB)) return image;
  const PixelFormat want = palette->mode == PAL_BGR ? PixelFormat::k24Bgr : PixelFormat::k24Rgb;
  if (image.format == want) return image;
  const FormatInfo f = InfoOf(image.format);
  // Whole bytes that one row needs, computed in 64 bits so that a large width times the depth
  // cannot overflow: 5 pixels of 16 bits need 10 bytes.
  const std::int64_t rowBytes = (std::int64_t{image.width} * f.bpp + 7) / 8;
  if (image.width <= 0 || image.height <= 0 || !image.pixels || image.stride < rowBytes ||
      static_cast<std::int64_t>(image.pixels->size()) < std::int64_t{image.stride} * image.height) {
    return image;  // refused later, as it is
  }
  Image out = Image::Make(image.width, image.height, want);
  // The source type matters to the 16-bit path below, which decodes colours; the byte-moving path
  // goes by swap alone.
  const ULONG srcType = image.format == PixelFormat::k16Rgb555 ? PAL_BITFIELDS
                        : image.format == PixelFormat::k24Rgb   ? PAL_RGB
                                                                : PAL_BGR;
  // 24- and 32-bit sources only move bytes: the two 24-bit orders swap the
  // first and third byte of each pixel, 32-bit BGRX drops the fourth byte.
  const std::size_t step = f.bpp / 8;
  // A 24-bit RGB source gets here only when BGR is wanted, so it swaps. A 32-bit BGRX source swaps
  // for RGB and is copied in order for BGR.
  const bool swap = (image.format == PixelFormat::k24Rgb) != (want == PixelFormat::k24Rgb);
  for (LONG y = 0; y < image.height; ++y) {
    // A bottom-up source is turned over on the way: with 4 rows, output row 0 comes from stored
    // row 3.
    const LONG sy = image.bottomUp ? image.height - 1 - y : y;
    const std::uint8_t* src = image.pixels->data() + static_cast<std::size_t>(sy) * image.stride;
    std::uint8_t* dst = out.MutablePixels() + static_cast<std::size_t>(y) * out.stride;
    if (f.bpp == 24 || f.bpp == 32) {
      if (swap) {
        for (LONG x = 0; x < image.width; ++x, src += step, dst += 3) {
          dst[0] = src[2];
          dst[1] = src[1];
          dst[2] = src[0];
        }
      } else {
        for (LONG x = 0; x < image.width; ++x, src += step, dst += 3) {
          dst[0] = src[0];
          dst[1] = src[1];
          dst[2] = src[2];
        }
      }
      continue;
    }
    for (LONG x = 0; x < image.width; ++x) {
      // Only 16-bit pixels arrive here; they have to be unpacked to a colour and packed again,
      // since no byte of theirs is a whole channel.
      const Rgb c = DecodeColor(ReadPixel(src, f.bpp, x) & 0xFFFFFF, srcType);
      WritePixel(dst, 24, x, EncodeColor(c, palette->mode));
    }
  }
  return out;
}

// The checks come before colors is touched, so a null result leaves the caller's value as it was.
// The surface points straight at the image's pixels, so the caller has to hold image.pixels for as
// long as the surface exists.
HSURF BitmapFromImage(const Image& image, SourceColors& colors) {
  const FormatInfo f = InfoOf(image.format);
  if (f.bpp == 0 || image.width <= 0 || image.height <= 0 || !image.pixels) return nullptr;
  const std::int64_t rowBytes = (std::int64_t{image.width} * f.bpp + 7) / 8;
  if (image.stride < rowBytes) return nullptr;
  // The buffer has to cover stride times height, padding of the last row included: 10 rows with a
  // stride of 300 need 3000 bytes.
  if (static_cast<std::int64_t>(image.pixels->size()) < std::int64_t{image.stride} * image.height) return nullptr;
  colors = SourceColors{};
  switch (image.format) {
    case PixelFormat::k1Indexed:
    case PixelFormat::k4Indexed:
    case PixelFormat::k8Indexed:
      colors.palType = PAL_INDEXED;
      // The table ends with one entry for each possible pixel value: at 4 bits, a palette of 3
      // colours is filled up to 16 and one of 20 is cut to 16.
      colors.colors.assign(image.palette.begin(), image.palette.end());
      // Values beyond the palette read as black.
      colors.colors.resize(std::size_t{1} << f.bpp, 0);
      for (ULONG& c : colors.colors) c &= 0xFFFFFF;
      break;
    case PixelFormat::k8Gray:
      colors.palType = PAL_INDEXED;
      for (ULONG i = 0; i < 256; ++i) colors.colors.push_back(RGB(static_cast<BYTE>(i), static_cast<BYTE>(i), static_cast<BYTE>(i)));
      break;
    case PixelFormat::k16Rgb555: colors.palType = PAL_BITFIELDS; break;
    case PixelFormat::k24Rgb: colors.palType = PAL_RGB; break;
    case PixelFormat::k24Bgr:
    case PixelFormat::k32Bgrx: colors.palType = PAL_BGR; break;
  }
  // The engine never writes into a source bitmap.
  void* bits = const_cast<std::uint8_t*>(image.pixels->data());
  return EngCreateBitmap(SIZEL{image.width, image.height}, image.stride, f.bmf, image.bottomUp ? 0 : BMF_TOPDOWN,
                         bits);
}

std::unique_ptr<BrushObj> MakeBrushObj(Device* device, const qz::engine::Brush& desc) {
  auto b = std::make_unique<BrushObj>();
  b->device = device;
  const Palette* palette = DevicePalette(device);
  switch (desc.kind) {
    case qz::engine::Brush::Kind::kSolid:
      MakeSolid(*b, device, desc.color);
      break;
    case qz::engine::Brush::Kind::kHatch: {
      // An unknown style falls back to horizontal, which keeps the index into kHatches in range.
      const ULONG style = desc.hatch < HS_DDI_MAX ? desc.hatch : HS_HORIZONTAL;
      BYTE rows[8 * 4] = {};
      // Bitmap rows are 4 bytes apart, so the single byte of pattern row 7 lands at rows[28] and
      // the other three stay zero.
      for (int y = 0; y < 8; ++y) rows[y * 4] = kHatches[style][y];
      SourceColors c;
      c.palType = PAL_INDEXED;
      // Index 0 is the background and index 1 the hatch colour, matching the set bits of kHatches.
      c.colors = {desc.background & 0xFFFFFF, desc.color & 0xFFFFFF};
      SetPattern(*b, OwnedPattern(8, 8, BMF_1BPP, rows, 4), c, palette);
      b->hatch = style;
      break;
    }
    case qz::engine::Brush::Kind::kPattern: {
      SourceColors c;
      const Image image = DeviceLayout(desc.pattern, palette);
      HSURF h = BitmapFromImage(image, c);
      if (h == nullptr) {
        MakeSolid(*b, device, desc.color);  // an unusable pattern paints its fallback colour
        break;
      }
      // The surface borrows the pixels of the converted image, which may be a new buffer and not
      // that of desc.pattern, so the brush keeps that one.
      b->keep = image.pixels;
      SetPattern(*b, h, c, palette);
      break;
    }
  }
  return b;
}

}  // namespace qz::engine::detail
