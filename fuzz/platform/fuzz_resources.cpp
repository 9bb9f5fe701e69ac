// The resource compiler's text source and the resource module's wire format
// from untrusted bytes. The first byte chooses: even, the input after it is
// a source text, compiled, written as a module and read back; odd, it is a
// module whose directory and every dialog, icon and bitmap are read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qz/resource_format.h"

namespace {

void ReadModule(const std::uint8_t* data, std::size_t size) {
  std::vector<qz::res::Entry> entries;
  std::string error;
  if (!qz::res::ParseModule(data, size, &entries, &error)) return;
  for (const qz::res::Entry& e : entries) {
    const std::uint8_t* p = data + e.offset;
    int w = 0, h = 0;
    switch (e.type) {
      case qz::res::Type::kDialog: {
        qz::res::DialogTemplate d;
        if (qz::res::ParseDialog(p, e.size, &d, &error)) {
          // What is read is written back the same.
          const std::vector<std::uint8_t> again = qz::res::WriteDialog(d);
          if (again.size() != e.size) __builtin_trap();
        }
        break;
      }
      case qz::res::Type::kIcon: qz::res::ParseIcon(p, e.size, &w, &h, &error); break;
      case qz::res::Type::kBitmap: qz::res::ParseBitmap(p, e.size, &w, &h, &error); break;
      case qz::res::Type::kString: break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 1) == 0) {
    qz::res::Source source;
    std::string error;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (!qz::res::ParseSource(text, "fuzz.rc", &source, &error)) return 0;
    const std::vector<std::uint8_t> module = qz::res::WriteModule(source.resources, &error);
    if (module.empty()) return 0;
    std::vector<qz::res::Entry> entries;
    // A module the writer made must read back.
    if (!qz::res::ParseModule(module.data(), module.size(), &entries, &error)) __builtin_trap();
    ReadModule(module.data(), module.size());
  } else {
    ReadModule(data + 1, size - 1);
  }
  return 0;
}
