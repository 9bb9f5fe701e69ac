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
// How long a socket port waits for the printer: to accept the connection, and
// to take more bytes (a busy printer stops reading while it warms up or
// prints a long page, so the send timeout is generous).
inline constexpr int kDefaultConnectTimeoutSeconds = 30;
inline constexpr int kDefaultSendTimeoutSeconds = 300;

// Where a port's bytes go. A port name is "socket://host[:port][?OPTIONS]" (a
// raw TCP connection, port 9100 when none is given; OPTIONS "connect-timeout=S"
// and "send-timeout=S" joined by '&', in seconds), "-" or "stdout:" (standard
// output), "file:PATH" or any other text (a file). "FILE:" alone names no
// file: the job must be given one.
struct PortAddress {
  enum class Kind { kFile, kStdout, kSocket };
  Kind kind = Kind::kFile;
  std::string path;  // kFile
  std::string host;  // kSocket
  std::uint16_t port = kDefaultRawPort;
  int connectTimeoutSeconds = kDefaultConnectTimeoutSeconds;
  int sendTimeoutSeconds = kDefaultSendTimeoutSeconds;
};
// False with a message for a name that says no usable place.
bool ParsePortName(std::u16string_view name, PortAddress* address, std::string* error);
// The port name as messages show it (the name without its options).
std::string PortDisplayName(const PortAddress& address);

// An open port.
class Port {
 public:
  virtual ~Port() = default;
  // Sends all bytes or fails (then error() says why and how much was taken).
  virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;
  // Flushes and closes; false when the bytes may not all have arrived. A
  // socket port shuts its sending side down and waits, within the send
  // timeout, until the printer has taken every byte.
  virtual bool Close() = 0;
  // The first failure: the port, the reason, the bytes taken.
  virtual std::string error() const = 0;
  // Opens the port. A file that exists and is not a regular file (a FIFO, a
  // device) is written into as it is; any other file is created or
  // truncated. `cancelFd`, when not -1, is a descriptor that becomes readable
  // to cancel every wait of the port (connecting, a printer that does not
  // read).
  static std::unique_ptr<Port> Open(const PortAddress& address, std::string* error, int cancelFd = -1);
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
  // A descriptor that becomes readable to cancel the job: every wait of the
  // port ends, and PrintSpoolFile stops between records.
  int cancelFd = -1;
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
  // Cancellation of a document some of which already went to a port that
  // cannot take it back (a printer, standard output): the post-processor's
  // abort record ends the document with the printer's abort command, so that
  // the printer ejects what it has and resets; then the job is closed. The
  // job counts as failed.
  void Cancel();
  // True when the job's port cannot take bytes back: a socket, standard
  // output, a FIFO or a device (anything but a regular file).
  bool streamPort() const;
  // Bytes the user-mode driver handed to the port so far.
  std::uint64_t bytesWritten() const;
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
// kind, a 32-bit length and a 32-bit checksum (CRC-32 of the kind, the length
// and the data), all little-endian, followed by that many bytes of data.
// The last record of a complete file is kSpoolEnd. Version 1 had no
// checksums; its files are refused.
inline constexpr std::uint16_t kSpoolVersion = 2;
inline constexpr std::size_t kSpoolHeaderSize = 16;
inline constexpr std::size_t kSpoolRecordHeaderSize = 9;
inline constexpr std::uint32_t kSpoolMaxRecord = 64u << 20;
enum class SpoolRecordKind : std::uint8_t { kWrite = 1, kStartPage = 2, kEndPage = 3, kEnd = 4 };

struct SpoolRecord {
  SpoolRecordKind kind;
  std::size_t offset;  // of the record's kind byte in the file
  std::span<const std::uint8_t> data;
};

// Checks a whole spool file and lists its records (views into `bytes`). False,
// with a message that names the record and its byte offset, for a file that is
// truncated or damaged; nothing of such a file is to be printed.
bool ParseSpoolFile(std::span<const std::uint8_t> bytes, std::vector<SpoolRecord>* records, std::string* error);

// Post-processes a spool file on a printer, write for write, once the whole
// file has been checked (messages about the file begin with its path). A job that fails or is cancelled (options.cancelFd)
// after some bytes went to a port that is not a regular file ends with the
// printer's abort command (PrintJob::Cancel).
bool PrintSpoolFile(std::u16string_view printerName, const std::string& spoolFile, const JobOptions& options,
                    std::string* error);

}  // namespace qz::spooler
