// Shapes as spans: the polygon scan converter, cosmetic lines and the outline
// of geometric wide lines.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "internal.h"

namespace qz::engine::detail {
namespace {

using I128 = __int128;

// Floor and ceiling of n / d for d > 0.
I128 FloorDiv(I128 n, I128 d) {
  I128 q = n / d;
  if ((n % d != 0) && (n < 0)) --q;
  return q;
}
I128 CeilDiv(I128 n, I128 d) {
  I128 q = n / d;
  if ((n % d != 0) && (n > 0)) ++q;
  return q;
}

LONG ClampLong(I128 v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<LONG>(v);
}

struct Edge {
  std::int64_t x0, y0, x1, y1;  // y0 < y1, 28.4
  int dir;
  LONG firstRow, endRow;        // rows whose centre lies in [y0, y1)
};

}  // namespace

void ScanPolygons(std::span<const Polygon> polys, FillRule rule, const RECTL& limit, std::vector<Span>& out) {
  if (IsEmpty(limit)) return;
  std::vector<Edge> edges;
  for (const Polygon& poly : polys) {
    const std::size_t n = poly.points.size();
    if (n < 2) continue;
    for (std::size_t i = 0; i < n; ++i) {
      const POINTFIX a = poly.points[i];
      const POINTFIX b = poly.points[(i + 1) % n];
      if (a.y == b.y) continue;
      Edge e;
      if (a.y < b.y) {
        e = {a.x, a.y, b.x, b.y, 1, 0, 0};
      } else {
        e = {b.x, b.y, a.x, a.y, -1, 0, 0};
      }
      const I128 first = CeilDiv(e.y0, 16), end = CeilDiv(e.y1, 16);
      e.firstRow = ClampLong(std::max<I128>(first, limit.top));
      e.endRow = ClampLong(std::min<I128>(end, limit.bottom));
      if (e.firstRow >= e.endRow) continue;
      edges.push_back(e);
    }
  }
  if (edges.empty()) return;
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.firstRow < b.firstRow; });
  std::vector<const Edge*> active;
  std::vector<std::pair<I128, int>> xs;
  std::size_t nextEdge = 0;
  const LONG firstRow = edges.front().firstRow;
  LONG lastRow = INT32_MIN;
  for (const Edge& e : edges) lastRow = std::max(lastRow, e.endRow);
  for (LONG row = firstRow; row < lastRow; ++row) {
    while (nextEdge < edges.size() && edges[nextEdge].firstRow <= row) active.push_back(&edges[nextEdge++]);
    active.erase(std::remove_if(active.begin(), active.end(), [row](const Edge* e) { return e->endRow <= row; }),
                 active.end());
    if (active.empty()) {
      if (nextEdge >= edges.size()) break;
      row = edges[nextEdge].firstRow - 1;
      continue;
    }
    xs.clear();
    const I128 Y = I128{row} * 16;
    for (const Edge* e : active) {
      const I128 dy = e->y1 - e->y0;
      // the first pixel column whose centre is at or right of the crossing
      const I128 num = I128{e->x0} * dy + (Y - e->y0) * (e->x1 - e->x0);
      xs.emplace_back(CeilDiv(num, dy * 16), e->dir);
    }
    std::sort(xs.begin(), xs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    int winding = 0;
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
      winding += xs[i].second;
      const bool inside = rule == FillRule::kAlternate ? ((i + 1) % 2) == 1 : winding != 0;
      if (!inside) continue;
      const I128 x0 = std::max<I128>(xs[i].first, limit.left);
      const I128 x1 = std::min<I128>(xs[i + 1].first, limit.right);
      if (x0 < x1) out.push_back({row, static_cast<LONG>(x0), static_cast<LONG>(x1)});
    }
  }
}

void CosmeticLine(POINTFIX a, POINTFIX b, const RECTL& limit, std::span<const LONG> style, LONG* styleState,
                  std::vector<Span>& out) {
  const std::int64_t dx = std::int64_t{b.x} - a.x, dy = std::int64_t{b.y} - a.y;
  if (dx == 0 && dy == 0) return;
  const bool xMajor = std::llabs(dx) >= std::llabs(dy);
  // Major axis u, minor axis v: the line runs from (au, av) to (bu, bv).
  const std::int64_t au = xMajor ? a.x : a.y, av = xMajor ? a.y : a.x;
  const std::int64_t bu = xMajor ? b.x : b.y;
  const std::int64_t du = xMajor ? dx : dy, dv = xMajor ? dy : dx;
  // Pixel centres u = 16c from au (in) to bu (out).
  I128 c0, c1;  // first and last column, inclusive
  const int step = du > 0 ? 1 : -1;
  if (du > 0) {
    c0 = CeilDiv(au, 16);
    c1 = CeilDiv(bu, 16) - 1;
  } else {
    c0 = FloorDiv(au, 16);
    c1 = FloorDiv(bu, 16) + 1;
  }
  const I128 count = (c1 - c0) * step + 1;
  LONG state0 = styleState != nullptr ? *styleState : 0;
  if (styleState != nullptr && count > 0) *styleState = static_cast<LONG>((I128{state0} + count) % (I128{1} << 30));
  if (count <= 0) return;
  std::int64_t styleTotal = 0;
  for (LONG s : style) styleTotal += std::max<LONG>(s, 0);
  // Visible columns: those inside the limit along the major axis...
  const LONG lu0 = xMajor ? limit.left : limit.top, lu1 = xMajor ? limit.right : limit.bottom;
  const LONG lv0 = xMajor ? limit.top : limit.left, lv1 = xMajor ? limit.bottom : limit.right;
  I128 lo = std::max<I128>(std::min(c0, c1), lu0);
  I128 hi = std::min<I128>(std::max(c0, c1), I128{lu1} - 1);
  // Minor position at column c: v = av + (16c - au) * dv / du, the row the
  // nearest centre with ties to the smaller: q = ceil(n(c) / D) with
  // n(c) = A + k c.
  const std::int64_t sdu = du > 0 ? du : -du;
  const std::int64_t sdv = du > 0 ? dv : -dv;
  const std::int64_t D = 16 * sdu;
  const I128 A = I128{av} * sdu - I128{au} * sdv - I128{8} * sdu;
  const I128 k = I128{16} * sdv;
  // ...and whose row lies inside it: lv0 <= q < lv1, i.e. L0 < n(c) <= L1.
  const I128 L0 = (I128{lv0} - 1) * D, L1 = (I128{lv1} - 1) * D;
  if (k > 0) {
    lo = std::max(lo, FloorDiv(L0 - A, k) + 1);
    hi = std::min(hi, FloorDiv(L1 - A, k));
  } else if (k < 0) {
    lo = std::max(lo, CeilDiv(A - L1, -k));
    hi = std::min(hi, CeilDiv(A - L0, -k) - 1);
  } else if (CeilDiv(A, D) < lv0 || CeilDiv(A, D) >= lv1) {
    return;
  }
  if (lo > hi) return;
  const I128 from = step > 0 ? lo : hi, to = step > 0 ? hi : lo;
  const I128 n0 = A + k * from;
  I128 q = CeilDiv(n0, D);
  std::int64_t rem = static_cast<std::int64_t>(q * D - n0);  // in [0, D)
  const std::int64_t inc = 16 * step * sdv;
  // The style position of the first pixel drawn, then one step per pixel.
  std::int64_t pos = styleTotal > 0 ? static_cast<std::int64_t>((I128{state0} + (from - c0) * step) % styleTotal) : 0;
  if (pos < 0) pos += styleTotal;
  auto dashOn = [&](std::int64_t p) {
    std::size_t i = 0;
    while (p >= std::max<LONG>(style[i], 0)) {
      p -= std::max<LONG>(style[i], 0);
      ++i;
    }
    return (i % 2) == 0;
  };
  for (I128 c = from;; c += step) {
    bool draw = q >= lv0 && q < lv1;
    if (draw && styleTotal > 0) draw = dashOn(pos);
    if (draw) {
      const LONG cu = static_cast<LONG>(c), cv = static_cast<LONG>(q);
      if (xMajor) {
        if (!out.empty() && out.back().y == cv && out.back().x1 == cu && step > 0) {
          ++out.back().x1;
        } else if (!out.empty() && out.back().y == cv && out.back().x0 == cu + 1 && step < 0) {
          --out.back().x0;
        } else {
          out.push_back({cv, cu, cu + 1});
        }
      } else {
        out.push_back({cu, cv, cv + 1});
      }
    }
    if (c == to) break;
    if (styleTotal > 0 && ++pos == styleTotal) pos = 0;
    rem -= inc;
    while (rem < 0) {
      ++q;
      rem += D;
    }
    while (rem >= D) {
      --q;
      rem -= D;
    }
  }
}

// ---------------------------------------------------------------------------
// Wide lines: dashes are cut here, the outline comes from FreeType's stroker.

namespace {

struct StrokerLibrary {
  FT_Library library = nullptr;
  StrokerLibrary() {
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
  }
  ~StrokerLibrary() {
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

FT_Library ThreadStrokerLibrary() {
  thread_local StrokerLibrary lib;
  return lib.library;
}

struct DPoint {
  double x, y;
};

// Cuts polylines into dashes (open polylines), lengths in 28.4 units.
std::vector<std::vector<POINTFIX>> Dash(std::span<const Polygon> figures, const std::vector<double>& dashes,
                                       double offset) {
  std::vector<std::vector<POINTFIX>> out;
  double total = 0;
  for (double d : dashes) total += d;
  if (total <= 0) return out;
  for (const Polygon& poly : figures) {
    std::vector<POINTFIX> pts = poly.points;
    if (poly.closed && !pts.empty()) pts.push_back(pts.front());
    double pos = std::fmod(std::max(offset, 0.0), total);
    std::size_t k = 0;
    while (pos >= dashes[k]) {
      pos -= dashes[k];
      k = (k + 1) % dashes.size();
    }
    double left = dashes[k] - pos;  // of the current dash or gap
    bool on = (k % 2) == 0;
    std::vector<POINTFIX> cur;
    if (on && !pts.empty()) cur.push_back(pts.front());
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
      const POINTFIX a = pts[i], b = pts[i + 1];
      const double ddx = double(b.x) - a.x, ddy = double(b.y) - a.y;
      const double len = std::sqrt(ddx * ddx + ddy * ddy);
      double t = 0;
      while (len - t > left) {
        t += left;
        const double f = t / len;
        const POINTFIX p{a.x + static_cast<LONG>(std::floor(ddx * f + 0.5)),
                         a.y + static_cast<LONG>(std::floor(ddy * f + 0.5))};
        if (on) {
          cur.push_back(p);
          out.push_back(std::move(cur));
          cur.clear();
        } else {
          cur.push_back(p);
        }
        on = !on;
        k = (k + 1) % dashes.size();
        left = dashes[k];
      }
      left -= len - t;
      if (on) cur.push_back(b);
    }
    if (on && cur.size() >= 2) out.push_back(std::move(cur));
  }
  return out;
}

struct Decomposer {
  std::vector<Polygon>* out;
  std::int64_t ox, oy;  // 28.4 offset added back
};

POINTFIX FromFt(const FT_Vector* v, const Decomposer* d) {
  // 26.6 to 28.4, rounded half up
  return {static_cast<LONG>(((v->x + 2) >> 2) + d->ox), static_cast<LONG>(((v->y + 2) >> 2) + d->oy)};
}

int MoveTo(const FT_Vector* to, void* user) {
  auto* d = static_cast<Decomposer*>(user);
  d->out->push_back(Polygon{{FromFt(to, d)}, true});
  return 0;
}
int LineTo(const FT_Vector* to, void* user) {
  auto* d = static_cast<Decomposer*>(user);
  if (d->out->empty()) return 0;
  d->out->back().points.push_back(FromFt(to, d));
  return 0;
}

// Curves of the outline are flattened at a quarter of a pixel.
void Curve(Decomposer* d, std::array<DPoint, 4> p, int order) {
  if (d->out->empty()) return;
  Polygon& poly = d->out->back();
  const POINTFIX s = poly.points.back();
  DPoint p0{double(s.x - d->ox), double(s.y - d->oy)};
  int segments = 8;
  double extent = 0;
  for (int i = 1; i <= order; ++i) extent = std::max({extent, std::abs(p[i - 1].x - p0.x), std::abs(p[i - 1].y - p0.y)});
  segments = std::clamp(static_cast<int>(std::sqrt(extent / 4.0)) + 2, 2, 64);
  for (int i = 1; i <= segments; ++i) {
    const double t = double(i) / segments, u = 1 - t;
    DPoint q;
    if (order == 2) {
      q = {u * u * p0.x + 2 * u * t * p[0].x + t * t * p[1].x, u * u * p0.y + 2 * u * t * p[0].y + t * t * p[1].y};
    } else {
      q = {u * u * u * p0.x + 3 * u * u * t * p[0].x + 3 * u * t * t * p[1].x + t * t * t * p[2].x,
           u * u * u * p0.y + 3 * u * u * t * p[0].y + 3 * u * t * t * p[1].y + t * t * t * p[2].y};
    }
    poly.points.push_back({static_cast<LONG>(std::floor(q.x + 0.5) + d->ox), static_cast<LONG>(std::floor(q.y + 0.5) + d->oy)});
  }
}

DPoint Fix(const FT_Vector* v) { return {v->x / 4.0, v->y / 4.0}; }

int ConicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
  Curve(static_cast<Decomposer*>(user), {Fix(c), Fix(to), DPoint{}, DPoint{}}, 2);
  return 0;
}
int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  Curve(static_cast<Decomposer*>(user), {Fix(c1), Fix(c2), Fix(to), DPoint{}}, 3);
  return 0;
}

}  // namespace

std::vector<Polygon> StrokeOutline(std::span<const Polygon> figures, const StrokeStyle& style) {
  std::vector<Polygon> out;
  FT_Library lib = ThreadStrokerLibrary();
  if (lib == nullptr) return out;
  // Open pieces to stroke (dashes), or the figures themselves.
  struct Piece {
    std::vector<POINTFIX> points;
    bool closed;
  };
  std::vector<Piece> pieces;
  if (!style.dashes.empty()) {
    std::vector<double> dashes;
    for (double d : style.dashes) dashes.push_back(std::max(d, 0.0) * 16);
    for (auto& p : Dash(figures, dashes, style.dashOffset * 16)) pieces.push_back({std::move(p), false});
  } else {
    for (const Polygon& p : figures) pieces.push_back({p.points, p.closed});
  }
  // The stroker works near the origin: the pieces are moved by whole pixels
  // so the outline does not depend on where the path lies (band seams).
  std::int64_t minx = INT64_MAX, miny = INT64_MAX;
  for (const Piece& p : pieces) {
    for (const POINTFIX& q : p.points) {
      minx = std::min<std::int64_t>(minx, q.x);
      miny = std::min<std::int64_t>(miny, q.y);
    }
  }
  if (minx == INT64_MAX) return out;
  const std::int64_t ox = minx & ~std::int64_t{15}, oy = miny & ~std::int64_t{15};
  FT_Stroker stroker = nullptr;
  if (FT_Stroker_New(lib, &stroker) != 0) return out;
  const FT_Fixed radius = std::max<FT_Fixed>(32, static_cast<FT_Fixed>(std::lround(style.width * 32)));
  FT_Stroker_LineCap cap = style.cap == ENDCAP_BUTT     ? FT_STROKER_LINECAP_BUTT
                           : style.cap == ENDCAP_SQUARE ? FT_STROKER_LINECAP_SQUARE
                                                        : FT_STROKER_LINECAP_ROUND;
  FT_Stroker_LineJoin join = style.join == JOIN_BEVEL   ? FT_STROKER_LINEJOIN_BEVEL
                             : style.join == JOIN_MITER ? FT_STROKER_LINEJOIN_MITER_FIXED
                                                        : FT_STROKER_LINEJOIN_ROUND;
  const FT_Fixed miter = static_cast<FT_Fixed>(std::max(1.0, style.miterLimit) * 65536.0);
  FT_Stroker_Set(stroker, radius, cap, join, miter);
  for (const Piece& p : pieces) {
    // consecutive duplicates give the stroker nothing to turn by
    std::vector<FT_Vector> v;
    for (const POINTFIX& q : p.points) {
      const FT_Vector f{static_cast<FT_Pos>((q.x - ox) * 4), static_cast<FT_Pos>((q.y - oy) * 4)};
      if (v.empty() || v.back().x != f.x || v.back().y != f.y) v.push_back(f);
    }
    if (p.closed && v.size() > 1 && v.back().x == v.front().x && v.back().y == v.front().y) v.pop_back();
    if (v.size() < 2) continue;
    if (FT_Stroker_BeginSubPath(stroker, &v[0], p.closed ? 0 : 1) != 0) continue;
    for (std::size_t i = 1; i < v.size(); ++i) FT_Stroker_LineTo(stroker, &v[i]);
    FT_Stroker_EndSubPath(stroker);
  }
  FT_UInt points = 0, contours = 0;
  if (FT_Stroker_GetCounts(stroker, &points, &contours) == 0 && points > 0) {
    FT_Outline outline;
    if (FT_Outline_New(lib, points, static_cast<FT_Int>(contours), &outline) == 0) {
      outline.n_points = 0;
      outline.n_contours = 0;
      FT_Stroker_Export(stroker, &outline);
      Decomposer d{&out, ox, oy};
      FT_Outline_Funcs funcs{MoveTo, LineTo, ConicTo, CubicTo, 0, 0};
      FT_Outline_Decompose(&outline, &funcs, &d);
      FT_Outline_Done(lib, &outline);
    }
  }
  FT_Stroker_Done(stroker);
  return out;
}

}  // namespace qz::engine::detail
