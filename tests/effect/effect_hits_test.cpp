// Point effects at a hit or a weapon: the sprite hit kinds' sizes, fades,
// meshes and bursts, the terrain decals' vertex ring over a fake area pick,
// their sort keys and fades, and muzzle fire that follows its weapon.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "effect/effect_fixture.h"
#include "qor/effect/effect_point_test.h"
#include "support/case_name.h"

namespace effecttest {
namespace {

QorEffectTestHitProbe Probe(const char* name, uint32_t age) {
  QorEffectTestHitProbe p{};
  EXPECT_EQ(qorEffectTest_ProbeHit(name, age, &p), S_OK) << name;
  return p;
}

// A hit block named like its one hit effect.
void HitBlockOf(const char* name) {
  ASSERT_EQ(qorEffect_BeginHitBlock(name), S_OK);
  ASSERT_EQ(qorEffect_AddHitEffectHit(name), S_OK);
  ASSERT_EQ(qorEffect_EndHitBlock(nullptr), S_OK);
}

using SpriteHitTest = EffectTest;

TEST_F(SpriteHitTest, FlareShrinksOverItsLife) {
  ASSERT_EQ(qorEffect_CreateFlareHitEffect("flare", nullptr, 1000, 2.0f, 0xFFFFFFFFu, 1, 100), S_OK);
  EXPECT_FLOAT_EQ(Probe("flare", 0).drawnSize, 1.0f);
  EXPECT_FLOAT_EQ(Probe("flare", 250).drawnSize, 0.75f);
  EXPECT_FLOAT_EQ(Probe("flare", 750).drawnSize, 0.25f);
  EXPECT_EQ(Info(QOREFFECTTEST_HIT, "flare").sortKey, 0xFFFFFFFFu);
}

// New fade times replace the kind's own: a flare of 1 s given 200 ms in and
// 400 ms out rises to full by 200 ms, holds until 600 ms and is gone at 1 s,
// and its drawn size follows.
TEST_F(SpriteHitTest, SetFadesReplacesBothFadesAndWhereTheFadeOutStarts) {
  ASSERT_EQ(qorEffect_CreateFlareHitEffect("flare", nullptr, 1000, 2.0f, 0xFFFFFFFFu, 1, 100), S_OK);
  EXPECT_FLOAT_EQ(Probe("flare", 100).fade, 0.9f);  // its own: no fade-in, fade-out over the whole life
  ASSERT_EQ(qorEffectTest_SetHitFades("flare", 200, 400), S_OK);
  const struct {
    uint32_t age;
    float fade;
  } kExpect[] = {{0, 0.0f}, {100, 0.5f}, {200, 1.0f}, {400, 1.0f}, {600, 1.0f}, {700, 0.75f}, {900, 0.25f}};
  for (const auto& e : kExpect) {
    SCOPED_TRACE(e.age);
    EXPECT_FLOAT_EQ(Probe("flare", e.age).fade, e.fade);
    EXPECT_FLOAT_EQ(Probe("flare", e.age).drawnSize, e.fade * 1.0f);
  }
  EXPECT_EQ(qorEffectTest_SetHitFades("none", 200, 400), E_FAIL);
}

TEST_F(SpriteHitTest, SplashGrowsAndSmokeFadesByItsShare) {
  ASSERT_EQ(qorEffect_CreateGroundHitEffect("splash", nullptr, 1000, 3.0f, 20, 0xFF808080u, 4, 100), S_OK);
  EXPECT_FLOAT_EQ(Probe("splash", 500).fade, 0.5f);  // half its final size
  EXPECT_FLOAT_EQ(Probe("splash", 1000).fade, 1.0f);
  ASSERT_EQ(qorEffect_CreateSmokeHitEffect("smoke0", nullptr, 1000, 1, 1, 1, 0, 2, 0xFFFFFFFFu, 4, 100), S_OK);
  EXPECT_FLOAT_EQ(Probe("smoke0", 0).fade, 1.0f);
  EXPECT_FLOAT_EQ(Probe("smoke0", 500).fade, 0.5f);
  ASSERT_EQ(qorEffect_CreateSmokeHitEffect("smoke100", nullptr, 1000, 1, 1, 1, 100, 2, 0xFFFFFFFFu, 4, 100), S_OK);
  EXPECT_FLOAT_EQ(Probe("smoke100", 0).fade, 0.0f);
  EXPECT_FLOAT_EQ(Probe("smoke100", 500).fade, 0.5f);
  // A share above the whole life is the whole life, not a wrapped fade-out.
  ASSERT_EQ(qorEffect_CreateSmokeHitEffect("smoke300", nullptr, 1000, 1, 1, 1, 300, 2, 0xFFFFFFFFu, 4, 100), S_OK);
  EXPECT_FLOAT_EQ(Probe("smoke300", 500).fade, 0.5f);
}

TEST_F(SpriteHitTest, BurstStartsCountDividedByGap) {
  ASSERT_EQ(qorEffect_CreatePSHitEffect("burst", nullptr, 1000, 10, 0.1f, 0.2f, 0.3f, 0.3f, 45, 10, 5, 90, 100, 200,
                                        1, 10, 10, 10, 0xFFFFFFFFu, 4, 100),
            S_OK);
  HitBlockOf("burst");
  ASSERT_EQ(qorConsole_ExecuteString("Effect:Gap 3"), S_OK);
  const float down[3] = {0, -1, 0};  // the normal straight down turns the burst over
  ASSERT_EQ(qorEffect_PlayHitBlock("burst", kOrigin, nullptr, down), S_OK);
  EXPECT_EQ(Probe("burst", 0).particles, 3u);
  ASSERT_EQ(qorConsole_ExecuteString("Effect:Gap 1"), S_OK);
  ASSERT_EQ(qorEffect_PlayHitBlock("burst", kOrigin, nullptr, kUp), S_OK);
  EXPECT_EQ(Probe("burst", 0).particles, 10u);
  EXPECT_EQ(Info(QOREFFECTTEST_HIT, "burst").live, 2u);
  ASSERT_EQ(Frame(10), S_OK);
  ASSERT_EQ(Frame(500), S_OK);
  ASSERT_EQ(Frame(600), S_OK);  // past the life
  EXPECT_EQ(Info(QOREFFECTTEST_HIT, "burst").live, 0u);
  EXPECT_EQ(qorEffect_CreatePSHitEffect("neg", nullptr, 1000, -1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 4, 100),
            E_FAIL);
  EXPECT_EQ(qorEffect_CreatePSHitEffect("none", nullptr, 1000, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 4, 100),
            S_OK);
}

// Every create export of the point effects refuses a null name, a name its
// list holds, a float that is not finite, and a module that is not started.
TEST_F(SpriteHitTest, CreateExportsRefuseBadArguments) {
  const float nan = std::nanf("");
  using Create = HRESULT (*)(const char* name, float value);
  const Create creators[] = {
      [](const char* n, float v) { return qorEffect_CreateFlareHitEffect(n, nullptr, 100, v, 0, 4, 100); },
      [](const char* n, float v) { return qorEffect_CreateGroundHitEffect(n, nullptr, 100, v, 0, 0, 4, 100); },
      [](const char* n, float v) { return qorEffect_CreateSmokeHitEffect(n, nullptr, 100, v, 1, 1, 0, 1, 0, 4, 100); },
      [](const char* n, float v) {
        return qorEffect_CreatePSHitEffect(n, nullptr, 100, 5, 0, 0, v, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 4, 100);
      },
      [](const char* n, float v) { return qorEffect_CreateSphereHitEffect(n, nullptr, 100, 1, v, 8, 1, 1, 0, 4, 100); },
      [](const char* n, float v) { return qorEffect_CreateTRingHitEffect(n, nullptr, 100, v, 0, 4, 100); },
      [](const char* n, float v) { return qorEffect_CreateTSpotHitEffect(n, nullptr, 100, 10, v, 0, 4, 100); },
      [](const char* n, float v) { return qorEffect_CreateTLightHitEffect(n, nullptr, 100, v, 0, 4, 100); },
      [](const char* n, float v) { return qorEffect_CreateTLightFireEffect(n, nullptr, v, 100, 10, 0, 4, 100); },
      [](const char* n, float v) { return qorEffect_CreateFlareFireEffect(n, nullptr, v, 0, 100, 10, 0, 4, 100); },
      [](const char* n, float v) {
        return qorEffect_CreateSpecialFireEffect(n, nullptr, v, 1, 1, 0, 100, 10, 0, 0, 4, 100);
      },
  };
  int i = 0;
  for (Create create : creators) {
    std::string name = "fx" + std::to_string(i++);
    SCOPED_TRACE(name);
    EXPECT_EQ(create(nullptr, 1.0f), E_FAIL);
    EXPECT_EQ(create(name.c_str(), nan), E_FAIL);
    EXPECT_EQ(create(name.c_str(), std::numeric_limits<float>::infinity()), E_FAIL);
    EXPECT_EQ(create(name.c_str(), 4.0f), S_OK);
    EXPECT_EQ(create(name.c_str(), 4.0f), E_FAIL);
  }
  EXPECT_EQ(Count(QOREFFECTTEST_HIT) + Count(QOREFFECTTEST_FIRE), i);
  // A fire effect may share a hit effect's name: they live in different lists.
  EXPECT_EQ(qorEffect_CreateFlareFireEffect("fx0", nullptr, 1, 0, 100, 10, 0, 4, 100), S_OK);
  qorEffect_Finalize();
  for (Create create : creators) EXPECT_EQ(create("late", 1.0f), E_FAIL);
}

struct SphereCase {
  const char* what;
  int segments;
  HRESULT result;
  uint32_t vertices, triangles;
};

class SphereMesh : public EffectTest, public ::testing::WithParamInterface<SphereCase> {};

TEST_P(SphereMesh, SegmentsMakeTheMeshOrAreRefused) {
  const SphereCase& c = GetParam();
  ASSERT_EQ(qorEffect_CreateSphereHitEffect("sphere", nullptr, 1000, 1, 4, c.segments, 1, 1, 0xFFFFFFFFu, 4, 100),
            c.result);
  if (FAILED(c.result)) {
    EXPECT_EQ(Count(QOREFFECTTEST_HIT), 0);
    return;
  }
  QorEffectTestHitProbe p = Probe("sphere", 0);
  EXPECT_EQ(p.vertexCount, c.vertices);
  EXPECT_EQ(p.indexCount, 3 * c.triangles);
}

INSTANTIATE_TEST_SUITE_P(
    Segments, SphereMesh,
    ::testing::Values(SphereCase{"8 segments", 8, S_OK, 38, 48}, SphereCase{"4 segments fans only", 4, S_OK, 12, 8},
                      SphereCase{"7 segments fans only", 7, S_OK, 18, 14},
                      SphereCase{"360 segments fit 16 bits", 360, S_OK, 361 * 180 + 2, 720 * 179},
                      SphereCase{"3 segments refused", 3, E_FAIL, 0, 0},
                      SphereCase{"0 segments refused", 0, E_FAIL, 0, 0},
                      SphereCase{"negative segments refused", -8, E_FAIL, 0, 0},
                      SphereCase{"400 segments overflow 16 bits", 400, E_FAIL, 0, 0}),
    qortest::NameFromWhat());

TEST_F(SpriteHitTest, SpheresLiveTheirLifeWhateverTheNormal) {
  ASSERT_EQ(qorEffect_CreateSphereHitEffect("sphere", nullptr, 300, 1, 4, 8, 1, 1, 0xFFFFFFFFu, 4, 100), S_OK);
  HitBlockOf("sphere");
  const float alongX[3] = {1, 0, 0};
  ASSERT_EQ(qorEffect_PlayHitBlock("sphere", kOrigin, nullptr, kUp), S_OK);
  ASSERT_EQ(qorEffect_PlayHitBlock("sphere", kOrigin, nullptr, alongX), S_OK);
  EXPECT_FLOAT_EQ(Probe("sphere", 0).fade, 1.0f);
  EXPECT_FLOAT_EQ(Probe("sphere", 150).fade, 0.5f);
  ASSERT_EQ(Frame(10), S_OK);
  ASSERT_EQ(Frame(200), S_OK);
  EXPECT_EQ(Info(QOREFFECTTEST_HIT, "sphere").live, 2u);
  ASSERT_EQ(Frame(200), S_OK);
  EXPECT_EQ(Info(QOREFFECTTEST_HIT, "sphere").live, 0u);
}

// ---------------------------------------------------------------- decals

// A fake terrain: every pick answers g_pickCount vertices (or fails).
uint32_t g_pickCount = 0;
HRESULT g_pickResult = S_OK;
int g_picks = 0;
HRESULT FakePick(const float* centre, float, void* vertices, uint32_t stride, uint32_t maxVertices, uint32_t* count,
                 int, int) {
  ++g_picks;
  EXPECT_EQ(stride, 24u);
  EXPECT_EQ(maxVertices, 600u);
  uint32_t n = g_pickCount < maxVertices ? g_pickCount : maxVertices;
  for (uint32_t i = 0; i < n; ++i) {
    float* p = reinterpret_cast<float*>(static_cast<char*>(vertices) + i * stride);
    p[0] = centre[0] + float(i % 3), p[1] = centre[1] + 0.05f, p[2] = centre[2] + float(i % 2);
  }
  *count = g_pickCount;
  return g_pickResult;
}

class DecalTest : public EffectTest {
 protected:
  void SetUp() override {
    EffectTest::SetUp();
    g_pickCount = 300, g_pickResult = S_OK, g_picks = 0;
    qorEffect_SetupTerrainCallbacks(nullptr, FakePick, nullptr, nullptr);
    ASSERT_EQ(qorEffect_CreateTRingHitEffect("ring", nullptr, 1000, 5.0f, 0xFFFFFFFFu, 4, 100), S_OK);
    HitBlockOf("ring");
    ASSERT_EQ(Frame(10), S_OK);  // the clock starts
  }
  // Plays one hit of count picked vertices, then lets ms pass.
  void Hit(uint32_t count, DWORD ms) {
    g_pickCount = count;
    ASSERT_EQ(qorEffect_PlayHitBlock("ring", kOrigin, nullptr, kUp), S_OK);
    ASSERT_EQ(Frame(ms), S_OK);
  }
  static uint32_t Live() { return Info(QOREFFECTTEST_HIT, "ring").live; }
  static uint32_t Head() { return Probe("ring", 0).ringHead; }
  static uint32_t Tail() { return Probe("ring", 0).ringTail; }
};

TEST_F(DecalTest, AllocationSkipsTheRingsEndWhenTheOldestHasMoved) {
  for (int i = 0; i < 5; ++i) Hit(300, 100);  // 0..1500, ages 500..100
  EXPECT_EQ(Head(), 1500u);
  ASSERT_EQ(Frame(500), S_OK);  // the first ends: the oldest begins at 300
  EXPECT_EQ(Tail(), 300u);
  Hit(400, 0);  // 300 left at the end, and 400 would reach the oldest: skipped
  EXPECT_EQ(Live(), 4u);
  EXPECT_EQ(Head(), 1500u);
  ASSERT_EQ(Frame(100), S_OK);  // the second ends: the oldest begins at 600
  EXPECT_EQ(Tail(), 600u);
  Hit(400, 0);
  EXPECT_EQ(Live(), 4u);
  EXPECT_EQ(Head(), 400u);  // started again at 0
}

// Six picks of 300 end exactly at vertex 1,800 while the oldest starts at 0:
// the ring is full, and the next pick fails instead of writing over live decals.
TEST_F(DecalTest, RingEndingOnTheOldestIsFullNotEmpty) {
  for (int i = 0; i < 6; ++i) Hit(300, 100);
  EXPECT_EQ(Live(), 6u);
  EXPECT_EQ(Head(), 0u);
  EXPECT_EQ(Tail(), 0u);
  Hit(300, 0);
  Hit(3, 0);
  EXPECT_EQ(Live(), 6u);
  EXPECT_EQ(Head(), 0u);
  ASSERT_EQ(Frame(400), S_OK);  // the oldest ends: its room is free again
  EXPECT_EQ(Live(), 5u);
  EXPECT_EQ(Tail(), 300u);
  Hit(300, 0);  // 300 would reach the oldest exactly: still no room
  EXPECT_EQ(Live(), 5u);
  Hit(297, 0);
  EXPECT_EQ(Live(), 6u);
  EXPECT_EQ(Head(), 297u);
}

TEST_F(DecalTest, NoPickNoDecal) {
  Hit(0, 10);  // an empty pick: an instance that draws nothing
  EXPECT_EQ(Live(), 1u);
  g_pickResult = E_FAIL;
  qorEffect_SetupTerrainCallbacks(nullptr, FakePick, nullptr, nullptr);
  Hit(30, 10);
  EXPECT_EQ(Live(), 1u);
  g_pickResult = S_OK;
  Hit(601, 10);  // more than the scratch holds
  EXPECT_EQ(Live(), 1u);
  qorEffect_SetupTerrainCallbacks(nullptr, nullptr, nullptr, nullptr);
  int picks = g_picks;
  Hit(30, 10);
  EXPECT_EQ(g_picks, picks);
  EXPECT_EQ(Live(), 1u);
}

TEST_F(DecalTest, SpotsAndLightsFadeAndSortByKind) {
  ASSERT_EQ(qorEffect_CreateTLightHitEffect("light", nullptr, 1000, 3.0f, 0xFFFFFFFFu, 1, 100), S_OK);
  EXPECT_FLOAT_EQ(Probe("light", 750).fade, 1.0f);  // full for 750 ms
  EXPECT_FLOAT_EQ(Probe("light", 875).fade, 0.5f);  // then over the last 250
  ASSERT_EQ(qorEffect_CreateTSpotHitEffect("spot40", nullptr, 1000, 100, 40.0f, 0xFFFFFFFFu, 4, 100), S_OK);
  ASSERT_EQ(qorEffect_CreateTSpotHitEffect("spot1500", nullptr, 1000, 100, 1500.0f, 0xFFFFFFFFu, 4, 100), S_OK);
  ASSERT_EQ(qorEffect_CreateTLightFireEffect("muzzle", nullptr, 2.0f, 200, 50, 0xFFFFFFFFu, 1, 100), S_OK);
  EXPECT_FLOAT_EQ(Probe("spot40", 950).fade, 0.5f);
  EXPECT_EQ(Info(QOREFFECTTEST_HIT, "spot40").sortKey, 0u);
  EXPECT_EQ(Info(QOREFFECTTEST_HIT, "spot1500").sortKey, uint32_t(1000u - 1500u));
  EXPECT_EQ(Info(QOREFFECTTEST_HIT, "light").sortKey, 1200u);
  EXPECT_EQ(Info(QOREFFECTTEST_HIT, "ring").sortKey, 1100u);
  EXPECT_EQ(Info(QOREFFECTTEST_HIT, "muzzle").sortKey, 0xFFFFFFFFu);
  ASSERT_EQ(qorEffect_EndEffectsCreation(), S_OK);
  std::vector<QorEffectTestEffect> order(8);
  ASSERT_EQ(qorEffectTest_ListEffects(QOREFFECTTEST_HIT, order.data(), 8), 5);
  EXPECT_EQ(order[0].sortKey, 0u);
  EXPECT_EQ(order[1].sortKey, 1100u);
  EXPECT_EQ(order[2].sortKey, 1200u);
  EXPECT_EQ(order[3].sortKey, uint32_t(1000u - 1500u));
  // A light spot in a fire block lights the ground where the weapon fires.
  ASSERT_EQ(qorEffect_BeginFireBlock("gun"), S_OK);
  ASSERT_EQ(qorEffect_AddFireEffectFire("muzzle"), S_OK);
  ASSERT_EQ(qorEffect_EndFireBlock(nullptr), S_OK);
  ASSERT_EQ(qorEffect_PlayFireBlock("gun", kOrigin, kForward, kUp, nullptr, nullptr), S_OK);
  EXPECT_EQ(Info(QOREFFECTTEST_HIT, "muzzle").live, 1u);
  ASSERT_EQ(Frame(250), S_OK);
  EXPECT_EQ(Info(QOREFFECTTEST_HIT, "muzzle").live, 0u);
}

// ---------------------------------------------------------------- fire

struct Muzzle {
  float position[3] = {1, 2, 3};
  float direction[3] = {0, 0, 1};
  std::vector<std::vector<float>> upsSeen;  // the up vector each call finds
};

void FollowMuzzle(float* position, float* direction, float* up, void* appData) {
  auto* muzzle = static_cast<Muzzle*>(appData);
  if (!muzzle) return;
  muzzle->upsSeen.push_back({up[0], up[1], up[2]});
  for (int i = 0; i < 3; ++i) position[i] = muzzle->position[i], direction[i] = muzzle->direction[i];
  up[0] = 0, up[1] = 1, up[2] = 0;
}

using FireEffectTest = EffectTest;

TEST_F(FireEffectTest, FireFollowsTheWeaponWithItsUpRolledBySpin) {
  ASSERT_EQ(qorEffect_CreateFlareFireEffect("flash", nullptr, 1.0f, 0.0f, 300, 100, 0xFFFFFFFFu, 1, 50), S_OK);
  ASSERT_EQ(qorEffect_CreateSpecialFireEffect("flame", nullptr, 1.0f, 0.5f, 2.0f, 25, 300, 100, 1.0f, 0xFFFFFFFFu, 1,
                                              50),
            S_OK);
  EXPECT_EQ(qorEffect_CreateFlareFireEffect("flash", nullptr, 1.0f, 0.0f, 300, 100, 0xFFFFFFFFu, 1, 50), E_FAIL);
  EXPECT_EQ(Info(QOREFFECTTEST_FIRE, "flash").capacity, 100u);
  EXPECT_FLOAT_EQ(Probe("flash", 250).fade, 0.5f);
  ASSERT_EQ(qorEffect_BeginFireBlock("gun"), S_OK);
  ASSERT_EQ(qorEffect_AddFireEffectFire("flash"), S_OK);
  ASSERT_EQ(qorEffect_AddFireEffectFire("flame"), S_OK);
  ASSERT_EQ(qorEffect_EndFireBlock(nullptr), S_OK);
  ASSERT_EQ(Frame(10), S_OK);
  Muzzle muzzle;
  ASSERT_EQ(qorEffect_PlayFireBlock("gun", kOrigin, kForward, kUp, FollowMuzzle, &muzzle), S_OK);
  QorEffectTestPlay play{};
  qorEffectTest_GetPlayContext(&play);
  ASSERT_EQ(Frame(50), S_OK);
  ASSERT_EQ(Frame(50), S_OK);
  ASSERT_EQ(muzzle.upsSeen.size(), 4u);  // two effects, two frames
  // The second frame finds what the first left: up written as +y, then
  // rolled about the muzzle direction (+z) by the play's spin angle.
  const std::vector<float>& rolled = muzzle.upsSeen[2];
  EXPECT_NEAR(rolled[1], std::cos(play.spinAngle), 1e-5);
  EXPECT_NEAR(std::fabs(rolled[0]), std::fabs(std::sin(play.spinAngle)), 1e-5);
  EXPECT_NEAR(rolled[2], 0.0f, 1e-6);
  // Cleared application data: the instances stay and keep their placement.
  ASSERT_EQ(qorEffect_ResetFireBlockAppData("gun", &muzzle), S_OK);
  ASSERT_EQ(Frame(50), S_OK);
  EXPECT_EQ(muzzle.upsSeen.size(), 4u);
  EXPECT_EQ(Info(QOREFFECTTEST_FIRE, "flash").live, 1u);
  ASSERT_EQ(Frame(200), S_OK);
  EXPECT_EQ(Info(QOREFFECTTEST_FIRE, "flash").live, 0u);
  EXPECT_EQ(Info(QOREFFECTTEST_FIRE, "flame").live, 0u);
}

}  // namespace
}  // namespace effecttest
