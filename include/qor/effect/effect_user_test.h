#pragma once
// Test hooks of the effects library's user effects and particle containers,
// built into its test build only: what a user effect's instances hold, a
// cone's strip, the particles of a particle user effect with the parameters
// of its particle system, and a way to start one particle by hand.
#include <cstdint>

#include "qor/effect/effect.h"

struct QorEffectTestUserInstance {
  uint32_t playMode;
  float level;
  float uScroll, vScroll;  // cones
  // particle user effects
  float velocity[3];
  float lastPosition[3];
  uint32_t emitTimer, emitInterval, motionTimer;
};

struct QorEffectTestUserEffect {
  uint32_t flags, blendCode, colourOpCode;
  uint32_t fadeOffMs, fadeOnMs;
  float minLevel, maxLevel;
  void* texture;
  uint32_t stripVertices;  // cones
};

struct QorEffectTestConeVertex {
  float position[3];
  uint32_t colour;
  float u, v;
};

struct QorEffectTestParticle {
  uint32_t age, life;
  float size, rotation, spin;
  float position[3], velocity[3], acceleration[3];
  uint32_t frame, frameTimer, framePeriod;
  int32_t resting;
};

struct QorEffectTestParticleSystem {
  int32_t list;  // QOREFFECTTEST_ASYNC or QOREFFECTTEST_OVERLAY
  uint32_t capacity, live, flags;
  int32_t animated, rows, columns;
  uint32_t frames, frameRate, minFrameRate, maxFrameRate, minFramePeriod, maxFramePeriod;
  int32_t randomStart, randomOrder;
  float fadeInFraction, fadeOutFraction, startFactor, endFactor;
  float frictionH, frictionV, bounce;
  uint32_t defaultColour;
  int32_t hasKeys;
  // the emitting effect's ranges
  int32_t burstMin, burstMax;
  uint32_t intervalMin, intervalMax, lifeMin, lifeMax;
  float speedMin, speedMax, spinMin, spinMax, sizeMin, sizeMax;
  float acceleration[3];
  float inheritance;
  int32_t randomRotation;
  void* texture;  // textured particles
};

// The instances of a user effect in chain order; returns their count, -1 for
// a name the user list does not hold.
QOREFFECT_API int32_t qorEffectUserTest_Instances(const char* name, QorEffectTestUserInstance* out, int32_t max);
QOREFFECT_API HRESULT qorEffectUserTest_GetUserEffect(const char* name, QorEffectTestUserEffect* out);
// A cone's strip; returns the vertex count, -1 for a name that is not a cone.
QOREFFECT_API int32_t qorEffectUserTest_ConeStrip(const char* name, QorEffectTestConeVertex* out, int32_t max);

// The live particles of a particle user effect, newest first; returns their
// count, -1 for a name that is not a particle user effect.
QOREFFECT_API int32_t qorEffectUserTest_Particles(const char* name, QorEffectTestParticle* out, int32_t max);
QOREFFECT_API HRESULT qorEffectUserTest_GetParticleSystem(const char* name, QorEffectTestParticleSystem* out);
// Starts one particle in the effect's container as an emission would, with
// these values (acceleration may be null: none; rotation 0).
QOREFFECT_API HRESULT qorEffectUserTest_SpawnParticle(const char* name, const float* position, const float* velocity,
                                                      const float* acceleration, uint32_t life, float size);
// The particle system's answers: the fade factor and the colour at a life
// fraction, and a frame's rectangle within u0, v0 .. u1, v1 (rect: 4 floats).
// -1 / 0 / E_FAIL for a name that is not a particle user effect.
QOREFFECT_API float qorEffectUserTest_FadeFactor(const char* name, float t);
QOREFFECT_API uint32_t qorEffectUserTest_Colour(const char* name, float t);
QOREFFECT_API HRESULT qorEffectUserTest_FrameRect(const char* name, uint32_t frame, float u0, float v0, float u1,
                                                  float v1, float* rect);
// One local start position and direction from the effect's emitter.
QOREFFECT_API HRESULT qorEffectUserTest_Generate(const char* name, float* position, float* direction);
