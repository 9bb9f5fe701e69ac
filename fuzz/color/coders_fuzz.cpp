// The colour block coders and the monochrome blocker on arbitrary band bytes,
// widths, strides, pads, modes and starting lines, driven the way the band
// output drives them: call after call until the current line reaches the end.
// Output and map buffers have exactly the room the coders promise to keep to.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz_input.h"
#include "qz/color/block_coders.h"
#include "qz/color/correction_grid.h"
#include "qz/color/halftone.h"

namespace {

using CoderFn = int (*)(int, std::uint8_t*, std::uint8_t*, std::uint8_t*, int, int, int, std::uint8_t*, unsigned,
                        unsigned, int, int*, const std::uint8_t*);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qz::color;
  qz::fuzz::Input in{data, size};
  const int which = in.Take<std::uint8_t>() % 4;
  const int width = 1 + in.Take<std::uint16_t>() % 300;
  const int strideSlack = in.Take<std::uint8_t>() % 9;
  const int pad = in.Take<std::uint8_t>() % 9;
  const int modes[] = {0, 1, 5, 3};
  const int mode = modes[in.Take<std::uint8_t>() % 4];
  int line = in.Take<std::uint8_t>() % 4;
  std::uint8_t flags = in.Take<std::uint8_t>();

  const int block = which == 2 || which == 3 ? 8 : 4;
  const unsigned bytes[] = {kQuickBlockBytes, kFineBlockBytes, kFine2BlockBytes, 8};
  const std::size_t lineBytes = which == 3 ? (static_cast<std::size_t>(width) + 7) / 8 : 3 * static_cast<std::size_t>(width);
  // Mostly a proper stride, sometimes a short one (which codes nothing).
  const std::size_t stride = strideSlack == 8 ? lineBytes - (lineBytes > 1) : (lineBytes + 3) / 4 * 4 + strideSlack;
  std::vector<std::uint8_t> band(in.data, in.data + in.size);
  if (band.empty() || stride == 0) return 0;
  const std::size_t lines = band.size() / stride;
  const std::size_t slot = ((width + block - 1) / block + pad) * static_cast<std::size_t>(bytes[which]);
  std::vector<std::uint8_t> out(std::max<std::size_t>(kCoderOutputLimit, slot));
  std::vector<std::uint8_t> map(lines / block + 2);
  static std::uint8_t grid[kGridSize];
  static bool gridReady = false;
  if (!gridReady) {
    for (std::size_t i = 0; i < kGridSize; ++i) grid[i] = static_cast<std::uint8_t>(i * 7919u >> 3);
    gridReady = true;
  }
  const CoderFn coders[] = {xbicolquick, xbicolfine, xbicolfine2};
  for (int calls = 0; static_cast<std::size_t>(line) + 1 <= lines && calls < 10000; ++calls) {
    const int before = line;
    if (which == 3) {
      xmonoblk(pad, map.data(), band.data(), out.data(), static_cast<unsigned>(band.size()),
               static_cast<unsigned>(stride), width, &line);
    } else {
      coders[which](pad, map.data(), &flags, band.data(), 0, 0, mode, out.data(), static_cast<unsigned>(band.size()),
                    static_cast<unsigned>(stride), width, &line, grid);
    }
    if (line <= before) __builtin_trap();  // the caller's loop would never end
  }
  return 0;
}
