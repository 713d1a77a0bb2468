// Vehicle objects: the definition protocol, levels of detail with fire and
// shell points, instances and compilation on demand, the object clock and a
// weapon's shots, and a projectile's hit on the ground and on vehicles.
#include <cmath>
#include <cstdlib>

#include "qor/kernel/api3d.h"
#include "support/case_name.h"
#include "vehicle/vobject_fixture.h"

namespace vehicletest {
namespace {

// A weapon placed at a fixed slot: position (10, 0, 0), facing +z, up +y.
struct FixedSlot {
  float position[3] = {10, 0, 0}, direction[3] = {0, 0, 1}, up[3] = {0, 1, 0};
  int queries = 0;
};
// Position callback of the test weapons. The user pointer is the FixedSlot given when the weapon
// was created, read anew at each query, so a test can move or turn the slot afterwards. The slot
// must live as long as the weapon can be queried.
void QueryFixed(void* user, float* position, float* direction, float* up) {
  FixedSlot* slot = static_cast<FixedSlot*>(user);
  ++slot->queries;
  for (int i = 0; i < 3; ++i) {
    position[i] = slot->position[i];
    direction[i] = slot->direction[i];
    up[i] = slot->up[i];
  }
}

using VObjects = VObjectTest;

// ---------------------------------------------------------------- protocol

TEST_F(VObjects, TheProtocolHoldsOneOpenDefinitionAndRefusesSettersOutsideIt) {
  // Nothing is open yet, so ending a definition and setting any property both fail.
  EXPECT_EQ(qorVObject_EndVObject(), E_FAIL);
  EXPECT_EQ(qorVObject_Model("testgun"), E_FAIL);
  EXPECT_EQ(qorVObject_LOD(10, "testgun"), E_FAIL);
  EXPECT_EQ(qorVObject_FullName("x"), E_FAIL);
  EXPECT_EQ(qorVObject_Description("x", 1), E_FAIL);
  EXPECT_EQ(qorVObject_Icon("x"), E_FAIL);
  EXPECT_EQ(qorVObject_Skins(nullptr, 0), E_FAIL);
  EXPECT_EQ(qorVObject_BeginLODs(), E_FAIL);
  EXPECT_EQ(qorVObject_FireRate(60), E_FAIL);
  // A missing name is refused and opens nothing, or the valid begin below would fail too.
  EXPECT_EQ(qorVObject_BeginVObject(QORVOBJECT_SHIELD, nullptr), E_FAIL);

  ASSERT_EQ(qorVObject_BeginVObject(QORVOBJECT_SHIELD, "Wall"), S_OK);
  // The refused second begin leaves Wall open, as the following calls show.
  EXPECT_EQ(qorVObject_BeginVObject(QORVOBJECT_WEAPON, "Other"), E_FAIL);
  // Findable while still open.
  VObject wall = nullptr;
  // Names are matched without regard to case.
  EXPECT_EQ(qorVObject_FindObject(QORVOBJECT_SHIELD, "WALL", &wall), S_OK);
  EXPECT_EQ(wall, qorVObjectTest_OpenObject());
  EXPECT_EQ(qorVObject_BeginLODs(), S_OK);
  EXPECT_EQ(qorVObject_EndLODs(), S_OK);
  EXPECT_EQ(qorVObject_EndVObject(), S_OK);
  EXPECT_EQ(qorVObjectTest_OpenObject(), nullptr);
  // Another kind, or a kind out of range, finds nothing.
  VObject none = wall;
  EXPECT_EQ(qorVObject_FindObject(QORVOBJECT_ARMOR, "Wall", &none), E_FAIL);
  // A failed search clears the result, which held a valid object before.
  EXPECT_EQ(none, nullptr);
  // Kinds run from 0 to 5, so 6 and -1 lie just outside.
  EXPECT_EQ(qorVObject_FindObject(6, "Wall", &none), E_FAIL);
  EXPECT_EQ(qorVObject_FindObject(-1, "Wall", &none), E_FAIL);
}

// A begin with a bad kind reports success, so callers can't tell from its result that no
// definition is open. They learn it from the next call, which fails as if there had been no begin.
TEST_F(VObjects, AKindOutOfRangeIsAcceptedAndOpensNothing) {
  EXPECT_EQ(qorVObject_BeginVObject(6, "Ghost"), S_OK);
  EXPECT_EQ(qorVObjectTest_OpenObject(), nullptr);
  EXPECT_EQ(qorVObject_EndVObject(), E_FAIL);
  EXPECT_EQ(qorVObject_BeginVObject(-1, "Ghost"), S_OK);
  // This would be refused if one of the bad begins had left a definition open.
  EXPECT_EQ(qorVObject_BeginVObject(QORVOBJECT_ENGINE, "Motor"), S_OK);
  EXPECT_EQ(qorVObject_EndVObject(), S_OK);
}

// A repeated name makes a second definition and does not change the first. Lookups by name keep
// returning the older one, so the later settings are reachable only through the pointer taken
// while it was open.
TEST_F(VObjects, ANameDefinedTwiceIsAcceptedAndTheFirstIsFound) {
  VObject first = DefineGun("Twin", 60);
  ASSERT_EQ(qorVObject_BeginVObject(QORVOBJECT_WEAPON, "twin"), S_OK);
  VObject second = qorVObjectTest_OpenObject();
  ASSERT_EQ(qorVObject_FireRate(30), S_OK);
  ASSERT_EQ(qorVObject_EndVObject(), S_OK);
  EXPECT_NE(first, second);
  // 60000 divided by 30 is 2000 ms, while the first definition keeps 60000 / 60 = 1000.
  EXPECT_EQ(ObjectInfo(second).interval, 2000u);
  VObject found = nullptr;
  ASSERT_EQ(qorVObject_FindObject(QORVOBJECT_WEAPON, "TWIN", &found), S_OK);
  EXPECT_EQ(found, first);
  EXPECT_EQ(ObjectInfo(found).interval, 1000u);
}

struct RateCase {
  // Shots a minute, as passed to the setter.
  int32_t rate;
  // Expected milliseconds between shots.
  uint32_t interval;
  std::string what;
};

class VObjectFireRates : public VObjectTest, public ::testing::WithParamInterface<RateCase> {};

// The division drops the fraction: 60000 / 7 is 8571.4 and gives 8571. A rate of 0 or less gives
// an interval of 0 and not a division by zero or a wrapped unsigned value.
TEST_P(VObjectFireRates, TheIntervalIsSixtyThousandByTheRateInWholeMilliseconds) {
  ASSERT_EQ(qorVObject_BeginVObject(QORVOBJECT_WEAPON, "Rated"), S_OK);
  EXPECT_EQ(ObjectInfo(qorVObjectTest_OpenObject()).interval, 500u);  // the default
  ASSERT_EQ(qorVObject_FireRate(GetParam().rate), S_OK);
  EXPECT_EQ(ObjectInfo(qorVObjectTest_OpenObject()).interval, GetParam().interval);
  ASSERT_EQ(qorVObject_EndVObject(), S_OK);
}

// The first case equals the default interval of 500; the others show that the setter changes it.
INSTANTIATE_TEST_SUITE_P(Rates, VObjectFireRates,
                         ::testing::Values(RateCase{120, 500, "120 a minute"}, RateCase{7, 8571, "7 a minute"},
                                           RateCase{60000, 1, "60000 a minute"}, RateCase{0, 0, "rate 0"},
                                           RateCase{-5, 0, "a negative rate"}),
                         qortest::NameFromWhat());

TEST_F(VObjects, WeaponSettersKeepTheirFieldsAndIgnoreIndicesOutOfRange) {
  ASSERT_EQ(qorVObject_BeginVObject(QORVOBJECT_WEAPON, "Full"), S_OK);
  EXPECT_EQ(qorVObject_Damage(0), S_OK);
  EXPECT_EQ(ObjectInfo(qorVObjectTest_OpenObject()).damage, 100);  // 0 keeps the default
  EXPECT_EQ(qorVObject_Damage(250), S_OK);
  EXPECT_EQ(qorVObject_FireEffectBlock(0, "muzzle"), S_OK);
  // Index 1 is accepted but stored nowhere: the fire block read back below is still the one set at
  // index 0.
  EXPECT_EQ(qorVObject_FireEffectBlock(1, "other"), S_OK);
  EXPECT_EQ(qorVObject_AmmoEffectBlock(0, "shells"), S_OK);
  EXPECT_EQ(qorVObject_ReactionEffectBlock(0, "kick"), S_OK);
  // There are eight fly blocks, 0 to 7. The indices 8 and -1 after it report success and must
  // write nothing.
  EXPECT_EQ(qorVObject_FlyEffectBlock(7, "last_fly"), S_OK);
  EXPECT_EQ(qorVObject_FlyEffectBlock(8, "too_far"), S_OK);
  EXPECT_EQ(qorVObject_FlyEffectBlock(-1, "too_far"), S_OK);
  // The last of sixteen hit blocks. Its name is longer than a key and is cut to its first eight
  // characters, "last_hit".
  EXPECT_EQ(qorVObject_HitEffectBlock(15, "last_hit_block"), S_OK);
  EXPECT_EQ(qorVObject_HitEffectBlock(16, "too_far"), S_OK);
  const QorVObjectTestObject info = ObjectInfo(qorVObjectTest_OpenObject());
  EXPECT_EQ(info.damage, 250);
  EXPECT_STREQ(info.fireBlock, "muzzle");
  EXPECT_STREQ(info.ammoBlock, "shells");
  EXPECT_STREQ(info.reactionBlock, "kick");
  EXPECT_STREQ(info.flyBlocks[7], "last_fly");  // an 8-character key
  EXPECT_STREQ(info.hitBlocks[15], "last_hit");
  // The other entries stay empty, so no ignored index was clamped or wrapped onto a valid one.
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(info.flyBlocks[i], "") << i;
  for (int i = 0; i < 15; ++i) EXPECT_STREQ(info.hitBlocks[i], "") << i;
  EXPECT_EQ(qorVObject_EndVObject(), S_OK);
}

// A weapon setter checks the kind of the open definition and fails without closing it, so an
// armour can go on to take the properties shared by all kinds.
TEST_F(VObjects, WeaponSettersOnAnotherKindAreRefused) {
  ASSERT_EQ(qorVObject_BeginVObject(QORVOBJECT_ARMOR, "Plating"), S_OK);
  EXPECT_EQ(qorVObject_FireRate(60), E_FAIL);
  EXPECT_EQ(qorVObject_Damage(10), E_FAIL);
  EXPECT_EQ(qorVObject_FireEffectBlock(0, "muzzle"), E_FAIL);
  EXPECT_EQ(qorVObject_AmmoEffectBlock(0, "shells"), E_FAIL);
  EXPECT_EQ(qorVObject_ReactionEffectBlock(0, "kick"), E_FAIL);
  EXPECT_EQ(qorVObject_FlyEffectBlock(0, "bullet"), E_FAIL);
  EXPECT_EQ(qorVObject_HitEffectBlock(1, "ground"), E_FAIL);
  // What every kind has is still taken.
  EXPECT_EQ(qorVObject_Model("testgun"), S_OK);
  EXPECT_EQ(qorVObject_EndVObject(), S_OK);
  VObject plating = nullptr;
  ASSERT_EQ(qorVObject_FindObject(QORVOBJECT_ARMOR, "Plating", &plating), S_OK);
  EXPECT_EQ(ObjectInfo(plating).kind, QORVOBJECT_ARMOR);
  // The one level comes from the model set above.
  EXPECT_EQ(ObjectInfo(plating).lodCount, 1);
}

TEST_F(VObjects, NamesDescriptionsAndSkinsAreCopiedWithinTheirBounds) {
  ASSERT_EQ(qorVObject_BeginVObject(QORVOBJECT_DEVICE, "Radar"), S_OK);
  // Longer than the stored name can be: 63 of the 100 characters are kept.
  const std::string longName(100, 'n');
  EXPECT_EQ(qorVObject_FullName(longName.c_str()), S_OK);
  const char text[] = "sees far away";
  // The length counts characters of the text, so 8 keeps "sees far".
  EXPECT_EQ(qorVObject_Description(text, 8), S_OK);
  // A null entry is accepted and still counts as a skin, which gives three.
  const char* skins[] = {"desert", nullptr, "snow"};
  EXPECT_EQ(qorVObject_Skins(skins, 3), S_OK);
  // An icon that cannot be found is no error; the object simply has none, and the getter later
  // returns null with success.
  EXPECT_EQ(qorVObject_Icon("no_such_icon"), S_OK);
  EXPECT_EQ(qorVObject_EndVObject(), S_OK);
  VObject radar = nullptr;
  ASSERT_EQ(qorVObject_FindObject(QORVOBJECT_DEVICE, "radar", &radar), S_OK);
  char buffer[128];
  ASSERT_EQ(qorVObject_GetObjectFullName(radar, buffer, sizeof(buffer)), S_OK);
  EXPECT_EQ(std::string(buffer), std::string(63, 'n'));
  // The size includes the terminator, so 5 bytes hold four characters.
  ASSERT_EQ(qorVObject_GetObjectFullName(radar, buffer, 5), S_OK);
  EXPECT_STREQ(buffer, "nnnn");
  ASSERT_EQ(qorVObject_GetObjectDescription(radar, buffer, sizeof(buffer)), S_OK);
  EXPECT_STREQ(buffer, "sees far");
  EXPECT_EQ(ObjectInfo(radar).skinCount, 3);
  // A non-null start value shows that the getter writes the null.
  TextureHandle icon = reinterpret_cast<TextureHandle>(&buffer);
  ASSERT_EQ(qorVObject_GetObjectIcon(radar, &icon), S_OK);
  EXPECT_EQ(icon, nullptr);
  EXPECT_EQ(qorVObject_GetObjectFullName(nullptr, buffer, 8), E_FAIL);
  EXPECT_EQ(qorVObject_GetObjectDescription(nullptr, buffer, 8), E_FAIL);
  EXPECT_EQ(qorVObject_GetObjectIcon(nullptr, &icon), E_FAIL);

  // A length of 0 keeps no description: an empty text.
  ASSERT_EQ(qorVObject_BeginVObject(QORVOBJECT_DEVICE, "Blank"), S_OK);
  EXPECT_EQ(qorVObject_Description("ignored", 0), S_OK);
  EXPECT_EQ(qorVObject_Skins(skins, 0), S_OK);
  EXPECT_EQ(qorVObject_EndVObject(), S_OK);
  VObject blank = nullptr;
  ASSERT_EQ(qorVObject_FindObject(QORVOBJECT_DEVICE, "Blank", &blank), S_OK);
  // The old character must be overwritten, or the empty text below would not be one.
  buffer[0] = 'x';
  ASSERT_EQ(qorVObject_GetObjectDescription(blank, buffer, sizeof(buffer)), S_OK);
  EXPECT_STREQ(buffer, "");
  // The getter succeeds with an empty text even though no description is stored.
  EXPECT_EQ(ObjectInfo(blank).hasDescription, 0);
  EXPECT_EQ(ObjectInfo(blank).skinCount, 0);
}

// ---------------------------------------------------------------- levels of detail

struct LodCase {
  float distance;
  int level;  // 0 the model, 1 the level at 50, -1 none
  std::string what;
};

class VObjectLods : public VObjectTest, public ::testing::WithParamInterface<LodCase> {};

// The chain holds the model from 0 and a second level from 50. The level chosen is the last one
// whose distance has been reached, so 49.99 still gives the near model and 50 already gives the
// far one.
TEST_P(VObjectLods, ALevelIsUsedFromItsDistanceOn) {
  ASSERT_EQ(qorVObject_BeginVObject(QORVOBJECT_WEAPON, "Lod"), S_OK);
  ASSERT_EQ(qorVObject_Model("testgun"), S_OK);
  ASSERT_EQ(qorVObject_BeginLODs(), S_OK);
  ASSERT_EQ(qorVObject_LOD(50, "testgunfar"), S_OK);
  ASSERT_EQ(qorVObject_EndLODs(), S_OK);
  ASSERT_EQ(qorVObject_EndVObject(), S_OK);
  VObject lod = nullptr;
  ASSERT_EQ(qorVObject_FindObject(QORVOBJECT_WEAPON, "Lod", &lod), S_OK);
  ModelData* near = nullptr;
  ModelData* far = nullptr;
  // The two ends of the chain are fetched first as references for the distance under test.
  ASSERT_EQ(qorVObject_GetObjectModel(lod, 0, &near), S_OK);
  ASSERT_EQ(qorVObject_GetObjectModel(lod, 1e6f, &far), S_OK);
  ASSERT_NE(near, nullptr);
  ASSERT_NE(far, nullptr);
  // If both levels shared a model, the comparison at the end would pass whichever was chosen.
  ASSERT_NE(near, far);
  ModelData* model = nullptr;
  ASSERT_EQ(qorVObject_GetObjectModel(lod, GetParam().distance, &model), S_OK);
  EXPECT_EQ(model, GetParam().level == 0 ? near : far);
}

INSTANTIATE_TEST_SUITE_P(Distances, VObjectLods,
                         ::testing::Values(LodCase{0, 0, "at 0"}, LodCase{49.99f, 0, "just short of 50"},
                                           LodCase{50, 1, "at 50 exactly"}, LodCase{80, 1, "beyond 50"}),
                         qortest::NameFromWhat());

// The points of a gun whose muzzle hangs on a barrel: the barrel (level 1) is
// 0.5 up and 1 ahead of the mount, the muzzle 2 further along it, the shell
// point 0.25 to the right of the barrel's origin. The points are the dummies'
// positions in the gun's model, the barrel's frame applied.
TEST_F(VObjects, AWeaponsPointsOnABarrelAreWhereTheBarrelPutsThem) {
  using namespace modeltest;
  // The second number in the node calls is the depth: the dummies at level 2 hang on the barrel at
  // level 1, so their translations are relative to it.
  Model gun = PlainModel("barrelgun");
  gun.renderables.push_back(MeshOf("Barrel", {Box(-0.1f, -0.1f, 0, 0.1f, 0.1f, 2, 0)}, 1, Translation(0, 0.5f, 1)));
  gun.renderables.push_back(NodeOf(16, "fire_point", 2, Translation(0, 0, 2)));
  gun.renderables.push_back(NodeOf(16, "shell_point", 2, Translation(0.25f, 0, 0)));
  WriteFile(folder.Path("barrelgun.qorModel"), WriteModel(gun).b);
  ASSERT_EQ(qorVObject_BeginVObject(QORVOBJECT_WEAPON, "OnBarrel"), S_OK);
  ASSERT_EQ(qorVObject_Model("barrelgun"), S_OK);
  // The points are read before the definition ends, because setting the model already fills them
  // in.
  const QorVObjectTestObject info = ObjectInfo(qorVObjectTest_OpenObject());
  EXPECT_EQ(qorVObject_EndVObject(), S_OK);
  // The barrel's offset (0, 0.5, 1) plus (0, 0, 2) gives the fire point, and plus (0.25, 0, 0) the
  // shell point.
  const float fire[3] = {0, 0.5f, 3}, shell[3] = {0.25f, 0.5f, 1};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(info.firePoint[i], fire[i]) << i;
    EXPECT_FLOAT_EQ(info.shellPoint[i], shell[i]) << i;
  }
}

// A gun whose fire and shell points hang on a turned turret, as built and
// collapsed: both points lie where the turret puts them in the gun's model.
class VObjectTurretPoints : public VObjectTest, public ::testing::WithParamInterface<CollapseCase> {};

// Each node lists its place on the turret and the place expected in the model. The turret sits 1
// up and is turned so that its z runs along the model's x and its x along the model's -z: (0, 0,
// 2) becomes (2, 1, 0). Both forms of the model must give the same points.
TEST_P(VObjectTurretPoints, AWeaponsPointsLieWhereTheirNodesAreInItsModel) {
  // The muzzle 2 along the turret's z, the shell point 0.25 along its x.
  const std::vector<TurretNode> nodes = {{"fire_point", {0, 0, 2}, {2, 1, 0}},
                                         {"shell_point", {0.25f, 0, 0}, {0, 1, -0.25f}}};
  modeltest::WriteFile(folder.Path("turretgun.qorModel"),
                       modeltest::WriteModel(TurretModel("turretgun", GetParam().collapsed, nodes)).b);
  ASSERT_EQ(qorVObject_BeginVObject(QORVOBJECT_WEAPON, "OnTurret"), S_OK);
  ASSERT_EQ(qorVObject_Model("turretgun"), S_OK);
  const QorVObjectTestObject info = ObjectInfo(qorVObjectTest_OpenObject());
  EXPECT_EQ(qorVObject_EndVObject(), S_OK);
  for (int i = 0; i < 3; ++i) {
    // The turn brings rounding, so the points are compared within a tolerance.
    EXPECT_NEAR(info.firePoint[i], nodes[0].inModel[i], 1e-5f) << i;
    EXPECT_NEAR(info.shellPoint[i], nodes[1].inModel[i], 1e-5f) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Guns, VObjectTurretPoints,
                         ::testing::Values(CollapseCase{"as built", false}, CollapseCase{"collapsed", true}),
                         qortest::NameFromWhat());

// An object's model or level of detail that cannot be used is named, as a
// vehicle type's is: the object, the file as given, the reason.
TEST_F(VObjects, AModelThatCannotBeUsedIsNamedWithItsFileAndReason) {
  // A file that exists but does not begin like a model, to get a different reason from the missing
  // file's.
  modeltest::WriteFile(folder.Path("junk.qorModel"), std::vector<uint8_t>(300, 0x5A));
  ASSERT_EQ(qorVObject_BeginVObject(QORVOBJECT_WEAPON, "Popgun"), S_OK);
  ::testing::internal::CaptureStderr();
  // The console keeps earlier text, so only what is added after this mark is searched.
  size_t before = ConsoleText().size();
  // An unusable model is reported but not refused: the definition stays open and can still be
  // completed.
  EXPECT_EQ(qorVObject_Model("absent"), S_OK);
  std::string err = ::testing::internal::GetCapturedStderr();
  const std::string model =
      "Vehicle object Popgun: the model absent cannot be used: there is no file absent.qorModel in the texture "
      "path's folders. It is not drawn.";
  EXPECT_NE(err.find(model), std::string::npos) << err;
  EXPECT_NE(ConsoleText().substr(before).find(model), std::string::npos) << ConsoleText();
  // A usable first level replaces the absent one, so the next message can concern the added level
  // alone.
  ASSERT_EQ(qorVObject_Model("testgun"), S_OK);
  ::testing::internal::CaptureStderr();
  before = ConsoleText().size();
  // The distance given here comes back in the message as the range in which nothing is drawn.
  EXPECT_EQ(qorVObject_LOD(40, "junk"), S_OK);
  err = ::testing::internal::GetCapturedStderr();
  const std::string lod =
      "Vehicle object Popgun: the level of detail junk cannot be used: not a model file (wrong tag). It is not drawn "
      "at that level (from 40 units).";
  EXPECT_NE(err.find(lod), std::string::npos) << err;
  EXPECT_NE(ConsoleText().substr(before).find(lod), std::string::npos) << ConsoleText();
  EXPECT_EQ(qorVObject_EndVObject(), S_OK);
}

// The points belong to the weapon and not to a level: each level with the dummies overwrites them,
// so the last one added decides where shots start, whatever the distance.
TEST_F(VObjects, AWeaponTakesItsPointsFromEachLevelAsItIsAdded) {
  ASSERT_EQ(qorVObject_BeginVObject(QORVOBJECT_WEAPON, "Points"), S_OK);
  EXPECT_EQ(qorVObject_LOD(10, "testgunfar"), S_OK);  // no first level yet: nothing
  EXPECT_EQ(ObjectInfo(qorVObjectTest_OpenObject()).lodCount, 0);
  EXPECT_EQ(ObjectInfo(qorVObjectTest_OpenObject()).firePoint[2], 0.0f);
  ASSERT_EQ(qorVObject_Model("testgun"), S_OK);
  QorVObjectTestObject info = ObjectInfo(qorVObjectTest_OpenObject());
  EXPECT_EQ(info.firePoint[2], 2.0f);
  EXPECT_EQ(info.shellPoint[0], 0.5f);
  ASSERT_EQ(qorVObject_LOD(30, "testgunfar"), S_OK);
  info = ObjectInfo(qorVObjectTest_OpenObject());
  EXPECT_EQ(info.firePoint[2], 1.0f);
  EXPECT_EQ(info.shellPoint[0], 0.25f);
  // A level without the dummies (or without a model) keeps the points.
  ASSERT_EQ(qorVObject_LOD(60, "lod1"), S_OK);
  ASSERT_EQ(qorVObject_LOD(90, "missing_model"), S_OK);
  info = ObjectInfo(qorVObjectTest_OpenObject());
  EXPECT_EQ(info.firePoint[2], 1.0f);
  // The model and the levels from 30, 60 and 90. The one from 10 was dropped because there was no
  // first level, while the one without a model counts.
  EXPECT_EQ(info.lodCount, 4);
  ModelData* model = reinterpret_cast<ModelData*>(&info);
  // 95 falls into the level from 90, so the answer is success with a null model and no fallback to
  // a nearer level.
  ASSERT_EQ(qorVObject_GetObjectModel(qorVObjectTest_OpenObject(), 95, &model), S_OK);
  EXPECT_EQ(model, nullptr);  // the level without model
  // A new first level replaces the chain.
  ASSERT_EQ(qorVObject_Model("testgun"), S_OK);
  // The three further levels are gone, so they have to be added again after a new model.
  EXPECT_EQ(ObjectInfo(qorVObjectTest_OpenObject()).lodCount, 1);
  EXPECT_EQ(qorVObject_EndVObject(), S_OK);
}

// ---------------------------------------------------------------- instances

TEST_F(VObjects, InstancesOfMissingObjectsAreCompiledByTheirKindWord) {
  // A non-null start value shows that a failed creation clears the handle.
  VObjectInstance plate = reinterpret_cast<VObjectInstance>(&g_trace);
  EXPECT_EQ(qorVObject_CreateInstance(QORVOBJECT_ARMOR, "Nothing", &plate), E_FAIL);
  EXPECT_EQ(plate, nullptr);
  // The name is not defined yet, so the database callback is asked to define it and the instance
  // is then made from the result.
  ASSERT_EQ(qorVObject_CreateInstance(QORVOBJECT_ARMOR, "Plate", &plate), S_OK);
  VObjectInstance again = nullptr;
  ASSERT_EQ(qorVObject_CreateInstance(QORVOBJECT_ARMOR, "plate", &again), S_OK);  // found, not compiled
  FixedSlot slot;
  VObjectInstance weapon = nullptr;
  ASSERT_EQ(qorVObject_CreateWeaponInstance("Compiled", QueryFixed, &slot, &weapon), S_OK);
  // The callback knows none of these four, so the creations fail, but each still has to ask with
  // its own kind word.
  EXPECT_EQ(qorVObject_CreateInstance(QORVOBJECT_ENGINE, "Motor", &again), E_FAIL);
  EXPECT_EQ(qorVObject_CreateInstance(QORVOBJECT_GENERATOR, "Dynamo", &again), E_FAIL);
  EXPECT_EQ(qorVObject_CreateInstance(QORVOBJECT_DEVICE, "Radar", &again), E_FAIL);
  EXPECT_EQ(qorVObject_CreateInstance(QORVOBJECT_SHIELD, "Wall", &again), E_FAIL);
  EXPECT_EQ(qorVObject_CreateInstance(6, "Plate", &again), E_FAIL);
  // One entry for each name that was missing. The second plate was found, and the kind 6 was
  // refused before the database was asked.
  EXPECT_EQ(g_trace, (std::vector<std::string>{"object armor Nothing", "object armor Plate", "object weapon Compiled",
                                               "object engine Motor", "object generator Dynamo",
                                               "object device Radar", "object shield Wall"}));
  VObject def = nullptr;
  ASSERT_EQ(qorVObject_GetInstanceObject(weapon, &def), S_OK);
  EXPECT_EQ(ObjectInfo(def).interval, 1000u);
  // Two plates and one weapon; the failed creations leave no instance.
  EXPECT_EQ(qorVObjectTest_InstanceCount(), 3);
  EXPECT_EQ(qorVObject_DestroyInstance(plate), S_OK);
  // Destroying null succeeds and changes nothing, so the count drops by one only.
  EXPECT_EQ(qorVObject_DestroyInstance(nullptr), S_OK);
  EXPECT_EQ(qorVObjectTest_InstanceCount(), 2);
}

// A and B have the same settings under different names, so equality rests on the definition
// itself. Null equals nothing, not even another null.
TEST_F(VObjects, InstancesAreEqualWhenMadeFromTheSameDefinition) {
  DefineGun("A");
  DefineGun("B");
  FixedSlot slot;
  VObjectInstance a1 = nullptr, a2 = nullptr, b = nullptr;
  ASSERT_EQ(qorVObject_CreateWeaponInstance("A", QueryFixed, &slot, &a1), S_OK);
  ASSERT_EQ(qorVObject_CreateWeaponInstance("a", QueryFixed, &slot, &a2), S_OK);
  ASSERT_EQ(qorVObject_CreateWeaponInstance("B", QueryFixed, &slot, &b), S_OK);
  EXPECT_EQ(qorVObject_InstancesEqual(a1, a2), 1);
  EXPECT_EQ(qorVObject_InstancesEqual(a1, b), 0);
  EXPECT_EQ(qorVObject_InstancesEqual(a1, nullptr), 0);
  EXPECT_EQ(qorVObject_InstancesEqual(nullptr, nullptr), 0);
}

TEST_F(VObjects, AWeaponNeedsItsSlotCallbackAndNonWeaponsNeverFire) {
  DefineGun();
  VObjectInstance weapon = reinterpret_cast<VObjectInstance>(&g_trace);
  // Without a callback the weapon would have no position to fire from, so creation fails and
  // clears the handle.
  EXPECT_EQ(qorVObject_CreateWeaponInstance("Gun", nullptr, nullptr, &weapon), E_FAIL);
  EXPECT_EQ(weapon, nullptr);
  VObjectInstance plate = nullptr;
  ASSERT_EQ(qorVObject_CreateInstance(QORVOBJECT_ARMOR, "Plate", &plate), S_OK);
  // Any recognisable value: a failed query must leave it untouched.
  uint32_t tick = 7;
  EXPECT_EQ(qorVObject_Fire(plate, 1, 0), E_FAIL);
  EXPECT_EQ(qorVObject_GetLastFireTime(plate, &tick), E_FAIL);
  EXPECT_EQ(tick, 7u);
  EXPECT_EQ(qorVObject_Fire(nullptr, 1, 0), E_FAIL);
  // A weapon definition made into a plain instance carries it and does not fire.
  VObjectInstance idle = nullptr;
  ASSERT_EQ(qorVObject_CreateInstance(QORVOBJECT_WEAPON, "Gun", &idle), S_OK);
  EXPECT_EQ(qorVObject_Fire(idle, 1, 0), E_FAIL);
  // Twice the gun's interval of 500 ms, enough for a shot if the refused call had started the
  // weapon.
  ObjectFrame(1000);
  EXPECT_EQ(Shots(), 0u);
}

// ---------------------------------------------------------------- the object clock

class VObjectFiring : public VObjectTest {
 protected:
  void SetUp() override {
    VObjectTest::SetUp();
    // The default rate of 120 a minute gives the 500 ms interval the timings below rest on.
    DefineGun();
    ASSERT_EQ(qorVObject_CreateWeaponInstance("Gun", QueryFixed, &slot, &weapon), S_OK);
  }
  // The weapon keeps the address of this member, so it stays valid for the whole test and can be
  // moved after creation.
  FixedSlot slot;
  VObjectInstance weapon = nullptr;
};

TEST_F(VObjectFiring, AnIdleWeaponFiresAtOnceWithPhaseZero) {
  const QorVObjectTestWeapon before = WeaponInfo(weapon);
  EXPECT_EQ(before.firing, 0);
  // A new weapon starts as if its last shot were two intervals ago, so the first one has no wait.
  EXPECT_EQ(before.sinceShot, 1000u);
  ASSERT_EQ(qorVObject_Fire(weapon, 1, 0), S_OK);
  ObjectFrame(16);
  EXPECT_EQ(Shots(), 1u);
  EXPECT_EQ(Flights(), 1u);
  uint32_t tick = 0;
  ASSERT_EQ(qorVObject_GetLastFireTime(weapon, &tick), S_OK);
  // The stored time is the clock at the frame that shot, not at the call to fire.
  EXPECT_EQ(tick, g_tick);
  // The next shot comes after more than 500 ms.
  ObjectFrame(500);
  EXPECT_EQ(Shots(), 1u);
  ObjectFrame(1);
  EXPECT_EQ(Shots(), 2u);
}

// The phase is a share of the interval: 0.5 of 500 ms is 250. At 249 ms nothing has fired, at 250
// the shot comes. The delay only has to be reached, whereas the interval between shots has to be
// exceeded.
TEST_F(VObjectFiring, PhaseHalfWaitsAQuarterSecondOfFiring) {
  ASSERT_EQ(qorVObject_Fire(weapon, 1, 0.5f), S_OK);
  EXPECT_EQ(WeaponInfo(weapon).startDelay, 250u);
  ObjectFrame(200);
  EXPECT_EQ(Shots(), 0u);
  ObjectFrame(49);
  EXPECT_EQ(Shots(), 0u);
  ObjectFrame(1);
  EXPECT_EQ(Shots(), 1u);
}

// A frame gives at most one shot for a weapon. The 3000 ms frame spans six intervals and still
// adds one, so shots missed in a slow frame are not made up.
TEST_F(VObjectFiring, ALongFrameFiresOnce) {
  ASSERT_EQ(qorVObject_Fire(weapon, 1, 0), S_OK);
  ObjectFrame(600);
  EXPECT_EQ(Shots(), 1u);
  ObjectFrame(600);
  EXPECT_EQ(Shots(), 2u);
  ObjectFrame(3000);
  EXPECT_EQ(Shots(), 3u);
}

TEST_F(VObjectFiring, StoppingEndsTheShotsAndTheSameStateChangesNothing) {
  ASSERT_EQ(qorVObject_Fire(weapon, 1, 0), S_OK);
  ObjectFrame(100);
  EXPECT_EQ(Shots(), 1u);
  ObjectFrame(100);
  // If this call counted as a new start, the delay would become 450 ms and the firing time would
  // go back to 0.
  ASSERT_EQ(qorVObject_Fire(weapon, 1, 0.9f), S_OK);  // already firing: kept
  EXPECT_EQ(WeaponInfo(weapon).startDelay, 0u);
  EXPECT_EQ(WeaponInfo(weapon).sinceFiring, 200u);
  ASSERT_EQ(qorVObject_Fire(weapon, 0, 0), S_OK);
  ObjectFrame(2000);
  EXPECT_EQ(Shots(), 1u);
  // The time since the shot keeps running while the weapon is stopped: 100 ms before the stop and
  // 2000 after.
  EXPECT_EQ(WeaponInfo(weapon).sinceShot, 2100u);
}

TEST_F(VObjectFiring, AShotPlaysAtTheFirePointAndTheAmmoBlockBurstsAtTheShellPoint) {
  // The slot turned to face +x: the side (up x direction) is -z.
  slot.direction[0] = 1, slot.direction[2] = 0;
  // The ammo effect is created with the weapon and rests until a shot sets it to burst.
  const UBInstance* ammo = WeaponInfo(weapon).ammo;
  ASSERT_NE(ammo, nullptr);
  EXPECT_EQ(Mode(const_cast<UBInstance*>(ammo)), 0);
  ASSERT_EQ(qorVObject_Fire(weapon, 1, 0), S_OK);
  ObjectFrame(16);
  ASSERT_EQ(Shots(), 1u);
  EXPECT_EQ(Mode(const_cast<UBInstance*>(ammo)), int(QOREFFECT_PLAYMODE_BURST));
  float position[3], direction[3], up[3];
  // Only the object clock has run, so the projectile is still where the shot put it.
  ASSERT_EQ(qorEffectTest_Flight("straight", 1, position, direction, up), 1);
  // Fire point (0, 0, 2) of the model: 2 along the direction from the slot.
  EXPECT_FLOAT_EQ(position[0], 12);
  EXPECT_FLOAT_EQ(position[1], 0);
  EXPECT_FLOAT_EQ(position[2], 0);
  EXPECT_FLOAT_EQ(direction[0], 1);
  // The fire effect follows the weapon: its application data is the weapon.
  void* data[2] = {};
  ASSERT_EQ(qorEffectTest_FireAppData("flash", data, 2), 1);
  EXPECT_EQ(data[0], weapon);
  QorEffectTestPlay play{};
  qorEffectTest_GetPlayContext(&play);
  ASSERT_NE(play.fireCallback, nullptr);
  auto follow = reinterpret_cast<FireCallback>(play.fireCallback);
  // The slot moves after the shot. The callback must give 20 + 2 = 22, which it can only do by
  // asking the slot again.
  slot.position[0] = 20;
  float p[3], d[3], u[3];
  follow(p, d, u, weapon);
  EXPECT_FLOAT_EQ(p[0], 22);
  // Without an instance the vectors are left alone.
  p[0] = -1;
  follow(p, d, u, nullptr);
  EXPECT_EQ(p[0], -1);
}

TEST_F(VObjectFiring, DestroyingAWeaponDropsItFromItsFireEffectsAndFreesItsAmmo) {
  ASSERT_EQ(qorVObject_Fire(weapon, 1, 0), S_OK);
  ObjectFrame(16);
  // The handle is taken now because the weapon cannot be asked once it is destroyed.
  UBInstance* ammo = WeaponInfo(weapon).ammo;
  void* data[2] = {};
  ASSERT_EQ(qorEffectTest_FireAppData("flash", data, 2), 1);
  ASSERT_EQ(qorVObject_DestroyInstance(weapon), S_OK);
  ASSERT_EQ(qorEffectTest_FireAppData("flash", data, 2), 1);
  // The fire effect goes on playing but no longer refers to the weapon; its callback would
  // otherwise use a destroyed instance.
  EXPECT_EQ(data[0], nullptr);
  // -1 stands for an effect instance that no longer exists.
  EXPECT_EQ(Mode(ammo), -1);
  ObjectFrame(1000);  // no instance left to update
  EXPECT_EQ(Shots(), 1u);
}

// ---------------------------------------------------------------- hits

class VObjectHits : public VObjectFiring {
 protected:
  // The shot is fired here, so each test starts with one projectile in flight from (10, 0, 2)
  // along +z and only has to choose what it meets.
  void SetUp() override {
    VObjectFiring::SetUp();
    Define("Tank");
    target = Create("Tank", "target");
    ASSERT_EQ(qorVObject_Fire(weapon, 1, 0), S_OK);
    ObjectFrame(16);
    ASSERT_EQ(Flights(), 1u);
  }
  // Runs the effects frame where projectiles test for collisions.
  static void EffectFrame(DWORD ms) {
    // Only the effects run on this tick, so the weapon adds no further shots.
    g_tick += ms;
    qorEffect_Render();
  }
  static int HitPoints(VehicleInstance v) { return InstanceInfo(v).hitPoints; }
  VehicleInstance target = nullptr;
};

TEST_F(VObjectHits, AVehicleHitPushesItWithDamageByFiveHundredAndTakesTheDamage) {
  // The contact must be set before the effects frame that asks for it. The callback answers with
  // it whatever the path, so the hit lies at z = 5 although the projectile flies little more than
  // a unit in 120 ms.
  g_contact = {1, QOREFFECT_SURFACE_VEHICLE, {10, 0, 5}, target};
  EffectFrame(120);
  EXPECT_EQ(Starts(QOREFFECTTEST_HIT, "sparks"), 1u);
  EXPECT_EQ(Starts(QOREFFECTTEST_HIT, "dust"), 0u);
  // The gun sets no damage, so the default of 100 is taken off.
  EXPECT_EQ(HitPoints(target), 100000 - 100);
  VehicleInstPhysicData* record = nullptr;
  ASSERT_EQ(qorVehicle_GetVehicleInstPhysicData(target, &record), S_OK);
  ASSERT_EQ(record->forceCount, 1);
  // 100 / 500 = 0.2, applied at the contact point.
  EXPECT_FLOAT_EQ(record->forces[0].value, 0.2f);
  EXPECT_FLOAT_EQ(record->forces[0].point[2], 5);
  EXPECT_FLOAT_EQ(record->forces[0].direction[2], 1);  // along the flight
}

TEST_F(VObjectHits, AGroundHitPlaysTheGroundBlockAndDamagesNothing) {
  // The surface decides the hit block: ground plays "dust", and with no object there is nothing to
  // damage or push.
  g_contact = {1, QORTERRAIN_SURFACE_GROUND, {10, 0, 5}, nullptr};
  EffectFrame(120);
  EXPECT_EQ(Starts(QOREFFECTTEST_HIT, "dust"), 1u);
  EXPECT_EQ(Starts(QOREFFECTTEST_HIT, "sparks"), 0u);
  EXPECT_EQ(HitPoints(target), 100000);
  VehicleInstPhysicData* record = nullptr;
  ASSERT_EQ(qorVehicle_GetVehicleInstPhysicData(target, &record), S_OK);
  EXPECT_EQ(record->forceCount, 0);
}

TEST_F(VObjectHits, AVehicleDestroyedDuringTheFlightIsLeftAlone) {
  VehicleInstance gone = Create("Tank", "gone");
  g_contact = {1, QOREFFECT_SURFACE_VEHICLE, {10, 0, 5}, gone};
  // The contact still holds the old handle, as a projectile's hit might. The handle has to be
  // checked against the living vehicles before any damage is applied through it.
  ASSERT_EQ(qorVehicle_DestroyInstance(gone), S_OK);
  EffectFrame(120);
  EXPECT_EQ(Starts(QOREFFECTTEST_HIT, "sparks"), 1u);  // the hit block still plays
  EXPECT_EQ(HitPoints(target), 100000);
}

TEST_F(VObjectHits, AHitThatDestroysTheVehicleRunsItsDestruction) {
  // This leaves 50 hit points, fewer than the 100 the hit takes.
  ASSERT_EQ(qorVehicle_AddDamage(target, 99950), S_OK);
  g_contact = {1, QOREFFECT_SURFACE_VEHICLE, {10, 0, 5}, target};
  EffectFrame(120);
  VehicleInstance found = nullptr;
  // The vehicle is gone by the end of the effects frame, so a handle to it must not be used after
  // a hit.
  EXPECT_EQ(qorVehicle_FindInstance("target", &found), E_FAIL);
}

TEST_F(VObjectHits, IndirectFireAndTheSuperParticleCallbackShootWithoutAnInstance) {
  const float at[3] = {0, 5, 0}, forward[3] = {1, 0, 0}, up[3] = {0, 1, 0};
  // An unknown weapon that the database cannot compile either, and then a missing position: both
  // fail without a shot.
  EXPECT_EQ(qorVObject_FireIndirect("Unknown", at, forward, up), E_FAIL);
  EXPECT_EQ(qorVObject_FireIndirect("Gun", nullptr, forward, up), E_FAIL);
  ASSERT_EQ(qorVObject_FireIndirect("gun", at, forward, up), S_OK);
  // The projectile from the set-up and this one.
  EXPECT_EQ(Flights(), 2u);
  float position[3], direction[3], u[3];
  ASSERT_EQ(qorEffectTest_Flight("straight", 1, position, direction, u), 1);
  EXPECT_FLOAT_EQ(position[1], 5);  // at the point given, no fire point
  EXPECT_FLOAT_EQ(position[0], 0);
  // The caller gets its own copy of the name, cut to 31 characters, and has to release it with
  // free.
  char* name = qorVObject_GetSuperPSHitAppData("Gun_with_a_name_longer_than_thirty_one");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(name), std::string("Gun_with_a_name_longer_than_thi"));
  std::free(name);
  name = qorVObject_GetSuperPSHitAppData("Gun");
  float p[3] = {1, 1, 1}, d[3] = {0, 0, 1}, third[3] = {0, 1, 0};
  // The name passed as application data tells the callback which weapon to shoot. The callback
  // does not take it over, so it is freed afterwards here.
  qorVObject_GetSuperPSHitCallback()(p, d, third, name);
  EXPECT_EQ(Flights(), 3u);
  std::free(name);
}

}  // namespace
}  // namespace vehicletest
