#pragma once
// Shared pieces of the particle tests: a settable clock, the library's
// generator recomputed from its definition, a definition written as a list of
// settings, and a fixture that cleans up systems, warps and hooks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "model/model_test_util.h"
#include "qor/kernel/globals.h"
#include "qor/model/particle.h"
#include "qor/model/particle_test.h"
#include "qor/platform/device.h"
#include "qor/platform/system.h"

namespace particletest {

// The settable clock of the model tests.
using modeltest::FakeTick;
using modeltest::g_tick;

// The 15-bit generator: state × 214013 + 2531011, bits 16..30.
class Lcg {
 public:
  explicit Lcg(uint32_t seed) : state_(seed) {}
  int Next() {
    state_ = state_ * 214013u + 2531011u;
    return int((state_ >> 16) & 0x7FFF);
  }
  float UpTo(float v) { return float(Next()) * v / 32767.0f; }

 private:
  uint32_t state_;
};

struct V3 {
  double x = 0, y = 0, z = 0;
};
inline V3 Add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 Scale(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double Len(V3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
inline V3 Unit(V3 a) { return Scale(a, 1.0 / Len(a)); }
inline double AngleBetween(V3 a, V3 b) {
  double c = (a.x * b.x + a.y * b.y + a.z * b.z) / (Len(a) * Len(b));
  return std::acos(std::fmax(-1.0, std::fmin(1.0, c)));
}

// One particle as the hooks report it.
struct Particle {
  uint32_t slot;
  V3 position, velocity;
  int32_t age;
};

inline QorParticleTestState StateOf(void* system) {
  QorParticleTestState s{};
  EXPECT_EQ(qorParticleTest_GetState(system, &s), S_OK);
  return s;
}

// The live particles, oldest first, walking the two live ranges.
inline std::vector<Particle> LiveParticles(void* system) {
  uint32_t r[4] = {};
  EXPECT_EQ(qorParticleTest_GetLiveRanges(system, r), S_OK);
  std::vector<Particle> out;
  for (int k = 0; k < 2; ++k)
    for (uint32_t i = r[2 * k]; i < r[2 * k + 1]; ++i) {
      float p[3], v[3];
      int32_t age = 0;
      EXPECT_EQ(qorParticleTest_GetParticle(system, i, p, v, &age), S_OK);
      out.push_back({i, {p[0], p[1], p[2]}, {v[0], v[1], v[2]}, age});
    }
  return out;
}

// Begin, the emitter and processor creations and settings in settings(),
// End; the handle joins systems. Null when End refuses (the definition is
// then aborted).
inline void* DefineSystem(const std::function<void()>& settings, std::vector<void*>& systems) {
  EXPECT_EQ(qorParticle_BeginParticle(), S_OK);
  settings();
  void* system = nullptr;
  if (FAILED(qorParticle_EndParticle(&system))) {
    qorParticle_AbortParticle();
    return nullptr;
  }
  systems.push_back(system);
  return system;
}

// Uniform scale s, then translation.
inline D3DMATRIX Matrix(float s, float tx, float ty, float tz) {
  return {s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, tx, ty, tz, 1};
}

// The shared null device (support/test_device.h) as the kernel's device, so
// that world transforms reach the emitter frame.
class NullDevice : public qortest::NullDevice {
 public:
  void SetWorld(const D3DMATRIX& m) {
    D3DMATRIX copy = m;
    if (get()) get()->SetTransform(D3DTRANSFORMSTATE_WORLD, &copy);
  }
};

// Clock, random seed and module state for each test; closes what a test
// leaves behind.
class ParticleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_.SetWorld(Matrix(1, 0, 0, 0));
    qorParticle_PrepareToRender();
    g_tick = 1000;
    qorSystem_SetTickSource(FakeTick);
    qorParticleTest_SeedRandom(1);
    qorParticle_AbortParticle();
  }
  void TearDown() override {
    qorParticle_AbortParticle();
    for (void* s : systems_) qorParticle_CloseHandle(s);
    systems_.clear();
    qorParticle_DestroyAllWarps();
    qorSystem_SetTickSource(nullptr);
  }

  void* Define(const std::function<void()>& settings) { return DefineSystem(settings, systems_); }
  void Close(void* system) {
    for (auto& s : systems_)
      if (s == system) s = nullptr;
    EXPECT_EQ(qorParticle_CloseHandle(system), S_OK);
  }

  // Advances the clock by ms (one particle frame at 30 per second) and
  // renders: the device's world transform becomes the emitter frame, one
  // update runs, the null device counts the drawing.
  void Step(void* system, int times = 1, DWORD ms = 34) {
    for (int i = 0; i < times; ++i) {
      g_tick += ms;
      EXPECT_EQ(qorParticle_RenderParticle(system), S_OK);
    }
  }

  NullDevice device_;
  std::vector<void*> systems_;
};


}  // namespace particletest
