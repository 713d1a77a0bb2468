#pragma once
// Projectiles under test: an intersection callback over a ground plane y = 0
// and an optional wall z = wallZ (each test records where and when it was
// asked), a record of every end report, and helpers that launch TFly blocks
// and read flights and fly instances back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "effect/effect_fixture.h"
#include "qor/effect/effect_fly_test.h"

namespace effecttest {

struct EndReport {
  int32_t type;
  float position[3], direction[3], normal[3];
  void* object;
  void* appData;
};

struct IntersectionCall {
  float start[3], end[3];
  float radius;
  DWORD tick;
  uint32_t source;  // qorEffect_GetCollisionSource during the call
};

// The world seen by the intersection callback.
struct TestWorld {
  bool ground = true;           // plane y = 0, surface 1
  bool wall = false;            // plane z = wallZ, surface 4 (a vehicle)
  float wallZ = 0;
  void* vehicle = nullptr;
  std::vector<IntersectionCall> calls;
};
// Where the projectiles of the flight tests start: 10 units above the ground.
inline constexpr float kLaunch[3] = {0, 10, 0};

inline TestWorld g_world;
inline std::vector<EndReport> g_reports;

inline HRESULT TestIntersection(const float* start, float* end, float radius, int* hit, float* normal,
                                uint32_t* surface, void** object) {
  g_world.calls.push_back(
      {{start[0], start[1], start[2]}, {end[0], end[1], end[2]}, radius, g_tick, qorEffect_GetCollisionSource()});
  *hit = 0;
  float best = 2.0f;
  if (g_world.wall && (start[2] - g_world.wallZ) * (end[2] - g_world.wallZ) <= 0 && start[2] != end[2]) {
    float t = (g_world.wallZ - start[2]) / (end[2] - start[2]);
    if (t < best) {
      best = t;
      normal[0] = 0, normal[1] = 0, normal[2] = -1;
      if (surface) *surface = QOREFFECT_SURFACE_VEHICLE;
      if (object) *object = g_world.vehicle;
    }
  }
  if (g_world.ground && start[1] >= 0 && end[1] < 0) {
    float t = start[1] / (start[1] - end[1]);
    if (t < best) {
      best = t;
      normal[0] = 0, normal[1] = 1, normal[2] = 0;
      if (surface) *surface = QORTERRAIN_SURFACE_GROUND;
      if (object) *object = nullptr;
    }
  }
  if (best > 1.0f) return S_OK;
  *hit = 1;
  float hitPoint[3];
  for (int k = 0; k < 3; ++k) hitPoint[k] = start[k] + (end[k] - start[k]) * best;
  std::memcpy(end, hitPoint, sizeof(hitPoint));
  return S_OK;
}

inline void RecordEnd(int32_t type, float* position, float* direction, float* normal, void* object, void* appData) {
  EndReport r{type, {}, {}, {}, object, appData};
  std::memcpy(r.position, position, sizeof(r.position));
  std::memcpy(r.direction, direction, sizeof(r.direction));
  std::memcpy(r.normal, normal, sizeof(r.normal));
  g_reports.push_back(r);
}

class FlightTest : public EffectTest {
 protected:
  void SetUp() override {
    EffectTest::SetUp();
    g_world = TestWorld{};
    g_reports.clear();
    qorEffect_SetupTerrainCallbacks(nullptr, nullptr, nullptr, TestIntersection);
    ASSERT_EQ(Frame(0), S_OK);  // starts the frame clock: the next frame measures its time
  }

  // A TFly block of that name with the controller and fly effects.
  static void MakeBlock(const char* block, const char* controller, std::initializer_list<const char*> fly = {}) {
    ASSERT_EQ(qorEffect_BeginTFlyBlock(block), S_OK);
    ASSERT_EQ(qorEffect_SetTFlyBlockController(controller), S_OK);
    for (const char* f : fly) ASSERT_EQ(qorEffect_AddTFlyEffect(f), S_OK) << f;
    ASSERT_EQ(qorEffect_EndTFlyBlock(nullptr), S_OK);
  }
  static HRESULT Fire(const char* block, const float* position, const float* direction, void* appData = nullptr,
                      TFlyHitCallback hit = RecordEnd) {
    return qorEffect_PlayTFlyBlock(block, position, direction, kUp, appData, hit);
  }
  static std::vector<QorEffectTestFlight> Flights(const char* controller) {
    std::vector<QorEffectTestFlight> f(10000);
    f.resize(size_t(qorEffectFlyTest_Flights(controller, f.data(), int32_t(f.size()))));
    return f;
  }
  static std::vector<QorEffectTestFlyInstance> Instances(const char* effect) {
    std::vector<QorEffectTestFlyInstance> f(10000);
    f.resize(size_t(qorEffectFlyTest_Instances(effect, f.data(), int32_t(f.size()))));
    return f;
  }
  // Frames of ms, checking every live value after each.
  static void Frames(int count, DWORD ms) {
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(Frame(ms), S_OK);
      ASSERT_EQ(qorEffectFlyTest_NonFiniteCount(), 0) << "after frame " << i;
    }
  }
};

inline float Length3(const float* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

}  // namespace effecttest
