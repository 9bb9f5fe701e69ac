// Byte layouts of the print settings record and the records it embeds.
#include "qz/devmode.h"

#include <cstring>

#include "qz/wire.h"

namespace qz {
namespace {

using wire::Contiguous;
using wire::Field;
using namespace wire;

// --- DEVMODEW (public part) ---------------------------------------------------
namespace pub = devmode_offset;
static_assert(Contiguous({{pub::dmDeviceName, 64}, {pub::dmSpecVersion, 2}, {pub::dmDriverVersion, 2},
                          {pub::dmSize, 2}, {pub::dmDriverExtra, 2}, {pub::dmFields, 4},
                          {pub::dmOrientation, 2}, {pub::dmPaperSize, 2}, {pub::dmPaperLength, 2},
                          {pub::dmPaperWidth, 2}, {pub::dmScale, 2}, {pub::dmCopies, 2},
                          {pub::dmDefaultSource, 2}, {pub::dmPrintQuality, 2}, {pub::dmColor, 2},
                          {pub::dmDuplex, 2}, {pub::dmYResolution, 2}, {pub::dmTTOption, 2},
                          {pub::dmCollate, 2}, {pub::dmFormName, 64}, {pub::dmTail, 54}},
                         0, kDevmodePublicSize));

// --- DEVHTINFO: 33 32-bit values in declaration order -------------------------
static_assert(kDevHtInfoSize == 33 * 4);

}  // namespace

void ReadDevmodeW(std::span<const std::uint8_t, kDevmodePublicSize> in, DEVMODEW& out) {
  const std::uint8_t* b = in.data();
  GetText16(b + pub::dmDeviceName, out.dmDeviceName, 32);
  out.dmSpecVersion = GetU16(b + pub::dmSpecVersion);
  out.dmDriverVersion = GetU16(b + pub::dmDriverVersion);
  out.dmSize = GetU16(b + pub::dmSize);
  out.dmDriverExtra = GetU16(b + pub::dmDriverExtra);
  out.dmFields = GetU32(b + pub::dmFields);
  out.dmOrientation = GetI16(b + pub::dmOrientation);
  out.dmPaperSize = GetI16(b + pub::dmPaperSize);
  out.dmPaperLength = GetI16(b + pub::dmPaperLength);
  out.dmPaperWidth = GetI16(b + pub::dmPaperWidth);
  out.dmScale = GetI16(b + pub::dmScale);
  out.dmCopies = GetI16(b + pub::dmCopies);
  out.dmDefaultSource = GetI16(b + pub::dmDefaultSource);
  out.dmPrintQuality = GetI16(b + pub::dmPrintQuality);
  out.dmColor = GetI16(b + pub::dmColor);
  out.dmDuplex = GetI16(b + pub::dmDuplex);
  out.dmYResolution = GetI16(b + pub::dmYResolution);
  out.dmTTOption = GetI16(b + pub::dmTTOption);
  out.dmCollate = GetI16(b + pub::dmCollate);
  GetText16(b + pub::dmFormName, out.dmFormName, 32);
  std::memcpy(out.dmTail, b + pub::dmTail, sizeof out.dmTail);
}

void WriteDevmodeW(const DEVMODEW& in, std::span<std::uint8_t, kDevmodePublicSize> out) {
  std::uint8_t* b = out.data();
  PutText16(b + pub::dmDeviceName, in.dmDeviceName, 32);
  PutU16(b + pub::dmSpecVersion, in.dmSpecVersion);
  PutU16(b + pub::dmDriverVersion, in.dmDriverVersion);
  PutU16(b + pub::dmSize, in.dmSize);
  PutU16(b + pub::dmDriverExtra, in.dmDriverExtra);
  PutU32(b + pub::dmFields, in.dmFields);
  PutI16(b + pub::dmOrientation, in.dmOrientation);
  PutI16(b + pub::dmPaperSize, in.dmPaperSize);
  PutI16(b + pub::dmPaperLength, in.dmPaperLength);
  PutI16(b + pub::dmPaperWidth, in.dmPaperWidth);
  PutI16(b + pub::dmScale, in.dmScale);
  PutI16(b + pub::dmCopies, in.dmCopies);
  PutI16(b + pub::dmDefaultSource, in.dmDefaultSource);
  PutI16(b + pub::dmPrintQuality, in.dmPrintQuality);
  PutI16(b + pub::dmColor, in.dmColor);
  PutI16(b + pub::dmDuplex, in.dmDuplex);
  PutI16(b + pub::dmYResolution, in.dmYResolution);
  PutI16(b + pub::dmTTOption, in.dmTTOption);
  PutI16(b + pub::dmCollate, in.dmCollate);
  PutText16(b + pub::dmFormName, in.dmFormName, 32);
  std::memcpy(b + pub::dmTail, in.dmTail, sizeof in.dmTail);
}

void ReadDevHtInfo(std::span<const std::uint8_t, kDevHtInfoSize> in, DEVHTINFO& out) {
  const std::uint8_t* b = in.data();
  LONG v[33];
  for (int i = 0; i < 33; ++i) v[i] = GetI32(b + 4 * i);
  out.HTFlags = static_cast<DWORD>(v[0]);
  out.HTPatternSize = static_cast<DWORD>(v[1]);
  out.DevPelsDPI = static_cast<DWORD>(v[2]);
  CIECHROMA* chroma[] = {&out.ColorInfo.Red,  &out.ColorInfo.Green,   &out.ColorInfo.Blue,
                         &out.ColorInfo.Cyan, &out.ColorInfo.Magenta, &out.ColorInfo.Yellow,
                         &out.ColorInfo.AlignmentWhite};
  int k = 3;
  for (CIECHROMA* c : chroma) {
    c->x = v[k++];
    c->y = v[k++];
    c->Y = v[k++];
  }
  COLORINFO& ci = out.ColorInfo;
  LONG* rest[] = {&ci.RedGamma,         &ci.GreenGamma,        &ci.BlueGamma,
                  &ci.MagentaInCyanDye, &ci.YellowInCyanDye,   &ci.CyanInMagentaDye,
                  &ci.YellowInMagentaDye, &ci.CyanInYellowDye, &ci.MagentaInYellowDye};
  for (LONG* r : rest) *r = v[k++];
}

void WriteDevHtInfo(const DEVHTINFO& in, std::span<std::uint8_t, kDevHtInfoSize> out) {
  const COLORINFO& ci = in.ColorInfo;
  const LONG v[33] = {static_cast<LONG>(in.HTFlags),
                      static_cast<LONG>(in.HTPatternSize),
                      static_cast<LONG>(in.DevPelsDPI),
                      ci.Red.x, ci.Red.y, ci.Red.Y,
                      ci.Green.x, ci.Green.y, ci.Green.Y,
                      ci.Blue.x, ci.Blue.y, ci.Blue.Y,
                      ci.Cyan.x, ci.Cyan.y, ci.Cyan.Y,
                      ci.Magenta.x, ci.Magenta.y, ci.Magenta.Y,
                      ci.Yellow.x, ci.Yellow.y, ci.Yellow.Y,
                      ci.AlignmentWhite.x, ci.AlignmentWhite.y, ci.AlignmentWhite.Y,
                      ci.RedGamma, ci.GreenGamma, ci.BlueGamma,
                      ci.MagentaInCyanDye, ci.YellowInCyanDye, ci.CyanInMagentaDye,
                      ci.YellowInMagentaDye, ci.CyanInYellowDye, ci.MagentaInYellowDye};
  for (int i = 0; i < 33; ++i) PutI32(out.data() + 4 * i, v[i]);
}

}  // namespace qz
