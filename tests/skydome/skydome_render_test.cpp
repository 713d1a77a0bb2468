// The sky drawn on Mesa and read back as pixels. Window-mode tests answer the
// luminary's visibility through the terrain door; full-screen tests read the
// depth buffer, with the window's depth and back buffer standing in for the
// full-screen surfaces.
#include <cmath>
#include <cstdlib>

#include "qor/kernel/api3d.h"
#include "qor/kernel/console.h"
#include "qor/kernel/glport.h"
#include "qor/platform/d3dxmath.h"
#include "skydome/skydome_test_util.h"
#include "support/reference_image.h"
#include "support/test_device.h"

using namespace skytest;

namespace {

constexpr int kW = 160, kH = 120;

int gTerrainHit = 0;
int gTerrainCalls = 0;
HRESULT FakeIntersection(const D3DVECTOR*, D3DVECTOR*, float, int* hit, D3DVECTOR*, int*) {
  ++gTerrainCalls;
  *hit = gTerrainHit;
  return S_OK;
}

int R(uint32_t c) { return int((c >> 16) & 0xFF); }
int Gc(uint32_t c) { return int((c >> 8) & 0xFF); }
int B(uint32_t c) { return int(c & 0xFF); }

class SkyDomeRender : public SkyDomeTest {
 protected:
  void SetUp() override {
    SkyDomeTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(device.Open(kW, kH));
    ASSERT_EQ(GLPort_Initialize(), S_OK);
    Look(0, 0);
    gTerrainHit = 0;
    gTerrainCalls = 0;
    qorSkyDome_SetTerrainDoor(nullptr);
  }
  void TearDown() override {
    qorSkyDomeTest_ForceFullscreen(nullptr, nullptr);
    qorSkyDome_SetTerrainDoor(nullptr);
    qorConsole_ExecuteString("SkyDome:Enable 1");
    qorSkyDome_ReleaseTextures();
    GLPort_Finalize();
    device.Close();
    SkyDomeTest::TearDown();
  }

  // Camera at the origin looking at azimuth 0 (+z) with the given elevation in degrees.
  void Look(float elevation, float height) {
    const float e = elevation * 0.017453292f;
    D3DXVECTOR3 eye(0, height, 0), at(0, height + std::sin(e), std::cos(e)), up(0, 1, 0);
    if (std::fabs(std::cos(e)) < 1e-3f) up = D3DXVECTOR3(0, 0, 1);
    D3DXMATRIX view, projection;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 3.1415927f / 2, float(kW) / kH, 1.0f, 1000.0f);
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_VIEW, &view);
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
  }

  void Begin() {
    device.Context()->SetClearColor(0xFF000000);
    device.Context()->SetClearDepth(1.0f);
    device.Context()->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    ASSERT_EQ(g_pD3DDev->BeginScene(), S_OK);
    g_pD3DDev->SetTexture(0, nullptr);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    // Textured frames modulate texture and diffuse, as the device starts; the
    // others show the diffuse colour alone.
    g_pD3DDev->SetTextureStageState(0, D3DTSS_COLOROP, textured_ ? D3DTOP_MODULATE : D3DTOP_SELECTARG2);
    g_pD3DDev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    g_pD3DDev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  }
  void End() { g_pD3DDev->EndScene(); }

  // One frame: sky, then (optionally) an occluder written into the depth buffer, then luminaries.
  void Frame(bool occluder = false) {
    Begin();
    qorSkyDome_Render();
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    if (occluder) Occluder();
    qorSkyDome_RenderLuminaries();
    End();
    glFinish();
  }

  // A grey box face over the middle of the screen, drawn with depth.
  void Occluder() {
    struct V {
      float x, y, z, rhw;
      uint32_t c;
    } v[4] = {{40, 20, 0.5f, 1, 0xFF404040}, {120, 20, 0.5f, 1, 0xFF404040}, {40, 100, 0.5f, 1, 0xFF404040},
              {120, 100, 0.5f, 1, 0xFF404040}};
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
    g_pD3DDev->SetTexture(0, nullptr);
    g_pD3DDev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, v, 4, 0);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
  }

  uint32_t Pixel(int x, int y) { return device.ReadPixel(x, y); }

  // A half sphere coloured from blue at the zenith to red at the rim.
  void GradientDome() {
    ASSERT_EQ(qorSkyDome_SetupDomeGeometry(32, 90, 0), S_OK);
    ASSERT_EQ(qorSkyDome_BeginDomeGradient(), S_OK);
    ASSERT_EQ(qorSkyDome_AddDomeColor(0, 0, 0, 255), S_OK);
    ASSERT_EQ(qorSkyDome_AddDomeColor(100, 255, 0, 0), S_OK);
    ASSERT_EQ(qorSkyDome_EndDomeGradient(), S_OK);
  }

  // A red luminary straight ahead, 10 degrees up, and one green flare mirrored
  // through the screen centre; no glare.
  void LuminaryWithFlare() {
    ASSERT_EQ(qorSkyDome_CreateLuminary("", 0, 10, 10, 255, 0, 0, 0, 1, 0), S_OK);
    ASSERT_EQ(qorSkyDome_SetFlaresTexture("", 1, 1), S_OK);
    ASSERT_EQ(qorSkyDome_BeginFlares(), S_OK);
    ASSERT_EQ(qorSkyDome_AddFlare(1, 1, -100, 5, 0, 255, 0), S_OK);
    ASSERT_EQ(qorSkyDome_EndFlares(), S_OK);
  }
  // The luminary's screen position and its flare's.
  void LuminaryPixels(int* lx, int* ly, int* fx, int* fy) {
    // tan 10 degrees of the half height (the vertical field of view is 90 degrees).
    *lx = kW / 2;
    *ly = kH / 2 - int(std::tan(10 * 0.017453292f) * (kH / 2));
    *fx = kW - *lx;
    *fy = kH - *ly;
  }

  qortest::WindowDevice device;
  bool textured_ = false;
};

TEST_F(SkyDomeRender, GradientShowsItsZenithAndHorizonColours) {
  GradientDome();
  Look(89.9f, 0);
  Frame();
  const uint32_t zenith = Pixel(kW / 2, kH / 2);
  EXPECT_LT(R(zenith), 40) << std::hex << zenith;
  EXPECT_GT(B(zenith), 215) << std::hex << zenith;
  Look(0, 0);
  Frame();
  const uint32_t horizon = Pixel(kW / 2, kH / 2 - 2);
  EXPECT_GT(R(horizon), 200) << std::hex << horizon;
  EXPECT_LT(B(horizon), 60) << std::hex << horizon;
  // Further up the colour turns towards blue.
  const uint32_t higher = Pixel(kW / 2, 2);
  EXPECT_GT(B(higher), B(horizon) + 40) << std::hex << higher;
}

TEST_F(SkyDomeRender, BodyIsDrawnInFrontOfTheDome) {
  GradientDome();
  ASSERT_EQ(qorSkyDome_CreateBody("", 0, 10, 40, 100), S_OK);
  Frame();
  int lx, ly, fx, fy;
  LuminaryPixels(&lx, &ly, &fx, &fy);
  EXPECT_EQ(Pixel(lx, ly) & 0x00FFFFFFu, 0x00FFFFFFu) << std::hex << Pixel(lx, ly);
  const uint32_t sky = Pixel(4, 4);
  EXPECT_NE(sky & 0x00FFFFFFu, 0x00FFFFFFu);
  EXPECT_GT(R(sky) + B(sky), 150);
}

TEST_F(SkyDomeRender, LuminaryAndFlareInAWindowFollowTheTerrainDoor) {
  GradientDome();
  LuminaryWithFlare();
  int lx, ly, fx, fy;
  LuminaryPixels(&lx, &ly, &fx, &fy);
  // Without the terrain runtime the luminary counts as hidden.
  Frame();
  const uint32_t skyAtSun = Pixel(lx, ly), skyAtFlare = Pixel(fx, fy);
  EXPECT_LT(Gc(skyAtFlare), 30);

  SkyDomeTerrainDoor door{FakeIntersection};
  ASSERT_EQ(qorSkyDome_SetTerrainDoor(&door), S_OK);
  Frame();
  EXPECT_GT(gTerrainCalls, 0);
  EXPECT_GE(R(Pixel(lx, ly)), 250) << std::hex << Pixel(lx, ly);
  EXPECT_GT(Gc(Pixel(fx, fy)), 150) << std::hex << Pixel(fx, fy);

  gTerrainHit = 1;  // the terrain stands between camera and luminary
  Frame();
  EXPECT_EQ(Pixel(lx, ly), skyAtSun);
  EXPECT_EQ(Pixel(fx, fy), skyAtFlare);
}

TEST_F(SkyDomeRender, LuminaryInFullScreenIsHiddenByABoxInTheDepthBuffer) {
  GradientDome();
  LuminaryWithFlare();
  IDirectDrawSurface7* depth = device.Context()->GetZBuffer();
  IDirectDrawSurface7* back = device.Context()->GetBackBuffer(0);
  ASSERT_NE(depth, nullptr);
  qorSkyDomeTest_ForceFullscreen(depth, back);
  int lx, ly, fx, fy;
  LuminaryPixels(&lx, &ly, &fx, &fy);
  Frame();
  EXPECT_GE(R(Pixel(lx, ly)), 250) << std::hex << Pixel(lx, ly);
  EXPECT_GT(Gc(Pixel(fx, fy)), 150) << std::hex << Pixel(fx, fy);
  Frame(true);
  EXPECT_EQ(Pixel(lx, ly), 0xFF404040u);   // the box, no sprite over it
  EXPECT_LT(Gc(Pixel(fx, fy)), 100);       // no flare (the box's grey shows)
  qorSkyDomeTest_ForceFullscreen(nullptr, nullptr);
  if (back) back->Release();
  depth->Release();
}

TEST_F(SkyDomeRender, EnableZeroStopsTheSkyWhileLuminariesStillDraw) {
  GradientDome();
  LuminaryWithFlare();
  SkyDomeTerrainDoor door{FakeIntersection};
  qorSkyDome_SetTerrainDoor(&door);
  int lx, ly, fx, fy;
  LuminaryPixels(&lx, &ly, &fx, &fy);
  Frame();
  EXPECT_NE(Pixel(4, 4), 0xFF000000u);
  ASSERT_EQ(qorConsole_ExecuteString("SkyDome:Enable 0"), S_OK);
  Frame();
  EXPECT_EQ(Pixel(4, 4), 0xFF000000u);  // the clear colour: no sky
  EXPECT_GE(R(Pixel(lx, ly)), 250);
  EXPECT_GT(Gc(Pixel(fx, fy)), 150);
  ASSERT_EQ(qorConsole_ExecuteString("SkyDome:Enable 1"), S_OK);
  Frame();
  EXPECT_NE(Pixel(4, 4), 0xFF000000u);
}

TEST_F(SkyDomeRender, FirstFrameTimeIsZero) {
  GradientDome();
  qorSkyDomeTest_ResetFrameClock();
  Frame();
  EXPECT_EQ(qorSkyDomeTest_FrameTime(), 0.0f);
  Frame();
  EXPECT_LT(qorSkyDomeTest_FrameTime(), 1.0f);
}

TEST_F(SkyDomeRender, FullSkyWithEveryPartDrawsWithoutMissingTextures) {
  BuildFullSky();
  SkyDomeTerrainDoor door{FakeIntersection};
  qorSkyDome_SetTerrainDoor(&door);
  Frame();
  // The gradient dome fills the top of the screen; the ground and horizon the bottom.
  EXPECT_NE(Pixel(kW / 2, 2), 0xFF000000u);
}

// An 8 x 8 24-bit BMP checkered in two colours (0xRRGGBB).
std::vector<uint8_t> CheckerBmp(uint32_t a, uint32_t b) {
  std::vector<uint8_t> o;
  auto u16 = [&](uint32_t v) { o.push_back(uint8_t(v)), o.push_back(uint8_t(v >> 8)); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  o.push_back('B'), o.push_back('M');
  u32(54 + 8 * 8 * 3), u32(0), u32(54);
  u32(40), u32(8), u32(8), u16(1), u16(24), u32(0), u32(8 * 8 * 3), u32(2835), u32(2835), u32(0), u32(0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const uint32_t c = ((x / 2 + y / 2) % 2) ? a : b;
      o.push_back(uint8_t(c)), o.push_back(uint8_t(c >> 8)), o.push_back(uint8_t(c >> 16));
    }
  return o;
}

TEST_F(SkyDomeRender, ReferenceFullSkyInAWindow) {
  ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
  const struct {
    const char* name;
    uint32_t a, b;
  } textures[] = {{"day.bmp", 0x3060C0, 0x4070D0},   {"cloud.bmp", 0x808080, 0x202020}, {"earth.bmp", 0x306020, 0x508030},
                  {"fog.bmp", 0x404040, 0x101010},   {"moon.bmp", 0xE0E0D0, 0xA0A090}, {"hill.bmp", 0x204010, 0x306018},
                  {"sun.bmp", 0xFFFFFF, 0xFFFF80},   {"flares.bmp", 0xFFFFFF, 0x808080}};
  std::string folder;
  for (const auto& t : textures) {
    const std::string path = scratch.Path(t.name);
    WriteBytes(path, CheckerBmp(t.a, t.b));
    folder = path.substr(0, path.rfind('/') + 1);
  }
  ASSERT_EQ(qor3DAPI_AddTexturePath(folder.c_str()), S_OK);
  ASSERT_EQ(qorSkyDome_SetupGeometry(32, 90, 8, 2, 7), S_OK);
  ASSERT_EQ(qorSkyDome_EnableFading(255, 200, 150, 3, 1), S_OK);
  ASSERT_EQ(qorSkyDome_CreateSky("day.bmp", 4, 4, 1), S_OK);
  ASSERT_EQ(qorSkyDome_CreateClouds("cloud.bmp", 10, 3, 3, 0, 0, 1), S_OK);
  ASSERT_EQ(qorSkyDome_CreateEarth("earth.bmp", 6, 6), S_OK);
  ASSERT_EQ(qorSkyDome_CreateFog("fog.bmp", 0, 2, 2, 0, 0, 1), S_OK);
  ASSERT_EQ(qorSkyDome_CreateBody("moon.bmp", -30, 25, 15, 100), S_OK);
  ASSERT_EQ(qorSkyDome_SetupHorizontGeometry(16, 8, 2), S_OK);
  ASSERT_EQ(qorSkyDome_CreateHorizont("hill.bmp", 100), S_OK);
  ASSERT_EQ(qorSkyDome_CreateLuminary("sun.bmp", 20, 15, 8, 255, 240, 200, 20, 4, 0), S_OK);
  ASSERT_EQ(qorSkyDome_SetFlaresTexture("flares.bmp", 2, 2), S_OK);
  ASSERT_EQ(qorSkyDome_BeginFlares(), S_OK);
  ASSERT_EQ(qorSkyDome_AddFlare(1, 1, 50, 4, 255, 200, 100), S_OK);
  ASSERT_EQ(qorSkyDome_AddFlare(2, 2, -40, 6, 100, 200, 255), S_OK);
  ASSERT_EQ(qorSkyDome_EndFlares(), S_OK);
  SkyDomeTerrainDoor door{FakeIntersection};
  qorSkyDome_SetTerrainDoor(&door);
  Look(5, 0);
  textured_ = true;
  qorSkyDomeTest_ResetFrameClock();  // a first frame: no scrolling
  Frame();
  EXPECT_TRUE(qortest::MatchesReference("skydome_full_sky", kW, kH, qortest::ReadFrame(kW, kH)));
  qorSkyDome_ReleaseTextures();
}

}  // namespace
