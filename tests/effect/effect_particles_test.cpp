// The particle system of the particle user effects: animation, fades, colour
// keys, frame cells, friction, deflection with bounce, rest and kill, and the
// pool that recycles its oldest particle.
#include <cmath>
#include <string>

#include "user_fixture.h"

namespace effecttest {
namespace {

// The tests work on one particle system known by the name smoke: a test fills a PSArgs, calls
// Create, then looks the system up by that name. Fade, colour and frame cell tests query a
// function directly for a given time or frame. Motion, bounce and pool tests spawn particles by
// hand, move the clock with Frame in milliseconds and read the particle state back. Create has to
// succeed before any of this. The expected numbers depend on how the time is cut into Frame calls,
// so merging or splitting those calls changes the results.
class ParticleSystem : public UserEffectTest {
 protected:
  // One particle started by hand at the origin.
  static void Start(const float* velocity, const float* acceleration = nullptr, uint32_t life = 10000) {
    // An ASSERT in a helper leaves only the helper, so after a failed spawn the test body still
    // runs on; Only then reports the wrong particle count.
    ASSERT_EQ(qorEffectUserTest_SpawnParticle("smoke", kOrigin, velocity, acceleration, life, 1.0f), S_OK);
  }
  // Falls back to a zeroed particle when the list is empty, so a lost particle shows up as failed
  // expectations instead of an out-of-range read.
  static QorEffectTestParticle Only() {
    auto p = Particles("smoke");
    EXPECT_EQ(p.size(), 1u);
    return p.empty() ? QorEffectTestParticle{} : p[0];
  }
};

// ---------------------------------------------------------------- animation

struct AnimationCase {
  // Used as the suffix of the generated test name, so it must be unique and hold only letters and
  // digits.
  const char* label;
  int rows, columns, rate, variance;
  int animated;
  // Rates are frames per second and periods are milliseconds, so the shortest period comes from
  // the highest rate.
  uint32_t minRate, maxRate, minPeriod, maxPeriod;
};

class ParticleAnimation : public ParticleSystem, public ::testing::WithParamInterface<AnimationCase> {};

TEST_P(ParticleAnimation, RatesAndPeriodsFollowFromTheSheet) {
  const AnimationCase& c = GetParam();
  PSArgs a;
  a.rows = c.rows, a.columns = c.columns, a.frameRate = c.rate, a.frameRateVariance = c.variance;
  ASSERT_EQ(a.Create(), S_OK);
  QorEffectTestParticleSystem s = System("smoke");
  EXPECT_EQ(s.animated, c.animated);
  EXPECT_EQ(s.frames, uint32_t(c.rows * c.columns));
  EXPECT_EQ(s.minFrameRate, c.minRate);
  EXPECT_EQ(s.maxFrameRate, c.maxRate);
  EXPECT_EQ(s.minFramePeriod, c.minPeriod);
  EXPECT_EQ(s.maxFramePeriod, c.maxPeriod);
}

// A variance of 150 is cut to 99, so rate 100 spans 1 to 199 and the periods span 1000 / 199 = 5
// to 1000 / 1 = 1000. For rate 1, 99 percent is 0 in integers, so both limits stay 1. Rate 0 has
// no period to divide out and gets the largest value instead. At 5000 the division would give 0,
// and the period is held at 1 ms.
INSTANTIATE_TEST_SUITE_P(
    Sheets, ParticleAnimation,
    ::testing::Values(AnimationCase{"TenPerSecond", 2, 2, 10, 0, 1, 10, 10, 100, 100},
                      AnimationCase{"VarianceAbove99IsCut", 2, 2, 100, 150, 1, 1, 199, 5, 1000},
                      AnimationCase{"IntegerVarianceOfRateOne", 2, 2, 1, 99, 1, 1, 1, 1000, 1000},
                      AnimationCase{"RateZeroIsStill", 4, 4, 0, 0, 0, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu},
                      AnimationCase{"OneFrameIsStill", 1, 1, 10, 0, 0, 10, 10, 100, 100},
                      AnimationCase{"RatesAbove1000ChangeEveryMs", 2, 2, 5000, 0, 1, 5000, 5000, 1, 1}),
    [](const ::testing::TestParamInfo<AnimationCase>& info) { return std::string(info.param.label); });

TEST_F(ParticleSystem, FramesAdvanceByWholePeriodsAndKeepTheRest) {
  PSArgs a;
  a.rows = 2, a.columns = 2, a.frameRate = 10;
  ASSERT_EQ(a.Create(), S_OK);
  const float still[3] = {0, 0, 0};
  Start(still);
  ASSERT_EQ(Frame(250), S_OK);
  QorEffectTestParticle p = Only();
  EXPECT_EQ(p.framePeriod, 100u);
  EXPECT_EQ(p.frame, 2u);
  // 250 ms hold two whole periods of 100; the remaining 50 must be carried over, or the next frame
  // would count only two periods instead of three.
  EXPECT_EQ(p.frameTimer, 50u);
  ASSERT_EQ(Frame(250), S_OK);  // 300 ms on the timer: three frames, wrapping past the fourth
  // 2 + 3 = 5, which wraps to 1 on a sheet of four frames.
  EXPECT_EQ(Only().frame, 1u);
  EXPECT_EQ(Only().frameTimer, 0u);
}

TEST_F(ParticleSystem, FrameCellsRunRowByRowOverTheWholeSheet) {
  PSArgs a;
  a.rows = 2, a.columns = 4, a.frameRate = 10;
  ASSERT_EQ(a.Create(), S_OK);
  for (uint32_t frame = 0; frame < 8; ++frame) {
    float r[4];
    // The sheet fills only the right half of the texture, u from 0.5 to 1, so a cell is 0.5 / 4 =
    // 0.125 wide and 0.5 high. Frame 5 is column 1 of row 1: u 0.625 to 0.75, v 0.5 to 1.
    ASSERT_EQ(qorEffectUserTest_FrameRect("smoke", frame, 0.5f, 0.0f, 1.0f, 1.0f, r), S_OK);
    EXPECT_FLOAT_EQ(r[0], 0.5f + 0.125f * float(frame % 4)) << frame;
    EXPECT_FLOAT_EQ(r[2], 0.5f + 0.125f * float(frame % 4 + 1)) << frame;
    EXPECT_FLOAT_EQ(r[1], 0.5f * float(frame / 4)) << frame;
    EXPECT_FLOAT_EQ(r[3], 0.5f * float(frame / 4 + 1)) << frame;
  }
}

// ---------------------------------------------------------------- fades and colours

TEST_F(ParticleSystem, SizeFadesInAndOutOverTheLife) {
  PSArgs a;
  // As shares of the life, the fade-in ends at 0.1 and the fade-out starts at 0.8. At 0.9 the
  // factor is half way from 1 down to 0.5, hence 0.75.
  a.life = 1000, a.fadeIn = 100, a.fadeOut = 200, a.startPercent = 0, a.endPercent = 50;
  ASSERT_EQ(a.Create(), S_OK);
  const struct {
    float t, factor;
  } cases[] = {{0.0f, 0.0f}, {0.05f, 0.5f}, {0.1f, 1.0f}, {0.5f, 1.0f}, {0.8f, 1.0f}, {0.9f, 0.75f}, {1.0f, 0.5f}};
  for (const auto& c : cases) EXPECT_NEAR(qorEffectUserTest_FadeFactor("smoke", c.t), c.factor, 1e-5f) << c.t;
}

TEST_F(ParticleSystem, WithoutFadeTimesTheFactorIsOne) {
  PSArgs a;
  // Both percentages are 0, so a factor that used them despite the missing fade times would make
  // the particle vanish.
  a.startPercent = 0, a.endPercent = 0;
  ASSERT_EQ(a.Create(), S_OK);
  for (float t : {0.0f, 0.5f, 0.999f}) EXPECT_FLOAT_EQ(qorEffectUserTest_FadeFactor("smoke", t), 1.0f) << t;
}

TEST_F(ParticleSystem, ColourKeysAreSortedByTimeAndBlended) {
  // Given out of order: the keys at 1, 0 and 0.5.
  const qorEffectColorKey keys[3] = {
      {1.0f, 0.0f, 0.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 0.0f, 1.0f}, {0.5f, 0.0f, 1.0f, 0.0f, 0.0f}};
  PSArgs a;
  a.keys = keys, a.keyCount = 3, a.colour = 0xFF123456u;
  ASSERT_EQ(a.Create(), S_OK);
  EXPECT_TRUE(System("smoke").hasKeys);
  EXPECT_EQ(qorEffectUserTest_Colour("smoke", 0.0f), 0xFFFF0000u);
  // Alpha is blended like the colour channels: half way between opaque red and fully transparent
  // green, it is 0x80 too.
  EXPECT_EQ(qorEffectUserTest_Colour("smoke", 0.25f), 0x80808000u);  // the mean of red and green
  EXPECT_EQ(qorEffectUserTest_Colour("smoke", 0.5f), 0x0000FF00u);
  EXPECT_EQ(qorEffectUserTest_Colour("smoke", 1.0f), 0xFF0000FFu);
  // Times past the last key hold that key's colour.
  EXPECT_EQ(qorEffectUserTest_Colour("smoke", 1.5f), 0xFF0000FFu);
}

TEST_F(ParticleSystem, FewerThanTwoKeysLeaveTheDefaultColour) {
  const qorEffectColorKey key = {0.0f, 1.0f, 0.0f, 0.0f, 1.0f};
  PSArgs a;
  a.keys = &key, a.keyCount = 1, a.colour = 0xFF123456u;
  ASSERT_EQ(a.Create(), S_OK);
  EXPECT_FALSE(System("smoke").hasKeys);
  EXPECT_EQ(qorEffectUserTest_Colour("smoke", 0.3f), 0xFF123456u);
}

// ---------------------------------------------------------------- motion

TEST_F(ParticleSystem, GravityAndFrictionMoveAParticle) {
  PSArgs a;
  // A value of 100 takes a tenth of the horizontal speed.
  a.frictionH = 100, a.frictionV = 0;
  ASSERT_EQ(a.Create(), S_OK);
  const float velocity[3] = {10, 0, 0}, gravity[3] = {0, -10, 0};
  Start(velocity, gravity);
  ASSERT_EQ(Frame(100), S_OK);
  QorEffectTestParticle p = Only();
  EXPECT_NEAR(p.position[0], 1.0f, 1e-5f);  // moved with the velocity it had
  // Gravity is added to the velocity only after the move, so the first frame leaves the height
  // unchanged.
  EXPECT_NEAR(p.position[1], 0.0f, 1e-5f);
  EXPECT_NEAR(p.velocity[0], 9.0f, 1e-4f);  // a tenth taken, once per frame
  EXPECT_NEAR(p.velocity[1], -1.0f, 1e-5f);
  ASSERT_EQ(Frame(10), S_OK);  // friction does not scale with the frame time
  EXPECT_NEAR(Only().velocity[0], 8.1f, 1e-4f);
}

// A floor at y = 0 that bounces (answer 1) or kills (answer 2).
int FloorAnswer = QOREFFECT_DEFLRES_BOUNCE;
// Returns KEEP with the end point untouched while it is on or above the floor. Otherwise it moves
// the end point back to the crossing and fills in the normal before giving the chosen answer.
int Floor(void* from, void* to, void* normal, void*) {
  float* a = static_cast<float*>(from);
  float* b = static_cast<float*>(to);
  if (b[1] >= 0.0f) return QOREFFECT_DEFLRES_KEEP;
  // Share of the path travelled before the crossing: from 0.5 to -0.5 it is 0.5. It is taken
  // before the loop overwrites b, and it relies on a start that is not below the floor.
  float s = a[1] / (a[1] - b[1]);
  for (int i = 0; i < 3; ++i) b[i] = a[i] + (b[i] - a[i]) * s;
  float* n = static_cast<float*>(normal);
  n[0] = 0, n[1] = 1, n[2] = 0;
  return FloorAnswer;
}

class ParticleFloor : public ParticleSystem {
 protected:
  void SetUp() override {
    ParticleSystem::SetUp();
    // The answer is a global that outlives a test, so the killing test would otherwise leak its
    // choice into later ones.
    FloorAnswer = QOREFFECT_DEFLRES_BOUNCE;
    PSArgs a;
    a.deflector = Floor, a.bouncePercent = 50;
    ASSERT_EQ(a.Create(), S_OK);
  }
  static void StartAbove(float height, const float* velocity) {
    const float at[3] = {0, height, 0}, gravity[3] = {0, -9.8f, 0};
    ASSERT_EQ(qorEffectUserTest_SpawnParticle("smoke", at, velocity, gravity, 10000, 1.0f), S_OK);
  }
};

TEST_F(ParticleFloor, AFastParticleBouncesUpWithTheBounceFactor) {
  const float down[3] = {2, -10, 0};
  StartAbove(0.5f, down);
  ASSERT_EQ(Frame(100), S_OK);  // reaches y = -0.5: the floor is crossed
  QorEffectTestParticle p = Only();
  EXPECT_FALSE(p.resting);
  float speed = std::sqrt(4.0f + 100.0f) * 0.5f;
  // The incoming direction with its vertical part flipped, at unit length.
  float d[3] = {2 / std::sqrt(104.0f), 10 / std::sqrt(104.0f), 0};
  EXPECT_NEAR(p.velocity[0], d[0] * speed, 1e-3f);
  EXPECT_NEAR(p.velocity[1], d[1] * speed - 0.98f, 1e-3f);  // then gravity for the frame
  EXPECT_GT(p.position[1], 0.0f);                            // mirrored above the floor
  // The end point -0.5 mirrors to 0.5, and a tenth of the outgoing direction's vertical part comes
  // on top, about 0.598 in all.
  EXPECT_NEAR(p.position[1], 0.5f + 0.1f * d[1], 1e-3f);
}

TEST_F(ParticleFloor, ASlowParticleComesToRestAndStaysThere) {
  const float down[3] = {0, -0.1f, 0};
  // Falls 0.1 * 0.1 = 0.01 in the frame, from 0.005 to -0.005, so even this slow particle crosses
  // the floor.
  StartAbove(0.005f, down);
  ASSERT_EQ(Frame(100), S_OK);
  QorEffectTestParticle p = Only();
  ASSERT_TRUE(p.resting);
  EXPECT_EQ(p.velocity[1], 0.0f);
  EXPECT_EQ(p.acceleration[1], 0.0f);
  // The same period a still sheet has, so a resting particle no longer changes its picture.
  EXPECT_EQ(p.framePeriod, 0xFFFFFFFFu);
  const float y = p.position[1];
  ASSERT_EQ(Frame(100), S_OK);
  EXPECT_EQ(Only().position[1], y);
  EXPECT_EQ(Only().age, 200u);  // it still ages and will expire
}

TEST_F(ParticleFloor, AKillingSurfaceEndsTheParticleInTheSameFrame) {
  FloorAnswer = QOREFFECT_DEFLRES_KILL;
  const float down[3] = {0, -10, 0};
  StartAbove(0.5f, down);
  // Falls 0.2 to y = 0.3; the next 100 ms carry it through the floor.
  ASSERT_EQ(Frame(20), S_OK);  // not there yet
  EXPECT_EQ(Particles("smoke").size(), 1u);
  ASSERT_EQ(Frame(100), S_OK);
  EXPECT_EQ(Particles("smoke").size(), 0u);
}

// ---------------------------------------------------------------- the pool

TEST_F(ParticleSystem, PoolIsClampedAndRecyclesItsOldestParticle) {
  PSArgs a;
  a.pool = 20;
  ASSERT_EQ(a.Create(), S_OK);
  EXPECT_EQ(System("smoke").capacity, 100u);
  for (int i = 0; i < 150; ++i) {
    // The x velocity carries the spawn number, which shows below which particles survived.
    const float v[3] = {float(i), 0, 0};
    ASSERT_EQ(qorEffectUserTest_SpawnParticle("smoke", kOrigin, v, nullptr, 10000, 1.0f), S_OK);
  }
  auto p = Particles("smoke");
  ASSERT_EQ(p.size(), 100u);
  EXPECT_EQ(p.front().velocity[0], 149.0f);  // newest first
  EXPECT_EQ(p.back().velocity[0], 50.0f);    // the first fifty were recycled
}

TEST_F(ParticleSystem, ExpiredParticlesLeaveThePool) {
  PSArgs a;
  ASSERT_EQ(a.Create(), S_OK);
  const float v[3] = {0, 1, 0};
  ASSERT_EQ(qorEffectUserTest_SpawnParticle("smoke", kOrigin, v, nullptr, 100, 1.0f), S_OK);
  ASSERT_EQ(qorEffectUserTest_SpawnParticle("smoke", kOrigin, v, nullptr, 300, 1.0f), S_OK);
  // An age equal to the life already counts as expired, so the 100 ms particle goes in this very
  // frame.
  ASSERT_EQ(Frame(100), S_OK);
  EXPECT_EQ(Particles("smoke").size(), 1u);
  EXPECT_EQ(System("smoke").live, 1u);
  ASSERT_EQ(Frame(200), S_OK);
  EXPECT_EQ(Particles("smoke").size(), 0u);
}

}  // namespace
}  // namespace effecttest
