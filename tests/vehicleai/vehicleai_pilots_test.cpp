// Pilot definitions and instances, the "AI" console group, the closest-vehicle
// search and what a vehicle's destruction does to the pilots.
#include <bit>

#include "vehicleai/vehicleai_fixture.h"

namespace vaitest {
namespace {

// default_pilot is there without the test defining it, so the two definitions counted at the end
// are that one and ace. Lookups ignore case throughout: DEFAULT_PILOT, ACE and red all find names
// spelt otherwise.
TEST_F(AITest, DefinitionsAndInstances) {
  float animus = 0;
  ASSERT_EQ(qorVehicleAITest_GetPilot("DEFAULT_PILOT", nullptr, &animus), S_OK);
  EXPECT_EQ(animus, 1.0f);
  // Definition protocol.
  EXPECT_EQ(qorVehicleAI_Animus(2), E_FAIL);
  EXPECT_EQ(qorVehicleAI_EndPilot(), E_FAIL);
  // The refused call must leave no definition open, or the BeginPilot("ace") that follows would
  // fail just as "other" does.
  EXPECT_EQ(qorVehicleAI_BeginPilot("Default_Pilot"), E_FAIL) << "exists";
  ASSERT_EQ(qorVehicleAI_BeginPilot("ace"), S_OK);
  EXPECT_EQ(qorVehicleAI_BeginPilot("other"), E_FAIL) << "one open at a time";
  EXPECT_EQ(qorVehicleAI_Animus(3.5f), S_OK);
  // The null out pointer is not what fails here, as the same null is accepted for "blue" below;
  // ace cannot be used until EndPilot.
  EXPECT_EQ(qorVehicleAI_CreatePilotInstance("ace", "early", nullptr), E_FAIL) << "not published yet";
  ASSERT_EQ(qorVehicleAI_EndPilot(), S_OK);
  ASSERT_EQ(qorVehicleAITest_GetPilot("ACE", nullptr, &animus), S_OK);
  EXPECT_EQ(animus, 3.5f);

  // Instances: names unique whatever their case; a new one is quiet.
  PilotInst a = nullptr, found = nullptr;
  ASSERT_EQ(qorVehicleAI_CreatePilotInstance("ace", "Red", &a), S_OK);
  EXPECT_EQ(qorVehicleAI_CreatePilotInstance("default_pilot", "RED", nullptr), E_FAIL);
  EXPECT_EQ(qorVehicleAI_CreatePilotInstance("nobody", "blue", nullptr), E_FAIL);
  EXPECT_EQ(qorVehicleAI_CreatePilotInstance("ace", "blue", nullptr), S_OK) << "out may be null";
  EXPECT_EQ(qorVehicleAI_FindPilotInst("red", &found), S_OK);
  EXPECT_EQ(found, a);
  const QorVehicleAITestPilotInst red = Inspect(a);
  EXPECT_EQ(red.strategy, QORVEHICLEAI_QUIET);
  EXPECT_EQ(red.subState, 0);
  EXPECT_EQ(red.vehicle, nullptr);

  // Destroying frees the instance; it is no longer found, nor destroyed twice.
  int32_t pilots = 0, instances = 0;
  qorVehicleAITest_Counts(&pilots, &instances);
  // Red and blue only: the creations refused above, for a taken name and an unknown definition,
  // left no instance behind.
  EXPECT_EQ(instances, 2);
  EXPECT_EQ(qorVehicleAI_DestroyPilotInstance(a), S_OK);
  EXPECT_EQ(qorVehicleAI_DestroyPilotInstance(a), E_FAIL);
  EXPECT_EQ(qorVehicleAI_FindPilotInst("red", &found), E_FAIL);
  qorVehicleAITest_Counts(&pilots, &instances);
  // Destroying Red leaves its definition in place, so ace still counts and blue, made from it,
  // lives on.
  EXPECT_EQ(pilots, 2);
  EXPECT_EQ(instances, 1);
}

TEST_F(AITest, ConsoleAttachesAndSetsStrategies) {
  EXPECT_EQ(Run("AI:AttachPilot nobody"), "") << "no current vehicle: quiet";
  VehicleInstance v = Vehicle("v", 0, 0);
  g_current = v;
  EXPECT_EQ(Run("AI:AttachPilot Hero"), "\nOK!");
  PilotInst p = nullptr;
  ASSERT_EQ(qorVehicleAI_FindPilotInstByVehicleInst(v, &p), S_OK);
  EXPECT_STREQ(Inspect(p).name, "Hero");
  EXPECT_EQ(Run("AI:AttachPilot hero"), "") << "the name is taken";
  struct Case {
    const char* line;
    int32_t strategy;
  };
  // Each line asks for a strategy other than the one before it, and the first differs from a new
  // pilot's quiet, so a command that did nothing would fail the strategy check.
  for (const Case& c : {Case{"AI:Race", QORVEHICLEAI_RACE}, Case{"AI:Melee", QORVEHICLEAI_MELEE},
                        Case{"AI:Quiet", QORVEHICLEAI_QUIET}, Case{"AI:MeleeAll", QORVEHICLEAI_MELEE},
                        Case{"AI:RaceAll", QORVEHICLEAI_RACE}, Case{"AI:QuietAll", QORVEHICLEAI_QUIET}}) {
    Frame();  // moves the sub-state on
    Run(c.line);
    EXPECT_EQ(Inspect(p).strategy, c.strategy) << c.line;
    // Setting a strategy starts it again from sub-state 0. With no road here a race stays at 0
    // anyway, so the reset shows on the lines that follow a melee, whose frame can take the pilot
    // to 1.
    EXPECT_EQ(Inspect(p).subState, 0) << c.line;
  }
  // Quiet stops the vehicle's behaviours.
  Run("AI:Melee");
  // The command only sets the strategy; the seek behaviour starts when a frame runs the pilot.
  Frame();
  EXPECT_NE(Record(v)->currentBehaviour, 0);
  Run("AI:Quiet");
  // No frame runs between the command and this check, so the command itself has to stop the
  // behaviour.
  EXPECT_EQ(Record(v)->behaviourRunning[QORVEHICLE_BHV_SEEK], 0);
  // Without an argument the pilot is named after the vehicle's handle.
  VehicleInstance w = Vehicle("w", 5, 5);
  g_current = w;
  EXPECT_EQ(Run("AI:AttachPilot"), "\nOK!");
  ASSERT_EQ(qorVehicleAI_FindPilotInstByVehicleInst(w, &p), S_OK);
  EXPECT_EQ(std::string(Inspect(p).name), "pilot_" + std::to_string(qorVehicle_GetInstanceId(w)));
}

// Only piloted vehicles are candidates; straight behind (pi as a float)
// passes the attack's limit just above pi and fails the flight's just below.
TEST_F(AITest, ClosestVehicleLimits) {
  // The hunter faces +z from the origin: behind is 20 away at an angle of pi, ahead 60 away at 0.
  // The unpiloted vehicle, 5 away and dead ahead, would win every search if vehicles without a
  // pilot counted.
  VehicleInstance hunter = Vehicle("hunter", 0, 0);
  VehicleInstance behind = Vehicle("behind", 0, -20);
  VehicleInstance ahead = Vehicle("ahead", 0, 60);
  VehicleInstance unpiloted = Vehicle("unpiloted", 0, 5);
  // The hunter has a pilot too, yet must not be returned as its own closest vehicle at distance 0.
  Pilot("h", hunter);
  Pilot("b", behind);
  // Pi as a float is 0x40490FDB, so these are one step above it and two steps below; given as
  // bits, the limits cannot shift through decimal rounding.
  const float above = std::bit_cast<float>(0x40490FDCu), below = std::bit_cast<float>(0x40490FD9u);
  VehicleInstance found = nullptr;
  ASSERT_EQ(qorVehicleAI_FindClosestVehicle(hunter, &found, 100, above), S_OK);
  EXPECT_EQ(found, behind);
  // Behind fails the angle and ahead has no pilot yet, so no candidate is left.
  EXPECT_EQ(qorVehicleAI_FindClosestVehicle(hunter, &found, 100, below), E_FAIL);
  Pilot("a", ahead);
  ASSERT_EQ(qorVehicleAI_FindClosestVehicle(hunter, &found, 100, above), S_OK);
  EXPECT_EQ(found, behind) << "the nearer one";
  // The angle limit filters before the nearest is chosen: behind, though nearer at 20, drops out
  // and ahead at 60 wins.
  ASSERT_EQ(qorVehicleAI_FindClosestVehicle(hunter, &found, 100, below), S_OK);
  EXPECT_EQ(found, ahead);
  EXPECT_EQ(qorVehicleAI_FindClosestVehicle(hunter, &found, 50, below), E_FAIL) << "too far";
  (void)unpiloted;
}

TEST_F(AITest, DestructionFreesItsPilotsAndRestartsTheOthers) {
  // Two pilots go on a, so its destruction has to free both of them, taking the instances from
  // three to one.
  VehicleInstance a = Vehicle("a", 0, 0), b = Vehicle("b", 10, 0);
  Pilot("pa1", a);
  Pilot("pa2", a);
  PilotInst pb = Pilot("pb", b);
  qorVehicleAI_SetAllStrategy(QORVEHICLEAI_MELEE);
  Frame();
  // Without this frame pb would still be at sub-state 0 with no behaviour running, and the restart
  // checked below would prove nothing.
  ASSERT_EQ(Inspect(pb).subState, 1);
  ASSERT_EQ(Record(b)->behaviourRunning[QORVEHICLE_BHV_SEEK], 1);
  qorVehicle_DestroyInstance(a);
  int32_t instances = 0;
  qorVehicleAITest_Counts(nullptr, &instances);
  EXPECT_EQ(instances, 1);
  PilotInst found = nullptr;
  EXPECT_EQ(qorVehicleAI_FindPilotInst("pa1", &found), E_FAIL);
  // pb's own vehicle survives, so pb keeps its melee strategy but starts it over and its seek is
  // stopped, all within the destroy call, as no frame runs in between.
  EXPECT_EQ(Inspect(pb).subState, 0);
  EXPECT_EQ(Inspect(pb).strategy, QORVEHICLEAI_MELEE);
  EXPECT_EQ(Record(b)->behaviourRunning[QORVEHICLE_BHV_SEEK], 0);
}

using AIBadInput = AITest;

// Over-long names are cut at 255 characters (so two names alike in their
// first 255 are one name); nulls and handles that are no pilot instance are
// refused without being read.
TEST_F(AIBadInput, LongNamesNullsAndStrayHandles) {
  const std::string longName(5000, 'p');
  ASSERT_EQ(qorVehicleAI_BeginPilot(longName.c_str()), S_OK);
  ASSERT_EQ(qorVehicleAI_EndPilot(), S_OK);
  // The added x is character 5001, far past the cut at 255, so this is the name already defined.
  EXPECT_EQ(qorVehicleAI_BeginPilot((longName + "x").c_str()), E_FAIL);
  PilotInst p = nullptr;
  // Both arguments are cut the same way, which is why the full 5000 characters still find the
  // definition stored under 255.
  ASSERT_EQ(qorVehicleAI_CreatePilotInstance(longName.c_str(), longName.c_str(), &p), S_OK);
  EXPECT_EQ(std::string(Inspect(p).name), longName.substr(0, 255));
  EXPECT_EQ(qorVehicleAI_CreatePilotInstance("default_pilot", (longName + "y").c_str(), nullptr), E_FAIL);
  VehicleInstance v = Vehicle("v", 0, 0);
  g_current = v;
  // Past the console's line limit: the command handed its argument directly.
  EXPECT_EQ(qorConsole_ExecuteCommand("AI:AttachPilot", std::string(300, 'q').c_str()), S_OK);
  PilotInst attached = nullptr;
  ASSERT_EQ(qorVehicleAI_FindPilotInstByVehicleInst(v, &attached), S_OK);
  EXPECT_EQ(std::string(Inspect(attached).name), std::string(255, 'q'));

  EXPECT_EQ(qorVehicleAI_BeginPilot(nullptr), E_FAIL);
  EXPECT_EQ(qorVehicleAI_CreatePilotInstance(nullptr, "a", nullptr), E_FAIL);
  EXPECT_EQ(qorVehicleAI_CreatePilotInstance("default_pilot", nullptr, nullptr), E_FAIL);
  EXPECT_EQ(qorVehicleAI_FindPilotInst(nullptr, &attached), E_FAIL);
  // The address of a local int stands for a handle that was never a pilot instance.
  int stray = 0;
  EXPECT_EQ(qorVehicleAI_DestroyPilotInstance(&stray), E_FAIL);
  EXPECT_EQ(qorVehicleAI_DestroyPilotInstance(nullptr), E_FAIL);
  // S_OK here does not mean that a pilot was attached: a stray handle gets it too, whereas
  // destroying one gives E_FAIL.
  EXPECT_EQ(qorVehicleAI_AttachPilotToVehicle(&stray, v), S_OK);
  EXPECT_EQ(qorVehicleAI_FindClosestVehicle(nullptr, &attached, 100, 3), E_FAIL);
  EXPECT_EQ(qorVehicleAI_FindClosestVehicle(v, nullptr, 100, 3), E_FAIL);
  // Still 0, so none of the calls wrote through the stray address.
  EXPECT_EQ(stray, 0);
}

}  // namespace
}  // namespace vaitest
