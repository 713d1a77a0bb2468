#pragma once
// A fixture for vehicle physics: the console, the vehicle module started with
// physics behind its door, and a stand-in for the world's current vehicle.
#include <gtest/gtest.h>

#include <string>

#include "qor/kernel/console.h"
#include "qor/kernel/console_test.h"
#include "qor/platform/system_test.h"
#include "qor/vehicle/vehicle.h"
#include "qor/vehiclephysic/vehiclephysic.h"
#include "qor/vehiclephysic/vehiclephysic_test.h"

namespace vphysictest {

inline DWORD g_tick = 0;
inline DWORD FakeTick() { return g_tick; }

inline VehicleInstance g_current = nullptr;
inline HRESULT CurrentVehicle(VehicleInstance* vehicle) {
  *vehicle = g_current;
  return g_current ? S_OK : E_FAIL;
}

class VPhysicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_tick = 100000;
    g_current = nullptr;
    qorSystemTest_SetTickSource(FakeTick);
    ASSERT_EQ(qorConsole_Initialize(), S_OK);
    qorConsoleTest_SetShown(0);
    qorVehicleDoor door{};
    ASSERT_EQ(qorVehiclePhysic_FillVehicleDoor(&door), S_OK);
    ConnectMoreModules(&door);
    if (HasFatalFailure()) return;
    ASSERT_EQ(qorVehicle_ConnectModules(&door), S_OK);
    const qorVehiclePhysicDoor world{CurrentVehicle};
    ASSERT_EQ(qorVehiclePhysic_ConnectModules(&world), S_OK);
    ASSERT_EQ(qorVehicle_Initialize(), S_OK);
  }
  // A derived fixture's modules behind the vehicle's door: fills their part of
  // door and connects them, before the vehicle module starts.
  virtual void ConnectMoreModules(qorVehicleDoor*) {}
  void TearDown() override {
    qorVehicle_Finalize();
    qorVehicle_ConnectModules(nullptr);
    qorVehiclePhysic_ConnectModules(nullptr);
    qorConsole_Finalize();
    qorSystemTest_SetTickSource(nullptr);
  }

  // A type without hull whose physics block is the given one (null: none).
  static VehicleType Define(const char* name, const void* block = nullptr, uint32_t size = 0) {
    EXPECT_EQ(qorVehicle_BeginVehicle(name), S_OK);
    EXPECT_EQ(qorVehicle_PhysicParams(block, size), S_OK);
    EXPECT_EQ(qorVehicle_EndVehicle(), S_OK);
    VehicleType type = nullptr;
    EXPECT_EQ(qorVehicle_FindVehicle(name, &type), S_OK);
    return type;
  }
  static VehicleInstance Create(const char* type, const char* name) {
    VehicleInstance v = nullptr;
    EXPECT_EQ(qorVehicle_CreateInstance(type, name, &v), S_OK);
    return v;
  }
  static VehicleInstPhysicData* Record(VehicleInstance v) {
    VehicleInstPhysicData* record = nullptr;
    EXPECT_EQ(qorVehicle_GetVehicleInstPhysicData(v, &record), S_OK);
    return record;
  }
  static VehiclePhysicData* TypeRecord(VehicleType t) {
    VehiclePhysicData* record = nullptr;
    EXPECT_EQ(qorVehicle_GetVehiclePhysicData(t, &record), S_OK);
    return record;
  }
  static QorVehiclePhysicTestSettings Settings() {
    QorVehiclePhysicTestSettings s{};
    qorVehiclePhysicTest_GetSettings(&s);
    return s;
  }
  // What a console line printed.
  static std::string Run(const char* line) {
    const size_t before = qorConsoleTest_Text().size();
    EXPECT_EQ(qorConsole_ExecuteString(line), S_OK) << line;
    return qorConsoleTest_Text().substr(before);
  }
};

}  // namespace vphysictest
