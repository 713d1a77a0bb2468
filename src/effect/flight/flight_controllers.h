#pragma once
// The three flight controllers, the walk guard every controller's update runs
// under, and the context a super particle hit keeps while its callback plays.
#include <cstdint>

#include "effect_internal.h"

namespace qoreffect {

// Straight flight: the hit is found once at launch.
struct ConstFlightNode : FlightNode {
  float hitDistance;
  float hitPoint[3];
  float hitNormal[3];
  int32_t hitType;
  void* hitObject;
};

class ConstTFlyControl : public TFlyControl {
 public:
  float range;  // life x speed / 1000
  ConstTFlyControl(const char* name, uint32_t lifeMs, float speed, uint32_t accelMs, float spin, float radius,
                   uint32_t flags);
  void* Spawn() override;
  void Update() override;
};

// Wandering flight toward shifted points of the launch line.
struct NoiseFlightNode : FlightNode {
  uint32_t segmentTimer;
  float segment[3];
  float target[3];
  float nextDirection[3];
};

class NoiseTFlyControl : public TFlyControl {
 public:
  uint32_t interval;  // ms, never 0
  float deviation;
  float intervalRate;   // 1 / interval
  float segmentLength;  // speed x interval / 1000
  NoiseTFlyControl(const char* name, uint32_t lifeMs, float speed, uint32_t accelMs, uint32_t intervalMs,
                   float deviation, float spin, float radius, uint32_t flags);
  void* Spawn() override;
  void Update() override;
};

// Ballistic arc, bouncing with the deflect flag.
struct MortarFlightNode : FlightNode {
  uint32_t arcTime;  // ms since launch or the last bounce
  uint32_t nodeLife;
};

class MortarTFlyControl : public TFlyControl {
 public:
  float elevation;  // radians
  float gravity;
  float bounceDamping;
  float speedVariance;    // fraction
  uint32_t lifeVariance;  // ms
  MortarTFlyControl(const char* name, uint32_t lifeMs, float elevationDegrees, float speed, float gravity,
                    float bounceDamping, float spin, float radius, int speedVariancePercent,
                    int lifeVariancePercent, uint32_t flags);
  void* Spawn() override;
  void Update() override;
};

// Held while a controller walks its projectiles: TFly plays made meanwhile
// (by hit callbacks) wait, and are made when the outermost walk ends, so a
// walk never sees its pool recycled under it.
class FlightWalk {
 public:
  FlightWalk();
  ~FlightWalk();
  FlightWalk(const FlightWalk&) = delete;
  FlightWalk& operator=(const FlightWalk&) = delete;
};

// The innermost super hit playing; null outside every super hit.
const SuperHitContext* CurrentSuperHit();
// Makes context the current one (null: none) and returns the one before, which
// LeaveSuperHit puts back.
const SuperHitContext* EnterSuperHit(const SuperHitContext* context);
void LeaveSuperHit(const SuperHitContext* outer);

}  // namespace qoreffect
