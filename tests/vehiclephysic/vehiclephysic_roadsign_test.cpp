// Road signs: opening a terrain installs the road-sign renderer on its
// "road_sign" user objects, which draw each sign as an untextured 5 x 5 sprite
// in the sign colour; read back as pixels on Mesa.
#include "qor/kernel/api3d.h"
#include "qor/kernel/camera.h"
#include "qor/kernel/stream3d.h"
#include "qor/platform/d3dxmath.h"
#include "qor/vehiclephysic/vehiclephysic.h"
#include "support/test_device.h"
#include "qor/terrain/terrain_object_test.h"
#include "qor/terrain/terrain_test.h"
#include "terrain/terrain_test_util.h"

using namespace terraintest;

namespace {

constexpr int kW = 160, kH = 120;

int R(uint32_t c) { return int((c >> 16) & 0xFF); }
int G(uint32_t c) { return int((c >> 8) & 0xFF); }
int B(uint32_t c) { return int(c & 0xFF); }

class RoadSigns : public TerrainTest {
 protected:
  void SetUp() override {
    TerrainTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(device.Open(kW, kH, "road signs"));
    ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
    ASSERT_EQ(qor3DStream_Initialize(), S_OK);
  }
  void TearDown() override {
    TerrainTest::TearDown();
    qor3DStream_Finalize();
    qor3DAPI_Finalize();
    device.Close();
  }

  // A 2 x 2 terrain (a gentle slope) with the maker's "signs" object (class
  // "road_sign") whose one sign is lifted to y = 40 at x = z = -44.
  // False when the terrain or its signs are missing.
  bool Open(bool objects = true) {
    MakerOptions o;
    o.roads = false, o.pvsDatabase = false, o.objects = objects;
    o.texCells = 0;
    if (!Make(o)) return false;
    EXPECT_EQ(qorTerrainTest_SetCellFogDistance(1e6f), S_OK);  // no fogged cells
    if (!qorTerrainTest_FindObject("signs")) return false;
    qorTerrainObjTest_SetInstanceHeight("signs", 0, 40);
    return true;
  }

  // Whether the signs' user object has its draw (or begin) callback.
  static bool HasDraw() {
    int begin = 0, draw = 0;
    EXPECT_EQ(qorTerrainObjTest_UserObject("signs", nullptr, 0, &begin, &draw), S_OK);
    return draw != 0;
  }
  static bool HasBegin() {
    int begin = 0, draw = 0;
    EXPECT_EQ(qorTerrainObjTest_UserObject("signs", nullptr, 0, &begin, &draw), S_OK);
    return begin != 0;
  }

  // From above the middle of the terrain towards the sign: the kernel's camera
  // (sprites are placed through it; its view is right-handed, and the sign
  // lies on its axis of mirror symmetry), and the left-handed view of the
  // terrain's culling and the device.
  void LookAtSign() {
    qorKernel_ResetMatrices();
    qorKernel_EnableAutoPlane(0);
    qorKernel_SetConfiguration(60.0f, 1.0f, 1000.0f, -44, 60, 30, -44, 50, -200, 0, 1, 0);
    D3DXVECTOR3 eye(-44, 60, 30), at(-44, 50, -200), up(0, 1, 0);
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_VIEW, &view);
    ASSERT_EQ(qorTerrain_LoadViewMatrix(&view), S_OK);
  }

  // A frame of the terrain and its objects; the pixel where the sign stands.
  uint32_t Frame() {
    device.Context()->SetClearColor(0xFF000000);
    device.Context()->SetClearDepth(1.0f);
    device.Context()->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    EXPECT_EQ(g_pD3DDev->BeginScene(), S_OK);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    g_pD3DDev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    g_pD3DDev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    EXPECT_EQ(qorTerrain_Render(), S_OK);
    EXPECT_EQ(qorTerrain_RenderTObjects(), S_OK);
    g_pD3DDev->EndScene();
    glFinish();
    const float sign[3] = {-44, 40, -44};
    float x = 0, y = 0;
    EXPECT_EQ(qorKernel_TransformSprite(sign, 5, 5, nullptr, &x, &y, nullptr, nullptr, nullptr), 1);
    return device.ReadPixel(int(x), int(y));
  }

  qortest::WindowDevice device;
};

TEST_F(RoadSigns, OpeningTheTerrainDrawsEachSignAsABlueGreySprite) {
  ASSERT_TRUE(Open());
  LookAtSign();
  const uint32_t before = Frame();
  EXPECT_LT(B(before), 100) << std::hex << before;  // no renderer: nothing drawn there
  ASSERT_EQ(qorVehiclePhysic_OpenTerrain(), S_OK);
  EXPECT_TRUE(HasDraw());
  const uint32_t sign = Frame();
  // 0x808080FF (alpha, red, green, blue) blended at its alpha of one half
  // over the black clear colour.
  EXPECT_NEAR(R(sign), 0x40, 4) << std::hex << sign;
  EXPECT_NEAR(G(sign), 0x40, 4) << std::hex << sign;
  EXPECT_NEAR(B(sign), 0x80, 4) << std::hex << sign;
  // Closing the terrain leaves the renderer with the objects.
  ASSERT_EQ(qorVehiclePhysic_CloseTerrain(), S_OK);
  EXPECT_TRUE(HasDraw());
  EXPECT_NEAR(B(Frame()), 0x80, 4);
}

TEST_F(RoadSigns, OnlyRoadSignObjectsGetTheRenderer) {
  ASSERT_TRUE(Open());
  ASSERT_EQ(qorTerrainObjTest_SetUserClass("signs", "mailbox"), S_OK);
  ASSERT_EQ(qorVehiclePhysic_OpenTerrain(), S_OK);
  EXPECT_FALSE(HasDraw());
  EXPECT_FALSE(HasBegin());
}

TEST_F(RoadSigns, ATerrainWithoutObjectsOrNoTerrainAtAllInstallsNothing) {
  EXPECT_EQ(qorVehiclePhysic_OpenTerrain(), S_OK);  // no terrain selected
  Open(false);
  EXPECT_EQ(qorVehiclePhysic_OpenTerrain(), S_OK);
  EXPECT_EQ(qorTerrainTest_FindObject("signs"), nullptr);
}

}  // namespace
