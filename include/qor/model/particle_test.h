#pragma once
// Test hooks of the particle library: the state of a system's processor and
// of its particles, the library's random seed, and a particle system handed
// to a model's particle holder.
#include <cstdint>

#include "qor/model/particle.h"

struct QorParticleTestState {
  int32_t capacity, birthsPerFrame, extraBirthThreshold, life, emissionLength;
  uint32_t msPerFrame;
  float secondsPerFrame;
  int32_t frameCounter, liveCount, freeCount;
  uint32_t tail, head, slotCount;
  int32_t contiguous;
  int32_t blurBufferCount, currentBuffer;
  int32_t spinning, perParticleSpin, perParticleSize;
  int32_t boundWarpCount;
  float acceleration[3];
  int32_t deflector;
  float deflectorPoint[3], deflectorNormal[3], bounce;
  uint32_t sourceBlend, destBlend, packedDiffuse, packedSpecular;
  int32_t depthWrite, applyMaterial;
  D3DMATERIAL7 material;
  int32_t ageColor;
  float ageTimes[3], ageSpans[2];
  float speed, size;
  float emitterSpeedScale;  // 0 before the system is built
};

// system null: the processor of the open definition (E_FAIL without one).
QORMODEL_API HRESULT qorParticleTest_GetState(void* system, QorParticleTestState* state);
// One slot of the pool: current position, velocity (units per particle frame), age.
QORMODEL_API HRESULT qorParticleTest_GetParticle(void* system, uint32_t slot, float* position, float* velocity,
                                                 int32_t* age);
// The two live ranges: first0, end0, first1, end1.
QORMODEL_API HRESULT qorParticleTest_GetLiveRanges(void* system, uint32_t* ranges);
// Size over life and colour over life of a slot (0 for a bad slot).
QORMODEL_API float qorParticleTest_GetParticleSize(void* system, uint32_t slot);
QORMODEL_API uint32_t qorParticleTest_GetAgeColor(void* system, uint32_t slot);
// The orientation of a slot (shared orientation without per-particle spin), row by row.
QORMODEL_API HRESULT qorParticleTest_GetOrientation(void* system, uint32_t slot, float* matrix9);
// A shaped processor's template vertex, and a vertex of its draw array
// (x, y, z, nx, ny, nz, u, v; colour apart) as the last render filled it.
QORMODEL_API HRESULT qorParticleTest_GetTemplateVertex(void* system, int index, float* xyz);
QORMODEL_API HRESULT qorParticleTest_GetShapedVertex(void* system, uint32_t vertex, float* values8,
                                                     uint32_t* color);
// Particle draws the device refused since the module started (since the last
// qorParticle_Finalize).
QORMODEL_API uint64_t qorParticleTest_RefusedDraws();
// Draws count points through the module's draw door outside a render, so that
// no render's end reports a refusal (the module's end then does).
QORMODEL_API void qorParticleTest_DrawPoints(uint32_t count);
// Seeds the library's random generator.
QORMODEL_API void qorParticleTest_SeedRandom(uint32_t seed);
// Hands a system to a particle holder (class 8), which then owns it; E_FAIL
// for another renderable.
QORMODEL_API HRESULT qorParticleTest_SetHolderSystem(Renderable* holder, void* system);
