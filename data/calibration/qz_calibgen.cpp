// qz_calibgen DIR: writes the colour look-up file, the gamma table file and the
// source of the compiled-in tables into DIR (data/calibration/generated holds
// the committed output).
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "calibration_model.h"

namespace {

bool WriteFile(const std::string& path, const void* data, std::size_t size) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qz_calibgen OUTPUT_DIRECTORY\n");
    return 2;
  }
  try {
    using namespace qz::calibration;
    const Calibration cal = Generate();
    const std::string dir = argv[1];
    const std::string source = TablesSource(cal);
    if (!WriteFile(dir + "/" + kLutFileName, cal.lutFile.data(), cal.lutFile.size()) ||
        !WriteFile(dir + "/" + kGammaFileName, cal.gammaFile.data(), cal.gammaFile.size()) ||
        !WriteFile(dir + "/" + kTablesFileName, source.data(), source.size())) {
      std::fprintf(stderr, "qz_calibgen: cannot write into %s\n", dir.c_str());
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qz_calibgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
