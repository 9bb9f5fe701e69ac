// Clip objects: one rectangle or a region of disjoint rectangles, and their
// enumeration in the four orders.
#include <algorithm>
#include <cstring>
#include <new>

#include "internal.h"

using namespace qz::engine::detail;

namespace qz::engine::detail {

Clip::Clip() {
  co.iDComplexity = DC_TRIVIAL;
  co.iFComplexity = FC_RECT;
  co.iMode = TC_RECTANGLES;
  Register(this, Kind::kClip);
}
Clip::~Clip() { Unregister(this); }

// The region is kept in bands: rectangles of one band share top and bottom,
// so that every enumeration order is a plain sort.
std::vector<RECTL> RegionFromRects(std::span<const RECTL> rects) {
  std::vector<LONG> ys;
  std::vector<RECTL> in;
  for (const RECTL& r : rects) {
    if (IsEmpty(r)) continue;
    in.push_back(r);
    ys.push_back(r.top);
    ys.push_back(r.bottom);
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<RECTL> out;
  std::vector<std::pair<LONG, LONG>> xs;
  for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
    const LONG y0 = ys[i], y1 = ys[i + 1];
    xs.clear();
    for (const RECTL& r : in) {
      if (r.top <= y0 && r.bottom >= y1) xs.emplace_back(r.left, r.right);
    }
    std::sort(xs.begin(), xs.end());
    std::size_t k = 0;
    while (k < xs.size()) {
      LONG x0 = xs[k].first, x1 = xs[k].second;
      ++k;
      while (k < xs.size() && xs[k].first <= x1) {
        x1 = std::max(x1, xs[k].second);
        ++k;
      }
      out.push_back({x0, y0, x1, y1});
    }
  }
  return out;
}

void SetClipRegion(Clip& clip, std::span<const RECTL> region) {
  clip.rects.assign(region.begin(), region.end());
  clip.co.iMode = TC_RECTANGLES;
  if (clip.rects.empty()) {
    clip.co.iDComplexity = DC_RECT;
    clip.co.iFComplexity = FC_RECT;
    clip.co.rclBounds = {0, 0, 0, 0};
    return;
  }
  RECTL b = clip.rects.front();
  for (const RECTL& r : clip.rects) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  clip.co.rclBounds = b;
  if (clip.rects.size() == 1) {
    clip.co.iDComplexity = DC_RECT;
    clip.co.iFComplexity = FC_RECT;
    clip.rects.clear();
  } else {
    clip.co.iDComplexity = DC_COMPLEX;
    clip.co.iFComplexity = FC_COMPLEX;
  }
}

std::vector<RECTL> ClipRects(CLIPOBJ* pco, const RECTL& limit) {
  std::vector<RECTL> out;
  auto add = [&](const RECTL& r) {
    const RECTL c = Intersect(r, limit);
    if (!IsEmpty(c)) out.push_back(c);
  };
  if (pco == nullptr || pco->iDComplexity == DC_TRIVIAL) {
    add(limit);
  } else if (pco->iDComplexity == DC_COMPLEX) {
    const Clip* clip = Lookup<Clip>(pco, Kind::kClip);
    if (clip != nullptr && !clip->rects.empty()) {
      for (const RECTL& r : clip->rects) add(r);
    } else {
      add(pco->rclBounds);
    }
  } else {
    add(pco->rclBounds);
  }
  return out;
}

}  // namespace qz::engine::detail

CLIPOBJ* EngCreateClip() {
  auto* c = new (std::nothrow) Clip;
  return c != nullptr ? &c->co : nullptr;
}

void EngDeleteClip(CLIPOBJ* pco) {
  Clip* c = Lookup<Clip>(pco, Kind::kClip);
  delete c;
}

ULONG CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL /*bAll*/, ULONG /*iType*/, ULONG iDirection, ULONG cLimit) {
  Clip* c = Lookup<Clip>(pco, Kind::kClip);
  if (c == nullptr) return CLIP_COUNT_UNKNOWN;
  c->order.clear();
  c->next = 0;
  c->limit = cLimit;
  if (c->co.iDComplexity == DC_COMPLEX && !c->rects.empty()) {
    c->order = c->rects;
  } else if (!IsEmpty(c->co.rclBounds)) {
    c->order.push_back(c->co.rclBounds);
  }
  const bool down = iDirection != CD_RIGHTUP && iDirection != CD_LEFTUP;
  const bool right = iDirection != CD_LEFTDOWN && iDirection != CD_LEFTUP;
  std::sort(c->order.begin(), c->order.end(), [&](const RECTL& a, const RECTL& b) {
    if (a.top != b.top) return down ? a.top < b.top : a.top > b.top;
    return right ? a.left < b.left : a.left > b.left;
  });
  return static_cast<ULONG>(c->order.size());
}

BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul) {
  if (pul == nullptr || cj < sizeof(ULONG)) return FALSE;
  auto* bytes = reinterpret_cast<std::uint8_t*>(pul);
  Clip* c = Lookup<Clip>(pco, Kind::kClip);
  ULONG n = 0;
  if (c != nullptr) {
    const std::size_t room = (cj - sizeof(ULONG)) / sizeof(RECTL);
    std::size_t take = std::min(room, c->order.size() - c->next);
    if (c->limit != 0) take = std::min<std::size_t>(take, c->limit);
    if (take == 0) {
      // A block without room for one rectangle cannot make progress.
      std::memcpy(bytes, &n, sizeof n);
      return FALSE;
    }
    std::memcpy(bytes + sizeof(ULONG), c->order.data() + c->next, take * sizeof(RECTL));
    c->next += take;
    n = static_cast<ULONG>(take);
  }
  std::memcpy(bytes, &n, sizeof n);
  return c != nullptr && c->next < c->order.size() ? TRUE : FALSE;
}
