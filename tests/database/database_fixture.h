#pragma once
// A fixture for the database library: the console, the 3D API, the effects,
// and the vehicle module with vehicle physics and the database behind its
// door, over the program folder's test database (written by vehicleeditor)
// and plug-ins. Each test records the compilers' calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qor/database/database.h"
#include "qor/database/database_test.h"
#include "qor/effect/effect.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/console.h"
#include "qor/kernel/console_test.h"
#include "qor/platform/system.h"
#include "qor/vehicle/vehicle.h"
#include "qor/vehiclephysic/vehiclephysic.h"

namespace dbtest {

inline std::vector<std::string> g_trace;
inline void Record(const char* event) { g_trace.push_back(event); }

// The events of the trace that start with prefix, in order.
inline std::vector<std::string> Matching(const std::string& prefix) {
  std::vector<std::string> out;
  for (const std::string& e : g_trace)
    if (e.compare(0, prefix.size(), prefix) == 0) out.push_back(e);
  return out;
}

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_trace.clear();
    ASSERT_EQ(qorConsole_Initialize(), S_OK);
    qorConsoleTest_SetShown(0);
    ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
    ASSERT_EQ(qorEffect_Initialize(), S_OK);
    qorVehicleDoor door{};
    qorVehiclePhysic_FillVehicleDoor(&door);
    door.databaseCompileVehicle = qorDatabase_CompileVehicle;
    door.databaseCompileObject = qorDatabase_CompileObject;
    ASSERT_EQ(qorVehicle_ConnectModules(&door), S_OK);
    ASSERT_EQ(qorVehicle_Initialize(), S_OK);
    qorDatabaseTest_SetTrace(Record);
    if (StartDatabase()) {
      ASSERT_EQ(qorDatabase_Initialize(), S_OK);
    }
  }
  void TearDown() override {
    qorDatabaseTest_SetTrace(nullptr);
    qorDatabaseTest_SetWeaponProtocol(nullptr);
    qorDatabase_Finalize();
    qorDatabaseTest_SetProgramFolder(nullptr);
    qorVehicle_Finalize();
    qorVehicle_ConnectModules(nullptr);
    qorVehiclePhysic_ConnectModules(nullptr);
    qorEffect_Finalize();
    qor3DAPI_Finalize();
    qorConsole_Finalize();
  }
  virtual bool StartDatabase() const { return true; }
};

}  // namespace dbtest
