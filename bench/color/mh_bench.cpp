// The Modified Huffman encoder against libtiff's one-dimensional CCITT encoder
// (Group 3, 1D) on the same bits, both timed in the same run: a 64 KiB chunk
// of a 600 dpi one-bit band, either as raster lines or as monochrome blocks.
// Counters: libtiff_Bps (libtiff's input bytes a second) and vs_libtiff
// (libtiff time / our time: above 1 means faster). Before timing, libtiff
// decodes the encoder's output and must give back the source bits.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "band_content.h"
#include "qz/color/halftone.h"
#include "qz/color/mh.h"

namespace qz::bench {
namespace {

using Clock = std::chrono::steady_clock;

// A TIFF file in memory.
struct MemFile {
  std::vector<std::uint8_t> data;
  toff_t pos = 0;
};
tsize_t MemRead(thandle_t h, tdata_t buf, tsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  const tsize_t avail = f->pos < f->data.size() ? static_cast<tsize_t>(f->data.size() - f->pos) : 0;
  const tsize_t k = n < avail ? n : avail;
  std::memcpy(buf, f->data.data() + f->pos, static_cast<std::size_t>(k));
  f->pos += static_cast<toff_t>(k);
  return k;
}
tsize_t MemWrite(thandle_t h, tdata_t buf, tsize_t n) {
  auto* f = static_cast<MemFile*>(h);
  if (f->pos + static_cast<toff_t>(n) > f->data.size()) f->data.resize(f->pos + static_cast<toff_t>(n));
  std::memcpy(f->data.data() + f->pos, buf, static_cast<std::size_t>(n));
  f->pos += static_cast<toff_t>(n);
  return n;
}
toff_t MemSeek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(h);
  f->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? f->pos + off : f->data.size() + off;
  return f->pos;
}
int MemClose(thandle_t) { return 0; }
toff_t MemSize(thandle_t h) { return static_cast<MemFile*>(h)->data.size(); }
int MemMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void MemUnmap(thandle_t, tdata_t, toff_t) {}

TIFF* OpenMem(MemFile& f, const char* mode) {
  f.pos = 0;
  return TIFFClientOpen("memory", mode, &f, MemRead, MemWrite, MemSeek, MemClose, MemSize, MemMap, MemUnmap);
}

void SetBilevel(TIFF* t, std::uint32_t width, std::uint32_t rows, int compression) {
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, rows);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);  // 1 = black, as in the printer language
  TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(t, TIFFTAG_GROUP3OPTIONS, 0);  // one-dimensional
}

// libtiff codes `rows` rows of `rowBytes` bytes as one Group 3 1D strip.
std::size_t LibtiffEncode(MemFile& f, const std::vector<std::uint8_t>& bits, std::size_t rowBytes) {
  f.data.clear();
  TIFF* t = OpenMem(f, "w");
  const std::uint32_t rows = static_cast<std::uint32_t>(bits.size() / rowBytes);
  SetBilevel(t, static_cast<std::uint32_t>(8 * rowBytes), rows, COMPRESSION_CCITTFAX3);
  TIFFWriteEncodedStrip(t, 0, const_cast<std::uint8_t*>(bits.data()), static_cast<tmsize_t>(rows * rowBytes));
  TIFFClose(t);
  return f.data.size();
}

// libtiff decodes our code as one row of one-dimensional run lengths; true
// when it gives back `bits`.
bool LibtiffDecodesBack(const std::vector<std::uint8_t>& bits, const std::uint8_t* code, int n) {
  MemFile f;
  TIFF* t = OpenMem(f, "w");
  SetBilevel(t, static_cast<std::uint32_t>(8 * bits.size()), 1, COMPRESSION_CCITTRLE);
  TIFFWriteRawStrip(t, 0, const_cast<std::uint8_t*>(code), n);
  TIFFClose(t);
  t = OpenMem(f, "r");
  std::vector<std::uint8_t> back(bits.size());
  const tmsize_t got = TIFFReadEncodedStrip(t, 0, back.data(), static_cast<tmsize_t>(back.size()));
  TIFFClose(t);
  return got == static_cast<tmsize_t>(back.size()) && back == bits;
}

// One chunk of the band output: raster lines (105 lines of 620 bytes) or the
// monochrome blocks xmonoblk makes of them.
std::vector<std::uint8_t> Chunk(Content content, bool blocks, std::size_t& rowBytes) {
  MonoBand band = MakeMonoBand(content, kWidth600, 104);
  if (!blocks) {
    rowBytes = band.stride;
    return band.bytes;
  }
  std::vector<std::uint8_t> out(65536), map(64);
  int line = 0;
  const int stripes = color::xmonoblk(0, map.data(), band.bytes.data(), out.data(),
                                      static_cast<unsigned>(band.bytes.size()), band.stride, band.width, &line);
  rowBytes = static_cast<std::size_t>(band.width / 8) * 8;  // one block row
  out.resize(rowBytes * stripes);
  return out;
}

void BM_xMHConvert(benchmark::State& state) {
  const Content content = static_cast<Content>(state.range(0));
  const bool blocks = state.range(1) != 0;
  std::size_t rowBytes = 0;
  const std::vector<std::uint8_t> bits = Chunk(content, blocks, rowBytes);
  std::vector<std::uint8_t> code(bits.size() + color::kMHDestinationSlack);
  const int bitCount = static_cast<int>(8 * bits.size());
  const int n = color::xMHConvert(bits.data(), code.data(), bitCount);
  if (n > 0 && !LibtiffDecodesBack(bits, code.data(), n)) {
    state.SkipWithError("libtiff does not decode the code back to its source");
    return;
  }
  MemFile tiff;
  tiff.data.reserve(4 * bits.size());
  double ours = 0, theirs = 0;
  std::size_t tiffBytes = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(color::xMHConvert(bits.data(), code.data(), bitCount));
    const auto t1 = Clock::now();
    tiffBytes = LibtiffEncode(tiff, bits, rowBytes);
    const auto t2 = Clock::now();
    ours += Seconds(t0, t1);
    theirs += Seconds(t1, t2);
    state.SetIterationTime(Seconds(t0, t1));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bits.size());
  state.counters["libtiff_Bps"] = static_cast<double>(state.iterations()) * bits.size() / theirs;
  state.counters["vs_libtiff"] = theirs / ours;
  state.counters["ratio"] = n > 0 ? static_cast<double>(n) / bits.size() : 0.0;
  state.counters["libtiff_ratio"] = static_cast<double>(tiffBytes) / bits.size();
  state.SetLabel(std::string(ContentName(content)) + (blocks ? " blocks" : " raster"));
}

void Cases(benchmark::internal::Benchmark* b) {
  for (Content c : {Content::Text, Content::DenseText, Content::Business, Content::Photo})
    for (int blocks : {0, 1}) b->Args({static_cast<int>(c), blocks});
  b->ArgNames({"content", "blocks"})->UseManualTime()->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_xMHConvert)->Apply(Cases);

}  // namespace
}  // namespace qz::bench

int main(int argc, char** argv) {
  TIFFSetWarningHandler(nullptr);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
