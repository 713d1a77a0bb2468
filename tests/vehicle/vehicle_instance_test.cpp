// Vehicle instances: creation and lookup, placement, controls and their effect
// classes, damage levels, the destruction sequence and the vehicle frame.
#include <algorithm>
#include <cstring>

#include "vehicle/vehicle_fixture.h"

namespace vehicletest {
namespace {

// A type whose effect slots play "engine" for the classes given, in order.
VehicleType DefineWithSlots(const char* name, std::initializer_list<int32_t> classes, uint32_t parameter = 0,
                            int32_t depth = 0) {
  // The checks here are EXPECT, because ASSERT needs a function that returns void; after a failed
  // step the helper carries on and may return a null type.
  EXPECT_EQ(qorVehicle_BeginVehicle(name), S_OK);
  EXPECT_EQ(qorVehicle_Hull("hull"), S_OK);
  // Slots are added in list order, so entry i of Modes() belongs to the i-th class given. All
  // slots share the one parameter.
  for (int32_t c : classes) EXPECT_EQ(qorVehicle_EffectSlot("Body", c, "engine", parameter), S_OK);
  EXPECT_EQ(qorVehicle_DamageDepth(depth), S_OK);
  EXPECT_EQ(qorVehicle_EndVehicle(), S_OK);
  VehicleType type = nullptr;
  EXPECT_EQ(qorVehicle_FindVehicle(name, &type), S_OK);
  return type;
}

// Shared base of the instance, damage and destruction tests. Effects are observed through Modes()
// and time moves through Frame(), so a test states exactly how many milliseconds an update sees.
class VehicleInstances : public VehicleTest {
 protected:
  // Play modes of the instance's slots in slot order.
  static std::vector<int> Modes(VehicleInstance v) {
    const QorVehicleTestInstance info = InstanceInfo(v);
    std::vector<int> modes;
    // The tests read 1 as playing and 0 as stopped; Mode() gives -1 for an effect that has been
    // freed. The loop is bounded by the instance's own entry count, so the vector's length also
    // checks the number of slots.
    for (int i = 0; i < info.entryCount; ++i) modes.push_back(Mode(info.ub[i]));
    return modes;
  }
  // The clock is advanced before the update, so ms is what this update finds added since the
  // previous one. The result is returned for the caller to assert on.
  static HRESULT Frame(DWORD ms) {
    g_tick += ms;
    return qorVehicle_Update();
  }
};

TEST_F(VehicleInstances, NamesAreUniqueOverAllTypesAndLookupIgnoresCase) {
  Define("Tank");
  Define("Jeep");
  VehicleInstance a = Create("Tank", "alpha");
  // Preloaded with an address that is no vehicle: starting from null, a failing create that wrote
  // null would look the same as one that wrote nothing.
  VehicleInstance out = reinterpret_cast<VehicleInstance>(&a);
  // Clashes with "alpha" although both the type and the letter case differ.
  EXPECT_EQ(qorVehicle_CreateInstance("Jeep", "ALPHA", &out), E_FAIL);
  EXPECT_EQ(out, reinterpret_cast<VehicleInstance>(&a));  // untouched
  VehicleInstance found = nullptr;
  ASSERT_EQ(qorVehicle_FindInstance("Alpha", &found), S_OK);
  EXPECT_EQ(found, a);
  EXPECT_EQ(qorVehicle_FindInstance("beta", &found), E_FAIL);
  EXPECT_EQ(InstanceInfo(a).hitPoints, 100000);
  VehicleInstPhysicData* record = nullptr;
  ASSERT_EQ(qorVehicle_GetVehicleInstPhysicData(a, &record), S_OK);
  ASSERT_NE(record, nullptr);
  // The physics record points back to its vehicle, so code holding only the record can reach the
  // instance.
  EXPECT_EQ(record->vehicleInstance, a);
}

TEST_F(VehicleInstances, AnUnknownTypeIsCompiledThroughTheDatabase) {
  VehicleInstance v = nullptr;
  // Neither type is defined beforehand, so both creations go through the compile hook. This one
  // fails there and must leave v null.
  EXPECT_EQ(qorVehicle_CreateInstance("Nowhere", "n1", &v), E_FAIL);
  EXPECT_EQ(v, nullptr);
  EXPECT_EQ(qorVehicle_CreateInstance("Compiled", "c1", &v), S_OK);
  EXPECT_NE(v, nullptr);
  // One entry per name: the failed compilation is not tried a second time.
  EXPECT_EQ(g_trace, (std::vector<std::string>{"compile Nowhere", "compile Compiled"}));
}

// Enumeration callback whose return value steers the walk: nonzero goes on, zero stops. The size
// is tested after the push, so the third name is still recorded and the fourth is not visited.
int CollectNames(const char* name, VehicleInstance, VehicleType, void* user) {
  auto* names = static_cast<std::vector<std::string>*>(user);
  names->push_back(name);
  return names->size() < 3 ? 1 : 0;
}

TEST_F(VehicleInstances, EnumerationGoesTypeByTypeInCreationOrderAndStopsOnZero) {
  Define("Tank");
  Define("Jeep");
  // Created in turn across the types so the orders can be told apart: plain creation order would
  // begin j1, t1, whereas Tank, defined first, must give both its vehicles before Jeep's.
  Create("Jeep", "j1");
  Create("Tank", "t1");
  Create("Jeep", "j2");
  Create("Tank", "t2");
  std::vector<std::string> names;
  // A walk cut short by its callback still reports S_OK.
  EXPECT_EQ(qorVehicle_EnumerateInstances(CollectNames, &names), S_OK);
  EXPECT_EQ(names, (std::vector<std::string>{"t1", "t2", "j1"}));
}

// Destroys the following vehicle first and then the current one, so a walk that had kept a pointer
// to either would step onto a dead instance. It relies on names made of one letter and one digit.
int DestroyEachAndTheNext(const char* name, VehicleInstance instance, VehicleType, void* user) {
  static_cast<std::vector<std::string>*>(user)->push_back(name);
  VehicleInstance next = nullptr;
  // Raises the digit, "a1" giving "a2". The name is read here and above, before the destroy calls,
  // because its text may go with the instance.
  const std::string nextName = std::string(name).substr(0, 1) + char(name[1] + 1);
  if (SUCCEEDED(qorVehicle_FindInstance(nextName.c_str(), &next))) qorVehicle_DestroyInstance(next);
  qorVehicle_DestroyInstance(instance);
  return 1;
}

TEST_F(VehicleInstances, EnumerationSurvivesACallbackThatDestroysVehicles) {
  Define("Tank");
  for (const char* name : {"a1", "a2", "a3", "a4"}) Create("Tank", name);
  std::vector<std::string> names;
  EXPECT_EQ(qorVehicle_EnumerateInstances(DestroyEachAndTheNext, &names), S_OK);
  // a1 takes a2 with it and a3 takes a4, so just two of the four vehicles are visited.
  EXPECT_EQ(names, (std::vector<std::string>{"a1", "a3"}));
  VehicleInstance left = nullptr;
  EXPECT_EQ(qorVehicle_FindInstance("a4", &left), E_FAIL);
}

TEST_F(VehicleInstances, SetDirectionBuildsAnOrthonormalFrameAndTheMatricesFollowIt) {
  Define("Tank");
  VehicleInstance v = Create("Tank", "t");
  ASSERT_EQ(qorVehicle_SetPosition(v, 1, 2, 3), S_OK);
  // The length of 2 is deliberate: it shows that the direction keeps its length while right and up
  // come out as unit vectors. With up (0, 1, 0), up x direction is (0, 0, -2), normalised to (0,
  // 0, -1).
  ASSERT_EQ(qorVehicle_SetDirection(v, 2, 0, 0), S_OK);
  float right[3], up[3], dir[3], pos[3];
  ASSERT_EQ(qorVehicle_GetInstanceCoords(v, right, up, dir, pos), S_OK);
  EXPECT_EQ(std::vector<float>(dir, dir + 3), (std::vector<float>{2, 0, 0}));  // not normalised
  EXPECT_NEAR(right[2], -1, 1e-6);
  EXPECT_NEAR(up[1], 1, 1e-6);
  D3DMATRIX world{};
  ASSERT_EQ(qorVehicle_GetWorldMatrix(v, &world), S_OK);
  EXPECT_NEAR(world._13, -1, 1e-6);  // right row with the identity pivot
  // The third row is the direction as stored, so its length of 2 carries into the world matrix.
  EXPECT_NEAR(world._31, 2, 1e-6);
  EXPECT_EQ(world._41, 1);
  EXPECT_EQ(world._43, 3);
  EXPECT_EQ(world._44, 1);
  // The eye (0, 1.5, 0.5) in the frame lies at (1 + 1, 3.5, 3); the view maps it to the origin.
  D3DMATRIX view{};
  ASSERT_EQ(qorVehicle_GetViewMatrix(v, &view), S_OK);
  const float eye[3] = {2, 3.5f, 3};
  for (int c = 0; c < 3; ++c) {
    const float* m = &view._11;
    // A row vector times the matrix with w = 1: column c is made of elements c, 4 + c and 8 + c,
    // and 12 + c adds the translation.
    const float at = eye[0] * m[c] + eye[1] * m[4 + c] + eye[2] * m[8 + c] + m[12 + c];
    EXPECT_NEAR(at, 0, 1e-5) << c;
  }
  // A quarter turn of the pivot about y turns the frame's rows.
  const float pr[3] = {0, 0, -1}, pu[3] = {0, 1, 0}, pd[3] = {1, 0, 0};
  ASSERT_EQ(qorVehicle_SetInstancePivot(v, pr, pu, pd, nullptr), S_OK);
  ASSERT_EQ(qorVehicle_GetWorldMatrix(v, &world), S_OK);
  EXPECT_NEAR(world._11, 2, 1e-6);  // first row = pivot's row 0 applied: dir x 1
  // A null instance is refused here, unlike in qorVehicle_DestroyInstance, which accepts null with
  // S_OK.
  EXPECT_EQ(qorVehicle_GetInstanceCoords(nullptr, right, up, dir, pos), E_FAIL);
}

TEST_F(VehicleInstances, ControlsGoToPhysicsAndSwitchTheirClasses) {
  // The classes are listed as three opposing pairs, so each result below reads as cruise, strafe,
  // yaw.
  DefineWithSlots("Boat", {QORVEHICLE_EC_CRUISE_FORWARD, QORVEHICLE_EC_CRUISE_BACKWARD, QORVEHICLE_EC_STRAFE_LEFT,
                           QORVEHICLE_EC_STRAFE_RIGHT, QORVEHICLE_EC_YAW_LEFT, QORVEHICLE_EC_YAW_RIGHT});
  VehicleInstance v = Create("Boat", "b");
  EXPECT_EQ(Modes(v), (std::vector<int>{0, 0, 0, 0, 0, 0}));
  // The sign picks the side of a pair: negative cruise is backward, positive strafe is right,
  // negative yaw is left.
  qorVehicle_Cruise(v, -0.5f);
  qorVehicle_Strafe(v, 1);
  qorVehicle_Yaw(v, -1);
  EXPECT_EQ(Modes(v), (std::vector<int>{0, 1, 0, 1, 1, 0}));
  // The change of sign has to stop the backward effect as well as start the forward one, and must
  // not touch the strafe and yaw pairs.
  qorVehicle_Cruise(v, 0.25f);
  EXPECT_EQ(Modes(v), (std::vector<int>{1, 0, 0, 1, 1, 0}));
  qorVehicle_Cruise(v, 0);
  qorVehicle_Strafe(v, 0);
  qorVehicle_Yaw(v, 0);
  EXPECT_EQ(Modes(v), (std::vector<int>{0, 0, 0, 0, 0, 0}));
  qorVehicle_Cruise(v, 0.75f);
  qorVehicle_Pitch(v, 0.5f);
  // Lies outside -1 to 1 on purpose: the record below must hold -2, not a clamped value.
  qorVehicle_Alt(v, -2);
  EXPECT_EQ(qorVehicle_Aim(v, 3, nullptr), S_OK);  // physics ignores aim
  VehicleInstPhysicData* record = nullptr;
  ASSERT_EQ(qorVehicle_GetVehicleInstPhysicData(v, &record), S_OK);
  EXPECT_EQ(record->cruise.input, 0.75f);
  EXPECT_EQ(record->pitchInput, 0.5f);
  EXPECT_EQ(record->altitudeInput, -2);
}

struct DamageCase {
  // Damage as a percentage of the hit points. The cases fix the first step as inclusive: 14.9 is
  // level 0 and 15 is level 1.
  float percent;
  int32_t level;
  // How many lower levels keep playing beside the current one. Level L with depth D plays classes
  // 100 + L - D to 100 + L, as far as slots exist: level 4 with depth 2 plays 102, 103 and 104.
  int32_t depth;
  std::vector<int> modes;  // classes 101..104
  // Becomes the test's name suffix, so it must be unique in the suite and hold only characters
  // that GoogleTest accepts in names.
  const char* label;
};

class VehicleDamage : public VehicleInstances, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(VehicleDamage, ThePercentGivesTheLevelAndTheLevelItsClasses) {
  const DamageCase& c = GetParam();
  DefineWithSlots("Tank", {101, 102, 103, 104}, 0, c.depth);
  VehicleInstance v = Create("Tank", "t");
  ASSERT_EQ(qorVehicle_SetDamage(v, c.percent), S_OK);
  EXPECT_EQ(InstanceInfo(v).damageLevel, c.level);
  EXPECT_EQ(Modes(v), c.modes);
  // Starts at a value no case uses, so a getter that wrote nothing could not pass.
  float percent = -1;
  ASSERT_EQ(qorVehicle_GetDamage(v, &percent), S_OK);
  // Compared exactly, not approximately: the percentage must come back as it was set, even for
  // 14.9.
  EXPECT_EQ(percent, c.percent);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, VehicleDamage,
    ::testing::Values(DamageCase{14.9f, 0, 3, {0, 0, 0, 0}, "Below15"}, DamageCase{15, 1, 3, {1, 0, 0, 0}, "At15"},
                      DamageCase{45, 2, 0, {0, 1, 0, 0}, "At45Depth0"}, DamageCase{45, 2, 1, {1, 1, 0, 0}, "At45Depth1"},
                      DamageCase{75, 3, 1, {0, 1, 1, 0}, "At75Depth1"}, DamageCase{95, 4, 0, {0, 0, 0, 1}, "At95Depth0"},
                      DamageCase{95, 4, 2, {0, 1, 1, 1}, "At95Depth2"}, DamageCase{100, 4, 3, {1, 1, 1, 1}, "At100Depth3"}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.label); });

TEST_F(VehicleInstances, DamageEqualToTheHitPointsLeavesTheVehicleOneMorePointDestroysIt) {
  ASSERT_EQ(qorVehicle_BeginVehicle("Tank"), S_OK);
  // A small total keeps the sums easy: 50 of 200 is 25 percent, healing 20 leaves 30 or 15
  // percent, and 170 more makes exactly 200.
  ASSERT_EQ(qorVehicle_HitPoints(200), S_OK);
  ASSERT_EQ(qorVehicle_EndVehicle(), S_OK);
  VehicleInstance v = Create("Tank", "t");
  ASSERT_EQ(qorVehicle_AddDamage(v, 50), S_OK);
  float percent = 0;
  ASSERT_EQ(qorVehicle_GetDamage(v, &percent), S_OK);
  EXPECT_FLOAT_EQ(percent, 25);
  ASSERT_EQ(qorVehicle_AddDamage(v, -20), S_OK);  // heals
  ASSERT_EQ(qorVehicle_GetDamage(v, &percent), S_OK);
  EXPECT_FLOAT_EQ(percent, 15);
  ASSERT_EQ(qorVehicle_AddDamage(v, 170), S_OK);
  ASSERT_EQ(qorVehicle_GetDamage(v, &percent), S_OK);
  EXPECT_FLOAT_EQ(percent, 100);
  VehicleInstance found = nullptr;
  ASSERT_EQ(qorVehicle_FindInstance("t", &found), S_OK);
  ASSERT_EQ(qorVehicle_AddDamage(v, 1), S_OK);
  // Checked by name, because v must not be used once the vehicle is gone.
  EXPECT_EQ(qorVehicle_FindInstance("t", &found), E_FAIL);
}

// ---------------------------------------------------------------- destruction

class VehicleDestruction : public VehicleInstances {
 protected:
  void SetUp() override {
    VehicleInstances::SetUp();
    // The count given at registration sets how many arguments the hook receives; the two here are
    // the type's name and the vehicle's name.
    ASSERT_EQ(qorConsole_RegisterCommand("Mission", "StartVehicleDestruction", 2, StartHook, 0, 0, 0), S_OK);
    ASSERT_EQ(qorConsole_RegisterCommand("Mission", "EndVehicleDestruction", 0, EndHook, 0, 0, 0), S_OK);
    ASSERT_EQ(qorVehicle_BeginVehicle("Tank"), S_OK);
    ASSERT_EQ(qorVehicle_Hull("hull"), S_OK);
    ASSERT_EQ(qorVehicle_EffectSlot("Body", 1, "engine", 0), S_OK);
    // A second slot on another mount, so the tests can see that more than one effect is freed.
    ASSERT_EQ(qorVehicle_EffectSlot("gun1", 2, "smoke", 0), S_OK);
    ASSERT_EQ(qorVehicle_DestructionEffectBlock("boom"), S_OK);
    ASSERT_EQ(qorVehicle_HitPoints(100), S_OK);
    ASSERT_EQ(qorVehicle_EndVehicle(), S_OK);
    // Begins with the full door and replaces one entry, so the physics and AI notices are still
    // traced beside the world's.
    qorVehicleDoor door = FullDoor();
    door.worldOnVehicleDestruction = WorldTrace;
    ASSERT_EQ(qorVehicle_ConnectModules(&door), S_OK);
  }
  static HRESULT WorldTrace(VehicleInstance v) {
    Trace(Named("world", v));
    return S_OK;
  }
  // The hooks record themselves with their arguments and how many sparks the
  // destruction block has started so far.
  static void StartHook(uint32_t, int argc, const char** argv) {
    std::string line = "start";
    // Each argument adds a space before itself, so an empty one still shows up as an extra space.
    for (int i = 0; i < argc; ++i) line += std::string(" ") + argv[i];
    Trace(line);
    // Enters the destruction again from inside itself. The trace line is written first, so a
    // second run would leave a second "start".
    if (s_destroyAgain) qorVehicle_DestroyInstance(s_destroyAgain);
  }
  static void EndHook(uint32_t, int, const char**) { Trace("end"); }
  // Appends the number of sparks started so far, which places an event before or after the
  // destruction block. The zeroed struct makes the count 0 if the effect cannot be read.
  static void Trace(const std::string& what) {
    QorEffectTestEffect spark{};
    qorEffectTest_GetEffect(QOREFFECTTEST_HIT, "spark", &spark);
    g_trace.push_back(what + " [sparks " + std::to_string(spark.starts) + "]");
  }
  // Static because the hooks are plain functions without a user pointer; null switches the second
  // destruction off.
  static inline VehicleInstance s_destroyAgain = nullptr;
  void TearDown() override {
    // The static outlives the fixture object, and a handle left in it would make the next test's
    // hook destroy a vehicle that no longer exists.
    s_destroyAgain = nullptr;
    VehicleInstances::TearDown();
  }
};

TEST_F(VehicleDestruction, TheSequenceRunsHooksBlockNoticesAndRecordInOrder) {
  VehicleInstance v = Create("Tank", "t1");
  // The id and the effect pointers are taken now, since v cannot be asked for them after its
  // destruction.
  const uint32_t id = qorVehicle_GetInstanceId(v);
  const std::vector<UBInstance*> ubs = {InstanceInfo(v).ub[0], InstanceInfo(v).ub[1]};
  ASSERT_NE(ubs[0], nullptr);
  // Drops whatever the creation traced, leaving the destruction alone to be compared.
  g_trace.clear();
  ASSERT_EQ(qorVehicle_DestroyInstance(v), S_OK);
  const std::string n = std::to_string(id);
  // The spark count changes between the start hook and the world's notice, so the block starts
  // there. The physics record goes only after physics and AI have been told.
  EXPECT_EQ(g_trace, (std::vector<std::string>{"start Tank t1 [sparks 0]", "world " + n + " [sparks 1]",
                                               "physic notice " + n, "ai " + n, "physic destroy " + n,
                                               "end [sparks 1]"}));
  for (UBInstance* ub : ubs) EXPECT_EQ(Mode(ub), -1);  // freed
  EXPECT_EQ(qorVehicle_InstanceFromId(id), nullptr);   // a destroyed target reads as none
  VehicleType type = nullptr;
  ASSERT_EQ(qorVehicle_FindVehicle("Tank", &type), S_OK);
  EXPECT_EQ(TypeInfo(type).instanceCount, 0);
  EXPECT_EQ(qorVehicle_DestroyInstance(nullptr), S_OK);
}

TEST_F(VehicleDestruction, AHookThatDestroysTheSameVehicleAgainIsIgnored) {
  VehicleInstance v = Create("Tank", "t1");
  s_destroyAgain = v;
  g_trace.clear();
  // One point more than the 100 hit points, so the destruction is reached through damage and not
  // by a direct call.
  ASSERT_EQ(qorVehicle_AddDamage(v, 101), S_OK);
  // One start, one end, one set of notices.
  EXPECT_EQ(std::count_if(g_trace.begin(), g_trace.end(), [](const std::string& s) { return s.rfind("start", 0) == 0; }),
            1);
  // rfind with position 0 matches only at the beginning of the string, so this counts the lines
  // that start with the word whatever follows it.
  EXPECT_EQ(std::count_if(g_trace.begin(), g_trace.end(), [](const std::string& s) { return s.rfind("end", 0) == 0; }),
            1);
  EXPECT_EQ(std::count_if(g_trace.begin(), g_trace.end(), [](const std::string& s) { return s.rfind("world", 0) == 0; }),
            1);
}

TEST_F(VehicleDestruction, HooksRegisteredForMoreArgumentsReadEmptyWords) {
  // Removes the hooks made in SetUp so that the same names can be registered with other argument
  // counts.
  ASSERT_EQ(qorConsole_UnregisterCommand("Mission"), S_OK);
  ASSERT_EQ(qorConsole_RegisterCommand("Mission", "StartVehicleDestruction", 4, StartHook, 0, 0, 0), S_OK);
  ASSERT_EQ(qorConsole_RegisterCommand("Mission", "EndVehicleDestruction", 16, EndHook, 0, 0, 0), S_OK);
  VehicleInstance v = Create("Tank", "t1");
  g_trace.clear();
  ASSERT_EQ(qorVehicle_DestroyInstance(v), S_OK);
  // Three spaces: one for each of the two empty arguments and one that belongs to the spark
  // suffix.
  EXPECT_EQ(g_trace.front(), "start Tank t1   [sparks 0]");
  EXPECT_EQ(g_trace.back(), "end [sparks 1]");
}

// A projectile that hits the target vehicle at its first collision test.
inline uint32_t g_targetId = 0;
// Reports a hit on every call, whatever the path. The target is looked up by id each time, so
// after its destruction the object is null, not a stale pointer.
HRESULT HitVehicle(const float*, float* end, float, int* hit, float* normal, uint32_t* flags, void** object) {
  *hit = 1;
  normal[0] = 0, normal[1] = 0, normal[2] = -1;
  if (flags) *flags = QOREFFECT_SURFACE_VEHICLE;
  *object = qorVehicle_InstanceFromId(g_targetId);
  (void)end;
  return S_OK;
}
// The weapon's hit callback: a vehicle hit pushes it and deals the damage.
void KillOnHit(int32_t type, float* position, float* direction, float*, void* object, void*) {
  g_trace.push_back("hit " + std::to_string(type));
  // Everything below needs a live vehicle, so other kinds of hit and a null object stop here,
  // after the trace.
  if (type != HIT_TYPE_VEHICLE || !object) return;
  // The push comes before the damage: 1000 points exceed the target's 100, so the object is gone
  // when the next call returns.
  qorVehiclePhysic_Force(object, position, direction, 1000.0f / 500.0f);
  qorVehicle_AddDamage(object, 1000);
}

// The calls nest: the effects frame calls HitVehicle, then KillOnHit, whose damage destroys the
// vehicle and frees its engine effect while that frame is still running.
TEST_F(VehicleDestruction, AVehicleKilledFromInsideAProjectileHitLeavesNothingBehind) {
  VehicleInstance v = Create("Tank", "target");
  g_targetId = qorVehicle_GetInstanceId(v);
  UBInstance* ub = InstanceInfo(v).ub[0];
  qorVehicle_Cruise(v, 1);  // its engine effect plays
  ASSERT_EQ(Mode(ub), 1);
  ASSERT_EQ(qorEffectTest_CreateController("ctrl", 5000, 10.0f, 0, 0, 0, 0, 100), S_OK);
  ASSERT_EQ(qorEffect_BeginTFlyBlock("shot"), S_OK);
  ASSERT_EQ(qorEffect_SetTFlyBlockController("ctrl"), S_OK);
  ASSERT_EQ(qorEffect_EndTFlyBlock(nullptr), S_OK);
  ASSERT_EQ(qorEffect_SetupTerrainCallbacks(nullptr, nullptr, nullptr, HitVehicle), S_OK);
  ASSERT_EQ(qorEffect_Render(), S_OK);
  const float from[3] = {0, 0, -5}, dir[3] = {0, 0, 1}, up[3] = {0, 1, 0};
  ASSERT_EQ(qorEffect_PlayTFlyBlock("shot", from, dir, up, nullptr, KillOnHit), S_OK);
  g_trace.clear();
  g_tick += 150;
  ASSERT_EQ(qorEffect_Render(), S_OK);  // the hit arrives inside the effects frame
  ASSERT_FALSE(g_trace.empty());
  // The 5 is HIT_TYPE_VEHICLE: with another type KillOnHit would have returned early and no "end"
  // would follow.
  EXPECT_EQ(g_trace.front(), "hit 5");
  EXPECT_EQ(g_trace.back(), "end [sparks 1]");
  VehicleInstance found = nullptr;
  EXPECT_EQ(qorVehicle_FindInstance("target", &found), E_FAIL);
  EXPECT_EQ(Mode(ub), -1);
  g_tick += 150;
  EXPECT_EQ(qorEffect_Render(), S_OK);  // the user effects no longer ask after the vehicle
  EXPECT_EQ(Frame(20), S_OK);
}

TEST_F(VehicleDestruction, FinalisingDeletesInstancesWithoutHooksButWithNoticesAndFreesTheirEffects) {
  VehicleInstance a = Create("Tank", "a");
  VehicleInstance b = Create("Tank", "b");
  // The ids must be read before finalising, which deletes both vehicles.
  const std::string na = std::to_string(qorVehicle_GetInstanceId(a)), nb = std::to_string(qorVehicle_GetInstanceId(b));
  std::vector<UBInstance*> ubs = {InstanceInfo(a).ub[0], InstanceInfo(a).ub[1], InstanceInfo(b).ub[0]};
  g_trace.clear();
  ASSERT_EQ(qorVehicle_Finalize(), S_OK);
  // Vehicles go one after the other in creation order, each with its full set of notices. The
  // count stays at 0 because the destruction block is not played.
  EXPECT_EQ(g_trace, (std::vector<std::string>{"world " + na + " [sparks 0]", "physic notice " + na, "ai " + na,
                                               "physic destroy " + na, "world " + nb + " [sparks 0]",
                                               "physic notice " + nb, "ai " + nb, "physic destroy " + nb}));
  for (UBInstance* ub : ubs) EXPECT_EQ(Mode(ub), -1);
  EXPECT_EQ(qorVehicle_Finalize(), E_FAIL);
  // The effects frame runs on without the vehicles.
  g_tick += 20;
  // An effect still tied to a deleted vehicle would be asked for its position here.
  EXPECT_EQ(qorEffect_Render(), S_OK);
}

// ---------------------------------------------------------------- the frame

struct Ground {
  float height = 0;
  uint32_t flags = QORTERRAIN_SURFACE_GROUND;
};
inline Ground g_ground;
// The same height and flags at every point: the coordinates are ignored, and a test changes the
// terrain by assigning g_ground.
void GroundSurface(float, float, float* height, float* normal, uint32_t* flags) {
  *height = g_ground.height;
  normal[0] = 0, normal[1] = 1, normal[2] = 0;
  *flags = g_ground.flags;
}

TEST_F(VehicleInstances, TheUpdateSkipsShortFramesClampsLongOnesAndRunsInOrder) {
  Define("Tank");
  Define("Jeep");
  // Created before the tank, yet updated after it below: updates go by type in the order of
  // definition.
  VehicleInstance j = Create("Jeep", "j");
  VehicleInstance t = Create("Tank", "t");
  g_traceUpdates = true;
  ASSERT_EQ(Frame(0), S_OK);  // the first update after start
  g_trace.clear();
  ASSERT_EQ(Frame(4), S_OK);
  EXPECT_TRUE(g_trace.empty());  // under 5 ms: nothing, the last tick kept
  // Only 1 ms after the skipped frame, but the time counts from the last tick kept: 4 + 1 reaches
  // the 5 ms minimum, so the update reports 5.
  ASSERT_EQ(Frame(1), S_OK);
  const std::string nt = std::to_string(qorVehicle_GetInstanceId(t)), nj = std::to_string(qorVehicle_GetInstanceId(j));
  EXPECT_EQ(g_trace, (std::vector<std::string>{"ai update 5", "physic update " + nt, "physic update " + nj,
                                               "collisions"}));
  g_trace.clear();
  ASSERT_EQ(Frame(2500), S_OK);
  EXPECT_EQ(g_trace.front(), "ai update 1000");
  EXPECT_EQ(ModuleInfo().frameMs, 1000u);
  ASSERT_EQ(qorConsole_ExecuteString("Vehicle:Physic 0"), S_OK);
  g_trace.clear();
  // Reports 10, so the 1500 ms cut from the long frame were dropped and not carried over.
  ASSERT_EQ(Frame(10), S_OK);
  EXPECT_EQ(g_trace, (std::vector<std::string>{"ai update 10", "collisions"}));
  ASSERT_EQ(qorConsole_ExecuteString("Vehicle:Physic 1"), S_OK);
}

TEST_F(VehicleInstances, GroundEffectsHoldUpToFiveUnitsAboveTheGroundAndFollowTheControls) {
  DefineWithSlots("Hover", {QORVEHICLE_EC_GROUND_MOVING, QORVEHICLE_EC_GROUND_STANDING,
                            QORVEHICLE_EC_GROUND_FORWARD, QORVEHICLE_EC_WATER_STANDING});
  VehicleInstance v = Create("Hover", "h");
  // The terrain is shared by the tests, so each sets it before its first use.
  g_ground = Ground{};
  ASSERT_EQ(qorVehicle_SetSurfaceCallback(GroundSurface), S_OK);
  // Exactly 5 units up still counts as touching; 5.01 further down does not.
  ASSERT_EQ(qorVehicle_SetPosition(v, 0, 5.0f, 0), S_OK);
  ASSERT_EQ(Frame(10), S_OK);
  EXPECT_EQ(InstanceInfo(v).surface, 1);
  EXPECT_EQ(Modes(v), (std::vector<int>{0, 1, 0, 0}));  // standing on the ground
  qorVehicle_Cruise(v, 1);
  ASSERT_EQ(Frame(10), S_OK);
  EXPECT_EQ(Modes(v), (std::vector<int>{1, 0, 1, 0}));  // moving forward
  ASSERT_EQ(qorVehicle_SetPosition(v, 0, 5.01f, 0), S_OK);
  // Cruise is still 1 here, so it is the height alone that silences the moving and forward
  // effects.
  ASSERT_EQ(Frame(10), S_OK);
  EXPECT_EQ(InstanceInfo(v).surface, 0);
  EXPECT_EQ(Modes(v), (std::vector<int>{0, 0, 0, 0}));  // airborne
  qorVehicle_Cruise(v, 0);
  g_ground.flags = QORTERRAIN_SURFACE_WATER;
  ASSERT_EQ(qorVehicle_SetPosition(v, 0, 1, 0), S_OK);
  ASSERT_EQ(Frame(10), S_OK);
  EXPECT_EQ(Modes(v), (std::vector<int>{0, 0, 0, 1}));  // standing on water
}

TEST_F(VehicleInstances, ASlotWithALimitStopsItselfJustAfterItsTime) {
  // The last argument is the slots' parameter, here the limit in milliseconds.
  DefineWithSlots("Jet", {QORVEHICLE_EC_CRUISE_FORWARD}, 2000);
  VehicleInstance v = Create("Jet", "j");
  // Takes up the starting tick first, so that each of the following frames counts for its full 100
  // ms.
  ASSERT_EQ(Frame(0), S_OK);
  qorVehicle_Cruise(v, 1);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(Frame(100), S_OK);
  EXPECT_EQ(Modes(v), (std::vector<int>{1}));  // 2000 ms: not beyond the limit yet
  // The 21st frame brings the time to 2100 ms, the first value above the limit.
  ASSERT_EQ(Frame(100), S_OK);
  EXPECT_EQ(Modes(v), (std::vector<int>{0}));
  // The input was not returned to 0 in between: repeating the same value is enough to restart a
  // slot that its limit had stopped.
  qorVehicle_Cruise(v, 1);  // switching on again starts the timer anew
  EXPECT_EQ(InstanceInfo(v).timer[0], 0u);
  EXPECT_EQ(Modes(v), (std::vector<int>{1}));
}

TEST_F(VehicleInstances, WithoutCallbacksSurfaceLeavesItsOutputsAndValidateAnswersZero) {
  // Distinct starting values, so that any write by a call without a callback would show.
  float height = 7, normal[3] = {1, 2, 3};
  uint32_t flags = 9;
  qorVehicle_Surface(1, 2, &height, normal, &flags);
  EXPECT_EQ(height, 7);
  EXPECT_EQ(normal[2], 3);
  EXPECT_EQ(flags, 9u);
  const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0};
  EXPECT_EQ(qorVehicle_Validate(a, b, 1), 0);
  ASSERT_EQ(qorVehicle_SetSurfaceCallback(GroundSurface), S_OK);
  g_ground = Ground{3.5f, 2};
  qorVehicle_Surface(1, 2, &height, normal, &flags);
  EXPECT_EQ(height, 3.5f);
  EXPECT_EQ(flags, 2u);
  EXPECT_NE(ModuleInfo().callbacks[1], nullptr);
  // Null takes the callback out again, which empties its entry in the module's table.
  ASSERT_EQ(qorVehicle_SetSurfaceCallback(nullptr), S_OK);
  EXPECT_EQ(ModuleInfo().callbacks[1], nullptr);
}

}  // namespace
}  // namespace vehicletest
