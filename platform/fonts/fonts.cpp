// The one font service of the process: fonts by face name through
// fontconfig; glyphs through FreeType as hinted, aliased one-bit bitmaps,
// cached per font instance and glyph; text laid out along the escapement.
// The application-side GDI and the graphics engine both draw with it.
#include "qz/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <numbers>
#include <optional>
#include <tuple>

#include "qz/codepage.h"

namespace qz::gdi {

namespace {

// A glyph of an instance: its GLYPHBITS (in 8-byte aligned storage) and its
// advances.
struct GlyphEntry {
  std::vector<std::uint64_t> storage;
  Glyph glyph;
  GLYPHBITS* bits() { return glyph.bits; }
};

// The slant of simulated italics (about 12 degrees), as a 16.16 shear.
constexpr FT_Fixed kObliqueShear = 0x0366A;
constexpr FT_Int32 kLoadFlags = FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP;

}  // namespace

class FontInstance {
 public:
  ~FontInstance();

  std::mutex mutex;  // the face and the glyph table are used by one thread at a time
  FT_Face face = nullptr;
  FontMetrics metrics;
  FontDescription description;
  FT_Matrix upright{0x10000, 0, 0, 0x10000};  // shear of simulated italics only
  FT_Matrix turned{0x10000, 0, 0, 0x10000};   // shear, then the escapement
  bool rotated = false;
  FT_Pos boldStrength = 0;  // 26.6 pixels added to every stroke of simulated bold
  double cosine = 1;
  double sine = 0;
  std::vector<std::unique_ptr<GlyphEntry>> glyphs;  // by glyph index

  GlyphEntry& Glyph(FT_UInt index);  // with the mutex held
};

namespace {

struct Resolved {
  std::string file;
  int index = 0;
  std::u16string family;
  bool substituted = false;
  bool simulatedBold = false;
  bool simulatedItalic = false;
};

// The process-wide font system: the FreeType library, the fontconfig answers
// and the instances in use. Lives for the whole process.
struct FontSystem {
  std::mutex mutex;    // the caches below and the fontconfig state
  std::mutex ftMutex;  // creating and releasing faces of the shared library
  FT_Library library = nullptr;
  bool fontconfigReady = false;
  std::atomic<ULONG> nextUniq{1};
  // (lower-case face, bold, italic) -> the file to use.
  std::map<std::tuple<std::u16string, bool, bool>, std::optional<Resolved>> resolved;
  // (file, index, cell height or 0, em height in 1/64 pixel or 0, escapement,
  // simulated bold, simulated italic, face asked for when substituted)
  using Key = std::tuple<std::string, int, LONG, long, LONG, bool, bool, std::u16string>;
  std::map<Key, std::weak_ptr<FontInstance>> instances;
  std::list<std::shared_ptr<FontInstance>> recent;  // keeps the last few alive between uses
};

constexpr std::size_t kRecentInstances = 16;

FontSystem& System() {
  static FontSystem* system = new FontSystem;  // lives for the whole process
  return *system;
}

// Sets fontconfig up once; caller holds the mutex.
void StartFontconfig(FontSystem& sys) {
  if (!sys.fontconfigReady) sys.fontconfigReady = FcInit() == FcTrue;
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

std::u16string Lower(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return out;
}

struct FcMatchResult {
  std::string file;
  int index = 0;
  std::vector<std::string> families;
  int weight = FC_WEIGHT_REGULAR;
  int slant = FC_SLANT_ROMAN;
  bool embolden = false;  // the configuration asks for synthetic bold
  bool slanted = false;   // the configuration asks for a synthetic slant
};

bool MatchFont(const std::string& family, LONG weight, bool italic, FcMatchResult& out) {
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return false;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(static_cast<int>(weight)));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return false;
  FcChar8* file = nullptr;
  const bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch;
  if (ok) {
    out.file = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(match, FC_INDEX, 0, &out.index);
    FcPatternGetInteger(match, FC_WEIGHT, 0, &out.weight);
    FcPatternGetInteger(match, FC_SLANT, 0, &out.slant);
    FcBool embolden = FcFalse;
    if (FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden) == FcResultMatch) out.embolden = embolden == FcTrue;
    FcMatrix* matrix = nullptr;
    if (FcPatternGetMatrix(match, FC_MATRIX, 0, &matrix) == FcResultMatch && matrix != nullptr) {
      out.slanted = matrix->xy != 0;
    }
    FcChar8* name = nullptr;
    for (int n = 0; FcPatternGetString(match, FC_FAMILY, n, &name) == FcResultMatch; ++n) {
      out.families.emplace_back(reinterpret_cast<const char*>(name));
    }
  }
  FcPatternDestroy(match);
  return ok;
}

// The font file for a face name: the face itself when fontconfig has a family
// of that name, else the default family (substituted). Caller holds the mutex.
std::optional<Resolved> Resolve(FontSystem& sys, std::u16string_view face, bool bold, bool italic) {
  const auto key = std::make_tuple(Lower(face), bold, italic);
  if (auto it = sys.resolved.find(key); it != sys.resolved.end()) return it->second;

  const LONG weight = bold ? FW_BOLD : FW_NORMAL;
  const std::u16string wanted = face.empty() ? std::u16string(kDefaultFamily) : std::u16string(face);
  Resolved r;
  FcMatchResult m;
  bool found = false;
  if (MatchFont(Utf16ToUtf8(wanted), weight, italic, m)) {
    const std::u16string lowerWanted = Lower(wanted);
    for (const std::string& f : m.families) {
      if (Lower(Utf8ToUtf16(f)) == lowerWanted) {
        r.family = Utf8ToUtf16(f);
        found = true;
        break;
      }
    }
  }
  if (!found) {
    // Not installed: the default family. When even that is missing, whatever
    // fontconfig offers for it is better than no text.
    m = FcMatchResult{};
    if (!MatchFont(Utf16ToUtf8(kDefaultFamily), weight, italic, m) || m.families.empty()) {
      sys.resolved[key] = std::nullopt;
      return std::nullopt;
    }
    r.family = Utf8ToUtf16(m.families.front());
    for (const std::string& f : m.families) {
      if (Lower(Utf8ToUtf16(f)) == Lower(kDefaultFamily)) r.family = kDefaultFamily;
    }
    r.substituted = !face.empty();
  }
  r.file = m.file;
  r.index = m.index;
  // A family without a bold or slanted face is emboldened or slanted by the
  // renderer (the configuration may already have said so and raised the
  // weight or slant it reports).
  r.simulatedBold = bold && (m.embolden || m.weight < FC_WEIGHT_DEMIBOLD);
  r.simulatedItalic = italic && (m.slanted || m.slant == FC_SLANT_ROMAN);
  sys.resolved[key] = r;
  return r;
}

// cos and sin of an escapement in tenths of a degree (exact at right angles).
void Direction(LONG escapement, double& c, double& s) {
  switch (escapement) {
    case 0:
      c = 1;
      s = 0;
      return;
    case 900:
      c = 0;
      s = 1;
      return;
    case 1800:
      c = -1;
      s = 0;
      return;
    case 2700:
      c = 0;
      s = -1;
      return;
    default: break;
  }
  const double a = escapement * std::numbers::pi / 1800.0;
  c = std::cos(a);
  s = std::sin(a);
}

FT_Fixed ToFixed(double v) { return static_cast<FT_Fixed>(std::lround(v * 65536.0)); }

// a * b for 2 x 2 matrices (b applied first).
FT_Matrix Multiply(const FT_Matrix& a, const FT_Matrix& b) {
  FT_Matrix r;
  r.xx = FT_MulFix(a.xx, b.xx) + FT_MulFix(a.xy, b.yx);
  r.xy = FT_MulFix(a.xx, b.xy) + FT_MulFix(a.xy, b.yy);
  r.yx = FT_MulFix(a.yx, b.xx) + FT_MulFix(a.yy, b.yx);
  r.yy = FT_MulFix(a.yx, b.xy) + FT_MulFix(a.yy, b.yy);
  return r;
}

LONG Round(double v) { return static_cast<LONG>(std::floor(v + 0.5)); }

// Sizes the face and fills the metrics: by the cell height (the face's
// usWinAscent plus usWinDescent) when `cell` is positive, else by the em
// height in 1/64 pixel.
void SizeFace(FontInstance& inst, LONG cell, long em64) {
  FT_Face face = inst.face;
  const double upem = face->units_per_EM > 0 ? face->units_per_EM : 2048;
  double winAscent = face->ascender;
  double winDescent = -face->descender;
  double avgWidth = 0;
  double lineGap = 0;
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      os2 != nullptr && os2->version != 0xFFFF) {
    winAscent = os2->usWinAscent;
    winDescent = os2->usWinDescent;
    avgWidth = os2->xAvgCharWidth;
  }
  if (const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA))) {
    lineGap = std::max(
        0.0, static_cast<double>(hhea->Line_Gap) - ((winAscent + winDescent) - (hhea->Ascender - hhea->Descender)));
  }
  if (winAscent + winDescent <= 0) {
    winAscent = upem * 0.8;
    winDescent = upem * 0.2;
  }
  FontMetrics& m = inst.metrics;
  double em;
  if (cell > 0) {
    em = cell * upem / (winAscent + winDescent);
    m.height = cell;
    m.ascent = Round(cell * winAscent / (winAscent + winDescent));
    m.descent = cell - m.ascent;
  } else {
    em = static_cast<double>(em64) / 64.0;
    m.ascent = Round(winAscent * em / upem);
    m.descent = Round(winDescent * em / upem);
    m.height = m.ascent + m.descent;
  }
  m.emHeight = std::max<LONG>(1, Round(em));
  m.internalLeading = std::max<LONG>(0, m.height - m.emHeight);
  m.externalLeading = Round(lineGap * em / upem);
  m.aveCharWidth = Round(avgWidth * em / upem);
  m.maxCharWidth = Round(static_cast<double>(face->bbox.xMax - face->bbox.xMin) * em / upem);
  const FT_F26Dot6 size = std::max<FT_F26Dot6>(64, std::lround(em * 64));
  FT_Set_Char_Size(face, 0, size, 72, 72);
  if (inst.description.simulatedBold) {
    inst.boldStrength = std::max<FT_Pos>(32, size / 24);
    m.maxCharWidth += static_cast<LONG>((inst.boldStrength + 63) / 64);
  }
}

}  // namespace

FontInstance::~FontInstance() {
  if (face != nullptr) {
    std::lock_guard lock(System().ftMutex);
    FT_Done_Face(face);
  }
}

GlyphEntry& FontInstance::Glyph(FT_UInt index) {
  if (index >= glyphs.size()) index = 0;
  if (glyphs.empty()) glyphs.resize(1);
  if (glyphs[index]) return *glyphs[index];

  auto entry = std::make_unique<GlyphEntry>();
  FT_GlyphSlot slot = face->glyph;
  LONG cx = 0, cy = 0, left = 0, top = 0;
  // The advance along the unturned baseline, hinted to whole pixels.
  FT_Set_Transform(face, &upright, nullptr);
  if (FT_Load_Glyph(face, index, kLoadFlags) == 0) {
    entry->glyph.advance = static_cast<LONG>((slot->advance.x + boldStrength + 32) >> 6);
    bool loaded = true;
    if (rotated) {
      FT_Set_Transform(face, &turned, nullptr);
      loaded = FT_Load_Glyph(face, index, kLoadFlags) == 0;
    }
    if (loaded) {
      // The hinted advance as FreeType turned it (y up), unrounded, widened
      // along the baseline by simulated bold.
      entry->glyph.advanceX = static_cast<double>(slot->advance.x) / 64.0 + boldStrength * cosine / 64.0;
      entry->glyph.advanceY = static_cast<double>(-slot->advance.y) / 64.0 - boldStrength * sine / 64.0;
    }
    if (loaded && slot->format == FT_GLYPH_FORMAT_OUTLINE && boldStrength > 0) {
      FT_Outline_Embolden(&slot->outline, boldStrength);
    }
    if (loaded && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) == 0 && slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO &&
        slot->bitmap.width > 0 && slot->bitmap.rows > 0) {
      cx = static_cast<LONG>(slot->bitmap.width);
      cy = static_cast<LONG>(slot->bitmap.rows);
      left = slot->bitmap_left;
      top = slot->bitmap_top;
    }
  }
  const std::size_t bytes = GlyphBitsSize(cx, cy);
  entry->storage.assign((bytes + 7) / 8, 0);
  entry->glyph.bits = reinterpret_cast<GLYPHBITS*>(entry->storage.data());
  GLYPHBITS* gb = entry->bits();
  gb->ptlOrigin = {left, -top};
  gb->sizlBitmap = {cx, cy};
  const std::size_t rowBytes = static_cast<std::size_t>((cx + 7) / 8);
  for (LONG y = 0; y < cy; ++y) {
    const int pitch = slot->bitmap.pitch;
    const unsigned char* src = pitch >= 0 ? slot->bitmap.buffer + static_cast<std::ptrdiff_t>(y) * pitch
                                          : slot->bitmap.buffer + static_cast<std::ptrdiff_t>(cy - 1 - y) * -pitch;
    std::memcpy(gb->aj + rowBytes * static_cast<std::size_t>(y), src, rowBytes);
  }
  glyphs[index] = std::move(entry);
  return *glyphs[index];
}

std::string SubstitutionMessage(const FontDescription& d) {
  if (!d.substituted) return {};
  return "font face \"" + Utf16ToUtf8(d.requestedFace) + "\" is not installed; using \"" + Utf16ToUtf8(d.face) + "\"";
}

namespace {

// The shared instance of a face at a size: by its cell height in pixels when
// `cell` is positive, else by its em height in 1/64 pixel.
std::shared_ptr<FontInstance> Open(const std::u16string& face, LONG cell, long em64, bool bold, bool italic,
                                   LONG escapement, std::string* problem) {
  FontSystem& sys = System();
  escapement = ((escapement % 3600) + 3600) % 3600;
  if (cell > 0) em64 = 0;

  std::lock_guard lock(sys.mutex);
  StartFontconfig(sys);
  const std::optional<Resolved> r = Resolve(sys, face, bold, italic);
  if (!r) {
    if (problem != nullptr) {
      *problem = "no font file for face \"" + Utf16ToUtf8(face) + "\" nor for the default family";
    }
    return nullptr;
  }
  const FontSystem::Key key{r->file,
                            r->index,
                            cell,
                            em64,
                            escapement,
                            r->simulatedBold,
                            r->simulatedItalic,
                            r->substituted ? face : std::u16string()};
  std::shared_ptr<FontInstance> inst;
  if (auto it = sys.instances.find(key); it != sys.instances.end()) inst = it->second.lock();
  if (!inst) {
    inst = std::make_shared<FontInstance>();
    {
      std::lock_guard ftLock(sys.ftMutex);
      if (sys.library == nullptr && FT_Init_FreeType(&sys.library) != 0) sys.library = nullptr;
      if (sys.library == nullptr || FT_New_Face(sys.library, r->file.c_str(), r->index, &inst->face) != 0) {
        inst->face = nullptr;
        if (problem != nullptr) {
          *problem = sys.library == nullptr ? std::string("the font renderer cannot start")
                                            : "font file \"" + r->file + "\" cannot be read";
        }
        return nullptr;
      }
    }
    FontDescription& d = inst->description;
    d.requestedFace = face;
    d.face = r->family;
    d.file = r->file;
    d.substituted = r->substituted;
    d.simulatedBold = r->simulatedBold;
    d.simulatedItalic = r->simulatedItalic;
    d.fixedPitch = FT_IS_FIXED_WIDTH(inst->face);
    d.weight = bold ? FW_BOLD : FW_NORMAL;
    d.italic = italic;
    d.escapement = escapement;
    d.uniq = sys.nextUniq++;
    SizeFace(*inst, cell, em64);
    if (r->simulatedItalic) inst->upright = FT_Matrix{0x10000, kObliqueShear, 0, 0x10000};
    Direction(escapement, inst->cosine, inst->sine);
    inst->rotated = escapement != 0;
    // Counter-clockwise on the page; FreeType's y axis points up.
    const FT_Matrix rotation{ToFixed(inst->cosine), ToFixed(-inst->sine), ToFixed(inst->sine), ToFixed(inst->cosine)};
    inst->turned = Multiply(rotation, inst->upright);
    inst->glyphs.resize(static_cast<std::size_t>(std::max<FT_Long>(1, inst->face->num_glyphs)));
    sys.instances[key] = inst;
    if (sys.instances.size() > 256) {
      std::erase_if(sys.instances, [](const auto& entry) { return entry.second.expired(); });
    }
  }
  sys.recent.remove(inst);
  sys.recent.push_front(inst);
  if (sys.recent.size() > kRecentInstances) sys.recent.pop_back();
  return inst;
}

}  // namespace

std::shared_ptr<FontInstance> OpenFont(const LOGFONTW& font) {
  const std::u16string face(font.lfFaceName, Text16Length(font.lfFaceName, LF_FACESIZE));
  const LONG height = font.lfHeight == 0 ? -16 : std::clamp<LONG>(font.lfHeight, -kMaxFontPixels, kMaxFontPixels);
  return Open(face, height > 0 ? height : 0, -static_cast<long>(height) * 64, font.lfWeight >= 600,
              font.lfItalic != 0, font.lfEscapement, nullptr);
}

std::shared_ptr<FontInstance> OpenFont(const FontRequest& request, std::string* problem) {
  const long em64 = std::clamp<long>(request.emHeight64, 64, long{kMaxFontPixels} * 64);
  return Open(request.face, 0, em64, request.weight >= 600, request.italic, request.escapement, problem);
}

const FontMetrics& Metrics(const FontInstance& font) { return font.metrics; }
const FontDescription& Describe(const FontInstance& font) { return font.description; }

HGLYPH GlyphIndex(FontInstance& font, char32_t ch) {
  std::lock_guard lock(font.mutex);
  const FT_UInt index = FT_Get_Char_Index(font.face, ch);
  return index < font.glyphs.size() ? index : 0;
}

const GLYPHBITS* GlyphBits(FontInstance& font, HGLYPH glyph) {
  std::lock_guard lock(font.mutex);
  return font.Glyph(glyph).bits();
}

LONG GlyphAdvance(FontInstance& font, HGLYPH glyph) {
  std::lock_guard lock(font.mutex);
  return font.Glyph(glyph).glyph.advance;
}

const Glyph& GlyphOf(FontInstance& font, HGLYPH glyph) {
  std::lock_guard lock(font.mutex);
  return font.Glyph(glyph).glyph;
}

namespace {

struct Unit {
  FT_UInt glyph;
  std::size_t first;  // first UTF-16 unit
  std::size_t count;  // 1, or 2 for a surrogate pair
};

std::vector<Unit> Glyphs(FontInstance& font, std::u16string_view text) {
  std::vector<Unit> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t ch = text[i];
    std::size_t n = 1;
    if (ch >= 0xD800 && ch < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      ch = 0x10000 + ((ch - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      n = 2;
    } else if (ch >= 0xD800 && ch < 0xE000) {
      ch = 0xFFFD;
    }
    FT_UInt g = FT_Get_Char_Index(font.face, ch);
    if (g >= font.glyphs.size()) g = 0;
    out.push_back({g, i, n});
    i += n;
  }
  return out;
}

LONG Advance(FontInstance& font, const Unit& u, std::span<const LONG> advances) {
  if (u.first >= advances.size()) return font.Glyph(u.glyph).glyph.advance;
  LONG a = advances[u.first];
  if (u.count == 2 && u.first + 1 < advances.size()) a += advances[u.first + 1];
  return a;
}

LONG Saturate(double v) {
  constexpr double kLimit = 1 << 30;  // far outside any surface, and safe to add glyph offsets to
  return Round(std::clamp(v, -kLimit, kLimit));
}

}  // namespace

SIZEL TextExtent(FontInstance& font, std::u16string_view text, std::span<const LONG> advances) {
  std::lock_guard lock(font.mutex);
  std::int64_t total = 0;
  for (const Unit& u : Glyphs(font, text)) total += Advance(font, u, advances);
  return {static_cast<LONG>(std::clamp<std::int64_t>(total, -(std::int64_t{1} << 30), std::int64_t{1} << 30)),
          font.metrics.height};
}

GlyphRun LayoutText(const std::shared_ptr<FontInstance>& font, std::u16string_view text, const TextPlacement& at,
                    std::span<const LONG> advances) {
  GlyphRun run;
  if (!font) return run;
  run.font = font;
  FontInstance& f = *font;
  std::lock_guard lock(f.mutex);
  const std::vector<Unit> units = Glyphs(f, text);
  std::vector<LONG> steps(units.size());
  std::int64_t total = 0;
  for (std::size_t i = 0; i < units.size(); ++i) {
    steps[i] = Advance(f, units[i], advances);
    total += steps[i];
  }
  const double c = f.cosine, s = f.sine;
  run.cosine = c;
  run.sine = s;
  run.extent = {static_cast<LONG>(std::clamp<std::int64_t>(total, -(std::int64_t{1} << 30), std::int64_t{1} << 30)),
                f.metrics.height};

  // The baseline origin from the reference point: along the baseline (c, -s)
  // for the horizontal alignment, along the upward perpendicular (-s, -c) for
  // the vertical one.
  double along = 0;
  switch (at.align & TA_CENTER) {
    case TA_CENTER: along = static_cast<double>(total) / 2; break;
    case TA_RIGHT: along = static_cast<double>(total); break;
    default: break;
  }
  double up = 0;  // how far the baseline lies above the reference point
  switch (at.align & TA_BASELINE) {
    case TA_BASELINE: up = 0; break;
    case TA_BOTTOM: up = f.metrics.descent; break;
    default: up = -static_cast<double>(f.metrics.ascent); break;  // TA_TOP
  }
  run.originX = at.x - c * along - s * up;
  run.originY = at.y + s * along - c * up;

  run.glyphs.resize(units.size());
  run.defs.resize(units.size());
  double pen = 0;
  bool first = true;
  for (std::size_t i = 0; i < units.size(); ++i) {
    GlyphEntry& g = f.Glyph(units[i].glyph);
    GLYPHBITS* gb = g.bits();
    run.defs[i].pgb = gb;
    GLYPHPOS& p = run.glyphs[i];
    p.hg = units[i].glyph;
    p.pgdf = &run.defs[i];
    p.ptl = {Saturate(run.originX + c * pen), Saturate(run.originY - s * pen)};
    pen += steps[i];
    const SIZEL sz = gb->sizlBitmap;
    if (sz.cx > 0 && sz.cy > 0) {
      const RECTL r{p.ptl.x + gb->ptlOrigin.x, p.ptl.y + gb->ptlOrigin.y, p.ptl.x + gb->ptlOrigin.x + sz.cx,
                    p.ptl.y + gb->ptlOrigin.y + sz.cy};
      run.inkBounds = first ? r
                            : RECTL{std::min(run.inkBounds.left, r.left), std::min(run.inkBounds.top, r.top),
                                    std::max(run.inkBounds.right, r.right), std::max(run.inkBounds.bottom, r.bottom)};
      first = false;
      run.cxMax = std::max(run.cxMax, static_cast<ULONG>(sz.cx));
    }
  }
  return run;
}

void FillFontObj(const FontInstance& font, FONTOBJ& fo) {
  fo.iUniq = font.description.uniq;
  fo.iFace = 1;
  fo.cxMax = static_cast<ULONG>(std::max<LONG>(0, font.metrics.maxCharWidth));
  fo.flFontType = FO_TYPE_TRUETYPE | (font.description.simulatedBold ? FO_SIM_BOLD : 0) |
                  (font.description.simulatedItalic ? FO_SIM_ITALIC : 0);
  fo.ulStyleSize = static_cast<ULONG>(font.metrics.emHeight);
}

std::vector<std::u16string> ListFamilies() {
  std::vector<std::u16string> out;
  FontSystem& sys = System();
  std::lock_guard lock(sys.mutex);
  StartFontconfig(sys);
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, static_cast<char*>(nullptr));
  if (pattern != nullptr && objects != nullptr) {
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    if (FcFontSet* set = FcFontList(nullptr, pattern, objects)) {
      for (int i = 0; i < set->nfont; ++i) {
        FcChar8* name = nullptr;
        for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &name) == FcResultMatch; ++n) {
          out.push_back(Utf8ToUtf16(reinterpret_cast<const char*>(name)));
        }
      }
      FcFontSetDestroy(set);
    }
  }
  if (objects != nullptr) FcObjectSetDestroy(objects);
  if (pattern != nullptr) FcPatternDestroy(pattern);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace qz::gdi
