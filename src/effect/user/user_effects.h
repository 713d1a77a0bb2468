#pragma once
// The user effect kinds: textured user effects with their level per instance,
// the flare and the cone, the configurable particle user effect with its
// emitter and particle container, and the user hit effect that starts a user
// effect at a hit point for a while.
#include <cstdint>

#include "effect_internal.h"
#include "particles/particle_system.h"

namespace qoreffect {

// Where an instance's object is this frame: position, forward axis A, axis B
// and side = A x B. False when there is no callback or it answers 0.
struct Placement {
  float position[3], axisA[3], axisB[3], side[3];
};
bool QueryPlacement(UBPositionCallback callback, void* appData, Placement* out);

// A user effect whose instances keep a level between minLevel and maxLevel,
// raised in play mode 1 and lowered in play mode 0 by the fade times.
class TexturedUserEffect : public UserEffect {
 public:
  uint32_t fadeOffMs, fadeOnMs;  // at least 1
  float minLevel, maxLevel;

  TexturedUserEffect(const char* name, uint32_t flags, uint32_t fadeOff, uint32_t fadeOn, int minPercent,
                     int maxPercent);
  UserEffectInstance* CreateInstance() override { return new UserEffectInstance(this); }
  // One frame of the instance's level.
  void UpdateLevel(UserEffectInstance* instance) const;
};

// A textured user effect with its texture and colour.
class SpriteUserEffect : public TexturedUserEffect {
 public:
  TextureHandle texture;
  uint32_t colour;
  uint32_t alpha, red, green, blue;

  SpriteUserEffect(const char* name, uint32_t flags, const char* textureName, uint32_t argb, uint32_t fadeOff,
                   uint32_t fadeOn, int minPercent, int maxPercent);
  ~SpriteUserEffect() override;
};

class FlareUserEffect : public SpriteUserEffect {
 public:
  float size, exponent;

  FlareUserEffect(const char* name, uint32_t flags, const char* textureName, float flareSize, float flareExponent,
                  uint32_t argb, uint32_t fadeOff, uint32_t fadeOn, int minPercent, int maxPercent)
      : SpriteUserEffect(name, flags, textureName, argb, fadeOff, fadeOn, minPercent, maxPercent),
        size(flareSize),
        exponent(flareExponent) {}
  void BeginDraw() override;
  void DrawInstance(UserEffectInstance* instance) override;
  void EndDraw() override;
};

using ConeVertex = QORWORLDVERTEX;  // position, colour and one coordinate pair

class ConeInstance : public UserEffectInstance {
 public:
  float uScroll = 0, vScroll = 0;
  using UserEffectInstance::UserEffectInstance;
};

struct ConeShape {
  float baseRadius, topRadius, aspect, height;
  int segments;
  float uRepeat, vTop;
  float uSpeedOff, vSpeedOff, uSpeedOn, vSpeedOn;
  uint32_t baseColour, topColour;
};

class ConeUserEffect : public SpriteUserEffect {
 public:
  ConeShape shape;
  ConeVertex* strip = nullptr;  // 2 x segments + 2 vertices
  uint32_t vertexCount = 0;

  ConeUserEffect(const char* name, uint32_t flags, const char* textureName, const ConeShape& coneShape,
                 uint32_t fadeOff, uint32_t fadeOn, int minPercent, int maxPercent);
  ~ConeUserEffect() override;
  // Allocates and fills the strip; false when it cannot be allocated.
  bool BuildStrip();
  UserEffectInstance* CreateInstance() override { return new ConeInstance(this); }
  void BeginDraw() override;
  void DrawInstance(UserEffectInstance* instance) override;
  void EndDraw() override;
};

// A "value -/+ value x percent / 100" range.
struct IntRange {
  int min, max;
};
struct UintRange {
  uint32_t min, max;
};
struct FloatRange {
  float min, max;
};

class PSUserInstance : public UserEffectInstance {
 public:
  uint32_t emitTimer = 0, emitInterval = 0;
  float lastPosition[3] = {0, 0, 0};
  float velocity[3] = {0, 0, 0};
  float velocity1[3] = {0, 0, 0};
  float velocity2[3] = {0, 0, 0};
  uint32_t motionTimer = 10000;  // the first frame samples at once
  using UserEffectInstance::UserEffectInstance;
};

class PSUserEffect : public TexturedUserEffect {
 public:
  EmitterRoot* emitter = nullptr;          // owned
  ParticleContainer* particles = nullptr;  // owned by its particle list
  IntRange burst{};
  UintRange interval{}, life{};
  FloatRange speed{}, spin{}, size{};
  int randomRotation = 0;
  float acceleration[3] = {0, 0, 0};
  float inheritance = 0;

  PSUserEffect(const char* name, uint32_t flags) : TexturedUserEffect(name, flags, 0, 0, 0, 100) {}
  ~PSUserEffect() override;
  UserEffectInstance* CreateInstance() override;
  void BeginDraw() override {}
  void DrawInstance(UserEffectInstance* instance) override;
  void EndDraw() override {}
  // Samples the object's velocity every 500 ms.
  void TrackMotion(PSUserInstance* instance);
  // One burst when the interval has passed.
  void Emit(PSUserInstance* instance);
};

// The user hit effect's node: a hit and the user effect instance it started.
struct UserHitNode : ActiveNode {
  uint32_t age;
  float position[3], axisA[3], axisB[3];
  UserEffectInstance* instance;
};

class UserHitEffect : public ActiveEffect {
 public:
  uint32_t delay, life;
  float normalOffset;
  EffectKey userEffectKey;
  UserEffect* userEffect = nullptr;
  bool lookedUp = false;  // the lookup ran (userEffect null: it failed for good)

  UserHitEffect(const char* name, uint32_t flags, uint32_t delayMs, float offset, uint32_t lifeMs,
                const char* userEffectName);
  void Update() override;
  void* Spawn() override;
  // Removes (and frees) the node's user effect instance, then frees the node.
  void ReleaseInstance(ActiveNode* node) override;
  // The placement of a node's instance.
  static int PlacementCallback(float* position, float* axisA, float* axisB, void* appData);
};

}  // namespace qoreffect
