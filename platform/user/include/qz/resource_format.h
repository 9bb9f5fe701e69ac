// The resource module's data: its wire format (little-endian, offsets fixed
// below), the readers the window system uses, the writer and the text source
// the resource compiler reads.
//
// Module:    header (16 bytes), then `count` directory entries (16 bytes
//            each) sorted by type and number, then the resources' bytes.
//   header:  0 magic "QZRS", 4 version (1), 6 count, 8 reserved (0),
//            12 total size in bytes
//   entry:   0 type, 2 reserved (0), 4 number, 8 offset from the module's
//            start, 12 size
// Dialog:    header (28 bytes): 0 style, 4 extended style, 8 x, 10 y, 12 cx,
//            14 cy (dialog units, signed), 16 control count, 18 point size,
//            20 title units, 22 face units, 24 reserved; then the title and
//            the face (UTF-16), then each control: header (28 bytes): 0 number
//            (signed), 4 style, 8 extended style, 12 x, 14 y, 16 cx, 18 cy,
//            20 class units, 22 text units, 24 image number (0: none); then
//            the class name and the text (UTF-16).
// String:    the text's UTF-16 units, no terminator.
// Bitmap:    a 40-byte bitmap information header (24 bits per pixel,
//            bottom-up), then the rows padded to 4 bytes.
// Icon:      0 width, 2 height, 4 reserved; then width x height pixels of
//            blue, green, red, alpha, top row first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qz::res {

enum class Type : std::uint16_t { kDialog = 1, kString = 2, kBitmap = 3, kIcon = 4 };

inline constexpr char kMagic[4] = {'Q', 'Z', 'R', 'S'};
inline constexpr std::uint16_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 16;
inline constexpr std::size_t kEntrySize = 16;
inline constexpr std::size_t kDialogHeaderSize = 28;
inline constexpr std::size_t kControlHeaderSize = 28;
inline constexpr std::size_t kBitmapHeaderSize = 40;
inline constexpr std::size_t kIconHeaderSize = 8;
// Field offsets.
namespace off {
inline constexpr std::size_t kMagic = 0, kVersion = 4, kCount = 6, kTotal = 12;
inline constexpr std::size_t kEntryType = 0, kEntryId = 4, kEntryOffset = 8, kEntrySize = 12;
inline constexpr std::size_t kDlgStyle = 0, kDlgExStyle = 4, kDlgX = 8, kDlgY = 10, kDlgCx = 12, kDlgCy = 14,
                             kDlgCount = 16, kDlgPoint = 18, kDlgTitle = 20, kDlgFace = 22;
inline constexpr std::size_t kCtlId = 0, kCtlStyle = 4, kCtlExStyle = 8, kCtlX = 12, kCtlY = 14, kCtlCx = 16,
                             kCtlCy = 18, kCtlClass = 20, kCtlText = 22, kCtlImage = 24;
inline constexpr std::size_t kIconWidth = 0, kIconHeight = 2;
static_assert(kTotal + 4 == qz::res::kHeaderSize);
static_assert(kEntrySize + 4 == qz::res::kEntrySize);
static_assert(kDlgFace + 2 + 4 == qz::res::kDialogHeaderSize);
static_assert(kCtlImage + 4 == qz::res::kControlHeaderSize);
}  // namespace off

// Limits the writer keeps and the readers check.
inline constexpr std::size_t kMaxControls = 1024;
inline constexpr std::size_t kMaxImageSide = 4096;

struct Entry {
  Type type;
  std::uint32_t id;
  std::uint32_t offset;
  std::uint32_t size;
};

struct ControlTemplate {
  std::int32_t id = 0;
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::u16string className;
  std::u16string text;
  std::uint32_t image = 0;
};

struct DialogTemplate {
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
  std::int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::uint16_t pointSize = 8;
  std::u16string title;
  std::u16string face;
  std::vector<ControlTemplate> controls;
};

// A resource ready to be written.
struct Resource {
  Type type;
  std::uint32_t id;
  std::vector<std::uint8_t> bytes;
};

// Checks a module's header and directory (every entry inside the module,
// sorted, no number twice per type). Reports the reason on failure.
bool ParseModule(const std::uint8_t* data, std::size_t size, std::vector<Entry>* entries, std::string* error);
// The entry of that type and number, or null.
const Entry* FindEntry(const std::vector<Entry>& entries, Type type, std::uint32_t id);
bool ParseDialog(const std::uint8_t* data, std::size_t size, DialogTemplate* out, std::string* error);
bool ParseIcon(const std::uint8_t* data, std::size_t size, int* width, int* height, std::string* error);
bool ParseBitmap(const std::uint8_t* data, std::size_t size, int* width, int* height, std::string* error);

std::vector<std::uint8_t> WriteDialog(const DialogTemplate& dialog);
std::vector<std::uint8_t> WriteString(std::u16string_view text);
// Fails (empty result and the reason) for two resources of one type and number.
std::vector<std::uint8_t> WriteModule(std::vector<Resource> resources, std::string* error);

// The text source: one resource or dialog per statement, see
// platform/user/README.md. Images are named by file, relative to the source.
struct ImageRef {
  Type type;  // kBitmap or kIcon
  std::uint32_t id;
  std::string file;
  int line;
};
struct Source {
  std::vector<Resource> resources;  // dialogs and strings
  std::vector<ImageRef> images;
};
// Adds the statements of one source text to `out`; on failure the reason
// names the file and line.
bool ParseSource(std::string_view text, const std::string& fileName, Source* out, std::string* error);

}  // namespace qz::res
