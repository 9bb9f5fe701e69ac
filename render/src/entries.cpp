// The drawing entries: each maps its surfaces, decides whether the engine
// draws the call itself or hands it back to the graphics engine, describes its
// operands and calls the drawing code.
#include <algorithm>
#include <cstring>

#include "orvex.h"

using namespace qz::orvex;

namespace {

// Right and bottom are exclusive, so this covers the surface exactly; it stands in wherever a
// transfer or stretch entry gets a null rectangle. The surface must not be null, which the callers
// check first.
RECTL WholeSurface(const SURFOBJ* pso) { return RECTL{0, 0, pso->sizlBitmap.cx, pso->sizlBitmap.cy}; }

// The low byte is the foreground mix and the next byte the background mix: 0x0D0D gives false,
// 0x0D0B gives true.
bool HalvesDiffer(MIX mix) { return (mix & 0xFF) != ((mix >> 8) & 0xFF); }

// Zero marks a format outside the list. The only use here is for palette sources, so the depths
// that matter are 1, 4 and 8.
int SourceBitsPerPixel(const SURFOBJ* pso) {
  switch (pso->iBitmapFormat) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
  }
}

// The translation a drawing entry uses for its source: null when the call
// cannot be drawn for want of one (palette sources need a translation with a
// table; short tables are padded with black so that no index reads past them).
XLATEOBJ* SourceTranslation(RenderContext* ctx, XLATEOBJ* pxlo, SURFOBJ* src, SafeTranslation* safe) {
  XLATEOBJ* xlo = QueryXlateobj(ctx, pxlo, src);
  // Direct-colour sources and the grey band keep the translation as it came. For palette sources
  // the result may point into `safe`, so the caller must keep that record alive until its drawing
  // call has returned.
  if (xlo != nullptr && src != nullptr && IsPaletteSource(ctx, src))
    xlo = MakeSafeTranslation(xlo, SourceBitsPerPixel(src), safe);
  return xlo;
}

// Every entry draws only on 24-bit bitmaps and the grey band (IsDrawableTarget);
// any other target (a 16- or 32-bit bitmap, say) has no converter or fill
// layout here and is handed to the graphics engine, which draws all formats.

// Cuts a transfer's target rectangle to the target surface and to the part
// whose source lies on the source surface, moving the source and mask points
// with it. Nothing outside either surface is drawn, so this changes no pixel;
// it keeps every later coordinate small and gives the overlap test of
// SelectDirection rectangles of equal size inside their surfaces. False when
// nothing is left.
bool CutTransfer(const SURFOBJ* trg, const SURFOBJ* src, const SURFOBJ* mask, RECTL* rc, POINTL* sp, POINTL* mp) {
  // The sums below can leave the 32-bit range when a caller passes extreme coordinates, so they
  // are formed in 64 bits. l0 and t0 keep the uncut corner, from which the shift of the source and
  // mask points is measured later.
  std::int64_t l = rc->left, t = rc->top, r = rc->right, b = rc->bottom;
  const std::int64_t l0 = l, t0 = t;
  l = std::max<std::int64_t>(l, 0);
  t = std::max<std::int64_t>(t, 0);
  r = std::min<std::int64_t>(r, trg->sizlBitmap.cx);
  b = std::min<std::int64_t>(b, trg->sizlBitmap.cy);
  if (src != nullptr) {
    // sx and sy turn a target coordinate into a source one, so source column 0 lies at target
    // column -sx. With a target of 10..110, a source point of -5 and a source 20 wide, sx is -15:
    // left becomes 15, right becomes 35, and the source point moves by 5 to 0.
    const std::int64_t sx = static_cast<std::int64_t>(sp->x) - l0, sy = static_cast<std::int64_t>(sp->y) - t0;
    l = std::max<std::int64_t>(l, -sx);
    t = std::max<std::int64_t>(t, -sy);
    r = std::min<std::int64_t>(r, src->sizlBitmap.cx - sx);
    b = std::min<std::int64_t>(b, src->sizlBitmap.cy - sy);
  }
  // Rectangles that arrive empty or inverted also end here, before any of the output points has
  // been changed.
  if (l >= r || t >= b) return false;
  const std::int64_t dx = l - l0, dy = t - t0;
  if (src != nullptr) *sp = POINTL{ClampToLong(sp->x + dx), ClampToLong(sp->y + dy)};
  // The mask does not limit the rectangle; its start point is wrapped into the mask instead. For a
  // mask 8 wide, a start of 6 moved by 5 gives 11, which wraps to 3. A mask without area is
  // skipped because the wrap divides by its size.
  if (mask != nullptr && mask->sizlBitmap.cx > 0 && mask->sizlBitmap.cy > 0)
    *mp = POINTL{WrapIndex(mp->x + dx, mask->sizlBitmap.cx), WrapIndex(mp->y + dy, mask->sizlBitmap.cy)};
  *rc = RECTL{static_cast<LONG>(l), static_cast<LONG>(t), static_cast<LONG>(r), static_cast<LONG>(b)};
  return true;
}

// Gives an operand a rectangle of the target's size at its own point. The far edges are summed in
// 64 bits and clamped, so a large point cannot wrap round to a negative edge.
RECTL SourceRect(const POINTL& p, const RECTL& trg) {
  return RECTL{p.x, p.y, ClampToLong(static_cast<std::int64_t>(p.x) + trg.right - trg.left),
               ClampToLong(static_cast<std::int64_t>(p.y) + trg.bottom - trg.top)};
}

// The brush a line is drawn with: on the grey band a solid colour becomes its
// grey level (the level in the three low bytes) so that lines match fills and
// text of the same colour.
BRUSHOBJ* GreyLineBrush(RenderContext* ctx, SURFOBJ* trg, CLIPOBJ* pco, BRUSHOBJ* pbo, BRUSHOBJ* store) {
  // The target is described first because SelectBrush needs the destination's format to choose the
  // colour bytes it writes to solid.pixel.
  SurfaceStruct d;
  FormatInfo fi;
  FillSurfaceStruct(ctx, &d, &fi, trg, nullptr, pco, nullptr);
  SolidBrush solid;
  SelectBrush(ctx, pbo, &d, &solid, solid.pixel);
  // Any target other than the one-channel grey band gets the caller's brush back. Otherwise the
  // result is `store`, which must therefore outlive the call that draws with it.
  if (ctx->colorKind != OX_GRAY_BAND || Channels(d) != 1) return pbo;
  *store = *pbo;
  // Multiplying repeats the level in three bytes: 0x80 becomes 0x808080.
  store->iSolidColor = solid.pixel[0] * 0x010101u;
  // The copy now has a different colour from the original, so it must not carry the original's
  // realised brush along.
  store->pvRbrush = nullptr;
  return store;
}

}  // namespace

// Returns TRUE both after drawing and when there is nothing to draw; FALSE is left for a missing
// context, translation or brush, or for a failure of the drawing code. The target is described
// before the brush is chosen, and the rectangle is cut before anything is described.
QZ_DRIVER_EXPORT BOOL OxDrvBitBlt(RenderContext* ctx, SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask,
                                  CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc,
                                  POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) noexcept {
  return qz::Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (ctx == nullptr) return FALSE;
    rop4 &= 0xFFFF;
    // 0xAA is the raster operation that leaves the destination as it is. With it in both halves no
    // pixel can change, so the surfaces are not even looked up.
    if (rop4 == 0xAAAA) return TRUE;
    SURFOBJ* trg = QuerySurfobj(ctx, psoTrg);
    SURFOBJ* src = QuerySurfobj(ctx, psoSrc);
    SURFOBJ* msk = QuerySurfobj(ctx, psoMask);
    if (!ConfirmBitmapFormat(trg, src, msk) || (trg != nullptr && !IsDrawableTarget(ctx, trg))) {
      if (trg == nullptr) return TRUE;
      // The engine receives the caller's rectangle and points uncut, since the cutting below works
      // on local copies.
      return ServiceBitBlt(trg, src, msk, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo, pptlBrush, rop4);
    }
    if (trg == nullptr) return TRUE;
    const BYTE flags = QueryROP4(rop4);
    // Operands the operation does not read are dropped here. A pattern copy (0xF0F0) given a
    // source surface must not have its rectangle cut to that surface, nor be tested for overlap
    // with it.
    SURFOBJ* usedSrc = (flags & kRop4Source) ? src : nullptr;
    SURFOBJ* usedMask = (flags & kRop4Mask) ? msk : nullptr;
    SafeTranslation safe;
    XLATEOBJ* xlo = SourceTranslation(ctx, pxlo, usedSrc, &safe);
    if (xlo == nullptr) return FALSE;
    RECTL rc = prclTrg != nullptr ? *prclTrg : WholeSurface(trg);
    POINTL sp = pptlSrc != nullptr ? *pptlSrc : POINTL{0, 0};
    POINTL mp = pptlMask != nullptr ? *pptlMask : POINTL{0, 0};
    if (!CutTransfer(trg, usedSrc, usedMask, &rc, &sp, &mp)) return TRUE;
    // Each description points to its format record, so both must stay in this frame until OxBitBlt
    // returns. `s` and `m` are filled only when used, which is why null is passed for them
    // otherwise.
    SurfaceStruct d, s, m;
    FormatInfo df, sf, mf;
    FillSurfaceStruct(ctx, &d, &df, trg, nullptr, pco, &rc);
    if (usedSrc != nullptr) {
      const RECTL sr = SourceRect(sp, rc);
      FillSurfaceStruct(ctx, &s, &sf, usedSrc, xlo, nullptr, &sr);
    }
    SolidBrush solid;
    SurfaceStruct* pat = nullptr;
    if (flags & kRop4Pattern) {
      bool failed = false;
      // A null result alone does not tell failure; `failed` does, and then nothing has been drawn
      // yet.
      pat = SelectBrushForEntry(ctx, pbo, &d, pptlBrush, &solid, &failed);
      if (failed) return FALSE;
    }
    if (usedMask != nullptr) {
      // Only the start point was wrapped, so this rectangle can reach past the mask: start 3 and a
      // transfer 20 wide give 3..23 even on a mask 8 wide.
      const RECTL mr = SourceRect(mp, rc);
      FillSurfaceStruct(ctx, &m, &mf, usedMask, nullptr, nullptr, &mr);
    }
    // The direction matters when source and target overlap, so a call without a source takes 0.
    // Both rectangles must already be cut to equal size here.
    const int direction = usedSrc != nullptr ? SelectDirection(&d, &s) : 0;
    if (direction == kDirectionNone) return TRUE;
    return OxBitBlt(ctx, &d, usedSrc != nullptr ? &s : nullptr, pat, usedMask != nullptr ? &m : nullptr, rop4,
                    direction);
  });
}

// Follows the path of OxDrvBitBlt without brush or mask. A missing source counts as nothing to
// draw, because a copy has no meaning without one.
QZ_DRIVER_EXPORT BOOL OxDrvCopyBits(RenderContext* ctx, SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco,
                                    XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc) noexcept {
  return qz::Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (ctx == nullptr) return FALSE;
    SURFOBJ* trg = QuerySurfobj(ctx, psoDest);
    SURFOBJ* src = QuerySurfobj(ctx, psoSrc);
    if (trg == nullptr || src == nullptr) return TRUE;
    if (!ConfirmBitmapFormat(trg, src, nullptr) || !IsDrawableTarget(ctx, trg))
      return ServiceCopyBits(trg, src, pco, pxlo, prclDest, pptlSrc);
    SafeTranslation safe;
    XLATEOBJ* xlo = SourceTranslation(ctx, pxlo, src, &safe);
    if (xlo == nullptr) return FALSE;
    RECTL rc = prclDest != nullptr ? *prclDest : WholeSurface(trg);
    POINTL sp = pptlSrc != nullptr ? *pptlSrc : POINTL{0, 0};
    // Only fills the parameter; with a null mask CutTransfer leaves it alone.
    POINTL mp{0, 0};
    if (!CutTransfer(trg, src, nullptr, &rc, &sp, &mp)) return TRUE;
    SurfaceStruct d, s;
    FormatInfo df, sf;
    FillSurfaceStruct(ctx, &d, &df, trg, nullptr, pco, &rc);
    const RECTL sr = SourceRect(sp, rc);
    FillSurfaceStruct(ctx, &s, &sf, src, xlo, nullptr, &sr);
    const int direction = SelectDirection(&d, &s);
    if (direction == kDirectionNone) return TRUE;
    // 0xCC is the plain source copy. Having it in both halves makes foreground and background the
    // same, so no mask is needed to choose between them.
    return OxBitBlt(ctx, &d, &s, nullptr, nullptr, 0xCCCC, direction);
  });
}

// Unlike the transfers, this entry never cuts its rectangles to the surfaces: the ratio of the two
// extents is the scale, and cutting one of them would change it.
QZ_DRIVER_EXPORT BOOL OxDrvStretchBlt(RenderContext* ctx, SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask,
                                      CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg,
                                      RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode) noexcept {
  return qz::Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (ctx == nullptr) return FALSE;
    SURFOBJ* trg = QuerySurfobj(ctx, psoDest);
    SURFOBJ* src = QuerySurfobj(ctx, psoSrc);
    SURFOBJ* msk = QuerySurfobj(ctx, psoMask);
    if (trg == nullptr || src == nullptr) return TRUE;
    const RECTL rd = prclDest != nullptr ? *prclDest : WholeSurface(trg);
    const RECTL rs = prclSrc != nullptr ? *prclSrc : WholeSurface(src);
    const POINTL mp = pptlMask != nullptr ? *pptlMask : POINTL{0, 0};
    // Passes the caller's own pointers, nulls included, so the graphics engine sees the call as it
    // was made.
    auto handBack = [&] {
      return ServiceStretchBlt(trg, src, msk, pco, pxlo, pca, pptlHTOrg, prclDest, prclSrc, pptlMask, iMode);
    };
    const std::int64_t sw = static_cast<std::int64_t>(rs.right) - rs.left;
    const std::int64_t sh = static_cast<std::int64_t>(rs.bottom) - rs.top;
    // The mask must cover the whole source extent from its start point, as it is not repeated
    // here. A mask 100 wide starting at 30 leaves 70 columns, too few for a source 80 wide, so the
    // call is handed back.
    if (msk != nullptr && (static_cast<std::int64_t>(msk->sizlBitmap.cx) - mp.x < sw ||
                           static_cast<std::int64_t>(msk->sizlBitmap.cy) - mp.y < sh))
      return handBack();
    if (!ConfirmBitmapFormat(trg, src, msk) || !IsDrawableTarget(ctx, trg)) return handBack();
    // Mirrored rectangles (right before left, bottom above top) are drawn by
    // the graphics engine; the run arithmetic only scales.
    if (rd.right < rd.left || rd.bottom < rd.top || rs.right < rs.left || rs.bottom < rs.top) return handBack();
    SafeTranslation safe;
    XLATEOBJ* xlo = SourceTranslation(ctx, pxlo, src, &safe);
    SurfaceStruct d, s, m;
    FormatInfo df, sf, mf;
    FillSurfaceStruct(ctx, &d, &df, trg, nullptr, pco, &rd);
    FillSurfaceStruct(ctx, &s, &sf, src, xlo, nullptr, &rs);
    // Here "no direction" means handing back, whereas in the transfers it means nothing to draw.
    // It is tested before the translation because the graphics engine gets the caller's original
    // one and does not depend on ours.
    if (SelectDirectionForStretch(&d, &s) == kDirectionNone) return handBack();
    if (xlo == nullptr) return FALSE;
    if (msk != nullptr) {
      // The mask is measured in source pixels, so its rectangle has the source's size and not the
      // target's. Mirrored sources have been handed back by now, so sw and sh are not negative.
      const RECTL mr{mp.x, mp.y, ClampToLong(mp.x + sw), ClampToLong(mp.y + sh)};
      FillSurfaceStruct(ctx, &m, &mf, msk, nullptr, nullptr, &mr);
    }
    return OxStretchBlt(ctx, &d, &s, msk != nullptr ? &m : nullptr, iMode, 0);
  });
}

QZ_DRIVER_EXPORT BOOL OxDrvPaint(RenderContext* ctx, SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo,
                                 POINTL* pptlBrushOrg, MIX mix) noexcept {
  return qz::Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (ctx == nullptr) return FALSE;
    // 0x0B is the mix that leaves the destination unchanged; the upper half of the value is masked
    // off so that stray bits cannot hide it.
    if ((mix & 0xFFFF) == 0x0B0B) return TRUE;
    SURFOBJ* trg = QuerySurfobj(ctx, pso);
    // A missing brush or clip is not treated as an error but passed on, since the code below needs
    // both.
    if (trg == nullptr || pbo == nullptr || pco == nullptr || !ConfirmBitmapFormat(trg, nullptr, nullptr) ||
        !IsDrawableTarget(ctx, trg))
      return ServicePaint(trg, pco, pbo, pptlBrushOrg, mix);
    SurfaceStruct d;
    FormatInfo df;
    FillSurfaceStruct(ctx, &d, &df, trg, nullptr, pco, nullptr);
    SolidBrush solid;
    bool failed = false;
    SurfaceStruct* brush = SelectBrushForEntry(ctx, pbo, &d, pptlBrushOrg, &solid, &failed);
    // A fill cannot do without its brush, so null is a failure here even when `failed` is not set.
    if (failed || brush == nullptr) return FALSE;
    // The fill code works with ROP4 codes, so the mix is translated first.
    return OxPaint(ctx, &d, brush, nullptr, MixToRop4(mix), 0);
  });
}

QZ_DRIVER_EXPORT BOOL OxDrvTextOut(RenderContext* ctx, SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco,
                                   RECTL* prclExtra, RECTL* prclOpaque, BRUSHOBJ* pboFore,
                                   BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) noexcept {
  return qz::Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (ctx == nullptr) return FALSE;
    SURFOBJ* trg = QuerySurfobj(ctx, pso);
    // The opaque brush is required even when no opaque rectangle is given; any missing operand
    // ends the call as a success with nothing drawn.
    if (trg == nullptr || pstro == nullptr || pfo == nullptr || pboFore == nullptr || pboOpaque == nullptr)
      return TRUE;
    if (!ConfirmBitmapFormat(trg, nullptr, nullptr) || !IsDrawableTarget(ctx, trg))
      return ServiceTextOut(trg, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
    SurfaceStruct d;
    FormatInfo df;
    FillSurfaceStruct(ctx, &d, &df, trg, nullptr, pco, nullptr);
    // Both brushes can be solid and in use at the same time, so each needs its own record; with a
    // shared one the second colour would overwrite the first.
    SolidBrush foreSolid, opaqueSolid;
    bool failed = false;
    SurfaceStruct* fore = SelectBrushForEntry(ctx, pboFore, &d, pptlOrg, &foreSolid, &failed);
    if (failed) return FALSE;
    SurfaceStruct* opaque = nullptr;
    // The opaque brush is selected only when there is a rectangle to fill, so text without a
    // background cannot fail because of it.
    if (prclOpaque != nullptr) {
      opaque = SelectBrushForEntry(ctx, pboOpaque, &d, pptlOrg, &opaqueSolid, &failed);
      if (failed) return FALSE;
    }
    // Holds borrowed pointers only and is valid just for the call below.
    TextInfo ti{static_cast<USHORT>(pstro->cGlyphs), pstro, pfo, prclOpaque, prclExtra};
    return OxTextOut(ctx, &d, fore, opaque, &ti, MixToRop4(mix));
  });
}

// The graphics engine draws every line; this entry only decides which brush it gets.
QZ_DRIVER_EXPORT BOOL OxDrvLineTo(RenderContext* ctx, SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1,
                                  LONG y1, LONG x2, LONG y2, RECTL* prclBounds, MIX mix) noexcept {
  return qz::Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (ctx == nullptr) return FALSE;
    SURFOBJ* trg = QuerySurfobj(ctx, pso);
    // Mixes with different halves go on with the caller's brush, before the null checks and the
    // grey conversion.
    if (HalvesDiffer(mix)) return ServiceLineTo(trg, pco, pbo, x1, y1, x2, y2, prclBounds, mix);
    if (trg == nullptr || pbo == nullptr) return TRUE;
    // Declared at this level because `use` may point to it in the final call, after the inner
    // block has ended.
    BRUSHOBJ grey;
    BRUSHOBJ* use = pbo;
    if (ConfirmBitmapFormat(trg, nullptr, nullptr)) {
      if (pbo->iSolidColor == BRUSHOBJ_PATTERN) {
        // A pattern brush has no single grey level; it is passed unchanged once
        // realised, with its origin at the page's.
        void* block = pbo->pvRbrush != nullptr ? pbo->pvRbrush : BRUSHOBJ_pvGetRbrush(pbo);
        if (block == nullptr) return FALSE;
        SurfaceStruct d;
        FormatInfo df;
        FillSurfaceStruct(ctx, &d, &df, trg, nullptr, pco, nullptr);
        // The change is made in the realised brush itself, not in a copy, so it clears whatever
        // origin an earlier drawing call left there.
        SelectBrush(ctx, pbo, &d, block, nullptr)->rect = RECTL{0, 0, 0, 0};
      } else {
        use = GreyLineBrush(ctx, trg, pco, pbo, &grey);
      }
    }
    return ServiceLineTo(trg, pco, use, x1, y1, x2, y2, prclBounds, mix);
  });
}

// Like OxDrvLineTo, this changes at most the brush before the graphics engine draws, but pattern
// brushes are passed on without being realised first.
QZ_DRIVER_EXPORT BOOL OxDrvStrokePath(RenderContext* ctx, SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco,
                                      XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                                      LINEATTRS* plineattrs, MIX mix) noexcept {
  return qz::Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (ctx == nullptr) return FALSE;
    if ((mix & 0xFFFF) == 0x0B0B) return TRUE;
    SURFOBJ* trg = QuerySurfobj(ctx, pso);
    if (trg == nullptr || pbo == nullptr) return TRUE;
    BRUSHOBJ grey;
    BRUSHOBJ* use = pbo;
    // Geometric lines have width and are painted as areas, so they keep the caller's brush; only
    // cosmetic lines get the grey level.
    const bool geometric = plineattrs != nullptr && (plineattrs->fl & LA_GEOMETRIC);
    if (ConfirmBitmapFormat(trg, nullptr, nullptr) && !geometric && pbo->iSolidColor != BRUSHOBJ_PATTERN)
      use = GreyLineBrush(ctx, trg, pco, pbo, &grey);
    return ServiceStrokePath(trg, ppo, pco, pxo, use, pptlBrushOrg, plineattrs, mix);
  });
}

// Nothing is converted or checked beyond the context, which the surface lookup takes; a null
// surface is passed on as well.
QZ_DRIVER_EXPORT BOOL OxDrvFillPath(RenderContext* ctx, SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco,
                                    BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix, FLONG flOptions) noexcept {
  return qz::Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (ctx == nullptr) return FALSE;
    return ServiceFillPath(QuerySurfobj(ctx, pso), ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
  });
}

// Stroke and fill go on together with both brushes unchanged, so the grey conversion of
// OxDrvStrokePath does not apply to this stroke.
QZ_DRIVER_EXPORT BOOL OxDrvStrokeAndFillPath(RenderContext* ctx, SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco,
                                             XFORMOBJ* pxo, BRUSHOBJ* pboStroke, LINEATTRS* plineattrs,
                                             BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                                             FLONG flOptions) noexcept {
  return qz::Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (ctx == nullptr) return FALSE;
    return ServiceStrokeAndFillPath(QuerySurfobj(ctx, pso), ppo, pco, pxo, pboStroke, plineattrs, pboFill,
                                    pptlBrushOrg, mixFill, flOptions);
  });
}
