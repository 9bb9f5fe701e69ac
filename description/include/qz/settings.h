// The print settings record: defaults from the description or the printer's
// stored default, validation of a record handed in from outside, and
// conversion between record versions. Records from outside travel as bytes
// with their length; nothing is read past the end of a short one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "qz/driver_devmode.h"
#include "qz/epd.h"
#include "qz/types.h"

namespace qz {

inline constexpr WORD kDevmodeSpecVersion = 0x401;
inline constexpr WORD kDriverVersion = 0x400;
inline constexpr DWORD kDefaultDmFields = 0x1B0F;

// Driver versions and their private data sizes: the current one first, then
// the NT 3.51 form.
struct DriverVersion {
  WORD Version;
  WORD DriverExtra;
};
inline constexpr DriverVersion kDriverVersions[] = {{0x400, 1048}, {0x351, 4}};

// The halftone device data of every record made from defaults.
extern const DEVHTINFO kDefaultHalftoneInfo;

// Modes of SetDefaultDEVMODE.
inline constexpr int kDefaultsFromDescription = 0;
inline constexpr int kDefaultsFromPrinter = 1;  // the stored default when there is one

// Modes of CommonDrvConvertDevmode.
inline constexpr DWORD CDM_CONVERT = 1;
inline constexpr DWORD CDM_CONVERT351 = 2;
inline constexpr DWORD CDM_DRIVER_DEFAULT = 4;

// Fills `record` with defaults; mode 1 first takes the printer's stored
// default (from epd->Printer). In user mode the watermark and custom colour
// data files are read; in kernel mode those records stay zero. Returns 1 (0
// only for a null record).
BOOL SetDefaultDEVMODE(DriverDevmode* record, const EpdInfo* epd, int mode);
// The printer's stored default settings record. 0 when there is none or it is
// shorter than 1268 bytes (the record is then all zero).
BOOL GetPrinterInfoLevel2(HANDLE printer, DriverDevmode* record);

// Merges an input record (bytes from outside, any length, possibly empty)
// into `record`. Returns 0 for a null record, else 1.
BOOL ValidateSetDEVMODE(DriverDevmode* record, std::span<const std::uint8_t> input, const EpdInfo* epd);
// The public step: each member whose dmFields bit is set, that lies inside the
// input and whose value is allowed, is taken.
void ValidatePublicDEVMODE(DriverDevmode& record, std::span<const std::uint8_t> input, const EpdInfo* epd);
// The private step: all 1048 private bytes are taken when the input is at least
// 1268 bytes and carries "MSKC" at offsets 220 and 1264.
void ValidatePrivateDEVMODE(PrivateDevmode& record, std::span<const std::uint8_t> input);
// Makes ColorMode agree with dmColor (the last step of ValidateSetDEVMODE).
void ReconcileColorMode(DriverDevmode& record);
// True when a custom size (tenths of a millimetre) lies within the
// description's WidthMm and LengthMm ranges (hundredths of a millimetre).
bool CustomSizeFits(const EpdInfo* epd, LONG widthTenths, LONG lengthTenths);

// The dmSpecVersion a record stands for by its dmSize (188: 0x320, 212: 0x400, 220:
// 0x401, else its dmSpecVersion); 0 for a record too short to tell.
WORD CheckDevmodeVersion(std::span<const std::uint8_t> record);
// Copies between records of different versions; the number of bytes copied,
// or -1 when either version is 0. Copies never leave either span.
LONG ConvertDevmode(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);
// Writes `record` into `output` in the form of the application's record
// (empty span: no application record). 1 on success.
BOOL ConvertDevmodeOut(std::span<const std::uint8_t> record, std::span<const std::uint8_t> application,
                       std::span<std::uint8_t> output);
// The platform's settings conversion (user mode). `output` has *size bytes.
// 1 converted; 0 failed with the last error set; 2 the caller supplies the
// driver default.
LONG CommonDrvConvertDevmode(LPCWSTR printerName, std::span<const std::uint8_t> input, std::uint8_t* output,
                             DWORD* size, DWORD mode, std::span<const DriverVersion> versions);

}  // namespace qz
