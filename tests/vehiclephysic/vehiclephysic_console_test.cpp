// The "VPhysic" console: its commands, settings reports, the current vehicle's
// parameters and figures, and the test behaviours.
#include <cstring>

#include "vehiclephysic/vehiclephysic_fixture.h"

namespace vphysictest {
namespace {

// Printed when the console has no current vehicle, after whatever the command printed itself. The
// tests compare the whole output of a line exactly, so the blank before the line break counts.
const char* const kNotAvailable = "Vehicle's parameters are not available \n";

// Starts each test without a current vehicle, so a test can run a line first without one and then,
// after UseVehicle, with one.
class VPhysicConsole : public VPhysicTest {
 protected:
  // A current vehicle of the default parameters.
  VehicleInstance UseVehicle() {
    // The type has to be defined before Create can name it. Setting g_current is what makes the
    // new vehicle the one the console commands work on.
    Define("Tank");
    g_current = Create("Tank", "t");
    return g_current;
  }
};

// A command's name on the console and the id it must be registered under. The ids have gaps and do
// not follow the order of the table, so each one is written out.
struct Registered {
  const char* name;
  uint32_t id;
};

TEST_F(VPhysicConsole, ThirtyOneCommandsAreRegisteredUnderTheirIdsAndFinalizeRemovesThem) {
  const Registered commands[] = {
      {"SayHello", 6001},   {"SlideLim", 6004},     {"LinDamp", 6005},      {"AngDamp", 6006},
      {"Mass", 6007},       {"CForce", 6008},       {"CDampInc", 6009},     {"CDampDec", 6010},
      {"SForce", 6011},     {"SDampInc", 6012},     {"SDampDec", 6013},     {"SDampCrash", 6014},
      {"GroundDamp", 6015}, {"DeCrashSpeed", 6017}, {"Clearance", 6022},    {"MinHeight", 6019},
      {"Primary", 6023},    {"Secondary", 6024},    {"ForceFactor", 6026},  {"SpeedLim", 6028},
      {"LoopNum", 6050},    {"IsWonder", 6052},     {"bhvNone", 6030},      {"bhvSeek", 6031},
      {"bhvArrival", 6032}, {"bhvPathFollow", 6033}, {"bhvRotate", 6034},   {"bhvVelocity", 6035},
      {"bhvAutothrot", 6036}, {"PredictFactor", 6029}, {"DebugInfo", 6051},
  };
  for (const Registered& c : commands) {
    uint32_t id = 0;
    EXPECT_EQ(qorConsole_GetCommandID("VPhysic", c.name, &id), S_OK) << c.name;
    EXPECT_EQ(id, c.id) << c.name;
  }
  ASSERT_EQ(qorVehiclePhysic_Finalize(), S_OK);
  uint32_t id = 0;
  // The lookup succeeds even for a name that is gone, so the return value proves nothing here. The
  // id starts at 0, which shows that the call itself wrote the 0xFFFFFFFF.
  ASSERT_EQ(qorConsole_GetCommandID("VPhysic", "SayHello", &id), S_OK);
  EXPECT_EQ(id, 0xFFFFFFFFu);  // no such command
  ASSERT_EQ(qorVehiclePhysic_Initialize(), S_OK);  // the vehicle module's finalisation stops it again
}

TEST_F(VPhysicConsole, SayHelloGreets) {
  // The greeting needs no vehicle, yet the missing one is still reported after it. With a vehicle
  // the greeting stands alone.
  EXPECT_EQ(Run("VPhysic:SayHello"), std::string("\nHello from vehicle's physic module ! ;-)\n\n") + kNotAvailable);
  UseVehicle();
  EXPECT_EQ(Run("VPhysic:SayHello"), "\nHello from vehicle's physic module ! ;-)\n\n");
}

// One console line and the text it prints when there is a vehicle; the test appends kNotAvailable
// for the run without one. The label becomes part of the test's name, so it must be unique and
// hold only letters, digits or underscores.
struct SettingCase {
  const char* line;
  const char* text;
  const char* label;
};

class VPhysicSettings : public VPhysicConsole, public ::testing::WithParamInterface<SettingCase> {};

// Runs the same line twice, without and then with a vehicle. The setting's own report must be
// identical both times, as it belongs to the module and not to a vehicle.
TEST_P(VPhysicSettings, ASettingIsStoredAndReportedAndWithoutVehicleTheParametersAreMissing) {
  EXPECT_EQ(Run(GetParam().line), std::string(GetParam().text) + kNotAvailable);
  UseVehicle();
  EXPECT_EQ(Run(GetParam().line), GetParam().text);
}

// A line without a number reports the value in force, here the default, and leaves it unchanged:
// "SlideLim" gives 7.00 in both runs. The cases with an empty text print nothing of their own, so
// without a vehicle kNotAvailable is the whole output.
INSTANTIATE_TEST_SUITE_P(
    Lines, VPhysicSettings,
    ::testing::Values(SettingCase{"VPhysic:SlideLim", "\nSlide limit = 7.00 grad\n\n", "SlideLimDefault"},
                      SettingCase{"VPhysic:SlideLim 12", "\nSlide limit = 12.00 grad\n\n", "SlideLim"},
                      SettingCase{"VPhysic:LinDamp 2.5", "Linear Damping = 2.50 \n\n", "LinDamp"},
                      SettingCase{"VPhysic:AngDamp", "Angular Damping = 1.00 \n\n", "AngDamp"},
                      SettingCase{"VPhysic:GroundDamp 310", "\nGround Damping = 310.00 \n\n", "GroundDamp"},
                      SettingCase{"VPhysic:DeCrashSpeed", "\nDeCrash Speed = 1.00 m/s \n\n", "DeCrashSpeed"},
                      SettingCase{"VPhysic:MinHeight", "\nnMin Height = 0.50 m \n\n", "MinHeight"},
                      SettingCase{"VPhysic:ForceFactor", "\nnForce Factor = 1500.00\n\n", "ForceFactor"},
                      SettingCase{"VPhysic:SpeedLim", "\nSpeed Limit = -1.00 \n\n", "SpeedLim"},
                      SettingCase{"VPhysic:PredictFactor 2", "\nPredict factor = 2.00 \n\n", "PredictFactor"},
                      SettingCase{"VPhysic:LoopNum 4", "\nLoop Number = 4 \n\n", "LoopNum"},
                      SettingCase{"VPhysic:IsWonder 0", "", "IsWonder"},
                      SettingCase{"VPhysic:DebugInfo 1", "", "DebugInfo"},
                      SettingCase{"VPhysic:Clearance 3", "", "Clearance"}),
    [](const ::testing::TestParamInfo<SettingCase>& info) { return std::string(info.param.label); });

// IsWonder and DebugInfo print nothing, so their values can only be checked in the settings
// themselves. Semicolons separate the commands of one line.
TEST_F(VPhysicConsole, IntegerSettingsAreStoredWithoutAVehicle) {
  Run("VPhysic:SlideLim 5; VPhysic:IsWonder 0; VPhysic:DebugInfo 2; VPhysic:LoopNum 7");
  const QorVehiclePhysicTestSettings s = Settings();
  EXPECT_EQ(s.slideLimit, 5);
  EXPECT_EQ(s.wander, 0);
  EXPECT_EQ(s.debugInfo, 2);
  EXPECT_EQ(s.loopNum, 7);
}

TEST_F(VPhysicConsole, CruiseForceTwentyThousandAtDampingTwoHundredGives360KmH) {
  VehicleInstance v = UseVehicle();
  Record(v)->mass = 2000;
  // With the default cruise dampings of 200 and 400: 2000 kg / 200 = 10 s to accelerate, 2000 /
  // 400 = 5 s to brake, and 20000 N / 200 = 100 m/s = 360 km/h. The force exceeds the weight of
  // about 19620 N, so the steepest angle is capped at 90 degrees.
  EXPECT_EQ(Run("VPhysic:CForce 20000"),
            "\nCru.Force  = 20000.00 N \n--------------------------\n"
            "Time accel = 10.00 sec\nTime break = 5.00 sec\nMax Speed  = 360.00 km/h\nMax Angle  = 90.00 grad \n\n");
  EXPECT_EQ(Record(v)->cruise.force, 20000);
}

TEST_F(VPhysicConsole, MassShowsTheCruiseFiguresAndStrafeCommandsTheStrafeFigures) {
  UseVehicle();
  // The default force of 10000 N gives 10000 / 200 = 50 m/s = 180 km/h. It is about 0.51 of the
  // weight, and the arcsine of that is 30.64 degrees.
  EXPECT_EQ(Run("VPhysic:Mass 2000"),
            "\nMass       = 2000.00 kg \n--------------------------\n"
            "Time accel = 10.00 sec\nTime break = 5.00 sec\nMax Speed  = 180.00 km/h\nMax Angle  = 30.64 grad \n\n");
  Run("VPhysic:Mass 1000");
  // Strafe figures at 1000 kg: 1000 / 400 = 2.5 s, 1000 / 3000 = 0.33 s, 3000 / 400 = 7.5 m/s = 27
  // km/h, and the arcsine of 3000 / 9810 is 17.81 degrees.
  EXPECT_EQ(Run("VPhysic:SDampInc"),
            "\nSt.DampInc = 400.00 \n--------------------------\n"
            "Time accel = 2.50 sec\nTime break = 0.33 sec\nMax Speed  = 27.00 km/h\nMax Angle  = 17.81 grad \n\n");
}

TEST_F(VPhysicConsole, TuningOneVehicleLeavesItsTypeAndTheOthersAlone) {
  VehicleType type = Define("Tank");
  VehicleInstance a = Create("Tank", "a");
  // Created before the tuning, so a record shared between the two vehicles would show the changed
  // values here.
  VehicleInstance b = Create("Tank", "b");
  g_current = a;
  // Six different values, so a command that wrote to another's field would be noticed.
  Run("VPhysic:CForce 1; VPhysic:SDampCrash 2; VPhysic:CDampInc 3; VPhysic:CDampDec 4; VPhysic:SForce 5; "
      "VPhysic:SDampDec 6");
  EXPECT_EQ(Record(a)->cruise.force, 1);
  EXPECT_EQ(Record(a)->strafe.crashDamp, 2);
  EXPECT_EQ(Record(a)->cruise.accelDamp, 3);
  EXPECT_EQ(Record(a)->cruise.brakeDamp, 4);
  EXPECT_EQ(Record(a)->strafe.force, 5);
  EXPECT_EQ(Record(a)->strafe.brakeDamp, 6);
  EXPECT_EQ(Record(b)->cruise.force, 10000);
  EXPECT_EQ(Record(b)->strafe.crashDamp, 300);
  EXPECT_EQ(TypeRecord(type)->cruise.force, 10000);
  EXPECT_EQ(TypeRecord(type)->strafe.force, 3000);
}

TEST_F(VPhysicConsole, PrimaryAndSecondaryPrintTheTables) {
  VehicleInstance v = UseVehicle();
  Record(v)->mass = 1000;
  EXPECT_EQ(Run("VPhysic:Primary"),
            "\nMass         = 1000.00 kg\nInert X      = 5000.00\nInert Y      = 5000.00\nInert Z      = 5000.00\n\n"
            "Cr.Force     = 10000.00\nCr.AccelDamp = 200.00\nCr.BreakDamp = 400.00\nCr.CrashDamp = 100.00\n"
            "St.Force     = 3000.00\nSt.AccelDamp = 400.00\nSt.BreakDamp = 3000.00\nSt.CrashDamp = 300.00\n\n");
  EXPECT_EQ(Run("VPhysic:Secondary"),
            "Cr.Time accel = 5.00 sec\nCr.Time break = 2.50 sec\nCr.Max Speed  = 180.00 km/h\n"
            "Cr.Max Angle  = 90.00 grad \n\n"
            "St.Time accel = 2.50 sec\nSt.Time break = 0.33 sec\nSt.Max Speed  = 27.00 km/h\n"
            "St.Max Angle  = 17.81 grad \n\n");
  EXPECT_EQ(Run("VPhysic:Clearance 9"), "");
  EXPECT_EQ(Record(v)->cruise.force, 10000);
}

TEST_F(VPhysicConsole, BehaviourCommandsWithTooFewArgumentsPrintAndStartNothing) {
  VehicleInstance v = UseVehicle();
  // Rotate and velocity need all three components, and seek needs its range. One argument short,
  // they leave the current behaviour at 0.
  EXPECT_EQ(Run("VPhysic:bhvRotate 1 0"), "");
  EXPECT_EQ(Run("VPhysic:bhvVelocity 1 2"), "");
  EXPECT_EQ(Run("VPhysic:bhvSeek"), "");
  EXPECT_EQ(Record(v)->currentBehaviour, 0);
  g_current = nullptr;
  EXPECT_EQ(Run("VPhysic:bhvRotate 1 0"), "");  // ends before the parameters are asked for
}

TEST_F(VPhysicConsole, BehaviourCommandsStartTheirBlocksOnTheCurrentVehicle) {
  VehicleInstance v = UseVehicle();
  VehicleInstPhysicData* r = Record(v);
  EXPECT_EQ(Run("VPhysic:bhvRotate 0 0 2"), "");
  RotateParams rotate{};
  // The record keeps each behaviour's block as raw bytes, so it is copied into a typed struct
  // before its fields are read.
  std::memcpy(&rotate, r->behaviourParams[QORVEHICLE_BHV_ROTATE], sizeof(rotate));
  // The direction is stored at unit length, (0, 0, 2) becoming (0, 0, 1), whereas the velocity
  // below keeps its 2.
  EXPECT_EQ(std::vector<float>(rotate.direction, rotate.direction + 3), (std::vector<float>{0, 0, 1}));
  EXPECT_EQ(Run("VPhysic:bhvVelocity 0 0 2"), "");
  VelocityParams velocity{};
  std::memcpy(&velocity, r->behaviourParams[QORVEHICLE_BHV_VELOCITY], sizeof(velocity));
  EXPECT_EQ(velocity.targetVelocity[2], 2);
  Run("VPhysic:bhvSeek 10");
  SeekParams seek{};
  std::memcpy(&seek, r->behaviourParams[QORVEHICLE_BHV_SEEK], sizeof(seek));
  // The argument bounds the target's x and z, so the test checks the range and not an exact point.
  // Arrival, started without an argument, is held to 50.
  EXPECT_LE(std::abs(seek.target[0]), 10);
  EXPECT_LE(std::abs(seek.target[2]), 10);
  EXPECT_EQ(seek.target[1], 1);  // ground height 0 without a surface, plus 1
  EXPECT_EQ(seek.radius, 1);
  Run("VPhysic:bhvArrival");
  ArrivalParams arrival{};
  std::memcpy(&arrival, r->behaviourParams[QORVEHICLE_BHV_ARRIVAL], sizeof(arrival));
  EXPECT_LE(std::abs(arrival.target[0]), 50);
  EXPECT_EQ(arrival.stopSpeed, 0.5f);
  Run("VPhysic:bhvAutothrot");
  EXPECT_EQ(r->currentBehaviour, QORVEHICLE_BHV_AUTOTHROTTLE);
  // Starting a behaviour does not end the ones before it: all five flags stay set, while
  // currentBehaviour names only the last. No update runs in between that could end one.
  for (int id : {1, 2, 3, 4, 10}) EXPECT_EQ(r->behaviourRunning[id], 1) << id;
  EXPECT_EQ(Run("VPhysic:bhvNone"), "");
  for (int32_t flag : r->behaviourRunning) EXPECT_EQ(flag, 0);
  EXPECT_EQ(r->currentBehaviour, 0);
}

TEST_F(VPhysicConsole, PathFollowingWithoutAVehicleDoesNothingAndSaysSo) {
  EXPECT_EQ(Run("VPhysic:bhvPathFollow"), kNotAvailable);
  // No path handle is kept when there is no vehicle to follow it.
  EXPECT_EQ(Settings().consolePath, 0u);
  // With a vehicle but no terrain there is no road 0 to follow.
  VehicleInstance v = UseVehicle();
  EXPECT_EQ(Run("VPhysic:bhvPathFollow"), "");
  EXPECT_EQ(Record(v)->currentBehaviour, 0);
}

TEST_F(VPhysicConsole, WithoutTheWorldTheConsoleSaysSoOnceAndHasNoVehicle) {
  // The console finds its current vehicle through the world, so with the world disconnected even
  // the one UseVehicle sets is reported as missing.
  ASSERT_EQ(qorVehiclePhysic_ConnectModules(nullptr), S_OK);
  UseVehicle();
  EXPECT_EQ(Run("VPhysic:AngDamp"), std::string("\nModule qorWorld is missing\nAngular Damping = 1.00 \n\n") + kNotAvailable);
  // The same line again: the missing module is named only the first time, the missing vehicle each
  // time.
  EXPECT_EQ(Run("VPhysic:AngDamp"), std::string("Angular Damping = 1.00 \n\n") + kNotAvailable);
}

}  // namespace
}  // namespace vphysictest
