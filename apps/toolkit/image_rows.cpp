/*
 * Decodes PNG and JPEG files into RGB rows and scales them to their drawn size while the page is
 * being played. DrawImageFile opens a decoder through ImageRows::Open, fits the picture to the
 * page and gives the device a callback; the callback asks ScaledImageRows::Row for a drawn row,
 * which pulls source rows with NextRow as it needs them. Source rows come strictly from the top
 * down, so drawn rows must be asked for in that order too. Both libraries leave a failed call by
 * longjmp, so decoding calls sit in small methods that turn the jump into false and a message in
 * error_.
 */
#include "image_rows.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

namespace qzprint {
namespace {

std::string SizeText(long long width, long long height) {
  return std::to_string(width) + " × " + std::to_string(height) + " pixels";
}

// The size limits every picture is checked against; empty when it fits.
std::string SizeProblem(long long width, long long height) {
  if (width <= 0 || height <= 0) return "an empty picture (" + SizeText(width, height) + ")";
  if (width > kMaxImageWidth)
    return "a picture of " + SizeText(width, height) + " is wider than the limit of " +
           std::to_string(kMaxImageWidth) + " pixels";
  // The width was limited first, so this 64-bit product cannot overflow even for the largest
  // height a header can state.
  if (width * height > kMaxImagePixels)
    return "a picture of " + SizeText(width, height) + " exceeds the limit of " + std::to_string(kMaxImagePixels) +
           " pixels";
  return {};
}

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// --- PNG ------------------------------------------------------------------

struct PngError {
  char message[256] = {};
};

// libpng requires that its error handler does not return. The text is copied before the jump, cut
// to fit the buffer, and the method that called setjmp then returns false.
void PngFail(png_structp png, png_const_charp text) {
  auto* e = static_cast<PngError*>(png_get_error_ptr(png));
  std::snprintf(e->message, sizeof e->message, "%s", text);
  png_longjmp(png, 1);
}
// Warnings are dropped: libpng carries on after them and the picture stays usable.
void PngWarn(png_structp, png_const_charp) {}

// Plain pictures are read from the file row by row; interlaced ones are served from whole_, which
// Open has filled. libpng keeps pointers to error_ and the open file, so the object must stay
// where it is while png_ exists.
class PngRows final : public ImageRows {
 public:
  // This runs before the members are destroyed, so libpng lets go of the file before file_ closes
  // it. info_ may still be null here if its creation failed.
  ~PngRows() override {
    if (png_ != nullptr) png_destroy_read_struct(&png_, &info_, nullptr);
  }

  bool Open(const std::string& path, std::string* error) {
    file_.reset(std::fopen(path.c_str(), "rb"));
    if (!file_) {
      *error = std::string("cannot open it (") + std::strerror(errno) + ")";
      return false;
    }
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error_, PngFail, PngWarn);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
    if (png_ == nullptr || info_ == nullptr) {
      *error = "not enough memory to read the PNG image";
      return false;
    }
    png_uint_32 w = 0, h = 0;
    if (!ReadHeader(&w, &h)) {
      *error = std::string("not a readable PNG image (") + error_.message + ")";
      return false;
    }
    // The size is checked before any memory that depends on it is taken, above all whole_ for an
    // interlaced picture.
    if (const std::string problem = SizeProblem(w, h); !problem.empty()) {
      *error = problem;
      return false;
    }
    width_ = static_cast<int>(w);
    height_ = static_cast<int>(h);
    if (interlaced_) {
      // Interlaced pictures come in passes over the whole picture: they are
      // decoded whole (within the pixel limit), then handed out by rows.
      whole_.resize(static_cast<std::size_t>(width_) * height_ * 3);
      std::vector<png_bytep> rows(static_cast<std::size_t>(height_));
      // Each entry points at the start of its row in whole_: for a width of 100, row 2 starts at
      // byte 600. The size_t factor comes first so that the product is not computed in int.
      for (int y = 0; y < height_; ++y) rows[static_cast<std::size_t>(y)] = whole_.data() + std::size_t{3} * width_ * y;
      if (!ReadWhole(rows.data())) {
        *error = std::string("damaged PNG image (") + error_.message + ")";
        return false;
      }
    }
    return true;
  }

  bool NextRow(std::uint8_t* rgb, std::string* error) override {
    if (next_ >= height_) {
      *error = "damaged PNG image (more rows asked for than it has)";
      return false;
    }
    if (interlaced_) {
      std::memcpy(rgb, whole_.data() + std::size_t{3} * width_ * next_, std::size_t{3} * width_);
    } else if (!ReadRow(rgb)) {
      *error = std::string("damaged PNG image (") + error_.message + ")";
      return false;
    }
    ++next_;
    return true;
  }

 private:
  // Only plain data lives in the frames below, so that libpng's jump back
  // from an error skips no destructor.
  bool ReadHeader(png_uint_32* w, png_uint_32* h) {
    // The jump target is set anew in each method that calls libpng, because a jump into a frame
    // that has already returned is undefined.
    if (setjmp(png_jmpbuf(png_)) != 0) return false;
    png_init_io(png_, file_.get());
    // libpng's own limits on the sides are raised to the largest a PNG can have, so that
    // SizeProblem decides and its message can name the size.
    png_set_user_limits(png_, 0x7fffffff, 0x7fffffff);
    png_read_info(png_, info_);
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(png_, info_, w, h, &depth, &colour, &interlace, nullptr, nullptr);
    // 8-bit RGB whatever the file holds; sRGB output, transparent parts
    // composed onto white paper, as the pictures are printed.
    png_set_expand(png_);
    png_set_scale_16(png_);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png_);
    png_set_alpha_mode(png_, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    // Transparency comes as an alpha channel or as a tRNS chunk, so both are looked for. Composing
    // onto the background also removes the alpha channel, which leaves the three channels the
    // check below expects.
    if ((colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png_, info_, PNG_INFO_tRNS) != 0) {
      png_color_16 white{};
      white.red = white.green = white.blue = white.gray = 255;
      png_set_background(png_, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    }
    interlaced_ = interlace != PNG_INTERLACE_NONE;
    // This has to be requested before png_read_update_info; it lets png_read_image run through the
    // passes by itself.
    if (interlaced_) png_set_interlace_handling(png_);
    png_read_update_info(png_, info_);
    // The row buffers hold three bytes per pixel, 300 for a width of 100. Any other layout is
    // refused here, since libpng would write past their end or leave them partly filled.
    if (png_get_rowbytes(png_, info_) != static_cast<std::size_t>(*w) * 3) {
      std::snprintf(error_.message, sizeof error_.message, "unsupported pixel layout");
      return false;
    }
    return true;
  }
  bool ReadRow(std::uint8_t* rgb) {
    if (setjmp(png_jmpbuf(png_)) != 0) return false;
    png_read_row(png_, rgb, nullptr);
    return true;
  }
  bool ReadWhole(png_bytepp rows) {
    if (setjmp(png_jmpbuf(png_)) != 0) return false;
    png_read_image(png_, rows);
    return true;
  }

  File file_;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  PngError error_;
  bool interlaced_ = false;
  std::vector<std::uint8_t> whole_;
  int next_ = 0;
};

// --- JPEG -----------------------------------------------------------------

struct JpegError {
  // `manager` must stay the first member: libjpeg knows only its address, and JpegErrorExit casts
  // that back to the whole JpegError.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return. The message is formatted first, while info
// still describes the error.
void JpegErrorExit(j_common_ptr info) {
  auto* e = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, e->message);
  std::longjmp(e->jump, 1);
}

// Data that ends before the picture does is damage: libjpeg only warns and
// fills the rest with grey, which would print a grey page as if all was well.
// Other warnings (stray bytes between markers) leave a usable picture.
void JpegMessage(j_common_ptr info, int level) {
  // Level -1 is a warning; levels from 0 up are trace messages and are ignored.
  if (level != -1) return;
  const int code = info->err->msg_code;
  if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) JpegErrorExit(info);
  ++info->err->num_warnings;
}

// The decoder is set up in two steps: Open reads the header, and decompression starts with the
// first NextRow. ShrinkFor has its chance in between. info_ points into error_ and at the open
// file, so the object must not move.
class JpegRows final : public ImageRows {
 public:
  ~JpegRows() override {
    if (created_) jpeg_destroy_decompress(&info_);
  }

  bool Open(const std::string& path, std::string* error) {
    file_.reset(std::fopen(path.c_str(), "rb"));
    if (!file_) {
      *error = std::string("cannot open it (") + std::strerror(errno) + ")";
      return false;
    }
    // ReadHeader sets this only for an unsupported colour space; it stays null when libjpeg itself
    // failed, and then the text is in error_.message.
    const char* why = nullptr;
    if (!ReadHeader(&why)) {
      *error = why != nullptr ? why : "damaged JPEG image (" + std::string(error_.message) + ")";
      return false;
    }
    if (const std::string problem = SizeProblem(info_.image_width, info_.image_height); !problem.empty()) {
      *error = problem;
      return false;
    }
    width_ = static_cast<int>(info_.image_width);
    height_ = static_cast<int>(info_.image_height);
    return true;
  }

  void ShrinkFor(LONG w, LONG h) override {
    // The scale must be chosen before jpeg_start_decompress, so a late call changes nothing.
    if (started_ || w <= 0 || h <= 0) return;
    // libjpeg decodes at n/8 of the size directly; the smallest n that still
    // gives at least the drawn size.
    for (unsigned n = 1; n <= 8; ++n) {
      // Rounded up as libjpeg does. A 4000 × 3000 picture drawn at 1200 × 900 gives 1000 × 750 for
      // n = 2, which is too small, and 1500 × 1125 for n = 3, which is taken. If the drawn size is
      // larger than the picture, no n fits and the full size stays.
      const long long sw = (static_cast<long long>(info_.image_width) * n + 7) / 8;
      const long long sh = (static_cast<long long>(info_.image_height) * n + 7) / 8;
      if (sw >= w && sh >= h) {
        info_.scale_num = n;
        info_.scale_denom = 8;
        width_ = static_cast<int>(sw);
        height_ = static_cast<int>(sh);
        return;
      }
    }
  }

  bool NextRow(std::uint8_t* rgb, std::string* error) override {
    if (!started_ && !Start()) {
      // libjpeg raises this code when its work would exceed max_memory_to_use and it has no
      // temporary storage to move to, so the file is not called damaged.
      if (error_.manager.msg_code == JERR_NO_BACKING_STORE)
        *error = "a progressive JPEG image of " + SizeText(info_.image_width, info_.image_height) +
                 " needs more than the limit of " + std::to_string(kMaxJpegDecoderBytes >> 20) +
                 " MiB to decode";
      else
        *error = "damaged JPEG image (" + std::string(error_.message) + ")";
      return false;
    }
    if (!ReadRow(rgb)) {
      *error = "damaged JPEG image (" + std::string(error_.message) + ")";
      return false;
    }
    return true;
  }

 private:
  // Only plain data lives in the frames below, so that the jump back from
  // an error skips no destructor.
  bool ReadHeader(const char** why) {
    // The error manager has to be in place before jpeg_create_decompress, which can already fail
    // and report through it.
    info_.err = jpeg_std_error(&error_.manager);
    error_.manager.error_exit = JpegErrorExit;
    error_.manager.emit_message = JpegMessage;
    if (setjmp(error_.jump) != 0) return false;
    jpeg_create_decompress(&info_);
    created_ = true;
    // A progressive picture keeps all its coefficients while it decodes:
    // more than this and the decoder refuses it instead of growing.
    info_.mem->max_memory_to_use = kMaxJpegDecoderBytes;
    jpeg_stdio_src(&info_, file_.get());
    jpeg_read_header(&info_, TRUE);
    // libjpeg turns grey and YCbCr into RGB itself. It can bring YCCK only as far as CMYK, so the
    // rest is left to CmykToRgb.
    switch (info_.jpeg_color_space) {
      case JCS_GRAYSCALE:
      case JCS_YCbCr:
      case JCS_RGB:
        info_.out_color_space = JCS_RGB;
        break;
      case JCS_CMYK:
      case JCS_YCCK:
        // CMYK pictures (as saved for press work) are turned into RGB here.
        info_.out_color_space = JCS_CMYK;
        cmyk_ = true;
        break;
      default:
        *why = "a JPEG image in a colour space that is not supported (neither grey, RGB nor CMYK)";
        return false;
    }
    return true;
  }
  bool Start() {
    if (setjmp(error_.jump) != 0) return false;
    // Set before the call that may jump, so a failed start is not tried again.
    started_ = true;
    jpeg_start_decompress(&info_);
    // The caller's row has room for three components per pixel and line_ for the count checked
    // here, so another count must not reach ReadRow.
    if (info_.output_components != (cmyk_ ? 4 : 3)) {
      std::snprintf(error_.message, sizeof error_.message, "unexpected number of colour components");
      return false;
    }
    // From here on the decoder's own output size counts, in place of the one ShrinkFor worked out.
    width_ = static_cast<int>(info_.output_width);
    height_ = static_cast<int>(info_.output_height);
    line_.resize(static_cast<std::size_t>(info_.output_width) * info_.output_components);
    return true;
  }
  bool ReadRow(std::uint8_t* rgb) {
    // Reading past the last row is merely a warning to libjpeg, which JpegMessage would count and
    // let pass, leaving the row unfilled.
    if (info_.output_scanline >= info_.output_height) {
      std::snprintf(error_.message, sizeof error_.message, "more rows asked for than it has");
      return false;
    }
    // RGB rows are decoded straight into the caller's buffer; CMYK needs four bytes per pixel and
    // goes through line_.
    if (!ReadScanline(cmyk_ ? line_.data() : rgb)) return false;
    if (cmyk_) CmykToRgb(line_.data(), rgb);
    return true;
  }
  bool ReadScanline(JSAMPROW row) {
    if (setjmp(error_.jump) != 0) return false;
    jpeg_read_scanlines(&info_, &row, 1);
    return true;
  }
  // Adobe's CMYK JPEGs store the inks inverted (255 = no ink), which is the
  // way libjpeg hands them out; the colour is ink over white paper.
  void CmykToRgb(const std::uint8_t* cmyk, std::uint8_t* rgb) const {
    const bool inverted = info_.saw_Adobe_marker != 0;
    for (int x = 0; x < width_; ++x, cmyk += 4, rgb += 3) {
      int c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
      // After this step 255 means no ink in both cases, so one formula serves for all files.
      if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
      }
      // What the ink lets through is multiplied by what black lets through, and adding 127 rounds
      // to the nearest value: c = 200 and k = 128 give 25727 / 255 = 100.
      rgb[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
      rgb[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
      rgb[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    }
  }

  File file_;
  jpeg_decompress_struct info_{};
  JpegError error_{};
  bool created_ = false;
  bool started_ = false;
  bool cmyk_ = false;
  std::vector<std::uint8_t> line_;
};

}  // namespace

// The decoder is chosen by `kind` alone; a file of the other format fails in that decoder's header
// check. A half-opened reader is destroyed on the way out.
std::unique_ptr<ImageRows> ImageRows::Open(const std::string& path, InputKind kind, std::string* error) {
  if (kind == InputKind::kPng) {
    auto rows = std::make_unique<PngRows>();
    if (!rows->Open(path, error)) return nullptr;
    return rows;
  }
  if (kind == InputKind::kJpeg) {
    auto rows = std::make_unique<JpegRows>();
    if (!rows->Open(path, error)) return nullptr;
    return rows;
  }
  *error = "not a PNG or JPEG image";
  return nullptr;
}

// Shrinking is asked for here, before any row is read. `source` is kept by reference and must
// outlive this object.
ScaledImageRows::ScaledImageRows(ImageRows& source, LONG destWidth, LONG destHeight)
    : source_(source), destWidth_(destWidth), destHeight_(destHeight) {
  source_.ShrinkFor(destWidth, destHeight);
}

// Source row n goes into slot n % 2, so the last two rows read remain. With read_ = 1, a request
// for row 3 reads rows 1 to 3 and leaves row 2 in slot 0 and row 3 in slot 1.
bool ScaledImageRows::ReadUpTo(int row) {
  while (read_ <= row) {
    std::vector<std::uint8_t>& slot = rows_[read_ % 2];
    slot.resize(static_cast<std::size_t>(source_.width()) * 3);
    if (!source_.NextRow(slot.data(), &error_)) return false;
    ++read_;
  }
  return true;
}

bool ScaledImageRows::Row(LONG y, std::uint8_t* out) {
  // A failure is final: the decoder is not called again after it.
  if (!error_.empty()) return false;
  // The same arithmetic as ScaledRow, on the two rows kept. The picture's
  // size is known only once its decoder started (JPEG may shrink it).
  if (read_ == 0 && !ReadUpTo(0)) return false;
  const int width = source_.width(), height = source_.height();
  // With 10 source rows drawn as 4, y = 0 gives 0.75, which mixes rows 0 and 1 with weights 0.25
  // and 0.75. When enlarging, the first and last drawn rows can fall outside the picture, and the
  // clamp keeps them on its edge rows.
  const double sy = std::clamp((y + 0.5) * height / destHeight_ - 0.5, 0.0, height - 1.0);
  const int y0 = static_cast<int>(sy);
  const int y1 = std::min(y0 + 1, height - 1);
  // Rows before read_ - 2 are overwritten: with read_ = 5, rows 3 and 4 are there and y0 = 2 is
  // refused. Asking for the same drawn row twice works.
  if (y0 < read_ - 2) {
    error_ = "rows asked for out of order";
    return false;
  }
  if (!ReadUpTo(y1)) return false;
  const double fy = sy - y0;
  const std::uint8_t* r0 = rows_[y0 % 2].data();
  const std::uint8_t* r1 = rows_[y1 % 2].data();
  for (LONG x = 0; x < destWidth_; ++x) {
    const double sx = std::clamp((x + 0.5) * width / destWidth_ - 0.5, 0.0, width - 1.0);
    const int x0 = static_cast<int>(sx);
    const int x1 = std::min(x0 + 1, width - 1);
    const double fx = sx - x0;
    for (int c = 0; c < 3; ++c) {
      // Blends across within both source rows, then down between them. The weights add up to 1, so
      // the result stays within 0 to 255 and needs no clamp.
      const double top = r0[x0 * 3 + c] * (1 - fx) + r0[x1 * 3 + c] * fx;
      const double bottom = r1[x0 * 3 + c] * (1 - fx) + r1[x1 * 3 + c] * fx;
      out[x * 3 + c] = static_cast<std::uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
    }
  }
  return true;
}

std::shared_ptr<const PictureReading> DrawImageFile(qz::printjob::Job& job, const std::string& path, InputKind kind,
                                                    std::string* error) {
  // The caller sees just the `error` of the base. `rows` refers to *picture and is declared after
  // it, so it is destroyed first.
  struct Reading : PictureReading {
    std::unique_ptr<ImageRows> picture;
    std::unique_ptr<ScaledImageRows> rows;
  };
  auto reading = std::make_shared<Reading>();
  reading->picture = ImageRows::Open(path, kind, error);
  if (!reading->picture) return nullptr;
  // The fit uses the full size from the header and must come before ScaledImageRows is made, whose
  // constructor may shrink width() and height().
  const RECTL dest = FitRect(reading->picture->width(), reading->picture->height(), job.pageSize());
  const LONG width = dest.right - dest.left, height = dest.bottom - dest.top;
  reading->rows = std::make_unique<ScaledImageRows>(*reading->picture, width, height);
  const std::atomic<bool>* cancel = &job.abortFlag();
  // The rows are made while the page is played, band by band.
  job.device().DrawImageRows(width, height, dest, qz::engine::PixelFormat::k24Rgb,
                             [reading, cancel, width](LONG y, std::uint8_t* rgb) {
                               // The callback holds a share of the reading, so decoder and file
                               // stay open until it is released, even if the caller drops the
                               // result.
                               Reading& r = *reading;
                               // After a failure or a cancellation the rest of the page is left white.
                               if (r.error.empty() && !cancel->load(std::memory_order_relaxed) && r.rows->Row(y, rgb))
                                 return;
                               // The first failure is kept, and it stops the decoding for later
                               // rows. On a cancellation the text copied here is empty, so that is
                               // not recorded as damage.
                               if (r.error.empty()) r.error = r.rows->error();
                               std::memset(rgb, 0xFF, static_cast<std::size_t>(width) * 3);
                             });
  return reading;
}

}  // namespace qzprint
