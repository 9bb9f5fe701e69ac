// The per-user WIN.INI profile: a text file of [section] headers and
// key=value lines at $QZ_HOME/win.ini (QZ_HOME defaults to ~/.config/qz7362).
#pragma once

#include <string>

#include "qz/types.h"

// The key's value read as a decimal number (leading digits, an optional
// minus sign), or `defaultValue` when the key is missing or holds no number.
UINT GetProfileIntW(LPCWSTR appName, LPCWSTR keyName, INT defaultValue);
// Copies the key's value (or `defaultValue` when missing) into `returned`,
// cut to size-1 units and NUL-terminated; returns the units copied.
DWORD GetProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR defaultValue, LPWSTR returned, DWORD size);
// Sets the key (a null value removes it; a null key removes the section).
// 0 when the file cannot be written.
BOOL WriteProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR value);

namespace qz::user {
// The profile file's path.
std::string ProfilePath();
}  // namespace qz::user
