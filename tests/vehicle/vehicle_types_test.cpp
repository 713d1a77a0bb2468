// Vehicle types: the definition protocol, slots, levels of detail and queries.
#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <vector>

#include "qor/platform/assert.h"

#include "support/case_name.h"
#include "vehicle/vehicle_fixture.h"

namespace vehicletest {
namespace {

using VehicleTypes = VehicleTest;

// The three definition calls act on whichever type is open, so they must come between BeginVehicle
// and EndVehicle. Lookup works only after the end, and it ignores case, as "TANK" finds "Tank".
TEST_F(VehicleTypes, ANewTypeHasItsDefaultsAndTheHullSetsRadiusAndEyePoint) {
  ASSERT_EQ(qorVehicle_BeginVehicle("Tank"), S_OK);
  VehicleType open = nullptr;
  EXPECT_EQ(qorVehicle_FindVehicle("Tank", &open), E_FAIL);  // an open type cannot be found
  EXPECT_EQ(open, nullptr);
  ASSERT_EQ(qorVehicle_FullName("Heavy tank"), S_OK);
  ASSERT_EQ(qorVehicle_Hull("hull"), S_OK);
  ASSERT_EQ(qorVehicle_EndVehicle(), S_OK);
  VehicleType type = nullptr;
  ASSERT_EQ(qorVehicle_FindVehicle("TANK", &type), S_OK);
  const QorVehicleTestType info = TypeInfo(type);
  // The radius is half the diagonal of the hull's box, which is 2 by 2 by 4: the root of 24 is
  // about 4.9, so the radius is about 2.45.
  EXPECT_FLOAT_EQ(info.radius, 0.5f * std::sqrt(2.f * 2 + 2 * 2 + 4 * 4));
  EXPECT_FLOAT_EQ(info.eye[0], 0);
  EXPECT_FLOAT_EQ(info.eye[1], 1.5f);
  EXPECT_FLOAT_EQ(info.eye[2], 0.5f);
  // No call set hit points or damage depth, so these are the values a type starts with.
  EXPECT_EQ(info.hitPoints, 100000);
  EXPECT_EQ(info.damageDepth, 0);
  EXPECT_STREQ(info.shadowName, "models\\defshadow.dds");  // set up at the end
  EXPECT_NE(info.physic, nullptr);
  // The full name has ten characters. Eight bytes hold seven of them and the terminator, so the
  // call shortens the name to "Heavy t" and still returns S_OK.
  char name[8];
  ASSERT_EQ(qorVehicle_GetVehicleFullName(type, name, sizeof(name)), S_OK);
  EXPECT_STREQ(name, "Heavy t");
}

TEST_F(VehicleTypes, AHullWithoutEyePointLeavesTheEyeAtTheOrigin) {
  // With no eye point in the model the eye stays at zero; it is not derived from the box or from
  // another node.
  const QorVehicleTestType info = TypeInfo(Define("Jeep", "noeye"));
  EXPECT_EQ(info.eye[0], 0);
  EXPECT_EQ(info.eye[1], 0);
  EXPECT_EQ(info.eye[2], 0);
}

// The eye and an effect slot on nodes that hang on a turned turret, in a hull
// as built and in the same hull collapsed: both lie where the turret puts
// them in the hull as it was read, also when the slot is added a moment after
// the hull, and defining the type moves none of the hull's clocks.
class VehicleHullNodes : public VehicleTest, public ::testing::WithParamInterface<CollapseCase> {};

// Each node carries its offset from the turret and then the place expected in the model. The
// turret sits 1 up and is turned a quarter about y, so its z points along the model's x: the eye's
// (0, 2, 0.5) becomes (0.5, 3, 0) and the exhaust's (0, 0, -2) becomes (-2, 1, 0).
TEST_P(VehicleHullNodes, TheEyeAndEffectSlotsLieWhereTheirNodesAreInTheHull) {
  // The eye 2 up and 0.5 along the turret's z, the exhaust 2 back along it.
  const std::vector<TurretNode> nodes = {{"eye_point", {0, 2, 0.5f}, {0.5f, 3, 0}},
                                         {"exhaust", {0, 0, -2}, {-2, 1, 0}}};
  modeltest::WriteFile(folder.Path("turret.qorModel"),
                       modeltest::WriteModel(TurretModel("turret", GetParam().collapsed, nodes)).b);
  // The same model read at the same moment, left alone: its clock is the one
  // reading gives.
  ModelData* alone = nullptr;
  ASSERT_EQ(qorModel_LoadModel("turret", &alone), S_OK);
  ASSERT_EQ(qorVehicle_BeginVehicle("Turret"), S_OK);
  ASSERT_EQ(qorVehicle_Hull("turret"), S_OK);
  // Time passes between the hull and the slot. A slot matrix worked out from a turret that had
  // moved on with the clock would miss the expected place.
  g_tick += 500;
  ASSERT_EQ(qorVehicle_EffectSlot("exhaust", QORVEHICLE_EC_CRUISE_FORWARD, "engine", 0), S_OK);
  ASSERT_EQ(qorVehicle_EndVehicle(), S_OK);
  VehicleType type = nullptr;
  ASSERT_EQ(qorVehicle_FindVehicle("Turret", &type), S_OK);
  const QorVehicleTestType info = TypeInfo(type);
  ASSERT_EQ(info.effectSlots, 1);
  // The matrix is sixteen floats with the axes in rows: x starts at 0, y at 4, z at 8, and the
  // position at 12.
  const float* exhaust = info.effectSlotMatrices[0];
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(info.eye[i], nodes[0].inModel[i], 1e-5f) << i;
    EXPECT_NEAR(exhaust[12 + i], nodes[1].inModel[i], 1e-5f) << i;
  }
  // The slot turns with the turret: its x axis along -z, its z axis along +x.
  EXPECT_NEAR(exhaust[2], -1, 1e-5f);
  EXPECT_NEAR(exhaust[8], 1, 1e-5f);
  // The turn is about y alone, so the slot's y axis still points straight up.
  EXPECT_NEAR(exhaust[5], 1, 1e-5f);
  ModelData* hull = nullptr;
  ASSERT_EQ(qorVehicle_GetVehicleModel(type, 0, &hull), S_OK);
  // The two clocks start with different values, so they can compare equal only if the calls really
  // wrote them.
  float clock = -1, readClock = -2;
  ASSERT_EQ(qorModel_GetCurrentAnimTime(hull, clock), S_OK);  // the turret's
  ASSERT_EQ(qorModel_GetCurrentAnimTime(alone, readClock), S_OK);
  EXPECT_EQ(clock, readClock);
  qorModel_CloseHandle(alone);
}

// Both forms of the hull are held to the same expected positions, so collapsing a model must not
// shift the places its nodes give.
INSTANTIATE_TEST_SUITE_P(Hulls, VehicleHullNodes,
                         ::testing::Values(CollapseCase{"as built", false}, CollapseCase{"collapsed", true}),
                         qortest::NameFromWhat());

TEST_F(VehicleTypes, ANamedShadowTextureIsKeptAndAMissingFileIsNoError) {
  ASSERT_EQ(qorVehicle_BeginVehicle("Boat"), S_OK);
  // The texture is named before EndVehicle, so the default shadow name is not put in its place.
  // The name stays even though no texture could be loaded for it.
  EXPECT_EQ(qorVehicle_SetupShadowTexture("shadows\\none.dds"), S_OK);
  ASSERT_EQ(qorVehicle_EndVehicle(), S_OK);
  VehicleType type = nullptr;
  ASSERT_EQ(qorVehicle_FindVehicle("Boat", &type), S_OK);
  EXPECT_STREQ(TypeInfo(type).shadowName, "shadows\\none.dds");
  EXPECT_EQ(TypeInfo(type).shadowTexture, nullptr);
}

TEST_F(VehicleTypes, WeaponSlotsTakeOnlyDummiesUpToEightAClassWithoutRepeatedNames) {
  ASSERT_EQ(qorVehicle_BeginVehicle("Gunship"), S_OK);
  EXPECT_EQ(qorVehicle_WeaponSlot("gun1", QORVEHICLE_WEAPON_PRIMARY), E_FAIL);  // no hull yet
  ASSERT_EQ(qorVehicle_Hull("hull"), S_OK);
  // Slots are counted for each weapon class by itself. These eight fill the primary class and
  // leave room in the others.
  for (int i = 1; i <= 8; ++i)
    EXPECT_EQ(qorVehicle_WeaponSlot(("gun" + std::to_string(i)).c_str(), QORVEHICLE_WEAPON_PRIMARY), S_OK) << i;
  EXPECT_EQ(qorVehicle_WeaponSlot("gun9", QORVEHICLE_WEAPON_PRIMARY), E_FAIL);  // a ninth slot
  EXPECT_EQ(qorVehicle_WeaponSlot("GUN1", QORVEHICLE_WEAPON_SECONDARY), S_OK);  // another class
  EXPECT_EQ(qorVehicle_WeaponSlot("Gun1", QORVEHICLE_WEAPON_SECONDARY), E_FAIL);  // same name, other case
  EXPECT_EQ(qorVehicle_WeaponSlot("Body", QORVEHICLE_WEAPON_MORTAR), E_FAIL);    // a mesh
  EXPECT_EQ(qorVehicle_WeaponSlot("nothing", QORVEHICLE_WEAPON_MORTAR), E_FAIL);
  // The class is checked at both ends of its range: 4 is past the last one and -1 is before the
  // first.
  EXPECT_EQ(qorVehicle_WeaponSlot("gun2", 4), E_FAIL);
  EXPECT_EQ(qorVehicle_WeaponSlot("gun2", -1), E_FAIL);
  // An effect slot may sit on a mesh, which a weapon slot refuses, but its node must still exist
  // in the hull.
  EXPECT_EQ(qorVehicle_EffectSlot("Body", QORVEHICLE_EC_CRUISE_FORWARD, "engine", 0), S_OK);  // any class
  EXPECT_EQ(qorVehicle_EffectSlot("nothing", QORVEHICLE_EC_CRUISE_FORWARD, "engine", 0), E_FAIL);
  ASSERT_EQ(qorVehicle_EndVehicle(), S_OK);
  VehicleType type = nullptr;
  ASSERT_EQ(qorVehicle_FindVehicle("Gunship", &type), S_OK);
  const QorVehicleTestType info = TypeInfo(type);
  // Only the accepted calls count: eight primary slots and the one secondary slot for "GUN1". The
  // refused calls left nothing behind.
  EXPECT_EQ(info.weaponSlots[0], 8);
  EXPECT_EQ(info.weaponSlots[1], 1);
  EXPECT_EQ(info.weaponSlots[2], 0);
  EXPECT_EQ(info.effectSlots, 1);
}

TEST_F(VehicleTypes, TheThirtyThirdEffectSlotFails) {
  ASSERT_EQ(qorVehicle_BeginVehicle("Lights"), S_OK);
  ASSERT_EQ(qorVehicle_Hull("hull"), S_OK);
  // The same node and class are used every time, since effect slots have no rule against repeats.
  // The only limit met here is the total of 32.
  for (int i = 0; i < 32; ++i) ASSERT_EQ(qorVehicle_EffectSlot("gun1", 1, "engine", 0), S_OK) << i;
  EXPECT_EQ(qorVehicle_EffectSlot("gun1", 1, "engine", 0), E_FAIL);
  ASSERT_EQ(qorVehicle_EndVehicle(), S_OK);
}

// Reduces a model's path to its bare file name so that tests can compare it. A null model or a
// failed query gives an empty string, which matches none of the expected names.
std::string ModelFile(ModelData* model) {
  char path[256] = {};
  if (!model || FAILED(qorModel_GetFileName(model, path, sizeof(path)))) return "";
  std::string s = path;
  // If the path has no backslash, find_last_of returns npos, and adding 1 wraps it to 0, so the
  // whole string is kept.
  s = s.substr(s.find_last_of('\\') + 1);
  // The cast matters because tolower is undefined for negative values, which a plain char may
  // hold.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;  // the file finder answers in lower case
}

// One lookup: the viewing distance, the bias it is multiplied by, and the model file expected for
// the product.
struct LODCase {
  float distance, bias;
  const char* file;
  const char* label;
};

class VehicleLODs : public VehicleTest, public ::testing::WithParamInterface<LODCase> {};

// The levels start at 100 and 300, and the comparison is strict: exactly 100 still shows the hull,
// while 100.5 shows lod1.
TEST_P(VehicleLODs, TheLevelIsTheLastWhoseDistanceTheBiasedDistanceExceeds) {
  ASSERT_EQ(qorVehicle_BeginVehicle("Car"), S_OK);
  ASSERT_EQ(qorVehicle_Hull("hull"), S_OK);
  ASSERT_EQ(qorVehicle_BeginLODs(), S_OK);
  ASSERT_EQ(qorVehicle_LOD(100, "lod1"), S_OK);
  ASSERT_EQ(qorVehicle_LOD(300, "lod2"), S_OK);
  ASSERT_EQ(qorVehicle_EndLODs(), S_OK);
  ASSERT_EQ(qorVehicle_EndVehicle(), S_OK);
  VehicleType type = nullptr;
  ASSERT_EQ(qorVehicle_FindVehicle("Car", &type), S_OK);
  // The bias is set through the console even when it is 1, so a case does not depend on the value
  // the module had before.
  const std::string bias = "Vehicle:LODBias " + std::to_string(GetParam().bias);
  ASSERT_EQ(qorConsole_ExecuteString(bias.c_str()), S_OK);
  ModelData* model = nullptr;
  ASSERT_EQ(qorVehicle_GetVehicleModel(type, GetParam().distance, &model), S_OK);
  EXPECT_EQ(ModelFile(model), GetParam().file);
}

// With a bias of 2, a distance of 50.5 counts as 101 and passes the first level, and 150.5 counts
// as 301 and passes the second. Without the bias they would give the hull and lod1.
INSTANTIATE_TEST_SUITE_P(Distances, VehicleLODs,
                         ::testing::Values(LODCase{0, 1, "hull.qormodel", "Zero"},
                                           LODCase{100, 1, "hull.qormodel", "AtFirst"},
                                           LODCase{100.5f, 1, "lod1.qormodel", "PastFirst"},
                                           LODCase{300, 1, "lod1.qormodel", "AtSecond"},
                                           LODCase{300.5f, 1, "lod2.qormodel", "PastSecond"},
                                           LODCase{50.5f, 2, "lod1.qormodel", "BiasTwoHalvesFirst"},
                                           LODCase{150.5f, 2, "lod2.qormodel", "BiasTwoHalvesSecond"}),
                         [](const ::testing::TestParamInfo<LODCase>& info) { return std::string(info.param.label); });

TEST_F(VehicleTypes, ASecondHullReplacesTheLevelsAndAFailedOneKeepsThem) {
  ASSERT_EQ(qorVehicle_BeginVehicle("Car"), S_OK);
  EXPECT_EQ(qorVehicle_LOD(100, "lod1"), E_FAIL);  // no hull yet
  ASSERT_EQ(qorVehicle_Hull("hull"), S_OK);
  ASSERT_EQ(qorVehicle_LOD(100, "lod1"), S_OK);
  // A missing level of detail still returns S_OK, whereas a missing hull returns E_FAIL.
  EXPECT_EQ(qorVehicle_LOD(200, "missing-model"), S_OK);  // a level without model
  EXPECT_EQ(qorVehicle_Hull("missing-model"), E_FAIL);
  ASSERT_EQ(qorVehicle_Hull("noeye"), S_OK);
  ASSERT_EQ(qorVehicle_EndVehicle(), S_OK);
  VehicleType type = nullptr;
  ASSERT_EQ(qorVehicle_FindVehicle("Car", &type), S_OK);
  // The hull itself counts as a level, so 1 means that both levels added behind the first hull are
  // gone.
  EXPECT_EQ(TypeInfo(type).lodCount, 1);
  ModelData* model = nullptr;
  // A distance of 1000 lies beyond both old levels, at 100 and 200, so either of them would be
  // chosen here if it had survived.
  ASSERT_EQ(qorVehicle_GetVehicleModel(type, 1000, &model), S_OK);
  EXPECT_EQ(ModelFile(model), "noeye.qormodel");
}

// A hull or a level of detail whose model cannot be used is named when the
// type is made, on the console and on standard error: the type, the file as
// given, why (missing, no regular file, damaged) and what its vehicles show.
TEST_F(VehicleTypes, AModelThatCannotBeUsedIsNamedWithItsFileAndReason) {
  std::vector<uint8_t> cut = modeltest::WriteModel(HullModel()).b;
  // The length must fall inside a record for the expected reason to hold. A change to HullModel or
  // to the model writer can move the record borders and make this number wrong.
  cut.resize(446);
  modeltest::WriteFile(folder.Path("cut.qorModel"), cut);
  modeltest::WriteFile(folder.Path("garbage.qorModel"), std::vector<uint8_t>(300, 0x5A));
  std::filesystem::create_directories(folder.Path("folder.qorModel"));
  // Opening a named pipe for reading normally waits for a writer. The loader has to recognise the
  // pipe without such an open, or this test would hang.
  ASSERT_EQ(mkfifo(folder.Path("fifo.qorModel").c_str(), 0600), 0);
  // The target is relative to the link's own folder, so the link points at itself and can never be
  // resolved.
  std::filesystem::create_symlink("loop.qorModel", folder.Path("loop.qorModel"));
  // The file is the name given to the vehicle calls, without extension. The reason is a fragment
  // that must appear in the message. "absent" is never created.
  const struct {
    const char* file;
    const char* reason;
  } cases[] = {
      {"absent", "there is no file absent.qorModel"},
      {"folder", "folder.qorModel is a folder, not a model file"},
      {"fifo", "fifo.qorModel is a named pipe, not a model file"},
      {"loop", "loop.qorModel is a loop of symbolic links, not a model file"},
      {"garbage", "not a model file (wrong tag)"},
      {"cut", "the file ends inside a record"},
  };
  // Taken before the loop, so the comparison after it covers all six files, each as a hull and as
  // a level.
  const unsigned asserts = qorAssertCount();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string type = std::string("T_") + c.file;
    ASSERT_EQ(qorVehicle_BeginVehicle(type.c_str()), S_OK);
    ::testing::internal::CaptureStderr();
    // The console text keeps growing, so its length is noted first and only what the next call
    // adds is examined.
    const size_t consoleBefore = ConsoleText().size();
    EXPECT_EQ(qorVehicle_Hull(c.file), E_FAIL);
    std::string console = ConsoleText().substr(consoleBefore);
    // This also ends the capture. It must come before the next CaptureStderr, because googletest
    // allows only one capture of a stream at a time.
    std::string err = ::testing::internal::GetCapturedStderr();
    const std::string hull = "Vehicle type " + type + ": the hull " + c.file + " cannot be used: ";
    for (const std::string& said : {console, err}) {
      EXPECT_NE(said.find(hull), std::string::npos) << said;
      EXPECT_NE(said.find(c.reason), std::string::npos) << said;
      EXPECT_NE(said.find("Its vehicles have no hull and are not drawn."), std::string::npos) << said;
    }
    // A level of detail of the same file, behind a hull that loads.
    ASSERT_EQ(qorVehicle_Hull("hull"), S_OK);
    ::testing::internal::CaptureStderr();
    const size_t lodBefore = ConsoleText().size();
    // The distance given here comes back in the message, as "from 200 units".
    EXPECT_EQ(qorVehicle_LOD(200, c.file), S_OK);
    console = ConsoleText().substr(lodBefore);
    err = ::testing::internal::GetCapturedStderr();
    const std::string lod = "Vehicle type " + type + ": the level of detail " + c.file + " cannot be used: ";
    for (const std::string& said : {console, err}) {
      EXPECT_NE(said.find(lod), std::string::npos) << said;
      EXPECT_NE(said.find(c.reason), std::string::npos) << said;
      EXPECT_NE(said.find("not drawn at that level (from 200 units)"), std::string::npos) << said;
    }
    ASSERT_EQ(qorVehicle_EndVehicle(), S_OK);
  }
  EXPECT_EQ(qorAssertCount(), asserts) << "no debug assertion speaks for a file";
  // A second hull that fails keeps the first, and says so.
  ASSERT_EQ(qorVehicle_BeginVehicle("Kept"), S_OK);
  // With a hull already in place, the message for the failed one ends differently: the loop above
  // expects "no hull", this expects the old hull to be kept.
  ASSERT_EQ(qorVehicle_Hull("hull"), S_OK);
  const size_t before = ConsoleText().size();
  EXPECT_EQ(qorVehicle_Hull("absent"), E_FAIL);
  EXPECT_NE(ConsoleText().substr(before).find("The type keeps the hull it had."), std::string::npos);
  ASSERT_EQ(qorVehicle_EndVehicle(), S_OK);
}

TEST_F(VehicleTypes, DamageDepthIsClampedAndZeroHitPointsAreIgnored) {
  ASSERT_EQ(qorVehicle_BeginVehicle("A"), S_OK);
  // Values out of range are accepted and moved to the nearest limit: -5 becomes 0 and 5000 becomes
  // 1000.
  ASSERT_EQ(qorVehicle_DamageDepth(-5), S_OK);
  // Zero returns S_OK but changes nothing, so type A keeps the default of 100000.
  ASSERT_EQ(qorVehicle_HitPoints(0), S_OK);
  ASSERT_EQ(qorVehicle_EndVehicle(), S_OK);
  ASSERT_EQ(qorVehicle_BeginVehicle("B"), S_OK);
  ASSERT_EQ(qorVehicle_DamageDepth(5000), S_OK);
  ASSERT_EQ(qorVehicle_HitPoints(250), S_OK);
  ASSERT_EQ(qorVehicle_EndVehicle(), S_OK);
  VehicleType a = nullptr, b = nullptr;
  ASSERT_EQ(qorVehicle_FindVehicle("A", &a), S_OK);
  ASSERT_EQ(qorVehicle_FindVehicle("B", &b), S_OK);
  EXPECT_EQ(TypeInfo(a).damageDepth, 0);
  EXPECT_EQ(TypeInfo(a).hitPoints, 100000);
  EXPECT_EQ(TypeInfo(b).damageDepth, 1000);
  EXPECT_EQ(TypeInfo(b).hitPoints, 250);
}

TEST_F(VehicleTypes, ATypeWithoutHullEndsAndItsInstancesHaveAnEmptyBox) {
  VehicleType type = Define("Ghost", nullptr);
  ASSERT_NE(type, nullptr);
  // The pointer starts as a non-null dummy that is never followed, so a null afterwards proves
  // that the call wrote it.
  ModelData* model = reinterpret_cast<ModelData*>(&type);
  ASSERT_EQ(qorVehicle_GetVehicleModel(type, 10, &model), S_OK);
  EXPECT_EQ(model, nullptr);
  VehicleInstance ghost = Create("Ghost", "g1");
  // The corners start at 9 to show that the failing call still sets them to zero.
  D3DVECTOR lo{9, 9, 9}, hi{9, 9, 9};
  EXPECT_EQ(qorVehicle_GetAABB(ghost, &lo, &hi), E_FAIL);
  EXPECT_EQ(lo.x, 0);
  EXPECT_EQ(hi.z, 0);
  // The clock moves on so that the update has time to work through while an instance without a
  // hull exists.
  g_tick += 20;
  EXPECT_EQ(qorVehicle_Update(), S_OK);

  Define("Solid");
  VehicleInstance solid = Create("Solid", "s1");
  ASSERT_EQ(qorVehicle_GetAABB(solid, &lo, &hi), S_OK);
  // The box runs from -2 to 2 along z, which is the length of 4 used for the radius in the first
  // test.
  EXPECT_FLOAT_EQ(lo.z, -2);
  EXPECT_FLOAT_EQ(hi.z, 2);
}

TEST_F(VehicleTypes, ThePhysicsBlockIsReadWhenTheDefinitionEnds) {
  std::vector<uint8_t> block(1024, 0);
  ASSERT_EQ(qorVehiclePhysic_DefaultParams(block.data(), uint32_t(block.size())), S_OK);
  ASSERT_EQ(qorVehicle_BeginVehicle("Heavy"), S_OK);
  // The type holds on to the caller's block and reads it only in EndVehicle, so the block must
  // stay alive and in place until then.
  ASSERT_EQ(qorVehicle_PhysicParams(block.data(), uint32_t(block.size())), S_OK);
  const float mass = 2500;
  // The mass is the float in the first four bytes of the block.
  std::memcpy(block.data(), &mass, 4);  // changed after the call, before the end
  ASSERT_EQ(qorVehicle_EndVehicle(), S_OK);
  VehicleType type = nullptr;
  ASSERT_EQ(qorVehicle_FindVehicle("Heavy", &type), S_OK);
  VehiclePhysicData* record = nullptr;
  ASSERT_EQ(qorVehicle_GetVehiclePhysicData(type, &record), S_OK);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->mass, 2500);
}

TEST_F(VehicleTypes, TheVehiclesCommandListsTypesFourToALine) {
  // Nine types give two full lines of four and a third line with one name, so both the line break
  // and the short last line are covered.
  for (int i = 1; i <= 9; ++i) Define(("T" + std::to_string(i)).c_str(), nullptr);
  ASSERT_EQ(qorConsole_ExecuteString("Vehicle:Vehicles"), S_OK);
  const std::string text = ConsoleText();
  // The list is searched for within the text, as the console may hold other output around it.
  EXPECT_NE(text.find("\nVehicles:\n\tT1\tT2\tT3\tT4\n\tT5\tT6\tT7\tT8\n\tT9"), std::string::npos) << text;
}

TEST_F(VehicleTypes, TheSwitchCommandsSetTheModuleSwitches) {
  // One string carries four commands separated by semicolons, and each must reach its own switch.
  ASSERT_EQ(qorConsole_ExecuteString("Vehicle:ShowBoxes 1; Vehicle:LODBias 2.5; Vehicle:Physic 0; "
                                     "Vehicle:Pointers 0"),
            S_OK);
  const QorVehicleTestModule m = ModuleInfo();
  EXPECT_EQ(m.showBoxes, 1);
  EXPECT_FLOAT_EQ(m.lodBias, 2.5f);
  EXPECT_EQ(m.physics, 0);
  EXPECT_EQ(m.pointers, 0);
}

}  // namespace
}  // namespace vehicletest
