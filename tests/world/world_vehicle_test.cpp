// The world with vehicles: which camera draws and whether the driven vehicle's
// hull shows in each camera mode, the "World" commands that act on vehicles
// and their weapons, entered as console lines, and the vehicles' shadow spots.
#include <cmath>
#include <functional>
#include <utility>

#include "qor/effect/effect.h"
#include "qor/vehicle/vehicle.h"
#include "qor/vehicle/vehicle_test.h"
#include "qor/vehicle/vobject.h"
#include "qor/vehiclephysic/vehiclephysic.h"
#include "support/case_name.h"
#include "world/world_vehicle_fixture.h"

namespace worldtest {
namespace {

// ---- camera modes with a current vehicle

enum class Camera { Eye, Chase, Free };

struct ModeCase {
  const char* what;
  std::vector<const char*> steps;  // console lines, or "mode N" for qorWorld_SetCameraMode
  int32_t mode;
  int hullShown;
  Camera draws;
};

class WorldCameraModes : public WorldVehicles, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(WorldCameraModes, TheDrivenHullHidesOnlyAtTheEyePoint) {
  const ModeCase& c = GetParam();
  VehicleInstance v1 = Find("v1");
  ASSERT_TRUE(v1);
  ASSERT_EQ(Current(), v1);
  // The start switched the free camera on; the selected vehicle shows.
  EXPECT_EQ(Mode(), QORWORLD_CAMERA_FREE);
  EXPECT_EQ(HullShown(v1), 1);
  for (const char* step : c.steps) {
    if (std::strncmp(step, "mode ", 5) == 0) {
      ASSERT_EQ(qorWorld_SetCameraMode(std::atoi(step + 5)), S_OK) << step;
    } else {
      Run(step);
    }
  }
  EXPECT_EQ(Mode(), c.mode);
  EXPECT_EQ(HullShown(v1), c.hullShown);
  // The other vehicle is never hidden by the camera.
  EXPECT_EQ(HullShown(Find("v2")), 1);

  // The frame draws from the camera of the mode.
  Frame(16);
  D3DMATRIX drawn{}, expected{};
  ASSERT_EQ(qorWorld_GetViewMatrix(&drawn), S_OK);
  D3DXVECTOR3 eye;
  switch (c.draws) {
    case Camera::Eye:
      ASSERT_EQ(qorVehicle_GetViewMatrix(v1, &expected), S_OK);
      eye = Eye(expected);
      break;
    case Camera::Chase: qorWorldTest_ChasePosition(&eye.x); break;
    case Camera::Free: qorWorldTest_FreeCamera(&eye.x, nullptr); break;
  }
  const D3DXVECTOR3 got = Eye(drawn);
  EXPECT_NEAR(got.x, eye.x, 1e-2);
  EXPECT_NEAR(got.y, eye.y, 1e-2);
  EXPECT_NEAR(got.z, eye.z, 1e-2);
}

INSTANTIATE_TEST_SUITE_P(
    World, WorldCameraModes,
    ::testing::Values(ModeCase{"EyePointHides", {"mode 1"}, QORWORLD_CAMERA_EYEPOINT, 0, Camera::Eye},
                      ModeCase{"ChaseShows", {"mode 2"}, QORWORLD_CAMERA_CHASE, 1, Camera::Chase},
                      ModeCase{"FreeShows", {"mode 1", "mode 3"}, QORWORLD_CAMERA_FREE, 1, Camera::Free},
                      ModeCase{"UnknownModeKeepsFree", {"mode 7"}, QORWORLD_CAMERA_FREE, 1, Camera::Free},
                      ModeCase{"ToggleCameraIgnoredWhileFree", {"World:ToggleCamera"}, QORWORLD_CAMERA_FREE, 1,
                               Camera::Free},
                      ModeCase{"ToggleCameraFromChaseHides", {"mode 2", "World:ToggleCamera"},
                               QORWORLD_CAMERA_EYEPOINT, 0, Camera::Eye},
                      ModeCase{"ToggleCameraTwiceShows", {"mode 2", "World:ToggleCamera", "World:ToggleCamera"},
                               QORWORLD_CAMERA_CHASE, 1, Camera::Chase},
                      ModeCase{"ToggleFreeFromEyePointShows", {"mode 1", "World:ToggleFreeCamera"},
                               QORWORLD_CAMERA_FREE, 1, Camera::Free},
                      ModeCase{"ToggleFreeOffToEyePointHides", {"mode 1", "World:ToggleFreeCamera",
                                                                "World:ToggleFreeCamera"},
                               QORWORLD_CAMERA_EYEPOINT, 0, Camera::Eye},
                      ModeCase{"ToggleFreeOffToChaseShows", {"mode 2", "World:ToggleFreeCamera",
                                                             "World:ToggleFreeCamera"},
                               QORWORLD_CAMERA_CHASE, 1, Camera::Chase},
                      // The free camera keeps drawing until a mode leaves it; the hull shows.
                      ModeCase{"FreeWithTestCameraDrawsFree", {"World:TestCamera 1"}, QORWORLD_CAMERA_FREE, 1,
                               Camera::Free}),
    qortest::NameFromWhat());

TEST_F(WorldVehicles, SelectingAnotherVehicleShowsThePreviousOne) {
  VehicleInstance v1 = Find("v1"), v2 = Find("v2");
  ASSERT_EQ(qorWorld_SetCameraMode(QORWORLD_CAMERA_EYEPOINT), S_OK);
  ASSERT_EQ(HullShown(v1), 0);
  Run("World:SelectVehicle v2");
  EXPECT_EQ(Current(), v2);
  EXPECT_EQ(HullShown(v1), 1);
  EXPECT_EQ(HullShown(v2), 0);
  // Selecting the current one again keeps it hidden.
  Run("World:SelectVehicle v2");
  EXPECT_EQ(HullShown(v2), 0);
  // An unknown name keeps the current vehicle.
  const std::string before = Mark();
  Run("World:SelectVehicle nobody");
  EXPECT_NE(Since(before).find("Instance not found: nobody"), std::string::npos) << Since(before);
  EXPECT_EQ(Current(), v2);
}

TEST_F(WorldVehicles, DestroyingTheDrivenVehicleSwitchesToTheFreeCamera) {
  ASSERT_EQ(qorWorld_SetCameraMode(QORWORLD_CAMERA_EYEPOINT), S_OK);
  Run("World:DestroyVehicle v1");
  EXPECT_EQ(Find("v1"), nullptr);
  EXPECT_EQ(Current(), nullptr);
  EXPECT_EQ(Mode(), QORWORLD_CAMERA_FREE);
  // The next frame draws from the free camera.
  Frame(16);
  D3DMATRIX drawn{};
  ASSERT_EQ(qorWorld_GetViewMatrix(&drawn), S_OK);
  float p[3];
  qorWorldTest_FreeCamera(p, nullptr);
  EXPECT_NEAR(Eye(drawn).y, p[1], 1e-2);
  // Destroying another vehicle leaves the switches; an unknown name is reported.
  ASSERT_EQ(qorWorld_SetCameraMode(QORWORLD_CAMERA_CHASE), S_OK);
  Run("World:DestroyVehicle v2");
  EXPECT_EQ(Find("v2"), nullptr);
  EXPECT_EQ(Mode(), QORWORLD_CAMERA_CHASE);
  const std::string before = Mark();
  Run("World:DestroyVehicle v2");
  EXPECT_NE(Since(before).find("Instance not found: v2"), std::string::npos);
}

TEST_F(WorldVehicles, DestroyingAVehicleElsewhereForgetsItAsCurrent) {
  ASSERT_EQ(qorVehicle_DestroyInstance(Find("v1")), S_OK);
  EXPECT_EQ(Current(), nullptr);
  Frame(16);  // no vehicle to follow: nothing reads the destroyed one
}

// The world finalised and started again (the shell closed and started in the
// same process) picks the random places of a first start again.
TEST_F(WorldVehicles, CreateVehicleAfterARestartPlacesItAsAfterTheFirstStart) {
  float at[2][3] = {};
  for (auto& p : at) {
    ASSERT_EQ(qorWorld_StopSimulation(), S_OK);
    ASSERT_EQ(qorWorld_Finalize(), S_OK);
    ASSERT_EQ(qorWorld_Initialize(nullptr), S_OK);
    ASSERT_EQ(qorWorld_SelectWorld(world_), S_OK);
    ASSERT_EQ(qorWorld_StartSimulation(), S_OK);
    Run("World:CreateVehicle v3 Tank");
    Run("World:CreateVehicle v4 Tank");  // a second draw: the places differ
    VehicleInstance v3 = Find("v3"), v4 = Find("v4");
    ASSERT_TRUE(v3 && v4);
    ASSERT_EQ(qorVehicle_GetPosition(v3, &p[0], &p[1], &p[2]), S_OK);
    float q[3];
    ASSERT_EQ(qorVehicle_GetPosition(v4, &q[0], &q[1], &q[2]), S_OK);
    EXPECT_NE(std::make_pair(p[0], p[2]), std::make_pair(q[0], q[2]));
    ASSERT_EQ(qorVehicle_DestroyInstance(v3), S_OK);
    ASSERT_EQ(qorVehicle_DestroyInstance(v4), S_OK);
  }
  for (int k = 0; k < 3; ++k) EXPECT_EQ(at[1][k], at[0][k]) << "axis " << k;
}

TEST_F(WorldVehicles, CreateVehiclePlacesItAboveTheGroundAndShowsIt) {
  Run("World:CreateVehicle v3 Tank");
  VehicleInstance v3 = Find("v3");
  ASSERT_TRUE(v3);
  EXPECT_EQ(HullShown(v3), 1);
  float x = 0, y = 0, z = 0;
  ASSERT_EQ(qorVehicle_GetPosition(v3, &x, &y, &z), S_OK);
  EXPECT_GE(x, -50.0f);
  EXPECT_LE(x, 50.0f);
  EXPECT_GE(z, -50.0f);
  EXPECT_LE(z, 50.0f);
  D3DVECTOR ground{}, normal{};
  ASSERT_EQ(qorTerrain_Pick(x, z, &ground, &normal, nullptr), S_OK);
  EXPECT_NEAR(y, ground.y + 5.0f, 1e-3);
  // The current vehicle stays.
  EXPECT_EQ(Current(), Find("v1"));
  // An unknown type and a taken name fail with the message.
  for (const char* line : {"World:CreateVehicle v4 NoSuchType", "World:CreateVehicle v1 Tank"}) {
    const std::string before = Mark();
    Run(line);
    EXPECT_NE(Since(before).find("Instance creation failure"), std::string::npos) << line;
  }
  EXPECT_EQ(Find("v4"), nullptr);
}

// ---- weapon and damage commands through their console lines

struct CommandCase {
  const char* what;
  bool withVehicle;        // false: no vehicle is current
  const char* line;
  const char* message;     // expected in the console ("" for none of the listed)
  std::function<void(VehicleInstance)> check;
};

QorVehicleTestWeapons Weapons(VehicleInstance v) {
  QorVehicleTestWeapons w{};
  EXPECT_EQ(qorVehicleTest_GetWeapons(v, &w), S_OK);
  return w;
}
bool Loaded(VehicleInstance v, int slot) { return Weapons(v).weapons[QORVEHICLE_WEAPON_PRIMARY][slot] != nullptr; }
float Damage(VehicleInstance v) {
  float percent = -1;
  EXPECT_EQ(qorVehicle_GetDamage(v, &percent), S_OK);
  return percent;
}

// Every message these commands print; a case expects its own and none of the others.
const char* const kMessages[] = {"Weapon loaded",     "Invalid weapon", "Weapon selected", "Invalid index",
                                 "Fire mode selected", "Invalid fire mode", "none/light/medium/heavy/critical"};

class WorldCommands : public WorldVehicles, public ::testing::WithParamInterface<CommandCase> {
 protected:
  void SetUp() override {
    WorldVehicles::SetUp();
    // v1 starts with a gun in slot 0 only, fire mode 1 and light damage.
    VehicleInstance v1 = Find("v1");
    ASSERT_EQ(qorVehicle_LoadWeapon(v1, QORVEHICLE_WEAPON_PRIMARY, 0, "Gun"), S_OK);
    ASSERT_EQ(qorVehicle_SetFireMode(v1, QORVEHICLE_WEAPON_PRIMARY, 1), S_OK);
    ASSERT_EQ(qorVehicle_SetDamage(v1, 15), S_OK);
  }
};

TEST_P(WorldCommands, ActOnTheCurrentVehicle) {
  const CommandCase& c = GetParam();
  VehicleInstance v1 = Find("v1");
  if (!c.withVehicle) {
    ASSERT_EQ(qorWorld_SetCurrentVehicle(nullptr), S_OK);
  }
  const std::string before = Mark();
  Run(c.line);
  const std::string printed = Since(before);
  for (const char* message : kMessages) {
    const bool expected = c.message[0] && std::strcmp(message, c.message) == 0;
    EXPECT_EQ(printed.find(message) != std::string::npos, expected) << message << " in: " << printed;
  }
  // The weapon warnings carry the colour escape before their text.
  if (std::strncmp(c.message, "Invalid", 7) == 0) {
    EXPECT_NE(printed.find(std::string("~\x01\x01\xFF\xFF") + c.message), std::string::npos);
  }
  c.check(v1);
  // The other vehicle is never touched.
  VehicleInstance v2 = Find("v2");
  EXPECT_FALSE(Loaded(v2, 0) || Loaded(v2, 1));
  EXPECT_FLOAT_EQ(Damage(v2), 0.0f);
}

// What the fixture set up, unchanged.
void Unchanged(VehicleInstance v) {
  EXPECT_TRUE(Loaded(v, 0));
  EXPECT_FALSE(Loaded(v, 1));
  EXPECT_EQ(Weapons(v).fireMode[QORVEHICLE_WEAPON_PRIMARY], 1);
  EXPECT_FLOAT_EQ(Damage(v), 15.0f);
}

INSTANTIATE_TEST_SUITE_P(
    World, WorldCommands,
    ::testing::Values(
        CommandCase{"LoadEverySlot", true, "World:LoadPrimary Gun", "Weapon loaded",
                    [](VehicleInstance v) { EXPECT_TRUE(Loaded(v, 0) && Loaded(v, 1)); }},
        CommandCase{"LoadOneSlot", true, "World:LoadPrimary Gun 1", "Weapon loaded",
                    [](VehicleInstance v) {
                      EXPECT_TRUE(Loaded(v, 1));
                      EXPECT_EQ(Weapons(v).selected[QORVEHICLE_WEAPON_PRIMARY][1], 1);
                    }},
        CommandCase{"LoadMinusOneMeansEverySlot", true, "World:LoadPrimary Gun -1", "Weapon loaded",
                    [](VehicleInstance v) { EXPECT_TRUE(Loaded(v, 0) && Loaded(v, 1)); }},
        CommandCase{"LoadNoneEmptiesEverySlot", true, "World:LoadPrimary <NONE>", "Weapon loaded",
                    [](VehicleInstance v) { EXPECT_FALSE(Loaded(v, 0) || Loaded(v, 1)); }},
        CommandCase{"LoadUnknownWeapon", true, "World:LoadPrimary Nothing", "Invalid weapon", Unchanged},
        CommandCase{"LoadIntoAMissingSlot", true, "World:LoadPrimary Gun 5", "Invalid weapon", Unchanged},
        CommandCase{"LoadWithoutVehicle", false, "World:LoadPrimary Gun", "", Unchanged},
        CommandCase{"SelectSlot", true, "World:SelectPrimary 0", "Weapon selected",
                    [](VehicleInstance v) { EXPECT_EQ(Weapons(v).selected[QORVEHICLE_WEAPON_PRIMARY][0], 1); }},
        CommandCase{"SelectMissingSlot", true, "World:SelectPrimary 9", "Invalid index", Unchanged},
        CommandCase{"SelectWithoutVehicle", false, "World:SelectPrimary 0", "", Unchanged},
        CommandCase{"FireModeTwo", true, "World:PrimaryFireMode 2", "Fire mode selected",
                    [](VehicleInstance v) { EXPECT_EQ(Weapons(v).fireMode[QORVEHICLE_WEAPON_PRIMARY], 2); }},
        CommandCase{"FireModeOfAnotherClass", true, "World:SpecialFireMode 2", "Fire mode selected",
                    [](VehicleInstance v) {
                      EXPECT_EQ(Weapons(v).fireMode[QORVEHICLE_WEAPON_SPECIAL], 2);
                      EXPECT_EQ(Weapons(v).fireMode[QORVEHICLE_WEAPON_PRIMARY], 1);
                    }},
        CommandCase{"FireModeThree", true, "World:PrimaryFireMode 3", "Invalid fire mode", Unchanged},
        CommandCase{"FireModeWord", true, "World:PrimaryFireMode fast", "Invalid fire mode", Unchanged},
        // Without a vehicle no mode is selected, and nothing claims one was.
        CommandCase{"FireModeWithoutVehicle", false, "World:PrimaryFireMode 2", "", Unchanged},
        CommandCase{"FireModeCheckedWithoutVehicle", false, "World:PrimaryFireMode 0", "Invalid fire mode",
                    Unchanged},
        CommandCase{"DamageHeavy", true, "World:Damage HEAVY", "",
                    [](VehicleInstance v) { EXPECT_FLOAT_EQ(Damage(v), 75.0f); }},
        CommandCase{"DamageCritical", true, "World:Damage critical", "",
                    [](VehicleInstance v) { EXPECT_FLOAT_EQ(Damage(v), 95.0f); }},
        CommandCase{"DamageNone", true, "World:Damage none", "",
                    [](VehicleInstance v) { EXPECT_FLOAT_EQ(Damage(v), 0.0f); }},
        CommandCase{"DamageUnknownWordListsTheWordsAndClears", true, "World:Damage lots",
                    "none/light/medium/heavy/critical", [](VehicleInstance v) { EXPECT_FLOAT_EQ(Damage(v), 0.0f); }},
        CommandCase{"DamageWithoutVehicle", false, "World:Damage heavy", "", Unchanged}),
    qortest::NameFromWhat());

TEST_F(WorldVehicles, WeaponCommandsActOnlyWhileRunning) {
  VehicleInstance v1 = Find("v1");
  ASSERT_EQ(qorWorld_PauseSimulation(), S_OK);
  Run("World:LoadPrimary Gun");
  Run("World:Damage heavy");
  EXPECT_FALSE(Loaded(v1, 0));
  EXPECT_FLOAT_EQ(Damage(v1), 0.0f);
  ASSERT_EQ(qorWorld_ResumeSimulation(), S_OK);
  Run("World:LoadPrimary Gun");
  EXPECT_TRUE(Loaded(v1, 0));
}

}  // namespace
}  // namespace worldtest

namespace worldtest {
namespace {

// ---- the vehicles' shadow spots, read back from a window

class WorldShadow : public WorldVehicles {
 protected:
  static constexpr int kSize = 128;
  static constexpr uint32_t kGround = 0xFF808080u;
  static constexpr float kHeight = 10, kRadius = 3;

  void SetUp() override {
    WorldVehicles::SetUp();
    ASSERT_TRUE(window_.Open(kSize, kSize, "world shadow"));
    QorVehicleTestModule module{};
    qorVehicleTest_GetModule(&module);
    shadow_ = reinterpret_cast<VehicleShadowCallback>(module.callbacks[2]);
    ASSERT_TRUE(shadow_) << "the start installs the shadow callback";
    D3DVECTOR normal{};
    ASSERT_EQ(qorTerrain_Pick(0, 0, &ground_, &normal, nullptr), S_OK);
    // Straight down onto the ground under the origin, z up the picture.
    qorKernel_ResetMatrices();
    qorKernel_EnableAutoPlane(0);
    qorKernel_SetConfiguration(90.0f, 1.0f, 100.0f, 0, ground_.y + kHeight, 0, 0, ground_.y, 0, 0, 0, 1);
  }
  void TearDown() override {
    if (texture_) qor3DAPI_DestroyTexture(&texture_);
    window_.Close();
    WorldVehicles::TearDown();
  }
  // A black texture whose alpha is opaque within 0.9 of its half size.
  void MakeDiscTexture() {
    std::vector<uint32_t> pixels(64 * 64);
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const float dx = (float(x) + 0.5f - 32) / 32, dy = (float(y) + 0.5f - 32) / 32;
        pixels[size_t(y * 64 + x)] = dx * dx + dy * dy < 0.81f ? 0xFF000000u : 0x00000000u;
      }
    ASSERT_EQ(qor3DAPI_CreateTextureFromMemory(pixels.data(), &texture_, 64, 64, D3DX_SF_A8R8G8B8, D3DX_SF_A8R8G8B8,
                                               64 * 4, 0),
              S_OK);
  }
  // Grey ground, then a vehicle's shadow at the ground under the origin.
  void Draw() {
    window_.Context()->SetClearColor(kGround);
    window_.Context()->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    g_pD3DDev->BeginScene();
    qor3DAPI_SetZEnabled(0);
    qor3DAPI_SetLightingEnabled(0);
    qor3DAPI_SetCullMode(D3DCULL_NONE);
    qor3DAPI_SetTexture(0, texture_);
    const float position[3] = {0, ground_.y, 0}, direction[3] = {0, 0, 1}, up[3] = {0, 1, 0};
    shadow_(position, direction, up, kRadius);
    g_pD3DDev->EndScene();
    glFinish();
  }
  int Red(int x, int y) const { return int((window_.ReadPixel(x, y) >> 16) & 0xFF); }

  qortest::WindowDevice window_;
  VehicleShadowCallback shadow_ = nullptr;
  TextureHandle texture_ = nullptr;
  D3DVECTOR ground_{};
};

TEST_F(WorldShadow, ASpotOfTheVehicleRadiusDarkensTheGroundByHalf) {
  MakeDiscTexture();
  int blendBefore = -1;
  qor3DAPI_GetAlphaBlendEnabled(&blendBefore);
  Draw();
  // Darker, not black: half-transparent black over the grey.
  const int centre = Red(kSize / 2, kSize / 2);
  EXPECT_GT(centre, 0x30);
  EXPECT_LT(centre, 0x50);
  // The footprint's width across the middle row: the disc's 0.9 of the radius
  // each side, seen from the eye at the ground's height there (90 degrees of view).
  int dark = 0;
  for (int x = 0; x < kSize; ++x) dark += Red(x, kSize / 2) < 0x70 ? 1 : 0;
  const float eye = ground_.y + kHeight, edge = 0.9f * kRadius;
  float expected = 0;
  for (float x : {-edge, edge}) {
    D3DVECTOR at{}, normal{};
    ASSERT_EQ(qorTerrain_Pick(x, 0, &at, &normal, nullptr), S_OK);
    expected += (kSize / 2.0f) * edge / (eye - at.y);
  }
  EXPECT_NEAR(float(dark), expected, 0.15f * expected);  // edges filtered, the ground not flat
  // The ground beyond the spot keeps its colour.
  const int beyond = int(1.5f * kRadius * (kSize / 2.0f) / kHeight);
  EXPECT_NEAR(Red(kSize / 2 + beyond, kSize / 2), 0x80, 2);
  EXPECT_NEAR(Red(kSize / 2, kSize / 2 - beyond), 0x80, 2);
  // The states the spot needed are put back.
  int blendAfter = -1;
  qor3DAPI_GetAlphaBlendEnabled(&blendAfter);
  EXPECT_EQ(blendAfter, blendBefore);
}

TEST_F(WorldShadow, WithoutAShadowTextureTheGroundDarkensButDoesNotBlacken) {
  Draw();
  const int centre = Red(kSize / 2, kSize / 2);
  EXPECT_GT(centre, 0x30);
  EXPECT_LT(centre, 0x50);
}

}  // namespace
}  // namespace worldtest
