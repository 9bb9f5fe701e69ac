// Entry points of the printer command module Qz7362cm.
//
// The post-processor loads the module by name (LoadLibraryW) once per job and
// resolves the functions below by name (GetProcAddress); it never links them.
// Every query writes the bytes of one printer command into a buffer that the
// caller owns and returns their number; nothing allocated here crosses back.
//
// How the records cross the boundary:
// - `settings` points at the 1268 bytes of the print settings record exactly
//   as the spool stream carries it (little-endian wire layout, qz/devmode.h);
// - `paperInfo` points at the 100 bytes of the paper information record
//   (qz/stream/paperinfo.h). Byte 0 holds the post-processor's plane-usage
//   flags; QueryEndPageCommand may clear that byte and writes it back into the
//   caller's bytes. No other query writes to either record.
// The module decodes both records with their codecs and never reads beyond
// those sizes. A null record pointer yields 0 and writes nothing.
//
// Every query returns the command's total length in bytes and also stores it
// through `length` (when that pointer is not null). With a null `buffer` nothing
// is written and only the length is computed; a query never changes anything
// then (not even the plane-usage flags). The buffer must hold at least the
// length that the same query reports without a buffer; the longest command of
// all is the colour table download (kDownloadCommandLength bytes).
//
// `reserved` receives the caller's current command length and is not used.
//
// No query lets an exception out: one that runs out of memory (the colour
// table download reads a file and allocates) returns 0 with the thread's last
// error ERROR_NOT_ENOUGH_MEMORY and writes nothing (qz/driver_entry.h).
#pragma once

#include <cstddef>

#include "qz/driver_entry.h"
#include "qz/types.h"

namespace qz {
struct EpdInfo;  // the printer description record (description/)
}

namespace qz::commands {

inline constexpr std::size_t kSettingsBytes = 1268;
inline constexpr std::size_t kPaperInfoBytes = 100;

// Command lengths.
inline constexpr DWORD kStartDocCommandMaxLength = 174;  // every entry present
inline constexpr DWORD kImageCommandLength = 28;
inline constexpr DWORD kEndPageCommandMaxLength = 7;     // plane list and form feed
inline constexpr DWORD kEndDocCommandLength = 2;
inline constexpr DWORD kFrameCommandLength = 18;
inline constexpr DWORD kColorGridBytes = 14739;          // 17 x 17 x 17 nodes of 3 bytes
inline constexpr DWORD kDownloadCommandLength = 2 + kColorGridBytes;
inline constexpr DWORD kMaxCommandLength = kDownloadCommandLength;

// Kinds of QuerySpecialCommand.
inline constexpr DWORD kSpecialColorDownload = 0;  // ESC "W" and the colour-correction grid
inline constexpr DWORD kSpecialPageFrame = 1;      // ESC "c", only with a frame line

// The names under which the entry points are exported.
inline constexpr const char* kDllInitializeName = "DllInitialize";
inline constexpr const char* kQueryStartDocCommandName = "QueryStartDocCommand";
inline constexpr const char* kQueryStartPageCommandName = "QueryStartPageCommand";
inline constexpr const char* kQueryImageCommandName = "QueryImageCommand";
inline constexpr const char* kQueryEndPageCommandName = "QueryEndPageCommand";
inline constexpr const char* kQueryEndDocCommandName = "QueryEndDocCommand";
inline constexpr const char* kQueryAbortDocCommandName = "QueryAbortDocCommand";
inline constexpr const char* kQuerySpecialCommandName = "QuerySpecialCommand";

}  // namespace qz::commands

extern "C" {

// On process attach keeps the module handle; returns 1.
using PFN_DllInitialize = BOOL (*)(HINSTANCE module, DWORD reason, LPVOID reserved);

// The start of a document: the job and page set-up commands and the colour
// commands (duplex only with a duplex unit and duplex printing; the base
// colour except in ColorMode 0).
using PFN_QueryStartDocCommand = DWORD (*)(const BYTE* settings, const BYTE* paperInfo, BYTE* buffer,
                                           DWORD reserved, DWORD* length);

// The start of a page after a settings change: the same commands, duplex
// always included. The page number is not used.
using PFN_QueryStartPageCommand = DWORD (*)(const BYTE* settings, const BYTE* paperInfo, DWORD pageNumber,
                                            BYTE* buffer, DWORD reserved, DWORD* length);

// The head of one run of image data (kImageCommandLength bytes). compression 1
// is Modified Huffman; a plane kind whose low byte is not 0 is black data. The
// four numbers are taken from their low 16 bits; a number still too large for
// its digit field is written as the largest value the field can show.
using PFN_QueryImageCommand = DWORD (*)(const BYTE* settings, const BYTE* paperInfo, DWORD compression,
                                        DWORD planeKind, DWORD line, DWORD unitSize, DWORD unitCount,
                                        DWORD dataLength, BYTE* buffer, DWORD reserved, DWORD* length);

// The end of a page: the plane list (not in the one-bit and grey print modes)
// and the form feed. May clear the plane-usage flags byte of `paperInfo`.
using PFN_QueryEndPageCommand = DWORD (*)(const BYTE* settings, BYTE* paperInfo, BYTE* buffer,
                                          DWORD reserved, DWORD* length);

// The end of a document, and an abort: both ESC "G" (one and the same function).
using PFN_QueryEndDocCommand = DWORD (*)(const BYTE* settings, const BYTE* paperInfo, BYTE* buffer,
                                         DWORD reserved, DWORD* length);
using PFN_QueryAbortDocCommand = PFN_QueryEndDocCommand;

// kind kSpecialColorDownload: ESC "W" followed by the command module's
// colour-correction grid (kDownloadCommandLength bytes; a grid that cannot be
// computed is sent as the identity grid). kind kSpecialPageFrame: the page
// frame command when the settings ask for a frame line; otherwise 0. Any other
// kind: 0. When the result is 0 nothing is written, `length` included.
using PFN_QuerySpecialCommand = DWORD (*)(HANDLE printer, const BYTE* settings, const BYTE* paperInfo,
                                          const qz::EpdInfo* description, DWORD kind, BYTE* buffer,
                                          DWORD reserved, DWORD* length);

QZ_DRIVER_EXPORT BOOL DllInitialize(HINSTANCE module, DWORD reason, LPVOID reserved) noexcept;
QZ_DRIVER_EXPORT DWORD QueryStartDocCommand(const BYTE* settings, const BYTE* paperInfo, BYTE* buffer,
                                              DWORD reserved, DWORD* length) noexcept;
QZ_DRIVER_EXPORT DWORD QueryStartPageCommand(const BYTE* settings, const BYTE* paperInfo, DWORD pageNumber,
                                               BYTE* buffer, DWORD reserved, DWORD* length) noexcept;
QZ_DRIVER_EXPORT DWORD QueryImageCommand(const BYTE* settings, const BYTE* paperInfo, DWORD compression,
                                           DWORD planeKind, DWORD line, DWORD unitSize, DWORD unitCount,
                                           DWORD dataLength, BYTE* buffer, DWORD reserved, DWORD* length) noexcept;
QZ_DRIVER_EXPORT DWORD QueryEndPageCommand(const BYTE* settings, BYTE* paperInfo, BYTE* buffer,
                                             DWORD reserved, DWORD* length) noexcept;
QZ_DRIVER_EXPORT DWORD QueryEndDocCommand(const BYTE* settings, const BYTE* paperInfo, BYTE* buffer,
                                            DWORD reserved, DWORD* length) noexcept;
QZ_DRIVER_EXPORT DWORD QueryAbortDocCommand(const BYTE* settings, const BYTE* paperInfo, BYTE* buffer,
                                              DWORD reserved, DWORD* length) noexcept;
QZ_DRIVER_EXPORT DWORD QuerySpecialCommand(HANDLE printer, const BYTE* settings, const BYTE* paperInfo,
                                             const qz::EpdInfo* description, DWORD kind, BYTE* buffer,
                                             DWORD reserved, DWORD* length) noexcept;

}  // extern "C"
