// String and font objects: glyph positions and their enumeration.
#include <algorithm>

#include "internal.h"

using namespace qz::engine::detail;

namespace qz::engine::detail {

StrObj::StrObj() { Register(this, Kind::kString); }
StrObj::~StrObj() { Unregister(this); }

FontObj::FontObj() { Register(this, Kind::kFont); }
FontObj::~FontObj() { Unregister(this); }

void StrObj::Place(LONG dx, LONG dy) {
  view = page;
  for (GLYPHPOS& g : view) {
    g.ptl.x = static_cast<LONG>(std::int64_t{g.ptl.x} - dx);
    g.ptl.y = static_cast<LONG>(std::int64_t{g.ptl.y} - dy);
  }
  so.cGlyphs = static_cast<ULONG>(view.size());
  so.pgp = batchesOnly ? nullptr : view.data();
  so.rclBkGround = Offset(pageBackground, -dx, -dy);
  next = 0;
}

}  // namespace qz::engine::detail

void STROBJ_vEnumStart(STROBJ* pstro) {
  if (StrObj* s = Lookup<StrObj>(pstro, Kind::kString)) s->next = 0;
}

BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgpos) {
  if (pc == nullptr || ppgpos == nullptr) return FALSE;
  *pc = 0;
  *ppgpos = nullptr;
  if (pstro == nullptr) return FALSE;
  StrObj* s = Lookup<StrObj>(pstro, Kind::kString);
  if (s == nullptr) {
    // A record made elsewhere can only carry its positions in pgp.
    if (pstro->pgp != nullptr) {
      *pc = pstro->cGlyphs;
      *ppgpos = pstro->pgp;
    }
    return FALSE;
  }
  const std::size_t left = s->view.size() - std::min(s->next, s->view.size());
  const std::size_t take = pstro->pgp != nullptr ? left : std::min<std::size_t>(left, kGlyphBatch);
  if (take > 0) *ppgpos = s->view.data() + s->next;
  *pc = static_cast<ULONG>(take);
  s->next += take;
  return s->next < s->view.size() ? TRUE : FALSE;
}
