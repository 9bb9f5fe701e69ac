// Jobs for the tools: the host of the printer's user-mode driver, the ports
// that take the printer language, and spool files that keep a job's writes
// for later post-processing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qz/spooler_host.h"

namespace qz::spooler {

inline constexpr std::uint16_t kDefaultRawPort = 9100;

// Where a port's bytes go. A port name is "socket://host[:port]" (a raw TCP
// connection, port 9100 when none is given), "-" or "stdout:" (standard
// output), "file:PATH" or any other text (a file, created or truncated).
// "FILE:" alone names no file: the job must be given one.
struct PortAddress {
  enum class Kind { kFile, kStdout, kSocket };
  Kind kind = Kind::kFile;
  std::string path;  // kFile
  std::string host;  // kSocket
  std::uint16_t port = kDefaultRawPort;
};
// False with a message for a name that says no usable place.
bool ParsePortName(std::u16string_view name, PortAddress* address, std::string* error);

// An open port.
class Port {
 public:
  virtual ~Port() = default;
  // Sends all bytes or fails.
  virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;
  // Flushes and closes; false when the bytes may not all have arrived.
  virtual bool Close() = 0;
  static std::unique_ptr<Port> Open(const PortAddress& address, std::string* error);
};

struct JobOptions {
  std::u16string documentName;
  DWORD jobId = 1;
  // A port name that replaces the printer's own (for example an output file).
  std::u16string output;
  // When set, the job's writes and page boundaries are kept in this spool file
  // for later post-processing (PrintSpoolFile) instead of being post-processed
  // now; no driver is loaded and no port is opened.
  std::string spoolFile;
};

// A job on a printer: loads the printer's user-mode driver, opens it with
// DrvSplStartDoc and hands it every write of the kernel library unchanged and
// with its boundaries; the driver's WritePrinter output goes to the port.
class PrintJob {
 public:
  // Null with `error` set when the printer, its user-mode driver, the driver's
  // job or the port cannot be opened.
  static std::unique_ptr<PrintJob> Open(std::u16string_view printerName, const JobOptions& options,
                                        std::string* error);
  // A job not ended is cancelled (DrvSplAbort) and closed.
  ~PrintJob();
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;

  // The printer handle of the job: hand it to the graphics engine as the
  // device's printer, and attach JobWriteSink(job) to it.
  HANDLE printer() const;
  // One DrvSplWritePrinter. False after the job ended or failed.
  bool Write(const std::uint8_t* data, std::size_t size);
  bool StartPage();
  bool EndPage();
  // DrvSplEndDoc, DrvSplClose, and the port closed. False when any byte may
  // not have reached the port.
  bool EndDoc();
  // Cancellation: DrvSplAbort, then DrvSplClose; nothing more reaches the port.
  void Abort();
  bool aborted() const;
  // What went wrong first, or empty.
  const std::string& error() const;

  struct Impl;

 private:
  explicit PrintJob(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The engine's per-write sink for an open job (see qz::engine::WriteSink):
// each write becomes one PrintJob::Write.
std::function<bool(const std::uint8_t* data, std::size_t size)> JobWriteSink(PrintJob& job);

// Spool files: a 16-byte header (the bytes "QZSPOOL" and a NUL, a 16-bit
// version, a 16-bit header size, a 32-bit zero) and then records of a 1-byte
// kind and a 32-bit length, both little-endian, followed by that many bytes.
// The last record of a complete file is kSpoolEnd.
inline constexpr std::uint16_t kSpoolVersion = 1;
inline constexpr std::size_t kSpoolHeaderSize = 16;
inline constexpr std::size_t kSpoolRecordHeaderSize = 5;
inline constexpr std::uint32_t kSpoolMaxRecord = 64u << 20;
enum class SpoolRecordKind : std::uint8_t { kWrite = 1, kStartPage = 2, kEndPage = 3, kEnd = 4 };

struct SpoolRecord {
  SpoolRecordKind kind;
  std::size_t offset;  // of the record's kind byte in the file
  std::span<const std::uint8_t> data;
};

// Checks a whole spool file and lists its records (views into `bytes`). False,
// with a message that names the byte offset, for a file that is truncated or
// corrupt; nothing of such a file is to be printed.
bool ParseSpoolFile(std::span<const std::uint8_t> bytes, std::vector<SpoolRecord>* records, std::string* error);

// Post-processes a spool file on a printer, write for write, once the whole
// file has been checked.
bool PrintSpoolFile(std::u16string_view printerName, const std::string& spoolFile, const JobOptions& options,
                    std::string* error);

}  // namespace qz::spooler
