// The device driver interface of the graphics engine: the records the engine
// hands to a printer graphics library, the driver's entry table and entry
// point types, and the Eng* services and object functions a driver calls.
//
// The records are in-memory platform objects (they hold pointers); none of them
// is a wire format. Drivers read and write the public members named here; the
// engine keeps its own state behind them and never relies on a driver having
// made an object unless it says so (a driver may build a BRUSHOBJ or copy an
// XLATEOBJ on its stack and hand it to an Eng* service).
//
// Settings records: where the platform passes a DEVMODEW pointer to
// DrvEnablePDEV, this engine passes the settings record as bytes with their
// length (`pdm`, `cjDevmode`): the record an application handed in, of any
// length, possibly short, possibly null with length 0. A driver reads at most
// `cjDevmode` bytes and decodes them with the codecs of qz/devmode.h.
//
// Driver entry points are C functions exported by the driver's shared library
// (QZ_DRIVER_EXPORT, qz/driver_entry.h). The engine resolves only
// DrvEnableDriver by name; every other entry comes from the DRVFN table it
// returns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qz/devmode.h"
#include "qz/driver_entry.h"
#include "qz/engine_base.h"
#include "qz/gdi_types.h"
#include "qz/types.h"

// ---------------------------------------------------------------------------
// Basic types

using MIX = ULONG;   // two binary raster operations (R2_*): background << 8 | foreground
using ROP4 = ULONG;  // two ternary raster operations: background << 8 | foreground
using HGLYPH = ULONG;
using FIX = LONG;    // 28.4 fixed point
using PFN = void (*)();

using qz::CIECHROMA;
using qz::COLORINFO;
using qz::DEVHTINFO;

struct RECTFX {
  FIX xLeft;
  FIX yTop;
  FIX xRight;
  FIX yBottom;
};

inline constexpr FIX LTOFX(LONG x) { return static_cast<FIX>(static_cast<std::uint32_t>(x) << 4); }
inline constexpr LONG FXTOL(FIX x) { return x >> 4; }
inline constexpr LONG FXTOLROUND(FIX x) { return (x + 8) >> 4; }

// A 32-bit float or integer, as line widths and style entries are given.
union FLOAT_LONG {
  FLOATL e;
  LONG l;
};

// ---------------------------------------------------------------------------
// Driver entry table

inline constexpr ULONG DDI_DRIVER_VERSION_NT4 = 0x00020000;
// The version this engine reports to DrvEnableDriver.
inline constexpr ULONG ENGINE_DDI_VERSION = DDI_DRIVER_VERSION_NT4;

struct DRVFN {
  ULONG iFunc;  // INDEX_Drv*
  PFN pfn;
};

struct DRVENABLEDATA {
  ULONG iDriverVersion;
  ULONG c;         // entries in pdrvfn
  DRVFN* pdrvfn;
};

inline constexpr ULONG INDEX_DrvEnablePDEV = 0;
inline constexpr ULONG INDEX_DrvCompletePDEV = 1;
inline constexpr ULONG INDEX_DrvDisablePDEV = 2;
inline constexpr ULONG INDEX_DrvEnableSurface = 3;
inline constexpr ULONG INDEX_DrvDisableSurface = 4;
inline constexpr ULONG INDEX_DrvAssertMode = 5;
inline constexpr ULONG INDEX_DrvResetPDEV = 7;
inline constexpr ULONG INDEX_DrvDisableDriver = 8;
inline constexpr ULONG INDEX_DrvCreateDeviceBitmap = 10;
inline constexpr ULONG INDEX_DrvDeleteDeviceBitmap = 11;
inline constexpr ULONG INDEX_DrvRealizeBrush = 12;
inline constexpr ULONG INDEX_DrvDitherColor = 13;
inline constexpr ULONG INDEX_DrvStrokePath = 14;
inline constexpr ULONG INDEX_DrvFillPath = 15;
inline constexpr ULONG INDEX_DrvStrokeAndFillPath = 16;
inline constexpr ULONG INDEX_DrvPaint = 17;
inline constexpr ULONG INDEX_DrvBitBlt = 18;
inline constexpr ULONG INDEX_DrvCopyBits = 19;
inline constexpr ULONG INDEX_DrvStretchBlt = 20;
inline constexpr ULONG INDEX_DrvSetPalette = 22;
inline constexpr ULONG INDEX_DrvTextOut = 23;
inline constexpr ULONG INDEX_DrvEscape = 24;
inline constexpr ULONG INDEX_DrvDrawEscape = 25;
inline constexpr ULONG INDEX_DrvLineTo = 31;
inline constexpr ULONG INDEX_DrvSendPage = 32;
inline constexpr ULONG INDEX_DrvStartPage = 33;
inline constexpr ULONG INDEX_DrvEndDoc = 34;
inline constexpr ULONG INDEX_DrvStartDoc = 35;
inline constexpr ULONG INDEX_DrvStartBanding = 57;
inline constexpr ULONG INDEX_DrvNextBand = 58;
inline constexpr ULONG INDEX_DrvQuerySpoolType = 62;
// One past the highest index this engine looks up.
inline constexpr ULONG INDEX_LAST = 64;

// ---------------------------------------------------------------------------
// Capability records filled by DrvEnablePDEV

// GDIINFO: 66 32-bit values, 264 bytes.
struct GDIINFO {
  ULONG ulVersion;
  ULONG ulTechnology;
  ULONG ulHorzSize;  // millimetres
  ULONG ulVertSize;
  ULONG ulHorzRes;   // pixels
  ULONG ulVertRes;
  ULONG cBitsPixel;
  ULONG cPlanes;
  ULONG ulNumColors;
  ULONG flRaster;
  ULONG ulLogPixelsX;
  ULONG ulLogPixelsY;
  ULONG flTextCaps;
  ULONG ulDACRed;
  ULONG ulDACGreen;
  ULONG ulDACBlue;
  ULONG ulAspectX;
  ULONG ulAspectY;
  ULONG ulAspectXY;
  LONG xStyleStep;
  LONG yStyleStep;
  LONG denStyleStep;
  POINTL ptlPhysOffset;
  SIZEL szlPhysSize;
  ULONG ulNumPalReg;
  COLORINFO ciDevice;
  ULONG ulDevicePelsDPI;
  ULONG ulPrimaryOrder;
  ULONG ulHTPatternSize;
  ULONG ulHTOutputFormat;
  ULONG flHTFlags;
  ULONG ulVRefresh;
  ULONG ulBltAlignment;
  ULONG ulPanningHorzRes;
  ULONG ulPanningVertRes;
};
static_assert(sizeof(GDIINFO) == 264);

inline constexpr ULONG GDI_DRIVER_VERSION = 0x4000;
inline constexpr ULONG DT_RASPRINTER = 2;

inline constexpr ULONG PRIMARY_ORDER_ABC = 0;
inline constexpr ULONG PRIMARY_ORDER_ACB = 1;
inline constexpr ULONG PRIMARY_ORDER_BAC = 2;
inline constexpr ULONG PRIMARY_ORDER_BCA = 3;
inline constexpr ULONG PRIMARY_ORDER_CBA = 4;
inline constexpr ULONG PRIMARY_ORDER_CAB = 5;

inline constexpr ULONG HT_FORMAT_1BPP = 0;
inline constexpr ULONG HT_FORMAT_4BPP = 2;
inline constexpr ULONG HT_FORMAT_4BPP_IRGB = 3;
inline constexpr ULONG HT_FORMAT_8BPP = 4;
inline constexpr ULONG HT_FORMAT_16BPP = 5;
inline constexpr ULONG HT_FORMAT_24BPP = 6;
inline constexpr ULONG HT_FORMAT_32BPP = 7;
inline constexpr ULONG HT_FLAG_SQUARE_DEVICE_PEL = 0x00000001;

// Text capabilities (GDIINFO flTextCaps).
inline constexpr ULONG TC_OP_CHARACTER = 0x00000001;
inline constexpr ULONG TC_OP_STROKE = 0x00000002;
inline constexpr ULONG TC_CP_STROKE = 0x00000004;
inline constexpr ULONG TC_CR_90 = 0x00000008;
inline constexpr ULONG TC_CR_ANY = 0x00000010;
inline constexpr ULONG TC_SF_X_YINDEP = 0x00000020;
inline constexpr ULONG TC_SA_DOUBLE = 0x00000040;
inline constexpr ULONG TC_SA_INTEGER = 0x00000080;
inline constexpr ULONG TC_SA_CONTIN = 0x00000100;
inline constexpr ULONG TC_EA_DOUBLE = 0x00000200;
inline constexpr ULONG TC_IA_ABLE = 0x00000400;
inline constexpr ULONG TC_UA_ABLE = 0x00000800;
inline constexpr ULONG TC_SO_ABLE = 0x00001000;
inline constexpr ULONG TC_RA_ABLE = 0x00002000;
inline constexpr ULONG TC_VA_ABLE = 0x00004000;

struct DEVINFO {
  FLONG flGraphicsCaps;  // GCAPS_*
  LOGFONTW lfDefaultFont;
  LOGFONTW lfAnsiVarFont;
  LOGFONTW lfAnsiFixFont;
  ULONG cFonts;
  ULONG iDitherFormat;  // BMF_*
  USHORT cxDither;
  USHORT cyDither;
  HPALETTE hpalDefault;
};

inline constexpr FLONG GCAPS_BEZIERS = 0x00000001;
inline constexpr FLONG GCAPS_GEOMETRICWIDE = 0x00000002;
inline constexpr FLONG GCAPS_ALTERNATEFILL = 0x00000004;
inline constexpr FLONG GCAPS_WINDINGFILL = 0x00000008;
inline constexpr FLONG GCAPS_HALFTONE = 0x00000010;
inline constexpr FLONG GCAPS_COLOR_DITHER = 0x00000020;
inline constexpr FLONG GCAPS_HORIZSTRIKE = 0x00000040;
inline constexpr FLONG GCAPS_VERTSTRIKE = 0x00000080;
inline constexpr FLONG GCAPS_OPAQUERECT = 0x00000100;
inline constexpr FLONG GCAPS_VECTORFONT = 0x00000200;
inline constexpr FLONG GCAPS_MONO_DITHER = 0x00000400;
inline constexpr FLONG GCAPS_DONTJOURNAL = 0x00002000;
inline constexpr FLONG GCAPS_ARBRUSHOPAQUE = 0x00008000;
inline constexpr FLONG GCAPS_HIGHRESTEXT = 0x00040000;
inline constexpr FLONG GCAPS_PALMANAGED = 0x00080000;
inline constexpr FLONG GCAPS_DITHERONREALIZE = 0x00200000;
inline constexpr FLONG GCAPS_FORCEDITHER = 0x00800000;

// ---------------------------------------------------------------------------
// Surfaces

struct SURFOBJ {
  DHSURF dhsurf;       // the driver's own handle for a device surface
  HSURF hsurf;         // the engine's handle
  DHPDEV dhpdev;       // the device it is associated with
  HDEV hdev;
  SIZEL sizlBitmap;    // width and height in pixels
  ULONG cjBits;        // bytes of pixel memory (bitmaps)
  PVOID pvBits;        // lowest address of the pixel memory (bitmaps)
  PVOID pvScan0;       // first byte of row 0 (bitmaps)
  LONG lDelta;         // bytes from one row to the next; negative when bottom-up
  ULONG iUniq;
  ULONG iBitmapFormat;  // BMF_*
  USHORT iType;         // STYPE_*
  USHORT fjBitmap;      // BMF_TOPDOWN, ...
};

// iBitmapFormat
inline constexpr ULONG BMF_1BPP = 1;
inline constexpr ULONG BMF_4BPP = 2;
inline constexpr ULONG BMF_8BPP = 3;
inline constexpr ULONG BMF_16BPP = 4;  // x1r5g5b5, red in the high bits
inline constexpr ULONG BMF_24BPP = 5;  // blue, green, red in memory
inline constexpr ULONG BMF_32BPP = 6;  // blue, green, red, unused in memory
inline constexpr ULONG BMF_4RLE = 7;
inline constexpr ULONG BMF_8RLE = 8;

// fjBitmap and the flags of EngCreateBitmap
inline constexpr FLONG BMF_TOPDOWN = 0x0001;
inline constexpr FLONG BMF_NOZEROINIT = 0x0002;
inline constexpr FLONG BMF_DONTCACHE = 0x0004;
inline constexpr FLONG BMF_USERMEM = 0x0008;
inline constexpr FLONG BMF_KMSPACE = 0x0010;

// iType
inline constexpr USHORT STYPE_BITMAP = 0;
inline constexpr USHORT STYPE_DEVICE = 1;
inline constexpr USHORT STYPE_DEVBITMAP = 3;

// Drawing hooks a driver asks for in EngAssociateSurface.
inline constexpr FLONG HOOK_BITBLT = 0x00000001;
inline constexpr FLONG HOOK_STRETCHBLT = 0x00000002;
inline constexpr FLONG HOOK_PLGBLT = 0x00000004;
inline constexpr FLONG HOOK_TEXTOUT = 0x00000008;
inline constexpr FLONG HOOK_PAINT = 0x00000010;
inline constexpr FLONG HOOK_STROKEPATH = 0x00000020;
inline constexpr FLONG HOOK_FILLPATH = 0x00000040;
inline constexpr FLONG HOOK_STROKEANDFILLPATH = 0x00000080;
inline constexpr FLONG HOOK_LINETO = 0x00000100;
inline constexpr FLONG HOOK_COPYBITS = 0x00000400;
inline constexpr FLONG HOOK_SYNCHRONIZE = 0x00001000;

// ---------------------------------------------------------------------------
// Clipping

struct CLIPOBJ {
  ULONG iUniq;
  RECTL rclBounds;    // bounds of the clip region (right and bottom exclusive)
  BYTE iDComplexity;  // DC_TRIVIAL, DC_RECT, DC_COMPLEX
  BYTE iFComplexity;  // FC_RECT, FC_RECT4, FC_COMPLEX
  BYTE iMode;         // TC_RECTANGLES
  BYTE fjOptions;     // OC_BANK_CLIP
};

inline constexpr BYTE DC_TRIVIAL = 0;  // nothing is clipped (draw the whole call)
inline constexpr BYTE DC_RECT = 1;     // one rectangle: rclBounds
inline constexpr BYTE DC_COMPLEX = 3;  // a set of rectangles, enumerated
inline constexpr BYTE FC_RECT = 1;
inline constexpr BYTE FC_RECT4 = 2;
inline constexpr BYTE FC_COMPLEX = 3;
inline constexpr BYTE TC_RECTANGLES = 0;
inline constexpr BYTE TC_PATHOBJ = 2;
inline constexpr BYTE OC_BANK_CLIP = 1;

// CLIPOBJ_cEnumStart iType
inline constexpr ULONG CT_RECTANGLES = 0;
// CLIPOBJ_cEnumStart iDirection: the order in which rectangles come.
inline constexpr ULONG CD_RIGHTDOWN = 0;  // left to right in a row, rows top to bottom
inline constexpr ULONG CD_LEFTDOWN = 1;   // right to left, top to bottom
inline constexpr ULONG CD_RIGHTUP = 2;    // left to right, bottom to top
inline constexpr ULONG CD_LEFTUP = 3;     // right to left, bottom to top
inline constexpr ULONG CD_ANY = 4;
// CLIPOBJ_cEnumStart result when the count is not known in advance.
inline constexpr ULONG CLIP_COUNT_UNKNOWN = 0xFFFFFFFF;

// A batch of rectangles as CLIPOBJ_bEnum fills it: the count, then the
// rectangles. Callers pass a larger block (ENUMRECTS_BATCH) and its size.
struct ENUMRECTS {
  ULONG c;
  RECTL arcl[1];
};

template <std::size_t N>
struct ENUMRECTS_BATCH {
  ULONG c;
  RECTL arcl[N];
};
static_assert(sizeof(ENUMRECTS_BATCH<50>) == 804);

// ---------------------------------------------------------------------------
// Colour translation and palettes

struct XLATEOBJ {
  ULONG iUniq;
  FLONG flXlate;   // XO_*
  USHORT iSrcType;  // PAL_* of the source
  USHORT iDstType;  // PAL_* of the destination
  ULONG cEntries;   // entries of pulXlate
  ULONG* pulXlate;  // with XO_TABLE: destination colour (or index) per source index
};

inline constexpr FLONG XO_TRIVIAL = 0x00000001;  // colours pass unchanged
inline constexpr FLONG XO_TABLE = 0x00000002;    // source indices translate through pulXlate
inline constexpr FLONG XO_TO_MONO = 0x00000004;  // the destination is a two-entry palette

// XLATEOBJ_cGetPalette iPal
inline constexpr ULONG XO_SRCPALETTE = 1;
inline constexpr ULONG XO_DESTPALETTE = 2;

// Palette modes (EngCreatePalette, XLATEOBJ iSrcType / iDstType).
inline constexpr ULONG PAL_INDEXED = 0x00000001;    // colour values are indices
inline constexpr ULONG PAL_BITFIELDS = 0x00000002;  // masks (16 bits per pixel)
inline constexpr ULONG PAL_RGB = 0x00000004;        // 0x00BBGGRR: red in the low byte
inline constexpr ULONG PAL_BGR = 0x00000008;        // 0x00RRGGBB: blue in the low byte

// ---------------------------------------------------------------------------
// Brushes

struct BRUSHOBJ {
  ULONG iSolidColor;  // the device colour of a solid brush, or 0xFFFFFFFF for a pattern
  PVOID pvRbrush;     // the driver's realisation, once made
  FLONG flColorType;  // BR_*
};

inline constexpr ULONG BRUSHOBJ_PATTERN = 0xFFFFFFFF;  // iSolidColor of a pattern brush

inline constexpr FLONG BR_DEVICE_ICM = 0x01;
inline constexpr FLONG BR_HOST_ICM = 0x02;
inline constexpr FLONG BR_CMYKCOLOR = 0x04;
inline constexpr FLONG BR_ORIGCOLOR = 0x08;

// DrvRealizeBrush iHatch: a standard hatch index (HS_*) when below HS_DDI_MAX;
// RB_DITHERCOLOR marks a brush realised for a dithered solid colour.
inline constexpr ULONG RB_DITHERCOLOR = 0x80000000;

// DrvDitherColor
inline constexpr ULONG DM_DEFAULT = 0x00000001;
inline constexpr ULONG DM_MONOCHROME = 0x00000002;
inline constexpr ULONG DCR_SOLID = 0;     // use the nearest solid colour
inline constexpr ULONG DCR_DRIVER = 1;    // the driver filled the 16 x 16 pattern
inline constexpr ULONG DCR_HALFTONE = 2;  // the engine halftones the colour itself

// ---------------------------------------------------------------------------
// Text

struct GLYPHBITS {
  POINTL ptlOrigin;  // top left of the bitmap relative to the glyph's position
  SIZEL sizlBitmap;
  BYTE aj[1];        // sizlBitmap.cy rows of (cx + 7) / 8 bytes, most significant bit first
};

// Bytes of a GLYPHBITS with its bitmap.
constexpr std::size_t GlyphBitsSize(LONG cx, LONG cy) {
  return offsetof(GLYPHBITS, aj) + static_cast<std::size_t>((cx + 7) / 8) * static_cast<std::size_t>(cy);
}

struct PATHOBJ;

union GLYPHDEF {
  GLYPHBITS* pgb;
  PATHOBJ* ppo;
};

struct GLYPHPOS {
  HGLYPH hg;
  GLYPHDEF* pgdf;
  POINTL ptl;  // the glyph's reference point (on the baseline) on the surface
};

struct STROBJ {
  ULONG cGlyphs;
  FLONG flAccel;     // SO_*
  ULONG ulCharInc;   // fixed advance, or 0
  RECTL rclBkGround;  // bounds of the string's background
  GLYPHPOS* pgp;     // all positions at once, or null: enumerate with STROBJ_bEnum
  LPWSTR pwszOrg;    // the original text, or null
};

inline constexpr FLONG SO_FLAG_DEFAULT_PLACEMENT = 0x00000001;
inline constexpr FLONG SO_HORIZONTAL = 0x00000002;
inline constexpr FLONG SO_VERTICAL = 0x00000004;
inline constexpr FLONG SO_REVERSED = 0x00000008;
inline constexpr FLONG SO_ZERO_BEARINGS = 0x00000010;
inline constexpr FLONG SO_CHAR_INC_EQUAL_BM_BASE = 0x00000020;
inline constexpr FLONG SO_MAXEXT_EQUAL_BM_SIDE = 0x00000040;

struct FONTOBJ {
  ULONG iUniq;
  ULONG iFace;
  ULONG cxMax;        // widest glyph bitmap, pixels
  FLONG flFontType;   // FO_*
  ULONG_PTR iTTUniq;
  ULONG_PTR iFile;
  SIZEL sizLogResPpi;
  ULONG ulStyleSize;
  PVOID pvConsumer;   // the driver's own per-font data
  PVOID pvProducer;
};

inline constexpr FLONG FO_TYPE_RASTER = 0x00000001;
inline constexpr FLONG FO_TYPE_DEVICE = 0x00000002;
inline constexpr FLONG FO_TYPE_TRUETYPE = 0x00000004;
inline constexpr FLONG FO_SIM_BOLD = 0x00002000;
inline constexpr FLONG FO_SIM_ITALIC = 0x00004000;
inline constexpr FLONG FO_EM_HEIGHT = 0x00008000;
inline constexpr FLONG FO_GRAY16 = 0x00010000;
inline constexpr FLONG FO_NOGRAY16 = 0x00020000;
// FONTOBJ_cGetGlyphs iMode
inline constexpr ULONG FO_HGLYPHS = 0;
inline constexpr ULONG FO_GLYPHBITS = 1;
inline constexpr ULONG FO_PATHOBJ = 2;

// ---------------------------------------------------------------------------
// Paths, transforms and line attributes

struct PATHOBJ {
  FLONG fl;       // PO_*
  ULONG cCurves;  // lines and Bezier curves in the path
};

inline constexpr FLONG PO_BEZIERS = 0x00000001;
inline constexpr FLONG PO_ELLIPSE = 0x00000002;

// One run of points of a path, as PATHOBJ_bEnum gives it.
struct PATHDATA {
  FLONG flags;       // PD_*
  ULONG count;       // points in pptfx
  POINTFIX* pptfx;
};

inline constexpr FLONG PD_BEGINSUBPATH = 0x00000001;  // the first point starts a figure
inline constexpr FLONG PD_ENDSUBPATH = 0x00000002;    // the last point ends it
inline constexpr FLONG PD_RESETSTYLE = 0x00000004;
inline constexpr FLONG PD_CLOSEFIGURE = 0x00000008;   // the figure is closed back to its start
inline constexpr FLONG PD_BEZIERS = 0x00000010;       // points come in threes: two controls and an end
inline constexpr FLONG PD_ALL = 0x0000001F;

// Fill modes (DrvFillPath flOptions).
inline constexpr FLONG FP_ALTERNATEMODE = 0x00000001;
inline constexpr FLONG FP_WINDINGMODE = 0x00000002;

struct XFORML {
  FLOATL eM11;
  FLOATL eM12;
  FLOATL eM21;
  FLOATL eM22;
  FLOATL eDx;
  FLOATL eDy;
};

// World to device transform of a geometric line (its width and style lengths
// are in world units). The engine's transform lives behind it.
struct XFORMOBJ {
  ULONG ulReserved;
};

// XFORMOBJ_iGetXform results
inline constexpr ULONG GX_IDENTITY = 0;
inline constexpr ULONG GX_OFFSET = 1;
inline constexpr ULONG GX_SCALE = 2;
inline constexpr ULONG GX_GENERAL = 3;

struct LINEATTRS {
  FLONG fl;          // LA_*
  ULONG iJoin;       // JOIN_*
  ULONG iEndCap;     // ENDCAP_*
  FLOAT_LONG elWidth;  // cosmetic: LONG pixels (1); geometric: FLOATL world units
  FLOATL eMiterLimit;
  ULONG cstyle;      // entries of pstyle
  FLOAT_LONG* pstyle;  // dash and gap lengths, alternating, starting with a dash
  FLOAT_LONG elStyleState;
};

inline constexpr FLONG LA_GEOMETRIC = 0x00000001;
inline constexpr FLONG LA_ALTERNATE = 0x00000002;
inline constexpr FLONG LA_STARTGAP = 0x00000004;
inline constexpr FLONG LA_STYLED = 0x00000008;

inline constexpr ULONG JOIN_ROUND = 0;
inline constexpr ULONG JOIN_BEVEL = 1;
inline constexpr ULONG JOIN_MITER = 2;
inline constexpr ULONG ENDCAP_ROUND = 0;
inline constexpr ULONG ENDCAP_SQUARE = 1;
inline constexpr ULONG ENDCAP_BUTT = 2;

// DrvEndDoc fl
inline constexpr FLONG ED_ABORTDOC = 0x00000001;

// ---------------------------------------------------------------------------
// Escapes a printer driver answers in DrvEscape

inline constexpr ULONG QUERYESCSUPPORT = 8;
inline constexpr ULONG SETCOPYCOUNT = 17;
inline constexpr ULONG PASSTHROUGH = 19;
inline constexpr ULONG QUERYDIBSUPPORT = 3073;

// ---------------------------------------------------------------------------
// Raster-operation helpers (ternary codes: result bit = bit (4P + 2S + D) of the code)

namespace qz::ddi {

// The ternary code of a binary mix code R2_* (the pen is the pattern).
constexpr BYTE Rop3FromRop2(ULONG rop2) {
  constexpr BYTE kTable[16] = {0xFF, 0x00, 0x05, 0x0A, 0x0F, 0x50, 0x55, 0x5A,
                               0x5F, 0xA0, 0xA5, 0xAA, 0xAF, 0xF0, 0xF5, 0xFA};
  return kTable[rop2 & 0xF];
}
// Foreground mix in the low byte, background in the second.
constexpr ROP4 Rop4FromMix(MIX mix) {
  return (static_cast<ROP4>(Rop3FromRop2(mix >> 8)) << 8) | Rop3FromRop2(mix);
}
constexpr BYTE Rop4Foreground(ROP4 rop4) { return static_cast<BYTE>(rop4); }
constexpr BYTE Rop4Background(ROP4 rop4) { return static_cast<BYTE>(rop4 >> 8); }
constexpr bool Rop3UsesSource(BYTE rop3) { return (((rop3 >> 2) ^ rop3) & 0x33) != 0; }
constexpr bool Rop3UsesPattern(BYTE rop3) { return (((rop3 >> 4) ^ rop3) & 0x0F) != 0; }
constexpr bool Rop3UsesDest(BYTE rop3) { return (((rop3 >> 1) ^ rop3) & 0x55) != 0; }
constexpr bool Rop4UsesMask(ROP4 rop4) { return Rop4Foreground(rop4) != Rop4Background(rop4); }
constexpr bool Rop4UsesSource(ROP4 rop4) {
  return Rop3UsesSource(Rop4Foreground(rop4)) || Rop3UsesSource(Rop4Background(rop4));
}
constexpr bool Rop4UsesPattern(ROP4 rop4) {
  return Rop3UsesPattern(Rop4Foreground(rop4)) || Rop3UsesPattern(Rop4Background(rop4));
}
// The result of a ternary code on whole bytes, bit by bit.
constexpr BYTE Rop3Apply(BYTE rop3, BYTE p, BYTE s, BYTE d) {
  BYTE out = 0;
  for (int bit = 0; bit < 8; ++bit) {
    const int index = (((p >> bit) & 1) << 2) | (((s >> bit) & 1) << 1) | ((d >> bit) & 1);
    out = static_cast<BYTE>(out | (((rop3 >> index) & 1) << bit));
  }
  return out;
}

inline constexpr ROP4 ROP4_SRCCOPY = 0xCCCC;
inline constexpr ROP4 ROP4_PATCOPY = 0xF0F0;
inline constexpr ROP4 ROP4_NOP = 0xAAAA;
inline constexpr MIX MIX_COPYPEN = (R2_COPYPEN << 8) | R2_COPYPEN;

}  // namespace qz::ddi

// ---------------------------------------------------------------------------
// Driver entry point types

using PFN_DrvEnableDriver = BOOL (*)(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);
using PFN_DrvEnablePDEV = DHPDEV (*)(const BYTE* pdm, ULONG cjDevmode, LPWSTR pwszLogAddress, ULONG cPat,
                                     HSURF* phsurfPatterns, ULONG cjCaps, GDIINFO* pGdiInfo, ULONG cjDevInfo,
                                     DEVINFO* pdi, HDEV hdev, LPWSTR pwszDeviceName, HANDLE hDriver);
using PFN_DrvCompletePDEV = void (*)(DHPDEV dhpdev, HDEV hdev);
using PFN_DrvResetPDEV = BOOL (*)(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
using PFN_DrvDisablePDEV = void (*)(DHPDEV dhpdev);
using PFN_DrvEnableSurface = HSURF (*)(DHPDEV dhpdev);
using PFN_DrvDisableSurface = void (*)(DHPDEV dhpdev);
using PFN_DrvStartDoc = BOOL (*)(SURFOBJ* pso, LPWSTR pwszDocName, DWORD dwJobId);
using PFN_DrvEndDoc = BOOL (*)(SURFOBJ* pso, FLONG fl);
using PFN_DrvStartPage = BOOL (*)(SURFOBJ* pso);
using PFN_DrvSendPage = BOOL (*)(SURFOBJ* pso);
using PFN_DrvStartBanding = BOOL (*)(SURFOBJ* pso, POINTL* pptl);
using PFN_DrvNextBand = BOOL (*)(SURFOBJ* pso, POINTL* pptl);
using PFN_DrvEscape = ULONG (*)(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);
using PFN_DrvRealizeBrush = BOOL (*)(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask,
                                     XLATEOBJ* pxlo, ULONG iHatch);
using PFN_DrvDitherColor = ULONG (*)(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG* pul);
using PFN_DrvBitBlt = BOOL (*)(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                               RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo,
                               POINTL* pptlBrush, ROP4 rop4);
using PFN_DrvCopyBits = BOOL (*)(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                                 POINTL* pptlSrc);
using PFN_DrvStretchBlt = BOOL (*)(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                                   XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                                   RECTL* prclSrc, POINTL* pptlMask, ULONG iMode);
using PFN_DrvPaint = BOOL (*)(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix);
using PFN_DrvTextOut = BOOL (*)(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                                RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                                MIX mix);
using PFN_DrvStrokePath = BOOL (*)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                                   POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
using PFN_DrvFillPath = BOOL (*)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                                 MIX mix, FLONG flOptions);
using PFN_DrvStrokeAndFillPath = BOOL (*)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                                          BRUSHOBJ* pboStroke, LINEATTRS* plineattrs, BRUSHOBJ* pboFill,
                                          POINTL* pptlBrushOrg, MIX mixFill, FLONG flOptions);
using PFN_DrvLineTo = BOOL (*)(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
                               RECTL* prclBounds, MIX mix);

// ---------------------------------------------------------------------------
// Engine services (exported by the engine library). The module, memory, code
// page and printer-data services are declared in qz/engine_base.h.

extern "C" {

// Surfaces. EngCreateBitmap: lWidth is the row stride in bytes (rounded up to
// whole 32-bit words when 0 or too small); pvBits null makes the engine
// allocate the pixels (zeroed unless BMF_NOZEROINIT); otherwise the caller
// keeps ownership of pvBits, which must hold |lWidth| * height bytes. Without
// BMF_TOPDOWN the rows are stored bottom-up (pvScan0 is the last row in memory
// and lDelta is negative).
HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits);
HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat);
BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks);
BOOL EngMarkBandingSurface(HSURF hsurf);
SURFOBJ* EngLockSurface(HSURF hsurf);
void EngUnlockSurface(SURFOBJ* pso);
BOOL EngDeleteSurface(HSURF hsurf);
// Fills rectangle prcl (the whole surface when null) with the pixel value iColor.
BOOL EngEraseSurface(SURFOBJ* pso, RECTL* prcl, ULONG iColor);

// Palettes.
HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed, FLONG flGreen, FLONG flBlue);
BOOL EngDeletePalette(HPALETTE hpal);

// Clip objects. A new clip is DC_TRIVIAL with empty bounds; the caller sets
// iDComplexity (DC_TRIVIAL or DC_RECT) and rclBounds.
CLIPOBJ* EngCreateClip();
void EngDeleteClip(CLIPOBJ* pco);
// Starts an enumeration of the clip's rectangles in the order iDirection
// (CD_*), at most cLimit rectangles (0: all). Returns the number of rectangles
// the enumeration will give, or CLIP_COUNT_UNKNOWN. bAll is accepted and
// ignored: rectangles are always those of the clip region.
ULONG CLIPOBJ_cEnumStart(CLIPOBJ* pco, BOOL bAll, ULONG iType, ULONG iDirection, ULONG cLimit);
// Fills the ENUMRECTS block of cj bytes at pul with the next rectangles (as
// many as fit). Returns TRUE while more rectangles follow.
BOOL CLIPOBJ_bEnum(CLIPOBJ* pco, ULONG cj, ULONG* pul);

// Colour translation.
ULONG XLATEOBJ_iXlate(XLATEOBJ* pxlo, ULONG iColor);
ULONG XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal);

// Brushes. pvAllocRbrush gives a block owned by the brush (freed with it) and
// stores it as pvRbrush; pvGetRbrush returns pvRbrush, first asking the
// driver to realise the brush (DrvRealizeBrush) when it has not yet.
PVOID BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj);
PVOID BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo);
ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo);

// Strings and fonts.
void STROBJ_vEnumStart(STROBJ* pstro);
// Gives the next batch of glyph positions with their GLYPHBITS; TRUE while
// more batches follow.
BOOL STROBJ_bEnum(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgpos);
ULONG FONTOBJ_cGetGlyphs(FONTOBJ* pfo, ULONG iMode, ULONG cGlyph, HGLYPH* phg, PVOID* ppvGlyph);

// Paths and transforms.
void PATHOBJ_vEnumStart(PATHOBJ* ppo);
BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd);
void PATHOBJ_vGetBounds(PATHOBJ* ppo, RECTFX* prectfx);
ULONG XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform);

// The engine's own drawing, on bitmaps of 1, 8 (grey levels) and 24 bits per
// pixel, with sources of 1, 4, 8, 16, 24 and 32 bits. Brush colours
// (iSolidColor) and translated source colours are pixel values of the target
// (an index on one-bit targets), except that colours of a direct device
// palette become grey levels on eight-bit targets. Surfaces without pixel
// memory (device surfaces) and run-length encoded bitmaps are not drawn: the
// services fail for them. Everything is cut to the clip and the surface.
BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
BOOL EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                 POINTL* pptlSrc);
BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                   ULONG iMode);
BOOL EngPaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix);
BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);
BOOL EngLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* prclBounds,
               MIX mix);
BOOL EngStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix);
BOOL EngFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions);
BOOL EngStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                          FLONG flOptions);

// Job services. EngCheckAbort reports TRUE once the job printing on the
// surface's device was cancelled. EngWritePrinter hands one write, unchanged
// and with its boundary, to the job the printer handle belongs to (see
// qz/engine_host.h for how a job receives it); pcWritten receives the bytes taken.
BOOL EngCheckAbort(SURFOBJ* pso);
BOOL EngWritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, DWORD* pcWritten);

}  // extern "C"
