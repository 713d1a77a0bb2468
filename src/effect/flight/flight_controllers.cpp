// Flight controllers: straight flight with the hit found at launch, a
// wandering flight and a ballistic arc that can bounce; their creation
// exports; and the walk that advances a controller's projectiles, during which
// TFly plays (made by hit callbacks) wait until the walk has ended.
#include "flight/flight_controllers.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "qor/utils/degrees.h"
#include "qor/utils/random.h"

namespace qoreffect {

namespace {

// Moves pooled projectiles along three kinds of path. Each Spawn takes a node from the base
// controller and adds the data its path needs; each Update then passes a movement lambda to
// WalkProjectiles, which ages, expires and spins the nodes before moving them. While a walk runs,
// a depth counter in the module state is above zero and DeferFlightPlay queues new plays instead
// of letting them start. The outermost FlightWalk replays that queue when it ends. The creation
// exports check their arguments before they build a controller.
void Copy3(float* out, const float* in) { std::memcpy(out, in, 3 * sizeof(float)); }

// Replays each record by loading it into the shared play context first, as if its caller had just
// made the play. The depth is already 0 here, so DeferFlightPlay returns false and can't queue the
// same play again.
void RunDeferredPlays() {
  // Plays made by these plays (none: a spawn reports nothing) would append;
  // index, not iterators, so growth is safe.
  ModuleState& st = State();
  std::vector<DeferredFlightPlay>& deferred = st.walks.deferred;
  for (size_t i = 0; i < deferred.size(); ++i) {
    // Copied out of the vector, since growth during Play could move the elements while the super
    // hit pointer taken below is still in use.
    DeferredFlightPlay play = deferred[i];
    Copy3(st.play.position, play.position);
    Copy3(st.play.direction, play.direction);
    Copy3(st.play.normal, play.normal);
    st.play.appData = play.appData;
    st.play.hitCallback = play.hitCallback;
    st.play.source = play.source;
    // A play made outside a super hit enters with null, so it can't pick up the context of another
    // one. The returned outer context must go back through LeaveSuperHit after Play.
    const SuperHitContext* outer = EnterSuperHit(play.inSuperHit ? &play.superHit : nullptr);
    play.block->Play();
    // Cleared after each play so that this source doesn't carry over to a later play that sets
    // none.
    st.play.source = 0;
    LeaveSuperHit(outer);
  }
  deferred.clear();
}

}  // namespace

// False means no walk is running and the caller should play now; true means the play is queued and
// must not also be made at once. Only the block's pointer is stored, so the block has to live
// until the walk ends.
bool DeferFlightPlay(TFlyBlock* block) {
  if (State().walks.depth == 0) return false;
  const PlayContext& play = State().play;
  DeferredFlightPlay record{};
  record.block = block;
  Copy3(record.position, play.position);
  Copy3(record.direction, play.direction);
  Copy3(record.normal, play.normal);
  record.appData = play.appData;
  record.hitCallback = play.hitCallback;
  record.source = play.source;
  // The context is copied by value because the super hit may be over by the time the play runs.
  // Without one, inSuperHit keeps its zero.
  if (const SuperHitContext* context = CurrentSuperHit()) {
    record.inSuperHit = 1;
    record.superHit = *context;
  }
  State().walks.deferred.push_back(record);
  return true;
}

// A counter rather than a flag, so that a walk started inside another doesn't release the queue
// early.
FlightWalk::FlightWalk() { ++State().walks.depth; }

// Going from 2 to 1 leaves the queue alone; going from 1 to 0 replays it. The depth has to drop
// before the replay, or the replayed plays would be deferred again.
FlightWalk::~FlightWalk() {
  FlightWalks& walks = State().walks;
  if (--walks.depth == 0 && !walks.deferred.empty()) RunDeferredPlays();
}

namespace {

// The walk every controller's update makes under a FlightWalk: each flying
// projectile ages by the frame; one whose age reaches its life (lifeOf) ends
// by age (Expire), each other spins and is handed to advance with the frame
// clock.
template <class Node, class LifeOf, class Advance>
void WalkProjectiles(TFlyControl& control, LifeOf lifeOf, Advance advance) {
  // This early return comes before the FlightWalk exists, so the depth stays unchanged.
  if (control.BeginIteration()) return;
  FlightWalk walk;
  const qorutils::FrameClock& clock = State().clock;
  // The control keeps the place in the list itself, since advance may release the node it is
  // given. Nothing in the loop may use the node after advance.
  while (ActiveNode* active = control.NextInstance()) {
    auto* node = static_cast<Node*>(active);
    node->age += clock.ms;
    // The test includes equality and comes before the movement: with a life of 1000, a node at 984
    // that ages by 16 ends in this frame without another step.
    if (node->age >= lifeOf(*node)) {
      control.Expire(node);
      continue;
    }
    control.Spin(node);
    advance(*node, clock);
  }
}

}  // namespace

// ---------------------------------------------------------------- straight flight

ConstTFlyControl::ConstTFlyControl(const char* name, uint32_t lifeMs, float cruise, uint32_t accelMs, float spin,
                                   float collisionRadius, uint32_t f)
    : TFlyControl(name, f, sizeof(ConstFlightNode), lifeMs, cruise, accelMs, spin, collisionRadius),
      range(float(lifeMs) * cruise * 0.001f) {}

// Tests the whole path once at launch and stores the result, so Update only has to compare
// distances. The range is life times cruise speed: 2000 ms at 30 units per second gives 60 units.
// Objects that move into the path later are not noticed.
void* ConstTFlyControl::Spawn() {
  auto* node = static_cast<ConstFlightNode*>(TFlyControl::Spawn());
  if (!node) return nullptr;
  const ModuleState& st = State();
  const float* p = st.play.position;
  const float* d = st.play.direction;
  // This is range units away only if the direction has length 1.
  float end[3] = {p[0] + range * d[0], p[1] + range * d[1], p[2] + range * d[2]};
  int hit = 0;
  float normal[3] = {0, 1, 0};
  uint32_t surface = 0;
  void* object = nullptr;
  TestFlightPath(p, end, 0.0f, st.play.source, &hit, normal, &surface, &object);
  node->hitType = HitTypeOf(surface);
  node->hitObject = nullptr;
  // Without a hit the end of the range stands in as the target, with a null object and an upward
  // normal.
  node->hitDistance = range;
  Copy3(node->hitPoint, end);
  Copy3(node->hitNormal, normal);
  // After a hit, end is read as the point of impact, so the distance is measured again from the
  // launch position.
  if (hit) {
    float along[3] = {end[0] - p[0], end[1] - p[1], end[2] - p[2]};
    node->hitDistance = std::sqrt(Dot(along, along));
    node->hitObject = object;
  }
  return node;
}

void ConstTFlyControl::Update() {
  WalkProjectiles<ConstFlightNode>(
      *this, [this](const ConstFlightNode&) { return life; },
      [this](ConstFlightNode& node, const qorutils::FrameClock& clock) {
        float step = GetSpeed(node.age) * clock.seconds;
        node.lastStep = step;
        Copy3(node.previousPosition, node.position);
        for (int k = 0; k < 3; ++k) node.position[k] += step * node.direction[k];
        node.travelled += step;
        // The node has usually overshot by now, so the callback gets the stored hit point instead
        // of the position. With a hit at 10, a node at 9.8 that steps 0.5 reaches 10.3 and reports
        // the point at 10.
        if (node.travelled > node.hitDistance) {
          if (node.hitCallback)
            node.hitCallback(node.hitType, node.hitPoint, node.direction, node.hitNormal, node.hitObject,
                             node.appData);
          // Has to follow the callback, whose arguments are read from the node. It also runs when
          // there is no callback.
          ReleaseInstance(&node);
        }
      });
}

// ---------------------------------------------------------------- wandering flight

NoiseTFlyControl::NoiseTFlyControl(const char* name, uint32_t lifeMs, float cruise, uint32_t accelMs,
                                   uint32_t intervalMs, float deviationUnits, float spin, float collisionRadius,
                                   uint32_t f)
    : TFlyControl(name, f, sizeof(NoiseFlightNode), lifeMs, cruise, accelMs, spin, collisionRadius),
      interval(intervalMs),
      deviation(deviationUnits),
      intervalRate(1.0f / float(intervalMs)),
      segmentLength(cruise * 0.001f * float(intervalMs)) {}

// Sets up a chain of targets along the launch line, one segment apart. A segment is the distance
// covered in one interval at cruise speed: 20 units per second over 500 ms gives 10 units.
void* NoiseTFlyControl::Spawn() {
  auto* node = static_cast<NoiseFlightNode*>(TFlyControl::Spawn());
  if (!node) return nullptr;
  node->segmentTimer = interval + 1;  // a new heading at the first update
  for (int k = 0; k < 3; ++k) {
    node->segment[k] = node->direction[k] * segmentLength;
    node->target[k] = node->position[k] + node->segment[k];
  }
  // The first update copies nextDirection into direction, so it must already hold the launch
  // heading.
  Copy3(node->nextDirection, node->direction);
  return node;
}

void NoiseTFlyControl::Update() {
  WalkProjectiles<NoiseFlightNode>(
      *this, [this](const NoiseFlightNode&) { return life; },
      [this](NoiseFlightNode& node, const qorutils::FrameClock& clock) {
        node.segmentTimer += clock.ms;
        // The timer restarts from 0 and drops the excess. With an interval of 100 and frames of 16
        // ms, it reaches 96, then 112 triggers the next turn, so a segment lasts seven frames.
        if (node.segmentTimer > interval) {
          // The old goal becomes the new starting heading, so the blend continues where the last
          // one was leading.
          Copy3(node.direction, node.nextDirection);
          // The two factors shift the aim sideways and up or down by at most the deviation each:
          // with a deviation of 2, a = 0.5 and b = -1 move it 1 along side and -2 along up.
          float a = RandomFloat(-1.0f, 1.0f), b = RandomFloat(-1.0f, 1.0f);
          float aim[3];
          for (int k = 0; k < 3; ++k) aim[k] = node.target[k] + deviation * (a * node.side[k] + b * node.up[k]);
          float toward[3] = {aim[0] - node.position[0], aim[1] - node.position[1], aim[2] - node.position[2]};
          Normalized(toward, node.nextDirection);  // standing on the aim point: the heading stays
          // The target moves on by the plain segment, not from the shifted aim, so the random
          // offsets don't add up. This must follow the aim, which uses the target before the move.
          for (int k = 0; k < 3; ++k) node.target[k] += node.segment[k];
          node.segmentTimer = 0;
        }
        // Stays between 0 and 1, because a timer above the interval was reset just before.
        float t = float(node.segmentTimer) * intervalRate;
        float blend[3], d[3];
        // A straight blend of two unit headings is shorter than 1 in between, so it is normalised
        // before the step; otherwise the projectile would slow down in turns.
        for (int k = 0; k < 3; ++k) blend[k] = node.direction[k] + (node.nextDirection[k] - node.direction[k]) * t;
        if (!Normalized(blend, d)) Copy3(d, node.direction);  // opposite headings cancel halfway
        float step = GetSpeed(node.age) * clock.seconds;
        node.lastStep = step;
        node.travelled += step;
        Copy3(node.previousPosition, node.position);
        for (int k = 0; k < 3; ++k) node.position[k] += step * d[k];
        // Comes last so that Collide sees this frame's step and both its old and new positions.
        Collide(&node);
      });
}

// ---------------------------------------------------------------- ballistic arc

MortarTFlyControl::MortarTFlyControl(const char* name, uint32_t lifeMs, float elevationDegrees, float cruise,
                                     float g, float damping, float spin, float collisionRadius, int speedPercent,
                                     int lifePercent, uint32_t f)
    : TFlyControl(name, f, sizeof(MortarFlightNode), lifeMs, cruise, 100, spin, collisionRadius),
      elevation(elevationDegrees * kDegreesToRadians),
      gravity(g),
      bounceDamping(damping),
      speedVariance(float(speedPercent) * 0.01f),
      lifeVariance(uint32_t(uint64_t(lifeMs) * uint32_t(lifePercent < 0 ? 0 : lifePercent > 100 ? 100 : lifePercent) /
                            100u)) {}

// Tilts the launch direction about the side axis by the elevation, then gives each projectile its
// own speed and life. A speed variance of 20 percent gives a factor between 0.8 and 1.2.
void* MortarTFlyControl::Spawn() {
  auto* node = static_cast<MortarFlightNode*>(TFlyControl::Spawn());
  if (!node) return nullptr;
  RotateAbout(node->side, -elevation, node->direction);
  node->speedFactor = RandomFloat(1.0f - speedVariance, 1.0f + speedVariance);
  node->arcTime = 0;
  // The variance only shortens the life: with 4000 ms, 25 percent and a draw of 16384, the node
  // gets 4000 - 500 = 3500. The percentage is clamped to 0 to 100, so a draw of up to 32767 can't
  // take the life below zero, and the 64-bit product can't overflow.
  node->nodeLife = life - uint32_t(uint64_t(uint32_t(qorRand())) * lifeVariance / 32767u);
  return node;
}

void MortarTFlyControl::Update() {
  WalkProjectiles<MortarFlightNode>(
      *this, [](const MortarFlightNode& node) { return node.nodeLife; },
      [this](MortarFlightNode& node, const qorutils::FrameClock& clock) {
        // Counts the fall since launch or the last bounce, apart from age, which runs on for the
        // speed and the life.
        node.arcTime += clock.ms;
        float v[3];
        float along = GetSpeed(node.age) * node.speedFactor;
        for (int k = 0; k < 3; ++k) v[k] = node.direction[k] * along;
        // The fall speed is worked out afresh from arcTime, not added up in the node: a gravity of
        // 10 after 500 ms takes 5 off the vertical speed.
        v[1] -= float(node.arcTime) * 0.001f * gravity;
        float s = std::sqrt(Dot(v, v));
        // Uses the full speed including the fall, so lastStep and travelled measure the way along
        // the arc.
        float step = clock.seconds * s;
        node.lastStep = step;
        Copy3(node.previousPosition, node.position);
        // At rest (launch at speed 0 and no fall yet, as in a frame of 0 ms) it
        // stays where it is.
        if (s > 0.0f)
          for (int k = 0; k < 3; ++k) node.position[k] += step * v[k] / s;
        node.travelled += step;
        // Collide stands first so that it runs even without the deflect flag. Only a bounce damps
        // the speed and restarts the fall.
        if (Collide(&node) && (flags & QOREFFECT_FLAG_DEFLECT)) {
          node.speedFactor *= bounceDamping;
          // With a damping of 0.5 and a factor of 1, the tenth bounce falls below the limit. The
          // huge age makes the next walk end the projectile through Expire, provided its life is
          // no longer than this value.
          if (node.speedFactor < 0.001f) node.age = 0xFFFFFFu;
          node.arcTime = 0;
        }
      });
}

}  // namespace qoreffect

using namespace qoreffect;

// ---------------------------------------------------------------- creation

HRESULT qorEffect_CreateConstTFlyControl(const char* name, uint32_t lifeMs, float speed, uint32_t accelMs,
                                         float spin, float radius, uint32_t flags, uint32_t poolSize) {
  // Checked before the new, so a refused call allocates nothing.
  if (FAILED(CheckCreation(kControllerList, name, {speed, spin, radius}))) return E_FAIL;
  return FinishCreation(kControllerList, new ConstTFlyControl(name, lifeMs, speed, accelMs, spin, radius, flags),
                        poolSize, 0);
}

HRESULT qorEffect_CreateNoiseTFlyControl(const char* name, uint32_t lifeMs, float speed, uint32_t accelMs,
                                         uint32_t intervalMs, float deviation, float spin, float radius,
                                         uint32_t flags, uint32_t poolSize) {
  // The constructor divides by the interval, so zero has to be turned away before it runs.
  if (intervalMs == 0) return E_FAIL;
  if (FAILED(CheckCreation(kControllerList, name, {speed, deviation, spin, radius}))) return E_FAIL;
  return FinishCreation(
      kControllerList,
      new NoiseTFlyControl(name, lifeMs, speed, accelMs, intervalMs, deviation, spin, radius, flags), poolSize, 0);
}

HRESULT qorEffect_CreateMortarTFlyControl(const char* name, uint32_t lifeMs, float elevationDegrees, float speed,
                                          float gravity, float bounceDamping, float spin, float radius,
                                          int speedVariancePercent, int lifeVariancePercent, uint32_t flags,
                                          uint32_t poolSize) {
  // Only the float arguments go through this check; the life percentage is clamped in the
  // constructor, where 150 counts as 100.
  if (FAILED(CheckCreation(kControllerList, name, {elevationDegrees, speed, gravity, bounceDamping, spin, radius})))
    return E_FAIL;
  return FinishCreation(kControllerList,
                        new MortarTFlyControl(name, lifeMs, elevationDegrees, speed, gravity, bounceDamping, spin,
                                              radius, speedVariancePercent, lifeVariancePercent, flags),
                        poolSize, 0);
}

HRESULT qorEffect_CreateCustomTFlyController(const char*, char**, int) { return S_OK; }
