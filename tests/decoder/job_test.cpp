// Whole printer-language files put together by hand: the listing of every
// command, page assembly, and malformed input reported with its offset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qz/decoder/job.h"
#include "test_support.h"

namespace qz::decoder {
namespace {

using testing::Bits;
using testing::JobBuilder;

const std::string kEol2 = std::string(testing::kEol) + std::string(testing::kEol);

bool HasProblem(const JobContents& job, std::size_t offset, const std::string& text) {
  for (const Problem& p : job.problems) {
    if (p.offset == offset && p.message.find(text) != std::string::npos) return true;
  }
  return false;
}

std::string Problems(const JobContents& job) {
  std::string s;
  for (const Problem& p : job.problems) s += FormatProblem(p) + "\n";
  return s;
}

// A whole start-of-document command with every entry present.
JobBuilder StartOfDocument() {
  JobBuilder b;
  b.Esc("VQZ7362").Esc("Z1").Esc("a0").Esc("E007").Esc("F1").Esc("A\xFF").Esc("Q1,AB  ,");
  b.Esc("R0,                ,").Esc("B3").Esc("C1").Esc("D2").Esc("O120").Esc("S0,04992,07016,");
  b.Esc("T0,035,").Esc("b2").Esc("h1,3,0,255,255,255,").Esc("j1");
  b.Esc("H012").Esc("H100").Esc("H221").Esc("H300");
  b.Esc("I2").Esc("J1").Esc("K0").Esc("L1").Esc("i0").Esc("Y1,255,000,000,000,");
  return b;
}

TEST(ReadJob, ListsEveryCommandOfTheStartOfDocumentWithItsFields) {
  JobBuilder b = StartOfDocument();
  ASSERT_EQ(b.bytes.size(), 174u);
  b.FormFeed().End();
  ReadOptions options;
  options.assemble_pages = false;
  const JobContents job = ReadJob(b.bytes, options);
  EXPECT_TRUE(job.ok()) << Problems(job);
  ASSERT_EQ(job.commands.size(), 29u);

  std::size_t at = 0;
  for (const Command& c : job.commands) {
    EXPECT_EQ(c.offset, at) << c.name;
    at += c.length;
  }
  EXPECT_EQ(at, b.bytes.size());

  struct Expect {
    std::size_t index;
    const char* code;
    const char* name;
    const char* field;
    long long value;
    const char* text;
  };
  const Expect expected[] = {
      {0, "ESC V", "Identification", "model", 0, "QZ7362"},
      {1, "ESC Z", "TonerSave", "on", 1, nullptr},
      {3, "ESC E", "Copies", "copies", 7, nullptr},
      {5, "ESC A", "Paper", "paper", 256, nullptr},
      {6, "ESC Q", "PaperChange", "message", 0, "AB  "},
      {6, "ESC Q", "PaperChange", "on", 1, nullptr},
      {8, "ESC B", "Source", "source", 3, nullptr},
      {11, "ESC O", "PrintMode", "dpi", 300, nullptr},
      {11, "ESC O", "PrintMode", "format", 0, "four-colour 4x4"},
      {12, "ESC S", "PageSize", "width", 4992, nullptr},
      {12, "ESC S", "PageSize", "height", 7016, nullptr},
      {13, "ESC T", "Binding", "amount", 35, nullptr},
      {15, "ESC h", "SeparatorSheet", "source", 3, nullptr},
      {15, "ESC h", "SeparatorSheet", "value6", 255, nullptr},
      {16, "ESC j", "Duplex", "on", 1, nullptr},
      {19, "ESC H", "Density", "plane", 2, nullptr},
      {19, "ESC H", "Density", "level", 21, nullptr},
      {22, "ESC J", "ColourJ", "value", 1, nullptr},
      {26, "ESC Y", "ColourLevel", "value2", 255, nullptr},
      {27, "FF", "FormFeed", nullptr, 0, nullptr},
      {28, "ESC G", "EndOfDocument", nullptr, 0, nullptr},
  };
  for (const Expect& e : expected) {
    const Command& c = job.commands[e.index];
    SCOPED_TRACE(FormatCommand(c));
    EXPECT_EQ(c.code, e.code);
    EXPECT_EQ(c.name, e.name);
    if (e.field == nullptr) continue;
    ASSERT_NE(c.Find(e.field), nullptr);
    if (e.text != nullptr) {
      EXPECT_EQ(c.Text(e.field), e.text);
    } else {
      EXPECT_EQ(c.Value(e.field), e.value);
    }
  }
  EXPECT_EQ(job.page_count, 1u);
  EXPECT_TRUE(job.pages.empty());
  EXPECT_NE(FormatCommand(job.commands[6]).find("message=\"AB  \""), std::string::npos);
}

TEST(ReadJob, ImageCommandFieldsAndAnErrorInsideItsCodedData) {
  // The fields of a compressed black image; its data (all zero) is no valid code.
  JobBuilder b;
  b.Start("021", 64, 64);
  const std::size_t at = b.bytes.size();
  b.Esc("P0,1,01200,005120,12,03077,").Data(std::vector<std::uint8_t>(3077, 0)).FormFeed().End();
  const JobContents job = ReadJob(b.bytes);
  const Command& c = job.commands[3];
  EXPECT_EQ(c.name, "Image");
  EXPECT_EQ(c.offset, at);
  EXPECT_EQ(c.length, 28u + 3077u);
  EXPECT_EQ(c.Value("compression"), 0);
  EXPECT_EQ(c.Value("plane"), 1);
  EXPECT_EQ(c.Value("line"), 1200);
  EXPECT_EQ(c.Value("unit_size"), 5120);
  EXPECT_EQ(c.Value("unit_count"), 12);
  EXPECT_EQ(c.Value("length"), 3077);
  EXPECT_EQ(c.Value("blocks"), 640);
  EXPECT_TRUE(HasProblem(job, at + 28, "Modified Huffman data, bit 0")) << Problems(job);
  EXPECT_EQ(job.commands.back().name, "EndOfDocument");
}

// Four colours for a 4 × 4 block, and index rows 0,1,2,3 / 3,2,1,0 / all 0 / all 3.
constexpr Rgb kC0{10, 20, 30}, kC1{200, 100, 50}, kC2{1, 2, 3}, kC3{255, 255, 0};
std::vector<std::uint8_t> FourColourBlock() {
  return {kC0.r, kC0.g, kC0.b, kC1.r, kC1.g, kC1.b, kC2.r, kC2.g, kC2.b, kC3.r, kC3.g, kC3.b,
          0x1B,  0xE4,  0x00,  0xFF};
}

TEST(ReadJob, ColourPageWithTheBlackTextPlaneOverTheColour) {
  // A 32 × 16 page in the four-colour mode with a text plane. The band brings its
  // black text first (pixel (0, 5) and (20, 0)), then its colour: one block row at
  // line 4 whose first block has four colours and whose other 7 blocks are white.
  std::vector<std::uint8_t> text(4 * 8, 0);
  text[0 * 8 + 5] = 0x80;  // block 0, row 5, leftmost pixel
  text[2 * 8 + 0] = 0x08;  // block 2, row 0, pixel 4
  std::vector<std::uint8_t> colour = FourColourBlock();
  colour.resize(8 * 16, 0xFF);

  JobBuilder b;
  b.Start("021", 32, 16).RawImage(true, 0, 32, text).RawImage(false, 4, 128, colour);
  b.PlaneList("1111").FormFeed().FormFeed().End();
  const JobContents job = ReadJob(b.bytes);
  EXPECT_TRUE(job.ok()) << Problems(job);
  ASSERT_EQ(job.pages.size(), 2u);

  const PageImage& page = job.pages[0];
  EXPECT_EQ(page.number, 1u);
  EXPECT_TRUE(page.assembled);
  EXPECT_TRUE(page.colour);
  EXPECT_EQ(page.width, 32);
  EXPECT_EQ(page.height, 16);
  EXPECT_EQ(page.dpi, 300);
  const Rgb white{255, 255, 255}, black{0, 0, 0};
  struct At {
    int x, y;
    Rgb colour;
  };
  const At checks[] = {
      {0, 4, kC0},  {3, 4, kC3},   {1, 5, kC2},   {3, 5, kC0}, {2, 6, kC0},
      {3, 7, kC3},  {0, 5, black}, {20, 0, black}, {4, 4, white}, {0, 3, white},
      {0, 8, white}, {31, 15, white},
  };
  for (const At& a : checks) EXPECT_EQ(page.Pixel(a.x, a.y), a.colour) << a.x << "," << a.y;

  EXPECT_EQ(page.planes_seen, (PlaneUse{true, true, true, true}));
  EXPECT_TRUE(page.has_plane_list);
  EXPECT_EQ(page.planes_listed, (PlaneUse{true, true, true, true}));

  // The second form feed prints a blank page of the same size.
  const PageImage& blank = job.pages[1];
  EXPECT_TRUE(blank.assembled);
  EXPECT_FALSE(blank.has_plane_list);
  EXPECT_EQ(blank.planes_seen, PlaneUse{});
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) ASSERT_EQ(blank.Pixel(x, y), white);
  }
}

TEST(ReadJob, CodedAndRawBlackDataPaintTheSamePage) {
  // One block row of 4 black blocks (32 pixels): block 0, row 0 all black, i.e.
  // 8 black bits then 248 white: white 0, black 8, white make-up 192 + 56.
  std::vector<std::uint8_t> raw(32, 0);
  raw[0] = 0xFF;
  JobBuilder b;
  b.Start("201", 32, 8);
  b.CodedImage(true, 0, 32, 1, Bits("00110101 000101 010111 01011001" + kEol2)).FormFeed();
  b.RawImage(true, 0, 32, raw).FormFeed().End();
  const JobContents job = ReadJob(b.bytes);
  EXPECT_TRUE(job.ok()) << Problems(job);
  ASSERT_EQ(job.pages.size(), 2u);
  const PageImage& coded = job.pages[0];
  EXPECT_FALSE(coded.colour);
  EXPECT_TRUE(coded.rgb.empty());
  EXPECT_EQ(coded.black, job.pages[1].black);
  for (int x = 0; x < 32; ++x) {
    EXPECT_EQ(coded.Black(x, 0), x < 8) << x;
    EXPECT_FALSE(coded.Black(x, 1)) << x;
  }
  EXPECT_EQ(coded.Pixel(0, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(coded.Pixel(8, 0), (Rgb{255, 255, 255}));
}

TEST(ReadJob, ImagesAreClippedToThePage) {
  // A 600 dpi colour page of 16 × 8 pixels; one 8 × 8 block row of 4 black blocks
  // (32 pixels) at line 4: the part outside the page is dropped.
  std::vector<std::uint8_t> row(4 * 28, 0x00);
  JobBuilder b;
  b.Start("140", 16, 8).RawImage(false, 4, row.size(), row).FormFeed().End();
  const JobContents job = ReadJob(b.bytes);
  EXPECT_TRUE(job.ok()) << Problems(job);
  ASSERT_EQ(job.pages.size(), 1u);
  const PageImage& page = job.pages[0];
  EXPECT_EQ(page.dpi, 600);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(page.Pixel(x, y), (y >= 4 ? Rgb{0, 0, 0} : Rgb{255, 255, 255})) << x << "," << y;
    }
  }
}

TEST(ReadJob, ReportsMalformedInputWithItsOffset) {
  struct Case {
    const char* name;
    JobBuilder job;
    std::size_t offset;
    const char* message;
  };
  std::vector<Case> cases;
  auto add = [&](const char* name, auto build) {
    JobBuilder b;
    std::size_t offset = 0;
    const char* message = build(b, offset);
    cases.push_back(Case{name, b, offset, message});
  };
  add("stray bytes", [](JobBuilder& b, std::size_t& at) {
    at = 0;
    b.Raw("abc").Start("120", 32, 8).FormFeed().End();
    return "3 bytes of unknown data";
  });
  add("unknown command", [](JobBuilder& b, std::size_t& at) {
    b.Start("120", 32, 8);
    at = b.bytes.size();
    b.Esc("X12").FormFeed().End();
    return "unknown command ESC X";
  });
  add("not a digit", [](JobBuilder& b, std::size_t& at) {
    at = b.bytes.size() + 3;
    b.Esc("E0x7").End();
    return "copies: byte 3 is not a digit";
  });
  add("missing comma", [](JobBuilder& b, std::size_t& at) {
    at = b.bytes.size() + 9;
    b.Esc("S0,00032;00016,").End();
    return "byte 9 should be \",\"";
  });
  add("unknown print mode", [](JobBuilder& b, std::size_t& at) {
    at = b.bytes.size() + 2;
    b.Esc("O999").End();
    return "unknown print mode";
  });
  add("command cut short", [](JobBuilder& b, std::size_t& at) {
    b.Start("120", 32, 8);
    at = b.bytes.size();
    b.Esc("S0,0");
    return "file ends inside the command";
  });
  add("lone ESC before a command", [](JobBuilder& b, std::size_t& at) {
    b.Start("201", 32, 8);
    at = b.bytes.size();
    b.Esc("").FormFeed().End();
    return "ESC without a command letter";
  });
  add("ESC at the end", [](JobBuilder& b, std::size_t& at) {
    at = b.bytes.size();
    b.Esc("");
    return "file ends after ESC";
  });
  add("image data cut short", [](JobBuilder& b, std::size_t& at) {
    b.Start("201", 32, 8).ImageCommand(false, true, 0, 32, 1, 32);
    at = b.bytes.size();
    b.Data(std::vector<std::uint8_t>(10, 0));
    return "file ends inside the image data (10 bytes of 32)";
  });
  add("raw length is not the units", [](JobBuilder& b, std::size_t& at) {
    b.Start("201", 32, 16);
    at = b.bytes.size() + 22;
    b.ImageCommand(false, true, 0, 32, 2, 32).Data(std::vector<std::uint8_t>(32, 0)).FormFeed().End();
    return "data length 32 is not 2 units of 32 bytes";
  });
  add("unit size of no whole blocks", [](JobBuilder& b, std::size_t& at) {
    b.Start("120", 32, 8);
    at = b.bytes.size() + 12;
    b.RawImage(false, 0, 20, std::vector<std::uint8_t>(20, 0xFF)).FormFeed().End();
    return "unit size 20 is not a whole number of 16-byte blocks";
  });
  add("colour data in a one-bit mode", [](JobBuilder& b, std::size_t& at) {
    b.Start("201", 32, 8);
    at = b.bytes.size() + 4;
    b.RawImage(false, 0, 32, std::vector<std::uint8_t>(32, 0xFF)).FormFeed().End();
    return "colour data in a one-bit print mode";
  });
  add("image before the print mode", [](JobBuilder& b, std::size_t& at) {
    at = 0;
    b.RawImage(true, 0, 32, std::vector<std::uint8_t>(32, 0)).FormFeed().End();
    return "image before the print mode command";
  });
  add("image before the page size", [](JobBuilder& b, std::size_t& at) {
    b.Esc("O201");
    at = b.bytes.size();
    b.RawImage(true, 0, 32, std::vector<std::uint8_t>(32, 0)).FormFeed().End();
    return "image before the page size command";
  });
  add("coded data error points into the data", [](JobBuilder& b, std::size_t& at) {
    b.Start("201", 32, 8);
    const auto coded = Bits("10011" + kEol2);  // 8 white bits of the 256 the unit holds
    at = b.bytes.size() + 28;
    b.CodedImage(true, 0, 32, 1, coded).FormFeed().End();
    return "after 8 of 256 image bits";
  });
  add("images without a form feed", [](JobBuilder& b, std::size_t& at) {
    b.Start("201", 32, 8).RawImage(true, 0, 32, std::vector<std::uint8_t>(32, 0));
    at = b.bytes.size();
    b.End();
    return "end of document inside a page";
  });
  add("no end of document", [](JobBuilder& b, std::size_t& at) {
    b.Start("201", 32, 8).FormFeed();
    at = b.bytes.size();
    return "without the end-of-document command";
  });
  add("page size changed inside a page", [](JobBuilder& b, std::size_t& at) {
    b.Start("201", 32, 8).RawImage(true, 0, 32, std::vector<std::uint8_t>(32, 0));
    at = b.bytes.size();
    b.Esc("S0,00064,00008,").FormFeed().End();
    return "page size changes inside a page";
  });

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JobContents job = ReadJob(c.job.bytes);
    EXPECT_TRUE(HasProblem(job, c.offset, c.message)) << "expected at " << c.offset << ":\n" << Problems(job);
  }
}

TEST(ReadJob, OversizedPagesAreReportedNotAssembled) {
  JobBuilder b;
  b.Start("140", 99999, 99999).RawImage(true, 0, 32, std::vector<std::uint8_t>(32, 0xFF)).FormFeed().End();
  ReadOptions options;
  options.max_page_pixels = 1 << 20;
  const JobContents job = ReadJob(b.bytes, options);
  ASSERT_EQ(job.pages.size(), 1u);
  EXPECT_FALSE(job.pages[0].assembled);
  EXPECT_EQ(job.pages[0].width, 99999);
  EXPECT_TRUE(job.pages[0].black.empty());
  EXPECT_TRUE(job.pages[0].planes_seen.black);
  ASSERT_EQ(job.problems.size(), 1u) << Problems(job);
  EXPECT_NE(job.problems[0].message.find("larger than the decoder's limit"), std::string::npos);
}

TEST(ReadJob, PagesCanBeHandedOverOneByOne) {
  JobBuilder b;
  b.Start("201", 32, 8).FormFeed().FormFeed().FormFeed().End();
  std::vector<std::size_t> seen;
  ReadOptions options;
  options.on_page = [&](PageImage&& page) { seen.push_back(page.number); };
  const JobContents job = ReadJob(b.bytes, options);
  EXPECT_TRUE(job.ok()) << Problems(job);
  EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2, 3}));
  EXPECT_TRUE(job.pages.empty());
  EXPECT_EQ(job.page_count, 3u);
}

// A job with every kind of content, used to check that any cut or damaged copy
// of it is read without reading outside the buffer or losing track of offsets.
std::vector<std::uint8_t> SampleJob() {
  std::vector<std::uint8_t> colour = FourColourBlock();
  colour.resize(8 * 16, 0xFF);
  JobBuilder b = StartOfDocument();
  b.Esc("O021").Esc("S0,00032,00016,");
  b.CodedImage(true, 0, 32, 1, Bits("00110101 000101 010111 01011001" + kEol2));
  b.RawImage(false, 4, 128, colour).PlaneList("1111").Esc("c0,2,1,1,0,0,0,0,").FormFeed();
  b.Esc("W").Data(std::vector<std::uint8_t>(14739, 0x80)).Esc("O201").FormFeed().End();
  return b.bytes;
}

void CheckInvariants(const std::vector<std::uint8_t>& bytes) {
  ReadOptions options;
  options.max_page_pixels = 1 << 16;  // damaged page sizes stay cheap
  const JobContents job = ReadJob(bytes, options);
  std::size_t end = 0;
  for (const Command& c : job.commands) {
    ASSERT_GE(c.offset, end);
    ASSERT_LE(c.offset + c.length, bytes.size());
    end = c.offset + c.length;
  }
  for (const Problem& p : job.problems) ASSERT_LE(p.offset, bytes.size());
  for (const PageImage& page : job.pages) {
    if (!page.assembled) continue;
    ASSERT_EQ(page.black.size(), page.BlackStride() * static_cast<std::size_t>(page.height));
    if (page.colour) {
      ASSERT_EQ(page.rgb.size(), static_cast<std::size_t>(page.width) * static_cast<std::size_t>(page.height) * 3);
    }
  }
}

TEST(ReadJob, CutAndDamagedFilesAreReadSafely) {
  const std::vector<std::uint8_t> job = SampleJob();
  const JobContents whole = ReadJob(job);
  ASSERT_TRUE(whole.ok()) << Problems(whole);
  ASSERT_EQ(whole.pages.size(), 2u);

  // The colour table is long and uniform; cuts and damage matter around the commands.
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < job.size(); ++i) {
    if (i < 600 || i + 40 > job.size()) positions.push_back(i);
  }
  for (const std::size_t n : positions) {
    SCOPED_TRACE("cut at " + std::to_string(n));
    CheckInvariants(std::vector<std::uint8_t>(job.begin(), job.begin() + static_cast<std::ptrdiff_t>(n)));
  }
  for (const std::size_t i : positions) {
    for (const std::uint8_t v : {0x00, 0x0C, 0x1B, 0x39, 0xFF}) {
      SCOPED_TRACE("byte " + std::to_string(i) + " set to " + std::to_string(v));
      std::vector<std::uint8_t> damaged = job;
      damaged[i] = v;
      CheckInvariants(damaged);
    }
  }
}

}  // namespace
}  // namespace qz::decoder
