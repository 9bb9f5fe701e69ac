// The spooler's printer registry: opening printers, their level-2 information,
// their driver's files and their printer data values, plus the small management
// functions the tools use (install, remove, list, default printer, stored
// default settings).
//
// A printer is a directory $QZ_HOME/printers/<name>/ (QZ_HOME defaults to
// ~/.config/qz7362). With no printer installed, the built-in default printer
// "Qz7362" takes its description file from the driver directory: $QZ_DRIVER_DIR
// when set, else driver/ beside this library.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "qz/types.h"
#include "qz/win32.h"

// Printer data value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;

inline constexpr DWORD PRINTER_ALL_ACCESS = 983052;

struct PRINTER_DEFAULTSW {
  LPWSTR pDatatype;
  const std::uint8_t* pDevMode;
  DWORD DesiredAccess;
};

// Level-2 printer information. The strings and the stored settings record lie
// inside the caller's buffer behind the structure. pDevMode points at the
// stored record's bytes (null when none is stored); cbDevMode, our own member,
// is their number, so a short stored record is never read past its end.
struct PRINTER_INFO_2W {
  LPWSTR pServerName;
  LPWSTR pPrinterName;
  LPWSTR pShareName;
  LPWSTR pPortName;
  LPWSTR pDriverName;
  LPWSTR pComment;
  LPWSTR pLocation;
  std::uint8_t* pDevMode;
  LPWSTR pSepFile;
  LPWSTR pPrintProcessor;
  LPWSTR pDatatype;
  LPWSTR pParameters;
  void* pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
  DWORD cbDevMode;
};

// Level-2 driver information; the strings lie inside the caller's buffer.
// pDataFile is the printer's description file, pDriverPath and pConfigFile the
// kernel-mode and interface libraries in the driver directory.
struct DRIVER_INFO_2W {
  DWORD cVersion;
  LPWSTR pName;
  LPWSTR pEnvironment;
  LPWSTR pDriverPath;
  LPWSTR pDataFile;
  LPWSTR pConfigFile;
};

// Null or empty name: the default printer (the one set with
// SetDefaultPrinterName when it is installed, else the built-in printer). A
// name that is not installed opens the built-in printer when no printer is
// installed at all, and fails with ERROR_INVALID_PRINTER_NAME otherwise.
BOOL OpenPrinterW(LPCWSTR printerName, HANDLE* printer, PRINTER_DEFAULTSW* defaults);
BOOL ClosePrinter(HANDLE printer);
// Level 2 only. A buffer smaller than needed fails with
// ERROR_INSUFFICIENT_BUFFER and reports the size in *needed.
BOOL GetPrinterW(HANDLE printer, DWORD level, std::uint8_t* buffer, DWORD bufferSize, DWORD* needed);
BOOL GetPrinterDriverW(HANDLE printer, LPWSTR environment, DWORD level, std::uint8_t* buffer, DWORD bufferSize,
                       DWORD* needed);
// Results are error codes: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND (no such value),
// ERROR_MORE_DATA (buffer too small; *needed tells the size).
DWORD GetPrinterDataW(HANDLE printer, LPCWSTR valueName, DWORD* type, std::uint8_t* data, DWORD size,
                      DWORD* needed);
DWORD SetPrinterDataW(HANDLE printer, LPCWSTR valueName, DWORD type, const std::uint8_t* data, DWORD size);

namespace qz::spooler {

inline constexpr char16_t kBuiltinPrinterName[] = u"Qz7362";
inline constexpr char kDescriptionFileName[] = "Qz7362.epd";

// $QZ_HOME, or ~/.config/qz7362.
std::string HomeDirectory();
// $QZ_DRIVER_DIR, or driver/ beside the platform library.
std::string DriverDirectory();

// The printer's description file, as a NUL-terminated text owned by the
// handle (valid until ClosePrinter); null for a handle that is not a printer.
const char16_t* PrinterDataFileName(HANDLE printer);
// The printer's name as opened (owned by the handle).
const char16_t* PrinterName(HANDLE printer);
// The printer's port name as stored (GetPrinterW level 2), or empty.
std::u16string PrinterPortName(HANDLE printer);

// Management. Printer names are at most 63 characters and contain no '/',
// no NUL and no control character, and are neither "." nor "..". Results are
// error codes as for GetPrinterDataW.
DWORD InstallPrinter(std::u16string_view name, std::u16string_view descriptionFile, std::u16string_view port,
                     std::u16string_view driverDirectory = {});
DWORD RemovePrinter(std::u16string_view name);
std::vector<std::u16string> ListPrinters();
DWORD SetDefaultPrinterName(std::u16string_view name);
// The default printer's name when one is set and installed, else empty.
std::u16string GetDefaultPrinterName();
// Stores the printer's default settings record (any length up to 64 KiB; an
// empty span removes it). The built-in printer may have one too.
DWORD StoreDefaultSettings(std::u16string_view name, std::span<const std::uint8_t> record);
bool IsValidPrinterName(std::u16string_view name);

}  // namespace qz::spooler

// ---------------------------------------------------------------------------
// Jobs and ports (jobs.cpp, ports.cpp, spoolfile.cpp)

// Sends bytes to the port of the job open on `printer` (the handle a job gave
// to its user-mode driver). Fails with ERROR_INVALID_HANDLE when no job is
// open on that handle; *written receives the bytes the port took.
BOOL WritePrinter(HANDLE printer, const void* buffer, DWORD count, DWORD* written);

// The user-mode printer driver interface, resolved by name in the library the
// printer data value "SPLUserModePrinterDriver" names.
using PFN_UmpdDllInitialize = BOOL (*)(HINSTANCE module, DWORD reason, LPVOID reserved);
using PFN_DrvSplStartDoc = HANDLE (*)(HANDLE printer, DWORD jobId);
using PFN_DrvSplStartPage = BOOL (*)(HANDLE job);
using PFN_DrvSplWritePrinter = BOOL (*)(HANDLE job, LPVOID buffer, DWORD count, DWORD* written);
using PFN_DrvSplEndPage = BOOL (*)(HANDLE job);
using PFN_DrvSplEndDoc = BOOL (*)(HANDLE job);
using PFN_DrvSplClose = void (*)(HANDLE job);
using PFN_DrvSplAbort = BOOL (*)(HANDLE job);

namespace qz::spooler {

inline constexpr char16_t kUserModeDriverValue[] = u"SPLUserModePrinterDriver";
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
