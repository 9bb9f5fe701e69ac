// What the spooler stand-in offers the rest of the platform and the host
// (host/): where printers and the driver directory live, accessors of printer
// handles, and the routes that take the user-mode driver's WritePrinter
// output. The driver's libraries do not include this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "qz/winspool.h"

namespace qz::spooler {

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

// The default printer's name when one is set and installed, else empty.
std::u16string GetDefaultPrinterName();
// Printer names are at most 63 characters and contain no '/', no NUL and no
// control character, and are neither "." nor "..".
bool IsValidPrinterName(std::u16string_view name);

// Where WritePrinter(printer, ...) sends its bytes: the job open on that
// printer handle attaches its port. A route returns false when the port did
// not take every byte. Attaching fails when the handle already has a route.
using WriteRoute = std::function<bool(const std::uint8_t* data, std::size_t size)>;
bool AttachWriteRoute(HANDLE printer, WriteRoute route);
void DetachWriteRoute(HANDLE printer);

}  // namespace qz::spooler
