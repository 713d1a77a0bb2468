#pragma once
// A fixture for the database library: the console, the 3D API, the effects,
// and the vehicle module with vehicle physics and the database behind its
// door, over the program folder's test database (written by vehicleeditor)
// and plug-ins. Each test records the compilers' calls.
#include <gtest/gtest.h>

#include <string>
#include <utility>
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

// Starts what the database needs (console, 3D API, effects, the vehicle module
// with physics and the database behind its door), and stops it again.
inline void StartModules() {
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
}
inline void StopModules() {
  qorDatabase_Finalize();
  qorDatabaseTest_SetProgramFolder(nullptr);
  qorVehicle_Finalize();
  qorVehicle_ConnectModules(nullptr);
  qorVehiclePhysic_ConnectModules(nullptr);
  qorEffect_Finalize();
  qor3DAPI_Finalize();
  qorConsole_Finalize();
}

// The plug-in registry is built once per process, at the first Initialize. A
// test program starts the database once before any test runs, from the program
// folder or a sub-folder of it ("name\\"), and keeps what that start answered
// and printed, so no test depends on being the first to start it.
class RegistryScan : public ::testing::Environment {
 public:
  explicit RegistryScan(std::string subfolder = {}) : subfolder_(std::move(subfolder)) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartModules());
    if (!subfolder_.empty()) {
      char program[4096] = "";
      ASSERT_GT(qorSystem_GetProgramFolder(program, sizeof program), 0u);
      folder_ = std::string(program) + subfolder_;
      qorDatabaseTest_SetProgramFolder(folder_.c_str());
    }
    initialize_ = qorDatabase_Initialize();
    text_ = qorConsoleTest_Text();
    StopModules();
  }
  static inline std::string folder_;           // the folder scanned ("" for the program's own)
  static inline HRESULT initialize_ = E_FAIL;  // what the first Initialize answered
  static inline std::string text_;             // what the console held after it

 private:
  std::string subfolder_;
};

class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_trace.clear();
    ASSERT_NO_FATAL_FAILURE(StartModules());
    qorDatabaseTest_SetTrace(Record);
    if (StartDatabase()) {
      ASSERT_EQ(qorDatabase_Initialize(), S_OK);
    }
  }
  void TearDown() override {
    qorDatabaseTest_SetTrace(nullptr);
    qorDatabaseTest_SetWeaponProtocol(nullptr);
    StopModules();
  }
  virtual bool StartDatabase() const { return true; }
};

}  // namespace dbtest
