// The job of a 10-page A4 PDF (text, business graphics, photographs) at
// 600 dpi in colour mode 5, by stage: PDF rendering (poppler: drawing calls
// or bitmaps), the kernel library (engine playback, Qz7362km, Qz7370ra; the
// stream kept in memory), the post-processor (Qz7362um, Qz7362cm; the stream replayed into a spooler
// job writing a file), and the whole job as qzprint print runs it. Counters:
// pages per minute.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>

#include "print_pdf.h"
#include "qz/codepage.h"
#include "qz/host/page.h"
#include "qz/printjob/printjob.h"
#include "qz/host/jobs.h"
#include "qz/host/printers.h"

namespace {

constexpr char kPdf[] = QZ_BENCH_PDF;
constexpr int kDpi = 600;

struct Environment {
  std::string home;
  std::vector<std::uint8_t> settings;
  std::unique_ptr<qzprint::PdfDocument> pdf;
  std::unique_ptr<qzprint::PdfDocument> pdf2;  // a second instance, for rendering two pages at once
  SIZEL area{0, 0};
  Environment() {
    // The allocator settings of qzprint print (see print.cpp).
    ::mallopt(M_MMAP_THRESHOLD, 256 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
    ::mallopt(M_ARENA_MAX, 1);
    std::string pattern = (std::filesystem::temp_directory_path() / "qzbench-XXXXXX").string();
    home = ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string("/tmp");
    ::setenv("QZ_HOME", home.c_str(), 1);
    ::setenv("QZ_DRIVER_DIR", QZ_DRIVER_DIR, 1);
    std::string error;
    std::vector<std::string> errors;
    const std::pair<std::string, std::string> mode5[] = {{"Color", "2"}, {"Resolution", "-4"}, {"SpecialText", "0"}};
    if (!qz::printjob::DefaultSettings("", &settings, &error) ||
        !qz::printjob::ApplySettings("", &settings, mode5, &errors))
      std::abort();
    pdf = qzprint::PdfDocument::Open(kPdf, &error);
    pdf2 = qzprint::PdfDocument::Open(kPdf, &error);
    if (!pdf || !pdf2) std::abort();
    // The printable area of the device.
    qz::printjob::JobOptions options;
    options.settings = settings;
    options.spoolFile = home + "/area.spl";
    auto job = qz::printjob::Job::Open(options, &error);
    if (!job) std::abort();
    area = job->pageSize();
    job->Abort();
  }
  ~Environment() {
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
  }
};

Environment& Env() {
  static Environment env;
  return env;
}

// The rendered pages, made once for the later stages. The benchmark PDF
// repeats its three kinds of page, so three renderings stand for all pages.
const std::vector<qzprint::RenderedPdfPage>& Rendered() {
  static const std::vector<qzprint::RenderedPdfPage> pages = [] {
    std::vector<qzprint::RenderedPdfPage> out;
    Environment& env = Env();
    for (int i = 0; i < std::min(3, env.pdf->pages()); ++i) {
      out.push_back(qzprint::RenderPdfPage(*env.pdf, i, kDpi, env.area));
      if (!out.back().ok) std::abort();
    }
    return out;
  }();
  return pages;
}

void DrawRendered(qz::engine::PrintDevice& device, const qzprint::RenderedPdfPage& page) {
  qzprint::DrawRenderedPdfPage(device, page);
}

// Pages per minute of wall time over the iterations since `start`.
void PagesPerMinute(benchmark::State& state, int pages, std::chrono::steady_clock::time_point start) {
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["pages_per_minute"] = seconds > 0 ? pages * 60.0 * static_cast<double>(state.iterations()) / seconds : 0;
}

// Pages made ready for the driver as qzprint print makes them: as drawing
// calls (argument 0), or as bitmaps rendered in strips and cut into image
// strips (argument 1, the way of pages the calls cannot draw).
void BM_PdfRendering(benchmark::State& state) {
  Environment& env = Env();
  const auto how = state.range(0) == 0 ? qzprint::PdfRendering::kAuto : qzprint::PdfRendering::kBitmap;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int i = 0; i < env.pdf->pages(); ++i) {
      const qzprint::RenderedPdfPage page = qzprint::RenderPdfPage(*env.pdf, i, kDpi, env.area, how);
      if (!page.ok) std::abort();
      benchmark::DoNotOptimize(page.strips.data());
      benchmark::DoNotOptimize(page.calls.data());
    }
  }
  PagesPerMinute(state, env.pdf->pages(), start);
}

// The kernel library's stream of one job, page by page: kept when `keep`
// (the input of the post-processor stage), else only counted, so that the
// kernel library's figure is not that of holding a gigabyte of writes.
using Stream = std::vector<std::vector<std::vector<std::uint8_t>>>;

Stream RunKernel(bool keep, std::size_t* bytes = nullptr) {
  Environment& env = Env();
  HANDLE printer = nullptr;
  if (!OpenPrinterW(nullptr, &printer, nullptr)) std::abort();
  qz::engine::MemorySink sink;
  std::size_t counted = 0;
  qz::engine::AttachPrinterSink(printer, keep ? sink.AsSink() : qz::engine::WriteSink([&](const std::uint8_t*, std::size_t n) {
    counted += n;
    return true;
  }));
  qz::engine::DeviceOptions o;
  o.driverPath = std::string(QZ_DRIVER_DIR) + "/Qz7362km.so";
  o.printer = printer;
  o.settings = env.settings;
  std::string error;
  Stream stream;
  {
    auto device = qz::engine::PrintDevice::Open(o, &error);
    if (!device || !device->StartDoc(u"bench")) std::abort();
    for (int i = 0; i < env.pdf->pages(); ++i) {
      device->StartPage();
      DrawRendered(*device, Rendered()[static_cast<std::size_t>(i) % Rendered().size()]);
      device->EndPage();
      stream.push_back(sink.writes());
      sink.Clear();
    }
    device->EndDoc();
  }
  stream.back().insert(stream.back().end(), sink.writes().begin(), sink.writes().end());
  qz::engine::DetachPrinterSink(printer);
  ClosePrinter(printer);
  if (bytes != nullptr) {
    *bytes = counted;
    for (const auto& page : stream)
      for (const auto& w : page) *bytes += w.size();
  }
  return stream;
}

void BM_KernelLibrary(benchmark::State& state) {
  Rendered();
  std::size_t bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) RunKernel(false, &bytes);
  state.counters["stream_bytes"] = static_cast<double>(bytes);
  PagesPerMinute(state, Env().pdf->pages(), start);
}

void BM_PostProcessor(benchmark::State& state) {
  static const Stream stream = RunKernel(true);
  Environment& env = Env();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    qz::spooler::JobOptions options;
    options.output = qz::Utf8ToUtf16(env.home + "/post.prn");
    std::string error;
    auto job = qz::spooler::PrintJob::Open(u"", options, &error);
    if (!job) std::abort();
    for (const auto& page : stream) {
      job->StartPage();
      for (const auto& w : page) job->Write(w.data(), w.size());
      job->EndPage();
    }
    if (!job->EndDoc()) std::abort();
  }
  state.counters["printer_bytes"] = static_cast<double>(std::filesystem::file_size(env.home + "/post.prn"));
  PagesPerMinute(state, static_cast<int>(stream.size()), start);
}

void BM_WholeJob(benchmark::State& state) {
  Environment& env = Env();
  std::uint64_t sent = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    qz::printjob::JobOptions options;
    options.settings = env.settings;
    options.output = "file:" + env.home + "/job.prn";
    std::string error;
    auto job = qz::printjob::Job::Open(options, &error);
    if (!job) std::abort();
    // As qzprint print does: the next two pages rendered on other threads,
    // each on its own instance of the document, while the current one goes
    // through the driver.
    const int pages = env.pdf->pages();
    const double dpi = job->resolution().x;
    const SIZEL area = job->pageSize();
    qzprint::PdfDocument* instances[2] = {env.pdf.get(), env.pdf2.get()};
    std::vector<std::future<qzprint::RenderedPdfPage>> ahead(static_cast<std::size_t>(pages));
    auto render = [&](int i) {
      if (i >= pages) return;
      qzprint::PdfDocument* pdf = instances[i % 2];
      ahead[static_cast<std::size_t>(i)] =
          std::async(std::launch::async, [pdf, i, dpi, area] { return qzprint::RenderPdfPage(*pdf, i, dpi, area); });
    };
    render(0);
    render(1);
    for (int i = 0; i < pages; ++i) {
      job->StartPage();
      const qzprint::RenderedPdfPage page = ahead[static_cast<std::size_t>(i)].get();
      render(i + 2);
      if (!page.ok) std::abort();
      qzprint::DrawRenderedPdfPage(job->device(), page);
      job->EndPage();
    }
    if (!job->EndDoc()) std::abort();
    sent = job->bytesSent();
  }
  state.counters["printer_bytes"] = static_cast<double>(sent);
  PagesPerMinute(state, env.pdf->pages(), start);
}

BENCHMARK(BM_PdfRendering)->ArgName("bitmap")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_KernelLibrary)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PostProcessor)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_WholeJob)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
