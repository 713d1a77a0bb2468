#pragma once
// A running world with the vehicle module, the vehicle objects and the
// effects, shared by the tests of the world with vehicles and of its clocks.
#include <string>

#include "model/model_test_util.h"
#include "qor/effect/effect.h"
#include "qor/vehicle/vehicle.h"
#include "qor/vehicle/vehicle_test.h"
#include "qor/vehicle/vobject.h"
#include "qor/vehiclephysic/vehiclephysic.h"
#include "vehicle/vehicle_fixture.h"
#include "world/world_fixture.h"

namespace worldtest {

// A running world with the vehicle module: the type "Tank" (the test hull with
// two primary weapon slots), the weapon "Gun", and the instances "v1" and "v2",
// v1 current.
class WorldVehicles : public SimulationTest {
 protected:
  void SetUp() override {
    SimulationTest::SetUp();
    qorConsoleTest_SetShown(0);
    ASSERT_EQ(qorEffect_Initialize(), S_OK);
    modeltest::WriteFile(folder_.Path("hull.qorModel"), modeltest::WriteModel(vehicletest::HullModel()).b);
    qorVehicleDoor door{};
    qorVehiclePhysic_FillVehicleDoor(&door);
    door.worldOnVehicleDestruction = qorWorld_OnVehicleDestruction;
    ASSERT_EQ(qorVehicle_ConnectModules(&door), S_OK);
    ASSERT_EQ(qorVehicle_Initialize(), S_OK);
    ASSERT_EQ(qorVehicle_BeginVehicle("Tank"), S_OK);
    ASSERT_EQ(qorVehicle_Hull("hull"), S_OK);
    ASSERT_EQ(qorVehicle_WeaponSlot("gun1", QORVEHICLE_WEAPON_PRIMARY), S_OK);
    ASSERT_EQ(qorVehicle_WeaponSlot("gun2", QORVEHICLE_WEAPON_PRIMARY), S_OK);
    ASSERT_EQ(qorVehicle_EndVehicle(), S_OK);
    ASSERT_EQ(qorVObject_BeginVObject(QORVOBJECT_WEAPON, "Gun"), S_OK);
    ASSERT_EQ(qorVObject_FireRate(60), S_OK);
    ASSERT_EQ(qorVObject_EndVObject(), S_OK);
    ASSERT_EQ(qorWorld_StartSimulation(), S_OK);
    for (const char* name : {"v1", "v2"}) {
      VehicleInstance v = nullptr;
      ASSERT_EQ(qorVehicle_CreateInstance("Tank", name, &v), S_OK);
      ASSERT_EQ(qorVehicle_SetPosition(v, 3, 40, 3), S_OK);
    }
    Run("World:SelectVehicle v1");
    // The chase camera leaves its target behind on the first frames.
    Frame(16);
    Frame(16);
  }
  void TearDown() override {
    SimulationTest::TearDown();
    qorVehicle_Finalize();
    qorVehicle_ConnectModules(nullptr);
    qorVehiclePhysic_ConnectModules(nullptr);
    qorEffect_Finalize();
  }

  static void Run(const char* line) { ASSERT_EQ(qorConsole_ExecuteString(line), S_OK) << line; }
  static VehicleInstance Find(const char* name) {
    VehicleInstance v = nullptr;
    return SUCCEEDED(qorVehicle_FindInstance(name, &v)) ? v : nullptr;
  }
  static VehicleInstance Current() {
    VehicleInstance v = nullptr;
    EXPECT_EQ(qorWorld_GetCurrentVehicle(&v), S_OK);
    return v;
  }
  static int HullShown(VehicleInstance v) {
    QorVehicleTestInstance info{};
    EXPECT_EQ(qorVehicleTest_GetInstance(v, &info), S_OK);
    return info.renderEnabled;
  }
  static int32_t Mode() {
    int32_t mode = 0;
    EXPECT_EQ(qorWorld_GetCameraMode(&mode), S_OK);
    return mode;
  }
  // The eye of a view matrix (rows are the camera's axes, then the translation).
  static D3DXVECTOR3 Eye(const D3DMATRIX& m) {
    return {-(m._41 * m._11 + m._42 * m._12 + m._43 * m._13), -(m._41 * m._21 + m._42 * m._22 + m._43 * m._23),
            -(m._41 * m._31 + m._42 * m._32 + m._43 * m._33)};
  }
  modeltest::ScratchFolder folder_;  // the current folder, where models are found

  // Marks the console; Since(mark) is what it gained after the mark (the
  // console keeps only its latest text, so offsets would not do).
  static std::string Mark() {
    static int n = 0;
    const std::string mark = "[mark " + std::to_string(++n) + "]";
    qorConsole_Print("%s", mark.c_str());
    return mark;
  }
  static std::string Since(const std::string& mark) {
    const std::string text = Console();
    const size_t at = text.rfind(mark);
    return at == std::string::npos ? std::string("(mark lost)") : text.substr(at + mark.size());
  }
};

}  // namespace worldtest
