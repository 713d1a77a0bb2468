// The "AI" console group: pilots for the world's current vehicle and the
// strategies of one or every pilot.
#include <cstdio>

#include "qor/kernel/console.h"
#include "qor/vehiclephysic/vehiclephysic.h"
#include "vehicleai_internal.h"

namespace qorvai {

namespace {

const char* const kGroup = "AI";

// The ids link the command table to the switch in AIConsoleHandler, so a new command needs an
// entry in both.
enum Command : uint32_t {
  kAttachPilot = 5001,
  kRace = 5002,
  kMelee = 5003,
  kQuiet = 5004,
  kRaceAll = 5005,
  kMeleeAll = 5006,
  kQuietAll = 5007,
};

const QorConsoleCommand kCommands[] = {
    {"AttachPilot", kAttachPilot, 1, 1}, {"Race", kRace, 0, 0},         {"Melee", kMelee, 0, 0},
    {"Quiet", kQuiet, 0, 0},             {"RaceAll", kRaceAll, 0, 0},   {"MeleeAll", kMeleeAll, 0, 0},
    {"QuietAll", kQuietAll, 0, 0},
};

// A pilot for the current vehicle, named by the argument; without one it is
// named after the vehicle's handle ("pilot_<handle>").
void AttachPilot(VehicleInstance vehicle, int argc, const char** argv) {
  // Without a current vehicle no pilot is created and nothing is printed.
  if (!vehicle) return;
  char name[kNameSize];
  if (argc >= 1 && argv[0])
    CopyName(name, argv[0]);
  else
    std::snprintf(name, sizeof(name), "pilot_%u", qorVehicle_GetInstanceId(vehicle));
  PilotInst pilot = nullptr;
  // The pilot must exist before it can be attached; when creation fails the command ends without
  // the OK message.
  if (FAILED(qorVehicleAI_CreatePilotInstance("default_pilot", name, &pilot))) return;
  qorVehicleAI_AttachPilotToVehicle(pilot, vehicle);
  qorConsole_Print("\nOK!");
}

// Accepts a null pilot, so the handler need not check whether the current vehicle has one.
void SetStrategy(PilotInstance* pilot, int32_t strategy) {
  if (!pilot) return;
  // The sub-state belongs to the strategy being left, so the new one begins at zero.
  pilot->subState = 0;
  pilot->strategy = strategy;
  // Quiet also takes away the vehicle's current behaviour; the other strategies leave it as it is
  // here.
  if (strategy == QORVEHICLEAI_QUIET) qorVehiclePhysic_Behaviour(pilot->vehicle, QORVEHICLE_BHV_NONE, nullptr, 0);
}

void AIConsoleHandler(uint32_t id, int argc, const char** argv) {
  // Keeps AttachPilot from reading argv[0] through a null array, so the pilot gets its name from
  // the handle.
  if (!argv) argc = 0;
  VehicleInstance vehicle = nullptr;
  if (FAILED(DoorWorldGetCurrentVehicle(&vehicle))) vehicle = nullptr;
  // Null when there is no current vehicle or no pilot drives it; the commands for one pilot then
  // do nothing.
  PilotInstance* pilot = vehicle ? InstanceByVehicle(vehicle) : nullptr;
  switch (id) {
    case kAttachPilot: AttachPilot(vehicle, argc, argv); break;
    case kRace: SetStrategy(pilot, QORVEHICLEAI_RACE); break;
    case kMelee: SetStrategy(pilot, QORVEHICLEAI_MELEE); break;
    case kQuiet: SetStrategy(pilot, QORVEHICLEAI_QUIET); break;
    // The commands for all pilots do not use the current vehicle and work without one.
    case kRaceAll: qorVehicleAI_SetAllStrategy(QORVEHICLEAI_RACE); break;
    case kMeleeAll: qorVehicleAI_SetAllStrategy(QORVEHICLEAI_MELEE); break;
    case kQuietAll: qorVehicleAI_SetAllStrategy(QORVEHICLEAI_QUIET); break;
    default: break;
  }
}

}  // namespace

void RegisterConsole() {
  // The table and the handler serve the whole group; UnregisterConsole removes it by the same
  // group name.
  qorConsole_RegisterCommands(kGroup, kCommands, AIConsoleHandler);
}

void UnregisterConsole() { qorConsole_UnregisterCommand(kGroup); }

}  // namespace qorvai
