// TPhysic: the calculator's planar model and its control laws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "qor/calculator/form.h"
#include "qor/calculator/physic.h"

namespace qorcalc {
namespace {

// The form's default parameter block.
struct PhysicTest : ::testing::Test {
  // The form exists only during this call, so the model has to hold its own copy of the
  // parameters. OnShow is not needed for the defaults.
  void SetUp() override {
    CalculatorForm form;
    model.SetParams(form.params);
  }
  // Commits after every step, because Step leaves the committed state as it was and the tests read
  // only that state.
  void Run(int steps, float steer, float throttle) {
    for (int i = 0; i < steps; ++i) {
      model.Step(TPhysic::kTimeStep, steer, throttle);
      model.Commit();
    }
  }
  float ForwardSpeed() const {
    float yaw = model.committed.angles.z;
    // Projects the velocity on the heading (sin yaw, cos yaw). Yaw 0 points along +y, so there the
    // result is simply velocity.y, and a positive yaw turns towards +x.
    return model.committed.velocity.x * std::sin(yaw) + model.committed.velocity.y * std::cos(yaw);
  }
  TPhysic model;
};

TEST_F(PhysicTest, ConstructionIsAtRestWithTheFixedTimeStep) {
  TPhysic fresh;
  EXPECT_EQ(fresh.dt, 0.005f);
  uint32_t bits;
  std::memcpy(&bits, &fresh.dt, 4);
  EXPECT_EQ(bits, 0x3BA3D70Au);
  EXPECT_EQ(fresh.time, 0.0f);
  EXPECT_EQ(fresh.params[kMass], 0.0f);
}

TEST_F(PhysicTest, OneStepAdvancesTimeByOneTimeStep) {
  model.Step(TPhysic::kTimeStep, 0, 1);
  EXPECT_FLOAT_EQ(model.time, 0.005f);
  EXPECT_EQ(model.committedTime, 0.0f);  // nothing is committed yet
  model.Commit();
  EXPECT_FLOAT_EQ(model.committedTime, 0.005f);
  // From rest: a = Force / Mass = 10 m/s^2 along +y; x = a dt^2 / 2.
  EXPECT_FLOAT_EQ(model.committed.velocity.y, 0.05f);
  // Works out to 0.000125 m. Damping does not show in this step because the vehicle starts with no
  // speed.
  EXPECT_FLOAT_EQ(model.committed.position.y, 10 * 0.005f * 0.005f / 2);
  EXPECT_EQ(model.committed.velocity.x, 0.0f);
}

TEST_F(PhysicTest, FullThrottleApproachesForceOverAccelDampAndNeverExceedsIt) {
  const float vmax = model.params[kForce] / model.params[kAccelDamp];  // 50 m/s
  float last = 0;
  for (int i = 0; i < 20000; ++i) {  // 100 s: twenty time constants of Mass / AccelDamp
    Run(1, 0, 1);
    float v = ForwardSpeed();
    // Equality is allowed because float rounding can bring the speed right up to the limit; for
    // the same reason the next check accepts two equal speeds in a row.
    ASSERT_LE(v, vmax) << "step " << i;
    ASSERT_GE(v, last) << "step " << i;
    last = v;
  }
  EXPECT_NEAR(last, vmax, 0.01f);
  EXPECT_NEAR(model.committed.position.x, 0.0f, 1e-4f);  // straight along +y
}

TEST_F(PhysicTest, ZeroThrottleBrakesThroughBrakeDampAndRestStaysAtRest) {
  Run(100, 0, 0);
  EXPECT_EQ(model.committed.velocity.y, 0.0f);
  EXPECT_EQ(model.committed.position.y, 0.0f);
  // Writes the committed state directly, as that is where the next step starts from.
  model.committed.velocity = Vec3{0, 20, 0};
  Run(200, 0, 0);  // 1 s; v(t) = v0 exp(-BrakeDamp t / Mass) = 20 exp(-0.1)
  // About 18.10 m/s; the tolerance leaves room for the error of stepping in time.
  EXPECT_NEAR(model.committed.velocity.y, 20 * std::exp(-0.1f), 0.01f);
}

TEST_F(PhysicTest, SteeringTurnsTheHeadingTowardsPlusX) {
  model.committed.velocity = Vec3{0, 10, 0};
  Run(200, 1, 1);
  EXPECT_GT(model.committed.angles.z, 0.0f);
  EXPECT_GT(model.committed.position.x, 0.0f);
  EXPECT_EQ(model.committed.angles.x, 0.0f);
  EXPECT_EQ(model.committed.position.z, 0.0f);
}

TEST_F(PhysicTest, SeekStraightAheadGivesNoSteerAndProportionalThrottle) {
  Target target;
  target.position = Vec3{0, 0.0001f, 0};  // r = 2 / dt^2 x 0.0001 = 8 m/s^2 along +y
  // 9 lies outside the control range of -1 to 1, so an output that is never written fails the
  // checks.
  float throttle = 9, steer = 9;
  model.SeekControl(target, &throttle, &steer);
  EXPECT_EQ(steer, 0.0f);
  // Throttle is the wanted force over the full force: 8 x 1000 / 10000 = 0.8.
  EXPECT_NEAR(throttle, 8 * 1000 / 10000.0f, 1e-3f);
  target.position = Vec3{0, 100, 0};  // far ahead: clamped
  model.SeekControl(target, &throttle, &steer);
  EXPECT_EQ(throttle, 1.0f);
}

TEST_F(PhysicTest, ControlLawsStayFiniteForATargetOnThePosition) {
  Target target;  // the origin, where the vehicle is
  float throttle = 9, steer = 9;
  // The distance to the target is zero here, so an unguarded division by it would give a result
  // that is not finite.
  model.SeekControl(target, &throttle, &steer);
  EXPECT_TRUE(std::isfinite(throttle));
  EXPECT_TRUE(std::isfinite(steer));
  model.CurveControl(target, Vec3{1, 0, 0}, Vec3{0, 1, 0}, &throttle, &steer);
  EXPECT_TRUE(std::isfinite(throttle));
  EXPECT_TRUE(std::isfinite(steer));
}

TEST_F(PhysicTest, CurveControlLimitsTheSpeedOnACurve) {
  model.committed.velocity = Vec3{0, 30, 0};
  Target target;
  target.position = Vec3{0, 30, 0};
  float straightThrottle, steer, curveThrottle;
  // Two equal directions describe a straight path and two perpendicular ones a curve; position and
  // speed are the same in both calls, so only the bend can lower the throttle.
  model.CurveControl(target, Vec3{0, 1, 0}, Vec3{0, 1, 0}, &straightThrottle, &steer);
  model.CurveControl(target, Vec3{1, 0, 0}, Vec3{0, 1, 0}, &curveThrottle, &steer);
  EXPECT_LT(curveThrottle, straightThrottle);
  // The limit is about 17.3 m/s, and the demand to slow down is cut off at full braking, -1.
  EXPECT_EQ(curveThrottle, -1.0f);  // 30 m/s is far over sqrt(10 x 30 / 1)
}

// The arguments are value, high, low. The low bound is applied first, so with crossed bounds 0 is
// raised to 1 and then cut to -1.
TEST(PhysicClampTest, LowFirstThenHigh) {
  EXPECT_EQ(Clamp(-3, 1, -1), -1);
  EXPECT_EQ(Clamp(3, 1, -1), 1);
  EXPECT_EQ(Clamp(0.5f, 1, -1), 0.5f);
  EXPECT_EQ(Clamp(0, -1, 1), -1);  // crossed bounds: high wins
}

}  // namespace
}  // namespace qorcalc
