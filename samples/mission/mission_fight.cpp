// The fight's falls and returns: the vehicle module's destruction hooks say
// a racer's end, and the racer returns to the race at its place some time
// later, while the other races on.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "mission.h"
#include "qor/kernel/console.h"
#include "qor/terrain/terrain.h"
#include "qor/vehiclephysic/vehiclephysic.h"
#include "qor/world/world.h"

namespace samplemission {

namespace {

// A fallen racer returns this many path points from the other racer (about
// 55 units on the ring road), at its place in the race: racer1 ahead, racer2
// behind, where the road is gentlest within kReturnSearch points nearer
// (GentlestFrom); the chased racer then closes up again.
constexpr uint32_t kReturnPoints = 20;
constexpr uint32_t kReturnSearch = 10;  // points nearer the other racer than the place in the race
// Paces (units a second) closer than this count as the same: a bend's pace
// comes from the circle through three of the road's points, and rounding in
// it must not pick one place over another.
constexpr float kSamePace = 0.5f;

// The racer of that name (case ignored), or -1.
int RacerIndex(const char* name) {
  for (int i = 0; i < 2; ++i)
    if (name && strcasecmp(name, kNames[i]) == 0) return i;
  return -1;
}

// The world's chase camera (its defaults): a spring that pulls it towards a
// place kChaseBehind units behind the current vehicle's centre and kChaseOver
// over it, speeding it up by kSpringPull units a second, each second, for
// each unit it is from there, its velocity losing kSpringDrag of itself at
// each of its steps of at most kSpringStep seconds. Behind a vehicle on its way it rides further
// back than that place, the further the faster the vehicle and the shorter
// the steps (ChaseRide).
constexpr float kChaseBehind = 5.0f, kChaseOver = 2.0f;
constexpr float kSpringPull = 75.0f, kSpringDrag = 0.1f, kSpringStep = 0.005f;
constexpr float kLongestFrame = 1.0f;  // seconds: the world steps a longer frame by this
constexpr float kSettled = 3.0f;       // seconds: the spring has settled long before

// How far behind a vehicle driving straight on at speed the chase camera
// rides where it has settled, on frames of the given length: the spring
// stepped as the world steps it, frame by frame, the vehicle moving on by a
// frame's drive before each.
float ChaseRide(float speed, float seconds) {
  seconds = std::fmin(kLongestFrame, std::fmax(0.001f, seconds));
  const int steps = std::max(1, int(std::ceil(seconds / kSpringStep - 1e-4f)));
  const float h = seconds / float(steps);
  float behind = kChaseBehind, velocity = speed;  // the camera's, along the vehicle's way
  for (float t = 0; t < kSettled; t += seconds) {
    behind += speed * seconds;
    for (int k = 0; k < steps; ++k) {
      velocity += kSpringPull * (behind - kChaseBehind) * h - velocity * kSpringDrag;
      behind -= velocity * h;
    }
  }
  return behind;
}

// The free camera that stands in while a followed racer is away: beside the
// road where the racer fell, kStandAside units from where it stood and
// kStandBack back along its way, kStandOver over the ground, looking at the
// wreck; on the side further from the road (the outside of a bend), and
// higher where even that is within kStandClear of the road's middle line
// (beyond its half-width and a hull's), so that no racer drives through it.
constexpr float kStandAside = 10.0f, kStandBack = 4.0f, kStandOver = 5.0f, kStandClear = 7.0f;

// The horizontal direction of a vehicle's forward axis, unit; false when it
// has none.
bool Heading(VehicleInstance v, float at[3], float d[2]) {
  float forward[3] = {};
  if (FAILED(qorVehicle_GetInstanceCoords(v, nullptr, nullptr, forward, at))) return false;
  const float length = std::hypot(forward[0], forward[2]);
  if (!(length > 0)) return false;
  d[0] = forward[0] / length, d[1] = forward[2] / length;
  return true;
}

// How far (x, z) is from the mission's path, its middle line (far when it
// has none).
float FromThePath(float x, float z) {
  const float* points = nullptr;
  uint32_t count = 0;
  if (FAILED(qorVehiclePhysic_GetPath(State().path, &points, &count)) || count < 2) return 1e30f;
  float least = 1e30f;
  for (uint32_t i = 0; i < count; ++i) {
    const float *p = points + i * 3, *q = points + (i + 1) % count * 3;
    const float dx = q[0] - p[0], dz = q[2] - p[2], step = dx * dx + dz * dz;
    const float t = step > 0 ? std::fmin(1.0f, std::fmax(0.0f, ((x - p[0]) * dx + (z - p[2]) * dz) / step)) : 0.0f;
    least = std::fmin(least, std::hypot(x - p[0] - t * dx, z - p[2] - t * dz));
  }
  return least;
}

// The free camera, on, placed beside the road looking at the racer falling
// there (above).
void StandBeside(VehicleInstance v) {
  float at[3] = {}, d[2] = {};
  if (!Heading(v, at, d)) return;
  float eye[3] = {}, clear = -1;
  for (const float side : {1.0f, -1.0f}) {
    const float x = at[0] - d[0] * kStandBack - d[1] * side * kStandAside;
    const float z = at[2] - d[1] * kStandBack + d[0] * side * kStandAside;
    const float from = FromThePath(x, z);
    if (from > clear) clear = from, eye[0] = x, eye[2] = z;
  }
  D3DVECTOR ground{eye[0], at[1], eye[2]}, normal{};
  if (FAILED(qorTerrain_Pick(eye[0], eye[2], &ground, &normal, nullptr))) ground.y = at[1];
  eye[1] = std::fmax(ground.y, at[1]) + kStandOver * (clear < kStandClear ? 3.0f : 1.0f);
  qorWorld_SetCameraPosition(eye, at);
}

// A returned racer that was the current vehicle as it fell (in the given
// camera mode) is current again, in the view it had, unless the player has
// made another vehicle current meanwhile; the chase camera placed behind it
// where it rides behind a racer at the speed it comes back at, on frames as
// long as this one (ChaseRide), before a frame shows it (not where the racer
// fell, from which it would fly to it through the hull, nor nearer, from
// which it would fall back). A free camera stays where it is.
void Follow(VehicleInstance v, int32_t view, float speed) {
  VehicleInstance current = nullptr;
  if (!view || FAILED(qorWorld_GetCurrentVehicle(&current)) || current) return;
  qorWorld_SetCurrentVehicle(v);
  if (view == QORWORLD_CAMERA_FREE) return;
  qorWorld_SetCameraMode(view);
  float at[3] = {}, d[2] = {};
  if (view != QORWORLD_CAMERA_CHASE || !Heading(v, at, d)) return;
  const float behind = ChaseRide(speed, float(qorWorld_GetFrameTime()) / 1000.0f);
  const float eye[3] = {at[0] - d[0] * behind, at[1] + kChaseOver, at[2] - d[1] * behind};
  qorWorld_SetCameraPosition(eye, at);
}

// The gentlest place to come back at, from at stepping towards the other
// racer by step (1: forward) at most kReturnSearch times: the point from
// which a racer may drive fastest and still take every bend ahead at its
// pace (BendPace), a racer put back on the road starting without turning,
// with time to build up its turn before the next bend. Paces within
// kSamePace of the best count as the best, and the first of those (the
// nearest to its place in the race) is taken: on any closed road, the start
// of its straightest stretch in reach, or the furthest from the next bend.
uint32_t GentlestFrom(uint32_t at, uint32_t count, uint32_t step) {
  if (State().bendPace.size() != count || State().along.size() != count + 1) return at;
  float pace[kReturnSearch + 1], best = 0;
  for (uint32_t k = 0, p = at; k <= kReturnSearch; ++k, p = (p + step) % count)
    best = std::fmax(best, pace[k] = BendPace(int32_t(p), State().along[p]));
  for (uint32_t k = 0; k <= kReturnSearch; ++k)
    if (pace[k] >= best - kSamePace) return (at + k * step) % count;
  return at;
}

}  // namespace

// "Mission:StartVehicleDestruction type name", sent by the vehicle module as
// a vehicle is destroyed (still whole): a racer's end is said and its return
// set for kAwayMs later. A racer that is the current vehicle is remembered
// with the camera's mode, to be current again in the same view when it
// returns. Followed from a vehicle's view (chase or its own), the free camera
// stands in beside the road where it falls (StandBeside), so the destruction
// shows where it happens rather than from wherever the free camera was left,
// and out of the other racer's way; a free camera flown by the player stays
// where it is. Nothing is made or destroyed here: the hook runs inside the hit that
// destroys the vehicle.
void StartVehicleDestruction(uint32_t, int argc, const char** argv) {
  const char* name = argc > 1 && argv && argv[1] ? argv[1] : "";
  const int i = RacerIndex(name);
  if (i < 0) return;
  VehicleInstance v = nullptr, current = nullptr;
  int32_t mode = 0;
  Fallen& f = State().fallen[i];
  const bool found = SUCCEEDED(qorVehicle_FindInstance(name, &v)) && v;
  if (FAILED(qorWorld_GetCurrentVehicle(&current))) current = nullptr;
  if (FAILED(qorWorld_GetCameraMode(&mode))) mode = 0;
  // World:DestroyVehicle takes the vehicle from the cameras before it
  // destroys it (the free camera on, where it was last left): it was the
  // current vehicle at the last tick, in the view it had then.
  const bool wasCurrent = !current && State().current == qorVehicle_GetInstanceId(v);
  f.view = !found ? 0 : current == v ? mode : wasCurrent ? State().view : 0;
  if (f.view == QORWORLD_CAMERA_CHASE || f.view == QORWORLD_CAMERA_EYEPOINT) {
    // The free camera stands in, the vehicle's view that was on kept for F
    // (and for whatever vehicle V or B makes current meanwhile): the world's
    // free-camera key keeps it; the camera mode's switch would turn the chase
    // camera off. World:DestroyVehicle has already turned the free camera on
    // with the chase camera's switch on.
    if (f.view == QORWORLD_CAMERA_EYEPOINT) qorWorld_SetCameraMode(QORWORLD_CAMERA_FREE);
    else if (mode != QORWORLD_CAMERA_FREE) qorConsole_ExecuteCommand("World:ToggleFreeCamera");
    if (found) StandBeside(v);
  }
  f.due = State().worldMs + kAwayMs;
  f.pending = true;
  qorConsole_Print("\nSample mission: %s destroyed on tick %u, back on the road in %.1f s", kNames[i],
                   State().ticks, double(kAwayMs) / 1000.0);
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
    Fallen& f = State().fallen[i];
    if (!f.pending || State().worldMs < f.due) continue;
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
    VehicleInstance rival = qorVehicle_InstanceFromId(State().racers[1 - i]);
    if (rival && SUCCEEDED(qorVehicle_GetVehicleInstPhysicData(rival, &other)) && other) {
      const uint32_t from = uint32_t(other->pathIndex) % count, step = kReturnPoints % count;
      at = i == 0 ? (from + step) % count : (from + count - step) % count;
      if (i == 1) at = GentlestFrom(at, count, 1);
    }
    VehicleInstance v = CreateRacer(kNames[i], points, at);
    State().racers[i] = qorVehicle_GetInstanceId(v);
    if (!v) {
      qorConsole_Print("\nSample mission: %s cannot return to the race", kNames[i]);
      continue;
    }
    // Back at the pace the race gives it: racer1 at its pace that far ahead
    // of racer2, racer2 at racer1's speed (from which it speeds up).
    float speed = kLeadSpeed;
    if (rival && other && State().along.size() == count + 1) {
      const float gap = AheadAlong(State().along[uint32_t(other->pathIndex) % count], State().along[at],
                                   State().along[count]);
      speed = i == 0 ? LeadPace(gap) : std::hypot(other->velocity[0], other->velocity[2]);
      speed = std::fmin(speed, BendPace(int32_t(at), State().along[at]));
    }
    Follow(v, f.view, speed);
    StartRacer(v, at, count, speed);
    State().returned[i] = true;
    qorConsole_Print("\nSample mission: %s back on the %s on tick %u", kNames[i], road ? "road" : "path",
                     State().ticks);
  }
}

}  // namespace samplemission
