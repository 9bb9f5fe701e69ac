// The platform's integer, text and handle types, and its small geometry records.
// UTF-16 text is char16_t throughout.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using INT = std::int32_t;
using UINT = std::uint32_t;
using BOOL = std::int32_t;
using FLONG = std::uint32_t;
using FLOATL = float;
using LONGLONG = std::int64_t;
using ULONG_PTR = std::uintptr_t;
using PVOID = void*;
using LPVOID = void*;
using HANDLE = void*;
using WCHAR = char16_t;
using PWSTR = char16_t*;
using LPWSTR = char16_t*;
using LPCWSTR = const char16_t*;
using PSTR = char*;
using LPSTR = char*;
using LPCSTR = const char*;
using COLORREF = std::uint32_t;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

inline constexpr DWORD MAX_PATH = 260;

// Handles are opaque pointers to the stand-in's own objects.
struct HDEV__;
struct DHPDEV__;
struct HSURF__;
struct DHSURF__;
struct HPALETTE__;
struct HMODULE__;
using HDEV = HDEV__*;
using DHPDEV = DHPDEV__*;
using HSURF = HSURF__*;
using DHSURF = DHSURF__*;
using HPALETTE = HPALETTE__*;
using HMODULE = HMODULE__*;
using HINSTANCE = HMODULE;
using HBITMAP = HSURF;

struct POINTL {
  LONG x;
  LONG y;
};

struct POINTS {
  SHORT x;
  SHORT y;
};

struct SIZEL {
  LONG cx;
  LONG cy;
};

struct RECTL {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

struct POINTFIX {
  LONG x;  // 28.4 fixed point
  LONG y;
};

// Last-error codes the Parts name.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INVALID_PRINTER_NAME = 1801;
