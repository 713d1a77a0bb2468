// The class roots of the effects and their two pool disciplines: the ring of
// hit effects and the free list of active effects, and the roots each family
// of kinds derives from.
#include <cmath>
#include <cstring>

#include "effect_internal.h"
#include "qor/platform/assert.h"
#include "qor/utils/container.h"
#include "qor/utils/degrees.h"
#include "qor/utils/memory.h"

namespace qoreffect {

// Manages the memory and the life of effect instances in three ways. Hit effects use a ring whose
// oldest entry gives way when it is full, active effects move nodes between a free list and a list
// of live ones, and user effects chain separately allocated objects. A spawn copies what it needs
// from the shared play context, so that context must be filled beforehand. Flights carry a
// generation number by which the fly effects that follow them notice their end. Each pool has a
// single cursor, so two walks over the same effect must not overlap.
uint32_t ClampPoolSize(uint32_t count) { return count < kMinPool ? kMinPool : count > kMaxPool ? kMaxPool : count; }

// ---------------------------------------------------------------- EffectBase

EffectBase::EffectBase(const char* name, uint32_t f)
    : nameKey(MakeEffectKey(name)), blendCode(f & 0xFFu), colourOpCode(f & 0xF00u), flags(f) {}

// Whatever still follows in the list goes with this effect, so one that is to be deleted alone
// must have its next pointer cleared first.
EffectBase::~EffectBase() { DeleteChain(next); }

// Kinds that keep no pool inherit this and report success with nothing allocated.
HRESULT EffectBase::AllocatePool(uint32_t) { return S_OK; }

// ---------------------------------------------------------------- HitEffect (ring)

HitEffect::HitEffect(const char* name, uint32_t f, uint32_t size) : EffectBase(name, f), instanceSize(size) {}

HitEffect::~HitEffect() {
  if (pool) FreeBlock(pool);
}

void HitEffect::Release(void*) { QOR_ASSERT(!"a ring-pool effect has no instance handles to release"); }

// Only the tail can be dropped, so ring instances end in the order they were spawned. On an empty
// ring this does nothing.
void HitEffect::ReleaseOldest() {
  if (capacity && tail != head) tail = Advance(tail);
}

// Works once per effect; a second call fails and leaves the existing pool alone. The count is
// clamped before the size is computed, so the pool may be larger or smaller than asked for.
HRESULT HitEffect::AllocatePool(uint32_t count) {
  if (pool || instanceSize == 0) return E_FAIL;
  count = ClampPoolSize(count);
  pool = static_cast<uint8_t*>(AllocBlock(count * instanceSize));
  if (!pool) return E_FAIL;
  capacity = count;
  head = tail = cursor = 0;
  return S_OK;
}

// One slot stays unused, because head == tail means empty. With a capacity of 4, three spawns fill
// slots 0 to 2; the fourth takes slot 3, head wraps to 0 and meets tail, and tail moves to 1,
// which leaves slots 1 to 3 live. The slot may still hold an earlier instance's data, so the
// caller has to set its fields.
void* HitEffect::SpawnInstance() {
  if (!capacity) return nullptr;
  void* slot = InstanceAt(head);
  head = Advance(head);
  if (head == tail) tail = Advance(tail);  // full: the oldest is dropped
  return slot;
}

// Returns true when there is nothing to visit, which is why callers leave on true.
bool HitEffect::BeginIteration() {
  cursor = tail;
  return head == tail;
}

void* HitEffect::NextInstance() {
  if (!capacity || cursor == head) return nullptr;
  void* slot = InstanceAt(cursor);
  // The cursor moves on before the slot is handed out, so the caller may drop that slot with
  // ReleaseOldest and carry on.
  cursor = Advance(cursor);
  return slot;
}

// ---------------------------------------------------------------- ActiveEffect (free list)

ActiveEffect::ActiveEffect(const char* name, uint32_t f, uint32_t size) : EffectBase(name, f), nodeSize(size) {}

ActiveEffect::~ActiveEffect() {
  if (pool) FreeBlock(pool);
}

void ActiveEffect::Release(void* instance) {
  // ReleaseInstance is virtual, so a handle released from outside gets the same clean-up as one
  // released by the effect itself.
  if (instance) ReleaseInstance(static_cast<ActiveNode*>(instance));
}

HRESULT ActiveEffect::AllocatePool(uint32_t count) {
  // The links sit inside each node, so a node smaller than ActiveNode could not be chained.
  if (pool || nodeSize < sizeof(ActiveNode)) return E_FAIL;
  count = ClampPoolSize(count);
  pool = static_cast<uint8_t*>(AllocBlock(count * nodeSize));
  if (!pool) return E_FAIL;
  capacity = count;
  // All nodes start on the free list in index order, so the first spawns take them from the front
  // of the block.
  for (uint32_t i = 0; i < count; ++i) {
    ActiveNode* node = NodeAt(i);
    node->prev = i ? NodeAt(i - 1) : nullptr;
    node->next = i + 1 < count ? NodeAt(i + 1) : nullptr;
  }
  freeHead = NodeAt(0);
  activeHead = activeTail = cursor = nullptr;
  return S_OK;
}

// Takes the first free node and puts it at the head of the active list, so that list runs from
// newest to oldest. Returns null only if there is no node at all, as before AllocatePool. Fields
// beyond the links keep their old content.
ActiveNode* ActiveEffect::AcquireInstance() {
  if (!freeHead && activeTail) ReleaseInstance(activeTail);  // the oldest makes room, as its kind releases
  ActiveNode* node = freeHead;
  if (!node) return nullptr;
  freeHead = node->next;
  node->next = activeHead;
  node->prev = nullptr;
  if (activeHead) activeHead->prev = node;
  activeHead = node;
  if (!activeTail) activeTail = node;
  return node;
}

// Unlinks the node and pushes it on the free list, so the node released last is the first to be
// used again. The node must be on the active list when this is called.
void ActiveEffect::ReleaseInstance(ActiveNode* node) {
  if (!node) return;
  ActiveNode* newer = node->prev;
  ActiveNode* older = node->next;
  if (node == activeHead) activeHead = older;
  if (newer) newer->next = older;
  if (older) older->prev = newer;
  node->prev = nullptr;
  node->next = freeHead;
  freeHead = node;
  // Uses the neighbour saved at the top, since the node's own links have been rewritten by now.
  // For a lone node both neighbours are null, which empties head and tail together.
  if (node == activeTail) activeTail = newer;
}

bool ActiveEffect::BeginIteration() {
  cursor = activeHead;
  return activeHead == nullptr;
}

ActiveNode* ActiveEffect::NextInstance() {
  ActiveNode* node = cursor;
  // The next node is remembered before this one is returned, because a release rewrites its next
  // link to point into the free list. During a walk only the node just returned may be released.
  if (node) cursor = node->next;
  return node;
}

uint32_t ActiveEffect::LiveCount() const {
  uint32_t n = 0;
  for (const ActiveNode* node = activeHead; node; node = node->next) ++n;
  return n;
}

// ---------------------------------------------------------------- SpriteHitEffect, FireEffect

SpriteHitEffect::SpriteHitEffect(const char* name, uint32_t f, uint32_t size, const char* textureName,
                                 uint32_t lifeMs, uint32_t fadeInMs, uint32_t fadeOutMs, uint32_t argb)
    : HitEffect(name, f, size),
      texture(CreateEffectTexture(textureName)),
      life(lifeMs),
      colour(argb & 0x00FFFFFFu),
      alpha(argb >> 24),
      red((argb >> 16) & 0xFFu),
      green((argb >> 8) & 0xFFu),
      blue(argb & 0xFFu) {
  // The initialiser list has already set life, which SetFades needs to place the start of the
  // fade-out.
  SetFades(fadeInMs, fadeOutMs);
}

void SpriteHitEffect::SetFades(uint32_t fadeInMs, uint32_t fadeOutMs) {
  fadeIn = fadeInMs;
  fadeOut = fadeOutMs;
  // With a life of 1000 ms and a fade-out of 200 ms the fade starts at age 800; a fade-out of 0
  // puts the start at the end of the life.
  fadeOutStart = life - fadeOutMs;
}

SpriteHitEffect::~SpriteHitEffect() { ReleaseEffectTexture(&texture); }

uint32_t SpriteHitEffect::GetInstanceColor(float f) const { return FadeColor(CreationColour(), f, flags); }

FireEffect::FireEffect(const char* name, uint32_t f, uint32_t size, const char* textureName, uint32_t lifeMs,
                       uint32_t fadeOutMs, uint32_t argb)
    : SpriteHitEffect(name, f, size < sizeof(FireInstance) ? uint32_t(sizeof(FireInstance)) : size, textureName,
                      lifeMs, 0, fadeOutMs, argb) {}

// Takes a snapshot of the play context, so later plays do not disturb this instance. The context's
// normal becomes the instance's up vector.
void* FireEffect::Spawn() {
  FireInstance* instance = static_cast<FireInstance*>(SpawnInstance());
  if (!instance) return nullptr;
  const PlayContext& play = State().play;
  std::memcpy(instance->position, play.position, sizeof(instance->position));
  std::memcpy(instance->direction, play.direction, sizeof(instance->direction));
  std::memcpy(instance->up, play.normal, sizeof(instance->up));
  instance->spinAngle = play.spinAngle;
  instance->age = 0;
  instance->fireCallback = play.fireCallback;
  instance->appData = play.appData;
  return instance;
}

// Without a callback the instance stays where it was spawned.
void FireEffect::UpdatePlacement(FireInstance* instance) {
  if (!instance->fireCallback) return;
  instance->fireCallback(instance->position, instance->direction, instance->up, instance->appData);
  // The full spin angle is applied on each call, not a step, so the callback is expected to write
  // a fresh up vector each time; otherwise the turns would add up.
  RotateAbout(instance->direction, instance->spinAngle, instance->up);
}

// Instances with this pointer live on, but their callback receives null from now on. The walk uses
// the effect's shared cursor, so do not call this from inside another walk.
void FireEffect::ResetAppData(void* appData) {
  if (BeginIteration()) return;
  while (void* slot = NextInstance()) {
    FireInstance* instance = static_cast<FireInstance*>(slot);
    if (instance->appData == appData) instance->appData = nullptr;
  }
}

// ---------------------------------------------------------------- UserEffect

UserEffect::~UserEffect() { delete instances; }

void UserEffect::Update() {
  if (!instances) return;
  BeginDraw();
  // The next link is read after DrawInstance returns, so drawing must not remove the instance.
  for (ListNode* node = instances; node; node = node->next) DrawInstance(static_cast<UserEffectInstance*>(node));
  EndDraw();
}

void* UserEffect::Spawn() {
  UserEffectInstance* instance = CreateInstance();
  if (!instance) return nullptr;
  const PlayContext& play = State().play;
  instance->positionCallback = play.positionCallback;
  instance->appData = play.appData;
  instance->playMode = play.playMode;
  if (instances)
    instances->Append(instance);
  else
    instances = instance;
  return instance;
}

void UserEffect::Release(void* instance) {
  if (instance) RemoveInstance(static_cast<UserEffectInstance*>(instance));
}

// Looks for the address in the chain before reading through it, so a handle that is not in this
// effect is neither unlinked nor deleted.
void UserEffect::RemoveInstance(UserEffectInstance* instance) {
  ListNode* node = instance;
  bool linked = false;
  for (ListNode* n = instances; n && !linked; n = n->next) linked = n == node;
  if (!linked) {
    QOR_ASSERT(!"user effect instance not in its effect's chain");
    return;
  }
  // Remove returns the new head, which matters when the first instance is the one that goes; the
  // delete has to wait until the chain no longer refers to it.
  instances = static_cast<UserEffectInstance*>(ListNode::Remove(instances, node));
  delete instance;
}

// ---------------------------------------------------------------- handle-less roots

void GammaEffect::Release(void*) { QOR_ASSERT(!"a screen colour effect has no instance handles to release"); }
void SuperPSEffectBase::Release(void*) { QOR_ASSERT(!"a super particle effect has no instance handles to release"); }

// ---------------------------------------------------------------- TFlyControl

TFlyControl::TFlyControl(const char* name, uint32_t f, uint32_t size, uint32_t lifeMs, float cruise,
                         uint32_t accelMs, float spin, float collisionRadius)
    : ActiveEffect(name, f, size < sizeof(FlightNode) ? uint32_t(sizeof(FlightNode)) : size),
      life(lifeMs),
      speed(cruise),
      accelTime(accelMs),
      spinRate(spin * kDegreesToRadians * 100.0f),
      accelRate(accelMs ? cruise / float(accelMs) : 0.0f),
      radius(collisionRadius) {}

void* TFlyControl::Spawn() {
  FlightNode* node = static_cast<FlightNode*>(AcquireInstance());
  if (!node) return nullptr;
  ModuleState& st = State();
  const PlayContext& play = st.play;
  node->age = 0;
  std::memcpy(node->position, play.position, sizeof(node->position));
  std::memcpy(node->previousPosition, play.position, sizeof(node->previousPosition));
  std::memcpy(node->lastTestPosition, play.position, sizeof(node->lastTestPosition));
  std::memcpy(node->direction, play.direction, sizeof(node->direction));
  node->launchTick = st.clock.lastTick;
  // The number tells this flight from earlier users of the same node.
  if (++st.flightGeneration == 0) ++st.flightGeneration;  // 0 marks a released flight
  node->generation = st.flightGeneration;
  node->travelled = 0;
  node->lastStep = 0;
  node->collideTimer = 0;
  const float yAxis[3] = {0, 1, 0};
  float side[3];
  Cross(yAxis, node->direction, side);
  if (!Normalized(side, node->side)) {
    // A vertical launch has no level side: the z axis stands in for up.
    const float zAxis[3] = {0, 0, 1};
    Cross(zAxis, node->direction, side);
    // Reached when the direction has no usable length either, so side is a unit vector in any
    // case.
    if (!Normalized(side, node->side)) node->side[0] = 1, node->side[1] = 0, node->side[2] = 0;
  }
  node->nodeSpinRate = float(RandomSign()) * spinRate;
  node->spinAngle = 0;
  node->speedFactor = 1.0f;
  // Needs side to be final. A launch along +z has side (1, 0, 0) and gets up (0, 1, 0).
  Cross(node->direction, node->side, node->up);
  // Cleared because a reused node may still carry the last flight's values; whoever launched the
  // flight fills them in afterwards.
  node->appData = nullptr;
  node->hitCallback = nullptr;
  node->source = 0;
  return node;
}

// Clearing the generation makes FlyEffect::IsAlive fail at once for nodes that follow this flight,
// even before the node is used again.
void TFlyControl::ReleaseInstance(ActiveNode* node) {
  if (!node) return;
  FlightNode* flight = static_cast<FlightNode*>(node);
  flight->launchTick = 0;
  flight->generation = 0;
  ActiveEffect::ReleaseInstance(node);
}

// Speed rises in a straight line from 0: a cruise speed of 50 and an acceleration time of 500 ms
// give 20 at age 200 and 50 from age 500 on. With no acceleration time the cruise speed holds from
// the start.
float TFlyControl::GetSpeed(uint32_t age) const { return age < accelTime ? float(age) * accelRate : speed; }

int32_t HitTypeOf(uint32_t surfaceFlags) {
  // Compares the whole value, not single bits, so a combination of surface flags gives
  // HIT_TYPE_NONE.
  switch (surfaceFlags) {
    case QORTERRAIN_SURFACE_GROUND: return HIT_TYPE_GROUND;
    case QORTERRAIN_SURFACE_ROAD: return HIT_TYPE_ROAD;
    case QORTERRAIN_SURFACE_WATER: return HIT_TYPE_WATER;
    case QOREFFECT_SURFACE_VEHICLE: return HIT_TYPE_VEHICLE;
    default: return HIT_TYPE_NONE;
  }
}

// Without a callback the outputs keep what the caller put there. The end point is writable and
// Collide passes the flight's own position, so a callback that moves it moves the flight. The
// source is restored afterwards so that a test made inside the callback does not disturb the outer
// one.
void TestFlightPath(const float* start, float* end, float radius, uint32_t source, int* hit, float* normal,
                    uint32_t* surface, void** object) {
  ModuleState& st = State();
  if (!st.intersectionCallback) return;
  const uint32_t outer = st.collisionSource;
  st.collisionSource = source;
  st.intersectionCallback(start, end, radius, hit, normal, surface, object);
  st.collisionSource = outer;
}

int TFlyControl::Collide(FlightNode* node) {
  ModuleState& st = State();
  node->collideTimer += st.clock.ms;
  // Tests are spaced by at least 100 ms: at 16 ms a frame the seventh call, at 112 ms, is the
  // first to test. The path starts at the last tested position, so the frames in between are
  // covered too.
  if (node->collideTimer < 100) return 0;
  int hit = 0;
  float normal[3] = {0, 1, 0};
  uint32_t surface = 0;
  void* object = nullptr;
  TestFlightPath(node->lastTestPosition, node->position, radius, node->source, &hit, normal, &surface, &object);
  if (!hit) {
    std::memcpy(node->lastTestPosition, node->position, sizeof(node->position));
    node->collideTimer = 0;
    return 0;
  }
  if (flags & QOREFFECT_FLAG_DEFLECT) {
    float travel[3] = {node->position[0] - node->lastTestPosition[0], node->position[1] - node->lastTestPosition[1],
                       node->position[2] - node->lastTestPosition[2]};
    float d[3] = {0, 0, 0};
    Normalized(travel, d);
    float dn = Dot(d, normal);
    // Takes the part along the normal out of the travel direction and adds one whole normal.
    // Moving by (0.6, -0.8, 0) onto level ground with normal (0, 1, 0), dn is -0.8 and the new
    // direction is (0.6, 1, 0).
    for (int i = 0; i < 3; ++i) node->direction[i] = d[i] - dn * normal[i] + normal[i];
    return hit;
  }
  if (node->hitCallback)
    node->hitCallback(HitTypeOf(surface), node->position, node->direction, normal, object, node->appData);
  // Comes after the callback, which still reads the node's fields. The caller must not use the
  // node once this has run.
  ReleaseInstance(node);
  return hit;
}

void TFlyControl::Spin(FlightNode* node) {
  if (std::fabs(spinRate) < 0.0001f) return;
  float a = State().clock.seconds * node->nodeSpinRate;
  node->spinAngle += a;
  RotateAbout(node->direction, a, node->up);
  // Side turns by the same angle as up, which keeps the two at right angles.
  RotateAbout(node->direction, a, node->side);
}

// The end of a life is reported like a hit, but with HIT_TYPE_NONE, no object and the flight's up
// vector as the normal.
void TFlyControl::Expire(FlightNode* node) {
  if (node->hitCallback)
    node->hitCallback(HIT_TYPE_NONE, node->position, node->direction, node->up, nullptr, node->appData);
  ReleaseInstance(node);
}

// ---------------------------------------------------------------- FlyEffect

FlyEffect::FlyEffect(const char* name, uint32_t f, uint32_t size, const char* textureName, uint32_t argb)
    : ActiveEffect(name, f, size < sizeof(FlyNode) ? uint32_t(sizeof(FlyNode)) : size),
      texture(CreateEffectTexture(textureName)),
      creationColour(argb),
      colour(argb & 0x00FFFFFFu),
      alpha(argb >> 24),
      red((argb >> 16) & 0xFFu),
      green((argb >> 8) & 0xFFu),
      blue(argb & 0xFFu) {}

FlyEffect::~FlyEffect() { ReleaseEffectTexture(&texture); }

// Remembers the flight together with its generation at this moment. Without a current flight the
// generation is 0 and the node counts as dead from the start.
void* FlyEffect::Spawn() {
  FlyNode* node = static_cast<FlyNode*>(AcquireInstance());
  if (!node) return nullptr;
  const ModuleState& st = State();
  node->flight = st.play.currentFlight;
  node->startTick = st.clock.lastTick;
  node->generation = node->flight ? node->flight->generation : 0;
  return node;
}

// The pointer alone is not enough, as the controller reuses its nodes. A node that noted
// generation 7 fails while the flight's is 0 after release, and also once the same memory flies
// again as 8. The controller's pool must still exist when this is called.
bool FlyEffect::IsAlive(const FlyNode* node) {
  return node->flight && node->generation != 0 && node->flight->generation == node->generation;
}

uint32_t FlyEffect::GetInstanceColor(float f) const { return FadeColor(creationColour, f, flags); }

}  // namespace qoreffect
