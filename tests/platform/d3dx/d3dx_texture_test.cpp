// D3DX textures, hooks, error texts and the null context.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qor/platform/d3dx.h"

namespace {

// Runs the D3DX texture calls, error texts, hooks and context getters against a null-level
// context, so no window or graphics hardware takes part. SetUp starts the library, then makes the
// context and takes its device; TearDown undoes this in reverse. Tests make surfaces with create,
// fill them through the load calls, and read results back with texel, walking mip levels with
// next. Surfaces are reference counted, so whatever create or next hands back must be released by
// the test. The hook tests install process-wide callbacks and remove them before they end.
class D3DXTextures : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(D3DXInitialize(), S_OK);
    ASSERT_EQ(D3DXCreateContextEx(D3DX_HWLEVEL_NULL, 0, nullptr, nullptr, 32, 0, 16, 0, 1, 640, 480, D3DX_DEFAULT,
                                  &ctx_),
              S_OK);
    // The getter hands out a counted reference, which is why TearDown releases the device
    // separately from the context.
    dev_ = ctx_->GetD3DDevice();
  }
  void TearDown() override {
    dev_->Release();
    ctx_->Release();
    D3DXUninitialize();
  }
  // Sizes, format and flags are by-value copies passed on by address, so adjustments made by the
  // call stay here and the caller does not see them. The caller owns the returned surface. The
  // check is EXPECT because ASSERT cannot be used in a function that returns a value.
  IDirectDrawSurface7* create(DWORD w, DWORD h, D3DX_SURFACEFORMAT f, DWORD flags = 0, DWORD* mips = nullptr) {
    IDirectDrawSurface7* t = nullptr;
    EXPECT_EQ(D3DXCreateTexture(dev_, &flags, &w, &h, &f, nullptr, &t, mips), S_OK);
    return t;
  }
  // Texel (x, y) of a level as ARGB; the level must be A8R8G8B8.
  static uint32_t texel(IDirectDrawSurface7* level, int x, int y) {
    DDSURFACEDESC2 d;
    EXPECT_EQ(level->Lock(nullptr, &d, DDLOCK_READONLY, nullptr), DD_OK);
    // lPitch counts bytes, so the row step is taken on a byte pointer, and only then does x index
    // whole 32-bit texels.
    uint32_t v = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch)[x];
    level->Unlock(nullptr);
    return v;
  }
  // Steps to the next smaller level. The result carries its own reference, which the caller
  // releases; after the last level n keeps its initial null, which ends a walk.
  static IDirectDrawSurface7* next(IDirectDrawSurface7* s) {
    DDSCAPS2 caps{DDSCAPS_TEXTURE | DDSCAPS_MIPMAP, 0, 0, 0};
    IDirectDrawSurface7* n = nullptr;
    s->GetAttachedSurface(&caps, &n);
    return n;
  }
  ID3DXContext* ctx_ = nullptr;
  IDirect3DDevice7* dev_ = nullptr;
};

// Two default sides give 256, and one default side copies the other. DXT1 grows 30×6 to 32×8,
// whole 4×4 blocks, while 5×7 in A4R4G4B4 stays as it is. The palette and YUY2 formats are
// replaced by 32-bit ones.
TEST_F(D3DXTextures, RequirementsAdjustSizesAndFormats) {
  struct Case {
    DWORD w, h;
    D3DX_SURFACEFORMAT f;
    DWORD ew, eh;
    D3DX_SURFACEFORMAT ef;
  } cases[] = {
      {D3DX_DEFAULT, D3DX_DEFAULT, D3DX_SF_UNKNOWN, 256, 256, D3DX_SF_A8R8G8B8},
      {D3DX_DEFAULT, 64, D3DX_SF_R5G6B5, 64, 64, D3DX_SF_R5G6B5},
      {30, 6, D3DX_SF_DXT1, 32, 8, D3DX_SF_DXT1},
      {5, 7, D3DX_SF_A4R4G4B4, 5, 7, D3DX_SF_A4R4G4B4},
      {16, 16, D3DX_SF_PALETTE8, 16, 16, D3DX_SF_A8R8G8B8},
      {16, 16, D3DX_SF_YUY2, 16, 16, D3DX_SF_X8R8G8B8},
  };
  for (const Case& k : cases) {
    // The check rewrites its arguments in place, so it gets copies and the case table keeps the
    // inputs.
    DWORD w = k.w, h = k.h, flags = 0;
    D3DX_SURFACEFORMAT f = k.f;
    ASSERT_EQ(D3DXCheckTextureRequirements(dev_, &flags, &w, &h, &f), S_OK);
    EXPECT_EQ(w, k.ew);
    EXPECT_EQ(h, k.eh);
    EXPECT_EQ(f, k.ef);
  }
}

TEST_F(D3DXTextures, CreateGivesAFullChainOrOneLevel) {
  DWORD mips = 0;
  // The longer side sets the count: 64 needs six halvings to reach 1, plus the base level, while
  // the short side stays at 1 once it gets there.
  IDirectDrawSurface7* t = create(64, 16, D3DX_SF_A8R8G8B8, 0, &mips);
  EXPECT_EQ(mips, 7u);  // 64×16 down to 1×1
  t->Release();
  t = create(64, 16, D3DX_SF_A8R8G8B8, D3DX_TEXTURE_NOMIPMAP, &mips);
  EXPECT_EQ(mips, 1u);
  EXPECT_EQ(next(t), nullptr);
  DDSURFACEDESC2 d;
  t->GetSurfaceDesc(&d);
  EXPECT_TRUE(d.ddsCaps.dwCaps & DDSCAPS_TEXTURE);
  EXPECT_EQ(d.dwWidth, 64u);
  t->Release();
}

TEST_F(D3DXTextures, LoadFromMemoryWithPitchAndSourceFormat) {
  // 3×2 R8G8B8 pixels in rows of 12 bytes (3 of padding).
  const uint8_t rows[24] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xEE, 0xEE, 0xEE,
                            0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0xEE, 0xEE, 0xEE};
  IDirectDrawSurface7* t = create(3, 2, D3DX_SF_A8R8G8B8, D3DX_TEXTURE_NOMIPMAP);
  // The pitch of 12 must be honoured. If rows were taken as 9 bytes, row 1 would start in the
  // padding and texel (1, 1) would read 0xFF030201 instead of 0xFF060504.
  ASSERT_EQ(D3DXLoadTextureFromMemory(dev_, t, 0, const_cast<uint8_t*>(rows), nullptr, D3DX_SF_R8G8B8, 12, nullptr,
                                      D3DX_FT_POINT),
            S_OK);
  // The source has no alpha, so each texel comes back opaque.
  EXPECT_EQ(texel(t, 0, 0), 0xFF302010u);  // bytes are blue, green, red
  EXPECT_EQ(texel(t, 2, 0), 0xFF908070u);
  EXPECT_EQ(texel(t, 1, 1), 0xFF060504u);
  // A destination rectangle fills only that part.
  const uint32_t one = 0x80ABCDEF;
  // Right and bottom are exclusive, so this rectangle is the single texel (1, 1). Its neighbour
  // (0, 1) must keep the value from the first load.
  RECT r{1, 1, 2, 2};
  ASSERT_EQ(D3DXLoadTextureFromMemory(dev_, t, 0, const_cast<uint32_t*>(&one), nullptr, D3DX_SF_A8R8G8B8, 4, &r,
                                      D3DX_FT_POINT),
            S_OK);
  EXPECT_EQ(texel(t, 1, 1), one);
  EXPECT_EQ(texel(t, 0, 1), 0xFF030201u);
  t->Release();
}

TEST_F(D3DXTextures, MipGenerationWithPointAndLinearFilters) {
  // 2×2: red, green / blue, white. Level 1 is one texel.
  const uint32_t px[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  for (D3DX_FILTERTYPE filter : {D3DX_FT_POINT, D3DX_FT_LINEAR}) {
    IDirectDrawSurface7* t = create(2, 2, D3DX_SF_A8R8G8B8);
    // D3DX_DEFAULT as the level fills the base and generates the levels below it with the given
    // filter.
    ASSERT_EQ(D3DXLoadTextureFromMemory(dev_, t, D3DX_DEFAULT, const_cast<uint32_t*>(px), nullptr,
                                        D3DX_SF_A8R8G8B8, 8, nullptr, filter),
              S_OK);
    IDirectDrawSurface7* l1 = next(t);
    ASSERT_NE(l1, nullptr);
    uint32_t small = texel(l1, 0, 0);
    // Point filtering keeps the top-left texel of the block, here red. Linear averages all four,
    // and cutting off the half instead of rounding would give 7F per channel.
    if (filter == D3DX_FT_POINT)
      EXPECT_EQ(small, px[0]);
    else
      EXPECT_EQ(small, 0xFF808080u);  // (255+0+0+255)/4 = 127.5 in each channel, rounded
    l1->Release();
    t->Release();
  }
}

// A linear chain's every level is the rounded mean (halves up) of the texels
// of the level before that each of its texels covers: 2 × 2 of them where both
// sides halve, 2 × 1 or 1 × 2 once one side is down to a texel. Seeded noise in
// every channel, alpha too, so a wrong weight or rounding shows.
struct ChainShape {
  // Becomes the suffix of the test name, so it is limited to letters, digits and underscores.
  const char* name;
  // Powers of two, so each halving is exact and a texel covers one or two texels per side of the
  // level before.
  DWORD width, height;
};

class D3DXMipChains : public D3DXTextures, public ::testing::WithParamInterface<ChainShape> {};

TEST_P(D3DXMipChains, EachLevelIsTheRoundedMeanOfTheTexelsItCovers) {
  const ChainShape shape = GetParam();
  // The seed comes from the shape, so each shape has its own noise and a failure repeats exactly.
  std::mt19937 random(shape.width * 131 + shape.height);
  std::vector<uint32_t> px(size_t(shape.width) * shape.height);
  for (uint32_t& p : px) p = uint32_t(random());
  IDirectDrawSurface7* t = create(shape.width, shape.height, D3DX_SF_A8R8G8B8);
  ASSERT_EQ(D3DXLoadTextureFromMemory(dev_, t, D3DX_DEFAULT, px.data(), nullptr, D3DX_SF_A8R8G8B8,
                                      shape.width * 4, nullptr, D3DX_FT_LINEAR),
            S_OK);
  DWORD w = shape.width, h = shape.height;
  std::vector<uint32_t> before = px;
  IDirectDrawSurface7* level = t;
  // The loop releases each level as it leaves it. This extra reference pays for the base, so t is
  // still held for the final Release.
  level->AddRef();
  int levels = 1;
  while (IDirectDrawSurface7* n = next(level)) {
    level->Release();
    level = n;
    ++levels;
    const DWORD nw = w > 1 ? w / 2 : 1, nh = h > 1 ? h / 2 : 1;
    // Texels covered per side. For 32×4 the levels run 16×2, 8×1, 4×1, 2×1, 1×1; from 8×1 to 4×1,
    // fx is 2 and fy is 1.
    const DWORD fx = w / nw, fy = h / nh;
    std::vector<uint32_t> expected(size_t(nw) * nh);
    for (DWORD y = 0; y < nh; ++y)
      for (DWORD x = 0; x < nw; ++x) {
        uint32_t want = 0;
        // The shifts 0, 8, 16 and 24 treat the four channels separately, so no carry passes from
        // one to the next.
        for (int k = 0; k < 32; k += 8) {
          unsigned sum = 0;
          for (DWORD j = 0; j < fy; ++j)
            for (DWORD i = 0; i < fx; ++i) sum += (before[size_t(y * fy + j) * w + x * fx + i] >> k) & 255;
          // lround takes halves away from zero, which is up for these sums: 510 over 4 texels is
          // 127.5 and gives 128.
          want |= uint32_t(std::lround(double(sum) / double(fx * fy))) << k;
        }
        expected[size_t(y) * nw + x] = want;
        ASSERT_EQ(texel(level, int(x), int(y)), want) << nw << " x " << nh << " level, texel " << x << ", " << y;
      }
    // The computed level becomes the source of the next one, since each level is filtered from its
    // predecessor and not from the base.
    before = expected;
    w = nw, h = nh;
  }
  level->Release();
  // Only a chain that went all the way to 1×1 leaves a product of 1. The level count also proves
  // that the loop ran.
  EXPECT_EQ(w * h, 1u);
  EXPECT_GT(levels, 3);
  t->Release();
}

INSTANTIATE_TEST_SUITE_P(Shapes, D3DXMipChains,
                         ::testing::Values(ChainShape{"square_16", 16, 16}, ChainShape{"wide_32_by_4", 32, 4},
                                           ChainShape{"tall_2_by_16", 2, 16}),
                         [](const ::testing::TestParamInfo<ChainShape>& info) { return std::string(info.param.name); });

TEST_F(D3DXTextures, LoadFromSurfaceConvertsAndScales) {
  IDirectDrawSurface7* src = create(4, 4, D3DX_SF_R5G6B5, D3DX_TEXTURE_NOMIPMAP);
  // All six green bits are set, so the channel widens to a full FF. With one colour throughout,
  // scaling from 4×4 to 8×8 cannot change it, and only the conversion and the reach of the copy
  // are tested.
  std::vector<uint16_t> px(16, 0x07E0);  // green
  ASSERT_EQ(D3DXLoadTextureFromMemory(dev_, src, 0, px.data(), nullptr, D3DX_SF_R5G6B5, 8, nullptr, D3DX_FT_POINT),
            S_OK);
  IDirectDrawSurface7* dst = create(8, 8, D3DX_SF_A8R8G8B8);
  ASSERT_EQ(D3DXLoadTextureFromSurface(dev_, dst, D3DX_DEFAULT, src, nullptr, nullptr, D3DX_FT_LINEAR), S_OK);
  EXPECT_EQ(texel(dst, 7, 7), 0xFF00FF00u);
  IDirectDrawSurface7* l1 = next(dst);
  EXPECT_EQ(texel(l1, 3, 3), 0xFF00FF00u);
  l1->Release();
  dst->Release();
  src->Release();
}

TEST_F(D3DXTextures, FileLoaderHookReceivesTheCall) {
  // The hook is a plain function pointer, so the lambda cannot capture; statics carry what it saw.
  static std::string seen;
  static D3DX_FILTERTYPE seenFilter;
  qorD3DX_SetTextureFileLoader([](IDirect3DDevice7* dev, DWORD* flags, DWORD* w, DWORD* h, D3DX_SURFACEFORMAT* f,
                                  PALETTEENTRY* pal, IDirectDrawSurface7** tex, DWORD* mips, const char* name,
                                  D3DX_FILTERTYPE filter) -> HRESULT {
    seen = name;
    seenFilter = filter;
    *w = *h = 4;
    // The hook's 4×4 size yields levels 4, 2 and 1, the three mips checked below.
    return D3DXCreateTexture(dev, flags, w, h, f, pal, tex, mips);
  });
  DWORD w = 0, h = 0, flags = 0, mips = 0;
  D3DX_SURFACEFORMAT f = D3DX_SF_A8R8G8B8;
  IDirectDrawSurface7* t = nullptr;
  ASSERT_EQ(D3DXCreateTextureFromFile(dev_, &flags, &w, &h, &f, nullptr, &t, &mips, "textures\\x.tga", D3DX_FT_LINEAR),
            S_OK);
  EXPECT_EQ(seen, "textures\\x.tga");
  EXPECT_EQ(seenFilter, D3DX_FT_LINEAR);
  EXPECT_EQ(mips, 3u);
  t->Release();
  qorD3DX_SetTextureFileLoader(nullptr);
  // A non-null start value shows that the failing call itself clears the output pointer.
  t = reinterpret_cast<IDirectDrawSurface7*>(1);
  EXPECT_EQ(D3DXCreateTextureFromFile(dev_, &flags, &w, &h, &f, nullptr, &t, &mips, "x.tga", D3DX_FT_LINEAR),
            D3DXERR_UNSUPPORTEDFILEFORMAT);
  EXPECT_EQ(t, nullptr);
}

TEST_F(D3DXTextures, DebugTextGoesThroughTheHook) {
  static std::string text;
  static float tx;
  static D3DCOLOR tc;
  // With no hook installed the call still succeeds.
  EXPECT_EQ(ctx_->DrawDebugText(0.5f, 0.5f, 0xFFFFFFFF, "no hook"), S_OK);
  qorD3DX_SetDebugTextHook([](ID3DXContext*, float x, float, D3DCOLOR c, const char* t) -> HRESULT {
    text = t, tx = x, tc = c;
    return S_OK;
  });
  EXPECT_EQ(ctx_->DrawDebugText(0.85f, 0.0f, 0xFFFFFF00, "FPS=60.0"), S_OK);
  EXPECT_EQ(text, "FPS=60.0");
  EXPECT_FLOAT_EQ(tx, 0.85f);
  EXPECT_EQ(tc, 0xFFFFFF00u);
  qorD3DX_SetDebugTextHook(nullptr);
}

TEST_F(D3DXTextures, NullContextHasNoWindowBuffers) {
  EXPECT_EQ(ctx_->GetPrimary(), nullptr);
  EXPECT_EQ(ctx_->GetZBuffer(), nullptr);
  EXPECT_EQ(ctx_->GetBackBuffer(0), nullptr);
  EXPECT_EQ(ctx_->GetDeviceIndex(), D3DX_HWLEVEL_NULL);
  DWORD w = 0, h = 0;
  ctx_->GetBufferSize(&w, &h);
  EXPECT_EQ(w, 640u);
  EXPECT_EQ(h, 480u);
  EXPECT_EQ(qorDevice_IsNull(dev_), 1);
  ASSERT_EQ(ctx_->SetClearColor(0xFF102030), S_OK);
  EXPECT_EQ(ctx_->GetClearColor(), 0xFF102030u);
  EXPECT_EQ(ctx_->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER), S_OK);
  EXPECT_EQ(ctx_->UpdateFrame(0), S_OK);
  // Resize updates the buffers and the viewport.
  ASSERT_EQ(ctx_->Resize(320, 200), S_OK);
  D3DVIEWPORT7 vp{};
  dev_->GetViewport(&vp);
  EXPECT_EQ(vp.dwWidth, 320u);
  EXPECT_EQ(vp.dwHeight, 200u);
  // Getters hand out references: the device, Direct3D and DirectDraw objects agree.
  IDirect3D7* d3d = ctx_->GetD3D();
  IDirect3D7* fromDev = nullptr;
  dev_->GetDirect3D(&fromDev);
  EXPECT_EQ(d3d, fromDev);
  fromDev->Release();
  d3d->Release();
  IDirectDraw7* dd = ctx_->GetDD();
  DWORD total = 0, free = 0;
  DDSCAPS2 caps{DDSCAPS_TEXTURE, 0, 0, 0};
  EXPECT_EQ(dd->GetAvailableVidMem(&caps, &total, &free), DD_OK);
  EXPECT_GE(total, free);
  EXPECT_EQ(dd->TestCooperativeLevel(), DD_OK);
  dd->Release();
}

TEST_F(D3DXTextures, ErrorTexts) {
  char text[128];
  ASSERT_EQ(D3DXGetErrorString(DDERR_SURFACELOST, sizeof(text), text), S_OK);
  EXPECT_STREQ(text, "The surface memory was lost.");
  ASSERT_EQ(D3DXGetErrorString(S_OK, sizeof(text), text), S_OK);
  EXPECT_STREQ(text, "No error.");
  // A code without a text of its own is still a success, with the number written out in hex.
  ASSERT_EQ(D3DXGetErrorString(HRESULT(0x80001234u), sizeof(text), text), S_OK);
  EXPECT_STREQ(text, "Unknown error 0x80001234.");
  // The Direct3D numbers the engine relies on.
  EXPECT_EQ(uint32_t(DDERR_SURFACELOST), 0x887601C2u);
  EXPECT_EQ(uint32_t(DDERR_SURFACEBUSY), 0x887601AEu);
  EXPECT_EQ(uint32_t(DDERR_WRONGMODE), 0x8876024Bu);
  EXPECT_EQ(uint32_t(DDERR_EXCLUSIVEMODEALREADYSET), 0x88760245u);
  // Negative as a signed value, which is what FAILED tests for.
  EXPECT_LT(DDERR_SURFACELOST, 0);
}

TEST_F(D3DXTextures, PixelFormatsMapBothWays) {
  for (uint32_t f = 1; f < D3DX_SF_TEXTUREMAX; ++f) {
    DDPIXELFORMAT pf;
    // Formats without a pixel format are passed over; those that convert must come back as the
    // same format.
    if (FAILED(qorD3DX_FormatToPixelFormat(D3DX_SURFACEFORMAT(f), &pf))) continue;
    if (f == D3DX_SF_PALETTE8) continue;
    EXPECT_EQ(qorD3DX_PixelFormatToFormat(&pf), D3DX_SURFACEFORMAT(f)) << f;
  }
  EXPECT_EQ(qorD3DX_BytesPerPixel(D3DX_SF_R8G8B8), 3u);
  EXPECT_EQ(qorD3DX_BytesPerPixel(D3DX_SF_A4R4G4B4), 2u);
  // DXT5 is stored in 4×4 blocks, so single texels have no bytes of their own and the answer is 0.
  EXPECT_EQ(qorD3DX_BytesPerPixel(D3DX_SF_DXT5), 0u);
}

}  // namespace
