#pragma once
// An analytic ground for the physics step: a plane at a base height that
// rises along z at a slope, with its surface flags, installed as the world's
// surface callback. It counts the queries it answers.
#include <cmath>
#include <vector>

#include "vehiclephysic/vehiclephysic_fixture.h"

#include "qor/utils/degrees.h"

namespace vphysictest {

struct GroundPlane {
  float base = 10.0f;      // height at z = 0
  float slopeDegrees = 0;  // rising towards +z
  uint32_t flags = QORTERRAIN_SURFACE_GROUND;
  bool missing = false;    // answers "no ground" (a height above 1000)
  int queries = 0;

  float Height(float z) const { return base + std::tan(slopeDegrees * kDegreesToRadians) * z; }
};
inline GroundPlane g_ground;

inline void PlaneSurface(float, float z, float* height, float* normal, uint32_t* flags) {
  ++g_ground.queries;
  const float a = g_ground.slopeDegrees * kDegreesToRadians;
  *height = g_ground.missing ? 5000.0f : g_ground.Height(z);
  normal[0] = 0, normal[1] = std::cos(a), normal[2] = -std::sin(a);
  *flags = g_ground.flags;
}

// The vehicle module with physics on the plane; one type "Box" without hull
// (its box is empty, so the ride height is the clearance, 1 m).
class GroundTest : public VPhysicTest {
 protected:
  void SetUp() override {
    VPhysicTest::SetUp();
    g_ground = GroundPlane{};
    ASSERT_EQ(qorVehicle_SetSurfaceCallback(PlaneSurface), S_OK);
    type_ = Define("Box");
    qorVehiclePhysicTest_SeedRandom(1);
  }

  // A vehicle facing +z at x, z, ride height above the plane.
  VehicleInstance Place(const char* name, float x = 0, float z = 0, float above = 1.0f) {
    VehicleInstance v = Create("Box", name);
    EXPECT_EQ(qorVehicle_SetDirection(v, 0, 0, 1), S_OK);
    EXPECT_EQ(qorVehicle_SetPosition(v, x, g_ground.Height(z) + above, z), S_OK);
    return v;
  }
  static void Position(VehicleInstance v, float* p) { qorVehicle_GetInstanceCoords(v, nullptr, nullptr, nullptr, p); }
  static void Step(VehicleInstance v, float dt, int times = 1) {
    for (int i = 0; i < times; ++i) qorVehiclePhysic_Update(v, dt);
  }
  static float Lateral(VehicleInstPhysicData* r, VehicleInstance v) {
    float right[3];
    qorVehicle_GetInstanceCoords(v, right, nullptr, nullptr, nullptr);
    return r->velocity[0] * right[0] + r->velocity[1] * right[1] + r->velocity[2] * right[2];
  }

  VehicleType type_ = nullptr;
};

}  // namespace vphysictest
