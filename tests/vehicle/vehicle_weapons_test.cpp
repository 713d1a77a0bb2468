// Weapons on vehicle instances: loading into slots, selection by weapon, fire
// modes and the phases of firing in turn, and the weapons' end with the vehicle.
#include <algorithm>

#include "support/case_name.h"
#include "vehicle/vobject_fixture.h"

namespace vehicletest {
namespace {

// Loads guns into the slots of small armed vehicle types, fires them by class and compares the
// outcome with snapshots taken through the test hooks. A test first defines a type with
// DefineArmed and creates a vehicle from it, then loads, since a class can only select and fire
// what its slots hold. Time moves only when ObjectFrame advances the shared fake clock, so shots
// can be counted to the millisecond.
class VehicleWeapons : public VObjectTest {
 protected:
  // The base goes first because it writes the gun model and creates the effect blocks that
  // DefineGun names.
  void SetUp() override {
    VObjectTest::SetUp();
    DefineGun("A", 60);  // 1000 ms between shots
    // B differs from A in name alone, so a test that tells them apart proves that the definition
    // is compared and not its settings.
    DefineGun("B", 60);
  }
  // The selected flags of the primary slots.
  static std::vector<int> Selected(VehicleInstance v) {
    // Starting at 0 means a failed query leaves an empty list, which then differs from the
    // expected one. EXPECT is used because the ASSERT macros need a function returning void.
    uint16_t count = 0;
    EXPECT_EQ(qorVehicle_GetNumSlots(v, QORVEHICLE_WEAPON_PRIMARY, &count), S_OK);
    std::vector<int> flags;
    for (uint16_t s = 0; s < count; ++s) {
      QorVehicleTestWeapons w = Weapons(v);
      flags.push_back(w.selected[QORVEHICLE_WEAPON_PRIMARY][s]);
    }
    return flags;
  }
  static QorVehicleTestWeapons Weapons(VehicleInstance v) {
    QorVehicleTestWeapons w{};
    EXPECT_EQ(qorVehicleTest_GetWeapons(v, &w), S_OK);
    return w;
  }
  // The handle is the weapon in the slot at this moment. Loading or unloading the slot replaces
  // it, so tests ask again after such a call.
  static VObjectInstance Slot(VehicleInstance v, int s) {
    return Weapons(v).weapons[QORVEHICLE_WEAPON_PRIMARY][s];
  }
};

TEST_F(VehicleWeapons, LoadingEverySlotFillsTheClassAndSelectsAll) {
  DefineArmed("Tank", 3);
  VehicleInstance v = Create("Tank", "v");
  // An impossible start value shows that the call really writes the count.
  uint16_t count = 99;
  ASSERT_EQ(qorVehicle_GetNumSlots(v, QORVEHICLE_WEAPON_PRIMARY, &count), S_OK);
  EXPECT_EQ(count, 3);
  ASSERT_EQ(qorVehicle_GetNumSlots(v, QORVEHICLE_WEAPON_SPECIAL, &count), S_OK);
  EXPECT_EQ(count, 0);
  // Slots run from 0 to 2 here, so 3 is the first bad index. The refusal must come without leaving
  // a weapon behind, as the next count checks.
  EXPECT_EQ(qorVehicle_LoadWeapon(v, QORVEHICLE_WEAPON_PRIMARY, 3, "A"), E_FAIL);
  EXPECT_EQ(qorVObjectTest_InstanceCount(), 0);
  ASSERT_EQ(qorVehicle_LoadWeapon(v, QORVEHICLE_WEAPON_PRIMARY, QORVEHICLE_ALL_SLOTS, "A"), S_OK);
  EXPECT_EQ(Selected(v), (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(Weapons(v).selectedCount[QORVEHICLE_WEAPON_PRIMARY], 3);
  EXPECT_EQ(qorVObjectTest_InstanceCount(), 3);
  // Each weapon asks its own slot's frame.
  for (int s = 0; s < 3; ++s) {
    QorVObjectTestWeapon info{};
    ASSERT_EQ(qorVObjectTest_GetWeapon(Slot(v, s), &info), S_OK);
    // The user pointer handed to the weapon's position callback has to be the frame of the slot it
    // sits in; a shared frame would make all three fire from one place.
    EXPECT_EQ(info.user, Weapons(v).slotFrame[QORVEHICLE_WEAPON_PRIMARY][s]) << s;
  }
  // Loading again replaces the weapons; unloading all empties and deselects.
  ASSERT_EQ(qorVehicle_LoadWeapon(v, QORVEHICLE_WEAPON_PRIMARY, QORVEHICLE_ALL_SLOTS, "B"), S_OK);
  // Three and not six: the weapons that were replaced are destroyed.
  EXPECT_EQ(qorVObjectTest_InstanceCount(), 3);
  // A null name unloads instead of loading.
  ASSERT_EQ(qorVehicle_LoadWeapon(v, QORVEHICLE_WEAPON_PRIMARY, QORVEHICLE_ALL_SLOTS, nullptr), S_OK);
  EXPECT_EQ(Selected(v), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(qorVObjectTest_InstanceCount(), 0);
}

TEST_F(VehicleWeapons, AWeaponThatCannotBeMadeLeavesTheSlot) {
  DefineArmed("Tank", 2);
  VehicleInstance v = Create("Tank", "v");
  ASSERT_EQ(qorVehicle_LoadWeapon(v, QORVEHICLE_WEAPON_PRIMARY, 0, "A"), S_OK);
  VObjectInstance a = Slot(v, 0);
  EXPECT_EQ(qorVehicle_LoadWeapon(v, QORVEHICLE_WEAPON_PRIMARY, 0, "Nothing"), E_FAIL);
  // The same handle is still there, so a failed load neither destroys nor recreates the old
  // weapon.
  EXPECT_EQ(Slot(v, 0), a);
  EXPECT_EQ(qorVehicle_LoadWeapon(v, QORVEHICLE_WEAPON_PRIMARY, QORVEHICLE_ALL_SLOTS, "Nothing"), E_FAIL);
  EXPECT_EQ(Slot(v, 0), a);
  // The database compiles a weapon it knows.
  ASSERT_EQ(qorVehicle_LoadWeapon(v, QORVEHICLE_WEAPON_PRIMARY, 1, "Compiled"), S_OK);
  // The freshly loaded slot takes over the selection, and slot 0 loses it because it holds another
  // weapon.
  EXPECT_EQ(Selected(v), (std::vector<int>{0, 1}));
}

TEST_F(VehicleWeapons, SelectionFollowsTheWeaponOfTheSlot) {
  DefineArmed("Tank", 3);
  VehicleInstance v = Create("Tank", "v");
  ASSERT_EQ(qorVehicle_LoadWeapon(v, QORVEHICLE_WEAPON_PRIMARY, 0, "A"), S_OK);
  ASSERT_EQ(qorVehicle_LoadWeapon(v, QORVEHICLE_WEAPON_PRIMARY, 1, "B"), S_OK);
  EXPECT_EQ(Selected(v), (std::vector<int>{0, 1, 0}));  // the last loaded
  ASSERT_EQ(qorVehicle_SelectWeapon(v, QORVEHICLE_WEAPON_PRIMARY, 0), S_OK);
  EXPECT_EQ(Selected(v), (std::vector<int>{1, 0, 0}));
  // The lower-case name finds the same definition as "A", so slot 0 stays selected together with
  // slot 2.
  ASSERT_EQ(qorVehicle_LoadWeapon(v, QORVEHICLE_WEAPON_PRIMARY, 2, "a"), S_OK);
  EXPECT_EQ(Selected(v), (std::vector<int>{1, 0, 1}));  // every slot with A
  EXPECT_EQ(Weapons(v).selectedCount[QORVEHICLE_WEAPON_PRIMARY], 2);
  EXPECT_EQ(qorVehicle_SelectWeapon(v, QORVEHICLE_WEAPON_PRIMARY, 3), E_FAIL);
  // Slot 1 was not selected, so emptying it leaves the selection of slots 0 and 2 as it was.
  ASSERT_EQ(qorVehicle_LoadWeapon(v, QORVEHICLE_WEAPON_PRIMARY, 1, nullptr), S_OK);
  EXPECT_EQ(qorVehicle_SelectWeapon(v, QORVEHICLE_WEAPON_PRIMARY, 1), E_FAIL);  // empty
  EXPECT_EQ(Selected(v), (std::vector<int>{1, 0, 1}));
}

TEST_F(VehicleWeapons, UnloadingTheOnlySelectedSlotSelectsTheFirstLoadedOne) {
  DefineArmed("Tank", 3);
  VehicleInstance v = Create("Tank", "v");
  ASSERT_EQ(qorVehicle_LoadWeapon(v, QORVEHICLE_WEAPON_PRIMARY, 1, "A"), S_OK);
  ASSERT_EQ(qorVehicle_LoadWeapon(v, QORVEHICLE_WEAPON_PRIMARY, 2, "B"), S_OK);
  // Slot 2 was the only selected one after its load. Slot 0 is empty, so the selection falls back
  // to slot 1.
  ASSERT_EQ(qorVehicle_LoadWeapon(v, QORVEHICLE_WEAPON_PRIMARY, 2, nullptr), S_OK);
  EXPECT_EQ(Selected(v), (std::vector<int>{0, 1, 0}));
  EXPECT_EQ(Weapons(v).selectedCount[QORVEHICLE_WEAPON_PRIMARY], 1);
  ASSERT_EQ(qorVehicle_LoadWeapon(v, QORVEHICLE_WEAPON_PRIMARY, 1, nullptr), S_OK);
  EXPECT_EQ(Selected(v), (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(Weapons(v).selectedCount[QORVEHICLE_WEAPON_PRIMARY], 0);
}

struct PhaseCase {
  // 0 leaves the mode alone and so tests the default.
  int32_t mode;
  int oldest;  // the slot that fired longest ago
  // The expected start delay of each slot in milliseconds, indexed by slot.
  std::vector<uint32_t> delays;
  std::string what;
};

class VehicleWeaponPhases : public VehicleWeapons, public ::testing::WithParamInterface<PhaseCase> {};

// With an interval of 1000 ms and four weapons the share is 250 ms. In turn, the weapon idle
// longest starts at 0 and the others follow in slot order, wrapping round: from slot 2 the delays
// are 0 for slot 2, 250 for slot 3, 500 for slot 0 and 750 for slot 1.
TEST_P(VehicleWeaponPhases, StartingAClassGivesEachWeaponItsShareOfTheInterval) {
  const PhaseCase& c = GetParam();
  DefineArmed("Tank", 4);
  VehicleInstance v = Create("Tank", "v");
  ASSERT_EQ(qorVehicle_LoadWeapon(v, QORVEHICLE_WEAPON_PRIMARY, QORVEHICLE_ALL_SLOTS, "A"), S_OK);
  // The chosen slot gets time 10 and the rest 500 to 503, so exactly one is the oldest.
  for (int s = 0; s < 4; ++s)
    ASSERT_EQ(qorVObjectTest_SetLastFireTime(Slot(v, s), s == c.oldest ? 10u : 500u + uint32_t(s)), S_OK);
  if (c.mode) {
    ASSERT_EQ(qorVehicle_SetFireMode(v, QORVEHICLE_WEAPON_PRIMARY, c.mode), S_OK);
  }
  ASSERT_EQ(qorVehicle_FireWeapon(v, QORVEHICLE_WEAPON_PRIMARY, 1), S_OK);
  for (int s = 0; s < 4; ++s) {
    QorVObjectTestWeapon info{};
    ASSERT_EQ(qorVObjectTest_GetWeapon(Slot(v, s), &info), S_OK);
    // Every weapon counts as firing at once; only the delay holds back its first shot.
    EXPECT_EQ(info.firing, 1) << s;
    EXPECT_EQ(info.startDelay, c.delays[size_t(s)]) << s;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, VehicleWeaponPhases,
    ::testing::Values(PhaseCase{0, 0, {0, 250, 500, 750}, "in turn by default from slot 0"},
                      PhaseCase{2, 2, {500, 750, 0, 250}, "in turn from the one that fired longest ago"},
                      PhaseCase{1, 2, {0, 0, 0, 0}, "together"}),
    qortest::NameFromWhat());

TEST_F(VehicleWeapons, FiringTwiceRestartsNothingAndStoppingStopsTheSelected) {
  DefineArmed("Tank", 2);
  VehicleInstance v = Create("Tank", "v");
  ASSERT_EQ(qorVehicle_LoadWeapon(v, QORVEHICLE_WEAPON_PRIMARY, QORVEHICLE_ALL_SLOTS, "A"), S_OK);
  ASSERT_EQ(qorVehicle_FireWeapon(v, QORVEHICLE_WEAPON_PRIMARY, 1), S_OK);
  EXPECT_EQ(Weapons(v).firing[QORVEHICLE_WEAPON_PRIMARY], 1);
  ObjectFrame(100);
  EXPECT_EQ(Shots(), 1u);  // slot 0 at once, slot 1 after 500 ms
  ASSERT_EQ(qorVehicle_FireWeapon(v, QORVEHICLE_WEAPON_PRIMARY, 1), S_OK);
  QorVObjectTestWeapon info{};
  ASSERT_EQ(qorVObjectTest_GetWeapon(Slot(v, 1), &info), S_OK);
  EXPECT_EQ(info.sinceFiring, 100u);  // not restarted
  // The clock now stands 500 ms after the start, which is slot 1's delay. Slot 0 shot only 400 ms
  // ago and needs its full interval, so one shot is added.
  ObjectFrame(400);
  EXPECT_EQ(Shots(), 2u);
  ASSERT_EQ(qorVehicle_FireWeapon(v, QORVEHICLE_WEAPON_PRIMARY, 0), S_OK);
  EXPECT_EQ(Weapons(v).firing[QORVEHICLE_WEAPON_PRIMARY], 0);
  ObjectFrame(5000);
  EXPECT_EQ(Shots(), 2u);
}

TEST_F(VehicleWeapons, WeaponsFireFromTheirSlotFrames) {
  DefineArmed("Tank", 1);
  VehicleInstance v = Create("Tank", "v");
  ASSERT_EQ(qorVehicle_LoadWeapon(v, QORVEHICLE_WEAPON_PRIMARY, 0, "A"), S_OK);
  QorVehicleTestWeapons w = Weapons(v);
  // The frame is nine floats that the weapon's callback reads, so writing them places the slot
  // without moving the vehicle.
  auto* frame = static_cast<float*>(w.slotFrame[QORVEHICLE_WEAPON_PRIMARY][0]);
  // up, direction, position
  const float values[9] = {0, 1, 0, 1, 0, 0, 3, 4, 5};
  std::copy(values, values + 9, frame);
  ASSERT_EQ(qorVehicle_FireWeapon(v, QORVEHICLE_WEAPON_PRIMARY, 1), S_OK);
  ObjectFrame(16);
  float position[3], direction[3], up[3];
  ASSERT_EQ(qorEffectTest_Flight("straight", 1, position, direction, up), 1);
  EXPECT_FLOAT_EQ(position[0], 5);  // 2 along +x from the fire point
  EXPECT_FLOAT_EQ(position[1], 4);
  EXPECT_FLOAT_EQ(position[2], 5);
}

TEST_F(VehicleWeapons, BadClassesAndNullInstancesAreRefused) {
  DefineArmed("Tank", 1);
  VehicleInstance v = Create("Tank", "v");
  uint16_t count = 0;
  // The values just outside either end of the valid classes, 0 to 3.
  for (int32_t c : {-1, 4}) {
    EXPECT_EQ(qorVehicle_LoadWeapon(v, c, 0, "A"), E_FAIL) << c;
    EXPECT_EQ(qorVehicle_SelectWeapon(v, c, 0), E_FAIL) << c;
    EXPECT_EQ(qorVehicle_SetFireMode(v, c, 1), E_FAIL) << c;
    EXPECT_EQ(qorVehicle_GetNumSlots(v, c, &count), E_FAIL) << c;
    EXPECT_EQ(qorVehicle_FireWeapon(v, c, 1), E_FAIL) << c;
  }
  EXPECT_EQ(qorVehicle_LoadWeapon(nullptr, 0, 0, "A"), E_FAIL);
  EXPECT_EQ(qorVehicle_SelectWeapon(nullptr, 0, 0), E_FAIL);
  EXPECT_EQ(qorVehicle_SetFireMode(nullptr, 0, 1), E_FAIL);
  EXPECT_EQ(qorVehicle_GetNumSlots(nullptr, 0, &count), E_FAIL);
  EXPECT_EQ(qorVehicle_GetNumSlots(v, 0, nullptr), E_FAIL);
  EXPECT_EQ(qorVehicle_FireWeapon(nullptr, 0, 1), E_FAIL);
  // A fire mode is stored as given.
  ASSERT_EQ(qorVehicle_SetFireMode(v, QORVEHICLE_WEAPON_MORTAR, 7), S_OK);
  EXPECT_EQ(Weapons(v).fireMode[QORVEHICLE_WEAPON_MORTAR], 7);
  // Setting the mortar's mode leaves the primary class at its default of 2, firing in turn.
  EXPECT_EQ(Weapons(v).fireMode[QORVEHICLE_WEAPON_PRIMARY], 2);
}

TEST_F(VehicleWeapons, AVehicleEndsItsWeaponsWithItself) {
  DefineArmed("Tank", 2);
  VehicleInstance v = Create("Tank", "v");
  // A second armed vehicle shows that only the destroyed one's weapons go: four instances become
  // two.
  VehicleInstance kept = Create("Tank", "kept");
  ASSERT_EQ(qorVehicle_LoadWeapon(v, QORVEHICLE_WEAPON_PRIMARY, QORVEHICLE_ALL_SLOTS, "A"), S_OK);
  ASSERT_EQ(qorVehicle_LoadWeapon(kept, QORVEHICLE_WEAPON_PRIMARY, QORVEHICLE_ALL_SLOTS, "B"), S_OK);
  ASSERT_EQ(qorVehicle_FireWeapon(v, QORVEHICLE_WEAPON_PRIMARY, 1), S_OK);
  EXPECT_EQ(qorVObjectTest_InstanceCount(), 4);
  ASSERT_EQ(qorVehicle_DestroyInstance(v), S_OK);
  EXPECT_EQ(qorVObjectTest_InstanceCount(), 2);
  // No frame ran between firing and destruction, so a weapon left behind would shoot now.
  ObjectFrame(2000);
  EXPECT_EQ(Shots(), 0u);
  // Finalising ends the rest with the types (the leak check watches).
}

}  // namespace
}  // namespace vehicletest
