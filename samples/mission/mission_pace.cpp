// The sample mission's racers on their way: each sent along the path by the
// physics' path following, and its pace along the road held by the physics'
// autothrottle, set at every tick from where the two stand.
#include <cmath>
#include <cstdint>

#include "mission.h"
#include "qor/vehiclephysic/vehiclephysic.h"

namespace samplemission {

namespace {

// The racers' pace, which the physics' autothrottle holds for each racer
// over its path following, braking when the racer is faster. racer1 drives at
// kLeadSpeed (slower in the bends, where the path following's own limit holds
// it), easing off while racer2 is more than kFarBehind units behind it along
// the road (one of them back from its fall, or racer1 pushed ahead by the
// hits), down to kEasedOff of it, so that racer2 soon closes up. racer2 keeps
// kStation units behind it along the road: its speed is racer1's along the
// road (or racer1's pace, when that is lower: racer1 slows to it within the
// frame) and kCloseRate more for each unit it is further than that, less for
// each unit nearer, from standing still to kChaseTop, so that it brakes as it
// closes up rather than drive into racer1, and the chased racer's gun stays
// on racer1 whatever the frame times and however the hits push it. The gap is
// measured forward round the road, so racer2 just ahead of racer1 (racer1
// back on the road behind it, after a push off it) has almost the whole
// round to make up and speeds away round it, while racer1 keeps the same
// station behind racer2 until it is half a round behind.
constexpr float kStation = 7.0f;     // units along the road between the centres
constexpr float kCloseRate = 1.0f;   // units a second, per unit off the station
constexpr float kChaseTop = 27.0f;   // units a second
constexpr float kFarBehind = 8.5f;   // units along the road: racer1 eases off beyond this
constexpr float kEaseRate = 2.0f;    // units a second racer1 eases off by, per unit beyond kFarBehind
constexpr float kEasedOff = 0.4f;    // of kLeadSpeed: racer1's least pace
constexpr float kOffTheRoad = 20.0f;  // units from the road's middle line: a racer further is not in the race
constexpr float kStill = 0.01f;      // units a second: the least limit autothrottle takes as one

}  // namespace

// The point count of the mission's path (0: none).
uint32_t PathCount() {
  const float* points = nullptr;
  uint32_t count = 0;
  return SUCCEEDED(qorVehiclePhysic_GetPath(g_mission.path, &points, &count)) ? count : 0;
}

// Sends a racer off along the mission's path from point at: path following,
// from where it stands, with the laps as they are set now, at the given speed
// along its direction (0 at the race's start, the race's pace when it returns
// to a race under way), its pace held by autothrottle (KeepPace). The mission
// drives its racers itself rather than through computer pilots, whose race
// always begins with a drive to the road's first point, and which vehicle AI
// sends back there whenever any vehicle is destroyed.
void StartRacer(VehicleInstance v, uint32_t at, uint32_t count, float speed) {
  VehicleInstPhysicData* record = nullptr;
  if (SUCCEEDED(qorVehicle_GetVehicleInstPhysicData(v, &record)) && record) {
    record->pathIndex = record->aheadIndex = int32_t(at);
    record->lapsLeft = qorVehiclePhysic_GetLoopNum();
    float forward[3] = {};
    if (SUCCEEDED(qorVehicle_GetInstanceCoords(v, nullptr, nullptr, forward, nullptr)))
      for (int k = 0; k < 3; ++k) record->velocity[k] = forward[k] * speed;
  }
  const uint32_t block[3] = {count, g_mission.path, 0};
  qorVehiclePhysic_Behaviour(v, QORVEHICLE_BHV_PATH_FOLLOWING, block, sizeof block);
  const AutothrottleParams pace{kLeadSpeed};
  qorVehiclePhysic_Behaviour(v, QORVEHICLE_BHV_AUTOTHROTTLE, &pace, sizeof pace);
}

// Where a racer stands along the mission's path, in units from its first
// point, the direction of the path there and how far off the path the racer
// is: its place on the nearest of the path's steps about the point its path
// following last stood at (index). The path runs on from its last point to
// its first, as path following drives it.
float Along(const float* points, uint32_t count, const float* at, int32_t index, float direction[2], float* off) {
  float nearest = 1e30f, along = 0;
  for (int32_t k = -4; k <= 4; ++k) {
    const uint32_t i = uint32_t(((index + k) % int32_t(count) + int32_t(count)) % int32_t(count));
    const uint32_t j = (i + 1) % count;
    const float *p = points + i * 3, *q = points + j * 3;
    const float dx = q[0] - p[0], dz = q[2] - p[2], step = dx * dx + dz * dz;
    if (!(step > 0)) continue;
    const float t = std::fmin(1.0f, std::fmax(0.0f, ((at[0] - p[0]) * dx + (at[2] - p[2]) * dz) / step));
    const float d = std::hypot(at[0] - p[0] - t * dx, at[2] - p[2] - t * dz);
    if (d < nearest) {
      const float length = std::sqrt(step);
      nearest = d, along = g_mission.along[i] + t * length;
      direction[0] = dx / length, direction[1] = dz / length;
    }
  }
  *off = nearest;
  return along;
}

// The mission's path and its length, or false when it has none.
bool MissionPath(const float** points, uint32_t* count) {
  return SUCCEEDED(qorVehiclePhysic_GetPath(g_mission.path, points, count)) && *count >= 2 &&
         g_mission.along.size() == *count + 1;
}

// How far b is ahead of a along a path of the given length: negative while b
// is behind.
float AheadAlong(float a, float b, float length) {
  const float gap = std::fmod(b - a + length, length);
  return gap > length / 2 ? gap - length : gap;
}

// racer1's pace while it is gap units ahead of racer2 along the road.
float LeadPace(float gap) {
  return std::fmax(kLeadSpeed * kEasedOff, kLeadSpeed - std::fmax(0.0f, gap - kFarBehind) * kEaseRate);
}

// The pace that keeps a racer kStation units behind one gap units ahead of it
// along the road, driving at the given speed.
float StationPace(float leader, float gap) {
  return std::fmin(kChaseTop, std::fmax(kStill, leader + (gap - kStation) * kCloseRate));
}

// Sets each racer's pace for this tick (above), while its path following
// runs: racer2's from racer1's speed along the road and the gap between them.
void KeepPace() {
  VehicleInstance racers[2] = {};
  VehicleInstPhysicData* records[2] = {};
  float at[2][3] = {};
  for (int i = 0; i < 2; ++i) {
    racers[i] = qorVehicle_InstanceFromId(g_mission.racers[i]);
    if (!racers[i] || FAILED(qorVehicle_GetVehicleInstPhysicData(racers[i], &records[i])) || !records[i] ||
        !records[i]->behaviourRunning[QORVEHICLE_BHV_PATH_FOLLOWING] ||
        FAILED(qorVehicle_GetInstanceCoords(racers[i], nullptr, nullptr, nullptr, at[i])))
      records[i] = nullptr;
  }
  float pace[2] = {kLeadSpeed, kLeadSpeed};
  const float* points = nullptr;
  uint32_t count = 0;
  if (records[0] && records[1] && MissionPath(&points, &count)) {
    float direction[2][2] = {}, off[2] = {}, along[2] = {}, speed[2] = {};
    for (int i = 0; i < 2; ++i) {
      along[i] = Along(points, count, at[i], records[i]->pathIndex, direction[i], &off[i]);
      const float* v = records[i]->velocity;
      speed[i] = std::fmax(0.0f, v[0] * direction[i][0] + v[2] * direction[i][1]);
    }
    // Pace is kept between racers on the road (a racer put far off it, from
    // the console, races on as if alone).
    if (off[0] < kOffTheRoad && off[1] < kOffTheRoad) {
      const float round = g_mission.along[count];
      const float gap = std::fmod(along[0] - along[1] + round, round);  // racer1 ahead of racer2, going round
      pace[0] = LeadPace(gap);
      pace[1] = StationPace(std::fmin(speed[0], pace[0]), gap);
      if (round - gap < round / 2) pace[0] = std::fmin(pace[0], StationPace(std::fmin(speed[1], pace[1]), round - gap));
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (!records[i]) continue;
    const AutothrottleParams limit{pace[i]};
    qorVehiclePhysic_Behaviour(racers[i], QORVEHICLE_BHV_AUTOTHROTTLE, &limit, sizeof limit);
  }
}

}  // namespace samplemission
