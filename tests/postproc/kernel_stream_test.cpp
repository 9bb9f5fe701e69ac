// A real job end to end: the graphics engine plays the pages into the kernel
// library, whose spool stream reaches a spooler job write for write (the
// engine's per-write sink), the job's user-mode driver turns it into the
// printer language on a file port, and the decoder reads the page back.
#include <gtest/gtest.h>

#include "kernel_test_util.h"
#include "qz/codepage.h"
#include "qz/decoder/job.h"
#include "qz/host/page.h"
#include "qz/host/jobs.h"
#include "qz/host/printers.h"

namespace {

using qz::km::testing::SettingsForMode;
using qz::km::testing::SettingsBytes;
using qz::km::testing::TempHome;

struct Printed {
  qz::decoder::JobContents job;
  std::size_t pages = 0;
};

// Prints `pages` pages, each drawn by `draw`, through a spooler job on the
// built-in printer into a file, and decodes the file.
Printed PrintThroughSpooler(const qz::DriverDevmode& dm, int pages,
                            const std::function<void(qz::engine::PrintDevice&)>& draw) {
  TempHome home;
  const std::string out = home.dir() + "/job.prn";
  qz::spooler::JobOptions options;
  options.output = qz::Utf8ToUtf16(out);
  std::string error;
  auto job = qz::spooler::PrintJob::Open(u"", options, &error);
  EXPECT_TRUE(job) << error;
  if (!job) return {};
  qz::engine::AttachPrinterSink(job->printer(), qz::spooler::JobWriteSink(*job));
  qz::engine::DeviceOptions o;
  o.driverPath = qz::km::testing::kKernelModule;
  o.printer = job->printer();
  o.settings = SettingsBytes(dm);
  auto device = qz::engine::PrintDevice::Open(o, &error);
  EXPECT_TRUE(device) << error;
  if (!device) return {};
  EXPECT_TRUE(device->StartDoc(u"end to end"));
  for (int p = 0; p < pages; ++p) {
    job->StartPage();
    EXPECT_TRUE(device->StartPage());
    draw(*device);
    EXPECT_TRUE(device->EndPage());
    job->EndPage();
  }
  EXPECT_TRUE(device->EndDoc());
  device.reset();
  qz::engine::DetachPrinterSink(job->printer());
  EXPECT_TRUE(job->EndDoc()) << job->error();
  Printed printed;
  printed.job = qz::decoder::ReadJob(qz::km::testing::ReadFileBytes(out));
  printed.pages = printed.job.pages.size();
  return printed;
}

void DrawSample(qz::engine::PrintDevice& d) {
  d.FillRect(RECTL{200, 200, 600, 600}, qz::engine::Brush::Solid(RGB(255, 0, 0)));
  d.FillRect(RECTL{800, 200, 1200, 240}, qz::engine::Brush::Solid(RGB(0, 0, 0)));
}

TEST(EndToEnd, ColourPageInMode3) {
  const Printed p = PrintThroughSpooler(SettingsForMode(3), 1, DrawSample);
  ASSERT_TRUE(p.job.ok()) << qz::decoder::FormatProblem(p.job.problems[0]);
  ASSERT_EQ(p.pages, 1u);
  const auto& page = p.job.pages[0];
  EXPECT_TRUE(page.colour);
  const qz::decoder::Rgb red = page.Pixel(400, 400);
  EXPECT_GT(red.r, 150);
  EXPECT_LT(red.g, 100);
  EXPECT_LT(red.b, 100);
  EXPECT_EQ(page.Pixel(1000, 220), (qz::decoder::Rgb{0, 0, 0}));
  EXPECT_EQ(page.Pixel(100, 1000), (qz::decoder::Rgb{255, 255, 255}));
}

TEST(EndToEnd, TwoMonochromePagesInMode8) {
  const Printed p = PrintThroughSpooler(SettingsForMode(8), 2, DrawSample);
  ASSERT_TRUE(p.job.ok()) << qz::decoder::FormatProblem(p.job.problems[0]);
  ASSERT_EQ(p.pages, 2u);
  for (const auto& page : p.job.pages) {
    EXPECT_FALSE(page.colour);
    EXPECT_TRUE(page.Black(1000, 220));
    EXPECT_FALSE(page.Black(100, 1000));
  }
}

}  // namespace
