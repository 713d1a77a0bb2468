// The sample mission's racers on their way: each sent along the path by the
// physics' path following, and its pace along the road held by the physics'
// autothrottle, set before each of the physics' control steps (some 50 ms of
// a frame) from where the two then stand.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "mission.h"
#include "qor/kernel/console.h"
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
// station behind racer2 until it is half a round behind. The gap counts as
// at most the straight line between the centres, less what the hulls reach
// towards each other beyond their lengths, and near (within kNear beyond the
// station) the one ahead as driving away only as fast as it moves along that
// line, so that the hulls keep apart when one stands across the road
// after a hit, cuts back onto it in front of the other, or both turn in a
// bend. The pace is set anew before each control step of the physics, the
// other racer brought to the same moment of the frame, whichever the physics
// steps first (one it has yet to step slowing where path following last held
// racer1 below its pace, in the bends), so that it holds over a frame of any
// length.
constexpr float kStation = 6.75f;    // units along the road between the centres
constexpr float kCloseRate = 1.0f;   // units a second, per unit off the station
constexpr float kChaseTop = 27.0f;   // units a second
constexpr float kFarBehind = 8.5f;   // units along the road: racer1 eases off beyond this
constexpr float kEaseRate = 2.0f;    // units a second racer1 eases off by, per unit beyond kFarBehind
constexpr float kEasedOff = 0.4f;    // of kLeadSpeed: racer1's least pace
constexpr float kOffTheRoad = 20.0f;  // units from the road's middle line: a racer further is not in the race
constexpr float kNear = 3.0f;        // units beyond kStation within which the racers' line counts
constexpr float kStill = 0.01f;      // units a second: the least limit autothrottle takes as one
// The bends' pace: the racer type turns at full lock on a circle of radius
// v (1 + kTurnGrowth v^2) at speed v, and it slides outward while it turns at
// that rate, so a racer back from a fall takes each bend at
// the speed whose circle is kBendRoom times tighter than the bend, braking by
// kBrake ahead of it. The bend at a path point is the circle through the
// points kBendSpan either side of it. On the demo's ring road the tightest
// bends have a radius of 22.1 units: at the race's 18 units a second the
// circle is 21.9, with no room, and the bends' pace there is 11.3 (a circle
// of 12.3).
constexpr float kTurnGrowth = 0.00067f;
constexpr float kBendRoom = 1.8f;
constexpr float kBrake = 6.0f;       // units a second, each second
constexpr uint32_t kBendSpan = 2;

}  // namespace

// The point count of the mission's path (0: none).
uint32_t PathCount() {
  const float* points = nullptr;
  uint32_t count = 0;
  return SUCCEEDED(qorVehiclePhysic_GetPath(State().path, &points, &count)) ? count : 0;
}

// Sends a racer off along the mission's path from point at: path following,
// from where it stands, with the laps as they are set now, at the given speed
// along its direction (0 at the race's start, the race's pace when it returns
// to a race under way), its pace held by autothrottle, which the physics'
// control callback (PaceControl) sets before each control step. The mission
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
  const uint32_t block[3] = {count, State().path, 0};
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
      nearest = d, along = State().along[i] + t * length;
      direction[0] = dx / length, direction[1] = dz / length;
    }
  }
  *off = nearest;
  return along;
}

// The mission's path and its length, or false when it has none.
bool MissionPath(const float** points, uint32_t* count) {
  return SUCCEEDED(qorVehiclePhysic_GetPath(State().path, points, count)) && *count >= 2 &&
         State().along.size() == *count + 1;
}

// The point of the mission's path (x, z) at along units round it from its
// first point, and the path's direction there (unit).
void PathPoint(const float* points, uint32_t count, float along, float at[2], float direction[2]) {
  const std::vector<float>& a = State().along;
  const float round = a[count];
  along = std::fmod(std::fmod(along, round) + round, round);
  const uint32_t i = uint32_t(std::upper_bound(a.begin() + 1, a.begin() + count, along) - a.begin()) - 1;
  const uint32_t j = (i + 1) % count;
  const float length = a[i + 1] - a[i], t = length > 0 ? std::fmin(1.0f, (along - a[i]) / length) : 0.0f;
  at[0] = points[i * 3] + t * (points[j * 3] - points[i * 3]);
  at[1] = points[i * 3 + 2] + t * (points[j * 3 + 2] - points[i * 3 + 2]);
  direction[0] = length > 0 ? (points[j * 3] - points[i * 3]) / length : 0.0f;
  direction[1] = length > 0 ? (points[j * 3 + 2] - points[i * 3 + 2]) / length : 0.0f;
}

// The radius of the racer type's tightest circle at speed v.
float TurnCircle(float v) { return v * (1 + kTurnGrowth * v * v); }

// The speed at which a racer's tightest circle is kBendRoom times tighter
// than the given radius.
float TurnPace(float radius) {
  float least = 0, most = kChaseTop;
  if (TurnCircle(most) * kBendRoom <= radius) return most;
  for (int k = 0; k < 24; ++k) {
    const float v = (least + most) / 2;
    (TurnCircle(v) * kBendRoom <= radius ? least : most) = v;
  }
  return least;
}

// Each path point's bend and its pace, and the tightest bend said on the
// console beside the racer type's circle at the race's pace.
void MeasureBends(const std::vector<float>& points) {
  const uint32_t count = uint32_t(points.size() / 3);
  State().bendPace.assign(count, kChaseTop);
  State().heldPace.assign(count, kChaseTop);
  if (count < 2 * kBendSpan + 1) return;
  float tightest = 1e30f;
  for (uint32_t i = 0; i < count; ++i) {
    const float* a = &points[(i + count - kBendSpan) % count * 3];
    const float* b = &points[i * 3];
    const float* c = &points[(i + kBendSpan) % count * 3];
    const float ab = std::hypot(b[0] - a[0], b[2] - a[2]), bc = std::hypot(c[0] - b[0], c[2] - b[2]);
    const float ca = std::hypot(a[0] - c[0], a[2] - c[2]);
    const float cross = std::fabs((b[0] - a[0]) * (c[2] - a[2]) - (b[2] - a[2]) * (c[0] - a[0]));
    if (!(cross > 1e-6f)) continue;
    const float radius = ab * bc * ca / (2 * cross);
    State().bendPace[i] = TurnPace(radius);
    tightest = std::fmin(tightest, radius);
  }
  if (tightest < 1e30f)
    qorConsole_Print("\nSample mission: the path's tightest bend has a radius of %.1f units; at %.0f units a second "
                     "the racers turn on a circle of %.1f; a racer back from a fall takes that bend at %.1f",
                     double(tightest), double(kLeadSpeed), double(TurnCircle(kLeadSpeed)), double(TurnPace(tightest)));
}

// The most a racer at point index, along units round the path, may drive to
// take every bend ahead at its pace.
float BendPace(int32_t index, float along) {
  const uint32_t count = uint32_t(State().bendPace.size());
  if (count == 0 || State().along.size() != count + 1) return kChaseTop;
  const float round = State().along[count], reach = kChaseTop * kChaseTop / (2 * kBrake);
  float most = kChaseTop;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t j = (uint32_t(index) + k) % count;
    const float ahead = std::fmod(State().along[j] - along + 2 * round, round);
    if (k > 2 && ahead > reach) break;
    const float pace = State().bendPace[j];
    most = std::fmin(most, std::sqrt(pace * pace + 2 * kBrake * (ahead > round / 2 ? 0 : ahead)));
  }
  return most;
}

// The least speed path following held racer1 to over the stretch from point
// index (along units round the path) to reach units beyond it (kChaseTop: it
// held it nowhere there).
float HeldPace(int32_t index, float along, float reach) {
  const std::vector<float>& held = State().heldPace;
  const uint32_t count = uint32_t(held.size());
  if (count == 0 || State().along.size() != count + 1) return kChaseTop;
  const float round = State().along[count];
  float least = kChaseTop;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t j = (uint32_t(index) + k) % count;
    const float ahead = std::fmod(State().along[j] - along + 2 * round, round);
    if (k > 0 && ahead > reach && ahead < round / 2) break;
    least = std::fmin(least, held[j]);
  }
  return least;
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

namespace {

// What the pace reads of a racer: where it stands along the road and how far
// off it, its speed along the road, its centre, axes and hull box.
struct RacerPlace {
  VehicleInstance v = nullptr;
  VehicleInstPhysicData* record = nullptr;
  float along = 0, off = 0, speed = 0;
  float at[3] = {}, right[3] = {}, forward[3] = {};
  float velocity[2] = {};  // x, z
  D3DVECTOR lo{}, hi{};  // the hull's box
  // How far the hull reaches from its centre along the horizontal direction
  // d (unit): towards it (ahead) or away from it (behind).
  float Reach(const float d[2], bool ahead) const {
    const float x = (right[0] * d[0] + right[2] * d[1]) * (ahead ? 1.0f : -1.0f);
    const float z = (forward[0] * d[0] + forward[2] * d[1]) * (ahead ? 1.0f : -1.0f);
    return std::fmax(x * lo.x, x * hi.x) + std::fmax(z * lo.z, z * hi.z);
  }
};

bool ReadRacer(int i, const float* points, uint32_t count, RacerPlace* r) {
  r->v = qorVehicle_InstanceFromId(State().racers[i]);
  if (!r->v || FAILED(qorVehicle_GetVehicleInstPhysicData(r->v, &r->record)) || !r->record ||
      !r->record->behaviourRunning[QORVEHICLE_BHV_PATH_FOLLOWING] ||
      FAILED(qorVehicle_GetInstanceCoords(r->v, r->right, nullptr, r->forward, r->at))) {
    r->record = nullptr;  // not racing: its pace is not set
    return false;
  }
  if (!points) return true;
  float direction[2] = {};
  r->along = Along(points, count, r->at, r->record->pathIndex, direction, &r->off);
  const float* v = r->record->velocity;
  r->speed = std::fmax(0.0f, v[0] * direction[0] + v[2] * direction[1]);
  r->velocity[0] = v[0], r->velocity[1] = v[2];
  qorVehicle_GetAABB(r->v, &r->lo, &r->hi);
  return true;
}

// How much nearer each other two hulls reach than their lengths while they
// stand in line, back behind front: each one's reach towards the other along
// the line between their centres beyond its reach along its own length (a
// hull across the road, after a hit, or the two turned against each other in
// a bend, bring their corners together).
float Across(const RacerPlace& back, const RacerPlace& front) {
  const float dx = front.at[0] - back.at[0], dz = front.at[2] - back.at[2], l = std::hypot(dx, dz);
  if (!(l > 0)) return 0;
  const float d[2] = {dx / l, dz / l};
  return std::fmax(0.0f, front.Reach(d, false) + front.lo.z) + std::fmax(0.0f, back.Reach(d, true) - back.hi.z);
}

// The two racers' paces (above), racer k's place along the road moved on by
// its speed for ahead[k] seconds (back for a negative time, from where the
// physics has stepped it; on, for one it has yet to step, towards the pace
// given[k], 0: none): the places of racers the physics has stepped to
// different times within a frame, brought to one time. lead: racer1's pace
// by the gap alone (LeadPace), before the bends' (0: not set).
bool Paces(const float ahead[2], const float given[2], RacerPlace racers[2], float pace[2], float* lead) {
  pace[0] = pace[1] = kLeadSpeed;
  *lead = 0;
  const float* points = nullptr;
  uint32_t count = 0;
  const bool path = MissionPath(&points, &count);
  bool both = true;
  for (int i = 0; i < 2; ++i) both = ReadRacer(i, path ? points : nullptr, count, &racers[i]) && both;
  // Pace is kept between racers on the road (a racer put far off it, from
  // the console, races on as if alone).
  if (!both || !path || !(racers[0].off < kOffTheRoad && racers[1].off < kOffTheRoad)) return both;
  const float round = State().along[count];
  float along[2];
  const float speed[2] = {racers[0].speed, racers[1].speed};
  for (int i = 0; i < 2; ++i) {
    along[i] = racers[i].along + racers[i].speed * ahead[i];
    // A racer the physics has yet to step in this frame drives on towards
    // the pace given for it (that of this moment), or towards the least
    // speed path following held racer1 to over the stretch it drives in the
    // rest of the frame where that is lower (a racer slows in a bend whatever
    // its pace: HeldPace), its speed changing by kBrake a second.
    const float t = ahead[i], was = racers[i].speed;
    if (t > 0 && given[i] > 0) {
      const float aim = std::fmin(given[i], HeldPace(racers[i].record->pathIndex, racers[i].along, was * t));
      const float change = aim - was, reached = std::fabs(change) / kBrake;
      along[i] = racers[i].along + (t <= reached ? was * t + 0.5f * std::copysign(kBrake, change) * t * t
                                                 : was * t + change * (t - reached / 2));
      racers[i].speed = was + std::copysign(std::fmin(std::fabs(change), kBrake * t), change);
    }
    // Its centre brought to the same time, moved as far along the road (its
    // place across the road kept), so that the straight line between the
    // two, and what their hulls reach towards each other along it, are
    // those of one moment whichever racer the physics steps first; its
    // velocity turned with the road.
    if (ahead[i] == 0) continue;
    float from[2], to[2], before[2], after[2];
    PathPoint(points, count, racers[i].along, from, before);
    PathPoint(points, count, along[i], to, after);
    racers[i].at[0] += to[0] - from[0], racers[i].at[2] += to[1] - from[1];
    for (int k = 0; k < 2; ++k) racers[i].velocity[k] += racers[i].speed * after[k] - speed[i] * before[k];
  }
  // racer1 ahead of racer2, going round; the station kept counts the gap the
  // shorter by how much nearer the hulls reach than in line (Across).
  const float gap = std::fmod(std::fmod(along[0] - along[1], round) + round, round);
  // The gap is at most the straight line between the centres, and near (within
  // kNear beyond the station) the one ahead drives away at most as fast as it
  // moves along that line (a
  // racer cutting back onto the road in front of the other, after a hit,
  // comes nearer across the road as well).
  const float apart = std::hypot(racers[0].at[0] - racers[1].at[0], racers[0].at[2] - racers[1].at[2]);
  auto station = [&](int behind, float along, float pace) {
    const RacerPlace &back = racers[behind], &front = racers[1 - behind];
    float away = std::fmin(front.speed, pace);
    if (apart > 0 && apart - Across(back, front) < kStation + kNear) {
      const float* v = front.velocity;
      away = std::fmin(away, ((front.at[0] - back.at[0]) * v[0] + (front.at[2] - back.at[2]) * v[1]) / apart);
    }
    return StationPace(std::fmax(0.0f, away), std::fmin(along, apart) - Across(back, front));
  };
  // racer1 back from a fall takes the bends at their pace until racer2 has
  // closed up (PaceControl), which racer2's station counts on.
  *lead = LeadPace(gap);
  pace[0] = State().returned[0] ? std::fmin(*lead, BendPace(racers[0].record->pathIndex, racers[0].along)) : *lead;
  pace[1] = station(1, gap, pace[0]);
  if (round - gap < round / 2) pace[0] = std::fmin(pace[0], station(0, round - gap, pace[1]));
  return true;
}

void SetPace(const RacerPlace& racer, float pace) {
  const AutothrottleParams limit{pace};
  qorVehiclePhysic_Behaviour(racer.v, QORVEHICLE_BHV_AUTOTHROTTLE, &limit, sizeof limit);
}

// What path following holds a racer to in the bends, below its pace, learnt
// from racer1 while the pace it was given at its last control step was the
// race's (kLeadSpeed: neither eased off nor slowed for the bends as it
// catches up): its speed where it
// drives more than kHeld below that pace and is not speeding up (by more than
// kSteady since that step), no hold where it drives at the pace. Where it is
// speeding up below its pace (out of a bend, or up to the race's pace again)
// the point keeps what it held before.
constexpr float kHeld = 0.5f;    // units a second
constexpr float kSteady = 0.1f;  // units a second
void LearnHeldPace(const RacerPlace& racer, bool slowed) {
  Mission& m = State();
  const float was = m.leadSpeed;
  m.leadSpeed = racer.speed;
  const uint32_t count = uint32_t(m.heldPace.size());
  if (slowed || count == 0 || m.leadPace < kLeadSpeed) return;
  float& held = m.heldPace[uint32_t(racer.record->pathIndex) % count];
  if (racer.speed >= m.leadPace - kHeld) held = kChaseTop;
  else if (racer.speed <= was + kSteady) held = racer.speed;
}

}  // namespace

// The physics' control callback: a racer's pace set anew before each of its
// control steps, the other racer brought to the same moment of the frame:
// back from the frame's end once the physics has stepped it, else on from its
// start at the pace it would be given now.
void PaceControl(VehicleInstance v, float stepped, float seconds) {
  int i = 0;
  while (i < 2 && qorVehicle_InstanceFromId(State().racers[i]) != v) ++i;
  if (i == 2 || !v) return;
  if (stepped == 0) {
    bool* steppedOnes = State().stepped;
    if (steppedOnes[i]) steppedOnes[0] = steppedOnes[1] = false;  // a new frame
    steppedOnes[i] = true;
  }
  float ahead[2] = {};
  ahead[1 - i] = stepped - (State().stepped[1 - i] ? seconds : 0.0f);
  RacerPlace racers[2];
  const float none[2] = {};
  float given[2], pace[2], lead = 0;
  Paces(ahead, none, racers, given, &lead);
  Paces(ahead, given, racers, pace, &lead);
  RacerPlace& racer = racers[i];
  if (!racer.record) return;
  // A racer back from its fall starts with no turn under way: until the
  // chase has closed up again it takes the bends at their pace (BendPace:
  // its turn's circle at that pace kBendRoom times tighter than the bend,
  // even where that is below the race's pace: at the race's pace the racer
  // type's circle is as tight as the demo road's tightest bends, with no
  // room to build up a turn). racer2, catching up faster than the race's pace
  // (at up to kChaseTop), is through as soon as the pace asks no more of it
  // than the race's, which it comes to on closing up whatever the frames,
  // however the two then settle. racer1, eased off ahead while racer2 closes
  // up, speeds up to the race's pace as racer2 comes near, wherever that is:
  // in a bend, with no room to spare, a shell's hit that kicks its turn
  // about there (Space held) would send it wide off the road for seconds; it
  // is through once it no longer eases off (Paces sets its bends' pace, which
  // racer2's station counts on).
  bool& returned = State().returned[i];
  if (returned && (i == 0 ? lead >= kLeadSpeed : pace[i] < kLeadSpeed)) returned = false;
  if (returned && i == 1) pace[i] = std::fmin(pace[i], BendPace(racer.record->pathIndex, racer.along));
  if (i == 0) LearnHeldPace(racer, returned);
  SetPace(racer, pace[i]);
  if (i == 0) State().leadPace = pace[i];
}

// Hands the physics the racers' pace control, from a new frame on; none.
void StartPaceControl() {
  State().stepped[0] = State().stepped[1] = false;
  qorVehiclePhysic_SetControlCallback(PaceControl);
}
void StopPaceControl() { qorVehiclePhysic_SetControlCallback(nullptr); }

}  // namespace samplemission
