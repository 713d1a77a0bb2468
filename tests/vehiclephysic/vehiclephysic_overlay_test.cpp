// The physics debug overlay on a drawing device: nothing while "DebugInfo" is
// 0; the seek diamond read back as pixels; the text column about the world's
// current vehicle, recorded through the context's debug-text hook.
#include <cstring>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "qor/kernel/kernel.h"
#include "qor/platform/d3dx.h"
#include "support/test_device.h"
#include "qor/kernel/glport.h"
#include "qor/kernel/stream3d.h"
#include "vehiclephysic/vehiclephysic_ground.h"

namespace vphysictest {
namespace {

struct TextLine {
  float x, y;
  uint32_t colour;
  std::string text;
};
std::vector<TextLine> g_lines;
HRESULT RecordText(ID3DXContext*, float x, float y, D3DCOLOR colour, const char* text) {
  g_lines.push_back({x, y, colour, text ? text : ""});
  return S_OK;
}

class OverlayTest : public GroundTest {
 protected:
  void SetUp() override {
    GroundTest::SetUp();
    if (HasFatalFailure()) return;
    // The kernel's own window and device: debug text needs a running kernel.
    ASSERT_EQ(qorKernel_Initialize("qorVehiclePhysicOverlay", GetModuleHandleA(nullptr), 1, (DWORD)-1, kWidth,
                                   kHeight, 32, 24, 0, 0),
              S_OK);
    kernel_ = true;
    g_lines.clear();
    qorD3DX_SetDebugTextHook(RecordText);
  }
  void TearDown() override {
    qorD3DX_SetDebugTextHook(nullptr);
    if (kernel_) qorKernel_Finalize();
    GroundTest::TearDown();
  }
  void BeginFrame() {
    g_pD3DDev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(g_pD3DDev->BeginScene(), S_OK);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    g_pD3DDev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    g_pD3DDev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    qorDevice_ResetCounters(g_pD3DDev);
  }
  int GreenPixels() {
    glFinish();
    std::vector<uint8_t> rgba(size_t(kWidth) * kHeight * 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    int n = 0;
    for (size_t i = 0; i < rgba.size(); i += 4) n += rgba[i] < 40 && rgba[i + 1] > 200 && rgba[i + 2] < 40;
    return n;
  }
  const TextLine* At(float y) const {
    for (const TextLine& l : g_lines)
      if (std::fabs(l.y - y) < 1e-6f) return &l;
    return nullptr;
  }

  static constexpr int kWidth = 160, kHeight = 120;
  bool kernel_ = false;
};

TEST_F(OverlayTest, SeekDiamondOnlyWhileDebugInfoIsOn) {
  VehicleInstance v = Place("v", 0, 20);
  const SeekParams seek{{0, 0, 0}, 1.0f, 0, 0};
  ASSERT_EQ(qorVehiclePhysic_Behaviour(v, QORVEHICLE_BHV_SEEK, &seek, sizeof(seek)), S_OK);
  g_current = v;
  qortest::LookAtOrigin(10);
  for (int debug : {0, 1}) {
    Run(debug ? "VPhysic:DebugInfo 1" : "VPhysic:DebugInfo 0");
    BeginFrame();
    EXPECT_EQ(qorVehiclePhysic_DebugRender(v), S_OK);
    EXPECT_EQ(qorVehiclePhysic_Render(), S_OK);
    g_pD3DDev->EndScene();
    if (debug) {
      EXPECT_GT(GreenPixels(), 20);
      EXPECT_FALSE(g_lines.empty());
    } else {
      EXPECT_EQ(GreenPixels(), 0);
      EXPECT_EQ(qortest::FrameCounters().drawCalls, 0u);
      EXPECT_TRUE(g_lines.empty());
    }
  }
}

// The column's lines; the behaviour line names the behaviour started last
// ("NONE" for autothrottle); the crash line only while crashed; the markers on
// road 0 are skipped without a terrain and the text still drawn.
TEST_F(OverlayTest, TextColumnOfTheCurrentVehicle) {
  Run("VPhysic:DebugInfo 1");
  Run("VPhysic:LoopNum 3");
  VehicleInstance v = Place("v", 12, 7);
  g_current = v;
  VehicleInstPhysicData* r = Record(v);
  r->lapsLeft = 3;
  r->velocity[0] = 10;  // 36 km/h
  r->height = 1.25f;
  r->crashed = 1;
  uint32_t path = 0;
  const float points[6] = {0, 10, 0, 10, 10, 0};
  ASSERT_EQ(qorVehiclePhysic_CreatePath(points, 2, &path), S_OK);
  const PathFollowingParams follow{2, path, 0};
  const uint8_t none[1] = {0};
  ASSERT_EQ(qorVehiclePhysic_Behaviour(v, QORVEHICLE_BHV_PATH_FOLLOWING, &follow, sizeof(follow)), S_OK);
  ASSERT_EQ(qorVehiclePhysic_Behaviour(v, QORVEHICLE_BHV_AUTOTHROTTLE, none, 1), S_OK);
  BeginFrame();
  ASSERT_EQ(qorVehiclePhysic_Render(), S_OK);
  g_pD3DDev->EndScene();
  struct Expected {
    float y;
    const char* text;
    uint32_t colour;
  };
  for (const Expected& e : {Expected{0.50f, "H = 1.250 m", 0xFFFFFFFF}, Expected{0.54f, "V = 36.000 km/h", 0xFFFFFFFF},
                            Expected{0.58f, "A = 0.00 grad", 0xFFFFFFFF}, Expected{0.62f, "12 11 7", 0xFF00FF00},
                            Expected{0.66f, "L = 1/3", 0xFFFFFFFF}, Expected{0.70f, "NONE", 0xFFFFFFFF},
                            Expected{0.74f, "Strafe Crash !!!", 0xFFFFFFFF}}) {
    const TextLine* line = At(e.y);
    ASSERT_NE(line, nullptr) << e.text;
    EXPECT_EQ(line->text, e.text);
    EXPECT_EQ(line->colour, e.colour) << e.text;
    EXPECT_FLOAT_EQ(line->x, 0.015f);
  }
  g_lines.clear();
  r->crashed = 0;
  ASSERT_EQ(qorVehiclePhysic_Behaviour(v, QORVEHICLE_BHV_PATH_FOLLOWING, &follow, sizeof(follow)), S_OK);
  BeginFrame();
  ASSERT_EQ(qorVehiclePhysic_Render(), S_OK);
  g_pD3DDev->EndScene();
  ASSERT_NE(At(0.70f), nullptr);
  EXPECT_EQ(At(0.70f)->text, "PATH_FOLLOWING");
  EXPECT_EQ(At(0.74f), nullptr);
  // Without a current vehicle nothing is written.
  g_lines.clear();
  g_current = nullptr;
  BeginFrame();
  ASSERT_EQ(qorVehiclePhysic_Render(), S_OK);
  g_pD3DDev->EndScene();
  EXPECT_TRUE(g_lines.empty());
}

}  // namespace
}  // namespace vphysictest
