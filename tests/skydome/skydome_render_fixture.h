#pragma once
// The sky dome drawn on Mesa and read back as pixels: a window of kW x kH
// pixels, a camera at the origin, a stand-in for the sky dome's door, and frames
// of sky, occluder and luminaries.
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "qor/kernel/api3d.h"
#include "qor/kernel/console.h"
#include "qor/kernel/glport.h"
#include "qor/platform/d3dxmath.h"
#include "qor/utils/degrees.h"
#include "skydome/skydome_test_util.h"
#include "support/test_device.h"

namespace skytest {

constexpr int kW = 160, kH = 120;

inline int gTerrainHit = 0;
inline int gTerrainCalls = 0;
inline HRESULT FakeIntersection(const D3DVECTOR*, D3DVECTOR*, float, int* hit, D3DVECTOR*, int*) {
  ++gTerrainCalls;
  *hit = gTerrainHit;
  return S_OK;
}

inline int R(uint32_t c) { return int((c >> 16) & 0xFF); }
inline int Gc(uint32_t c) { return int((c >> 8) & 0xFF); }
inline int B(uint32_t c) { return int(c & 0xFF); }

// An 8 x 8 24-bit BMP whose texel at column x, row y (from the top) is
// colour(x, y) as 0xRRGGBB.
inline std::vector<uint8_t> Bmp(const std::function<uint32_t(int x, int y)>& colour) {
  std::vector<uint8_t> o;
  auto u16 = [&](uint32_t v) { o.push_back(uint8_t(v)), o.push_back(uint8_t(v >> 8)); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  o.push_back('B'), o.push_back('M');
  u32(54 + 8 * 8 * 3), u32(0), u32(54);
  u32(40), u32(8), u32(8), u16(1), u16(24), u32(0), u32(8 * 8 * 3), u32(2835), u32(2835), u32(0), u32(0);
  for (int row = 7; row >= 0; --row)  // stored bottom row first
    for (int x = 0; x < 8; ++x) {
      const uint32_t c = colour(x, row);
      o.push_back(uint8_t(c)), o.push_back(uint8_t(c >> 8)), o.push_back(uint8_t(c >> 16));
    }
  return o;
}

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
    qorSkyDome_ConnectModules(nullptr);
  }
  void TearDown() override {
    qorSkyDomeTest_ForceFullscreen(nullptr, nullptr);
    qorSkyDome_ConnectModules(nullptr);
    qorConsole_ExecuteString("SkyDome:Enable 1");
    qorSkyDome_ReleaseTextures();
    qor3DAPI_Finalize();  // textures and search paths go with the test
    GLPort_Finalize();
    device.Close();
    SkyDomeTest::TearDown();
  }

  // Camera at the origin looking at azimuth 0 (+z) with the given elevation in degrees.
  void Look(float elevation, float height) { LookAt(0, elevation, height); }
  // The same at an azimuth in degrees (90 looks along +x).
  void LookAt(float azimuth, float elevation, float height = 0) {
    const float e = elevation * kDegreesToRadians, a = azimuth * kDegreesToRadians;
    D3DXVECTOR3 eye(0, height, 0), at(std::cos(e) * std::sin(a), height + std::sin(e), std::cos(e) * std::cos(a));
    D3DXVECTOR3 up(0, 1, 0);
    if (std::fabs(std::cos(e)) < 1e-3f) up = D3DXVECTOR3(std::sin(a), 0, std::cos(a));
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
    *ly = kH / 2 - int(std::tan(10 * kDegreesToRadians) * (kH / 2));
    *fx = kW - *lx;
    *fy = kH - *ly;
  }

  // Textures the sky finds by name (Bmp of their colour function). Frames are
  // drawn textured from then on.
  struct Texture {
    const char* name;
    std::function<uint32_t(int x, int y)> colour;
  };
  void UseTextures(const std::vector<Texture>& textures) {
    ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
    std::string folder;
    for (const Texture& t : textures) {
      const std::string path = scratch.Path(t.name);
      WriteBytes(path, Bmp(t.colour));
      folder = path.substr(0, path.rfind('/') + 1);
    }
    ASSERT_EQ(qor3DAPI_AddTexturePath(folder.c_str()), S_OK);
    textured_ = true;
  }
  qortest::WindowDevice device;
  bool textured_ = false;
};

}  // namespace skytest
