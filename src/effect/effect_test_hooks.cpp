// Test hooks of the effects library (include/qor/effect/effect_test.h) and the
// minimal test-only effect kinds they create. Built into the test build only.
#include <cstring>

#include "effect_internal.h"
#include "qor/effect/effect_test.h"
#include "qor/kernel/stream3d.h"

using namespace qoreffect;

namespace {

// Gives tests a small effect kind for each list and hooks to create, spawn, release and inspect
// them. Each spawned instance takes the next number from this shared counter, so tests can follow
// single instances and their order; kinds without instances only count their starts. Creation goes
// through the library's own check and finish steps, and the module's own list and pool code does
// the work under test. Numbers start at 1, which leaves 0 free to mean that nothing was spawned.
uint32_t g_serial = 0;

// What every test kind tells the hooks.
class TestKind {
 public:
  // Only the kinds that override the release method count releases; ring instances that expire or
  // are pushed out leave the count at 0.
  uint32_t starts = 0, releases = 0;
  virtual ~TestKind() = default;
  // Serials of the live instances in iteration order.
  virtual int32_t Serials(uint32_t* out, int32_t max) = 0;
};

// Marks the list's turn in the frame on the device (the alpha reference).
void MarkTurn(int list) {
  // The comparison lets all pixels pass, so the reference value serves purely as a mark. One is
  // added so that list 0 leaves 1 rather than 0.
  if (DevicePresent()) qor3DAPI_SetupAlphaFunc(1, D3DCMP_ALWAYS, DWORD(list + 1));
}

void PushSprite(const float* position, uint32_t colour) {
  qor3DStream_SPushLTRB(position, 0.5f, 0.5f, colour, 0.0f, 1, 1, 1, 1);
}

// Counts even when the output is full or null, so callers learn the true total and can see that
// their array was too short.
void Put(uint32_t* out, int32_t max, int32_t& n, uint32_t serial) {
  if (n < max && out) out[n] = serial;
  ++n;
}

// ---- ring-pool kind (hit, sync, async, overlay lists)
struct RingInstance {
  uint32_t serial;
  uint32_t age;
  float position[3];
};

class TestRingEffect : public HitEffect, public TestKind {
 public:
  int list;
  uint32_t life;
  TestRingEffect(int l, const char* name, uint32_t f, uint32_t lifeMs)
      : HitEffect(name, f, sizeof(RingInstance)), list(l), life(lifeMs) {}
  void Update() override {
    // Set before the early return, so a list shows its turn even with no live instances.
    MarkTurn(list);
    if (BeginIteration()) return;
    BeginSpriteStream(nullptr, blendCode, colourOpCode);
    while (void* slot = NextInstance()) {
      RingInstance* instance = static_cast<RingInstance*>(slot);
      // Ageing comes before the life test and the drawing, so an instance whose life is no longer
      // than the frame time is never drawn.
      instance->age += State().clock.ms;
      if (instance->age >= life) {
        // The ring runs from oldest to newest and all instances share one life, so an expired one
        // is always at the tail when the walk reaches it.
        ReleaseOldest();
        continue;
      }
      PushSprite(instance->position, 0xFFFFFFFFu);
    }
    EndSpriteStream();
  }
  void* Spawn() override {
    RingInstance* instance = static_cast<RingInstance*>(SpawnInstance());
    if (!instance) return nullptr;
    // Taken only after a slot was obtained, so a failed spawn uses up no number.
    instance->serial = ++g_serial;
    instance->age = 0;
    std::memcpy(instance->position, State().play.position, sizeof(instance->position));
    ++starts;
    return instance;
  }
  // Lists the oldest first. It moves the effect's cursor, so it must not be called during a walk.
  int32_t Serials(uint32_t* out, int32_t max) override {
    int32_t n = 0;
    if (BeginIteration()) return 0;
    while (void* slot = NextInstance()) Put(out, max, n, static_cast<RingInstance*>(slot)->serial);
    return n;
  }
};

// ---- free-list kind (hit list)
struct ActiveTestNode : ActiveNode {
  uint32_t serial;
  uint32_t age;
  float position[3];
};

class TestActiveEffect : public ActiveEffect, public TestKind {
 public:
  int list;
  uint32_t life;
  TestActiveEffect(int l, const char* name, uint32_t f, uint32_t lifeMs)
      : ActiveEffect(name, f, sizeof(ActiveTestNode)), list(l), life(lifeMs) {}
  void Update() override {
    MarkTurn(list);
    if (BeginIteration()) return;
    BeginSpriteStream(nullptr, blendCode, colourOpCode);
    while (ActiveNode* node = NextInstance()) {
      ActiveTestNode* n = static_cast<ActiveTestNode*>(node);
      n->age += State().clock.ms;
      if (n->age >= life) {
        // NextInstance has already moved on, so releasing the current node does not break the
        // loop.
        ReleaseInstance(n);
        continue;
      }
      PushSprite(n->position, 0xFFFFFFFFu);
    }
    EndSpriteStream();
  }
  void* Spawn() override {
    ActiveTestNode* node = static_cast<ActiveTestNode*>(AcquireInstance());
    if (!node) return nullptr;
    node->serial = ++g_serial;
    node->age = 0;
    std::memcpy(node->position, State().play.position, sizeof(node->position));
    ++starts;
    return node;
  }
  // Also reached when AcquireInstance evicts the oldest node from a full pool, so those evictions
  // are counted too.
  void ReleaseInstance(ActiveNode* node) override {
    ++releases;
    ActiveEffect::ReleaseInstance(node);
  }
  int32_t Serials(uint32_t* out, int32_t max) override {
    int32_t n = 0;
    // Follows the links instead of the cursor, so a walk in progress is not disturbed. The order
    // is newest first, the reverse of the ring kind.
    for (ActiveNode* node = activeHead; node; node = node->next)
      Put(out, max, n, static_cast<ActiveTestNode*>(node)->serial);
    return n;
  }
};

// ---- screen colour kind
class TestGammaEffect : public GammaEffect, public TestKind {
 public:
  TestGammaEffect(const char* name, uint32_t f) : GammaEffect(name, f) {}
  void Update() override {
    MarkTurn(QOREFFECTTEST_COLOUR);
    // Before the first start only the mark is made; afterwards an empty batch is opened and closed
    // on each update.
    if (!starts) return;
    BeginSpriteBatch(nullptr, blendCode, colourOpCode);
    EndSpriteBatch();
  }
  void* Spawn() override {
    ++starts;
    // There is no instance to hand out, so success shows in the start count alone.
    return nullptr;
  }
  int32_t Serials(uint32_t*, int32_t) override { return 0; }
};

// ---- super particle kind
class TestSuperEffect : public SuperPSEffectBase, public TestKind {
 public:
  TestSuperEffect(const char* name, uint32_t f) : SuperPSEffectBase(name, f) {}
  void Update() override { MarkTurn(QOREFFECTTEST_SUPER); }
  void* Spawn() override {
    ++starts;
    return nullptr;
  }
  int32_t Serials(uint32_t*, int32_t) override { return 0; }
};

// ---- flight controller kind
struct TestFlight : FlightNode {
  uint32_t serial;
};

class TestController : public TFlyControl, public TestKind {
 public:
  TestController(const char* name, uint32_t f, uint32_t lifeMs, float speed, uint32_t accelMs = 0, float spin = 0,
                 float collisionRadius = 0)
      : TFlyControl(name, f, sizeof(TestFlight), lifeMs, speed, accelMs, spin, collisionRadius) {}
  // Moves each flight in a fixed order: age and possible expiry first, then spin, then the step
  // along the direction, then the collision test at the new position.
  void Update() override {
    MarkTurn(QOREFFECTTEST_CONTROLLER);
    if (BeginIteration()) return;
    const ModuleState& st = State();
    while (ActiveNode* node = NextInstance()) {
      FlightNode* flight = static_cast<FlightNode*>(node);
      flight->age += st.clock.ms;
      if (flight->age >= life) {
        // The flight goes back to the free list here, so the rest of the loop body must be
        // skipped.
        Expire(flight);
        continue;
      }
      Spin(flight);
      // Speed is per second: at 20 and a frame of 0.05 seconds the step is 1.
      float step = GetSpeed(flight->age) * st.clock.seconds;
      flight->lastStep = step;
      flight->travelled += step;
      for (int i = 0; i < 3; ++i) {
        // Saved before the move, so the pair of positions spans exactly this frame's step.
        flight->previousPosition[i] = flight->position[i];
        flight->position[i] += step * flight->direction[i];
      }
      Collide(flight);  // may end the flight
    }
  }
  void* Spawn() override {
    // The downcast holds because the constructor sizes the pool's nodes as TestFlight.
    TestFlight* flight = static_cast<TestFlight*>(TFlyControl::Spawn());
    if (!flight) return nullptr;
    flight->serial = ++g_serial;
    ++starts;
    return flight;
  }
  void ReleaseInstance(ActiveNode* node) override {
    ++releases;
    // Goes through TFlyControl, not straight to ActiveEffect, because that level clears the
    // generation which fly nodes check.
    TFlyControl::ReleaseInstance(node);
  }
  int32_t Serials(uint32_t* out, int32_t max) override {
    int32_t n = 0;
    for (ActiveNode* node = activeHead; node; node = node->next) Put(out, max, n, static_cast<TestFlight*>(node)->serial);
    return n;
  }
};

// ---- fly kind
struct TestFlyNode : FlyNode {
  uint32_t serial;
};

class TestFlyEffect : public FlyEffect, public TestKind {
 public:
  TestFlyEffect(const char* name, uint32_t f) : FlyEffect(name, f, sizeof(TestFlyNode), nullptr, 0xFFFFFFFFu) {}
  void Update() override {
    MarkTurn(QOREFFECTTEST_FLY);
    if (BeginIteration()) return;
    BeginSpriteStream(texture, blendCode, colourOpCode);
    while (ActiveNode* node = NextInstance()) {
      FlyNode* fly = static_cast<FlyNode*>(node);
      // A fly node is not told when its flight ends; it finds out here, on its next update, and
      // stays in the active list until then.
      if (!IsAlive(fly)) {
        ReleaseInstance(fly);
        continue;
      }
      // The node has no position of its own and is drawn where its flight is, which may only be
      // read after the IsAlive test.
      PushSprite(fly->flight->position, GetInstanceColor(1.0f));
    }
    EndSpriteStream();
  }
  void* Spawn() override {
    TestFlyNode* node = static_cast<TestFlyNode*>(FlyEffect::Spawn());
    if (!node) return nullptr;
    node->serial = ++g_serial;
    ++starts;
    return node;
  }
  void ReleaseInstance(ActiveNode* node) override {
    ++releases;
    FlyEffect::ReleaseInstance(node);
  }
  int32_t Serials(uint32_t* out, int32_t max) override {
    int32_t n = 0;
    for (ActiveNode* node = activeHead; node; node = node->next) Put(out, max, n, static_cast<TestFlyNode*>(node)->serial);
    return n;
  }
};

// ---- fire kind
struct TestFireInstance : FireInstance {
  uint32_t serial;
};

class TestFireEffect : public FireEffect, public TestKind {
 public:
  TestFireEffect(const char* name, uint32_t f, uint32_t lifeMs)
      : FireEffect(name, f, sizeof(TestFireInstance), nullptr, lifeMs, 0, 0xFFFFFFFFu) {}
  void Update() override {
    MarkTurn(QOREFFECTTEST_FIRE);
    if (BeginIteration()) return;
    BeginSpriteStream(texture, blendCode, colourOpCode);
    while (void* slot = NextInstance()) {
      TestFireInstance* instance = static_cast<TestFireInstance*>(slot);
      instance->age += State().clock.ms;
      if (instance->age >= life) {
        ReleaseOldest();
        continue;
      }
      // Runs after the life test, so an expired instance's callback is not called again. It must
      // precede the drawing, which uses the position it writes.
      UpdatePlacement(instance);
      PushSprite(instance->position, GetInstanceColor(1.0f));
    }
    EndSpriteStream();
  }
  void* Spawn() override {
    TestFireInstance* instance = static_cast<TestFireInstance*>(FireEffect::Spawn());
    if (!instance) return nullptr;
    instance->serial = ++g_serial;
    ++starts;
    return instance;
  }
  int32_t Serials(uint32_t* out, int32_t max) override {
    int32_t n = 0;
    if (BeginIteration()) return 0;
    while (void* slot = NextInstance()) Put(out, max, n, static_cast<TestFireInstance*>(slot)->serial);
    return n;
  }
};

// ---- user kind
class TestUserInstance : public UserEffectInstance {
 public:
  uint32_t serial;
  // The number is taken on construction, before UserEffect::Spawn fills in the callback, the data
  // and the play mode.
  explicit TestUserInstance(void* effect) : UserEffectInstance(effect), serial(++g_serial) {}
};

class TestUserEffect : public UserEffect, public TestKind {
 public:
  TestUserEffect(const char* name, uint32_t f) : UserEffect(name, f) {}
  UserEffectInstance* CreateInstance() override {
    ++starts;
    return new TestUserInstance(this);
  }
  void BeginDraw() override {
    MarkTurn(QOREFFECTTEST_USER);
    BeginSpriteStream(nullptr, blendCode, colourOpCode);
  }
  void DrawInstance(UserEffectInstance* instance) override {
    float position[3], axisA[3], axisB[3];
    // The callback decides whether there is anything to draw: without one, or when it returns
    // zero, the instance stays alive but is left out.
    if (!instance->positionCallback || !instance->positionCallback(position, axisA, axisB, instance->appData)) return;
    // An instance that is switched on uses the full factor, and one in a different play mode uses
    // half.
    PushSprite(position, FadeColor(0xFFFFFFFFu, instance->playMode == QOREFFECT_PLAYMODE_ON ? 1.0f : 0.5f, flags));
  }
  void EndDraw() override { EndSpriteStream(); }
  void RemoveInstance(UserEffectInstance* instance) override {
    ++releases;
    UserEffect::RemoveInstance(instance);
  }
  int32_t Serials(uint32_t* out, int32_t max) override {
    int32_t n = 0;
    for (ListNode* node = instances; node; node = node->next) Put(out, max, n, static_cast<TestUserInstance*>(node)->serial);
    return n;
  }
};

// Guards both the index into the list heads and the cast to ListId, so hooks check it before
// either.
bool ValidList(int32_t list) { return list >= 0 && list < kListCount; }

EffectBase* Find(int32_t list, const char* name) { return ValidList(list) ? FindEffect(ListId(list), name) : nullptr; }

// Starts from a zeroed record and fills in just what the kind has. Screen colour and super
// particle effects match none of the pool roots and so report 0 for capacity and live instances.
void Describe(EffectBase* effect, QorEffectTestEffect* out) {
  *out = QorEffectTestEffect{};
  out->keyLow = effect->nameKey.low, out->keyHigh = effect->nameKey.high;
  out->sortKey = effect->sortKey, out->flags = effect->flags;
  out->blendCode = effect->blendCode, out->colourOpCode = effect->colourOpCode;
  if (HitEffect* ring = dynamic_cast<HitEffect*>(effect)) {
    out->capacity = ring->capacity, out->live = ring->LiveCount();
    out->head = ring->head, out->tail = ring->tail;
  } else if (ActiveEffect* active = dynamic_cast<ActiveEffect*>(effect)) {
    out->capacity = active->capacity, out->live = active->LiveCount();
  } else if (UserEffect* user = dynamic_cast<UserEffect*>(effect)) {
    out->live = user->instances ? user->instances->Count() : 0;
  }
  // A cast across to the second base class; effects that are not test kinds fail it and keep both
  // counts at 0.
  if (TestKind* kind = dynamic_cast<TestKind*>(effect)) out->starts = kind->starts, out->releases = kind->releases;
}

}  // namespace

HRESULT qorEffectTest_CreateEffect(int32_t list, const char* name, float size, uint32_t lifeMs, uint32_t flags,
                                   uint32_t poolSize, uint32_t sortKey, int32_t freeList) {
  if (!ValidList(list)) return E_FAIL;
  ListId id = ListId(list);
  // The check comes before the effect is constructed, so a refusal has nothing to clean up.
  if (FAILED(CheckCreation(id, name, {size}))) return E_FAIL;
  EffectBase* effect = nullptr;
  uint32_t pool = poolSize;
  switch (id) {
    // Kinds without a pool override the requested size with kNoPool.
    case kColourList: effect = new TestGammaEffect(name, flags), pool = kNoPool; break;
    case kSuperList: effect = new TestSuperEffect(name, flags), pool = kNoPool; break;
    // This is the one kind that uses size, as its cruise speed; for the others size only takes
    // part in the check.
    case kControllerList: effect = new TestController(name, flags, lifeMs, size); break;
    case kFlyList: effect = new TestFlyEffect(name, flags); break;
    case kFireList: effect = new TestFireEffect(name, flags, lifeMs); break;
    case kUserList: effect = new TestUserEffect(name, flags), pool = kNoPool; break;
    // The remaining lists can hold either pool type, so freeList picks the one to test.
    default:
      if (freeList)
        effect = new TestActiveEffect(list, name, flags, lifeMs);
      else
        effect = new TestRingEffect(list, name, flags, lifeMs);
      break;
  }
  return FinishCreation(id, effect, pool, sortKey);
}

// Returns the length of the whole list, even when it exceeds max. A null output can be used just
// to count.
int32_t qorEffectTest_ListEffects(int32_t list, QorEffectTestEffect* out, int32_t max) {
  if (!ValidList(list)) return 0;
  int32_t n = 0;
  for (EffectBase* effect = State().lists[list]; effect; effect = effect->next, ++n)
    if (out && n < max) Describe(effect, &out[n]);
  return n;
}

HRESULT qorEffectTest_GetEffect(int32_t list, const char* name, QorEffectTestEffect* out) {
  EffectBase* effect = Find(list, name);
  if (!effect || !out) return E_FAIL;
  Describe(effect, out);
  return S_OK;
}

uint32_t qorEffectTest_Spawn(int32_t list, const char* name) {
  EffectBase* effect = Find(list, name);
  if (!effect) return 0;
  uint32_t before = g_serial;
  effect->Spawn();
  // The pointer from Spawn is not used; a changed counter is the proof of a new instance. Screen
  // colour and super particle effects therefore give 0 although they did start.
  return g_serial != before ? g_serial : 0;
}

HRESULT qorEffectTest_CreateController(const char* name, uint32_t lifeMs, float speed, uint32_t accelMs, float spin,
                                       float radius, uint32_t flags, uint32_t poolSize) {
  if (FAILED(CheckCreation(kControllerList, name, {speed, spin, radius}))) return E_FAIL;
  return FinishCreation(kControllerList, new TestController(name, flags, lifeMs, speed, accelMs, spin, radius),
                        poolSize, 0);
}

float qorEffectTest_ControllerSpeed(const char* name, uint32_t age) {
  TFlyControl* controller = dynamic_cast<TFlyControl*>(FindEffect(kControllerList, name));
  // The value -1 means that no controller has this name, which differs from a speed of 0 at age 0.
  return controller ? controller->GetSpeed(age) : -1.0f;
}

int32_t qorEffectTest_Flight(const char* name, int32_t newest, float* position, float* direction, float* up) {
  TFlyControl* controller = dynamic_cast<TFlyControl*>(FindEffect(kControllerList, name));
  if (!controller) return 0;
  // New flights enter at the head, so the head is the latest launch and the tail the earliest.
  // With a single flight both are the same node.
  ActiveNode* node = newest ? controller->activeHead : controller->activeTail;
  if (!node) return 0;
  const FlightNode* flight = static_cast<const FlightNode*>(node);
  std::memcpy(position, flight->position, sizeof(flight->position));
  std::memcpy(direction, flight->direction, sizeof(flight->direction));
  std::memcpy(up, flight->up, sizeof(flight->up));
  return 1;
}

void qorEffectTest_SetPlayPosition(const float* position) {
  // Affects later spawns only, as live instances hold their own copy of the position.
  std::memcpy(State().play.position, position, sizeof(State().play.position));
}

int32_t qorEffectTest_LiveSerials(int32_t list, const char* name, uint32_t* serials, int32_t max) {
  TestKind* kind = dynamic_cast<TestKind*>(Find(list, name));
  return kind ? kind->Serials(serials, max) : 0;
}

namespace {
// The free-list node of a test kind with that serial (serial right after the node's own record).
ActiveNode* NodeWithSerial(ActiveEffect* effect, uint32_t serial) {
  for (ActiveNode* node = effect->activeHead; node; node = node->next) {
    uint32_t s = 0;
    // The nodes carry no type of their own, so the effect's type decides how they are read.
    if (auto* t = dynamic_cast<TestActiveEffect*>(effect)) s = static_cast<ActiveTestNode*>(node)->serial, (void)t;
    else if (dynamic_cast<TestController*>(effect)) s = static_cast<TestFlight*>(node)->serial;
    else if (dynamic_cast<TestFlyEffect*>(effect)) s = static_cast<TestFlyNode*>(node)->serial;
    if (s == serial) return node;
  }
  return nullptr;
}
}  // namespace

HRESULT qorEffectTest_Release(int32_t list, const char* name, uint32_t serial) {
  // Ring and user effects fail this cast, so only instances from a free list can be released by
  // number.
  ActiveEffect* effect = dynamic_cast<ActiveEffect*>(Find(list, name));
  ActiveNode* node = effect ? NodeWithSerial(effect, serial) : nullptr;
  if (!node) return E_FAIL;
  effect->Release(node);
  return S_OK;
}

// Exercises the rule that the node just returned may be released during a walk. Visited numbers
// are recorded first, so the output includes the released ones. Each number should appear once in
// the release array, since a node must not be released twice.
int32_t qorEffectTest_IterateReleasing(int32_t list, const char* name, const uint32_t* release, int32_t releaseCount,
                                       uint32_t* visited, int32_t max) {
  TestActiveEffect* effect = dynamic_cast<TestActiveEffect*>(Find(list, name));
  if (!effect) return 0;
  int32_t n = 0;
  if (effect->BeginIteration()) return 0;
  while (ActiveNode* node = effect->NextInstance()) {
    // Read before the release loop, so the comparisons do not depend on a node that has already
    // gone back to the free list.
    uint32_t serial = static_cast<ActiveTestNode*>(node)->serial;
    Put(visited, max, n, serial);
    for (int32_t i = 0; i < releaseCount; ++i)
      if (release[i] == serial) effect->Release(node);
  }
  return n;
}

// Gives the pointers from oldest to newest, with null for instances that ResetAppData has cleared.
// The return is the number of live instances, not the number written.
int32_t qorEffectTest_FireAppData(const char* name, void** appData, int32_t max) {
  FireEffect* fire = dynamic_cast<FireEffect*>(FindEffect(kFireList, name));
  if (!fire || fire->BeginIteration()) return 0;
  int32_t n = 0;
  while (void* slot = fire->NextInstance()) {
    if (appData && n < max) appData[n] = static_cast<FireInstance*>(slot)->appData;
    ++n;
  }
  return n;
}

void qorEffectTest_MakeEffectKey(const char* name, uint32_t* low, uint32_t* high) {
  EffectKey key = MakeEffectKey(name);
  *low = key.low, *high = key.high;
}

void qorEffectTest_GetFrame(QorEffectTestFrame* frame) {
  const ModuleState& st = State();
  *frame = QorEffectTestFrame{};
  frame->initialized = st.initialized;
  frame->lastTick = st.clock.lastTick, frame->frameMs = st.clock.ms, frame->frameSeconds = st.clock.seconds;
  std::memcpy(frame->cameraPosition, st.cameraPosition, sizeof(frame->cameraPosition));
  std::memcpy(frame->towardCamera, st.towardCamera, sizeof(frame->towardCamera));
  for (int i = 0; i < kSwitchCount; ++i) frame->switches[i] = st.switches[i];
  frame->gap = st.gap;
  frame->spriteColumns = st.spriteColumns, frame->spriteRows = st.spriteRows, frame->spriteCount = st.spriteCount;
  frame->spriteTexture = st.spriteTexture;
  frame->gammaReady = st.gamma.ready;
  frame->customLines = st.customLines, frame->customCount = st.customCount;
  // The function pointers are turned into plain addresses so that a test can compare them with the
  // ones it registered; they are not meant to be called through this record.
  frame->callbacks[0] = reinterpret_cast<void*>(st.pathCallback);
  frame->callbacks[1] = reinterpret_cast<void*>(st.pickAreaCallback);
  frame->callbacks[2] = reinterpret_cast<void*>(st.projectionCallback);
  frame->callbacks[3] = reinterpret_cast<void*>(st.intersectionCallback);
}

void qorEffectTest_GetPlayContext(QorEffectTestPlay* out) {
  const PlayContext& play = State().play;
  *out = QorEffectTestPlay{};
  std::memcpy(out->position, play.position, sizeof(out->position));
  std::memcpy(out->direction, play.direction, sizeof(out->direction));
  std::memcpy(out->normal, play.normal, sizeof(out->normal));
  out->appData = play.appData;
  out->spinAngle = play.spinAngle;
  out->fireCallback = reinterpret_cast<void*>(play.fireCallback);
  out->hitCallback = reinterpret_cast<void*>(play.hitCallback);
}

// The caller supplies room for four floats, in the order in which GetSpriteRect writes them.
void qorEffectTest_GetSpriteRect(int32_t row, int32_t column, float* rect4) {
  GetSpriteRect(row, column, &rect4[0], &rect4[1], &rect4[2], &rect4[3]);
}

uint32_t qorEffectTest_FadeColor(uint32_t argb, float factor, uint32_t flags) { return FadeColor(argb, factor, flags); }
void qorEffectTest_SeedRandom(uint32_t seed) { SeedRandom(seed); }

uint32_t qorEffectTest_ThreeKeyColor(float t, const float* a, const float* b, const float* c, float middle) {
  return ThreeKeyColor(t, a, b, c, middle);
}

void qorEffectTest_Batch(int32_t batch, int32_t end, uint32_t blendCode, uint32_t colourCode) {
  // Opens or closes one kind of batch per call, so a test can also try unusual sequences. The
  // shared sprites serve for any other number and ignore both codes.
  switch (batch) {
    case 0: end ? EndSpriteBatch() : BeginSpriteBatch(nullptr, blendCode, colourCode); break;
    case 1: end ? EndSpriteStream() : BeginSpriteStream(nullptr, blendCode, colourCode); break;
    case 2: end ? EndFaceStream() : BeginFaceStream(nullptr, blendCode, colourCode); break;
    case 3: end ? EndLineStream() : BeginLineStream(nullptr, blendCode, colourCode); break;
    default: end ? EndSharedSprites() : BeginSharedSprites(); break;
  }
}

int32_t qorEffectTest_BlockCount(int32_t kind, const char* name) {
  if (kind < 0 || kind >= kBlockKindCount) return -1;
  HitBlock* block = FindBlock(BlockKind(kind), name);
  // An existing but empty block gives 0, so -1 is left for a bad kind or an unknown name.
  return block ? int32_t(block->count) : -1;
}

int32_t qorEffectTest_UBEffectModes(UBInstance* instance, uint32_t* modes, int32_t max) {
  // Asks for the owner before reading through the pointer, so an instance that none claims is
  // answered with -1.
  if (!OwnerOfInstance(instance)) return -1;
  int32_t n = int32_t(instance->block->count);
  for (int32_t i = 0; i < n && i < max; ++i) {
    void* effectInstance = instance->effectInstances[i];
    // UserEffect::Spawn hands out a UserEffectInstance pointer as void*, and the cast returns to
    // that same type. The value 0xFFFFFFFF marks an entry without an instance.
    modes[i] = effectInstance ? static_cast<UserEffectInstance*>(effectInstance)->playMode : 0xFFFFFFFFu;
  }
  return n;
}

// Goes up by one with each flight that TFlyControl::Spawn starts and steps over 0 when it wraps.
uint32_t qorEffectTest_FlightGeneration() { return State().flightGeneration; }
