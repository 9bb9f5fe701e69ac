// The payload of the colour table download command: the command module's own
// colour-correction grid, computed from the settings' colour adjustment.
#include <string>

#include "command_module.h"
#include "qz/codepage.h"
#include "qz/color/correction_grid.h"
#include "qz/epd.h"
#include "qz/epd_platform.h"

namespace qz::commands {
namespace {

constexpr int kNodes = 17;

// Input value of node index n: 16 n for n = 0 to 15, and 255 for the last.
constexpr BYTE NodeInput(int n) { return n < kNodes - 1 ? static_cast<BYTE>(16 * n) : 255; }

static_assert(kColorGridBytes == 3 * kNodes * kNodes * kNodes);

// The colour look-up file that the description names, beside the printer's
// description file; empty when it cannot be located (the builder then finds no
// file and no grid is computed).
std::string ColorLutPath(HANDLE printer, const EpdInfo* description) {
  if (description == nullptr) return {};
  if (printer == nullptr) printer = description->Printer;
  WCHAR path[MAX_PATH] = {};
  if (!CreateFileName(printer, path, GetEpdModuleName(description, EpdColorLutModule))) return {};
  return Utf16ToUtf8(std::u16string_view(path, Text16Length(path, MAX_PATH)));
}

}  // namespace

void FillIdentityGrid(std::span<BYTE> grid) {
  if (grid.size() < kColorGridBytes) return;
  std::size_t at = 0;
  for (int i = 0; i < kNodes; ++i)
    for (int j = 0; j < kNodes; ++j)
      for (int k = 0; k < kNodes; ++k) {
        grid[at++] = NodeInput(i);
        grid[at++] = NodeInput(j);
        grid[at++] = NodeInput(k);
      }
}

int BuildDownloadGrid(HANDLE printer, std::span<const BYTE, kDriverDevmodeSize> settings,
                      const EpdInfo* description, std::span<BYTE> grid) {
  if (grid.size() < kColorGridBytes) return 0;
  static_assert(color::kGridSize == kColorGridBytes);
  DriverDevmode dm{};
  ReadDriverDevmode(settings, dm);
  const int mode = color::cm::MakeDownloadColCorTbl(ColorLutPath(printer, description), dm, grid.data());
  // The command always announces a whole grid. When none can be computed (a
  // base colour the builder does not handle, no colour look-up file), the
  // printer gets the identity grid, which leaves every colour as it is, rather
  // than whatever the buffer held.
  if (mode == 0) FillIdentityGrid(grid);
  return mode;
}

}  // namespace qz::commands
