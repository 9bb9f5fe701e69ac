// The black text plane of the print modes 1, 3 and 5: black text goes to its
// own one-bit image, and what is drawn over it in colour takes it out again.
#include <gtest/gtest.h>

#include "kernel_test_util.h"

namespace qz::km::testing {
namespace {

using qz::engine::Brush;
using qz::engine::Image;
using qz::engine::PixelFormat;
using qz::engine::PrintDevice;
using qz::engine::TextRun;

constexpr RECTL kTextArea{100, 40, 900, 200};  // where the runs below put their glyphs

TextRun TextIn(COLORREF color) {
  TextRun run;
  run.font.height = 100;
  run.font.weight = FW_BOLD;
  run.color = color;
  run.origin = {120, 150};
  run.text = u"HHHHHH";
  return run;
}

Image SolidImage(LONG w, LONG h, BYTE b, BYTE g, BYTE r) {
  Image image = Image::Make(w, h, PixelFormat::k24Bgr);
  std::uint8_t* p = image.MutablePixels();
  for (LONG y = 0; y < h; ++y)
    for (LONG x = 0; x < w; ++x) {
      p[y * image.stride + 3 * x] = b;
      p[y * image.stride + 3 * x + 1] = g;
      p[y * image.stride + 3 * x + 2] = r;
    }
  return image;
}

// Mode 1 page; returns the stream of its first band.
StreamSummary FirstBand(const std::function<void(PrintDevice&)>& draw) {
  Job job(SettingsForMode(1));
  EXPECT_TRUE(job.ok()) << job.error();
  if (!job.ok()) return {};
  EXPECT_TRUE(job->StartDoc(u"text"));
  EXPECT_TRUE(job.Page(draw));
  EXPECT_TRUE(job->EndDoc());
  return Summarize(job.writes());
}

const StreamImage* FindImage(const StreamSummary& s, const std::string& tag) {
  for (const StreamImage& i : s.images)
    if (i.tag == tag) return &i;
  return nullptr;
}

TEST(KernelBlackText, BlackTextGoesToItsOwnPlane) {
  TempHome home;
  const StreamSummary s = FirstBand([](PrintDevice& d) { d.DrawText(TextIn(RGB(0, 0, 0))); });
  // The first band carries the text plane only; nothing was drawn in colour.
  EXPECT_EQ(s.Text(), "DEVMODE***:1268 PAPERINFO*:100 JOBNAME***:8 SATRTDOC** BLACKTEXT*[288x296] NEXTBAND** " +
                          Repeat("NEXTBAND**", 10) + " ENDPAGE*** NEXTBAND** ENDDOC****");
  const StreamImage* plane = FindImage(s, "BLACKTEXT*");
  ASSERT_NE(plane, nullptr);
  EXPECT_GT(CountBlack(*plane, kTextArea), 1000);
  EXPECT_EQ(CountBlack(*plane, {0, 0, 2362, 288}), CountBlack(*plane, kTextArea));
}

TEST(KernelBlackText, ColourDrawnOverBlackTextTakesItOut) {
  TempHome home;
  const RECTL over{100, 40, 400, 200};  // the left part of the text
  struct Case {
    const char* name;
    ROP4 rop4;
    bool erased;
  };
  for (const Case c : {Case{"source copy", qz::ddi::ROP4_SRCCOPY, true}, Case{"source and target", 0x8888, false}}) {
    SCOPED_TRACE(c.name);
    const StreamSummary s = FirstBand([&](PrintDevice& d) {
      d.DrawText(TextIn(RGB(0, 0, 0)));
      const Image red = SolidImage(over.right - over.left, over.bottom - over.top, 0, 0, 255);
      d.DrawImage(red, {0, 0, red.width, red.height}, over, c.rop4);
    });
    const StreamImage* plane = FindImage(s, "BLACKTEXT*");
    const StreamImage* colour = FindImage(s, "COLORIMAGE");
    ASSERT_NE(plane, nullptr);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(CountBlack(*plane, over) == 0, c.erased);
    EXPECT_GT(CountBlack(*plane, {400, 40, 900, 200}), 0);  // text outside the rectangle stays
    // The colour band holds the red rectangle.
    const auto& row = colour->rows[100];
    EXPECT_EQ(row[3 * 200 + 2], 255);
    EXPECT_EQ(row[3 * 200 + 1], 0);
  }
}

TEST(KernelBlackText, RedTextOverBlackTextErasesItUnderTheGlyphs) {
  TempHome home;
  const StreamSummary s = FirstBand([](PrintDevice& d) {
    d.DrawText(TextIn(RGB(0, 0, 0)));
    d.DrawText(TextIn(RGB(255, 0, 0)));
  });
  const StreamImage* plane = FindImage(s, "BLACKTEXT*");
  const StreamImage* colour = FindImage(s, "COLORIMAGE");
  ASSERT_NE(plane, nullptr);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(CountBlack(*plane, kTextArea), 0);
  int red = 0;
  for (LONG y = kTextArea.top; y < kTextArea.bottom; ++y)
    for (LONG x = kTextArea.left; x < kTextArea.right; ++x) {
      const auto& row = colour->rows[y];
      red += row[3 * x] == 0 && row[3 * x + 1] == 0 && row[3 * x + 2] == 255;
    }
  EXPECT_GT(red, 1000);
}

TEST(KernelBlackText, OpaqueBackgroundIsColourAndOnlyTheGlyphsAreBlack) {
  TempHome home;
  const StreamSummary s = FirstBand([](PrintDevice& d) {
    TextRun run = TextIn(RGB(0, 0, 0));
    run.opaque = RECTL{100, 40, 900, 200};
    run.opaqueColor = RGB(0, 0, 128);  // dark blue: its low bit is clear
    d.DrawText(run);
  });
  const StreamImage* plane = FindImage(s, "BLACKTEXT*");
  const StreamImage* colour = FindImage(s, "COLORIMAGE");
  ASSERT_NE(plane, nullptr);
  ASSERT_NE(colour, nullptr);
  const int black = CountBlack(*plane, kTextArea);
  EXPECT_GT(black, 1000);
  EXPECT_LT(black, 800 * 160 / 2);  // glyphs, not the whole background
  EXPECT_EQ(colour->rows[45][3 * 105], 128);  // the background in the colour band (blue byte)
}

// A red image over the whole text through a clip of no, one or two
// rectangles, and a red region fill: the text goes where colour was drawn,
// and only there.
TEST(KernelBlackText, ErasureFollowsTheClip) {
  TempHome home;
  const RECTL left{100, 40, 300, 200};
  const RECTL right{600, 40, 900, 200};
  const RECTL middle{300, 40, 600, 200};
  struct Case {
    const char* name;
    std::vector<RECTL> clip;  // empty: no clip
    bool region;              // a region fill instead of an image
  };
  const Case cases[] = {
      {"no clip", {}, false},
      {"one rectangle", {left}, false},
      {"two rectangles", {left, right}, false},
      {"region of two rectangles", {left, right}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StreamSummary s = FirstBand([&](PrintDevice& d) {
      d.DrawText(TextIn(RGB(0, 0, 0)));
      if (c.region) {
        d.FillRegion(c.clip, Brush::Solid(RGB(255, 0, 0)));
        return;
      }
      if (!c.clip.empty()) d.SetClip(c.clip);
      const Image red = SolidImage(800, 160, 0, 0, 255);
      d.DrawImage(red, {0, 0, 800, 160}, kTextArea);
    });
    const StreamImage* plane = FindImage(s, "BLACKTEXT*");
    ASSERT_NE(plane, nullptr);
    const bool all = c.clip.empty();
    EXPECT_EQ(CountBlack(*plane, left), 0);
    EXPECT_EQ(CountBlack(*plane, middle) == 0, all);
    EXPECT_EQ(CountBlack(*plane, right) == 0, all || c.clip.size() == 2);
  }
}

}  // namespace
}  // namespace qz::km::testing
