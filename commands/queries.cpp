// The exported entry points. Every query runs the same loop over its command
// table: each entry that its rule keeps is copied from its template to the
// buffer, right behind the previous one, and its parameters are filled in; the
// result is the sum of the kept templates' lengths.
#include <cstring>

#include "command_module.h"

namespace qz::commands {

// The module's own handle, kept by DllInitialize.
HINSTANCE hModule = nullptr;

namespace {

constexpr DWORD kProcessAttach = 1;

// The two records as the caller holds them, decoded.
struct Records {
  DriverDevmode Settings{};
  stream::PaperInfo Paper{};
};

bool Decode(const BYTE* settings, const BYTE* paperInfo, Records& out) {
  if (settings == nullptr || paperInfo == nullptr) return false;
  ReadDriverDevmode(std::span<const BYTE, kDriverDevmodeSize>(settings, kDriverDevmodeSize), out.Settings);
  stream::ReadPaperInfo(std::span<const BYTE, stream::kPaperInfoSize>(paperInfo, stream::kPaperInfoSize),
                        out.Paper);
  return true;
}

DWORD Report(DWORD total, DWORD* length) {
  if (length != nullptr) *length = total;
  return total;
}

bool Keep(std::uint32_t) { return true; }

void FillFromSettings(std::span<BYTE> command, std::uint32_t number, const CommandContext& ctx) {
  SetCommandParamter(command, number, ctx);
}

// Runs one table from `length` on. `keep` decides whether an entry is sent;
// `fill` writes the parameters of a copied entry.
template <class KeepRule, class Fill>
DWORD RunTable(const CommandEntry* table, KeepRule keep, Fill fill, BYTE* buffer, DWORD length,
               const CommandContext& ctx) {
  for (const CommandEntry* e = table; e->Template != nullptr; ++e) {
    if (!keep(e->Number)) continue;
    if (buffer != nullptr) {
      std::span<BYTE> command(buffer + length, e->Length);
      std::memcpy(command.data(), e->Template, e->Length);
      fill(command, e->Number, ctx);
    }
    length += e->Length;
  }
  return length;
}

// The colour commands that both start commands send; the base colour is left
// out when colour is printed without correction.
DWORD RunColorTable(BYTE* buffer, DWORD length, const CommandContext& ctx) {
  const bool baseColor = ctx.Settings.Private.ColorMode != 0;
  return RunTable(
      ColorCommnadTable, [&](std::uint32_t n) { return n != kCmdBaseColor || baseColor; }, FillFromSettings,
      buffer, length, ctx);
}

// One number of the image command, from its low 16 bits.
std::int64_t Low16(DWORD v) { return static_cast<std::int64_t>(v & 0xFFFFu); }

bool HasPlaneList(int printMode) {
  return printMode != 8 && printMode != 10 && printMode != 12 && printMode != 26;
}

const CommandEntry* FindSpecial(std::uint32_t number) {
  for (const CommandEntry& e : SpecialCommnadTable)
    if (e.Number == number) return &e;
  return nullptr;
}

}  // namespace
}  // namespace qz::commands

using namespace qz::commands;

extern "C" {

BOOL DllInitialize(HINSTANCE module, DWORD reason, LPVOID) noexcept {
  // This platform sends a module no thread notifications, so there are none to
  // turn off.
  if (reason == kProcessAttach) hModule = module;
  return 1;
}

DWORD QueryStartDocCommand(const BYTE* settings, const BYTE* paperInfo, BYTE* buffer, DWORD, DWORD* length) noexcept {
  return qz::Guarded<DWORD>(0, [&]() -> DWORD {
    Records r;
    if (!Decode(settings, paperInfo, r)) return 0;
    const CommandContext ctx{r.Settings, r.Paper};
    // The duplex command only when a duplex unit is fitted and duplex is asked.
    const bool duplex = r.Settings.Private.DuplexUnit != 0 && r.Settings.Public.dmDuplex != 1;
    DWORD n = RunTable(
        StartDocCommandTable, [&](std::uint32_t no) { return no != kCmdDuplex || duplex; }, FillFromSettings,
        buffer, 0, ctx);
    n = RunColorTable(buffer, n, ctx);
    return Report(n, length);
  });
}

DWORD QueryStartPageCommand(const BYTE* settings, const BYTE* paperInfo, DWORD, BYTE* buffer, DWORD,
                            DWORD* length) noexcept {
  return qz::Guarded<DWORD>(0, [&]() -> DWORD {
    Records r;
    if (!Decode(settings, paperInfo, r)) return 0;
    const CommandContext ctx{r.Settings, r.Paper};
    DWORD n = RunTable(StartPageCommnadTable, Keep, FillFromSettings, buffer, 0, ctx);
    n = RunColorTable(buffer, n, ctx);
    return Report(n, length);
  });
}

DWORD QueryImageCommand(const BYTE* settings, const BYTE* paperInfo, DWORD compression, DWORD planeKind,
                        DWORD line, DWORD unitSize, DWORD unitCount, DWORD dataLength, BYTE* buffer, DWORD,
                        DWORD* length) noexcept {
  return qz::Guarded<DWORD>(0, [&]() -> DWORD {
    Records r;
    if (!Decode(settings, paperInfo, r)) return 0;
    const CommandContext ctx{r.Settings, r.Paper};
    auto fill = [&](std::span<BYTE> command, std::uint32_t number, const CommandContext& c) {
      SetCommandParamter(command, number, c);
      if (number != kCmdImage) return;
      // '0' is Modified Huffman data, '1' raw data; '1' black data, '0' colour.
      command[pos::Flag] = static_cast<BYTE>(command[pos::Flag] + (compression != 1));
      command[pos::ImageKind] = static_cast<BYTE>(command[pos::ImageKind] + ((planeKind & 0xFFu) != 0));
      // A number too large for its field (a unit count of 100 or more) is sent
      // as the largest value the field can show; see AddDigits.
      AddDigits(command, pos::ImageLine, 5, Low16(line));
      AddDigits(command, pos::ImageUnitSize, 6, Low16(unitSize));
      AddDigits(command, pos::ImageUnitCount, 2, Low16(unitCount));
      AddDigits(command, pos::ImageDataLength, 5, Low16(dataLength));
    };
    return Report(RunTable(DumpCommnadTable, Keep, fill, buffer, 0, ctx), length);
  });
}

DWORD QueryEndPageCommand(const BYTE* settings, BYTE* paperInfo, BYTE* buffer, DWORD, DWORD* length) noexcept {
  return qz::Guarded<DWORD>(0, [&]() -> DWORD {
    Records r;
    if (!Decode(settings, paperInfo, r)) return 0;
    const CommandContext ctx{r.Settings, r.Paper};
    const bool planeList = HasPlaneList(r.Paper.PrintMode);
    auto fill = [&](std::span<BYTE> command, std::uint32_t number, const CommandContext&) {
      if (number != kCmdPlaneList) return;
      std::uint8_t& flags = r.Paper.PlaneFlags;
      // Without black generation, a page whose black plane was never cleared
      // reports every plane as used.
      if (r.Settings.Private.BGUCR == 0 && (flags & 0x08) == 0) {
        flags = 0;
        paperInfo[qz::stream::paperinfo_offset::PlaneFlags] = 0;
      }
      for (std::size_t k = 0; k < 4; ++k) command[pos::Flag + k] = (flags >> (3 - k)) & 1 ? '0' : '1';
      const int mode = r.Paper.PrintMode;
      if (mode == 1 || mode == 3 || mode == 5) command[pos::Flag] = '1';
    };
    const DWORD n = RunTable(
        EndPageCommnadTable, [&](std::uint32_t no) { return no != kCmdPlaneList || planeList; }, fill, buffer, 0,
        ctx);
    return Report(n, length);
  });
}

DWORD QueryEndDocCommand(const BYTE* settings, const BYTE* paperInfo, BYTE* buffer, DWORD, DWORD* length) noexcept {
  return qz::Guarded<DWORD>(0, [&]() -> DWORD {
    // The end of a document depends on neither record.
    const qz::DriverDevmode noSettings{};
    const qz::stream::PaperInfo noPaper{};
    const CommandContext ctx{noSettings, noPaper};
    (void)settings;
    (void)paperInfo;
    return Report(RunTable(EndDocCommnadTable, Keep, FillFromSettings, buffer, 0, ctx), length);
  });
}

// An abort ends the document the same way: one and the same function.
DWORD QueryAbortDocCommand(const BYTE* settings, const BYTE* paperInfo, BYTE* buffer, DWORD reserved,
                           DWORD* length) noexcept __attribute__((alias("QueryEndDocCommand")));

DWORD QuerySpecialCommand(HANDLE printer, const BYTE* settings, const BYTE* paperInfo,
                          const qz::EpdInfo* description, DWORD kind, BYTE* buffer, DWORD, DWORD* length) noexcept {
  return qz::Guarded<DWORD>(0, [&]() -> DWORD {
    Records r;
    if (!Decode(settings, paperInfo, r)) return 0;
    const CommandContext ctx{r.Settings, r.Paper};
    switch (kind) {
      case kSpecialColorDownload: {
        const CommandEntry* e = FindSpecial(kCmdColorDownload);
        if (buffer != nullptr) {
          // Only a buffer that exists receives a grid: a length query builds none.
          // The grid first: when building it fails, nothing has been written.
          BuildDownloadGrid(printer, std::span<const BYTE, qz::kDriverDevmodeSize>(settings, qz::kDriverDevmodeSize),
                            description, std::span<BYTE>(buffer + e->Length, kColorGridBytes));
          std::memcpy(buffer, e->Template, e->Length);
        }
        return Report(e->Length + kColorGridBytes, length);
      }
      case kSpecialPageFrame: {
        const BYTE frame = r.Settings.Private.LayoutFrame;
        if (frame != 2 && frame != 3) return 0;  // no frame line: nothing, the length out included
        const CommandEntry* e = FindSpecial(kCmdPageFrame);
        if (buffer != nullptr) {
          std::span<BYTE> command(buffer, e->Length);
          std::memcpy(command.data(), e->Template, e->Length);
          SetCommandParamter(command, e->Number, ctx);
        }
        return Report(e->Length, length);
      }
      default:
        return 0;
    }
  });
}

}  // extern "C"
