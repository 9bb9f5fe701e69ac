// The device record of the kernel-mode graphics library and every function the
// library's parts share: the allocation list, the print modes, the device
// data, the spool stream writer, the banding and drawing hooks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qz/driver_devmode.h"
#include "qz/epd.h"
#include "qz/render/render.h"
#include "qz/stream/paperinfo.h"
#include "qz/winddi.h"

namespace qz::km {

// "MSKC" as a little-endian 32-bit value, at both ends of the device record.
inline constexpr DWORD kPdevSignature = kMskcSignature;

// Device status bits.
inline constexpr DWORD kStatusResetContinue = 0x01;  // the job continues after a settings reset
inline constexpr DWORD kStatusSurfaceEnabled = 0x02;
inline constexpr DWORD kStatusSurfaceDisabled = 0x04;
inline constexpr DWORD kStatusJobStarted = 0x08;
inline constexpr DWORD kStatusPageStarted = 0x10;
inline constexpr DWORD kStatusBanding = 0x20;
inline constexpr DWORD kStatusJobEnded = 0x40;
inline constexpr DWORD kStatusAborted = 0x80;

// Print modes (the paper information's print mode code).
inline constexpr USHORT kMode300Coarse = 0;
inline constexpr USHORT kMode300CoarseText = 1;
inline constexpr USHORT kMode300Fine = 2;
inline constexpr USHORT kMode300FineText = 3;
inline constexpr USHORT kMode600 = 4;
inline constexpr USHORT kMode600Text = 5;
inline constexpr USHORT kModeMono = 8;
inline constexpr USHORT kModeMonoAlt = 10;  // treated like 8, never chosen
inline constexpr USHORT kModeGray600 = 12;
inline constexpr USHORT kModeGray300 = 26;

// Modes drawn by the rendering engine (colour and grey bands).
constexpr bool IsEngineMode(USHORT mode) {
  return mode <= kMode600Text || mode == kModeGray600 || mode == kModeGray300;
}
// Modes drawn by the graphics engine into a one-bit bitmap.
constexpr bool IsMonoMode(USHORT mode) { return mode == kModeMono || mode == kModeMonoAlt; }
// Modes that keep black text in a plane of its own.
constexpr bool IsTextPlaneMode(USHORT mode) {
  return mode == kMode300CoarseText || mode == kMode300FineText || mode == kMode600Text;
}
constexpr bool IsGrayMode(USHORT mode) { return mode == kModeGray600 || mode == kModeGray300; }

// The print mode for the settings' dmColor, Resolution and SpecialText.
USHORT SelectPrintMode(SHORT dmColor, SHORT resolution, LONG specialText);
// 600 for Resolution -4, else 300.
USHORT ResolutionOf(SHORT resolution);

// The rendering engine's entry points, in the order their names are resolved.
struct OrvexEntries {
  PFN_OxAssociateSurface AssociateSurface;
  PFN_OxCloseContext CloseContext;
  PFN_OxCreateSuface CreateSuface;
  PFN_OxDrvBitBlt DrvBitBlt;
  PFN_OxDrvCopyBits DrvCopyBits;
  PFN_OxDrvFillPath DrvFillPath;
  PFN_OxDrvLineTo DrvLineTo;
  PFN_OxDrvPaint DrvPaint;
  PFN_OxDrvRealizeBrush DrvRealizeBrush;
  PFN_OxDrvStretchBlt DrvStretchBlt;
  PFN_OxDrvStrokeAndFillPath DrvStrokeAndFillPath;
  PFN_OxDrvStrokePath DrvStrokePath;
  PFN_OxDrvTextOut DrvTextOut;
  PFN_OxGraphicCapabilities GraphicCapabilities;
  PFN_OxInitializeContext InitializeContext;
  PFN_OxQueryPhysicalSurface QueryPhysicalSurface;
  PFN_OxSetBandOffset SetBandOffset;
  PFN_OxSetStretchBrushRate SetStretchBrushRate;
};
static_assert(sizeof(OrvexEntries) == 18 * sizeof(void*));

// The entry points' names, in resolution order.
extern const char* const lpFunctionName[18];

// The allocation list of one device: a head and a chain of blocks.
struct HeapLink {
  HeapLink* Next;
};
using HEAPLIST = HeapLink*;

inline constexpr std::size_t kGammaRows = 21;
inline constexpr std::size_t kGammaTableSize = kGammaRows * 256;  // 5376

// One device record per enabled device. An in-memory object of this library;
// only the paper information and the settings leave it, as stream bodies.
struct DEVDATA {
  DWORD Signature;
  DWORD PageDirty;
  DWORD Status;
  WCHAR* JobName;  // on the allocation list
  HEAPLIST Heap;
  HANDLE Printer;
  HDEV Hdev;
  HSURF DeviceSurface;
  HPALETTE Palette;
  stream::PaperInfo PaperInfo;
  DriverDevmode Devmode;
  EpdInfo* Epd;
  HBITMAP MonoBitmap;
  SURFOBJ* MonoSurface;  // locked while a page is drawn
  DWORD ColorDrawn;
  DWORD BlackTextDrawn;
  HBITMAP TextPlane;
  SURFOBJ* TextSurface;  // locked while a page is drawn
  HBITMAP ColorLevelBitmap;
  SURFOBJ* ColorLevelSurface;
  SURFOBJ PhysicalSurface;  // the rendering engine's band bitmap
  HANDLE RenderModule;
  RenderContext* Context;
  OrvexEntries Ox;
  COLORADJUSTMENT ColorAdjustment;
  BYTE GammaTable[kGammaTableSize];
  DWORD EndSignature;
};
using PDEVDATA = DEVDATA*;

inline USHORT PrintModeOf(const DEVDATA* pdev) { return pdev->PaperInfo.PrintMode; }
inline PDEVDATA PdevOf(DHPDEV dhpdev) { return reinterpret_cast<PDEVDATA>(dhpdev); }
// The device of a surface given to a hook: the device it is associated with,
// or for the device surface the record it was created for.
PDEVDATA PdevOf(const SURFOBJ* pso);

// --- Device record and allocation list ---------------------------------------
BOOL bValidatePDEV(const DEVDATA* pdev);
HEAPLIST HEAPCREATE();
PVOID HEAPALLOC(HEAPLIST heap, std::size_t size);
void HEAPFREE(HEAPLIST heap, PVOID memory);
void HEAPDESTROY(HEAPLIST heap);

// --- Device data ------------------------------------------------------------
LONG MmToPixel(LONG length, LONG dpi, LONG scaling);
void RotateSize(LONG* pair);
void GetCustomPaperInfo(PhysicalPaper* entry, const DriverDevmode& settings);
LONG GetScaling(const PhysicalPaper& print, const PhysicalPaper& document, LONG layout);
LONG SubMenuLinkPaper(const EpdInfo* epd, LONG printPaper, LONG paperSize, LONG documentPaper, LONG* fit,
                      BYTE* layout);
void CorrectPrintingInfo(stream::PaperInfo& info);
// The printable pair of a paper entry for a layout value.
void PrintablePair(const PhysicalPaper& paper, LONG layout, LONG* width, LONG* length);
BOOL FillDevData(PDEVDATA pdev, const BYTE* devmode, ULONG devmodeSize, LPCWSTR deviceName, HDEV hdev);
ULONG FillGdiInfo(const DEVDATA* pdev, ULONG size, GDIINFO* out);
BOOL FillDevInfo(PDEVDATA pdev, ULONG size, DEVINFO* out);
// Reads the gamma table file named by the description beside the printer's
// description file into the device.
void ReadGammaTable(PDEVDATA pdev, HDEV hdev);

// --- Lifecycle ----------------------------------------------------------------
struct SurfaceGeometry {
  LONG Stride;      // bytes per line of the band surface
  LONG TextStride;  // bytes per line of the black text plane (0 without one)
  LONG BandHeight;  // lines per band; 0 when not even 8 lines fit
  bool Banded;
};
SurfaceGeometry BandGeometry(USHORT mode, LONG width, LONG height);
HSURF CreateSurface(PDEVDATA pdev);
BOOL LoadOrvex(PDEVDATA pdev, HDEV hdev);
void FreeOrvex(PDEVDATA pdev);
BOOL DrvAbortDoc(SURFOBJ* pso);
// Fills a locked one-bit surface with set bits (nothing drawn).
void ClearToWhite(SURFOBJ* pso);

// --- Spool stream writer -----------------------------------------------------
LONG QueryUmpdCommandName(char* buffer, LONG size, LONG number);
void WriteBuffer(PDEVDATA pdev, const void* data, ULONG length);
BOOL StartDocCommand(PDEVDATA pdev);
BOOL StartPageCommand(PDEVDATA pdev);
BOOL EndPageCommand(PDEVDATA pdev);
BOOL NextBandCommand(PDEVDATA pdev);
BOOL EndDocCommand(PDEVDATA pdev);
BOOL ResetPageCommand(PDEVDATA pdev);
BOOL ColorImageDump(PDEVDATA pdev, const SURFOBJ* pso, const RECTL& band);
BOOL GrayImageDump(PDEVDATA pdev, const SURFOBJ* pso, const RECTL& band);
BOOL BlackImageDump(PDEVDATA pdev, const SURFOBJ* pso, const RECTL& band);
BOOL BalcTextImageDump(PDEVDATA pdev, const SURFOBJ* pso, const RECTL& band);
// Application printer data: one write that the reader never takes for a tag.
void WritePassThrough(PDEVDATA pdev, const BYTE* data, ULONG length);

// --- Banding and drawing -----------------------------------------------------
// Writes the images of a band of `lines` lines by the print mode.
void OutputBand(PDEVDATA pdev, LONG lines);
BOOL WithoutBlackText(PDEVDATA pdev, const RECTL* rect, CLIPOBJ* pco);
BOOL CreateColorLevelSurface(PDEVDATA pdev, SURFOBJ* source, XLATEOBJ* pxlo);
void DeleteColorLevelSurface(PDEVDATA pdev);
ROP4 MixToRop4(MIX mix);
extern const BYTE Rop2ToRop3[16];
// 16 x 16 one-bit patterns by level, 2 bytes a row, most significant bit first.
extern const BYTE (&DithPattern300)[256][32];
extern const BYTE (&DithPattern600)[256][32];

// --- Entry points (the DRVFN table) -------------------------------------------
BOOL EnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);
DHPDEV DrvEnablePDEV(const BYTE* pdm, ULONG cjDevmode, LPWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns,
                     ULONG cjCaps, GDIINFO* pGdiInfo, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev,
                     LPWSTR pwszDeviceName, HANDLE hDriver);
void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev);
BOOL DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
void DrvDisablePDEV(DHPDEV dhpdev);
HSURF DrvEnableSurface(DHPDEV dhpdev);
void DrvDisableSurface(DHPDEV dhpdev);
BOOL DrvStartDoc(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId);
BOOL DrvEndDoc(SURFOBJ* pso, FLONG fl);
BOOL DrvStartPage(SURFOBJ* pso);
BOOL DrvSendPage(SURFOBJ* pso);
ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);
BOOL DrvStartBanding(SURFOBJ* pso, POINTL* pptl);
BOOL DrvNextBand(SURFOBJ* pso, POINTL* pptl);
BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask, XLATEOBJ* pxlo,
                     ULONG iHatch);
ULONG DrvDitherColor(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG* pul);
BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc);
BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode);
BOOL DrvPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix);
BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);
BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix);
BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions);
BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                          FLONG flOptions);

}  // namespace qz::km
