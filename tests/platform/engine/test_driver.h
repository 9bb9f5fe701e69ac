// What the test driver library records, and how its settings are made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qz/winddi.h"

struct TestDriverState {
  std::vector<std::string> calls;
  std::vector<std::uint8_t> page;  // the last finished page, rows of `stride` bytes
  LONG stride = 0;
  LONG width = 0;
  LONG height = 0;
  int pages = 0;
};

using PFN_QzTestDriverState = TestDriverState* (*)();

enum TestDriverFlags : std::uint32_t { kHookAll = 1, kDither = 2 };

inline std::vector<std::uint8_t> TestDriverSettings(std::uint32_t flags, std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t band, std::uint32_t bpp) {
  std::vector<std::uint8_t> s(20);
  const std::uint32_t v[5] = {flags, width, height, band, bpp};
  for (int i = 0; i < 5; ++i) {
    for (int k = 0; k < 4; ++k) s[4 * i + k] = static_cast<std::uint8_t>(v[i] >> (8 * k));
  }
  return s;
}
