// The rendering engine's exported entry points, for the kernel-mode graphics
// library that loads the engine module by name and resolves these 18 symbols
// (EngLoadImage, EngFindImageProcAddress).
//
// The context is an opaque handle: the kernel library keeps the pointer that
// OxInitializeContext returns and hands it back to every other entry. Drawing
// entries take the graphics engine's own drawing-hook arguments after it.
//
// No entry lets an exception out: one that runs out of memory returns its
// failure (FALSE, or null for OxInitializeContext) with the thread's last
// error ERROR_NOT_ENOUGH_MEMORY (qz/driver_entry.h).
#pragma once

#include "qz/driver_entry.h"
#include "qz/winddi.h"

// The engine's per-device context (opaque to callers).
struct RenderContext;

// What OxGraphicCapabilities writes: a fixed record of engine properties that
// no caller in the system interprets. Byte 15 is never written.
struct OxGraphicCaps {
  ULONG value1;    // 0x88
  ULONG value2;    // 0x11F
  USHORT value3;   // 7
  USHORT value4;   // 0
  USHORT value5;   // 0
  BYTE value6;     // 0x40
  BYTE untouched;  // left as the caller had it
  ULONG value7;    // 1
  ULONG value8;    // 0xFF
  ULONG value9;    // 0
  ULONG value10;   // 0x51
  ULONG value11;   // 0xAB
  ULONG value12;   // 0x7FFF
};
static_assert(sizeof(OxGraphicCaps) == 40);
static_assert(offsetof(OxGraphicCaps, value6) == 14 && offsetof(OxGraphicCaps, value7) == 16);

// Context kinds OxInitializeContext accepts (low byte of its kind argument).
inline constexpr ULONG OX_CONTEXT_KINDS[] = {1, 2, 16, 17, 32, 33};
// Colour kinds of OxCreateSuface.
inline constexpr ULONG OX_COLOR_BAND = 0x08;  // 24 bits per pixel
inline constexpr ULONG OX_GRAY_BAND = 0x80;   // 8 bits per pixel, 0 black .. 255 white

QZ_DRIVER_EXPORT RenderContext* OxInitializeContext(PVOID owner, ULONG kind) noexcept;
QZ_DRIVER_EXPORT void OxCloseContext(RenderContext* ctx) noexcept;
QZ_DRIVER_EXPORT BOOL OxCreateSuface(RenderContext* ctx, ULONG planes, ULONG bitsPerPixel, ULONG colorKind,
                                     ULONG paletteMode, LONG width, LONG height) noexcept;
QZ_DRIVER_EXPORT BOOL OxAssociateSurface(RenderContext* ctx, HDEV hdev, SURFOBJ* deviceSurface,
                                         LONG bandOffset) noexcept;
QZ_DRIVER_EXPORT BOOL OxQueryPhysicalSurface(RenderContext* ctx, SURFOBJ* out) noexcept;
QZ_DRIVER_EXPORT BOOL OxSetBandOffset(RenderContext* ctx, LONG bandOffset) noexcept;
QZ_DRIVER_EXPORT RenderContext* OxSetStretchBrushRate(RenderContext* ctx, ULONG rate) noexcept;
QZ_DRIVER_EXPORT BOOL OxGraphicCapabilities(RenderContext* ctx, OxGraphicCaps* caps) noexcept;

QZ_DRIVER_EXPORT BOOL OxDrvBitBlt(RenderContext* ctx, SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask,
                                  CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc,
                                  POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) noexcept;
QZ_DRIVER_EXPORT BOOL OxDrvCopyBits(RenderContext* ctx, SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco,
                                    XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc) noexcept;
QZ_DRIVER_EXPORT BOOL OxDrvStretchBlt(RenderContext* ctx, SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask,
                                      CLIPOBJ* pco, XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg,
                                      RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask, ULONG iMode) noexcept;
QZ_DRIVER_EXPORT BOOL OxDrvRealizeBrush(RenderContext* ctx, BRUSHOBJ* pbo, SURFOBJ* psoTarget,
                                        SURFOBJ* psoPattern, SURFOBJ* psoMask, XLATEOBJ* pxlo, ULONG iHatch) noexcept;
QZ_DRIVER_EXPORT BOOL OxDrvPaint(RenderContext* ctx, SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo,
                                 POINTL* pptlBrushOrg, MIX mix) noexcept;
QZ_DRIVER_EXPORT BOOL OxDrvTextOut(RenderContext* ctx, SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco,
                                   RECTL* prclExtra, RECTL* prclOpaque, BRUSHOBJ* pboFore,
                                   BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix) noexcept;
QZ_DRIVER_EXPORT BOOL OxDrvLineTo(RenderContext* ctx, SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1,
                                  LONG y1, LONG x2, LONG y2, RECTL* prclBounds, MIX mix) noexcept;
QZ_DRIVER_EXPORT BOOL OxDrvStrokePath(RenderContext* ctx, SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco,
                                      XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                                      LINEATTRS* plineattrs, MIX mix) noexcept;
QZ_DRIVER_EXPORT BOOL OxDrvFillPath(RenderContext* ctx, SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco,
                                    BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix, FLONG flOptions) noexcept;
QZ_DRIVER_EXPORT BOOL OxDrvStrokeAndFillPath(RenderContext* ctx, SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco,
                                             XFORMOBJ* pxo, BRUSHOBJ* pboStroke, LINEATTRS* plineattrs,
                                             BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                                             FLONG flOptions) noexcept;

// The same entries as pointer types, for resolution by name.
using PFN_OxInitializeContext = decltype(&OxInitializeContext);
using PFN_OxCloseContext = decltype(&OxCloseContext);
using PFN_OxCreateSuface = decltype(&OxCreateSuface);
using PFN_OxAssociateSurface = decltype(&OxAssociateSurface);
using PFN_OxQueryPhysicalSurface = decltype(&OxQueryPhysicalSurface);
using PFN_OxSetBandOffset = decltype(&OxSetBandOffset);
using PFN_OxSetStretchBrushRate = decltype(&OxSetStretchBrushRate);
using PFN_OxGraphicCapabilities = decltype(&OxGraphicCapabilities);
using PFN_OxDrvBitBlt = decltype(&OxDrvBitBlt);
using PFN_OxDrvCopyBits = decltype(&OxDrvCopyBits);
using PFN_OxDrvStretchBlt = decltype(&OxDrvStretchBlt);
using PFN_OxDrvRealizeBrush = decltype(&OxDrvRealizeBrush);
using PFN_OxDrvPaint = decltype(&OxDrvPaint);
using PFN_OxDrvTextOut = decltype(&OxDrvTextOut);
using PFN_OxDrvLineTo = decltype(&OxDrvLineTo);
using PFN_OxDrvStrokePath = decltype(&OxDrvStrokePath);
using PFN_OxDrvFillPath = decltype(&OxDrvFillPath);
using PFN_OxDrvStrokeAndFillPath = decltype(&OxDrvStrokeAndFillPath);

// The 18 names in the order the kernel library resolves them.
inline constexpr const char* OX_EXPORT_NAMES[18] = {
    "OxAssociateSurface",  "OxCloseContext",        "OxCreateSuface",        "OxDrvBitBlt",
    "OxDrvCopyBits",       "OxDrvFillPath",         "OxDrvLineTo",           "OxDrvPaint",
    "OxDrvRealizeBrush",   "OxDrvStretchBlt",       "OxDrvStrokeAndFillPath", "OxDrvStrokePath",
    "OxDrvTextOut",        "OxGraphicCapabilities", "OxInitializeContext",   "OxQueryPhysicalSurface",
    "OxSetBandOffset",     "OxSetStretchBrushRate"};
