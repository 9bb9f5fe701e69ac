// Resources of a resource module: the module's data found by its two
// exported symbols, dialog templates, strings, bitmaps and icons by number.
// A number the module does not hold gives the platform's not-found result.
#include <algorithm>
#include <cstring>
#include <map>

#include "internal.h"
#include "qz/resource_format.h"
#include "qz/resources.h"
#include "qz/win32.h"
#include "qz/wire.h"

namespace qz::user {

namespace {

// Serves strings, bitmaps, icons and dialog templates out of a loaded module's resource data. A
// load goes through Lookup, which gets the data from GetModuleData, parses the directory anew and
// returns a pointer into the module's own bytes; the matching parser then checks those bytes
// before they are used. Icons are copied into heap objects recorded in one process-wide table,
// whose mutex guards both its lists. A handle is the object's address and is accepted only while
// the table lists it.
struct Icon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgra;
};

// live lists the existing icons, whether loaded or made from pixels. shared maps a module and
// number to an icon that is also in live, so that repeated loads find it.
struct IconTable {
  std::mutex mutex;
  std::map<std::pair<HINSTANCE, std::uint32_t>, Icon*> shared;
  std::vector<Icon*> live;
};

IconTable& Icons() {
  static IconTable* t = new IconTable;  // shared icons live as long as the process
  return *t;
}

// Compares addresses without dereferencing the handle, so a null, foreign or destroyed one simply
// gives null. It takes the mutex itself, so a caller must not already hold it.
Icon* FindIcon(HICON handle) {
  IconTable& t = Icons();
  std::lock_guard lock(t.mutex);
  auto* i = reinterpret_cast<Icon*>(handle);
  return std::find(t.live.begin(), t.live.end(), i) != t.live.end() ? i : nullptr;
}

// The resource's bytes, or false.
bool Lookup(HINSTANCE instance, res::Type type, LPCWSTR name, const std::uint8_t** bytes, std::size_t* size) {
  // Resources are known by number only; a name that points to a string is refused before it is
  // read as a number.
  if (!IS_INTRESOURCE(name)) return false;
  ModuleData m;
  if (!GetModuleData(instance, &m)) return false;
  std::vector<res::Entry> entries;
  if (!res::ParseModule(m.data, m.size, &entries, nullptr)) return false;
  const res::Entry* e = res::FindEntry(entries, type, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(name)));
  if (e == nullptr) return false;
  *bytes = m.data + e->offset;
  *size = e->size;
  return true;
}

}  // namespace

bool GetModuleData(HINSTANCE instance, ModuleData* out) {
  if (instance == nullptr || out == nullptr) return false;
  const void* data = GetProcAddress(instance, "QzResourceData");
  // The symbol is the address of a 32-bit size, not the size itself, hence the copy from it below.
  const void* size = GetProcAddress(instance, "QzResourceSize");
  if (data == nullptr || size == nullptr) return false;
  out->data = static_cast<const std::uint8_t*>(data);
  std::uint32_t n = 0;
  std::memcpy(&n, size, sizeof n);
  out->size = n;
  return true;
}

bool LoadDialogTemplate(HINSTANCE instance, LPCWSTR name, res::DialogTemplate* out) {
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  if (!Lookup(instance, res::Type::kDialog, name, &bytes, &size)) return false;
  return res::ParseDialog(bytes, size, out, nullptr);
}

// Lends the icon's own buffer instead of a copy, so the pointer is good only until the icon is
// destroyed.
bool IconPixels(HICON icon, int* width, int* height, const std::uint8_t** bgra) {
  Icon* i = FindIcon(icon);
  if (i == nullptr) return false;
  *width = i->width;
  *height = i->height;
  *bgra = i->bgra.data();
  return true;
}

HICON CreateIconFromPixels(int width, int height, const std::uint8_t* bgra) {
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096 || bgra == nullptr) return nullptr;
  auto* icon = new Icon;
  icon->width = width;
  icon->height = height;
  icon->bgra.assign(bgra, bgra + static_cast<std::size_t>(width) * height * 4);
  IconTable& t = Icons();
  std::lock_guard lock(t.mutex);
  t.live.push_back(icon);
  return reinterpret_cast<HICON>(icon);
}

}  // namespace qz::user

using namespace qz::user;

int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int count) {
  if (buffer == nullptr || count <= 0) return 0;
  // Done before the lookup, so a missing string leaves an empty text in the buffer.
  buffer[0] = 0;
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  // MAKEINTRESOURCEW keeps only the low 16 bits, so id 0x10001 would find string 1; the range test
  // rejects it.
  if (!Lookup(instance, qz::res::Type::kString, MAKEINTRESOURCEW(id), &bytes, &size) || id > 0xFFFF) return 0;
  // One place is kept for the terminator. A string of 5 units with count 4 copies 3 units, ends at
  // buffer[3] and returns 3.
  const std::size_t n = std::min<std::size_t>(size / 2, static_cast<std::size_t>(count - 1));
  for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<char16_t>(qz::wire::GetU16(bytes + 2 * i));
  buffer[n] = 0;
  return static_cast<int>(n);
}

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name) {
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  int w = 0, h = 0;
  if (!Lookup(instance, qz::res::Type::kBitmap, name, &bytes, &size) ||
      !qz::res::ParseBitmap(bytes, size, &w, &h, nullptr)) {
    return nullptr;
  }
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP b = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (b == nullptr) return nullptr;
  // ParseBitmap has matched the size to padded rows times height, the layout of a 24-bit DIB
  // section, so one copy fills it exactly.
  std::memcpy(bits, bytes + qz::res::kBitmapHeaderSize, size - qz::res::kBitmapHeaderSize);
  return b;
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name) {
  if (!IS_INTRESOURCE(name)) return nullptr;
  const auto id = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(name));
  IconTable& t = Icons();
  {
    // The lock ends with this block because CreateIconFromPixels takes the same mutex, which
    // cannot be locked twice by one thread.
    std::lock_guard lock(t.mutex);
    auto it = t.shared.find({instance, id});
    if (it != t.shared.end()) return reinterpret_cast<HICON>(it->second);
  }
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  int w = 0, h = 0;
  if (!Lookup(instance, qz::res::Type::kIcon, name, &bytes, &size) || !qz::res::ParseIcon(bytes, size, &w, &h, nullptr)) {
    return nullptr;
  }
  HICON icon = CreateIconFromPixels(w, h, bytes + qz::res::kIconHeaderSize);
  std::lock_guard lock(t.mutex);
  // Icons of a module are shared: every load of one number gives one icon.
  t.shared[{instance, id}] = reinterpret_cast<Icon*>(icon);
  return icon;
}

BOOL DestroyIcon(HICON handle) {
  IconTable& t = Icons();
  std::lock_guard lock(t.mutex);
  auto* i = reinterpret_cast<Icon*>(handle);
  auto it = std::find(t.live.begin(), t.live.end(), i);
  if (it == t.live.end()) return FALSE;
  // The map is keyed by module and number, so finding a handle in it means going through the
  // values.
  for (const auto& s : t.shared) {
    if (s.second == i) return TRUE;  // a shared icon stays
  }
  t.live.erase(it);
  delete i;
  return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
  int w = 0, h = 0;
  const std::uint8_t* px = nullptr;
  if (!IconPixels(icon, &w, &h, &px)) return FALSE;
  return qz::gdi::DrawPixelsBlended(dc, x, y, w, h, px) ? TRUE : FALSE;
}
