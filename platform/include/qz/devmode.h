// The platform's print settings record, DEVMODEW (220-byte form, dmSpecVersion
// 0x401), and the halftone device data. A driver's own settings follow the
// public part (the driver's record is in description/, qz/driver_devmode.h).
// Both are wire formats: the structs below are their in-memory form, and
// Read*/Write* convert to and from the little-endian byte layouts whose
// offsets are checked at compile time in devmode.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "qz/types.h"

namespace qz {

inline constexpr std::size_t kDevmodePublicSize = 220;
inline constexpr std::size_t kDevHtInfoSize = 132;


// dmFields bits.
inline constexpr DWORD DM_ORIENTATION = 0x00000001;
inline constexpr DWORD DM_PAPERSIZE = 0x00000002;
inline constexpr DWORD DM_PAPERLENGTH = 0x00000004;
inline constexpr DWORD DM_PAPERWIDTH = 0x00000008;
inline constexpr DWORD DM_SCALE = 0x00000010;
inline constexpr DWORD DM_COPIES = 0x00000100;
inline constexpr DWORD DM_DEFAULTSOURCE = 0x00000200;
inline constexpr DWORD DM_PRINTQUALITY = 0x00000400;
inline constexpr DWORD DM_COLOR = 0x00000800;
inline constexpr DWORD DM_DUPLEX = 0x00001000;
inline constexpr DWORD DM_YRESOLUTION = 0x00002000;
inline constexpr DWORD DM_TTOPTION = 0x00004000;
inline constexpr DWORD DM_COLLATE = 0x00008000;
inline constexpr DWORD DM_FORMNAME = 0x00010000;

inline constexpr SHORT DMORIENT_PORTRAIT = 1;
inline constexpr SHORT DMORIENT_LANDSCAPE = 2;
inline constexpr SHORT DMCOLOR_MONOCHROME = 1;
inline constexpr SHORT DMCOLOR_COLOR = 2;
inline constexpr SHORT DMPAPER_USER = 256;

// Byte offsets of the public members, from the start of the record.
namespace devmode_offset {
inline constexpr std::size_t dmDeviceName = 0;
inline constexpr std::size_t dmSpecVersion = 64;
inline constexpr std::size_t dmDriverVersion = 66;
inline constexpr std::size_t dmSize = 68;
inline constexpr std::size_t dmDriverExtra = 70;
inline constexpr std::size_t dmFields = 72;
inline constexpr std::size_t dmOrientation = 76;
inline constexpr std::size_t dmPaperSize = 78;
inline constexpr std::size_t dmPaperLength = 80;
inline constexpr std::size_t dmPaperWidth = 82;
inline constexpr std::size_t dmScale = 84;
inline constexpr std::size_t dmCopies = 86;
inline constexpr std::size_t dmDefaultSource = 88;
inline constexpr std::size_t dmPrintQuality = 90;
inline constexpr std::size_t dmColor = 92;
inline constexpr std::size_t dmDuplex = 94;
inline constexpr std::size_t dmYResolution = 96;
inline constexpr std::size_t dmTTOption = 98;
inline constexpr std::size_t dmCollate = 100;
inline constexpr std::size_t dmFormName = 102;
inline constexpr std::size_t dmTail = 166;  // remaining members, always zero
inline constexpr std::size_t Private = 220;  // the driver's own part follows
}  // namespace devmode_offset

// The platform's DEVMODEW, NT form of 220 bytes.
struct DEVMODEW {
  WCHAR dmDeviceName[32];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  SHORT dmOrientation;
  SHORT dmPaperSize;
  SHORT dmPaperLength;
  SHORT dmPaperWidth;
  SHORT dmScale;
  SHORT dmCopies;
  SHORT dmDefaultSource;
  SHORT dmPrintQuality;
  SHORT dmColor;
  SHORT dmDuplex;
  SHORT dmYResolution;
  SHORT dmTTOption;
  SHORT dmCollate;
  WCHAR dmFormName[32];
  // Offsets 166 to 219: log pixels, bits per pel, pels width and height,
  // display flags and frequency, ICM, media, dither, reserved and panning
  // members. This driver keeps them zero and carries them as bytes.
  BYTE dmTail[54];
};

struct CIECHROMA {
  LONG x;
  LONG y;
  LONG Y;
};

struct COLORINFO {
  CIECHROMA Red;
  CIECHROMA Green;
  CIECHROMA Blue;
  CIECHROMA Cyan;
  CIECHROMA Magenta;
  CIECHROMA Yellow;
  CIECHROMA AlignmentWhite;
  LONG RedGamma;
  LONG GreenGamma;
  LONG BlueGamma;
  LONG MagentaInCyanDye;
  LONG YellowInCyanDye;
  LONG CyanInMagentaDye;
  LONG YellowInMagentaDye;
  LONG CyanInYellowDye;
  LONG MagentaInYellowDye;
};

// Halftone device data (132 bytes: 33 32-bit values).
struct DEVHTINFO {
  DWORD HTFlags;
  DWORD HTPatternSize;
  DWORD DevPelsDPI;
  COLORINFO ColorInfo;
};

// Byte layouts. Read* take exactly the record's size in bytes; Write* fill
// exactly that many bytes (padding and reserved bytes written as zero).
void ReadDevmodeW(std::span<const std::uint8_t, kDevmodePublicSize> in, DEVMODEW& out);
void WriteDevmodeW(const DEVMODEW& in, std::span<std::uint8_t, kDevmodePublicSize> out);
void ReadDevHtInfo(std::span<const std::uint8_t, kDevHtInfoSize> in, DEVHTINFO& out);
void WriteDevHtInfo(const DEVHTINFO& in, std::span<std::uint8_t, kDevHtInfoSize> out);

}  // namespace qz
