// Vehicle drawing read back as pixels on Mesa: the level of detail by
// distance, the hull and the weapon in its slot, render-disabled and invisible
// vehicles, the bounding cages, the damage pointers and the shadows; and the
// slot frames every drawing refreshes.
#include <algorithm>
#include <cmath>
#include <vector>

#include "qor/kernel/glport.h"
#include "qor/kernel/stream3d.h"
#include "qor/platform/d3dxmath.h"
#include "kernel/api3d/image_files.h"
#include "support/case_name.h"
#include "support/reference_image.h"
#include "support/test_device.h"
#include "vehicle/vobject_fixture.h"

namespace vehicletest {
namespace {

constexpr int kW = 160, kH = 120;

modeltest::Model Coloured(const std::string& name, std::array<float, 4> colour, float x0, float y0, float z0, float x1,
                          float y1, float z1) {
  using namespace modeltest;
  Model m;
  m.name = name;
  Material mat;
  mat.name = name;
  mat.diffuse = {0, 0, 0, 1};
  mat.ambient = colour;
  m.materials.push_back(mat);
  m.renderables.push_back(MeshOf("Body", {Box(x0, y0, z0, x1, y1, z1, 0)}));
  return m;
}

int R(uint32_t c) { return int((c >> 16) & 0xFF); }
int G(uint32_t c) { return int((c >> 8) & 0xFF); }
int B(uint32_t c) { return int(c & 0xFF); }

struct ShadowCall {
  float position[3], direction[3], up[3], radius;
};
std::vector<ShadowCall> g_shadows;
void RecordShadow(const float* p, const float* d, const float* u, float radius) {
  ShadowCall c{};
  for (int i = 0; i < 3; ++i) c.position[i] = p[i], c.direction[i] = d[i], c.up[i] = u[i];
  c.radius = radius;
  g_shadows.push_back(c);
}
int g_visible = 1;
std::vector<float> g_visibilityRadii;
int Visibility(const float*, float radius, int terrainTest) {
  g_visibilityRadii.push_back(radius);
  EXPECT_EQ(terrainTest, 1);
  return g_visible;
}

class VehicleRender : public VObjectTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device.Open(kW, kH, "vehicles"));
    VObjectTest::SetUp();
    ASSERT_EQ(qor3DStream_Initialize(), S_OK);
    ASSERT_EQ(GLPort_Initialize(), S_OK);
    g_shadows.clear();
    g_visibilityRadii.clear();
    g_visible = 1;
    using namespace modeltest;
    // A red hull 2 x 2 x 4 with a weapon mount 3 units to its right; a blue
    // far level; a green gun (a yellow far level).
    Model hull = Coloured("rhull", {1, 0, 0, 1}, -1, -1, -2, 1, 1, 2);
    hull.renderables.push_back(NodeOf(16, "mount", 0, Translation(3, 0, 0)));
    WriteFile(folder.Path("rhull.qorModel"), WriteModel(hull).b);
    WriteFile(folder.Path("rfar.qorModel"), WriteModel(Coloured("rfar", {0, 0, 1, 1}, -1, -1, -2, 1, 1, 2)).b);
    WriteFile(folder.Path("rgun.qorModel"),
              WriteModel(Coloured("rgun", {0, 1, 0, 1}, -0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f)).b);
    WriteFile(folder.Path("rgunfar.qorModel"),
              WriteModel(Coloured("rgunfar", {1, 1, 0, 1}, -0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f)).b);
    ASSERT_EQ(qorVehicle_BeginVehicle("Tank"), S_OK);
    ASSERT_EQ(qorVehicle_Hull("rhull"), S_OK);
    ASSERT_EQ(qorVehicle_LOD(20, "rfar"), S_OK);
    ASSERT_EQ(qorVehicle_WeaponSlot("mount", QORVEHICLE_WEAPON_PRIMARY), S_OK);
    ASSERT_EQ(qorVehicle_EffectSlot("mount", QORVEHICLE_EC_CRUISE_FORWARD, "engine", 0), S_OK);
    ASSERT_EQ(qorVehicle_EndVehicle(), S_OK);
    ASSERT_EQ(qorVObject_BeginVObject(QORVOBJECT_WEAPON, "Cannon"), S_OK);
    ASSERT_EQ(qorVObject_Model("rgun"), S_OK);
    ASSERT_EQ(qorVObject_LOD(25, "rgunfar"), S_OK);
    ASSERT_EQ(qorVObject_EndVObject(), S_OK);
    tank = Create("Tank", "tank");
    ASSERT_EQ(qorVehicle_LoadWeapon(tank, QORVEHICLE_WEAPON_PRIMARY, 0, "Cannon"), S_OK);
    Look(10);
  }
  void TearDown() override {
    // The LOD bias and the pointers switch live for the process: back to their
    // values at load for the next test.
    qorConsole_ExecuteString("Vehicle:ShowBoxes 0");
    qorConsole_ExecuteString("Vehicle:LODBias 1");
    qorConsole_ExecuteString("Vehicle:Pointers 1");
    VObjectTest::TearDown();
    GLPort_Finalize();
    qor3DStream_Finalize();
    device.Close();
  }

  // The camera on the -z axis at distance, looking at the origin.
  // (The kernel's camera: sprites are placed through it.)
  void Look(float distance) {
    qortest::LookAtOrigin(-distance, 45.0f, 1000.0f);
    g_pD3DDev->GetTransform(D3DTRANSFORMSTATE_VIEW, &view_);
    g_pD3DDev->GetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection_);
  }
  void Screen(float x, float y, float z, int* px, int* py) const {
    D3DXVECTOR3 p(x, y, z), out;
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &view_, &projection_);
    D3DXVec3TransformCoord(&out, &p, &m);
    *px = int((out.x + 1) * 0.5f * kW);
    *py = int((1 - out.y) * 0.5f * kH);
  }
  uint32_t PixelAt(float x, float y, float z) {
    int px = 0, py = 0;
    Screen(x, y, z, &px, &py);
    glFinish();
    return device.ReadPixel(px, py);
  }
  int CountNear(uint32_t argb, int tolerance = 40) {
    glFinish();
    int count = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const uint32_t c = device.ReadPixel(x, y);
        count += std::abs(R(c) - R(argb)) <= tolerance && std::abs(G(c) - G(argb)) <= tolerance &&
                 std::abs(B(c) - B(argb)) <= tolerance;
      }
    return count;
  }

  // One frame of the world's drawing: vehicles (and pointers).
  void Frame(bool pointers = false) {
    device.Context()->SetClearColor(0xFF000000);
    device.Context()->SetClearDepth(1.0f);
    device.Context()->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    ASSERT_EQ(g_pD3DDev->BeginScene(), S_OK);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_AMBIENT, 0xFFFFFFFF);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, FALSE);
    g_pD3DDev->SetTexture(0, nullptr);
    g_pD3DDev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    g_pD3DDev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    D3DMATRIX identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_WORLD, &identity);
    EXPECT_EQ(qorVehicle_Render(), S_OK);
    if (pointers) {
      EXPECT_EQ(qorVehicle_RenderPointers(), S_OK);
    }
    g_pD3DDev->EndScene();
  }
  struct SlotFrame {
    float up[3], direction[3], position[3];
  };
  SlotFrame WeaponFrame(VehicleInstance v) {
    QorVehicleTestWeapons w{};
    EXPECT_EQ(qorVehicleTest_GetWeapons(v, &w), S_OK);
    return *static_cast<SlotFrame*>(w.slotFrame[QORVEHICLE_WEAPON_PRIMARY][0]);
  }
  // The reddest of the 3 x 3 pixels around a world point.
  int RedAround(float x, float y, float z) {
    int px = 0, py = 0, best = 0;
    Screen(x, y, z, &px, &py);
    glFinish();
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const uint32_t c = device.ReadPixel(px + dx, py + dy);
        if (G(c) < 60) best = std::max(best, R(c));
      }
    return best;
  }

  qortest::WindowDevice device;
  D3DXMATRIX view_, projection_;
  VehicleInstance tank = nullptr;
};

TEST_F(VehicleRender, TheHullAtItsLevelOfDetailWithTheWeaponInItsSlot) {
  Frame();
  const uint32_t hull = PixelAt(0, 0, -2), gun = PixelAt(3, 0, -0.5f);
  EXPECT_GT(R(hull), 200) << std::hex << hull;
  EXPECT_LT(G(hull) + B(hull), 40) << std::hex << hull;
  EXPECT_GT(G(gun), 200) << std::hex << gun;
  EXPECT_LT(R(gun) + B(gun), 40) << std::hex << gun;
  EXPECT_EQ(B(PixelAt(-3, 0, 0)), 0);  // beside the vehicle: the clear colour
  // The LOD bias scales the distance: 10 x 3 is beyond the hull's level at 20
  // and at the weapon's level at 25.
  ASSERT_EQ(qorConsole_ExecuteString("Vehicle:LODBias 3"), S_OK);
  Frame();
  const uint32_t far = PixelAt(0, 0, -2), farGun = PixelAt(3, 0, -0.5f);
  EXPECT_GT(B(far), 200) << std::hex << far;
  EXPECT_LT(R(far) + G(far), 40) << std::hex << far;
  EXPECT_GT(R(farGun), 200) << std::hex << farGun;
  EXPECT_GT(G(farGun), 200) << std::hex << farGun;
  // The lighting the drawing switched on is off again.
  DWORD lighting = 1;
  g_pD3DDev->GetRenderState(D3DRENDERSTATE_LIGHTING, &lighting);
  EXPECT_EQ(lighting, 0u);
}

// The tank with its gun, its cages and its pointer; then the vehicle module
// (with physics), the 3D stream and the port stop and start again in the same
// process, the types are made again, and the same frame is drawn.
TEST_F(VehicleRender, AfterARestartTheSameVehiclesDrawTheSameFrame) {
  auto draw = [&](std::vector<uint32_t>* out) {
    ASSERT_EQ(qorVehicle_SetDamage(tank, 50), S_OK);
    ASSERT_EQ(qorConsole_ExecuteString("Vehicle:ShowBoxes 1"), S_OK);
    Frame(true);
    *out = qortest::ReadFrame(kW, kH);
  };
  std::vector<uint32_t> first, second;
  ASSERT_NO_FATAL_FAILURE(draw(&first));
  TearDown();
  tank = nullptr;
  SetUp();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NO_FATAL_FAILURE(draw(&second));
  ASSERT_EQ(first.size(), second.size());
  size_t lit = 0, differ = 0;
  for (size_t i = 0; i < first.size(); ++i) lit += (first[i] & 0xFFFFFFu) != 0, differ += first[i] != second[i];
  EXPECT_GT(lit, 200u);
  EXPECT_EQ(differ, 0u) << "pixels differ";
}

// A gun on a turret: the turret (level 1) sits 1 above the hull's origin turned
// to face +x, and the gun's dummy (level 2, a child of the turret) sits 0.5
// above it and 2 ahead of it along the turret's own forward. The weapon hangs
// where both frames put it: at (2, 1.5, 0) in the hull's space, facing +x, and
// not at the dummy's own offset (0, 0.5, 2) inside the hull.
TEST_F(VehicleRender, AGunOnATurretSitsWhereTheTurretsFramePutsIt) {
  using namespace modeltest;
  Model hull = Coloured("thull", {1, 0, 0, 1}, -1, -1, -2, 1, 1, 2);
  // Rows: right (0, 0, -1), up (0, 1, 0), forward (1, 0, 0), position (0, 1, 0).
  hull.renderables.push_back(
      MeshOf("Turret", {Box(-0.3f, 0, -0.3f, 0.3f, 0.3f, 0.3f, 0)}, 1, {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1}));
  hull.renderables.push_back(NodeOf(16, "gun0", 2, Translation(0, 0.5f, 2)));
  WriteFile(folder.Path("thull.qorModel"), WriteModel(hull).b);
  ASSERT_EQ(qorVehicle_BeginVehicle("TurretTank"), S_OK);
  ASSERT_EQ(qorVehicle_Hull("thull"), S_OK);
  ASSERT_EQ(qorVehicle_WeaponSlot("gun0", QORVEHICLE_WEAPON_PRIMARY), S_OK);
  ASSERT_EQ(qorVehicle_EndVehicle(), S_OK);
  ASSERT_EQ(qorVehicle_EnableRender(tank, 0), S_OK);  // the first tank's gun out of the way
  ASSERT_EQ(qorVehicle_LoadWeapon(tank, QORVEHICLE_WEAPON_PRIMARY, 0, nullptr), S_OK);
  // A barrel from its mount along its own +z to 2.
  WriteFile(folder.Path("tbarrel.qorModel"),
            WriteModel(Coloured("tbarrel", {0, 1, 0, 1}, -0.25f, -0.25f, 0, 0.25f, 0.25f, 2)).b);
  ASSERT_EQ(qorVObject_BeginVObject(QORVOBJECT_WEAPON, "Barrel"), S_OK);
  ASSERT_EQ(qorVObject_Model("tbarrel"), S_OK);
  ASSERT_EQ(qorVObject_EndVObject(), S_OK);
  VehicleInstance turret = Create("TurretTank", "turret");
  ASSERT_EQ(qorVehicle_LoadWeapon(turret, QORVEHICLE_WEAPON_PRIMARY, 0, "Barrel"), S_OK);
  // Moved up by 1: the world frame follows the vehicle's.
  ASSERT_EQ(qorVehicle_SetPosition(turret, 0, 1, 0), S_OK);
  Frame();
  const SlotFrame frame = WeaponFrame(turret);
  const float expected[3][3] = {{0, 1, 0}, {1, 0, 0}, {2, 2.5f, 0}};  // up, direction, position
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(frame.up[i], expected[0][i], 1e-5f) << i;
    EXPECT_NEAR(frame.direction[i], expected[1][i], 1e-5f) << i;
    EXPECT_NEAR(frame.position[i], expected[2][i], 1e-5f) << i;
  }
  // The green barrel is drawn from there along +x, right of the red hull and
  // above its deck; nothing of it points back over the hull.
  for (float along : {0.2f, 1.0f, 1.8f}) {
    const uint32_t gun = PixelAt(2 + along, 2.5f, 0);
    EXPECT_GT(G(gun), 200) << along << " " << std::hex << gun;
    EXPECT_LT(R(gun) + B(gun), 40) << along << " " << std::hex << gun;
    EXPECT_LT(G(PixelAt(2 - along, 2.5f, 0)), 40) << along;
  }
}

TEST_F(VehicleRender, RenderDisabledHidesOnlyTheHull) {
  ASSERT_EQ(qorVehicle_EnableRender(tank, 0), S_OK);
  Frame();
  EXPECT_EQ(R(PixelAt(0, 0, -2)), 0);
  EXPECT_GT(G(PixelAt(3, 0, -0.5f)), 200);
}

TEST_F(VehicleRender, AnInvisibleVehicleDrawsNothingButItsSlotFramesFollowIt) {
  ASSERT_EQ(qorVehicle_SetVisibilityCallback(Visibility), S_OK);
  g_visible = 0;
  ASSERT_EQ(qorVehicle_SetPosition(tank, 5, 1, 0), S_OK);
  Frame();
  EXPECT_EQ(CountNear(0xFF000000, 8), kW * kH);  // nothing drawn
  EXPECT_EQ(g_visibilityRadii, (std::vector<float>{3.0f}));
  EXPECT_EQ(InstanceInfo(tank).visible, 0);
  const SlotFrame frame = WeaponFrame(tank);
  EXPECT_FLOAT_EQ(frame.position[0], 8);  // the mount 3 to the right of (5, 1, 0)
  EXPECT_FLOAT_EQ(frame.position[1], 1);
  EXPECT_FLOAT_EQ(frame.direction[2], 1);
  EXPECT_FLOAT_EQ(frame.up[1], 1);
  g_visible = 1;
  Frame();
  EXPECT_EQ(InstanceInfo(tank).visible, 1);
}

TEST_F(VehicleRender, TheCagesShowTheWorldBoxInRedAndTheModelBoxInGreen) {
  ASSERT_EQ(qorVehicle_EnableRender(tank, 0), S_OK);
  ASSERT_EQ(qorVehicle_LoadWeapon(tank, QORVEHICLE_WEAPON_PRIMARY, 0, nullptr), S_OK);
  // Turned 45 degrees: the world box is wider than the turned model box.
  const float s = std::sqrt(0.5f);
  ASSERT_EQ(qorVehicle_SetDirection(tank, s, 0, s), S_OK);
  Frame();
  EXPECT_EQ(CountNear(0xFFFF0000), 0);
  ASSERT_EQ(qorConsole_ExecuteString("Vehicle:ShowBoxes 1"), S_OK);
  Frame();
  EXPECT_GT(CountNear(0xFFFF0000), 20);
  EXPECT_GT(CountNear(0xFF00FF00), 20);
  // The world box reaches (1 + 2) x s out on x and z: its near vertical edge
  // is red, where the turned model box has no edge.
  EXPECT_GT(RedAround(3 * s, 0, -3 * s), 150);
}

TEST_F(VehicleRender, CagesAndPickingOfATypeWithoutHullFindNothing) {
  ASSERT_EQ(qorVehicle_BeginVehicle("Ghost"), S_OK);
  ASSERT_EQ(qorVehicle_EndVehicle(), S_OK);
  VehicleInstance ghost = Create("Ghost", "ghost");
  ASSERT_EQ(qorVehicle_EnableRender(tank, 0), S_OK);
  ASSERT_EQ(qorVehicle_LoadWeapon(tank, QORVEHICLE_WEAPON_PRIMARY, 0, nullptr), S_OK);
  ASSERT_EQ(qorVehicle_SetPosition(tank, 100, 0, 0), S_OK);
  ASSERT_EQ(qorConsole_ExecuteString("Vehicle:ShowBoxes 1"), S_OK);
  Frame();
  EXPECT_EQ(CountNear(0xFF000000, 8), kW * kH);
  const float start[3] = {0, 0, -10};
  float end[3] = {0, 0, 10};
  VehicleInstance hit = nullptr;
  ASSERT_EQ(qorVehicle_FindIntersection(start, end, nullptr, &hit), S_OK);
  EXPECT_EQ(hit, nullptr);
  EXPECT_EQ(end[2], 10);
  (void)ghost;
}

struct PointerCase {
  float damage;
  uint32_t colour;
  std::string what;
};

class VehiclePointers : public VehicleRender, public ::testing::WithParamInterface<PointerCase> {};

TEST_P(VehiclePointers, ThePointerIsColouredByDamage) {
  ASSERT_EQ(qorVehicle_EnableRender(tank, 0), S_OK);
  ASSERT_EQ(qorVehicle_LoadWeapon(tank, QORVEHICLE_WEAPON_PRIMARY, 0, nullptr), S_OK);
  ASSERT_EQ(qorVehicle_SetDamage(tank, GetParam().damage), S_OK);
  Frame(true);
  const uint32_t c = PixelAt(0, 0, 0);
  const uint32_t want = GetParam().colour;
  EXPECT_NEAR(R(c), R(want), 3) << std::hex << c;
  EXPECT_NEAR(G(c), G(want), 3) << std::hex << c;
  EXPECT_NEAR(B(c), B(want), 3) << std::hex << c;
  // Switched off: no pointer.
  ASSERT_EQ(qorConsole_ExecuteString("Vehicle:Pointers 0"), S_OK);
  Frame(true);
  EXPECT_EQ(PixelAt(0, 0, 0) & 0xFFFFFFu, 0u);
}

INSTANTIATE_TEST_SUITE_P(Damage, VehiclePointers,
                         ::testing::Values(PointerCase{0, 0xFF00FF00, "green at 0"},
                                           PointerCase{25, 0xFF80FF00, "between green and yellow at 25"},
                                           PointerCase{50, 0xFFFFFF00, "yellow at 50"},
                                           PointerCase{100, 0xFFFF0000, "red at 100"},
                                           PointerCase{400, 0xFFFF0000, "red beyond 100"}),
                         qortest::NameFromWhat());

TEST_F(VehicleRender, ShadowsComeForRenderEnabledVisibleVehiclesWithTheTypesRadius) {
  VehicleInstance second = Create("Tank", "second");
  ASSERT_EQ(qorVehicle_SetPosition(second, 0, 0, 30), S_OK);
  VehicleInstance hidden = Create("Tank", "hidden");
  ASSERT_EQ(qorVehicle_EnableRender(hidden, 0), S_OK);
  ASSERT_EQ(qorVehicle_SetShadowCallback(RecordShadow), S_OK);
  Frame();
  ASSERT_EQ(g_shadows.size(), 2u);
  EXPECT_EQ(g_shadows[1].position[2], 30);
  EXPECT_EQ(g_shadows[0].direction[2], 1);
  EXPECT_EQ(g_shadows[0].up[1], 1);
  EXPECT_FLOAT_EQ(g_shadows[0].radius, 0.5f * std::sqrt(4.0f + 4.0f + 16.0f));
  g_shadows.clear();
  ASSERT_EQ(qorVehicle_SetVisibilityCallback(Visibility), S_OK);
  g_visible = 0;
  Frame();
  EXPECT_TRUE(g_shadows.empty());
}

// The shadow pass binds the type's shadow texture for the callback; models
// without maps drawn after the vehicles (terrain objects, other hulls) must
// not be drawn with it.
TEST_F(VehicleRender, TheShadowTextureIsBoundForTheCallbackAndNotLeftBound) {
  ASSERT_TRUE(qortest::WriteBytes(folder.Path("shade.tga"), qortest::Tga(qortest::Flat(8, 8, 0x80000000u), 32)));
  ASSERT_EQ(qorVehicle_BeginVehicle("Shaded"), S_OK);
  ASSERT_EQ(qorVehicle_Hull("hull"), S_OK);
  ASSERT_EQ(qorVehicle_SetupShadowTexture("shade.tga"), S_OK);
  ASSERT_EQ(qorVehicle_EndVehicle(), S_OK);
  VehicleType shaded = nullptr;
  ASSERT_EQ(qorVehicle_FindVehicle("Shaded", &shaded), S_OK);
  ASSERT_NE(TypeInfo(shaded).shadowTexture, nullptr) << "the shadow texture loads";
  Create("Shaded", "shaded");
  static IDirectDrawSurface7* s_duringCallback;
  s_duringCallback = nullptr;
  ASSERT_EQ(qorVehicle_SetShadowCallback([](const float*, const float*, const float*, float) {
              IDirectDrawSurface7* t = nullptr;
              if (SUCCEEDED(g_pD3DDev->GetTexture(0, &t)) && t) {
                s_duringCallback = t;
                t->Release();
              }
            }),
            S_OK);
  Frame();
  EXPECT_NE(s_duringCallback, nullptr) << "the callback draws with the shadow texture";
  IDirectDrawSurface7* after = reinterpret_cast<IDirectDrawSurface7*>(1);
  ASSERT_EQ(g_pD3DDev->GetTexture(0, &after), S_OK);
  EXPECT_EQ(after, nullptr);
  if (after) after->Release();
}

// ---------------------------------------------------------------- picking

class VehiclePicking : public VObjectTest {
 protected:
  void SetUp() override {
    VObjectTest::SetUp();
    Define("Tank");
  }
  // A vehicle of the test hull (2 x 2 x 4 around its position) at x, y, z.
  static VehicleInstance At(const char* name, float x, float y, float z, const char* type = "Tank") {
    VehicleInstance v = Create(type, name);
    EXPECT_EQ(qorVehicle_SetPosition(v, x, y, z), S_OK);
    return v;
  }
};

TEST_F(VehiclePicking, TheNearerOfTwoHitsWinsWhicheverComesFirst) {
  Define("Jeep");
  VehicleInstance far = At("far", 0, 0, 20);
  VehicleInstance near = At("near", 0, 0, 10, "Jeep");
  const float start[3] = {0, 0, 0};
  float end[3] = {0, 0, 40}, normal[3] = {9, 9, 9};
  VehicleInstance hit = nullptr;
  ASSERT_EQ(qorVehicle_FindIntersection(start, end, normal, &hit), S_OK);
  EXPECT_EQ(hit, near);
  EXPECT_NEAR(end[2], 8, 1e-4);  // the near face of the 4-long hull
  EXPECT_EQ(std::vector<float>(normal, normal + 3), (std::vector<float>{0, 1, 0}));
  // Reversed: the other one is nearer.
  const float back[3] = {0, 0, 40};
  float to[3] = {0, 0, 0};
  ASSERT_EQ(qorVehicle_FindIntersection(back, to, nullptr, &hit), S_OK);
  EXPECT_EQ(hit, far);
  EXPECT_NEAR(to[2], 22, 1e-4);
}

TEST_F(VehiclePicking, ASegmentStartingInsideAVehiclesBoxNeverHitsIt) {
  VehicleInstance own = At("own", 0, 0, 0);
  VehicleInstance other = At("other", 0, 0, 10);
  const float start[3] = {0, 0, 1.5f};
  float end[3] = {0, 0, -5};
  VehicleInstance hit = nullptr;
  ASSERT_EQ(qorVehicle_FindIntersection(start, end, nullptr, &hit), S_OK);
  EXPECT_EQ(hit, nullptr);
  EXPECT_EQ(end[2], -5);  // untouched
  float ahead[3] = {0, 0, 20};
  ASSERT_EQ(qorVehicle_FindIntersection(start, ahead, nullptr, &hit), S_OK);
  EXPECT_EQ(hit, other);
  (void)own;
}

// The vehicles alone, as the world's intersection callback sees them; the
// last vehicle it found.
VehicleInstance g_found = nullptr;
HRESULT VehiclesOnly(const float* start, float* end, float, int* hit, float* normal, uint32_t* surface,
                     void** object) {
  VehicleInstance found = nullptr;
  qorVehicle_FindIntersection(start, end, normal, &found);
  g_found = found;
  *hit = found ? 1 : 0;
  if (found) *surface = QOREFFECT_SURFACE_VEHICLE, *object = found;
  return S_OK;
}

TEST_F(VehiclePicking, AProjectilesPathNeverHitsTheVehicleThatFiredIt) {
  // A straight shot whose path starts behind "own" (outside its box, as when
  // the vehicle has driven past its launch point) and runs through it to
  // "other": fired from own, it passes own by and hits other; fired from
  // nothing, own is hit. Outside a projectile's tests nothing is passed by.
  VehicleInstance own = At("own", 0, 0, 0);
  VehicleInstance other = At("other", 0, 0, 10);
  qorEffect_SetupTerrainCallbacks(nullptr, nullptr, nullptr, VehiclesOnly);
  // A straight flight of 100 units finds its hit as it is launched.
  ASSERT_EQ(qorEffect_CreateConstTFlyControl("line", 1000, 100.0f, 0, 0, 0, 0, 100), S_OK);
  ASSERT_EQ(qorEffect_BeginTFlyBlock("shot"), S_OK);
  ASSERT_EQ(qorEffect_SetTFlyBlockController("line"), S_OK);
  ASSERT_EQ(qorEffect_EndTFlyBlock(nullptr), S_OK);
  const float behind[3] = {0, 0, -5}, forward[3] = {0, 0, 1}, up[3] = {0, 1, 0};
  struct Case {
    uint32_t source;
    VehicleInstance hit;
  };
  for (const Case& c : {Case{qorVehicle_GetInstanceId(own), other}, Case{0, own}}) {
    g_found = nullptr;
    ASSERT_EQ(qorEffect_PlayTFlyBlockFrom("shot", behind, forward, up, nullptr, nullptr, c.source), S_OK);
    EXPECT_EQ(g_found, c.hit) << "fired from " << c.source;
  }
  const float start[3] = {0, 0, -5};
  float end[3] = {0, 0, 20};
  VehicleInstance hit = nullptr;
  ASSERT_EQ(qorVehicle_FindIntersection(start, end, nullptr, &hit), S_OK);
  EXPECT_EQ(hit, own);
  qorEffect_SetupTerrainCallbacks(nullptr, nullptr, nullptr, nullptr);
}

TEST_F(VehiclePicking, TheModelBoxOfATurnedVehicleDecidesWithinItsWorldBox) {
  VehicleInstance v = At("turned", 0, 0, 0);
  const float s = std::sqrt(0.5f);
  ASSERT_EQ(qorVehicle_SetDirection(v, s, 0, s), S_OK);
  // Into a corner of the world box that the turned hull does not fill.
  const float start[3] = {-2.5f, 0, 2.5f};
  float end[3] = {-1.6f, 0, 1.6f};
  VehicleInstance hit = nullptr;
  ASSERT_EQ(qorVehicle_FindIntersection(start, end, nullptr, &hit), S_OK);
  EXPECT_EQ(hit, nullptr);
  // Straight along its axis from outside: a hit at the hull's end.
  const float from[3] = {-5 * s, 0, -5 * s};
  float to[3] = {0, 0, 0};
  ASSERT_EQ(qorVehicle_FindIntersection(from, to, nullptr, &hit), S_OK);
  EXPECT_EQ(hit, v);
  EXPECT_NEAR(to[0], -2 * s, 1e-3);
  EXPECT_NEAR(to[2], -2 * s, 1e-3);
}

TEST_F(VehiclePicking, ASegmentAlongAnAxisIsTestedOnlyAgainstTheOtherPlanes) {
  VehicleInstance v = At("v", 0, 0, 0);
  // Along x at y = 0.5: meets the x = -1 face.
  const float start[3] = {-10, 0.5f, 0};
  float end[3] = {10, 0.5f, 0};
  VehicleInstance hit = nullptr;
  ASSERT_EQ(qorVehicle_FindIntersection(start, end, nullptr, &hit), S_OK);
  EXPECT_EQ(hit, v);
  EXPECT_NEAR(end[0], -1, 1e-4);
  // Along x just above the roof: no hit; on the roof plane (within 0.001): a hit.
  const float above[3] = {-10, 1.01f, 0};
  float aboveEnd[3] = {10, 1.01f, 0};
  hit = nullptr;
  ASSERT_EQ(qorVehicle_FindIntersection(above, aboveEnd, nullptr, &hit), S_OK);
  EXPECT_EQ(hit, nullptr);
  const float roof[3] = {-10, 1.0005f, 0};
  float roofEnd[3] = {10, 1.0005f, 0};
  ASSERT_EQ(qorVehicle_FindIntersection(roof, roofEnd, nullptr, &hit), S_OK);
  EXPECT_EQ(hit, v);
  // Too short to reach it.
  const float shortStart[3] = {-10, 0, 0};
  float shortEnd[3] = {-2, 0, 0};
  hit = nullptr;
  ASSERT_EQ(qorVehicle_FindIntersection(shortStart, shortEnd, nullptr, &hit), S_OK);
  EXPECT_EQ(hit, nullptr);
}

TEST_F(VehiclePicking, ProjectilesHitVehiclesThroughPicking) {
  qortest::NullDevice device;
  // The shooter's mount "gun1" is at (1, 0, 1): the target stands in its line.
  VehicleInstance v = At("target", 1, 0, 10);
  DefineGun();
  DefineArmed("Shooter", 1);
  VehicleInstance shooter = Create("Shooter", "shooter");
  ASSERT_EQ(qorVehicle_LoadWeapon(shooter, QORVEHICLE_WEAPON_PRIMARY, 0, "Gun"), S_OK);
  ASSERT_EQ(qorVehicle_Render(), S_OK);  // the slot frames
  ASSERT_EQ(qorVehicle_FireWeapon(shooter, QORVEHICLE_WEAPON_PRIMARY, 1), S_OK);
  ASSERT_EQ(qorEffect_SetupTerrainCallbacks(
                nullptr, nullptr, nullptr,
                [](const float* start, float* end, float, int* hit, float* normal, uint32_t* surface,
                   void** object) -> HRESULT {
                  VehicleInstance found = nullptr;
                  qorVehicle_FindIntersection(start, end, normal, &found);
                  *hit = found != nullptr;
                  *surface = QOREFFECT_SURFACE_VEHICLE;
                  *object = found;
                  return S_OK;
                }),
            S_OK);
  ObjectFrame(16);
  ASSERT_EQ(qorVehicle_FireWeapon(shooter, QORVEHICLE_WEAPON_PRIMARY, 0), S_OK);
  for (int i = 0; i < 20; ++i) {
    g_tick += 100;
    qorEffect_Render();
  }
  EXPECT_EQ(InstanceInfo(v).hitPoints, 100000 - 100);
  EXPECT_EQ(InstanceInfo(shooter).hitPoints, 100000);
}

}  // namespace
}  // namespace vehicletest
