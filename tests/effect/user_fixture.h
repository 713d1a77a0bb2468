/*
 * Builds a user effect test from its parts and reads the outcome back. PSArgs creates a named
 * particle effect, MakeUserBlock gathers effects into a block by name, and Instance obtains an
 * instance of that block tied to a TestObject and plays it. The library learns the object's
 * placement through TestObjectPlacement, so a test moves an effect by writing to the object's
 * fields. Only the object's address is handed over, so it must outlive the callbacks made for it.
 * The last three helpers copy out instances, particles and system state for checking.
 */
#pragma once
// Helpers for the user effect tests: an application object whose placement
// the tests move, the particle user effect's forty arguments with plain
// defaults, and user blocks with their instances.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "effect_fixture.h"
#include "qor/effect/effect_user_test.h"

namespace effecttest {

// What a position callback reports: position, forward axis A, axis B; absent
// objects answer 0.
struct TestObject {
  float position[3] = {0, 0, 0};
  float axisA[3] = {0, 0, 1};
  float axisB[3] = {0, 1, 0};
  int present = 1;
  int queries = 0;
};
// The placement is written and the query counted even for an absent object; only the return value
// says whether it is there.
inline int TestObjectPlacement(float* position, float* axisA, float* axisB, void* appData) {
  TestObject* o = static_cast<TestObject*>(appData);
  ++o->queries;
  for (int i = 0; i < 3; ++i) position[i] = o->position[i], axisA[i] = o->axisA[i], axisB[i] = o->axisB[i];
  return o->present;
}

// The arguments of qorEffect_CreatePSUserEffect, in its order.
struct PSArgs {
  // A test changes just the fields it is about and then calls Create. An emitter or particle kind
  // other than the default needs its data pointer set as well, or the spray or cell array is
  // passed for it.
  const char* name = "smoke";
  int32_t emitter = QOREFFECT_PS_EMITTER_SPRAY;
  float spray[5] = {0, 0, 0, 0, 0};  // straight up from the object
  const void* emitterData = nullptr;  // null: spray
  int32_t particles = QOREFFECT_PS_PARTICLES_SPRITE;
  int cell[2] = {0, 0};
  const void* particleData = nullptr;  // null: cell
  int rows = 1, columns = 1, frameRate = 0, frameRateVariance = 0, randomStart = 0, randomOrder = 0;
  uint32_t interval = 100;
  int intervalVariance = 0;
  int burst = 1, burstVariance = 0;
  uint32_t life = 1000;
  int lifeVariance = 0;
  float acceleration[3] = {0, 0, 0};
  DeflectorCallback deflector = nullptr;
  int bouncePercent = 100;
  void* deflectorData = nullptr;
  float size = 1.0f;
  int sizeVariance = 0;
  int frictionH = 0, frictionV = 0;
  uint32_t colour = 0xFFFFFFFFu;
  const qorEffectColorKey* keys = nullptr;
  int keyCount = 0;
  float speed = 0.0f;
  int speedVariance = 0;
  float spin = 0.0f;
  int spinVariance = 0;
  int randomRotation = 0;
  uint32_t pool = 100;
  uint32_t fadeIn = 0, fadeOut = 0;
  int startPercent = 100, endPercent = 100;
  int inheritance = 0;
  uint32_t flags = 4;

  // The fallbacks to spray and cell are chosen here, not stored as pointers in the fields, so a
  // copied PSArgs uses its own arrays and not those of the object it was copied from.
  HRESULT Create() const {
    return qorEffect_CreatePSUserEffect(
        name, emitter, emitterData ? emitterData : spray, particles, particleData ? particleData : cell, rows,
        columns, frameRate, frameRateVariance, randomStart, randomOrder, interval, intervalVariance, burst,
        burstVariance, life, lifeVariance, acceleration, deflector, bouncePercent, deflectorData, size,
        sizeVariance, frictionH, frictionV, colour, keys, keyCount, speed, speedVariance, spin, spinVariance,
        randomRotation, pool, fadeIn, fadeOut, startPercent, endPercent, inheritance, flags);
  }
};

// The effects fixture with the frame clock started, so the next Frame(ms)
// measures ms.
class UserEffectTest : public EffectTest {
 protected:
  // A derived fixture that overrides this must call it first, or its first measured frame has no
  // starting time.
  void SetUp() override {
    EffectTest::SetUp();
    ASSERT_EQ(Frame(0), S_OK);
  }
};

// The first failure stops further additions, but the block is ended regardless so that it is not
// left open for the next test. That first error takes precedence over the result of ending the
// block.
inline HRESULT MakeUserBlock(const char* block, std::initializer_list<const char*> effects) {
  HRESULT hr = qorEffect_BeginUserBlock(block);
  for (const char* e : effects)
    if (SUCCEEDED(hr)) hr = qorEffect_AddUserEffectUser(e);
  HRESULT end = qorEffect_EndUserBlock(nullptr);
  return FAILED(hr) ? hr : end;
}

// May return null after recording a failure, so callers should check before use. EXPECT is used
// because googletest's ASSERT macros need a function returning void.
inline UBInstance* Instance(const char* block, TestObject* object, uint32_t mode) {
  UBInstance* ub = nullptr;
  EXPECT_EQ(qorEffect_QueryUBInstance(block, TestObjectPlacement, object, &ub), S_OK);
  if (ub) {
    EXPECT_EQ(qorEffect_PlayUBInstance(ub, mode), S_OK);
  }
  return ub;
}

// Reads up to 64 instances. A negative count becomes an empty vector, so the result cannot tell a
// failed query from an effect without instances.
inline std::vector<QorEffectTestUserInstance> UserInstances(const char* name) {
  std::vector<QorEffectTestUserInstance> out(64);
  int32_t n = qorEffectUserTest_Instances(name, out.data(), int32_t(out.size()));
  out.resize(n < 0 ? 0 : size_t(n));
  return out;
}

// Has room for 10000 particles, far above the default pool of 100, and treats a negative count as
// empty too.
inline std::vector<QorEffectTestParticle> Particles(const char* name) {
  std::vector<QorEffectTestParticle> out(10000);
  int32_t n = qorEffectUserTest_Particles(name, out.data(), int32_t(out.size()));
  out.resize(n < 0 ? 0 : size_t(n));
  return out;
}

// The structure is value-initialised so that a failed query does not hand back indeterminate
// fields; the failure is reported with the effect's name.
inline QorEffectTestParticleSystem System(const char* name) {
  QorEffectTestParticleSystem s{};
  EXPECT_EQ(qorEffectUserTest_GetParticleSystem(name, &s), S_OK) << name;
  return s;
}

}  // namespace effecttest
