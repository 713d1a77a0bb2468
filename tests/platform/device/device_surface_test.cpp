// Surfaces in every format: creation with mip levels, locking with pitch,
// writing and reading back, blits, and a DXT1 texture drawn on screen.
#include <cstring>

#include "platform/device/gl_fixture.h"

using namespace qortest;

namespace {

// Exercises surfaces on two kinds of device. The parameterised cases run once per table row on a
// device from qorDevice_CreateNull and judge only the memory that Lock exposes. The GLDeviceTest
// cases own a window, so they also draw and compare screen pixels. In each row either
// bytesPerPixel or blockBytes is zero, and a non-zero blockBytes selects the compressed layout.
// Tests release the surfaces they create themselves, since the fixture frees only what is in
// owned_.
struct FormatCase {
  const char* name;
  D3DX_SURFACEFORMAT format;
  DWORD bytesPerPixel;  // 0: 4×4 blocks
  DWORD blockBytes;
};
const FormatCase kFormats[] = {
    {"R8G8B8", D3DX_SF_R8G8B8, 3, 0},     {"A8R8G8B8", D3DX_SF_A8R8G8B8, 4, 0},
    {"X8R8G8B8", D3DX_SF_X8R8G8B8, 4, 0}, {"R5G6B5", D3DX_SF_R5G6B5, 2, 0},
    {"X1R5G5B5", D3DX_SF_R5G5B5, 2, 0},   {"A1R5G5B5", D3DX_SF_A1R5G5B5, 2, 0},
    {"A4R4G4B4", D3DX_SF_A4R4G4B4, 2, 0}, {"DXT1", D3DX_SF_DXT1, 0, 8},
    {"DXT3", D3DX_SF_DXT3, 0, 16},        {"DXT5", D3DX_SF_DXT5, 0, 16},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the format name in
// failure messages; without it the parameter would appear as raw bytes.
void PrintTo(const FormatCase& k, std::ostream* os) { *os << k.name; }

class SurfaceFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(SurfaceFormats, CreateWithMipsLockWriteAndReadBack) {
  const FormatCase& k = GetParam();
  IDirectDraw7* dd = nullptr;
  IDirect3DDevice7* dev = nullptr;
  ASSERT_EQ(qorDevice_CreateNull(&dd, nullptr, &dev), D3D_OK);
  // Through DirectDraw: 32×16 with a full chain (6 levels down to 1×1).
  DDSURFACEDESC2 desc;
  std::memset(&desc, 0, sizeof(desc));
  desc.dwSize = QOR_DDSD_FILE_SIZE;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  desc.dwWidth = 32, desc.dwHeight = 16;
  desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
  ASSERT_EQ(qorD3DX_FormatToPixelFormat(k.format, &desc.ddpfPixelFormat), S_OK);
  IDirectDrawSurface7* top = nullptr;
  ASSERT_EQ(dd->CreateSurface(&desc, &top, nullptr), DD_OK) << k.name;
  IDirectDrawSurface7* level = top;
  // The loop releases each level as it moves on, the top one included. This extra reference keeps
  // top alive for the checks after the loop.
  level->AddRef();
  DWORD expectW = 32, expectH = 16;
  int levels = 0;
  while (level) {
    ++levels;
    DDSURFACEDESC2 ld;
    ASSERT_EQ(level->Lock(nullptr, &ld, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr), DD_OK);
    EXPECT_EQ(ld.dwWidth, expectW);
    EXPECT_EQ(ld.dwHeight, expectH);
    EXPECT_EQ(qorD3DX_PixelFormatToFormat(&ld.ddpfPixelFormat), k.format);
    ASSERT_NE(ld.lpSurface, nullptr);
    // Rows (or block rows) and their length in bytes.
    DWORD rows, rowBytes, pitch;
    if (k.blockBytes) {
      ASSERT_TRUE(ld.dwFlags & DDSD_LINEARSIZE);
      // Partial blocks count as whole ones. DXT1 at 32×16 gives 4 block rows of 8 * 8 = 64 bytes,
      // 256 in total, while the 2×1 and 1×1 levels still take one full 8-byte block.
      rows = (expectH + 3) / 4, rowBytes = ((expectW + 3) / 4) * k.blockBytes;
      EXPECT_EQ(ld.dwLinearSize, rows * rowBytes);
      // dwLinearSize and lPitch share a union in DDSURFACEDESC2, so a compressed surface reports
      // no pitch here and the distance between block rows has to be computed.
      pitch = rowBytes;
    } else {
      ASSERT_TRUE(ld.dwFlags & DDSD_PITCH);
      rows = expectH, rowBytes = expectW * k.bytesPerPixel;
      pitch = DWORD(ld.lPitch);
      // Rows may be padded, so the pitch can exceed the pixel bytes. The loops below step by pitch
      // but touch only rowBytes of each row.
      EXPECT_GE(pitch, rowBytes);
    }
    auto* p = static_cast<uint8_t*>(ld.lpSurface);
    // The pattern depends on column, row and level, cut to a byte: on level 1, x = 2 and y = 1
    // give 14 + 13 + 1 = 28. A swapped row or stale data from the neighbouring level therefore
    // shows up as a mismatch.
    for (DWORD y = 0; y < rows; ++y)
      for (DWORD x = 0; x < rowBytes; ++x) p[y * pitch + x] = uint8_t(x * 7 + y * 13 + DWORD(levels));
    ASSERT_EQ(level->Unlock(nullptr), DD_OK);
    // Only the pointer is fetched again after this second lock. The pitch from the first lock is
    // reused, so the check relies on the layout staying the same between locks.
    ASSERT_EQ(level->Lock(nullptr, &ld, DDLOCK_WAIT | DDLOCK_READONLY, nullptr), DD_OK);
    p = static_cast<uint8_t*>(ld.lpSurface);
    for (DWORD y = 0; y < rows; ++y)
      for (DWORD x = 0; x < rowBytes; ++x)
        ASSERT_EQ(p[y * pitch + x], uint8_t(x * 7 + y * 13 + DWORD(levels))) << k.name << " level " << levels;
    ASSERT_EQ(level->Unlock(nullptr), DD_OK);
    DDSCAPS2 caps{DDSCAPS_TEXTURE | DDSCAPS_MIPMAP, 0, 0, 0};
    IDirectDrawSurface7* next = nullptr;
    // The lookup must come before the Release below, while level is still held. On the 1×1 level
    // it is expected to fail, which sets level to null and ends the loop.
    HRESULT hr = level->GetAttachedSurface(&caps, &next);
    level->Release();
    level = SUCCEEDED(hr) ? next : nullptr;
    // The sizes run 32×16, 16×8, 8×4, 4×2, 2×1, 1×1. The lower bound of 1 matters at the last
    // step, where the height would otherwise become 0.
    expectW = std::max(expectW / 2, 1u), expectH = std::max(expectH / 2, 1u);
  }
  EXPECT_EQ(levels, 6);
  DDSURFACEDESC2 td;
  top->GetSurfaceDesc(&td);
  EXPECT_TRUE(td.dwFlags & DDSD_MIPMAPCOUNT);
  EXPECT_EQ(td.dwMipMapCount, 6u);
  // A count of zero shows that the AddRef before the loop and the references taken inside it were
  // all given back.
  EXPECT_EQ(top->Release(), 0u);
  dev->Release();
  dd->Release();
}

TEST_P(SurfaceFormats, PixelsSurviveTheRoundTripThroughTheFormat) {
  const FormatCase& k = GetParam();
  IDirect3DDevice7* dev = nullptr;
  ASSERT_EQ(qorDevice_CreateNull(nullptr, nullptr, &dev), D3D_OK);
  DWORD w = 8, h = 8, flags = D3DX_TEXTURE_NOMIPMAP;
  D3DX_SURFACEFORMAT f = k.format;
  IDirectDrawSurface7* tex = nullptr;
  ASSERT_EQ(D3DXCreateTexture(dev, &flags, &w, &h, &f, nullptr, &tex, nullptr), S_OK);
  // D3DXCreateTexture takes the size and format by pointer and can change them, so this makes sure
  // the format under test was not replaced by another.
  ASSERT_EQ(f, k.format);
  // Solid 4×4 blocks of colours every format can hold (alpha 0 or 255).
  const uint32_t colours[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  std::vector<uint32_t> src(64);
  // Each 4×4 block gets one colour: x = 5, y = 2 picks index 1 (green), and x = 3, y = 6 picks
  // index 2 (blue). With no mixing inside a block, DXT compression need not lose anything.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) src[size_t(y * 8 + x)] = colours[(y / 4) * 2 + x / 4];
  ASSERT_EQ(D3DXLoadTextureFromMemory(dev, tex, 0, src.data(), nullptr, D3DX_SF_A8R8G8B8, 32, nullptr, D3DX_FT_POINT),
            S_OK);
  // Copy into an A8R8G8B8 surface and compare texels.
  DWORD w2 = 8, h2 = 8, flags2 = D3DX_TEXTURE_NOMIPMAP;
  D3DX_SURFACEFORMAT argb = D3DX_SF_A8R8G8B8;
  IDirectDrawSurface7* out = nullptr;
  ASSERT_EQ(D3DXCreateTexture(dev, &flags2, &w2, &h2, &argb, nullptr, &out, nullptr), S_OK);
  ASSERT_EQ(D3DXLoadTextureFromSurface(dev, out, 0, tex, nullptr, nullptr, D3DX_FT_POINT), S_OK);
  DDSURFACEDESC2 ld;
  ASSERT_EQ(out->Lock(nullptr, &ld, DDLOCK_READONLY, nullptr), DD_OK);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      // The pitch is in bytes, so the row offset is added to a byte pointer before the cast to
      // 32-bit texels.
      uint32_t got = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(ld.lpSurface) + y * ld.lPitch)[x];
      // Zero tolerance works because every channel is 0 or 255. ColorNear leaves alpha out, so
      // formats without an alpha channel pass the same check.
      ASSERT_TRUE(ColorNear(got, src[size_t(y * 8 + x)], 0)) << k.name << " at " << x << "," << y;
    }
  out->Unlock(nullptr);
  out->Release();
  tex->Release();
  dev->Release();
}

// The lambda names each instance after its format instead of an index. GoogleTest requires these
// names to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(EachFormat, SurfaceFormats, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

using DeviceSurfaces = GLDeviceTest;

TEST_F(DeviceSurfaces, Dxt1TextureDrawnMatchesItsSourceWithinDxtError) {
  // A 16×16 gradient compressed to DXT1, drawn texel for pixel. Within each
  // 4×4 block the colours lie on a line, which DXT1 holds up to rounding.
  std::vector<uint32_t> src(256);
  // For example, x = 5, y = 9 gives red 80, green 175 and blue 128, so 0xFF50AF80. Blue changes
  // only from one block row to the next.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      src[size_t(y * 16 + x)] =
          0xFF000000u | uint32_t(x * 16) << 16 | uint32_t(255 - x * 16) << 8 | uint32_t((y / 4) * 64);
  DWORD w = 16, h = 16, flags = D3DX_TEXTURE_NOMIPMAP;
  D3DX_SURFACEFORMAT f = D3DX_SF_DXT1;
  IDirectDrawSurface7* tex = nullptr;
  ASSERT_EQ(D3DXCreateTexture(dev_, &flags, &w, &h, &f, nullptr, &tex, nullptr), S_OK);
  ASSERT_EQ(f, D3DX_SF_DXT1);
  ASSERT_EQ(D3DXLoadTextureFromMemory(dev_, tex, 0, src.data(), nullptr, D3DX_SF_A8R8G8B8, 64, nullptr, D3DX_FT_POINT),
            S_OK);
  dev_->SetTexture(0, tex);
  dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  clear(0xFF000000);
  // Direct3D 7 puts pixel centres at whole coordinates, so the half-pixel offset lines texels up
  // with pixels: pixel 10 gets u = 0.5 / 16, the centre of texel 0. The quad covers pixels 10 to
  // 25.
  ASSERT_EQ(drawQuad(9.5f, 9.5f, 25.5f, 25.5f, 0xFFFFFFFF), D3D_OK);
  int worst = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      uint32_t got = pixel(10 + x, 10 + y), want = src[size_t(y * 16 + x)];
      for (int s : {16, 8, 0}) worst = std::max(worst, std::abs(channel(got, s) - channel(want, s)));
    }
  EXPECT_LE(worst, 10);
  EXPECT_GT(worst, 0);  // compressed, not stored as is
  // The compressed data itself is 8 bytes per 4×4 block.
  DDSURFACEDESC2 ld;
  ASSERT_EQ(tex->Lock(nullptr, &ld, DDLOCK_READONLY, nullptr), DD_OK);
  EXPECT_EQ(ld.dwLinearSize, 16u * 8u);
  tex->Unlock(nullptr);
  dev_->SetTexture(0, nullptr);
  tex->Release();
}

TEST_F(DeviceSurfaces, BltFastAndColourFillCopyBetweenFormats) {
  IDirectDrawSurface7* a = makeTexture(4, 4, std::vector<uint32_t>(16, 0xFF112233));
  IDirectDrawSurface7* b = makeTexture(8, 8, std::vector<uint32_t>(64, 0xFF000000), D3DX_SF_R5G6B5);
  ASSERT_TRUE(a && b);
  // Right and bottom edges are exclusive, so this is a 2×2 area that lands on x 5 to 6, y 2 to 3.
  // The fill rectangle below likewise covers x 0 to 1, y 6 to 7.
  RECT src{1, 1, 3, 3};
  ASSERT_EQ(b->BltFast(5, 2, a, &src, DDBLTFAST_WAIT), DD_OK);
  DDBLTFX fx{};
  fx.dwSize = sizeof(fx);
  fx.dwFillColor = 0xF800;  // red in 5-6-5
  RECT fill{0, 6, 2, 8};
  ASSERT_EQ(b->Blt(&fill, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
  DDSURFACEDESC2 ld;
  ASSERT_EQ(b->Lock(nullptr, &ld, DDLOCK_READONLY, nullptr), DD_OK);
  auto at = [&](int x, int y) { return reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(ld.lpSurface) + y * ld.lPitch)[x]; };
  // Adding 127 rounds to nearest: 0x11 becomes 654 / 255 = 2, 0x22 becomes 2269 / 255 = 8 and 0x33
  // becomes 1708 / 255 = 6, which pack to 0x1106.
  const uint16_t c565 = uint16_t(((0x11 * 31 + 127) / 255) << 11 | ((0x22 * 63 + 127) / 255) << 5 | ((0x33 * 31 + 127) / 255));
  EXPECT_EQ(at(5, 2), c565);
  EXPECT_EQ(at(6, 3), c565);
  // This texel and the next lie just left and right of the copied area, so they catch a copy that
  // is one column too wide.
  EXPECT_EQ(at(4, 2), 0u);
  EXPECT_EQ(at(7, 2), 0u);
  EXPECT_EQ(at(0, 6), 0xF800u);
  EXPECT_EQ(at(1, 7), 0xF800u);
  EXPECT_EQ(at(2, 7), 0u);
  b->Unlock(nullptr);
  // A blit that leaves the surface is refused.
  EXPECT_EQ(b->BltFast(7, 7, a, nullptr, 0), DDERR_INVALIDRECT);
  a->Release();
  b->Release();
}

TEST_F(DeviceSurfaces, DxtTexturesOfAnySizeUploadWithTheirMips) {
  // Through DirectDraw a 10×6 DXT surface keeps its size (not a multiple of
  // the 4×4 block); its chain runs down to 1×1.
  const DWORD W = 10, H = 6;
  std::vector<uint32_t> src(W * H, 0xFFFF0000);
  for (D3DX_SURFACEFORMAT want : {D3DX_SF_DXT1, D3DX_SF_DXT3, D3DX_SF_DXT5}) {
    DDSURFACEDESC2 desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.dwWidth = W, desc.dwHeight = H;
    desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
    qorD3DX_FormatToPixelFormat(want, &desc.ddpfPixelFormat);
    IDirectDrawSurface7* tex = nullptr;
    ASSERT_EQ(dd_->CreateSurface(&desc, &tex, nullptr), DD_OK);
    DDSURFACEDESC2 got;
    tex->GetSurfaceDesc(&got);
    EXPECT_EQ(got.dwWidth, W);
    EXPECT_EQ(got.dwHeight, H);
    // The chain is 10×6, 5×3, 2×1, 1×1, with odd sizes rounded down.
    EXPECT_EQ(got.dwMipMapCount, 4u);
    ASSERT_EQ(D3DXLoadTextureFromMemory(dev_, tex, D3DX_DEFAULT, src.data(), nullptr, D3DX_SF_A8R8G8B8, W * 4,
                                        nullptr, D3DX_FT_LINEAR),
              S_OK);
    dev_->SetTexture(0, tex);
    // Mip filtering is off by default in Direct3D 7, and then only the top level would be sampled.
    dev_->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTFP_POINT);
    clear(0xFF000000);
    // Drawn at 5×3 pixels the second level is sampled.
    ASSERT_EQ(drawQuad(9.5f, 9.5f, 14.5f, 12.5f, 0xFFFFFFFF), D3D_OK);
    EXPECT_EQ(pixel(11, 10) & 0xFFFFFF, 0xFF0000u) << want;
    dev_->SetTexture(0, nullptr);
    tex->Release();
  }
}

TEST_F(DeviceSurfaces, SameFormatBltFastCopiesCompressedBlocksExactly) {
  // As when a mip-mapped texture is replaced by a single-level copy.
  std::vector<uint32_t> src(64);
  for (int i = 0; i < 64; ++i) src[size_t(i)] = 0xFF000000u | uint32_t(i * 4) << 16 | uint32_t(255 - i * 3);
  DWORD w = 8, h = 8, flags = 0;
  D3DX_SURFACEFORMAT f = D3DX_SF_DXT1;
  IDirectDrawSurface7* mipped = nullptr;
  ASSERT_EQ(D3DXCreateTexture(dev_, &flags, &w, &h, &f, nullptr, &mipped, nullptr), S_OK);
  ASSERT_EQ(D3DXLoadTextureFromMemory(dev_, mipped, D3DX_DEFAULT, src.data(), nullptr, D3DX_SF_A8R8G8B8, 32, nullptr,
                                      D3DX_FT_LINEAR),
            S_OK);
  DDSURFACEDESC2 desc;
  ASSERT_EQ(mipped->GetSurfaceDesc(&desc), DD_OK);
  // The queried description is reused for its size and pixel format. Resetting the flags drops the
  // mip count, and the new caps leave out MIPMAP and COMPLEX, so a single level is created.
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
  desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE;
  desc.ddsCaps.dwCaps2 = DDSCAPS2_TEXTUREMANAGE;
  IDirectDrawSurface7* single = nullptr;
  ASSERT_EQ(dd_->CreateSurface(&desc, &single, nullptr), DD_OK);
  ASSERT_EQ(single->BltFast(0, 0, mipped, nullptr, DDBLTFAST_WAIT), DD_OK);
  DDSURFACEDESC2 a, b;
  ASSERT_EQ(mipped->Lock(nullptr, &a, DDLOCK_READONLY, nullptr), DD_OK);
  ASSERT_EQ(single->Lock(nullptr, &b, DDLOCK_READONLY, nullptr), DD_OK);
  // Stops the test on a size mismatch, because memcmp below would otherwise read past the smaller
  // surface.
  ASSERT_EQ(a.dwLinearSize, b.dwLinearSize);
  // Comparing raw bytes is stricter than comparing colours: decoding and compressing again could
  // give different blocks that look alike.
  EXPECT_EQ(std::memcmp(a.lpSurface, b.lpSurface, a.dwLinearSize), 0);
  single->Unlock(nullptr);
  mipped->Unlock(nullptr);
  DDSCAPS2 caps{DDSCAPS_TEXTURE | DDSCAPS_MIPMAP, 0, 0, 0};
  IDirectDrawSurface7* none = nullptr;
  EXPECT_EQ(single->GetAttachedSurface(&caps, &none), DDERR_NOTFOUND);
  single->Release();
  mipped->Release();
}

TEST_F(DeviceSurfaces, WindowBuffersLockThroughGL) {
  clear(0xFF00FF00);
  // Depth is still disabled from SetUp, so this quad leaves the depth buffer alone despite its z
  // of 0.25. Only the blue quad, drawn after enabling it, writes depth.
  drawQuad(9.5f, 9.5f, 19.5f, 19.5f, 0xFFFF0000, 0.25f);
  dev_->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
  drawQuad(29.5f, 29.5f, 39.5f, 39.5f, 0xFF0000FF, 0.5f);
  IDirectDrawSurface7* back = ctx_->GetBackBuffer(0);
  IDirectDrawSurface7* z = ctx_->GetZBuffer();
  ASSERT_TRUE(back && z);
  DDSURFACEDESC2 ld;
  ASSERT_EQ(back->Lock(nullptr, &ld, DDLOCK_READONLY | DDLOCK_WAIT, nullptr), DD_OK);
  EXPECT_EQ(ld.dwWidth, DWORD(kSize));
  // The lambda reads ld by reference, so it is valid only until the same variable is filled by the
  // depth buffer lock.
  auto colour = [&](int x, int y) {
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(ld.lpSurface) + y * ld.lPitch)[x] & 0xFFFFFF;
  };
  EXPECT_EQ(colour(12, 12), 0xFF0000u);
  EXPECT_EQ(colour(2, 2), 0x00FF00u);
  EXPECT_EQ(colour(35, 35), 0x0000FFu);
  back->Unlock(nullptr);
  // Depth: cleared to 1.0 (all ones) except where the blue quad wrote 0.5.
  ASSERT_EQ(z->Lock(nullptr, &ld, DDLOCK_READONLY | DDLOCK_WAIT, nullptr), DD_OK);
  EXPECT_TRUE(ld.ddpfPixelFormat.dwFlags & DDPF_ZBUFFER);
  ASSERT_EQ(ld.ddpfPixelFormat.dwRGBBitCount, 32u);
  auto depth = [&](int x, int y) {
    return reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(ld.lpSurface) + y * ld.lPitch)[x];
  };
  // The shift drops the low 8 bits and keeps the 24 bits of depth, so 1.0 reads as 0xFFFFFF.
  EXPECT_EQ(depth(2, 2) >> 8, 0xFFFFFFu);
  EXPECT_NEAR(double(depth(35, 35) >> 8) / 0xFFFFFF, 0.5, 0.01);
  z->Unlock(nullptr);
  // Writing through a lock reaches the screen.
  ASSERT_EQ(back->Lock(nullptr, &ld, DDLOCK_WAIT, nullptr), DD_OK);
  reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(ld.lpSurface) + 50 * ld.lPitch)[50] = 0xFFFFFF00;
  ASSERT_EQ(back->Unlock(nullptr), DD_OK);
  EXPECT_EQ(pixel(50, 50) & 0xFFFFFF, 0xFFFF00u);
  // The red quad must still be there: unlocking after a one-pixel write has to preserve the rest
  // of the frame.
  EXPECT_EQ(pixel(12, 12) & 0xFFFFFF, 0xFF0000u);
  z->Release();
  back->Release();
}

}  // namespace
