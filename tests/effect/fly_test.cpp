// Fly effects on live projectiles: the particle trail's emission cadence,
// tails, traces, beams, flares and models, and their release when the
// projectile ends or its node is reused; super particle hits and the debris
// they launch.
#include <array>
#include <filesystem>
#include <string>

#include "effect/flight_fixture.h"
#include "qor/kernel/api3d.h"
#include "qor/model/builder.h"
#include "qor/model/model.h"
#include "support/temp_folder.h"

namespace effecttest {
namespace {

class FlyTest : public FlightTest {
 protected:
  // The 3D API finds the model files the model kinds load.
  void SetUp() override {
    ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
    FlightTest::SetUp();
  }
  void TearDown() override {
    FlightTest::TearDown();
    qor3DAPI_Finalize();
  }
  // A straight controller "const" (no acceleration) and a block "shot" with it
  // and the fly effects.
  static void Shoot(float speed, uint32_t lifeMs, std::initializer_list<const char*> fly) {
    ASSERT_EQ(qorEffect_CreateConstTFlyControl("const", lifeMs, speed, 0, 0, 0, 0, 100), S_OK);
    MakeBlock("shot", "const", fly);
  }
  // A still trail (particle speed 0) of interval 50 ms behind a projectile at
  // 100 units a second: the particles alive after each of frames 50 ms frames.
  static std::vector<size_t> TrailCounts(int frames) {
    std::vector<size_t> counts;
    EXPECT_EQ(qorEffect_CreatePSFlyEffect("trail", 0, 0, 5000, 50, 1.0f, 90.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0.0f, 0, 0, 0,
                                          1000, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 4, 100),
              S_OK);
    Shoot(100.0f, 10000, {"trail"});
    EXPECT_EQ(Fire("shot", kLaunch, kForward), S_OK);
    for (int i = 0; i < frames; ++i) {
      Frames(1, 50);
      counts.push_back(TrailParticles("trail").size() / 3);
    }
    return counts;
  }
  static std::vector<float> TrailParticles(const char* effect) {
    std::vector<float> p(3 * 20000);
    int n = qorEffectFlyTest_TrailParticles(effect, p.data(), 20000);
    p.resize(size_t(n < 0 ? 0 : 3 * n));
    return p;
  }
};

// ---------------------------------------------------------------- particle trail

TEST_F(FlyTest, ParticleTrailEmitsOnlyOnceTheTimerExceedsTheInterval) {
  std::vector<size_t> counts = TrailCounts(4);
  // 50 ms reaches the interval but does not exceed it: 0, then 2, and so on.
  EXPECT_EQ(counts, (std::vector<size_t>{0, 2, 2, 4}));
  // The two particles of one emission are evenly spaced along the path flown
  // since the previous one (speed 0: they stay where they were laid).
  auto p = TrailParticles("trail");
  ASSERT_EQ(p.size(), 12u);
  EXPECT_FLOAT_EQ(p[2], 0.0f);
  EXPECT_FLOAT_EQ(p[5], 5.0f);
  EXPECT_FLOAT_EQ(p[8], 10.0f);
  EXPECT_FLOAT_EQ(p[11], 15.0f);
}

TEST_F(FlyTest, ParticleTrailWithGapTwoEmitsThreeEveryThirdFrame) {
  ASSERT_EQ(qorConsole_ExecuteString("Effect:Gap 2"), S_OK);
  ASSERT_EQ(FrameState().gap, 2);
  std::vector<size_t> counts = TrailCounts(6);
  EXPECT_EQ(counts, (std::vector<size_t>{0, 0, 3, 3, 3, 6}));
}

TEST_F(FlyTest, ParticleTrailOfAProjectileAtRestStaysFinite) {
  ASSERT_EQ(qorEffect_CreatePSFlyEffect("trail", 0, 0, 5000, 10, 1.0f, 45.0f, 10.0f, 3.0f, 90.0f, 0, 0, 1.0f, 10, 10,
                                        10, 1000, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 4, 100),
            S_OK);
  Shoot(0.0f, 10000, {"trail"});  // a path of length 0 between emissions
  ASSERT_EQ(Fire("shot", kLaunch, kForward), S_OK);
  Frames(10, 30);
  EXPECT_GT(TrailParticles("trail").size(), 0u);
}

TEST_F(FlyTest, ParticleTrailLivesInTheSyncListAndRefusesAnIntervalOfZero) {
  EXPECT_EQ(qorEffect_CreatePSFlyEffect("zero", 0, 0, 5000, 0, 1.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1000, 0, 0, 0, 4,
                                        100),
            E_FAIL);
  EXPECT_EQ(Count(QOREFFECTTEST_SYNC), 0);
  ASSERT_EQ(qorEffect_CreatePSFlyEffect("trail", 0, 0, 5000, 50, 1.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1000, 0, 0, 0, 4,
                                        100),
            S_OK);
  ASSERT_EQ(Count(QOREFFECTTEST_SYNC), 1);
  QorEffectTestEffect trail{};
  ASSERT_EQ(qorEffectTest_ListEffects(QOREFFECTTEST_SYNC, &trail, 1), 1);
  uint32_t low, high;
  qorEffectTest_MakeEffectKey("psgen", &low, &high);
  EXPECT_EQ(trail.keyLow, low);
  EXPECT_EQ(trail.capacity, 1000u);
}

// ---------------------------------------------------------------- tail

TEST_F(FlyTest, TailKeepsNinePointsAndFadesOverHalfASecondAfterTheHit) {
  ASSERT_EQ(qorEffect_CreateTailFlyEffect("tail", nullptr, 5.0f, 10, 1.0f, 10.0f, 0xFFFFFFFFu, 0x80FFFFFFu,
                                          0x00FFFFFFu, 50, 0.0f, 4, 100),
            S_OK);
  Shoot(100.0f, 3000, {"tail"});
  g_world.ground = false;
  g_world.wall = true;
  g_world.wallZ = 200;
  ASSERT_EQ(Fire("shot", kLaunch, kForward), S_OK);
  int most = 0;
  for (int i = 0; i < 400 && g_reports.empty(); ++i) {
    Frames(1, 10);
    auto t = Instances("tail");
    ASSERT_EQ(t.size(), 1u);
    most = std::max(most, t[0].pointsHeld);
  }
  EXPECT_EQ(most, 9);  // a ring of 10 holds 9
  ASSERT_EQ(g_reports.size(), 1u);
  Frames(1, 10);  // the first update after the end
  auto t = Instances("tail");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].alive, 0);
  EXPECT_NEAR(t[0].fadeTime, 0.5f, 1e-3f);  // 10 points x 5 units at 100 units per second
  Frames(48, 10);
  EXPECT_EQ(Instances("tail").size(), 1u);
  Frames(3, 10);
  EXPECT_TRUE(Instances("tail").empty());
}

TEST_F(FlyTest, TailRefusesAPointCountBelowOne) {
  EXPECT_EQ(qorEffect_CreateTailFlyEffect("tail", nullptr, 5.0f, 0, 1.0f, 10.0f, 0, 0, 0, 50, 0.0f, 4, 100), E_FAIL);
  EXPECT_EQ(qorEffect_CreateTailFlyEffect("tail", nullptr, 5.0f, -3, 1.0f, 10.0f, 0, 0, 0, 50, 0.0f, 4, 100), E_FAIL);
  EXPECT_EQ(qorEffect_CreateTailFlyEffect("tail", nullptr, 5.0f, 1, 1.0f, 10.0f, 0, 0, 0, 50, 0.0f, 4, 100), S_OK);
}

// ---------------------------------------------------------------- trace

TEST_F(FlyTest, TraceIsAtMostFiftyUnitsAndFadesFor100Ms) {
  ASSERT_EQ(qorEffect_CreateTraceFlyEffect("trace", nullptr, 10.0f, 0xFFFFFFFFu, 4, 100), S_OK);
  Shoot(100.0f, 950, {"trace"});
  ASSERT_EQ(Fire("shot", kLaunch, kForward), S_OK);
  Frames(3, 100);
  auto t = Instances("trace");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_FLOAT_EQ(t[0].traceStart[2], 0.0f);
  EXPECT_FLOAT_EQ(t[0].traceEnd[2], 30.0f);
  Frames(6, 100);
  t = Instances("trace");
  ASSERT_EQ(t.size(), 1u);
  EXPECT_FLOAT_EQ(t[0].traceLength, 90.0f);
  EXPECT_FLOAT_EQ(t[0].traceEnd[2] - t[0].traceStart[2], 50.0f);
  Frames(1, 50);  // life reached: the projectile ends, and 50 ms of the fade pass
  ASSERT_EQ(g_reports.size(), 1u);
  Frames(1, 40);
  EXPECT_EQ(Instances("trace").size(), 1u);  // still fading at 90 ms
  Frames(1, 20);
  EXPECT_TRUE(Instances("trace").empty());
}

// ---------------------------------------------------------------- volume, flare, release

TEST_F(FlyTest, VolumeBeamGrowsFromNothingToItsLength) {
  ASSERT_EQ(qorEffect_CreateVolumeFlyEffect("beam", nullptr, 2.0f, 22.0f, 0xFFFFFFFFu, 1, 100), S_OK);
  Shoot(100.0f, 5000, {"beam"});
  ASSERT_EQ(Fire("shot", kLaunch, kForward), S_OK);
  EXPECT_FLOAT_EQ(Instances("beam")[0].beamLength, 0.0f);
  Frames(1, 50);
  EXPECT_FLOAT_EQ(Instances("beam")[0].beamLength, 5.0f);
  Frames(2, 50);
  EXPECT_FLOAT_EQ(Instances("beam")[0].beamLength, 10.0f);  // 11 - 1
}

TEST_F(FlyTest, FlareColourFollowsTheViewTermAndIsFullAtLaunch) {
  // Without a device the view is the identity: the camera looks along +z.
  ASSERT_EQ(qorEffect_CreateFlareFlyEffect("plain", nullptr, 2.0f, 0, 0.0f, 0.0f, 0x80402010u, 4, 100), S_OK);
  ASSERT_EQ(qorEffect_CreateFlareFlyEffect("viewed", nullptr, 2.0f, 0, 0.0f, 2.0f, 0x80402010u, 4, 100), S_OK);
  Shoot(100.0f, 5000, {"plain", "viewed"});
  const float across[3] = {1, 0, 0};
  ASSERT_EQ(Fire("shot", kLaunch, kForward), S_OK);
  ASSERT_EQ(Fire("shot", kLaunch, across), S_OK);
  // Before the first move the heading stands in for the direction of travel.
  auto viewed = Instances("viewed");
  ASSERT_EQ(viewed.size(), 2u);
  EXPECT_EQ(viewed[1].colour, 0x80402010u);  // along the view: full
  EXPECT_EQ(viewed[0].colour, 0x00402010u);  // across it: alpha scaled to 0
  Frames(2, 50);
  viewed = Instances("viewed");
  EXPECT_EQ(viewed[1].colour, 0x80402010u);
  EXPECT_EQ(viewed[0].colour, 0x00402010u);
  for (auto& p : Instances("plain")) EXPECT_EQ(p.colour, 0x80402010u);  // exponent 0: always full
}

TEST_F(FlyTest, InstancesOfARecycledOrEndedFlightReleaseThemselves) {
  ASSERT_EQ(qorEffect_CreateFlareFlyEffect("flare", nullptr, 2.0f, 0, 0.0f, 0.0f, 0xFFFFFFFFu, 4, 200), S_OK);
  Shoot(10.0f, 5000, {"flare"});
  for (int i = 0; i < 100; ++i) ASSERT_EQ(Fire("shot", kLaunch, kForward), S_OK);
  EXPECT_EQ(Instances("flare").size(), 100u);
  ASSERT_EQ(Fire("shot", kLaunch, kForward), S_OK);  // reuses the oldest flight
  auto all = Instances("flare");
  ASSERT_EQ(all.size(), 101u);
  EXPECT_EQ(all.back().alive, 0);
  Frames(1, 10);
  EXPECT_EQ(Instances("flare").size(), 100u);
}

struct Projection {
  float position[3];
  bool direction;
  float size;
  uint32_t colour;
  int fade;
};
std::vector<Projection> g_projections;
HRESULT RecordProjection(const float* p, const float* d, float size, uint32_t colour, int fade) {
  g_projections.push_back({{p[0], p[1], p[2]}, d != nullptr, size, colour, fade});
  return S_OK;
}

TEST_F(FlyTest, LightSpotIsProjectedUnderEachLiveProjectile) {
  ASSERT_EQ(qorEffect_CreateLightFlyEffect("light", nullptr, 7.0f, 0xFF20A040u, 1, 100), S_OK);
  Shoot(100.0f, 300, {"light"});
  ASSERT_EQ(Fire("shot", kLaunch, kForward), S_OK);
  g_projections.clear();
  Frames(1, 100);  // no projection callback: nothing
  EXPECT_TRUE(g_projections.empty());
  qorEffect_SetupTerrainCallbacks(nullptr, nullptr, RecordProjection, TestIntersection);
  Frames(1, 100);
  ASSERT_EQ(g_projections.size(), 1u);
  EXPECT_FLOAT_EQ(g_projections[0].position[2], 20.0f);
  EXPECT_FALSE(g_projections[0].direction);
  EXPECT_EQ(g_projections[0].size, 7.0f);
  EXPECT_EQ(g_projections[0].colour, 0xFF20A040u);
  EXPECT_EQ(g_projections[0].fade, 1);
  Frames(1, 100);  // the projectile ends: its light goes in the same frame
  EXPECT_EQ(g_projections.size(), 1u);
  EXPECT_TRUE(Instances("light").empty());
}

// ---------------------------------------------------------------- models

// A model file of count meshes, mesh i at positions[i], its z axis along zAxes[i].
std::string WriteModel(const char* name, const std::vector<std::array<float, 3>>& positions,
                       const std::array<float, 3>& zAxis = {0, 0, 1}) {
  std::string path = qortest::ProcessTempFolder() + "/" + name + ".qorModel";
  EXPECT_EQ(qorModelBuilder_BeginModel(name), S_OK);
  for (size_t i = 0; i < positions.size(); ++i) {
    std::string mesh = "part" + std::to_string(i);
    EXPECT_EQ(qorModelBuilder_BeginMesh(mesh.c_str(), 0), S_OK);
    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    float z[3] = {zAxis[0], zAxis[1], zAxis[2]};
    EXPECT_EQ(qorModelBuilder_Matrix(x, y, z, positions[i].data()), S_OK);
    qorModelBuilder_Vertex(0, 0, 0);
    qorModelBuilder_Vertex(1, 0, 0);
    qorModelBuilder_Vertex(0, 1, 0);
    qorModelBuilder_Face(0, 1, 2, 0, 1, 1, 1, -1, 0, 0, 1, 0, 0, 1);
    EXPECT_EQ(qorModelBuilder_EndMesh(), S_OK);
  }
  ModelData* model = nullptr;
  EXPECT_EQ(qorModelBuilder_EndModel(&model), S_OK);
  EXPECT_EQ(qorModel_SaveModel(model, path.c_str()), S_OK);
  qorModel_CloseHandle(model);
  return path;
}

TEST_F(FlyTest, ModelGrowsToHalfSizeAtHalfItsGrowTime) {
  ASSERT_EQ(qorEffect_CreateModelFlyEffect("model", "no_such_model", 500, 0, 100), S_OK);  // draws nothing
  Shoot(100.0f, 5000, {"model"});
  ASSERT_EQ(Fire("shot", kLaunch, kForward), S_OK);
  Frames(5, 50);
  auto m = Instances("model");
  ASSERT_EQ(m.size(), 1u);
  EXPECT_FLOAT_EQ(m[0].scale, 0.5f);
  EXPECT_FLOAT_EQ(m[0].world[14], 25.0f);  // at the projectile
  EXPECT_FLOAT_EQ(m[0].world[10], 0.5f);   // z axis forward
  Frames(10, 50);
  EXPECT_FLOAT_EQ(Instances("model")[0].scale, 1.0f);
}

TEST_F(FlyTest, Model2UsesTheRenderablesInTurn) {
  std::string path = WriteModel("three", {{{0, 0, 0}}, {{1, 0, 0}}, {{2, 0, 0}}});
  ASSERT_EQ(qorEffect_CreateModel2FlyEffect("debris", path.c_str(), 1, 0, 90.0f, 10, 0, 100), S_OK);
  ASSERT_EQ(qorEffectFlyTest_RenderableCount("debris"), 3);
  Shoot(10.0f, 5000, {"debris"});
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Fire("shot", kLaunch, kForward), S_OK);
  auto d = Instances("debris");
  ASSERT_EQ(d.size(), 5u);
  std::vector<int> order;
  for (auto it = d.rbegin(); it != d.rend(); ++it) order.push_back(it->renderable);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 0, 1}));
  Frames(5, 30);
  EXPECT_EQ(Instances("debris").size(), 5u);
  ASSERT_EQ(qorEffect_CreateModel2FlyEffect("missing", "no_such_model", 1, 0, 0, 0, 0, 100), S_OK);
  EXPECT_EQ(qorEffectFlyTest_RenderableCount("missing"), 0);
}

// ---------------------------------------------------------------- super particle hits

struct Launch {
  float position[3], direction[3], third[3];
};
std::vector<Launch> g_launches;
void RecordLaunch(float* p, float* d, float* t, void*) {
  Launch l;
  std::memcpy(l.position, p, sizeof(l.position));
  std::memcpy(l.direction, d, sizeof(l.direction));
  std::memcpy(l.third, t, sizeof(l.third));
  g_launches.push_back(l);
}

class SuperHitTest : public FlyTest {
 protected:
  void SetUp() override {
    FlyTest::SetUp();
    g_launches.clear();
  }
  static void HitBlock(const char* block, const char* effect) {
    ASSERT_EQ(qorEffect_BeginHitBlock(block), S_OK);
    ASSERT_EQ(qorEffect_AddHitEffectHit(effect), S_OK);
    ASSERT_EQ(qorEffect_EndHitBlock(nullptr), S_OK);
  }
};

TEST_F(SuperHitTest, CountDividedByTheGapGivesTheCalls) {
  ASSERT_EQ(qorEffect_CreateSuperPSHitEffect("super", 10, 0, 1, 0, 0, RecordLaunch, nullptr, 0), S_OK);
  HitBlock("hit", "super");
  ASSERT_EQ(qorConsole_ExecuteString("Effect:Gap 4"), S_OK);
  ASSERT_EQ(qorEffect_PlayHitBlock("hit", kLaunch, kForward, kUp), S_OK);
  EXPECT_EQ(g_launches.size(), 2u);
}

TEST_F(SuperHitTest, StraightUpAndLevelLaunches) {
  ASSERT_EQ(qorEffect_CreateSuperPSHitEffect("up", 5, 2.0f, 3.0f, 0, 0, RecordLaunch, nullptr, 0), S_OK);
  ASSERT_EQ(qorEffect_CreateSuperPSHitEffect("level", 8, 0.0f, 1.0f, 90.0f, 0, RecordLaunch, nullptr, 0), S_OK);
  HitBlock("up", "up");
  HitBlock("level", "level");
  ASSERT_EQ(qorEffect_PlayHitBlock("up", kLaunch, kForward, kUp), S_OK);
  ASSERT_EQ(g_launches.size(), 5u);
  for (auto& l : g_launches) {
    EXPECT_NEAR(l.position[1], 10.0f + 2.0f + 3.0f + 0.1f, 1e-5f);
    EXPECT_NEAR(l.direction[1], 1.0f, 1e-6f);
  }
  g_launches.clear();
  ASSERT_EQ(qorEffect_PlayHitBlock("level", kLaunch, kForward, kUp), S_OK);
  ASSERT_EQ(g_launches.size(), 8u);
  for (auto& l : g_launches) {
    EXPECT_NEAR(l.direction[1], 0.0f, 1e-5f);
    EXPECT_NEAR(l.third[0], l.direction[2], 1e-6f);  // level, at right angles
    EXPECT_NEAR(l.third[2], -l.direction[0], 1e-6f);
  }
}

TEST_F(SuperHitTest, ModelPointsAreTakenEveryGapInTheHitsFrame) {
  std::vector<std::array<float, 3>> parts;
  for (int i = 0; i < 10; ++i) parts.push_back({float(i + 1), 0, 0});
  std::string path = WriteModel("ten", parts);
  ASSERT_EQ(qorEffect_CreateSuperPS2HitEffect("parts", path.c_str(), 0, RecordLaunch, nullptr, 0), S_OK);
  ASSERT_EQ(qorEffect_CreateSuperPS2HitEffect("none", "no_such_model", 0, RecordLaunch, nullptr, 0), S_OK);
  HitBlock("parts", "parts");
  HitBlock("none", "none");
  ASSERT_EQ(qorConsole_ExecuteString("Effect:Gap 4"), S_OK);
  const float east[3] = {1, 0, 0};
  ASSERT_EQ(qorEffect_PlayHitBlock("parts", kLaunch, east, kUp), S_OK);
  ASSERT_EQ(g_launches.size(), 3u);  // points 0, 4 and 8
  // Frame rows: x = up x east = (0, 0, -1), y up, z east.
  const float expectX[3] = {1, 5, 9};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(g_launches[size_t(i)].position[2], -expectX[i], 1e-5f);
    EXPECT_NEAR(g_launches[size_t(i)].position[1], 10.0f, 1e-5f);
    EXPECT_NEAR(g_launches[size_t(i)].direction[2], -1.0f, 1e-5f);  // away from the model's origin
  }
  g_launches.clear();
  ASSERT_EQ(qorEffect_PlayHitBlock("none", kLaunch, east, kUp), S_OK);
  EXPECT_TRUE(g_launches.empty());
}

// Fires debris through a TFly block from each launch point, and a nested super hit.
void FireDebris(float* p, float* d, float*, void*) {
  const float up[3] = {0, 1, 0};
  EXPECT_EQ(qorEffect_PlayTFlyBlock("debris", p, d, up, nullptr, RecordEnd), S_OK);
}
int g_nested = 0;
void NestedThenFire(float* p, float* d, float* t, void* data) {
  if (g_nested++ == 0) {
    const float down[3] = {0, -1, 0}, north[3] = {0, 0, 1};
    EXPECT_EQ(qorEffect_PlayHitBlock("inner", p, north, down), S_OK);  // another hit, another frame
  }
  FireDebris(p, d, t, data);
}

TEST_F(SuperHitTest, DebrisTakesTheOuterHitsFrameEvenAfterANestedSuperHit) {
  std::string path = WriteModel("one", {{{0, 0, 0}}});
  ASSERT_EQ(qorEffect_CreateModel2FlyEffect("piece", path.c_str(), 1, 0, 0.0f, 0, 0, 100), S_OK);
  ASSERT_EQ(qorEffect_CreateConstTFlyControl("const", 5000, 10.0f, 0, 0, 0, 0, 100), S_OK);
  MakeBlock("debris", "const", {"piece"});
  ASSERT_EQ(qorEffect_CreateSuperPSHitEffect("outer", 3, 0, 0, 45.0f, 10.0f, NestedThenFire, nullptr, 0), S_OK);
  ASSERT_EQ(qorEffect_CreateSuperPSHitEffect("inner", 2, 0, 0, 45.0f, 10.0f, FireDebris, nullptr, 0), S_OK);
  HitBlock("outer", "outer");
  HitBlock("inner", "inner");
  const float east[3] = {1, 0, 0};
  ASSERT_EQ(qorEffect_PlayHitBlock("outer", kLaunch, east, kUp), S_OK);
  auto pieces = Instances("piece");
  ASSERT_EQ(pieces.size(), 5u);  // 2 from the inner hit, 3 from the outer
  // Newest first: the outer hit's three, then the inner's two. Orientation rows:
  // normal x direction, normal, direction (translation apart).
  for (size_t i = 0; i < 5; ++i) {
    bool outer = i < 3;
    const float* world = pieces[i].world;
    EXPECT_NEAR(world[4 + 1], outer ? 1.0f : -1.0f, 1e-5f) << i;  // y row = the hit normal
    EXPECT_NEAR(world[8 + (outer ? 0 : 2)], 1.0f, 1e-5f) << i;    // z row = the hit direction
  }
  // Outside any super hit the launch's own direction and up frame the piece.
  ASSERT_EQ(qorEffect_PlayTFlyBlock("debris", kLaunch, kForward, kUp, nullptr, RecordEnd), S_OK);
  EXPECT_NEAR(Instances("piece")[0].world[10], 1.0f, 1e-5f);
  Frames(5, 30);
}

TEST_F(SuperHitTest, AProjectileHitFiresFragmentsFromInsideTheWalk) {
  ASSERT_EQ(qorEffect_CreateConstTFlyControl("const", 5000, 100.0f, 0, 0, 0, 0, 100), S_OK);
  ASSERT_EQ(qorEffect_CreateTraceFlyEffect("trace", nullptr, 10.0f, 0xFFFFFFFFu, 1, 100), S_OK);
  MakeBlock("debris", "const", {"trace"});
  ASSERT_EQ(qorEffect_CreateSuperPSHitEffect("frag", 150, 0, 0.5f, 45.0f, 30.0f, FireDebris, nullptr, 0), S_OK);
  HitBlock("frag", "frag");
  static int plays = 0;
  plays = 0;
  TFlyHitCallback playHit = [](int32_t type, float* p, float* d, float* n, void* o, void* a) {
    RecordEnd(type, p, d, n, o, a);
    if (type != HIT_TYPE_NONE && plays++ < 3) {
      EXPECT_EQ(qorEffect_PlayHitBlock("frag", p, d, n), S_OK);
    }
  };
  const float down[3] = {0, -1, 0};
  ASSERT_EQ(qorEffect_PlayTFlyBlock("debris", kLaunch, down, kUp, nullptr, playHit), S_OK);
  Frames(1, 50);
  Frames(1, 100);  // 15 units: the ground at 10 is passed
  EXPECT_EQ(plays, 1);
  EXPECT_EQ(Flights("const").size(), 100u);  // 150 fragments on a pool of 100
  Frames(30, 50);
}

}  // namespace
}  // namespace effecttest
