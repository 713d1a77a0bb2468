// The calculator's planar vehicle model and its two control laws.
#include "qor/calculator/physic.h"

#include <cmath>

namespace qorcalc {

// The upper bound comes before the lower one: Clamp(3, 1, -1) gives 1.
float Clamp(float value, float high, float low) {
  if (value < low) value = low;
  if (value > high) value = high;
  return value;
}

namespace {
// Yaw 0 faces +y and a growing yaw turns towards +x.
Vec3 Forward(float yaw) { return {std::sin(yaw), std::cos(yaw), 0}; }
Vec3 Side(float yaw) { return {std::cos(yaw), -std::sin(yaw), 0}; }
}  // namespace

TPhysic::TPhysic() = default;

void TPhysic::SetParams(const float* block) {
  for (int i = 0; i < kParamCount; ++i) params[i] = block[i];
}

// Each call starts again from the committed state, so two calls without Commit between them do not
// add up.
void TPhysic::Step(float interval, float steer, float throttle) {
  working = committed;
  time = committedTime;
  const float w0 = committed.rates.z;
  const float mass = params[kMass];
  // Only the heading turns: z, the other two angles, their rates and
  // accelerations stay 0 and are left as they are.
  for (float t = 0; t < interval; t += dt) {
    const float sinYaw = std::sin(working.angles.z), cosYaw = std::cos(working.angles.z);
    const Vec3 f{sinYaw, cosYaw, 0}, s{cosYaw, -sinYaw, 0};
    const Vec3 v = working.velocity;
    const float vf = v.x * f.x + v.y * f.y, vs = v.x * s.x + v.y * s.y;
    // Exactly zero throttle selects the brake damping; other values give drive force less the
    // acceleration damping.
    const float ff = throttle != 0 ? throttle * params[kForce] - vf * params[kAccelDamp] : -vf * params[kBrakeDamp];
    const float fs = -vs * params[kStrafeDamp];
    // Damping uses the committed yaw rate through the whole interval, not the substep's own rate.
    const float alpha = steer * params[kYawAccel] - w0 * params[kYawDamp] + vf * params[kYawStabilizer] * vs;
    linearAccel.x = (ff * f.x + fs * s.x) / mass;
    linearAccel.y = (ff * f.y + fs * s.y) / mass;
    angularAccel.z = alpha;
    working.position.x += dt * (dt * linearAccel.x / 2 + v.x);
    working.position.y += dt * (dt * linearAccel.y / 2 + v.y);
    // Must run before the rate update below: the turn is rate * dt + alpha * dt * dt / 2 with the
    // old rate.
    working.angles.z += dt * (dt * alpha / 2 + working.rates.z);
    working.velocity.x += dt * linearAccel.x;
    working.velocity.y += dt * linearAccel.y;
    working.rates.z += dt * alpha;
    time += dt;
  }
}

void TPhysic::Commit() {
  committedTime = time;
  committed = working;
}

// Solves Step's position formula for the acceleration r that would reach the target in one dt;
// theta is the signed angle from the heading to the target.
void TPhysic::Aim(const Target& target, Vec3* r, Vec3* forward, float* theta) const {
  const Vec3& p = committed.position;
  const Vec3& v = committed.velocity;
  *r = Scale(Sub(Sub(target.position, p), Scale(v, dt)), 2 / (dt * dt));
  *forward = Forward(committed.angles.z);
  // A target on the position gives no direction: no turn.
  Vec3 n = Normalized(*r);
  *theta = std::asin(Clamp(Cross(n, *forward).z, 1, -1));
}

// Inverts Step's formulas for one dt, leaving out damping, and cuts both controls to -1..1.
void TPhysic::SeekControl(const Target& target, float* throttle, float* steer) const {
  Vec3 r, f;
  float theta;
  Aim(target, &r, &f, &theta);
  float w = committed.rates.z;
  *steer = Clamp((theta - w * dt) * 2 / (dt * dt * params[kYawAccel]), 1, -1);
  *throttle = Clamp(Dot(r, f) * params[kMass] / params[kForce], 1, -1);
}

void TPhysic::CurveControl(const Target& target, const Vec3& directionHere, const Vec3& directionThere,
                           float* throttle, float* steer) const {
  Vec3 r, f;
  float theta;
  Aim(target, &r, &f, &theta);
  Vec3 s = Side(working.angles.z);
  float d = Length(Sub(target.position, committed.position));
  float g = std::fabs(Dot(s, Sub(directionThere, directionHere)));
  *steer = Clamp(theta * 2 / (dt * dt * params[kYawAccel]), 1, -1);
  float u = Dot(r, f) * params[kMass] / params[kForce];
  // Without a sideways change of direction there is no speed limit, and the division below would
  // be by zero.
  if (g > 0) {
    // d / g serves as the curve's radius, so v * v / radius equals kCurveAccel: 4 with d = 9 and g
    // = 1 gives 6.
    float vlim = std::sqrt(params[kCurveAccel] * d / g);
    // The throttle that brings the forward speed to vlim within one dt; it turns negative when the
    // vehicle is already faster.
    float limited = Dot(Scale(Sub(Scale(f, vlim), committed.velocity), 1 / dt), f) * params[kMass] / params[kForce];
    if (limited < u) u = limited;
  }
  *throttle = Clamp(u, 1, -1);
}

}  // namespace qorcalc
