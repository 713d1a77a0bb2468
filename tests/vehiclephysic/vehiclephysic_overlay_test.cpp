// The physics debug overlay on a drawing device: nothing while "DebugInfo" is
// 0; the seek diamond read back as pixels; the text column about the world's
// current vehicle, recorded through the context's debug-text hook.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "qor/kernel/kernel.h"
#include "qor/platform/d3dx.h"
#include "support/case_name.h"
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

// The debug displays placed on the screen together: the terrain's statistics
// at the top-left corner (its text as the terrain lays it out, with wide
// values), the stream's statistics at a quarter of the width, drawn by the
// stream, and the physics column about the current vehicle, drawn by this
// module. In the shell's default window and in the larger one of the README,
// each is drawn alone and then all together, read back as pixels: each lies
// whole inside the picture, their boxes are apart, and together they light
// as many pixels as alone (no glyph covers another's).
struct WindowSize {
  const char* what;
  int width, height;  // the window's outer size
};
void PrintTo(const WindowSize& w, std::ostream* os) { *os << w.what; }

class DebugDisplays : public GroundTest, public ::testing::WithParamInterface<WindowSize> {
 protected:
  void SetUp() override {
    GroundTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(qorKernel_Initialize("qorVehiclePhysicDisplays", GetModuleHandleA(nullptr), 1, (DWORD)-1,
                                   GetParam().width, GetParam().height, 32, 24, 0, 0),
              S_OK);
    kernel_ = true;
    RECT client{};
    ASSERT_TRUE(GetClientRect(qorKernel_GetWindow(), &client));
    width_ = client.right - client.left, height_ = client.bottom - client.top;
    ASSERT_GT(width_, 100);
    ASSERT_GT(height_, 100);
  }
  void TearDown() override {
    Run("3DStream:ShowStatistic 0");
    if (kernel_) qorKernel_Finalize();
    GroundTest::TearDown();
  }
  // One frame with draw() inside the scene, read back: the box and count of
  // the pixels that are not black.
  template <typename F>
  void Draw(F draw, int box[4], int* count) {
    g_pD3DDev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(g_pD3DDev->BeginScene(), S_OK);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
    draw();
    g_pD3DDev->EndScene();
    glFinish();
    std::vector<uint8_t> rgba(size_t(width_) * size_t(height_) * 4);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    box[0] = box[1] = 1 << 30, box[2] = box[3] = -1;
    *count = 0;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        const uint8_t* p = &rgba[(size_t(height_ - 1 - y) * size_t(width_) + size_t(x)) * 4];
        if (p[0] + p[1] + p[2] == 0) continue;
        ++*count;
        box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
        box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
      }
  }
  int width_ = 0, height_ = 0;
  bool kernel_ = false;
};

TEST_P(DebugDisplays, TerrainStreamAndPhysicsStatisticsNeitherOverlapNorLeaveThePicture) {
  char terrain[512];
  std::snprintf(terrain, sizeof terrain,
                "qorTerrain:\t\t\t\t\t\t  \n    Vert:\t%ld\t\t\t\t\t\t  \n    Faces:\t%ld\t\t\t\t\t\t  \n    "
                "Cells:\t%d\t\t\t\t\t\t  \n    PVS:\t%.2f%%\t\t\t\t\t\t  \n    Time:\t%.2f\t\t\t\t\t\t  \n    "
                "Cell:\t(%d,%d)\t\t\t\t\t\t  \n    %s\t\t\t\t\t\t  \n\t%s\t\t\t\t\t\t  \n    %s\t\t\t\t\t\t  \n\t%s",
                12345678L, 23456789L, 1024, 100.0, 123.45, 123, 456, "Tracking...", "Track Error !",
                "RoadRef Error !", "PVS Database");
  Run("3DStream:ShowStatistic 1");
  Run("VPhysic:DebugInfo 1");
  VehicleInstance v = Place("v", -1234, 5678);
  g_current = v;
  VehicleInstPhysicData* r = Record(v);
  r->velocity[0] = 100, r->height = 123.25f, r->crashed = 1;
  const SeekParams seek{{0, 0, 0}, 1.0f, 0, 0};
  ASSERT_EQ(qorVehiclePhysic_Behaviour(v, QORVEHICLE_BHV_ATTACK_ROTATE, &seek, sizeof(seek)), S_OK);

  auto drawTerrain = [&] { EXPECT_EQ(qorKernel_DrawDebugText(0, 0, 0xFFFFFFFFu, terrain), S_OK); };
  auto drawStream = [] { EXPECT_EQ(qor3DStream_Render(), S_OK); };
  auto drawPhysics = [] { EXPECT_EQ(qorVehiclePhysic_Render(), S_OK); };
  struct Display {
    const char* what;
    int box[4];
    int count;
  } displays[3] = {{"terrain", {}, 0}, {"stream", {}, 0}, {"physics", {}, 0}};
  Draw(drawTerrain, displays[0].box, &displays[0].count);
  Draw(drawStream, displays[1].box, &displays[1].count);
  Draw(drawPhysics, displays[2].box, &displays[2].count);
  int together = 0, all[4];
  Draw(
      [&] {
        drawTerrain();
        drawStream();
        drawPhysics();
      },
      all, &together);
  int sum = 0;
  for (const Display& d : displays) {
    SCOPED_TRACE(d.what);
    ASSERT_GT(d.count, 50);
    sum += d.count;
    EXPECT_GE(d.box[0], 0);
    EXPECT_GE(d.box[1], 0);
    EXPECT_LT(d.box[2], width_);
    EXPECT_LT(d.box[3], height_);
    // Whole: no glyph cut at the picture's right or bottom edge.
    EXPECT_LT(d.box[2], width_ - 1);
    EXPECT_LT(d.box[3], height_ - 1);
  }
  for (int a = 0; a < 3; ++a)
    for (int b = a + 1; b < 3; ++b) {
      const int* p = displays[a].box;
      const int* q = displays[b].box;
      const bool apart = p[2] < q[0] || q[2] < p[0] || p[3] < q[1] || q[3] < p[1];
      EXPECT_TRUE(apart) << displays[a].what << " (" << p[0] << ", " << p[1] << ") - (" << p[2] << ", " << p[3]
                         << ") and " << displays[b].what << " (" << q[0] << ", " << q[1] << ") - (" << q[2] << ", "
                         << q[3] << ")";
    }
  EXPECT_EQ(together, sum) << "pixels lit by the three together and by each alone";
}

const WindowSize kWindowSizes[] = {{"640 x 480", 640, 480}, {"1024 x 768", 1024, 768}};
INSTANTIATE_TEST_SUITE_P(Windows, DebugDisplays, ::testing::ValuesIn(kWindowSizes), qortest::NameFromWhat());

}  // namespace
}  // namespace vphysictest
