// Jobs through the graphics engine: the spool stream the kernel library
// writes, write by write, for blank pages in every print mode, partial bands,
// settings resets, pass-through data, escapes and aborts.
#include <gtest/gtest.h>

#include "kernel_test_util.h"

namespace qz::km::testing {
namespace {

using qz::engine::Brush;
using qz::engine::PrintDevice;

// The band layout of an A4 page in each print mode: bands, band height, lines
// of the last band, scan line stride, image tag.
struct ModeLayout {
  USHORT mode;
  int bands;  // 0: one unbanded page
  int band;
  int last;
  int stride;
  const char* image;
};
constexpr ModeLayout kA4Layouts[] = {
    {0, 12, 288, 233, 7088, "COLORIMAGE"},  {1, 12, 288, 233, 7088, "COLORIMAGE"},
    {2, 12, 288, 233, 7088, "COLORIMAGE"},  {3, 12, 288, 233, 7088, "COLORIMAGE"},
    {4, 48, 144, 34, 14172, "COLORIMAGE"},  {5, 48, 144, 34, 14172, "COLORIMAGE"},
    {8, 0, 3401, 3401, 296, "BLACKIMAGE"},  {12, 16, 440, 202, 4724, "GRAYIMAGE*"},
    {26, 4, 880, 761, 2364, "GRAYIMAGE*"},
};

const char* const kHead = "DEVMODE***:1268 PAPERINFO*:100 JOBNAME***:10";

// Whether a blank band is printed: always with Stamp or WhitePaper in the
// modes without a text plane; with Stamp only in the text plane modes (the
// colour image follows the watermark there); with both in an unbanded page.
bool BlankBandPrinted(USHORT mode, bool banded, bool stamp, bool white) {
  if (!banded) return stamp && white;
  if (mode == 1 || mode == 3 || mode == 5) return stamp;
  return stamp || white;
}

std::string ExpectedBlankJob(const ModeLayout& l, bool stamp, bool white) {
  std::string s = std::string(kHead) + (stamp ? " WATERMARK*" : "") + " SATRTDOC**";
  const bool banded = l.bands > 0;
  const bool printed = BlankBandPrinted(l.mode, banded, stamp, white);
  const auto image = [&](int lines) {
    return std::string(l.image) + "[" + std::to_string(lines) + "x" + std::to_string(l.stride) + "] ";
  };
  if (!banded) return s + " " + (printed ? image(l.last) : "") + "ENDPAGE*** ENDDOC****";
  for (int b = 0; b + 1 < l.bands; ++b) s += " " + (printed ? image(l.band) : "") + "NEXTBAND**";
  return s + " " + (printed ? image(l.last) : "") + "ENDPAGE*** NEXTBAND** ENDDOC****";
}

TEST(KernelJob, BlankPageInEveryModeWithAndWithoutStampAndWhitePaper) {
  TempHome home;
  for (const ModeLayout& l : kA4Layouts) {
    for (int flags = 0; flags < 4; ++flags) {
      const bool stamp = flags & 1;
      const bool white = flags & 2;
      SCOPED_TRACE("mode " + std::to_string(l.mode) + " stamp " + std::to_string(stamp) + " white paper " +
                   std::to_string(white));
      DriverDevmode dm = SettingsForMode(l.mode);
      dm.Private.Stamp = stamp ? 1 : 0;
      dm.Private.WhitePaper = white ? 1 : 0;
      Job job(dm);
      ASSERT_TRUE(job.ok()) << job.error();
      ASSERT_TRUE(job->StartDoc(u"blank"));
      ASSERT_TRUE(job.Page());
      ASSERT_TRUE(job->EndDoc());
      const StreamSummary s = Summarize(job.writes());
      EXPECT_EQ(s.Text(), ExpectedBlankJob(l, stamp, white));
      ASSERT_EQ(s.paperInfos.size(), 1u);
      const stream::PaperInfo info = DecodePaperInfo(s.paperInfos[0]);
      EXPECT_EQ(info.PrintMode, l.mode);
      EXPECT_EQ(info.BandHeightPixels, l.band);
      // Bands where nothing was drawn are white.
      for (const StreamImage& image : s.images)
        for (const auto& row : image.rows)
          ASSERT_EQ(std::count(row.begin(), row.end(), 0xFF), static_cast<long>(row.size())) << image.tag;
    }
  }
}

TEST(KernelJob, EmptyJobNameWritesNoJobNameRecord) {
  TempHome home;
  Job job(SettingsForMode(8));
  ASSERT_TRUE(job.ok()) << job.error();
  ASSERT_TRUE(job->StartDoc(u""));
  ASSERT_TRUE(job.Page());
  ASSERT_TRUE(job->EndDoc());
  EXPECT_EQ(Summarize(job.writes()).Text(), "DEVMODE***:1268 PAPERINFO*:100 SATRTDOC** ENDPAGE*** ENDDOC****");
}

// A custom paper whose grey band holds 1360 lines and whose page holds 3400:
// two full bands and a half one.
DriverDevmode TwoAndAHalfBands() {
  DriverDevmode dm = SettingsForMode(26);
  dm.Public.dmPaperSize = DMPAPER_USER;
  dm.Private.PaperSize = DMPAPER_USER;
  dm.Public.dmPaperWidth = 1401;   // printable 1301 tenths of a millimetre: 1536 pixels
  dm.Public.dmPaperLength = 2969;  // printable 2879: 3400 lines
  return dm;
}

TEST(KernelJob, PartialLastBandHoldsTheRestOfThePage) {
  TempHome home;
  Job job(TwoAndAHalfBands());
  ASSERT_TRUE(job.ok()) << job.error();
  ASSERT_TRUE(job->StartDoc(u"bands"));
  // A black stripe on the page rows 3000 to 3009: the third band's rows 280 to 289.
  ASSERT_TRUE(job.Page([](PrintDevice& d) { d.FillRect({100, 3000, 300, 3010}, Brush::Solid(RGB(0, 0, 0))); }));
  // A page drawn all over prints every band.
  ASSERT_TRUE(job.Page([](PrintDevice& d) { d.FillRect({0, 0, 1536, 3400}, Brush::Solid(RGB(0, 0, 0))); }));
  ASSERT_TRUE(job->EndDoc());
  const StreamSummary s = Summarize(job.writes());
  EXPECT_EQ(s.Text(),
            std::string(kHead) +
                " SATRTDOC** NEXTBAND** NEXTBAND** GRAYIMAGE*[680x1536] ENDPAGE*** NEXTBAND**"
                " PAPERINFO*:100 STARTPAGE* GRAYIMAGE*[1360x1536] NEXTBAND** GRAYIMAGE*[1360x1536] NEXTBAND**"
                " GRAYIMAGE*[680x1536] ENDPAGE*** NEXTBAND** ENDDOC****");
  const stream::PaperInfo info = DecodePaperInfo(s.paperInfos[0]);
  EXPECT_EQ(info.PrintableWidthPixels, 1536);
  EXPECT_EQ(info.PrintableHeightPixels, 3400);
  EXPECT_EQ(info.BandHeightPixels, 1360);
  ASSERT_GE(s.images.size(), 1u);
  const StreamImage& last = s.images[0];
  for (int y = 0; y < last.lines; ++y) {
    const bool stripe = y >= 280 && y < 290;
    ASSERT_EQ(last.rows[y][100], stripe ? 0 : 0xFF) << "row " << y;
    ASSERT_EQ(last.rows[y][99], 0xFF) << "row " << y;
  }
}

TEST(KernelJob, ResetAfterTwoPagesContinuesTheJob) {
  TempHome home;
  Job job(SettingsForMode(3));
  ASSERT_TRUE(job.ok()) << job.error();
  ASSERT_TRUE(job->StartDoc(u"reset"));
  ASSERT_TRUE(job.Page());
  ASSERT_TRUE(job.Page());
  DriverDevmode landscape = SettingsForMode(3);
  landscape.Public.dmOrientation = DMORIENT_LANDSCAPE;
  std::string error;
  ASSERT_TRUE(job->ResetDevice(SettingsBytes(landscape), &error)) << error;
  ASSERT_TRUE(job.Page());
  ASSERT_TRUE(job->EndDoc());
  const std::string portraitPage = Repeat("NEXTBAND**", 11) + " ENDPAGE*** NEXTBAND**";
  // Landscape A4: 3401 pixels wide, bands of 200 lines, 2362 lines in all.
  const std::string landscapePage = Repeat("NEXTBAND**", 11) + " ENDPAGE*** NEXTBAND**";
  const StreamSummary s = Summarize(job.writes());
  EXPECT_EQ(s.Text(), std::string(kHead) + " SATRTDOC** " + portraitPage + " PAPERINFO*:100 STARTPAGE* " +
                          portraitPage + " RESETPAGE* DEVMODE***:1268 PAPERINFO*:100 STARTPAGE* " + landscapePage +
                          " ENDDOC****");
  ASSERT_EQ(s.settings.size(), 2u);
  EXPECT_EQ(DecodeSettings(s.settings[1]).Public.dmOrientation, DMORIENT_LANDSCAPE);
  ASSERT_EQ(s.paperInfos.size(), 3u);
  const stream::PaperInfo third = DecodePaperInfo(s.paperInfos[2]);
  EXPECT_EQ(third.Orientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(third.BandWidthPixels, 3401);
  EXPECT_EQ(third.BandHeightPixels, 200);
}

TEST(KernelJob, ResetBeforeTheFirstPageOnlyChangesTheSettings) {
  TempHome home;
  Job job(SettingsForMode(8));
  ASSERT_TRUE(job.ok()) << job.error();
  ASSERT_TRUE(job->StartDoc(u"reset"));
  DriverDevmode landscape = SettingsForMode(8);
  landscape.Public.dmOrientation = DMORIENT_LANDSCAPE;
  std::string error;
  ASSERT_TRUE(job->ResetDevice(SettingsBytes(landscape), &error)) << error;
  ASSERT_TRUE(job.Page());
  ASSERT_TRUE(job->EndDoc());
  const StreamSummary s = Summarize(job.writes());
  EXPECT_EQ(s.Text(), std::string(kHead) + " SATRTDOC** ENDPAGE*** ENDDOC****");
  ASSERT_EQ(s.settings.size(), 1u);
  EXPECT_EQ(DecodeSettings(s.settings[0]).Public.dmOrientation, DMORIENT_LANDSCAPE);
}

TEST(KernelJob, PassThroughReachesTheStreamOnlyOnceTheJobStarted) {
  TempHome home;
  Job job(SettingsForMode(8));
  ASSERT_TRUE(job.ok()) << job.error();
  ASSERT_TRUE(job->StartDoc(u"raw"));
  const auto passThrough = [&](std::string_view data, int count) {
    std::vector<std::uint8_t> in(2 + data.size());
    wire::PutU16(in.data(), static_cast<std::uint16_t>(count));
    std::memcpy(in.data() + 2, data.data(), data.size());
    return job->Escape(PASSTHROUGH, in, {});
  };
  EXPECT_EQ(passThrough("ABCD", 4), 1u);  // accepted, but the job has not started
  EXPECT_TRUE(job.writes().empty());
  ASSERT_TRUE(job.Page());
  job.ClearWrites();
  EXPECT_EQ(passThrough("ABCD", 4), 1u);
  EXPECT_EQ(passThrough("ABCD", 5), 0u);  // a count beyond the input is refused
  EXPECT_EQ(passThrough("ABCDEF", 3), 1u);  // the count, not the input size, is the data
  // Printer data that begins with a tag is never taken for a record.
  EXPECT_EQ(passThrough("ENDDOC****xyz", 13), 1u);
  EXPECT_EQ(job->Escape(PASSTHROUGH, std::vector<std::uint8_t>{4}, {}), 0u);  // no room for the count
  const StreamSummary s = Summarize(job.writes());
  EXPECT_EQ(s.Text(), "DATA:4 DATA:3 DATA:9 DATA:4");
  ASSERT_EQ(job.writes().size(), 4u);
  EXPECT_EQ(std::string(job.writes()[1].begin(), job.writes()[1].end()), "ABC");
  std::string joined;
  for (std::size_t i = 2; i < 4; ++i) joined.append(job.writes()[i].begin(), job.writes()[i].end());
  EXPECT_EQ(joined, "ENDDOC****xyz");
  ASSERT_TRUE(job->EndDoc());
}

TEST(KernelJob, EscapesAnswerAndRefuseShortInput) {
  TempHome home;
  Job job(SettingsForMode(3));
  ASSERT_TRUE(job.ok()) << job.error();
  const auto query = [&](std::vector<std::uint8_t> in) { return job->Escape(QUERYESCSUPPORT, in, {}); };
  EXPECT_EQ(query({8, 0}), 1u);
  EXPECT_EQ(query({19, 0}), 1u);
  EXPECT_EQ(query({0x01, 0x0C}), 1u);  // 3073
  EXPECT_EQ(query({17, 0}), 999u);
  EXPECT_EQ(query({0x00, 0x10}), 0u);  // 4096
  EXPECT_EQ(query({8}), 0u);           // shorter than the escape number
  EXPECT_EQ(job->Escape(QUERYDIBSUPPORT, {}, {}), 1u);
  EXPECT_EQ(job->Escape(4096, {}, {}), 0u);

  struct CopyCase {
    std::uint32_t in;
    std::uint32_t stored;
  };
  for (const CopyCase c : {CopyCase{0, 1}, CopyCase{5000, 999}, CopyCase{0xFFFFFFFF, 999}, CopyCase{7, 7}}) {
    std::vector<std::uint8_t> in(4);
    wire::PutU32(in.data(), c.in);
    std::vector<std::uint8_t> out(4, 0xEE);
    EXPECT_EQ(job->Escape(SETCOPYCOUNT, in, out), 1u);
    EXPECT_EQ(wire::GetU32(out.data()), c.stored) << c.in;
  }
  std::vector<std::uint8_t> tooSmall(2, 0xEE);
  EXPECT_EQ(job->Escape(SETCOPYCOUNT, std::vector<std::uint8_t>{3, 0, 0, 0}, tooSmall), 1u);
  EXPECT_EQ(tooSmall, std::vector<std::uint8_t>(2, 0xEE));  // an output too small is not written
  EXPECT_EQ(job->Escape(SETCOPYCOUNT, std::vector<std::uint8_t>{9, 0, 0}, {}), 0u);  // short input

  // The copy count travels with the settings of the job.
  ASSERT_TRUE(job->StartDoc(u"copies"));
  ASSERT_TRUE(job.Page());
  ASSERT_TRUE(job->EndDoc());
  const StreamSummary s = Summarize(job.writes());
  ASSERT_FALSE(s.settings.empty());
  EXPECT_EQ(DecodeSettings(s.settings[0]).Public.dmCopies, 3);
}

TEST(KernelJob, AbortStopsTheStreamAndLaterPages) {
  TempHome home;
  Job job(SettingsForMode(3));
  ASSERT_TRUE(job.ok()) << job.error();
  ASSERT_TRUE(job->StartDoc(u"abort"));
  ASSERT_TRUE(job->StartPage());
  job->FillRect({0, 0, 100, 100}, Brush::Solid(RGB(255, 0, 0)));
  job->Abort();
  EXPECT_FALSE(job->EndPage());
  EXPECT_FALSE(job->StartPage());
  job->EndDoc();
  EXPECT_EQ(Summarize(job.writes()).Text(), std::string(kHead) + " SATRTDOC**");
}

TEST(KernelJob, MonochromeModeNeedsNoRenderingEngineAndDithersGrey) {
  TempHome home;
  Job job(SettingsForMode(8));
  ASSERT_TRUE(job.ok()) << job.error();
  const GDIINFO& g = job->gdiInfo();
  EXPECT_EQ(g.cBitsPixel, 1u);
  EXPECT_EQ(g.ulNumColors, 2u);
  EXPECT_EQ(g.ulHTOutputFormat, 0u);
  EXPECT_EQ(g.ulPrimaryOrder, 0u);
  const DEVINFO& di = job->devInfo();
  EXPECT_EQ(di.iDitherFormat, BMF_1BPP);
  EXPECT_EQ(di.cxDither, 16);
  EXPECT_EQ(di.flGraphicsCaps & 0x800430u, 0x800430u);
  EXPECT_EQ(di.flGraphicsCaps & GCAPS_DONTJOURNAL, 0u);  // the default journals (EMFSpool 1)
  ASSERT_TRUE(job->StartDoc(u"greys"));
  ASSERT_TRUE(job.Page([](PrintDevice& d) {
    d.FillRect({0, 0, 64, 64}, Brush::Solid(RGB(128, 128, 128)));
    d.FillRect({0, 100, 64, 164}, Brush::Solid(RGB(0, 0, 0)));
  }));
  ASSERT_TRUE(job->EndDoc());
  const StreamSummary s = Summarize(job.writes());
  EXPECT_EQ(s.Text(), std::string(kHead) + " SATRTDOC** BLACKIMAGE[3401x296] ENDPAGE*** ENDDOC****");
  ASSERT_EQ(s.images.size(), 1u);
  const StreamImage& page = s.images[0];
  // Black is solid; mid grey is a dither with white and black dots.
  EXPECT_EQ(CountBlack(page, {0, 100, 64, 164}), 64 * 64);
  const int grey = CountBlack(page, {0, 0, 64, 64});
  EXPECT_GT(grey, 64 * 64 / 8);
  EXPECT_LT(grey, 64 * 64 * 7 / 8);
  EXPECT_EQ(CountBlack(page, {64, 0, 2362, 100}), 0);
}

// An image of two levels: 100 on the left, 150 on the right.
qz::engine::Image TwoLevels(LONG w, LONG h) {
  qz::engine::Image image = qz::engine::Image::Make(w, h, qz::engine::PixelFormat::k24Bgr);
  std::uint8_t* p = image.MutablePixels();
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) std::memset(p + y * image.stride + 3 * x, x < w / 2 ? 100 : 150, 3);
  return image;
}

TEST(KernelJob, ColourLevelStretchesImagesBeforeTheyAreDrawn) {
  TempHome home;
  struct Case {
    BYTE level;
    BYTE left, right;
  };
  for (const Case c : {Case{1, 100, 150}, Case{2, 0, 255}, Case{3, 0, 255}}) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    DriverDevmode dm = SettingsForMode(3);
    dm.Private.ColorLevel = c.level;
    Job job(dm);
    ASSERT_TRUE(job.ok()) << job.error();
    ASSERT_TRUE(job->StartDoc(u"level"));
    const qz::engine::Image image = TwoLevels(100, 50);
    ASSERT_TRUE(job.Page([&](PrintDevice& d) { d.DrawImage(image, {0, 0, 100, 50}, {200, 10, 300, 60}); }));
    ASSERT_TRUE(job->EndDoc());
    const StreamSummary s = Summarize(job.writes());
    ASSERT_EQ(s.images.size(), 1u);
    const auto& row = s.images[0].rows[20];
    EXPECT_EQ(row[3 * 210], c.left);
    EXPECT_EQ(row[3 * 290 + 2], c.right);
    EXPECT_EQ(row[3 * 199], 0xFF);
  }
}

// Every kind of drawing call reaches the page: filled and stroked paths,
// stretched images and region fills, in a colour, a grey and the one-bit mode.
TEST(KernelJob, PathsStretchesAndRegionsReachThePage) {
  TempHome home;
  for (USHORT mode : {USHORT{3}, USHORT{26}, USHORT{8}}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    DriverDevmode dm = SettingsForMode(mode);
    dm.Private.ColorLevel = 2;  // stretched sources are converted and released in every mode
    Job job(dm);
    ASSERT_TRUE(job.ok()) << job.error();
    ASSERT_TRUE(job->StartDoc(u"shape"));
    const qz::engine::Image image = TwoLevels(20, 20);
    ASSERT_TRUE(job.Page([&](PrintDevice& d) {
      const qz::engine::PointF triangle[] = {{10, 10}, {90, 10}, {10, 90}};
      d.FillPolygon(triangle, qz::engine::FillMode::kAlternate, Brush::Solid(RGB(0, 0, 0)));
      const qz::engine::PointF line[] = {{100, 150}, {200, 150}};
      qz::engine::Pen pen;
      pen.width = 4;
      d.StrokePolyline(line, pen);
      d.DrawImage(image, {0, 0, 20, 20}, {300, 10, 380, 90}, qz::ddi::ROP4_SRCCOPY, HALFTONE);
      const RECTL region[] = {{10, 200, 50, 240}, {60, 200, 100, 240}};
      d.FillRegion(region, Brush::Solid(RGB(0, 0, 0)));
    }));
    ASSERT_TRUE(job->EndDoc());
    const StreamSummary s = Summarize(job.writes());
    ASSERT_EQ(s.images.size(), 1u) << s.Text();
    const StreamImage& band = s.images[0];
    // Dark where drawn, white elsewhere: one-bit images clear bits, the
    // others lower their bytes.
    const auto dark = [&](LONG x, LONG y) {
      if (mode == 8) return !BitSet(band.rows[y], x);
      const std::size_t bytes = mode == 26 ? 1 : 3;
      return band.rows[y][bytes * x] < 0x80;
    };
    EXPECT_TRUE(dark(20, 20));     // inside the triangle
    EXPECT_FALSE(dark(80, 80));    // outside it
    EXPECT_TRUE(dark(150, 150));   // on the line
    EXPECT_FALSE(dark(150, 160));  // beside it
    EXPECT_TRUE(dark(305, 50));    // the left half of the stretched image, black after the level stretch
    EXPECT_TRUE(dark(20, 220));    // the region
    EXPECT_FALSE(dark(55, 220));   // between its rectangles
  }
}

}  // namespace
}  // namespace qz::km::testing
