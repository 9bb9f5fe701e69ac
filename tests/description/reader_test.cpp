// The description file reader over file images held in memory: the number
// rule, #define lines, comments, quoting, line ends, over-long tokens, section
// bodies, and the record fields each section fills.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "epd_test_util.h"
#include "qz/epd_reader.h"

namespace {

using qztest::Lines;
using qztest::Parse;
using qztest::Utf8;

TEST(EpdNumbers, ConvertValueFollowsTheNumberRule) {
  struct Case {
    const char* token;
    LONG value;
  };
  const Case cases[] = {{"1", 1},        {"-1", -1},  {"1-", -1},   {"1,0", 10}, {"1,000", 1000},
                        {"0x10", 10},    {"+", 0},    {"-", 0},     {"-5+", 5},  {"+7-", -7},
                        {"", 0},         {"abc", 0},  {"2147483647", 2147483647}};
  for (const Case& c : cases) EXPECT_EQ(qz::ConvertValue(c.token), c.value) << c.token;
  // A number far too long for 32 bits wraps instead of overflowing.
  EXPECT_NO_FATAL_FAILURE(qz::ConvertValue(std::string(63, '9').c_str()));
}

TEST(EpdDefaults, ValuesOfACopiesLine) {
  struct Case {
    const char* line;
    SHORT copies;
  };
  const Case cases[] = {{"Copies 1 // one copy", 1}, {"Copies -1", -1},      {"Copies 1-", -1},
                        {"Copies 1,0", 10},          {"Copies\t\t12", 12},   {"Copies UNDEFINED", -1},
                        {"    Copies 3 4 5", 3},     {"Copies \"4 2\"", 42}, {"Copies", -1}};
  for (const Case& c : cases) {
    auto epd = Parse(Lines({"Default:", c.line, "Fine 1", "End:"}));
    ASSERT_TRUE(epd) << c.line;
    EXPECT_EQ(epd->Defaults.Copies, c.copies) << c.line;
    EXPECT_EQ(epd->Defaults.Fine, 1) << c.line << ": the next line must be read as its own entry";
  }
}

TEST(EpdDefines, ApplyToTheTextAfterThemAndTheFirstDefinitionWins) {
  auto epd = Parse(Lines({"Logical:", "List:: PaperSize \"A4 paper\" A4", "End:",  //
                          "#define A4 9", "#define A4 77", "#define NEG -3",      //
                          "Logical:", "List:: PaperSize \"A4 paper\" A4", "List:: PaperSize Neg NEG", "End:"}));
  ASSERT_TRUE(epd);
  std::vector<std::pair<std::string, LONG>> items;
  for (const qz::ListItem* i = epd->PaperSize; i != nullptr; i = i->Next) items.emplace_back(Utf8(i->Name), i->Value);
  const std::vector<std::pair<std::string, LONG>> expected = {{"A4 paper", -1}, {"A4 paper", 9}, {"Neg", -3}};
  EXPECT_EQ(items, expected);
}

TEST(EpdDefines, OtherHashLinesAreIgnoredAndTheNextLineIsRead) {
  auto epd = Parse(Lines({"#pragma once", "#defined X 1", "#define", "Default:", "Copies 4", "End:"}));
  ASSERT_TRUE(epd);
  EXPECT_EQ(epd->Defaults.Copies, 4);
}

TEST(EpdScan, CommentsBlankLinesAndLabels) {
  struct Case {
    std::string text;
    std::vector<LONG> labels;
  };
  const Case cases[] = {
      {Lines({"// only a comment", "", "   ", "/* block", " comment */"}), {}},
      {Lines({"Module: and more words", "End:"}), {1}},
      {Lines({"/*/ still a comment */Module:", "End:"}), {1}},
      {Lines({"free text Physical:", "Default:", "End:", "Logical:", "End:"}), {3, 2}},
      {Lines({"/*/ Module:", "*/", "Physical:"}), {4}},
      {"Default:", {3}},  // no line end at all
      {"Default:\n", {}},  // a bare LF is an ordinary character
  };
  for (const Case& c : cases) {
    auto* info = qz::CreateEpdFileInfoFromImage(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size());
    ASSERT_NE(info, nullptr);
    std::vector<LONG> labels;
    for (LONG l = qz::AnalyzeFile(info); l != 0; l = qz::AnalyzeFile(info)) labels.push_back(l);
    EXPECT_EQ(labels, c.labels) << c.text;
    qz::DestoryEpdFileInfo(info);
  }
}

TEST(EpdTokens, QuotingLineEndsAndLongTokens) {
  const std::string longName(100, 'n');
  auto epd = Parse(Lines({"Module:", "DeviceName " + longName, "GrafixDriver " + longName, "HelpModule \"my help.hlp\"",
                          "\tRenderingModule ignored.so", "End:", "Logical:",
                          "List:: PaperSize \"unclosed name", "List:: PaperSize \"B5\" 13",
                          "List:: PaperSize \"" + std::string(80, 'x') + "\" 1", "End:", "Default:",
                          "Copies 5\nFine 1", "End:"}));
  ASSERT_TRUE(epd);
  EXPECT_EQ(Utf8(epd->DeviceName), std::string(31, 'n'));
  EXPECT_EQ(Utf8(epd->Module[qz::EpdGrafixDriver - 2]), std::string(63, 'n'));
  EXPECT_EQ(Utf8(epd->Module[qz::EpdHelpModule - 2]), "my help.hlp");
  EXPECT_EQ(Utf8(epd->Module[qz::EpdRenderingModule - 2]), "") << "a tab at the start of a line is an empty token";
  ASSERT_EQ(qz::CountListItems(epd->PaperSize), 3u);
  EXPECT_EQ(Utf8(epd->PaperSize->Name), "unclosed name");
  EXPECT_EQ(Utf8(epd->PaperSize->Next->Name), "B5");
  EXPECT_EQ(epd->PaperSize->Next->Value, 13);
  EXPECT_EQ(Utf8(epd->PaperSize->Next->Next->Name), std::string(63, 'x'));
  // "Copies 5\nFine 1" is one line: the value token is "5\nFine", read as 5.
  EXPECT_EQ(epd->Defaults.Copies, 5);
  EXPECT_EQ(epd->Defaults.Fine, 0);
}

TEST(EpdLogical, ListsRangesAndMalformedLines) {
  auto epd = Parse(Lines({"Logical:", "List:: PaperSize A4 9", "List:: PaperSize A3 8", "Edit:: Copies 1 99",
                          "Edit:: Copies 1 999", "List:: Copies 5 6", "Edit:: PaperSize 3 4",
                          "no marker on this line", "List:: NoSuchKeyword x 1", "Odd:: PaperSize x 3",
                          "List:: Layout \"1 page\" 1", "Edit:: Angle 0", "End:: and more",
                          "List:: StampColor Red 2", "End:", "List:: PaperSize late 70"}));
  ASSERT_TRUE(epd);
  ASSERT_EQ(qz::CountListItems(epd->PaperSize), 2u);
  EXPECT_EQ(epd->PaperSize->Value, 9);
  EXPECT_EQ(epd->PaperSize->Next->Value, 8);
  EXPECT_EQ(epd->Copies.Min, 1);
  EXPECT_EQ(epd->Copies.Max, 999);
  EXPECT_EQ(epd->Angle.Min, 0);
  EXPECT_EQ(epd->Angle.Max, -1) << "a missing maximum reads as an undefined name";
  EXPECT_EQ(qz::CountListItems(epd->Layout), 1u);
  EXPECT_EQ(qz::CountListItems(epd->StampColor), 0u) << "a line beginning with End: ends the section";
}

TEST(EpdDefaults, NumbersKeepTheFieldWidthAndTextsAreCut) {
  auto epd = Parse(Lines({"Default:", "PaperChange 65535", "ColorMode 300", "Orientation 65538", "BindingValue -70000",
                          "PaperChangeMessage \"ABCDEFGH\"", "UserInfomationMessage \"short text\"",
                          "NoSuchDefault 5", "Stamp 1", "End:"}));
  ASSERT_TRUE(epd);
  EXPECT_EQ(epd->Defaults.PaperChange, -1);
  EXPECT_EQ(epd->Defaults.ColorMode, 44);
  EXPECT_EQ(epd->Defaults.Orientation, 2);
  EXPECT_EQ(epd->Defaults.BindingValue, -70000);
  EXPECT_EQ(Utf8(epd->Defaults.PaperChangeMessage), "ABCDE");
  EXPECT_EQ(Utf8(epd->Defaults.UserInfomationMessage), "short text");
  EXPECT_EQ(epd->Defaults.Stamp, 1);
}

TEST(EpdPhysical, EntriesInFileOrderAndLookupByCode) {
  auto epd = Parse(Lines({"#define A4 9", "Physical:", "PaperSize A4 2100 2970 2362 3401 1700 2362 1181 1700",
                          "PaperSize 9 1 2 3 4 5 6 7 8", "Width 9 1 2", "PaperSize 8 2970 4200",
                          "PaperSize 13 1820 2570 1 2 3 4 5 6 trailing words", "End:"}));
  ASSERT_TRUE(epd);
  const qz::PhysicalPaper* a4 = qz::GetPaperInfo(epd.get(), 9);
  ASSERT_NE(a4, nullptr);
  EXPECT_EQ(a4->Length, 2970) << "the first of two entries with one code";
  EXPECT_EQ(a4->PrintableLength4, 1700);
  EXPECT_EQ(qz::GetPaperInfo(epd.get(), 0x10009), a4) << "codes compare as 16-bit values";
  const qz::PhysicalPaper* a3 = qz::GetPaperInfo(epd.get(), 8);
  ASSERT_NE(a3, nullptr);
  EXPECT_EQ(a3->PrintableWidth1, -1) << "values missing from the line";
  ASSERT_NE(qz::GetPaperInfo(epd.get(), 13), nullptr);
  EXPECT_EQ(qz::GetPaperInfo(epd.get(), 13)->PrintableLength4, 6);
  EXPECT_EQ(qz::GetPaperInfo(epd.get(), 12), nullptr);
  EXPECT_EQ(qz::GetPaperInfo(nullptr, 9), nullptr);
}

TEST(EpdSections, FlagsChooseSectionsAndSectionsMayRepeatOrStayOpen) {
  const std::string text = Lines({"Module:", "RenderingModule Qz7370ra.so", "End:", "Logical:", "List:: Layout one 1",
                                  "End:", "Default:", "Copies 2", "End:", "Default:", "Fine 1", "End:", "Physical:",
                                  "PaperSize 9 1 2 3 4 5 6 7 8"});  // no End: before the end of the file
  auto all = Parse(text);
  ASSERT_TRUE(all);
  EXPECT_EQ(Utf8(all->Module[qz::EpdRenderingModule - 2]), "Qz7370ra.so");
  EXPECT_EQ(Utf8(all->Module[qz::EpdGrafixDriver - 2]), "");
  EXPECT_EQ(all->Defaults.Copies, 2);
  EXPECT_EQ(all->Defaults.Fine, 1);
  EXPECT_NE(qz::GetPaperInfo(all.get(), 9), nullptr);

  auto modulesOnly = Parse(text, qz::EPD_MODULE);
  ASSERT_TRUE(modulesOnly);
  EXPECT_EQ(Utf8(modulesOnly->Module[qz::EpdRenderingModule - 2]), "Qz7370ra.so");
  EXPECT_EQ(modulesOnly->Layout, nullptr);
  EXPECT_EQ(modulesOnly->Defaults.Copies, 0);
  EXPECT_EQ(modulesOnly->Physical, nullptr);
}

TEST(EpdImage, EveryPrefixOfADescriptionParsesWithinItsBuffer) {
  // Each cut ends the image at an awkward place (after a CR, a '/', a '*', a
  // quote, inside a token); the reader's look-ahead must see nothing there.
  const std::string text = Lines({"#define A4 9", "/* c */ Module:", "HelpModule \"a b\" // x", "End:", "Logical:",
                                  "List:: PaperSize \"A4\" A4", "Edit:: Copies 1 9", "End:", "Default:", "Copies 3",
                                  "End:", "Physical:", "PaperSize 9 1 2 3 4 5 6 7 8", "End: //*"});
  for (std::size_t n = 0; n <= text.size(); ++n) {
    std::vector<std::uint8_t> exact(text.begin(), text.begin() + static_cast<long>(n));
    qz::EpdInfo* epd = qz::FillEpdInfoFromImage(exact.data(), exact.size(), qz::EPD_ALL);
    ASSERT_NE(epd, nullptr) << n;
    qz::DestroyEpdInfo(epd);
  }
}

TEST(EpdKeywordTables, SizesAndLookup) {
  EXPECT_EQ(qz::GetModuleKeyword(nullptr), 22 * sizeof(qz::KeywordEntry));
  EXPECT_EQ(qz::GetLogicalKeyword(nullptr), 31 * sizeof(qz::KeywordEntry));
  EXPECT_EQ(qz::GetDefaultKeyword(nullptr), 44 * sizeof(qz::KeywordEntry));
  std::vector<qz::KeywordEntry> table(qz::GetDefaultKeyword(nullptr) / sizeof(qz::KeywordEntry));
  qz::GetDefaultKeyword(table.data());
  EXPECT_EQ(qz::FindKeyword(table.data(), "Compress"), 43);
  EXPECT_EQ(qz::FindKeyword(table.data(), "compress"), 0);
  EXPECT_EQ(table.back().Number, 0);
}

}  // namespace
