// The test's printer graphics library: the kernel library's use of the
// rendering engine in a few dozen lines.
#include "band_driver.h"

#include <gtest/gtest.h>

#include <cstring>

#include "qz/render/render.h"

namespace qz::orvex::testing {
namespace {

BandDriverPage g_page;

struct Pdev {
  BandDriverOptions o;
  HDEV hdev = nullptr;
  HPALETTE palette = nullptr;
  HSURF hsurf = nullptr;
  RenderContext* ctx = nullptr;
  LONG bandHeight = 0;
  LONG bandTop = 0;
};

Pdev* PdevOf(SURFOBJ* pso) { return reinterpret_cast<Pdev*>(pso->dhpdev); }

std::uint32_t Get32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

// Copies `rows` rows of the engine's band into the page at `top`.
void KeepRows(Pdev* p, LONG top, LONG rows) {
  SURFOBJ band{};
  if (!OxQueryPhysicalSurface(p->ctx, &band)) return;
  const std::size_t rowBytes = static_cast<std::size_t>(g_page.width) * g_page.bytesPerPixel;
  for (LONG y = 0; y < rows && top + y < g_page.height; ++y)
    std::memcpy(g_page.pixels.data() + static_cast<std::size_t>(top + y) * rowBytes,
                static_cast<BYTE*>(band.pvScan0) + static_cast<std::ptrdiff_t>(y) * band.lDelta, rowBytes);
}

DHPDEV EnablePDEV(const BYTE* pdm, ULONG cj, LPWSTR, ULONG cPat, HSURF* pats, ULONG cjCaps, GDIINFO* gdi,
                  ULONG cjDevInfo, DEVINFO* di, HDEV hdev, LPWSTR, HANDLE) {
  if (pdm == nullptr || cj < 20) return nullptr;
  auto* p = new Pdev;
  p->o.width = static_cast<LONG>(Get32(pdm));
  p->o.height = static_cast<LONG>(Get32(pdm + 4));
  p->o.band = static_cast<LONG>(Get32(pdm + 8));
  p->o.grey = Get32(pdm + 12) != 0;
  p->o.brushRate = Get32(pdm + 16);
  p->hdev = hdev;
  for (ULONG i = 0; i < cPat; ++i) pats[i] = nullptr;
  if (cjCaps >= sizeof(GDIINFO)) {
    *gdi = GDIINFO{};
    gdi->ulVersion = GDI_DRIVER_VERSION;
    gdi->ulTechnology = DT_RASPRINTER;
    gdi->ulHorzRes = static_cast<ULONG>(p->o.width);
    gdi->ulVertRes = static_cast<ULONG>(p->o.height);
    gdi->ulLogPixelsX = gdi->ulLogPixelsY = 300;
    gdi->cBitsPixel = 24;
    gdi->cPlanes = 1;
  }
  if (cjDevInfo >= sizeof(DEVINFO)) {
    *di = DEVINFO{};
    p->palette = EngCreatePalette(p->o.grey ? PAL_RGB : PAL_BGR, 0, nullptr, 0, 0, 0);
    di->flGraphicsCaps = GCAPS_GEOMETRICWIDE | GCAPS_ALTERNATEFILL | GCAPS_WINDINGFILL | GCAPS_OPAQUERECT;
    di->iDitherFormat = BMF_24BPP;
    di->hpalDefault = p->palette;
  }
  return reinterpret_cast<DHPDEV>(p);
}

void CompletePDEV(DHPDEV dhpdev, HDEV hdev) { reinterpret_cast<Pdev*>(dhpdev)->hdev = hdev; }

void DisablePDEV(DHPDEV dhpdev) {
  auto* p = reinterpret_cast<Pdev*>(dhpdev);
  EngDeletePalette(p->palette);
  delete p;
}

HSURF EnableSurface(DHPDEV dhpdev) {
  auto* p = reinterpret_cast<Pdev*>(dhpdev);
  p->bandHeight = p->o.band > 0 ? p->o.band : p->o.height;
  p->ctx = OxInitializeContext(p, 16);
  const bool ok = p->ctx != nullptr &&
                  OxCreateSuface(p->ctx, 1, p->o.grey ? 8 : 24, p->o.grey ? OX_GRAY_BAND : OX_COLOR_BAND,
                                 p->o.grey ? PAL_RGB : PAL_BGR, p->o.width, p->bandHeight);
  if (!ok) return nullptr;
  p->hsurf = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(p), SIZEL{p->o.width, p->bandHeight}, BMF_24BPP);
  if (p->o.band > 0) EngMarkBandingSurface(p->hsurf);
  EngAssociateSurface(p->hsurf, p->hdev,
                      HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_PAINT | HOOK_STROKEPATH | HOOK_FILLPATH |
                          HOOK_STROKEANDFILLPATH | HOOK_COPYBITS);
  g_page.width = p->o.width;
  g_page.height = p->o.height;
  g_page.bytesPerPixel = p->o.grey ? 1 : 3;
  return p->hsurf;
}

void DisableSurface(DHPDEV dhpdev) {
  auto* p = reinterpret_cast<Pdev*>(dhpdev);
  OxCloseContext(p->ctx);
  p->ctx = nullptr;
  EngDeleteSurface(p->hsurf);
}

BOOL StartDoc(SURFOBJ*, LPWSTR, DWORD) { return TRUE; }
BOOL EndDoc(SURFOBJ*, FLONG) { return TRUE; }

BOOL StartPage(SURFOBJ* pso) {
  Pdev* p = PdevOf(pso);
  g_page.pixels.assign(static_cast<std::size_t>(g_page.width) * g_page.height * g_page.bytesPerPixel, 0);
  g_page.bands = 0;
  g_page.realized = 0;
  OxSetStretchBrushRate(p->ctx, p->o.brushRate);
  p->bandTop = 0;
  return OxAssociateSurface(p->ctx, p->hdev, pso, 0);
}

BOOL SendPage(SURFOBJ* pso) {
  Pdev* p = PdevOf(pso);
  KeepRows(p, 0, p->o.height);
  ++g_page.bands;
  return OxAssociateSurface(p->ctx, nullptr, nullptr, 0);
}

BOOL StartBanding(SURFOBJ* pso, POINTL* org) {
  PdevOf(pso)->bandTop = 0;
  *org = POINTL{0, 0};
  return TRUE;
}

BOOL NextBand(SURFOBJ* pso, POINTL* org) {
  Pdev* p = PdevOf(pso);
  KeepRows(p, p->bandTop, p->bandHeight);
  ++g_page.bands;
  p->bandTop += p->bandHeight;
  if (p->bandTop >= p->o.height) {
    *org = POINTL{-1, -1};
    return OxAssociateSurface(p->ctx, nullptr, nullptr, 0);
  }
  *org = POINTL{0, p->bandTop};
  return OxSetBandOffset(p->ctx, p->bandTop);
}

BOOL RealizeBrush(BRUSHOBJ* pbo, SURFOBJ* trg, SURFOBJ* pat, SURFOBJ* mask, XLATEOBJ* xlo, ULONG hatch) {
  ++g_page.realized;
  return OxDrvRealizeBrush(PdevOf(trg)->ctx, pbo, trg, pat, mask, xlo, hatch);
}

BOOL BitBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* xlo, RECTL* rcl, POINTL* pt,
            POINTL* ptMask, BRUSHOBJ* pbo, POINTL* org, ROP4 rop4) {
  return OxDrvBitBlt(PdevOf(trg)->ctx, trg, src, mask, pco, xlo, rcl, pt, ptMask, pbo, org, rop4);
}

BOOL CopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* xlo, RECTL* rcl, POINTL* pt) {
  return OxDrvCopyBits(PdevOf(dst)->ctx, dst, src, pco, xlo, rcl, pt);
}

BOOL StretchBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* xlo, COLORADJUSTMENT* ca,
                POINTL* ht, RECTL* rd, RECTL* rs, POINTL* pm, ULONG mode) {
  return OxDrvStretchBlt(PdevOf(dst)->ctx, dst, src, mask, pco, xlo, ca, ht, rd, rs, pm, mode);
}

BOOL Paint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix) {
  return OxDrvPaint(PdevOf(pso)->ctx, pso, pco, pbo, org, mix);
}

BOOL StrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* org, LINEATTRS* la,
                MIX mix) {
  return OxDrvStrokePath(PdevOf(pso)->ctx, pso, ppo, pco, pxo, pbo, org, la, mix);
}

BOOL FillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* org, MIX mix, FLONG fl) {
  return OxDrvFillPath(PdevOf(pso)->ctx, pso, ppo, pco, pbo, org, mix, fl);
}

BOOL StrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* ps, LINEATTRS* la,
                       BRUSHOBJ* pf, POINTL* org, MIX mix, FLONG fl) {
  return OxDrvStrokeAndFillPath(PdevOf(pso)->ctx, pso, ppo, pco, pxo, ps, la, pf, org, mix, fl);
}

BOOL TextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* extra, RECTL* opaque, BRUSHOBJ* fore,
             BRUSHOBJ* back, POINTL* org, MIX mix) {
  return OxDrvTextOut(PdevOf(pso)->ctx, pso, pstro, pfo, pco, extra, opaque, fore, back, org, mix);
}

DRVFN g_table[] = {
    {INDEX_DrvEnablePDEV, reinterpret_cast<PFN>(&EnablePDEV)},
    {INDEX_DrvCompletePDEV, reinterpret_cast<PFN>(&CompletePDEV)},
    {INDEX_DrvDisablePDEV, reinterpret_cast<PFN>(&DisablePDEV)},
    {INDEX_DrvEnableSurface, reinterpret_cast<PFN>(&EnableSurface)},
    {INDEX_DrvDisableSurface, reinterpret_cast<PFN>(&DisableSurface)},
    {INDEX_DrvStartDoc, reinterpret_cast<PFN>(&StartDoc)},
    {INDEX_DrvEndDoc, reinterpret_cast<PFN>(&EndDoc)},
    {INDEX_DrvStartPage, reinterpret_cast<PFN>(&StartPage)},
    {INDEX_DrvSendPage, reinterpret_cast<PFN>(&SendPage)},
    {INDEX_DrvStartBanding, reinterpret_cast<PFN>(&StartBanding)},
    {INDEX_DrvNextBand, reinterpret_cast<PFN>(&NextBand)},
    {INDEX_DrvRealizeBrush, reinterpret_cast<PFN>(&RealizeBrush)},
    {INDEX_DrvBitBlt, reinterpret_cast<PFN>(&BitBlt)},
    {INDEX_DrvCopyBits, reinterpret_cast<PFN>(&CopyBits)},
    {INDEX_DrvStretchBlt, reinterpret_cast<PFN>(&StretchBlt)},
    {INDEX_DrvPaint, reinterpret_cast<PFN>(&Paint)},
    {INDEX_DrvStrokePath, reinterpret_cast<PFN>(&StrokePath)},
    {INDEX_DrvFillPath, reinterpret_cast<PFN>(&FillPath)},
    {INDEX_DrvStrokeAndFillPath, reinterpret_cast<PFN>(&StrokeAndFillPath)},
    {INDEX_DrvTextOut, reinterpret_cast<PFN>(&TextOut)},
};

BOOL EnableDriver(ULONG version, ULONG cj, DRVENABLEDATA* ded) {
  if (version < DDI_DRIVER_VERSION_NT4 || cj < sizeof(DRVENABLEDATA)) return FALSE;
  ded->iDriverVersion = DDI_DRIVER_VERSION_NT4;
  ded->c = sizeof g_table / sizeof g_table[0];
  ded->pdrvfn = g_table;
  return TRUE;
}

}  // namespace

const BandDriverPage& LastBandDriverPage() { return g_page; }

std::unique_ptr<qz::engine::PrintDevice> OpenBandDevice(const BandDriverOptions& options) {
  qz::engine::DeviceOptions o;
  o.enableDriver = &EnableDriver;
  Put32(o.settings, static_cast<std::uint32_t>(options.width));
  Put32(o.settings, static_cast<std::uint32_t>(options.height));
  Put32(o.settings, static_cast<std::uint32_t>(options.band));
  Put32(o.settings, options.grey ? 1 : 0);
  Put32(o.settings, options.brushRate);
  std::string error;
  auto device = qz::engine::PrintDevice::Open(o, &error);
  EXPECT_TRUE(device) << error;
  return device;
}

}  // namespace qz::orvex::testing
