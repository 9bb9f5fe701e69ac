// Inside the printer command module: the functions that fill a command's
// parameters from the print settings and the paper information, and the grid
// of the colour table download.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "command_tables.h"
#include "qz/commands/commands.h"
#include "qz/driver_devmode.h"
#include "qz/stream/paperinfo.h"
#include "qz/types.h"

namespace qz::commands {

// The settings and paper information a command is filled from.
struct CommandContext {
  const DriverDevmode& Settings;
  const stream::PaperInfo& Paper;
};

// Writes the parameters of one command whose template has just been copied to
// `command` (exactly the template's bytes). Commands without parameters here
// (identification, end of document, form feed, plane list, image, colour
// download) are left as they are; the plane list and the image command are
// filled by their own queries.
void SetCommandParamter(std::span<BYTE> command, std::uint32_t number, const CommandContext& ctx);

// Converts UTF-16 text with the ANSI code page (1252) into `destination`,
// at most destination.size() - 1 bytes and a NUL; units the code page lacks
// become '?'. Returns the number of bytes written before the NUL.
std::size_t UnicodeToAscii(std::span<char> destination, std::u16string_view text);

// Adds `value` as `count` decimal digits to the '0's at command[pos...]. The
// value is first clamped to what the field can show (0 to 10^count - 1): the
// printer reads only digits there, and nothing is ever written outside the
// field.
void AddDigits(std::span<BYTE> command, std::size_t pos, std::size_t count, std::int64_t value);

// The colour-correction grid of the download command, written to `grid`
// (kColorGridBytes). Returns the correction mode of the computed grid, or 0
// when the identity grid was written instead.
int BuildDownloadGrid(HANDLE printer, std::span<const BYTE, kDriverDevmodeSize> settings,
                      const EpdInfo* description, std::span<BYTE> grid);
// The identity grid: node (i, j, k) holds the node's own input colour.
void FillIdentityGrid(std::span<BYTE> grid);

}  // namespace qz::commands
