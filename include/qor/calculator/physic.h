#pragma once
// TPhysic: the calculator's planar vehicle model. A forward drive force with
// linear damping, lateral damping and a yaw motion driven by the steering
// input, stepped at a fixed 0.005 s. The motion is in the x-y plane (z stays
// 0); with heading yaw the forward unit vector is (sin yaw, cos yaw, 0) and the
// side unit vector (cos yaw, -sin yaw, 0), so heading 0 drives along +y.
// Metres, seconds, kilograms, radians.
//
// A run calls Step then Commit once per tick and reads the committed state.
// Two control laws turn a target point into throttle and steering.
#include "qor/utils/vec3.h"

namespace qorcalc {

// Indexes of the calculator's parameter block that the model reads.
enum ParamIndex {
  kMass = 0,
  kGravity = 4,
  kForce = 5,
  kAccelDamp = 6,
  kBrakeDamp = 7,
  kLateralForce = 10,
  kLateralDamp = 11,
  kStrafeDamp = 12,
  kYawAccel = 15,
  kYawDamp = 16,
  kYawStabilizer = 17,
  kCurveAccel = 30,
  kParamCount = 31
};

struct Vec3 {
  float x = 0, y = 0, z = 0;
};

using qorutils::Add;
using qorutils::Cross;
using qorutils::Dot;
using qorutils::Length;
using qorutils::Scale;
using qorutils::Sub;
// The unit vector of a; a zero vector stays zero.
inline Vec3 Normalized(const Vec3& a) { return qorutils::UnitByReciprocal(a, Vec3{}); }
// A value below low becomes low, then a value above high becomes high.
float Clamp(float value, float high, float low);

// Position and velocity, three angles (the third is the heading) and their rates.
struct PhysicState {
  Vec3 position, velocity;
  Vec3 angles, rates;
};

// A target: position and velocity.
struct Target {
  Vec3 position, velocity;
};

class TPhysic {
 public:
  static constexpr float kTimeStep = 0.005f;

  TPhysic();
  // Copies the 31-float parameter block.
  void SetParams(const float* block);
  // Advances the working state from the committed one by interval seconds
  // (fixed substeps of dt) under steer and throttle, both -1..1.
  void Step(float interval, float steer, float throttle);
  // The working state becomes the committed state.
  void Commit();
  // Throttle and steer that would reach target in one step.
  void SeekControl(const Target& target, float* throttle, float* steer) const;
  // As SeekControl, with the speed kept under what CurveAccel allows on the
  // curve from the direction here to the direction at the target.
  void CurveControl(const Target& target, const Vec3& directionHere, const Vec3& directionThere, float* throttle,
                    float* steer) const;

  float dt = kTimeStep;
  float time = 0;           // of the working state
  float committedTime = 0;  // of the committed state
  float params[kParamCount] = {};
  PhysicState committed, working;
  Vec3 linearAccel, angularAccel;

 private:
  // r: the acceleration that reaches the target position in one step; theta:
  // the signed angle from the wanted direction to the committed heading.
  void Aim(const Target& target, Vec3* r, Vec3* forward, float* theta) const;
};

}  // namespace qorcalc
