// Access to a resource module's data beyond the platform's calls (for the
// window system itself, tests and tools).
#pragma once

#include <cstddef>
#include <cstdint>

#include "qz/resource_format.h"
#include "qz/user.h"

namespace qz::user {

struct ModuleData {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// The module's resource data (its exported QzResourceData and
// QzResourceSize); false for a module without them.
bool GetModuleData(HINSTANCE instance, ModuleData* out);
// The dialog template of that number; false when the module lacks it or it
// is damaged.
bool LoadDialogTemplate(HINSTANCE instance, LPCWSTR name, res::DialogTemplate* out);
// An icon's pixels (blue, green, red, alpha; top row first).
bool IconPixels(HICON icon, int* width, int* height, const std::uint8_t** bgra);
HICON CreateIconFromPixels(int width, int height, const std::uint8_t* bgra);

}  // namespace qz::user
