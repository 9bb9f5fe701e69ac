// Reading the driver's data files through the platform's file functions, like
// every other file the driver opens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qz::color {

// Reads up to out.size() bytes of the file at `path` (UTF-8) from byte
// `offset` on; returns the number of bytes read, 0 when the file cannot be
// opened or positioned.
std::size_t ReadFileBytes(const std::string& path, std::uint32_t offset, std::span<std::uint8_t> out);

}  // namespace qz::color
