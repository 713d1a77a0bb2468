// Steering behaviours: starting and stopping them on a record, the dispatch
// before each step that turns running behaviours into cruise, yaw and pitch
// demands, and the paths that path following walks.
#include <cmath>
#include <cstring>
#include <vector>

#include "qor/platform/system.h"
#include "qor/utils/random.h"
#include "vehiclephysic_internal.h"
#include "vehiclephysic_vec.h"

namespace qorvphysic {

namespace {

constexpr float kLapRadius = 10.0f;  // m
constexpr float kHalfPi = 1.570796f;
constexpr int kLookAhead = 50;       // path points examined ahead

struct Path {
  uint32_t handle;
  std::vector<float> points;  // 3 floats a point
};
std::vector<Path>& Paths() {
  static std::vector<Path> paths;
  return paths;
}
uint32_t g_nextPath = 1;

// The demands of one dispatch: each behaviour that runs writes the ones it steers.
struct SteeringOutput {
  float cruise = 0, strafe = 0, yaw = 0, pitch = 0;
};

bool AnyRunning(const VehicleInstPhysicData* record) {
  for (int32_t flag : record->behaviourRunning)
    if (flag) return true;
  return false;
}

template <class Block>
Block* BlockOf(VehicleInstPhysicData* r, int32_t id) {
  static_assert(sizeof(Block) <= QORVEHICLEPHYSIC_BEHAVIOUR_BLOCK);
  return reinterpret_cast<Block*>(r->behaviourParams[id]);
}

// What a behaviour run sees of its vehicle.
struct Context {
  VehicleInstPhysicData* r;
  const VehiclePhysicData* T;
  float dt;
  Vec R, U, F, p, V, omega;
  float m;
  SteeringOutput out;  // what the behaviours of this run demand
};

void End(Context& c, int32_t id) {
  c.r->behaviourRunning[id] = 0;
  if (State().settings.debugInfo > 0) MessageBeep(0xFFFFFFFFu);  // never waits
}

float Heading(const Context& c, const Vec& d) { return std::asin(Clamp(Cross(c.F, d).y, -1.0f, 1.0f)); }
float YawDemand(const Context& c, float theta) { return (4.0f * theta - c.omega.y) / (c.dt * c.T->yawAccel); }
float PitchDemand(const Context& c, const Vec& d) {
  const float phi = std::acos(Clamp(Dot(d, c.U), -1.0f, 1.0f)) - kHalfPi;
  return ((4.0f * phi - c.omega.x) * c.r->inertia[0]) / (c.dt * kPitchTorque);
}
float CruiseDemand(const Context& c, const Vec& a) { return Dot(a, c.F) * c.m / c.r->cruise.force; }
Vec SeekAcceleration(const Context& c, const Vec& D) { return (D - c.V * c.dt) * 2.0f / (c.dt * c.dt); }
float BrakeDemand(const Context& c) { return -Dot(c.V / c.dt, c.F) * c.m / c.r->cruise.force; }

// Braking while moving away from a target that was being approached.
bool Braking(float distance, float* lastDistance, int32_t* approached) {
  bool braking = false;
  if (!(distance < *lastDistance)) {
    if (*approached) braking = true;
  } else {
    *approached = 1;
  }
  *lastDistance = distance;
  return braking;
}

bool TargetPosition(uint32_t target, Vec* position) {
  VehicleInstance vehicle = qorVehicle_InstanceFromId(target);
  float at[3];
  if (!vehicle || FAILED(qorVehicle_GetInstanceCoords(vehicle, nullptr, nullptr, nullptr, at))) return false;
  *position = MakeVec(at);
  return true;
}

// Aim and fire: start when the aim error is small, stop when it grows.
void FireControl(const Context& c, float error, bool mayStart, int32_t weaponClass, int32_t fireMode,
                 int32_t* firing) {
  VehicleInstance own = c.r->vehicleInstance;
  if (std::fabs(error) < 0.01f && !*firing && mayStart) {
    *firing = 1;
    qorVehicle_SetFireMode(own, weaponClass, fireMode);
    qorVehicle_FireWeapon(own, weaponClass, 1);
  } else if (std::fabs(error) > 0.05f && *firing) {
    *firing = 0;
    qorVehicle_FireWeapon(own, weaponClass, 0);
  }
}

void StopAttack(Context& c, int32_t id, int32_t weaponClass) {
  qorVehicle_FireWeapon(c.r->vehicleInstance, weaponClass, 0);
  End(c, id);
}

void Seek(Context& c) {
  SeekParams* b = BlockOf<SeekParams>(c.r, QORVEHICLE_BHV_SEEK);
  const Vec D = MakeVec(b->target) - c.p;
  const float r = HorizontalLength(D);
  if (r < b->radius) return End(c, QORVEHICLE_BHV_SEEK);
  bool braking = Braking(r, &b->lastDistance, &b->approached);
  const Vec a = SeekAcceleration(c, D);
  const float theta = Heading(c, Normalized(a));
  if (std::fabs(theta) < 0.01f && std::fabs(c.omega.y) < 0.1f) braking = false;
  c.out.yaw = YawDemand(c, theta);
  c.out.cruise = braking ? BrakeDemand(c) : CruiseDemand(c, a);
}

void Rotate(Context& c) {
  const RotateParams* b = BlockOf<RotateParams>(c.r, QORVEHICLE_BHV_ROTATE);
  const float theta = Heading(c, MakeVec(b->direction));
  if (std::fabs(theta) < 0.01f) return End(c, QORVEHICLE_BHV_ROTATE);
  c.out.yaw = YawDemand(c, theta);
}

void Velocity(Context& c) {
  const VelocityParams* b = BlockOf<VelocityParams>(c.r, QORVEHICLE_BHV_VELOCITY);
  const Vec target = MakeVec(b->targetVelocity);
  const Vec e = target - c.V;
  if (HorizontalLength(e) < 0.05f) return End(c, QORVEHICLE_BHV_VELOCITY);
  const Vec a = e / c.dt;
  c.out.yaw = YawDemand(c, Heading(c, Normalized(target)));
  c.out.cruise = 2.0f * CruiseDemand(c, a);
}

void Arrival(Context& c) {
  const ArrivalParams* b = BlockOf<ArrivalParams>(c.r, QORVEHICLE_BHV_ARRIVAL);
  const Vec D = MakeVec(b->target) - c.p;
  if (HorizontalLength(D) < b->radius && Length(c.V) < b->stopSpeed) return End(c, QORVEHICLE_BHV_ARRIVAL);
  const Vec a = (D - c.V) / c.dt;
  c.out.yaw = YawDemand(c, Heading(c, Normalized(a)));
  c.out.cruise = CruiseDemand(c, a);
}

// a + (b - a) x rand / 32767 with the library's own generator.
float RandomBetween(float a, float b) { return a + (b - a) * float(qorRand()) / float(QOR_RAND_MAX); }

void EndPath(Context& c, PathFollowingParams* b) {
  b->aheadIndex = 0;
  c.r->wanderOffset = 0;
  End(c, QORVEHICLE_BHV_PATH_FOLLOWING);
}

// Path following. Indices wrap modulo the point count however short the path
// is, and the record's indices are brought into range first, so no index ever
// leaves the array. A path that is gone (freed with its terrain's road), empty,
// or without two distinct points ends the behaviour.
void PathFollowing(Context& c) {
  PathFollowingParams* b = BlockOf<PathFollowingParams>(c.r, QORVEHICLE_BHV_PATH_FOLLOWING);
  const float* points = nullptr;
  uint32_t count = 0;
  if (FAILED(qorVehiclePhysic_GetPath(b->path, &points, &count))) count = 0;
  const int32_t N = int32_t(b->pointCount < count ? b->pointCount : count);
  if (N <= 0) return EndPath(c, b);
  auto P = [points](int32_t i) { return MakeVec(points + size_t(i) * 3); };
  auto wrap = [N](int32_t i) { return ((i % N) + N) % N; };
  VehicleInstPhysicData* r = c.r;
  const int32_t pathIndex = wrap(r->pathIndex);

  // 1. The nearest point, walking on from the last one.
  float dmin = Length(P(pathIndex) - c.p);
  bool wrapped = false;
  int32_t j = pathIndex;
  for (int32_t k = 0; k < N; ++k) {
    j = pathIndex + k;
    if (j >= N) j -= N, wrapped = true;
    const float d = Length(P(j) - c.p);
    if (d <= dmin)
      dmin = d;
    else
      break;
  }
  const int32_t jn = wrap(j - 1);
  const Vec s = Normalized(P(j) - P(jn));

  // 2, 3. Look ahead from the predicted position.
  const Vec q = c.p + c.V * State().settings.predictFactor;
  float dq = Length(P(pathIndex) - q);
  int32_t i = jn;
  for (int32_t m = 0; m < kLookAhead; ++m) {
    i = wrap(jn + m + 1);
    const float d = Length(P(i) - q);
    if (d <= dq)
      dq = d;
    else
      break;
  }

  // The look-ahead point lies at least two points past the nearest one, so
  // that the point stepped back to below is ahead of the nearest: a vehicle
  // too slow for its predicted position to pass the nearest point's successor
  // (one standing on a point) steers for that successor, not for the point
  // under it, where it would stop for good once its steps are long enough to
  // settle on it.
  if (i == wrap(jn + 1)) i = wrap(jn + 2);

  // 4. Step back to a point distinct from the look-ahead point.
  const Vec C = P(i);
  int32_t back = i;
  bool found = false;
  for (int32_t step = 0; step < N; ++step) {
    back = wrap(back - 1);
    if (Length(P(back) - C) >= 0.0001f) {
      found = true;
      break;
    }
  }
  if (!found) return EndPath(c, b);  // every point lies on one spot
  const Vec D = P(back);
  const Vec t = Normalized(C - D);
  b->aheadIndex = back;
  r->aheadIndex = back;

  // 5. Laps.
  if (dmin < kLapRadius && pathIndex > jn && wrapped) {
    r->lapsLeft -= 1;
    if (r->lapsLeft <= 0) return EndPath(c, b);
  }

  // 6. Speed limit in curves.
  const float l = std::fabs(Dot(c.R, t - s));
  const bool limited = l > 0;
  const float v = limited ? std::sqrt(Length(D - P(jn)) * c.T->curveAccel / l) : 0.0f;

  r->pathIndex = jn;

  // 8, 9. Wander about the target.
  r->wanderOffset += RandomBetween(-0.05f / c.dt, 0.05f / c.dt) * c.dt;
  r->wanderOffset = Clamp(r->wanderOffset, -2.0f, 2.0f);
  const Vec E = State().settings.wander > 0 ? D + Vec{r->wanderOffset, 0, r->wanderOffset} - c.p : D - c.p;

  const Vec a = SeekAcceleration(c, E);
  c.out.yaw = YawDemand(c, Heading(c, Normalized(a)));
  c.out.cruise = CruiseDemand(c, a);
  if (limited) {
    const float capped = CruiseDemand(c, (c.F * v - c.V) / c.dt);
    if (capped < c.out.cruise) c.out.cruise = capped;
  }
}

void Autothrottle(Context& c) {
  const AutothrottleParams* b = BlockOf<AutothrottleParams>(c.r, QORVEHICLE_BHV_AUTOTHROTTLE);
  const float limit = State().settings.speedLimit;
  const bool own = b->speed > 0;  // this vehicle's own limit
  if (!own && !(limit > 0)) return End(c, QORVEHICLE_BHV_AUTOTHROTTLE);
  const float u = own ? b->speed : limit * c.r->cruise.force / c.r->cruise.accelDamp;
  // The demand that reaches the limit within the frame; a vehicle's own limit
  // is also held against the drive's damping, so that it holds at its limit
  // whatever the frame time rather than below it.
  float most = CruiseDemand(c, (c.F * u - c.V) / c.dt);
  if (own) most += u * c.r->cruise.accelDamp / c.r->cruise.force;
  if (c.out.cruise > most) c.out.cruise = most;
}

void AttackRotate(Context& c) {
  AttackRotateParams* b = BlockOf<AttackRotateParams>(c.r, QORVEHICLE_BHV_ATTACK_ROTATE);
  Vec target;
  if (!TargetPosition(b->targetVehicle, &target) || b->fireTime < 0)
    return StopAttack(c, QORVEHICLE_BHV_ATTACK_ROTATE, b->weaponClass);
  const Vec d = Normalized(target - c.p);
  const float theta = Heading(c, d);
  FireControl(c, theta, true, b->weaponClass, b->fireMode, &b->firing);
  if (b->firing) b->fireTime -= c.dt;
  c.out.pitch = PitchDemand(c, d);
  c.out.yaw = YawDemand(c, theta);
}

void AttackSeek(Context& c) {
  AttackSeekParams* b = BlockOf<AttackSeekParams>(c.r, QORVEHICLE_BHV_ATTACK_SEEK);
  Vec target;
  if (!TargetPosition(b->targetVehicle, &target) || b->fireTime < 0)
    return StopAttack(c, QORVEHICLE_BHV_ATTACK_SEEK, b->weaponClass);
  const Vec D = target - c.p;
  const float r = HorizontalLength(D);
  const float error = std::asin(Clamp(Cross(c.F, D).y, -1.0f, 1.0f));
  FireControl(c, error, r < b->fireDistance, b->weaponClass, b->fireMode, &b->firing);
  if (b->firing) b->fireTime -= c.dt;
  bool braking = Braking(r, &b->lastDistance, &b->approached);
  c.out.pitch = PitchDemand(c, D);
  const Vec a = SeekAcceleration(c, D);
  const float theta = Heading(c, Normalized(a));
  if (std::fabs(theta) < 0.01f && std::fabs(c.omega.y) < 0.1f) braking = false;
  c.out.yaw = YawDemand(c, theta);
  c.out.cruise = braking ? BrakeDemand(c) : CruiseDemand(c, a);
}

void AttackFlee(Context& c) {
  AttackFleeParams* b = BlockOf<AttackFleeParams>(c.r, QORVEHICLE_BHV_ATTACK_FLEE);
  Vec target;
  if (!TargetPosition(b->targetVehicle, &target)) return StopAttack(c, QORVEHICLE_BHV_ATTACK_FLEE, b->weaponClass);
  const Vec D = target - c.p;
  const Vec d = Normalized(D);
  const float theta = Heading(c, d);
  if (HorizontalLength(D) > b->escapeDistance) return StopAttack(c, QORVEHICLE_BHV_ATTACK_FLEE, b->weaponClass);
  FireControl(c, theta, true, b->weaponClass, b->fireMode, &b->firing);
  c.out.pitch = PitchDemand(c, d);
  c.out.yaw = YawDemand(c, theta);
  c.out.cruise = CruiseDemand(c, (-D - c.V) / c.dt);
}

typedef void (*BehaviourRun)(Context& c);
struct Dispatch {
  int32_t id;
  BehaviourRun run;
};
// The order decides which demand wins: a later behaviour overwrites.
const Dispatch kOrder[] = {
    {QORVEHICLE_BHV_ROTATE, Rotate},           {QORVEHICLE_BHV_VELOCITY, Velocity},
    {QORVEHICLE_BHV_ARRIVAL, Arrival},         {QORVEHICLE_BHV_SEEK, Seek},
    {QORVEHICLE_BHV_PATH_FOLLOWING, PathFollowing}, {QORVEHICLE_BHV_AUTOTHROTTLE, Autothrottle},
    {QORVEHICLE_BHV_ATTACK_ROTATE, AttackRotate}, {QORVEHICLE_BHV_ATTACK_SEEK, AttackSeek},
    {QORVEHICLE_BHV_ATTACK_FLEE, AttackFlee},
};

bool MakeContext(VehicleInstPhysicData* r, float dt, Context* c) {
  VehiclePhysicData* type = nullptr;
  if (FAILED(qorVehicle_GetVehiclePhysicData(r->vehicleType, &type)) || !type) return false;
  float right[3], up[3], forward[3], position[3];
  if (FAILED(qorVehicle_GetInstanceCoords(r->vehicleInstance, right, up, forward, position))) return false;
  *c = Context{r,           type,         dt, MakeVec(right), MakeVec(up), MakeVec(forward), MakeVec(position),
               MakeVec(r->velocity), MakeVec(r->angularVelocity), r->mass};
  return true;
}

// A demand in [-1, 1]; one that is no number (a type without yaw
// acceleration or cruise force) asks for nothing.
float Demand(float v) { return v == v ? Clamp(v, -1.0f, 1.0f) : 0.0f; }

}  // namespace

void RunBehaviours(VehicleInstPhysicData* record, float dt) {
  if (record->currentBehaviour == 0) return;
  if (!AnyRunning(record)) {
    record->currentBehaviour = 0;
    ZeroInputs(record);
    return;
  }
  Context c;
  if (!(dt > 0) || !std::isfinite(dt) || !MakeContext(record, dt, &c)) return;
  for (const Dispatch& d : kOrder)
    if (record->behaviourRunning[d.id]) d.run(c);

  VehicleInstance vehicle = record->vehicleInstance;
  const float cruise = Demand(c.out.cruise), strafe = Demand(c.out.strafe);
  const float yaw = Demand(c.out.yaw), pitch = Demand(c.out.pitch);
  qorVehicle_Cruise(vehicle, cruise);
  record->cruise.input = cruise;
  qorVehicle_Strafe(vehicle, strafe);
  record->strafe.input = strafe;
  qorVehicle_Yaw(vehicle, yaw);
  record->yawInput = yaw;
  qorVehicle_Pitch(vehicle, pitch);
  record->pitchInput = pitch;
}

// Stops every attack (its weapons cease fire), then every behaviour.
void StopBehaviours(VehicleInstPhysicData* record) {
  for (int32_t attack : {QORVEHICLE_BHV_ATTACK_ROTATE, QORVEHICLE_BHV_ATTACK_SEEK, QORVEHICLE_BHV_ATTACK_FLEE}) {
    if (!record->behaviourRunning[attack]) continue;
    const uint32_t none = 0;
    std::memcpy(record->behaviourParams[attack], &none, sizeof(none));
    Context c;
    if (MakeContext(record, 1.0f, &c)) {
      for (const Dispatch& d : kOrder)
        if (d.id == attack) d.run(c);
    }
  }
  std::memset(record->behaviourRunning, 0, sizeof(record->behaviourRunning));
  ZeroInputs(record);
}

void FreeAllPaths() {
  Paths().clear();
  g_nextPath = 1;  // the next start hands out the handles the first one did
}

}  // namespace qorvphysic

using namespace qorvphysic;

HRESULT qorVehiclePhysic_Behaviour(VehicleInstance instance, int32_t id, const void* params, uint32_t size) {
  VehicleInstPhysicData* record = RecordOf(instance);
  if (!record || id < 0 || id >= QORVEHICLEPHYSIC_BEHAVIOURS || size > QORVEHICLEPHYSIC_BEHAVIOUR_BLOCK ||
      (size > 0 && !params))
    return E_FAIL;
  record->currentBehaviour = id;
  if (id != QORVEHICLE_BHV_NONE) {
    record->behaviourRunning[id] = 1;
    std::memset(record->behaviourParams[id], 0, QORVEHICLEPHYSIC_BEHAVIOUR_BLOCK);
    if (size > 0) std::memcpy(record->behaviourParams[id], params, size);
    return S_OK;
  }
  StopBehaviours(record);
  return S_OK;
}

HRESULT qorVehiclePhysic_CreatePath(const float* points, uint32_t count, uint32_t* path) {
  if (!points || count == 0 || !path) return E_FAIL;
  Path made{g_nextPath++, std::vector<float>(points, points + size_t(count) * 3)};
  *path = made.handle;
  Paths().push_back(std::move(made));
  return S_OK;
}

HRESULT qorVehiclePhysic_FreePath(uint32_t path) {
  std::vector<Path>& paths = Paths();
  for (size_t i = 0; i < paths.size(); ++i)
    if (paths[i].handle == path) {
      paths.erase(paths.begin() + long(i));
      break;
    }
  return S_OK;
}

HRESULT qorVehiclePhysic_GetPath(uint32_t path, const float** points, uint32_t* count) {
  if (!points || !count) return E_FAIL;
  for (const Path& p : Paths())
    if (p.handle == path) {
      *points = p.points.data();
      *count = uint32_t(p.points.size() / 3);
      return S_OK;
    }
  return E_FAIL;
}
