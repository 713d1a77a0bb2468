// The strategies of pilot instances (race and melee), each a small machine of
// sub-states over the running flags of the vehicle's steering behaviours, and
// the search for the closest piloted vehicle in view.
#include <bit>
#include <cmath>

#include "qor/terrain/terrain.h"
#include "qor/utils/vec3.h"
#include "qor/vehiclephysic/vehiclephysic.h"
#include "vehicleai_internal.h"

namespace qorvai {

namespace {

constexpr float kRaceSeekRadius = 10.0f;
constexpr float kMeleeSeekRadius = 5.0f;
constexpr float kMeleeRange = 100.0f;
// Just above and just below pi: a target straight behind passes the first
// search and fails the second.
const float kAttackAngle = std::bit_cast<float>(0x40490FDCu);
const float kFleeAngle = std::bit_cast<float>(0x40490FD9u);
constexpr int32_t kMeleeFireMode = 2;
constexpr float kAttackFireTime = 2.0f;   // s
// Less than kMeleeRange, so a vehicle just escaped from can still be found by the next search.
constexpr float kEscapeDistance = 50.0f;

// Sub-states.
enum : int32_t { kStart = 0, kSeeking = 1, kFollowing = 2, kFleeing = 3, kAttacking = 4 };

VehicleInstPhysicData* RecordOf(VehicleInstance vehicle) {
  VehicleInstPhysicData* record = nullptr;
  if (FAILED(qorVehicle_GetVehicleInstPhysicData(vehicle, &record))) return nullptr;
  return record;
}

// True only with at least one point, so callers may read points[0].
bool Road0(D3DVECTOR** points, int* count) {
  return SUCCEEDED(qorTerrain_GetRoadCurve3D(0, points, count, nullptr)) && *points && *count > 0;
}

void Start(VehicleInstance vehicle, int32_t id, const void* block, uint32_t size) {
  qorVehiclePhysic_Behaviour(vehicle, id, block, size);
}

}  // namespace

// Progress comes from the behaviour flags, not from the elapsed time. A quiet pilot, or one
// without a vehicle, does nothing.
void PilotInstance::Update(float) {
  if (!vehicle) return;
  if (strategy == QORVEHICLEAI_RACE)
    Race();
  else if (strategy == QORVEHICLEAI_MELEE)
    Melee();
}

// Drives to the first road point, follows the road for the set number of laps, then goes quiet.
// The tests run in sequence, so one tick can pass through several sub-states when a behaviour has
// already ended.
void PilotInstance::Race() {
  const VehicleInstPhysicData* record = RecordOf(vehicle);
  if (!record) return;
  D3DVECTOR* points = nullptr;
  int count = 0;
  if (subState == kStart && Road0(&points, &count)) {
    // The zeros clear the seek's braking memory, so its first run counts as not yet approaching.
    // Without a road the sub-state stays at the start and the next tick tries again.
    const SeekParams seek{{points[0].x, points[0].y, points[0].z}, kRaceSeekRadius, 0, 0};
    Start(vehicle, QORVEHICLE_BHV_SEEK, &seek, sizeof(seek));
    subState = kSeeking;
  }
  if (subState == kSeeking && !record->behaviourRunning[QORVEHICLE_BHV_SEEK]) {
    // The road's points belong to the terrain: the pilot follows its own copy,
    // which outlives the terrain and is freed with the pilot.
    if (Road0(&points, &count)) {
      VehicleInstPhysicData* writable = RecordOf(vehicle);
      // Path following keeps its place and its laps on the record, not in its parameter block, so
      // leftovers of an earlier race must be cleared before it starts.
      writable->pathIndex = 0;
      writable->aheadIndex = 0;
      writable->lapsLeft = qorVehiclePhysic_GetLoopNum();
      // The path of an earlier race is freed before its handle is overwritten. Zeroing the handle
      // keeps it from being freed twice if the creation below fails.
      qorVehiclePhysic_FreePath(path);
      path = 0;
      PathFollowingParams follow{uint32_t(count), 0, 0};
      if (SUCCEEDED(qorVehiclePhysic_CreatePath(&points[0].x, uint32_t(count), &follow.path))) {
        path = follow.path;
        Start(vehicle, QORVEHICLE_BHV_PATH_FOLLOWING, &follow, sizeof(follow));
      }
    }
    // Set even when no path could be started. The flag is then clear, and the test below ends the
    // race in the same tick.
    subState = kFollowing;
  }
  if (subState == kFollowing && !record->behaviourRunning[QORVEHICLE_BHV_PATH_FOLLOWING]) {
    // A race runs once. The pilot stays quiet until a strategy is set again.
    strategy = QORVEHICLEAI_QUIET;
    subState = kStart;
  }
}

// A repeating round: drive to the centre, turn and fire at the closest vehicle, fire while backing
// off from the closest one, then return to the centre. A failed search also leads back to the
// start.
void PilotInstance::Melee() {
  const VehicleInstPhysicData* record = RecordOf(vehicle);
  if (!record) return;
  if (subState == kStart) {
    float height = 0;
    qorVehicle_Surface(0, 0, &height, nullptr, nullptr);
    // The target is the world origin, one unit above the surface there. Seek measures horizontal
    // distance, so the height does not decide when it ends.
    const SeekParams seek{{0, height + 1.0f, 0}, kMeleeSeekRadius, 0, 0};
    Start(vehicle, QORVEHICLE_BHV_SEEK, &seek, sizeof(seek));
    subState = kSeeking;
  }
  if (subState == kSeeking && !record->behaviourRunning[QORVEHICLE_BHV_SEEK]) {
    VehicleInstance target = nullptr;
    if (FAILED(qorVehicleAI_FindClosestVehicle(vehicle, &target, kMeleeRange, kAttackAngle))) {
      // The start test lies above, so the new seek begins on the next tick.
      subState = kStart;
    } else {
      // The fire time runs down only while the weapon is firing, so the time spent turning towards
      // the target is not counted.
      const AttackRotateParams attack{qorVehicle_GetInstanceId(target), QORVEHICLE_WEAPON_PRIMARY, kMeleeFireMode,
                                      kAttackFireTime, 0};
      Start(vehicle, QORVEHICLE_BHV_ATTACK_ROTATE, &attack, sizeof(attack));
      subState = kAttacking;
    }
  }
  if (subState == kAttacking && !record->behaviourRunning[QORVEHICLE_BHV_ATTACK_ROTATE]) {
    VehicleInstance target = nullptr;
    // Searches afresh, so the vehicle fled from may differ from the one just attacked.
    if (FAILED(qorVehicleAI_FindClosestVehicle(vehicle, &target, kMeleeRange, kFleeAngle))) {
      subState = kStart;
    } else {
      const AttackFleeParams flee{qorVehicle_GetInstanceId(target), QORVEHICLE_WEAPON_PRIMARY, kMeleeFireMode,
                                  kEscapeDistance, 0};
      Start(vehicle, QORVEHICLE_BHV_ATTACK_FLEE, &flee, sizeof(flee));
      subState = kFleeing;
    }
  }
  if (subState == kFleeing && !record->behaviourRunning[QORVEHICLE_BHV_ATTACK_FLEE]) subState = kStart;
}

}  // namespace qorvai

using namespace qorvai;

HRESULT qorVehicleAI_Update(float seconds) {
  for (PilotInstance* p = State().instances; p; p = p->next) p->Update(seconds);
  return S_OK;
}

// Considers only vehicles that have a pilot. On failure the output is left untouched.
HRESULT qorVehicleAI_FindClosestVehicle(VehicleInstance vehicle, VehicleInstance* closest, float maxDistance,
                                        float maxAngle) {
  if (!vehicle || !closest) return E_FAIL;
  float p[3], f[3];
  if (FAILED(qorVehicle_GetInstanceCoords(vehicle, nullptr, nullptr, f, p))) return E_FAIL;
  // The limit shrinks with each hit, so the last one accepted is the closest. With a limit of 100
  // and vehicles at 80, 90 and 60, the first and third are taken. At equal distance the earlier
  // pilot's vehicle stays.
  float best = maxDistance;
  VehicleInstance found = nullptr;
  for (PilotInstance* pilot = State().instances; pilot; pilot = pilot->next) {
    VehicleInstance w = pilot->vehicle;
    if (!w || w == vehicle) continue;
    float q[3];
    if (FAILED(qorVehicle_GetInstanceCoords(w, nullptr, nullptr, nullptr, q))) continue;
    const float d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
    const float distance = qorutils::Length(d);
    if (!(distance < best)) continue;
    const float n[3] = {d[0] / distance, d[1] / distance, d[2] / distance};
    // Two vehicles on one spot have no direction between them. A dot product of 0 treats the other
    // as 90 degrees to the side.
    float dot = distance > 0 ? qorutils::Dot(n, f) : 0.0f;
    // Rounding can push the product just past 1, where acos gives no number and the vehicle would
    // be rejected.
    dot = dot < -1.0f ? -1.0f : dot > 1.0f ? 1.0f : dot;
    // The angle is measured from the forward axis, so a limit of half pi accepts the front half.
    // Visibility is tested last, for candidates that passed distance and angle.
    if (!(std::acos(dot) < maxAngle)) continue;
    const D3DVECTOR from{p[0], p[1], p[2]}, to{q[0], q[1], q[2]};
    int visible = 0;
    // Without a current terrain nothing stands in the way.
    if (FAILED(qorTerrain_TestVisibility(&from, &to, 3.0f, &visible, 1))) visible = 1;
    if (!visible) continue;
    found = w;
    best = distance;
  }
  if (!found) return E_FAIL;
  *closest = found;
  return S_OK;
}
