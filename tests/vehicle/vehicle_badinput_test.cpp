// Refusals of the vehicle library: calls before initialisation, definition calls
// out of order, null handles, over-long names, and the modules behind the door
// missing.
#include <functional>

#include "vehicle/vehicle_fixture.h"

namespace vehicletest {
namespace {

using VehicleBadInput = VehicleTest;

// One row of a refusal table. The label names the failing call in the test output, and
// std::function lets lambdas with and without captures share an array. Captured locals are held by
// reference, so a table must be run in the scope that built it.
struct Refusal {
  const char* label;
  std::function<HRESULT()> call;
};

TEST_F(VehicleBadInput, BeforeInitialisationEveryCheckedExportRefuses) {
  // The fixture has already initialised the library, so it is shut down first. The Finalize entry
  // in the table is then a second shutdown, which must be refused.
  ASSERT_EQ(qorVehicle_Finalize(), S_OK);
  VehicleInstance v = nullptr;
  const Refusal refusals[] = {
      {"Finalize", [] { return qorVehicle_Finalize(); }},
      {"BeginVehicle", [] { return qorVehicle_BeginVehicle("Tank"); }},
      {"CreateInstance", [&] { return qorVehicle_CreateInstance("Tank", "t", &v); }},
      {"FindInstance", [&] { return qorVehicle_FindInstance("t", &v); }},
      {"Update", [] { return qorVehicle_Update(); }},
      {"SetSurfaceCallback", [] { return qorVehicle_SetSurfaceCallback(nullptr); }},
      {"SetValidateCallback", [] { return qorVehicle_SetValidateCallback(nullptr); }},
      {"SetShadowCallback", [] { return qorVehicle_SetShadowCallback(nullptr); }},
      {"SetVisibilityCallback", [] { return qorVehicle_SetVisibilityCallback(nullptr); }},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(r.call(), E_FAIL) << r.label;
  // The refused CreateInstance and FindInstance calls share this out pointer and must both leave
  // it alone.
  EXPECT_EQ(v, nullptr);
  // The refused calls must not stop a fresh start, and a second Initialize without a Finalize
  // between them is refused as well.
  EXPECT_EQ(qorVehicle_Initialize(), S_OK);
  EXPECT_EQ(qorVehicle_Initialize(), E_FAIL);
}

TEST_F(VehicleBadInput, DefinitionCallsWithoutAnOpenTypeRefuseAndCreateNothing) {
  const Refusal refusals[] = {
      {"FullName", [] { return qorVehicle_FullName("x"); }},
      {"Hull", [] { return qorVehicle_Hull("hull"); }},
      {"BeginLODs", [] { return qorVehicle_BeginLODs(); }},
      {"EndLODs", [] { return qorVehicle_EndLODs(); }},
      {"LOD", [] { return qorVehicle_LOD(10, "lod1"); }},
      {"WeaponSlot", [] { return qorVehicle_WeaponSlot("gun1", 0); }},
      {"EffectSlot", [] { return qorVehicle_EffectSlot("Body", 1, "engine", 0); }},
      {"DamageDepth", [] { return qorVehicle_DamageDepth(3); }},
      {"HitPoints", [] { return qorVehicle_HitPoints(3); }},
      {"DestructionEffectBlock", [] { return qorVehicle_DestructionEffectBlock("boom"); }},
      {"SetupShadowTexture", [] { return qorVehicle_SetupShadowTexture("s.dds"); }},
      {"PhysicParams", [] { return qorVehicle_PhysicParams(nullptr, 0); }},
      {"EndVehicle", [] { return qorVehicle_EndVehicle(); }},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(r.call(), E_FAIL) << r.label;
  // A refused call must not open a type as a side effect, or a later BeginVehicle would fail.
  EXPECT_FALSE(ModuleInfo().typeOpen);
  ASSERT_EQ(qorConsole_ExecuteString("Vehicle:Vehicles"), S_OK);
  // Finding the heading first proves that the listing was printed, so the missing tab below cannot
  // come from an empty console. The whole console text is searched, so nothing printed earlier in
  // the test may contain a tab either.
  EXPECT_NE(ConsoleText().find("\nVehicles:"), std::string::npos);
  EXPECT_EQ(ConsoleText().find("\t"), std::string::npos);  // no type was made
}

TEST_F(VehicleBadInput, ABeginWhileOpenOrWithATakenNameChangesNothing) {
  Define("Tank");
  // Type names are compared without regard to case, so "tANK" collides with the published "Tank".
  EXPECT_EQ(qorVehicle_BeginVehicle("tANK"), E_FAIL);
  EXPECT_EQ(qorVehicle_BeginVehicle(nullptr), E_FAIL);
  ASSERT_EQ(qorVehicle_BeginVehicle("Jeep"), S_OK);
  // Set before the refused calls that follow, so that reading 77 back at the end shows the open
  // type was neither replaced nor reset.
  ASSERT_EQ(qorVehicle_HitPoints(77), S_OK);
  EXPECT_EQ(qorVehicle_BeginVehicle("Other"), E_FAIL);
  // The accepted-and-ignored exports answer 0 and leave the open type alone.
  const char* skins[] = {"a", "b"};
  EXPECT_EQ(qorVehicle_Description("text", 4), S_OK);
  EXPECT_EQ(qorVehicle_Icon(nullptr), S_OK);
  EXPECT_EQ(qorVehicle_Skins(skins, 2), S_OK);
  EXPECT_EQ(qorVehicle_DefaultWeapon("gun"), S_OK);
  // A hull that cannot be loaded is refused but does not close the type: EndVehicle still
  // publishes it below, without a hull.
  EXPECT_EQ(qorVehicle_Hull("missing-model"), E_FAIL);
  EXPECT_EQ(qorVehicle_WeaponSlot("gun1", 0), E_FAIL);  // still no hull
  ASSERT_EQ(qorVehicle_EndVehicle(), S_OK);
  VehicleType jeep = nullptr, other = nullptr;
  ASSERT_EQ(qorVehicle_FindVehicle("Jeep", &jeep), S_OK);
  EXPECT_EQ(qorVehicle_FindVehicle("Other", &other), E_FAIL);
  const QorVehicleTestType info = TypeInfo(jeep);
  EXPECT_EQ(info.hitPoints, 77);
  // Without a hull the type has no detail levels, and its radius reads 5.
  EXPECT_EQ(info.lodCount, 0);
  EXPECT_FLOAT_EQ(info.radius, 5.0f);
}

TEST_F(VehicleBadInput, NullHandlesAreRefusedOrIgnored) {
  char buffer[16] = "keep";
  // A recognisable non-null value: if a refused GetVehicleIcon cleared or replaced it, the
  // comparison after the loop would fail.
  TextureHandle texture = &buffer;
  ModelData* model = nullptr;
  VehiclePhysicData* record = nullptr;
  VehicleInstPhysicData* instRecord = nullptr;
  VehicleInstance target = nullptr;
  float f = 0;
  float v3[3] = {};
  D3DMATRIX m{};
  D3DVECTOR lo{}, hi{};
  const Refusal refusals[] = {
      {"GetVehicleFullName", [&] { return qorVehicle_GetVehicleFullName(nullptr, buffer, 16); }},
      {"GetVehicleDescription", [&] { return qorVehicle_GetVehicleDescription(nullptr, buffer, 16); }},
      {"GetVehicleIcon", [&] { return qorVehicle_GetVehicleIcon(nullptr, &texture); }},
      {"GetVehicleModel", [&] { return qorVehicle_GetVehicleModel(nullptr, 1, &model); }},
      {"GetVehiclePhysicData", [&] { return qorVehicle_GetVehiclePhysicData(nullptr, &record); }},
      {"GetVehicleInstPhysicData", [&] { return qorVehicle_GetVehicleInstPhysicData(nullptr, &instRecord); }},
      {"SetClosestTarget", [] { return qorVehicle_SetClosestTarget(nullptr); }},
      {"SetNextTarget", [] { return qorVehicle_SetNextTarget(nullptr); }},
      {"GetCurrentTarget", [&] { return qorVehicle_GetCurrentTarget(nullptr, &target); }},
      {"SetDamage", [] { return qorVehicle_SetDamage(nullptr, 50); }},
      {"GetDamage", [&] { return qorVehicle_GetDamage(nullptr, &f); }},
      {"GetInstanceCoords", [&] { return qorVehicle_GetInstanceCoords(nullptr, v3, v3, v3, v3); }},
      {"SetInstanceCoords", [&] { return qorVehicle_SetInstanceCoords(nullptr, v3, v3, v3, v3); }},
      {"GetInstancePivot", [&] { return qorVehicle_GetInstancePivot(nullptr, v3, v3, v3, v3); }},
      {"SetInstancePivot", [&] { return qorVehicle_SetInstancePivot(nullptr, v3, v3, v3, v3); }},
      {"SetPosition", [] { return qorVehicle_SetPosition(nullptr, 1, 2, 3); }},
      {"SetDirection", [] { return qorVehicle_SetDirection(nullptr, 1, 2, 3); }},
      {"GetWorldMatrix", [&] { return qorVehicle_GetWorldMatrix(nullptr, &m); }},
      {"GetViewMatrix", [&] { return qorVehicle_GetViewMatrix(nullptr, &m); }},
      {"GetAABB", [&] { return qorVehicle_GetAABB(nullptr, &lo, &hi); }},
      {"EnableRender", [] { return qorVehicle_EnableRender(nullptr, 1); }},
  };
  for (const Refusal& r : refusals) EXPECT_EQ(r.call(), E_FAIL) << r.label;
  EXPECT_STREQ(buffer, "keep");
  EXPECT_EQ(texture, static_cast<TextureHandle>(&buffer));
  // Controls, damage points and destruction answer 0 for a null vehicle and do nothing.
  EXPECT_EQ(qorVehicle_Cruise(nullptr, 1), S_OK);
  EXPECT_EQ(qorVehicle_Strafe(nullptr, 1), S_OK);
  EXPECT_EQ(qorVehicle_Yaw(nullptr, 1), S_OK);
  EXPECT_EQ(qorVehicle_Pitch(nullptr, 1), S_OK);
  EXPECT_EQ(qorVehicle_Roll(nullptr, 1), S_OK);
  EXPECT_EQ(qorVehicle_Alt(nullptr, 1), S_OK);
  EXPECT_EQ(qorVehicle_Aim(nullptr, 1, nullptr), S_OK);
  EXPECT_EQ(qorVehicle_DestroyInstance(nullptr), S_OK);
  EXPECT_EQ(qorVehicle_AddDamage(nullptr, 5), S_OK);
  // Id 0 stands for no vehicle in both directions: a null handle yields 0, and 0 yields a null
  // handle.
  EXPECT_EQ(qorVehicle_GetInstanceId(nullptr), 0u);
  EXPECT_EQ(qorVehicle_InstanceFromId(0), nullptr);
  // The fixture's recorders add an entry for each destruction notice, so passing a null vehicle on
  // to the world would leave "world 0" here.
  EXPECT_TRUE(g_trace.empty());
  VehicleInstance out = nullptr;
  EXPECT_EQ(qorVehicle_CreateInstance("Tank", "t", nullptr), E_FAIL);
  EXPECT_EQ(qorVehicle_CreateInstance(nullptr, "t", &out), E_FAIL);
  EXPECT_EQ(qorVehicle_CreateInstance("Tank", nullptr, &out), E_FAIL);
}

TEST_F(VehicleBadInput, OverLongNamesAreCutAndStillFound) {
  // 600 characters exceed both limits checked below: 255 for the full name and the instance name,
  // 31 for the destruction block.
  const std::string longName(600, 'v');
  ASSERT_EQ(qorVehicle_BeginVehicle(longName.c_str()), S_OK);
  ASSERT_EQ(qorVehicle_FullName(longName.c_str()), S_OK);
  ASSERT_EQ(qorVehicle_DestructionEffectBlock(longName.c_str()), S_OK);
  ASSERT_EQ(qorVehicle_EndVehicle(), S_OK);
  VehicleType type = nullptr;
  // Searching with the uncut name must still reach the type, so callers need not know the limit.
  ASSERT_EQ(qorVehicle_FindVehicle(longName.c_str(), &type), S_OK);
  // Larger than the name itself, so a result of 255 characters is the library's cut and not the
  // size of this buffer.
  char full[1024] = {};
  ASSERT_EQ(qorVehicle_GetVehicleFullName(type, full, sizeof(full)), S_OK);
  EXPECT_EQ(std::string(full), longName.substr(0, 255));
  EXPECT_EQ(std::string(TypeInfo(type).destructionBlock), longName.substr(0, 31));
  VehicleInstance v = Create(longName.c_str(), longName.c_str());
  VehicleInstance found = nullptr;
  // The instance was created with 600 characters and is looked up by the first 255, the length at
  // which its name is kept.
  ASSERT_EQ(qorVehicle_FindInstance(longName.substr(0, 255).c_str(), &found), S_OK);
  EXPECT_EQ(found, v);
  // A destruction block nobody knows plays nothing.
  EXPECT_EQ(qorVehicle_DestroyInstance(v), S_OK);
}

TEST_F(VehicleBadInput, ModulesMissingBehindTheDoorAreReportedOnceAndVehiclesStillWork) {
  ASSERT_EQ(qorVehicle_Finalize(), S_OK);
  // The fixture connected a full door, so the modules are removed while the library is shut down
  // and it then starts without them. TearDown disconnects again, which makes restoring the door
  // here unnecessary.
  ASSERT_EQ(qorVehicle_ConnectModules(nullptr), S_OK);
  ASSERT_EQ(qorVehicle_Initialize(), S_OK);
  VehicleType type = Define("Tank");
  EXPECT_EQ(TypeInfo(type).physic, nullptr);
  VehicleInstance v = Create("Tank", "t");
  // Starts as an arbitrary non-null address that is never dereferenced. Reading null afterwards
  // proves that the call wrote the pointer, which a null start could not show.
  VehicleInstPhysicData* record = reinterpret_cast<VehicleInstPhysicData*>(&type);
  ASSERT_EQ(qorVehicle_GetVehicleInstPhysicData(v, &record), S_OK);
  EXPECT_EQ(record, nullptr);
  VehicleInstance out = nullptr;
  EXPECT_EQ(qorVehicle_CreateInstance("Unknown", "u", &out), E_FAIL);  // no database to compile it
  qorVehicle_Cruise(v, 1);
  // The fake clock moves only when a test moves it; without this step Update would see no time
  // pass.
  g_tick += 10;
  EXPECT_EQ(qorVehicle_Update(), S_OK);
  EXPECT_EQ(qorVehicle_DestroyInstance(v), S_OK);
  // Read after creation, control, update and destruction, so a module reported again by any of
  // these steps would appear twice.
  const std::string text = ConsoleText();
  for (const char* module : {"qorVehiclePhysic", "qorVehicleAI", "qorWorld", "qorDatabase"}) {
    const std::string line = std::string("\nModule ") + module + " is missing\n";
    const size_t first = text.find(line);
    EXPECT_NE(first, std::string::npos) << module;
    // Two reports in a row share a newline, so the second search starts one character after the
    // first match and not after its end. If the first search found nothing, npos + 1 wraps to 0
    // and the whole text is searched again, leaving only the check above to fail.
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << module;
  }
}

}  // namespace
}  // namespace vehicletest
