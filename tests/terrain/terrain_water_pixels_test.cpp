// The sea where a road enters it, drawn on Mesa and read back: terrains built
// through the build exports as terraingen builds them, with water drawn, seen
// from above and obliquely where the road meets the water line. Every pixel
// whose view ray meets the water plane over the terrain shows something (no
// clear colour), and nothing seen lies below the water plane: the ground and
// the road under the sea are always behind the water surface.
#include <cmath>
#include <string>
#include <vector>

#include "qor/kernel/api3d.h"
#include "qor/platform/d3dxmath.h"
#include "qor/platform/system_test.h"
#include "qor/terrain/builder.h"
#include "support/case_name.h"
#include "support/reference_image.h"
#include "support/test_device.h"
#include "terrain/terrain_test_util.h"
#include "terraingen/height_noise.h"
#include "terraingen/road_shape.h"

using namespace terraintest;

namespace {

constexpr int kWaterW = 320, kWaterH = 240;
constexpr uint32_t kClear = 0xFFFF00FFu;  // magenta: no terrain colour comes near it

struct WaterView {
  const char* what;
  bool closed;  // the road's kind
  D3DXVECTOR3 eye, at;
  bool sea = true;  // the view shows the sea
};

// terraingen --seed 9 --samples 513 --size 512 --cells 4 --road closed (or
// open): straight down and obliquely onto the places where the road goes
// into the sea, and onto the ends of the open road.
const WaterView kViews[] = {
    {"closed road from above", true, {-100, 60, -98}, {-100, 0, -100.1f}},
    {"closed road obliquely", true, {-100, 20, -150}, {-100, 0, -100}},
    {"open road from above", false, {23, 60, -38}, {23, 0, -40.1f}},
    {"open road obliquely", false, {23, 25, -80}, {23, 0, -40}},
    {"open road's west end from above", false, {-232, 30, 2}, {-232, 0, 1.9f}},
    {"open road's east end obliquely, on land", false, {190, 90, -40}, {236, 0, 8}, false},
};

class WaterPixels : public TerrainTest, public ::testing::WithParamInterface<WaterView> {
 protected:
  void SetUp() override {
    TerrainTest::SetUp();
    if (HasFatalFailure()) return;
    qorSystemTest_SetMessageBoxHook([](const char*, const char*, UINT) { return 1; });
    ASSERT_TRUE(device.Open(kWaterW, kWaterH));
    ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
  }
  void TearDown() override {
    qorSystemTest_SetMessageBoxHook(nullptr);
    TerrainTest::TearDown();
    qor3DAPI_Finalize();
    device.Close();
  }

  // Builds the terrain as terraingen does, with the sea drawn.
  TerrainHandle Build(bool closed) {
    const int samples = 513, cells = 4;
    const float size = 512.0f;
    field_ = terraingen::NoiseField(9, samples);
    EXPECT_EQ(qorTerrain_BeginTerrain("noise"), S_OK);
    bool ok = SUCCEEDED(qorTerrain_HeightFieldSize(size, size, -30.0f, 70.0f));
    ok = ok && SUCCEEDED(qorTerrain_HeightFieldBitmap(samples, samples, 0, 16, field_.data()));
    ok = ok && SUCCEEDED(qorTerrain_Cells(cells, cells));
    ok = ok && SUCCEEDED(qorTerrain_Tolerance(0.0f, size / float(cells) / 4.0f, 1.0f));
    ok = ok && SUCCEEDED(qorTerrain_Frustrum(60.0f, 1.0f, 800.0f, 20.0f));
    ok = ok && SUCCEEDED(qorTerrain_DetailTexture("base\\detail.dds", 8.0f, 1));
    ok = ok && SUCCEEDED(qorTerrain_SetupWater(0x3060A0, "water.dds", 16.0f, 160, 0.02f, 0.01f, -0.01f, 0.015f));
    ok = ok && SUCCEEDED(qorTerrain_EnableWaterSubdivision(1));
    ok = ok && SUCCEEDED(qorTerrain_EnableReflection(1));
    const std::vector<POINT> points = terraingen::RoadControlPoints(samples, closed);
    ok = ok && SUCCEEDED(qorTerrain_BeginRoad("road"));
    ok = ok && SUCCEEDED(qorTerrain_RoadSpline(int(points.size()), points.data(), closed ? 1 : 0));
    ok = ok && SUCCEEDED(qorTerrain_RoadWidth(terraingen::RoadWidth(size)));
    ok = ok && SUCCEEDED(qorTerrain_RoadTexture("road.dds", 1.0f, 16.0f, 0));
    ok = SUCCEEDED(qorTerrain_EndRoad()) && ok;
    TerrainHandle t = nullptr;
    EXPECT_EQ(qorTerrain_EndTerrain(&t), S_OK);
    EXPECT_TRUE(ok);
    if (!t) return nullptr;
    open_.push_back(t);
    EXPECT_EQ(qorTerrain_SelectTerrain(t), S_OK);
    return t;
  }

  void Frame(const WaterView& v) {
    D3DXVECTOR3 eye = v.eye, at = v.at, up(0, 1, 0);
    D3DXMatrixLookAtLH(&view_, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection_, 1.0f, float(kWaterW) / kWaterH, 1.0f, 1000.0f);
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_VIEW, &view_);
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection_);
    ASSERT_EQ(qorTerrain_LoadViewMatrix(&view_), S_OK);
    device.Context()->SetClearColor(kClear);
    device.Context()->SetClearDepth(1.0f);
    device.Context()->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    ASSERT_EQ(g_pD3DDev->BeginScene(), S_OK);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    qor3DAPI_SetupBlending(QOR3DAPI_BLEND_ALPHA);
    EXPECT_EQ(qorTerrain_Render(), S_OK);
    g_pD3DDev->EndScene();
  }

  // The depth of every pixel, rows from the top.
  std::vector<float> ReadDepth() const {
    std::vector<float> bottomUp(size_t(kWaterW) * kWaterH), out(size_t(kWaterW) * kWaterH);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWaterW, kWaterH, GL_DEPTH_COMPONENT, GL_FLOAT, bottomUp.data());
    for (int y = 0; y < kWaterH; ++y)
      for (int x = 0; x < kWaterW; ++x) out[size_t(y) * kWaterW + size_t(x)] = bottomUp[size_t(kWaterH - 1 - y) * kWaterW + size_t(x)];
    return out;
  }

  // The world point behind pixel (x, y) at depth d (0 near plane, 1 far
  // plane); the device samples pixels at their integer coordinates.
  D3DXVECTOR3 Unproject(int x, int y, float d) const {
    D3DXMATRIX m, inverse;
    D3DXMatrixMultiply(&m, &view_, &projection_);
    D3DXMatrixInverse(&inverse, nullptr, &m);
    D3DXVECTOR3 ndc(float(x) / kWaterW * 2 - 1, 1 - float(y) / kWaterH * 2, d), out;
    D3DXVec3TransformCoord(&out, &ndc, &inverse);
    return out;
  }

  qortest::WindowDevice device;
  D3DXMATRIX view_, projection_;
  std::vector<uint16_t> field_;
};

TEST_P(WaterPixels, TheSeaCoversWhatLiesBelowItAndLeavesNoHole) {
  const WaterView& v = GetParam();
  ASSERT_NE(Build(v.closed), nullptr);
  Frame(v);
  if (HasFatalFailure()) return;
  const std::vector<uint32_t> colour = qortest::ReadFrame(kWaterW, kWaterH);
  const std::vector<float> depth = ReadDepth();
  int judged = 0, holes = 0, beneath = 0, water = 0;
  std::string first;
  for (int y = 0; y < kWaterH; ++y)
    for (int x = 0; x < kWaterW; ++x) {
      // Pixels whose ray meets the water plane over the terrain, within the far plane.
      const D3DXVECTOR3 nearPoint = Unproject(x, y, 0.0f), farPoint = Unproject(x, y, 1.0f);
      if (!(nearPoint.y > 0 && farPoint.y < 0)) continue;
      const float f = nearPoint.y / (nearPoint.y - farPoint.y);
      const float px = nearPoint.x + f * (farPoint.x - nearPoint.x), pz = nearPoint.z + f * (farPoint.z - nearPoint.z);
      if (std::fabs(px) > 250 || std::fabs(pz) > 250) continue;
      ++judged;
      const size_t i = size_t(y) * kWaterW + size_t(x);
      if (colour[i] == kClear || depth[i] >= 1.0f) {
        if (first.empty()) first = "hole at pixel " + std::to_string(x) + ", " + std::to_string(y);
        ++holes;
        continue;
      }
      // What the pixel shows: the water plane (y = 0) or something above it,
      // judged within twice the height one step of a 16-bit depth spans there.
      const D3DXVECTOR3 seen = Unproject(x, y, depth[i]);
      const float step = std::fabs(Unproject(x, y, depth[i] + 1.0f / 65535.0f).y - seen.y);
      const float tolerance = 2 * step + 0.02f;
      if (std::fabs(seen.y) < tolerance) ++water;
      if (seen.y < -tolerance) {
        if (first.empty())
          first = "below the sea at pixel " + std::to_string(x) + ", " + std::to_string(y) + ": (" +
                  std::to_string(seen.x) + ", " + std::to_string(seen.y) + ", " + std::to_string(seen.z) + ")";
        ++beneath;
      }
    }
  EXPECT_GT(judged, kWaterW * kWaterH / 3);
  if (v.sea) {
    EXPECT_GT(water, judged / 20) << "the view shows the sea";
  }
  EXPECT_EQ(holes, 0) << first;
  EXPECT_EQ(beneath, 0) << first;
}

INSTANTIATE_TEST_SUITE_P(RoadsIntoTheSea, WaterPixels, ::testing::ValuesIn(kViews), qortest::NameFromWhat());

}  // namespace
