// Flight controllers: speed ramps, the straight flight's hit found at launch,
// the wandering flight's turns, the ballistic arc's bounces, the collision
// cadence, end reports, degenerate launches and determinism.
#include "effect/flight_fixture.h"

namespace effecttest {
namespace {

TEST_F(FlightTest, SpeedRampsOverTheAccelerationTime) {
  ASSERT_EQ(qorEffect_CreateConstTFlyControl("ramp", 2000, 100.0f, 200, 0, 0, 0, 100), S_OK);
  EXPECT_FLOAT_EQ(qorEffectTest_ControllerSpeed("ramp", 0), 0.0f);
  EXPECT_FLOAT_EQ(qorEffectTest_ControllerSpeed("ramp", 100), 50.0f);
  EXPECT_FLOAT_EQ(qorEffectTest_ControllerSpeed("ramp", 200), 100.0f);
  EXPECT_FLOAT_EQ(qorEffectTest_ControllerSpeed("ramp", 5000), 100.0f);
}

TEST_F(FlightTest, ConstReportsTheHitFoundAtLaunchOnceItHasFlownThatFar) {
  ASSERT_EQ(qorEffect_CreateConstTFlyControl("const", 2000, 100.0f, 0, 0, 0, 0, 100), S_OK);
  MakeBlock("shot", "const");
  g_world.ground = false;
  g_world.wall = true;
  g_world.wallZ = 120;
  int vehicle = 0;
  g_world.vehicle = &vehicle;
  ASSERT_EQ(Fire("shot", kLaunch, kForward, &vehicle), S_OK);
  ASSERT_EQ(g_world.calls.size(), 1u);  // once at launch, over the whole range, radius 0
  EXPECT_FLOAT_EQ(g_world.calls[0].end[2], 200.0f);
  EXPECT_EQ(g_world.calls[0].radius, 0.0f);
  g_world.wall = false;  // the vehicle moves away: the launch-time hit still counts

  Frames(12, 100);  // 120 units flown: not yet beyond the hit
  EXPECT_TRUE(g_reports.empty());
  EXPECT_EQ(Flights("const").size(), 1u);
  Frames(1, 100);
  ASSERT_EQ(g_reports.size(), 1u);
  const EndReport& r = g_reports[0];
  EXPECT_EQ(r.type, HIT_TYPE_VEHICLE);
  EXPECT_EQ(r.object, &vehicle);
  EXPECT_EQ(r.appData, &vehicle);
  EXPECT_FLOAT_EQ(r.position[2], 120.0f);
  EXPECT_FLOAT_EQ(r.normal[2], -1.0f);
  EXPECT_TRUE(Flights("const").empty());
  Frames(30, 100);
  EXPECT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_world.calls.size(), 1u);  // the straight flight never tests again
}

TEST_F(FlightTest, AnEndByAgeReportsTypeZeroWithTheUpAxis) {
  ASSERT_EQ(qorEffect_CreateConstTFlyControl("const", 1000, 10.0f, 0, 0, 0, 0, 100), S_OK);
  MakeBlock("shot", "const");
  ASSERT_EQ(Fire("shot", kLaunch, kForward), S_OK);
  Frames(9, 100);
  EXPECT_TRUE(g_reports.empty());
  Frames(1, 100);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].type, HIT_TYPE_NONE);
  EXPECT_EQ(g_reports[0].object, nullptr);
  EXPECT_FLOAT_EQ(g_reports[0].normal[0], 0.0f);  // up of a level flight along +z
  EXPECT_FLOAT_EQ(g_reports[0].normal[1], 1.0f);
  EXPECT_FLOAT_EQ(g_reports[0].normal[2], 0.0f);
  EXPECT_FLOAT_EQ(g_reports[0].position[2], 9.0f);
}

TEST_F(FlightTest, NoiseTurnsAtItsFirstUpdate) {
  ASSERT_EQ(qorEffect_CreateNoiseTFlyControl("noise", 5000, 100.0f, 0, 100, 20.0f, 0, 0, 0, 100), S_OK);
  MakeBlock("shot", "noise");
  ASSERT_EQ(Fire("shot", kLaunch, kForward), S_OK);
  // A new heading at the first frame, blended in over the interval: after two
  // frames of 50 ms the projectile has left its launch line (a timer that
  // started at 0 would only turn in the third frame).
  Frames(2, 50);
  auto f = Flights("noise");
  ASSERT_EQ(f.size(), 1u);
  EXPECT_GT(std::fabs(f[0].position[0]) + std::fabs(f[0].position[1] - kLaunch[1]), 0.01f);
  EXPECT_NEAR(f[0].travelled, 10.0f, 1e-4f);
}

TEST_F(FlightTest, CollisionTestsAreAtLeast100MsApartAndCoverThePathBetween) {
  ASSERT_EQ(qorEffect_CreateNoiseTFlyControl("noise", 5000, 100.0f, 0, 100, 0.0f, 0, 0.5f, 0, 100), S_OK);
  MakeBlock("shot", "noise");
  g_world.wall = true;
  g_world.wallZ = 25.5f;
  ASSERT_EQ(Fire("shot", kLaunch, kForward), S_OK);
  Frames(20, 30);
  ASSERT_GE(g_world.calls.size(), 2u);
  for (size_t i = 1; i < g_world.calls.size(); ++i) {
    EXPECT_GE(g_world.calls[i].tick - g_world.calls[i - 1].tick, 100u);
    // Each test starts where the previous one ended.
    EXPECT_FLOAT_EQ(g_world.calls[i].start[2], g_world.calls[i - 1].end[2]);
  }
  EXPECT_EQ(g_world.calls[0].radius, 0.5f);
  ASSERT_EQ(g_reports.size(), 1u);  // the wall between two tests is still met
  EXPECT_EQ(g_reports[0].type, HIT_TYPE_VEHICLE);
  EXPECT_FLOAT_EQ(g_reports[0].position[2], 25.5f);
}

TEST_F(FlightTest, EveryPathTestOfAProjectileKnowsWhatFiredIt) {
  // Each kind of flight, launched from source 7 and from no source (the plain
  // play): the intersection callback learns the source at every test, the
  // straight flight's at launch included; outside the tests there is none.
  ASSERT_EQ(qorEffect_CreateConstTFlyControl("const", 2000, 100.0f, 0, 0, 0, 0, 100), S_OK);
  ASSERT_EQ(qorEffect_CreateNoiseTFlyControl("noise", 2000, 100.0f, 0, 100, 0.0f, 0, 0.5f, 0, 100), S_OK);
  ASSERT_EQ(qorEffect_CreateMortarTFlyControl("mortar", 2000, 10.0f, 30.0f, 20.0f, 0.5f, 0, 0, 0, 0, 0, 100), S_OK);
  for (const char* controller : {"const", "noise", "mortar"}) {
    MakeBlock(controller, controller);
    for (uint32_t source : {7u, 0u}) {
      g_world.calls.clear();
      g_reports.clear();
      ASSERT_EQ(qorEffect_PlayTFlyBlockFrom(controller, kLaunch, kForward, kUp, nullptr, RecordEnd, source), S_OK);
      EXPECT_EQ(qorEffect_GetCollisionSource(), 0u);
      Frames(120, 20);
      EXPECT_EQ(qorEffect_GetCollisionSource(), 0u);
      EXPECT_EQ(g_reports.size(), 1u) << controller;
      ASSERT_FALSE(g_world.calls.empty()) << controller;
      for (const IntersectionCall& call : g_world.calls) EXPECT_EQ(call.source, source) << controller;
    }
  }
  // The plain play has none.
  g_world.calls.clear();
  ASSERT_EQ(Fire("noise", kLaunch, kForward), S_OK);
  Frames(10, 20);
  ASSERT_FALSE(g_world.calls.empty());
  for (const IntersectionCall& call : g_world.calls) EXPECT_EQ(call.source, 0u);
}

TEST_F(FlightTest, MortarFallsToTheGroundAndReportsItsHit) {
  ASSERT_EQ(qorEffect_CreateMortarTFlyControl("mortar", 20000, 45.0f, 30.0f, 20.0f, 0.5f, 0, 0, 0, 0, 0, 100), S_OK);
  MakeBlock("shot", "mortar");
  const float level[3] = {1, 0, 0};
  ASSERT_EQ(Fire("shot", kLaunch, level), S_OK);
  auto f = Flights("mortar");
  ASSERT_EQ(f.size(), 1u);
  EXPECT_NEAR(f[0].direction[1], std::sqrt(0.5f), 1e-5f);  // raised by the elevation
  EXPECT_NEAR(f[0].direction[0], std::sqrt(0.5f), 1e-5f);
  float top = 0;
  for (int i = 0; i < 300 && g_reports.empty(); ++i) {
    Frames(1, 20);
    for (auto& x : Flights("mortar")) top = std::max(top, x.position[1]);
  }
  EXPECT_GT(top, kLaunch[1] + 1.0f);  // it climbed before it fell
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].type, HIT_TYPE_GROUND);
  EXPECT_FLOAT_EQ(g_reports[0].position[1], 0.0f);
  EXPECT_GT(g_reports[0].position[0], 10.0f);
}

TEST_F(FlightTest, DeflectingMortarBouncesUntilItsSpeedIsSpentThenEndsByAge) {
  ASSERT_EQ(qorEffect_CreateMortarTFlyControl("mortar", 60000, 30.0f, 20.0f, 40.0f, 0.5f, 0, 0, 0, 0,
                                              QOREFFECT_FLAG_DEFLECT, 100),
            S_OK);
  MakeBlock("shot", "mortar");
  const float level[3] = {1, 0, 0};
  ASSERT_EQ(Fire("shot", kLaunch, level), S_OK);
  std::vector<float> factors;
  for (int i = 0; i < 3000 && g_reports.empty(); ++i) {
    Frames(1, 20);
    auto f = Flights("mortar");
    if (!f.empty() && (factors.empty() || f[0].speedFactor != factors.back())) factors.push_back(f[0].speedFactor);
  }
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].type, HIT_TYPE_NONE);  // a deflecting projectile only ends by age
  // 1, 0.5, 0.25, ... each bounce halves it; ten bounces fall below 0.001.
  ASSERT_EQ(factors.size(), 11u);
  for (size_t i = 1; i < factors.size(); ++i) EXPECT_FLOAT_EQ(factors[i], factors[i - 1] * 0.5f);
  EXPECT_LT(factors.back(), 0.001f);
  EXPECT_LT(g_tick - 100000u, 59000u);  // long before its life
}

TEST_F(FlightTest, AMortarAtRestInAFrameOfZeroMsStaysFinite) {
  ASSERT_EQ(qorEffect_CreateMortarTFlyControl("mortar", 5000, 30.0f, 20.0f, 0.0f, 0.5f, 3.0f, 0, 0, 0, 0, 100), S_OK);
  MakeBlock("shot", "mortar");
  ASSERT_EQ(Fire("shot", kLaunch, kForward), S_OK);
  Frames(3, 0);  // speed 0 at age 0, no fall yet: no direction to move along
  auto f = Flights("mortar");
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].position[0], kLaunch[0]);
  EXPECT_EQ(f[0].position[1], kLaunch[1]);
  EXPECT_EQ(f[0].position[2], kLaunch[2]);
  Frames(5, 20);
  EXPECT_GT(Flights("mortar")[0].travelled, 0.0f);
}

TEST_F(FlightTest, AVerticalLaunchGetsALevelSideAndUp) {
  ASSERT_EQ(qorEffect_CreateNoiseTFlyControl("noise", 5000, 50.0f, 0, 100, 5.0f, 2.0f, 0, 0, 100), S_OK);
  MakeBlock("shot", "noise");
  for (float sign : {1.0f, -1.0f}) {
    const float vertical[3] = {0, sign, 0};
    ASSERT_EQ(Fire("shot", kLaunch, vertical), S_OK);
    auto f = Flights("noise");
    ASSERT_FALSE(f.empty());
    EXPECT_NEAR(Length3(f[0].side), 1.0f, 1e-5f);
    EXPECT_NEAR(Length3(f[0].up), 1.0f, 1e-5f);
    EXPECT_NEAR(f[0].side[1], 0.0f, 1e-6f);
  }
  g_world.ground = false;
  Frames(20, 30);
  EXPECT_EQ(Flights("noise").size(), 2u);
}

TEST_F(FlightTest, ARecycledProjectileEndsWithoutAReport) {
  ASSERT_EQ(qorEffect_CreateConstTFlyControl("const", 5000, 10.0f, 0, 0, 0, 0, 100), S_OK);
  MakeBlock("shot", "const");
  for (int i = 0; i < 101; ++i) ASSERT_EQ(Fire("shot", kLaunch, kForward), S_OK);
  EXPECT_EQ(Flights("const").size(), 100u);
  EXPECT_TRUE(g_reports.empty());
}

TEST_F(FlightTest, NoIntersectionCallbackMeansNoCollision) {
  qorEffect_SetupTerrainCallbacks(nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(qorEffect_CreateMortarTFlyControl("mortar", 3000, 0.0f, 20.0f, 40.0f, 0.5f, 0, 0, 0, 0, 0, 100), S_OK);
  MakeBlock("shot", "mortar");
  ASSERT_EQ(Fire("shot", kLaunch, kForward), S_OK);
  Frames(40, 100);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].type, HIT_TYPE_NONE);
  EXPECT_LT(g_reports[0].position[1], -100.0f);  // fell through the ground
}

TEST_F(FlightTest, CreationRefusals) {
  EXPECT_EQ(qorEffect_CreateNoiseTFlyControl("noise", 1000, 1.0f, 0, 0, 1.0f, 0, 0, 0, 100), E_FAIL);  // interval 0
  EXPECT_EQ(qorEffect_CreateConstTFlyControl(nullptr, 1000, 1.0f, 0, 0, 0, 0, 100), E_FAIL);
  EXPECT_EQ(qorEffect_CreateConstTFlyControl("c", 1000, NAN, 0, 0, 0, 0, 100), E_FAIL);
  ASSERT_EQ(qorEffect_CreateConstTFlyControl("twelve_chars", 1000, 1.0f, 0, 0, 0, 0, 100), S_OK);
  EXPECT_EQ(qorEffect_CreateMortarTFlyControl("twelve_cXX", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100), E_FAIL);
  EXPECT_EQ(qorEffect_CreateCustomTFlyController("any", nullptr, 0), S_OK);
  EXPECT_EQ(Count(QOREFFECTTEST_CONTROLLER), 1);  // names differ only after 8 characters
  qorEffect_Finalize();
  EXPECT_EQ(qorEffect_CreateConstTFlyControl("c", 1000, 1.0f, 0, 0, 0, 0, 100), E_FAIL);
  ASSERT_EQ(qorEffect_Initialize(), S_OK);
}

// ---------------------------------------------------------------- determinism

std::vector<QorEffectTestFlight> RunScenario() {
  EXPECT_EQ(qorEffect_CreateNoiseTFlyControl("noise", 4000, 60.0f, 100, 80, 8.0f, 1.5f, 0.2f, 0, 100), S_OK);
  EXPECT_EQ(qorEffect_CreateMortarTFlyControl("mortar", 4000, 40.0f, 25.0f, 30.0f, 0.6f, 2.0f, 0, 20, 30,
                                              QOREFFECT_FLAG_DEFLECT, 100),
            S_OK);
  for (const char* name : {"noise", "mortar"}) {
    EXPECT_EQ(qorEffect_BeginTFlyBlock(name), S_OK);
    EXPECT_EQ(qorEffect_SetTFlyBlockController(name), S_OK);
    EXPECT_EQ(qorEffect_EndTFlyBlock(nullptr), S_OK);
  }
  static const DWORD kFrames[] = {16, 33, 0, 17, 50, 16, 16, 100, 7, 33};
  for (int i = 0; i < 120; ++i) {
    if (i % 5 == 0) {
      for (const char* name : {"noise", "mortar"})
        EXPECT_EQ(qorEffect_PlayTFlyBlock(name, kLaunch, kForward, kUp, nullptr, RecordEnd), S_OK);
    }
    g_tick += kFrames[i % 10];
    EXPECT_EQ(qorEffect_Render(), S_OK);
  }
  std::vector<QorEffectTestFlight> all(400);
  int n = qorEffectFlyTest_Flights("noise", all.data(), 200);
  int m = qorEffectFlyTest_Flights("mortar", all.data() + n, 200);
  all.resize(size_t(n + m));
  return all;
}

TEST_F(FlightTest, TheSameSeedAndFrameTimesGiveBitIdenticalFlights) {
  qorEffectTest_SeedRandom(77);
  DWORD start = g_tick;
  auto first = RunScenario();
  ASSERT_EQ(qorEffectFlyTest_NonFiniteCount(), 0);
  ASSERT_FALSE(first.empty());
  qorEffect_Finalize();
  ASSERT_EQ(qorEffect_Initialize(), S_OK);
  qorEffect_SetupTerrainCallbacks(nullptr, nullptr, nullptr, TestIntersection);
  g_tick = start;
  ASSERT_EQ(Frame(0), S_OK);
  qorEffectTest_SeedRandom(77);
  auto second = RunScenario();
  ASSERT_EQ(first.size(), second.size());
  EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(QorEffectTestFlight)), 0);
}

// Without any seeding by the caller: the module finalised and started again
// flies its projectiles as after its first start, their random spreads, speeds
// and lives drawn alike.
TEST_F(FlightTest, AfterARestartTheFlightsAreThoseOfTheFirstStart) {
  const DWORD start = g_tick;
  std::vector<QorEffectTestFlight> runs[2];
  for (auto& run : runs) {
    qorEffect_Finalize();
    ASSERT_EQ(qorEffect_Initialize(), S_OK);
    qorEffect_SetupTerrainCallbacks(nullptr, nullptr, nullptr, TestIntersection);
    g_tick = start;
    ASSERT_EQ(Frame(0), S_OK);
    run = RunScenario();
  }
  ASSERT_FALSE(runs[0].empty());
  ASSERT_EQ(runs[0].size(), runs[1].size());
  EXPECT_EQ(std::memcmp(runs[0].data(), runs[1].data(), runs[0].size() * sizeof(QorEffectTestFlight)), 0);
}

// ---------------------------------------------------------------- re-entrancy

// Every hit fires a new projectile from the hit point through the same block.
int g_refires = 0;
void Refire(int32_t type, float* position, float* direction, float* normal, void* object, void* appData) {
  RecordEnd(type, position, direction, normal, object, appData);
  const float up[3] = {0, 1, 0};
  const float start[3] = {position[0], 10, position[2] + 1};
  if (qorEffect_PlayTFlyBlock("shot", start, direction, up, nullptr, Refire) == S_OK) ++g_refires;
}

TEST_F(FlightTest, HitCallbacksFiringOnAFullPoolStartTheirShotsAfterTheWalk) {
  ASSERT_EQ(qorEffect_CreateNoiseTFlyControl("noise", 5000, 200.0f, 0, 100, 0.0f, 0, 0, 0, 100), S_OK);
  ASSERT_EQ(qorEffect_CreateTraceFlyEffect("trace", nullptr, 10.0f, 0xFFFFFFFFu, 1, 100), S_OK);
  MakeBlock("shot", "noise", {"trace"});
  g_world.wall = true;
  g_world.wallZ = 15;
  for (int i = 0; i < 100; ++i) {
    const float at[3] = {float(i), 10, 0};
    ASSERT_EQ(Fire("shot", at, kForward, nullptr, Refire), S_OK);
  }
  Frames(1, 100);  // all 100 meet the wall in one walk
  EXPECT_EQ(g_reports.size(), 100u);
  EXPECT_EQ(g_refires, 100);
  auto f = Flights("noise");
  ASSERT_EQ(f.size(), 100u);  // the pool holds exactly the new shots
  for (auto& x : f) EXPECT_EQ(x.age, 0u);
  EXPECT_EQ(Instances("trace").size(), 100u);
  g_world.wall = false;
  Frames(3, 30);
  EXPECT_EQ(g_reports.size(), 100u);
}

}  // namespace
}  // namespace effecttest
