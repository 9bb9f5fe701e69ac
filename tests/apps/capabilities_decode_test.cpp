// qzprint capabilities and qzprint decode run as a program: the answers of
// the printer interface library loaded from the driver directory, and
// printer-language files read back into PNG pages.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qz/codepage.h"
#include "qz/host/jobs.h"
#include "qz/host/printers.h"
#include "qzprint_runner.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using qz::decoder::testing::JobBuilder;
using qz::testing::Result;

class QzprintTool : public qz::testing::QzprintRun {
 protected:
  std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = home + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
};

// A PNG file read back as 8-bit RGB.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  bool Black(int x, int y) const {
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
    return rgb[at] == 0 && rgb[at + 1] == 0 && rgb[at + 2] == 0;
  }
};

bool ReadPng(const std::string& path, Picture* picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  picture->width = static_cast<int>(image.width);
  picture->height = static_cast<int>(image.height);
  picture->rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, picture->rgb.data(), 0, nullptr) != 0;
}

TEST_F(QzprintTool, CapabilitiesOfTheDefaultAndOfAnInstalledPrinter) {
  Result r = Exec("capabilities");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* expected :
       {"printer: Qz7362", "papers: 17", "  9  A4 210 x 297 mm  210.0 x 297.0 mm", "bins: 4", "  1  Multi-purpos\n",
        "copies: up to 999", "custom size: 90.00 x 148.00 mm to 329.00 x 483.00 mm", "duplex: not answered",
        "size 220 + 1048 bytes, version 0x401, driver 0x400"})
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;

  // An installed printer answers from its own description.
  std::ifstream in(QZ_DRIVER_DIR "/Qz7362.epd");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string from = "Edit::  Copies        1      999";
  ASSERT_NE(text.find(from), std::string::npos);
  text.replace(text.find(from), from.size(), "Edit::  Copies        1      120");
  std::ofstream(home + "/office.epd") << text;
  setenv("QZ_HOME", home.c_str(), 1);
  ASSERT_EQ(qz::spooler::InstallPrinter(u"office", qz::Utf8ToUtf16(home + "/office.epd"), u"file:/dev/null",
                                        qz::Utf8ToUtf16(QZ_DRIVER_DIR)),
            ERROR_SUCCESS);
  r = Exec("capabilities office");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("printer: office"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("copies: up to 120"), std::string::npos) << r.out;

  r = Exec("capabilities nosuch");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("nosuch"), std::string::npos) << r.err;
  EXPECT_EQ(Exec("capabilities a b").status, 2);
}

// Two 32 × 16 pages at 300 dpi in a colour mode, with black text pixels.
std::vector<std::uint8_t> TwoPages() {
  std::vector<std::uint8_t> first(4 * 8, 0), second(4 * 8, 0);
  first[0 * 8 + 5] = 0x80;   // (0, 5)
  first[2 * 8 + 0] = 0x08;   // (20, 0)
  second[3 * 8 + 7] = 0x01;  // (31, 7) of the block row at line 8: (31, 15)
  JobBuilder b;
  b.Start("021", 32, 16).RawImage(true, 0, 32, first).FormFeed();
  b.RawImage(true, 8, 32, second).FormFeed().End();
  return b.bytes;
}

TEST_F(QzprintTool, DecodeWritesOnePngPerPageAndListsTheCommands) {
  const std::string file = Write("job.prn", TwoPages());
  const Result r = Exec("decode '" + file + "' --png '" + home + "/pages' --list");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  for (const char* expected : {"ESC V", "PrintMode", "PageSize", "FormFeed", "EndOfDocument", "2 pages, 2 written, 0 problems"})
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;

  const struct {
    const char* name;
    std::vector<std::pair<int, int>> black;
  } pages[] = {{"page-001.png", {{0, 5}, {20, 0}}}, {"page-002.png", {{31, 15}}}};
  for (const auto& page : pages) {
    Picture picture;
    ASSERT_TRUE(ReadPng(home + "/pages/" + page.name, &picture)) << page.name;
    ASSERT_EQ(picture.width, 32);
    ASSERT_EQ(picture.height, 16);
    int blackCount = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 32; ++x) blackCount += picture.Black(x, y);
    EXPECT_EQ(blackCount, static_cast<int>(page.black.size())) << page.name;
    for (const auto& [x, y] : page.black) EXPECT_TRUE(picture.Black(x, y)) << page.name << " " << x << "," << y;
  }
  EXPECT_FALSE(fs::exists(home + "/pages/page-003.png"));
}

TEST_F(QzprintTool, DecodeReportsDamagedInputWithItsOffsetAndNeverCrashes) {
  const std::vector<std::uint8_t> good = TwoPages();
  std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  std::vector<std::uint8_t> unknown = good;
  unknown.insert(unknown.begin() + 3 * 0 + 0, {0x1B, 'X', '1', '2'});
  std::vector<std::uint8_t> noise(4096);
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* message;
  } cases[] = {
      {"cut.prn", cut, "offset "},
      {"unknown.prn", unknown, "offset 0: unknown command ESC X"},
      {"noise.prn", noise, "offset "},
  };
  for (const auto& c : cases) {
    const std::string file = Write(c.name, c.bytes);
    const Result r = Exec("decode '" + file + "' --png '" + home + "/out' --list");
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find(file + ": " + c.message), std::string::npos) << c.name << "\n" << r.err;
  }
  const Result missing = Exec("decode '" + home + "/absent.prn'");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("absent.prn: no such file"), std::string::npos) << missing.err;
  EXPECT_EQ(Exec("decode").status, 2);
}

}  // namespace
