#pragma once
// A fixture for the vehicle library: a fake clock, the console, the 3D API's
// search path over a scratch folder holding the test models, the effects with
// user blocks for effect slots, vehicle physics through the door, and recorders
// standing in for the world, the vehicle AI and the database.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "model/model_test_util.h"
#include "qor/effect/effect.h"
#include "qor/effect/effect_test.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/console.h"
#include "qor/kernel/console_test.h"
#include "qor/platform/system_test.h"
#include "qor/vehicle/vehicle.h"
#include "qor/vehicle/vehicle_test.h"
#include "qor/vehiclephysic/vehiclephysic.h"

namespace vehicletest {

inline DWORD g_tick = 0;
inline DWORD FakeTick() { return g_tick; }

// What the modules behind the door were told, in order.
inline std::vector<std::string> g_trace;
inline bool g_traceUpdates = false;
inline std::string Named(const char* what, VehicleInstance v) {
  char name[64];
  std::snprintf(name, sizeof(name), "%s %u", what, qorVehicle_GetInstanceId(v));
  return name;
}
inline HRESULT WorldOnDestruction(VehicleInstance v) {
  g_trace.push_back(Named("world", v));
  return S_OK;
}
inline HRESULT PhysicOnDestruction(VehicleInstance v) {
  g_trace.push_back(Named("physic notice", v));
  return qorVehiclePhysic_OnVehicleDestruction(v);
}
inline HRESULT AIOnDestruction(VehicleInstance v) {
  g_trace.push_back(Named("ai", v));
  return S_OK;
}
inline HRESULT PhysicDestroyInstance(VehicleInstPhysicData* record) {
  g_trace.push_back(Named("physic destroy", record ? record->vehicleInstance : nullptr));
  return qorVehiclePhysic_DestroyInstance(record);
}
inline HRESULT AIUpdate(float seconds) {
  if (g_traceUpdates) g_trace.push_back("ai update " + std::to_string(int(seconds * 1000 + 0.5f)));
  return S_OK;
}
inline HRESULT PhysicUpdate(VehicleInstance v, float seconds) {
  if (g_traceUpdates) g_trace.push_back(Named("physic update", v));
  return qorVehiclePhysic_Update(v, seconds);
}
inline HRESULT PhysicCollisions(float seconds) {
  if (g_traceUpdates) g_trace.push_back("collisions");
  return qorVehiclePhysic_UpdateCollisions(seconds);
}
// The database compiles "Compiled" on demand.
inline HRESULT CompileVehicle(const char* name) {
  g_trace.push_back(std::string("compile ") + name);
  if (std::string(name) != "Compiled") return E_FAIL;
  if (FAILED(qorVehicle_BeginVehicle(name))) return E_FAIL;
  return qorVehicle_EndVehicle();
}

inline qorVehicleDoor FullDoor() {
  qorVehicleDoor door{};
  qorVehiclePhysic_FillVehicleDoor(&door);
  door.physicOnVehicleDestruction = PhysicOnDestruction;
  door.physicDestroyInstance = PhysicDestroyInstance;
  door.physicUpdate = PhysicUpdate;
  door.physicUpdateCollisions = PhysicCollisions;
  door.aiUpdate = AIUpdate;
  door.aiOnVehicleDestruction = AIOnDestruction;
  door.worldOnVehicleDestruction = WorldOnDestruction;
  door.databaseCompileVehicle = CompileVehicle;
  return door;
}

// The hull: a 2 x 2 x 4 box "Body", dummies "gun1".."gun9" and "eye_point".
inline modeltest::Model HullModel(bool withEye = true) {
  using namespace modeltest;
  Model m;
  m.name = "hull";
  Material plain;
  plain.name = "plain";
  m.materials.push_back(plain);
  m.renderables.push_back(MeshOf("Body", {Box(-1, -1, -2, 1, 1, 2, 0)}));
  for (int i = 1; i <= 9; ++i)
    m.renderables.push_back(NodeOf(16, "gun" + std::to_string(i), 0, Translation(float(i), 0, 1)));
  if (withEye) m.renderables.push_back(NodeOf(16, "eye_point", 0, Translation(0, 1.5f, 0.5f)));
  return m;
}

inline modeltest::Model PlainModel(const std::string& name) {
  using namespace modeltest;
  Model m;
  m.name = name;
  Material plain;
  plain.name = "plain";
  m.materials.push_back(plain);
  m.renderables.push_back(MeshOf("Body", {Box(-1, -1, -1, 1, 1, 1, 0)}));
  return m;
}

// A node hanging on the turret of TurretModel: its place relative to the
// turret and, worked out by hand, the same point in the model's space.
struct TurretNode {
  std::string name;
  std::array<float, 3> onTurret, inModel;
};

// A model with a "Turret" turned a quarter round y (its x axis onto -z, its z
// axis onto +x) and raised 1, carrying a small mesh at each node. The
// turret's position track starts where its matrix holds it and climbs 4 a
// second, looping every second: read at a whole second of the clock (the
// model's first walk animates it) the turret stands as its matrix says, and a
// walk a moment later would lift it and its nodes. Collapsed, the model is as
// a collapse leaves it: every node a root whose matrix places it in the model,
// every mesh baked, no animation.
inline modeltest::Model TurretModel(const std::string& name, bool collapsed, const std::vector<TurretNode>& nodes) {
  using namespace modeltest;
  Model m;
  m.name = name;
  m.collapsed = collapsed ? 1 : 0;
  Material plain;
  plain.name = "plain";
  m.materials.push_back(plain);
  const std::array<float, 16> turret = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1};
  Node top = MeshOf("Turret", {Box(-1, 0, -1, 1, 1, 1, 0)}, 0, turret);
  if (collapsed) {
    top.baked = 1;
  } else {
    Sequence climb;
    climb.positions = {{0, 0, 0, 1, 0}, {1, 0, 0, 5, 0}};
    top.sequences.push_back(climb);
  }
  m.renderables.push_back(top);
  for (const TurretNode& n : nodes) {
    std::array<float, 16> at = Translation(n.onTurret[0], n.onTurret[1], n.onTurret[2]);
    if (collapsed) {
      at = turret;
      at[12] = n.inModel[0], at[13] = n.inModel[1], at[14] = n.inModel[2];
    }
    Node node = MeshOf(n.name, {Box(-0.1f, -0.1f, -0.1f, 0.1f, 0.1f, 0.1f, 0)}, collapsed ? 0 : 1, at);
    node.baked = collapsed ? 1 : 0;
    m.renderables.push_back(node);
  }
  Node body = MeshOf("Body", {Box(-1, -1, -2, 1, 1, 2, 0)});
  body.baked = collapsed ? 1 : 0;
  m.renderables.push_back(body);
  return m;
}

// A hull or weapon model collapsed or as built.
struct CollapseCase {
  const char* what;
  bool collapsed;
};

inline std::string BackslashFolder(const std::string& path) {
  std::string s = path;
  for (char& c : s)
    if (c == '/') c = '\\';
  if (s.back() != '\\') s += '\\';
  return s;
}

class VehicleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_tick = 100000;
    g_trace.clear();
    g_traceUpdates = false;
    qorSystemTest_SetTickSource(FakeTick);
    ASSERT_EQ(qorConsole_Initialize(), S_OK);
    qorConsoleTest_SetShown(0);
    ASSERT_EQ(qor3DAPI_Initialize(), S_OK);
    ASSERT_EQ(qorEffect_Initialize(), S_OK);
    modeltest::WriteFile(folder.Path("hull.qorModel"), modeltest::WriteModel(HullModel()).b);
    modeltest::WriteFile(folder.Path("noeye.qorModel"), modeltest::WriteModel(HullModel(false)).b);
    modeltest::WriteFile(folder.Path("lod1.qorModel"), modeltest::WriteModel(PlainModel("lod1")).b);
    modeltest::WriteFile(folder.Path("lod2.qorModel"), modeltest::WriteModel(PlainModel("lod2")).b);
    ASSERT_EQ(qor3DAPI_AddTexturePath(BackslashFolder(folder.Path("")).c_str()), S_OK);
    // Effect slots play user blocks "engine" and "smoke"; "boom" is a destruction block.
    ASSERT_EQ(qorEffectTest_CreateEffect(QOREFFECTTEST_USER, "glow", 1, 1000, 4, 100, 0, 0), S_OK);
    ASSERT_EQ(qorEffectTest_CreateEffect(QOREFFECTTEST_HIT, "spark", 1, 1000, 4, 100, 0, 0), S_OK);
    for (const char* block : {"engine", "smoke"}) {
      ASSERT_EQ(qorEffect_BeginUserBlock(block), S_OK);
      ASSERT_EQ(qorEffect_AddUserEffectUser("glow"), S_OK);
      ASSERT_EQ(qorEffect_EndUserBlock(nullptr), S_OK);
    }
    ASSERT_EQ(qorEffect_BeginHitBlock("boom"), S_OK);
    ASSERT_EQ(qorEffect_AddHitEffectHit("spark"), S_OK);
    ASSERT_EQ(qorEffect_EndHitBlock(nullptr), S_OK);
    const qorVehicleDoor door = FullDoor();
    ASSERT_EQ(qorVehicle_ConnectModules(&door), S_OK);
    ASSERT_EQ(qorVehicle_Initialize(), S_OK);
  }
  void TearDown() override {
    qorConsole_ExecuteString("Vehicle:LODBias 1; Vehicle:Physic 1; Vehicle:Pointers 1");
    qorVehicle_Finalize();
    qorVehicle_ConnectModules(nullptr);
    qorVehiclePhysic_ConnectModules(nullptr);
    qorEffect_Finalize();
    qor3DAPI_Finalize();
    qorConsole_Finalize();
    qorSystemTest_SetTickSource(nullptr);
  }

  // A published type with the hull "hull" (null hull: none).
  static VehicleType Define(const char* name, const char* hull = "hull") {
    EXPECT_EQ(qorVehicle_BeginVehicle(name), S_OK) << name;
    if (hull) {
      EXPECT_EQ(qorVehicle_Hull(hull), S_OK) << hull;
    }
    EXPECT_EQ(qorVehicle_EndVehicle(), S_OK);
    VehicleType type = nullptr;
    EXPECT_EQ(qorVehicle_FindVehicle(name, &type), S_OK);
    return type;
  }
  static VehicleInstance Create(const char* type, const char* name) {
    VehicleInstance instance = nullptr;
    EXPECT_EQ(qorVehicle_CreateInstance(type, name, &instance), S_OK) << name;
    return instance;
  }
  static QorVehicleTestType TypeInfo(VehicleType type) {
    QorVehicleTestType info{};
    EXPECT_EQ(qorVehicleTest_GetType(type, &info), S_OK);
    return info;
  }
  static QorVehicleTestInstance InstanceInfo(VehicleInstance instance) {
    QorVehicleTestInstance info{};
    EXPECT_EQ(qorVehicleTest_GetInstance(instance, &info), S_OK);
    return info;
  }
  static QorVehicleTestModule ModuleInfo() {
    QorVehicleTestModule info{};
    qorVehicleTest_GetModule(&info);
    return info;
  }
  // The play mode of a user-block instance; -1 when it is not live.
  static int Mode(UBInstance* ub) {
    uint32_t mode = 0;
    return FAILED(qorEffect_GetUBInstancePlayMode(ub, &mode)) ? -1 : int(mode);
  }
  static std::string ConsoleText() { return qorConsoleTest_Text(); }

  modeltest::ScratchFolder folder;
};

}  // namespace vehicletest
