// The running world's clocks and its keys across a pause: every frame the
// world runs through steps each clock by its own rule, however long the frame
// (the world's and the vehicles' clamped to a second, the vehicle objects'
// whole, the effects' nothing over a second); a pause is no time to any of
// them, nor to the clocks of what the frame draws (the terrain's and its
// water's, the sky dome's, the models' animation) or of the GUI, whose frames
// the world's run stops; and a key command released while the world is paused
// is released.
#include <cmath>
#include <functional>

#include "qor/effect/effect_test.h"
#include "qor/model/model_test.h"
#include "qor/skydome/skydome_test.h"
#include "qor/vehicle/vobject_test.h"
#include "support/case_name.h"
#include "world/world_vehicle_fixture.h"

namespace worldtest {
namespace {

// What each of the four clocks stepped in the last frame, and how far each
// one's last tick stands behind the clock's reading.
struct Clocks {
  DWORD world = 0;
  uint32_t vehicles = 0, objects = 0, effects = 0;
  uint32_t vehiclesBehind = 0, objectsBehind = 0, effectsBehind = 0;
};

Clocks Read() {
  Clocks c;
  c.world = qorWorldTest_FrameMs();
  QorVehicleTestModule module{};
  qorVehicleTest_GetModule(&module);
  c.vehicles = module.frameMs, c.vehiclesBehind = g_tick - module.lastTick;
  uint32_t objectsTick = 0;
  qorVObjectTest_GetClock(&objectsTick, &c.objects);
  c.objectsBehind = g_tick - objectsTick;
  QorEffectTestFrame frame{};
  qorEffectTest_GetFrame(&frame);
  c.effects = frame.frameMs, c.effectsBehind = g_tick - frame.lastTick;
  return c;
}

struct ClockCase {
  const char* what;
  DWORD ms;  // every frame's length
};
class WorldClocks : public WorldVehicles, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(WorldClocks, EveryFrameStepsEachClockByItsOwnRule) {
  const DWORD ms = GetParam().ms;
  const DWORD clamped = ms < 1000 ? ms : 1000;
  // Frames all of that length, after the fixture's 16 ms frames.
  DWORD vehicleTime = 0;  // what the vehicles stepped in all
  constexpr int kFrames = 20;
  for (int i = 0; i < kFrames; ++i) {
    Frame(ms);
    const Clocks c = Read();
    EXPECT_EQ(c.world, clamped) << "the world, frame " << i;
    EXPECT_EQ(c.objects, ms) << "the vehicle objects, frame " << i;
    EXPECT_EQ(c.objectsBehind, 0u);
    EXPECT_EQ(c.effects, ms <= 1000 ? ms : 0u) << "the effects, frame " << i;
    EXPECT_EQ(c.effectsBehind, 0u);
    // The vehicles take no frame under 5 ms: their last tick stays behind by
    // less, and what they step adds up to the time that passed.
    EXPECT_LT(c.vehiclesBehind, 5u) << "the vehicles, frame " << i;
    if (c.vehiclesBehind == 0) vehicleTime += c.vehicles;
    if (ms >= 5) {
      EXPECT_EQ(c.vehicles, clamped) << "the vehicles, frame " << i;
    }
  }
  EXPECT_EQ(vehicleTime + Read().vehiclesBehind, kFrames * clamped) << "the vehicles' time in all";
}

INSTANTIATE_TEST_SUITE_P(World, WorldClocks,
                         ::testing::Values(ClockCase{"1 ms", 1}, ClockCase{"4 ms", 4}, ClockCase{"5 ms", 5},
                                           ClockCase{"16 ms", 16}, ClockCase{"600 ms", 600},
                                           ClockCase{"1000 ms", 1000}, ClockCase{"1001 ms", 1001},
                                           ClockCase{"1200 ms", 1200}, ClockCase{"2000 ms", 2000}),
                         qortest::NameFromWhat());

// A pause is no time: the first frame after the resume steps, in every clock,
// the world's frame before the pause; and so does the first frame after a
// load, which the world did not run either. The clocks of what the frame
// draws step alike: the terrain's (the water's scroll and the stamps its
// objects' animation counts by), the sky dome's (its layers' scroll) and the
// models' animation (an animated model drawn every frame); and the GUI, whose
// frames stop while the world runs, has its clock restarted with them.
struct GapCase {
  const char* what;
  DWORD away;  // the clock's advance while the world did not run
  std::function<void()> leave, back;
};
class WorldNotRun : public WorldVehicles, public ::testing::WithParamInterface<GapCase> {};

int g_guiRestarts = 0;
HRESULT CountGuiRestart() { return ++g_guiRestarts, S_OK; }

TEST_P(WorldNotRun, TheFirstFrameAfterItStepsTheFrameBeforeInEveryClock) {
  qorWorldDoor door{};
  door.guiRestartClock = CountGuiRestart;
  ASSERT_EQ(qorWorld_ConnectModules(&door), S_OK);
  g_guiRestarts = 0;
  // A frame of the world, with the sky drawn (as the terrain of a world with
  // a sky dome draws it) and an animated model drawn in it.
  uint32_t model = 0;
  float modelStep = 0;
  auto frame = [&](DWORD ms) {
    Frame(ms);
    qorSkyDome_Render();
    modelStep = qorModelTest_StepSeconds(&model);
  };
  for (int i = 0; i < 3; ++i) frame(40);
  qorTerrainTestRenderState terrain{};
  ASSERT_EQ(qorTerrainTest_RenderState(&terrain), S_OK);
  uint32_t stamp = terrain.frameStamp;
  GetParam().leave();
  g_tick += GetParam().away;
  GetParam().back();
  EXPECT_EQ(g_guiRestarts, 1) << "the GUI's clock restarted";
  // The first frame after it steps the 40 ms before, the next its own 25 ms.
  for (const uint32_t stepped : {40u, 25u}) {
    frame(25);
    const Clocks c = Read();
    EXPECT_EQ(c.world, stepped) << "the world";
    EXPECT_EQ(c.vehicles, stepped) << "the vehicles";
    EXPECT_EQ(c.objects, stepped) << "the vehicle objects";
    EXPECT_EQ(c.effects, stepped) << "the effects";
    ASSERT_EQ(qorTerrainTest_RenderState(&terrain), S_OK);
    EXPECT_EQ(terrain.frameMs, stepped) << "the terrain and its water";
    EXPECT_EQ(terrain.frameStamp - stamp, stepped) << "the terrain objects' stamp";
    stamp = terrain.frameStamp;
    EXPECT_FLOAT_EQ(qorSkyDomeTest_FrameTime(), float(stepped) / 1000) << "the sky dome";
    EXPECT_FLOAT_EQ(modelStep, float(stepped) / 1000) << "the models' animation";
  }
}

INSTANTIATE_TEST_SUITE_P(
    World, WorldNotRun,
    ::testing::Values(GapCase{"a pause of half a second", 500, [] { ASSERT_EQ(qorWorld_PauseSimulation(), S_OK); },
                              [] { ASSERT_EQ(qorWorld_ResumeSimulation(), S_OK); }},
                      GapCase{"a pause of ten seconds", 10000, [] { ASSERT_EQ(qorWorld_PauseSimulation(), S_OK); },
                              [] { ASSERT_EQ(qorWorld_ResumeSimulation(), S_OK); }},
                      GapCase{"a pause of a minute", 60000, [] { ASSERT_EQ(qorWorld_PauseSimulation(), S_OK); },
                              [] { ASSERT_EQ(qorWorld_ResumeSimulation(), S_OK); }},
                      GapCase{"a load", 3000, [] {},
                              [] {
                                // A world loaded while this one runs: the name finds no file, the
                                // time it took is not the running world's either.
                                WorldRecord other = nullptr;
                                EXPECT_EQ(qorWorld_Load("no such world", &other), E_FAIL);
                              }}),
    qortest::NameFromWhat());

// ---- keys released while paused

QorVehicleTestInstance Controls(VehicleInstance v) {
  QorVehicleTestInstance info{};
  EXPECT_EQ(qorVehicleTest_GetInstance(v, &info), S_OK);
  return info;
}

// A state command pressed while the world runs and released while it is
// paused; what must hold of the current vehicle v1 (a gun in its primary
// slot) or of the free camera after the resume.
struct ReleaseCase {
  const char* what;
  const char* command;  // the state command, without its sign
  bool driving;         // the free camera switched off, so that v1 is driven
  std::function<void(VehicleInstance)> released;  // holds after the release and the resume
};
class WorldPausedRelease : public WorldVehicles, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(WorldPausedRelease, AKeyReleasedWhilePausedIsReleasedAfterTheResume) {
  const ReleaseCase& c = GetParam();
  VehicleInstance v1 = Find("v1");
  ASSERT_EQ(qorVehicle_LoadWeapon(v1, QORVEHICLE_WEAPON_PRIMARY, 0, "Gun"), S_OK);
  if (c.driving) Run("World:ToggleFreeCamera");
  ASSERT_EQ(Mode() == QORWORLD_CAMERA_FREE, !c.driving);
  Run((std::string("+World:") + c.command).c_str());
  Frame(20);
  ASSERT_EQ(qorWorld_PauseSimulation(), S_OK);
  Run((std::string("-World:") + c.command).c_str());
  g_tick += 3000;
  ASSERT_EQ(qorWorld_ResumeSimulation(), S_OK);
  for (int i = 0; i < 3; ++i) Frame(20);
  c.released(v1);
}

// The free camera stands where it stands: two frames move it nowhere.
void FreeCameraStill(VehicleInstance) {
  float before[3], forwardBefore[3], after[3], forwardAfter[3];
  qorWorldTest_FreeCamera(before, forwardBefore);
  for (int i = 0; i < 2; ++i) g_tick += 100, qorWorld_RenderRoutine(0);
  qorWorldTest_FreeCamera(after, forwardAfter);
  for (int k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(after[k], before[k]) << "position " << k;
    EXPECT_FLOAT_EQ(forwardAfter[k], forwardBefore[k]) << "forward " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    World, WorldPausedRelease,
    ::testing::Values(
        ReleaseCase{"fire", "FirePrimary", false,
                    [](VehicleInstance v) {
                      QorVehicleTestWeapons w{};
                      ASSERT_EQ(qorVehicleTest_GetWeapons(v, &w), S_OK);
                      EXPECT_EQ(w.firing[QORVEHICLE_WEAPON_PRIMARY], 0) << "the gun still fires";
                    }},
        ReleaseCase{"cruise driving", "CruiseForward", true,
                    [](VehicleInstance v) { EXPECT_EQ(Controls(v).cruiseSign, 0) << "v1 still cruises"; }},
        ReleaseCase{"strafe driving", "StrafeLeft", true,
                    [](VehicleInstance v) { EXPECT_EQ(Controls(v).strafeSign, 0) << "v1 still strafes"; }},
        ReleaseCase{"cruise flying the free camera", "CruiseForward", false, FreeCameraStill},
        ReleaseCase{"rotate flying the free camera", "RotateLeft", false, FreeCameraStill},
        ReleaseCase{"look up flying the free camera", "LookUp", false, FreeCameraStill}),
    qortest::NameFromWhat());

TEST_F(WorldVehicles, AKeyPressedWhilePausedDoesNothing) {
  // Only a release passes a pause: a press acts only while the world runs.
  VehicleInstance v1 = Find("v1");
  ASSERT_EQ(qorVehicle_LoadWeapon(v1, QORVEHICLE_WEAPON_PRIMARY, 0, "Gun"), S_OK);
  ASSERT_EQ(qorWorld_PauseSimulation(), S_OK);
  Run("+World:FirePrimary");
  ASSERT_EQ(qorWorld_ResumeSimulation(), S_OK);
  Frame(20);
  QorVehicleTestWeapons w{};
  ASSERT_EQ(qorVehicleTest_GetWeapons(v1, &w), S_OK);
  EXPECT_EQ(w.firing[QORVEHICLE_WEAPON_PRIMARY], 0);
  Run("+World:FirePrimary");
  ASSERT_EQ(qorVehicleTest_GetWeapons(v1, &w), S_OK);
  EXPECT_EQ(w.firing[QORVEHICLE_WEAPON_PRIMARY], 1) << "pressed while running, it fires";
}

}  // namespace
}  // namespace worldtest
