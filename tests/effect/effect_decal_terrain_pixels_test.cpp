// A ring decal on a real terrain (Mesa, offscreen): the effects take the ground
// triangles from the terrain's area pick, and the decal drawn after the terrain
// shows its colour at the hit point while the ground away from it is untouched.
#include <cmath>

#include "effect/effect_fixture.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/stream3d.h"
#include "qor/platform/d3dxmath.h"
#include "support/reference_image.h"
#include "support/test_device.h"
#include "qor/terrain/terrain_test.h"
#include "terrain/terrain_test_util.h"

namespace {

using effecttest::FakeTick;
using effecttest::g_tick;

constexpr int kW = 160, kH = 120;
constexpr float kGround = 10.0f;  // the maker's plane

int Red(uint32_t c) { return int((c >> 16) & 0xFF); }
int Blue(uint32_t c) { return int(c & 0xFF); }

// The effects' pick-area callback answered by the current terrain.
HRESULT TerrainPick(const float* centre, float radius, void* vertices, uint32_t stride, uint32_t maxVertices,
                    uint32_t* count, int reserved0, int reserved1) {
  const D3DVECTOR c{centre[0], centre[1], centre[2]};
  return qorTerrain_PickArea(&c, radius, vertices, stride, maxVertices, count, reserved0, reserved1);
}

class DecalOnTerrain : public terraintest::TerrainTest {
 protected:
  void SetUp() override {
    g_tick = 100000;
    qorSystemTest_SetTickSource(FakeTick);
    ASSERT_EQ(qorConsole_Initialize(), S_OK);
    ASSERT_EQ(qorEffect_Initialize(), S_OK);
    qorEffectTest_SeedRandom(1);
    TerrainTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(window_.Open(kW, kH, "decal on terrain"));
    ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
    ASSERT_EQ(qor3DStream_Initialize(), S_OK);
  }
  void TearDown() override {
    qorEffect_Finalize();
    TerrainTest::TearDown();
    qor3DStream_Finalize();
    qor3DAPI_Finalize();
    window_.Close();
    qorConsole_Finalize();
    qorSystemTest_SetTickSource(nullptr);
  }

  // A 4 x 4 grid of 64-unit cells on the plane y = 10, every texture cell and
  // ground vertex one plain blue, no fog.
  TerrainHandle Open() {
    terraintest::MakerOptions o;
    o.cellsX = o.cellsZ = 4;
    o.field = terraintest::Field::kPlane;
    o.roads = false, o.objects = false, o.pvsDatabase = false;
    o.texCells = 4, o.texSize = 8;
    o.lattice = 3, o.depth = 6;
    TerrainHandle t = Make(o);
    if (!t) return nullptr;
    EXPECT_EQ(qorTerrainTest_PaintPlain(40, 40, 200, 0xFFFFFFFFu), S_OK);
    EXPECT_EQ(qorTerrainTest_SetCellFogDistance(1e6f), S_OK);
    return t;
  }

  // Straight down onto (x, z) from height above the ground.
  void LookDown(float x, float z, float height) {
    D3DXVECTOR3 eye(x, kGround + height, z), at(x, 0, z), up(0, 0, 1);
    D3DXMatrixLookAtLH(&view_, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection_, 1.0f, float(kW) / kH, 1.0f, 1000.0f);
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_VIEW, &view_);
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection_);
    ASSERT_EQ(qorTerrain_LoadViewMatrix(&view_), S_OK);
  }
  // Pixel position of a point on the ground.
  void Screen(float x, float z, int* px, int* py) const {
    D3DXVECTOR3 p(x, kGround, z), out;
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &view_, &projection_);
    D3DXVec3TransformCoord(&out, &p, &m);
    *px = int((out.x + 1) * 0.5f * kW);
    *py = int((1 - out.y) * 0.5f * kH);
  }

  // Terrain, then the effects after ms of game time; the frame read back.
  std::vector<uint32_t> DrawFrame(DWORD ms) {
    IDirect3DDevice7* device = g_pD3DDev;
    EXPECT_EQ(device->BeginScene(), S_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    device->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
    device->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    qor3DAPI_SetupBlending(QOR3DAPI_BLEND_ALPHA);
    EXPECT_EQ(qorTerrain_Render(), S_OK);
    g_tick += ms;
    EXPECT_EQ(qorEffect_Render(), S_OK);
    EXPECT_EQ(device->EndScene(), S_OK);
    return qortest::ReadFrame(kW, kH);
  }
  static uint32_t At(const std::vector<uint32_t>& frame, int x, int y) { return frame[size_t(y) * kW + size_t(x)]; }

  qortest::WindowDevice window_;
  D3DXMATRIX view_, projection_;
};

TEST_F(DecalOnTerrain, RingShowsOnTheGroundAtTheHitOnly) {
  ASSERT_NE(Open(), nullptr);
  D3DVECTOR centre{};
  ASSERT_EQ(qorTerrainTest_CellCentre(5, &centre), S_OK);
  const float hx = centre.x, hz = centre.z;
  LookDown(hx, hz, 60);

  qorEffect_SetupTerrainCallbacks(nullptr, TerrainPick, nullptr, nullptr);
  ASSERT_EQ(qorEffect_CreateTRingHitEffect("ring", nullptr, 1000, 6.0f, 0xFFFF0000u, 1, 16), S_OK);
  ASSERT_EQ(qorEffect_BeginHitBlock("ring"), S_OK);
  ASSERT_EQ(qorEffect_AddHitEffectHit("ring"), S_OK);
  ASSERT_EQ(qorEffect_EndHitBlock(nullptr), S_OK);

  // The hit, a point inside the ring's size, one just outside it and one far off.
  int cx, cy, ix, iy, ox, oy, fx, fy;
  Screen(hx, hz, &cx, &cy);
  Screen(hx - 4.0f, hz + 1.0f, &ix, &iy);
  Screen(hx + 9.0f, hz + 2.0f, &ox, &oy);
  Screen(hx + 30.0f, hz - 20.0f, &fx, &fy);
  for (int p : {cx, ix, ox, fx}) ASSERT_TRUE(p >= 0 && p < kW);
  for (int p : {cy, iy, oy, fy}) ASSERT_TRUE(p >= 0 && p < kH);

  const std::vector<uint32_t> before = DrawFrame(10);
  ASSERT_NEAR(Red(At(before, cx, cy)), 40, 12) << std::hex << At(before, cx, cy);
  ASSERT_NEAR(Blue(At(before, cx, cy)), 200, 12) << std::hex << At(before, cx, cy);

  const float hit[3] = {hx, kGround, hz};
  const float up[3] = {0, 1, 0};
  ASSERT_EQ(qorEffect_PlayHitBlock("ring", hit, nullptr, up), S_OK);
  const std::vector<uint32_t> after = DrawFrame(50);

  // Additive red at nearly full strength over the blue ground at the hit.
  EXPECT_GT(Red(At(after, cx, cy)), 200) << std::hex << At(after, cx, cy);
  EXPECT_NEAR(Blue(At(after, cx, cy)), Blue(At(before, cx, cy)), 12) << std::hex << At(after, cx, cy);
  EXPECT_GT(Red(At(after, ix, iy)), 200) << std::hex << At(after, ix, iy);
  // The ground beyond the ring's size, far off, and the picture's corners, as before.
  EXPECT_EQ(At(after, ox, oy), At(before, ox, oy));
  EXPECT_EQ(At(after, fx, fy), At(before, fx, fy));
  for (int x : {2, kW - 3})
    for (int y : {2, kH - 3}) EXPECT_EQ(At(after, x, y), At(before, x, y)) << x << "," << y;
  // The pick keeps to the circle of the ring's size: about that disc's pixels change.
  int ex, ey;
  Screen(hx + 6.0f, hz, &ex, &ey);
  const double disc = 3.14159 * double(cx - ex) * double(cx - ex);
  int changed = 0;
  for (size_t i = 0; i < after.size(); ++i) changed += Red(after[i]) > Red(before[i]) + 60;
  EXPECT_GT(changed, 0.7 * disc);
  EXPECT_LT(changed, 1.5 * disc);

  DrawFrame(1000);  // past its life: the ground is back
  const std::vector<uint32_t> gone = DrawFrame(10);
  EXPECT_EQ(At(gone, cx, cy), At(before, cx, cy));
}

}  // namespace
