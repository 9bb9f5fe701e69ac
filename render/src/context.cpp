// The engine's context: grey tables, the band bitmap, page association and
// the small exports that manage them.
#include <array>
#include <cstring>
#include <new>

#include "orvex.h"

namespace qz::orvex {
namespace {

// red[i] = 30i/100, green[i] = 59i/100 (254 and 255 raised by one so that white
// stays 255), blue[i] = 11i/100: no sum exceeds 255.
constexpr std::array<BYTE, 256> MakeTable(int weight, bool raiseTop) {
  std::array<BYTE, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<BYTE>(weight * i / 100);
  if (raiseTop) {
    t[254] = static_cast<BYTE>(t[254] + 1);
    t[255] = static_cast<BYTE>(t[255] + 1);
  }
  return t;
}

constexpr std::array<BYTE, 256> kRedToGray = MakeTable(30, false);
constexpr std::array<BYTE, 256> kGreenToGray = MakeTable(59, true);
constexpr std::array<BYTE, 256> kBlueToGray = MakeTable(11, false);
static_assert(kRedToGray[255] + kGreenToGray[255] + kBlueToGray[255] == 255);

bool AcceptedKind(ULONG kind) {
  const ULONG low = kind & 0xFF;
  for (ULONG k : OX_CONTEXT_KINDS)
    if (k == low) return true;
  return false;
}

void ClearBand(RenderContext* ctx) {
  SURFOBJ* so = ctx->bandSurface;
  if (so != nullptr && so->pvBits != nullptr) Oxmemset(so->pvBits, 0xFFFFFFFFu, so->cjBits);
}

}  // namespace

const BYTE* const bRedToGray = kRedToGray.data();
const BYTE* const bGreenToGray = kGreenToGray.data();
const BYTE* const bBlueToGray = kBlueToGray.data();

PVOID AllocMemory(ULONG size, ULONG flags) { return EngAllocMem(flags & 0xFF, size, kPoolTag); }
void FreeMemory(PVOID block) { EngFreeMem(block); }

HBITMAP OxCreateBitmap(RenderContext* ctx, LONG width, LONG height, LONG stride, ULONG format) {
  (void)ctx;
  if (width <= 0 || height <= 0 || stride <= 0) return nullptr;
  return EngCreateBitmap(SIZEL{width, height}, stride, format, BMF_TOPDOWN | BMF_NOZEROINIT, nullptr);
}

SURFOBJ* OxLockBitmap(RenderContext* ctx, HDEV hdev, HBITMAP bitmap, FLONG hooks) {
  (void)ctx;
  if (bitmap == nullptr) return nullptr;
  // Without a device there is nothing to associate with; the bitmap is still
  // drawn on directly.
  if (hdev != nullptr && !EngAssociateSurface(bitmap, hdev, hooks)) return nullptr;
  return EngLockSurface(bitmap);
}

void OxUnLockBitmap(RenderContext* ctx, SURFOBJ* pso) {
  (void)ctx;
  if (pso != nullptr) EngUnlockSurface(pso);
}

void OxDeleteSurface(RenderContext* ctx, HBITMAP bitmap) {
  (void)ctx;
  if (bitmap != nullptr) EngDeleteSurface(bitmap);
}

void Oxmemcpy(void* dst, const void* src, std::size_t length) { std::memcpy(dst, src, length); }

void Oxmemset(void* dst, ULONG value, std::size_t length) {
  auto* p = static_cast<BYTE*>(dst);
  const BYTE b0 = static_cast<BYTE>(value);
  const std::size_t words = length / 4;
  if (value == b0 * 0x01010101u) {
    std::memset(p, b0, length);
    return;
  }
  BYTE w[4] = {b0, static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
  for (std::size_t i = 0; i < words; ++i) std::memcpy(p + 4 * i, w, 4);
  for (std::size_t i = 4 * words; i < length; ++i) p[i] = b0;
}

}  // namespace qz::orvex

using namespace qz::orvex;

QZ_DRIVER_EXPORT RenderContext* OxInitializeContext(PVOID owner, ULONG kind) noexcept {
  return qz::Guarded<RenderContext*>(nullptr, [&]() -> RenderContext* {
    if (!AcceptedKind(kind)) return nullptr;
    void* memory = AllocMemory(sizeof(RenderContext), 0);
    if (memory == nullptr) return nullptr;
    auto* ctx = new (memory) RenderContext;
    ctx->version = kContextVersion;
    ctx->kind = static_cast<BYTE>(kind);
    ctx->status = kStatusOk;
    ctx->owner = owner;
    ctx->device = nullptr;
    ctx->bandOffset = 0;
    ctx->stretchBrushRate = 100;
    ctx->colorKind = 0;
    ctx->paletteMode = 0;
    ctx->bandBitmap = nullptr;
    ctx->bandSurface = nullptr;
    ctx->builtinXlate = XLATEOBJ{};
    std::memcpy(ctx->redToGray, kRedToGray.data(), 256);
    std::memcpy(ctx->greenToGray, kGreenToGray.data(), 256);
    std::memcpy(ctx->blueToGray, kBlueToGray.data(), 256);
    ctx->planes = 0;
    ctx->bitsPerPixel = 0;
    ctx->fastPaths = true;
    return ctx;
  });
}

QZ_DRIVER_EXPORT void OxCloseContext(RenderContext* ctx) noexcept {
  qz::GuardedVoid([&] {
    if (ctx == nullptr) return;
    if (ctx->bandSurface != nullptr) OxUnLockBitmap(ctx, ctx->bandSurface);
    ctx->bandSurface = nullptr;
    OxDeleteSurface(ctx, ctx->bandBitmap);
    ctx->bandBitmap = nullptr;
    ctx->~RenderContext();
    FreeMemory(ctx);
  });
}

QZ_DRIVER_EXPORT BOOL OxCreateSuface(RenderContext* ctx, ULONG planes, ULONG bitsPerPixel, ULONG colorKind,
                                     ULONG paletteMode, LONG width, LONG height) noexcept {
  return qz::Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (ctx == nullptr) return FALSE;
    if (planes != 1 && bitsPerPixel != 24 && bitsPerPixel != 8) return FALSE;
    if (colorKind != OX_COLOR_BAND && colorKind != OX_GRAY_BAND) return FALSE;
    if ((paletteMode & (PAL_RGB | PAL_BGR | PAL_INDEXED)) == (PAL_RGB | PAL_BGR | PAL_INDEXED)) return FALSE;
    if (width <= 0 || height <= 0) return FALSE;
    const std::int64_t bytesPerRow = colorKind == OX_COLOR_BAND ? 3 * static_cast<std::int64_t>(width) : width;
    const std::int64_t stride = (bytesPerRow + 3) / 4 * 4;
    if (stride > 0x7FFFFFFF || stride * height > 0xFFFFFFFFll) return FALSE;
    const ULONG format = colorKind == OX_COLOR_BAND ? BMF_24BPP : BMF_8BPP;
    HBITMAP bitmap = OxCreateBitmap(ctx, width, height, static_cast<LONG>(stride), format);
    if (bitmap == nullptr) return FALSE;
    // A second band replaces the first (which must not stay locked or leak).
    if (ctx->bandSurface != nullptr) OxUnLockBitmap(ctx, ctx->bandSurface);
    ctx->bandSurface = nullptr;
    OxDeleteSurface(ctx, ctx->bandBitmap);
    ctx->colorKind = colorKind;
    ctx->planes = planes;
    ctx->bitsPerPixel = bitsPerPixel;
    ctx->paletteMode = paletteMode;
    ctx->bandBitmap = bitmap;
    return TRUE;
  });
}

QZ_DRIVER_EXPORT BOOL OxAssociateSurface(RenderContext* ctx, HDEV hdev, SURFOBJ* deviceSurface,
                                         LONG bandOffset) noexcept {
  return qz::Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (ctx == nullptr) return FALSE;
    if (hdev != nullptr) ctx->device = hdev;
    if (deviceSurface == nullptr) {
      OxUnLockBitmap(ctx, ctx->bandSurface);
      ctx->bandSurface = nullptr;
      return TRUE;
    }
    if (ctx->bandBitmap == nullptr) return FALSE;
    // A page started twice keeps one lock.
    OxUnLockBitmap(ctx, ctx->bandSurface);
    ctx->bandSurface = OxLockBitmap(ctx, ctx->device, ctx->bandBitmap, kBandHooks);
    if (ctx->bandSurface == nullptr) return FALSE;
    ctx->bandOffset = bandOffset;
    ClearBand(ctx);
    return TRUE;
  });
}

QZ_DRIVER_EXPORT BOOL OxQueryPhysicalSurface(RenderContext* ctx, SURFOBJ* out) noexcept {
  if (ctx == nullptr || out == nullptr || ctx->bandSurface == nullptr) return FALSE;
  *out = *ctx->bandSurface;
  return TRUE;
}

QZ_DRIVER_EXPORT BOOL OxSetBandOffset(RenderContext* ctx, LONG bandOffset) noexcept {
  return qz::Guarded<BOOL>(FALSE, [&]() -> BOOL {
    if (ctx == nullptr) return FALSE;
    ctx->bandOffset = bandOffset;
    ClearBand(ctx);
    return TRUE;
  });
}

QZ_DRIVER_EXPORT RenderContext* OxSetStretchBrushRate(RenderContext* ctx, ULONG rate) noexcept {
  if (ctx != nullptr) ctx->stretchBrushRate = rate;
  return ctx;
}

QZ_DRIVER_EXPORT BOOL OxGraphicCapabilities(RenderContext* ctx, OxGraphicCaps* caps) noexcept {
  if (ctx == nullptr) return FALSE;
  if (caps == nullptr) {
    ctx->status = kStatusNoCapsRecord;
    return FALSE;
  }
  caps->value1 = 0x88;
  caps->value2 = 0x11F;
  caps->value3 = 7;
  caps->value4 = 0;
  caps->value5 = 0;
  caps->value6 = 0x40;
  caps->value7 = 1;
  caps->value8 = 0xFF;
  caps->value9 = 0;
  caps->value10 = 0x51;
  caps->value11 = 0xAB;
  caps->value12 = 0x7FFF;
  ctx->status = kStatusOk;
  return TRUE;
}

// The module's entry: nothing to set up.
QZ_DRIVER_EXPORT LONG DllInitialize(PVOID) noexcept { return 0; }
