// Path objects, their enumeration and flattening, and transforms.
#include <algorithm>
#include <cstdlib>

#include "internal.h"

using namespace qz::engine::detail;

namespace qz::engine::detail {

PathObj::PathObj() { Register(this, Kind::kPath); }
PathObj::~PathObj() { Unregister(this); }

void PathObj::Recount() {
  ULONG curves = 0;
  bool beziers = false;
  for (const PathRun& r : runs) {
    const std::size_t n = r.points.size() - ((r.flags & PD_BEGINSUBPATH) ? 1 : 0);
    if (r.flags & PD_BEZIERS) {
      beziers = true;
      curves += static_cast<ULONG>(n / 3);
    } else {
      curves += static_cast<ULONG>(n);
    }
  }
  po.cCurves = curves;
  po.fl = beziers ? PO_BEZIERS : 0;
}

Xform::Xform() { Register(this, Kind::kXform); }
Xform::~Xform() { Unregister(this); }

namespace {

struct P64 {
  std::int64_t x, y;
};

constexpr int kScaleShift = 8;  // Bezier subdivision works in 1/256 of a 28.4 unit

P64 Mid(P64 a, P64 b) { return {(a.x + b.x) >> 1, (a.y + b.y) >> 1}; }

POINTFIX ToFix(P64 p) {
  const std::int64_t half = std::int64_t{1} << (kScaleShift - 1);
  auto clamp = [](std::int64_t v) {
    return static_cast<LONG>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
  };
  return {clamp((p.x + half) >> kScaleShift), clamp((p.y + half) >> kScaleShift)};
}

// Flatness: both second differences within a tenth of a pixel.
bool Flat(P64 p0, P64 p1, P64 p2, P64 p3) {
  const std::int64_t tol = (16 << kScaleShift) / 10;
  auto dev = [](std::int64_t a, std::int64_t b, std::int64_t c) { return std::llabs(a - 2 * b + c); };
  return std::max({dev(p0.x, p1.x, p2.x), dev(p0.y, p1.y, p2.y), dev(p1.x, p2.x, p3.x), dev(p1.y, p2.y, p3.y)}) <=
         tol;
}

void Subdivide(P64 p0, P64 p1, P64 p2, P64 p3, int depth, std::vector<POINTFIX>& out) {
  if (depth >= 16 || Flat(p0, p1, p2, p3)) {
    out.push_back(ToFix(p3));
    return;
  }
  const P64 a = Mid(p0, p1), b = Mid(p1, p2), c = Mid(p2, p3);
  const P64 d = Mid(a, b), e = Mid(b, c);
  const P64 m = Mid(d, e);
  Subdivide(p0, a, d, m, depth + 1, out);
  Subdivide(m, e, c, p3, depth + 1, out);
}

P64 Scale(POINTFIX p) {
  return {std::int64_t{p.x} * (1 << kScaleShift), std::int64_t{p.y} * (1 << kScaleShift)};
}

}  // namespace

std::vector<Polygon> FlattenPath(PATHOBJ* ppo) {
  std::vector<Polygon> out;
  if (ppo == nullptr) return out;
  PATHOBJ_vEnumStart(ppo);
  PATHDATA pd{};
  Polygon current;
  bool open = false;
  auto finish = [&](bool closed) {
    if (open && !current.points.empty()) {
      current.closed = closed;
      out.push_back(std::move(current));
    }
    current = Polygon{};
    open = false;
  };
  BOOL more = TRUE;
  while (more) {
    more = PATHOBJ_bEnum(ppo, &pd);
    if (pd.count == 0 || pd.pptfx == nullptr) continue;
    std::size_t i = 0;
    if ((pd.flags & PD_BEGINSUBPATH) || !open) {
      finish(false);
      current.points.push_back(pd.pptfx[0]);
      open = true;
      i = 1;
    }
    if (pd.flags & PD_BEZIERS) {
      for (; i + 3 <= pd.count; i += 3) {
        Subdivide(Scale(current.points.back()), Scale(pd.pptfx[i]), Scale(pd.pptfx[i + 1]), Scale(pd.pptfx[i + 2]), 0,
                  current.points);
      }
    }
    for (; i < pd.count; ++i) current.points.push_back(pd.pptfx[i]);
    if (pd.flags & PD_ENDSUBPATH) finish((pd.flags & PD_CLOSEFIGURE) != 0);
  }
  finish(false);
  return out;
}

}  // namespace qz::engine::detail

void PATHOBJ_vEnumStart(PATHOBJ* ppo) {
  if (PathObj* p = Lookup<PathObj>(ppo, Kind::kPath)) p->next = 0;
}

BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd) {
  if (ppd == nullptr) return FALSE;
  *ppd = PATHDATA{};
  PathObj* p = Lookup<PathObj>(ppo, Kind::kPath);
  if (p == nullptr || p->next >= p->runs.size()) return FALSE;
  const PathRun& run = p->runs[p->next++];
  p->scratch = run.points;
  for (POINTFIX& q : p->scratch) {
    q.x = static_cast<LONG>(std::int64_t{q.x} + p->dx);
    q.y = static_cast<LONG>(std::int64_t{q.y} + p->dy);
  }
  ppd->flags = run.flags;
  ppd->count = static_cast<ULONG>(p->scratch.size());
  ppd->pptfx = p->scratch.data();
  return p->next < p->runs.size() ? TRUE : FALSE;
}

void PATHOBJ_vGetBounds(PATHOBJ* ppo, RECTFX* prectfx) {
  if (prectfx == nullptr) return;
  *prectfx = RECTFX{};
  const PathObj* p = Lookup<PathObj>(ppo, Kind::kPath);
  if (p == nullptr) return;
  bool first = true;
  for (const PathRun& r : p->runs) {
    for (const POINTFIX& q : r.points) {
      const FIX x = static_cast<FIX>(std::int64_t{q.x} + p->dx);
      const FIX y = static_cast<FIX>(std::int64_t{q.y} + p->dy);
      if (first) {
        *prectfx = {x, y, x, y};
        first = false;
      } else {
        prectfx->xLeft = std::min(prectfx->xLeft, x);
        prectfx->xRight = std::max(prectfx->xRight, x);
        prectfx->yTop = std::min(prectfx->yTop, y);
        prectfx->yBottom = std::max(prectfx->yBottom, y);
      }
    }
  }
}

ULONG XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform) {
  const Xform* x = Lookup<Xform>(pxo, Kind::kXform);
  const XFORML m = x != nullptr ? x->m : XFORML{1, 0, 0, 1, 0, 0};
  if (pxform != nullptr) *pxform = m;
  if (m.eM12 != 0 || m.eM21 != 0) return GX_GENERAL;
  if (m.eM11 != 1 || m.eM22 != 1) return GX_SCALE;
  if (m.eDx != 0 || m.eDy != 0) return GX_OFFSET;
  return GX_IDENTITY;
}
