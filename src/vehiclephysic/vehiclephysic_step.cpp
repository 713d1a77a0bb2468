// The integration step with terrain contact: a box floating on a vertical
// spring, aligned to the ground by two angular springs, driven by its cruise
// and strafe channels and its yaw, pitch and roll inputs, sliding down steep
// slopes, skidding into a strafe crash, pushed by queued forces and never
// sinking below the minimum height.
#include <cmath>

#include "vehiclephysic_internal.h"
#include "vehiclephysic_vec.h"

namespace qorvphysic {

namespace {

constexpr float kSubstep = 0.01f;       // s, the longest substep
constexpr float kRollTorque = 2000.0f;
constexpr float kBounce = 2.0f;         // a reflection
constexpr float kNoGround = 1000.0f;    // a ground height above this is no ground
constexpr int kMostSubsteps = 100000;   // 1000 s of substeps; a longer time is cut

// The last ground height of each contact corner, shared by all vehicles.
float g_cornerHeights[4] = {0, 0, 0, 0};

struct Ground {
  float height;
  Vec normal;
  uint32_t flags;
};

// The world's ground at x, z. Without a surface callback the answer is "no
// ground" (a height above the limit, flags 0).
Ground GroundAt(float x, float z) {
  float height = kNoGround + 1.0f, normal[3] = {0, 1, 0};
  uint32_t flags = 0;
  qorVehicle_Surface(x, z, &height, normal, &flags);
  return Ground{height, MakeVec(normal), flags};
}

// What stays fixed for the whole call.
struct Frame {
  const VehiclePhysicData* type;
  float w;                  // 1 / mass
  Vec boxMin, boxMax;
  float rideHeight, lockHeight;
  float omegaX, omegaZ, k, omegaL;
  Vec right0, up0, forward0, position0;  // the starting rotation (rows) and position
};

// Moments of inertia of the box: top and bottom halves weighted by how far the
// box reaches above and below its centre. A box without height or a moment
// that comes out zero keeps the record's previous value.
void UpdateInertia(VehicleInstPhysicData* r, const Vec& P, const Vec& Q, float m) {
  const float H = Q.y - P.y;
  if (!(H > 0)) return;
  const float a = 4.0f * P.y * P.y, b = 4.0f * Q.y * Q.y;
  const float X = (Q.x - P.x) * (Q.x - P.x), Z = (Q.z - P.z) * (Q.z - P.z);
  const float ml = std::fabs(Q.y) * m / H, mu = std::fabs(P.y) * m / H;
  const float inertia[3] = {((a + Z) * ml + (b + Z) * mu) / 12.0f, (X + Z) * m / 12.0f,
                            ((a + X) * ml + (b + X) * mu) / 12.0f};
  for (int i = 0; i < 3; ++i)
    if (inertia[i] > 0 && std::isfinite(inertia[i])) r->inertia[i] = inertia[i];
}

// The ground one substep sees.
struct Contact {
  Vec N;             // the mean normal under the four bottom corners
  float height;      // the height above the mean ground height of the corners
  uint32_t surface;  // the surface under the centre
};

// The motion a substep works on: velocities, and the accelerations summed for it.
struct Motion {
  Vec V, omega;
  Vec A{}, alpha{};
};

// Ground under the four bottom corners (starting rotation, current position):
// a corner without ground keeps its last height. The record learns the mean
// normal and the height above the mean ground height.
Contact GroundContact(VehicleInstPhysicData* r, const Frame& fr, const Vec& p) {
  const Vec& P = fr.boxMin;
  const Vec& Q = fr.boxMax;
  const Vec corners[4] = {{Q.x, P.y, Q.z}, {P.x, P.y, Q.z}, {P.x, P.y, P.z}, {Q.x, P.y, P.z}};
  float groundSum = 0;
  Vec normalSum{};
  for (int i = 0; i < 4; ++i) {
    const Vec& c = corners[i];
    const Vec at = fr.right0 * c.x + fr.up0 * c.y + fr.forward0 * c.z + p;
    const Ground g = GroundAt(at.x, at.z);
    const float height = g.height > kNoGround ? g_cornerHeights[i] : g.height;
    g_cornerHeights[i] = height;
    groundSum += height;
    normalSum += g.normal;
  }
  const uint32_t surface = GroundAt(p.x, p.z).flags;

  const float ground = groundSum / 4.0f;
  const Vec N = normalSum / 4.0f;
  Store(N, r->groundNormal);
  r->height = p.y - ground;
  return Contact{N, r->height, surface};
}

// Strafe crash: cleared by a slow lateral speed, set by a lateral jolt.
void UpdateCrash(VehicleInstPhysicData* r, const Frame& fr, const Settings& set, const Vec& V, const Vec& R, float vs,
                 float h) {
  if (std::fabs(vs) < set.deCrashSpeed) r->crashed = 0;
  const float lateralAccel = Dot((V - MakeVec(r->previousVelocity)) / h, R);
  if (std::fabs(lateralAccel) > fr.type->crashAccel) r->crashed = 1;
}

// Queued forces act in the first substep only.
void AddQueuedForces(VehicleInstPhysicData* r, const Frame& fr, const Settings& set, float h, Motion& m) {
  const float w = fr.w;
  for (int32_t i = 0; i < r->forceCount && i < QORVEHICLEPHYSIC_MAX_FORCES; ++i) {
    const QueuedForce& force = r->forces[i];
    const Vec q = MakeVec(force.point) - fr.position0;
    const Vec l{Dot(q, fr.right0), Dot(q, fr.up0), Dot(q, fr.forward0)};
    const Vec d = MakeVec(force.direction);
    const float s = std::fabs(force.value);
    m.A += d * (w * set.forceFactor * s / kSubstep);
    const Vec torque = Cross(l, d) * (set.forceFactor * s / h);
    m.alpha += Vec{torque.x / r->inertia[0], torque.y / r->inertia[1], torque.z / r->inertia[2]};
  }
  r->forceCount = 0;
}

// The ground's forces: damping on plain ground, the slide down a steep slope,
// the vertical spring and the alignment to the ground normal.
void AddGroundForces(const Frame& fr, const Settings& set, const Contact& c, const Vec& R, const Vec& U, const Vec& F,
                     Motion& m) {
  const VehiclePhysicData& T = *fr.type;
  const float w = fr.w;
  const float height = c.height;
  const Vec& N = c.N;
  const Vec& V = m.V;
  if (c.surface == QORTERRAIN_SURFACE_GROUND && height <= fr.lockHeight) m.A -= V * (set.groundDamping * w);

  // Slope slide.
  const float slope = std::acos(Clamp(N.y, 0.0f, 1.0f));
  if (slope * kDegreesPerRadian > set.slideLimit && height < T.normHeight) {
    const Vec down{0, -1, 0};
    m.A += Cross(N, Cross(down, N)) * (kGravity * std::sin(slope));
  }

  // Vertical spring: inside the lock band it cancels gravity.
  if (height < fr.lockHeight)
    m.A.y += -fr.k * (height - fr.rideHeight) + kGravity - fr.omegaL * V.y * set.linearDamping;

  // Ground alignment.
  if (height < T.normHeight && std::fabs(Dot(N, U) - 1.0f) >= 0.0001f) {
    const float nx = Dot(N, R), ny = Dot(N, U), nz = Dot(N, F);
    m.alpha.x += std::atan2(nz, ny) * (fr.omegaX * fr.omegaX);
    m.alpha.z -= std::atan2(nx, ny) * (fr.omegaZ * fr.omegaZ);
  }
}

// The steering: yaw stabiliser, yaw, pitch and roll inputs with their damping,
// and near the ground the lean into turns, strafing and acceleration.
void AddSteering(const VehicleInstPhysicData* r, const Frame& fr, const Settings& set, float height, float vf,
                 float vs, const Vec& F, Motion& m) {
  const VehiclePhysicData& T = *fr.type;
  const float w = fr.w;
  const Vec& omega = m.omega;
  if (!r->crashed) m.alpha.y += vs * T.yawStabilizer * vf;
  const float yawAccel = vf < 0 ? T.yawAccel * 3.0f : T.yawAccel;
  m.alpha.y += yawAccel * r->yawInput - omega.y * T.yawDamp;
  m.alpha.x += kPitchTorque * r->pitchInput / r->inertia[0] - fr.omegaX * omega.x * set.angularDamping;
  m.alpha.z += kRollTorque * r->rollInput / r->inertia[2] - fr.omegaZ * omega.z * set.angularDamping;

  if (height < T.normHeight) {
    m.alpha.z -= r->yawInput * T.yawAccel * 1000.0f * w;
    m.alpha.z += vs * T.bendFactor * w;
    m.alpha.x += Dot(m.A, F) * 500.0f * w;
  }
}

// Integration over h: the position and velocities move on, the record keeps
// the velocity of the substep's start; returns the turn angles.
Vec Integrate(VehicleInstPhysicData* r, float h, Motion& m, Vec& p) {
  Vec theta{};
  Store(m.V, r->previousVelocity);
  p += (m.V + m.A * (0.5f * h)) * h;
  m.V += m.A * h;
  theta += (m.omega + m.alpha * (0.5f * h)) * h;
  m.omega += m.alpha * h;
  return theta;
}

// Roll about the forward axis, pitch about the new right axis, yaw about the
// world's vertical; the axes are not re-orthonormalised.
void Turn(const Vec& theta, Vec& R, Vec& U, Vec& F) {
  if (std::fabs(theta.z) >= 0.0001f) {
    R = RotateAbout(R, F, theta.z);
    U = RotateAbout(U, F, theta.z);
  }
  if (std::fabs(theta.x) >= 0.0001f) {
    F = RotateAbout(F, R, theta.x);
    U = RotateAbout(U, R, theta.x);
  }
  if (std::fabs(theta.y) >= 0.0001f) {
    const Vec vertical{0, 1, 0};
    U = RotateAbout(U, vertical, theta.y);
    R = RotateAbout(R, vertical, theta.y);
    F = RotateAbout(F, vertical, theta.y);
  }
}

// Minimum height above the ground under the new position (skipped where there
// is no ground, as beyond the terrain's edge): the velocity bounces off it.
void KeepAboveGround(const Settings& set, Vec& V, Vec& p) {
  const Ground below = GroundAt(p.x, p.z);
  if (below.height <= kNoGround && p.y - below.height < set.minHeight) {
    V -= below.normal * (kBounce * Dot(V, below.normal));
    p.y = below.height + set.minHeight;
  }
}

// One substep of h seconds: ground contact, the forces, integration, then the
// minimum height.
void Substep(VehicleInstPhysicData* r, const Frame& fr, float h, Vec& R, Vec& U, Vec& F, Vec& p) {
  const Settings& set = State().settings;
  const float w = fr.w;
  const Vec G{0, -kGravity, 0};
  Motion m{MakeVec(r->velocity), MakeVec(r->angularVelocity)};

  const Contact c = GroundContact(r, fr, p);

  const float vf = Dot(m.V, F), vs = Dot(m.V, R);
  UpdateCrash(r, fr, set, m.V, R, vs, h);
  m.A += F * r->cruise.Acceleration(vf, w, 0) + R * r->strafe.Acceleration(vs, w, r->crashed) + G;
  AddQueuedForces(r, fr, set, h, m);
  AddGroundForces(fr, set, c, R, U, F, m);
  AddSteering(r, fr, set, c.height, vf, vs, F, m);

  const Vec theta = Integrate(r, h, m, p);
  Turn(theta, R, U, F);
  KeepAboveGround(set, m.V, p);

  Store(m.V, r->velocity);
  Store(m.omega, r->angularVelocity);
}

}  // namespace

int SubstepCount(float dt) {
  if (!(dt > 0) || !std::isfinite(dt)) return 0;
  // In double: 1 s gives 101 substeps of 0.0099 s, because 0.01 is not exact
  // in single precision.
  const double n = std::ceil(double(dt) / double(kSubstep));
  return n > double(kMostSubsteps) ? kMostSubsteps : int(n);
}

void ResetCornerHeights() {
  for (float& h : g_cornerHeights) h = 0;
}

namespace {

// Steps 1 to 5 of a call: the type's mass, the box and its inertia, the ride
// and lock heights, the spring rates, and the starting axes and position,
// which the call holds to its end. False when the vehicle cannot be moved (no
// type, a type without mass, no coordinates).
bool BeginCall(VehicleInstPhysicData* r, Frame* frame) {
  VehiclePhysicData* type = nullptr;
  if (FAILED(qorVehicle_GetVehiclePhysicData(r->vehicleType, &type)) || !type) return false;
  // A type without mass cannot be moved: it stays where it is.
  r->mass = type->mass;
  const float m = r->mass;
  if (!(m > 0) || !std::isfinite(m)) return false;

  Frame& fr = *frame;
  fr = Frame{};
  fr.type = type;
  fr.w = 1.0f / m;
  D3DVECTOR lo{0, 0, 0}, hi{0, 0, 0};
  qorVehicle_GetAABB(r->vehicleInstance, &lo, &hi);
  fr.boxMin = Vec{lo.x, lo.y, lo.z};
  fr.boxMax = Vec{hi.x, hi.y, hi.z};
  UpdateInertia(r, fr.boxMin, fr.boxMax, m);
  fr.rideHeight = std::fabs(fr.boxMin.y) + type->clearance;
  fr.lockHeight = fr.rideHeight + type->lockHeight;
  fr.omegaX = std::sqrt(type->elasticAngularX / r->inertia[0]);
  fr.omegaZ = std::sqrt(type->elasticAngularZ / r->inertia[2]);
  fr.k = fr.w * type->elasticLinear;
  fr.omegaL = std::sqrt(fr.k);

  float right[3], up[3], forward[3], position[3];
  if (FAILED(qorVehicle_GetInstanceCoords(r->vehicleInstance, right, up, forward, position))) return false;
  fr.right0 = MakeVec(right), fr.up0 = MakeVec(up), fr.forward0 = MakeVec(forward), fr.position0 = MakeVec(position);
  return true;
}

// Step 7: the axes and the position back to the vehicle instance.
void WriteBack(const VehicleInstPhysicData* r, const Vec& R, const Vec& U, const Vec& F, const Vec& p) {
  float right[3], up[3], forward[3], position[3];
  Store(R, right), Store(U, up), Store(F, forward), Store(p, position);
  qorVehicle_SetInstanceCoords(r->vehicleInstance, right, up, forward, position);
}

}  // namespace

void IntegrateCall(VehicleInstPhysicData* r, float dt, ControlStep control, void* context) {
  const int n = SubstepCount(dt);
  if (n <= kControlSubsteps) {
    control(r, 0, dt, context);
    Frame fr;
    if (!BeginCall(r, &fr)) return;
    Vec R = fr.right0, U = fr.up0, F = fr.forward0, p = fr.position0;
    const float h = n > 0 ? dt / float(n) : 0.0f;
    for (int i = 0; i < n; ++i) Substep(r, fr, h, R, U, F, p);
    WriteBack(r, R, U, F, p);
    return;
  }
  // Control steps of kControlSubsteps (the last one the rest), each written
  // back for the behaviours of the next; the call's frame is made once, after
  // the first behaviours as a single step's would be.
  const float h = dt / float(n);
  Frame fr;
  bool moves = false;
  Vec R{}, U{}, F{}, p{};
  for (int done = 0; done < n; done += kControlSubsteps) {
    const int substeps = n - done < kControlSubsteps ? n - done : kControlSubsteps;
    control(r, h * float(done), h * float(substeps), context);
    if (done == 0) {
      moves = BeginCall(r, &fr);
      R = fr.right0, U = fr.up0, F = fr.forward0, p = fr.position0;
    }
    if (!moves) continue;
    for (int i = 0; i < substeps; ++i) Substep(r, fr, h, R, U, F, p);
    WriteBack(r, R, U, F, p);
  }
}

}  // namespace qorvphysic
