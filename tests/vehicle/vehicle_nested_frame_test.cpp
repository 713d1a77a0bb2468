// A weapon compiled by the database during a frame: the compilation renders a
// progress frame from inside the frame, which must leave the frame in progress,
// the vehicles and the weapons as they were.
#include <gtest/gtest.h>

#include <string>

#include "model/model_test_util.h"
#include "qor/effect/effect.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/kernel.h"
#include "qor/vehicle/vehicle.h"
#include "qor/vehicle/vehicle_test.h"
#include "qor/vehicle/vobject.h"
#include "qor/vehiclephysic/vehiclephysic.h"
#include "vehicle/vehicle_fixture.h"

namespace {

int g_routineEntries = 0;
int g_compiles = 0;
HRESULT g_nested = E_FAIL;
VehicleInstance g_vehicle = nullptr;
HRESULT g_load = E_FAIL;

// The database: shows progress with a frame, then compiles the weapon.
HRESULT CompileWithProgress(const char* kind, const char* name) {
  ++g_compiles;
  g_nested = qorKernel_Render();
  if (std::string(kind) != "weapon" || FAILED(qorVObject_BeginVObject(QORVOBJECT_WEAPON, name))) return E_FAIL;
  qorVObject_Model("nestedhull");
  return qorVObject_EndVObject();
}

// The world's frame: vehicles, then a weapon loaded (and compiled) mid-frame,
// then the object clock.
void WorldFrame(int) {
  ++g_routineEntries;
  qorVehicle_Render();
  if (g_load == E_FAIL) g_load = qorVehicle_LoadWeapon(g_vehicle, QORVEHICLE_WEAPON_PRIMARY, 0, "Late");
  qorVObject_Render();
}

TEST(VehicleNestedFrame, AnObjectCompiledDuringAFrameRendersNoSecondFrameInside) {
  modeltest::ScratchFolder folder;
  modeltest::WriteFile(folder.Path("nestedhull.qorModel"), modeltest::WriteModel(vehicletest::HullModel()).b);
  ASSERT_EQ(qorKernel_Initialize("qorVehicleNestedTest", GetModuleHandleA(nullptr), 1, (DWORD)-1, 320, 240, 32, 24,
                                 0, 0),
            S_OK);
  ASSERT_EQ(qor3DAPI_AddTexturePath(vehicletest::BackslashFolder(folder.Path("")).c_str()), S_OK);
  ASSERT_EQ(qorEffect_Initialize(), S_OK);
  qorVehicleDoor door{};
  qorVehiclePhysic_FillVehicleDoor(&door);
  door.databaseCompileObject = CompileWithProgress;
  ASSERT_EQ(qorVehicle_ConnectModules(&door), S_OK);
  ASSERT_EQ(qorVehicle_Initialize(), S_OK);
  ASSERT_EQ(qorVehicle_BeginVehicle("Tank"), S_OK);
  ASSERT_EQ(qorVehicle_Hull("nestedhull"), S_OK);
  ASSERT_EQ(qorVehicle_WeaponSlot("gun1", QORVEHICLE_WEAPON_PRIMARY), S_OK);
  ASSERT_EQ(qorVehicle_EndVehicle(), S_OK);
  ASSERT_EQ(qorVehicle_CreateInstance("Tank", "tank", &g_vehicle), S_OK);

  RenderRoutine previous = nullptr;
  qorKernel_GetRenderRoutine(&previous);
  qorKernel_SetRenderRoutine(WorldFrame);
  EXPECT_EQ(qorKernel_Render(), S_OK);
  EXPECT_EQ(g_compiles, 1);
  EXPECT_EQ(g_nested, S_OK);        // the progress frame is accepted ...
  EXPECT_EQ(g_routineEntries, 1);   // ... without running the frame's routine again
  EXPECT_EQ(g_load, S_OK);
  QorVehicleTestWeapons weapons{};
  ASSERT_EQ(qorVehicleTest_GetWeapons(g_vehicle, &weapons), S_OK);
  EXPECT_NE(weapons.weapons[QORVEHICLE_WEAPON_PRIMARY][0], nullptr);
  // The next frame runs as usual, with the weapon's slot frame refreshed.
  EXPECT_EQ(qorKernel_Render(), S_OK);
  EXPECT_EQ(g_routineEntries, 2);
  EXPECT_EQ(g_compiles, 1);
  const float* frame = static_cast<const float*>(weapons.slotFrame[QORVEHICLE_WEAPON_PRIMARY][0]);
  EXPECT_FLOAT_EQ(frame[6], 1);  // position of "gun1": (1, 0, 1)
  EXPECT_FLOAT_EQ(frame[8], 1);
  qorKernel_SetRenderRoutine(previous);

  EXPECT_EQ(qorVehicle_Finalize(), S_OK);
  qorVehicle_ConnectModules(nullptr);
  EXPECT_EQ(qorEffect_Finalize(), S_OK);
  EXPECT_EQ(qorKernel_Finalize(), S_OK);
}

}  // namespace
