// Reading and writing the resource module's wire format, and the text source
// of the resource compiler.
#include "qz/resource_format.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "qz/codepage.h"
#include "qz/user.h"
#include "qz/wire.h"

namespace qz::res {

namespace {

using qz::wire::GetI16;
using qz::wire::GetI32;
using qz::wire::GetU16;
using qz::wire::GetU32;
using qz::wire::PutI16;
using qz::wire::PutI32;
using qz::wire::PutU16;
using qz::wire::PutU32;

// Converts resource modules between bytes and structures, and compiles a line-based text source
// into resources. On the reading side, ParseModule checks the header and directory and yields
// sorted entries, FindEntry searches them, and ParseDialog, ParseIcon and ParseBitmap check one
// entry's bytes against their exact length. On the writing side, ParseSource turns text into
// tokens and then into resources, using WriteString and WriteDialog for the bytes, and WriteModule
// sorts finished resources behind a directory. Readers and writers share the offsets in the format
// header, so a layout change must reach both. Failures go through Fail, which returns false and
// fills in the reason only when the caller passed a string for it.
bool Fail(std::string* error, std::string reason) {
  if (error != nullptr) *error = std::move(reason);
  return false;
}

// The length is in 16-bit units, not bytes, and there is no bounds check here: the caller must
// already have shown that 2 * units bytes remain. Zero units give an empty string without touching
// p.
std::u16string ReadUnits(const std::uint8_t* p, std::size_t units) {
  std::u16string s(units, u'\0');
  for (std::size_t i = 0; i < units; ++i) s[i] = static_cast<char16_t>(GetU16(p + 2 * i));
  return s;
}

// Writes the units alone, with no length and no terminator, so the count has to be stored
// elsewhere: in a dialog or control header, or as the entry size in the directory. The resize may
// move the buffer, so pointers into out taken before the call are dead afterwards.
void AppendUnits(std::vector<std::uint8_t>& out, std::u16string_view s) {
  const std::size_t at = out.size();
  out.resize(at + 2 * s.size());
  for (std::size_t i = 0; i < s.size(); ++i) PutU16(out.data() + at + 2 * i, static_cast<std::uint16_t>(s[i]));
}

bool ValidType(std::uint16_t t) { return t >= 1 && t <= 4; }

}  // namespace

// Checks run from the header outwards, each making the next read possible. On failure, entries
// keeps those accepted before the bad one, so callers must look at the result before using the
// list.
bool ParseModule(const std::uint8_t* data, std::size_t size, std::vector<Entry>* entries, std::string* error) {
  entries->clear();
  if (data == nullptr || size < kHeaderSize) return Fail(error, "module shorter than its header");
  if (std::memcmp(data + off::kMagic, kMagic, 4) != 0) return Fail(error, "module header: wrong magic");
  if (GetU16(data + off::kVersion) != kVersion) return Fail(error, "module header: unknown version");
  const std::size_t count = GetU16(data + off::kCount);
  // The stored total must equal the size exactly, so both a cut-off module and one with trailing
  // bytes are refused.
  if (GetU32(data + off::kTotal) != size) return Fail(error, "module header: total size does not match");
  // Dividing the space left after the header bounds count before the reserve and before any
  // directory entry is read.
  if (count > (size - kHeaderSize) / kEntrySize) return Fail(error, "module directory: longer than the module");
  entries->reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* e = data + kHeaderSize + i * kEntrySize;
    const std::uint16_t type = GetU16(e + off::kEntryType);
    Entry entry{static_cast<Type>(type), GetU32(e + off::kEntryId), GetU32(e + off::kEntryOffset),
                GetU32(e + off::kEntrySize)};
    const std::string where = "module directory entry " + std::to_string(i);
    if (!ValidType(type)) return Fail(error, where + ": unknown type");
    // Data may not start inside the header or directory. The offset is compared with size first,
    // so that size - entry.offset cannot wrap. With size 100, an entry at offset 90 may hold at
    // most 10 bytes, and an empty one may sit at offset 100.
    if (entry.offset < kHeaderSize + count * kEntrySize || entry.offset > size || entry.size > size - entry.offset) {
      return Fail(error, where + ": outside the module");
    }
    if (!entries->empty()) {
      const Entry& prev = entries->back();
      // Entries must rise strictly by type and then by id. FindEntry's binary search depends on
      // this order, and the >= also turns away a repeated pair: type 2 id 7 after type 2 id 7
      // fails, while type 3 id 1 after it passes.
      if (std::make_pair(static_cast<int>(prev.type), prev.id) >= std::make_pair(static_cast<int>(type), entry.id)) {
        return Fail(error, where + ": not in order or repeated");
      }
    }
    entries->push_back(entry);
  }
  return true;
}

// Binary search, valid only on a list ordered by type and then id, as ParseModule guarantees.
// lower_bound gives the first entry not below the key, which may be a different one, hence the
// equality test. The pointer refers into the vector and dies with it.
const Entry* FindEntry(const std::vector<Entry>& entries, Type type, std::uint32_t id) {
  auto it = std::lower_bound(entries.begin(), entries.end(), std::make_pair(type, id), [](const Entry& e, auto key) {
    return std::make_pair(static_cast<int>(e.type), e.id) < std::make_pair(static_cast<int>(key.first), key.second);
  });
  return it != entries.end() && it->type == type && it->id == id ? &*it : nullptr;
}

// Walks the bytes with a cursor, at, that never passes size, so size - at cannot wrap. The layout
// is a fixed header, the title, the face, then for each control a fixed header, its class and its
// text. The result is reset first, but a failure part way leaves it partly filled.
bool ParseDialog(const std::uint8_t* data, std::size_t size, DialogTemplate* out, std::string* error) {
  *out = DialogTemplate{};
  if (size < kDialogHeaderSize) return Fail(error, "dialog shorter than its header");
  out->style = GetU32(data + off::kDlgStyle);
  out->exStyle = GetU32(data + off::kDlgExStyle);
  out->x = GetI16(data + off::kDlgX);
  out->y = GetI16(data + off::kDlgY);
  out->cx = GetI16(data + off::kDlgCx);
  out->cy = GetI16(data + off::kDlgCy);
  const std::size_t count = GetU16(data + off::kDlgCount);
  out->pointSize = GetU16(data + off::kDlgPoint);
  const std::size_t titleUnits = GetU16(data + off::kDlgTitle), faceUnits = GetU16(data + off::kDlgFace);
  // Limits the count before the reserve below. ParseSource applies the same limit, so a dialog it
  // accepts is not refused here for its number of controls.
  if (count > kMaxControls) return Fail(error, "dialog: too many controls");
  if (out->cx < 0 || out->cy < 0) return Fail(error, "dialog: negative size");
  std::size_t at = kDialogHeaderSize;
  // Both lengths come from 16-bit fields, so the doubled sum is at most 262140 and cannot
  // overflow. One check covers the two reads that follow.
  if (2 * (titleUnits + faceUnits) > size - at) return Fail(error, "dialog: title or face past the end");
  out->title = ReadUnits(data + at, titleUnits);
  at += 2 * titleUnits;
  out->face = ReadUnits(data + at, faceUnits);
  at += 2 * faceUnits;
  out->controls.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string where = "dialog control " + std::to_string(i);
    // Needed for each control, since the variable-length texts before it decide where its header
    // starts.
    if (size - at < kControlHeaderSize) return Fail(error, where + ": header past the end");
    const std::uint8_t* c = data + at;
    ControlTemplate ct;
    ct.id = GetI32(c + off::kCtlId);
    ct.style = GetU32(c + off::kCtlStyle);
    ct.exStyle = GetU32(c + off::kCtlExStyle);
    ct.x = GetI16(c + off::kCtlX);
    ct.y = GetI16(c + off::kCtlY);
    ct.cx = GetI16(c + off::kCtlCx);
    ct.cy = GetI16(c + off::kCtlCy);
    const std::size_t classUnits = GetU16(c + off::kCtlClass), textUnits = GetU16(c + off::kCtlText);
    ct.image = GetU32(c + off::kCtlImage);
    at += kControlHeaderSize;
    if (ct.cx < 0 || ct.cy < 0) return Fail(error, where + ": negative size");
    // An empty text is allowed, but an empty class is not.
    if (classUnits == 0) return Fail(error, where + ": no class");
    if (2 * (classUnits + textUnits) > size - at) return Fail(error, where + ": class or text past the end");
    ct.className = ReadUnits(data + at, classUnits);
    at += 2 * classUnits;
    ct.text = ReadUnits(data + at, textUnits);
    at += 2 * textUnits;
    out->controls.push_back(std::move(ct));
  }
  // The controls must use up the data exactly; leftover bytes mean that a count or length
  // disagrees with the contents.
  if (at != size) return Fail(error, "dialog: bytes after the last control");
  return true;
}

// Accepts a header followed by exactly four bytes per pixel, with no row padding. For a 16 by 16
// icon that is 1024 bytes after the header. The width and height are written only on success.
bool ParseIcon(const std::uint8_t* data, std::size_t size, int* width, int* height, std::string* error) {
  if (size < kIconHeaderSize) return Fail(error, "icon shorter than its header");
  const std::size_t w = GetU16(data + off::kIconWidth), h = GetU16(data + off::kIconHeight);
  if (w == 0 || h == 0 || w > kMaxImageSide || h > kMaxImageSide) return Fail(error, "icon: bad size");
  if (size - kIconHeaderSize != w * h * 4) return Fail(error, "icon: pixel bytes do not match its size");
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return true;
}

// Reads the fields at their places in a BITMAPINFOHEADER: header size at 0, width at 4, height at
// 8, bits per pixel at 14 and compression at 16. Only uncompressed 24-bit images pass, and a
// negative height, which marks a top-down bitmap on this platform, is refused.
bool ParseBitmap(const std::uint8_t* data, std::size_t size, int* width, int* height, std::string* error) {
  if (size < kBitmapHeaderSize) return Fail(error, "bitmap shorter than its header");
  const std::uint32_t hs = GetU32(data + 0);
  const std::int32_t w = GetI32(data + 4), h = GetI32(data + 8);
  const std::uint16_t bpp = GetU16(data + 14);
  const std::uint32_t compression = GetU32(data + 16);
  if (hs != kBitmapHeaderSize || bpp != 24 || compression != 0) return Fail(error, "bitmap: not a 24-bit image");
  if (w <= 0 || h <= 0 || w > static_cast<std::int32_t>(kMaxImageSide) || h > static_cast<std::int32_t>(kMaxImageSide)) {
    return Fail(error, "bitmap: bad size");
  }
  // Rows are padded to a multiple of four bytes. A width of 5 needs 15 bytes, and (15 + 3) / 4 * 4
  // gives 16; a width of 4 needs 12 and stays at 12. LoadBitmapW copies the rows as they are and
  // relies on this match.
  const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) / 4 * 4;
  if (size - kBitmapHeaderSize != stride * static_cast<std::size_t>(h)) {
    return Fail(error, "bitmap: pixel bytes do not match its size");
  }
  *width = w;
  *height = h;
  return true;
}

// The mirror of ParseDialog: the same fields in the same order. Lengths and the control count are
// narrowed to 16 bits while AppendUnits writes the whole text, so a longer one would put the
// stored length and the data out of step.
std::vector<std::uint8_t> WriteDialog(const DialogTemplate& d) {
  std::vector<std::uint8_t> out(kDialogHeaderSize, 0);
  PutU32(out.data() + off::kDlgStyle, d.style);
  PutU32(out.data() + off::kDlgExStyle, d.exStyle);
  PutI16(out.data() + off::kDlgX, d.x);
  PutI16(out.data() + off::kDlgY, d.y);
  PutI16(out.data() + off::kDlgCx, d.cx);
  PutI16(out.data() + off::kDlgCy, d.cy);
  PutU16(out.data() + off::kDlgCount, static_cast<std::uint16_t>(d.controls.size()));
  PutU16(out.data() + off::kDlgPoint, d.pointSize);
  PutU16(out.data() + off::kDlgTitle, static_cast<std::uint16_t>(d.title.size()));
  PutU16(out.data() + off::kDlgFace, static_cast<std::uint16_t>(d.face.size()));
  AppendUnits(out, d.title);
  AppendUnits(out, d.face);
  for (const ControlTemplate& c : d.controls) {
    const std::size_t at = out.size();
    out.resize(at + kControlHeaderSize, 0);
    // This pointer is valid only until the AppendUnits calls below, which can reallocate out. The
    // whole control header is therefore filled before any text is added.
    std::uint8_t* p = out.data() + at;
    PutI32(p + off::kCtlId, c.id);
    PutU32(p + off::kCtlStyle, c.style);
    PutU32(p + off::kCtlExStyle, c.exStyle);
    PutI16(p + off::kCtlX, c.x);
    PutI16(p + off::kCtlY, c.y);
    PutI16(p + off::kCtlCx, c.cx);
    PutI16(p + off::kCtlCy, c.cy);
    PutU16(p + off::kCtlClass, static_cast<std::uint16_t>(c.className.size()));
    PutU16(p + off::kCtlText, static_cast<std::uint16_t>(c.text.size()));
    PutU32(p + off::kCtlImage, c.image);
    AppendUnits(out, c.className);
    AppendUnits(out, c.text);
  }
  return out;
}

// The bytes are just the units, without a terminator. The directory entry's size supplies the
// length, which LoadStringW halves to get the number of units.
std::vector<std::uint8_t> WriteString(std::u16string_view text) {
  std::vector<std::uint8_t> out;
  AppendUnits(out, text);
  return out;
}

// Takes the list by value because it sorts it. Success always yields at least a header, even for
// no resources, so an empty result means failure.
std::vector<std::uint8_t> WriteModule(std::vector<Resource> resources, std::string* error) {
  // Puts the directory in the strict order that ParseModule demands. Sorting also brings equal
  // type and id pairs together, so the loop below finds duplicates by comparing neighbours.
  std::sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
    return std::make_pair(static_cast<int>(a.type), a.id) < std::make_pair(static_cast<int>(b.type), b.id);
  });
  for (std::size_t i = 1; i < resources.size(); ++i) {
    if (resources[i].type == resources[i - 1].type && resources[i].id == resources[i - 1].id) {
      Fail(error, "resource number " + std::to_string(resources[i].id) + " given twice");
      return {};
    }
  }
  // The directory count is a 16-bit field, so 65535 resources is the most it can express.
  if (resources.size() > 0xFFFF) {
    Fail(error, "too many resources");
    return {};
  }
  // Computed before writing because the header at the front holds the final size. The limit on it
  // also keeps the 32-bit offsets and sizes below from being cut short.
  std::size_t total = kHeaderSize + resources.size() * kEntrySize;
  for (const Resource& r : resources) total += r.bytes.size();
  if (total > 0x7FFFFFFF) {
    Fail(error, "module larger than 2 GiB");
    return {};
  }
  std::vector<std::uint8_t> out(kHeaderSize + resources.size() * kEntrySize, 0);
  std::memcpy(out.data() + off::kMagic, kMagic, 4);
  PutU16(out.data() + off::kVersion, kVersion);
  PutU16(out.data() + off::kCount, static_cast<std::uint16_t>(resources.size()));
  PutU32(out.data() + off::kTotal, static_cast<std::uint32_t>(total));
  for (std::size_t i = 0; i < resources.size(); ++i) {
    // Taken afresh for each resource, because the insert at the end of the loop may move the
    // buffer. The entry has to be complete before that insert.
    std::uint8_t* e = out.data() + kHeaderSize + i * kEntrySize;
    PutU16(e + off::kEntryType, static_cast<std::uint16_t>(resources[i].type));
    PutU32(e + off::kEntryId, resources[i].id);
    // The current end of out is where this resource's bytes are about to go. For the first
    // resource that is the end of the directory, the lowest offset ParseModule accepts.
    PutU32(e + off::kEntryOffset, static_cast<std::uint32_t>(out.size()));
    PutU32(e + off::kEntrySize, static_cast<std::uint32_t>(resources[i].bytes.size()));
    out.insert(out.end(), resources[i].bytes.begin(), resources[i].bytes.end());
  }
  return out;
}

// ---------------------------------------------------------------------------
// The text source

namespace {

// Keeps quoted text apart from bare words, so that "12" in quotes is not taken for a number and an
// empty text is still a token.
struct Token {
  enum Kind { kWord, kText } kind;
  std::string value;
};

// Splits a line into words and quoted texts ("..." with \" \\ \n \t and
// \uXXXX); '#' outside a text starts a comment.
bool Tokenize(std::string_view line, std::vector<Token>* out, std::string* why) {
  out->clear();
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '#') break;
    if (c == '"') {
      std::string text;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d != '\\') {
          text += d;
          continue;
        }
        // A backslash as the last character leaves the text unclosed, so it is reported as a
        // missing closing quote.
        if (i >= line.size()) break;
        const char e = line[i++];
        switch (e) {
          case 'n': text += '\n'; break;
          case 't': text += '\t'; break;
          case '"': text += '"'; break;
          case '\\': text += '\\'; break;
          case 'u': {
            if (i + 4 > line.size()) {
              *why = "short \\u escape";
              return false;
            }
            const std::string hex(line.substr(i, 4));
            char* end = nullptr;
            const unsigned long v = std::strtoul(hex.c_str(), &end, 16);
            if (end != hex.c_str() + 4) {
              *why = "bad \\u escape";
              return false;
            }
            i += 4;
            text += qz::Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(v)));
            break;
          }
          default: *why = std::string("unknown escape \\") + e; return false;
        }
      }
      if (!closed) {
        *why = "text without its closing quote";
        return false;
      }
      out->push_back({Token::kText, text});
      continue;
    }
    std::size_t j = i;
    // A quote or '#' ends a word even without a space before it, so 5"abc" gives the word 5 and
    // the text abc, and the '#' is then handled as a comment by the outer loop.
    while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r' && line[j] != '"' && line[j] != '#') {
      ++j;
    }
    out->push_back({Token::kWord, std::string(line.substr(i, j - i))});
    i = j;
  }
  return true;
}

// Built once, on the first call, and shared afterwards. Several names stand for zero, such as
// SS_LEFT and BS_PUSHBUTTON; they are accepted but add no bits.
const std::map<std::string, std::uint32_t>& StyleNames() {
  static const std::map<std::string, std::uint32_t> names = {
      {"WS_TABSTOP", WS_TABSTOP}, {"WS_GROUP", WS_GROUP}, {"WS_BORDER", WS_BORDER}, {"WS_VSCROLL", WS_VSCROLL},
      {"WS_HSCROLL", WS_HSCROLL}, {"WS_DISABLED", WS_DISABLED}, {"WS_VISIBLE", WS_VISIBLE}, {"WS_CHILD", WS_CHILD},
      {"WS_POPUP", WS_POPUP}, {"WS_CAPTION", WS_CAPTION}, {"WS_SYSMENU", WS_SYSMENU}, {"DS_MODALFRAME", DS_MODALFRAME},
      {"DS_SETFONT", DS_SETFONT}, {"DS_CONTROL", DS_CONTROL}, {"WS_EX_CLIENTEDGE", WS_EX_CLIENTEDGE},
      {"BS_PUSHBUTTON", BS_PUSHBUTTON}, {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON}, {"BS_CHECKBOX", BS_CHECKBOX},
      {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX}, {"BS_RADIOBUTTON", BS_RADIOBUTTON},
      {"BS_AUTORADIOBUTTON", BS_AUTORADIOBUTTON}, {"BS_GROUPBOX", BS_GROUPBOX}, {"BS_OWNERDRAW", BS_OWNERDRAW},
      {"BS_ICON", BS_ICON}, {"BS_BITMAP", BS_BITMAP}, {"BS_NOTIFY", BS_NOTIFY}, {"SS_LEFT", SS_LEFT},
      {"SS_CENTER", SS_CENTER}, {"SS_RIGHT", SS_RIGHT}, {"SS_ICON", SS_ICON}, {"SS_BITMAP", SS_BITMAP},
      {"SS_OWNERDRAW", SS_OWNERDRAW}, {"SS_ETCHEDFRAME", SS_ETCHEDFRAME}, {"SS_BLACKFRAME", SS_BLACKFRAME},
      {"SS_NOTIFY", SS_NOTIFY}, {"SS_SUNKEN", SS_SUNKEN}, {"SS_CENTERIMAGE", SS_CENTERIMAGE},
      {"ES_LEFT", ES_LEFT}, {"ES_CENTER", ES_CENTER}, {"ES_RIGHT", ES_RIGHT}, {"ES_AUTOHSCROLL", ES_AUTOHSCROLL},
      {"ES_READONLY", ES_READONLY}, {"ES_NUMBER", ES_NUMBER}, {"LBS_NOTIFY", LBS_NOTIFY}, {"LBS_SORT", LBS_SORT},
      {"LBS_OWNERDRAWFIXED", LBS_OWNERDRAWFIXED}, {"LBS_HASSTRINGS", LBS_HASSTRINGS},
      {"LBS_NOINTEGRALHEIGHT", LBS_NOINTEGRALHEIGHT}, {"CBS_SIMPLE", CBS_SIMPLE}, {"CBS_DROPDOWN", CBS_DROPDOWN},
      {"CBS_DROPDOWNLIST", CBS_DROPDOWNLIST}, {"CBS_OWNERDRAWFIXED", CBS_OWNERDRAWFIXED},
      {"CBS_AUTOHSCROLL", CBS_AUTOHSCROLL}, {"CBS_SORT", CBS_SORT}, {"CBS_HASSTRINGS", CBS_HASSTRINGS},
      {"SBS_HORZ", SBS_HORZ}, {"SBS_VERT", SBS_VERT}, {"UDS_WRAP", UDS_WRAP}, {"UDS_SETBUDDYINT", UDS_SETBUDDYINT},
      {"UDS_ALIGNRIGHT", UDS_ALIGNRIGHT}, {"UDS_ALIGNLEFT", UDS_ALIGNLEFT}, {"UDS_AUTOBUDDY", UDS_AUTOBUDDY},
      {"UDS_ARROWKEYS", UDS_ARROWKEYS}, {"UDS_HORZ", UDS_HORZ}, {"UDS_NOTHOUSANDS", UDS_NOTHOUSANDS},
      {"TBS_HORZ", TBS_HORZ}, {"TBS_VERT", TBS_VERT}, {"TBS_AUTOTICKS", TBS_AUTOTICKS}};
  return names;
}

// NAME|NAME|0x10|16
bool ParseStyle(const std::string& expr, std::uint32_t* out, std::string* why) {
  std::uint32_t v = 0;
  std::size_t i = 0;
  // The <= makes an empty expression or a trailing '|' produce one more, empty part, which is then
  // refused. For WS_GROUP|0x10, 13 characters long, the parts start at 0 and 9, and i ends at 14;
  // the result is 0x20010.
  while (i <= expr.size()) {
    std::size_t j = expr.find('|', i);
    if (j == std::string::npos) j = expr.size();
    const std::string part = expr.substr(i, j - i);
    if (part.empty()) {
      *why = "empty style part in '" + expr + "'";
      return false;
    }
    auto it = StyleNames().find(part);
    if (it != StyleNames().end()) {
      v |= it->second;
    } else {
      char* end = nullptr;
      // Base 0 accepts decimal, 0x hexadecimal and octal with a leading 0, so 010 means 8. The
      // names are tried first, and the whole part must be used up by the number.
      const unsigned long n = std::strtoul(part.c_str(), &end, 0);
      if (end == part.c_str() || *end != 0 || n > 0xFFFFFFFFul) {
        *why = "unknown style '" + part + "'";
        return false;
      }
      v |= static_cast<std::uint32_t>(n);
    }
    i = j + 1;
  }
  *out = v;
  return true;
}

// Both bounds are inclusive, and out is written only on success. Callers choose bounds that fit
// the narrower field they later cast the value to.
bool ParseNumber(const Token& t, long lo, long hi, long* out, std::string* why) {
  if (t.kind != Token::kWord) {
    *why = "number expected, found a text";
    return false;
  }
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old error would
  // otherwise make a good number fail.
  errno = 0;
  const long v = std::strtol(t.value.c_str(), &end, 0);
  if (end == t.value.c_str() || *end != 0 || errno != 0 || v < lo || v > hi) {
    *why = "number between " + std::to_string(lo) + " and " + std::to_string(hi) + " expected, found '" + t.value +
           "'";
    return false;
  }
  *out = v;
  return true;
}

// Ties a source keyword to a window class and starting style. Several keywords share a class and
// differ only in style, as the Button ones do.
struct Kind {
  const char* keyword;
  const char16_t* className;
  std::uint32_t style;
};

// Keywords of the controls and the styles they start with.
constexpr Kind kKinds[] = {
    {"pushbutton", u"Button", BS_PUSHBUTTON | WS_TABSTOP},
    {"defpushbutton", u"Button", BS_DEFPUSHBUTTON | WS_TABSTOP},
    {"checkbox", u"Button", BS_AUTOCHECKBOX | WS_TABSTOP},
    {"radio", u"Button", BS_AUTORADIOBUTTON},
    {"groupbox", u"Button", BS_GROUPBOX},
    {"ltext", u"Static", SS_LEFT | WS_GROUP},
    {"ctext", u"Static", SS_CENTER | WS_GROUP},
    {"rtext", u"Static", SS_RIGHT | WS_GROUP},
    {"icon", u"Static", SS_ICON},
    {"picture", u"Static", SS_BITMAP},
    {"edit", u"Edit", ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
    {"combobox", u"ComboBox", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
    {"listbox", u"ListBox", LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP},
    {"scrollbar", u"ScrollBar", SBS_HORZ},
    {"updown", u"msctls_updown32", UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS},
    {"trackbar", u"msctls_trackbar32", TBS_HORZ | WS_TABSTOP},
};

}  // namespace

// Works line by line with one piece of state across lines: whether a dialog is open. Results are
// appended to out, which is not cleared, and resources from lines before a failing one remain in
// it. Errors carry the file name and line number.
bool ParseSource(std::string_view text, const std::string& fileName, Source* out, std::string* error) {
  std::vector<Token> t;
  std::string why;
  int lineNo = 0;
  DialogTemplate dialog;
  std::uint32_t dialogId = 0;
  bool inDialog = false;
  int dialogLine = 0;
  // Captures lineNo by reference, so the message uses its value at the moment of failure. The
  // check after the loop relies on that.
  auto fail = [&](const std::string& reason) { return Fail(error, fileName + ":" + std::to_string(lineNo) + ": " + reason); };
  std::size_t pos = 0;
  // With <=, a text that is empty or ends in a newline still yields one last empty line, which the
  // empty-token check ends.
  while (pos <= text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (!Tokenize(line, &t, &why)) return fail(why);
    if (t.empty()) {
      if (end == text.size()) break;
      continue;
    }
    if (t[0].kind != Token::kWord) return fail("a line begins with a keyword");
    const std::string& key = t[0].value;
    long n = 0;
    if (!inDialog) {
      if (key == "string") {
        if (t.size() != 3 || t[2].kind != Token::kText) return fail("string NUMBER \"text\"");
        if (!ParseNumber(t[1], 0, 0xFFFF, &n, &why)) return fail(why);
        const std::u16string s = qz::Utf8ToUtf16(t[2].value);
        if (s.size() > 0xFFFF) return fail("string too long");
        out->resources.push_back({Type::kString, static_cast<std::uint32_t>(n), WriteString(s)});
      } else if (key == "bitmap" || key == "icon") {
        if (t.size() != 3 || t[2].kind != Token::kText) return fail(key + " NUMBER \"file.png\"");
        if (!ParseNumber(t[1], 0, 0xFFFF, &n, &why)) return fail(why);
        // The image file is not opened here. Its name is recorded with the line number, so that a
        // later problem with the file can be traced to the source.
        out->images.push_back({key == "bitmap" ? Type::kBitmap : Type::kIcon, static_cast<std::uint32_t>(n), t[2].value,
                               lineNo});
      } else if (key == "dialog" || key == "page") {
        // dialog NUMBER x y cx cy "title" [style EXPR] [font POINTS "face"]
        if (t.size() < 7 || t[6].kind != Token::kText) return fail(key + " NUMBER x y cx cy \"title\" ...");
        if (!ParseNumber(t[1], 0, 0xFFFF, &n, &why)) return fail(why);
        dialogId = static_cast<std::uint32_t>(n);
        dialog = DialogTemplate{};
        long v[4];
        for (int k = 0; k < 4; ++k) {
          // Positions may be negative but sizes may not, which fits the 16-bit fields and
          // ParseDialog's refusal of negative sizes.
          if (!ParseNumber(t[2 + k], k < 2 ? -32768 : 0, 32767, &v[k], &why)) return fail(why);
        }
        dialog.x = static_cast<std::int16_t>(v[0]);
        dialog.y = static_cast<std::int16_t>(v[1]);
        dialog.cx = static_cast<std::int16_t>(v[2]);
        dialog.cy = static_cast<std::int16_t>(v[3]);
        dialog.title = qz::Utf8ToUtf16(t[6].value);
        if (dialog.title.size() > 0xFFFF) return fail("title too long");
        // A page starts as a child without a caption, while a dialog starts as a captioned popup.
        // A style option adds bits to these and cannot remove them.
        dialog.style = key == "page" ? (WS_CHILD | DS_CONTROL | DS_SETFONT)
                                     : (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT);
        dialog.face = u"DejaVu Sans";
        // Options may come in any order. Repeated styles accumulate, whereas a later font replaces
        // an earlier one. A keyword lacking its values ends up in the error branch.
        for (std::size_t k = 7; k < t.size();) {
          if (t[k].value == "style" && k + 1 < t.size()) {
            std::uint32_t s = 0;
            if (!ParseStyle(t[k + 1].value, &s, &why)) return fail(why);
            dialog.style |= s;
            k += 2;
          } else if (t[k].value == "font" && k + 2 < t.size() && t[k + 2].kind == Token::kText) {
            if (!ParseNumber(t[k + 1], 1, 72, &n, &why)) return fail(why);
            dialog.pointSize = static_cast<std::uint16_t>(n);
            dialog.face = qz::Utf8ToUtf16(t[k + 2].value);
            k += 3;
          } else {
            return fail("unexpected '" + t[k].value + "' after the dialog's title");
          }
        }
        inDialog = true;
        dialogLine = lineNo;
      } else {
        return fail("unknown statement '" + key + "'");
      }
    } else if (key == "end") {
      if (t.size() != 1) return fail("'end' stands alone");
      if (dialog.controls.size() > kMaxControls) return fail("too many controls");
      // The dialog becomes bytes only at 'end', once its controls are known, because the header
      // holds their count.
      out->resources.push_back({Type::kDialog, dialogId, WriteDialog(dialog)});
      inDialog = false;
    } else {
      // KIND NUMBER "text" x y cx cy [style EXPR] [ex EXPR] [image NUMBER]
      // control "Class" NUMBER "text" x y cx cy ...
      ControlTemplate c;
      // k is the index of the control's number. It is 1 after a keyword and 2 after control, whose
      // class name takes up an extra token; the code below then serves both forms.
      std::size_t k = 1;
      if (key == "control") {
        if (t.size() < 2 || t[1].kind != Token::kText || t[1].value.empty()) return fail("control \"Class\" ...");
        c.className = qz::Utf8ToUtf16(t[1].value);
        c.style = 0;
        k = 2;
      } else {
        const Kind* kind = nullptr;
        for (const Kind& kk : kKinds) {
          if (key == kk.keyword) kind = &kk;
        }
        if (kind == nullptr) return fail("unknown control kind '" + key + "'");
        c.className = kind->className;
        c.style = kind->style;
      }
      // Six tokens are required from k on: number, text and four coordinates. For a pushbutton
      // with k at 1, that means at least 7 tokens, with the coordinates at 3 to 6 and options from
      // 7.
      if (t.size() < k + 6 || t[k + 1].kind != Token::kText) return fail(key + " NUMBER \"text\" x y cx cy ...");
      // Unlike resource numbers, a control's may be -1, the platform's usual id for static
      // controls that need none.
      if (!ParseNumber(t[k], -1, 0xFFFF, &n, &why)) return fail(why);
      c.id = static_cast<std::int32_t>(n);
      c.text = qz::Utf8ToUtf16(t[k + 1].value);
      long v[4];
      for (int m = 0; m < 4; ++m) {
        if (!ParseNumber(t[k + 2 + m], m < 2 ? -32768 : 0, 32767, &v[m], &why)) return fail(why);
      }
      c.x = static_cast<std::int16_t>(v[0]);
      c.y = static_cast<std::int16_t>(v[1]);
      c.cx = static_cast<std::int16_t>(v[2]);
      c.cy = static_cast<std::int16_t>(v[3]);
      // Applied to both forms, so a control line with an explicit class does not have to name
      // these two styles.
      c.style |= WS_CHILD | WS_VISIBLE;
      for (k += 6; k < t.size();) {
        if (k + 1 >= t.size()) return fail("'" + t[k].value + "' needs a value");
        if (t[k].value == "style" || t[k].value == "ex") {
          std::uint32_t s = 0;
          if (!ParseStyle(t[k + 1].value, &s, &why)) return fail(why);
          (t[k].value == "style" ? c.style : c.exStyle) |= s;
        } else if (t[k].value == "image") {
          // Image numbers start at 1 here, although a bitmap or icon statement also accepts 0.
          if (!ParseNumber(t[k + 1], 1, 0xFFFF, &n, &why)) return fail(why);
          c.image = static_cast<std::uint32_t>(n);
        } else {
          return fail("unexpected '" + t[k].value + "'");
        }
        k += 2;
      }
      if (c.text.size() > 0xFFFF || c.className.size() > 0xFFFF) return fail("text too long");
      dialog.controls.push_back(std::move(c));
      // Checked as each control is added, so the error names the line that went over the limit.
      if (dialog.controls.size() > kMaxControls) return fail("too many controls");
    }
    if (end == text.size()) break;
  }
  if (inDialog) {
    // Points the message at the line that opened the dialog instead of the end of the source.
    lineNo = dialogLine;
    return fail("dialog without 'end'");
  }
  return true;
}

}  // namespace qz::res
