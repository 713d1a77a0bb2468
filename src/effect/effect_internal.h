#pragma once
// Internal state and classes of the effects library: the effect keys, the ten
// typed effect lists, the class roots with their two pool disciplines, the
// play context that block plays hand to the spawn operations, the frame clock
// and camera, the blocks, and the drawing-state operations every effect kind
// draws through.
//
// Kinds of effects join by deriving from one of the roots below and by
// registering into their list through CheckCreation / FinishCreation.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "effect_device.h"
#include "qor/effect/effect.h"
#include "qor/utils/container.h"
#include "qor/utils/frame_clock.h"
#include "qor/utils/vec3.h"

namespace qoreffect {

// ---------------------------------------------------------------- keys

// The first 8 characters of a name, zero padded, as two words; equal when both
// words are equal (so case matters).
struct EffectKey {
  uint32_t low = 0, high = 0;
};
inline bool operator==(EffectKey a, EffectKey b) { return a.low == b.low && a.high == b.high; }
EffectKey MakeEffectKey(const char* name);

// ---------------------------------------------------------------- lists

enum ListId : int {
  kColourList = 0,   // screen colour effects
  kHitList,          // hit effects
  kSuperList,        // super particle hit effects (never run by the frame)
  kControllerList,   // flight controllers (always run)
  kFlyList,          // fly effects
  kSyncList,         // particle trails of particle fly effects
  kAsyncList,        // sprite particle containers of particle user effects
  kOverlayList,      // textured particle containers of particle user effects
  kFireList,         // fire effects
  kUserList,         // user effects
  kListCount
};

// Console switches, by the order of the "Effect" group after "Enable".
enum SwitchId : int {
  kSwitchEnable = 0,
  kSwitchGamma,
  kSwitchHit,
  kSwitchFly,
  kSwitchSyncPS,
  kSwitchAsyncPS,
  kSwitchFire,
  kSwitchUser,
  kSwitchCount
};

class EffectBase;
struct FlightNode;
}  // namespace qoreffect

class HitBlock;
class TFlyBlock;

namespace qoreffect {

// ---------------------------------------------------------------- module state

// Written by a play export just before its block plays; read by the spawn
// operations it triggers (and, for user blocks, while a UB instance is made).
struct PlayContext {
  float position[3] = {0, 0, 0};
  float direction[3] = {0, 0, 1};
  float normal[3] = {0, 1, 0};
  void* appData = nullptr;
  TFlyHitCallback hitCallback = nullptr;
  FireCallback fireCallback = nullptr;
  float spinAngle = 0;
  UBPositionCallback positionCallback = nullptr;
  uint32_t playMode = 0;
  FlightNode* currentFlight = nullptr;  // the flight a TFly play just started
  uint32_t source = 0;                   // the id of what fires the TFly play's projectile (0: none)
};

// The hit a super particle effect is playing: the fly effects its callbacks
// start (debris) take their frame from it.
struct SuperHitContext {
  float position[3];
  float direction[3];
  float normal[3];
};

// A TFly play made while a controller walks its projectiles, with the super
// hit context it was made in.
struct DeferredFlightPlay {
  TFlyBlock* block;
  float position[3], direction[3], normal[3];
  void* appData;
  TFlyHitCallback hitCallback;
  uint32_t source;
  int inSuperHit;
  SuperHitContext superHit;
};

// The controllers' walks under way and the TFly plays waiting for the
// outermost to end (FlightWalk, DeferFlightPlay).
struct FlightWalks {
  int depth = 0;
  std::vector<DeferredFlightPlay> deferred;
};

enum BlockKind : int { kHitBlock = 0, kTFlyBlock, kFireBlock, kUserBlock, kBlockKindCount };

// The effects' rule for a frame: its length, and nothing for a frame longer
// than 1,000 ms.
constexpr qorutils::FrameRule kEffectFrames = qorutils::FrameRule::NothingOver(1000);

struct ModuleState {
  int initialized = 0;
  EffectBase* lists[kListCount] = {};
  HitBlock* blocks[kBlockKindCount] = {};  // registered blocks of each kind
  HitBlock* open[kBlockKindCount] = {};    // the block under construction of each kind

  PlayContext play;
  FlightWalks walks;

  // The frame clock (GetTickCount milliseconds). A pause never reaches it:
  // the world's start, resume and load restart it (qorEffect_RestartClock,
  // called by the world's next frame with the vehicles' and its own clock) one
  // world frame before that frame, so the time paused is not stepped. A frame
  // longer than 1,000 ms steps nothing: a stall, or a first frame with no
  // restart before it.
  qorutils::FrameClock clock{kEffectFrames};

  // Camera of the current frame.
  D3DMATRIX view{};
  D3DMATRIX inverseView{};
  float cameraPosition[3] = {0, 0, 0};
  float towardCamera[3] = {0, 0, 0};

  // Shared sprite texture and its cells.
  TextureHandle spriteTexture = nullptr;
  int spriteColumns = 1, spriteRows = 1, spriteCount = 1;
  float spriteRects[64][4];

  EffectPathCallback pathCallback = nullptr;
  EffectPickAreaCallback pickAreaCallback = nullptr;
  EffectProjectionCallback projectionCallback = nullptr;
  EffectIntersectionCallback intersectionCallback = nullptr;

  char** customLines = nullptr;
  int customCount = 0;

  int switches[kSwitchCount] = {1, 1, 1, 1, 1, 1, 1, 1};
  int gap = 1;

  // Codes remembered by BeginSpriteBatch for EndSpriteBatch.
  uint32_t batchBlend = 0, batchColour = 0;

  // Source of flight generations: every launch takes the next non-zero value.
  uint32_t flightGeneration = 0;
  // The source id of the projectile whose path the intersection callback is
  // testing (0: none).
  uint32_t collisionSource = 0;

  GammaControl gamma;

  ModuleState();
};
ModuleState& State();

// ---------------------------------------------------------------- class roots

// Root of every effect. An effect owns the rest of its list behind it.
class EffectBase {
 public:
  EffectKey nameKey;
  EffectBase* next = nullptr;
  uint32_t blendCode;     // flags & 0xFF
  uint32_t colourOpCode;  // flags & 0xF00
  uint32_t flags;
  uint32_t sortKey = 0;

  EffectBase(const char* name, uint32_t flags);
  EffectBase(const EffectBase&) = delete;
  EffectBase& operator=(const EffectBase&) = delete;
  // Deletes the effects behind this one, then this one's own resources.
  virtual ~EffectBase();

  // Advances every live instance by the frame time and draws it.
  virtual void Update() = 0;
  // Starts one instance from the play context; null when none was started.
  virtual void* Spawn() = 0;
  // Ends the given instance (kinds without handles report it and do nothing).
  virtual void Release(void* instance) = 0;
  // Allocates the instance pool; kinds without a pool keep this.
  virtual HRESULT AllocatePool(uint32_t count);

  void SetSortKey(uint32_t key) { sortKey = key; }
};

// Pool sizes clamp to this range.
constexpr uint32_t kMinPool = 100;
constexpr uint32_t kMaxPool = 10000;
uint32_t ClampPoolSize(uint32_t count);

// A ring of equal slots: instances end in the order they started; a ring of N
// holds N - 1, and one more spawn drops the oldest.
class HitEffect : public EffectBase {
 public:
  uint32_t instanceSize;
  uint8_t* pool = nullptr;
  uint32_t capacity = 0;
  uint32_t head = 0;  // slot the next spawn writes
  uint32_t tail = 0;  // oldest live slot
  uint32_t cursor = 0;

  HitEffect(const char* name, uint32_t flags, uint32_t instanceSize);
  ~HitEffect() override;

  void Release(void* instance) override;  // not supported: reported, nothing released
  virtual void ReleaseOldest();
  HRESULT AllocatePool(uint32_t count) override;

  // The slot at head (zero-filled payload is not promised); null without a pool.
  void* SpawnInstance();
  // True when empty; starts an iteration from the oldest instance.
  bool BeginIteration();
  // The next instance, oldest to newest; null at the end.
  void* NextInstance();
  void* InstanceAt(uint32_t i) const { return pool + size_t(i) * instanceSize; }
  uint32_t Advance(uint32_t i) const { return i + 1 >= capacity ? 0 : i + 1; }
  uint32_t LiveCount() const { return capacity ? (head + capacity - tail) % capacity : 0; }
};

// Every free-list node starts with these two links.
struct ActiveNode {
  ActiveNode* prev;  // toward newer nodes
  ActiveNode* next;  // toward older nodes, or the next free node
};

// A free list and an active list of equal nodes: instances end in any order;
// when none is free, the oldest active one is released to make room.
class ActiveEffect : public EffectBase {
 public:
  uint8_t* pool = nullptr;
  ActiveNode* freeHead = nullptr;
  ActiveNode* activeHead = nullptr;  // newest
  ActiveNode* activeTail = nullptr;  // oldest
  ActiveNode* cursor = nullptr;
  uint32_t capacity = 0;
  uint32_t nodeSize;

  ActiveEffect(const char* name, uint32_t flags, uint32_t nodeSize);
  ~ActiveEffect() override;

  void Update() override {}
  void* Spawn() override { return nullptr; }
  void Release(void* instance) override;
  // Moves an active node back to the free list.
  virtual void ReleaseInstance(ActiveNode* node);
  HRESULT AllocatePool(uint32_t count) override;

  // A node made newest; null only without a pool.
  ActiveNode* AcquireInstance();
  // True when empty; starts an iteration from the newest node. The node just
  // returned may be released during the iteration.
  bool BeginIteration();
  ActiveNode* NextInstance();
  ActiveNode* NodeAt(uint32_t i) const { return reinterpret_cast<ActiveNode*>(pool + size_t(i) * nodeSize); }
  uint32_t LiveCount() const;
};

// A ring-pool effect drawn with a texture, a life, fades and a colour.
class SpriteHitEffect : public HitEffect {
 public:
  TextureHandle texture = nullptr;
  uint32_t life, fadeIn, fadeOut, fadeOutStart;
  uint32_t colour;  // RGB of the creation colour, alpha byte 0
  uint32_t alpha, red, green, blue;

  // textureName null: no texture.
  SpriteHitEffect(const char* name, uint32_t flags, uint32_t instanceSize, const char* textureName, uint32_t life,
                  uint32_t fadeIn, uint32_t fadeOut, uint32_t argb);
  ~SpriteHitEffect() override;
  // Sets the fade-in and fade-out times (ms); the fade-out starts at life -
  // fadeOut.
  void SetFades(uint32_t fadeInMs, uint32_t fadeOutMs);
  uint32_t CreationColour() const { return colour | (alpha << 24); }
  // The creation colour faded by f under this effect's blend code.
  uint32_t GetInstanceColor(float f) const;
};

// Every fire instance starts with this record.
struct FireInstance {
  float position[3];
  float direction[3];
  float up[3];
  float spinAngle;
  uint32_t age;
  FireCallback fireCallback;
  void* appData;
};

// Muzzle effects: ring instances that follow the weapon through the fire callback.
class FireEffect : public SpriteHitEffect {
 public:
  FireEffect(const char* name, uint32_t flags, uint32_t instanceSize, const char* textureName, uint32_t life,
             uint32_t fadeOut, uint32_t argb);
  // A slot started at the play context's muzzle placement.
  void* Spawn() override;
  // Refreshes the placement through the callback, then rolls up by spinAngle.
  void UpdatePlacement(FireInstance* instance);
  // Clears appData from every live instance that carries it.
  void ResetAppData(void* appData);
};

// Effects bound to an application object through a UB instance.
class UserEffectInstance : public ListNode {
 public:
  UBPositionCallback positionCallback = nullptr;
  void* appData = nullptr;
  uint32_t playMode = 0;
  float level = 0;
  explicit UserEffectInstance(void* effect) : ListNode(effect) {}
};

class UserEffect : public EffectBase {
 public:
  UserEffectInstance* instances = nullptr;  // owned chain

  UserEffect(const char* name, uint32_t flags) : EffectBase(name, flags) {}
  ~UserEffect() override;

  // Begin draw, each instance in chain order, end draw (when there are instances).
  void Update() override;
  // Makes an instance bound to the play context's placement and links it last.
  void* Spawn() override;
  // Removes (and frees) the instance.
  void Release(void* instance) override;

  virtual UserEffectInstance* CreateInstance() = 0;
  virtual void BeginDraw() = 0;
  virtual void DrawInstance(UserEffectInstance* instance) = 0;
  virtual void EndDraw() = 0;
  // Unlinks the instance from the chain and frees it.
  virtual void RemoveInstance(UserEffectInstance* instance);
};

// Screen colour effects (members of hit and fire blocks).
class GammaEffect : public EffectBase {
 public:
  GammaEffect(const char* name, uint32_t flags) : EffectBase(name, flags) {}
  void Release(void* instance) override;  // no handles: reported, nothing released
};

// Super particle hit effects: no pool, never run by the frame.
class SuperPSEffectBase : public EffectBase {
 public:
  SuperPSEffectBase(const char* name, uint32_t flags) : EffectBase(name, flags) {}
  void Release(void* instance) override;  // no handles: reported, nothing released
};

// A projectile.
struct FlightNode : ActiveNode {
  float speedFactor;
  float position[3];
  float direction[3];
  float up[3];
  float side[3];
  float previousPosition[3];
  float lastTestPosition[3];
  float travelled;
  float lastStep;
  float nodeSpinRate;
  float spinAngle;
  uint32_t launchTick;  // lastTick of the launch frame
  uint32_t generation;  // non-zero from launch to release; 0 when released
  uint32_t age;
  uint32_t collideTimer;
  void* appData;
  TFlyHitCallback hitCallback;
  uint32_t source;  // the id of what fired it (0: none), left out of its hit tests
};

// Flight controllers: move projectiles, find their ends and report them.
class TFlyControl : public ActiveEffect {
 public:
  uint32_t life;       // ms
  float speed;         // units per second
  uint32_t accelTime;  // ms from 0 to speed
  float spinRate;      // radians per second
  float accelRate;     // speed / accelTime
  float radius;        // collision radius

  // spin: the creation value; the roll rate is spin * kDegreesToRadians * 100.
  TFlyControl(const char* name, uint32_t flags, uint32_t nodeSize, uint32_t life, float speed, uint32_t accelTime,
              float spin, float radius);

  void Update() override = 0;
  // Starts a projectile at the play context's position and direction.
  void* Spawn() override;
  // Marks the projectile ended (its fly instances notice), then frees its node.
  void ReleaseInstance(ActiveNode* node) override;

  virtual float GetSpeed(uint32_t age) const;
  // Tests the path since the last test (at most every 100 ms); non-zero on contact.
  virtual int Collide(FlightNode* node);
  virtual void Spin(FlightNode* node);
  // The end by age: reports type 0 with the up axis, then releases the node.
  void Expire(FlightNode* node);
};

// The HIT_TYPE of the intersection callback's surface flags.
int32_t HitTypeOf(uint32_t surfaceFlags);
// The intersection callback (when installed) on the segment from start to end
// of a projectile fired from source, which the callback learns through
// qorEffect_GetCollisionSource while it runs; hit stays 0 without callback.
void TestFlightPath(const float* start, float* end, float radius, uint32_t source, int* hit, float* normal,
                    uint32_t* surface, void** object);
// While a controller walks its projectiles, a TFly play is kept (with its
// play context) and made when the walk ends: true when it was kept.
bool DeferFlightPlay(TFlyBlock* block);

// Every fly node starts with this record.
struct FlyNode : ActiveNode {
  FlightNode* flight;
  uint32_t startTick;
  uint32_t generation;  // the flight's generation when the instance started
};

// Fly effects: instances bound to a projectile, alive while it flies.
class FlyEffect : public ActiveEffect {
 public:
  TextureHandle texture = nullptr;
  uint32_t creationColour;
  uint32_t colour;  // RGB, alpha byte 0
  uint32_t alpha, red, green, blue;

  FlyEffect(const char* name, uint32_t flags, uint32_t nodeSize, const char* textureName, uint32_t argb);
  ~FlyEffect() override;

  void Update() override = 0;
  // A node bound to the play's current flight.
  void* Spawn() override;
  // The instance's projectile is still the one it started with.
  static bool IsAlive(const FlyNode* node);
  uint32_t GetInstanceColor(float f) const;
};

// ---------------------------------------------------------------- registration

EffectBase* FindEffect(ListId list, const char* name);
// Appends at the tail of the list (no duplicate check).
void AddEffect(ListId list, EffectBase* effect);
// The lookups of the lists that are searched by name from outside the registry;
// the others are searched only through FindEffect.
inline EffectBase* FindHitEffect(const char* name) { return FindEffect(kHitList, name); }
inline EffectBase* FindSuperEffect(const char* name) { return FindEffect(kSuperList, name); }
inline EffectBase* FindControllerEffect(const char* name) { return FindEffect(kControllerList, name); }
inline EffectBase* FindFireEffect(const char* name) { return FindEffect(kFireList, name); }

// The creation exports' pattern. CheckCreation refuses (E_FAIL) when the
// module is not initialised, the name is null or already in the list, or any
// of the floats is not finite. FinishCreation allocates the pool (unless
// poolSize is kNoPool), appends the effect and sets the sort key; on a pool
// failure the effect is deleted and E_FAIL returned.
constexpr uint32_t kNoPool = 0xFFFFFFFFu;
HRESULT CheckCreation(ListId list, const char* name, std::initializer_list<float> floats = {});
HRESULT FinishCreation(ListId list, EffectBase* effect, uint32_t poolSize, uint32_t sortKey);

// Orders a list by sort key (unsigned, smallest first).
void SortEffectList(ListId list);
// Update-and-draw of each effect from the head on.
void UpdateEffectList(EffectBase* head);

}  // namespace qoreffect

// ---------------------------------------------------------------- blocks
// The block classes are the handles of the public header (global names).

class HitBlock {
 public:
  qoreffect::EffectKey key;
  ValueList* effects;  // sentinel node first; effects follow in the order added
  HitBlock* next = nullptr;
  uint32_t count = 0;

  explicit HitBlock(const char* name);
  HitBlock(const HitBlock&) = delete;
  HitBlock& operator=(const HitBlock&) = delete;
  virtual ~HitBlock();
  // Spawns each effect of the block at the play context.
  virtual HRESULT Play();
  bool Holds(const qoreffect::EffectBase* effect) const;
  void Add(qoreffect::EffectBase* effect);
};

class TFlyBlock : public HitBlock {
 public:
  qoreffect::TFlyControl* controller = nullptr;
  explicit TFlyBlock(const char* name) : HitBlock(name) {}
  // Refused without a controller or when it starts no flight.
  HRESULT Play() override;
};

class FireBlock : public HitBlock {
 public:
  explicit FireBlock(const char* name) : HitBlock(name) {}
};

class UserBlock;

// A user-block instance: one effect instance per member (null for members that
// are not user effects). Chained through the ListNode into its block.
class UBInstance : public ListNode {
 public:
  UserBlock* block;
  void** effectInstances;  // AllocBlock'ed, one entry per member
  uint32_t playMode = 0;
  UBInstance(UserBlock* b, void** instances) : ListNode(b), block(b), effectInstances(instances) {}
  ~UBInstance() override;
};

class UserBlock : public HitBlock {
 public:
  UBInstance* instances = nullptr;  // owned chain
  explicit UserBlock(const char* name) : HitBlock(name) {}
  ~UserBlock() override;
};

namespace qoreffect {

HitBlock* FindBlock(BlockKind kind, const char* name);
// Deletes every registered and open block.
void DeleteBlocks();
// The user block that holds instance in its chain; null when none does.
UserBlock* OwnerOfInstance(const UBInstance* instance);

// ---------------------------------------------------------------- drawing states and batches

// Blend code of the flags (1, 2, 4, 8, 16) sets the blend mode; colour code
// 0x100 / 0x200 sets stage 0 to modulate 2x / 4x; z-writes off; stage 0 texture.
void BeginSpriteBatch(TextureHandle texture, uint32_t blendCode, uint32_t colourCode);
// Blend mode 3 again, colour op back to modulate, z-writes on, stage 0 texture null.
void EndSpriteBatch();
void BeginSpriteStream(TextureHandle texture, uint32_t blendCode, uint32_t colourCode);
void EndSpriteStream();
void BeginFaceStream(TextureHandle texture, uint32_t blendCode, uint32_t colourCode);
void EndFaceStream();
void BeginLineStream(TextureHandle texture, uint32_t blendCode, uint32_t colourCode);
void EndLineStream();
void BeginSharedSprites();
void EndSharedSprites();

// Cell (row, column) of the shared sprite texture; a cell outside the table is
// reported and gives the whole texture.
void GetSpriteRect(int row, int column, float* u0, float* v0, float* u1, float* v1);
// The colour faded by factor (clamped 0..1): for blend codes 1, 2, 16 the RGB
// channels scale and alpha becomes 0, else alpha alone scales.
uint32_t FadeColor(uint32_t argb, float factor, uint32_t flags);
// Three colour keys (RGBA floats) blended at t with the middle key at middle.
uint32_t ThreeKeyColor(float t, const float* a, const float* b, const float* c, float middle);

// ---------------------------------------------------------------- random numbers (0..32767)

float RandomUpTo(float v);
int RandomUpToInt(int n);
float RandomFloat(float a, float b);
int RandomInt(int a, int b);
int RandomSign();
void SeedRandom(uint32_t seed);

// ---------------------------------------------------------------- small vector math

using qorutils::Cross;
using qorutils::Dot;
// Unit vector of v; false (out untouched) when v has no length.
bool Normalized(const float* v, float* out);
bool AllFinite(std::initializer_list<float> values);
bool VectorFinite(const float* v);

}  // namespace qoreffect
