// A printer device on the test driver library, loaded by path, and access to
// what the driver recorded.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qz/host/page.h"
#include "test_driver.h"

namespace qz::engine::testing {

inline TestDriverState* DriverState() {
  // Kept loaded for the whole test run, so the state outlives every device.
  static void* handle = dlopen(QZ_TEST_DRIVER, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  auto f = reinterpret_cast<PFN_QzTestDriverState>(dlsym(handle, "QzTestDriverState"));
  return f != nullptr ? f() : nullptr;
}

inline std::unique_ptr<PrintDevice> OpenTestDevice(std::uint32_t flags, LONG width, LONG height, LONG band,
                                                   ULONG bpp, HANDLE printer = nullptr) {
  TestDriverState* st = DriverState();
  if (st == nullptr) return nullptr;
  st->calls.clear();
  DeviceOptions o;
  o.driverPath = QZ_TEST_DRIVER;
  o.printer = printer;
  o.settings = TestDriverSettings(flags, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                  static_cast<std::uint32_t>(band), bpp);
  std::string error;
  auto dev = PrintDevice::Open(o, &error);
  EXPECT_TRUE(dev) << error;
  return dev;
}

// The pixel value at (x, y) of the last finished page.
inline ULONG PagePixel(LONG x, LONG y, ULONG bpp) {
  const TestDriverState* st = DriverState();
  const std::uint8_t* row = st->page.data() + static_cast<std::size_t>(y) * st->stride;
  switch (bpp) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 8: return row[x];
    default: return row[3 * x] | (row[3 * x + 1] << 8) | (static_cast<ULONG>(row[3 * x + 2]) << 16);
  }
}

}  // namespace qz::engine::testing
