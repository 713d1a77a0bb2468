// Particle simulation: capacity and timing, the ring pool, a seeded trajectory
// recomputed from the step rules, warps, emitters, size, colour and spin.
#include <cmath>
#include <deque>

#include "support/case_name.h"
#include "model/particle/particle_test_util.h"

using namespace particletest;

namespace {

// Used to build the axis angles of the spray test and the full turns, 2 × pi, of the spin tests.
constexpr double kPi = 3.14159265358979323846;

// ---- capacity and timing ----------------------------------------------------------------

struct CapacityCase {
  // Added to the failure messages and, through NameFromWhat, the source of the test's name, so
  // each row needs its own text.
  const char* what;
  // The inputs of one row. For type, 1 selects a rate per frame; the rows with 2 and 7 both behave
  // as a total, so a number other than 1 need not be a known type to be accepted.
  int type, quantity, life, lifeVariation, animStart, animEnd, emitStart, emitStop;
  float fps;
  // The expected results. With a rate, capacity is births × (life + variation + 1), the life being
  // the effective one: 10 × (30 + 5 + 1) = 360. With a total it is twice the quantity: 2 × 100 =
  // 200.
  int capacity, births, threshold, effectiveLife;
  // Whole milliseconds, with the fraction cut off: 1000 / 60 gives 16 and 1000 / 7 gives 142.
  uint32_t msPerFrame;
};

class ParticleCapacity : public ParticleTest, public ::testing::WithParamInterface<CapacityCase> {};

TEST_P(ParticleCapacity, FollowsTheRateAndTotalRules) {
  const CapacityCase& c = GetParam();
  void* s = Define([&] {
    // The settings have to follow the processor: without one they are refused, and creating
    // another puts the defaults back.
    qorParticle_CreateBlizzardEmitter(1, 1);
    qorParticle_CreatePointProcessor();
    qorParticle_InitAnimation(c.animStart, c.animEnd, c.fps);
    // The cast lets a row pass a number outside the named types, such as 7.
    qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITYTYPE(c.type), c.quantity);
    qorParticle_InitParticleTiming(c.emitStart, c.emitStop, 100, c.life, c.lifeVariation, 0);
  });
  ASSERT_NE(s, nullptr) << c.what;
  QorParticleTestState st = StateOf(s);
  // Before the first step the whole pool is free, so capacity, slot count and free count must
  // agree.
  EXPECT_EQ(st.capacity, c.capacity) << c.what;
  EXPECT_EQ(st.slotCount, uint32_t(c.capacity)) << c.what;
  EXPECT_EQ(st.freeCount, c.capacity) << c.what;
  EXPECT_EQ(st.birthsPerFrame, c.births) << c.what;
  // The threshold carries the fraction of a birth lost in the whole division. 100 over 30 frames
  // is 3.33 a frame: 3 sure births, and int(32767 × 0.3333) = 10922 for the chance of a fourth. 90
  // over 30 divides evenly, so its threshold is 0.
  EXPECT_EQ(st.extraBirthThreshold, c.threshold) << c.what;
  // The life is cut to the length of the animation: 50 asked for with frames 0 to 40 becomes 40,
  // and the capacity follows the shorter life, 10 × 41 = 410.
  EXPECT_EQ(st.life, c.effectiveLife) << c.what;
  EXPECT_EQ(st.msPerFrame, c.msPerFrame) << c.what;
  EXPECT_FLOAT_EQ(st.secondsPerFrame, 1.0f / c.fps) << c.what;
  EXPECT_EQ(st.frameCounter, c.animStart) << c.what;
  EXPECT_FLOAT_EQ(st.emitterSpeedScale, 1.0f / c.fps) << c.what;
}

// The columns follow the field order of the struct: type, quantity, life, variation, animation
// start and end, emission start and stop, rate of frames, and then the five expected values.
INSTANTIATE_TEST_SUITE_P(
    Table, ParticleCapacity,
    ::testing::Values(
        CapacityCase{"rate 10, life 30", 1, 10, 30, 0, 0, 100, 0, 100, 30, 310, 10, 0, 30, 33},
        CapacityCase{"rate 10, life 30 + 5", 1, 10, 30, 5, 0, 100, 0, 100, 30, 360, 10, 0, 30, 33},
        CapacityCase{"total 100 over 30 frames", 2, 100, 30, 0, 0, 100, 0, 30, 30, 200, 3, 10922, 30, 33},
        CapacityCase{"total 90 over 30 frames", 7, 90, 30, 0, 0, 100, 0, 30, 30, 180, 3, 0, 30, 33},
        CapacityCase{"life cut to the animation", 1, 10, 50, 0, 0, 40, 0, 100, 30, 410, 10, 0, 40, 33},
        CapacityCase{"60 frames per second", 1, 1, 30, 0, 0, 100, 0, 100, 60, 31, 1, 0, 30, 16},
        CapacityCase{"7 frames per second", 1, 2, 3, 0, 0, 100, 0, 100, 7, 8, 2, 0, 3, 142}),
    qortest::NameFromWhat());

// The variation widens the pool but leaves the age of death alone. The default rate of 10 a frame
// applies here because no quantity is set.
TEST_F(ParticleTest, EveryParticleDiesAtItsLifeWhateverTheVariation) {
  void* s = Define([] {
    qorParticle_CreateBlizzardEmitter(1, 1);
    qorParticle_CreatePointProcessor();
    qorParticle_InitParticleTiming(0, 1000, 100, 30, 5, 0);
    qorParticle_InitAnimation(0, 1000, 30);
  });
  ASSERT_NE(s, nullptr);
  // After step 30 the ages run from 0 to 29 and 300 particles live. At step 31 the oldest reach 30
  // and die as ten more are born, so both figures stay level. The animation of 1000 frames keeps
  // the 80 steps clear of a loop.
  for (int step = 1; step <= 80; ++step) {
    Step(s);
    // Starts below any real age, so a step that left no live particles would fail the comparison
    // instead of passing for age 0.
    int maxAge = -1;
    for (const Particle& p : LiveParticles(s)) maxAge = std::max(maxAge, p.age);
    ASSERT_EQ(maxAge, std::min(step - 1, 29)) << "step " << step;
    ASSERT_EQ(StateOf(s).liveCount, 10 * std::min(step, 30)) << "step " << step;
  }
}

TEST_F(ParticleTest, NoStepBetweenTwoRendersCloserThanAFrame) {
  void* s = Define([] {
    qorParticle_CreateBlizzardEmitter(0, 0);
    qorParticle_CreateFacingProcessor();
    // At the default 30 frames per second, 30 units a second is one unit a frame downwards, which
    // makes the distances below easy to check.
    qorParticle_InitParticleMotion(30, 0, 0);
  });
  ASSERT_NE(s, nullptr);
  // The first render after the definition steps at once.
  ASSERT_EQ(qorParticle_RenderParticle(s), S_OK);
  // The counter starts at 0 and moves before the births, so the first step is frame 1.
  EXPECT_EQ(StateOf(s).frameCounter, 1);
  // 34 ms is past the 33 ms frame, so this is a second full step: two batches of ten are alive and
  // the counter stands at 2.
  Step(s, 1, 34);
  std::vector<Particle> before = LiveParticles(s);
  ASSERT_EQ(before.size(), 20u);

  struct Gap {
    DWORD ms;
    bool steps;
  };
  for (Gap g : {Gap{10, false}, Gap{22, false}, Gap{1, true}}) {  // 10, 32 and 33 ms after the last step
    // The clock is moved by hand and the render is called directly, so that the gaps between
    // renders can be shorter than a frame. The gaps add up, because a render that does not step
    // leaves the time of the last step as it was.
    g_tick += g.ms;
    ASSERT_EQ(qorParticle_RenderParticle(s), S_OK);
    std::vector<Particle> now = LiveParticles(s);
    EXPECT_EQ(StateOf(s).frameCounter, g.steps ? 3 : 2) << g.ms;
    // A render that comes too early must still succeed, but may not age, move, add or remove a
    // particle.
    if (!g.steps) {
      ASSERT_EQ(now.size(), before.size());
      for (size_t i = 0; i < now.size(); ++i) {
        EXPECT_EQ(now[i].age, before[i].age);
        EXPECT_EQ(now[i].position.y, before[i].position.y);
      }
    } else {
      EXPECT_EQ(now.size(), 30u);
      // The list runs from oldest to newest, so the first entry is from the first batch: age 0 at
      // birth, then one more in each of the two later steps.
      EXPECT_EQ(now[0].age, 2);
      EXPECT_NEAR(now[0].position.y, -2.0, 1e-5);  // two frames at one unit per frame
    }
  }
}

TEST_F(ParticleTest, FrameCounterLoopsAndTheEmissionWindowRecurs) {
  void* s = Define([] {
    qorParticle_CreateBlizzardEmitter(0, 0);
    qorParticle_CreatePointProcessor();
    // Frames 0 to 3 make a loop of four, shorter than the six steps run, so the counter passes
    // through 0.
    qorParticle_InitAnimation(0, 3, 30);
    qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_RATE, 1);
    // The start of the window is included and the stop is not: with 1 and 3, births happen at
    // frames 1 and 2, and none at 3 or 0.
    qorParticle_InitParticleTiming(1, 3, 100, 3, 10, 0);
  });
  ASSERT_NE(s, nullptr);
  const int frames[] = {1, 2, 3, 0, 1, 2};
  // Traced: births at steps 1 and 2, none at step 3. At step 4 the first dies, at step 5 the
  // second dies while a new one is born, and step 6 adds another.
  const int live[] = {1, 2, 2, 1, 1, 2};  // life 3: each dies three steps after its birth
  for (int i = 0; i < 6; ++i) {
    Step(s);
    EXPECT_EQ(StateOf(s).frameCounter, frames[i]) << i;
    EXPECT_EQ(StateOf(s).liveCount, live[i]) << i;
  }
  std::vector<Particle> ps = LiveParticles(s);
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(ps[0].age, 1);  // born at frame 1 of the second loop
  EXPECT_EQ(ps[1].age, 0);
}

// ---- the ring pool ------------------------------------------------------------------------

TEST_F(ParticleTest, RingPoolWrapsKeepingBirthOrder) {
  void* s = Define([] {
    qorParticle_CreateBlizzardEmitter(0, 0);
    qorParticle_CreatePointProcessor();
    qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_RATE, 2);
    // Capacity is 2 × (2 + 0 + 1) = 6. Four particles live at a time, so one frame's worth of
    // slots stays spare and the head moves ahead of the tail round the ring.
    qorParticle_InitParticleTiming(0, 100, 100, 2, 0, 0);
  });
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(StateOf(s).capacity, 6);
  struct Expect {
    // Two half-open ranges, begin and end: the first holds the older particles, the second the
    // part that has wrapped to the front of the pool, and is 0, 0 when nothing has.
    uint32_t ranges[4];
    // Falls to 0 as soon as the head has wrapped, even at step 3 where the second range is still
    // empty, and returns to 1 once the tail has wrapped as well.
    int contiguous;
    std::vector<int> ages;
  };
  // Deaths free their slots before the births of the same step. At step 3 the pair in [0, 2)
  // reaches age 2 and goes, which moves the tail to 2, and the new pair then takes [4, 6).
  const Expect steps[] = {
      {{0, 2, 0, 0}, 1, {0, 0}},
      {{0, 4, 0, 0}, 1, {1, 1, 0, 0}},
      {{2, 6, 0, 0}, 0, {1, 1, 0, 0}},        // births fill [4, 6); head wraps to 0
      {{4, 6, 0, 2}, 0, {1, 1, 0, 0}},        // oldest in [4, 6), newest in [0, 2)
      {{0, 4, 0, 0}, 1, {1, 1, 0, 0}},        // tail wrapped too
  };
  for (int i = 0; i < 5; ++i) {
    Step(s);
    uint32_t r[4];
    ASSERT_EQ(qorParticleTest_GetLiveRanges(s, r), S_OK);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r[k], steps[i].ranges[k]) << "step " << i + 1 << " value " << k;
    EXPECT_EQ(StateOf(s).contiguous, steps[i].contiguous) << "step " << i + 1;
    std::vector<int> ages;
    // The read follows the ranges in order, so the ages must fall from oldest to newest across the
    // wrap too.
    for (const Particle& p : LiveParticles(s)) ages.push_back(p.age);
    EXPECT_EQ(ages, steps[i].ages) << "step " << i + 1;
  }
}

TEST_F(ParticleTest, FullPoolDropsBirthsAndStillAgesOut) {
  // Three births a frame living four frames need twelve slots; the pool has nine.
  void* s = Define([] {
    qorParticle_CreateBlizzardEmitter(0, 0);
    qorParticle_CreatePointProcessor();
    qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_RATE, 3);
    // The negative variation is what makes the pool too small: 3 × (4 - 2 + 1) = 9 slots, while
    // the life stays 4.
    qorParticle_InitParticleTiming(0, 100, 100, 4, -2, 0);
  });
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(StateOf(s).capacity, 9);
  // A dropped batch is not made up later. The missing births of step 4 leave a gap in the ages,
  // seen as 2 followed by 0 at step 5 and 3 followed by 1 at step 6.
  const std::vector<int> expected[] = {
      {0, 0, 0},
      {1, 1, 1, 0, 0, 0},
      {2, 2, 2, 1, 1, 1, 0, 0, 0},
      {3, 3, 3, 2, 2, 2, 1, 1, 1},  // full: this frame's births are dropped
      {3, 3, 3, 2, 2, 2, 0, 0, 0},  // the oldest died at age 4, three born
      {3, 3, 3, 1, 1, 1, 0, 0, 0},
  };
  for (int i = 0; i < 6; ++i) {
    Step(s);
    std::vector<int> ages;
    for (const Particle& p : LiveParticles(s)) ages.push_back(p.age);
    EXPECT_EQ(ages, expected[i]) << "step " << i + 1;
    QorParticleTestState st = StateOf(s);
    EXPECT_LE(st.liveCount, 9);
    // Each slot is either live or free, also in the step that drops its births.
    EXPECT_EQ(st.liveCount + st.freeCount, 9);
  }
}

// ---- a seeded system recomputed from the rules ---------------------------------------------

TEST_F(ParticleTest, SeededSprayFollowsTheRecomputedTrajectory) {
  const uint32_t seed = 777;
  const float polar = 0.3f, polarSpread = 0.2f, azimuth = 0.5f, azimuthSpread = 0.4f;
  const float speed = 30.0f, speedVariation = 0.25f, gravity = -9.0f;
  // 15 births over 6 frames is 2.5 a frame, so the run uses the random extra birth. The animation
  // has ten frames, 0 to 9, and emits during six of them.
  const int quantity = 15, emitStop = 6, life = 5, animEnd = 9;
  // Uniform scale 2 with the origin at (1, 2, 3). The scale reaches the birth velocity, while the
  // gravity below is not scaled by it.
  const D3DMATRIX frame = Matrix(2, 1, 2, 3);
  void* warp = qorParticle_CreateGravityWarp(gravity, 0, QORPARTICLE_GRAVITY_PLANAR, 0, 0);
  ASSERT_NE(warp, nullptr);
  void* s = Define([&] {
    qorParticle_CreateSuperSprayEmitter(polar, polarSpread, azimuth, azimuthSpread);
    qorParticle_CreateFacingProcessor();
    qorParticle_InitAnimation(0, animEnd, 30);
    qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_TOTAL, quantity);
    qorParticle_InitParticleMotion(speed, speedVariation, 0);
    qorParticle_InitParticleTiming(0, emitStop, 100, life, 0, 0);
    qorParticle_BindToSpaceWarp(warp);
  });
  ASSERT_NE(s, nullptr);
  device_.SetWorld(frame);
  // Seeded after the definition and just before the first step, so that both generators begin
  // level at the first birth.
  qorParticleTest_SeedRandom(seed);

  // The same system, step by step, in doubles.
  Lcg rng(seed);
  const double spf = 1.0 / 30.0;
  // Units per second squared become units per frame squared: -9 / 900 = -0.01 added to the y
  // velocity in each frame.
  const V3 accel{0, gravity * spf * spf, 0};
  const int births = quantity / emitStop;
  // The fraction 0.5 gives int(32767 × 0.5) = 16383, and a draw below it adds a third birth to the
  // two sure ones.
  const int threshold = int(32767.0 * (double(quantity) / emitStop - births));
  struct P {
    V3 p, v;
    int age;
  };
  std::deque<P> live;
  int counter = 0, splitSeen = 0;
  for (int step = 1; step <= 40; ++step) {
    // The counter passes animEnd before it returns to 0, so a loop lasts animEnd + 1 steps.
    counter = counter >= animEnd ? 0 : counter + 1;
    // Ageing and deaths come first, then motion, then births. A newborn therefore shows age 0 at
    // its birth place, and first moves in the next step.
    for (P& p : live) ++p.age;
    while (!live.empty() && live.front().age >= life) live.pop_front();
    // The velocity changes before the position, so a step already moves by the new velocity. The
    // other way round, each position would lag by one acceleration per frame.
    for (P& p : live) p.v = Add(p.v, accel), p.p = Add(p.p, p.v);
    // Only the stop is tested, since the emission starts at 0 and the counter does not go below
    // it.
    if (counter < emitStop) {
      // The draw for the extra birth is made in each emitting frame and precedes the draws of the
      // particles themselves.
      int n = births + (rng.Next() < threshold ? 1 : 0);
      // The emitter draws directions for the whole batch before the first speed is drawn. Two
      // passes over a separate list keep that order; one loop doing both would mix up the sequence
      // as soon as two particles are born together.
      std::vector<P> born;
      for (int i = 0; i < n; ++i) {
        // Azimuth is drawn before polar. Separate statements fix the order, which the arguments of
        // a single call would leave open.
        double a = rng.UpTo(2 * azimuthSpread) + azimuth - azimuthSpread;
        double b = rng.UpTo(2 * polarSpread) + polar - polarSpread;
        V3 d = Unit({std::sin(a) * std::sin(b), std::cos(b), std::cos(a) * std::sin(b)});
        // Through the frame's 3 × 3 (uniform scale 2), speed scale 1/30.
        born.push_back({{1, 2, 3}, Scale(d, 2 * spf), 0});
      }
      for (P& p : born) {
        // The factor lies between 0.75 and 1.25. With speed 30 and the frame's scale of 2, a
        // particle moves between 1.5 and 2.5 units a frame.
        p.v = Scale(p.v, speed * (1.0 + rng.UpTo(2 * speedVariation) - speedVariation));
        // The values are thrown away but the draws have to be made, or the next particle would
        // read the wrong part of the sequence. They are made even though no spin was asked for.
        for (int k = 0; k < 5; ++k) rng.Next();  // spin axis, spin time and phase of the particle
        live.push_back(p);
      }
    }
    Step(s);

    std::vector<Particle> got = LiveParticles(s);
    // Fatal, because the loop below indexes both lists by the same number.
    ASSERT_EQ(got.size(), live.size()) << "step " << step;
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i].age, live[i].age) << "step " << step << " particle " << i;
      ASSERT_NEAR(got[i].position.x, live[i].p.x, 1e-4) << "step " << step << " particle " << i;
      ASSERT_NEAR(got[i].position.y, live[i].p.y, 1e-4) << "step " << step << " particle " << i;
      ASSERT_NEAR(got[i].position.z, live[i].p.z, 1e-4) << "step " << step << " particle " << i;
      ASSERT_NEAR(got[i].velocity.y, live[i].v.y, 1e-5) << "step " << step << " particle " << i;
    }
    uint32_t r[4];
    qorParticleTest_GetLiveRanges(s, r);
    // A second range that is not empty means the live particles lie on both sides of the pool's
    // end.
    if (r[3] > r[2]) ++splitSeen;
  }
  // Guards the test itself. The 40 steps hold 24 emitting frames with at least two births each, so
  // 48 or more, against a pool of 2 × 15 = 30 slots.
  EXPECT_GT(splitSeen, 0) << "the run never wrapped the pool";
}

// ---- warps ------------------------------------------------------------------------------------

struct BounceCase {
  const char* what;
  // When false the warp is still created but not bound, which gives the plain fall to compare
  // with.
  bool deflector;
  float bounce;
  double y[4];  // after steps 1 to 4
};

class ParticleBounce : public ParticleTest, public ::testing::WithParamInterface<BounceCase> {};

TEST_P(ParticleBounce, DeflectorReflectsAndScalesTheVelocity) {
  const BounceCase& c = GetParam();
  void* warp = qorParticle_CreateDeflectorWarp(c.bounce, 0, 0);
  ASSERT_NE(warp, nullptr);
  void* s = Define([&] {
    qorParticle_CreateBlizzardEmitter(0, 0);
    qorParticle_CreatePointProcessor();
    qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_RATE, 1);
    qorParticle_InitParticleMotion(15, 0, 0);  // half a unit per frame
    // The window 1 to 2 holds one frame, so a rate of 1 gives a single particle that outlives the
    // test.
    qorParticle_InitParticleTiming(1, 2, 100, 100, 0, 0);
    if (c.deflector) qorParticle_BindToSpaceWarp(warp);
  });
  ASSERT_NE(s, nullptr);
  // The particle is born at y = 1, above the deflector, which keeps its default place at the
  // origin.
  device_.SetWorld(Matrix(1, 0, 1, 0));
  for (int i = 0; i < 4; ++i) {
    Step(s);
    std::vector<Particle> ps = LiveParticles(s);
    ASSERT_EQ(ps.size(), 1u);
    // The third step would carry the particle from 0.5 to 0. The deflector turns the velocity
    // before the move, so the particle leaves from 0.5 and not from the plane: with bounce 0.5 the
    // velocity becomes +0.25 and y goes to 0.75, then 1.0. With bounce 0 it stays at 0.5.
    EXPECT_NEAR(ps[0].position.y, c.y[i], 1e-5) << c.what << " step " << i + 1;
  }
  if (c.deflector) {
    std::vector<Particle> ps = LiveParticles(s);
    // Upwards now, and scaled once: the fourth step moves away from the plane and must not reflect
    // again.
    EXPECT_NEAR(ps[0].velocity.y, 0.5 * c.bounce, 1e-6) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParticleBounce,
                         ::testing::Values(BounceCase{"no deflector", false, 0.5f, {1, 0.5, 0, -0.5}},
                                           BounceCase{"bounce 0.5", true, 0.5f, {1, 0.5, 0.75, 1.0}},
                                           BounceCase{"bounce 1", true, 1.0f, {1, 0.5, 1.0, 1.5}},
                                           BounceCase{"bounce 0", true, 0.0f, {1, 0.5, 0.5, 0.5}}),
                         qortest::NameFromWhat());

// A spray bound to gravity runs twenty frames; the particle module stops (its
// warps go) and starts again in the same process, the random generator seeded
// as before: the same definition makes the same particles at the same places.
TEST_F(ParticleTest, AfterARestartTheSameSystemMakesTheSameParticles) {
  // The lambda returns nothing and hands its result out through a pointer, because the ASSERT
  // macros can only be used in a function returning void.
  auto run = [&](std::vector<double>* out) {
    ASSERT_EQ(qorParticle_Initialize(), S_OK);
    qorParticleTest_SeedRandom(1);
    void* gravity = qorParticle_CreateGravityWarp(9.81f, 0, QORPARTICLE_GRAVITY_PLANAR, 0, 0);
    void* s = Define([&] {
      // A rectangle with area makes the birth places depend on the random draws, so that the seed
      // matters to the result.
      qorParticle_CreateBlizzardEmitter(2, 2);
      qorParticle_CreatePointProcessor();
      qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_RATE, 5);
      qorParticle_InitParticleTiming(1, 2, 1000, 1000, 0, 0);
      EXPECT_EQ(qorParticle_BindToSpaceWarp(gravity), S_OK);
    });
    ASSERT_NE(s, nullptr);
    Step(s, 20);
    for (const Particle& p : LiveParticles(s)) out->insert(out->end(), {p.position.x, p.position.y, p.position.z});
    // The system is closed inside the run, before the module is finalized.
    Close(s);
  };
  std::vector<double> first, second;
  // A fatal failure inside the lambda ends only the lambda; this wrapper stops the test as well.
  ASSERT_NO_FATAL_FAILURE(run(&first));
  ASSERT_EQ(qorParticle_Finalize(), S_OK);
  ASSERT_NO_FATAL_FAILURE(run(&second));
  // Two empty runs would be equal too, so a minimum is asked for: five particles with three
  // coordinates each.
  EXPECT_GE(first.size(), 3u * 5u);  // five live particles
  // Compared exactly and without a tolerance: the same steps from the same seed must repeat to the
  // last bit.
  EXPECT_EQ(first, second);
}

TEST_F(ParticleTest, GravityAndWindAddTheirAccelerations) {
  void* gravity = qorParticle_CreateGravityWarp(9.81f, 0, QORPARTICLE_GRAVITY_PLANAR, 0, 0);
  void* wind = qorParticle_CreateWindWarp(3.0f, 0, QORPARTICLE_WIND_PLANAR, 0, 0, 0, 0, 0);
  // The second row is the axis a planar warp acts along. Its length of 2 and the position (5, 5,
  // 5) must not affect the result.
  ASSERT_EQ(qorParticle_SetWarpMatrix(wind, 0, 1, 0, 2, 0, 0, 0, 0, 1, 5, 5, 5), S_OK);  // y axis along +x
  void* s = Define([&] {
    qorParticle_CreateBlizzardEmitter(0, 0);
    qorParticle_CreatePointProcessor();
    qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_RATE, 1);
    qorParticle_InitParticleTiming(1, 2, 100, 100, 0, 0);
    EXPECT_EQ(qorParticle_BindToSpaceWarp(gravity), S_OK);
    EXPECT_EQ(qorParticle_BindToSpaceWarp(wind), S_OK);
  });
  ASSERT_NE(s, nullptr);
  // A rate per second squared is divided by 30 × 30 to give the change of velocity per frame: 3 /
  // 900 = 0.00333.
  const double ax = 3.0 / 900, ay = 9.81 / 900;
  QorParticleTestState st = StateOf(s);
  EXPECT_NEAR(st.acceleration[0], ax, 1e-7);
  EXPECT_NEAR(st.acceleration[1], ay, 1e-7);
  EXPECT_NEAR(st.acceleration[2], 0.0, 1e-9);
  EXPECT_EQ(st.boundWarpCount, 2);
  // Changing or destroying the warps now changes nothing in the built system.
  ASSERT_EQ(qorParticle_SetWarpMatrix(gravity, 1, 0, 0, 0, -1, 0, 0, 0, 1, 0, 0, 0), S_OK);
  ASSERT_EQ(qorParticle_DestroySpaceWarp(wind), S_OK);
  // With no motion set the speed is zero, so whatever movement follows comes from the warps alone.
  Step(s);  // born at rest at the origin
  for (int k = 1; k <= 6; ++k) {
    Step(s);
    std::vector<Particle> ps = LiveParticles(s);
    ASSERT_EQ(ps.size(), 1u);
    // The velocity grows before each move, so the distance is a × (1 + 2 + ... + k): after three
    // frames 6 × a, not the 4.5 × a of the continuous formula.
    const double moved = k * (k + 1) / 2.0;  // velocity k × a after k frames
    EXPECT_NEAR(ps[0].position.x, ax * moved, 1e-6) << k;
    EXPECT_NEAR(ps[0].position.y, ay * moved, 1e-6) << k;
  }
}

TEST_F(ParticleTest, GravityPullsAlongItsOwnYAxis) {
  void* down = qorParticle_CreateGravityWarp(9.81f, 0, QORPARTICLE_GRAVITY_PLANAR, 0, 0);
  // Three axis rows and a position. The second row points down with length 2, which tests
  // direction and length together.
  float r1[3] = {1, 0, 0}, r2[3] = {0, -2, 0}, r3[3] = {0, 0, 1}, r4[3] = {0, 0, 0};
  ASSERT_EQ(qorParticle_SetWarpMatrix(down, r1, r2, r3, r4), S_OK);
  void* s = Define([&] {
    qorParticle_CreateBlizzardEmitter(0, 0);
    qorParticle_CreatePointProcessor();
    // At 60 frames per second the divisor is 3600, so the scaling has to follow the animation's
    // own rate and not the default 30.
    qorParticle_InitAnimation(0, 100, 60);
    qorParticle_BindToSpaceWarp(down);
  });
  ASSERT_NE(s, nullptr);
  EXPECT_NEAR(StateOf(s).acceleration[1], -9.81 / 3600, 1e-7);  // row 2 is normalised
}

TEST_F(ParticleTest, WarpRegistryHoldsThirtyTwoInOrder) {
  void* a = qorParticle_CreateGravityWarp(1, 0, QORPARTICLE_GRAVITY_PLANAR, 0, 0);
  void* b = qorParticle_CreateWindWarp(1, 0, QORPARTICLE_WIND_PLANAR, 0, 0, 0, 0, 0);
  void* c = qorParticle_CreateDeflectorWarp(1, 0, 0);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(qorParticle_DestroySpaceWarp(a), S_OK);
  // A handle that is no longer in the registry is refused, so destroying twice gives an error.
  EXPECT_EQ(qorParticle_DestroySpaceWarp(a), E_FAIL);
  EXPECT_EQ(qorParticle_SetWarpMatrix(b, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0), S_OK);
  EXPECT_EQ(qorParticle_SetWarpMatrix(c, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0), S_OK);
  std::vector<void*> more;
  // Destroying the first warp left two, and thirty more fill the registry to 32. The gravity warp
  // asked for next gets null.
  for (int i = 0; i < 30; ++i) more.push_back(qorParticle_CreateDeflectorWarp(1, 0, 0));
  for (void* w : more) EXPECT_NE(w, nullptr);
  EXPECT_EQ(qorParticle_CreateGravityWarp(1, 0, QORPARTICLE_GRAVITY_PLANAR, 0, 0), nullptr);
  EXPECT_EQ(qorParticle_DestroySpaceWarp(b), S_OK);
  // Destroying one warp frees exactly the room needed for another, even in a full registry.
  EXPECT_NE(qorParticle_CreateWindWarp(1, 0, QORPARTICLE_WIND_PLANAR, 0, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(qorParticle_Finalize(), S_OK);
  // Finalize empties the registry, so a handle from before it is refused afterwards.
  EXPECT_EQ(qorParticle_SetWarpMatrix(c, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0), E_FAIL);
  EXPECT_EQ(qorParticle_DestroySpaceWarp(nullptr), E_FAIL);
}

TEST_F(ParticleTest, NinthBindingIsRefused) {
  void* w = qorParticle_CreateGravityWarp(30, 0, QORPARTICLE_GRAVITY_PLANAR, 0, 0);
  // Binding needs both an open definition and a processor; the two refusals before the loop take
  // these away one at a time.
  EXPECT_EQ(qorParticle_BindToSpaceWarp(w), E_FAIL);  // no definition
  ASSERT_EQ(qorParticle_BeginParticle(), S_OK);
  qorParticle_CreateBlizzardEmitter(0, 0);
  EXPECT_EQ(qorParticle_BindToSpaceWarp(w), E_FAIL);  // no processor
  qorParticle_CreatePointProcessor();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(qorParticle_BindToSpaceWarp(w), S_OK);  // the same warp counts each time
  EXPECT_EQ(qorParticle_BindToSpaceWarp(w), E_FAIL);
  EXPECT_EQ(qorParticle_BindToSpaceWarp(nullptr), E_FAIL);
  void* s = nullptr;
  ASSERT_EQ(qorParticle_EndParticle(&s), S_OK);
  // The system was built by hand and not through Define, so its handle is added to the fixture's
  // list here.
  systems_.push_back(s);
  // Each of the eight bindings adds its own 30 / 900, about 0.267 together. The refused ninth must
  // not show in the sum.
  EXPECT_NEAR(StateOf(s).acceleration[1], 8 * 30.0 / 900, 1e-6);
}

// ---- emitters ---------------------------------------------------------------------------------

// Many particles born in one frame by an emitter under a frame.
class ParticleEmitters : public ParticleTest {
 protected:
  // Takes one step and returns the 400 newborns, which have not moved yet: their positions are
  // those the emitter chose and their velocities are per frame. The default speed of 30 gives one
  // unit a frame.
  std::vector<Particle> Born(const std::function<void()>& emitter, const D3DMATRIX& frame, float speed = 30) {
    void* s = Define([&] {
      emitter();
      qorParticle_CreatePointProcessor();
      qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_RATE, 400);
      qorParticle_InitParticleMotion(speed, 0, 0);
      qorParticle_InitParticleTiming(0, 100, 100, 10, 0, 0);
    });
    // Not fatal, because ASSERT cannot be used in a function that returns a value.
    EXPECT_NE(s, nullptr);
    // Set before the step, since the particles take the frame in force when they are born.
    device_.SetWorld(frame);
    Step(s);
    return LiveParticles(s);
  }
};

TEST_F(ParticleEmitters, BlizzardDropsFromItsRectangle) {
  for (float scale : {1.0f, 2.0f}) {
    std::vector<Particle> ps = Born([] { qorParticle_CreateBlizzardEmitter(10, 4); }, Matrix(scale, 1, 0, 0));
    ASSERT_EQ(ps.size(), 400u);
    // The start values lie far outside the rectangle, so the first particle replaces all four.
    double minX = 1e9, maxX = -1e9, minZ = 1e9, maxZ = -1e9;
    for (const Particle& p : ps) {
      minX = std::min(minX, p.position.x), maxX = std::max(maxX, p.position.x);
      minZ = std::min(minZ, p.position.z), maxZ = std::max(maxZ, p.position.z);
      EXPECT_EQ(p.position.y, 0.0);
      EXPECT_EQ(p.velocity.x, 0.0);
      EXPECT_EQ(p.velocity.z, 0.0);
      EXPECT_NEAR(p.velocity.y, -scale, 1e-6);  // 30 units a second, one frame, through the frame's scale
    }
    // The sizes given are full widths, 10 along x and 4 along z, centred on the frame's origin,
    // which lies at x = 1. With scale 2 the x range is 1 - 10 to 1 + 10.
    EXPECT_GE(minX, 1 - 5 * scale - 1e-5);
    EXPECT_LE(maxX, 1 + 5 * scale + 1e-5);
    EXPECT_GE(minZ, -2 * scale - 1e-5);
    EXPECT_LE(maxZ, 2 * scale + 1e-5);
    // The spread is really used, not a point.
    EXPECT_GT(maxX - minX, 8 * scale);
    // With 400 draws the spread must cover most of the width: more than 8 of 10 along x and 3 of 4
    // along z, times the scale.
    EXPECT_GT(maxZ - minZ, 3 * scale);
  }
}

// The second value of each pair is a half width: polar 0.4 with 0.1 allows 0.3 to 0.5, and azimuth
// 1.0 with 0.2 allows 0.8 to 1.2 radians.
TEST_F(ParticleEmitters, SprayShootsWithinItsWindow) {
  std::vector<Particle> ps =
      Born([] { qorParticle_CreateSuperSprayEmitter(0.4f, 0.1f, 1.0f, 0.2f); }, Matrix(1, 0, 0, 0));
  ASSERT_EQ(ps.size(), 400u);
  double minPolar = 9, maxPolar = -9, minAzimuth = 9, maxAzimuth = -9;
  for (const Particle& p : ps) {
    EXPECT_EQ(Len(p.position), 0.0);
    EXPECT_NEAR(Len(p.velocity), 1.0, 1e-5);
    V3 d = Unit(p.velocity);
    // Polar is measured from +y and azimuth from +z towards +x, the inverse of the sines and
    // cosines in the seeded test.
    double polar = std::acos(d.y), az = std::atan2(d.x, d.z);
    minPolar = std::min(minPolar, polar), maxPolar = std::max(maxPolar, polar);
    minAzimuth = std::min(minAzimuth, az), maxAzimuth = std::max(maxAzimuth, az);
  }
  EXPECT_GE(minPolar, 0.3 - 1e-4);
  EXPECT_LE(maxPolar, 0.5 + 1e-4);
  EXPECT_GE(minAzimuth, 0.8 - 1e-4);
  EXPECT_LE(maxAzimuth, 1.2 + 1e-4);
  // The full windows are 0.2 and 0.4 wide; the draws must fill about three quarters of each.
  EXPECT_GT(maxPolar - minPolar, 0.15);
  EXPECT_GT(maxAzimuth - minAzimuth, 0.3);

  struct Axis {
    float polar, azimuth;
    V3 expected;
  };
  // With no spread, three directions pin down the angles: polar 0 is +y, a quarter turn of polar
  // at azimuth 0 is +z, and a quarter turn of both is +x.
  for (Axis a : {Axis{0, 0, {0, 1, 0}}, Axis{float(kPi / 2), 0, {0, 0, 1}}, Axis{float(kPi / 2), float(kPi / 2), {1, 0, 0}}}) {
    std::vector<Particle> line =
        Born([&] { qorParticle_CreateSuperSprayEmitter(a.polar, 0, a.azimuth, 0); }, Matrix(1, 0, 0, 0));
    for (const Particle& p : line) EXPECT_LT(AngleBetween(p.velocity, a.expected), 1e-3);
  }
}

struct CloudCase {
  QORPARTICLE_PCLOUDEMITTERTYPE shape;
  // Need not have unit length, as (1, 1, 0) shows; the test compares angles only.
  V3 direction;
  // The largest angle from the direction, in radians. Zero means that the particles all follow the
  // direction itself.
  float cone;
};

class ParticleClouds : public ParticleEmitters, public ::testing::WithParamInterface<CloudCase> {};

TEST_P(ParticleClouds, PlaceInsideTheVolumeAndShootWithinTheCone) {
  const CloudCase& c = GetParam();
  // Extents: x 4, z 2, y 6.
  std::vector<Particle> ps = Born(
      [&] {
        // The extents are full sizes in the order x, z, y, so the second number is the depth and
        // the third the height.
        qorParticle_CreatePCloudEmitter(c.shape, 4, 2, 6, float(c.direction.x), float(c.direction.y),
                                        float(c.direction.z), c.cone);
      },
      Matrix(1, 0, 0, 0));
  ASSERT_EQ(ps.size(), 400u);
  double widest = 0, largest = 0;
  for (const Particle& p : ps) {
    // Dividing by the half extents 2, 3 and 1 maps each shape to its unit form, so that one bound
    // of 1 serves them all. The sphere is thus an ellipsoid when the extents differ.
    const double x = p.position.x / 2, y = p.position.y / 3, z = p.position.z / 1;
    switch (c.shape) {
      case QORPARTICLE_PCLOUD_SPHERE: EXPECT_LE(x * x + y * y + z * z, 1 + 1e-4); break;
      case QORPARTICLE_PCLOUD_CYLINDER:
        // The cylinder stands along y: its section in x and z is round after scaling, and its
        // height is limited on its own.
        EXPECT_LE(x * x + z * z, 1 + 1e-4);
        EXPECT_LE(std::fabs(y), 1 + 1e-5);
        break;
      // Both box shapes come here and are checked face by face.
      default:
        EXPECT_LE(std::fabs(x), 1 + 1e-5);
        EXPECT_LE(std::fabs(y), 1 + 1e-5);
        EXPECT_LE(std::fabs(z), 1 + 1e-5);
    }
    largest = std::max(largest, std::max({std::fabs(x), std::fabs(y), std::fabs(z)}));
    const double angle = AngleBetween(p.velocity, c.direction);
    EXPECT_LE(angle, c.cone + 1e-3);
    widest = std::max(widest, angle);
  }
  // Rules out a cloud that keeps to its centre, which would pass the checks of the volume.
  EXPECT_GT(largest, 0.8);
  // A cone of zero has no width to fill, and the strict comparison would fail on it.
  if (c.cone > 0) {
    EXPECT_GT(widest, 0.8 * c.cone);
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ParticleClouds,
                         ::testing::Values(CloudCase{QORPARTICLE_PCLOUD_BOX, {0, 0, 1}, 0.5f},
                                           CloudCase{QORPARTICLE_PCLOUD_SPHERE, {0, 0, 1}, 0.5f},
                                           CloudCase{QORPARTICLE_PCLOUD_CYLINDER, {1, 1, 0}, 0.3f},
                                           CloudCase{QORPARTICLE_PCLOUD_BOX2, {0, -1, 0}, 0.0f}),
                         [](const auto& info) {
                           // The branches must all return std::string, since the return type of
                           // the lambda is deduced and a bare literal would not match the last
                           // one.
                           switch (info.param.shape) {
                             case QORPARTICLE_PCLOUD_BOX: return std::string("box");
                             case QORPARTICLE_PCLOUD_SPHERE: return std::string("sphere");
                             case QORPARTICLE_PCLOUD_CYLINDER: return std::string("cylinder");
                             case QORPARTICLE_PCLOUD_BOX2: return std::string("box2");
                             default: return "shape_" + std::to_string(int(info.param.shape));
                           }
                         });

// ---- protocol and settings ------------------------------------------------------------------

TEST_F(ParticleTest, DefinitionProtocol) {
  void* s = nullptr;
  // Without an open definition the calls that end, abort or fill one are all refused.
  EXPECT_EQ(qorParticle_EndParticle(&s), E_FAIL);
  EXPECT_EQ(qorParticle_AbortParticle(), E_FAIL);
  EXPECT_EQ(qorParticle_CreatePointProcessor(), E_FAIL);
  EXPECT_EQ(qorParticle_CreateBlizzardEmitter(1, 1), E_FAIL);
  EXPECT_EQ(qorParticle_InitParticleSize(1, 0, 0, 0), E_FAIL);
  EXPECT_EQ(qorParticle_EnableObjectBlur(2, 1), E_FAIL);
  EXPECT_EQ(qorParticle_EnableImageBlur(2, 1), E_FAIL);

  EXPECT_EQ(qorParticle_BeginParticle(), S_OK);
  // Definitions do not nest, and the refused second call leaves the first one open.
  EXPECT_EQ(qorParticle_BeginParticle(), E_FAIL);
  EXPECT_EQ(qorParticle_InitParticleSize(1, 0, 0, 0), E_FAIL);  // no processor yet
  EXPECT_EQ(qorParticle_CreatePointProcessor(), S_OK);
  // A failed end leaves the handle untouched and the definition open, with its processor kept.
  // That is why adding the emitter is enough for the next end to succeed.
  EXPECT_EQ(qorParticle_EndParticle(&s), E_FAIL);  // no emitter
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(qorParticle_CreateBlizzardEmitter(1, 1), S_OK);
  ASSERT_EQ(qorParticle_EndParticle(&s), S_OK);
  ASSERT_NE(s, nullptr);
  systems_.push_back(s);
  // A successful end closes the definition, so there is nothing left to abort.
  EXPECT_EQ(qorParticle_AbortParticle(), E_FAIL);

  EXPECT_EQ(qorParticle_BeginParticle(), S_OK);
  EXPECT_EQ(qorParticle_AbortParticle(), S_OK);
  // A new definition can begin right after an abort, which would fail if the abort had left the
  // old one open.
  EXPECT_EQ(qorParticle_BeginParticle(), S_OK);
  EXPECT_EQ(qorParticle_AbortParticle(), S_OK);

  EXPECT_EQ(qorParticle_CloseHandle(nullptr), E_FAIL);
  EXPECT_EQ(qorParticle_RenderParticle(nullptr), E_FAIL);
  EXPECT_EQ(qorParticle_UpdateParticle(nullptr), E_FAIL);
  qorParticle_InterpreteError(E_FAIL);
  // Initializing again while already initialized is not an error.
  EXPECT_EQ(qorParticle_Initialize(), S_OK);
  EXPECT_EQ(qorParticle_Initialize(), S_OK);
}

TEST_F(ParticleTest, SecondProcessorStartsFromTheDefaults) {
  ASSERT_EQ(qorParticle_BeginParticle(), S_OK);
  qorParticle_CreateFacingProcessor();
  qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_RATE, 3);
  qorParticle_InitParticleSize(7, 0.5f, 0, 0);
  qorParticle_InitMaterialDiffuse(255, 0, 0, 100);
  // A null handle reads the state of the definition that is still open.
  EXPECT_EQ(StateOf(nullptr).size, 7.0f);
  qorParticle_CreatePointProcessor();
  QorParticleTestState st = StateOf(nullptr);
  // The size of 7, the red diffuse and the rate of 3 set for the first processor must not carry
  // over to the second.
  EXPECT_EQ(st.size, 1.0f);
  EXPECT_EQ(st.packedDiffuse, 0xFFFFFFFFu);
  EXPECT_EQ(st.depthWrite, 1);
  EXPECT_EQ(st.applyMaterial, 1);
  EXPECT_EQ(st.material.power, 20.0f);
  qorParticle_CreateBlizzardEmitter(0, 0);
  void* s = nullptr;
  ASSERT_EQ(qorParticle_EndParticle(&s), S_OK);
  systems_.push_back(s);
  // Default rate 10 and default life 30 give 310; a rate of 3 left over would give 93.
  EXPECT_EQ(StateOf(s).capacity, 10 * 31);
}

TEST_F(ParticleTest, MaterialAndAgeSettings) {
  ASSERT_EQ(qorParticle_BeginParticle(), S_OK);
  qorParticle_CreateFacingProcessor();
  // Colour channels run from 0 to 255, while the last argument, alpha, is a percentage: 50 becomes
  // 0.5.
  ASSERT_EQ(qorParticle_InitMaterialDiffuse(255, 128, 0, 50), S_OK);
  ASSERT_EQ(qorParticle_InitMaterialSpecular(0, 0, 255, 100), S_OK);
  ASSERT_EQ(qorParticle_InitMaterialAmbient(51, 102, 153, 20), S_OK);
  ASSERT_EQ(qorParticle_InitMaterialEmissive(255, 255, 255, 0), S_OK);
  ASSERT_EQ(qorParticle_InitMaterialPower(3.5f), S_OK);
  ASSERT_EQ(qorParticle_InitParticleAge(0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0, 50, 100), S_OK);
  QorParticleTestState st = StateOf(nullptr);
  EXPECT_FLOAT_EQ(st.material.diffuse.r, 1.0f);
  EXPECT_NEAR(st.material.diffuse.g, 0.502, 1e-3);
  EXPECT_FLOAT_EQ(st.material.diffuse.b, 0.0f);
  EXPECT_FLOAT_EQ(st.material.diffuse.a, 0.5f);
  // Packed as alpha, red, green, blue. Alpha 0.5 × 255 rounds to 128, or 0x80, and green 128 is
  // 0x80 as well.
  EXPECT_EQ(st.packedDiffuse, 0x80FF8000u);
  EXPECT_EQ(st.packedSpecular, 0xFF0000FFu);
  EXPECT_FLOAT_EQ(st.material.ambient.g, 0.4f);
  EXPECT_FLOAT_EQ(st.material.ambient.a, 0.2f);
  EXPECT_FLOAT_EQ(st.material.emissive.a, 0.0f);
  EXPECT_FLOAT_EQ(st.material.power, 3.5f);
  EXPECT_EQ(st.ageColor, 1);
  // The key times are given in percent of the life and kept as fractions from 0 to 1.
  EXPECT_FLOAT_EQ(st.ageTimes[0], 0.0f);
  EXPECT_FLOAT_EQ(st.ageTimes[1], 0.5f);
  EXPECT_FLOAT_EQ(st.ageTimes[2], 1.0f);
  // The reciprocal of the gap between two keys: 1 / (0.5 - 0) = 2, so a time since the key times 2
  // gives the place between the two colours.
  EXPECT_FLOAT_EQ(st.ageSpans[0], 2.0f);
  EXPECT_FLOAT_EQ(st.ageSpans[1], 2.0f);
  EXPECT_EQ(st.depthWrite, 0);
  EXPECT_EQ(st.applyMaterial, 0);
}

TEST_F(ParticleTest, BlendModesGiveTheirFactors) {
  struct Mode {
    int mode;
    uint32_t source, dest;
  };
  // The last two rows lie outside the modes 1 to 4 and fall back to one and zero, which draws
  // without blending.
  const Mode modes[] = {{1, D3DBLEND_ONE, D3DBLEND_ONE},
                        {2, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR},
                        {3, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                        {4, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
                        {0, D3DBLEND_ONE, D3DBLEND_ZERO},
                        {7, D3DBLEND_ONE, D3DBLEND_ZERO}};
  ASSERT_EQ(qorParticle_BeginParticle(), S_OK);
  // Refused because there is no processor yet. With one, the same null surface is accepted below.
  EXPECT_EQ(qorParticle_InitTexture(static_cast<IDirectDrawSurface7*>(nullptr), QORPARTICLE_BLENDMODE(1)), E_FAIL);
  qorParticle_CreateFacingProcessor();
  QorParticleTestState st = StateOf(nullptr);
  // A fresh processor starts with the factors of mode 1, before a texture is set.
  EXPECT_EQ(st.sourceBlend, uint32_t(D3DBLEND_ONE));
  EXPECT_EQ(st.destBlend, uint32_t(D3DBLEND_ONE));
  for (const Mode& m : modes) {
    ASSERT_EQ(qorParticle_InitTexture(static_cast<IDirectDrawSurface7*>(nullptr), QORPARTICLE_BLENDMODE(m.mode)),
              S_OK);
    st = StateOf(nullptr);
    EXPECT_EQ(st.sourceBlend, m.source) << m.mode;
    EXPECT_EQ(st.destBlend, m.dest) << m.mode;
  }
  // Shaped particles blend by source alpha whatever the mode.
  qorParticle_CreateCubeProcessor();
  for (const Mode& m : modes) {
    qorParticle_InitTexture(static_cast<IDirectDrawSurface7*>(nullptr), QORPARTICLE_BLENDMODE(m.mode));
    st = StateOf(nullptr);
    EXPECT_EQ(st.sourceBlend, uint32_t(D3DBLEND_SRCALPHA));
    EXPECT_EQ(st.destBlend, uint32_t(D3DBLEND_INVSRCALPHA));
  }
}

// ---- size, colour and spin over life -----------------------------------------------------------

TEST_F(ParticleTest, SizeGrowsAndFadesAndColourFollowsTheKeys) {
  void* s = Define([] {
    qorParticle_CreateBlizzardEmitter(0, 0);
    qorParticle_CreateFacingProcessor();
    qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_RATE, 1);
    qorParticle_InitParticleTiming(1, 2, 100, 30, 0, 0);
    // Size 2 without variation, growing over the first 10 frames and fading over the last 10.
    qorParticle_InitParticleSize(2, 0, 10, 10);
    qorParticle_InitParticleAge(0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0, 50, 100);
  });
  ASSERT_NE(s, nullptr);
  // Rises fast and flattens out at 1, where its slope is zero, so that growth runs smoothly into
  // the full size.
  auto ease = [](double f) { return 2 * f - f * f; };
  // Clamps to 0 and 1 and rounds to the nearest step of 255.
  auto channel = [](double v) { return uint32_t(std::fmin(1.0, std::fmax(0.0, v)) * 255 + 0.5); };
  for (int age = 0; age < 30; ++age) {
    Step(s);
    std::vector<Particle> ps = LiveParticles(s);
    ASSERT_EQ(ps.size(), 1u);
    ASSERT_EQ(ps[0].age, age);
    // The growing part uses the age and the fading part the frames left. Ages 10 and 20 both give
    // full size, and age 0 gives size 0.
    double f = age < 10 ? age / 10.0 : age > 20 ? (30 - age) / 10.0 : 1.0;
    // The helper takes a pool slot, not a place in the list of live particles.
    EXPECT_NEAR(qorParticleTest_GetParticleSize(s, ps[0].slot), 2 * ease(f), 1e-5) << age;
    double t = age / 30.0;
    // Red turns to green up to half the life, then green to blue. At age 9, t is 0.3, so red is
    // 0.4 and green 0.6, giving 0xFF669900.
    double r = t < 0.5 ? 1 - 2 * t : 0, g = t < 0.5 ? 2 * t : 2 - 2 * t, b = t < 0.5 ? 0 : 2 * t - 1;
    uint32_t expected = 0xFF000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
    EXPECT_EQ(qorParticleTest_GetAgeColor(s, ps[0].slot), expected) << age;
  }
  // The curve's own points: 1.5 at ages 5 and 25, 2 in between.
  EXPECT_NEAR(2 * ease(0.5), 1.5, 1e-9);
}

// Rotation rows about a unit axis, as the orientation advances them.
void Rotation(V3 a, double angle, double m[3][3]) {
  double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  const double rows[3][3] = {{a.x * a.x * t + c, a.x * a.y * t - a.z * s, a.x * a.z * t + a.y * s},
                             {a.x * a.y * t + a.z * s, a.y * a.y * t + c, a.y * a.z * t - a.x * s},
                             {a.x * a.z * t - a.y * s, a.y * a.z * t + a.x * s, a.z * a.z * t + c}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = rows[i][j];
}

TEST_F(ParticleTest, SharedSpinTurnsEveryFrame) {
  void* s = Define([] {
    qorParticle_CreateBlizzardEmitter(0, 0);
    qorParticle_CreateCubeProcessor();
    // A turn takes 8 frames and starts at phase 0.25. The axis is passed as (0, 0, 3) and must be
    // normalised, since the expected matrix uses (0, 0, 1).
    qorParticle_InitSpinRotation(QORPARTICLE_SPINAXIS_SHARED, 8, 0, 0.25f, 0, 0, 0, 3, 0);
  });
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(StateOf(s).perParticleSpin, 0);
  ASSERT_EQ(StateOf(s).spinning, 1);
  // Step 0 reads the orientation before a frame has run, when it is the phase alone. Step 8
  // completes the turn and step 9 checks that the spin goes on past it.
  for (int step = 0; step <= 9; ++step) {
    if (step) Step(s);
    float m[9];
    ASSERT_EQ(qorParticleTest_GetOrientation(s, 0, m), S_OK);
    double e[3][3];
    Rotation({0, 0, 1}, 0.25 + step * 2 * kPi / 8, e);  // phase, then one eighth of a turn a frame
    // The nine values are stored row by row, so k / 3 is the row and k % 3 the column.
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(m[k], e[k / 3][k % 3], 1e-5) << "step " << step << " element " << k;
  }
}

TEST_F(ParticleTest, PerParticleSpinKeepsItsRandomAxis) {
  const uint32_t seed = 4242;
  void* s = Define([] {
    qorParticle_CreateBlizzardEmitter(0, 0);
    qorParticle_CreateTetraProcessor();
    qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_RATE, 1);
    qorParticle_InitParticleTiming(1, 2, 100, 100, 0, 0);
    // The spin time of 12 and the phase of 0.3 each vary by half. The axis passed here, (0, 1, 0),
    // plays no part in the expected result, because the random mode draws its own.
    qorParticle_InitSpinRotation(QORPARTICLE_SPINAXIS_RANDOM, 12, 0.5f, 0.3f, 0.5f, 0, 1, 0, 0);
  });
  ASSERT_NE(s, nullptr);
  qorParticleTest_SeedRandom(seed);
  Lcg rng(seed);
  // A range of zero yields nothing but still uses up a draw, so these calls are needed to reach
  // the axis at the right place in the sequence.
  rng.UpTo(0);  // the blizzard's x
  rng.UpTo(0);  // and z
  rng.UpTo(0);  // speed variation
  V3 axis;
  // Each component lies between -1 and 1. The comma operator fixes the order of the draws as x, y,
  // z.
  axis.x = 1 - rng.UpTo(2), axis.y = 1 - rng.UpTo(2), axis.z = 1 - rng.UpTo(2);
  axis = Unit(axis);
  // The factor runs from 0.5 to 1.5, so a turn takes 6 to 18 frames and the phase lies between
  // 0.15 and 0.45. Time is drawn before phase.
  const double time = 12 * (1 + rng.UpTo(1.0f) - 0.5), phase = 0.3 * (1 + rng.UpTo(1.0f) - 0.5);
  Step(s);
  for (int step = 0; step < 5; ++step) {
    if (step) Step(s);
    std::vector<Particle> ps = LiveParticles(s);
    ASSERT_EQ(ps.size(), 1u);
    float m[9];
    ASSERT_EQ(qorParticleTest_GetOrientation(s, ps[0].slot, m), S_OK);
    double e[3][3];
    // The newborn shows its phase alone, and each later frame adds one part of its own turn about
    // the same axis.
    Rotation(axis, phase + step * 2 * kPi / time, e);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(m[k], e[k / 3][k % 3], 1e-4) << "step " << step << " element " << k;
  }
}

// ---- object blur -------------------------------------------------------------------------------

struct BlurCase {
  // Multiplied by 30 when the motion is set, which turns it into units per second at the default
  // rate of frames.
  float unitsPerFrame;
  // The number of points drawn in the frame after the birth. It grows with the distance covered,
  // up to 5 at 9 units, but at 12 units a frame nothing is drawn.
  uint32_t pointsSecondFrame;
};

class ParticleObjectBlur : public ParticleTest, public ::testing::WithParamInterface<BlurCase> {};

TEST_P(ParticleObjectBlur, CopiesFollowTheSpacing) {
  const BlurCase& c = GetParam();
  void* s = Define([&] {
    qorParticle_CreateBlizzardEmitter(0, 0);
    qorParticle_CreatePointProcessor();
    qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_RATE, 1);
    qorParticle_InitParticleMotion(c.unitsPerFrame * 30, 0, 0);
    qorParticle_InitParticleTiming(1, 2, 100, 100, 0, 0);
    EXPECT_EQ(qorParticle_EnableObjectBlur(2, 1.0f), S_OK);
  });
  ASSERT_NE(s, nullptr);
  QorDeviceCounters current{}, last{};
  Step(s);  // born: its previous position is the zero-filled buffer at the emitter origin
  qorDevice_GetCounters(device_.get(), &current, &last);
  // The particle is born at the origin, so it has covered no distance yet and a single point is
  // drawn.
  EXPECT_EQ(current.vertices, 1u);
  // Cleared so that the next reading holds the points of the second frame alone.
  qorDevice_ResetCounters(device_.get());
  Step(s);
  qorDevice_GetCounters(device_.get(), &current, &last);
  EXPECT_EQ(current.vertices, c.pointsSecondFrame) << c.unitsPerFrame;
}

INSTANTIATE_TEST_SUITE_P(Spacing, ParticleObjectBlur,
                         ::testing::Values(BlurCase{0.5f, 1}, BlurCase{2.5f, 2}, BlurCase{4.2f, 4},
                                           BlurCase{9.0f, 5}, BlurCase{12.0f, 0}),
                         [](const auto& info) {
                           // A test name may hold only letters, digits and underscores, so the
                           // speed is written in tenths: 4.2 becomes tenths_42_per_frame. The
                           // added 0.5 rounds, because 4.2f × 10 need not come out as exactly 42.
                           return "tenths_" + std::to_string(int(info.param.unitsPerFrame * 10 + 0.5f)) + "_per_frame";
                         });

}  // namespace
