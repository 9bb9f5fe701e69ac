// Runs the qzprint program of the build on a scratch printer registry
// (QZ_HOME in a temporary directory) with the build's driver directory.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace qz::testing {

struct Result {
  int status;
  std::string out;
  std::string err;
};

class QzprintRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qz-app-XXXXXX";
    home = ::mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(home); }

  // `args` are put on a shell command line as they are (quote what needs it).
  Result Exec(const std::string& args) {
    const std::string errFile = home + "/stderr";
    const std::string command = "QZ_HOME='" + home + "' QZ_DRIVER_DIR='" QZ_DRIVER_DIR "' '" QZPRINT "' " + args +
                                " 2>'" + errFile + "'";
    Result r{};
    FILE* p = ::popen(command.c_str(), "r");
    std::array<char, 4096> buf;
    for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) r.out.append(buf.data(), n);
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(errFile);
    r.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return r;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::string home;
};

}  // namespace qz::testing
