// One print job: spooler job, graphics engine device on the kernel library,
// and the output behind them.
//
// The printer language does not go to the port directly: the spooler job
// writes into a pipe, and a relay thread of this job forwards every byte to
// the real port (a file under a temporary name, standard output or a socket),
// counting them and keeping a copy when asked. That way the bytes sent are
// known for any kind of port, and a file only appears under its name once the
// whole job went well.
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "qz/codepage.h"
#include "qz/driver_devmode.h"
#include "qz/epd.h"
#include "qz/printjob/printjob.h"
#include "qz/settings.h"
#include "qz/win32.h"
#include "qz/host/jobs.h"
#include "qz/host/output.h"
#include "qz/host/printers.h"

namespace qz::printjob {
namespace {

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Forwards what the spooler job writes into a pipe to the real port.
class Relay {
 public:
  bool Start(std::unique_ptr<spooler::Port> port, bool keep, std::string* error) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      *error = SystemError("cannot create a pipe");
      return false;
    }
    readFd_ = fds[0];
    writeFd_ = fds[1];
    port_ = std::move(port);
    keep_ = keep;
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  // The port name under which the spooler job opens the pipe's writing end.
  std::u16string PortName() const { return Utf8ToUtf16("file:/proc/self/fd/" + std::to_string(writeFd_)); }
  // Drops this side's writing end: the relay ends once the spooler job's
  // port is closed too.
  void CloseWriteEnd() {
    if (writeFd_ >= 0) ::close(writeFd_);
    writeFd_ = -1;
  }
  // Waits for the end of the data; then closes the port. False when a byte
  // could not be sent.
  bool Finish(std::string* error) {
    CloseWriteEnd();
    if (thread_.joinable()) thread_.join();
    if (readFd_ >= 0) ::close(readFd_);
    readFd_ = -1;
    bool ok = !failed_;
    if (port_) {
      ok = port_->Close() && ok;
      if (!ok && error->empty()) *error = port_->error();
    }
    port_.reset();
    if (!ok && error->empty()) *error = failure();
    return ok;
  }
  ~Relay() {
    std::string ignored;
    Finish(&ignored);
  }
  // The port's first failure, or empty.
  std::string failure() {
    const std::lock_guard<std::mutex> hold(errorLock_);
    return error_;
  }
  std::uint64_t bytes() const { return bytes_.load(); }
  const std::vector<std::uint8_t>& kept() const { return kept_; }

 private:
  void Run() {
    std::vector<std::uint8_t> buffer(1 << 16);
    for (;;) {
      const ssize_t n = ::read(readFd_, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      // After a failed write the rest is drained so that the writer never blocks.
      if (failed_) continue;
      if (!port_->Write(buffer.data(), static_cast<std::size_t>(n))) {
        {
          const std::lock_guard<std::mutex> hold(errorLock_);
          error_ = port_->error();
        }
        failed_ = true;
        continue;
      }
      if (keep_) kept_.insert(kept_.end(), buffer.data(), buffer.data() + n);
      bytes_ += static_cast<std::uint64_t>(n);
    }
  }

  int readFd_ = -1;
  int writeFd_ = -1;
  std::unique_ptr<spooler::Port> port_;
  bool keep_ = false;
  std::atomic<bool> failed_{false};
  std::mutex errorLock_;
  std::string error_;
  std::atomic<std::uint64_t> bytes_{0};
  std::vector<std::uint8_t> kept_;
  std::thread thread_;
};

std::string KernelLibraryPath(HANDLE printer) {
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  std::vector<std::uint8_t> buffer(needed);
  if (needed == 0 || !GetPrinterDriverW(printer, nullptr, 2, buffer.data(), needed, &needed)) return {};
  const auto* info = reinterpret_cast<const DRIVER_INFO_2W*>(buffer.data());
  return info->pDriverPath != nullptr ? Utf16ToUtf8(info->pDriverPath) : std::string();
}

// The record as the kernel library takes it: the printer's default, then the
// job's record validated over it.
bool ValidatedSettings(HANDLE printer, std::span<const std::uint8_t> input, std::vector<std::uint8_t>* out) {
  EpdInfo* epd = CreateEpdInfo(printer, spooler::PrinterName(printer), EPD_ALL);
  if (epd == nullptr) return false;
  DriverDevmode dm{};
  SetDefaultDEVMODE(&dm, epd, kDefaultsFromPrinter);
  ValidateSetDEVMODE(&dm, input, epd);
  DestroyEpdInfo(epd);
  out->assign(kDriverDevmodeSize, 0);
  WriteDriverDevmode(dm, std::span<std::uint8_t, kDriverDevmodeSize>(out->data(), kDriverDevmodeSize));
  return true;
}

}  // namespace

struct Job::Impl {
  JobOptions options;
  std::vector<std::uint8_t> settings;
  int printMode = -1;
  spooler::OutputFile file;  // the output file or spool file
  // Made readable by RequestAbort: cancels every wait of the port.
  int cancelPipe[2] = {-1, -1};
  // The port cannot take bytes back (a printer, standard output, a FIFO or a
  // device): a job that ends badly is ended with the printer's abort command.
  bool streamPort = false;
  Relay relay;
  std::unique_ptr<spooler::PrintJob> job;
  std::unique_ptr<engine::PrintDevice> device;
  HANDLE sinkPrinter = nullptr;
  bool pageOpen = false;
  bool ended = false;
  bool aborted = false;
  std::atomic<bool> abortRequested{false};
  int pages = 0;
  std::string error;

  void Fail(const std::string& message) {
    if (error.empty()) error = message;
  }

  ~Impl() {
    for (int fd : cancelPipe)
      if (fd >= 0) ::close(fd);
  }

  // Ends the device and the spooler job, as far as they got. A document part
  // of which already reached a printer ends with its abort command.
  void Teardown(bool abort) {
    if (device && abort) device->Abort();
    device.reset();
    if (sinkPrinter != nullptr) engine::DetachPrinterSink(sinkPrinter);
    sinkPrinter = nullptr;
    if (job && abort) {
      if (streamPort && job->bytesWritten() > 0) job->Cancel();
      else job->Abort();
    }
    job.reset();
  }

  bool CheckAbort() {
    if (abortRequested.load() && !aborted && !ended) RunAbort();
    return aborted;
  }

  void RunAbort() {
    if (ended) return;
    aborted = true;
    ended = true;
    Teardown(true);
    std::string ignored;
    relay.Finish(&ignored);
    file.Remove();
    Fail("the job was cancelled");
  }
};

Job::Job(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Job::~Job() {
  if (impl_ && !impl_->ended) impl_->RunAbort();
}

std::unique_ptr<Job> Job::Open(const JobOptions& options, std::string* error) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  auto fail = [&](const std::string& message) -> std::unique_ptr<Job> {
    if (error) *error = message;
    impl->ended = true;
    impl->Teardown(true);
    std::string ignored;
    impl->relay.Finish(&ignored);
    impl->file.Remove();
    return nullptr;
  };

  std::vector<std::uint8_t> settings = options.settings;
  std::string why;
  if (settings.empty() && !DefaultSettings(options.printer, &settings, &why)) return fail(why);
  if (::pipe2(impl->cancelPipe, O_CLOEXEC | O_NONBLOCK) != 0) return fail(SystemError("cannot create a pipe"));

  spooler::JobOptions jobOptions;
  jobOptions.documentName = options.documentName;
  if (!options.spoolFile.empty()) {
    if (!impl->file.Prepare(options.spoolFile, false, &why)) return fail(why);
    jobOptions.spoolFile = impl->file.path();
  } else {
    // The port: the one asked for, else the printer's own.
    std::u16string portName = Utf8ToUtf16(options.output);
    if (portName.empty()) {
      HANDLE printer = nullptr;
      const std::u16string name = Utf8ToUtf16(options.printer);
      if (!OpenPrinterW(name.empty() ? nullptr : name.c_str(), &printer, nullptr))
        return fail("printer '" + options.printer + "' is not installed");
      portName = spooler::PrinterPortName(printer);
      ClosePrinter(printer);
    }
    spooler::PortAddress address;
    if (!spooler::ParsePortName(portName, &address, &why)) return fail(why);
    if (options.connectTimeoutSeconds > 0) address.connectTimeoutSeconds = options.connectTimeoutSeconds;
    if (options.sendTimeoutSeconds > 0) address.sendTimeoutSeconds = options.sendTimeoutSeconds;
    impl->streamPort = address.kind != spooler::PortAddress::Kind::kFile;
    if (address.kind == spooler::PortAddress::Kind::kFile) {
      if (!impl->file.Prepare(address.path, true, &why)) return fail(why);
      address.path = impl->file.path();
      impl->streamPort = impl->file.direct();
    }
    std::unique_ptr<spooler::Port> port = spooler::Port::Open(address, &why, impl->cancelPipe[0]);
    if (!port) return fail(why);
    if (!impl->relay.Start(std::move(port), options.keepSent, &why)) return fail(why);
    jobOptions.output = impl->relay.PortName();
  }

  impl->job = spooler::PrintJob::Open(Utf8ToUtf16(options.printer), jobOptions, &why);
  impl->relay.CloseWriteEnd();
  if (!impl->job) return fail(why);
  const HANDLE printer = impl->job->printer();
  if (!ValidatedSettings(printer, settings, &impl->settings))
    return fail("cannot read the description file of printer '" + options.printer + "'");
  impl->printMode = PrintMode(impl->settings);

  engine::AttachPrinterSink(printer, spooler::JobWriteSink(*impl->job));
  impl->sinkPrinter = printer;
  engine::DeviceOptions device;
  device.driverPath = KernelLibraryPath(printer);
  device.printer = printer;
  if (const char16_t* name = spooler::PrinterName(printer)) device.deviceName = name;
  device.settings = settings;
  device.cancel = &impl->abortRequested;
  impl->device = engine::PrintDevice::Open(device, &why);
  if (!impl->device) return fail(why);
  if (!impl->device->StartDoc(options.documentName)) return fail("the printer driver could not start the document");
  return std::unique_ptr<Job>(new Job(std::move(impl)));
}

engine::PrintDevice& Job::device() { return *impl_->device; }

SIZEL Job::pageSize() const { return impl_->device ? impl_->device->pageSize() : SIZEL{0, 0}; }

POINTL Job::resolution() const {
  if (!impl_->device) return POINTL{0, 0};
  const GDIINFO& info = impl_->device->gdiInfo();
  return POINTL{static_cast<LONG>(info.ulLogPixelsX), static_cast<LONG>(info.ulLogPixelsY)};
}

std::span<const std::uint8_t> Job::settings() const { return impl_->settings; }
int Job::printMode() const { return impl_->printMode; }

bool Job::StartPage() {
  Impl& j = *impl_;
  if (j.CheckAbort() || j.ended) return false;
  if (j.pageOpen && !EndPage()) return false;
  if (!j.job->StartPage() || !j.device->StartPage()) {
    j.Fail(j.job->error().empty() ? "the printer driver could not start a page" : j.job->error());
    return false;
  }
  j.pageOpen = true;
  return true;
}

bool Job::EndPage() {
  Impl& j = *impl_;
  if (j.ended || !j.pageOpen) return false;
  j.pageOpen = false;
  const bool drawn = j.device->EndPage();
  const bool ended = j.job->EndPage();
  if (j.CheckAbort()) return false;
  // A port that stopped taking bytes ends the job at once: its reason is the
  // one to report, not the driver's.
  if (const std::string failure = j.relay.failure(); !failure.empty()) {
    j.Fail(failure);
    return false;
  }
  if (!drawn || !ended) {
    j.Fail(j.job->error().empty() ? "the printer driver failed on page " + std::to_string(j.pages + 1)
                                  : j.job->error());
    return false;
  }
  ++j.pages;
  return true;
}

bool Job::EndDoc() {
  Impl& j = *impl_;
  if (j.CheckAbort() || j.ended) return false;
  if (j.pageOpen && !EndPage()) {
    j.RunAbort();
    return false;
  }
  bool ok = j.device->EndDoc();
  if (!ok) j.Fail("the printer driver could not end the document");
  j.device.reset();
  engine::DetachPrinterSink(j.sinkPrinter);
  j.sinkPrinter = nullptr;
  if (!j.job->EndDoc()) {
    j.Fail(j.job->error().empty() ? "the job could not be ended" : j.job->error());
    ok = false;
  }
  j.job.reset();
  std::string why;
  if (!j.relay.Finish(&why)) {
    j.Fail(why);
    ok = false;
  }
  j.ended = true;
  if (ok && !j.file.Commit(&why)) {
    j.Fail(why);
    ok = false;
  }
  if (!ok) j.file.Remove();
  return ok;
}

void Job::Abort() { impl_->RunAbort(); }
void Job::RequestAbort() {
  impl_->abortRequested.store(true);
  // Wakes every wait of the port (a printer that does not read).
  const char byte = 1;
  if (impl_->cancelPipe[1] >= 0 && ::write(impl_->cancelPipe[1], &byte, 1) < 0) {
    // A full pipe is already readable: nothing more to do.
  }
}
bool Job::aborted() const { return impl_->aborted; }
const std::atomic<bool>& Job::abortFlag() const { return impl_->abortRequested; }
int Job::pagesPrinted() const { return impl_->pages; }
std::uint64_t Job::bytesSent() const { return impl_->relay.bytes(); }
std::span<const std::uint8_t> Job::sent() const { return impl_->relay.kept(); }
const std::string& Job::error() const { return impl_->error; }

std::vector<ImageStrip> MakeImageStrips(LONG width, LONG height, RECTL dest, engine::PixelFormat format,
                                        const std::function<void(LONG y, std::uint8_t* pixels)>& row) {
  std::vector<ImageStrip> strips;
  if (width <= 0 || height <= 0 || dest.right <= dest.left || dest.bottom <= dest.top) return strips;
  // Strips of at most about 8 MiB.
  const LONG stride = engine::MinimumStride(format, width);
  const LONG strip = std::max<LONG>(1, std::min<LONG>(height, (8 << 20) / stride));
  const long long destHeight = dest.bottom - dest.top;
  strips.reserve(static_cast<std::size_t>((height + strip - 1) / strip));
  for (LONG y0 = 0; y0 < height; y0 += strip) {
    const LONG rows = std::min(strip, height - y0);
    const LONG top = dest.top + static_cast<LONG>(destHeight * y0 / height);
    const LONG bottom = dest.top + static_cast<LONG>(destHeight * (y0 + rows) / height);
    if (bottom <= top) continue;
    ImageStrip s{engine::Image::Make(width, rows, format), RECTL{dest.left, top, dest.right, bottom}};
    std::uint8_t* pixels = s.image.MutablePixels();
    for (LONG y = 0; y < rows; ++y) row(y0 + y, pixels + static_cast<std::size_t>(y) * stride);
    strips.push_back(std::move(s));
  }
  return strips;
}

void DrawImageStrips(engine::PrintDevice& device, const std::vector<ImageStrip>& strips) {
  for (const ImageStrip& s : strips) device.DrawImage(s.image, RECTL{0, 0, s.image.width, s.image.height}, s.dest);
}

void DrawRgbRows(engine::PrintDevice& device, LONG width, LONG height, RECTL dest,
                 const std::function<void(LONG y, std::uint8_t* rgb)>& row) {
  DrawImageStrips(device, MakeImageStrips(width, height, dest, engine::PixelFormat::k24Rgb, row));
}

}  // namespace qz::printjob
