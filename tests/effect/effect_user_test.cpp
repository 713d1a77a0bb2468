// User effects: levels of textured user effects by play mode, the cone's
// strip, the particle user effect's emission by play mode, its emitters and
// its tracking of the object, the user hit effect, and what freeing a UB
// instance leaves behind.
#include <climits>
#include <cmath>
#include <string>

#include "kernel/api3d/image_files.h"
#include "kernel/api3d/texture_folder.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/stream3d.h"
#include "qor/utils/degrees.h"
#include "support/test_device.h"
#include "user_fixture.h"

namespace effecttest {
namespace {

// Plays flares, cones, particle systems and delayed hits through the module's create, play and
// free calls, then reads levels, vertices, particles and live counts back through its test hooks.
// A typical test creates an effect by name, puts it in a user block, binds an instance of that
// block to a TestObject, steps time with Frame and compares. The milliseconds given to Frame drive
// fades, scrolling, emission and hit delays, so expected values are worked out from them. An
// instance refers to its object while it runs, so it is freed before the object leaves scope, and
// effects release their textures before the 3D API stops.
std::string Label(const char* s) { return s; }

// ---------------------------------------------------------------- levels

struct LevelCreation {
  const char* label;
  uint32_t fadeOff, fadeOn;
  // Levels go in as whole percentages and are stored as fractions, so 30 is kept as 0.3.
  int minPercent, maxPercent;
  // Fade times are whole milliseconds with a floor of 1, which keeps the per-frame fade step free
  // of a division by zero.
  uint32_t storedOff, storedOn;
  float minLevel, maxLevel;
};

class UserLevelCreation : public UserEffectTest, public ::testing::WithParamInterface<LevelCreation> {};

// The minimum is settled first and the maximum then raised to it: 120 and 50 percent give a
// minimum of 1.0, and the maximum follows to 1.0 instead of staying at 0.5. Either way the stored
// pair satisfies 0 <= min <= max <= 1.
TEST_P(UserLevelCreation, LevelsAndFadeTimesAreKeptInRange) {
  const LevelCreation& c = GetParam();
  ASSERT_EQ(qorEffect_CreateFlareUserEffect("glow", nullptr, 1, 0, 0xFFFFFFFFu, c.fadeOff, c.fadeOn, c.minPercent,
                                            c.maxPercent, 1),
            S_OK);
  QorEffectTestUserEffect e{};
  ASSERT_EQ(qorEffectUserTest_GetUserEffect("glow", &e), S_OK);
  EXPECT_EQ(e.fadeOffMs, c.storedOff);
  EXPECT_EQ(e.fadeOnMs, c.storedOn);
  EXPECT_FLOAT_EQ(e.minLevel, c.minLevel);
  EXPECT_FLOAT_EQ(e.maxLevel, c.maxLevel);
}

INSTANTIATE_TEST_SUITE_P(Limits, UserLevelCreation,
                         ::testing::Values(LevelCreation{"MaxBelowMinIsRaised", 10, 20, 30, 10, 10, 20, 0.3f, 0.3f},
                                           LevelCreation{"MaxAboveOneIsLowered", 10, 20, 0, 150, 10, 20, 0.0f, 1.0f},
                                           LevelCreation{"NegativeMinIsZero", 10, 20, -20, 50, 10, 20, 0.0f, 0.5f},
                                           LevelCreation{"MinAboveOneIsOne", 10, 20, 120, 50, 10, 20, 1.0f, 1.0f},
                                           LevelCreation{"ZeroFadeTimesAreOne", 0, 0, 0, 100, 1, 1, 0.0f, 1.0f}),
                         [](const ::testing::TestParamInfo<LevelCreation>& info) { return Label(info.param.label); });

struct LevelStep {
  // Play modes are 0 for off, 1 for on and 2 for a burst; ms is the length of the single frame run
  // after the mode is set.
  uint32_t mode, ms;
  float level;
};
struct LevelCase {
  const char* label;
  std::vector<LevelStep> steps;
};

// The steps of one case run on one instance, so each expected level builds on the level the step
// before it left.
class UserLevels : public UserEffectTest, public ::testing::WithParamInterface<LevelCase> {};

// Fade off 400 ms, on 200 ms, levels 20..80 percent.
TEST_P(UserLevels, PlayModesFadeToTheMinimumToTheMaximumOrKeepTheLevel) {
  ASSERT_EQ(qorEffect_CreateFlareUserEffect("glow", nullptr, 1, 0, 0xFFFFFFFFu, 400, 200, 20, 80, 1), S_OK);
  ASSERT_EQ(MakeUserBlock("engine", {"glow"}), S_OK);
  TestObject object;
  UBInstance* ub = Instance("engine", &object, 0);
  for (const LevelStep& step : GetParam().steps) {
    // The mode is set again before each frame even when it is unchanged; repeating mode 1
    // continues the fade and does not restart it.
    ASSERT_EQ(qorEffect_PlayUBInstance(ub, step.mode), S_OK);
    ASSERT_EQ(Frame(step.ms), S_OK);
    auto instances = UserInstances("glow");
    // Exactly one instance must exist before the index below is used.
    ASSERT_EQ(instances.size(), 1u);
    EXPECT_NEAR(instances[0].level, step.level, 1e-5f) << "mode " << step.mode << " after " << step.ms << " ms";
  }
  EXPECT_EQ(qorEffect_FreeUBInstance(ub), S_OK);
}

// A fade time covers the full range 0 to 1, not the span between the limits, and a new instance
// starts from 0 before clamping. On: 50 / 200 gives 0.25, another 50 ms gives 0.5, and 100 ms more
// reaches 1.0, clamped to 0.8. Off: 0.8 - 100 / 400 is 0.55, and 400 ms more would be -0.45,
// clamped to 0.2.
INSTANTIATE_TEST_SUITE_P(
    Modes, UserLevels,
    ::testing::Values(LevelCase{"ANewInstanceShowsTheMinimum", {{0, 16, 0.2f}}},
                      LevelCase{"OnFadesUpToTheMaximum", {{1, 50, 0.25f}, {1, 50, 0.5f}, {1, 100, 0.8f}}},
                      LevelCase{"OffFadesDownToTheMinimum", {{1, 200, 0.8f}, {0, 100, 0.55f}, {0, 400, 0.2f}}},
                      LevelCase{"BurstKeepsTheLevel", {{1, 100, 0.5f}, {2, 100, 0.5f}, {2, 1000, 0.5f}}}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return Label(info.param.label); });

// The zero is stored as 1 ms, so a frame of 1 ms already covers the whole range and the level is
// cut to the 70 percent maximum.
TEST_F(UserEffectTest, AZeroFadeOnTimeReachesTheMaximumAtTheFirstFrame) {
  ASSERT_EQ(qorEffect_CreateFlareUserEffect("glow", nullptr, 1, 0, 0xFFFFFFFFu, 0, 0, 0, 70, 1), S_OK);
  ASSERT_EQ(MakeUserBlock("engine", {"glow"}), S_OK);
  TestObject object;
  UBInstance* ub = Instance("engine", &object, 1);
  ASSERT_EQ(Frame(1), S_OK);
  EXPECT_FLOAT_EQ(UserInstances("glow")[0].level, 0.7f);
  EXPECT_EQ(qorEffect_FreeUBInstance(ub), S_OK);
}

// Presence decides only whether the effect is placed. The fade still runs, 50 of 100 ms giving
// 0.5, so an object that comes back shows the level its mode has reached by then.
TEST_F(UserEffectTest, AnAbsentObjectStillFollowsItsPlayModeButIsNotPlaced) {
  ASSERT_EQ(qorEffect_CreateFlareUserEffect("glow", nullptr, 1, 0, 0xFFFFFFFFu, 100, 100, 0, 100, 1), S_OK);
  ASSERT_EQ(MakeUserBlock("engine", {"glow"}), S_OK);
  TestObject object;
  object.present = 0;
  UBInstance* ub = Instance("engine", &object, 1);
  ASSERT_EQ(Frame(50), S_OK);
  EXPECT_FLOAT_EQ(UserInstances("glow")[0].level, 0.5f);
  // One frame asks the object for its placement once, even when the answer is that it is absent.
  EXPECT_EQ(object.queries, 1);
  EXPECT_EQ(qorEffect_FreeUBInstance(ub), S_OK);
}

// ---------------------------------------------------------------- cones

HRESULT MakeCone(const char* name, int segments, uint32_t flags = 4) {
  // base 1, top 0.5, aspect 2, height 3, u repeat 1, v top 1, u speeds 0 / 0.25, v speeds 0 / 1.5
  return qorEffect_CreateConeUserEffect(name, nullptr, 1.0f, 0.5f, 2.0f, 3.0f, segments, 1.0f, 1.0f, 0.0f, 0.25f,
                                        0.0f, 1.5f, 0xFF804020u, 0x80FFFFFFu, 0, 0, 0, 100, flags);
}

// Eight segments need nine base and top pairs, because the first pair is repeated to close the
// ring: 2 x (8 + 1) = 18 vertices.
TEST_F(UserEffectTest, AConeIsAStripOfTwoInterleavedRings) {
  ASSERT_EQ(MakeCone("shield", 8, 4 | QOREFFECT_FLAG_MODULATE4X), S_OK);
  QorEffectTestUserEffect e{};
  ASSERT_EQ(qorEffectUserTest_GetUserEffect("shield", &e), S_OK);
  // The cone was asked for with blend code 4 in its flags, yet 1 is stored; the modulate bit next
  // to it survives.
  EXPECT_EQ(e.blendCode, 1u);  // always additive
  EXPECT_EQ(e.colourOpCode, QOREFFECT_FLAG_MODULATE4X);
  // The buffer is larger than the strip, so the returned 18 is the strip's own length and not the
  // room offered.
  std::vector<QorEffectTestConeVertex> strip(32);
  ASSERT_EQ(qorEffectUserTest_ConeStrip("shield", strip.data(), 32), 18);
  const float step = 6.2831855f / 8.0f;
  for (int k = 0; k < 18; ++k) {
    bool base = k % 2 == 0;
    // Integer division gives both vertices of a pair the same angle, and the first pair starts
    // half a segment round. For k = 0 that is 22.5 degrees at radius 1.
    float angle = step / 2 + float(k / 2) * step, radius = base ? 1.0f : 0.5f;
    // The aspect of 2 multiplies x and divides y, stretching the ring while keeping its area. At
    // 22.5 degrees the base vertex lies at about (1.848, 0.191).
    EXPECT_NEAR(strip[k].position[0], std::cos(angle) * radius * 2.0f, 1e-5f) << k;
    EXPECT_NEAR(strip[k].position[1], std::sin(angle) * radius / 2.0f, 1e-5f) << k;
    EXPECT_EQ(strip[k].position[2], base ? 0.0f : 3.0f) << k;
  }
  // The ring closes on itself.
  EXPECT_NEAR(strip[16].position[0], strip[0].position[0], 1e-5f);
  EXPECT_NEAR(strip[17].position[1], strip[1].position[1], 1e-5f);
}

// Scrolling is speed times seconds at the speeds for the current level. At level 1 the u speed of
// 0.25 gives 0.25 after one second.
TEST_F(UserEffectTest, AConeScrollsItsTextureAndFadesItsColoursByLevel) {
  ASSERT_EQ(MakeCone("shield", 8), S_OK);
  ASSERT_EQ(MakeUserBlock("shields", {"shield"}), S_OK);
  TestObject object;
  UBInstance* ub = Instance("shields", &object, 1);
  ASSERT_EQ(Frame(1000), S_OK);  // level 1 at once: a second at the "on" speeds
  auto instances = UserInstances("shield");
  ASSERT_EQ(instances.size(), 1u);
  EXPECT_NEAR(instances[0].uScroll, 0.25f, 1e-5f);
  EXPECT_NEAR(instances[0].vScroll, 0.5f, 1e-5f);  // 1.5 keeps its fraction
  std::vector<QorEffectTestConeVertex> strip(18);
  ASSERT_EQ(qorEffectUserTest_ConeStrip("shield", strip.data(), 18), 18);
  for (int k = 0; k < 18; ++k) {
    bool base = k % 2 == 0;
    // Top vertices sit half a segment further along u than the base vertex before them.
    EXPECT_NEAR(strip[k].u, float(k) / 16.0f + 0.25f, 1e-5f) << k;
    // The v coordinate runs from 1 at the base to 0 at the top, before the scroll of 0.5 is added
    // to both.
    EXPECT_NEAR(strip[k].v, (base ? 1.0f : 0.0f) + 0.5f, 1e-5f) << k;
    EXPECT_EQ(strip[k].colour, base ? 0x00804020u : 0x00FFFFFFu) << k;  // additive: alpha 0
  }
  // The fade-off time of 0 is kept as 1 ms, so the level holds through a frame of 0 ms and falls
  // from 1 to 0 in the next frame of 1 ms.
  ASSERT_EQ(qorEffect_PlayUBInstance(ub, 0), S_OK);
  ASSERT_EQ(Frame(0), S_OK);  // no time: the level stays 1
  ASSERT_EQ(Frame(1), S_OK);  // level 0: not drawn, the strip keeps what it had
  // The strip belongs to the effect and is refilled when an instance is drawn, so reading it after
  // a frame without drawing returns the last vertices.
  EXPECT_EQ(qorEffectUserTest_ConeStrip("shield", strip.data(), 18), 18);
  EXPECT_EQ(strip[0].colour, 0x00804020u);
  EXPECT_EQ(qorEffect_FreeUBInstance(ub), S_OK);
}

struct SegmentCase {
  const char* label;
  // A strip needs 2 x (segments + 1) vertices, a count that no longer fits in an int for INT_MAX
  // and is meaningless for zero or negative segments.
  int segments;
};
class ConeSegments : public UserEffectTest, public ::testing::WithParamInterface<SegmentCase> {};

TEST_P(ConeSegments, ACountWithoutAStripIsRefused) {
  EXPECT_EQ(MakeCone("shield", GetParam().segments), E_FAIL);
  // The hook answers -1 for a name it does not know, which tells a missing cone from one with an
  // empty strip.
  EXPECT_EQ(qorEffectUserTest_ConeStrip("shield", nullptr, 0), -1);
  EXPECT_EQ(MakeCone("shield", 3), S_OK);  // nothing of the refused one stayed
}

INSTANTIATE_TEST_SUITE_P(Refused, ConeSegments,
                         ::testing::Values(SegmentCase{"Zero", 0}, SegmentCase{"MinusOne", -1},
                                           SegmentCase{"Lowest", INT_MIN}, SegmentCase{"TooManyToAllocate", INT_MAX}),
                         [](const ::testing::TestParamInfo<SegmentCase>& info) { return Label(info.param.label); });

// Three instances share one cone effect, but the absent object adds no draw: two strips of 18
// vertices make 2 draw calls and 36 vertices.
TEST_F(UserEffectTest, EachPlacedConeIsOneStripDrawnInItsObjectsFrame) {
  // Declared first so that it is destroyed last, after the 3D API has been finalized at the end of
  // the test.
  qortest::NullDevice device;
  ASSERT_NE(device.get(), nullptr);
  ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
  ASSERT_EQ(MakeCone("shield", 8), S_OK);
  ASSERT_EQ(MakeUserBlock("shields", {"shield"}), S_OK);
  TestObject a, b, away;
  a.position[0] = 5;
  away.present = 0;
  UBInstance* ubs[3] = {Instance("shields", &a, 1), Instance("shields", &b, 1), Instance("shields", &away, 1)};
  D3DMATRIX before{};
  before._11 = before._22 = before._33 = before._44 = 1;
  // An x translation of 7 marks the caller's world matrix. Drawing a cone replaces that matrix
  // with its object's frame, so reading 7 back afterwards proves it was restored.
  before._41 = 7;
  ASSERT_EQ(qor3DAPI_SetTransform(D3DTRANSFORMSTATE_WORLD, &before), S_OK);
  // Reset directly before the frame so that setup work does not enter the counts.
  qorDevice_ResetCounters(g_pD3DDev);
  ASSERT_EQ(Frame(16), S_OK);
  QorDeviceCounters c = qortest::FrameCounters();
  EXPECT_EQ(c.drawCalls, 2u);
  EXPECT_EQ(c.vertices, 36u);
  D3DMATRIX after{};
  ASSERT_EQ(qor3DAPI_GetTransform(D3DTRANSFORMSTATE_WORLD, &after), S_OK);
  EXPECT_EQ(after._41, 7.0f);
  for (UBInstance* ub : ubs) EXPECT_EQ(qorEffect_FreeUBInstance(ub), S_OK);
  qorEffect_Finalize();  // the textures go before the 3D API
  qor3DAPI_Finalize();
}

// ---------------------------------------------------------------- particle user effects: play modes

struct EmitCase {
  const char* label;
  uint32_t mode;
  const char* gap;
  size_t particles;
  // The mode the effect's own instance holds at the end; a burst clears it to 0 once it has
  // emitted.
  uint32_t modeAfter;
};
class PSPlayModes : public UserEffectTest, public ::testing::WithParamInterface<EmitCase> {};

// Bursts of 3 every 100 ms (strictly more than the interval must pass), ten frames of 50 ms.
TEST_P(PSPlayModes, ModesGiveNothingBurstsOrOneBurst) {
  const EmitCase& c = GetParam();
  ASSERT_EQ(qorConsole_ExecuteString(c.gap), S_OK);
  PSArgs a;
  // The long life keeps particles from expiring within the 500 ms, so the live count equals the
  // number emitted.
  a.burst = 3, a.interval = 100, a.life = 100000;
  ASSERT_EQ(a.Create(), S_OK);
  ASSERT_EQ(MakeUserBlock("exhaust", {"smoke"}), S_OK);
  TestObject object;
  UBInstance* ub = Instance("exhaust", &object, c.mode);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Frame(50), S_OK);
  EXPECT_EQ(Particles("smoke").size(), c.particles);
  EXPECT_EQ(UserInstances("smoke")[0].playMode, c.modeAfter);
  EXPECT_EQ(qorEffect_FreeUBInstance(ub), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Modes, PSPlayModes,
                         ::testing::Values(EmitCase{"OffEmitsNothing", 0, "Effect:Gap 1", 0, 0},
                                           EmitCase{"OnEmitsEveryInterval", 1, "Effect:Gap 1", 12, 1},
                                           EmitCase{"GapStretchesTheInterval", 1, "Effect:Gap 4", 6, 1},
                                           EmitCase{"BurstEmitsOnceAndSwitchesOff", 2, "Effect:Gap 1", 3, 0}),
                         [](const ::testing::TestParamInfo<EmitCase>& info) { return Label(info.param.label); });

// The first frame emits 2 and leaves nearly 5,000 ms to wait. Mode 2 ignores that wait, so 2 more
// appear only 16 ms later.
TEST_F(UserEffectTest, ABurstComesOnTheNextFrameWhateverTheInterval) {
  PSArgs a;
  a.burst = 2, a.interval = 5000;
  ASSERT_EQ(a.Create(), S_OK);
  ASSERT_EQ(MakeUserBlock("exhaust", {"smoke"}), S_OK);
  TestObject object;
  UBInstance* ub = Instance("exhaust", &object, 1);
  ASSERT_EQ(Frame(16), S_OK);
  ASSERT_EQ(Particles("smoke").size(), 2u);
  ASSERT_EQ(qorEffect_PlayUBInstance(ub, 2), S_OK);
  ASSERT_EQ(Frame(16), S_OK);
  EXPECT_EQ(Particles("smoke").size(), 4u);
  // The 9 is no play mode, so a getter that succeeded without writing its output would still be
  // caught.
  uint32_t mode = 9;
  ASSERT_EQ(qorEffect_GetUBInstancePlayMode(ub, &mode), S_OK);
  EXPECT_EQ(mode, 2u);  // the block instance keeps the mode it was given
  // The two modes part here: the effect's instance drops to 0 after its burst, while the block
  // instance goes on reporting 2.
  EXPECT_EQ(UserInstances("smoke")[0].playMode, 0u);
  EXPECT_EQ(qorEffect_FreeUBInstance(ub), S_OK);
}

// A variance is a percentage of its base value applied both ways: a burst of 10 with 30 gives 7 to
// 13, and a spin of 90 degrees with 10 gives 81 to 99, stored in radians.
TEST_F(UserEffectTest, RangesSpreadEachValueByItsVariance) {
  PSArgs a;
  a.interval = 100, a.intervalVariance = 50, a.burst = 10, a.burstVariance = 30, a.life = 1000,
  a.lifeVariance = 150, a.speed = 4, a.speedVariance = 25, a.spin = 90, a.spinVariance = 10, a.size = 2,
  a.sizeVariance = 50, a.inheritance = 40, a.acceleration[1] = -2;
  ASSERT_EQ(a.Create(), S_OK);
  QorEffectTestParticleSystem s = System("smoke");
  EXPECT_EQ(s.intervalMin, 50u);
  EXPECT_EQ(s.intervalMax, 150u);
  EXPECT_EQ(s.burstMin, 7);
  EXPECT_EQ(s.burstMax, 13);
  // A life of 1,000 with a variance of 150 percent would start at -500; it is held at 0, while the
  // upper end is the full 2,500.
  EXPECT_EQ(s.lifeMin, 0u);  // a range of an unsigned value does not wrap below 0
  EXPECT_EQ(s.lifeMax, 2500u);
  EXPECT_FLOAT_EQ(s.speedMin, 3.0f);
  EXPECT_FLOAT_EQ(s.speedMax, 5.0f);
  EXPECT_NEAR(s.spinMin, 81.0f * kDegreesToRadians, 1e-5f);
  EXPECT_NEAR(s.spinMax, 99.0f * kDegreesToRadians, 1e-5f);
  EXPECT_FLOAT_EQ(s.sizeMin, 1.0f);
  EXPECT_FLOAT_EQ(s.sizeMax, 3.0f);
  EXPECT_FLOAT_EQ(s.inheritance, 0.4f);
  EXPECT_FLOAT_EQ(s.acceleration[1], -2.0f);
}

// A particle system is registered twice, in the user effect list and in the list that draws its
// particles. Two systems therefore give 2 user effects but only 1 entry in each drawing list.
TEST_F(UserEffectTest, SpriteParticlesShareTheSortedBatchAndTexturedOnesTheOverlay) {
  PSArgs sprites;
  sprites.flags = 8 | QOREFFECT_FLAG_MODULATE2X | 0x1000;
  ASSERT_EQ(sprites.Create(), S_OK);
  PSArgs textured;
  textured.name = "sparks", textured.particles = QOREFFECT_PS_PARTICLES_TEXTURED, textured.particleData = "spark.bmp";
  ASSERT_EQ(textured.Create(), S_OK);
  EXPECT_EQ(System("smoke").list, QOREFFECTTEST_ASYNC);
  EXPECT_EQ(System("smoke").flags, 8u | QOREFFECT_FLAG_MODULATE2X);  // the low twelve bits
  EXPECT_EQ(System("sparks").list, QOREFFECTTEST_OVERLAY);
  EXPECT_EQ(Count(QOREFFECTTEST_ASYNC), 1);
  EXPECT_EQ(Count(QOREFFECTTEST_OVERLAY), 1);
  EXPECT_EQ(Count(QOREFFECTTEST_USER), 2);
}

// ---------------------------------------------------------------- emitters

TEST_F(UserEffectTest, SprayDirectionsTurnIntoTheObjectsFrame) {
  // Polar 90 degrees: level; azimuth 0 runs along axis A, azimuth 90 toward
  // the negated side (the given azimuth is negated).
  TestObject object;
  object.position[0] = 1, object.position[1] = 2, object.position[2] = 3;
  // Axis A is set away from the spray's local frame, so a direction left unrotated would give
  // wrong positions and velocities below.
  object.axisA[0] = 1, object.axisA[1] = 0, object.axisA[2] = 0;  // forward along x; side = A x B = +z
  // Polar 0 leaves along axis B whatever the azimuth.
  const struct {
    float polar, azimuth;
    float direction[3];
  } cases[] = {{90.0f, 0.0f, {1, 0, 0}}, {90.0f, 90.0f, {0, 0, -1}}, {90.0f, -90.0f, {0, 0, 1}}, {0.0f, 45.0f, {0, 1, 0}}};
  int made = 0;
  for (const auto& c : cases) {
    // Each case needs its own names because the effects of earlier cases stay registered and a
    // taken name is refused. The strings also have to outlive the calls that use their c_str
    // pointers.
    std::string name = "spray" + std::to_string(made), block = "b" + std::to_string(made++);
    PSArgs a;
    a.name = name.c_str();
    // The fifth spray value is a distance from the object along the direction. For polar 90 and
    // azimuth 0 the particle starts at (1 + 2, 2, 3) and moves at (5, 0, 0).
    a.spray[0] = c.polar, a.spray[2] = c.azimuth, a.spray[4] = 2.0f;
    // The first frame emits regardless of the interval, and the huge interval then rules out a
    // second particle.
    a.speed = 5, a.interval = 100000;
    ASSERT_EQ(a.Create(), S_OK);
    ASSERT_EQ(MakeUserBlock(block.c_str(), {name.c_str()}), S_OK);
    UBInstance* ub = Instance(block.c_str(), &object, 1);
    ASSERT_EQ(Frame(16), S_OK);
    auto p = Particles(name.c_str());
    ASSERT_EQ(p.size(), 1u) << c.azimuth;
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(p[0].position[i], object.position[i] + 2.0f * c.direction[i], 1e-4f) << c.azimuth << " " << i;
      EXPECT_NEAR(p[0].velocity[i], 5.0f * c.direction[i], 1e-4f) << c.azimuth << " " << i;
    }
    EXPECT_EQ(qorEffect_FreeUBInstance(ub), S_OK);
  }
}

struct VolumeCase {
  const char* label;
  int shape;
  float axis[3];
  int spreadFlag;
  // Degrees either side of the emission direction, ignored when spreadFlag is 0; the box case
  // passes 45 and still expects no spread.
  float spread;
  float direction[3];  // with no spread
};
class PSVolumes : public UserEffectTest, public ::testing::WithParamInterface<VolumeCase> {};

// The expected direction is the axis negated and normalised, so (0, 0, 2) gives (0, 0, -1); a zero
// axis has no direction and falls back to straight down.
TEST_P(PSVolumes, PositionsStayInsideAndDirectionsLeaveAlongTheNegatedAxis) {
  const VolumeCase& c = GetParam();
  // The emitter receives this as an untyped pointer, so the order and size of the fields are the
  // contract. Depth comes before height here, although height runs along y.
  struct {
    int32_t shape;
    float width, depth, height, axis[3];
    int32_t spreadFlag;
    float spread;
  } data{c.shape, 2.0f, 4.0f, 6.0f, {c.axis[0], c.axis[1], c.axis[2]}, c.spreadFlag, c.spread};
  static_assert(sizeof(data) == 36, "nine words");
  PSArgs a;
  a.emitter = QOREFFECT_PS_EMITTER_VOLUME, a.emitterData = &data;
  ASSERT_EQ(a.Create(), S_OK);
  // The cosine turns the angle into a lower bound for the dot product below: 30 degrees gives
  // about 0.866, no spread about 1. The small allowance absorbs float rounding.
  const float limit = std::cos(c.spreadFlag ? c.spread * kDegreesToRadians : 0.0f) - 1e-4f;
  for (int i = 0; i < 200; ++i) {
    float p[3], d[3];
    ASSERT_EQ(qorEffectUserTest_Generate("smoke", p, d), S_OK);
    // Sizes are full extents centred on the origin, so width 2, height 6 and depth 4 allow 1 along
    // x, 3 along y and 2 along z.
    EXPECT_LE(std::fabs(p[0]), 1.0f);
    EXPECT_LE(std::fabs(p[1]), 3.0f);
    EXPECT_LE(std::fabs(p[2]), 2.0f);
    if (c.shape == 2) {
      // Dividing by the squared half extents 1, 9 and 4 turns the ellipsoid into a unit sphere.
      EXPECT_LE(p[0] * p[0] + p[1] * p[1] / 9.0f + p[2] * p[2] / 4.0f, 1.0001f);
    }
    // Only x and z bound the disc's outline; y is held by the box limit above.
    if (c.shape == 3) {
      EXPECT_LE(p[0] * p[0] + p[2] * p[2] / 4.0f, 1.0001f);
    }
    EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0f, 1e-4f);
    EXPECT_GE(d[0] * c.direction[0] + d[1] * c.direction[1] + d[2] * c.direction[2], limit) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PSVolumes,
    ::testing::Values(VolumeCase{"BoxWithoutAxisEmitsDown", 1, {0, 0, 0}, 0, 45.0f, {0, -1, 0}},
                      VolumeCase{"EllipsoidAlongNegatedAxis", 2, {1, 0, 0}, 0, 0.0f, {-1, 0, 0}},
                      VolumeCase{"DiscWithinItsSpread", 3, {0, 0, 2}, 1, 30.0f, {0, 0, -1}}),
    [](const ::testing::TestParamInfo<VolumeCase>& info) { return Label(info.param.label); });

TEST_F(UserEffectTest, PlanePositionsCoverTheRectangleAndLeaveUp) {
  const float plane[2] = {2.0f, 4.0f};
  PSArgs a;
  a.emitter = QOREFFECT_PS_EMITTER_PLANE, a.emitterData = plane;
  ASSERT_EQ(a.Create(), S_OK);
  // These starting values lie outside the rectangle on the wrong side, so the first sample
  // replaces all four.
  float lowest[2] = {9, 9}, highest[2] = {-9, -9};
  for (int i = 0; i < 400; ++i) {
    float p[3], d[3];
    ASSERT_EQ(qorEffectUserTest_Generate("smoke", p, d), S_OK);
    EXPECT_EQ(p[1], 0.0f);
    EXPECT_EQ(d[1], 1.0f);
    lowest[0] = std::min(lowest[0], p[0]), highest[0] = std::max(highest[0], p[0]);
    lowest[1] = std::min(lowest[1], p[2]), highest[1] = std::max(highest[1], p[2]);
  }
  // Inside the rectangle, and reaching close to each of its edges.
  EXPECT_GE(lowest[0], -1.0f);
  EXPECT_LE(highest[0], 1.0f);
  EXPECT_GE(lowest[1], -2.0f);
  EXPECT_LE(highest[1], 2.0f);
  // The last tenth of each width must be hit: -0.8 is 0.2 inside an edge of a span of 2, and -1.6
  // is 0.4 inside one of 4. With evenly spread samples, 400 tries would miss such a strip with a
  // chance near 0.9 to the power 400.
  EXPECT_LT(lowest[0], -0.8f);
  EXPECT_GT(highest[0], 0.8f);
  EXPECT_LT(lowest[1], -1.6f);
  EXPECT_GT(highest[1], 1.6f);
}

// ---------------------------------------------------------------- following the object

TEST_F(UserEffectTest, EmissionFollowsTheObjectWhileParticlesMoveFreelyWithItsSampledVelocity) {
  // The object runs along x at 10 units per second; one particle every
  // 100 ms frame, with no speed of its own and all of the object's velocity.
  PSArgs a;
  // Each frame of 100 ms exceeds the interval of 50, but a frame emits once at most, so the
  // particle count equals the frame number.
  a.interval = 50, a.life = 100000, a.inheritance = 100;
  ASSERT_EQ(a.Create(), S_OK);
  ASSERT_EQ(MakeUserBlock("exhaust", {"smoke"}), S_OK);
  TestObject object;
  UBInstance* ub = Instance("exhaust", &object, 1);

  // The sampled velocity: every sample over more than 500 ms is averaged
  // with the two before it; the first frame samples at once (over 10 s).
  float expected = 0, before = 0, sampledAt = 0, timer = 10000;
  std::vector<float> emittedAt, emittedVelocity;
  for (int frame = 1; frame <= 20; ++frame) {
    object.position[0] = float(frame);
    ASSERT_EQ(Frame(100), S_OK);
    timer += 100;
    if (timer > 500) {
      // Frame 1 gives 1 / 10.1 = 0.099, smoothed to 0.033. Later samples come every 600 ms, since
      // 500 is not more than 500: frame 7 gives 6 / 0.6 = 10 and a mean of 3.34, frame 13 gives
      // 4.46 and frame 19 gives 5.93.
      float sample = (float(frame) - sampledAt) / (timer * 0.001f);
      // The mean uses the two earlier smoothed values, not the raw samples, which is why the
      // result approaches 10 slowly.
      float v = (sample + expected + before) / 3.0f;
      // The order matters: before has to take the old value before expected is overwritten.
      before = expected, expected = v, sampledAt = float(frame), timer = 0;
    }
    auto instances = UserInstances("smoke");
    ASSERT_EQ(instances.size(), 1u);
    EXPECT_NEAR(instances[0].velocity[0], expected, 1e-4f) << frame;
    // The stored position moves only when a sample is taken, so between samples it lags behind the
    // object.
    EXPECT_EQ(instances[0].lastPosition[0], sampledAt) << frame;
    auto p = Particles("smoke");
    ASSERT_EQ(p.size(), size_t(frame));
    // The newest particle starts where the object is now, with its velocity.
    EXPECT_FLOAT_EQ(p[0].position[0], float(frame)) << frame;
    EXPECT_NEAR(p[0].velocity[0], expected, 1e-4f) << frame;
    emittedAt.push_back(float(frame));
    emittedVelocity.push_back(p[0].velocity[0]);
  }
  // Each older particle went its own way from where it started.
  auto p = Particles("smoke");
  for (size_t i = 0; i < p.size(); ++i) {
    // The list runs newest first while the recorded vectors run oldest first, so the index is
    // mirrored: p[0] is k = 19 and p[19] is k = 0.
    size_t k = p.size() - 1 - i;  // emitted at frame k + 1
    // A particle does not move in the frame that emits it. The newest has flown 0 seconds and the
    // oldest 19 frames, 1.9 seconds, at the velocity it was given at birth.
    float flown = 0.1f * float(p.size() - 1 - k) * emittedVelocity[k];
    EXPECT_NEAR(p[i].position[0], emittedAt[k] + flown, 1e-3f) << k;
  }
  EXPECT_GT(p[0].velocity[0], 5.0f);  // the smoothed velocity closes in on 10
  EXPECT_EQ(qorEffect_FreeUBInstance(ub), S_OK);
}

// ---------------------------------------------------------------- freeing

TEST_F(UserEffectTest, FreeingAUBInstanceEndsEveryKindsInstanceButNotTheParticles) {
  ASSERT_EQ(qorEffect_CreateFlareUserEffect("glow", nullptr, 1, 0, 0xFFFFFFFFu, 0, 0, 0, 100, 1), S_OK);
  ASSERT_EQ(MakeCone("shield", 6), S_OK);
  PSArgs a;
  a.burst = 4;
  ASSERT_EQ(a.Create(), S_OK);
  ASSERT_EQ(MakeUserBlock("vehicle", {"glow", "shield", "smoke"}), S_OK);
  TestObject first, second;
  UBInstance* keep = Instance("vehicle", &first, 1);
  // Each round makes, runs and frees one instance beside the kept one. A kind that failed to let
  // go would end with more than 1 instance in its list.
  for (int i = 0; i < 50; ++i) {
    UBInstance* ub = Instance("vehicle", &second, 1);
    ASSERT_EQ(Frame(16), S_OK);
    ASSERT_EQ(qorEffect_FreeUBInstance(ub), S_OK);
  }
  for (const char* name : {"glow", "shield", "smoke"}) EXPECT_EQ(UserInstances(name).size(), 1u) << name;
  EXPECT_EQ(Particles("smoke").size(), 100u);  // 400 emitted, the pool holds 100
  ASSERT_EQ(qorEffect_FreeUBInstance(keep), S_OK);
  for (const char* name : {"glow", "shield", "smoke"}) EXPECT_EQ(UserInstances(name).size(), 0u) << name;
  // With every instance gone, this frame emits nothing new, and the particles already in the pool
  // live on without an owner.
  ASSERT_EQ(Frame(16), S_OK);
  EXPECT_EQ(Particles("smoke").size(), 100u);
}

// ---------------------------------------------------------------- user hit effect

class UserHit : public UserEffectTest {
 protected:
  // The huge interval gives each started hit exactly one particle. The hit waits 200 ms, is placed
  // 0.5 along the normal and lives 1,000 ms; adding it works on the block that is open between
  // Begin and End.
  void SetUp() override {
    UserEffectTest::SetUp();
    PSArgs a;
    a.interval = 100000, a.life = 100;
    ASSERT_EQ(a.Create(), S_OK);
    ASSERT_EQ(qorEffect_CreateUserHitEffect("burning", 200, 0.5f, 1000, "smoke", 0, 100), S_OK);
    ASSERT_EQ(qorEffect_BeginHitBlock("impact"), S_OK);
    ASSERT_EQ(qorEffect_AddHitEffectHit("burning"), S_OK);
    ASSERT_EQ(qorEffect_EndHitBlock(nullptr), S_OK);
  }
  static uint32_t LiveHits() { return Info(QOREFFECTTEST_HIT, "burning").live; }
};

// The life counts from the hit, not from the end of the delay, so the user effect runs for what is
// left of the 1,000 ms.
TEST_F(UserHit, StartsItsUserEffectAfterTheDelayAndEndsItAfterTheLife) {
  const float at[3] = {1, 2, 3}, normal[3] = {0, 0, 1};
  ASSERT_EQ(qorEffect_PlayHitBlock("impact", at, nullptr, normal), S_OK);
  EXPECT_EQ(LiveHits(), 1u);
  for (uint32_t t = 100; t <= 1200; t += 100) {
    ASSERT_EQ(Frame(100), S_OK);
    auto instances = UserInstances("smoke");
    // The delay must be exceeded, so nothing runs at 200 and the instance first appears at 300. At
    // exactly 1,000 it is still there, and the frame at 1,100 removes both it and the hit.
    bool running = t > 200 && t <= 1000;
    ASSERT_EQ(instances.size(), running ? 1u : 0u) << t;
    EXPECT_EQ(LiveHits(), t <= 1000 ? 1u : 0u) << t;
    if (t == 300) {
      EXPECT_EQ(instances[0].playMode, 1u);
      // Placed half a unit along the normal from the hit.
      EXPECT_FLOAT_EQ(instances[0].lastPosition[0], 1.0f);
      EXPECT_FLOAT_EQ(instances[0].lastPosition[1], 2.0f);
      EXPECT_FLOAT_EQ(instances[0].lastPosition[2], 3.5f);
      auto p = Particles("smoke");
      ASSERT_EQ(p.size(), 1u);
      EXPECT_FLOAT_EQ(p[0].position[2], 3.5f);
    }
  }
}

// The extra instance with mode 0 belongs to no hit. It has to survive, which shows that ending a
// hit removes only the instance that hit started.
TEST_F(UserHit, AThousandHitsLeaveNoInstanceBehind) {
  TestObject object;
  ASSERT_EQ(MakeUserBlock("exhaust", {"smoke"}), S_OK);
  UBInstance* ub = Instance("exhaust", &object, 0);
  const size_t start = UserInstances("smoke").size();
  ASSERT_EQ(start, 1u);
  size_t most = 0;
  for (int i = 0; i < 1000; ++i) {
    const float at[3] = {float(i % 10), 0, 0};
    ASSERT_EQ(qorEffect_PlayHitBlock("impact", at, nullptr, kUp), S_OK);
    // Uneven frames mix hits still waiting with hits running. Seven hits take 250 + 6 x 16 = 346
    // ms, so roughly 20 fall within one life of 1,000 ms.
    ASSERT_EQ(Frame(i % 7 == 0 ? 250 : 16), S_OK);
    most = std::max(most, UserInstances("smoke").size());
  }
  EXPECT_GT(most, 10u);  // about a second of hits ran at once
  // Two seconds without new hits is twice a hit's life, enough for the last one to end.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(Frame(100), S_OK);
  EXPECT_EQ(UserInstances("smoke").size(), start);
  EXPECT_EQ(LiveHits(), 0u);
  EXPECT_EQ(qorEffect_FreeUBInstance(ub), S_OK);
}

// Recycling a pool node must release the user instance it holds at once, not at the next frame;
// the count of 0 below is read with no frame in between.
TEST_F(UserHit, APoolThatRecyclesAHitEndsItsInstance) {
  ASSERT_EQ(Frame(16), S_OK);
  // The pool keeps 100, so the last 50 hits replace the 50 oldest while those are still waiting
  // and own no instance.
  for (int i = 0; i < 150; ++i) ASSERT_EQ(qorEffect_PlayHitBlock("impact", kOrigin, nullptr, kUp), S_OK);
  EXPECT_EQ(LiveHits(), 100u);
  ASSERT_EQ(Frame(300), S_OK);
  EXPECT_EQ(UserInstances("smoke").size(), 100u);
  // 120 exceeds the pool's 100, so all started hits are pushed out and the last 20 replace new
  // ones. The 100 left are inside their delay until the next frame of 300 ms.
  for (int i = 0; i < 120; ++i) ASSERT_EQ(qorEffect_PlayHitBlock("impact", kOrigin, nullptr, kUp), S_OK);
  EXPECT_EQ(UserInstances("smoke").size(), 0u);  // every started hit was recycled
  ASSERT_EQ(Frame(300), S_OK);
  EXPECT_EQ(UserInstances("smoke").size(), 100u);
}

// The user effect is looked up by name when a hit starts, not at creation, so naming a missing one
// still succeeds here. The first hit takes its node before that lookup and keeps it.
TEST_F(UserEffectTest, AUserHitWithoutItsUserEffectNeverStartsAnything) {
  ASSERT_EQ(qorEffect_CreateUserHitEffect("nothing", 0, 0.0f, 1000, "missing", 0, 100), S_OK);
  ASSERT_EQ(qorEffect_BeginHitBlock("impact"), S_OK);
  ASSERT_EQ(qorEffect_AddHitEffectHit("nothing"), S_OK);
  ASSERT_EQ(qorEffect_EndHitBlock(nullptr), S_OK);
  ASSERT_EQ(qorEffect_PlayHitBlock("impact", kOrigin, nullptr, kUp), S_OK);
  ASSERT_EQ(Frame(16), S_OK);  // the lookup fails here, for good
  EXPECT_EQ(Info(QOREFFECTTEST_HIT, "nothing").live, 1u);
  // Creating the effect afterwards changes nothing, because the failed lookup is remembered.
  ASSERT_EQ(qorEffect_CreateFlareUserEffect("missing", nullptr, 1, 0, 0xFFFFFFFFu, 0, 0, 0, 100, 1), S_OK);
  ASSERT_EQ(qorEffect_PlayHitBlock("impact", kOrigin, nullptr, kUp), S_OK);
  ASSERT_EQ(Frame(16), S_OK);
  EXPECT_EQ(Info(QOREFFECTTEST_HIT, "nothing").live, 1u);  // later hits take no nodes
  EXPECT_EQ(UserInstances("missing").size(), 0u);
}

// ---------------------------------------------------------------- refusals

TEST_F(UserEffectTest, CreationRefusals) {
  const float spray[5] = {0, 0, 0, 0, 0};
  // Has the same nine-word layout as a valid volume, with ordinary sizes and an upward axis, so
  // the shape number 4 alone is out of range.
  struct {
    int32_t shape;
    float rest[8];
  } badShape{4, {1, 1, 1, 0, 1, 0, 0, 0}};
  const float notFinite[5] = {0, NAN, 0, 0, 0};
  // Each case alters the default arguments just enough to break one rule, so a refusal points at
  // that rule.
  const struct Case {
    const char* label;
    PSArgs args;
  } cases[] = {
      {"EmitterKindZero", [] { PSArgs a; a.emitter = 0; return a; }()},
      {"EmitterKindFour", [] { PSArgs a; a.emitter = 4; return a; }()},
      {"ParticleKindThree", [] { PSArgs a; a.particles = 3; return a; }()},
      {"VolumeShapeFour", [&] { PSArgs a; a.emitter = 3; a.emitterData = &badShape; return a; }()},
      {"EmitterDataNotFinite", [&] { PSArgs a; a.emitterData = notFinite; return a; }()},
      {"SizeNotFinite", [] { PSArgs a; a.size = INFINITY; return a; }()},
      {"NullName", [] { PSArgs a; a.name = nullptr; return a; }()},
  };
  for (const Case& c : cases) EXPECT_EQ(c.args.Create(), E_FAIL) << c.label;
  EXPECT_EQ(qorEffect_CreatePSUserEffect("smoke", 1, nullptr, 1, spray, 1, 1, 0, 0, 0, 0, 100, 0, 1, 0, 1000, 0,
                                         nullptr, nullptr, 100, nullptr, 1, 0, 0, 0, 0xFFFFFFFFu, nullptr, 0, 0, 0, 0,
                                         0, 0, 100, 0, 0, 100, 100, 0, 4),
            E_FAIL);
  // A refused system must leave no half-made entry, neither among the user effects nor in either
  // drawing list.
  EXPECT_EQ(Count(QOREFFECTTEST_USER), 0);
  EXPECT_EQ(Count(QOREFFECTTEST_ASYNC), 0);
  EXPECT_EQ(Count(QOREFFECTTEST_OVERLAY), 0);
  PSArgs good;
  ASSERT_EQ(good.Create(), S_OK);
  EXPECT_EQ(good.Create(), E_FAIL);  // the name is taken
  // User effects of different kinds share one set of names, so a flare cannot take the particle
  // system's name.
  EXPECT_EQ(qorEffect_CreateFlareUserEffect("smoke", nullptr, 1, 0, 0, 0, 0, 0, 100, 1), E_FAIL);
  EXPECT_EQ(qorEffect_CreateUserHitEffect("hit", 0, 0.0f, 100, nullptr, 0, 100), E_FAIL);
  EXPECT_EQ(qorEffect_CreateUserHitEffect("hit", 0, NAN, 100, "smoke", 0, 100), E_FAIL);
  EXPECT_EQ(qorEffect_CreateFlareUserEffect("glow", nullptr, INFINITY, 0, 0, 0, 0, 0, 100, 1), E_FAIL);
  EXPECT_EQ(qorEffect_CreateConeUserEffect("shield", nullptr, 1, 1, 1, NAN, 8, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100, 1),
            E_FAIL);
  // Only the one good system is counted after the further refusals.
  EXPECT_EQ(Count(QOREFFECTTEST_USER), 1);
  EXPECT_EQ(Count(QOREFFECTTEST_ASYNC), 1);
  ASSERT_EQ(qorEffect_Finalize(), S_OK);
  // After Finalize the same kinds of call fail even with valid arguments and free names.
  EXPECT_EQ(qorEffect_CreateFlareUserEffect("glow", nullptr, 1, 0, 0, 0, 0, 0, 100, 1), E_FAIL);
  EXPECT_EQ(MakeCone("shield", 8), E_FAIL);
  EXPECT_EQ(good.Create(), E_FAIL);
  EXPECT_EQ(qorEffect_CreateUserHitEffect("hit", 0, 0.0f, 100, "smoke", 0, 100), E_FAIL);
  // Leaves the module running, as it was when the test began.
  ASSERT_EQ(qorEffect_Initialize(), S_OK);
}

}  // namespace
}  // namespace effecttest

namespace effecttest {
namespace {

// ---------------------------------------------------------------- textures

class UserTextures : public UserEffectTest {
 protected:
  // The stream is started on top of the 3D API, and TearDown stops them in the opposite order.
  void SetUp() override {
    UserEffectTest::SetUp();
    ASSERT_NE(device_.get(), nullptr);
    ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
    ASSERT_EQ(qor3DStream_Initialize(), S_OK);
    qortest::LookAtOrigin(5.0f);
    ASSERT_NO_FATAL_FAILURE(folder_.Create());
    folder_.Put("flare.bmp", qortest::Bmp24(qortest::Flat(8, 8, 0xFFFFFFFFu)));
  }
  void TearDown() override {
    EffectTest::TearDown();  // the effects release their textures first
    qor3DStream_Finalize();
    qor3DAPI_Finalize();
    folder_.Remove();
  }
  // Members outlive TearDown, so the device still exists while the stream and the API shut down.
  qortest::NullDevice device_;
  qortest::TextureFolder folder_;
};

// A texture that fails to load does not fail the creation; the pointer stays null and the effect
// is drawn without one. The case covers a flare and a textured particle system beside a flare
// whose file exists.
TEST_F(UserTextures, AMissingTextureLeavesTheEffectUntexturedButMade) {
  ASSERT_EQ(qorEffect_CreateFlareUserEffect("lit", "flare.bmp", 1, 0, 0xFFFFFFFFu, 0, 0, 0, 100, 1), S_OK);
  ASSERT_EQ(qorEffect_CreateFlareUserEffect("unlit", "missing.bmp", 1, 0, 0xFFFFFFFFu, 0, 0, 0, 100, 1), S_OK);
  PSArgs a;
  a.name = "sparks", a.particles = QOREFFECT_PS_PARTICLES_TEXTURED, a.particleData = "missing.bmp";
  ASSERT_EQ(a.Create(), S_OK);
  QorEffectTestUserEffect lit{}, unlit{};
  ASSERT_EQ(qorEffectUserTest_GetUserEffect("lit", &lit), S_OK);
  ASSERT_EQ(qorEffectUserTest_GetUserEffect("unlit", &unlit), S_OK);
  EXPECT_NE(lit.texture, nullptr);
  EXPECT_EQ(unlit.texture, nullptr);
  EXPECT_EQ(System("sparks").texture, nullptr);
  // The untextured ones still play and draw.
  ASSERT_EQ(MakeUserBlock("lamp", {"lit", "unlit", "sparks"}), S_OK);
  TestObject object;
  UBInstance* ub = Instance("lamp", &object, 1);
  // Resetting here leaves only the two frames below in the count, where the three effects must
  // make at least three draws.
  qorDevice_ResetCounters(g_pD3DDev);
  ASSERT_EQ(Frame(16), S_OK);
  ASSERT_EQ(Frame(16), S_OK);
  EXPECT_GE(qortest::FrameCounters().drawCalls, 3u);
  EXPECT_EQ(Particles("sparks").size(), 1u);
  EXPECT_EQ(qorEffect_FreeUBInstance(ub), S_OK);
}

}  // namespace
}  // namespace effecttest
