#pragma once
// A fixture for the vehicle AI: the console, the vehicle module with physics
// and the pilots behind its door, an analytic ground, a stand-in for the
// world's current vehicle, and a clock the test advances.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "qor/kernel/console.h"
#include "qor/kernel/console_test.h"
#include "qor/platform/system_test.h"
#include "qor/terrain/terrain.h"
#include "qor/vehicle/vehicle.h"
#include "qor/vehicleai/vehicleai.h"
#include "qor/vehicleai/vehicleai_test.h"
#include "qor/vehiclephysic/vehiclephysic.h"
#include "qor/vehiclephysic/vehiclephysic_test.h"

namespace vaitest {

inline DWORD g_tick = 0;
inline DWORD FakeTick() { return g_tick; }

inline VehicleInstance g_current = nullptr;
inline HRESULT CurrentVehicle(VehicleInstance* vehicle) {
  *vehicle = g_current;
  return g_current ? S_OK : E_FAIL;
}

// Flat ground at height 10, plain ground.
inline void FlatGround(float, float, float* height, float* normal, uint32_t* flags) {
  *height = 10.0f;
  normal[0] = 0, normal[1] = 1, normal[2] = 0;
  *flags = QORVEHICLE_SURFACE_GROUND;
}

class AITest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_tick = 100000;
    g_current = nullptr;
    qorSystemTest_SetTickSource(FakeTick);
    ASSERT_EQ(qorConsole_Initialize(), S_OK);
    qorConsoleTest_SetShown(0);
    qorVehicleDoor door{};
    ASSERT_EQ(qorVehiclePhysic_FillVehicleDoor(&door), S_OK);
    ASSERT_EQ(qorVehicleAI_FillVehicleDoor(&door), S_OK);
    ASSERT_EQ(qorVehicle_ConnectModules(&door), S_OK);
    const qorVehiclePhysicDoor physicWorld{CurrentVehicle};
    ASSERT_EQ(qorVehiclePhysic_ConnectModules(&physicWorld), S_OK);
    const qorVehicleAIDoor aiWorld{CurrentVehicle};
    ASSERT_EQ(qorVehicleAI_ConnectModules(&aiWorld), S_OK);
    ASSERT_EQ(qorVehicle_Initialize(), S_OK);
    ASSERT_EQ(qorVehicleAI_Initialize(), S_OK);
    ASSERT_EQ(qorVehicle_SetSurfaceCallback(FlatGround), S_OK);
    ASSERT_EQ(qorVehicle_BeginVehicle("Box"), S_OK);
    ASSERT_EQ(qorVehicle_EndVehicle(), S_OK);
    qorVehiclePhysicTest_SeedRandom(1);
  }
  void TearDown() override {
    qorVehicleAI_Finalize();
    qorVehicle_Finalize();
    qorVehicle_ConnectModules(nullptr);
    qorVehiclePhysic_ConnectModules(nullptr);
    qorVehicleAI_ConnectModules(nullptr);
    qorConsole_Finalize();
    qorSystemTest_SetTickSource(nullptr);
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
  static VehicleInstPhysicData* Record(VehicleInstance v) {
    VehicleInstPhysicData* r = nullptr;
    EXPECT_EQ(qorVehicle_GetVehicleInstPhysicData(v, &r), S_OK);
    return r;
  }
  // One vehicle frame of ms milliseconds: pilots, then physics.
  static void Frame(DWORD ms = 20) {
    g_tick += ms;
    qorVehicle_Update();
  }
  static std::string Run(const char* line) {
    const size_t before = qorConsoleTest_Text().size();
    EXPECT_EQ(qorConsole_ExecuteString(line), S_OK) << line;
    return qorConsoleTest_Text().substr(before);
  }
};

}  // namespace vaitest
