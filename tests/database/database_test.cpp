// The database over the test database that vehicleeditor writes: its index,
// the plug-in registry, the compile order of vehicles, weapons, objects and
// effect blocks, enumeration, and the module's life cycle.
#include <strings.h>

#include <cstring>

#include "database/database_fixture.h"
#include "qor/vehicle/vobject.h"
#include "qor/vehicle/vobject_test.h"

namespace dbtest {
namespace {

// The registry of this process comes from the program folder's plug-ins.
::testing::Environment* const g_scan = ::testing::AddGlobalTestEnvironment(new RegistryScan());

// ---------------------------------------------------------------- program folder

struct FolderCase {
  // Becomes the test's suffix through the name generator below, so it has to be unique in the list
  // and made of letters, digits or underscores.
  const char* name;
  // A whole command line: the quoted program path first, then arguments that may hold backslashes
  // of their own.
  const char* commandLine;
  // The expected folder with its trailing backslash, or an empty string when the quoted path has
  // no backslash.
  const char* folder;
};
class ProgramFolderRule : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ProgramFolderRule, KeepsTheQuotedProgramPathUpToItsLastBackslash) {
  char folder[256];
  qorDatabaseTest_ProgramFolderFromCommandLine(GetParam().commandLine, folder, sizeof folder);
  EXPECT_STREQ(folder, GetParam().folder);
}

// NoBackslash is the counterpart of WithArguments: its one backslash stands in the argument a\b,
// so the result is empty. An empty command line gives an empty folder too.
INSTANTIATE_TEST_SUITE_P(
    Database, ProgramFolderRule,
    ::testing::Values(FolderCase{"WithArguments", "\"C:\\game\\qorShell.exe\" world \\maps\\x\\y", "C:\\game\\"},
                      FolderCase{"Alone", "\"C:\\game\\bin\\qorShell.exe\"", "C:\\game\\bin\\"},
                      FolderCase{"NoBackslash", "\"qorShell.exe\" a\\b", ""},
                      FolderCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- index and registry

std::string Dump() {
  // The first call has no buffer and gives the text's length; one more character makes room for
  // the terminator. The second call fills the buffer, and resizing to its result drops the
  // terminator again, so a 20-character dump uses a buffer of 21 and ends as a string of 20.
  std::string text(qorDatabaseTest_DumpIndex(nullptr, 0) + 1, '\0');
  text.resize(size_t(qorDatabaseTest_DumpIndex(text.data(), int(text.size()))));
  return text;
}

// The dump is checked in two parts. The object lines are compared with their offsets, worked out
// from the first one; the effect, block and sort lines are compared after their offsets have been
// cut off.
TEST_F(DatabaseTest, TheWrittenDatabaseReadsBackIntoItsIndex) {
  // Objects in directory order with their directory entries' offsets; effect
  // and block records in file order; the sort index by name.
  const char* expected =
      "object 1 TestTank @DIR0 enabled=1 nomodel=0\n"
      "object 2 TestGun @DIR1 enabled=1 nomodel=0\n"
      "object 2 Emp @DIR2 enabled=1 nomodel=0\n"
      "object 1 OldTank @DIR3 enabled=0 nomodel=0\n"
      "object 3 TestShield @DIR4 enabled=1 nomodel=0\n"
      "object 7 TestAI @DIR5 enabled=1 nomodel=1\n"
      "object 2 TestMortar @DIR6 enabled=1 nomodel=0\n";
  std::string dump = Dump();
  // The directory's offset is where the first entry lies; the rest follow 64 bytes apart.
  size_t at = dump.find('@');
  // Has to be fatal: with npos, at + 1 would wrap to 0 and stoul would throw on the word "object".
  ASSERT_NE(at, std::string::npos);
  // stoul stops at the first character that is not a digit, so the rest of the line does no harm.
  unsigned dir = unsigned(std::stoul(dump.substr(at + 1)));
  std::string objects = expected;
  // Turns the seven markers into real offsets. If the first entry lies at 100, @DIR3 becomes @292,
  // which is 100 + 64 * 3. With one-digit numbers no marker is the beginning of another.
  for (int i = 0; i < 7; ++i) {
    std::string mark = "@DIR" + std::to_string(i);
    objects.replace(objects.find(mark), mark.size(), "@" + std::to_string(dir + 64 * i));
  }
  EXPECT_EQ(dump.substr(0, objects.size()), objects);
  std::vector<std::string> lines;
  // Splits what follows the objects into lines, so the dump must end each line with a newline. The
  // sort line has no " @", so find gives npos and substr keeps the line whole.
  for (size_t from = objects.size(); from < dump.size();) {
    size_t end = dump.find('\n', from);
    std::string line = dump.substr(from, end - from);
    lines.push_back(line.substr(0, line.find(" @")));
    from = end + 1;
  }
  // The sort line lists positions in the object list above, ordered by name: 2 is Emp, 3 OldTank,
  // 5 TestAI, 1 TestGun, 6 TestMortar, 4 TestShield and 0 TestTank. An object added to the test
  // database shifts these numbers.
  const std::vector<std::string> rest = {
      "effect 4096 TankDust", "effect 256 TankBoom", "effect 16 BoomFlsh",  "effect 2049 GunFlash",
      "effect 4096 GunReact", "effect 4096 GunShell", "effect 512 GunCtrl", "effect 1024 GunTrail",
      "effect 256 GunSpark",  "effect 261 GunCrate",  "effect 260 EmpWave", "effect 514 MortCtrl",
      "effect 2049 MortFlsh", "effect 1024 MortTrl",  "effect 256 MortBang", "effect 257 MortBrst",
      "effect 262 MortMark",  "effect 256 MortVBng",  "effect 256 RacrBang", "effect 257 RacrFire",
      "effect 262 RacrMark",
      "block 3 TankDust",     "block 0 TankBoom",     "block 2 GunFire",    "block 3 GunReac",
      "block 3 GunAmmo",      "block 1 GunFly",       "block 0 GunHit",     "block 0 EmpHit",
      "block 2 MortFire",     "block 1 MortFly",      "block 0 MortHit",    "block 0 MortVHit",
      "block 0 RacrBoom",     "sort 2 3 5 1 6 4 0"};
  EXPECT_EQ(lines, rest);
}

TEST_F(DatabaseTest, RegistersTheBuiltInTypesThenThePlugInsInNameOrderWithTheFilesIds) {
  struct Type {
    std::string name;
    uint32_t id;
    int tabs;
    // Lets EXPECT_EQ compare the two vectors element by element.
    bool operator==(const Type&) const = default;
  };
  std::vector<Type> types;
  char name[64];
  uint32_t id = 0;
  int tabs = 0;
  // The loop ends at the first index that is refused, so comparing the vectors also checks how
  // many types there are.
  for (int i = 0; qorDatabaseTest_TypeInfo(i, name, sizeof name, &id, &tabs); ++i) types.push_back({name, id, tabs});
  // The ids do not follow the positions: AI comes third but has id 7, and Shield comes last with
  // id 3, the same numbers that their objects carry in the index dump. Vehicle's two tabs are the
  // VPhysic and Tab1 that the tank's compile passes on.
  const std::vector<Type> expected = {{"Vehicle", 1, 2},   {"Weapon", 2, 0},    {"AI", 7, 1},
                                      {"Armor", 5, 0},     {"Device", 6, 0},    {"Generator", 4, 0},
                                      {"Shield", 3, 0}};
  EXPECT_EQ(types, expected);
  // The engine tab names a type no plug-in adds: said once, when the registry was built.
  EXPECT_EQ(RegistryScan::initialize_, S_OK);
  EXPECT_NE(RegistryScan::text_.find("Tab 'Tab1' for unknown object type 'Engine'. Ignore."), std::string::npos);
}

TEST_F(DatabaseTest, RepeatedInitialiseAndFinaliseNeverScansThePlugInsAgain) {
  EXPECT_EQ(qorDatabase_Initialize(), S_OK);  // already initialised
  // Each round checks both states: a second finalise and a compile fail while the module is down,
  // and the next initialise succeeds.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(qorDatabase_Finalize(), S_OK);
    EXPECT_EQ(qorDatabase_Finalize(), E_FAIL);
    EXPECT_EQ(qorDatabase_CompileVehicle("TestTank"), E_FAIL);
    EXPECT_EQ(qorDatabase_Initialize(), S_OK);
  }
  // The count covers the whole process, so it stays 1 after these five restarts and whichever
  // tests ran before.
  EXPECT_EQ(qorDatabaseTest_RegistryScans(), 1);
  EXPECT_EQ(qorDatabaseTest_RegisteredTypes(), 7);
  EXPECT_FALSE(Dump().empty());
}

// ---------------------------------------------------------------- enumeration

struct Seen {
  std::vector<std::string> names;
  // More than the seven objects in the test database, so an enumeration runs to its end unless a
  // test lowers it.
  int stopAfter = 100;
};
// The result steers the enumeration: nonzero asks for the next object, 0 stops. With stopAfter at
// 1, the first name makes the size 1, 1 < 1 is false, and no second name arrives.
int Collect(char* name, void* context, int noModel) {
  Seen* seen = static_cast<Seen*>(context);
  seen->names.push_back(std::string(name) + (noModel ? " (no model)" : ""));
  return int(seen->names.size()) < seen->stopAfter;
}

// The lower-case "weapon" finds the type registered as Weapon. The names come in the sort index's
// order, so Emp precedes TestGun although TestGun comes first in the directory.
TEST_F(DatabaseTest, EnumeratesEnabledObjectsOfOneTypeInSortOrder) {
  Seen weapons, vehicles, ai, unknown, first;
  EXPECT_EQ(qorDatabase_EnumerateObjects("weapon", Collect, &weapons), S_OK);
  EXPECT_EQ(weapons.names, (std::vector<std::string>{"Emp", "TestGun", "TestMortar"}));
  EXPECT_EQ(qorDatabase_EnumerateObjects("Vehicle", Collect, &vehicles), S_OK);
  EXPECT_EQ(vehicles.names, (std::vector<std::string>{"TestTank"}));  // "OldTank" is disabled
  EXPECT_EQ(qorDatabase_EnumerateObjects("AI", Collect, &ai), S_OK);
  EXPECT_EQ(ai.names, (std::vector<std::string>{"TestAI (no model)"}));
  // An unknown type is not an error: the call succeeds and the callback is not run. A null
  // callback, tested last, is refused.
  EXPECT_EQ(qorDatabase_EnumerateObjects("Engine", Collect, &unknown), S_OK);
  EXPECT_TRUE(unknown.names.empty());
  first.stopAfter = 1;
  EXPECT_EQ(qorDatabase_EnumerateObjects("Weapon", Collect, &first), S_OK);
  EXPECT_EQ(first.names, (std::vector<std::string>{"Emp"}));
  EXPECT_EQ(qorDatabase_EnumerateObjects("Weapon", nullptr, nullptr), E_FAIL);
}

// ---------------------------------------------------------------- vehicles

TEST_F(DatabaseTest, CreatingAnInstanceCompilesTheTankInDefinitionOrder) {
  VehicleInstance tank = nullptr;
  ASSERT_EQ(qorVehicle_CreateInstance("TestTank", "tank1", &tank), S_OK);
  ASSERT_NE(tank, nullptr);
  // Shows the order a compile has to keep. A block opens, its effects follow, and the vehicle call
  // that names the block comes last, so the block exists by the time the vehicle refers to it. The
  // tabs come after the vehicle's own values and before EndVehicle.
  const std::vector<std::string> expected = {
      "qorVehicle_BeginVehicle TestTank",
      "qorVehicle_Hull hull.qorModel",
      "qorVehicle_WeaponSlot gun0 0",
      "qorVehicle_DefaultWeapon TestGun",  // the disabled second slot is skipped
      "block 3 TankDust",
      "effect 4096 TankDust",
      "qorVehicle_EffectSlot shell_point 1 TankDust 0",
      "qorVehicle_DamageDepth 50",
      "qorVehicle_LOD 200 cube.qorModel",
      "block 0 TankBoom",
      "effect 256 TankBoom",
      "effect 16 BoomFlsh",
      "qorVehicle_DestructionEffectBlock TankBoom",
      "qorVehicle_HitPoints 5000",
      "tab VPhysic 1034",
      "tab Tab1 268",
      "qorVehicle_EndVehicle"};
  EXPECT_EQ(g_trace, expected);
  EXPECT_NE(qorConsoleTest_Text().find("\tTestTank\n"), std::string::npos);
  // The physics tab's block reached the type: the tank's 30 t, not the default.
  VehicleType type = nullptr;
  // The lower-case name also checks that the vehicle module finds its types whatever the case.
  ASSERT_EQ(qorVehicle_FindVehicle("testtank", &type), S_OK);
  VehiclePhysicData* physic = nullptr;
  ASSERT_EQ(qorVehicle_GetVehiclePhysicData(type, &physic), S_OK);
  ASSERT_NE(physic, nullptr);
  EXPECT_FLOAT_EQ(physic->mass, 30000.0f);
  // Its blocks exist in the effects module.
  const float at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
  EXPECT_EQ(qorEffect_PlayHitBlock("TankBoom", at, nullptr, up), S_OK);
}

// Everything the fixture starts stops and starts again in the same process:
// the tank and its gun compile again, call for call, into a vehicle that fires.
TEST_F(DatabaseTest, AfterARestartTheTankAndItsGunCompileTheSame) {
  // Returns nothing because the ASSERT macros leave through a plain return; the trace and the mass
  // go out through the pointers instead.
  auto build = [&](std::vector<std::string>* trace, float* mass) {
    VehicleInstance tank = nullptr;
    ASSERT_EQ(qorVehicle_CreateInstance("TestTank", "tank1", &tank), S_OK);
    ASSERT_EQ(qorDatabase_CompileObject("weapon", "testgun"), S_OK);
    *trace = g_trace;
    VehicleType type = nullptr;
    ASSERT_EQ(qorVehicle_FindVehicle("testtank", &type), S_OK);
    VehiclePhysicData* physic = nullptr;
    ASSERT_EQ(qorVehicle_GetVehiclePhysicData(type, &physic), S_OK);
    *mass = physic->mass;
    const float at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    EXPECT_EQ(qorEffect_PlayHitBlock("TankBoom", at, nullptr, up), S_OK);
  };
  std::vector<std::string> first, second;
  float firstMass = 0, secondMass = 0;
  // A fatal failure inside the lambda ends just the lambda, so this wrapper is what stops the test
  // from going on with an empty first run.
  ASSERT_NO_FATAL_FAILURE(build(&first, &firstMass));
  // The framework calls TearDown once more after the test, so SetUp has to run in between to give
  // it something to stop.
  TearDown();
  // Without this the second trace could still begin with the calls of the first run.
  g_trace.clear();
  SetUp();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_NO_FATAL_FAILURE(build(&second, &secondMass));
  // Two empty traces would also be equal; this makes sure that something was compiled.
  EXPECT_GT(first.size(), 10u);
  EXPECT_EQ(first, second);
  EXPECT_EQ(firstMass, secondMass);
  EXPECT_EQ(qorDatabaseTest_RegistryScans(), 1);
}

// Three outcomes are told apart: a disabled vehicle succeeds without a single call, an unknown
// name fails, and a vehicle that is already defined succeeds although it gets no further than
// BeginVehicle.
TEST_F(DatabaseTest, ADisabledOrDefinedVehicleCompilesToNothing) {
  EXPECT_EQ(qorDatabase_CompileVehicle("OldTank"), S_OK);
  EXPECT_TRUE(g_trace.empty());
  VehicleType type = nullptr;
  EXPECT_EQ(qorVehicle_FindVehicle("OldTank", &type), E_FAIL);
  EXPECT_EQ(qorDatabase_CompileVehicle("NoSuchTank"), E_FAIL);
  EXPECT_EQ(qorDatabase_CompileVehicle("TestTank"), S_OK);
  g_trace.clear();
  EXPECT_EQ(qorDatabase_CompileVehicle("TestTank"), S_OK);  // refused by the vehicle module
  EXPECT_EQ(g_trace, (std::vector<std::string>{"qorVehicle_BeginVehicle TestTank"}));
}

// ---------------------------------------------------------------- weapons

// A stand-in for the vehicle module's object protocol that records what arrives.
struct Arrived {
  // Starts at -1 so that a value that did not arrive differs from a real one such as 300 or 250.
  int fireRate = -1, damage = -1;
  std::vector<bool> handleOpenAtBlocks;
};
// Global because the protocol's callbacks capture nothing and get no context argument. Tests that
// use it reset it first.
Arrived g_arrived;
HRESULT Accept(int32_t, const char*) { return S_OK; }
// Notes whether the database's shared handle is open at the moment a block is handed over, which a
// check after the compile could not show.
HRESULT Block(int32_t, const char*) {
  g_arrived.handleOpenAtBlocks.push_back(qorDatabaseTest_SharedHandleOpen() != 0);
  return S_OK;
}
qorDatabaseTestWeaponProtocol RecordingProtocol() {
  qorDatabaseTestWeaponProtocol p{};
  p.begin = Accept;
  p.fireRate = [](int32_t rate) {
    g_arrived.fireRate = rate;
    return S_OK;
  };
  p.damage = [](int32_t damage) {
    g_arrived.damage = damage;
    return S_OK;
  };
  // One recorder serves the five block calls, so a weapon with all five leaves five entries.
  p.fireBlock = p.reactionBlock = p.ammoBlock = p.flyBlock = p.hitBlock = Block;
  p.end = [] { return S_OK; };
  return p;
}

TEST_F(DatabaseTest, TheGunCompilesItsBlocksInTheOrderFireReactionAmmunitionFlyHit) {
  g_arrived = {};
  const qorDatabaseTestWeaponProtocol protocol = RecordingProtocol();
  qorDatabaseTest_SetWeaponProtocol(&protocol);
  EXPECT_EQ(qorDatabase_CompileObject("weapon", "testgun"), S_OK);
  // Each block is complete, with its effects, before the weapon call that names it. The 1 in the
  // hit line is a slot number: the loading test below finds GunHit in hitBlocks[1].
  const std::vector<std::string> expected = {"qorVObject_BeginVObject 0 TestGun",
                                             "qorVObject_FireRate 300",
                                             "block 2 GunFire",
                                             "effect 2049 GunFlash",
                                             "qorVObject_FireEffectBlock 0 GunFire",
                                             "block 3 GunReac",
                                             "effect 4096 GunReact",
                                             "qorVObject_ReactionEffectBlock 0 GunReac",
                                             "block 3 GunAmmo",
                                             "effect 4096 GunShell",
                                             "qorVObject_AmmoEffectBlock 0 GunAmmo",
                                             "block 1 GunFly",
                                             "effect 512 GunCtrl",
                                             "effect 1024 GunTrail",
                                             "qorVObject_FlyEffectBlock 0 GunFly",
                                             "block 0 GunHit",
                                             "effect 256 GunSpark",
                                             "effect 261 GunCrate",
                                             "qorVObject_HitEffectBlock 1 GunHit",
                                             "qorVObject_Damage 250",
                                             "qorVObject_EndVObject"};
  EXPECT_EQ(g_trace, expected);
  EXPECT_EQ(g_arrived.fireRate, 300);
  EXPECT_EQ(g_arrived.damage, 250);
  // The block compiles nested in the weapon's found the handle open and left
  // it open; the weapon's compile closed it at the end.
  EXPECT_EQ(g_arrived.handleOpenAtBlocks, std::vector<bool>(5, true));
  EXPECT_EQ(qorDatabaseTest_SharedHandleOpen(), 0);
  const float at[3] = {0, 0, 0}, dir[3] = {0, 0, 1}, up[3] = {0, 1, 0};
  EXPECT_EQ(qorEffect_PlayFireBlock("GunFire", at, dir, up, nullptr, nullptr), S_OK);
}

TEST_F(DatabaseTest, LoadingTheGunIntoTheTanksPrimaryClassCompilesItIntoTheVehicleModule) {
  VehicleInstance tank = nullptr;
  ASSERT_EQ(qorVehicle_CreateInstance("TestTank", "tank1", &tank), S_OK);
  // Drops the tank's own compile, so that what follows comes from loading the gun.
  g_trace.clear();
  ASSERT_EQ(qorVehicle_LoadWeapon(tank, QORVEHICLE_WEAPON_PRIMARY, 0, "TestGun"), S_OK);
  // front() on an empty vector is undefined, so the test must stop here if nothing arrived.
  ASSERT_FALSE(Matching("qorVObject_").empty());
  EXPECT_EQ(Matching("qorVObject_").front(), "qorVObject_BeginVObject 0 TestGun");
  EXPECT_EQ(Matching("block"), (std::vector<std::string>{"block 2 GunFire", "block 3 GunReac", "block 3 GunAmmo",
                                                         "block 1 GunFly", "block 0 GunHit"}));
  EXPECT_NE(qorConsoleTest_Text().find("\tTestGun\n"), std::string::npos);
  VObject gun = nullptr;
  ASSERT_EQ(qorVObject_FindObject(QORVOBJECT_WEAPON, "TestGun", &gun), S_OK);
  QorVObjectTestObject info{};
  ASSERT_EQ(qorVObjectTest_GetObject(gun, &info), S_OK);
  // 60000 ms divided by the rate of 300 gives 200 ms between shots.
  EXPECT_EQ(info.interval, 200u);  // 300 rounds a minute
  EXPECT_EQ(info.damage, 250);
  EXPECT_STREQ(info.fireBlock, "GunFire");
  EXPECT_STREQ(info.ammoBlock, "GunAmmo");
  EXPECT_STREQ(info.reactionBlock, "GunReac");
  EXPECT_STREQ(info.flyBlocks[0], "GunFly");
  EXPECT_STREQ(info.hitBlocks[1], "GunHit");
  EXPECT_STREQ(info.fullName, "Test gun");
}

// The compile without a name builds one weapon. The trace opens with Emp, its damage of 10
// arrives, and the count of BeginVObject calls rules out a second weapon.
TEST_F(DatabaseTest, CompileBuildsTheEmpWeaponOnly) {
  g_arrived = {};
  const qorDatabaseTestWeaponProtocol protocol = RecordingProtocol();
  qorDatabaseTest_SetWeaponProtocol(&protocol);
  EXPECT_EQ(qorDatabase_Compile(), S_OK);
  ASSERT_FALSE(g_trace.empty());
  EXPECT_EQ(g_trace.front(), "qorVObject_BeginVObject 0 Emp");
  EXPECT_EQ(g_arrived.damage, 10);
  EXPECT_TRUE(Matching("qorVObject_BeginVObject").size() == 1);
}

// ---------------------------------------------------------------- plug-in objects

TEST_F(DatabaseTest, PlugInObjectsCompileThroughTheirPlugInFoundByAnyCase) {
  // The type is asked for in lower case although it is registered as AI; "shield" below does the
  // same for Shield.
  EXPECT_EQ(qorDatabase_CompileObject("ai", "TestAI"), S_OK);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"BeginObject TestAI", "tab AI 271", "EndObject"}));
  EXPECT_NE(qorConsoleTest_Text().find("\tTestAI\n"), std::string::npos);
  EXPECT_EQ(qorVObjectTest_OpenObject(), nullptr);  // the AI plug-in defines nothing
  g_trace.clear();
  EXPECT_EQ(qorDatabase_CompileObject("shield", "TestShield"), S_OK);
  EXPECT_EQ(Matching("BeginObject"), (std::vector<std::string>{"BeginObject TestShield"}));
  // The shield plug-in defined it in the vehicle module, with its two 64-byte skin names.
  VObject shield = nullptr;
  ASSERT_EQ(qorVObject_FindObject(QORVOBJECT_SHIELD, "TestShield", &shield), S_OK);
  QorVObjectTestObject info{};
  ASSERT_EQ(qorVObjectTest_GetObject(shield, &info), S_OK);
  EXPECT_EQ(info.kind, QORVOBJECT_SHIELD);
  EXPECT_EQ(info.skinCount, 2);
  EXPECT_STREQ(info.fullName, "Test shield");
  // An unknown type and an object of another type both fail here, whereas an enumeration of an
  // unknown type succeeds with no names.
  EXPECT_EQ(qorDatabase_CompileObject("engine", "TestShield"), E_FAIL);  // no such type
  EXPECT_EQ(qorDatabase_CompileObject("shield", "TestAI"), E_FAIL);      // not of that type
}

// ---------------------------------------------------------------- effect blocks

TEST_F(DatabaseTest, ABlockCompilesOnceAndEachMemberByItsBlockKind) {
  EXPECT_EQ(qorDatabase_CompileEffectBlock("gunhit", QORDATABASE_HITBLOCK), S_OK);
  // The second request differs in case and still finds the compiled block. It succeeds without
  // compiling again, so the trace holds the two effects once.
  EXPECT_EQ(qorDatabase_CompileEffectBlock("GunHit", QORDATABASE_HITBLOCK), S_OK);
  EXPECT_EQ(Matching("effect"), (std::vector<std::string>{"effect 256 GunSpark", "effect 261 GunCrate"}));
  // The block is already compiled, but as a hit block; asking for it as another kind fails all the
  // same.
  EXPECT_EQ(qorDatabase_CompileEffectBlock("GunHit", QORDATABASE_FIREBLOCK), E_FAIL);
  EXPECT_EQ(qorDatabase_CompileEffectBlock("NoBlock", QORDATABASE_HITBLOCK), E_FAIL);
  EXPECT_EQ(qorDatabase_CompileEffectBlock("GunHit", 7), E_FAIL);
  const float at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
  EXPECT_EQ(qorEffect_PlayHitBlock("GunHit", at, nullptr, up), S_OK);
}

TEST_F(DatabaseTest, TheCustomParameterLinesLiveOnlyDuringTheirRecordsCompile) {
  EXPECT_EQ(qorDatabase_CompileEffectBlock("EmpHit", QORDATABASE_HITBLOCK), S_OK);
  EXPECT_EQ(Matching("effect"), (std::vector<std::string>{"effect 260 EmpWave"}));
  // The effects module holds no pointer into the freed record afterwards.
  EXPECT_EQ(qorEffect_SetCustomParameters(nullptr, 0), S_OK);
}

}  // namespace
}  // namespace dbtest
