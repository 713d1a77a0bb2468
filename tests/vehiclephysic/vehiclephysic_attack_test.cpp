// The attack manoeuvres: aiming at a target vehicle, the fire control's
// firing flag and fire time, and their ends (target gone, time used up,
// escape distance reached, everything stopped).
#include <cmath>
#include <utility>

#include "qor/vehicle/vehicle_test.h"
#include "vehiclephysic/vehiclephysic_ground.h"

namespace vphysictest {
namespace {

// Puts the target 30 ahead of own along +z, so an attack begins already aimed unless a test moves
// the target. The tests step own alone, and the target stays where it was put.
class AttackTest : public GroundTest {
 protected:
  void SetUp() override {
    GroundTest::SetUp();
    own_ = Place("own", 0, 0);
    target_ = Place("target", 0, 30);
  }
  // Heading error of own towards the target, radians.
  float AimError() {
    float f[3], p[3], q[3];
    qorVehicle_GetInstanceCoords(own_, nullptr, nullptr, f, p);
    qorVehicle_GetInstanceCoords(target_, nullptr, nullptr, nullptr, q);
    const float dx = q[0] - p[0], dz = q[2] - p[2], l = std::hypot(dx, dz);
    // The cross product of the flat heading and the unit direction to the target is the sine of
    // the angle between them. Heading (0, 1) with the target 30 to the right gives 1, so asin
    // returns 1.57. A target straight behind also reads 0, and the two vehicles must not share the
    // same x and z, or l is zero.
    return std::asin(std::fabs(f[2] * dx / l - f[0] * dz / l));
  }
  // The vehicle's firing state and fire mode of a weapon class.
  static std::pair<int32_t, int32_t> Weapons(VehicleInstance v, int32_t weaponClass) {
    QorVehicleTestWeapons w{};
    EXPECT_EQ(qorVehicleTest_GetWeapons(v, &w), S_OK);
    return {w.firing[weaponClass], w.fireMode[weaponClass]};
  }
  VehicleInstance own_ = nullptr, target_ = nullptr;
};

TEST_F(AttackTest, RotateFiresWhileAimedAndEndsWhenItsTimeIsUsed) {
  VehicleInstPhysicData* r = Record(own_);
  const AttackRotateParams attack{qorVehicle_GetInstanceId(target_), QORVEHICLE_WEAPON_PRIMARY, 2, 0.5f, 0};
  ASSERT_EQ(qorVehiclePhysic_Behaviour(own_, QORVEHICLE_BHV_ATTACK_ROTATE, &attack, sizeof(attack)), S_OK);
  // The vehicle works on its own copy of the parameters, so the firing flag and the remaining time
  // show in this block and not in attack.
  auto* block = reinterpret_cast<AttackRotateParams*>(r->behaviourParams[QORVEHICLE_BHV_ATTACK_ROTATE]);
  Step(own_, 0.02f);
  EXPECT_EQ(block->firing, 1) << "straight ahead: aimed at once";
  EXPECT_EQ(Weapons(own_, QORVEHICLE_WEAPON_PRIMARY), std::make_pair(1, 2)) << "the mode set, the class started";
  // The first step already fires and uses up its 0.02 s of the 0.5.
  EXPECT_NEAR(block->fireTime, 0.48f, 1e-6f);
  EXPECT_EQ(r->cruise.input, 0.0f) << "no cruise demand";
  // Counts the step taken above. The cap of 100 makes an attack that never ends fail the test
  // instead of hanging it.
  int updates = 1;
  while (r->behaviourRunning[QORVEHICLE_BHV_ATTACK_ROTATE] && updates < 100) Step(own_, 0.02f), ++updates;
  EXPECT_EQ(updates, 26) << "0.5 s of firing at 20 ms, then the run that finds the time used";
  EXPECT_EQ(Weapons(own_, QORVEHICLE_WEAPON_PRIMARY).first, 0) << "ceased fire";
}

TEST_F(AttackTest, RotateTurnsTowardsATargetAside) {
  qorVehicle_SetPosition(target_, 30, g_ground.Height(0) + 1, 0);  // to the right
  // 100 s of fire time outlasts the 500 steps of 0.02 s (10 s) below, so the attack is still
  // running when its block is read.
  const AttackRotateParams attack{qorVehicle_GetInstanceId(target_), QORVEHICLE_WEAPON_PRIMARY, 1, 100.0f, 0};
  ASSERT_EQ(qorVehiclePhysic_Behaviour(own_, QORVEHICLE_BHV_ATTACK_ROTATE, &attack, sizeof(attack)), S_OK);
  // A target square to the side is pi/2 off, about 1.57.
  EXPECT_GT(AimError(), 1.5f);
  Step(own_, 0.02f, 500);
  EXPECT_LT(AimError(), 0.05f);
  const auto* block =
      reinterpret_cast<const AttackRotateParams*>(Record(own_)->behaviourParams[QORVEHICLE_BHV_ATTACK_ROTATE]);
  // AimError would also be near 0 facing directly away, so the firing flag is checked as well.
  EXPECT_EQ(block->firing, 1);
}

// A destroyed target reads as none: the attack stops.
TEST_F(AttackTest, GoneTargetEndsEveryAttack) {
  VehicleInstPhysicData* r = Record(own_);
  // Taken while the target exists; the attacks hold this id rather than the handle.
  const uint32_t id = qorVehicle_GetInstanceId(target_);
  const AttackRotateParams rotate{id, 0, 2, 5.0f, 0};
  const AttackSeekParams seek{id, 0, 2, 5.0f, 50.0f, 0, 0, 0};
  // None of the three can end by itself in these two steps: 5 s of fire time is barely touched,
  // and the target at 30 is inside the escape distance of 50. Only the destruction can stop them.
  const AttackFleeParams flee{id, 0, 2, 50.0f, 0};
  ASSERT_EQ(qorVehiclePhysic_Behaviour(own_, QORVEHICLE_BHV_ATTACK_ROTATE, &rotate, sizeof(rotate)), S_OK);
  ASSERT_EQ(qorVehiclePhysic_Behaviour(own_, QORVEHICLE_BHV_ATTACK_SEEK, &seek, sizeof(seek)), S_OK);
  ASSERT_EQ(qorVehiclePhysic_Behaviour(own_, QORVEHICLE_BHV_ATTACK_FLEE, &flee, sizeof(flee)), S_OK);
  Step(own_, 0.02f);
  // 5, 6 and 7 are the three attacks, which run side by side: starting one does not stop another.
  for (int id2 : {5, 6, 7}) EXPECT_EQ(r->behaviourRunning[id2], 1) << id2;
  qorVehicle_DestroyInstance(target_);
  Step(own_, 0.02f);
  for (int id2 : {5, 6, 7}) EXPECT_EQ(r->behaviourRunning[id2], 0) << id2;
}

TEST_F(AttackTest, FleeBacksAwayUntilItsEscapeDistance) {
  VehicleInstPhysicData* r = Record(own_);
  // The vehicles start 30 apart, so own has to back away about 10 to reach the escape distance of
  // 40.
  const AttackFleeParams flee{qorVehicle_GetInstanceId(target_), 0, 2, 40.0f, 0};
  ASSERT_EQ(qorVehiclePhysic_Behaviour(own_, QORVEHICLE_BHV_ATTACK_FLEE, &flee, sizeof(flee)), S_OK);
  // The record's mass comes with the first step: the cruise demand from the second.
  Step(own_, 0.02f, 2);
  EXPECT_LT(r->cruise.input, 0.0f) << "backing away while facing the target";
  int updates = 2;
  while (r->behaviourRunning[QORVEHICLE_BHV_ATTACK_FLEE] && updates < 5000) Step(own_, 0.02f), ++updates;
  ASSERT_LT(updates, 5000);
  float p[3];
  Position(own_, p);
  // The target is still at z 30, so own must have backed past z -9; the 1 is slack.
  EXPECT_GT(30.0f - p[2], 40.0f - 1.0f);
}

TEST_F(AttackTest, SeekClosesInAndFiresOnlyWithinItsDistance) {
  // The ground's height depends on z, so the target is set on the height at its new place.
  qorVehicle_SetPosition(target_, 0, g_ground.Height(80) + 1, 80);
  VehicleInstPhysicData* r = Record(own_);
  const AttackSeekParams seek{qorVehicle_GetInstanceId(target_), 0, 2, 100.0f, 20.0f, 0, 0, 0};
  ASSERT_EQ(qorVehiclePhysic_Behaviour(own_, QORVEHICLE_BHV_ATTACK_SEEK, &seek, sizeof(seek)), S_OK);
  const auto* block = reinterpret_cast<const AttackSeekParams*>(r->behaviourParams[QORVEHICLE_BHV_ATTACK_SEEK]);
  // Two steps, as in the flee test, because the cruise demand only comes with the second.
  Step(own_, 0.02f, 2);
  EXPECT_EQ(block->firing, 0) << "aimed, but 80 away";
  EXPECT_EQ(Weapons(own_, 0).first, 0);
  EXPECT_GT(r->cruise.input, 0.0f);
  // 5000 steps are 100 s, as long as the fire time, and none of that is used before firing starts.
  int updates = 0;
  while (!block->firing && updates < 5000) Step(own_, 0.02f), ++updates;
  ASSERT_LT(updates, 5000);
  float p[3];
  Position(own_, p);
  // On the first firing step own must have passed z 60, within 20 of the target.
  EXPECT_LT(80.0f - p[2], 20.0f);
}

TEST_F(AttackTest, StoppingEverythingEndsAFiringAttack) {
  VehicleInstPhysicData* r = Record(own_);
  const AttackRotateParams attack{qorVehicle_GetInstanceId(target_), QORVEHICLE_WEAPON_MORTAR, 1, 5.0f, 0};
  ASSERT_EQ(qorVehiclePhysic_Behaviour(own_, QORVEHICLE_BHV_ATTACK_ROTATE, &attack, sizeof(attack)), S_OK);
  Step(own_, 0.02f);
  ASSERT_EQ(reinterpret_cast<AttackRotateParams*>(r->behaviourParams[5])->firing, 1);
  ASSERT_EQ(Weapons(own_, QORVEHICLE_WEAPON_MORTAR), std::make_pair(1, 1));
  // No step follows, so this one call must cease fire, clear the block and zero the inputs itself.
  ASSERT_EQ(qorVehiclePhysic_Behaviour(own_, QORVEHICLE_BHV_NONE, nullptr, 0), S_OK);
  EXPECT_EQ(r->behaviourRunning[QORVEHICLE_BHV_ATTACK_ROTATE], 0);
  EXPECT_EQ(Weapons(own_, QORVEHICLE_WEAPON_MORTAR).first, 0) << "its weapon class stopped first";
  // The block names the weapon class to stop, so the cease-fire has to come before the block is
  // cleared.
  EXPECT_EQ(reinterpret_cast<AttackRotateParams*>(r->behaviourParams[5])->targetVehicle, 0u);
  EXPECT_EQ(r->yawInput, 0.0f);
  EXPECT_EQ(r->pitchInput, 0.0f);
}

}  // namespace
}  // namespace vphysictest
