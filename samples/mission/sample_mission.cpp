// A sample mission library, as an outside mission would be: it counts its
// ticks, places two vehicles on road 0 of the world's terrain and drives
// them along it itself (the physics' path following from where each stands,
// on the road's middle line; without a road along a circle about the
// origin), each armed with the vehicle database's mortar in its primary
// slot; racer1 starts close ahead of racer2, which the chase camera follows
// and which keeps 5 to 10 units behind it along the road, braking as it
// closes up, so that the player's shells strike the racer ahead. It sets the
// laps they drive when asked ("Mission:Laps 1000000", which the demo world's
// script gives; set before the racers start, since their path following
// reads it then), and ends the program
// after a given number of ticks when asked ("Mission:EndAfter 300", for headless runs),
// printing where the racers stand and the frame rate it measured since its
// first tick and, when asked ("Mission:Snapshot last.png", or last.ppm),
// writing the last frame as a picture in the format its name ends in. The
// racers are its own: it takes them out of the world when it is unloaded, as
// the world's simulation stops, so that a new start places them anew, and
// puts back the physics settings it changed (LoopNum, IsWonder), both set
// and put back through the physics' exports.
//
// The racers fight: their type takes 2,000 hit points, so that the ninth
// mortar hit destroys a racer, and it names the database's "RacrBoom"
// destruction block. The mission registers the vehicle module's destruction
// hooks: a destroyed racer is said on the console and, 1.5 s later, put back
// on the road at its place in the race, while the other races on. Its frame
// hook draws the vehicles' damage pointers ("Vehicle:Pointers") over the
// world's frame, after the vehicles and effects.
//
// It calls the engine's exports, which resolve against the libraries the
// program has loaded; its console commands ("Mission" group) are removed by
// the loader when the library is unloaded.
//
// This file loads it, ticks it and unloads it; each of its other concerns is
// a file of its own (mission.h names them).
#include <cstdint>

#include "mission.h"
#include "qor/export.h"
#include "qor/kernel/console.h"
#include "qor/kernel/kernel.h"
#include "qor/vehicle/vehicle.h"
#include "qor/vehiclephysic/vehiclephysic.h"
#include "qor/world/world.h"

namespace samplemission {

Mission& State() {
  static Mission mission;
  return mission;
}

namespace {

constexpr float kOutOfTheWorld = 1e6f;  // a place far beyond any terrain and far plane

void Ticks(uint32_t, int, const char**) { qorConsole_Print("\nSample mission: %u ticks", State().ticks); }

__attribute__((constructor)) void Load() {
  State() = Mission{};
  qorConsole_RegisterCommand("Mission", "EndAfter", 1, EndAfter, 0, 0, 0);
  qorConsole_RegisterCommand("Mission", "Ticks", 0, Ticks, 0, 0, 0);
  qorConsole_RegisterCommand("Mission", "Snapshot", 1, Snapshot, 0, 0, 0);
  qorConsole_RegisterCommand("Mission", "Laps", 1, Laps, 0, 0, 0);
  qorConsole_RegisterCommand("Mission", "StartVehicleDestruction", 2, StartVehicleDestruction, 0, 0, 0);
  qorConsole_RegisterCommand("Mission", "EndVehicleDestruction", 0, EndVehicleDestruction, 0, 0, 0);
  // The world loads its mission with its frame installed: the frame hook
  // wraps it, once, from the first frame on.
  RenderRoutine world = nullptr;
  qorKernel_GetRenderRoutine(&world);
  if (world) WrapFrame();
}

// Unloaded: the world's frame put back when the hook is still in place. The
// world's stop unloads the mission, but the vehicles stay in the vehicle
// module beyond it: the racers it placed go with it (those still there),
// so that no racer of this run drives on into the next start, which places
// its own. Their destruction plays the type's destruction effects wherever
// they stand, and effects outlive the simulation: each is first moved far
// out of any world, where nothing draws them or marks the ground under them.
__attribute__((destructor)) void Unload() {
  RenderRoutine current = nullptr;
  qorKernel_GetRenderRoutine(&current);
  if (current == MissionFrame) qorKernel_SetRenderRoutine(State().frameRoutine);
  StopPaceControl();
  for (uint32_t& id : State().racers) {
    if (VehicleInstance racer = qorVehicle_InstanceFromId(id)) {
      qorVehicle_SetPosition(racer, kOutOfTheWorld, kOutOfTheWorld, kOutOfTheWorld);
      qorVehicle_DestroyInstance(racer);
    }
    id = 0;
  }
  // The racers' path goes with them.
  qorVehiclePhysic_FreePath(State().path);
  State().path = 0;
  PutBackSettings();
}

}  // namespace

}  // namespace samplemission

using namespace samplemission;

QOR_EXTERN_C int32_t ProcessTick(int32_t) {
  if (++State().ticks == 1) State().firstTickTime = GetTickCount();
  State().worldMs += qorWorld_GetFrameTime();
  if (!State().placed) PlaceRacers();
  ReturnFallen();
  // The current vehicle and the camera's mode, for a destruction that the
  // world takes the vehicle from the cameras first (World:DestroyVehicle).
  VehicleInstance current = nullptr;
  int32_t mode = 0;
  const bool followed = SUCCEEDED(qorWorld_GetCurrentVehicle(&current)) && current &&
                        SUCCEEDED(qorWorld_GetCameraMode(&mode));
  State().current = followed ? qorVehicle_GetInstanceId(current) : 0;
  State().view = followed ? mode : 0;
  // The frame with the last tick is drawn whole; then the program is told to
  // quit, from the frame hook (taken again here should anything have put
  // another frame routine in its place since the mission loaded).
  if (State().endAfter && State().ticks + 1 >= State().endAfter) WrapFrame();
  return 0;
}
