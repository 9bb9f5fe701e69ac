// The resource compiler's source, the module's wire format, and lookups in a
// built resource module.
#include "qz/resource_format.h"
#include "qz/resources.h"
#include "user_test_util.h"

namespace qz::user::testing {
namespace {

// Takes resource text through parsing, writing and reading back, then loads items from built
// modules the way an application would. The source parser fills a list of resources, the writer
// turns it into one block of bytes, and the reader checks that block and returns entries with
// offset and size, from which a dialog is decoded. Faults are expected at the stage that can see
// them: syntax while parsing, duplicate numbers while writing, damaged bytes while reading.
TEST(ResourceSource, DialogRoundTripsThroughTheWireFormat) {
  res::Source src;
  std::string error;
  // The doubled backslash hands the escape to the resource parser, which has to turn it into the
  // accented letter itself.
  ASSERT_TRUE(res::ParseSource("dialog 7 1 2 100 50 \"T\\u00e9st\" font 9 \"Face\"\n"
                               "  checkbox 10 \"A\" 3 4 50 10 style WS_DISABLED\n"
                               "  control \"msctls_updown32\" 11 \"\" 5 6 7 8 style 0x2 image 505\n"
                               "end\nstring 3 \"x\"  # comment\n",
                               "t.rc", &src, &error))
      << error;
  const std::vector<std::uint8_t> module = res::WriteModule(src.resources, &error);
  std::vector<res::Entry> entries;
  ASSERT_TRUE(res::ParseModule(module.data(), module.size(), &entries, &error)) << error;
  const res::Entry* e = res::FindEntry(entries, res::Type::kDialog, 7);
  ASSERT_NE(e, nullptr);
  res::DialogTemplate d;
  // The offset counts from the start of the module, and the entry's size bounds what the decoder
  // may read.
  ASSERT_TRUE(res::ParseDialog(module.data() + e->offset, e->size, &d, &error)) << error;
  EXPECT_EQ(d.title, u"T\u00e9st");
  EXPECT_EQ(d.face, u"Face");
  EXPECT_EQ(d.pointSize, 9);
  EXPECT_EQ(d.cx, 100);
  ASSERT_EQ(d.controls.size(), 2u);
  EXPECT_EQ(d.controls[0].className, u"Button");
  // The written style is added to what the keyword implies; it does not replace it.
  EXPECT_EQ(d.controls[0].style, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_DISABLED | BS_AUTOCHECKBOX);
  // A generic control gets no WS_TABSTOP of its own, unlike the checkbox above.
  EXPECT_EQ(d.controls[1].style, WS_CHILD | WS_VISIBLE | 0x2u);
  EXPECT_EQ(d.controls[1].image, 505u);
  EXPECT_EQ(res::FindEntry(entries, res::Type::kDialog, 8), nullptr);
  EXPECT_NE(res::FindEntry(entries, res::Type::kString, 3), nullptr);
}

TEST(ResourceSource, ErrorsNameTheFileAndLine) {
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"dialog 5 0 0 10 10 \"x\"\n  pushbutton 1 \"OK\" 0 0 10 10\n", "t.rc:1: dialog without 'end'"},
      {"string 1 \"open\n", "t.rc:1: text without its closing quote"},
      {"string 70000 \"x\"\n", "t.rc:1: number between 0 and 65535 expected, found '70000'"},
      {"\n\ndialog 1 0 0 1 1 \"x\"\n bogus 1 \"\" 0 0 1 1\nend\n", "t.rc:4: unknown control kind 'bogus'"},
      {"dialog 1 0 0 1 1 \"x\"\n edit 1 \"\" 0 0 1 1 style ES_NOPE\nend\n", "t.rc:2: unknown style 'ES_NOPE'"},
      {"dialog 1 0 0 -1 1 \"x\"\nend\n", "t.rc:1: number between 0 and 32767 expected, found '-1'"},
      {"icon 4\n", "t.rc:1: icon NUMBER \"file.png\""},
  };
  for (const Case& c : cases) {
    res::Source src;
    std::string error;
    EXPECT_FALSE(res::ParseSource(c.text, "t.rc", &src, &error)) << c.text;
    EXPECT_EQ(error, c.reason) << c.text;
  }
  // The parser accepts a repeated number; the writer refuses it and returns no bytes.
  res::Source twice;
  std::string error;
  ASSERT_TRUE(res::ParseSource("string 1 \"a\"\nstring 1 \"b\"\n", "t.rc", &twice, &error));
  EXPECT_TRUE(res::WriteModule(twice.resources, &error).empty());
  EXPECT_EQ(error, "resource number 1 given twice");
}

TEST(ResourceModule, DamagedModulesAreRefused) {
  res::Source src;
  std::string error;
  ASSERT_TRUE(res::ParseSource("string 1 \"a\"\nstring 2 \"b\"\n", "t.rc", &src, &error));
  const std::vector<std::uint8_t> good = res::WriteModule(src.resources, &error);
  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t value;
  };
  // The positions follow the layout: a 16-byte header, then entries of 16 bytes. 16 + 12 lies in
  // the first entry, and 16 + 16 + 4 is the number of the second; setting it from 2 to 0 puts it
  // below the first entry's 1.
  const Case cases[] = {
      {"magic", 0, 'X'},
      {"version", 4, 9},
      {"count larger than the module", 6, 200},
      {"total size", 12, 1},
      {"unknown type", 16, 9},
      {"entry past the end", 16 + 12, 0xFF},
      {"entries out of order", 16 + 16 + 4, 0},
  };
  for (const Case& c : cases) {
    // Each case starts from an intact copy, so just one byte is wrong at a time.
    std::vector<std::uint8_t> bad = good;
    bad[c.at] = c.value;
    std::vector<res::Entry> entries;
    EXPECT_FALSE(res::ParseModule(bad.data(), bad.size(), &entries, &error)) << c.what;
  }
  std::vector<res::Entry> entries;
  // Ten bytes are not even a whole header.
  EXPECT_FALSE(res::ParseModule(good.data(), 10, &entries, &error));
  // A dialog whose texts run past its end.
  res::DialogTemplate d;
  d.title = u"abc";
  std::vector<std::uint8_t> bytes = res::WriteDialog(d);
  EXPECT_TRUE(res::ParseDialog(bytes.data(), bytes.size(), &d, &error)) << error;
  // One byte less cuts into the last text, which must be refused instead of read past the end.
  EXPECT_FALSE(res::ParseDialog(bytes.data(), bytes.size() - 1, &d, &error));
}

TEST(ResourceModule, LookupsByNumber) {
  HINSTANCE module = TestModule();
  ASSERT_NE(module, nullptr);
  char16_t buf[64];
  EXPECT_EQ(LoadStringW(module, 1, buf, 64), 5);
  EXPECT_EQ(std::u16string(buf), u"Hello");
  // The length leaves out the terminator: 4 letters, a space and 8 characters with the quotes make
  // 13.
  EXPECT_EQ(LoadStringW(module, 3, buf, 64), 13);
  EXPECT_EQ(std::u16string(buf), u"Caf\u00e9 \"quoted\"");
  // Three places hold two characters and the terminator.
  EXPECT_EQ(LoadStringW(module, 1, buf, 3), 2);  // cut to the buffer
  EXPECT_EQ(std::u16string(buf), u"He");
  EXPECT_EQ(LoadStringW(module, 999, buf, 64), 0);  // missing: 0 and an empty text
  EXPECT_EQ(buf[0], 0);

  HBITMAP bitmap = LoadBitmapW(module, MAKEINTRESOURCEW(720));
  ASSERT_NE(bitmap, nullptr);
  BITMAP bm{};
  ASSERT_NE(GetObjectW(bitmap, sizeof bm, &bm), 0);
  EXPECT_EQ(bm.bmWidth, 24);
  EXPECT_EQ(bm.bmHeight, 12);
  HDC dc = CreateCompatibleDC(nullptr);
  SelectObject(dc, bitmap);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
  // The 24-pixel picture is blue in its left half and white in its right, so columns 5 and 18 test
  // one each.
  EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(dc, 18, 5), RGB(255, 255, 255));
  DeleteDC(dc);
  DeleteObject(bitmap);
  EXPECT_EQ(LoadBitmapW(module, MAKEINTRESOURCEW(721)), nullptr);

  HICON icon = LoadIconW(module, MAKEINTRESOURCEW(505));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(LoadIconW(module, MAKEINTRESOURCEW(505)), icon);  // shared
  int w = 0, h = 0;
  const std::uint8_t* px = nullptr;
  ASSERT_TRUE(IconPixels(icon, &w, &h, &px));
  EXPECT_EQ(w, 16);
  EXPECT_EQ(px[3], 0);                          // a transparent corner
  // Four bytes per pixel, 16 pixels per row: this is pixel (8, 8). Byte 2 is red and byte 3 is
  // opacity, as in the corner check above.
  EXPECT_EQ(px[(8 * 16 + 8) * 4 + 2], 220);     // red in the middle
  EXPECT_EQ(LoadIconW(module, MAKEINTRESOURCEW(506)), nullptr);

  res::DialogTemplate d;
  EXPECT_TRUE(LoadDialogTemplate(module, MAKEINTRESOURCEW(100), &d));
  EXPECT_EQ(d.controls.size(), 30u);
  EXPECT_FALSE(LoadDialogTemplate(module, MAKEINTRESOURCEW(101), &d));
  // A missing template gives null for a modeless dialog but -1 for a modal one, where 0 can be an
  // ordinary result.
  EXPECT_EQ(CreateDialogParamW(module, MAKEINTRESOURCEW(101), nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(DialogBoxParamW(module, MAKEINTRESOURCEW(101), nullptr, nullptr, 0), -1);
  // A module without resources.
  EXPECT_EQ(LoadStringW(nullptr, 1, buf, 64), 0);
}

TEST(ResourceModule, TheDriversModuleIsBuiltBesideTheDriver) {
  // Loads the built module by its full path, then checks both its raw bytes and one string lookup.
  HINSTANCE module = LoadLibraryW(qz::Utf8ToUtf16(std::string(QZ_DRIVER_DIR) + "/Qz7362rs.so").c_str());
  ASSERT_NE(module, nullptr);
  ModuleData data;
  ASSERT_TRUE(GetModuleData(module, &data));
  std::vector<res::Entry> entries;
  std::string error;
  EXPECT_TRUE(res::ParseModule(data.data, data.size, &entries, &error)) << error;
  char16_t buf[64];
  EXPECT_GT(LoadStringW(module, 106, buf, 64), 0);
  FreeLibrary(module);
}

}  // namespace
}  // namespace qz::user::testing
