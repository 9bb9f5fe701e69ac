// Explicit little-endian access to wire records. Records that cross a file,
// stream or library boundary are read and written field by field through these
// helpers, never by casting a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace qz::wire {

inline std::uint8_t GetU8(const std::uint8_t* p) { return p[0]; }
inline std::uint16_t GetU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t GetU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int8_t GetI8(const std::uint8_t* p) { return static_cast<std::int8_t>(p[0]); }
inline std::int16_t GetI16(const std::uint8_t* p) { return static_cast<std::int16_t>(GetU16(p)); }
inline std::int32_t GetI32(const std::uint8_t* p) { return static_cast<std::int32_t>(GetU32(p)); }

inline void PutU8(std::uint8_t* p, std::uint8_t v) { p[0] = v; }
inline void PutU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutU32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline void PutI8(std::uint8_t* p, std::int8_t v) { p[0] = static_cast<std::uint8_t>(v); }
inline void PutI16(std::uint8_t* p, std::int16_t v) { PutU16(p, static_cast<std::uint16_t>(v)); }
inline void PutI32(std::uint8_t* p, std::int32_t v) { PutU32(p, static_cast<std::uint32_t>(v)); }

// UTF-16 text in a fixed field of `units` code units.
inline void GetText16(const std::uint8_t* p, char16_t* out, std::size_t units) {
  for (std::size_t i = 0; i < units; ++i) out[i] = static_cast<char16_t>(GetU16(p + 2 * i));
}
inline void PutText16(std::uint8_t* p, const char16_t* in, std::size_t units) {
  for (std::size_t i = 0; i < units; ++i) PutU16(p + 2 * i, static_cast<std::uint16_t>(in[i]));
}

// A field of a wire layout: where it starts and how many bytes it takes.
struct Field {
  std::size_t offset;
  std::size_t size;
};

// True when the fields follow each other without gaps or overlaps, starting at
// `start` and ending exactly at `end`. Layouts check themselves with it at
// compile time (static_assert), padding included as fields of their own.
constexpr bool Contiguous(std::initializer_list<Field> fields, std::size_t start, std::size_t end) {
  std::size_t at = start;
  for (const Field& f : fields) {
    if (f.offset != at) return false;
    at += f.size;
  }
  return at == end;
}

}  // namespace qz::wire
