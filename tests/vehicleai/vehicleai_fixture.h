#pragma once
// A fixture for the vehicle AI: the vehicle physics fixture (console, vehicle
// module with physics, a stand-in for the world's current vehicle, a clock the
// test advances) with the pilots behind the vehicle's door and an analytic
// ground.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "qor/terrain/terrain.h"
#include "qor/vehicleai/vehicleai.h"
#include "qor/vehicleai/vehicleai_test.h"
#include "vehiclephysic/vehiclephysic_fixture.h"

namespace vaitest {

using vphysictest::CurrentVehicle;
using vphysictest::FakeTick;
using vphysictest::g_current;
using vphysictest::g_tick;

// Flat ground at height 10, plain ground.
inline void FlatGround(float, float, float* height, float* normal, uint32_t* flags) {
  *height = 10.0f;
  normal[0] = 0, normal[1] = 1, normal[2] = 0;
  *flags = QORTERRAIN_SURFACE_GROUND;
}

class AITest : public vphysictest::VPhysicTest {
 protected:
  void SetUp() override {
    VPhysicTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(qorVehicleAI_Initialize(), S_OK);
    ASSERT_EQ(qorVehicle_SetSurfaceCallback(FlatGround), S_OK);
    ASSERT_EQ(qorVehicle_BeginVehicle("Box"), S_OK);
    ASSERT_EQ(qorVehicle_EndVehicle(), S_OK);
    qorVehiclePhysicTest_SeedRandom(1);
  }
  void ConnectMoreModules(qorVehicleDoor* door) override {
    ASSERT_EQ(qorVehicleAI_FillVehicleDoor(door), S_OK);
    const qorVehicleAIDoor aiWorld{CurrentVehicle};
    ASSERT_EQ(qorVehicleAI_ConnectModules(&aiWorld), S_OK);
  }
  void TearDown() override {
    qorVehicleAI_Finalize();
    VPhysicTest::TearDown();
    qorVehicleAI_ConnectModules(nullptr);
  }

  // A vehicle at x, z on the ground facing (dx, 0, dz).
  static VehicleInstance Vehicle(const char* name, float x, float z, float dx = 0, float dz = 1) {
    VehicleInstance v = nullptr;
    EXPECT_EQ(qorVehicle_CreateInstance("Box", name, &v), S_OK);
    EXPECT_EQ(qorVehicle_SetDirection(v, dx, 0, dz), S_OK);
    EXPECT_EQ(qorVehicle_SetPosition(v, x, 11, z), S_OK);
    return v;
  }
  static PilotInst Pilot(const char* name, VehicleInstance v) {
    PilotInst p = nullptr;
    EXPECT_EQ(qorVehicleAI_CreatePilotInstance("default_pilot", name, &p), S_OK);
    EXPECT_EQ(qorVehicleAI_AttachPilotToVehicle(p, v), S_OK);
    return p;
  }
  static QorVehicleAITestPilotInst Inspect(PilotInst p) {
    QorVehicleAITestPilotInst out{};
    EXPECT_EQ(qorVehicleAITest_GetPilotInst(p, &out), S_OK);
    return out;
  }
  // One vehicle frame of ms milliseconds: pilots, then physics.
  static void Frame(DWORD ms = 20) {
    g_tick += ms;
    qorVehicle_Update();
  }
};

}  // namespace vaitest
