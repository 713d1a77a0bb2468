// A sample mission library, as an outside mission would be: it counts its
// ticks, places two vehicles on road 0 of the world's terrain and drives
// them along it itself (the physics' path following from where each stands,
// on the road's middle line; without a road along a circle about the
// origin), each armed with the vehicle database's mortar in its primary
// slot; racer1 starts close ahead of racer2, which the chase camera follows
// and which keeps 5 to 10 units behind it along the road, braking as it
// closes up, so that the player's shells strike the racer ahead. It sets the
// laps they drive
// when asked ("Mission:Laps 1000000", which the demo world's script gives:
// the physics setting is made once a racer is the current vehicle, since the
// physics asks for that vehicle after every command, and before the racers
// start, since their path following reads it then), and ends the program
// after a given number of ticks when asked ("Mission:EndAfter 300", for headless runs),
// printing where the racers stand and the frame rate it measured since its
// first tick and, when asked ("Mission:Snapshot last.png", or last.ppm),
// writing the last frame as a picture in the format its name ends in. The
// racers are its own: it takes them out of the world when it is unloaded, as
// the world's simulation stops, so that a new start places them anew, and
// puts back the physics settings it changed (VPhysic:LoopNum, IsWonder).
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
#include <epoxy/gl.h>
#include <strings.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qor/database/database.h"
#include "qor/export.h"
#include "qor/kernel/console.h"
#include "qor/kernel/kernel.h"
#include "qor/platform/fileio.h"
#include "qor/platform/system.h"
#include "qor/terrain/terrain.h"
#include "qor/vehicle/vehicle.h"
#include "qor/vehiclephysic/vehiclephysic.h"
#include "qor/world/world.h"

// The vehicle database is the one engine library the mission can do
// without (a program without it has no database to take effects from): its
// export is bound weakly, null when the program has not loaded it.
#pragma weak qorDatabase_CompileEffectBlock

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "qor/utils/picture_file.h"

namespace {

constexpr const char* kType = "racer";
constexpr const char* kWeapon = "TestMortar";  // a weapon of the vehicle database
constexpr const char* kNames[2] = {"racer1", "racer2"};
// The racers' hit points: nine hits of the mortar's 250 take them below
// nothing (eight leave a racer at 100 % damage).
constexpr int32_t kHitPoints = 2000;
constexpr const char* kBoom = "RacrBoom";  // the destruction's hit block in the vehicle database

// How long a destroyed racer stays away, ms: its destruction plays out
// before it returns.
constexpr DWORD kAwayMs = 1500;
constexpr float kOutOfTheWorld = 1e6f;  // a place far beyond any terrain and far plane

// A destroyed racer waiting to be put back on the road.
struct Fallen {
  bool pending = false;
  bool chased = false;  // it was the current vehicle
  DWORD due = 0;        // the clock at which it returns
};

struct Mission {
  uint32_t ticks = 0;
  DWORD firstTickTime = 0;  // the clock at the first tick
  uint32_t endAfter = 0;    // 0: never
  int32_t laps = 0;         // the racers' laps; 0: as the physics has them
  bool placed = false;
  uint32_t racers[2] = {};  // the ids of the racers it placed (0: none)
  uint32_t path = 0;        // the path the racers follow (the road's points, or a circle)
  std::vector<float> along; // each path point's distance along the path from its first, and the whole round
  // The physics settings as they were before the mission changed them, put
  // back when it is unloaded.
  bool setLaps = false, setWander = false;
  int32_t laps0 = 0, wander0 = 0;
  char snapshot[260] = {};  // picture of the last frame ("" : none)
  RenderRoutine frameRoutine = nullptr;  // the world's frame, which the mission's frame hook wraps
  uint32_t chased = 0;      // the id of the vehicle the chase camera followed at the last tick (0: none)
  Fallen fallen[2];
};
Mission g_mission;

enum class TypeState { Ready, NotYet, Failed };

// The race type: the sample hull, unless the database knows a type of that
// name. Its physics is the default but for the ride: the physics floats the
// hull's origin at the hull's depth below it plus the clearance, and pitches
// and rolls the hull about that origin as the racer speeds up, brakes and
// turns. No clearance, and pitch and roll springs 16 times the default ones,
// keep the tracks on the road (within about 0.07 units; on the default springs
// their ends dip up to 0.7 units into it). NotYet while no type can be begun:
// the first tick may come inside a frame that the database draws while it
// compiles another type, whose definition is still open.
TypeState EnsureType() {
  VehicleType type = nullptr;
  if (SUCCEEDED(qorVehicle_FindVehicle(kType, &type))) return TypeState::Ready;
  if (FAILED(qorVehicle_BeginVehicle(kType))) return TypeState::NotYet;
  qorVehicle_FullName("Sample racer");
  qorVehicle_Hull("models\\hull.qorModel");
  // Read at the end of the definition, below.
  PhysicParams physics{};
  qorVehiclePhysic_DefaultParams(&physics, sizeof physics);
  physics.clearance = 0;
  physics.elasticAngularX *= 16;  // pitch
  physics.elasticAngularZ *= 16;  // roll
  // The tracks grip in a skid as they do sideways at any time: a hit that
  // jolts a racer sideways ends in a slide of a fraction of a second rather
  // than one of seconds (the default skid's damping is a tenth of the grip),
  // so that the racer is soon back on the road.
  physics.strafeCrashDamp = physics.strafeBrakeDamp;
  qorVehicle_PhysicParams(&physics, sizeof physics);
  // The hull's "gun0" carries the racer's primary weapon.
  qorVehicle_WeaponSlot("gun0", QORVEHICLE_WEAPON_PRIMARY);
  // Hit points that a few hits use up, and the destruction's effects, their
  // block made from the vehicle database first.
  qorVehicle_HitPoints(kHitPoints);
  if (!qorDatabase_CompileEffectBlock || FAILED(qorDatabase_CompileEffectBlock(kBoom, QORDATABASE_HITBLOCK)))
    qorConsole_Print("\nSample mission: no destruction effect '%s' in the vehicle database", kBoom);
  qorVehicle_DestructionEffectBlock(kBoom);
  return SUCCEEDED(qorVehicle_EndVehicle()) ? TypeState::Ready : TypeState::Failed;
}

// Road 0 of the current terrain as a path (a circle around the origin when the
// terrain has no road).
std::vector<float> RoadPoints(bool* road) {
  std::vector<float> points;
  D3DVECTOR* curve = nullptr;
  int count = 0;
  *road = SUCCEEDED(qorTerrain_GetRoadCurve3D(0, &curve, &count, nullptr)) && curve && count >= 2;
  if (*road) {
    for (int i = 0; i < count; ++i) points.insert(points.end(), {curve[i].x, curve[i].y, curve[i].z});
    return points;
  }
  for (int i = 0; i < 32; ++i) {
    const float a = float(i) * 6.2831853f / 32.0f;
    const float x = 35.0f * std::cos(a), z = 35.0f * std::sin(a);
    D3DVECTOR p{x, 0, z}, n{};
    qorTerrain_Pick(x, z, &p, &n, nullptr);
    points.insert(points.end(), {x, p.y, z});
  }
  return points;
}

// How far along the path's step from its start point a racer stands, as a
// share of the step. Path following steers for the path point nearest to
// where the racer will be: a racer standing still on a point steers for that
// point, right under its hull, forward or back as the hull happens to pitch,
// and dithers on the spot (most with the stiff pitch springs) before it
// gets away. Past the step's middle the point it steers for lies ahead.
constexpr float kAlongTheStep = 0.75f;

// A racer on the path just past point at, on the ground, facing along the path.
VehicleInstance CreateRacer(const char* name, const std::vector<float>& points, uint32_t at) {
  VehicleInstance v = nullptr;
  if (FAILED(qorVehicle_CreateInstance(kType, name, &v)) || !v) return nullptr;
  const uint32_t count = uint32_t(points.size() / 3);
  const float* p = &points[at * 3];
  const float* q = &points[(at + 1 < count ? at + 1 : at) * 3];
  const float x = p[0] + (q[0] - p[0]) * kAlongTheStep, z = p[2] + (q[2] - p[2]) * kAlongTheStep;
  D3DVECTOR ground{x, p[1], z}, normal{};
  qorTerrain_Pick(x, z, &ground, &normal, nullptr);
  // The tracks on the ground: the hull's origin at the hull's depth below it,
  // the ride height of a type without clearance.
  D3DVECTOR lo{}, hi{};
  const float depth = SUCCEEDED(qorVehicle_GetAABB(v, &lo, &hi)) ? -lo.y : 0.0f;
  qorVehicle_SetPosition(v, x, ground.y + depth, z);
  // The vehicle keeps the direction as given, and its world matrix scales
  // the hull by its length: hand it a unit vector.
  const float dx = q[0] - p[0], dz = q[2] - p[2], length = std::sqrt(dx * dx + dz * dz);
  if (length > 0) qorVehicle_SetDirection(v, dx / length, 0, dz / length);
  qorVehicle_EnableRender(v, 1);
  // Armed: the database's gun in the primary slot, selected, so that the
  // fire key shoots from the chased racer.
  if (FAILED(qorVehicle_LoadWeapon(v, QORVEHICLE_WEAPON_PRIMARY, 0, kWeapon)) ||
      FAILED(qorVehicle_SelectWeapon(v, QORVEHICLE_WEAPON_PRIMARY, 0)))
    qorConsole_Print("\nSample mission: %s carries no weapon '%s'", name, kWeapon);
  return v;
}

// How many path points racer1 starts ahead of racer2, the chased racer
// (about 8 units on the demo's ring road): close enough ahead for the
// chased racer's shells to strike it.
constexpr uint32_t kLeadPoints = 3;
// A fallen racer returns this many path points from the other racer (about
// 55 units on the ring road), at its place in the race: racer1 ahead, racer2
// behind; the chased racer then closes up again.
constexpr uint32_t kReturnPoints = 20;

// The racers' pace, which the physics' autothrottle holds for each racer
// over its path following, braking when the racer is faster. racer1 drives at
// kLeadSpeed (slower in the bends, where the path following's own limit holds
// it), easing off while racer2 is more than kFarBehind units behind it along
// the road (one of them back from its fall, or racer1 pushed ahead by the
// hits), down to kEasedOff of it, so that racer2 soon closes up. racer2 keeps
// kStation units behind it along the road: its speed is racer1's along the
// road and kCloseRate more for each unit it is further than that, less for
// each unit nearer, from standing still to kChaseTop, so that it brakes as it
// closes up rather than drive into racer1, and the chased racer's gun stays
// on racer1 whatever the frame times and however the hits push it.
constexpr float kLeadSpeed = 18.0f;  // units a second
constexpr float kStation = 7.0f;     // units along the road between the centres
constexpr float kCloseRate = 1.0f;   // units a second, per unit off the station
constexpr float kChaseTop = 27.0f;   // units a second
constexpr float kFarBehind = 8.5f;   // units along the road: racer1 eases off beyond this
constexpr float kEaseRate = 2.0f;    // units a second racer1 eases off by, per unit beyond kFarBehind
constexpr float kEasedOff = 0.4f;    // of kLeadSpeed: racer1's least pace
constexpr float kOffTheRoad = 20.0f;  // units from the road's middle line: a racer further is not in the race
constexpr float kStill = 0.01f;      // units a second: the least limit autothrottle takes as one

// The path point where racer i starts.
uint32_t StartPoint(int i, uint32_t count) { return i == 0 && count > kLeadPoints ? kLeadPoints : 0u; }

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
    float direction[2][2] = {}, off[2] = {};
    const float ahead = Along(points, count, at[0], records[0]->pathIndex, direction[0], &off[0]);
    const float behind = Along(points, count, at[1], records[1]->pathIndex, direction[1], &off[1]);
    // Pace is kept between racers on the road (a racer put far off it, from
    // the console, races on as if alone).
    if (off[0] < kOffTheRoad && off[1] < kOffTheRoad) {
      const float gap = AheadAlong(behind, ahead, g_mission.along[count]);
      const float* v = records[0]->velocity;
      const float lead = std::fmax(0.0f, v[0] * direction[0][0] + v[2] * direction[0][1]);
      pace[0] = LeadPace(gap);
      pace[1] = std::fmin(kChaseTop, std::fmax(kStill, lead + (gap - kStation) * kCloseRate));
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (!records[i]) continue;
    const AutothrottleParams limit{pace[i]};
    qorVehiclePhysic_Behaviour(racers[i], QORVEHICLE_BHV_AUTOTHROTTLE, &limit, sizeof limit);
  }
}

// The laps asked for ("Mission:Laps"), set where the physics has a current
// vehicle (it reports a setting and then asks for that vehicle's parameters).
void SetLaps() {
  if (g_mission.laps <= 0) return;
  if (!g_mission.setLaps) g_mission.laps0 = qorVehiclePhysic_GetLoopNum();
  g_mission.setLaps = true;
  char laps[16];
  std::snprintf(laps, sizeof laps, "%d", g_mission.laps);
  qorConsole_ExecuteCommand("VPhysic:LoopNum", laps);
}

// Places the racers on the first tick where their type can be made: both on
// the path, the one behind chased by the camera (and so the current vehicle),
// then the laps, then they start.
void PlaceRacers() {
  const TypeState type = EnsureType();
  if (type == TypeState::NotYet) return;
  g_mission.placed = true;
  if (type == TypeState::Failed) {
    qorConsole_Print("\nSample mission: no vehicle type '%s'", kType);
    return;
  }
  bool road = false;
  const std::vector<float> points = RoadPoints(&road);
  const uint32_t count = uint32_t(points.size() / 3);
  // The mission's own copy of the road (or the circle), which outlives the terrain.
  qorVehiclePhysic_FreePath(g_mission.path);
  g_mission.path = 0;
  qorVehiclePhysic_CreatePath(points.data(), count, &g_mission.path);
  g_mission.along.assign(1, 0.0f);
  for (uint32_t i = 0; i < count; ++i) {
    const float* p = &points[i * 3];
    const float* q = &points[(i + 1) % count * 3];
    g_mission.along.push_back(g_mission.along.back() + std::hypot(q[0] - p[0], q[2] - p[2]));
  }
  VehicleInstance racers[2] = {CreateRacer(kNames[0], points, StartPoint(0, count)),
                                CreateRacer(kNames[1], points, StartPoint(1, count))};
  for (int i = 0; i < 2; ++i) g_mission.racers[i] = qorVehicle_GetInstanceId(racers[i]);
  if (racers[1]) {
    qorWorld_SetCurrentVehicle(racers[1]);
    qorWorld_SetCameraMode(QORWORLD_CAMERA_CHASE);
  }
  SetLaps();
  // The racers keep to the road's middle line, one behind the other in the
  // line of fire, rather than wander up to 2 units to either side.
  if (!g_mission.setWander) g_mission.wander0 = qorVehiclePhysic_GetWander();
  g_mission.setWander = true;
  qorConsole_ExecuteCommand("VPhysic:IsWonder", "0");
  for (int i = 0; i < 2; ++i)
    if (racers[i]) StartRacer(racers[i], StartPoint(i, count), count, 0);
  qorConsole_Print("\nSample mission: racers placed on tick %u", g_mission.ticks);
}

// The racer of that name (case ignored), or -1.
int RacerIndex(const char* name) {
  for (int i = 0; i < 2; ++i)
    if (name && strcasecmp(name, kNames[i]) == 0) return i;
  return -1;
}

// "Mission:StartVehicleDestruction type name", sent by the vehicle module as
// a vehicle is destroyed (still whole): a racer's end is said and its return
// set for kAwayMs later. When the chase camera follows it, the free camera
// takes over the chase camera's view, so the destruction shows where it
// happens rather than from wherever the free camera was left. Nothing is made
// or destroyed here: the hook runs inside the hit that destroys the vehicle.
void StartVehicleDestruction(uint32_t, int argc, const char** argv) {
  const char* name = argc > 1 && argv && argv[1] ? argv[1] : "";
  const int i = RacerIndex(name);
  if (i < 0) return;
  VehicleInstance v = nullptr, current = nullptr;
  int32_t mode = 0;
  Fallen& f = g_mission.fallen[i];
  const bool found = SUCCEEDED(qorVehicle_FindInstance(name, &v)) && v;
  if (FAILED(qorWorld_GetCurrentVehicle(&current))) current = nullptr;
  // World:DestroyVehicle takes the vehicle from the cameras before it
  // destroys it (the free camera on, where it was last left): the chase
  // camera followed it at the last tick.
  f.chased = found && ((current == v && SUCCEEDED(qorWorld_GetCameraMode(&mode)) && mode == QORWORLD_CAMERA_CHASE) ||
                       (!current && g_mission.chased == qorVehicle_GetInstanceId(v)));
  if (f.chased) {
    // The free camera takes the chase camera's view, which still shows the racer.
    qorWorld_SetCameraMode(QORWORLD_CAMERA_CHASE);
    qorWorld_SetCameraMode(QORWORLD_CAMERA_FREE);
  }
  f.due = GetTickCount() + kAwayMs;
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
// while the other is away too (the one the camera chased is chased again,
// by the chase camera). The other racer races on meanwhile.
void ReturnFallen() {
  for (int i = 0; i < 2; ++i) {
    Fallen& f = g_mission.fallen[i];
    if (!f.pending || int32_t(GetTickCount() - f.due) < 0) continue;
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
    }
    VehicleInstance v = CreateRacer(kNames[i], points, at);
    g_mission.racers[i] = qorVehicle_GetInstanceId(v);
    if (!v) {
      qorConsole_Print("\nSample mission: %s cannot return to the race", kNames[i]);
      continue;
    }
    if (f.chased) {
      qorWorld_SetCurrentVehicle(v);
      qorWorld_SetCameraMode(QORWORLD_CAMERA_CHASE);
    }
    // Back at the pace the race gives it: racer1 at its pace that far ahead
    // of racer2, racer2 at racer1's speed (from which it speeds up).
    float speed = kLeadSpeed;
    if (rival && other && g_mission.along.size() == count + 1) {
      const float gap = AheadAlong(g_mission.along[uint32_t(other->pathIndex) % count], g_mission.along[at],
                                   g_mission.along[count]);
      speed = i == 0 ? LeadPace(gap) : std::hypot(other->velocity[0], other->velocity[2]);
    }
    StartRacer(v, at, count, speed);
    qorConsole_Print("\nSample mission: %s back on the %s on tick %u", kNames[i], road ? "road" : "path",
                     g_mission.ticks);
  }
}

// The mission's frame hook: the world's frame, then the vehicles' damage
// pointers over it (the world's frame draws none); on the run's last frame
// (Mission:EndAfter), then its snapshot, the racers' report, and the end.
void LastFrame();
void MissionFrame(int paused) {
  if (g_mission.frameRoutine) g_mission.frameRoutine(paused);
  qorVehicle_RenderPointers();
  if (g_mission.endAfter && g_mission.ticks >= g_mission.endAfter) LastFrame();
}

// The drawn part of the back buffer, written under a plain file name (in the
// working folder) as a PNG or a binary PPM, as the name ends. It goes through
// the file layer's save: written whole before it takes the name's place.
void WriteSnapshot(const char* name) {
  GLint vp[4] = {};
  glGetIntegerv(GL_VIEWPORT, vp);
  const int w = vp[2], h = vp[3];
  if (w <= 0 || h <= 0) return;
  std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(vp[0], vp[1], w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  // GL's rows run bottom up; the picture's top down.
  std::vector<uint8_t> file;
  qorutils::EncodePicture(qorutils::PictureFormatOf(name), qorutils::FlipRows(rgb, w, h), w, h,
                          stbi_write_png_to_func, &file);
  HANDLE handle = INVALID_HANDLE_VALUE;
  QorSave* save = file.empty() ? nullptr : qorFileIO_BeginSave(name, QOR_SAVE_AS_GIVEN, &handle);
  DWORD done = 0;
  const bool wrote =
      save && qorWriteFile(handle, file.data(), DWORD(file.size()), &done, nullptr) && done == file.size();
  if (!save || !qorFileIO_EndSave(save, wrote)) qorConsole_Print("\nSample mission: cannot write '%s'", name);
}

// Where each racer stands: its distance from the centre (the ring road's
// radius is 44 units), its speed and, while it races (its path following
// runs), its lap of the LoopNum laps of the race.
void ReportRacers() {
  const int32_t laps = qorVehiclePhysic_GetLoopNum();
  for (const char* name : kNames) {
    VehicleInstance v = nullptr;
    VehicleInstPhysicData* record = nullptr;
    float at[3] = {};
    if (FAILED(qorVehicle_FindInstance(name, &v)) || !v || FAILED(qorVehicle_GetVehicleInstPhysicData(v, &record)) ||
        !record || FAILED(qorVehicle_GetInstanceCoords(v, nullptr, nullptr, nullptr, at)))
      continue;
    const float* u = record->velocity;
    const double centre = std::sqrt(double(at[0]) * at[0] + double(at[2]) * at[2]);
    const double speed = std::sqrt(double(u[0]) * u[0] + double(u[1]) * u[1] + double(u[2]) * u[2]);
    if (record->behaviourRunning[QORVEHICLE_BHV_PATH_FOLLOWING])
      qorConsole_Print("\nSample mission: %s racing on lap %d of %d, %.1f units from the centre, %.1f units a second",
                       name, laps - record->lapsLeft + 1, laps, centre, speed);
    else
      qorConsole_Print("\nSample mission: %s not racing, %.1f units from the centre, %.1f units a second", name, centre,
                       speed);
  }
}

void LastFrame() {
  g_mission.endAfter = 0;
  if (g_mission.snapshot[0]) WriteSnapshot(g_mission.snapshot);
  qorConsole_Print("\nSample mission: ended after %u ticks", g_mission.ticks);
  ReportRacers();
  // The frames between the first tick and this one, on the engine's clock.
  const DWORD ms = GetTickCount() - g_mission.firstTickTime;
  if (g_mission.ticks > 1 && ms > 0)
    qorConsole_Print("\nSample mission: %.1f frames a second", double(g_mission.ticks - 1) * 1000.0 / double(ms));
  qorConsole_ExecuteCommand("Shell:Quit");
}

void EndAfter(uint32_t, int argc, const char** argv) {
  g_mission.endAfter = argc > 0 && argv && argv[0] ? uint32_t(std::strtoul(argv[0], nullptr, 10)) : 0;
}

// "Mission:Snapshot name": the last frame before the end is also written to
// name (a plain file name: no folders, no ".."), a PNG or a binary PPM as the
// name ends (".png", ".ppm"); any other name is refused, naming the two.
void Snapshot(uint32_t, int argc, const char** argv) {
  const char* name = argc > 0 && argv && argv[0] ? argv[0] : "";
  if (!name[0] || std::strpbrk(name, "/\\:") || std::strstr(name, "..") ||
      std::strlen(name) >= sizeof g_mission.snapshot) {
    qorConsole_Print("\nSample mission: bad snapshot name");
    return;
  }
  if (qorutils::PictureFormatOf(name) == qorutils::PictureFormat::kNone) {
    qorConsole_Print(
        "\nSample mission: a snapshot's name ends in .png (a PNG picture) or .ppm (a binary PPM), not '%s'", name);
    return;
  }
  std::strcpy(g_mission.snapshot, name);
}

// "Mission:Laps n": the racers drive n laps (1 to 2,147,483,647), set as they
// are placed, or at once when they already are.
void Laps(uint32_t, int argc, const char** argv) {
  const char* text = argc > 0 && argv && argv[0] ? argv[0] : "";
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (!text[0] || *end || n < 1 || n > 2147483647L) {
    qorConsole_Print("\nSample mission: Laps takes a number of laps from 1 to 2147483647, not '%s'", text);
    return;
  }
  g_mission.laps = int32_t(n);
  if (g_mission.placed) SetLaps();
}

void Ticks(uint32_t, int, const char**) { qorConsole_Print("\nSample mission: %u ticks", g_mission.ticks); }

// Puts the mission's frame hook in the kernel's place of the frame it finds
// there (the world's).
void WrapFrame() {
  RenderRoutine current = nullptr;
  qorKernel_GetRenderRoutine(&current);
  if (current == MissionFrame) return;
  g_mission.frameRoutine = current;
  qorKernel_SetRenderRoutine(MissionFrame);
}

__attribute__((constructor)) void Load() {
  g_mission = Mission{};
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

// The physics settings the mission changed, as they were before: the next
// world (or none) races as the physics has it, not as this mission did.
void PutBackSettings() {
  if (g_mission.setLaps) qorVehiclePhysic_SetLoopNum(g_mission.laps0);
  if (g_mission.setWander) qorVehiclePhysic_SetWander(g_mission.wander0);
  g_mission.setLaps = g_mission.setWander = false;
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
  if (current == MissionFrame) qorKernel_SetRenderRoutine(g_mission.frameRoutine);
  for (uint32_t& id : g_mission.racers) {
    if (VehicleInstance racer = qorVehicle_InstanceFromId(id)) {
      qorVehicle_SetPosition(racer, kOutOfTheWorld, kOutOfTheWorld, kOutOfTheWorld);
      qorVehicle_DestroyInstance(racer);
    }
    id = 0;
  }
  // The racers' path goes with them.
  qorVehiclePhysic_FreePath(g_mission.path);
  g_mission.path = 0;
  PutBackSettings();
}

}  // namespace

QOR_EXTERN_C int32_t ProcessTick(int32_t) {
  if (++g_mission.ticks == 1) g_mission.firstTickTime = GetTickCount();
  if (!g_mission.placed) PlaceRacers();
  ReturnFallen();
  KeepPace();
  // Who the chase camera follows, for a destruction that the world takes
  // the vehicle from the camera first (World:DestroyVehicle).
  VehicleInstance current = nullptr;
  int32_t mode = 0;
  g_mission.chased = SUCCEEDED(qorWorld_GetCurrentVehicle(&current)) && current &&
                             SUCCEEDED(qorWorld_GetCameraMode(&mode)) && mode == QORWORLD_CAMERA_CHASE
                         ? qorVehicle_GetInstanceId(current)
                         : 0;
  // The frame with the last tick is drawn whole; then the program is told to
  // quit, from the frame hook (taken again here should anything have put
  // another frame routine in its place since the mission loaded).
  if (g_mission.endAfter && g_mission.ticks + 1 >= g_mission.endAfter) WrapFrame();
  return 0;
}
