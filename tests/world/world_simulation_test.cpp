// The simulation: its states, the frame routine's clock and views, the
// cameras, "World" commands, the mission tick and the intersection query.
#include <cmath>

#include "qor/mission/mission.h"
#include "qor/vehicleai/vehicleai.h"
#include "support/case_name.h"
#include "world/world_fixture.h"

namespace worldtest {
namespace {

class WorldSimulation : public SimulationTest {
 protected:
  // The free camera where every start puts it: at (1, 50, 0.5), looking along +z.
  static void ExpectFreeCameraAtItsStart(float p[3]) {
    float f[3];
    qorWorldTest_FreeCamera(p, f);
    EXPECT_FLOAT_EQ(p[0], 1);
    EXPECT_FLOAT_EQ(p[1], 50);
    EXPECT_FLOAT_EQ(p[2], 0.5f);
    EXPECT_GT(f[2], 0.99f);
  }
};

TEST_F(WorldSimulation, StatesFollowTheTable) {
  // From stopped only start acts; pause, resume and stop are refused.
  EXPECT_EQ(qorWorld_GetSimulationState(), QORWORLD_STOPPED);
  EXPECT_EQ(qorWorld_PauseSimulation(), E_FAIL);
  EXPECT_EQ(qorWorld_ResumeSimulation(), E_FAIL);
  EXPECT_EQ(qorWorld_StopSimulation(), E_FAIL);
  ASSERT_EQ(qorWorld_StartSimulation(), S_OK);
  EXPECT_EQ(qorWorld_GetSimulationState(), QORWORLD_RUNNING);
  EXPECT_EQ(Routine(), qorWorld_RenderRoutine);
  EXPECT_EQ(qorWorld_ResumeSimulation(), E_FAIL);
  ASSERT_EQ(qorWorld_PauseSimulation(), S_OK);
  EXPECT_EQ(Routine(), OtherRoutine);
  EXPECT_EQ(qorWorld_PauseSimulation(), E_FAIL);
  // A paused simulation is not stopped.
  EXPECT_EQ(qorWorld_StopSimulation(), E_FAIL);
  EXPECT_EQ(qorWorld_GetSimulationState(), QORWORLD_PAUSED);
  ASSERT_EQ(qorWorld_ResumeSimulation(), S_OK);
  EXPECT_EQ(Routine(), qorWorld_RenderRoutine);
  ASSERT_EQ(qorWorld_StopSimulation(), S_OK);
  EXPECT_EQ(qorWorld_GetSimulationState(), QORWORLD_STOPPED);
  EXPECT_EQ(Routine(), OtherRoutine);
}

void WrapperRoutine(int frame) { qorWorld_RenderRoutine(frame); }

TEST_F(WorldSimulation, AFrameThatWrapsTheWorldsOwnIsDrawnAgainAfterAPause) {
  // A mission that wraps the world's frame (to draw over it) keeps its wrapper
  // through a pause; a stop puts back the routine from before the start.
  ASSERT_EQ(qorWorld_StartSimulation(), S_OK);
  qorKernel_SetRenderRoutine(WrapperRoutine);
  ASSERT_EQ(qorWorld_PauseSimulation(), S_OK);
  EXPECT_EQ(Routine(), OtherRoutine);
  ASSERT_EQ(qorWorld_ResumeSimulation(), S_OK);
  EXPECT_EQ(Routine(), WrapperRoutine);
  ASSERT_EQ(qorWorld_StopSimulation(), S_OK);
  EXPECT_EQ(Routine(), OtherRoutine);
  // A new start installs the world's own frame, whatever was wrapped before.
  ASSERT_EQ(qorWorld_StartSimulation(), S_OK);
  EXPECT_EQ(Routine(), qorWorld_RenderRoutine);
  ASSERT_EQ(qorWorld_PauseSimulation(), S_OK);
  ASSERT_EQ(qorWorld_ResumeSimulation(), S_OK);
  EXPECT_EQ(Routine(), qorWorld_RenderRoutine);
}

TEST_F(WorldSimulation, ASecondStartKeepsTheRoutinesOfTheFirst) {
  ASSERT_EQ(qorWorld_StartSimulation(), S_OK);
  ASSERT_EQ(qorWorld_StartSimulation(), S_OK);
  EXPECT_EQ(qorWorld_GetSimulationState(), QORWORLD_RUNNING);
  ASSERT_EQ(qorWorld_PauseSimulation(), S_OK);
  EXPECT_EQ(Routine(), OtherRoutine);
}

TEST_F(WorldSimulation, StartNeedsASelectedWorld) {
  ASSERT_EQ(qorWorld_SelectWorld(nullptr), S_OK);
  EXPECT_EQ(qorWorld_StartSimulation(), E_FAIL);
  EXPECT_EQ(qorWorld_GetSimulationState(), QORWORLD_STOPPED);
}

TEST_F(WorldSimulation, TheFirstFrameStepsNothingAndALongGapStepsASecond) {
  ASSERT_EQ(qorWorld_StartSimulation(), S_OK);
  Frame(0);  // the clock stood at 0 before the start: a gap of 5 seconds the world did not run
  EXPECT_EQ(qorWorldTest_FrameMs(), 0u);
  Frame(40);
  EXPECT_EQ(qorWorldTest_FrameMs(), 40u);
  Frame(1000);  // a slow frame, up to a second, is stepped as it came
  EXPECT_EQ(qorWorldTest_FrameMs(), 1000u);
  Frame(30);
  Frame(250000);  // a stall of the whole process: a long frame, clamped
  EXPECT_EQ(qorWorldTest_FrameMs(), 1000u);
  Frame(1001);
  EXPECT_EQ(qorWorldTest_FrameMs(), 1000u);
  Frame(25);
  EXPECT_EQ(qorWorldTest_FrameMs(), 25u);
}

// Every frame the world runs through is time: frames all of one length step
// that length, up to a second, however long they are and whatever came before
// them; the free camera, held forward at 40 units a second, moves by it.
struct SlowFrameCase {
  const char* what;
  DWORD ms;       // every frame's length
  DWORD stepped;  // what the world steps of it
};
class WorldSlowFrames : public WorldSimulation, public ::testing::WithParamInterface<SlowFrameCase> {};

TEST_P(WorldSlowFrames, EveryFrameStepsItsOwnLengthUpToASecond) {
  const SlowFrameCase& c = GetParam();
  ASSERT_EQ(qorWorld_StartSimulation(), S_OK);
  ASSERT_EQ(qorConsole_ExecuteString("+World:CruiseForward"), S_OK);
  Frame(0);  // the start's frame: it sets the free camera's speed factor
  for (int run = 0; run < 2; ++run) {
    // Slow frames from the start, then again after fast ones.
    for (int i = 0; i < 4; ++i) {
      float before[3], after[3];
      qorWorldTest_FreeCamera(before, nullptr);
      Frame(c.ms);
      qorWorldTest_FreeCamera(after, nullptr);
      EXPECT_EQ(qorWorldTest_FrameMs(), c.stepped) << "run " << run << " frame " << i;
      const float moved = std::hypot(after[0] - before[0], after[1] - before[1], after[2] - before[2]);
      const float expected = 40.0f * float(c.stepped) / 1000.0f;
      EXPECT_NEAR(moved, expected, 1e-3f + expected * 1e-5f) << "run " << run << " frame " << i;
    }
    for (int i = 0; i < 5; ++i) Frame(16);
  }
}

INSTANTIATE_TEST_SUITE_P(World, WorldSlowFrames,
                         ::testing::Values(SlowFrameCase{"1 ms", 1, 1}, SlowFrameCase{"16 ms", 16, 16},
                                           SlowFrameCase{"600 ms", 600, 600}, SlowFrameCase{"999 ms", 999, 999},
                                           SlowFrameCase{"1000 ms", 1000, 1000}, SlowFrameCase{"1001 ms", 1001, 1000},
                                           SlowFrameCase{"1200 ms", 1200, 1000}, SlowFrameCase{"2000 ms", 2000, 1000},
                                           SlowFrameCase{"a minute", 60000, 1000}),
                         qortest::NameFromWhat());

// A pause does not elapse: whatever its length, the first frame after the
// resume steps the frame time before the pause, and then the frames as they come.
struct PauseCase {
  const char* what;
  DWORD pausedMs;  // the clock's advance while paused
};
class WorldPause : public WorldSimulation, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(WorldPause, TheFirstFrameAfterAResumeStepsTheFrameBeforeThePause) {
  ASSERT_EQ(qorWorld_StartSimulation(), S_OK);
  for (int i = 0; i < 3; ++i) Frame(20);
  ASSERT_EQ(qorWorldTest_FrameMs(), 20u);
  ASSERT_EQ(qorWorld_PauseSimulation(), S_OK);
  g_tick += GetParam().pausedMs;
  ASSERT_EQ(qorWorld_ResumeSimulation(), S_OK);
  Frame(35);
  EXPECT_EQ(qorWorldTest_FrameMs(), 20u) << "the first frame after the resume";
  Frame(35);
  EXPECT_EQ(qorWorldTest_FrameMs(), 35u);
}

INSTANTIATE_TEST_SUITE_P(World, WorldPause,
                         ::testing::Values(PauseCase{"a tenth of a second", 100}, PauseCase{"most of a second", 900},
                                           PauseCase{"a minute", 60000}),
                         qortest::NameFromWhat());

TEST_F(WorldSimulation, StartPlacesTheFreeCameraAndSelectsIt) {
  ASSERT_EQ(qorWorld_StartSimulation(), S_OK);
  int32_t mode = 0;
  ASSERT_EQ(qorWorld_GetCameraMode(&mode), S_OK);
  EXPECT_EQ(mode, QORWORLD_CAMERA_FREE);
  float p[3];
  ExpectFreeCameraAtItsStart(p);
  // With no current vehicle both views are the free camera's.
  Frame(16);
  D3DMATRIX view;
  ASSERT_EQ(qorWorld_GetViewMatrix(&view), S_OK);
  EXPECT_NEAR(view._41, -(p[0] * view._11 + p[1] * view._21 + p[2] * view._31), 1e-3);
}

TEST_F(WorldSimulation, CruiseForwardMovesTheFreeCameraFromTheSecondFrame) {
  ASSERT_EQ(qorWorld_StartSimulation(), S_OK);
  float before[3], after[3];
  ASSERT_EQ(qorConsole_ExecuteString("+World:CruiseForward"), S_OK);
  // The first frame still has the speed factor of the load (0); it sets the
  // factor that the second frame moves with.
  qorWorldTest_FreeCamera(before, nullptr);
  Frame(0);
  qorWorldTest_FreeCamera(after, nullptr);
  EXPECT_FLOAT_EQ(after[2], before[2]);
  Frame(100);
  qorWorldTest_FreeCamera(after, nullptr);
  const float moved = std::sqrt((after[0] - before[0]) * (after[0] - before[0]) +
                                (after[1] - before[1]) * (after[1] - before[1]) +
                                (after[2] - before[2]) * (after[2] - before[2]));
  EXPECT_NEAR(moved, 40.0f * 0.1f, 1e-3);
  EXPECT_GT(after[2], before[2]);
  ASSERT_EQ(qorConsole_ExecuteString("-World:CruiseForward"), S_OK);
  qorWorldTest_FreeCamera(before, nullptr);
  Frame(100);
  qorWorldTest_FreeCamera(after, nullptr);
  EXPECT_FLOAT_EQ(after[2], before[2]);
}

TEST_F(WorldSimulation, CommandsActOnlyWhileRunning) {
  ASSERT_EQ(qorConsole_ExecuteString("+World:CruiseForward"), S_OK);
  ASSERT_EQ(qorWorld_StartSimulation(), S_OK);
  float before[3], after[3];
  qorWorldTest_FreeCamera(before, nullptr);
  Frame(0);
  Frame(100);
  qorWorldTest_FreeCamera(after, nullptr);
  EXPECT_FLOAT_EQ(after[2], before[2]);
}

TEST_F(WorldSimulation, FovChangesTheProjection) {
  ASSERT_EQ(qorWorld_StartSimulation(), S_OK);
  float fov = 0;
  qorKernel_GetFOV(&fov);
  EXPECT_FLOAT_EQ(fov, 60.0f);
  ASSERT_EQ(qorConsole_ExecuteString("World:FOV 70"), S_OK);
  qorKernel_GetFOV(&fov);
  EXPECT_FLOAT_EQ(fov, 70.0f);
  float stored = 0;
  qorWorld_GetFrustum(world_, &stored, nullptr, nullptr);
  EXPECT_FLOAT_EQ(stored, 70.0f);
  ASSERT_EQ(qorConsole_ExecuteString("World:FOV"), S_OK);
  EXPECT_NE(Console().find("Current FOV = 70.00"), std::string::npos);
}

struct ChaseCase {
  const char* name;
  float quantum;
  float seconds;
  int substeps;
};

class ChaseSubsteps : public WorldSimulation, public ::testing::WithParamInterface<ChaseCase> {};

TEST_P(ChaseSubsteps, OneSubstepPerQuantum) {
  ASSERT_EQ(qorWorld_StartSimulation(), S_OK);
  char line[64];
  std::snprintf(line, sizeof line, "World:icTQ %g", double(GetParam().quantum));
  ASSERT_EQ(qorConsole_ExecuteString(line), S_OK);
  const float at[3] = {0, 100, 0}, target[3] = {5, 100, 5}, direction[3] = {0, 0, 1};
  qorWorldTest_SetChase(at, target, direction);
  EXPECT_EQ(qorWorldTest_AdvanceChase(GetParam().seconds), GetParam().substeps);
}

INSTANTIATE_TEST_SUITE_P(World, ChaseSubsteps,
                         ::testing::Values(ChaseCase{"OneSecondDefaultQuantum", 0.005f, 1.0f, 200},
                                           ChaseCase{"OneSecondQuantumOne", 1.0f, 1.0f, 1},
                                           ChaseCase{"FrameOf16ms", 0.005f, 0.016f, 4},
                                           ChaseCase{"QuantumClampedToOne", 5.0f, 1.0f, 1}),
                         [](const ::testing::TestParamInfo<ChaseCase>& i) { return std::string(i.param.name); });

TEST_F(WorldSimulation, TheChaseCameraStaysAboveTheGround) {
  ASSERT_EQ(qorWorld_StartSimulation(), S_OK);
  const float below[3] = {3, -500, 3}, target[3] = {3, -500, 3}, direction[3] = {1, 0, 0};
  qorWorldTest_SetChase(below, target, direction);
  qorWorldTest_AdvanceChase(0.01f);
  float p[3];
  qorWorldTest_ChasePosition(p);
  D3DVECTOR ground{}, normal{};
  ASSERT_EQ(qorTerrain_Pick(p[0], p[2], &ground, &normal, nullptr), S_OK);
  EXPECT_FLOAT_EQ(p[1], ground.y + 1.0f);
}

TEST_F(WorldSimulation, FreeModeFromTheChaseViewKeepsThePicture) {
  ASSERT_EQ(qorWorld_SetCameraMode(QORWORLD_CAMERA_CHASE), S_OK);
  const float at[3] = {10, 40, -20}, target[3] = {0, 5, 0}, direction[3] = {0, 0, 1};
  qorWorldTest_SetChase(at, target, direction);
  ASSERT_EQ(qorWorld_SetCameraMode(QORWORLD_CAMERA_FREE), S_OK);
  float p[3], f[3];
  qorWorldTest_FreeCamera(p, f);
  EXPECT_NEAR(p[0], 10, 1e-3);
  EXPECT_NEAR(p[1], 40, 1e-3);
  EXPECT_NEAR(p[2], -20, 1e-3);
  const float length = std::sqrt(100.f + 35.f * 35.f + 400.f);
  EXPECT_NEAR(f[0], -10 / length, 1e-4);
  EXPECT_NEAR(f[1], -35 / length, 1e-4);
  EXPECT_NEAR(f[2], 20 / length, 1e-4);
  int32_t mode = 0;
  ASSERT_EQ(qorWorld_SetCameraMode(99), S_OK);
  qorWorld_GetCameraMode(&mode);
  EXPECT_EQ(mode, QORWORLD_CAMERA_FREE);
  ASSERT_EQ(qorWorld_SetCameraMode(QORWORLD_CAMERA_EYEPOINT), S_OK);
  qorWorld_GetCameraMode(&mode);
  EXPECT_EQ(mode, QORWORLD_CAMERA_EYEPOINT);
}

// A chase camera still sitting on its target has no view to hand over: the
// free camera keeps its own place and direction instead of losing its axes.
TEST_F(WorldSimulation, FreeModeFromAChaseCameraOnItsTargetKeepsTheFreeCamera) {
  ASSERT_EQ(qorWorld_StartSimulation(), S_OK);
  ASSERT_EQ(qorWorld_SetCameraMode(QORWORLD_CAMERA_CHASE), S_OK);
  const float on[3] = {3, 7, 9}, direction[3] = {0, 0, 1};
  qorWorldTest_SetChase(on, on, direction);
  ASSERT_EQ(qorWorld_SetCameraMode(QORWORLD_CAMERA_FREE), S_OK);
  float p[3];
  ExpectFreeCameraAtItsStart(p);
  Frame(16);
  D3DMATRIX view;
  ASSERT_EQ(qorWorld_GetViewMatrix(&view), S_OK);
  EXPECT_NEAR(view._11 * view._11 + view._21 * view._21 + view._31 * view._31, 1, 1e-4) << "the view keeps its axes";
}

// The module finalised and started again (the shell closed and started in the
// same process) runs as the first time: the first frame sees the clock of a
// first start, the chase camera springs from where it did, and the camera
// switches are those of the load, whatever the last run left.
TEST_F(WorldSimulation, AStartAfterAFinalisationRunsAsTheFirstStart) {
  struct Seen {
    DWORD firstFrameMs = 0;
    float chase[3] = {};
    int32_t mode = -1;
  };
  Seen runs[2];
  for (Seen& seen : runs) {
    qorWorld_GetCameraMode(&seen.mode);  // the switches before the start
    ASSERT_EQ(qorWorld_SelectWorld(world_), S_OK);
    ASSERT_EQ(qorWorld_StartSimulation(), S_OK);
    Frame(20);
    seen.firstFrameMs = qorWorldTest_FrameMs();
    qorWorldTest_ChasePosition(seen.chase);
    // What a run leaves: a chase camera on the move high above a target over
    // some frames, and the vehicle's eye point chosen last.
    ASSERT_EQ(qorWorld_SetCameraMode(QORWORLD_CAMERA_CHASE), S_OK);
    const float at[3] = {10, 40, -20}, target[3] = {30, 5, 30}, direction[3] = {0, 0, 1};
    qorWorldTest_SetChase(at, target, direction);
    for (int i = 0; i < 5; ++i) Frame(20);
    ASSERT_EQ(qorWorld_SetCameraMode(QORWORLD_CAMERA_EYEPOINT), S_OK);
    ASSERT_EQ(qorWorld_StopSimulation(), S_OK);
    ASSERT_EQ(qorWorld_Finalize(), S_OK);
    ASSERT_EQ(qorWorld_Initialize(nullptr), S_OK);
  }
  EXPECT_EQ(runs[1].firstFrameMs, runs[0].firstFrameMs);
  EXPECT_EQ(runs[0].firstFrameMs, 0u) << "a first frame steps nothing: the time before the start does not elapse";
  for (int k = 0; k < 3; ++k) EXPECT_EQ(runs[1].chase[k], runs[0].chase[k]) << "chase camera axis " << k;
  EXPECT_EQ(runs[0].mode, QORWORLD_CAMERA_CHASE) << "the chase camera is on at load, the free camera off";
  EXPECT_EQ(runs[1].mode, runs[0].mode);
}

TEST_F(WorldSimulation, TheSampleMissionTicksOncePerFrame) {
  // The mission calls the pilots' exports (no pilots run here: no vehicle module).
  ASSERT_EQ(qorVehicleAI_Initialize(), S_OK);
  ASSERT_EQ(qorMission_OpenMissionLibrary("qorsamplemission"), S_OK);
  for (int i = 0; i < 5; ++i) Frame(16);
  ASSERT_EQ(qorConsole_ExecuteString("Mission:Ticks"), S_OK);
  EXPECT_NE(Console().find("Sample mission: 5 ticks"), std::string::npos) << Console();
  ASSERT_EQ(qorMission_CloseMissionLibrary(), S_OK);
  // Its commands left with it.
  const size_t before = Console().size();
  ASSERT_EQ(qorConsole_ExecuteString("Mission:Ticks"), S_OK);
  EXPECT_EQ(Console().find("Sample mission: 5 ticks", before), std::string::npos);
  qorVehicleAI_Finalize();
}

// The vehicle side of the intersection, played by the test.
float g_vehicleDistance = 0;
HRESULT FakeVehicleHit(const float* start, float* end, float* normal, VehicleInstance* instance) {
  if (g_vehicleDistance <= 0) return S_OK;
  const float d[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
  const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (int i = 0; i < 3; ++i) end[i] = start[i] + d[i] / length * g_vehicleDistance;
  normal[0] = 1, normal[1] = 0, normal[2] = 0;
  *instance = reinterpret_cast<VehicleInstance>(0xBEEF);
  return S_OK;
}

TEST_F(WorldSimulation, TheNearerHitWinsAndAVehicleWinsATie) {
  ASSERT_EQ(qorWorld_StartSimulation(), S_OK);
  qorWorldDoor door{};
  door.vehicleFindIntersection = FakeVehicleHit;
  qorWorld_ConnectModules(&door);
  D3DVECTOR ground{}, normal{};
  ASSERT_EQ(qorTerrain_Pick(5, 5, &ground, &normal, nullptr), S_OK);
  const float start[3] = {5, ground.y + 20, 5};
  // Straight down: the terrain lies 20 below (the radius lifts nothing at 0).
  struct Case {
    const char* what;
    float vehicleDistance;
    uint32_t flags;
  } cases[] = {{"vehicle nearer", 10, 4}, {"same distance", 20, 4}, {"terrain nearer", 25, 1}, {"no vehicle", 0, 1}};
  for (const Case& c : cases) {
    g_vehicleDistance = c.vehicleDistance;
    float end[3] = {5, ground.y - 100, 5}, n[3] = {9, 9, 9};
    int hit = 0;
    uint32_t flags = 0;
    void* object = reinterpret_cast<void*>(0x1);
    ASSERT_EQ(qorWorld_FindIntersection(start, end, 0, &hit, n, &flags, &object), S_OK);
    EXPECT_EQ(hit, 1) << c.what;
    if (c.flags == 4) {
      EXPECT_EQ(flags, 4u) << c.what;
      EXPECT_EQ(object, reinterpret_cast<void*>(0xBEEF)) << c.what;
      EXPECT_FLOAT_EQ(n[0], 1) << c.what;
    } else {
      EXPECT_NE(flags, 4u) << c.what;
      EXPECT_EQ(object, nullptr) << c.what;
      EXPECT_NEAR(end[1], ground.y, 0.5f) << c.what;
    }
  }
  // A miss leaves the outputs alone.
  g_vehicleDistance = 0;
  const float high[3] = {5, ground.y + 50, 5};
  float end[3] = {6, ground.y + 49, 6}, n[3] = {9, 9, 9};
  int hit = 7;
  ASSERT_EQ(qorWorld_FindIntersection(high, end, 0, &hit, n, nullptr, nullptr), S_OK);
  EXPECT_EQ(hit, 0);
  EXPECT_FLOAT_EQ(n[0], 9);
  EXPECT_FLOAT_EQ(end[0], 6);
}

}  // namespace
}  // namespace worldtest
