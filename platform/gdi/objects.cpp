// The handle table, stock objects, and making, selecting and deleting fonts,
// brushes, pens and bitmaps.
#include <atomic>
#include <unordered_map>

#include "internal.h"

namespace qz::gdi::detail {

namespace {

struct Table {
  std::mutex mutex;
  std::unordered_map<const void*, std::unique_ptr<Object>> objects;
};

Table& Objects() {
  static Table* table = new Table;  // the process's handle table
  return *table;
}

std::atomic<ULONG> nextFontSerial{1};

template <class T>
T* MakeStock(std::unique_ptr<T> object) {
  object->stock = true;
  T* raw = object.get();
  Adopt(std::move(object));
  return raw;
}

}  // namespace

std::mutex& TableMutex() { return Objects().mutex; }

void* Adopt(std::unique_ptr<Object> object) {
  Table& t = Objects();
  std::lock_guard lock(t.mutex);
  void* handle = object.get();
  t.objects.emplace(handle, std::move(object));
  return handle;
}

Object* Find(const void* handle) {
  if (handle == nullptr) return nullptr;
  Table& t = Objects();
  auto it = t.objects.find(handle);
  return it != t.objects.end() ? it->second.get() : nullptr;
}

void Destroy(Object* object) { Objects().objects.erase(object); }

Bitmap* StockBitmap() {
  static Bitmap* bitmap = [] {
    auto b = std::make_unique<Bitmap>();
    b->width = 1;
    b->height = 1;
    b->bpp = 1;
    b->stride = 4;
    b->pixels.assign(4, 0);
    return MakeStock(std::move(b));
  }();
  return bitmap;
}

Font* StockFont(int index) {
  // Every stock font is the default family at the default size.
  static Font* font = [] {
    auto f = std::make_unique<Font>();
    f->lf.lfWeight = FW_NORMAL;
    f->lf.lfCharSet = DEFAULT_CHARSET;
    f->serial = nextFontSerial++;
    return MakeStock(std::move(f));
  }();
  switch (index) {
    case ANSI_VAR_FONT:
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT:
    case DEFAULT_GUI_FONT: return font;
    default: return nullptr;
  }
}

Brush* StockBrush(int index) {
  static Brush* brushes[6] = {};
  static std::once_flag once;
  std::call_once(once, [] {
    const BYTE levels[5] = {255, 192, 128, 64, 0};
    for (int i = 0; i < 6; ++i) {
      auto b = std::make_unique<Brush>();
      if (i < 5) {
        b->color = RGB(levels[i], levels[i], levels[i]);
      } else {
        b->null = true;
      }
      brushes[i] = MakeStock(std::move(b));
    }
  });
  return index >= WHITE_BRUSH && index <= NULL_BRUSH ? brushes[index] : nullptr;
}

Pen* StockPen(int index) {
  static Pen* pens[3] = {};
  static std::once_flag once;
  std::call_once(once, [] {
    for (int i = 0; i < 3; ++i) {
      auto p = std::make_unique<Pen>();
      p->color = i == 0 ? RGB(255, 255, 255) : RGB(0, 0, 0);
      p->null = i == 2;
      pens[i] = MakeStock(std::move(p));
    }
  });
  return index >= WHITE_PEN && index <= NULL_PEN ? pens[index - WHITE_PEN] : nullptr;
}

}  // namespace qz::gdi::detail

using namespace qz::gdi::detail;

HFONT CreateFontIndirectW(const LOGFONTW* font) {
  if (font == nullptr) return nullptr;
  auto f = std::make_unique<Font>();
  f->lf = *font;
  f->lf.lfFaceName[LF_FACESIZE - 1] = 0;  // a face name that fills the field is cut, never read past
  f->serial = nextFontSerial++;
  return static_cast<HFONT>(Adopt(std::move(f)));
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto b = std::make_unique<Brush>();
  b->color = color & 0x00FFFFFFu;
  return static_cast<HBRUSH>(Adopt(std::move(b)));
}

HPEN CreatePen(int style, int width, COLORREF color) {
  if (style != PS_SOLID && style != PS_NULL) return nullptr;
  auto p = std::make_unique<Pen>();
  p->color = color & 0x00FFFFFFu;
  p->null = style == PS_NULL;
  return static_cast<HPEN>(Adopt(std::move(p)));
}

HGDIOBJ GetStockObject(int index) {
  // Make sure the stock tables exist before looking one up.
  if (Brush* b = StockBrush(index)) return b;
  if (Pen* p = StockPen(index)) return p;
  if (Font* f = StockFont(index)) return f;
  return nullptr;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  // The stock objects must exist before the table is locked.
  StockBitmap();
  std::lock_guard lock(TableMutex());
  Object* d = Find(dc);
  Object* o = Find(object);
  if (d == nullptr || d->kind != Kind::kDc || o == nullptr || o->kind == Kind::kDc) return nullptr;
  Dc& c = *static_cast<Dc*>(d);
  Object* previous = nullptr;
  switch (o->kind) {
    case Kind::kBitmap: {
      auto* b = static_cast<Bitmap*>(o);
      if (c.type != DcType::kMemory) return nullptr;
      if (b == c.bitmap) return b;
      if (!b->stock && b->selections > 0) return nullptr;  // already in another context
      previous = c.bitmap;
      c.bitmap = b;
      if (previous != nullptr) ClearClip(*static_cast<Bitmap*>(previous));
      ApplyClip(c);
      break;
    }
    case Kind::kFont:
      previous = c.font;
      c.font = static_cast<Font*>(o);
      break;
    case Kind::kBrush:
      previous = c.brush;
      c.brush = static_cast<Brush*>(o);
      break;
    case Kind::kPen:
      previous = c.pen;
      c.pen = static_cast<Pen*>(o);
      break;
    case Kind::kDc:
    case Kind::kPalette:
    case Kind::kRegion: return nullptr;
  }
  // Stock objects keep no count of the contexts that hold them.
  if (previous != nullptr && !previous->stock) --previous->selections;
  if (!o->stock) ++o->selections;
  return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
  std::lock_guard lock(TableMutex());
  Object* o = Find(object);
  if (o == nullptr || o->kind == Kind::kDc) return FALSE;
  if (o->stock) return TRUE;
  if (o->selections > 0) return FALSE;
  Destroy(o);
  return TRUE;
}
