// The rendering engine's internal records and functions: the context, the
// surface descriptions every drawing call builds on its stack, the raster
// operation kernels, converters, pixel loops, stretch, brush, fill and text
// code. Everything here is internal to the engine module (and its tests).
#pragma once

#include <cstddef>
#include <cstdint>

#include "qz/render/render.h"
#include "qz/winddi.h"

// ---------------------------------------------------------------------------
// The per-device context.

struct RenderContext {
  USHORT version;          // 0x0100
  BYTE kind;               // low byte of the kind given at initialisation
  ULONG status;            // last status (see the kStatus* values)
  PVOID owner;             // the caller's device record
  HDEV device;             // the graphics engine's device handle
  LONG bandOffset;         // page row of the band's first row
  ULONG stretchBrushRate;  // percent by which 8 x 8 monochrome patterns are enlarged
  ULONG colorKind;         // OX_COLOR_BAND or OX_GRAY_BAND
  ULONG paletteMode;       // PAL_BGR, PAL_RGB or PAL_INDEXED
  HBITMAP bandBitmap;      // made by OxCreateSuface
  SURFOBJ* bandSurface;    // locked while a page is associated, else null
  XLATEOBJ builtinXlate;   // handed to the drawing code when the caller gave none
  BYTE redToGray[256];
  BYTE greenToGray[256];
  BYTE blueToGray[256];
  // Recorded with the band format.
  ULONG planes;
  ULONG bitsPerPixel;
  // The row loops may take their specialised forms (identical results); the
  // tests switch this off to compare against the one-call-per-pixel forms.
  bool fastPaths;
};

namespace qz::orvex {

inline constexpr USHORT kContextVersion = 0x0100;
inline constexpr ULONG kStatusOk = 0;
inline constexpr ULONG kStatusNoCapsRecord = 0x10000;
inline constexpr ULONG kStatusStretchSetup = 0x40000;
inline constexpr ULONG kStatusFillBounds = 0x40008;
// Pool tag: the bytes "Oxem" in memory.
inline constexpr ULONG kPoolTag = 'O' | ('x' << 8) | ('e' << 16) | (static_cast<ULONG>('m') << 24);
// Hooks the band is associated with: bit-block transfer, stretch, text, paint, copy.
inline constexpr FLONG kBandHooks = 0x41B;

// The process-wide references to the grey tables. They point at one shared
// read-only copy that lives as long as the module, so they stay valid however
// contexts come and go; every context also carries identical tables.
extern const BYTE* const bRedToGray;
extern const BYTE* const bGreenToGray;
extern const BYTE* const bBlueToGray;

// Grey level of a colour value whose low byte is red (0x00BBGGRR).
inline BYTE GrayOfRgb(ULONG c) {
  return static_cast<BYTE>(bRedToGray[c & 0xFF] + bGreenToGray[(c >> 8) & 0xFF] + bBlueToGray[(c >> 16) & 0xFF]);
}
// Grey level of a colour value whose low byte is blue (0x00RRGGBB).
inline BYTE GrayOfBgr(ULONG c) {
  return static_cast<BYTE>(bRedToGray[(c >> 16) & 0xFF] + bGreenToGray[(c >> 8) & 0xFF] + bBlueToGray[c & 0xFF]);
}

// Platform services.
PVOID AllocMemory(ULONG size, ULONG flags);
void FreeMemory(PVOID block);
HBITMAP OxCreateBitmap(RenderContext* ctx, LONG width, LONG height, LONG stride, ULONG format);
SURFOBJ* OxLockBitmap(RenderContext* ctx, HDEV hdev, HBITMAP bitmap, FLONG hooks);
void OxUnLockBitmap(RenderContext* ctx, SURFOBJ* pso);
void OxDeleteSurface(RenderContext* ctx, HBITMAP bitmap);
void Oxmemcpy(void* dst, const void* src, std::size_t length);
void Oxmemset(void* dst, ULONG value, std::size_t length);

// ---------------------------------------------------------------------------
// Surface descriptions.

inline constexpr USHORT kKindSolid = 0;
inline constexpr USHORT kKindIndexed = 1;
inline constexpr USHORT kKindDirect = 2;
inline constexpr USHORT kLayoutBottomUp = 0x20;
inline constexpr BYTE kDeviceCodeNone = 255;

struct FormatInfo {
  BYTE solidBitsPerPixel;  // kind 0 only: 8 or 24
  BYTE solidChannels;      // kind 0 only: 1 or 3
  BYTE solidDeviceCode;    // kind 0 only
  BYTE planes;
  BYTE bitsPerPixel;
  BYTE channels;
  ULONG channelStep;       // bytes between a pixel's channels as the kernels address them
  BYTE deviceCode;         // 255 for surfaces other than the band
  XLATEOBJ* translation;   // to the destination (null for the destination itself)
};

struct SurfaceStruct {
  USHORT surfaceType;
  USHORT kind;
  USHORT layout;
  FormatInfo* format;
  BYTE* bits;              // row 0
  LONG width;
  LONG height;
  LONG stride;             // absolute row distance
  RECTL rect;              // the part of the surface the call concerns
  BYTE clipComplexity;
  CLIPOBJ* clip;
};

// One plane of a realised brush: its description followed by its format.
struct BrushHeader {
  SurfaceStruct surface;
  FormatInfo format;
};

// Bits per pixel of a description (solid fields for kind 0).
inline int BitsPerPixel(const SurfaceStruct& s) {
  return s.kind == kKindSolid ? s.format->solidBitsPerPixel : s.format->bitsPerPixel;
}
inline int Channels(const SurfaceStruct& s) {
  return s.kind == kKindSolid ? s.format->solidChannels : s.format->channels;
}
// Row step: the stride, negative for bottom-up surfaces.
inline LONG RowStep(const SurfaceStruct& s) { return (s.layout & kLayoutBottomUp) ? -s.stride : s.stride; }

SURFOBJ* QuerySurfobj(RenderContext* ctx, SURFOBJ* pso);
bool ConfirmBitmapFormat(const SURFOBJ* target, const SURFOBJ* source, const SURFOBJ* mask);
XLATEOBJ* QueryXlateobj(RenderContext* ctx, XLATEOBJ* pxlo, const SURFOBJ* source);
void FillSurfaceStruct(RenderContext* ctx, SurfaceStruct* ss, FormatInfo* fi, SURFOBJ* pso, XLATEOBJ* pxlo,
                       CLIPOBJ* pco, const RECTL* rect);
// Makes a record a 1 x 1 solid colour whose bytes are `pixel`.
void FillSolidInfo(RenderContext* ctx, SurfaceStruct* record, FormatInfo* fi, BYTE* pixel, int channels);
// True for the destinations the engine draws on itself: 24-bit bitmaps and
// the grey band.
bool IsDrawableTarget(RenderContext* ctx, const SURFOBJ* pso);
// True for sources whose pixels are palette indices (1, 4 and 8 bits, the grey
// band excepted).
bool IsPaletteSource(RenderContext* ctx, const SURFOBJ* pso);

// A colour translation made safe to index: palette tables shorter than the
// source's index range are read through a copy padded with black.
struct SafeTranslation {
  XLATEOBJ xlate;
  ULONG table[256];
};
XLATEOBJ* MakeSafeTranslation(XLATEOBJ* pxlo, int sourceBitsPerPixel, SafeTranslation* store);

// ---------------------------------------------------------------------------
// Raster operations.

using Rop3Kernel = void (*)(BYTE* d, LONG ds, const BYTE* s, LONG ss, const BYTE* p, LONG ps);
using PostStep = void (*)(BYTE* d, LONG ds);
using Rop2Kernel = void (*)(BYTE* d, LONG ds, const BYTE* pen, LONG ps);

inline constexpr BYTE kRopUsesSource = 0x01;
inline constexpr BYTE kRopUsesPattern = 0x02;
inline constexpr BYTE kRopInvert = 0x04;

struct Rop3Entry {
  BYTE code;
  BYTE flags;  // two equal nibbles: kRopUsesSource, kRopUsesPattern, kRopInvert
  Rop3Kernel colour;
  Rop3Kernel grey;
};
extern const Rop3Entry Rop3Table[128];

void NopColor24BPP(BYTE* d, LONG ds);
void InvertColor24BPP(BYTE* d, LONG ds);
void InvertGray8BPP(BYTE* d, LONG ds);

struct BltInfo;
void QueryRop3Function(ULONG rop4, ULONG colour, BltInfo* bi);
// Kernel and post-step for one ROP3 code on one layout.
void SelectRop3(BYTE code, ULONG colour, Rop3Kernel* kernel, PostStep* post);
inline constexpr BYTE kRop4Source = 1;
inline constexpr BYTE kRop4Pattern = 2;
inline constexpr BYTE kRop4Mask = 4;
BYTE QueryROP4(ULONG rop4);
ULONG MixToRop4(MIX mix);
Rop2Kernel QueryRop2Function(BYTE rop3, ULONG colour);
void GetCopyPenFunc(Rop2Kernel* out, int bitsPerPixel);

// The pen kernels by name (colour forms work on three channels at base,
// base + step, base + 2 * step; grey forms on one byte).
extern const Rop2Kernel Rop2Black_Color24BPP, Rop2Black_Gray8BPP;
extern const Rop2Kernel Rop2NotMergePen_Color24BPP, Rop2NotMergePen_Gray8BPP;
extern const Rop2Kernel Rop2MaskNotPen_Color24BPP, Rop2MaskNotPen_Gray8BPP;
extern const Rop2Kernel Rop2NotCopyPen_Color24BPP, Rop2NotCopyPen_Gray8BPP;
extern const Rop2Kernel Rop2MaskPenNot_Color24BPP, Rop2MaskPenNot_Gray8BPP;
extern const Rop2Kernel Rop2Not_Color24BPP, Rop2Not_Gray8BPP;
extern const Rop2Kernel Rop2XorPen_Color24BPP, Rop2XorPen_Gray8BPP;
extern const Rop2Kernel Rop2NotMaskPen_Color24BPP, Rop2NotMaskPen_Gray8BPP;
extern const Rop2Kernel Rop2MaskPen_Color24BPP, Rop2MaskPen_Gray8BPP;
extern const Rop2Kernel Rop2NotXorPen_Color24BPP, Rop2NotXorPen_Gray8BPP;
extern const Rop2Kernel Rop2Nop_Gray8BPP;
extern const Rop2Kernel Rop2MergeNotPen_Color24BPP, Rop2MergeNotPen_Gray8BPP;
extern const Rop2Kernel Rop2CopyPen_Color24BPP, CopyGray8BPP;
extern const Rop2Kernel Rop2MergePenNot_Color24BPP, Rop2MergePenNot_Gray8BPP;
extern const Rop2Kernel Rop2MergePen_Color24BPP, OrGray8BPP;
extern const Rop2Kernel Rop2White_Color24BPP, Rop2White_Gray8BPP;
void HalftoneColor24BPP(BYTE* d, LONG ds, const BYTE* pen, LONG ps);
void HalftoneGray8BPP(BYTE* d, LONG ds, const BYTE* pen, LONG ps);

// ---------------------------------------------------------------------------
// Converters: one source pixel into the destination's format.

using Converter = void (*)(BYTE* out, const BYTE* src, XLATEOBJ* xlo, LONG column);

// A converter in a form that runs a whole span without a call per pixel. Only
// converters of unpacked sources have one; the results equal the converter's.
struct FastConvert;
using ConvertSpanFn = void (*)(const FastConvert& fc, BYTE* dst, std::ptrdiff_t dstStep, const BYTE* src,
                               std::ptrdiff_t srcStep, LONG count);
struct FastConvert {
  enum Kind : BYTE {
    kNone,
    kCopy3,      // 24 -> 24 straight
    kSwap3,      // 24 -> 24 swapped
    kCopy4to3,   // 32 -> 24 straight
    kSwap4to3,   // 32 -> 24 swapped
    kGrey3,      // 24/32 -> grey (straight), step in srcStep
    kGreySwap3,  // 24/32 -> grey (swapped)
    kCopy1,      // grey band -> grey
    kLut8to3,    // 8-bit source through a 256-entry table of 24-bit pixels
    kLut8to1,    // 8-bit source through a 256-entry table of grey levels
  };
  Kind kind;
  BYTE srcStep;       // bytes per source pixel
  BYTE dstBytes;      // 1 or 3
  BYTE lut[256 * 3];  // for the table kinds
  ConvertSpanFn run;  // the span loop of the kind (null for kNone)
};

// The span form of a converter: its kind and the loop that runs it.
struct SpanConverter {
  FastConvert::Kind kind;
  ConvertSpanFn run;  // null: no span form
};

// A converter slot: the converter of one pixel, and its span form.
struct ConvertEntry {
  Converter convert;
  SpanConverter span;
};

// [swap][source format][destination format], formats 0..5 for 1, 4, 8, 16, 24, 32 bpp.
extern const ConvertEntry pfnConvertTable[2][6][6];
void ConvertGray8BPPtoGray8BPP(BYTE* out, const BYTE* src, XLATEOBJ* xlo, LONG column);
void ConvertIndexed1BPPtoGray8BPP(BYTE* out, const BYTE* src, XLATEOBJ* xlo, LONG column);
void ConvertIndexed4BPPtoGray8BPP(BYTE* out, const BYTE* src, XLATEOBJ* xlo, LONG column);
Converter QueryConvertFunction(const SurfaceStruct& dst, const SurfaceStruct& src, int always);
// The slot QueryConvertFunction's converter comes from (a table slot or one
// of the three converters outside it), or null.
const ConvertEntry* QueryConvertEntry(const SurfaceStruct& dst, const SurfaceStruct& src);
// Format number 0..5 of a bit depth, or -1.
int FormatIndex(int bitsPerPixel);

// Sets `out` for a slot's span form (kind kNone when it has none).
void PrepareFastConvert(const ConvertEntry* entry, int sourceBitsPerPixel, XLATEOBJ* xlo, FastConvert* out);
// The same for a converter, found in its source format's slots.
void PrepareFastConvert(Converter convert, int sourceBitsPerPixel, XLATEOBJ* xlo, FastConvert* out);
// Converts `count` pixels from src (stepping srcDir pixels) into dst (stepping
// dstDir pixels), in that order.
void ConvertSpan(const FastConvert& fc, BYTE* dst, LONG dstDir, const BYTE* src, LONG srcDir, LONG count);
// One pixel of the span form (inline: the stretch loops call it per pixel).
inline void ConvertOne(const FastConvert& fc, BYTE* dst, const BYTE* src) {
  switch (fc.kind) {
    case FastConvert::kCopy3:
    case FastConvert::kCopy4to3:
      dst[0] = src[0], dst[1] = src[1], dst[2] = src[2];
      break;
    case FastConvert::kSwap3:
    case FastConvert::kSwap4to3: {
      const BYTE b0 = src[0], b1 = src[1], b2 = src[2];
      dst[0] = b2, dst[1] = b1, dst[2] = b0;
      break;
    }
    case FastConvert::kGrey3:
      dst[0] = static_cast<BYTE>(bRedToGray[src[0]] + bGreenToGray[src[1]] + bBlueToGray[src[2]]);
      break;
    case FastConvert::kGreySwap3:
      dst[0] = static_cast<BYTE>(bRedToGray[src[2]] + bGreenToGray[src[1]] + bBlueToGray[src[0]]);
      break;
    case FastConvert::kCopy1: dst[0] = src[0]; break;
    case FastConvert::kLut8to3: {
      const BYTE* e = fc.lut + 3 * src[0];
      dst[0] = e[0], dst[1] = e[1], dst[2] = e[2];
      break;
    }
    case FastConvert::kLut8to1: dst[0] = fc.lut[src[0]]; break;
    case FastConvert::kNone: break;
  }
}

// ---------------------------------------------------------------------------
// Clip walk.

using ClipBatch = ENUMRECTS_BATCH<50>;
inline constexpr ULONG kClipBatchLimit = 50;
int BeginCliping(CLIPOBJ* pco, int mode, int direction);
int EnumClipingRegion(CLIPOBJ* pco, int mode, ClipBatch* batch);

// ---------------------------------------------------------------------------
// Bit-block transfers.

struct DibInfo {
  ULONG colour;
  ULONG packed;
  LONG width;
  LONG height;
  BYTE* bits;
  BYTE* current;
  RECTL rect;
  RECTL work;        // for patterns and masks: left = start column, top = start row
  LONG pixelStep;
  LONG rowStep;
  LONG xDir;
  LONG yDir;
  LONG channelStep;
  // Kept for the span forms.
  int bitsPerPixel;
};

struct BltInfo {
  BYTE direction;
  ULONG maskFromBrush;
  LONG width;
  LONG height;
  Converter converter;
  Rop3Kernel fgKernel;
  Rop3Kernel bgKernel;
  PostStep fgPost;
  PostStep bgPost;
  XLATEOBJ* translation;
  // The context's choice of span forms, and the converter's span form.
  bool fast;
  const FastConvert* fastConvert;
};

using BitBltLoop = void (*)(BltInfo* bi, DibInfo* d, DibInfo* s, DibInfo* p, DibInfo* m);
extern const BitBltLoop pfnBitBltTable[18];
void OxSpecialBlt(BltInfo* bi, DibInfo* d, DibInfo* s, DibInfo* p, DibInfo* m);

BOOL OxBitBlt(RenderContext* ctx, SurfaceStruct* dst, SurfaceStruct* src, SurfaceStruct* pat, SurfaceStruct* mask,
              ULONG rop4, int direction);
BitBltLoop QueryBitBltFunction(const DibInfo* d, const DibInfo* s, const DibInfo* p, const DibInfo* m, ULONG rop4);
void InitDibInfo(const SurfaceStruct* ss, DibInfo* di, int direction);
int CorrectFillRectangle(BltInfo* bi, DibInfo* d, DibInfo* s, DibInfo* p, DibInfo* m, const RECTL& clip);
int CheckRectangle(const DibInfo* di, RECTL* rect);
int SelectDirection(const SurfaceStruct* dst, const SurfaceStruct* src);
inline constexpr int kDirectionNone = 255;

// ---------------------------------------------------------------------------
// Stretching.

struct StretchOperand {
  LONG left, top, right, bottom;
  LONG width, height;
  LONG stride;
  BYTE pixelStep;
  ULONG packed;
  SHORT rowSign;
  BYTE* row;
  BYTE* pixel;
  ULONG channelStep;
  // Kept for bounds: the surface's bits and size.
  BYTE* bits;
  LONG surfaceWidth;
  LONG surfaceHeight;
};

// Run arithmetic of one axis. The engine keeps these values in 32 bits (and
// forms products in 64), so extents and strides have no 16-bit limits.
struct StretchAxis {
  ULONG small;
  ULONG quotient;
  ULONG remainder;
  ULONG accumulator;
  LONG firstCorrection;
  ULONG type;
  Converter converter;
  Rop2Kernel merge;
  Rop2Kernel write;
  XLATEOBJ* translation;
  // Extent of the destination and of the source on this axis.
  LONG dstExtent;
  LONG srcExtent;
  LONG dstStep;  // channel step of the destination (0 grey)
  const FastConvert* fastConvert;  // null: one call per pixel
};

inline constexpr ULONG kAxisEnlarge = 5;
inline constexpr ULONG kAxisEqual = 6;

BOOL OxStretchBlt(RenderContext* ctx, SurfaceStruct* dst, SurfaceStruct* src, SurfaceStruct* mask, ULONG mode,
                  int direction);
SHORT InitBitOperation(const SurfaceStruct* ss, StretchOperand* op);
int InitStretchMode(StretchAxis* x, StretchAxis* y, const StretchOperand* d, const StretchOperand* s,
                    const SurfaceStruct* dst, const SurfaceStruct* src, ULONG mode, int direction);
int ConfirmStretchPosition(const SurfaceStruct* dst, const SurfaceStruct* src, const SurfaceStruct* mask,
                           const StretchOperand* d, const StretchOperand* s, const StretchOperand* m,
                           const StretchAxis* x, const StretchAxis* y);
LONG StretchPosition(const StretchAxis* axis, LONG offset);
// Sets the axis up to start `offset` pixels into the destination extent so
// that the runs continue exactly as they run from the extent's start; returns
// the source offset of that pixel.
LONG SetInitValueAndSum(StretchAxis* axis, LONG offset);
// The end of the current run from `pos` (bounded by `limit`); advances the
// accumulator.
LONG RunEnd(StretchAxis* axis, LONG pos, LONG limit);
int SelectDirectionForStretch(const SurfaceStruct* dst, const SurfaceStruct* src);

using StretchPixelFn = void (*)(const RECTL& clip, StretchOperand* d, StretchOperand* s, StretchOperand* m,
                                StretchAxis* x);
using StretchRowFn = void (*)(const RECTL& clip, StretchOperand* d, StretchOperand* s, StretchOperand* m,
                              StretchAxis* x, StretchAxis* y);
extern const StretchPixelFn pfnNoMaskStretchX[8];
// The function for the axis type: from the row tables when y = 1 (member
// `row`), the pixel tables when y = 0 (member `pixel`), the masked tables when
// masked = 1.
struct StretchFunction {
  StretchPixelFn pixel;
  StretchRowFn row;
};
StretchFunction QueryStretchFunction(const StretchAxis* axis, int y, int masked, int packed);
extern const StretchRowFn pfnNoMaskStretchY[8];
extern const StretchPixelFn pfnMaskStretchX[8];
extern const StretchRowFn pfnMaskStretchY[8];
void ImitateRaster(const RECTL& clip, StretchOperand* d, const StretchAxis* axis, LONG count, LONG row);

// ---------------------------------------------------------------------------
// Brushes and fills.

inline constexpr int kPlaneColour = 5;
inline constexpr int kPlaneGrey = 3;
inline constexpr int kPlaneMask = 1;

// Row sizes of the three planes for a pattern w pixels wide.
inline LONG ColourPlaneStride(LONG w) { return (3 * w + 3) / 4 * 4; }
inline LONG GreyPlaneStride(LONG w) { return (w + 3) / 4 * 4; }
inline LONG MaskPlaneStride(LONG w) { return ((w + 7) / 8 + 3) / 4 * 4; }
// Bytes of a realised brush block for a w x h pattern.
std::size_t BrushBlockSize(LONG w, LONG h);

BOOL OxRealizeBrush(RenderContext* ctx, void* block, SurfaceStruct* pattern, SurfaceStruct* mask, ULONG hatch);
void* AllocBrushMemory(BRUSHOBJ* pbo, const SurfaceStruct* pattern, ULONG hatch);
void SetBrushPointer(void* block, const SurfaceStruct* pattern, BrushHeader** colour, BrushHeader** grey,
                     BrushHeader** mask);
void FillBrushSurfaceStruct(RenderContext* ctx, const SurfaceStruct* source, BrushHeader* header, int plane);
void QueryMoveInfo(const SurfaceStruct* ss, LONG* bytesPerPixel, LONG* byteEndMask, LONG* rowSign);

// A solid colour record with its pixel buffer.
struct SolidBrush {
  SurfaceStruct surface;
  FormatInfo format;
  BYTE pixel[4];
};
SurfaceStruct* SelectBrush(RenderContext* ctx, BRUSHOBJ* pbo, const SurfaceStruct* dst, void* record, BYTE* pixel);
SurfaceStruct* QueryMaskBitmap(SurfaceStruct* plane);
// The pattern operand of a drawing entry: a solid record, or the realised
// brush's plane for the destination with its origin set for the band; null
// when a realised brush is needed and cannot be had (*failed set).
SurfaceStruct* SelectBrushForEntry(RenderContext* ctx, BRUSHOBJ* pbo, const SurfaceStruct* dst,
                                   const POINTL* origin, SolidBrush* solid, bool* failed);

struct SimpleFill {
  ULONG colour;
  ULONG rop4;
  BYTE* dstBits;
  LONG dstStep;
  LONG pixelBytes;
  LONG dstRowStep;
  const BYTE* patBits;
  LONG patStep;
  LONG patStartColumn;
  LONG patStartRow;
  LONG patWidth;
  LONG patHeight;
  LONG patStride;
  const BYTE* maskBits;
  LONG maskStride;
  Rop2Kernel fgKernel;
  Rop2Kernel bgKernel;
  bool fast;
};
using SimpleFiller = void (*)(SimpleFill* sf, const RECTL& rect);
extern const SimpleFiller fpSimpleFillTable[4];

BOOL OxPaint(RenderContext* ctx, SurfaceStruct* dst, SurfaceStruct* brush, void* region, ULONG rop4, int kind);
BOOL SimpleRegionFill(RenderContext* ctx, SurfaceStruct* dst, SurfaceStruct* brush, ULONG rop4);
void InitSimpleFill(RenderContext* ctx, SimpleFill* sf, SurfaceStruct* dst, SurfaceStruct* brush, ULONG rop4);
SimpleFiller QuerySimpleFillFunction(const SimpleFill* sf);
int CorrectFillRegion(const SurfaceStruct* dst, const RECTL& clip, RECTL* fill);
void CorrectBrushPoint(const SurfaceStruct* brush, const RECTL& fill, SimpleFill* sf);
int RebuildClipingRegion(const SurfaceStruct* dst, ClipBatch* batch);

// ---------------------------------------------------------------------------
// Text.

struct TextInfo {
  USHORT glyphCount;
  STROBJ* string;
  FONTOBJ* font;
  RECTL* opaque;
  RECTL* extra;
};

BOOL OxTextOut(RenderContext* ctx, SurfaceStruct* dst, SurfaceStruct* fore, SurfaceStruct* opaque, TextInfo* ti,
               ULONG rop4);
int QueryRenderArea(const SurfaceStruct* dst, const TextInfo* ti, const RECTL& clip, RECTL* area);
void CorrectMinRect(RECTL* rect, const RECTL& limit);
void CorrectZeroRect(RECTL* rect);
void BeginGlyphRender(STROBJ* pstro);
int QueryGlyphPosition(STROBJ* pstro, USHORT count, GLYPHPOS** first, ULONG* n);
void QueryGlyphArea(RECTL* rect, const GLYPHPOS* gp);
int QueryBoundBox(RECTL* out, const RECTL& area, const RECTL& glyph);

// ---------------------------------------------------------------------------
// Hand-backs to the graphics engine.

BOOL ServiceBitBlt(SURFOBJ* trg, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
                   POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4);
BOOL ServiceCopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc);
BOOL ServiceStretchBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                       COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest, RECTL* prclSrc, POINTL* pptlMask,
                       ULONG mode);
BOOL ServicePaint(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix);
BOOL ServiceTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra, RECTL* prclOpaque,
                    BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg, MIX mix);
BOOL ServiceLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
                   RECTL* prclBounds, MIX mix);
BOOL ServiceStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                       POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
BOOL ServiceFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                     FLONG flOptions);
BOOL ServiceStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                              LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill,
                              FLONG flOptions);

// ---------------------------------------------------------------------------
// Small helpers.

inline LONG ClampToLong(std::int64_t v) {
  if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (v < -0x7FFFFFFF - 1) return -0x7FFFFFFF - 1;
  return static_cast<LONG>(v);
}
// v mod m brought into 0 .. m - 1 (m > 0).
inline LONG WrapIndex(std::int64_t v, LONG m) {
  std::int64_t r = v % m;
  if (r < 0) r += m;
  return static_cast<LONG>(r);
}
inline bool RectEmpty(const RECTL& r) { return r.left >= r.right || r.top >= r.bottom; }
inline RECTL IntersectRect(const RECTL& a, const RECTL& b) {
  return {a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top, a.right < b.right ? a.right : b.right,
          a.bottom < b.bottom ? a.bottom : b.bottom};
}

}  // namespace qz::orvex
