// The sample mission's racers: their type (the sample hull, armed and with
// hit points and a destruction), the road they race on as a path, and the two
// racers placed on it, the one behind chased by the camera.
#include <cmath>
#include <vector>

#include "mission.h"
#include "qor/database/database.h"
#include "qor/kernel/console.h"
#include "qor/terrain/terrain.h"
#include "qor/vehiclephysic/vehiclephysic.h"
#include "qor/world/world.h"

// The vehicle database is the one engine library the mission can do
// without (a program without it has no database to take effects from): its
// export is bound weakly, null when the program has not loaded it.
#pragma weak qorDatabase_CompileEffectBlock

namespace samplemission {

namespace {

// The racers' hit points: nine hits of the mortar's 250 take them below
// nothing (eight leave a racer at 100 % damage).
constexpr int32_t kHitPoints = 2000;
constexpr const char* kBoom = "RacrBoom";  // the destruction's hit block in the vehicle database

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

// How far along the path's step from its start point a racer stands, as a
// share of the step. Path following steers for the path point nearest to
// where the racer will be: a racer standing still on a point steers for that
// point, right under its hull, forward or back as the hull happens to pitch,
// and dithers on the spot (most with the stiff pitch springs) before it
// gets away. Past the step's middle the point it steers for lies ahead.
constexpr float kAlongTheStep = 0.75f;

}  // namespace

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

// The path point where racer i starts.
uint32_t StartPoint(int i, uint32_t count) { return i == 0 && count > kLeadPoints ? kLeadPoints : 0u; }

// Places the racers on the first tick where their type can be made: both on
// the path, the one behind chased by the camera (and so the current vehicle),
// then the laps, then they start.
void PlaceRacers() {
  const TypeState type = EnsureType();
  if (type == TypeState::NotYet) return;
  State().placed = true;
  if (type == TypeState::Failed) {
    qorConsole_Print("\nSample mission: no vehicle type '%s'", kType);
    return;
  }
  bool road = false;
  const std::vector<float> points = RoadPoints(&road);
  const uint32_t count = uint32_t(points.size() / 3);
  // The mission's own copy of the road (or the circle), which outlives the terrain.
  qorVehiclePhysic_FreePath(State().path);
  State().path = 0;
  qorVehiclePhysic_CreatePath(points.data(), count, &State().path);
  State().along.assign(1, 0.0f);
  for (uint32_t i = 0; i < count; ++i) {
    const float* p = &points[i * 3];
    const float* q = &points[(i + 1) % count * 3];
    State().along.push_back(State().along.back() + std::hypot(q[0] - p[0], q[2] - p[2]));
  }
  MeasureBends(points);
  VehicleInstance racers[2] = {CreateRacer(kNames[0], points, StartPoint(0, count)),
                                CreateRacer(kNames[1], points, StartPoint(1, count))};
  for (int i = 0; i < 2; ++i) State().racers[i] = qorVehicle_GetInstanceId(racers[i]);
  if (racers[1]) {
    qorWorld_SetCurrentVehicle(racers[1]);
    qorWorld_SetCameraMode(QORWORLD_CAMERA_CHASE);
  }
  SetLaps();
  SetWander();
  for (int i = 0; i < 2; ++i)
    if (racers[i]) StartRacer(racers[i], StartPoint(i, count), count, 0);
  StartPaceControl();
  qorConsole_Print("\nSample mission: racers placed on tick %u", State().ticks);
}

}  // namespace samplemission
