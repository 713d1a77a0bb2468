// Console lines of "VPhysic" with arguments that are no numbers or out of range.
#include <cfloat>

#include "vehiclephysic/vehiclephysic_fixture.h"

namespace vphysictest {
namespace {

using VPhysicBadInput = VPhysicTest;

TEST_F(VPhysicBadInput, WordsReadZeroAndHugeNumbersAreClampedToTheirType) {
  Define("Tank");
  g_current = Create("Tank", "t");
  EXPECT_EQ(Run("VPhysic:SlideLim seven"), "\nSlide limit = 0.00 grad\n\n");
  Run("VPhysic:ForceFactor 1e300; VPhysic:SpeedLim -1e300; VPhysic:LoopNum 99999999999");
  const QorVehiclePhysicTestSettings s = Settings();
  EXPECT_EQ(s.forceFactor, FLT_MAX);
  EXPECT_EQ(s.speedLimit, -FLT_MAX);
  EXPECT_EQ(s.loopNum, INT32_MAX);
  Run("VPhysic:CForce 1e300");
  VehicleInstPhysicData* record = nullptr;
  ASSERT_EQ(qorVehicle_GetVehicleInstPhysicData(g_current, &record), S_OK);
  EXPECT_EQ(record->cruise.force, FLT_MAX);
  // A line with more words than the command takes is the console's refusal.
  EXPECT_EQ(Run("VPhysic:bhvRotate 1 2 3 4"), "Error: Command 'bhvRotate' has 3 Argument(s).\n");
  EXPECT_EQ(record->currentBehaviour, 0);
}

}  // namespace
}  // namespace vphysictest
