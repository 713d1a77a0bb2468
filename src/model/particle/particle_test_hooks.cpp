// Test hooks of the particle library (include/qor/model/particle_test.h).
#include <cstring>
#include <vector>

#include "model_internal.h"
#include "particle/particle_internal.h"
#include "qor/model/particle_test.h"
#include "qor/utils/random.h"

namespace {

// Gives tests a view into a running particle processor, plus a few switches. Reading hooks turn an
// opaque system pointer into a processor first: null picks State().currentProcessor, and a
// non-null pointer must pass IsLiveSystem before it is cast, so a stale handle ends in a failure
// value instead of being dereferenced. Hooks that index a particle also check the slot, and the
// shaped hooks narrow the processor by dynamic_cast. Results are copied out, so a test holds no
// pointer into the processor.
ParticleProcessor* ProcessorOf(void* system) {
  if (!system) return qorparticle::State().currentProcessor;
  return qorparticle::IsLiveSystem(system) ? static_cast<ParticleSystem*>(system)->processor : nullptr;
}

// The bound is slotCount, not liveCount: with 100 slots, slot 99 passes and slot 100 gives null.
// Whether the slot holds a live particle is not checked.
ParticleProcessor* ProcessorWithSlot(void* system, uint32_t slot) {
  ParticleProcessor* p = ProcessorOf(system);
  return p && slot < p->slotCount ? p : nullptr;
}

void Copy3(float* out, const qorparticle::Vec3& v) {
  out[0] = v.x, out[1] = v.y, out[2] = v.z;
}

}  // namespace

HRESULT qorParticleTest_GetState(void* system, QorParticleTestState* s) {
  ParticleProcessor* p = ProcessorOf(system);
  if (!p || !s) return E_FAIL;
  *s = {};
  s->capacity = p->capacity, s->birthsPerFrame = p->birthsPerFrame, s->extraBirthThreshold = p->extraBirthThreshold;
  s->life = p->life, s->emissionLength = p->emissionLength;
  s->msPerFrame = p->msPerFrame, s->secondsPerFrame = p->secondsPerFrame;
  s->frameCounter = p->frameCounter, s->liveCount = p->liveCount, s->freeCount = p->freeCount;
  s->tail = p->tail, s->head = p->head, s->slotCount = p->slotCount, s->contiguous = p->contiguous;
  s->blurBufferCount = p->blurBufferCount, s->currentBuffer = p->currentBuffer;
  // The arrays exist only when particles carry their own spin or size, so a non-null pointer is
  // itself the flag.
  s->spinning = p->spinning, s->perParticleSpin = p->spins != nullptr, s->perParticleSize = p->sizes != nullptr;
  s->boundWarpCount = p->boundWarpCount;
  Copy3(s->acceleration, p->acceleration);
  s->deflector = p->deflector;
  Copy3(s->deflectorPoint, p->deflectorPoint);
  Copy3(s->deflectorNormal, p->deflectorNormal);
  s->bounce = p->bounce;
  s->sourceBlend = p->sourceBlend, s->destBlend = p->destBlend;
  s->packedDiffuse = p->packedDiffuse, s->packedSpecular = p->packedSpecular;
  s->depthWrite = p->depthWrite, s->applyMaterial = p->applyMaterial;
  s->material = p->material;
  s->ageColor = p->ageColor;
  // The copy length comes from the test struct, so its arrays must not be longer than the
  // processor's.
  std::memcpy(s->ageTimes, p->ageTimes, sizeof(s->ageTimes));
  std::memcpy(s->ageSpans, p->ageSpans, sizeof(s->ageSpans));
  s->speed = p->speed, s->size = p->size;
  // Without an emitter this reads 0, the same as a scale of 0.
  s->emitterSpeedScale = p->emitter ? p->emitter->speedScale : 0.0f;
  return S_OK;
}

// Each output may be null to skip it; position and velocity need room for three floats.
HRESULT qorParticleTest_GetParticle(void* system, uint32_t slot, float* position, float* velocity, int32_t* age) {
  ParticleProcessor* p = ProcessorWithSlot(system, slot);
  if (!p) return E_FAIL;
  if (position) Copy3(position, p->positions[slot]);
  if (velocity) Copy3(velocity, p->velocities[slot]);
  if (age) *age = p->ages[slot];
  return S_OK;
}

// The caller provides room for four values.
HRESULT qorParticleTest_GetLiveRanges(void* system, uint32_t* ranges) {
  ParticleProcessor* p = ProcessorOf(system);
  if (!p || !ranges) return E_FAIL;
  p->GetLiveRanges(&ranges[0], &ranges[1], &ranges[2], &ranges[3]);
  return S_OK;
}

// A bad system or slot yields 0 rather than an error code.
float qorParticleTest_GetParticleSize(void* system, uint32_t slot) {
  ParticleProcessor* p = ProcessorWithSlot(system, slot);
  return p ? p->GetParticleSize(slot) : 0.0f;
}

uint32_t qorParticleTest_GetAgeColor(void* system, uint32_t slot) {
  ParticleProcessor* p = ProcessorWithSlot(system, slot);
  return p ? p->GetAgeColor(slot) : 0u;
}

HRESULT qorParticleTest_GetOrientation(void* system, uint32_t slot, float* matrix9) {
  ParticleProcessor* p = ProcessorOf(system);
  if (!p || !matrix9) return E_FAIL;
  const Mat3* m = &p->sharedSpin.orientation;
  // Without per-particle spins the shared orientation answers for any slot, and the slot number is
  // not checked.
  if (p->spins) {
    if (slot >= p->slotCount) return E_FAIL;
    m = &p->spins[slot].orientation;
  }
  std::memcpy(matrix9, m->m, sizeof(m->m));
  return S_OK;
}

HRESULT qorParticleTest_GetTemplateVertex(void* system, int index, float* xyz) {
  // dynamic_cast passes null through, so a missing processor and one of another kind fail alike.
  auto* p = dynamic_cast<ShapedProcessor*>(ProcessorOf(system));
  if (!p || !xyz || index < 0 || index >= p->verticesAdded) return E_FAIL;
  Copy3(xyz, p->templateVertices[index]);
  return S_OK;
}

HRESULT qorParticleTest_GetShapedVertex(void* system, uint32_t vertex, float* values8, uint32_t* color) {
  auto* p = dynamic_cast<ShapedProcessor*>(ProcessorOf(system));
  if (!p || !p->vertexArray || vertex >= uint32_t(p->vertexArrayCount)) return E_FAIL;
  const ShapedProcessor::Vertex& v = p->vertexArray[vertex];
  if (values8) {
    // Gathered by name, so the order seen by tests does not depend on how Vertex is laid out.
    const float values[8] = {v.x, v.y, v.z, v.nx, v.ny, v.nz, v.u, v.v};
    std::memcpy(values8, values, sizeof(values));
  }
  if (color) *color = v.color;
  return S_OK;
}

uint64_t qorParticleTest_RefusedDraws() { return qorparticle::Refusals().total; }

void qorParticleTest_DrawPoints(uint32_t count) {
  // The vector zero-fills its points, so they hold defined values.
  std::vector<D3DLVERTEX> points(count);
  qorparticle::DrawPrimitive(D3DPT_POINTLIST, D3DFVF_LVERTEX, points.data(), count, sizeof(D3DLVERTEX));
}

void qorParticleTest_SeedRandom(uint32_t seed) { qorSRand(seed); }

HRESULT qorParticleTest_SetHolderSystem(Renderable* holder, void* system) {
  // The class id is what makes the cast below valid.
  if (!holder || holder->classId != qormodel::kClassParticle) return E_FAIL;
  static_cast<ParticleRenderable*>(holder)->particleSystem = system;
  return S_OK;
}
