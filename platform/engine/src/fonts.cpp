// Fonts by face name through fontconfig; glyphs through FreeType as hinted
// one-bit bitmaps, cached per font instance and glyph.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "internal.h"
#include "qz/codepage.h"

namespace qz::engine::detail {

inline constexpr char kDefaultFamily[] = "DejaVu Sans";

struct FontInstance {
  std::mutex mutex;  // FreeType faces are used by one thread at a time
  FT_Face face = nullptr;
  std::string family;
  ULONG uniq = 0;
  std::unordered_map<HGLYPH, std::unique_ptr<GlyphEntry>> glyphs;
  ~FontInstance() {
    if (face != nullptr) FT_Done_Face(face);
  }
};

namespace {

struct FontSystem {
  std::mutex mutex;
  FT_Library library = nullptr;
  bool fontconfigReady = false;
  ULONG nextUniq = 1;
  using Key = std::tuple<std::u16string, long, LONG, bool, LONG>;
  std::map<Key, std::weak_ptr<FontInstance>> cache;
};

FontSystem& System() {
  static FontSystem* system = new FontSystem;  // lives for the whole process
  return *system;
}

// The font configuration is released when the process ends, so that no
// memory of it is left behind.
struct FontconfigRelease {
  ~FontconfigRelease() {
    FontSystem& sys = System();
    std::lock_guard lock(sys.mutex);
    if (sys.fontconfigReady) FcFini();
    sys.fontconfigReady = false;
  }
} g_fontconfigRelease;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

struct Match {
  std::string file;
  int index = 0;
  std::string family;
};

bool FindFont(const std::string& family, LONG weight, bool italic, Match& out) {
  FcPattern* pat = FcPatternCreate();
  if (pat == nullptr) return false;
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(static_cast<int>(weight)));
  FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  FcPatternDestroy(pat);
  if (match == nullptr) return false;
  FcChar8* file = nullptr;
  FcChar8* fam = nullptr;
  int index = 0;
  bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch;
  if (ok) {
    out.file = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    out.index = index;
    if (FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch) out.family = reinterpret_cast<const char*>(fam);
  }
  FcPatternDestroy(match);
  return ok;
}

}  // namespace

std::shared_ptr<FontInstance> OpenFont(const std::u16string& face, double height, LONG weight, bool italic,
                                       LONG escapement, std::string* warning) {
  FontSystem& sys = System();
  std::lock_guard lock(sys.mutex);
  if (sys.library == nullptr && FT_Init_FreeType(&sys.library) != 0) {
    sys.library = nullptr;
    return nullptr;
  }
  if (!sys.fontconfigReady) sys.fontconfigReady = FcInit() == FcTrue;
  const long size64 = std::lround(std::clamp(height, 1.0, 4096.0) * 64);
  const FontSystem::Key key{face, size64, weight, italic, escapement % 3600};
  if (auto it = sys.cache.find(key); it != sys.cache.end()) {
    if (auto live = it->second.lock()) return live;
  }
  std::string wanted = Utf16ToUtf8(face);
  if (wanted.empty()) wanted = kDefaultFamily;
  Match m;
  bool found = FindFont(wanted, weight, italic, m) && Lower(m.family) == Lower(wanted);
  if (!found) {
    const bool fallback = FindFont(kDefaultFamily, weight, italic, m);
    if (warning != nullptr) {
      *warning = "font face \"" + wanted + "\" is not installed; using " + (fallback ? m.family : std::string("none"));
    }
    if (!fallback) return nullptr;
  }
  auto inst = std::make_shared<FontInstance>();
  if (FT_New_Face(sys.library, m.file.c_str(), m.index, &inst->face) != 0) {
    inst->face = nullptr;
    if (warning != nullptr) *warning = "font file \"" + m.file + "\" cannot be read";
    return nullptr;
  }
  inst->family = m.family;
  inst->uniq = sys.nextUniq++;
  FT_Set_Char_Size(inst->face, 0, size64, 72, 72);
  if (escapement % 3600 != 0) {
    // Counter-clockwise on the page; FreeType's y axis points up.
    const double a = (escapement % 3600) * M_PI / 1800.0;
    FT_Matrix rot{static_cast<FT_Fixed>(std::lround(std::cos(a) * 65536)),
                  static_cast<FT_Fixed>(std::lround(-std::sin(a) * 65536)),
                  static_cast<FT_Fixed>(std::lround(std::sin(a) * 65536)),
                  static_cast<FT_Fixed>(std::lround(std::cos(a) * 65536))};
    FT_Set_Transform(inst->face, &rot, nullptr);
  }
  sys.cache[key] = inst;
  return inst;
}

const GlyphEntry* GlyphByIndex(FontInstance& font, HGLYPH index) {
  std::lock_guard lock(font.mutex);
  if (auto it = font.glyphs.find(index); it != font.glyphs.end()) return it->second.get();
  auto entry = std::make_unique<GlyphEntry>();
  LONG cx = 0, cy = 0, left = 0, top = 0;
  FT_GlyphSlot slot = font.face->glyph;
  const bool loaded = FT_Load_Glyph(font.face, index, FT_LOAD_TARGET_MONO) == 0 &&
                      FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) == 0 &&
                      slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
  if (loaded) {
    cx = static_cast<LONG>(slot->bitmap.width);
    cy = static_cast<LONG>(slot->bitmap.rows);
    left = slot->bitmap_left;
    top = slot->bitmap_top;
    entry->advanceX = slot->advance.x / 64.0;
    entry->advanceY = -slot->advance.y / 64.0;
  }
  const std::size_t bytes = GlyphBitsSize(cx, cy);
  entry->storage.assign((bytes + 7) / 8, 0);
  entry->bits = reinterpret_cast<GLYPHBITS*>(entry->storage.data());
  entry->bits->ptlOrigin = {left, -top};
  entry->bits->sizlBitmap = {cx, cy};
  const std::size_t rowBytes = static_cast<std::size_t>((cx + 7) / 8);
  for (LONG y = 0; y < cy; ++y) {
    const unsigned char* src = slot->bitmap.buffer + static_cast<std::ptrdiff_t>(y) * slot->bitmap.pitch;
    std::memcpy(entry->bits->aj + rowBytes * static_cast<std::size_t>(y), src, rowBytes);
  }
  const GlyphEntry* result = entry.get();
  font.glyphs.emplace(index, std::move(entry));
  return result;
}

const GlyphEntry* GlyphFor(FontInstance& font, char32_t ch, HGLYPH* index) {
  FT_UInt gi;
  {
    std::lock_guard lock(font.mutex);
    gi = FT_Get_Char_Index(font.face, ch);
  }
  if (index != nullptr) *index = gi;
  return GlyphByIndex(font, gi);
}

ULONG FontUniq(const FontInstance& font) { return font.uniq; }
std::string FontFamily(const FontInstance& font) { return font.family; }

}  // namespace qz::engine::detail

ULONG FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg, PVOID* ppvGlyph) {
  using namespace qz::engine::detail;
  FontObj* f = Lookup<FontObj>(pfo, Kind::kFont);
  if (f == nullptr || !f->instance || iMode != FO_GLYPHBITS || cGlyph == 0 || phg == nullptr || ppvGlyph == nullptr) {
    return 0;
  }
  const GlyphEntry* g = GlyphByIndex(*f->instance, *phg);
  *ppvGlyph = g != nullptr ? g->bits : nullptr;
  return g != nullptr ? 1 : 0;
}
