// Faults of the tools met the way a clumsy user or a hostile input meets
// them: outputs that are not regular files or cannot be made, full disks,
// directories and endless devices as inputs, printers that stop reading,
// damaged spool files and settings records, misspelt printer names. One
// table drives the real qzprint through a shell; fixtures are made on the
// spot. The cases a row cannot express (signals, concurrency) follow it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <png.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

struct Result {
  int status;
  std::string out;
  std::string err;
};

// A raw printer that accepts one connection and never reads it, with a
// receive buffer as small as the system allows.
class StalledPrinter {
 public:
  StalledPrinter() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 1024;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 4);
  }
  ~StalledPrinter() { ::close(fd_); }
  std::string Uri(const std::string& options = "") const {
    return "socket://127.0.0.1:" + std::to_string(port_) + options;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qz-faults-XXXXXX";
    home = ::mkdtemp(pattern);
    std::ofstream(home + "/notes.txt") << "hello\nworld\n";
  }
  void TearDown() override { fs::remove_all(home); }

  // Runs a shell snippet in the scratch folder; "$QZ" is the qzprint program,
  // the printer registry is the scratch folder's.
  Result Shell(const std::string& snippet) {
    const std::string command = "cd '" + home + "' && QZ_HOME='" + home + "/registry' QZ_DRIVER_DIR='" QZ_DRIVER_DIR
                                "' QZ='" QZPRINT "' sh -c '" + snippet + "' 2>'" + home + "/stderr'";
    Result r{};
    FILE* p = ::popen(command.c_str(), "r");
    std::array<char, 4096> buffer;
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0;) r.out.append(buffer.data(), n);
    const int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = Read("stderr");
    return r;
  }

  std::string Read(const std::string& name) const {
    std::ifstream in(home + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(home + "/" + name, std::ios::binary) << bytes;
  }
  bool NoPartFiles() const {
    for (const auto& e : fs::recursive_directory_iterator(home))
      if (e.path().filename().string().find("part-") != std::string::npos) return false;
    return true;
  }
  // A noisy colour picture: its printer language is some megabytes.
  void WriteNoisePng(const std::string& name, int size) const {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size) * size * 3);
    std::mt19937 random(7);
    for (auto& b : rgb) b = static_cast<std::uint8_t>(random());
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGB;
    ASSERT_TRUE(png_image_write_to_file(&image, (home + "/" + name).c_str(), 0, rgb.data(), 0, nullptr));
  }

  std::string home;
};

// A text of `pages` pages, each a few lines.
std::string TextPages(int pages) {
  std::string text;
  for (int i = 0; i < pages; ++i) text += "page " + std::to_string(i + 1) + "\nsome words on it\n\f";
  return text;
}

TEST_F(Faults, EachFaultIsAMessageAndExitStatusAndLeavesNothingHalfDone) {
  const StalledPrinter stalled;
  Write("pages.txt", TextPages(40));
  Write("mentions.txt", "A PDF starts with %PDF-1.4 and ends with %%EOF.\n");
  Write("empty.txt", "");
  Write("nul.txt", std::string("text\0more", 9));
  Write("binary.epd", std::string("\x01\x02\x00\xff\xfe", 5));
  {
    // The default description saved by an editor with LF line endings.
    std::string text;
    for (char c : std::string(std::istreambuf_iterator<char>(*std::make_unique<std::ifstream>(
                                  QZ_DRIVER_DIR "/Qz7362.epd", std::ios::binary)),
                              std::istreambuf_iterator<char>()))
      if (c != '\r') text += c;
    Write("lf.epd", text);
  }
  struct Row {
    const char* fault;
    std::string snippet;
    int status;
    const char* message;  // in standard error
    std::function<void()> check = [] {};
    bool cheap = true;  // also under the sanitizers
  };
  const std::vector<Row> rows = {
      {"1: a FIFO output is written into, not replaced",
       "mkfifo fifo; cat fifo > fifo.out & $QZ print notes.txt -o fifo; s=$?; wait; exit $s", 0, "bytes sent",
       [&] {
         EXPECT_TRUE(fs::is_fifo(home + "/fifo"));
         const std::string sent = Read("fifo.out");
         EXPECT_TRUE(sent.size() > 2 && sent.substr(sent.size() - 2) == "\x1bG");
       }},
      {"1: a device output stays the device", "$QZ print notes.txt -o /dev/null", 0, "bytes sent",
       [] { EXPECT_TRUE(fs::is_character_file("/dev/null")); }},
      {"2: the output is an input", "$QZ print mentions.txt notes.txt -o notes.txt", 1, "is the input notes.txt",
       [&] { EXPECT_EQ(Read("notes.txt"), "hello\nworld\n"); }},
      {"3: the output is a directory", "mkdir d; $QZ print notes.txt -o d", 1, "d: is a directory"},
      {"3: the output's folder is missing", "$QZ print notes.txt -o nowhere/out.prn", 1, "no such file or folder"},
      {"3: a name too long for the temporary suffix",
       "$QZ print notes.txt -o " + std::string(250, 'n'), 0, "bytes sent",
       [&] { EXPECT_TRUE(fs::is_regular_file(home + "/" + std::string(250, 'n'))); }},
      {"3: --preview on a file is found out before the job",
       "touch p; $QZ print notes.txt -o out.prn --preview p", 1, "not a usable folder",
       [&] { EXPECT_FALSE(fs::exists(home + "/out.prn")); }},
      {"4: ppd -o on a full disk", "$QZ ppd -o /dev/full", 1, "/dev/full: cannot write: the disk is full"},
      {"4: settings --out on a full disk", "$QZ settings --out /dev/full", 1, "the disk is full"},
      {"4: describe to a full standard output", "$QZ describe > /dev/full", 1, "standard output: cannot write"},
      {"4: print to a full disk", "$QZ print notes.txt -o /dev/full", 1, "/dev/full: the disk is full"},
      {"4: a spool file on a full disk", "$QZ print notes.txt --spool-only /dev/full", 1,
       "spool file /dev/full: cannot write: the disk is full"},
      {"5: decode a directory", "mkdir dd; $QZ decode dd", 1, "dd: is a directory"},
      {"5: postprocess a directory", "mkdir dd; $QZ postprocess dd", 1, "dd: is a directory"},
      {"5: decode an endless device", "$QZ decode /dev/zero", 1, "larger than the limit of 256 MiB", [] {}, false},
      {"6: a printer that stops reading", "$QZ print pages.txt --port \"" + stalled.Uri("?send-timeout=1") + "\"", 1,
       "the printer took no data for 1 s"},
      {"6: a send timeout for one job on the printer's own port",
       "$QZ printer add S --port \"" + stalled.Uri() + "\" >/dev/null && $QZ print --printer S --send-timeout 1 pages.txt",
       1, "the printer took no data for 1 s"},
      {"6: a port option that does not exist", "$QZ print notes.txt --port socket://127.0.0.1?timeout=1", 1,
       "unknown option 'timeout=1'"},
      {"13: a misspelt printer with none installed", "$QZ print --printer offic notes.txt -o out.prn", 1,
       "printer 'offic' is not installed (no printer is installed",
       [&] { EXPECT_FALSE(fs::exists(home + "/out.prn")); }},
      {"13: settings of a misspelt printer are not saved", "$QZ settings offic --set Copies=3 --save", 1,
       "'offic' is not installed", [&] { EXPECT_FALSE(fs::exists(home + "/registry/builtin/devmode.bin")); }},
      {"14: a 10-byte stored settings record",
       "$QZ printer add R >/dev/null && printf 0123456789 > registry/printers/R/devmode.bin && $QZ settings R", 1,
       "registry/printers/R/devmode.bin: damaged: 10 bytes"},
      {"14: a stored record holding a value the printer does not offer",
       "$QZ printer add S >/dev/null && $QZ settings S --save >/dev/null && "
       "perl -e \"print pack(q(s<), -32564)\" | "
       "dd of=registry/printers/S/devmode.bin bs=1 seek=86 conv=notrunc 2>/dev/null && "
       "$QZ settings S",
       1, "registry/printers/S/devmode.bin: damaged: dmCopies=-32564: allowed"},
      {"14: a stored record of the printer's own defaults reads back", "$QZ printer add T >/dev/null && "
       "$QZ settings T --set Copies=2 --save >/dev/null && $QZ settings T | grep -qx \"dmCopies = 2\"", 0, ""},
      {"14: an unresolved name in a description",
       "sed \"s/^    PaperSize   *A4/    PaperSize A44/\" \"$QZ_DRIVER_DIR/Qz7362.epd\" > undefined.epd && "
       "$QZ describe undefined.epd",
       1, "'A44' is not defined"},
      {"14: describe an empty file", "$QZ describe empty.txt", 1, "empty.txt: an empty file"},
      {"14: describe a binary file", "$QZ describe binary.epd", 1, "binary.epd: a binary file"},
      {"14: a description with LF line endings is refused, not misread", "$QZ printer add L --description lf.epd",
       1, "lines end in LF only", [&] { EXPECT_FALSE(fs::exists(home + "/registry/printers/L")); }},
      {"14: a description whose default paper is none of its papers",
       "sed \"s/^    PaperSize   *A4/    PaperSize 4242/\" \"$QZ_DRIVER_DIR/Qz7362.epd\" > nopaper.epd && "
       "$QZ printer add N --description nopaper.epd",
       1, "is none of its papers"},
      {"15: a printer name with a C1 control", "$QZ printer add \"$(printf \"a\\302\\205b\")\"", 1,
       "control character"},
      {"15: a printer name that is not UTF-8", "$QZ printer add \"$(printf \"a\\377b\")\"", 1, "not valid UTF-8"},
      {"15: a name of 63 characters of two bytes each",
       "$QZ printer add " + [] { std::string n; for (int i = 0; i < 63; ++i) n += "\xc3\xa9"; return n; }(), 0,
       ""},
      {"16: a flipped byte in a spool record",
       "$QZ print notes.txt --spool-only s.spl && printf X | dd of=s.spl bs=1 seek=60 conv=notrunc 2>/dev/null && "
       "$QZ postprocess s.spl -o out.prn",
       1, "fails its checksum at offset", [&] { EXPECT_FALSE(fs::exists(home + "/out.prn")); }},
      {"16: a spool file named once in its message", "$QZ postprocess mentions.txt", 1,
       "mentions.txt: not a spool file",
       [&] { EXPECT_EQ(Read("stderr").find("mentions.txt: mentions.txt"), std::string::npos); }},
      {"17: a text that mentions the PDF header", "$QZ print mentions.txt -o out.prn", 0, "1 page"},
      {"messages: an empty file", "$QZ print empty.txt -o out.prn", 1, "an empty file"},
      {"messages: a NUL byte", "$QZ print nul.txt -o out.prn", 1, "a NUL byte at offset 4"},
  };
  for (const Row& row : rows) {
    if (kSanitized && !row.cheap) continue;
    SCOPED_TRACE(row.fault);
    const Result r = Shell(row.snippet);
    EXPECT_EQ(r.status, row.status) << r.err;
    EXPECT_NE(r.err.find(row.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("runtime error:"), std::string::npos) << r.err;
    row.check();
    EXPECT_TRUE(NoPartFiles());
    for (const char* f : {"out.prn", "fifo", "fifo.out", "d", "dd", "p", "s.spl"}) fs::remove_all(home + "/" + f);
    fs::remove_all(home + "/registry");
  }
}

// Runs qzprint with `args` in the scratch folder, standard output into
// `outFile`; returns its process id.
pid_t Start(const std::string& home, const std::vector<std::string>& args, const std::string& outFile) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::chdir(home.c_str());
    ::setenv("QZ_HOME", (home + "/registry").c_str(), 1);
    ::setenv("QZ_DRIVER_DIR", QZ_DRIVER_DIR, 1);
    std::FILE* out = std::freopen(outFile.c_str(), "w", stdout);
    std::FILE* err = std::freopen((home + "/stderr").c_str(), "w", stderr);
    if (out == nullptr || err == nullptr) ::_exit(127);
    std::vector<char*> argv{const_cast<char*>(QZPRINT)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(QZPRINT, argv.data());
    ::_exit(127);
  }
  return pid;
}

// Waits for the process at most `limit`; -1 when it did not end.
int WaitFor(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// 6, 9: SIGTERM ends a job whose printer stopped reading within a second,
// however long the send timeout.
TEST_F(Faults, SignalsEndAJobStuckOnAPrinterThatStoppedReading) {
  const StalledPrinter stalled;
  Write("pages.txt", TextPages(40));
  const pid_t pid = Start(home, {"print", "pages.txt", "--port", stalled.Uri()}, home + "/out");
  std::this_thread::sleep_for(std::chrono::milliseconds(kSanitized ? 4000 : 1500));
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitFor(pid, std::chrono::milliseconds(kSanitized ? 5000 : 1000)), 1);
  EXPECT_NE(Read("stderr").find("cancelled"), std::string::npos) << Read("stderr");
}

// 7: a job cancelled after part of it went to a stream port ends with the
// printer's end-of-document (abort) command, and fails.
TEST_F(Faults, ACancelledJobEndsTheDocumentOnTheStream) {
  if (kSanitized) GTEST_SKIP() << "megabytes of colour pages: too slow under the sanitizers";
  WriteNoisePng("noise.png", 700);
  std::vector<std::string> args{"print", "--port", "-"};
  for (int i = 0; i < 12; ++i) args.push_back("noise.png");
  const pid_t pid = Start(home, args, home + "/stream.prn");
  // Once the first megabyte reached the port, the job is cancelled.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::error_code ec;
  while ((fs::file_size(home + "/stream.prn", ec) < (1u << 20) || ec) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitFor(pid, std::chrono::seconds(20)), 1) << Read("stderr");
  const std::string stream = Read("stream.prn");
  ASSERT_GT(stream.size(), 2u);
  EXPECT_EQ(stream.substr(stream.size() - 2), "\x1bG");
}

// 4: postprocess interrupted while it writes its output file leaves no
// temporary file behind.
TEST_F(Faults, AnInterruptedPostprocessLeavesNothing) {
  if (kSanitized) GTEST_SKIP() << "megabytes of colour pages: too slow under the sanitizers";
  WriteNoisePng("noise.png", 700);
  std::string inputs;
  for (int i = 0; i < 12; ++i) inputs += " noise.png";
  ASSERT_EQ(Shell("$QZ print" + inputs + " --spool-only s.spl").status, 0);
  const pid_t pid = Start(home, {"postprocess", "s.spl", "-o", "out.prn"}, home + "/out");
  // Interrupted once the output is being written.
  auto writing = [&] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(home, ec))
      if (e.path().filename().string().find("part-") != std::string::npos && e.file_size(ec) > 0) return true;
    return false;
  };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!writing() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ::kill(pid, SIGINT);
  EXPECT_EQ(WaitFor(pid, std::chrono::seconds(10)), 1);
  EXPECT_NE(Read("stderr").find("cancelled"), std::string::npos) << Read("stderr");
  EXPECT_TRUE(NoPartFiles());
  EXPECT_FALSE(fs::exists(home + "/out.prn"));
}

// 15: of two installations of one name at the same time, exactly one
// succeeds.
TEST_F(Faults, ConcurrentInstallationsOfOneNameInstallItOnce) {
  for (int round = 0; round < (kSanitized ? 2 : 5); ++round) {
    SCOPED_TRACE(round);
    const Result r = Shell("$QZ printer add R & $QZ printer add R; wait; $QZ printer remove R >/dev/null");
    std::size_t installed = 0;
    for (std::size_t at = 0; (at = r.out.find("installed R", at)) != std::string::npos; ++at) ++installed;
    EXPECT_EQ(installed, 1u) << r.out << r.err;
    EXPECT_NE(r.err.find("already"), std::string::npos) << r.err;
  }
}

}  // namespace
