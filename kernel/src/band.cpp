// Banding and the drawing hooks: what each hook does itself, what it hands to
// the rendering engine or to the graphics engine's own drawing, and the black
// text plane of the print modes 1, 3 and 5.
#include <algorithm>

#include "pdev.h"

namespace qz::km {
namespace {

// Takes a page through its bands and sends each drawing call to the rendering engine or to the
// graphics engine, depending on the print mode. The hooks record in PageDirty, ColorDrawn and
// BlackTextDrawn what a band received; OutputBand reads these flags to choose what to send, and
// DrvNextBand clears them for the next band. DrvStartBanding has to come before DrvNextBand. In
// the text plane modes black text is kept apart on TextSurface, so later drawing that covers it
// also has to whiten it there.
constexpr ULONG kWhite = 0xFFFFFF;
// White has every colour bit set, so OR with a white brush gives white whatever the target held.
constexpr MIX kMergePen = 0x0F0F;  // target OR brush, both halves
constexpr ULONG kClipBatch = 50;

// The device of a hook's surface, after validation; null for a record that
// does not pass.
PDEVDATA HookDevice(const SURFOBJ* pso) {
  PDEVDATA pdev = PdevOf(pso);
  return bValidatePDEV(pdev) ? pdev : nullptr;
}

// What the drawing hooks do first: the device of the target surface after
// validation (null for a record that does not pass) with its band marked as
// drawn on, and with `colour` also as drawn on in colour (the text hook and the
// brush realisation decide that themselves).
PDEVDATA BeginDrawing(const SURFOBJ* pso, bool colour) {
  PDEVDATA pdev = HookDevice(pso);
  if (pdev == nullptr) return nullptr;
  // Marked before the drawing is tried, so a call that fails halfway still gets its band sent.
  pdev->PageDirty = 1;
  if (colour) pdev->ColorDrawn = 1;
  return pdev;
}

// In the one-bit modes the graphics engine draws into the monochrome
// bitmap; the device surface stands for it wherever it takes part.
SURFOBJ* MonoTarget(PDEVDATA pdev, SURFOBJ* pso) {
  // Bitmaps and surfaces of other devices pass through unchanged, as does a null source.
  if (pso != nullptr && pso->iType == STYPE_DEVICE && PdevOf(pso) == pdev) return pdev->MonoSurface;
  return pso;
}

// The converted source, when the colour level made one.
SURFOBJ* LevelSource(PDEVDATA pdev, SURFOBJ* source, XLATEOBJ* pxlo) {
  if (source == nullptr) return nullptr;
  // The converted surface hangs on the device record, so a hook that calls this has to call
  // DeleteColorLevelSurface before it returns.
  return CreateColorLevelSurface(pdev, source, pxlo) ? pdev->ColorLevelSurface : source;
}

RECTL Ordered(const RECTL& r) {
  return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
          std::max(r.top, r.bottom)};
}

RECTL Intersection(const RECTL& a, const RECTL& b) {
  // Rectangles that do not meet give a reversed result, which IsEmpty catches: 0 to 10 and 20 to
  // 30 give left 20 and right 10.
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

bool IsEmpty(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }

// Paints one rectangle of the black text plane white through a temporary
// rectangle clip.
void PaintPlaneRect(SURFOBJ* plane, CLIPOBJ* temp, BRUSHOBJ* brush, const RECTL& r) {
  if (IsEmpty(r)) return;
  // The same clip object is set anew for each rectangle, which saves creating one per piece of a
  // complex clip.
  temp->iDComplexity = DC_RECT;
  temp->rclBounds = r;
  EngPaint(plane, temp, brush, nullptr, kMergePen);
}

}  // namespace

// --- Band output -------------------------------------------------------------

void OutputBand(PDEVDATA pdev, LONG lines) {
  const RECTL band{0, 0, pdev->PaperInfo.BandWidthPixels, lines};
  const USHORT mode = PrintModeOf(pdev);
  // This test comes first because a text plane mode is an engine mode too; the last branch would
  // send its colour image without the text.
  if (IsTextPlaneMode(mode)) {
    if (pdev->BlackTextDrawn) BalcTextImageDump(pdev, pdev->TextSurface, band);
    // A stamp needs the colour image even on a band where nothing was drawn in colour.
    if (pdev->ColorDrawn || pdev->Devmode.Private.Stamp == 1) ColorImageDump(pdev, &pdev->PhysicalSurface, band);
  } else if (IsGrayMode(mode)) {
    GrayImageDump(pdev, &pdev->PhysicalSurface, band);
  } else if (IsMonoMode(mode)) {
    BlackImageDump(pdev, pdev->MonoSurface, band);
  } else if (IsEngineMode(mode)) {
    ColorImageDump(pdev, &pdev->PhysicalSurface, band);
  }
}

// --- Band loop ---------------------------------------------------------------

BOOL DrvStartBanding(SURFOBJ* pso, POINTL* pptl) {
  PDEVDATA pdev = HookDevice(pso);
  // Once a job was aborted, no further page of it can start banding.
  if (pdev == nullptr || (pdev->Status & kStatusAborted)) return FALSE;
  pdev->Status |= kStatusBanding;
  if (pptl != nullptr) *pptl = {0, 0};
  return TRUE;
}

BOOL DrvNextBand(SURFOBJ* pso, POINTL* pptl) {
  PDEVDATA pdev = HookDevice(pso);
  if (pdev == nullptr || !(pdev->Status & kStatusBanding)) return FALSE;
  // An abort is noticed before the band is sent, so its contents are dropped.
  if (EngCheckAbort(pso)) {
    pdev->Status |= kStatusAborted;
    DrvAbortDoc(pso);
    return FALSE;
  }
  stream::PaperInfo& info = pdev->PaperInfo;
  // 64-bit values keep the product of band number and band height from overflowing.
  const std::int64_t B = info.BandHeightPixels;
  const std::int64_t P = info.PrintableHeightPixels;
  const std::int64_t n = info.BandCount;
  const std::int64_t next = (n + 1) * B;
  // With bands of 1000 lines on a page of 2500, the third band has next = 3000, is the last and
  // holds 500 lines. On a page of 2000 the second band is the last and is full.
  const bool last = next >= P;
  // The last band holds what is left of the page.
  const LONG lines = static_cast<LONG>(next > P ? std::max<std::int64_t>(P - n * B, 0) : B);
  const USHORT mode = info.PrintMode;

  const PrivateDevmode& pv = pdev->Devmode.Private;
  // An empty band is skipped unless a stamp or the white paper setting asks for it. This has to
  // run before the surfaces are cleared or unlocked below.
  if (pdev->PageDirty || pv.Stamp == 1 || pv.WhitePaper == 1) OutputBand(pdev, lines);

  if (last) {
    // Further calls fail until DrvStartBanding begins the next page.
    pdev->Status &= ~(kStatusPageStarted | kStatusBanding);
    ++info.PageCount;
    if (IsEngineMode(mode)) {
      if (pdev->Context != nullptr) pdev->Ox.AssociateSurface(pdev->Context, nullptr, nullptr, 0);
    } else if (pdev->MonoSurface != nullptr) {
      EngUnlockSurface(pdev->MonoSurface);
      pdev->MonoSurface = nullptr;
    }
    // The pointer is set to null with the unlock, and the text code tests for that before it uses
    // the plane.
    if (pdev->TextSurface != nullptr) {
      EngUnlockSurface(pdev->TextSurface);
      pdev->TextSurface = nullptr;
    }
    EndPageCommand(pdev);
    // This position tells the graphics engine that the page has no more bands.
    if (pptl != nullptr) *pptl = {-1, -1};
  } else {
    if (IsEngineMode(mode)) {
      // The offset is the first page line of the coming band, the same value that is returned to
      // the graphics engine below.
      if (pdev->Context != nullptr) pdev->Ox.SetBandOffset(pdev->Context, static_cast<LONG>(next));
    } else {
      ClearToWhite(pdev->MonoSurface);
    }
    ClearToWhite(pdev->TextSurface);
    // Raised only after the position of the coming band was worked out from the old count.
    ++info.BandCount;
    if (pptl != nullptr) *pptl = {0, static_cast<LONG>(next)};
  }
  // The flags describe one band only; left set, they would make the next one send images it does
  // not need.
  pdev->PageDirty = pdev->ColorDrawn = pdev->BlackTextDrawn = 0;
  NextBandCommand(pdev);
  return TRUE;
}

// --- Black text plane --------------------------------------------------------

BOOL WithoutBlackText(PDEVDATA pdev, const RECTL* rect, CLIPOBJ* pco) {
  SURFOBJ* plane = pdev->TextSurface;
  // Modes without a text plane end here. The hooks ignore the result, as their own drawing has
  // already been done.
  if (plane == nullptr) return FALSE;
  BRUSHOBJ white{};
  white.iSolidColor = kWhite;
  // Without a rectangle the whole clip area is whitened, which is what DrvPaint covers.
  if (rect == nullptr) return EngPaint(plane, pco, &white, nullptr, kMergePen);

  // A mirrored target rectangle covers the same pixels as its ordered form.
  const RECTL area = Ordered(*rect);
  CLIPOBJ* temp = EngCreateClip();
  if (temp == nullptr) return FALSE;
  if (pco == nullptr || pco->iDComplexity == DC_TRIVIAL) {
    // Nothing is clipped: the rectangle itself.
    PaintPlaneRect(plane, temp, &white, area);
  } else if (pco->iDComplexity == DC_RECT) {
    PaintPlaneRect(plane, temp, &white, Intersection(pco->rclBounds, area));
  } else {
    ENUMRECTS_BATCH<kClipBatch> batch{};
    CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_ANY, 0);
    BOOL more = TRUE;
    while (more) {
      // Reset for each round, so that an enumeration that delivers nothing does not paint the
      // previous batch again.
      batch.c = 0;
      // The result says whether more rectangles follow. The last batch comes together with FALSE,
      // so it is still painted before the loop ends.
      more = CLIPOBJ_bEnum(pco, sizeof batch, reinterpret_cast<ULONG*>(&batch));
      // The count is capped at the size of the array, whatever the enumeration reports.
      for (ULONG i = 0; i < std::min<ULONG>(batch.c, kClipBatch); ++i)
        PaintPlaneRect(plane, temp, &white, Intersection(batch.arcl[i], area));
    }
  }
  EngDeleteClip(temp);
  return TRUE;
}

// --- Drawing hooks -----------------------------------------------------------

BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  PDEVDATA pdev = BeginDrawing(psoTrg, true);
  if (pdev == nullptr) return FALSE;
  // From here to DeleteColorLevelSurface there is no early return, so a converted source is
  // released on each path.
  SURFOBJ* src = LevelSource(pdev, psoSrc, pxlo);
  const USHORT mode = PrintModeOf(pdev);
  BOOL result = FALSE;
  if (IsEngineMode(mode)) {
    result = pdev->Ox.DrvBitBlt(pdev->Context, psoTrg, src, psoMask, pco, pxlo, prclTrg, pptlSrc, pptlMask, pbo,
                                pptlBrush, rop4);
    // 0xCCCC copies the source and 0xF0F0 the brush; both replace what lies beneath, so black text
    // there has to go as well. Other operations leave the plane as it is.
    if (pdev->BlackTextDrawn && prclTrg != nullptr && (rop4 == 0xCCCC || rop4 == 0xF0F0))
      WithoutBlackText(pdev, prclTrg, pco);
  } else if (IsMonoMode(mode)) {
    // The source passes through MonoTarget too, because a blit may copy from the device surface to
    // itself.
    result = EngBitBlt(MonoTarget(pdev, psoTrg), MonoTarget(pdev, src), psoMask, pco, pxlo, prclTrg, pptlSrc,
                       pptlMask, pbo, pptlBrush, rop4);
  }
  DeleteColorLevelSurface(pdev);
  return result;
}

BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc) {
  PDEVDATA pdev = BeginDrawing(psoDest, true);
  if (pdev == nullptr) return FALSE;
  SURFOBJ* src = LevelSource(pdev, psoSrc, pxlo);
  const USHORT mode = PrintModeOf(pdev);
  BOOL result = FALSE;
  if (IsEngineMode(mode)) {
    result = pdev->Ox.DrvCopyBits(pdev->Context, psoDest, src, pco, pxlo, prclDest, pptlSrc);
    // A copy replaces its whole target, so there is no raster operation to test.
    if (pdev->BlackTextDrawn && prclDest != nullptr) WithoutBlackText(pdev, prclDest, pco);
  } else if (IsMonoMode(mode)) {
    result = EngCopyBits(MonoTarget(pdev, psoDest), MonoTarget(pdev, src), pco, pxlo, prclDest, pptlSrc);
  }
  DeleteColorLevelSurface(pdev);
  return result;
}

BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode) {
  PDEVDATA pdev = BeginDrawing(psoDest, true);
  if (pdev == nullptr) return FALSE;
  SURFOBJ* src = LevelSource(pdev, psoSrc, pxlo);
  const USHORT mode = PrintModeOf(pdev);
  BOOL result = FALSE;
  if (IsEngineMode(mode)) {
    result = pdev->Ox.DrvStretchBlt(pdev->Context, psoDest, src, psoMask, pco, pxlo, pca, pptlHTOrg, prclDest,
                                    prclSrc, pptlMask, iMode);
    if (pdev->BlackTextDrawn && prclDest != nullptr) WithoutBlackText(pdev, prclDest, pco);
  } else if (IsMonoMode(mode)) {
    // In the one-bit modes the caller's stretch mode is replaced by HALFTONE, and a missing colour
    // adjustment by the device's own.
    result = EngStretchBlt(MonoTarget(pdev, psoDest), MonoTarget(pdev, src), psoMask, pco, pxlo,
                           pca != nullptr ? pca : &pdev->ColorAdjustment, pptlHTOrg, prclDest, prclSrc, pptlMask,
                           HALFTONE);
  }
  DeleteColorLevelSurface(pdev);
  return result;
}

BOOL DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix) {
  PDEVDATA pdev = BeginDrawing(pso, true);
  if (pdev == nullptr) return FALSE;
  const USHORT mode = PrintModeOf(pdev);
  if (IsEngineMode(mode)) {
    const BOOL result = pdev->Ox.DrvPaint(pdev->Context, pso, pco, pbo, pptlBrushOrg, mix);
    const ROP4 rop4 = MixToRop4(mix);
    // A paint has no target rectangle, so null is passed and the clip alone bounds the whitening.
    // As with blits, only a mix that overwrites the target counts.
    if (pdev->BlackTextDrawn && (rop4 == 0xCCCC || rop4 == 0xF0F0)) WithoutBlackText(pdev, nullptr, pco);
    return result;
  }
  if (IsMonoMode(mode)) return EngPaint(MonoTarget(pdev, pso), pco, pbo, pptlBrushOrg, mix);
  return FALSE;
}

BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix) {
  PDEVDATA pdev = BeginDrawing(pso, true);
  if (pdev == nullptr) return FALSE;
  const USHORT mode = PrintModeOf(pdev);
  // The path hooks hand their drawing on and do not touch the black text plane; blits, copies,
  // stretches, paints and text do.
  if (IsEngineMode(mode))
    return pdev->Ox.DrvStrokePath(pdev->Context, pso, ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
  if (IsMonoMode(mode)) return EngStrokePath(MonoTarget(pdev, pso), ppo, pco, pxo, pbo, pptlBrushOrg, plineattrs, mix);
  return FALSE;
}

BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions) {
  PDEVDATA pdev = BeginDrawing(pso, true);
  if (pdev == nullptr) return FALSE;
  const USHORT mode = PrintModeOf(pdev);
  if (IsEngineMode(mode))
    return pdev->Ox.DrvFillPath(pdev->Context, pso, ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
  if (IsMonoMode(mode)) return EngFillPath(MonoTarget(pdev, pso), ppo, pco, pbo, pptlBrushOrg, mix, flOptions);
  return FALSE;
}

BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                          FLONG flOptions) {
  PDEVDATA pdev = BeginDrawing(pso, true);
  if (pdev == nullptr) return FALSE;
  const USHORT mode = PrintModeOf(pdev);
  if (IsEngineMode(mode))
    return pdev->Ox.DrvStrokeAndFillPath(pdev->Context, pso, ppo, pco, pxo, pboStroke, plineattrs, pboFill,
                                         pptlBrushOrg, mixFill, flOptions);
  if (IsMonoMode(mode))
    return EngStrokeAndFillPath(MonoTarget(pdev, pso), ppo, pco, pxo, pboStroke, plineattrs, pboFill, pptlBrushOrg,
                                mixFill, flOptions);
  return FALSE;
}

BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) {
  // Colour is not marked yet: a band with nothing but black text should send the text plane
  // without a colour image.
  PDEVDATA pdev = BeginDrawing(pso, false);
  if (pdev == nullptr) return FALSE;
  const USHORT mode = PrintModeOf(pdev);
  if (IsMonoMode(mode)) {
    pdev->ColorDrawn = 1;
    return EngTextOut(MonoTarget(pdev, pso), pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg,
                      mix);
  }
  if (!IsEngineMode(mode)) return FALSE;

  // Only a solid black brush counts. A pattern brush has 0xFFFFFFFF as its solid colour and takes
  // the colour path, as does a missing brush.
  const bool blackText = IsTextPlaneMode(mode) && pboFore != nullptr && pboFore->iSolidColor == 0;
  if (!blackText) {
    pdev->ColorDrawn = 1;
    const BOOL result = pdev->Ox.DrvTextOut(pdev->Context, pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore,
                                            pboOpaque, pptlOrg, mix);
    if (IsTextPlaneMode(mode) && pdev->BlackTextDrawn && pdev->TextSurface != nullptr) {
      // Coloured text over black text: the same text in white on the plane
      // takes the black text out from under it.
      const ULONG fore = pboFore != nullptr ? pboFore->iSolidColor : 0;
      // Both colours are saved before either is changed, so restoring them works even when both
      // pointers name the same brush.
      const ULONG back = pboOpaque != nullptr ? pboOpaque->iSolidColor : 0;
      if (pboFore != nullptr) pboFore->iSolidColor = kWhite;
      if (pboOpaque != nullptr) pboOpaque->iSolidColor = kWhite;
      EngTextOut(pdev->TextSurface, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
      // The brushes belong to the caller, who must get them back with their own colours.
      if (pboFore != nullptr) pboFore->iSolidColor = fore;
      if (pboOpaque != nullptr) pboOpaque->iSolidColor = back;
    }
    return result;
  }

  // Black text goes to the plane; its opaque background is colour.
  if (prclOpaque != nullptr) {
    pdev->ColorDrawn = 1;
    // Going through the blit hook also whitens earlier black text under the background. It has to
    // happen before the new glyphs are drawn, or they would be wiped out with it.
    DrvBitBlt(pso, nullptr, nullptr, pco, nullptr, prclOpaque, nullptr, nullptr, pboOpaque, pptlOrg, 0xF0F0);
  }
  pdev->BlackTextDrawn = 1;
  if (pdev->TextSurface == nullptr) return FALSE;
  // The background was painted in colour above; on the plane only the glyphs
  // (and extra rectangles) are black.
  return EngTextOut(pdev->TextSurface, pstro, pfo, pco, prclExtra, nullptr, pboFore, pboOpaque, pptlOrg, mix);
}

BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask, XLATEOBJ* pxlo,
                     ULONG iHatch) {
  // Realising a brush marks the band as drawn on but not as coloured, as the brush alone puts no
  // colour on the page.
  PDEVDATA pdev = BeginDrawing(psoTarget, false);
  if (pdev == nullptr) return FALSE;
  const USHORT mode = PrintModeOf(pdev);
  if (IsEngineMode(mode))
    return pdev->Ox.DrvRealizeBrush(pdev->Context, pbo, psoTarget, psoPattern, psoMask, pxlo, iHatch);
  // The graphics engine realises brushes of the one-bit modes itself.
  return FALSE;
}

}  // namespace qz::km
