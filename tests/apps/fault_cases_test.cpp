// Hostile and mistaken inputs to qzprint print, run through the real
// program: each case must end with its clear message and exit status. The
// work of every case is bounded by the program's own limits, so a case that
// is no longer bounded hangs and fails by the test's timeout; speed and
// memory are measured by the benchmark script in bench/apps/.
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "minimal_pdf.h"
#include "qzprint_runner.h"

namespace {

using qz::testing::MinimalPdf;
using qz::testing::PdfStream;

std::string PdfOfContent(const std::string& content, const std::string& resources = "",
                         const std::vector<std::string>& more = {}) {
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << " + resources + " >> >>",
      PdfStream(content)};
  objects.insert(objects.end(), more.begin(), more.end());
  return MinimalPdf(objects);
}

std::string Deflate(const std::string& bytes) {
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 1);
  out.resize(size);
  return out;
}

// An RGB image XObject of `width` × `height` whose data (deflated) is `data`.
std::string ImageObject(long width, long height, const std::string& data) {
  const std::string packed = Deflate(data);
  return "<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
         std::to_string(height) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length " +
         std::to_string(packed.size()) + " >>\nstream\n" + packed + "\nendstream";
}

// A JPEG of noise (so that it does not compress to nothing), `components` 3
// (RGB) or 4 (CMYK, with the Adobe marker libjpeg writes for it).
std::string Jpeg(int width, int height, int components) {
  jpeg_compress_struct info{};
  jpeg_error_mgr err{};
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * components);
  unsigned seed = 1;
  while (info.next_scanline < info.image_height) {
    for (auto& b : row) b = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 24);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

// The picture's size in its frame header changed to `width` × `height`.
std::string WithDeclaredSize(std::string jpeg, int width, int height) {
  const std::size_t sof = jpeg.find("\xFF\xC0");
  if (sof == std::string::npos) return jpeg;
  jpeg[sof + 5] = static_cast<char>(height >> 8);
  jpeg[sof + 6] = static_cast<char>(height & 0xFF);
  jpeg[sof + 7] = static_cast<char>(width >> 8);
  jpeg[sof + 8] = static_cast<char>(width & 0xFF);
  return jpeg;
}

struct FaultCase {
  const char* name;
  const char* file;                  // the input's file name
  std::string (*make)();             // its bytes
  const char* options;               // more arguments of qzprint print
  int status;                        // the exit status
  std::vector<const char*> messages;  // texts standard error must hold
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

std::string DashPdf() {
  return PdfOfContent("[0.0001] 0 d 1 w 50 50 m 545 792 l 545 50 l 50 792 l h S\n");
}
std::string HugeImagePdf() {
  return PdfOfContent("q 500 0 0 700 40 60 cm /Im Do Q\n", "/XObject << /Im 5 0 R >>",
                      {ImageObject(100000, 100000, std::string(3000, '\x80'))});
}
std::string FortyDrawingsPdf() {
  std::string content;
  for (int i = 0; i < 40; ++i)
    content += "q 500 0 0 700 " + std::to_string(40 + i) + " " + std::to_string(60 + i) + " cm /Im Do Q\n";
  std::string pixels(std::size_t{1200} * 1200 * 3, '\0');
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<char>(i * 7);
  return PdfOfContent(content, "/XObject << /Im 5 0 R >>", {ImageObject(1200, 1200, pixels)});
}
std::string ManyLargeImagesPdf() {
  // Nine different pictures, each over the whole page: at 600 dpi each takes
  // 36 MB even at the size it is drawn at.
  std::string content, names;
  std::vector<std::string> images;
  for (int i = 0; i < 9; ++i) {
    content += "q 595 0 0 842 0 0 cm /Im" + std::to_string(i) + " Do Q\n";
    names += "/Im" + std::to_string(i) + " " + std::to_string(5 + i) + " 0 R ";
    images.push_back(ImageObject(3000, 4000, std::string(std::size_t{3000} * 4000 * 3, static_cast<char>(20 * i))));
  }
  return PdfOfContent(content, "/XObject << " + names + ">>", images);
}
std::string TruncatedJpeg() {
  const std::string whole = Jpeg(300, 200, 3);
  return whole.substr(0, whole.size() / 2);
}
std::string DeclaredHugeJpeg() {
  // About 10 KB of data for a picture that declares 11000 × 11000 pixels.
  return WithDeclaredSize(Jpeg(64, 48, 3), 11000, 11000);
}
std::string CmykJpeg() { return Jpeg(120, 80, 4); }
std::string Text() { return "hello\n"; }

const FaultCase kCases[] = {
    {"DashPatternOfAHairIsDrawnSolid", "dash.pdf", DashPdf, "", 0, {"1 page"}},
    {"ImageOfTenGigapixelsIsRefusedWithItsSize", "huge.pdf", HugeImagePdf, "", 1,
     {"huge.pdf: page 1: image of 100000 × 100000 pixels exceeds the limit of 268435456 pixels"}},
    {"OneImageDrawnFortyTimesPrints", "forty.pdf", FortyDrawingsPdf, "", 0, {"1 page"}},
    {"ImagesOfAPageBeyondItsMemoryLimitAreRefused", "many.pdf", ManyLargeImagesPdf, "--set Resolution=-4", 1,
     {"many.pdf: page 1: its images need more than the limit of 256 MiB per page"}},
    {"TruncatedJpegIsDamage", "cut.jpg", TruncatedJpeg, "", 1,
     {"cut.jpg: page 1: damaged JPEG image (Premature end of JPEG file)"}},
    {"JpegDeclaringMoreThanItsDataIsDamage", "big.jpg", DeclaredHugeJpeg, "", 1,
     {"big.jpg: page 1: damaged JPEG image ("}},
    {"CmykJpegPrints", "cmyk.jpg", CmykJpeg, "", 0, {"1 page"}},
    {"ResolutionTypo", "a.txt", Text, "--set Resolution=4", 1,
     {"Resolution=4: allowed -1 (300 dpi fine, monochrome only), -2 (300 dpi draft), -3 (300 dpi fine), -4 (600 dpi)"}},
    {"ResolutionOutOfList", "a.txt", Text, "--set Resolution=5", 1, {"Resolution=5: allowed -1 ("}},
    {"LayoutOutOfList", "a.txt", Text, "--set Layout=100", 1, {"Layout=100: allowed 1 (1 page per sheet), 2 ("}},
    {"ColorModeOutOfSet", "a.txt", Text, "--set ColorMode=255", 1, {"ColorMode=255: allowed 0 (no correction)"}},
    {"PaperMediaOutOfList", "a.txt", Text, "--set PaperMedia=0", 1, {"PaperMedia=0: allowed 1 (Plain paper)"}},
    {"BindingOutOfRange", "a.txt", Text, "--set BindingValue=100", 1,
     {"BindingValue=100: allowed -30 to 30 (the Binding range of the printer description)"}},
    {"WatermarkValuesOutOfRange", "a.txt", Text,
     "--set Watermark.Density=100 --set Watermark.FontSize=0 --set Watermark.Angle=720", 1,
     {"Watermark.Density=100: allowed 0 to 15", "Watermark.FontSize=0: allowed 8 to 99",
      "Watermark.Angle=720: allowed 0 to 90"}},
    {"PrintPaperOutOfList", "a.txt", Text, "--set PrintPaper=1234", 1, {"PrintPaper=1234: allowed "}},
    {"CopiesOutOfRange", "a.txt", Text, "--set Copies=0", 1, {"Copies=0: allowed 1 to 999"}},
    {"OfferedValuesPrint", "a.txt", Text,
     "--set Resolution=-4 --set Layout=4 --set PaperMedia=2 --set BindingValue=-30 --set Watermark.Angle=90", 0,
     {"1 page"}},
};

class FaultCases : public qz::testing::QzprintRun, public ::testing::WithParamInterface<FaultCase> {};
class FaultCasesSignal : public qz::testing::QzprintRun {};

TEST_P(FaultCases, EndWithTheirMessage) {
  const FaultCase& c = GetParam();
  const std::string input = home + "/" + c.file;
  {
    std::ofstream out(input, std::ios::binary);
    out << c.make();
  }
  const std::string output = home + "/out.prn";
  const qz::testing::Result r = Exec("print " + std::string(c.options) + " '" + input + "' -o '" + output + "'");
  EXPECT_EQ(r.status, c.status) << r.err;
  for (const char* m : c.messages) EXPECT_NE(r.err.find(m), std::string::npos) << "want: " << m << "\ngot: " << r.err;
  // A failed job leaves no output at all.
  EXPECT_EQ(std::filesystem::exists(output), c.status == 0) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Print, FaultCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// A PNG of a gradient, written row by row.
bool WritePng(const std::string& path, unsigned width, unsigned height) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      row[x * 3] = static_cast<unsigned char>(x);
      row[x * 3 + 1] = static_cast<unsigned char>(y);
      row[x * 3 + 2] = static_cast<unsigned char>(x ^ y);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

// SIGTERM in the middle of a job of large pictures at 600 dpi: the job ends
// as cancelled, within its current page, and leaves no output. The signal is
// sent once the job has written to its output; its six pages take far
// longer than the moment that takes.
TEST_F(FaultCasesSignal, TerminationInTheMiddleOfAPageCancelsTheJob) {
  const std::string picture = home + "/big.png";
  ASSERT_TRUE(WritePng(picture, 4000, 4000));
  const std::string output = home + "/out.prn";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("QZ_HOME", home.c_str(), 1);
    ::setenv("QZ_DRIVER_DIR", QZ_DRIVER_DIR, 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::execl(QZPRINT, "qzprint", "print", "--set", "Resolution=-4", picture.c_str(), picture.c_str(), picture.c_str(),
            picture.c_str(), picture.c_str(), picture.c_str(), "-o", output.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // The output under its temporary name; the job is printing once bytes
  // have reached it.
  auto partial = [&](bool written) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(home))
      if (entry.path().filename().string().rfind("out.prn.part", 0) == 0 &&
          (!written || std::filesystem::file_size(entry.path(), ec) > 0))
        return true;
    return false;
  };
  int status = 0;
  bool ended = false;
  while (!partial(true) && !(ended = ::waitpid(child, &status, WNOHANG) == child)) ::usleep(1000);
  ASSERT_FALSE(ended) << "the job ended before it was seen running";
  ::kill(child, SIGTERM);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_FALSE(std::filesystem::exists(output));
  EXPECT_FALSE(partial(false)) << "a partial output was left";
}

}  // namespace
