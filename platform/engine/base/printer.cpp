// The printer behind an engine device, and the engine's code page services.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "qz/codepage.h"
#include "qz/engine_base.h"
#include "qz/spooler_host.h"

HDEV EngCreateDeviceForPrinter(HANDLE printer) { return new (std::nothrow) HDEV__{printer, nullptr}; }

void EngDeleteDeviceForPrinter(HDEV device) { delete device; }

LPWSTR EngGetPrinterDataFileName(HDEV device) {
  if (device == nullptr) return nullptr;
  return const_cast<LPWSTR>(qz::spooler::PrinterDataFileName(device->hPrinter));
}

BOOL EngGetPrinter(HANDLE printer, DWORD level, BYTE* buffer, DWORD bufferSize, DWORD* needed) {
  return GetPrinterW(printer, level, buffer, bufferSize, needed);
}

void EngGetCurrentCodePage(USHORT* oemCodePage, USHORT* ansiCodePage) {
  if (oemCodePage != nullptr) *oemCodePage = 437;
  if (ansiCodePage != nullptr) *ansiCodePage = static_cast<USHORT>(qz::kAnsiCodePage);
}

INT EngMultiByteToWideChar(UINT codePage, LPWSTR wide, INT wideBytes, LPSTR multiByte, INT multiByteBytes) {
  if (wide == nullptr || multiByte == nullptr || wideBytes < 0 || multiByteBytes < 0) return -1;
  const std::string_view in(multiByte, static_cast<std::size_t>(multiByteBytes));
  std::u16string out;
  if (codePage == 0 || codePage == qz::kAnsiCodePage) out = qz::AnsiToUtf16(in);
  else if (codePage == 65001) out = qz::Utf8ToUtf16(in);
  else return -1;
  const std::size_t units = std::min(out.size(), static_cast<std::size_t>(wideBytes) / sizeof(char16_t));
  std::memcpy(wide, out.data(), units * sizeof(char16_t));
  return static_cast<INT>(units * sizeof(char16_t));
}
