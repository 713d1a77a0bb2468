#pragma once
// Fly effects: the kinds that draw a projectile (sprites, particle trails,
// faces, beams, light spots, tails, traces and models), each an instance per
// projectile bound to its flight node.
#include <cstdint>
#include <cstring>

#include "effect_internal.h"
#include "qor/model/model.h"
#include "qor/utils/memory.h"

namespace qoreffect {

// The update loop every fly kind shares: newest to oldest, an instance whose
// projectile has ended is released, any other is handed to draw.
template <typename Node, typename Draw>
void WalkFlyInstances(FlyEffect& effect, Draw&& draw) {
  while (ActiveNode* active = effect.NextInstance()) {
    auto* node = static_cast<Node*>(active);
    if (!FlyEffect::IsAlive(node))
      effect.ReleaseInstance(node);
    else
      draw(node);
  }
}

// The unit direction of the flight's last move; before it has moved (or when
// it stands still), its heading.
void FlightHeading(const FlightNode* flight, float* out);

// An ARGB word as four floats red, green, blue, alpha (channel byte / 255).
void ColourKeyOf(uint32_t argb, float* key);

// The rotation that carries +y onto the unit vector v: its axis and angle;
// false when v is (nearly) +y and nothing needs turning. For v straight down
// the axis is x.
bool RotationFromY(const float* v, float* axis, float* angle);

// Appends to a table that grows ten entries at a time; false (nothing added)
// when it cannot grow.
template <typename T>
bool AppendGrowing(T*& entries, int32_t& count, int32_t& capacity, const T& value) {
  if (count == capacity) {
    int32_t grown = capacity + 10;
    auto* block = static_cast<T*>(AllocBlock(uint32_t(grown) * sizeof(T)));
    if (!block) return false;
    if (entries) {
      std::memcpy(block, entries, size_t(count) * sizeof(T));
      FreeBlock(entries);
    }
    entries = block;
    capacity = grown;
  }
  entries[count++] = value;
  return true;
}
// Trims such a table to its count (no table at all for none).
template <typename T>
void TrimTable(T*& entries, int32_t count, int32_t& capacity) {
  if (!entries || count == capacity) return;
  if (count == 0) {
    FreeBlock(entries);
    entries = nullptr;
  } else if (auto* exact = static_cast<T*>(AllocBlock(uint32_t(count) * sizeof(T)))) {
    std::memcpy(exact, entries, size_t(count) * sizeof(T));
    FreeBlock(entries);
    entries = exact;
  } else {
    return;
  }
  capacity = count;
}

// ---------------------------------------------------------------- sprites, particles, light

struct FlareFlyNode : FlyNode {
  float size;
};

class FlareFlyEffect : public FlyEffect {
 public:
  float halfSize, sizeVariance, spinFactor, viewExponent;
  FlareFlyEffect(const char* name, const char* textureName, float size, int sizeVariancePercent, float spin,
                 float exponent, uint32_t argb, uint32_t flags);
  void* Spawn() override;
  void Update() override;
  // The colour drawn for a flight (the view term of the flare).
  uint32_t DrawColour(const FlightNode* flight) const;
};

// The particles of a particle fly effect: a ring in the sync list.
struct TrailParticle {
  uint32_t age;
  float position[3];
  float velocity[3];
  float angle;
  float size;
  float spin;  // radians per second
};

class PSTrailEffect : public SpriteHitEffect {
 public:
  int spriteRow, spriteColumn;
  float growth;
  float startKey[4], middleKey[4], endKey[4];  // RGBA 0..1
  uint32_t dropped = 0;  // particles the shared sprite batch had no room for

  PSTrailEffect(int row, int column, uint32_t lifeMs, uint32_t fadeInMs, uint32_t fadeOutMs, float grow,
                uint32_t startArgb, uint32_t middleArgb, uint32_t endArgb, uint32_t flags);
  void* Spawn() override { return nullptr; }  // particles start through Emit only
  TrailParticle* Emit(const float* position, const float* velocity, float size, float angle, float spin);
  void Update() override;
  uint32_t ParticleColour(uint32_t age) const;
};

struct PSFlyNode : FlyNode {
  uint32_t emitTimer;
  float lastEmitPosition[3];
};

class PSFlyEffect : public FlyEffect {
 public:
  PSTrailEffect* trail = nullptr;  // owned by the sync list once made
  int spriteRow, spriteColumn;
  uint32_t particleLife, emitInterval, fadeIn, fadeOut;
  float particleSize, elevation, elevationSpread, particleSpeed, spinSpeed, growth;
  float sizeVariance, speedVariance, spinVariance;
  uint32_t trailPoolSize;
  uint32_t startColour, middleColour, endColour;

  PSFlyEffect(const char* name, int row, int column, uint32_t lifeMs, uint32_t intervalMs, float size,
              float elevationDeg, float elevationSpreadDeg, float speed, float spinDeg, uint32_t fadeInMs,
              uint32_t fadeOutMs, float grow, int sizeVar, int speedVar, int spinVar, uint32_t trailPool,
              uint32_t startArgb, uint32_t middleArgb, uint32_t endArgb, uint32_t flags);
  HRESULT AllocatePool(uint32_t count) override;
  void* Spawn() override;
  void Update() override;
  // Lays the particles due since the last emission along the path flown.
  void Emit(PSFlyNode* node);
};

class SpecFlyEffect : public FlyEffect {
 public:
  float halfSize, frontLength, backLength, viewExponent;
  SpecFlyEffect(const char* name, const char* textureName, float size, float front, float back, float exponent,
                uint32_t argb, uint32_t flags);
  void Update() override;
};

class VolumeFlyEffect : public FlyEffect {
 public:
  float radius, halfLength, beamLength;
  VolumeFlyEffect(const char* name, const char* textureName, float radiusSize, float lengthSize, uint32_t argb,
                  uint32_t flags);
  void Update() override;
  float BeamLength(const FlightNode* flight) const;
};

class LightFlyEffect : public FlyEffect {
 public:
  float size;
  LightFlyEffect(const char* name, const char* textureName, float size, uint32_t argb, uint32_t flags);
  void Update() override;
};

// ---------------------------------------------------------------- tails, traces, models

struct TailPoint {
  float position[3];
  float age;  // seconds, grows only while the tail fades
  float travelledAt;
};

struct TailFlyNode : FlyNode {
  float distSincePoint;
  float timeSincePoint;  // seconds
  float maxSpeed;
  float fadeTime;  // seconds
  TailPoint* pointBuffer;
  int32_t pointTotal, pointTail, pointHead;
  int32_t ended;
};

class TailFlyEffect : public FlyEffect {
 public:
  float sampleDistance, halfWidth, pointRate, repeatLength, middleKey, scrollSpeed;
  float startKey[4], middleColour[4], endKey[4];
  int32_t pointCount;  // at least 1
  TailPoint* points = nullptr;

  TailFlyEffect(const char* name, const char* textureName, float sample, int32_t count, float width,
                float repeat, uint32_t startArgb, uint32_t middleArgb, uint32_t endArgb, int middlePercent,
                float scroll, uint32_t flags);
  ~TailFlyEffect() override;
  HRESULT AllocatePool(uint32_t count) override;
  void* Spawn() override;
  void Update() override;

  void AddPoint(TailFlyNode* node, const float* position, float travelledAt) const;
  int32_t PointsHeld(const TailFlyNode* node) const;
  // Draws the ribbon; live: through a last point at the projectile. Ended
  // tails age their points and drop those past the fade time.
  void DrawRibbon(TailFlyNode* node, bool live);
};

class TailSegFlyEffect : public FlyEffect {
 public:
  float uLength, length, backShare, backLength, frontLength, halfWidth, viewExponent;
  TailSegFlyEffect(const char* name, const char* textureName, float textureLength, float len, float width,
                   int backSharePercent, float exponent, uint32_t argb, uint32_t flags);
  void Update() override;
};

struct TraceFlyNode : FlyNode {
  float traceStart[3];
  float traceEnd[3];
  float traceLength;
  uint32_t fadeTimer;
};

class TraceFlyEffect : public FlyEffect {
 public:
  float repeatRate;
  uint32_t fadeDuration = 100;
  float fadeRate = 0.01f;
  TraceFlyEffect(const char* name, const char* textureName, float repeat, uint32_t argb, uint32_t flags);
  void* Spawn() override;
  void Update() override;
  void Draw(TraceFlyNode* node, float fade);
};

class ModelFlyEffect : public FlyEffect {
 public:
  ModelData* model = nullptr;
  uint32_t growTime;
  ModelFlyEffect(const char* name, const char* modelFile, uint32_t growMs, uint32_t flags);
  ~ModelFlyEffect() override;
  void Update() override;
  // The world transform the model is drawn with for this flight.
  void WorldOf(const FlightNode* flight, D3DMATRIX* world) const;
};

struct Model2FlyNode : FlyNode {
  int32_t renderable;
  D3DMATRIX orientation;
  float spinAxis[3];
  float spinRate;
};

class Model2FlyEffect : public FlyEffect {
 public:
  ModelData* model = nullptr;
  int prelit, random;
  float minSpin, maxSpin;
  int32_t renderableCount = 0;
  Renderable** renderables = nullptr;
  int32_t nextRenderable = 0;

  Model2FlyEffect(const char* name, const char* modelFile, int prelitFlag, int randomFlag, float angularDeg,
                  int variancePercent, uint32_t flags);
  ~Model2FlyEffect() override;
  int32_t PickRenderable();
  void* Spawn() override;
  void Update() override;
  void WorldOf(const Model2FlyNode* node, D3DMATRIX* world) const;
};

}  // namespace qoreffect
