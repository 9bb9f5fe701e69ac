// The context, its band and the small exports, and the module as the kernel
// library loads it.
#include <string>

#include "render_test_util.h"

namespace qz::orvex {
namespace {

TEST(GreyTables, WeightsAndWhite) {
  EXPECT_EQ(bRedToGray[255], 76);
  EXPECT_EQ(bGreenToGray[255], 151);
  EXPECT_EQ(bGreenToGray[254], 150);
  EXPECT_EQ(bBlueToGray[255], 28);
  EXPECT_EQ(GrayOfRgb(0xFFFFFF), 255);
  EXPECT_EQ(GrayOfRgb(0xFEFEFE), 76 + 150 + 27);
  EXPECT_EQ(GrayOfRgb(0), 0);
  for (int r = 0; r < 256; r += 5)
    for (int g = 0; g < 256; g += 3)
      for (int b = 0; b < 256; b += 7) ASSERT_LE(bRedToGray[r] + bGreenToGray[g] + bBlueToGray[b], 255);
  // Each context carries the same tables; the shared references outlive it.
  RenderContext* ctx = OxInitializeContext(nullptr, 16);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(0, std::memcmp(ctx->greenToGray, bGreenToGray, 256));
  OxCloseContext(ctx);
  EXPECT_EQ(bGreenToGray[255], 151);
}

TEST(Context, InitialisationAcceptsTheKnownKinds) {
  int owner = 0;
  for (ULONG kind : {1u, 2u, 16u, 17u, 32u, 33u, 0x110u}) {
    RenderContext* ctx = OxInitializeContext(&owner, kind);
    ASSERT_NE(ctx, nullptr) << kind;
    EXPECT_EQ(ctx->version, 0x0100);
    EXPECT_EQ(ctx->kind, kind & 0xFF);
    EXPECT_EQ(ctx->owner, &owner);
    EXPECT_EQ(ctx->stretchBrushRate, 100u);
    EXPECT_EQ(EngMemTag(ctx), kPoolTag);
    OxCloseContext(ctx);
  }
  for (ULONG kind : {0u, 3u, 15u, 34u, 0xFFu}) EXPECT_EQ(OxInitializeContext(nullptr, kind), nullptr) << kind;
  OxCloseContext(nullptr);
}

TEST(Context, BandCreationValidatesAndSizesRows) {
  struct Case {
    ULONG planes, bpp, colourKind, paletteMode;
    LONG width;
    bool ok;
    LONG stride;
    ULONG format;
  };
  const Case cases[] = {
      {1, 24, 8, PAL_BGR, 1001, true, 3004, BMF_24BPP},  {1, 8, 0x80, PAL_RGB, 1001, true, 1004, BMF_8BPP},
      {2, 16, 8, PAL_BGR, 16, false, 0, 0},              {2, 8, 8, PAL_BGR, 16, true, 48, BMF_24BPP},
      {1, 24, 8, 0x0D, 16, false, 0, 0},                 {1, 24, 8, 0x0C, 16, true, 48, BMF_24BPP},
      {1, 24, 4, PAL_BGR, 16, false, 0, 0},              {1, 24, 8, PAL_BGR, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    RenderContext* ctx = OxInitializeContext(nullptr, 16);
    EXPECT_EQ(OxCreateSuface(ctx, c.planes, c.bpp, c.colourKind, c.paletteMode, c.width, 3), c.ok ? 1 : 0);
    if (c.ok) {
      SURFOBJ device{};
      device.iType = STYPE_DEVICE;
      ASSERT_TRUE(OxAssociateSurface(ctx, nullptr, &device, 0));
      SURFOBJ so{};
      ASSERT_TRUE(OxQueryPhysicalSurface(ctx, &so));
      EXPECT_EQ(so.lDelta, c.stride);
      EXPECT_EQ(so.iBitmapFormat, c.format);
      EXPECT_EQ(so.sizlBitmap.cx, c.width);
    } else {
      EXPECT_EQ(ctx->bandBitmap, nullptr);
    }
    OxCloseContext(ctx);
  }
  EXPECT_FALSE(OxCreateSuface(nullptr, 1, 24, 8, PAL_BGR, 10, 10));
}

TEST(Context, PagesAndBandsStartWhite) {
  for (bool colour : {true, false}) {
    testing::Band band(colour, 37, 5);
    EXPECT_EQ(band.band()->iType, STYPE_BITMAP);
    for (BYTE b : band.Bytes()) ASSERT_EQ(b, 0xFF);
    band.Randomize(3);
    EXPECT_TRUE(OxSetBandOffset(band.ctx(), 5));
    EXPECT_EQ(band.ctx()->bandOffset, 5);
    for (BYTE b : band.Bytes()) ASSERT_EQ(b, 0xFF);
    band.Randomize(4);
    SURFOBJ device{};
    device.iType = STYPE_DEVICE;
    EXPECT_TRUE(OxAssociateSurface(band.ctx(), nullptr, &device, 12));
    EXPECT_EQ(band.ctx()->bandOffset, 12);
    for (BYTE b : band.Bytes()) ASSERT_EQ(b, 0xFF);
    // Ending the page forgets the band surface; a query then fails.
    EXPECT_TRUE(OxAssociateSurface(band.ctx(), nullptr, nullptr, 0));
    SURFOBJ so{};
    EXPECT_FALSE(OxQueryPhysicalSurface(band.ctx(), &so));
    EXPECT_FALSE(OxQueryPhysicalSurface(band.ctx(), nullptr));
    EXPECT_TRUE(OxAssociateSurface(band.ctx(), nullptr, &device, 0));
  }
  EXPECT_FALSE(OxSetBandOffset(nullptr, 0));
  EXPECT_FALSE(OxAssociateSurface(nullptr, nullptr, nullptr, 0));
}

TEST(Context, SmallExports) {
  RenderContext* ctx = OxInitializeContext(nullptr, 16);
  EXPECT_EQ(OxSetStretchBrushRate(ctx, 400), ctx);
  EXPECT_EQ(ctx->stretchBrushRate, 400u);
  EXPECT_EQ(OxSetStretchBrushRate(nullptr, 400), nullptr);
  OxGraphicCaps caps;
  std::memset(&caps, 0x5C, sizeof caps);
  EXPECT_FALSE(OxGraphicCapabilities(ctx, nullptr));
  EXPECT_EQ(ctx->status, 0x10000u);
  ASSERT_TRUE(OxGraphicCapabilities(ctx, &caps));
  EXPECT_EQ(ctx->status, 0u);
  EXPECT_EQ(caps.value1, 0x88u);
  EXPECT_EQ(caps.value2, 0x11Fu);
  EXPECT_EQ(caps.value3, 7);
  EXPECT_EQ(caps.value4 | caps.value5, 0);
  EXPECT_EQ(caps.value6, 0x40);
  EXPECT_EQ(caps.untouched, 0x5C);
  EXPECT_EQ(caps.value7, 1u);
  EXPECT_EQ(caps.value8, 0xFFu);
  EXPECT_EQ(caps.value9, 0u);
  EXPECT_EQ(caps.value10, 0x51u);
  EXPECT_EQ(caps.value11, 0xABu);
  EXPECT_EQ(caps.value12, 0x7FFFu);
  EXPECT_FALSE(OxGraphicCapabilities(nullptr, &caps));
  OxCloseContext(ctx);
}

TEST(Context, MemoryHelpers) {
  BYTE b[11];
  std::memset(b, 0, sizeof b);
  Oxmemset(b, 0x44332211u, 10);
  const BYTE want[11] = {0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33, 0x44, 0x11, 0x11, 0};
  EXPECT_EQ(0, std::memcmp(b, want, sizeof b));
}

// The module as the kernel library loads it: by path, every entry by name.
TEST(Module, ExportsTheEighteenEntriesByName) {
  std::u16string path;
  for (char c : std::string(QZ_DRIVER_DIR "/Qz7370ra.so")) path.push_back(static_cast<char16_t>(c));
  HANDLE image = EngLoadImage(path.data());
  ASSERT_NE(image, nullptr);
  for (const char* name : OX_EXPORT_NAMES)
    EXPECT_NE(EngFindImageProcAddress(image, const_cast<char*>(name)), nullptr) << name;
  EXPECT_EQ(EngFindImageProcAddress(image, const_cast<char*>("QueryRop3Function")), nullptr);
  // A context made through the loaded module works like a linked one.
  auto init = reinterpret_cast<PFN_OxInitializeContext>(
      EngFindImageProcAddress(image, const_cast<char*>("OxInitializeContext")));
  auto close = reinterpret_cast<PFN_OxCloseContext>(EngFindImageProcAddress(image, const_cast<char*>("OxCloseContext")));
  auto create = reinterpret_cast<PFN_OxCreateSuface>(EngFindImageProcAddress(image, const_cast<char*>("OxCreateSuface")));
  RenderContext* ctx = init(nullptr, 16);
  ASSERT_NE(ctx, nullptr);
  EXPECT_TRUE(create(ctx, 1, 24, 8, PAL_BGR, 100, 16));
  close(ctx);
  EngUnloadImage(image);
}

}  // namespace
}  // namespace qz::orvex
