// One print job of the tools (qzprint print, the CUPS filter): the settings
// record of a printer, the graphics engine's device on the printer's kernel
// library, a spooler job that post-processes the stream in-process, and the
// output (a port, a file written under a temporary name and renamed only when
// the job succeeded, or a spool file for later post-processing).
//
// A caller opens a job, then for each page: StartPage, draws through device()
// in device pixels (the printable area, pageSize()), EndPage; finally EndDoc,
// or Abort on cancellation. Every failure is reported through error() and no
// output file is left behind by a job that did not end well.
//
// Refinements to the first draft (the shape is unchanged):
// - JobOptions::keepSent keeps a copy of every byte sent (Job::sent()), for
//   previews decoded from exactly what went out, whatever the port.
// - Job::printMode() and PrintMode(): the print mode the settings select.
// - SettingsDropReason(): why validation did not keep a value, shared with
//   the other tools that set fields by name.
// - settings() is the record validated the way the kernel library validates
//   it (the printer's default, then the job's record over it).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qz/host/page.h"
#include "qz/types.h"

namespace qz {
struct EpdInfo;
}

namespace qz::printjob {

// The printer's default settings record (1268 bytes) as its interface library
// Qz7362ui hands it to an application (DrvDocumentPropertySheets without
// sheet information). `printer` empty: the default printer. False with
// `error` set when the printer or its interface library cannot be opened.
bool DefaultSettings(const std::string& printer, std::vector<std::uint8_t>* record, std::string* error);

// Checks a stored settings record (the printer's defaults kept on disk) field
// by field against what the printer offers, as a person's values are
// checked. False with one message per field that holds something the
// printer does not offer ("dmCopies=-32564: allowed 1..999").
bool CheckStoredRecord(const std::string& printer, std::span<const std::uint8_t> record,
                       std::vector<std::string>* problems);

// Sets FIELD=VALUE assignments (names of the settings field table) in a
// record and validates the result as an application's record is validated.
// False with one message per rejected assignment in `errors` (the unknown
// field, or the value that cannot be stored or was dropped by validation).
bool ApplySettings(const std::string& printer, std::vector<std::uint8_t>* record,
                   std::span<const std::pair<std::string, std::string>> assignments,
                   std::vector<std::string>* errors);

struct JobOptions {
  std::string printer;               // empty: the default printer
  std::vector<std::uint8_t> settings;  // the job's settings record (empty: the printer's default)
  std::u16string documentName = u"qzprint";
  // Where the printer language goes: empty for the printer's own port; else a
  // port name ("-" or "stdout:" standard output, "socket://host[:port]", or a
  // file path, "file:PATH").  A file is written as PATH.part-XXXXXX beside it
  // and renamed to PATH by a successful EndDoc, removed otherwise.
  std::string output;
  // When set, the stream is kept in this spool file (same rule: renamed into
  // place only on success) and not post-processed.
  std::string spoolFile;
  // Keep a copy of the printer language sent (see Job::sent()).
  bool keepSent = false;
  // For a socket port: seconds to wait for the connection and for the
  // printer to take more bytes; 0 keeps the port's own (its name's options,
  // else the defaults).
  int connectTimeoutSeconds = 0;
  int sendTimeoutSeconds = 0;
};

class Job {
 public:
  static std::unique_ptr<Job> Open(const JobOptions& options, std::string* error);
  ~Job();  // a job not ended is aborted
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  // The device to draw the current page on; pageSize() is the printable area
  // in device pixels, resolution() the device resolution in dots per inch.
  qz::engine::PrintDevice& device();
  SIZEL pageSize() const;
  POINTL resolution() const;
  // The settings record the job prints with (after the kernel library's
  // validation), as bytes.
  std::span<const std::uint8_t> settings() const;

  bool StartPage();
  bool EndPage();
  bool EndDoc();
  // Cancellation from the thread that drives the job, or from a signal
  // handler through RequestAbort: the current page ends, then the job's abort
  // path runs and nothing more reaches the output.
  void Abort();
  void RequestAbort();  // async-signal-safe: only sets a flag checked by the next call
  bool aborted() const;
  // The flag RequestAbort sets, for work apart from the job's own calls (a
  // page made on another thread; the device's playback of a page checks it
  // too) to stop within moments instead of at the next call.
  const std::atomic<bool>& abortFlag() const;

  int pagesPrinted() const;
  std::uint64_t bytesSent() const;  // bytes of printer language sent to the output
  // The bytes sent, when JobOptions::keepSent was set (complete after EndDoc).
  std::span<const std::uint8_t> sent() const;
  int printMode() const;
  const std::string& error() const;

  struct Impl;

 private:
  explicit Job(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The print mode the settings select (0 to 5 colour, 8 one-bit black, 12
// and 26 grey): from dmColor, Resolution, SpecialText and TonerSave.
int PrintMode(std::span<const std::uint8_t> settings);
// Dots per inch of a print mode.
int PrintModeDpi(int mode);

// Why validation did not keep a value of the named field, in words.
std::string SettingsDropReason(std::string_view field, const qz::EpdInfo* epd);

// One strip of an image as DrawRgbRows draws it: the strip's pixels and
// where they go on the page.
struct ImageStrip {
  qz::engine::Image image;
  RECTL dest{0, 0, 0, 0};
};
// The strips of a `width` × `height` image drawn into `dest`, in `format`
// (k24Rgb or k24Bgr); the rows come from `row(y, buffer)`. Needs no device,
// so a page can be made on another thread than the one that draws it.
std::vector<ImageStrip> MakeImageStrips(LONG width, LONG height, RECTL dest, qz::engine::PixelFormat format,
                                        const std::function<void(LONG y, std::uint8_t* pixels)>& row);
// Draws strips made by MakeImageStrips on the current page.
void DrawImageStrips(qz::engine::PrintDevice& device, const std::vector<ImageStrip>& strips);

// Draws an RGB image (8 bits per channel, rows top-down) on the current page
// into `dest` (device pixels), split into strips so that a page-size bitmap
// never needs one huge allocation; the rows come from `row(y, buffer)`.
// Used by the PDF, image and raster paths alike.
void DrawRgbRows(qz::engine::PrintDevice& device, LONG width, LONG height, RECTL dest,
                 const std::function<void(LONG y, std::uint8_t* rgb)>& row);

}  // namespace qz::printjob
