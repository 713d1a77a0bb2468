#pragma once
// A fixture for the vehicle objects on top of the vehicle fixture: weapon
// models with fire and shell points, the effects a weapon plays (a fire block,
// a projectile block with a straight test controller, hit blocks by hit type,
// an ammo user block), an intersection callback the test steers, and a
// database that compiles a few objects on demand.
#include <cstring>
#include <string>
#include <vector>

#include "qor/vehicle/vobject.h"
#include "qor/vehicle/vobject_test.h"
#include "vehicle/vehicle_fixture.h"

namespace vehicletest {

// What the effects' intersection callback answers next.
struct Contact {
  int hit = 0;
  uint32_t surface = 0;
  float point[3] = {0, 0, 0};
  void* object = nullptr;
};
inline Contact g_contact;

inline HRESULT SteeredIntersection(const float*, float* end, float, int* hit, float* normal, uint32_t* surface,
                                   void** object) {
  *hit = g_contact.hit;
  if (g_contact.hit) {
    std::memcpy(end, g_contact.point, sizeof(g_contact.point));
    normal[0] = 0, normal[1] = 1, normal[2] = 0;
    *surface = g_contact.surface;
    *object = g_contact.object;
  }
  return S_OK;
}

// The database knows the weapon "Compiled" and the armour "Plate".
inline HRESULT CompileObject(const char* kind, const char* name) {
  g_trace.push_back(std::string("object ") + kind + " " + name);
  const std::string n = name;
  if (std::string(kind) == "weapon" && n == "Compiled") {
    if (FAILED(qorVObject_BeginVObject(QORVOBJECT_WEAPON, name))) return E_FAIL;
    qorVObject_FireRate(60);
    return qorVObject_EndVObject();
  }
  if (std::string(kind) == "armor" && n == "Plate") {
    if (FAILED(qorVObject_BeginVObject(QORVOBJECT_ARMOR, name))) return E_FAIL;
    return qorVObject_EndVObject();
  }
  return E_FAIL;
}

// A gun: a small box with "fire_point" and "shell_point" dummies.
inline modeltest::Model GunModel(float fireZ, float shellX) {
  using namespace modeltest;
  Model m = PlainModel("testgun");
  m.renderables.push_back(NodeOf(16, "fire_point", 0, Translation(0, 0, fireZ)));
  m.renderables.push_back(NodeOf(16, "shell_point", 0, Translation(shellX, 0, 0)));
  return m;
}

class VObjectTest : public VehicleTest {
 protected:
  void SetUp() override {
    VehicleTest::SetUp();
    g_contact = Contact{};
    modeltest::WriteFile(folder.Path("testgun.qorModel"), modeltest::WriteModel(GunModel(2, 0.5f)).b);
    modeltest::WriteFile(folder.Path("testgunfar.qorModel"), modeltest::WriteModel(GunModel(1, 0.25f)).b);
    ASSERT_EQ(qorEffectTest_CreateEffect(QOREFFECTTEST_FIRE, "flash", 1, 1000, 4, 100, 0, 0), S_OK);
    ASSERT_EQ(qorEffectTest_CreateEffect(QOREFFECTTEST_HIT, "dust", 1, 1000, 4, 100, 0, 0), S_OK);
    ASSERT_EQ(qorEffectTest_CreateEffect(QOREFFECTTEST_HIT, "sparks", 1, 1000, 4, 100, 0, 0), S_OK);
    // 10 units a second, alive 5 s, collision radius 0.
    ASSERT_EQ(qorEffectTest_CreateController("straight", 5000, 10.0f, 0, 0, 0, 0, 100), S_OK);
    ASSERT_EQ(qorEffect_BeginFireBlock("muzzle"), S_OK);
    ASSERT_EQ(qorEffect_AddFireEffectFire("flash"), S_OK);
    ASSERT_EQ(qorEffect_EndFireBlock(nullptr), S_OK);
    ASSERT_EQ(qorEffect_BeginTFlyBlock("bullet"), S_OK);
    ASSERT_EQ(qorEffect_SetTFlyBlockController("straight"), S_OK);
    ASSERT_EQ(qorEffect_EndTFlyBlock(nullptr), S_OK);
    for (const char* block : {"ground", "vhit"}) {
      ASSERT_EQ(qorEffect_BeginHitBlock(block), S_OK);
      ASSERT_EQ(qorEffect_AddHitEffectHit(std::string(block) == "ground" ? "dust" : "sparks"), S_OK);
      ASSERT_EQ(qorEffect_EndHitBlock(nullptr), S_OK);
    }
    ASSERT_EQ(qorEffect_BeginUserBlock("shells"), S_OK);
    ASSERT_EQ(qorEffect_AddUserEffectUser("glow"), S_OK);
    ASSERT_EQ(qorEffect_EndUserBlock(nullptr), S_OK);
    ASSERT_EQ(qorEffect_SetupTerrainCallbacks(nullptr, nullptr, nullptr, SteeredIntersection), S_OK);
    qorVehicleDoor door = FullDoor();
    door.databaseCompileObject = CompileObject;
    ASSERT_EQ(qorVehicle_ConnectModules(&door), S_OK);
    ObjectFrame(0);
    qorEffect_Render();
  }

  // The weapon "Gun": gun model, given rate, damage 100, every block.
  static VObject DefineGun(const char* name = "Gun", int32_t rate = 120) {
    EXPECT_EQ(qorVObject_BeginVObject(QORVOBJECT_WEAPON, name), S_OK);
    EXPECT_EQ(qorVObject_Model("testgun"), S_OK);
    EXPECT_EQ(qorVObject_FireRate(rate), S_OK);
    EXPECT_EQ(qorVObject_FireEffectBlock(0, "muzzle"), S_OK);
    EXPECT_EQ(qorVObject_AmmoEffectBlock(0, "shells"), S_OK);
    EXPECT_EQ(qorVObject_FlyEffectBlock(0, "bullet"), S_OK);
    EXPECT_EQ(qorVObject_HitEffectBlock(HIT_TYPE_GROUND, "ground"), S_OK);
    EXPECT_EQ(qorVObject_HitEffectBlock(HIT_TYPE_VEHICLE, "vhit"), S_OK);
    EXPECT_EQ(qorVObject_EndVObject(), S_OK);
    VObject gun = nullptr;
    EXPECT_EQ(qorVObject_FindObject(QORVOBJECT_WEAPON, name, &gun), S_OK);
    return gun;
  }
  // A type whose hull carries `primary` primary slots on "gun1".."gunN".
  static VehicleType DefineArmed(const char* name, int primary) {
    EXPECT_EQ(qorVehicle_BeginVehicle(name), S_OK);
    EXPECT_EQ(qorVehicle_Hull("hull"), S_OK);
    for (int i = 1; i <= primary; ++i)
      EXPECT_EQ(qorVehicle_WeaponSlot(("gun" + std::to_string(i)).c_str(), QORVEHICLE_WEAPON_PRIMARY), S_OK);
    EXPECT_EQ(qorVehicle_EndVehicle(), S_OK);
    VehicleType type = nullptr;
    EXPECT_EQ(qorVehicle_FindVehicle(name, &type), S_OK);
    return type;
  }
  // Advances the fake clock and runs the object clock.
  static void ObjectFrame(DWORD ms) {
    g_tick += ms;
    qorVObject_Render();
  }
  static QorVObjectTestObject ObjectInfo(VObject object) {
    QorVObjectTestObject info{};
    EXPECT_EQ(qorVObjectTest_GetObject(object, &info), S_OK);
    return info;
  }
  static QorVObjectTestWeapon WeaponInfo(VObjectInstance weapon) {
    QorVObjectTestWeapon info{};
    EXPECT_EQ(qorVObjectTest_GetWeapon(weapon, &info), S_OK);
    return info;
  }
  // Shots so far: starts of the fire effect and of the projectile controller.
  static uint32_t Starts(int32_t list, const char* name) {
    QorEffectTestEffect info{};
    EXPECT_EQ(qorEffectTest_GetEffect(list, name, &info), S_OK);
    return info.starts;
  }
  static uint32_t Shots() { return Starts(QOREFFECTTEST_FIRE, "flash"); }
  static uint32_t Flights() { return Starts(QOREFFECTTEST_CONTROLLER, "straight"); }
};

}  // namespace vehicletest
