// The device and job lifecycle: the entry table, the device record, the
// surface, the rendering engine's binding, documents, pages and escapes.
#include <algorithm>
#include <cstring>
#include <new>

#include "pdev.h"
#include "qz/epd_platform.h"
#include "qz/wire.h"

namespace qz::km {
namespace {

constexpr ULONG kDriverVersion = DDI_DRIVER_VERSION_NT4;  // 0x20000
constexpr std::size_t kBandBytes = 0x200000;              // 2 MiB per band buffer
constexpr FLONG kSurfaceHooks = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_PAINT | HOOK_STROKEPATH |
                                HOOK_FILLPATH | HOOK_STROKEANDFILLPATH | HOOK_COPYBITS;  // 0x4FB
static_assert(kSurfaceHooks == 0x4FB);
constexpr ULONG kContextKind = 16;
constexpr ULONG kMaxCopies = 999;

// An entry of the table: the function guarded (nothing thrown reaches the
// graphics engine; an entry that runs out of memory returns `failure`, the
// value it returns for any other failure, with the last error set).
template <auto F, auto failure>
PFN Fn() {
  return reinterpret_cast<PFN>(&GuardedEntry<F, failure>::Call);
}

const DRVFN kDriverFunctions[] = {
    {INDEX_DrvEnablePDEV, Fn<&DrvEnablePDEV, nullptr>()},
    {INDEX_DrvCompletePDEV, Fn<&DrvCompletePDEV, 0>()},
    {INDEX_DrvResetPDEV, Fn<&DrvResetPDEV, FALSE>()},
    {INDEX_DrvDisablePDEV, Fn<&DrvDisablePDEV, 0>()},
    {INDEX_DrvEnableSurface, Fn<&DrvEnableSurface, nullptr>()},
    {INDEX_DrvDisableSurface, Fn<&DrvDisableSurface, 0>()},
    {INDEX_DrvStartDoc, Fn<&DrvStartDoc, FALSE>()},
    {INDEX_DrvStartPage, Fn<&DrvStartPage, FALSE>()},
    {INDEX_DrvStartBanding, Fn<&DrvStartBanding, FALSE>()},
    {INDEX_DrvNextBand, Fn<&DrvNextBand, FALSE>()},
    {INDEX_DrvSendPage, Fn<&DrvSendPage, FALSE>()},
    {INDEX_DrvEndDoc, Fn<&DrvEndDoc, FALSE>()},
    {INDEX_DrvEscape, Fn<&DrvEscape, 0>()},
    {INDEX_DrvRealizeBrush, Fn<&DrvRealizeBrush, FALSE>()},
    {INDEX_DrvCopyBits, Fn<&DrvCopyBits, FALSE>()},
    {INDEX_DrvStretchBlt, Fn<&DrvStretchBlt, FALSE>()},
    {INDEX_DrvBitBlt, Fn<&DrvBitBlt, FALSE>()},
    {INDEX_DrvStrokePath, Fn<&DrvStrokePath, FALSE>()},
    {INDEX_DrvFillPath, Fn<&DrvFillPath, FALSE>()},
    {INDEX_DrvPaint, Fn<&DrvPaint, FALSE>()},
    {INDEX_DrvDitherColor, Fn<&DrvDitherColor, 0>()},
    {INDEX_DrvStrokeAndFillPath, Fn<&DrvStrokeAndFillPath, FALSE>()},
    {INDEX_DrvTextOut, Fn<&DrvTextOut, FALSE>()},
};
static_assert(std::size(kDriverFunctions) == 23);

LONG Pad4(std::int64_t bytes) { return static_cast<LONG>((bytes + 3) / 4 * 4); }

// Copies a NUL-terminated name onto the device's allocation list.
WCHAR* CopyName(PDEVDATA pdev, const WCHAR* name) {
  std::size_t n = 0;
  while (name[n] != 0) ++n;
  auto* copy = static_cast<WCHAR*>(HEAPALLOC(pdev->Heap, (n + 1) * sizeof(WCHAR)));
  if (copy != nullptr) std::memcpy(copy, name, n * sizeof(WCHAR));
  return copy;
}

void FreeJobName(PDEVDATA pdev) {
  if (pdev->JobName != nullptr) HEAPFREE(pdev->Heap, pdev->JobName);
  pdev->JobName = nullptr;
}

void UnlockPageSurfaces(PDEVDATA pdev) {
  if (pdev->MonoSurface != nullptr) {
    EngUnlockSurface(pdev->MonoSurface);
    pdev->MonoSurface = nullptr;
  }
  if (pdev->TextSurface != nullptr) {
    EngUnlockSurface(pdev->TextSurface);
    pdev->TextSurface = nullptr;
  }
}

// Associates a one-bit bitmap with the graphics device without hooks, locks
// it (once per page) and clears it to white.
SURFOBJ* LockWhite(HBITMAP bitmap, SURFOBJ* locked, HDEV hdev) {
  if (bitmap == nullptr) return nullptr;
  if (locked == nullptr) {
    EngAssociateSurface(bitmap, hdev, 0);
    locked = EngLockSurface(bitmap);
  }
  ClearToWhite(locked);
  return locked;
}

// Releases what DrvEnablePDEV made for a device that cannot be completed.
void ReleaseDevice(PDEVDATA pdev) {
  HEAPLIST heap = pdev->Heap;
  if (pdev->Palette != nullptr) EngDeletePalette(pdev->Palette);
  FreeOrvex(pdev);
  if (pdev->Epd != nullptr) DestroyEpdInfo(pdev->Epd);
  pdev->Signature = pdev->EndSignature = 0;
  HEAPDESTROY(heap);
}

}  // namespace

const char* const lpFunctionName[18] = {
    "OxAssociateSurface",  "OxCloseContext",        "OxCreateSuface",         "OxDrvBitBlt",
    "OxDrvCopyBits",       "OxDrvFillPath",         "OxDrvLineTo",            "OxDrvPaint",
    "OxDrvRealizeBrush",   "OxDrvStretchBlt",       "OxDrvStrokeAndFillPath", "OxDrvStrokePath",
    "OxDrvTextOut",        "OxGraphicCapabilities", "OxInitializeContext",    "OxQueryPhysicalSurface",
    "OxSetBandOffset",     "OxSetStretchBrushRate"};

void ClearToWhite(SURFOBJ* pso) {
  if (pso != nullptr && pso->pvBits != nullptr) std::memset(pso->pvBits, 0xFF, pso->cjBits);
}

// --- Entry table ---------------------------------------------------------------

BOOL EnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
  // The record must hold the whole table pointer, so the size is that of the
  // record on this platform.
  if (iEngineVersion < kDriverVersion || cj < sizeof(DRVENABLEDATA) || pded == nullptr) return FALSE;
  pded->iDriverVersion = kDriverVersion;
  pded->c = static_cast<ULONG>(std::size(kDriverFunctions));
  pded->pdrvfn = const_cast<DRVFN*>(kDriverFunctions);
  return TRUE;
}

// --- Device ------------------------------------------------------------------

DHPDEV DrvEnablePDEV(const BYTE* pdm, ULONG cjDevmode, LPWSTR /*pwszLogAddress*/, ULONG cPat,
                     HSURF* phsurfPatterns, ULONG cjCaps, GDIINFO* pGdiInfo, ULONG cjDevInfo, DEVINFO* pdi,
                     HDEV hdev, LPWSTR pwszDeviceName, HANDLE hDriver) {
  HEAPLIST heap = HEAPCREATE();
  if (heap == nullptr) return nullptr;
  void* memory = HEAPALLOC(heap, sizeof(DEVDATA));
  if (memory == nullptr) {
    HEAPDESTROY(heap);
    return nullptr;
  }
  auto* pdev = new (memory) DEVDATA{};
  pdev->Heap = heap;
  pdev->Printer = hDriver;
  pdev->Hdev = hdev;

  if (!FillDevData(pdev, pdm, cjDevmode, pwszDeviceName, hdev)) {
    ReleaseDevice(pdev);
    return nullptr;
  }
  if (pGdiInfo != nullptr) FillGdiInfo(pdev, cjCaps, pGdiInfo);
  if (!FillDevInfo(pdev, cjDevInfo, pdi)) {
    ReleaseDevice(pdev);
    return nullptr;
  }
  if (phsurfPatterns != nullptr) std::fill_n(phsurfPatterns, cPat, nullptr);
  // The one-bit modes draw with the graphics engine alone.
  if (!IsMonoMode(PrintModeOf(pdev)) && !LoadOrvex(pdev, hdev)) {
    ReleaseDevice(pdev);
    return nullptr;
  }
  return reinterpret_cast<DHPDEV>(pdev);
}

void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  PDEVDATA pdev = PdevOf(dhpdev);
  if (!bValidatePDEV(pdev)) return;
  pdev->Hdev = hdev;
}

BOOL DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew) {
  PDEVDATA oldDev = PdevOf(dhpdevOld);
  PDEVDATA newDev = PdevOf(dhpdevNew);
  if (!bValidatePDEV(oldDev) || !bValidatePDEV(newDev)) return FALSE;
  if (oldDev->Status & kStatusJobStarted) {
    newDev->PaperInfo.PageCount = oldDev->PaperInfo.PageCount;
    newDev->Status |= kStatusResetContinue | kStatusJobStarted;
    FreeJobName(newDev);
    if (oldDev->JobName != nullptr) newDev->JobName = CopyName(newDev, oldDev->JobName);
    ResetPageCommand(newDev);
  }
  return TRUE;
}

void DrvDisablePDEV(DHPDEV dhpdev) {
  PDEVDATA pdev = PdevOf(dhpdev);
  if (!bValidatePDEV(pdev)) return;
  // A surface left enabled goes with its device.
  if (pdev->Status & kStatusSurfaceEnabled) DrvDisableSurface(dhpdev);
  if (pdev->Palette != nullptr) {
    EngDeletePalette(pdev->Palette);
    pdev->Palette = nullptr;
  }
  FreeOrvex(pdev);
  DestroyEpdInfo(pdev->Epd);
  pdev->Epd = nullptr;
  HEAPLIST heap = pdev->Heap;
  pdev->Signature = pdev->EndSignature = 0;
  HEAPDESTROY(heap);
}

// --- Surface -----------------------------------------------------------------

SurfaceGeometry BandGeometry(USHORT mode, LONG width, LONG height) {
  SurfaceGeometry g{};
  if (IsGrayMode(mode)) g.Stride = Pad4(width);
  else if (IsMonoMode(mode)) g.Stride = Pad4((std::int64_t{width} + 7) / 8);
  else g.Stride = Pad4(std::int64_t{width} * 3);
  if (IsTextPlaneMode(mode)) g.TextStride = Pad4((std::int64_t{width} + 7) / 8);
  const std::int64_t fit = g.Stride > 0 ? static_cast<std::int64_t>(kBandBytes) / g.Stride : 0;
  const LONG band = static_cast<LONG>(fit / 8 * 8);
  if (band <= height) {
    g.BandHeight = band;
    g.Banded = true;
  } else {
    g.BandHeight = height;
    g.Banded = false;
  }
  return g;
}

HSURF CreateSurface(PDEVDATA pdev) {
  const USHORT mode = PrintModeOf(pdev);
  const LONG W = pdev->PaperInfo.PrintableWidthPixels;
  const LONG H = pdev->PaperInfo.PrintableHeightPixels;
  if (W <= 0 || H <= 0) return nullptr;
  const SurfaceGeometry g = BandGeometry(mode, W, H);
  // A line too wide for even 8 lines in a band buffer cannot be banded.
  if (g.BandHeight <= 0) return nullptr;
  pdev->PaperInfo.BandHeightPixels = g.BandHeight;
  const SIZEL size{W, g.BandHeight};

  ULONG format = BMF_24BPP;
  if (IsMonoMode(mode)) {
    pdev->MonoBitmap = EngCreateBitmap(size, g.Stride, BMF_1BPP, BMF_TOPDOWN, nullptr);
    if (pdev->MonoBitmap == nullptr) return nullptr;
    format = BMF_1BPP;
  } else {
    if (IsTextPlaneMode(mode)) {
      pdev->TextPlane = EngCreateBitmap(size, g.TextStride, BMF_1BPP, BMF_TOPDOWN, nullptr);
      if (pdev->TextPlane == nullptr) return nullptr;
    }
    pdev->Context = pdev->Ox.InitializeContext(pdev, kContextKind);
    const bool gray = IsGrayMode(mode);
    if (pdev->Context == nullptr ||
        !pdev->Ox.CreateSuface(pdev->Context, 1, gray ? 8 : 24, gray ? OX_GRAY_BAND : OX_COLOR_BAND,
                               gray ? PAL_RGB : PAL_BGR, W, g.BandHeight)) {
      if (pdev->Context != nullptr) pdev->Ox.CloseContext(pdev->Context);
      pdev->Context = nullptr;
      if (pdev->TextPlane != nullptr) EngDeleteSurface(pdev->TextPlane);
      pdev->TextPlane = nullptr;
      return nullptr;
    }
  }

  HSURF hsurf = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(pdev), size, format);
  if (hsurf != nullptr && g.Banded && !EngMarkBandingSurface(hsurf)) {
    EngDeleteSurface(hsurf);
    hsurf = nullptr;
  }
  if (hsurf != nullptr && !EngAssociateSurface(hsurf, pdev->Hdev, kSurfaceHooks)) {
    EngDeleteSurface(hsurf);
    hsurf = nullptr;
  }
  if (hsurf == nullptr) {
    if (pdev->Context != nullptr) pdev->Ox.CloseContext(pdev->Context);
    pdev->Context = nullptr;
    if (pdev->MonoBitmap != nullptr) EngDeleteSurface(pdev->MonoBitmap);
    if (pdev->TextPlane != nullptr) EngDeleteSurface(pdev->TextPlane);
    pdev->MonoBitmap = pdev->TextPlane = nullptr;
    return nullptr;
  }
  pdev->DeviceSurface = hsurf;
  pdev->Status |= kStatusSurfaceEnabled;
  return hsurf;
}

HSURF DrvEnableSurface(DHPDEV dhpdev) {
  PDEVDATA pdev = PdevOf(dhpdev);
  if (!bValidatePDEV(pdev)) return nullptr;
  if (pdev->Status & kStatusSurfaceEnabled) return pdev->DeviceSurface;
  return CreateSurface(pdev);
}

void DrvDisableSurface(DHPDEV dhpdev) {
  PDEVDATA pdev = PdevOf(dhpdev);
  if (!bValidatePDEV(pdev)) return;
  UnlockPageSurfaces(pdev);
  DeleteColorLevelSurface(pdev);
  if (pdev->RenderModule != nullptr) {
    if (pdev->Context != nullptr) pdev->Ox.CloseContext(pdev->Context);
    pdev->Context = nullptr;
    pdev->PhysicalSurface = SURFOBJ{};
  } else if (pdev->MonoBitmap != nullptr) {
    EngDeleteSurface(pdev->MonoBitmap);
    pdev->MonoBitmap = nullptr;
  }
  if (pdev->TextPlane != nullptr) {
    EngDeleteSurface(pdev->TextPlane);
    pdev->TextPlane = nullptr;
  }
  if (pdev->DeviceSurface != nullptr) {
    EngDeleteSurface(pdev->DeviceSurface);
    pdev->DeviceSurface = nullptr;
  }
  pdev->Status = (pdev->Status & ~kStatusSurfaceEnabled) | kStatusSurfaceDisabled;
}

// --- Rendering engine --------------------------------------------------------

BOOL LoadOrvex(PDEVDATA pdev, HDEV hdev) {
  const WCHAR* name = GetEpdModuleName(pdev->Epd, EpdRenderingModule);
  if (!LoadVelmarModule(hdev, &pdev->RenderModule, name) || pdev->RenderModule == nullptr) {
    FreeOrvex(pdev);
    return FALSE;
  }
  void* entries[18] = {};
  for (std::size_t i = 0; i < std::size(lpFunctionName); ++i) {
    entries[i] = EngFindImageProcAddress(pdev->RenderModule, const_cast<LPSTR>(lpFunctionName[i]));
    if (entries[i] == nullptr) {
      FreeOrvex(pdev);
      return FALSE;
    }
  }
  OrvexEntries& ox = pdev->Ox;
  ox.AssociateSurface = reinterpret_cast<PFN_OxAssociateSurface>(entries[0]);
  ox.CloseContext = reinterpret_cast<PFN_OxCloseContext>(entries[1]);
  ox.CreateSuface = reinterpret_cast<PFN_OxCreateSuface>(entries[2]);
  ox.DrvBitBlt = reinterpret_cast<PFN_OxDrvBitBlt>(entries[3]);
  ox.DrvCopyBits = reinterpret_cast<PFN_OxDrvCopyBits>(entries[4]);
  ox.DrvFillPath = reinterpret_cast<PFN_OxDrvFillPath>(entries[5]);
  ox.DrvLineTo = reinterpret_cast<PFN_OxDrvLineTo>(entries[6]);
  ox.DrvPaint = reinterpret_cast<PFN_OxDrvPaint>(entries[7]);
  ox.DrvRealizeBrush = reinterpret_cast<PFN_OxDrvRealizeBrush>(entries[8]);
  ox.DrvStretchBlt = reinterpret_cast<PFN_OxDrvStretchBlt>(entries[9]);
  ox.DrvStrokeAndFillPath = reinterpret_cast<PFN_OxDrvStrokeAndFillPath>(entries[10]);
  ox.DrvStrokePath = reinterpret_cast<PFN_OxDrvStrokePath>(entries[11]);
  ox.DrvTextOut = reinterpret_cast<PFN_OxDrvTextOut>(entries[12]);
  ox.GraphicCapabilities = reinterpret_cast<PFN_OxGraphicCapabilities>(entries[13]);
  ox.InitializeContext = reinterpret_cast<PFN_OxInitializeContext>(entries[14]);
  ox.QueryPhysicalSurface = reinterpret_cast<PFN_OxQueryPhysicalSurface>(entries[15]);
  ox.SetBandOffset = reinterpret_cast<PFN_OxSetBandOffset>(entries[16]);
  ox.SetStretchBrushRate = reinterpret_cast<PFN_OxSetStretchBrushRate>(entries[17]);
  return TRUE;
}

void FreeOrvex(PDEVDATA pdev) {
  if (pdev->RenderModule != nullptr) EngUnloadImage(pdev->RenderModule);
  pdev->RenderModule = nullptr;
  pdev->Ox = OrvexEntries{};
}

// --- Documents and pages -----------------------------------------------------

BOOL DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD /*dwJobId*/) {
  PDEVDATA pdev = PdevOf(pso);
  if (!bValidatePDEV(pdev)) return FALSE;
  if (pdev->Status & kStatusResetContinue) return TRUE;
  pdev->PaperInfo.PageCount = 0;
  if (pwszDocName != nullptr) {
    FreeJobName(pdev);
    pdev->JobName = CopyName(pdev, pwszDocName);
  }
  return TRUE;
}

BOOL DrvStartPage(SURFOBJ* pso) {
  PDEVDATA pdev = PdevOf(pso);
  if (!bValidatePDEV(pdev)) return FALSE;
  if (pdev->Status & kStatusAborted) return FALSE;
  stream::PaperInfo& info = pdev->PaperInfo;
  if (info.PageCount == 0) {
    pdev->Status |= kStatusJobStarted;
    StartDocCommand(pdev);
  } else {
    StartPageCommand(pdev);
  }
  pdev->Status |= kStatusPageStarted;
  // The counters are the writer's own (the reader keeps its own): the page
  // counter goes up at each page start and each page end, the band counter
  // counts the bands of the page.
  info.BandCount = 0;
  ++info.PageCount;

  const USHORT mode = info.PrintMode;
  if (IsEngineMode(mode)) {
    if (IsTextPlaneMode(mode)) pdev->TextSurface = LockWhite(pdev->TextPlane, pdev->TextSurface, pdev->Hdev);
    const ULONG rate = (mode == kMode600 || mode == kMode600Text || mode == kModeGray600) ? 400 : 200;
    if (pdev->Context != nullptr) {
      pdev->Ox.SetStretchBrushRate(pdev->Context, rate);
      pdev->Ox.AssociateSurface(pdev->Context, pdev->Hdev, pso, 0);
      pdev->Ox.QueryPhysicalSurface(pdev->Context, &pdev->PhysicalSurface);
    }
  } else if (IsMonoMode(mode)) {
    pdev->MonoSurface = LockWhite(pdev->MonoBitmap, pdev->MonoSurface, pdev->Hdev);
  }
  pdev->PageDirty = pdev->ColorDrawn = pdev->BlackTextDrawn = 0;
  return TRUE;
}

BOOL DrvSendPage(SURFOBJ* pso) {
  PDEVDATA pdev = PdevOf(pso);
  if (!bValidatePDEV(pdev)) return FALSE;
  if (EngCheckAbort(pso)) {
    pdev->Status |= kStatusAborted;
    DrvAbortDoc(pso);
    return FALSE;
  }
  if (!(pdev->Status & kStatusPageStarted)) return FALSE;
  const DWORD stamp = pdev->Devmode.Private.Stamp;
  const DWORD white = pdev->Devmode.Private.WhitePaper;
  if (pdev->PageDirty || (stamp == 1 && white == 1)) OutputBand(pdev, pdev->PaperInfo.BandHeightPixels);
  if (IsEngineMode(PrintModeOf(pdev))) {
    if (pdev->Context != nullptr) pdev->Ox.AssociateSurface(pdev->Context, nullptr, nullptr, 0);
  }
  UnlockPageSurfaces(pdev);
  ++pdev->PaperInfo.PageCount;
  pdev->PageDirty = pdev->ColorDrawn = pdev->BlackTextDrawn = 0;
  // The page is complete: a second call for it finds no page to send.
  pdev->Status &= ~kStatusPageStarted;
  EndPageCommand(pdev);
  return TRUE;
}

BOOL DrvEndDoc(SURFOBJ* pso, FLONG /*fl*/) {
  PDEVDATA pdev = PdevOf(pso);
  if (!bValidatePDEV(pdev)) return FALSE;
  EndDocCommand(pdev);
  pdev->Status &= ~(kStatusResetContinue | kStatusJobStarted | kStatusPageStarted | kStatusBanding);
  pdev->Status |= kStatusJobEnded;
  FreeJobName(pdev);
  return TRUE;
}

BOOL DrvAbortDoc(SURFOBJ* pso) {
  PDEVDATA pdev = PdevOf(pso);
  if (!bValidatePDEV(pdev)) return FALSE;
  if (IsEngineMode(PrintModeOf(pdev)) && pdev->Context != nullptr)
    pdev->Ox.AssociateSurface(pdev->Context, nullptr, nullptr, 0);
  UnlockPageSurfaces(pdev);
  return TRUE;
}

// --- Escapes -----------------------------------------------------------------

ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut) {
  PDEVDATA pdev = PdevOf(pso);
  if (!bValidatePDEV(pdev)) return 0;
  const auto* in = static_cast<const BYTE*>(pvIn);
  switch (iEsc) {
    case QUERYESCSUPPORT: {
      if (in == nullptr || cjIn < 2) return 0;
      switch (wire::GetU16(in)) {
        case QUERYESCSUPPORT:
        case PASSTHROUGH:
        case QUERYDIBSUPPORT: return 1;
        case SETCOPYCOUNT: return kMaxCopies;
        default: return 0;
      }
    }
    case SETCOPYCOUNT: {
      if (in == nullptr || cjIn < 4) return 0;
      ULONG copies = std::min<ULONG>(wire::GetU32(in), kMaxCopies);
      if (copies < 1) copies = 1;
      pdev->Devmode.Public.dmCopies = static_cast<SHORT>(copies);
      if (pvOut != nullptr && cjOut >= 4)
        wire::PutU32(static_cast<BYTE*>(pvOut), static_cast<ULONG>(pdev->Devmode.Public.dmCopies));
      return 1;
    }
    case QUERYDIBSUPPORT: return 1;
    case PASSTHROUGH: {
      if (in == nullptr || cjIn < 2) return 0;
      const ULONG count = wire::GetU16(in);
      if (cjIn < count + 2) return 0;
      if (EngCheckAbort(pso)) {
        pdev->Status |= kStatusAborted;
        return 0;
      }
      WritePassThrough(pdev, in + 2, count);
      return 1;
    }
    default: return 0;
  }
}

}  // namespace qz::km
