// The fight's falls and returns: the vehicle module's destruction hooks say
// a racer's end, and the racer returns to the race at its place some time
// later, while the other races on.
#include <strings.h>

#include <cmath>
#include <vector>

#include "mission.h"
#include "qor/kernel/console.h"
#include "qor/vehiclephysic/vehiclephysic.h"
#include "qor/world/world.h"

namespace samplemission {

namespace {

// A fallen racer returns this many path points from the other racer (about
// 55 units on the ring road), at its place in the race: racer1 ahead, racer2
// behind (up to kStraightSearch points nearer, where the road runs nearly
// straight: StraightFrom); the chased racer then closes up again.
constexpr uint32_t kReturnPoints = 20;
// The road counts as nearly straight for a return where every bend of the
// kStraightPoints ahead allows kStraightPace.
constexpr uint32_t kStraightPoints = 12;
constexpr float kStraightPace = 20.0f;
constexpr uint32_t kStraightSearch = 10;  // points nearer the other racer than the place in the race

// The racer of that name (case ignored), or -1.
int RacerIndex(const char* name) {
  for (int i = 0; i < 2; ++i)
    if (name && strcasecmp(name, kNames[i]) == 0) return i;
  return -1;
}

// A returned racer that was the current vehicle as it fell (in the given
// camera mode) is current again, in the view it had, unless the player has
// made another vehicle current meanwhile. A free camera stays where it is.
void Follow(VehicleInstance v, int32_t view) {
  VehicleInstance current = nullptr;
  if (!view || FAILED(qorWorld_GetCurrentVehicle(&current)) || current) return;
  qorWorld_SetCurrentVehicle(v);
  if (view != QORWORLD_CAMERA_FREE) qorWorld_SetCameraMode(view);
}

// The first point from at, stepping towards the other racer by step
// (1: forward) at most kStraightSearch times, from which the path
// runs nearly straight for kStraightPoints: a racer put back on the road
// starts without turning, and it needs time to build up its turn before a
// bend. Failing one, the straightest of them.
uint32_t StraightFrom(uint32_t at, uint32_t count, uint32_t step) {
  if (g_mission.bendPace.size() != count) return at;
  uint32_t best = at;
  float bestPace = -1;
  for (uint32_t k = 0, p = at; k <= kStraightSearch; ++k, p = (p + step) % count) {
    float least = g_mission.bendPace[p];
    for (uint32_t j = 1; j <= kStraightPoints; ++j) least = std::fmin(least, g_mission.bendPace[(p + j) % count]);
    if (least >= kStraightPace) return p;
    if (least > bestPace) bestPace = least, best = p;
  }
  return best;
}

}  // namespace

// "Mission:StartVehicleDestruction type name", sent by the vehicle module as
// a vehicle is destroyed (still whole): a racer's end is said and its return
// set for kAwayMs later. A racer that is the current vehicle is remembered
// with the camera's mode, to be current again in the same view when it
// returns. Followed from a vehicle's view (chase or its own), the free camera
// takes over the chase camera's view, which follows the current vehicle in
// both, so the destruction shows where it happens rather than from wherever
// the free camera was left; a free camera flown by the player stays where it
// is. Nothing is made or destroyed here: the hook runs inside the hit that
// destroys the vehicle.
void StartVehicleDestruction(uint32_t, int argc, const char** argv) {
  const char* name = argc > 1 && argv && argv[1] ? argv[1] : "";
  const int i = RacerIndex(name);
  if (i < 0) return;
  VehicleInstance v = nullptr, current = nullptr;
  int32_t mode = 0;
  Fallen& f = g_mission.fallen[i];
  const bool found = SUCCEEDED(qorVehicle_FindInstance(name, &v)) && v;
  if (FAILED(qorWorld_GetCurrentVehicle(&current))) current = nullptr;
  if (FAILED(qorWorld_GetCameraMode(&mode))) mode = 0;
  // World:DestroyVehicle takes the vehicle from the cameras before it
  // destroys it (the free camera on, where it was last left): it was the
  // current vehicle at the last tick, in the view it had then.
  const bool wasCurrent = !current && g_mission.current == qorVehicle_GetInstanceId(v);
  f.view = !found ? 0 : current == v ? mode : wasCurrent ? g_mission.view : 0;
  if (f.view == QORWORLD_CAMERA_CHASE || f.view == QORWORLD_CAMERA_EYEPOINT) {
    // The free camera takes the chase camera's view, which still shows the racer.
    qorWorld_SetCameraMode(QORWORLD_CAMERA_CHASE);
    qorWorld_SetCameraMode(QORWORLD_CAMERA_FREE);
  }
  f.due = g_mission.worldMs + kAwayMs;
  f.pending = true;
  qorConsole_Print("\nSample mission: %s destroyed on tick %u, back on the road in %.1f s", kNames[i],
                   g_mission.ticks, double(kAwayMs) / 1000.0);
}

// "Mission:EndVehicleDestruction": the vehicle is gone; its return waits for
// its time away to pass, checked at every tick.
void EndVehicleDestruction(uint32_t, int, const char**) {}

// Puts the fallen racers whose time away is over back on the road, racing
// again at their places in the race: kReturnPoints path points ahead of
// racer2 for racer1, behind racer1 for racer2, or at their places on the start
// while the other is away too (the one that was the current vehicle is
// current again, in its view: Follow). The other racer races on meanwhile.
void ReturnFallen() {
  for (int i = 0; i < 2; ++i) {
    Fallen& f = g_mission.fallen[i];
    if (!f.pending || g_mission.worldMs < f.due) continue;
    f.pending = false;
    VehicleInstance existing = nullptr;
    if (SUCCEEDED(qorVehicle_FindInstance(kNames[i], &existing)) && existing) continue;
    bool road = false;
    const std::vector<float> points = RoadPoints(&road);
    const uint32_t count = PathCount();
    if (count == 0 || points.size() / 3 != count) {
      qorConsole_Print("\nSample mission: %s cannot return to the race", kNames[i]);
      continue;
    }
    uint32_t at = StartPoint(i, count);
    VehicleInstPhysicData* other = nullptr;
    VehicleInstance rival = qorVehicle_InstanceFromId(g_mission.racers[1 - i]);
    if (rival && SUCCEEDED(qorVehicle_GetVehicleInstPhysicData(rival, &other)) && other) {
      const uint32_t from = uint32_t(other->pathIndex) % count, step = kReturnPoints % count;
      at = i == 0 ? (from + step) % count : (from + count - step) % count;
      if (i == 1) at = StraightFrom(at, count, 1);
    }
    VehicleInstance v = CreateRacer(kNames[i], points, at);
    g_mission.racers[i] = qorVehicle_GetInstanceId(v);
    if (!v) {
      qorConsole_Print("\nSample mission: %s cannot return to the race", kNames[i]);
      continue;
    }
    Follow(v, f.view);
    // Back at the pace the race gives it: racer1 at its pace that far ahead
    // of racer2, racer2 at racer1's speed (from which it speeds up).
    float speed = kLeadSpeed;
    if (rival && other && g_mission.along.size() == count + 1) {
      const float gap = AheadAlong(g_mission.along[uint32_t(other->pathIndex) % count], g_mission.along[at],
                                   g_mission.along[count]);
      speed = i == 0 ? LeadPace(gap) : std::hypot(other->velocity[0], other->velocity[2]);
      speed = std::fmin(speed, BendPace(int32_t(at), g_mission.along[at]));
    }
    StartRacer(v, at, count, speed);
    g_mission.catching[i] = true;
    qorConsole_Print("\nSample mission: %s back on the %s on tick %u", kNames[i], road ? "road" : "path",
                     g_mission.ticks);
  }
}

}  // namespace samplemission
