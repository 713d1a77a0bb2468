// GL-like port with a device: quads, closed loops, state calls and wire shapes
// read back as pixels.
#include "kernel/camera/render_fixture.h"
#include "qor/kernel/camera.h"
#include "qor/kernel/glport.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kBlack = 0xFF000000;

class GLPortRender : public qortest::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(GLPort_Initialize(), S_OK);
  }
  void TearDown() override {
    GLPort_Finalize();
    RenderTest::TearDown();
  }
  // A square of screen pixels given around its edge: (l, t), (r, t), (r, b), (l, b).
  static void Square(float l, float t, float r, float b) {
    GLPort_Vertex(l, t, 0.5f, 1);
    GLPort_Vertex(r, t, 0.5f, 1);
    GLPort_Vertex(r, b, 0.5f, 1);
    GLPort_Vertex(l, b, 0.5f, 1);
  }
  // Lit pixels in a column band x0..x1 across rows y0..y1.
  int Lit(int x0, int x1, int y0, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        if (Pixel(x, y) != kBlack) {
          ++n;
          break;
        }
    return n;
  }
};

TEST_F(GLPortRender, QuadsAreReorderedIntoStripsOfTheirOwn) {
  ASSERT_EQ(GLPort_SetVertexFormat(0x044), S_OK);
  GLPort_Diffuse(kRed);
  BeginFrame();
  ASSERT_EQ(GLPort_BeginPrimitive(GLPORT_QUADS), S_OK);
  Square(10, 10, 50, 50);
  Square(70, 10, 110, 50);
  EXPECT_EQ(GLPort_EndPrimitive(), S_OK);
  EXPECT_EQ(Counters().drawCalls, 2u);
  EXPECT_EQ(Counters().primitives, 4u);
  EndFrame();
  // Both halves of each square are filled (a strip in edge order would leave
  // the triangle at the fourth corner empty).
  for (int dx : {0, 60}) {
    EXPECT_EQ(Pixel(12 + dx, 40), kRed);
    EXPECT_EQ(Pixel(40 + dx, 12), kRed);
    EXPECT_EQ(Pixel(30 + dx, 30), kRed);
  }
  EXPECT_EQ(Pixel(60, 30), kBlack);

  // A plain strip of the same corners is drawn as given.
  BeginFrame();
  GLPort_BeginPrimitive(5);
  Square(10, 10, 50, 50);
  GLPort_EndPrimitive();
  EndFrame();
  EXPECT_EQ(Pixel(12, 40), kBlack);
  EXPECT_EQ(Pixel(40, 12), kRed);
}

TEST_F(GLPortRender, EveryVertexWriterPlacesPositionAndColour) {
  // Pre-transformed formats: the fixed writers and the generic one.
  for (uint32_t format : {0x044u, 0x144u, 0x1C4u, 0x0C4u, 0x244u, 0x0C4u | (1u << 16)}) {
    SCOPED_TRACE(format);
    ASSERT_EQ(GLPort_SetVertexFormat(format), S_OK);
    GLPort_DiffuseSpecular(kRed, 0xFF000000);
    BeginFrame();
    GLPort_BeginPrimitive(GLPORT_QUADS);
    Square(20, 20, 60, 60);
    GLPort_EndPrimitive();
    EndFrame();
    EXPECT_EQ(Pixel(40, 40), kRed);
    EXPECT_EQ(Pixel(22, 58), kRed);
    EXPECT_EQ(Pixel(70, 40), kBlack);
  }
  // World-space formats through the camera: unit square at distance 10 covers 6 pixels each way.
  qortest::LookAtOrigin(10);
  for (uint32_t format : {0x142u, 0x1E2u, 0x042u, 0x0C2u}) {
    SCOPED_TRACE(format);
    ASSERT_EQ(GLPort_SetVertexFormat(format), S_OK);
    GLPort_Diffuse(kRed);
    BeginFrame();
    GLPort_BeginPrimitive(GLPORT_QUADS);
    GLPort_Vertex(-1, -1, 0, 1);
    GLPort_Vertex(1, -1, 0, 1);
    GLPort_Vertex(1, 1, 0, 1);
    GLPort_Vertex(-1, 1, 0, 1);
    GLPort_EndPrimitive();
    EndFrame();
    EXPECT_EQ(Pixel(80, 60), kRed);
    EXPECT_EQ(Pixel(84, 64), kRed);
    EXPECT_EQ(Pixel(90, 60), kBlack);
  }
  // The normal of the lit format reaches the light: facing it, full white.
  qorKernelCam_Initialize();
  ASSERT_EQ(GLPort_SetVertexFormat(0x112), S_OK);
  D3DMATERIAL7 m{};
  m.diffuse = m.ambient = D3DCOLORVALUE{1, 1, 1, 1};
  BeginFrame();
  GLPort_SetVertexFormat(0x112);  // lighting on again after the frame's reset
  g_pD3DDev->SetMaterial(&m);
  GLPort_Normal(0.57735027f, 0.57735027f, 0.57735027f);
  GLPort_BeginPrimitive(GLPORT_QUADS);
  GLPort_Vertex(-1, -1, 0, 1);
  GLPort_Vertex(1, -1, 0, 1);
  GLPort_Vertex(1, 1, 0, 1);
  GLPort_Vertex(-1, 1, 0, 1);
  GLPort_EndPrimitive();
  EndFrame();
  EXPECT_GE(Pixel(80, 60) & 0xFF, 250u);
  GLPort_Normal(-0.57735027f, -0.57735027f, -0.57735027f);  // turned away: ambient only
  BeginFrame();
  GLPort_SetVertexFormat(0x112);
  g_pD3DDev->SetMaterial(&m);
  GLPort_BeginPrimitive(GLPORT_QUADS);
  GLPort_Vertex(-1, -1, 0, 1);
  GLPort_Vertex(1, -1, 0, 1);
  GLPort_Vertex(1, 1, 0, 1);
  GLPort_Vertex(-1, 1, 0, 1);
  GLPort_EndPrimitive();
  EndFrame();
  EXPECT_LE(Pixel(80, 60) & 0xFF, 30u);
}

TEST_F(GLPortRender, ClosedLoopEndsAtItsFirstVertex) {
  ASSERT_EQ(GLPort_SetVertexFormat(0x044), S_OK);
  GLPort_Diffuse(kRed);
  BeginFrame();
  GLPort_BeginPrimitive(GLPORT_LINELOOP);
  Square(20, 20, 60, 60);
  GLPort_EndPrimitive();
  EXPECT_EQ(Counters().primitives, 4u);  // a strip of five vertices
  EndFrame();
  EXPECT_GE(Lit(18, 22, 25, 55), 29);  // the closing left edge
  EXPECT_GE(Lit(58, 62, 25, 55), 29);

  // A loop begun after quads is closed, not reordered; a strip after a loop is open.
  BeginFrame();
  GLPort_BeginPrimitive(GLPORT_QUADS);
  Square(100, 10, 110, 20);
  GLPort_EndPrimitive();
  GLPort_BeginPrimitive(3);
  Square(20, 20, 60, 60);
  GLPort_EndPrimitive();
  EndFrame();
  EXPECT_EQ(Lit(18, 22, 25, 55), 0);
  EXPECT_GE(Lit(58, 62, 25, 55), 29);
}

TEST_F(GLPortRender, StateCallsReachTheDevice) {
  DWORD v = 0;
  GLPort_SetVertexFormat(0x112 | GLPORT_NOCLIP);
  g_pD3DDev->GetRenderState(D3DRENDERSTATE_LIGHTING, &v);
  EXPECT_EQ(v, 1u);
  g_pD3DDev->GetRenderState(D3DRENDERSTATE_CULLMODE, &v);
  EXPECT_EQ(v, 3u);
  g_pD3DDev->GetRenderState(D3DRENDERSTATE_CLIPPING, &v);
  EXPECT_EQ(v, 0u);
  GLPort_SetVertexFormat(0x144);
  g_pD3DDev->GetRenderState(D3DRENDERSTATE_LIGHTING, &v);
  EXPECT_EQ(v, 0u);
  g_pD3DDev->GetRenderState(D3DRENDERSTATE_CULLMODE, &v);
  EXPECT_EQ(v, 1u);
  g_pD3DDev->GetRenderState(D3DRENDERSTATE_CLIPPING, &v);
  EXPECT_EQ(v, 1u);

  EXPECT_EQ(GLPort_EnableCap(0), E_FAIL);
  EXPECT_EQ(GLPort_SetCap(0, 5), E_FAIL);
  EXPECT_EQ(GLPort_SetCap(D3DRENDERSTATE_ALPHAREF, 77), S_OK);
  g_pD3DDev->GetRenderState(D3DRENDERSTATE_ALPHAREF, &v);
  EXPECT_EQ(v, 77u);

  EXPECT_EQ(GLPort_SetTextureAddress(D3DTADDRESS_CLAMP, D3DTADDRESS_MIRROR), S_OK);
  g_pD3DDev->GetTextureStageState(0, D3DTSS_ADDRESSU, &v);
  EXPECT_EQ(v, static_cast<DWORD>(D3DTADDRESS_CLAMP));
  g_pD3DDev->GetTextureStageState(0, D3DTSS_ADDRESSV, &v);
  EXPECT_EQ(v, static_cast<DWORD>(D3DTADDRESS_MIRROR));

  // Additive blending through the port: overlapping halves add up.
  GLPort_SetVertexFormat(0x044);
  GLPort_Diffuse(0xFF400000);
  BeginFrame();
  EXPECT_EQ(GLPort_SetBlendFunctions(D3DBLEND_ONE, D3DBLEND_ONE), S_OK);
  EXPECT_EQ(GLPort_EnableCap(D3DRENDERSTATE_ALPHABLENDENABLE), S_OK);
  GLPort_BeginPrimitive(GLPORT_QUADS);
  Square(10, 10, 50, 50);
  Square(30, 10, 70, 50);
  GLPort_EndPrimitive();
  GLPort_DisableCap(D3DRENDERSTATE_ALPHABLENDENABLE);
  EndFrame();
  EXPECT_EQ(Pixel(20, 30), 0xFF400000u);
  EXPECT_EQ(Pixel(40, 30), 0xFF800000u);
}

TEST_F(GLPortRender, CageAndDiamondDrawTheirEdgesAndLeaveTheirFormat) {
  qortest::LookAtOrigin(10);
  BeginFrame();
  const D3DVECTOR lo{-2, -2, -2}, hi{2, 2, 2};
  GLPort_RenderCage(lo, hi, 0xFF00FF00);
  EXPECT_EQ(GLPort_GetVertexFormat(), 0x142u);
  EXPECT_EQ(Counters().primitives, 12u);
  GLPort_RenderDiamond(D3DVECTOR{0, 0, 0}, 1, 0.3f, 0xFFFF0000);
  EXPECT_EQ(Counters().primitives, 24u);
  EndFrame();
  EXPECT_GT(CountNear(0xFF00FF00, 8), 40);
  EXPECT_GT(CountNear(0xFFFF0000, 8), 10);
}

}  // namespace
