// The platform's settings conversion entry (user mode only: it reports
// failures through the thread's last error).
#include <algorithm>

#include "qz/settings.h"
#include "qz/win32.h"
#include "qz/wire.h"

namespace qz {

LONG CommonDrvConvertDevmode(LPCWSTR /*printerName*/, std::span<const std::uint8_t> input, std::uint8_t* output,
                             DWORD* size, DWORD mode, std::span<const DriverVersion> versions) {
  if (size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const DriverVersion current = versions.size() > 0 ? versions[0] : kDriverVersions[0];
  const DriverVersion nt351 = versions.size() > 1 ? versions[1] : kDriverVersions[1];
  namespace off = devmode_offset;
  switch (mode) {
    case CDM_CONVERT: {
      if (output != nullptr && *size >= off::dmFields) {
        const DWORD outputSize =
            DWORD{wire::GetU16(output + off::dmSize)} + wire::GetU16(output + off::dmDriverExtra);
        if (outputSize <= *size && ConvertDevmode(input, std::span<std::uint8_t>(output, *size)) > 0) {
          *size = outputSize;
          return 1;
        }
      }
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    case CDM_CONVERT351: {
      constexpr WORD kNt351Size = 188;
      const DWORD needed = kNt351Size + nt351.DriverExtra;
      if (output == nullptr || *size < needed) {
        *size = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
      }
      wire::PutU16(output + off::dmSpecVersion, 0x320);
      wire::PutU16(output + off::dmSize, kNt351Size);
      wire::PutU16(output + off::dmDriverVersion, nt351.Version);
      wire::PutU16(output + off::dmDriverExtra, nt351.DriverExtra);
      if (ConvertDevmode(input, std::span<std::uint8_t>(output, *size)) > 0) {
        *size = needed;
        return 1;
      }
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    case CDM_DRIVER_DEFAULT: {
      const DWORD needed = kDevmodePublicSize + current.DriverExtra;
      if (output == nullptr || *size < needed) {
        *size = needed;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
      }
      *size = needed;
      return 2;
    }
    default:
      return 2;
  }
}

}  // namespace qz
