// Camera with a device: screen rays, sprite projection against what the device
// draws, the display grid and guides, the direct light, and the camera text.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "kernel/camera/render_fixture.h"
#include "qor/kernel/camera.h"
#include "qor/kernel/console.h"
#include "qor/kernel/kernel.h"
#include "qor/kernel/stream3d.h"

namespace {

std::vector<std::string> g_texts;
HRESULT RecordText(ID3DXContext*, float, float, D3DCOLOR, const char* text) {
  g_texts.push_back(text);
  return S_OK;
}

class CameraRender : public qortest::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    if (HasFatalFailure()) return;
    qorKernel_ResetMatrices();
    // The camera module starts first (it turns the automatic planes on again),
    // then the camera is placed, so its planes reach the grid.
    qorKernelCam_Initialize();
    qorKernel_SetCameraPosition(-120, 90, -160);
    qorD3DX_SetDebugTextHook(RecordText);
    g_texts.clear();
  }
  void TearDown() override {
    qorD3DX_SetDebugTextHook(nullptr);
    RenderTest::TearDown();
  }
  // Camera at (0, 0, 10) looking at the origin, 90 degree field of view, fixed planes.
  void Frontal() {
    qorKernel_EnableAutoPlane(0);
    qorKernel_SetConfiguration(90, 1, 100, 0, 0, 10, 0, 0, 0, 0, 1, 0);
  }
};

TEST_F(CameraRender, ComputeRayThroughTheCentreFollowsTheViewToTheFarPlane) {
  Frontal();
  float o[3], d[3];
  ASSERT_EQ(qorKernel_ComputeRay(kWidth / 2.0f, kHeight / 2.0f, &o[0], &o[1], &o[2], &d[0], &d[1], &d[2]), S_OK);
  EXPECT_FLOAT_EQ(o[2], 10);
  EXPECT_NEAR(d[0], 0, 1e-3f);
  EXPECT_NEAR(d[1], 0, 1e-3f);
  EXPECT_NEAR(d[2], -100, 0.05f);  // from the eye to the far plane

  // Off-centre rays tilt the same way as the screen: the top edge looks up.
  qorKernel_ComputeRay(kWidth / 2.0f, 0, &o[0], &o[1], &o[2], &d[0], &d[1], &d[2]);
  EXPECT_NEAR(d[1] / -d[2], 1.0f, 1e-3f);  // tan(45 degrees)

  // A turned camera: the ray follows the view direction.
  qorKernel_SetConfiguration(60, 1, 500, 3, 4, 5, 13, 4, 5, 0, 1, 0);
  qorKernel_ComputeRay(kWidth / 2.0f, kHeight / 2.0f, &o[0], &o[1], &o[2], &d[0], &d[1], &d[2]);
  EXPECT_NEAR(d[0], 500, 0.5f);
  EXPECT_NEAR(d[1], 0, 1e-2f);
  EXPECT_NEAR(d[2], 0, 1e-2f);
}

struct SpriteCase {
  float x, y, z;
  int visible;
  float sx, sy;
};

TEST_F(CameraRender, TransformSpriteTable) {
  Frontal();
  // Viewport 160 x 120, ratio 4:3; at distance 10 one unit is 6 pixels across
  // and 6 down. World +x lies to the left of this view.
  const SpriteCase cases[] = {
      {0, 0, 0, 1, 80, 60},    {1, 0, 0, 1, 74, 60},    {0, 1, 0, 1, 80, 54},  {-2, -3, 0, 1, 92, 78},
      {0, 0, 5, 1, 80, 60},    {-13, 0, 0, 1, 158, 60}, {14, 0, 0, 0, -4, 60}, {0, 0, 10, 0, 0, 0},
      {0, 0, 20, 0, 0, 0},  // behind the eye
  };
  for (const SpriteCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.z);
    const float p[3] = {c.x, c.y, c.z};
    float rhw, x, y, z, w, h;
    EXPECT_EQ(qorKernel_TransformSprite(p, 1, 2, &rhw, &x, &y, &z, &w, &h), c.visible);
    if (c.sx != 0 || c.sy != 0) {
      EXPECT_NEAR(x, c.sx, 0.01f);
      EXPECT_NEAR(y, c.sy, 0.01f);
      EXPECT_NEAR(w * (10 - c.z) / 10, 6, 0.01f);
      EXPECT_NEAR(h * (10 - c.z) / 10, 12, 0.01f);
      EXPECT_GT(z, 0);
      EXPECT_LT(z, 1);
    }
  }
}

TEST_F(CameraRender, TransformSpriteLandsWhereTheDeviceDrawsThePoint) {
  qorKernel_EnableAutoPlane(0);
  qorKernel_SetConfiguration(50, 1, 200, 7, 5, -20, 1, 0, 2, 0, 1, 0);
  ASSERT_EQ(qor3DStream_Initialize(), S_OK);
  const float p[3] = {3, 1, 4};
  float rhw, x, y, z, w, h;
  ASSERT_EQ(qorKernel_TransformSprite(p, 1.0f, 1.0f, &rhw, &x, &y, &z, &w, &h), 1);
  ASSERT_GT(w, 4);  // the square below is several pixels wide
  BeginFrame();
  // A small world-space square around the point, drawn by the device.
  const float e = 1.0f;
  const float a[3] = {p[0] - e, p[1] - e, p[2]}, b[3] = {p[0] - e, p[1] + e, p[2]}, c[3] = {p[0] + e, p[1] - e, p[2]},
              d[3] = {p[0] + e, p[1] + e, p[2]};
  qor3DStream_FBegin(0);
  qor3DStream_FPush(a, b, c, d, 0xFFFFFFFF, 0xFFFFFFFF);
  qor3DStream_FEnd();
  EndFrame();
  EXPECT_EQ(Pixel(static_cast<int>(x), static_cast<int>(y)), 0xFFFFFFFFu);
  EXPECT_EQ(Pixel(static_cast<int>(x + w + 3), static_cast<int>(y)), 0xFF000000u);
  EXPECT_EQ(Pixel(static_cast<int>(x + w - 2), static_cast<int>(y)), 0xFFFFFFFFu);
  qor3DStream_Finalize();
}

TEST_F(CameraRender, CorrectAspectFollowsTheViewport) {
  Frontal();
  D3DMATRIX p;
  g_pD3DDev->GetTransform(D3DTRANSFORMSTATE_PROJECTION, &p);
  EXPECT_NEAR(p._11, 0.75f, 1e-5f);  // 160 x 120
  EXPECT_NEAR(p._22, 1.0f, 1e-5f);
  D3DVIEWPORT7 square{20, 0, 120, 120, 0, 1};
  g_pD3DDev->SetViewport(&square);
  qorKernel_CorrectAspect();
  g_pD3DDev->GetTransform(D3DTRANSFORMSTATE_PROJECTION, &p);
  EXPECT_NEAR(p._11, 1.0f, 1e-5f);
  // Sprites now project into the square viewport's centre with its scale.
  const float pt[3] = {1, 0, 0};
  float rhw, x, y, z, w, h;
  EXPECT_EQ(qorKernel_TransformSprite(pt, 1, 1, &rhw, &x, &y, &z, &w, &h), 1);
  EXPECT_NEAR(x, 80 - 6, 1e-3f);
  EXPECT_NEAR(w, 6, 1e-3f);
  // A viewport without size leaves the last projection.
  D3DVIEWPORT7 empty{0, 0, 0, 0, 0, 1};
  g_pD3DDev->SetViewport(&empty);
  qorKernel_CorrectAspect();
  g_pD3DDev->GetTransform(D3DTRANSFORMSTATE_PROJECTION, &p);
  EXPECT_TRUE(std::isfinite(p._11));
}

TEST_F(CameraRender, GridAndGuidesAreDrawnOnlyWhileTheGridIsOn) {
  BeginFrame();
  qorKernelCam_RenderHelpers();
  EndFrame();
  const int grey = CountNear(0xFF707070, 6);
  EXPECT_GT(grey, 150);
  EXPECT_GT(CountNear(0xFFFF0000, 6), 5);  // x axis
  EXPECT_GT(CountNear(0xFF00FF00, 6), 5);  // z axis
  const int lightAndMarker = CountNear(0xFFAAAA00, 6);
  EXPECT_GT(lightAndMarker, 20);  // the light direction (and the small target marker)
  qorKernelCam_KeyDown('G');  // grid off; the text stays
  BeginFrame();
  qorKernelCam_RenderHelpers();
  EndFrame();
  EXPECT_EQ(CountNear(0xFF707070, 6), 0);
  EXPECT_EQ(CountNear(0xFFFF0000, 6), 0);

  qorKernel_SetCameraMode(QORKERNEL_CAMERAMODE_NONE);
  qorKernel_EnableDisplayGrid(1);
  BeginFrame();
  qorKernelCam_RenderHelpers();
  EndFrame();
  EXPECT_GT(CountNear(0xFF707070, 6), 150);

  // A linked light hides its gizmo; the target marker stays.
  qorKernelCam_KeyDown('L');
  BeginFrame();
  qorKernelCam_RenderHelpers();
  EndFrame();
  EXPECT_LT(CountNear(0xFFAAAA00, 6), 6);
}

TEST_F(CameraRender, LinkedLightFollowsTheViewExceptOnTargetOffsets) {
  auto direction = [] {
    D3DLIGHT7 l{};
    g_pD3DDev->GetLight(0, &l);
    return l.dvDirection;
  };
  Frontal();
  qorKernel_EnableLinkedCamera(1);
  // View from +z towards the origin: the view-space (-0.2, -0.2, -1) in world
  // space (view x is world -x, view z is world +z).
  D3DVECTOR d = direction();
  EXPECT_NEAR(d.x, 0.2f, 1e-5f);
  EXPECT_NEAR(d.y, -0.2f, 1e-5f);
  EXPECT_NEAR(d.z, -1, 1e-5f);
  qorKernel_OffsetCameraTarget(10, 0, 10);  // turns the view, not the light
  d = direction();
  EXPECT_NEAR(d.x, 0.2f, 1e-5f);
  qorKernel_OrbitCameraX(0);  // the next change that re-aims it
  d = direction();
  EXPECT_GT(std::fabs(d.x - 0.2f), 0.1f);
  qorKernel_EnableLinkedCamera(0);
  d = direction();
  EXPECT_FLOAT_EQ(d.x, -1);
  EXPECT_FLOAT_EQ(d.y, -1);
  EXPECT_FLOAT_EQ(d.z, -1);
}

// The kernel's frame draws the camera text in camera modes 1 and 2, with or
// without the grid.
TEST(CameraText, DrawnByTheKernelFrameInCameraModesOnly) {
  ASSERT_EQ(qorKernel_Initialize("qorCameraTest", GetModuleHandleA(nullptr), 1, (DWORD)-1, 320, 240, 32, 24, 0, 0),
            S_OK);
  qorD3DX_SetDebugTextHook(RecordText);
  auto cameraTexts = [] {
    g_texts.clear();
    qorKernel_Render();
    int n = 0;
    for (const std::string& t : g_texts)
      if (t.rfind("Target Distance = ", 0) == 0) ++n;
    return n;
  };
  // Start-up leaves the eye at (-120, 90, -160), orbit mode, band 100..500.
  EXPECT_EQ(cameraTexts(), 1);
  EXPECT_NE(std::find(g_texts.begin(), g_texts.end(), "Target Distance = 219.32\nCell size = 50.0"), g_texts.end());
  qorKernelCam_KeyDown('G');
  EXPECT_EQ(cameraTexts(), 1);
  qorKernel_SetCameraMode(QORKERNEL_CAMERAMODE_FREE);
  EXPECT_EQ(cameraTexts(), 1);
  qorKernel_SetCameraMode(QORKERNEL_CAMERAMODE_NONE);
  EXPECT_EQ(cameraTexts(), 0);
  qorD3DX_SetDebugTextHook(nullptr);
  qorKernel_Finalize();
}

// A lit square facing the default light direction, white material.
class LightRender : public CameraRender {
 protected:
  uint32_t DrawLit() {
    BeginFrame();
    D3DMATERIAL7 m{};
    m.diffuse = m.ambient = D3DCOLORVALUE{1, 1, 1, 1};
    g_pD3DDev->SetMaterial(&m);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_LIGHTING, TRUE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_AMBIENT, 0);
    g_pD3DDev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    const float n = 0.57735027f;
    struct V {
      float x, y, z, nx, ny, nz;
    } v[4] = {{-3, -3, 0, n, n, n}, {-3, 3, 0, n, n, n}, {3, -3, 0, n, n, n}, {3, 3, 0, n, n, n}};
    g_pD3DDev->DrawPrimitive(D3DPT_TRIANGLESTRIP, D3DFVF_XYZ | D3DFVF_NORMAL, v, 4, 0);
    EndFrame();
    return Pixel(kWidth / 2, kHeight / 2);
  }
  static int Red(uint32_t c) { return (c >> 16) & 0xFF; }
  static int Green(uint32_t c) { return (c >> 8) & 0xFF; }
};

TEST_F(LightRender, DirectLightLightsAndItsColoursTakeEffect) {
  Frontal();
  uint32_t c = DrawLit();
  EXPECT_GE(Red(c), 250);  // 0.1 ambient + 0.9 diffuse, head on
  EXPECT_GE(Green(c), 250);

  ASSERT_EQ(qorConsole_Initialize(), S_OK);
  qorKernelCam_Initialize();  // registers the light commands
  qorConsole_ExecuteString("Kernel:DL_Diffuse 1 0 0");
  c = DrawLit();
  EXPECT_GE(Red(c), 250);
  EXPECT_NEAR(Green(c), 26, 4);  // ambient only

  qorKernel_DirectLightAmbient(0, 0, 0);
  c = DrawLit();
  EXPECT_LE(Green(c), 2);

  // Linked to the camera the light turns away from this normal: darker.
  qorKernel_EnableLinkedCamera(1);
  const int linkedRed = Red(DrawLit());
  EXPECT_LT(linkedRed, 200);
  qorKernel_EnableLinkedCamera(0);  // back to (-1, -1, -1) at once
  EXPECT_GE(Red(DrawLit()), 250);

  // Two numbers are not enough for a colour; DL_Reset brings the white light back.
  qorConsole_ExecuteString("Kernel:DL_Ambient 1 1");
  EXPECT_LE(Green(DrawLit()), 2);
  qorConsole_ExecuteString("Kernel:DL_Reset");
  EXPECT_GE(Green(DrawLit()), 250);
  qorConsole_Finalize();
}

}  // namespace
