#include <gtest/gtest.h>

#include "qz/codepage.h"

TEST(Codepage, Windows1252MapsItsHighBytes) {
  EXPECT_EQ(qz::Cp1252ToUtf16(0x80), u'\u20AC');
  EXPECT_EQ(qz::Cp1252ToUtf16(0x81), u'\u0081');
  EXPECT_EQ(qz::Cp1252ToUtf16(0xE9), u'\u00E9');
  EXPECT_EQ(qz::Utf16ToCp1252(u'\u2122'), 0x99);
  EXPECT_EQ(qz::Utf16ToCp1252(u'\u4E00'), -1);
  EXPECT_EQ(qz::Utf16ToAnsi(u"a\u4E00b"), "a?b");
}

TEST(Codepage, Utf8RoundTripAndBadSequences) {
  const std::string text = "caf\xC3\xA9 \xF0\x9F\x96\xA8";
  EXPECT_EQ(qz::Utf16ToUtf8(qz::Utf8ToUtf16(text)), text);
  EXPECT_EQ(qz::Utf8ToUtf16("\xC3"), u"\uFFFD");
  EXPECT_EQ(qz::Utf8ToUtf16("\xC0\xAF"), u"\uFFFD");  // overlong
}

TEST(Codepage, CopyText16CutsAndTerminates) {
  char16_t field[4] = {1, 1, 1, 1};
  qz::CopyText16(field, 4, u"abcdef");
  EXPECT_EQ(field[2], u'c');
  EXPECT_EQ(field[3], 0);
  EXPECT_EQ(qz::Text16Length(field, 4), 3u);
}
