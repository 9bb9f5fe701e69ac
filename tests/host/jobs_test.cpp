// Jobs on printers: the user-mode driver the printer names (the built
// Qz7362um.so) gets every write of a spool stream, and the printer language
// reaches the port: a file, a TCP listener on 127.0.0.1, or a spool file to be
// post-processed later. What arrives is read back by the decoder.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "qz/codepage.h"
#include "qz/decoder/job.h"
#include "qz/host/jobs.h"
#include "qz/host/printers.h"
#include "stream_builder.h"

namespace {

using qz::spooler::JobOptions;
using qz::spooler::PrintJob;
using qz::test::Bytes;
using qz::test::StreamBuilder;

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A one-page colour job (mode 3) with a red square and a black text line.
StreamBuilder SampleStream() {
  const auto dm = qz::test::MakeSettings();
  const auto paper = qz::test::MakePaper(3, 64, 32, 32);
  Bytes text = qz::test::WhiteBlackBand(64, 32);
  qz::test::FillBlack(text, 64, 0, 0, 64, 1);
  Bytes colour = qz::test::WhiteColorBand(64, 32);
  qz::test::FillColor(colour, 64, 16, 8, 32, 24, 255, 0, 0);
  StreamBuilder s;
  s.StartJob(dm, paper).TextBand(text, 64).ColorBand(colour, 64).EndPage().NextBand().EndDoc();
  return s;
}

void CheckSamplePage(const Bytes& printed) {
  const auto job = qz::decoder::ReadJob(printed);
  ASSERT_TRUE(job.ok()) << qz::decoder::FormatProblem(job.problems[0]);
  ASSERT_EQ(job.pages.size(), 1u);
  const auto& page = job.pages[0];
  EXPECT_TRUE(page.Black(40, 0));
  EXPECT_EQ(page.Pixel(20, 10), (qz::decoder::Rgb{255, 0, 0}));
  EXPECT_EQ(page.Pixel(40, 10), (qz::decoder::Rgb{255, 255, 255}));
}

// Feeds a stream into a job: a page starts before the first write.
bool Feed(PrintJob& job, const StreamBuilder& s) {
  bool ok = job.StartPage();
  for (const Bytes& w : s.writes) ok = job.Write(w.data(), w.size()) && ok;
  return job.EndPage() && ok;
}

// Accepts one connection on 127.0.0.1 and keeps everything it receives.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, 1);
    thread_ = std::thread([this] {
      timeval timeout{10, 0};
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
      std::uint8_t buf[65536];
      ssize_t n;
      while ((n = ::recv(c, buf, sizeof buf, 0)) > 0) received_.insert(received_.end(), buf, buf + n);
      ::close(c);
    });
  }
  ~Listener() {
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  const Bytes& Received() {
    thread_.join();
    return received_;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  Bytes received_;
};

class Jobs : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qz-jobs-XXXXXX";
    home = ::mkdtemp(pattern);
    ::setenv("QZ_HOME", home.c_str(), 1);
    ::setenv("QZ_DRIVER_DIR", QZ_DRIVER_DIR, 1);
  }
  void TearDown() override { std::filesystem::remove_all(home); }
  std::string home;
};

TEST_F(Jobs, BuiltinPrinterToAFilePort) {
  const std::string out = home + "/job.prn";
  JobOptions options;
  options.output = qz::Utf8ToUtf16(out);
  std::string error;
  auto job = PrintJob::Open(u"", options, &error);
  ASSERT_TRUE(job) << error;
  EXPECT_TRUE(Feed(*job, SampleStream()));
  EXPECT_TRUE(job->EndDoc()) << job->error();
  CheckSamplePage(ReadFile(out));
}

// A port that cannot be opened stops the job before its driver starts.
TEST_F(Jobs, UnusablePortsRefuseTheJob) {
  for (const std::string& port : {home + "/no/such/directory/job.prn", std::string("FILE:"),
                                 std::string("socket://127.0.0.1:1")}) {
    SCOPED_TRACE(port);
    JobOptions options;
    options.output = qz::Utf8ToUtf16(port);
    std::string error;
    EXPECT_FALSE(PrintJob::Open(u"", options, &error));
    EXPECT_FALSE(error.empty());
  }
}

// An installed printer names its driver with the printer data value and its
// port with a raw TCP address; the engine's per-write sink feeds the job.
TEST_F(Jobs, InstalledPrinterToATcpListener) {
  Listener listener;
  const std::u16string port = qz::Utf8ToUtf16("socket://127.0.0.1:" + std::to_string(listener.port()));
  ASSERT_EQ(qz::spooler::InstallPrinter(u"office", qz::Utf8ToUtf16(std::string(QZ_DRIVER_DIR) + "/Qz7362.epd"), port,
                                        qz::Utf8ToUtf16(QZ_DRIVER_DIR)),
            ERROR_SUCCESS);
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"office", &printer, nullptr));
  const char16_t name[] = u"Qz7362um.so";
  ASSERT_EQ(SetPrinterDataW(printer, qz::spooler::kUserModeDriverValue, REG_SZ,
                            reinterpret_cast<const std::uint8_t*>(name), 2 * 11),
            ERROR_SUCCESS);
  ClosePrinter(printer);

  std::string error;
  auto job = PrintJob::Open(u"office", {}, &error);
  ASSERT_TRUE(job) << error;
  auto sink = qz::spooler::JobWriteSink(*job);
  job->StartPage();
  for (const Bytes& w : SampleStream().writes) EXPECT_TRUE(sink(w.data(), w.size()));
  job->EndPage();
  EXPECT_TRUE(job->EndDoc()) << job->error();
  CheckSamplePage(listener.Received());
}

TEST_F(Jobs, DriverNameThatLeavesTheDriverDirectoryIsRefused) {
  ASSERT_EQ(qz::spooler::InstallPrinter(u"odd", qz::Utf8ToUtf16(std::string(QZ_DRIVER_DIR) + "/Qz7362.epd"),
                                        qz::Utf8ToUtf16(home + "/x.prn"), qz::Utf8ToUtf16(QZ_DRIVER_DIR)),
            ERROR_SUCCESS);
  HANDLE printer = nullptr;
  ASSERT_TRUE(OpenPrinterW(u"odd", &printer, nullptr));
  const char16_t name[] = u"../Qz7362um.so";
  SetPrinterDataW(printer, qz::spooler::kUserModeDriverValue, REG_SZ, reinterpret_cast<const std::uint8_t*>(name),
                  2 * 14);
  ClosePrinter(printer);
  std::string error;
  EXPECT_FALSE(PrintJob::Open(u"odd", {}, &error));
  EXPECT_NE(error.find("user-mode driver"), std::string::npos) << error;
}

// A cancelled job: what the driver had buffered never reaches the port, and
// later writes are swallowed.
TEST_F(Jobs, AbortSendsNothingMore) {
  const std::string out = home + "/aborted.prn";
  JobOptions options;
  options.output = qz::Utf8ToUtf16(out);
  std::string error;
  auto job = PrintJob::Open(u"", options, &error);
  ASSERT_TRUE(job) << error;
  const StreamBuilder s = SampleStream();
  job->StartPage();
  for (std::size_t i = 0; i < 6; ++i) job->Write(s.writes[i].data(), s.writes[i].size());
  job->Abort();
  EXPECT_TRUE(job->aborted());
  for (std::size_t i = 6; i < s.writes.size(); ++i) EXPECT_TRUE(job->Write(s.writes[i].data(), s.writes[i].size()));
  EXPECT_FALSE(job->EndDoc());
  EXPECT_TRUE(ReadFile(out).empty());
}

// Deferred printing: the writes are kept in a spool file and printed later,
// write for write, to the same bytes as printing at once.
TEST_F(Jobs, SpoolFileReplaysWriteForWrite) {
  const std::string spool = home + "/job.spl";
  const std::string direct = home + "/direct.prn";
  const std::string later = home + "/later.prn";
  std::string error;
  {
    JobOptions options;
    options.spoolFile = spool;
    auto job = PrintJob::Open(u"", options, &error);
    ASSERT_TRUE(job) << error;
    EXPECT_TRUE(Feed(*job, SampleStream()));
    EXPECT_TRUE(job->EndDoc());
  }
  {
    JobOptions options;
    options.output = qz::Utf8ToUtf16(direct);
    auto job = PrintJob::Open(u"", options, &error);
    ASSERT_TRUE(job) << error;
    Feed(*job, SampleStream());
    EXPECT_TRUE(job->EndDoc());
  }
  JobOptions options;
  options.output = qz::Utf8ToUtf16(later);
  ASSERT_TRUE(qz::spooler::PrintSpoolFile(u"", spool, options, &error)) << error;
  EXPECT_EQ(ReadFile(later), ReadFile(direct));
  CheckSamplePage(ReadFile(later));

  std::vector<qz::spooler::SpoolRecord> records;
  const Bytes bytes = ReadFile(spool);
  ASSERT_TRUE(qz::spooler::ParseSpoolFile(bytes, &records, &error)) << error;
  const StreamBuilder s = SampleStream();
  ASSERT_EQ(records.size(), s.writes.size() + 3);  // start page, the writes, end page, end
  for (std::size_t i = 0; i < s.writes.size(); ++i)
    EXPECT_TRUE(std::equal(records[i + 1].data.begin(), records[i + 1].data.end(), s.writes[i].begin(),
                           s.writes[i].end()));
}

// A truncated or corrupt spool file is reported with the offset of the
// damage and nothing of it is printed.
TEST_F(Jobs, DamagedSpoolFilesAreReportedNotPrinted) {
  const std::string spool = home + "/job.spl";
  {
    JobOptions options;
    options.spoolFile = spool;
    std::string error;
    auto job = PrintJob::Open(u"", options, &error);
    ASSERT_TRUE(job) << error;
    Feed(*job, SampleStream());
    job->EndDoc();
  }
  const Bytes good = ReadFile(spool);
  const std::size_t firstRecord = qz::spooler::kSpoolHeaderSize;
  struct Case {
    const char* what;
    Bytes bytes;
    const char* message;
    std::size_t offset;
  };
  Bytes badKind = good;
  badKind[firstRecord] = 9;
  Bytes badMagic = good;
  badMagic[0] = 'X';
  Bytes longRecord = good;
  longRecord[firstRecord + qz::spooler::kSpoolRecordHeaderSize + 1] = 0xFF;  // the second record's length: 0xFF.. > the limit
  Bytes tail = good;
  tail.push_back(0);
  const Case cases[] = {
      {"empty", {}, "truncated", 0},
      {"header cut", Bytes(good.begin(), good.begin() + 10), "truncated", 10},
      {"no end record", Bytes(good.begin(), good.end() - qz::spooler::kSpoolRecordHeaderSize), "no end record",
       good.size() - qz::spooler::kSpoolRecordHeaderSize},
      {"record cut", Bytes(good.begin(), good.end() - 40), "truncated", 0},
      {"unknown kind", badKind, "unknown record kind", firstRecord},
      {"not a spool file", badMagic, "not a spool file", 0},
      {"bytes after the end", tail, "after the end", good.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    std::vector<qz::spooler::SpoolRecord> records;
    EXPECT_FALSE(qz::spooler::ParseSpoolFile(c.bytes, &records, &error));
    EXPECT_TRUE(records.empty());
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    if (c.offset != 0) {
      EXPECT_NE(error.find("offset " + std::to_string(c.offset)), std::string::npos) << error;
    }
    std::ofstream(spool, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(c.bytes.data()),
                                                                    static_cast<std::streamsize>(c.bytes.size()));
    JobOptions options;
    options.output = qz::Utf8ToUtf16(home + "/never.prn");
    EXPECT_FALSE(qz::spooler::PrintSpoolFile(u"", spool, options, &error));
    EXPECT_FALSE(std::filesystem::exists(home + "/never.prn"));
  }
}

TEST(Ports, Names) {
  const struct {
    const char16_t* name;
    bool ok;
    qz::spooler::PortAddress::Kind kind;
    const char* where;
    int port;
  } cases[] = {
      {u"socket://printer.example", true, qz::spooler::PortAddress::Kind::kSocket, "printer.example", 9100},
      {u"socket://127.0.0.1:9200", true, qz::spooler::PortAddress::Kind::kSocket, "127.0.0.1", 9200},
      {u"socket://[::1]:515", true, qz::spooler::PortAddress::Kind::kSocket, "::1", 515},
      {u"socket://host:0", false, {}, "", 0},
      {u"socket://host:70000", false, {}, "", 0},
      {u"socket://:9100", false, {}, "", 0},
      {u"-", true, qz::spooler::PortAddress::Kind::kStdout, "", 0},
      {u"stdout:", true, qz::spooler::PortAddress::Kind::kStdout, "", 0},
      {u"FILE:", false, {}, "", 0},
      {u"file:/tmp/out.prn", true, qz::spooler::PortAddress::Kind::kFile, "/tmp/out.prn", 0},
      {u"/tmp/job.prn", true, qz::spooler::PortAddress::Kind::kFile, "/tmp/job.prn", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(qz::Utf16ToUtf8(c.name));
    qz::spooler::PortAddress a;
    std::string error;
    ASSERT_EQ(qz::spooler::ParsePortName(c.name, &a, &error), c.ok) << error;
    if (!c.ok) continue;
    EXPECT_EQ(a.kind, c.kind);
    if (c.kind == qz::spooler::PortAddress::Kind::kSocket) {
      EXPECT_EQ(a.host, c.where);
      EXPECT_EQ(a.port, c.port);
    } else if (c.kind == qz::spooler::PortAddress::Kind::kFile) {
      EXPECT_EQ(a.path, c.where);
    }
  }
}

TEST(Ports, WritePrinterWithoutAJobFails) {
  std::uint8_t byte = 0;
  DWORD written = 7;
  EXPECT_FALSE(WritePrinter(reinterpret_cast<HANDLE>(0x1234), &byte, 1, &written));
  EXPECT_EQ(written, 0u);
}

}  // namespace
