// The page geometry a device reports: the paper information record of the
// stream and the capability record the graphics engine gets, for portrait,
// landscape, 600 dpi and a document fitted onto a smaller paper.
#include <gtest/gtest.h>

#include "kernel_test_util.h"

namespace qz::km::testing {
namespace {

struct PaperCase {
  const char* name;
  USHORT mode;
  SHORT orientation;
  SHORT paperSize;
  stream::PaperInfo expected;
};

// Fields in record order from offset 12: orientation, scaling, resolution, 0,
// paper width and length, left and top margin, printable width and length,
// four zeros, printable pair of the paper printed on, page width and height,
// left and top margin, printable width and height, band width and height.
const PaperCase kPaperCases[] = {
    {"A4 portrait", 3, 1, 9,
     {0, 0, 3, 1, 0, 1, 10000, 300, 0, 2100, 2970, 50, 50, 2000, 2880, {0, 0, 0, 0}, 2362, 3401, 2480, 3507, 59, 59,
      2362, 3401, 2362, 288}},
    // Landscape exchanges each width and length; the margins keep their places.
    {"A4 landscape", 3, 2, 9,
     {0, 0, 3, 1, 0, 2, 10000, 300, 0, 2970, 2100, 40, 50, 2880, 2000, {0, 0, 0, 0}, 3401, 2362, 3507, 2480, 47, 59,
      3401, 2362, 3401, 200}},
    // 600 dpi doubles every pixel value.
    {"A4 portrait 600 dpi", 5, 1, 9,
     {0, 0, 5, 1, 0, 1, 10000, 600, 0, 2100, 2970, 50, 50, 2000, 2880, {0, 0, 0, 0}, 4724, 6802, 4960, 7014, 118,
      118, 4724, 6802, 4724, 144}},
    {"A4 landscape 600 dpi", 12, 2, 9,
     {0, 0, 12, 1, 0, 2, 10000, 600, 0, 2970, 2100, 40, 50, 2880, 2000, {0, 0, 0, 0}, 6802, 4724, 7014, 4960, 94,
      118, 6802, 4724, 6802, 304}},
    // A3 on A4 (paper printed on chosen from the document): fitted at the
    // smaller of 2362/3389 and 3401/4854.
    {"A3 fitted onto A4", 3, 1, 8,
     {0, 0, 3, 1, 0, 1, 6969, 300, 0, 2970, 4200, 50, 50, 2870, 4110, {0, 0, 0, 0}, 2362, 3401, 2442, 3473, 40, 40,
      2362, 3401, 2362, 288}},
    // The wide paper has margins of its own.
    {"A3 wide", 26, 1, 270,
     {0, 0, 26, 1, 0, 1, 10000, 300, 0, 3290, 4830, 106, 50, 3078, 4730, {0, 0, 0, 0}, 3635, 5586, 3885, 5704, 125,
      59, 3635, 5586, 3635, 576}},
};

TEST(KernelPaper, PaperInformationOfTheStream) {
  TempHome home;
  for (const PaperCase& c : kPaperCases) {
    SCOPED_TRACE(c.name);
    DriverDevmode dm = SettingsForMode(c.mode);
    dm.Public.dmOrientation = c.orientation;
    dm.Public.dmPaperSize = c.paperSize;
    dm.Private.PaperSize = c.paperSize;
    Job job(dm);
    ASSERT_TRUE(job.ok()) << job.error();
    ASSERT_TRUE(job->StartDoc(u"paper"));
    ASSERT_TRUE(job.Page());
    ASSERT_TRUE(job->EndDoc());
    const StreamSummary s = Summarize(job.writes());
    ASSERT_EQ(s.paperInfos.size(), 1u);
    stream::PaperInfo expected = c.expected;
    expected.PageCount = 0;  // the writer's own counters are not part of the geometry
    expected.BandCount = 0;
    stream::PaperInfo got = DecodePaperInfo(s.paperInfos[0]);
    got.PageCount = 0;
    got.BandCount = 0;
    std::uint8_t want[stream::kPaperInfoSize];
    stream::WritePaperInfo(expected, want);
    std::uint8_t have[stream::kPaperInfoSize];
    stream::WritePaperInfo(got, have);
    for (std::size_t i = 0; i < stream::kPaperInfoSize; i += 2)
      EXPECT_EQ(wire::GetU16(have + i), wire::GetU16(want + i)) << "offset " << i;

    // What the engine is told matches: the page in pixels, the margins, and
    // a logical resolution scaled with the document.
    const GDIINFO& g = job->gdiInfo();
    EXPECT_EQ(g.ulHorzRes, static_cast<ULONG>(got.PrintableWidthPixels));
    EXPECT_EQ(g.ulVertRes, static_cast<ULONG>(got.PrintableHeightPixels));
    EXPECT_EQ(g.ulHorzSize, static_cast<ULONG>(got.PrintableWidth / 10));
    EXPECT_EQ(g.ptlPhysOffset.x, got.LeftMarginPixels);
    EXPECT_EQ(g.szlPhysSize.cy, got.PageHeightPixels);
    EXPECT_EQ(g.ulLogPixelsX, static_cast<ULONG>(got.Scaling) * got.Resolution / 10000);
  }
}

TEST(KernelPaper, FittingReportsTheScaledResolutionAndPaperPrintedOn) {
  TempHome home;
  DriverDevmode dm = SettingsForMode(3);
  dm.Public.dmPaperSize = 8;
  dm.Private.PaperSize = 8;
  dm.Private.EMFSpool = 0;
  Job job(dm);
  ASSERT_TRUE(job.ok()) << job.error();
  const GDIINFO& g = job->gdiInfo();
  EXPECT_EQ(g.ulLogPixelsX, 209u);  // 6969 x 300 / 10000
  EXPECT_EQ(g.ulAspectXY, 295u);    // 209 x 1414 / 1000
  EXPECT_EQ(g.denStyleStep, 8);     // 6969 x 300 / 250000
  EXPECT_EQ(g.ulPrimaryOrder, 4u);
  EXPECT_EQ(g.ulHTPatternSize, 7u);
  EXPECT_EQ(g.cBitsPixel, 24u);
  EXPECT_EQ(job->devInfo().iDitherFormat, BMF_24BPP);
  EXPECT_NE(job->devInfo().flGraphicsCaps & GCAPS_DONTJOURNAL, 0u);  // EMFSpool 0 below
  ASSERT_TRUE(job->StartDoc(u"fit"));
  ASSERT_TRUE(job.Page());
  ASSERT_TRUE(job->EndDoc());
  const StreamSummary s = Summarize(job.writes());
  ASSERT_EQ(s.settings.size(), 1u);
  const DriverDevmode sent = DecodeSettings(s.settings[0]);
  EXPECT_EQ(sent.Private.PrintPaper, 9);  // A4 was chosen for the A3 document
  EXPECT_EQ(sent.Public.dmPaperSize, 8);
}

TEST(KernelPaper, TonerSaveTurnsTheTextPlaneOff) {
  TempHome home;
  DriverDevmode dm = SettingsForMode(5);
  dm.Private.TonerSave = 1;
  Job job(dm);
  ASSERT_TRUE(job.ok()) << job.error();
  ASSERT_TRUE(job->StartDoc(u"toner"));
  ASSERT_TRUE(job.Page());
  ASSERT_TRUE(job->EndDoc());
  const StreamSummary s = Summarize(job.writes());
  ASSERT_EQ(s.paperInfos.size(), 1u);
  EXPECT_EQ(DecodePaperInfo(s.paperInfos[0]).PrintMode, 4);
  EXPECT_EQ(DecodeSettings(s.settings[0]).Private.SpecialText, 1);
}

}  // namespace
}  // namespace qz::km::testing
