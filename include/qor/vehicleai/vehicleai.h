#pragma once
// The vehicle AI library qorVehicleAI: computer pilots that drive vehicle
// instances by starting steering behaviours of vehicle physics.
//
// A pilot definition (Pilot) names a kind of pilot; "default_pilot" exists
// from qorVehicleAI_Initialize on. A pilot instance (PilotInst) binds one
// definition to one vehicle instance and runs a strategy:
//   0 quiet   does nothing;
//   1 race    seeks the first point of road 0, follows the road for the
//             LoopNum laps of vehicle physics, then turns quiet;
//   2 melee   seeks the middle of the terrain, attacks the closest piloted
//             vehicle in view by rotating, then flees from it, over and over.
// A strategy never moves the vehicle itself: it starts behaviours through
// qorVehiclePhysic_Behaviour and watches their running flags in the vehicle's
// physics record. The vehicle library ticks the pilots once per frame before
// the physics step (through the door qorVehicleAI_FillVehicleDoor fills).
//
// Console group "AI" (ids 5001..5007): "AttachPilot" [name], "Race", "Melee",
// "Quiet" (the world's current vehicle's pilot), "RaceAll", "MeleeAll",
// "QuietAll".
//
// Names compare without regard to case over at most 255 characters. Distances
// are world units, angles radians, times seconds. Results are 0 on success and
// E_FAIL (0x80004005) for a refusal. The module keeps no initialised flag.
#include <cstdint>

#include "qor/export.h"
#include "qor/platform/types.h"
#include "qor/vehicle/vehicle.h"

#define QORVEHICLEAI_API QOR_EXPORT

typedef void* Pilot;
typedef void* PilotInst;

enum QORVEHICLEAI_STRATEGY : int32_t {
  QORVEHICLEAI_QUIET = 0,
  QORVEHICLEAI_RACE = 1,
  QORVEHICLEAI_MELEE = 2,
};

// ---------------------------------------------------------------- doors

// Entry points of the modules that link this library (the world).
struct qorVehicleAIDoor {
  // The vehicle the world's camera follows; E_FAIL when there is none.
  HRESULT (*worldGetCurrentVehicle)(VehicleInstance* vehicle);
};
// Copies the table (null: every entry missing, answered as a missing module). 0.
QORVEHICLEAI_API HRESULT qorVehicleAI_ConnectModules(const qorVehicleAIDoor* door);
// Writes this library's entries of the vehicle library's door (aiUpdate,
// aiOnVehicleDestruction); the others are left as they are. E_FAIL for null.
QORVEHICLEAI_API HRESULT qorVehicleAI_FillVehicleDoor(qorVehicleDoor* door);

// ---------------------------------------------------------------- module

// Registers "AI" and defines "default_pilot" (animus 1.0) when it is missing. 0.
QORVEHICLEAI_API HRESULT qorVehicleAI_Initialize();
// Deletes every pilot definition and instance (their paths too), unregisters "AI". 0.
QORVEHICLEAI_API HRESULT qorVehicleAI_Finalize();

// ---------------------------------------------------------------- pilot definitions

// E_FAIL for a null name, while a definition is open or when a pilot of that
// name exists; else opens a new definition (animus 1.0).
QORVEHICLEAI_API HRESULT qorVehicleAI_BeginPilot(const char* name);
// E_FAIL without an open definition; the animus is kept, not used.
QORVEHICLEAI_API HRESULT qorVehicleAI_Animus(float animus);
// E_FAIL without an open definition; publishes it.
QORVEHICLEAI_API HRESULT qorVehicleAI_EndPilot();

// ---------------------------------------------------------------- pilot instances

// E_FAIL for a null name, an unknown pilot or an instance name in use (case
// ignored); else a new instance without vehicle, quiet, sub-state 0, appended
// to the chain. instance may be null.
QORVEHICLEAI_API HRESULT qorVehicleAI_CreatePilotInstance(const char* pilotName, const char* instanceName,
                                                          PilotInst* instance);
// Takes the instance out of the chain and frees it. E_FAIL for one that is
// not in the chain (null, destroyed before).
QORVEHICLEAI_API HRESULT qorVehicleAI_DestroyPilotInstance(PilotInst instance);
// E_FAIL when none has the name.
QORVEHICLEAI_API HRESULT qorVehicleAI_FindPilotInst(const char* name, PilotInst* instance);
// The first instance driving the vehicle; E_FAIL when none.
QORVEHICLEAI_API HRESULT qorVehicleAI_FindPilotInstByVehicleInst(VehicleInstance vehicle, PilotInst* instance);
// Sets the instance's vehicle. 0 (a pilot instance not in the chain: nothing).
QORVEHICLEAI_API HRESULT qorVehicleAI_AttachPilotToVehicle(PilotInst instance, VehicleInstance vehicle);
// Every instance: its vehicle's behaviours stopped, the strategy set, sub-state 0. 0.
QORVEHICLEAI_API HRESULT qorVehicleAI_SetAllStrategy(int32_t strategy);
// One tick of every instance in chain order (seconds of the frame). 0.
QORVEHICLEAI_API HRESULT qorVehicleAI_Update(float seconds);
// Frees every instance of that vehicle; every other restarts at sub-state 0
// with its vehicle's behaviours stopped. 0.
QORVEHICLEAI_API HRESULT qorVehicleAI_OnVehicleDestruction(VehicleInstance vehicle);
// The closest piloted vehicle other than vehicle, nearer than maxDistance
// (world units), less than maxAngle (radians) off its forward direction and
// in the terrain's line of sight (without a current terrain nothing blocks
// the view). E_FAIL when there is none.
QORVEHICLEAI_API HRESULT qorVehicleAI_FindClosestVehicle(VehicleInstance vehicle, VehicleInstance* closest,
                                                         float maxDistance, float maxAngle);
