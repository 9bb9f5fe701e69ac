// Jobs: the host of the printer's user-mode driver. A job loads the driver,
// hands it every write of the kernel library with its boundaries, and routes
// the driver's WritePrinter output to the printer's port.
#include <poll.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>

#include "qz/codepage.h"
#include "qz/host/jobs.h"
#include "qz/host/output.h"
#include "qz/stream/tags.h"
#include "registry.h"
#include "spoolfile.h"

namespace qz::spooler {
namespace {

constexpr DWORD kDllProcessAttach = 1;
// 4 MiB, the limit given to ReadSmallFile for the description file.
constexpr std::size_t kDescriptionLimit = 4u << 20;
// A spool file is read whole before it is checked and printed.
constexpr std::size_t kSpoolFileLimit = std::size_t{2} << 30;

// The user-mode driver's entry points.
struct DriverEntries {
  // Null while no driver is loaded. The pointers below lead into this module and are valid only
  // until FreeLibrary, so Release resets them together.
  HMODULE module = nullptr;
  PFN_DrvSplStartDoc startDoc = nullptr;
  PFN_DrvSplStartPage startPage = nullptr;
  PFN_DrvSplWritePrinter writePrinter = nullptr;
  PFN_DrvSplEndPage endPage = nullptr;
  PFN_DrvSplEndDoc endDoc = nullptr;
  PFN_DrvSplClose close = nullptr;
  PFN_DrvSplAbort abort = nullptr;
};

// F is deduced from the pointer passed in, which gives the untyped address its signature. If the
// name is not exported, out is left null.
template <class F>
bool Resolve(HMODULE module, const char* name, F& out) {
  out = reinterpret_cast<F>(GetProcAddress(module, name));
  return out != nullptr;
}

// A driver is named by a plain file name and loaded from the printer's driver
// directory: a data value cannot make the spooler load code from elsewhere.
bool IsPlainName(const std::string& name) {
  // "drv.so" passes; "../drv.so" is refused for its slash. A zero character is refused because the
  // path is later passed on as a C string, which would end there.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

// The UserModePrinterDriver entry of the description file's Module: section.
std::string DescriptionUserModeDriver(HANDLE printer) {
  // Lines are split at white space and the first one starting with the key and carrying a value
  // wins; sections are not tracked. "UserModePrinterDriver a.so b" gives "a.so". A missing or
  // unreadable description gives an empty name, which Open refuses.
  const char16_t* dataFile = PrinterDataFileName(printer);
  if (dataFile == nullptr) return {};
  const auto text = detail::ReadSmallFile(Utf16ToUtf8(dataFile), kDescriptionLimit);
  if (!text) return {};
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string key, value;
    if (words >> key >> value && key == "UserModePrinterDriver") return value;
  }
  return {};
}

std::string UserModeDriverName(HANDLE printer) {
  DWORD type = 0, needed = 0;
  // The first call passes no buffer and only learns the size. A result other than ERROR_MORE_DATA
  // leads to the description file instead.
  if (GetPrinterDataW(printer, kUserModeDriverValue, &type, nullptr, 0, &needed) == ERROR_MORE_DATA && needed > 0) {
    std::vector<std::uint8_t> data(needed);
    if (GetPrinterDataW(printer, kUserModeDriverValue, &type, data.data(), needed, &needed) == ERROR_SUCCESS) {
      std::u16string name;
      // The data is UTF-16, low byte first: 41 00 becomes 0x0041, "A". The name ends at the first
      // zero unit, and an odd last byte is ignored.
      for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(data[i] | data[i + 1] << 8);
        if (c == 0) break;
        name.push_back(c);
      }
      if (!name.empty()) return Utf16ToUtf8(name);
    }
  }
  // Without the value (the built-in printer is never installed) the driver is
  // the one the description names.
  return DescriptionUserModeDriver(printer);
}

// Returns the directory part of the driver's path: "/opt/drv/a.so" gives "/opt/drv". An empty
// result means failure or a path without a usable directory, and Open rejects it.
std::string DriverDirectoryOf(HANDLE printer) {
  DWORD needed = 0;
  // Only the size matters here, so the call's result is ignored; needed staying 0 is caught below.
  GetPrinterDriverW(printer, nullptr, 2, nullptr, 0, &needed);
  std::vector<std::uint8_t> buffer(needed);
  if (needed == 0 || !GetPrinterDriverW(printer, nullptr, 2, buffer.data(), needed, &needed)) return {};
  const auto* info = reinterpret_cast<const DRIVER_INFO_2W*>(buffer.data());
  if (info->pDriverPath == nullptr) return {};
  // pDriverPath is copied out before the buffer holding the structure is freed.
  const std::string path = Utf16ToUtf8(info->pDriverPath);
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A negative descriptor means the job cannot be cancelled this way. The zero timeout makes this a
// check without waiting. Nothing is read, so a pending signal stays pending, and a hung-up pipe
// counts as a cancel too.
bool Cancelled(int cancelFd) {
  if (cancelFd < 0) return false;
  pollfd p{cancelFd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

}  // namespace

struct PrintJob::Impl {
  // Open in both modes. A job either records to spool, with port, driver and job left null, or
  // prints through the driver, with spool null.
  HANDLE printer = nullptr;
  DriverEntries driver;
  HANDLE job = nullptr;  // the driver's job
  std::unique_ptr<Port> port;
  std::unique_ptr<SpoolFileWriter> spool;
  PortAddress address;
  // Atomic because bytesWritten reads it without taking the mutex.
  std::atomic<std::uint64_t> portBytes{0};
  // Set only while this job owns the handle's write route, so that Release never detaches a route
  // belonging to another job.
  bool routed = false;
  // Final: everything is released, or is about to be under the same lock. Later writes and page
  // calls return false and the destructor has nothing left to do.
  bool ended = false;
  // Without ended, this means the driver was told to abort but its job is still open; EndDoc or
  // the destructor closes it.
  bool aborted = false;
  std::string error;
  std::mutex mutex;  // Abort may come from another thread than the writes

  // Keeps the first message, since later failures are often consequences of it.
  void Fail(const std::string& message) {
    if (error.empty()) error = message;
  }

  // Ends the driver's job, unroutes the port and releases everything.
  bool Release() {
    // The order matters. The driver's job is closed while its code is loaded and its output can
    // still reach the port. The route goes before the port, because it holds a raw pointer to it,
    // and the printer handle goes last, as detaching needs it. Each member is cleared, so a second
    // call does nothing and returns true.
    if (job != nullptr) driver.close(job);
    job = nullptr;
    if (routed) {
      DetachWriteRoute(printer);
      routed = false;
    }
    bool ok = true;
    if (port) {
      // Closing can reveal that data did not get out, so its result becomes that of Release and,
      // through it, of EndDoc.
      ok = port->Close();
      if (!ok) Fail(port->error());
    }
    port.reset();
    if (driver.module != nullptr) FreeLibrary(driver.module);
    driver = DriverEntries{};
    if (printer != nullptr) ClosePrinter(printer);
    printer = nullptr;
    return ok;
  }
};

std::unique_ptr<PrintJob> PrintJob::Open(std::u16string_view printerName, const JobOptions& options,
                                         std::string* error) {
  auto impl = std::make_unique<Impl>();
  // Usable at every stage of Open: Release skips whatever has not been acquired yet. The caller
  // may pass a null error.
  auto fail = [&](const std::string& message) -> std::unique_ptr<PrintJob> {
    if (error) *error = message;
    impl->Release();
    return nullptr;
  };
  const std::u16string name(printerName);
  if (!OpenPrinterW(name.empty() ? nullptr : name.c_str(), &impl->printer, nullptr)) {
    return fail("cannot open printer '" + Utf16ToUtf8(name) + "'");
  }
  // Recording needs neither port nor driver. Both come into play only when PrintSpoolFile replays
  // the file.
  if (!options.spoolFile.empty()) {
    impl->spool = std::make_unique<SpoolFileWriter>();
    std::string why;
    if (!impl->spool->Create(options.spoolFile, &why)) return fail(why);
    return std::unique_ptr<PrintJob>(new PrintJob(std::move(impl)));
  }

  // An output given in the options takes the place of the printer's own port.
  const std::u16string portName = options.output.empty() ? PrinterPortName(impl->printer) : options.output;
  PortAddress address;
  std::string why;
  if (!ParsePortName(portName, &address, &why)) return fail(why);
  impl->address = address;
  // Opened before the driver is loaded, so an unusable port ends the attempt before any driver
  // code runs.
  impl->port = Port::Open(address, &why, options.cancelFd);
  if (!impl->port) return fail(why);

  const std::string driverName = UserModeDriverName(impl->printer);
  if (!IsPlainName(driverName)) return fail("the printer names no usable user-mode driver");
  const std::string directory = DriverDirectoryOf(impl->printer);
  if (directory.empty()) return fail("the printer's driver directory is unknown");
  const std::string path = directory + "/" + driverName;
  DriverEntries& d = impl->driver;
  d.module = LoadLibraryW(Utf8ToUtf16(path).c_str());
  if (d.module == nullptr) return fail("cannot load the user-mode driver " + path);
  // All seven entries are required, which is why the calls elsewhere do not test them for null.
  if (!Resolve(d.module, "DrvSplStartDoc", d.startDoc) || !Resolve(d.module, "DrvSplStartPage", d.startPage) ||
      !Resolve(d.module, "DrvSplWritePrinter", d.writePrinter) || !Resolve(d.module, "DrvSplEndPage", d.endPage) ||
      !Resolve(d.module, "DrvSplEndDoc", d.endDoc) || !Resolve(d.module, "DrvSplClose", d.close) ||
      !Resolve(d.module, "DrvSplAbort", d.abort)) {
    return fail("the user-mode driver " + path + " lacks a DrvSpl entry point");
  }
  PFN_UmpdDllInitialize init = nullptr;
  // This entry is optional, and its result is not looked at.
  if (Resolve(d.module, "DllInitialize", init)) init(d.module, kDllProcessAttach, nullptr);

  Port* port = impl->port.get();
  std::atomic<std::uint64_t>* count = &impl->portBytes;
  // The two raw pointers stay good because Impl lives on the heap and does not move when its owner
  // does, and because Release detaches the route before destroying the port. Bytes are counted
  // before the write, so a failed one is included. The route must exist before startDoc, as the
  // driver may produce output from then on.
  if (!AttachWriteRoute(impl->printer, [port, count](const std::uint8_t* data, std::size_t size) {
        *count += size;
        return port->Write(data, size);
      })) {
    return fail("the printer handle already has a job");
  }
  impl->routed = true;
  // The driver lets one job at a time through: this waits while another
  // thread's job is open in the same driver.
  impl->job = d.startDoc(impl->printer, options.jobId);
  if (impl->job == nullptr) return fail("the user-mode driver could not start the job");
  return std::unique_ptr<PrintJob>(new PrintJob(std::move(impl)));
}

PrintJob::PrintJob(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// A job dropped without EndDoc is abandoned, not completed: the spool file is discarded or the
// driver told to abort, unless Abort already did so.
PrintJob::~PrintJob() {
  if (!impl_->ended) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->spool) impl_->spool->Discard();
    if (impl_->job != nullptr && !impl_->aborted) impl_->driver.abort(impl_->job);
    impl_->Release();
  }
}

// Null once the job has ended, since Release closes the handle.
HANDLE PrintJob::printer() const { return impl_->printer; }

bool PrintJob::Write(const std::uint8_t* data, std::size_t size) {
  std::lock_guard lock(impl_->mutex);
  Impl& j = *impl_;
  if (j.ended) return false;
  if (j.spool) {
    // After one failed record the stored error makes every later write return false as well.
    if (!j.spool->Record(SpoolRecordKind::kWrite, data, size)) j.Fail(j.spool->error());
    return j.error.empty();
  }
  // The driver takes a 32-bit count. A size of 4294967296 would be cut to 0 by the cast, so it is
  // refused.
  if (size > 0xFFFFFFFFu) return false;
  DWORD written = 0;
  const BOOL ok = j.driver.writePrinter(j.job, const_cast<std::uint8_t*>(data), static_cast<DWORD>(size), &written);
  if (!ok) j.Fail("the user-mode driver refused a write");
  return ok != 0;
}

bool PrintJob::StartPage() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->ended) return false;
  // Page boundaries are recorded without data, so that the replay can repeat the same calls in
  // order.
  if (impl_->spool) return impl_->spool->Record(SpoolRecordKind::kStartPage, nullptr, 0);
  return impl_->driver.startPage(impl_->job) != 0;
}

bool PrintJob::EndPage() {
  std::lock_guard lock(impl_->mutex);
  if (impl_->ended) return false;
  if (impl_->spool) return impl_->spool->Record(SpoolRecordKind::kEndPage, nullptr, 0);
  return impl_->driver.endPage(impl_->job) != 0;
}

bool PrintJob::EndDoc() {
  std::lock_guard lock(impl_->mutex);
  Impl& j = *impl_;
  if (j.ended) return false;
  // Set before anything can fail: a second EndDoc returns false, and the destructor does not abort
  // a finished job.
  j.ended = true;
  if (j.spool) {
    const bool ok = j.spool->Finish();
    if (!ok) j.Fail(j.spool->error());
    j.Release();
    return ok;
  }
  // A cancelled job is closed without its end: nothing more is sent.
  if (!j.aborted) j.driver.endDoc(j.job);
  // Release stands first so that it runs for an aborted job too. The result is true only if the
  // port closed well and the job was not aborted.
  const bool ok = j.Release() && !j.aborted;
  return ok;
}

// A recording ends here at once. A printing job is only flagged and stays open until EndDoc or the
// destructor releases it.
void PrintJob::Abort() {
  std::lock_guard lock(impl_->mutex);
  Impl& j = *impl_;
  if (j.ended || j.aborted) return;
  j.aborted = true;
  if (j.spool) {
    j.spool->Discard();
    j.spool.reset();
    j.ended = true;
    j.Release();
    return;
  }
  j.driver.abort(j.job);
}

// Unlike Abort, this completes the driver's job, so that the printer itself is told to stop. It
// goes on to Abort for a recording.
void PrintJob::Cancel() {
  {
    // The inner block ends the lock before Abort is called: Abort takes the same mutex, which is
    // not recursive, and would otherwise deadlock.
    std::lock_guard lock(impl_->mutex);
    Impl& j = *impl_;
    if (j.ended || j.aborted) return;
    if (!j.spool && j.job != nullptr) {
      // The abort record: the post-processor answers it with the printer's
      // abort command, and the end of the document sends what it holds.
      std::uint8_t record[stream::kTagSize];
      std::memcpy(record, stream::TagOf(stream::kRecAbortDoc), sizeof record);
      DWORD written = 0;
      j.driver.writePrinter(j.job, record, sizeof record, &written);
      j.driver.endDoc(j.job);
      j.ended = true;
      j.aborted = true;
      // Run before Fail, so an error from closing the port is kept in preference to the cancel
      // message.
      j.Release();
      j.Fail("the job was cancelled");
      return;
    }
  }
  Abort();
}

// Tells whether bytes already sent are beyond recall. Ports other than files count as streams, and
// so does a file path leading to a device or pipe. A regular or missing file does not.
bool PrintJob::streamPort() const {
  const PortAddress& a = impl_->address;
  if (a.kind != PortAddress::Kind::kFile) return true;
  struct stat st {};
  return ::stat(a.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

std::uint64_t PrintJob::bytesWritten() const { return impl_->portBytes.load(); }

bool PrintJob::aborted() const { return impl_->aborted; }
const std::string& PrintJob::error() const { return impl_->error; }

// The sink keeps a reference, so the job must outlive it.
std::function<bool(const std::uint8_t*, std::size_t)> JobWriteSink(PrintJob& job) {
  return [&job](const std::uint8_t* data, std::size_t size) { return job.Write(data, size); };
}

bool PrintSpoolFile(std::u16string_view printerName, const std::string& spoolFile, const JobOptions& options,
                    std::string* error) {
  std::vector<std::uint8_t> bytes;
  std::string why;
  struct stat st {};
  // A pipe or device is refused before reading, which could block or never end. Directories and
  // missing files go on to ReadWholeFile, which reports them.
  if (::stat(spoolFile.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    if (error) *error = spoolFile + ": not a regular file";
    return false;
  }
  if (!ReadWholeFile(spoolFile, kSpoolFileLimit, &bytes, &why)) {
    if (error) *error = spoolFile + ": " + why;
    return false;
  }
  std::vector<SpoolRecord> records;
  // The whole file is parsed before the job is opened, so a malformed one sends nothing to the
  // printer.
  if (!ParseSpoolFile(bytes, &records, &why)) {
    if (error) *error = spoolFile + ": " + why;
    return false;
  }
  JobOptions now = options;
  // Without this, Open would record to a spool file again instead of printing.
  now.spoolFile.clear();
  auto job = PrintJob::Open(printerName, now, error);
  if (!job) return false;
  bool ok = true;
  bool cancelled = false;
  for (std::size_t i = 0; i < records.size() && ok; ++i) {
    const SpoolRecord& r = records[i];
    // Checked at records 0, 64, 128 and so on: once before anything is sent, then often enough
    // without a poll for every record.
    if (i % 64 == 0 && Cancelled(options.cancelFd)) {
      cancelled = true;
      break;
    }
    switch (r.kind) {
      case SpoolRecordKind::kWrite: ok = job->Write(r.data.data(), r.data.size()); break;
      case SpoolRecordKind::kStartPage: ok = job->StartPage(); break;
      case SpoolRecordKind::kEndPage: ok = job->EndPage(); break;
      // EndDoc marks the job ended even when it fails, so the Cancel or Abort below then returns
      // at once.
      case SpoolRecordKind::kEnd: ok = job->EndDoc(); break;
    }
  }
  if (cancelled || !ok) {
    // A regular file is removed by the caller; a printer that already has part
    // of the document is told to abort it.
    if (job->streamPort()) job->Cancel();
    else job->Abort();
  }
  // The error is read after Cancel or Abort, which leave the job's message in place. A cancel is
  // reported as such whatever the job itself recorded.
  if (cancelled && error) *error = "the job was cancelled";
  else if (!ok && error) *error = job->error().empty() ? "the job failed" : job->error();
  return ok && !cancelled;
}

}  // namespace qz::spooler
