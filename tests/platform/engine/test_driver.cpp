// A small printer graphics library for the engine's tests: it records every
// call it receives, draws on a bitmap surface with the engine's own services,
// and keeps the finished page as an image.
//
// Its settings record (bytes, little-endian 32-bit values):
//   0 flags: 1 hook the drawing calls (each is recorded, then drawn with the
//            engine's service); 2 offer a dither pattern for solid colours
//   4 page width, 8 page height, 12 band height (0: not banded),
//   16 bits per pixel of the surface (1, 8 or 24)
#include <cstring>
#include <string>
#include <vector>

#include "test_driver.h"

namespace {

TestDriverState g_state;

struct Pdev {
  std::uint32_t flags = 0;
  LONG width = 0, height = 0, band = 0;
  ULONG bpp = 24;
  HDEV hdev = nullptr;
  HSURF hsurf = nullptr;
  HPALETTE palette = nullptr;
  LONG bandTop = 0;
  HANDLE printer = nullptr;
};

std::uint32_t Get32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }

void Log(const std::string& s) { g_state.calls.push_back(s); }

std::string Rect(const RECTL* r) {
  if (r == nullptr) return "null";
  return "(" + std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) + "," +
         std::to_string(r->bottom) + ")";
}

std::string Pt(const POINTL* p) {
  if (p == nullptr) return "null";
  return "(" + std::to_string(p->x) + "," + std::to_string(p->y) + ")";
}

std::string Clip(CLIPOBJ* pco) {
  if (pco == nullptr) return "clip=none";
  return "clip=" + std::to_string(pco->iDComplexity) + Rect(&pco->rclBounds);
}

char Hex(unsigned v) { return "0123456789ABCDEF"[v & 15]; }
std::string Hex4(ULONG v) { return {Hex(v >> 12), Hex(v >> 8), Hex(v >> 4), Hex(v)}; }

Pdev* PdevOf(SURFOBJ* pso) { return pso != nullptr ? reinterpret_cast<Pdev*>(pso->dhpdev) : nullptr; }

// Copies rows of the surface into the page image at `top`.
void KeepRows(SURFOBJ* pso, LONG top, LONG rows) {
  const LONG stride = pso->lDelta;
  for (LONG y = 0; y < rows && top + y < g_state.height; ++y) {
    std::memcpy(g_state.page.data() + static_cast<std::size_t>(top + y) * g_state.stride,
                static_cast<BYTE*>(pso->pvScan0) + static_cast<std::ptrdiff_t>(y) * stride,
                static_cast<std::size_t>(g_state.stride));
  }
}

void Clear(SURFOBJ* pso) { std::memset(pso->pvBits, 0xFF, pso->cjBits); }

DHPDEV EnablePDEV(const BYTE* pdm, ULONG cjDevmode, LPWSTR, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps,
                  GDIINFO* gdi, ULONG cjDevInfo, DEVINFO* di, HDEV hdev, LPWSTR, HANDLE hDriver) {
  Log("DrvEnablePDEV settings=" + std::to_string(cjDevmode));
  if (pdm == nullptr || cjDevmode < 20) return nullptr;
  auto* p = new Pdev;
  p->flags = Get32(pdm);
  p->width = static_cast<LONG>(Get32(pdm + 4));
  p->height = static_cast<LONG>(Get32(pdm + 8));
  p->band = static_cast<LONG>(Get32(pdm + 12));
  p->bpp = Get32(pdm + 16);
  p->hdev = hdev;
  p->printer = hDriver;
  for (ULONG i = 0; i < cPat; ++i) phsurfPatterns[i] = nullptr;
  if (cjCaps >= sizeof(GDIINFO)) {
    *gdi = GDIINFO{};
    gdi->ulHorzRes = static_cast<ULONG>(p->width);
    gdi->ulVertRes = static_cast<ULONG>(p->height);
    gdi->ulLogPixelsX = gdi->ulLogPixelsY = 300;
    gdi->cBitsPixel = p->bpp;
  }
  if (cjDevInfo >= sizeof(DEVINFO)) {
    *di = DEVINFO{};
    if (p->bpp == 1) {
      ULONG colors[2] = {0x000000, 0xFFFFFF};
      p->palette = EngCreatePalette(PAL_INDEXED, 2, colors, 0, 0, 0);
      di->iDitherFormat = BMF_1BPP;
      di->cxDither = di->cyDither = 16;
      if (p->flags & 2) di->flGraphicsCaps = GCAPS_COLOR_DITHER | GCAPS_MONO_DITHER;
    } else {
      p->palette = EngCreatePalette(p->bpp == 8 ? PAL_RGB : PAL_BGR, 0, nullptr, 0, 0, 0);
      di->iDitherFormat = BMF_24BPP;
    }
    di->hpalDefault = p->palette;
  }
  return reinterpret_cast<DHPDEV>(p);
}

void CompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  Log(std::string("DrvCompletePDEV same_hdev=") + (reinterpret_cast<Pdev*>(dhpdev)->hdev == hdev ? "1" : "0"));
}

BOOL ResetPDEV(DHPDEV, DHPDEV) {
  Log("DrvResetPDEV");
  return TRUE;
}

void DisablePDEV(DHPDEV dhpdev) {
  Log("DrvDisablePDEV");
  auto* p = reinterpret_cast<Pdev*>(dhpdev);
  EngDeletePalette(p->palette);
  delete p;
}

HSURF EnableSurface(DHPDEV dhpdev) {
  auto* p = reinterpret_cast<Pdev*>(dhpdev);
  const LONG h = p->band > 0 ? p->band : p->height;
  const ULONG format = p->bpp == 1 ? BMF_1BPP : p->bpp == 8 ? BMF_8BPP : BMF_24BPP;
  p->hsurf = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{p->width, h}, 0, format, BMF_TOPDOWN, nullptr));
  const FLONG hooks = (p->flags & 1) ? (HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_PAINT | HOOK_STROKEPATH |
                                        HOOK_FILLPATH | HOOK_STROKEANDFILLPATH | HOOK_COPYBITS)
                                     : 0;
  EngAssociateSurface(p->hsurf, p->hdev, hooks);
  if (p->band > 0) EngMarkBandingSurface(p->hsurf);
  SURFOBJ* so = EngLockSurface(p->hsurf);
  g_state.stride = so->lDelta;
  g_state.width = p->width;
  g_state.height = p->height;
  Clear(so);
  EngUnlockSurface(so);
  Log("DrvEnableSurface " + std::to_string(p->width) + "x" + std::to_string(h));
  return p->hsurf;
}

void DisableSurface(DHPDEV dhpdev) {
  Log("DrvDisableSurface");
  auto* p = reinterpret_cast<Pdev*>(dhpdev);
  EngDeleteSurface(p->hsurf);
  p->hsurf = nullptr;
}

BOOL StartDoc(SURFOBJ*, LPWSTR name, DWORD job) {
  std::string n;
  for (const char16_t* c = name; c != nullptr && *c != 0; ++c) n.push_back(static_cast<char>(*c));
  Log("DrvStartDoc " + n + " " + std::to_string(job));
  return TRUE;
}

BOOL EndDoc(SURFOBJ*, FLONG fl) {
  Log("DrvEndDoc " + std::to_string(fl));
  return TRUE;
}

BOOL StartPage(SURFOBJ* pso) {
  Log("DrvStartPage");
  if (EngCheckAbort(pso)) return FALSE;
  g_state.page.assign(static_cast<std::size_t>(g_state.stride) * g_state.height, 0xFF);
  Clear(pso);
  PdevOf(pso)->bandTop = 0;
  return TRUE;
}

BOOL SendPage(SURFOBJ* pso) {
  Log("DrvSendPage");
  KeepRows(pso, 0, pso->sizlBitmap.cy);
  ++g_state.pages;
  const char data[] = "page";
  DWORD written = 0;
  EngWritePrinter(PdevOf(pso)->printer, const_cast<char*>(data), 4, &written);
  return TRUE;
}

BOOL StartBanding(SURFOBJ* pso, POINTL* org) {
  Log("DrvStartBanding");
  *org = {0, 0};
  PdevOf(pso)->bandTop = 0;
  return TRUE;
}

BOOL NextBand(SURFOBJ* pso, POINTL* org) {
  Pdev* p = PdevOf(pso);
  Log("DrvNextBand " + std::to_string(p->bandTop));
  if (EngCheckAbort(pso)) return FALSE;
  KeepRows(pso, p->bandTop, p->band);
  Clear(pso);
  p->bandTop += p->band;
  if (p->bandTop >= p->height) {
    *org = {-1, -1};
    ++g_state.pages;
  } else {
    *org = {0, p->bandTop};
  }
  return TRUE;
}

ULONG Escape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  Log("DrvEscape " + std::to_string(iEsc) + " in=" + std::to_string(cjIn) + " out=" + std::to_string(cjOut));
  if (iEsc == PASSTHROUGH && pvIn != nullptr) {
    DWORD written = 0;
    return EngWritePrinter(PdevOf(pso)->printer, pvIn, cjIn, &written);
  }
  return 0;
}

BOOL RealizeBrush(BRUSHOBJ* pbo, SURFOBJ*, SURFOBJ* pattern, SURFOBJ*, XLATEOBJ*, ULONG iHatch) {
  Log("DrvRealizeBrush hatch=" + std::to_string(iHatch) + " " + std::to_string(pattern->sizlBitmap.cx) + "x" +
      std::to_string(pattern->sizlBitmap.cy));
  return BRUSHOBJ_pvAllocRbrush(pbo, 16) != nullptr;
}

// The kernel library's rule: an 8 x 8 threshold pattern repeated to 16 x 16.
ULONG DitherColor(DHPDEV, ULONG, ULONG rgb, ULONG* pul) {
  const ULONG y = (3 * (rgb & 0xFF) + 6 * ((rgb >> 8) & 0xFF) + ((rgb >> 16) & 0xFF)) / 10;
  Log("DrvDitherColor " + std::to_string(y));
  if (y == 0 || y == 255) return DCR_HALFTONE;
  for (int r = 0; r < 16; ++r) {
    BYTE b[2] = {0, 0};
    for (int c = 0; c < 16; ++c) {
      if (y >= static_cast<ULONG>(((r % 8) * 8 + (c % 8)) * 4)) b[c / 8] = static_cast<BYTE>(b[c / 8] | (0x80 >> (c % 8)));
    }
    std::memcpy(reinterpret_cast<BYTE*>(pul) + 4 * r, b, 2);
  }
  return DCR_DRIVER;
}

BOOL BitBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* xlo, RECTL* rcl, POINTL* pt,
            POINTL* ptMask, BRUSHOBJ* pbo, POINTL* org, ROP4 rop4) {
  Log("DrvBitBlt " + Rect(rcl) + " src=" + Pt(pt) + " rop=" + Hex4(rop4) + " " + Clip(pco) + " brushorg=" + Pt(org));
  if (pbo != nullptr && pbo->iSolidColor == BRUSHOBJ_PATTERN) BRUSHOBJ_pvGetRbrush(pbo);
  return EngBitBlt(trg, src, mask, pco, xlo, rcl, pt, ptMask, pbo, org, rop4);
}

BOOL CopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* xlo, RECTL* rcl, POINTL* pt) {
  const BYTE* first = static_cast<const BYTE*>(src->pvScan0);
  Log("DrvCopyBits " + Rect(rcl) + " src=" + Pt(pt) + " " + Clip(pco) + " format=" +
      std::to_string(src->iBitmapFormat) + " xlate=" + std::to_string(xlo != nullptr ? xlo->flXlate : 0) +
      " bytes=" + std::to_string(first[0]) + "," + std::to_string(first[1]) + "," + std::to_string(first[2]));
  return EngCopyBits(dst, src, pco, xlo, rcl, pt);
}

BOOL StretchBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* xlo, COLORADJUSTMENT* ca,
                POINTL* ht, RECTL* rd, RECTL* rs, POINTL* pm, ULONG mode) {
  Log("DrvStretchBlt " + Rect(rd) + " from " + Rect(rs) + " mode=" + std::to_string(mode) + " " + Clip(pco));
  return EngStretchBlt(dst, src, mask, pco, xlo, ca, ht, rd, rs, pm, mode);
}

BOOL Paint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix) {
  std::string rects;
  if (pco != nullptr && pco->iDComplexity == DC_COMPLEX) {
    CLIPOBJ_cEnumStart(pco, FALSE, CT_RECTANGLES, CD_RIGHTDOWN, 0);
    ENUMRECTS_BATCH<8> batch;
    BOOL more = TRUE;
    while (more) {
      more = CLIPOBJ_bEnum(pco, sizeof batch, reinterpret_cast<ULONG*>(&batch));
      for (ULONG i = 0; i < batch.c; ++i) rects += " " + Rect(&batch.arcl[i]);
    }
  }
  Log("DrvPaint mix=" + Hex4(mix) + " " + Clip(pco) + rects);
  return EngPaint(pso, pco, pbo, org, mix);
}

std::string PathText(PATHOBJ* ppo) {
  RECTFX b;
  PATHOBJ_vGetBounds(ppo, &b);
  return "pathbounds=(" + std::to_string(b.xLeft) + "," + std::to_string(b.yTop) + "," + std::to_string(b.xRight) +
         "," + std::to_string(b.yBottom) + ")";
}

BOOL StrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* org, LINEATTRS* la,
                MIX mix) {
  Log("DrvStrokePath " + PathText(ppo) + " geometric=" + std::to_string(la->fl & LA_GEOMETRIC) + " " + Clip(pco));
  return EngStrokePath(pso, ppo, pco, pxo, pbo, org, la, mix);
}

BOOL FillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix, FLONG fl) {
  Log("DrvFillPath " + PathText(ppo) + " mode=" + std::to_string(fl) + " " + Clip(pco));
  return EngFillPath(pso, ppo, pco, pbo, org, mix, fl);
}

BOOL StrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* ps, LINEATTRS* la,
                       BRUSHOBJ* pf, POINTL* org, MIX mix, FLONG fl) {
  Log("DrvStrokeAndFillPath " + PathText(ppo) + " " + Clip(pco));
  return EngStrokeAndFillPath(pso, ppo, pco, pxo, ps, la, pf, org, mix, fl);
}

BOOL TextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* extra, RECTL* opaque, BRUSHOBJ* fore,
             BRUSHOBJ* back, POINTL* org, MIX mix) {
  std::string first = "none";
  if (pstro->cGlyphs > 0) {
    STROBJ_vEnumStart(pstro);
    ULONG n = 0;
    GLYPHPOS* gp = nullptr;
    if (pstro->pgp != nullptr) {
      gp = pstro->pgp;
      n = pstro->cGlyphs;
    } else {
      STROBJ_bEnum(pstro, &n, &gp);
    }
    if (n > 0) first = Pt(&gp[0].ptl);
  }
  Log("DrvTextOut glyphs=" + std::to_string(pstro->cGlyphs) + " first=" + first + " bk=" + Rect(&pstro->rclBkGround) +
      " opaque=" + Rect(opaque) + " " + Clip(pco));
  return EngTextOut(pso, pstro, pfo, pco, extra, opaque, fore, back, org, mix);
}

DRVFN g_table[] = {
    {INDEX_DrvEnablePDEV, reinterpret_cast<PFN>(&EnablePDEV)},
    {INDEX_DrvCompletePDEV, reinterpret_cast<PFN>(&CompletePDEV)},
    {INDEX_DrvResetPDEV, reinterpret_cast<PFN>(&ResetPDEV)},
    {INDEX_DrvDisablePDEV, reinterpret_cast<PFN>(&DisablePDEV)},
    {INDEX_DrvEnableSurface, reinterpret_cast<PFN>(&EnableSurface)},
    {INDEX_DrvDisableSurface, reinterpret_cast<PFN>(&DisableSurface)},
    {INDEX_DrvStartDoc, reinterpret_cast<PFN>(&StartDoc)},
    {INDEX_DrvEndDoc, reinterpret_cast<PFN>(&EndDoc)},
    {INDEX_DrvStartPage, reinterpret_cast<PFN>(&StartPage)},
    {INDEX_DrvSendPage, reinterpret_cast<PFN>(&SendPage)},
    {INDEX_DrvStartBanding, reinterpret_cast<PFN>(&StartBanding)},
    {INDEX_DrvNextBand, reinterpret_cast<PFN>(&NextBand)},
    {INDEX_DrvEscape, reinterpret_cast<PFN>(&Escape)},
    {INDEX_DrvRealizeBrush, reinterpret_cast<PFN>(&RealizeBrush)},
    {INDEX_DrvDitherColor, reinterpret_cast<PFN>(&DitherColor)},
    {INDEX_DrvBitBlt, reinterpret_cast<PFN>(&BitBlt)},
    {INDEX_DrvCopyBits, reinterpret_cast<PFN>(&CopyBits)},
    {INDEX_DrvStretchBlt, reinterpret_cast<PFN>(&StretchBlt)},
    {INDEX_DrvPaint, reinterpret_cast<PFN>(&Paint)},
    {INDEX_DrvStrokePath, reinterpret_cast<PFN>(&StrokePath)},
    {INDEX_DrvFillPath, reinterpret_cast<PFN>(&FillPath)},
    {INDEX_DrvStrokeAndFillPath, reinterpret_cast<PFN>(&StrokeAndFillPath)},
    {INDEX_DrvTextOut, reinterpret_cast<PFN>(&TextOut)},
};

}  // namespace

QZ_DRIVER_EXPORT BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
  if (iEngineVersion < DDI_DRIVER_VERSION_NT4 || cj < sizeof(DRVENABLEDATA)) return FALSE;
  pded->iDriverVersion = DDI_DRIVER_VERSION_NT4;
  pded->c = sizeof g_table / sizeof g_table[0];
  pded->pdrvfn = g_table;
  return TRUE;
}

QZ_DRIVER_EXPORT TestDriverState* QzTestDriverState() { return &g_state; }
