#pragma once
// Particle physics shared by the particle-emitting effects: the particle
// record, the spawn context an emitting effect fills before each spawn, the
// parameter set with its per-particle physics (EffectParticleSystem), the
// colour-key table, and the particle containers (a free-list pool with a
// particle system) that keep emitted particles alive in the particle lists.
// An effect emits by writing the spawn context and the play context's
// position and spinAngle, then asking a container for SpawnParticle.
#include <cstdint>

#include "effect_internal.h"
#include "particles/particle_emitters.h"

namespace qoreffect {

// ---------------------------------------------------------------- particles

constexpr uint32_t kParticleDead = 0xFFFFFFFFu;    // age of a killed particle
constexpr uint32_t kFrameFrozen = 0xFFFFFFFFu;     // frame period that never changes frame

struct ParticleRecord {
  uint32_t age;   // ms lived
  uint32_t life;  // ms
  float size;
  float rotation;  // radians
  float spin;      // radians per second
  float position[3];
  float velocity[3];      // units per second
  float acceleration[3];  // units per second squared
  uint32_t frame;
  uint32_t frameTimer;   // ms since the last frame change
  uint32_t framePeriod;  // ms per frame
  uint8_t resting;
};

// Written by an emitting effect immediately before it asks for a particle;
// the position and rotation come from the play context (position, spinAngle).
struct ParticleSpawn {
  uint32_t life = 0;
  float size = 0;
  float spin = 0;
  float velocity[3] = {0, 0, 0};
  float acceleration[3] = {0, 0, 0};
};
ParticleSpawn& SpawnContext();

// a + rand() x (b - a) / 32767, unsigned.
uint32_t RandomRange(uint32_t a, uint32_t b);
// b x t + (1 - t) x a.
inline float Lerp(float a, float b, float t) { return b * t + (1.0f - t) * a; }

// A private, time-sorted copy of a colour track.
class EffectColorKeyTable {
 public:
  // keys: count >= 2 keys.
  EffectColorKeyTable(const qorEffectColorKey* keys, int count);
  ~EffectColorKeyTable();
  EffectColorKeyTable(const EffectColorKeyTable&) = delete;
  EffectColorKeyTable& operator=(const EffectColorKeyTable&) = delete;
  bool Valid() const { return keys_ != nullptr; }
  // Packed ARGB at life fraction t (before the first key: extrapolated from
  // the first two; at or past the last: the last).
  uint32_t GetColor(float t) const;

 private:
  qorEffectColorKey* keys_ = nullptr;
  int count_ = 0;
};

// The parameters and physics of emitted particles. The owner keeps the
// records and hands them out through AcquireParticle / ReleaseParticle.
class EffectParticleSystem {
 public:
  bool animated = false;
  int rows = 1, columns = 1;
  uint32_t frameRate = 0, minFrameRate = 0, maxFrameRate = 0;
  uint32_t frames = 1;
  int randomStart = 0, randomOrder = 0;
  uint32_t minFramePeriod = kFrameFrozen, maxFramePeriod = kFrameFrozen;
  uint32_t lifeMs = 0, fadeInMs = 0, fadeOutMs = 0;
  float startFactor = 0, endFactor = 0;
  float fadeInFraction = 0, fadeOutFraction = 0;
  float frictionH = 0, frictionV = 0;
  uint32_t defaultColour = 0xFFFFFFFFu;
  EffectColorKeyTable* colourKeys = nullptr;
  DeflectorCallback deflector = nullptr;
  void* deflectorData = nullptr;
  float bounce = 1.0f;

  EffectParticleSystem() = default;
  EffectParticleSystem(const EffectParticleSystem&) = delete;
  EffectParticleSystem& operator=(const EffectParticleSystem&) = delete;
  virtual ~EffectParticleSystem();

  // A free record of the owner, or null.
  virtual ParticleRecord* AcquireParticle() = 0;
  virtual void ReleaseParticle(ParticleRecord* particle) = 0;
  // One frame of physics and animation, of frameMs (frameSeconds = frameMs / 1000).
  void StepParticle(ParticleRecord* particle, uint32_t frameMs, float frameSeconds);

  // rows, columns >= 1; variance clamped to 0..99 percent.
  void SetAnimation(int rows, int columns, int frameRate, int variancePercent, int randomStart, int randomOrder);
  void SetFade(uint32_t lifeMs, uint32_t fadeInMs, uint32_t fadeOutMs, int startPercent, int endPercent);
  void SetFriction(int horizontalThousandths, int verticalThousandths);
  void SetColor(uint32_t argb) { defaultColour = argb; }
  // Fewer than 2 keys keep the table there is.
  void SetColorKeys(const qorEffectColorKey* keys, int count);
  void SetDeflector(DeflectorCallback callback, void* data, float bounceFactor);

  // A record filled from the spawn context and the play context; null when
  // the owner has none.
  ParticleRecord* SpawnParticle();
  float GetFadeFactor(float t) const;
  // The colour at life fraction t: the key colour, or the default colour.
  uint32_t ColourAt(float t) const { return colourKeys ? colourKeys->GetColor(t) : defaultColour; }
  // Frame's cell within u0..u1, v0..v1 as {u0, v0, u1, v1}.
  void GetFrameRect(uint32_t frame, float u0, float v0, float u1, float v1, float* rect) const;

 private:
  // The move of a frame through the deflector: keep, bounce (or come to
  // rest) or kill.
  void Deflect(ParticleRecord* particle, float frameSeconds);
  uint32_t DrawFramePeriod() const { return RandomRange(minFramePeriod, maxFramePeriod); }
};

// ---------------------------------------------------------------- containers

struct ParticleNode : ActiveNode {
  ParticleRecord particle;
};

// A free-list pool of particles with their particle system, living in a
// particle list; spawning asks the particle system (the oldest particle is
// recycled when the pool is full). Kinds draw the live particles.
class ParticleContainer : public ActiveEffect, public EffectParticleSystem {
 public:
  explicit ParticleContainer(uint32_t flags);

  ParticleRecord* AcquireParticle() override;
  void ReleaseParticle(ParticleRecord* particle) override;
  void* Spawn() override { return SpawnParticle(); }

  // Moves every live particle one frame, releases the expired ones and
  // calls draw for each one still alive with its fade-scaled size and colour.
  template <class Draw>
  void UpdateAndDraw(Draw&& draw) {
    if (BeginIteration()) return;
    const ModuleState& st = State();
    const uint32_t frameMs = st.clock.ms;
    const float frameSeconds = st.clock.seconds;
    while (ActiveNode* node = NextInstance()) {
      ParticleRecord* p = &static_cast<ParticleNode*>(node)->particle;
      StepParticle(p, frameMs, frameSeconds);
      if (p->age >= p->life) {
        ReleaseInstance(node);
        continue;
      }
      float t = float(p->age) / float(p->life);
      draw(*p, GetFadeFactor(t) * p->size, ColourAt(t));
    }
  }
};

// Cells of the shared sprite texture, drawn inside the shared depth-sorted batch.
class SpriteParticles : public ParticleContainer {
 public:
  int row, column;
  SpriteParticles(uint32_t flags, int cellRow, int cellColumn)
      : ParticleContainer(flags), row(cellRow), column(cellColumn) {}
  void Update() override;
};

// Particles with their own texture, drawn in one sprite stream.
class TexturedParticles : public ParticleContainer {
 public:
  TextureHandle texture;
  TexturedParticles(uint32_t flags, const char* textureName);
  ~TexturedParticles() override;
  void Update() override;
};

}  // namespace qoreffect
