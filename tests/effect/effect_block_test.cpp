// Effect blocks: the Begin/Add/End protocol of the four kinds, plays with the
// play context they write, projectiles and the fly instances that follow
// them, user-block instances and the fire blocks' application data.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "effect_fixture.h"

#include "qor/utils/degrees.h"

namespace effecttest {
namespace {

using EffectBlocks = EffectTest;

// ---------------------------------------------------------------- protocol

TEST_F(EffectBlocks, OneBlockOfEachKindMayBeOpenAtATime) {
  // Each kind has its own slot for a block under construction. A second begin of the same kind
  // fails while the slot is taken, whatever the new name is, and ending the block frees it.
  EXPECT_EQ(qorEffect_BeginHitBlock("h"), S_OK);
  EXPECT_EQ(qorEffect_BeginHitBlock("h2"), E_FAIL);
  EXPECT_EQ(qorEffect_BeginFireBlock("f"), S_OK);  // a hit and a fire block open together
  EXPECT_EQ(qorEffect_BeginFireBlock("f2"), E_FAIL);
  EXPECT_EQ(qorEffect_BeginTFlyBlock("t"), S_OK);
  EXPECT_EQ(qorEffect_BeginTFlyBlock("t2"), E_FAIL);
  EXPECT_EQ(qorEffect_BeginUserBlock("u"), S_OK);
  EXPECT_EQ(qorEffect_BeginUserBlock("u2"), E_FAIL);
  HitBlock* h = nullptr;
  HitBlock* f = nullptr;
  EXPECT_EQ(qorEffect_EndHitBlock(&h), S_OK);
  EXPECT_EQ(qorEffect_EndFireBlock(&f), S_OK);
  EXPECT_EQ(qorEffect_EndTFlyBlock(nullptr), S_OK);
  EXPECT_EQ(qorEffect_EndUserBlock(nullptr), S_OK);
  EXPECT_NE(h, nullptr);
  EXPECT_NE(f, nullptr);
  // Fire and hit blocks share the handle type, so this checks that the two open blocks were kept
  // apart and not mixed up when ended.
  EXPECT_NE(h, f);
  EXPECT_EQ(qorEffect_EndHitBlock(nullptr), E_FAIL);  // nothing open
  EXPECT_EQ(qorEffect_BeginHitBlock("h2"), S_OK);    // the slot is free again
}

// "shared12" is exactly eight characters long, so the longer name has the same key and is refused.
// The key is compared by case, and each kind keeps its own names.
TEST_F(EffectBlocks, ANameIsTakenOncePerKind) {
  ASSERT_EQ(qorEffect_BeginHitBlock("shared12"), S_OK);
  ASSERT_EQ(qorEffect_EndHitBlock(nullptr), S_OK);
  EXPECT_EQ(qorEffect_BeginHitBlock("shared12"), E_FAIL);
  EXPECT_EQ(qorEffect_BeginHitBlock("shared12_longer"), E_FAIL);  // the same first eight characters
  EXPECT_EQ(qorEffect_BeginHitBlock("Shared12"), S_OK);          // case matters
  EXPECT_EQ(qorEffect_EndHitBlock(nullptr), S_OK);
  EXPECT_EQ(qorEffect_BeginFireBlock("shared12"), S_OK);  // another kind may share it
  EXPECT_EQ(qorEffect_EndFireBlock(nullptr), S_OK);
  EXPECT_EQ(qorEffect_BeginUserBlock("shared12"), S_OK);
  EXPECT_EQ(qorEffect_EndUserBlock(nullptr), S_OK);
}

TEST_F(EffectBlocks, AddingTheSameEffectTwiceIsRefused) {
  ASSERT_EQ(Make(QOREFFECTTEST_HIT, "spark"), S_OK);
  ASSERT_EQ(qorEffect_BeginHitBlock("b"), S_OK);
  EXPECT_EQ(qorEffect_AddHitEffectHit("spark"), S_OK);
  EXPECT_EQ(qorEffect_AddHitEffectHit("spark"), E_FAIL);
  EXPECT_EQ(qorEffect_AddHitEffectHit("sparkles"), E_FAIL);  // the same effect by its key
  ASSERT_EQ(qorEffect_EndHitBlock(nullptr), S_OK);
  EXPECT_EQ(qorEffectTest_BlockCount(0, "b"), 1);
}

struct AddCase {
  // 0 is a hit, 1 a fly, 2 a fire and 3 a user block, the numbering that BeginKind, EndKind and
  // qorEffectTest_BlockCount share.
  int blockKind;
  // The effect list in which the member is created before the block looks for it.
  int list;
  // Handed on as the last argument of Make; 1 in the UserFromHit case and 0 in the others.
  int freeList;
  bool accepted;
  const char* label;
};

// Kinds other than 0, 1 and 2 fall to the user block, here and in the two helpers below.
HRESULT BeginKind(int kind, const char* name) {
  switch (kind) {
    case 0: return qorEffect_BeginHitBlock(name);
    case 1: return qorEffect_BeginTFlyBlock(name);
    case 2: return qorEffect_BeginFireBlock(name);
    default: return qorEffect_BeginUserBlock(name);
  }
}

HRESULT EndKind(int kind) {
  switch (kind) {
    case 0: return qorEffect_EndHitBlock(nullptr);
    case 1: return qorEffect_EndTFlyBlock(nullptr);
    case 2: return qorEffect_EndFireBlock(nullptr);
    default: return qorEffect_EndUserBlock(nullptr);
  }
}

// Every add export of the kind; the effect is accepted when any takes it.
HRESULT AddAny(int kind, const char* name) {
  switch (kind) {
    case 0:
      // The second add is tried just when the first one fails, so an effect is not added twice. A
      // colour effect gets in through the second call.
      return SUCCEEDED(qorEffect_AddHitEffectHit(name)) || SUCCEEDED(qorEffect_AddHitEffectGamma(name)) ? S_OK
                                                                                                       : E_FAIL;
    case 1: return qorEffect_AddTFlyEffect(name);
    case 2:
      // Works like the hit case: first the fire add, then the gamma add if that was refused.
      return SUCCEEDED(qorEffect_AddFireEffectFire(name)) || SUCCEEDED(qorEffect_AddFireEffectGamma(name)) ? S_OK
                                                                                                         : E_FAIL;
    default: return qorEffect_AddUserEffectUser(name);
  }
}

class EffectBlockAdds : public EffectTest, public ::testing::WithParamInterface<AddCase> {};

// The name "nobody" is refused in every case, which shows that an accepted member was really
// looked up. The block's count confirms the result of the add.
TEST_P(EffectBlockAdds, FindTheirEffectsInTheirOwnListsOnly) {
  const AddCase& c = GetParam();
  ASSERT_EQ(Make(c.list, "member", 100, 0, 1000, 4, 1.0f, c.freeList), S_OK);
  ASSERT_EQ(BeginKind(c.blockKind, "block"), S_OK);
  EXPECT_EQ(AddAny(c.blockKind, "member"), c.accepted ? S_OK : E_FAIL);
  EXPECT_EQ(AddAny(c.blockKind, "nobody"), E_FAIL);
  ASSERT_EQ(EndKind(c.blockKind), S_OK);
  EXPECT_EQ(qorEffectTest_BlockCount(c.blockKind, "block"), c.accepted ? 1 : 0);
  EXPECT_EQ(AddAny(c.blockKind, "member"), E_FAIL);  // no block open
}

// The rules are not symmetrical: a fire block takes a hit effect, but a hit block takes no fire
// effect. A fly block's controller is set by a call of its own and is refused as a member.
INSTANTIATE_TEST_SUITE_P(
    Lists, EffectBlockAdds,
    ::testing::Values(AddCase{0, QOREFFECTTEST_HIT, 0, true, "HitFromHit"},
                      AddCase{0, QOREFFECTTEST_SUPER, 0, true, "HitFromSuper"},
                      AddCase{0, QOREFFECTTEST_COLOUR, 0, true, "HitFromColour"},
                      AddCase{0, QOREFFECTTEST_FIRE, 0, false, "HitNotFromFire"},
                      AddCase{1, QOREFFECTTEST_FLY, 0, true, "TFlyFromFly"},
                      AddCase{1, QOREFFECTTEST_HIT, 0, false, "TFlyNotFromHit"},
                      AddCase{1, QOREFFECTTEST_CONTROLLER, 0, false, "TFlyControllerIsNoMember"},
                      AddCase{2, QOREFFECTTEST_FIRE, 0, true, "FireFromFire"},
                      AddCase{2, QOREFFECTTEST_HIT, 0, true, "FireFromHit"},
                      AddCase{2, QOREFFECTTEST_COLOUR, 0, true, "FireFromColour"},
                      AddCase{2, QOREFFECTTEST_USER, 0, false, "FireNotFromUser"},
                      AddCase{3, QOREFFECTTEST_USER, 0, true, "UserFromUser"},
                      AddCase{3, QOREFFECTTEST_HIT, 1, true, "UserFromHit"},
                      AddCase{3, QOREFFECTTEST_FLY, 0, false, "UserNotFromFly"}),
    [](const ::testing::TestParamInfo<AddCase>& info) { return std::string(info.param.label); });

// Setting a controller again replaces the earlier one. The play then launches a flight from "fast"
// and none from "slow", so the last successful call decides.
TEST_F(EffectBlocks, TheControllerOfATFlyBlockIsLookedUpAndReplaceable) {
  ASSERT_EQ(Make(QOREFFECTTEST_CONTROLLER, "slow", 100, 0, 1000, 0, 10.0f), S_OK);
  ASSERT_EQ(Make(QOREFFECTTEST_CONTROLLER, "fast", 100, 0, 1000, 0, 100.0f), S_OK);
  EXPECT_EQ(qorEffect_SetTFlyBlockController("slow"), E_FAIL);  // no block open
  ASSERT_EQ(qorEffect_BeginTFlyBlock("shot"), S_OK);
  EXPECT_EQ(qorEffect_SetTFlyBlockController("none"), E_FAIL);
  EXPECT_EQ(qorEffect_SetTFlyBlockController("slow"), S_OK);
  EXPECT_EQ(qorEffect_SetTFlyBlockController("fast"), S_OK);
  ASSERT_EQ(qorEffect_EndTFlyBlock(nullptr), S_OK);
  ASSERT_EQ(qorEffect_PlayTFlyBlock("shot", kOrigin, kForward, kUp, nullptr, nullptr), S_OK);
  EXPECT_EQ(Info(QOREFFECTTEST_CONTROLLER, "fast").live, 1u);
  EXPECT_EQ(Info(QOREFFECTTEST_CONTROLLER, "slow").live, 0u);
}

TEST_F(EffectBlocks, BeginTFlyBlockTellsWhyItRefuses) {
  ASSERT_EQ(qorEffect_BeginTFlyBlock("shot"), S_OK);
  EXPECT_EQ(qorEffect_BeginTFlyBlock("other"), E_FAIL);
  ASSERT_EQ(qorEffect_EndTFlyBlock(nullptr), S_OK);
  EXPECT_EQ(qorEffect_BeginTFlyBlock("shot"), E_FAIL);
  // With the module down, the third refusal has a different reason from the first two, although
  // the name is the one just refused.
  ASSERT_EQ(qorEffect_Finalize(), S_OK);
  EXPECT_EQ(qorEffect_BeginTFlyBlock("shot"), E_FAIL);
  // Fatal, because the lines below read the three records by index.
  ASSERT_EQ(g_boxes.size(), 3u);
  EXPECT_EQ(g_boxes[0].text, "Block under construction");
  EXPECT_EQ(g_boxes[1].text, "Block found");
  EXPECT_EQ(g_boxes[2].text, "Not Initialized");
  for (const MessageBoxRecord& box : g_boxes) {
    // The mask leaves the icon bits, so button or modality flags may change without breaking this.
    EXPECT_EQ(box.caption, "qorEffect");
    EXPECT_EQ(box.type & MB_ICONMASK, MB_ICONSTOP);
  }
  // The other kinds refuse silently.
  ASSERT_EQ(qorEffect_Initialize(), S_OK);
  ASSERT_EQ(qorEffect_BeginHitBlock("b"), S_OK);
  EXPECT_EQ(qorEffect_BeginHitBlock("c"), E_FAIL);
  EXPECT_EQ(g_boxes.size(), 3u);
}

// ---------------------------------------------------------------- plays

class EffectPlays : public EffectTest {
 protected:
  // "flash" belongs to both blocks, so its counts rise with plays of either. The block names
  // "impact" and "gun" are used by the tests below.
  void SetUp() override {
    EffectTest::SetUp();
    ASSERT_EQ(Make(QOREFFECTTEST_HIT, "spark"), S_OK);
    ASSERT_EQ(Make(QOREFFECTTEST_COLOUR, "flash"), S_OK);
    ASSERT_EQ(Make(QOREFFECTTEST_FIRE, "muzzle"), S_OK);
    ASSERT_EQ(qorEffect_BeginHitBlock("impact"), S_OK);
    ASSERT_EQ(qorEffect_AddHitEffectHit("spark"), S_OK);
    ASSERT_EQ(qorEffect_AddHitEffectGamma("flash"), S_OK);
    ASSERT_EQ(qorEffect_EndHitBlock(nullptr), S_OK);
    ASSERT_EQ(qorEffect_BeginFireBlock("gun"), S_OK);
    ASSERT_EQ(qorEffect_AddFireEffectFire("muzzle"), S_OK);
    ASSERT_EQ(qorEffect_AddFireEffectGamma("flash"), S_OK);
    ASSERT_EQ(qorEffect_EndFireBlock(nullptr), S_OK);
  }
  // The context belongs to the module and not to a block, so this returns what the most recent
  // play wrote.
  static QorEffectTestPlay Play() {
    QorEffectTestPlay p{};
    qorEffectTest_GetPlayContext(&p);
    return p;
  }
};

TEST_F(EffectPlays, AHitBlockSpawnsEachMemberAtThePlayContext) {
  const float at[3] = {1, 2, 3}, dir[3] = {0, 0, -1};
  ASSERT_EQ(qorEffect_PlayHitBlock("impact", at, dir, kUp), S_OK);
  EXPECT_EQ(Info(QOREFFECTTEST_HIT, "spark").live, 1u);
  EXPECT_EQ(Info(QOREFFECTTEST_COLOUR, "flash").starts, 1u);
  QorEffectTestPlay p = Play();
  EXPECT_EQ(std::vector<float>(p.position, p.position + 3), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(std::vector<float>(p.direction, p.direction + 3), (std::vector<float>{0, 0, -1}));
  EXPECT_EQ(std::vector<float>(p.normal, p.normal + 3), (std::vector<float>{0, 1, 0}));
}

struct AxisCase {
  // Passed to the play as it stands, so it need not have unit length.
  float normal[3];
  // The axis expected in the play context when the play gets a null direction.
  float direction[3];
  const char* label;
};

class EffectHitAxis : public EffectPlays, public ::testing::WithParamInterface<AxisCase> {};

TEST_P(EffectHitAxis, ANullDirectionFallsBackAcrossTheNormal) {
  const AxisCase& c = GetParam();
  ASSERT_EQ(qorEffect_PlayHitBlock("impact", kOrigin, nullptr, c.normal), S_OK);
  QorEffectTestPlay p = Play();
  // The tolerance of 1e-6 leaves room for rounding when the axis is normalised.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(p.direction[i], c.direction[i], 1e-6) << i;
}

// The expected axes match the cross product of the X axis and the normal: X with (0, 0, 1) gives
// (0, -1, 0). The normal (0, 2, 0) gives (0, 0, 2), which is shortened to unit length. Along X
// that product would be zero, so the Z axis takes its place, and Z with (1, 0, 0) gives (0, 1, 0).
// A zero normal yields (0, 0, 1).
INSTANTIATE_TEST_SUITE_P(Normals, EffectHitAxis,
                         ::testing::Values(AxisCase{{0, 1, 0}, {0, 0, 1}, "Up"},
                                           AxisCase{{0, 0, 1}, {0, -1, 0}, "AlongZ"},
                                           AxisCase{{0, 2, 0}, {0, 0, 1}, "LongNormalGivesAUnitAxis"},
                                           AxisCase{{1, 0, 0}, {0, 1, 0}, "AlongXUsesTheZAxis"},
                                           AxisCase{{0, 0, 0}, {0, 0, 1}, "ZeroNormal"}),
                         [](const ::testing::TestParamInfo<AxisCase>& info) { return std::string(info.param.label); });

TEST_F(EffectPlays, UnknownNamesAndOtherKindsAreRefusedWithoutSpawning) {
  // A play looks for the name among blocks of its own kind, so an existing name of another kind
  // counts as unknown.
  EXPECT_EQ(qorEffect_PlayHitBlock("gun", kOrigin, nullptr, kUp), E_FAIL);  // a fire block's name
  EXPECT_EQ(qorEffect_PlayHitBlock("nothing", kOrigin, nullptr, kUp), E_FAIL);
  EXPECT_EQ(qorEffect_PlayFireBlock("impact", kOrigin, kForward, kUp, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(qorEffect_PlayTFlyBlock("impact", kOrigin, kForward, kUp, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(qorEffect_ResetFireBlockAppData("impact", nullptr), E_FAIL);
  ASSERT_EQ(qorEffect_BeginHitBlock("unended"), S_OK);
  ASSERT_EQ(qorEffect_AddHitEffectHit("spark"), S_OK);
  EXPECT_EQ(qorEffect_PlayHitBlock("unended", kOrigin, nullptr, kUp), E_FAIL);  // never ended
  // The effects themselves show that nothing spawned; a failing result alone would not prove that.
  EXPECT_EQ(Info(QOREFFECTTEST_HIT, "spark").starts, 0u);
  EXPECT_EQ(Info(QOREFFECTTEST_FIRE, "muzzle").starts, 0u);
  EXPECT_EQ(Info(QOREFFECTTEST_COLOUR, "flash").starts, 0u);
}

TEST_F(EffectPlays, AnEmptyBlockPlaysNothing) {
  ASSERT_EQ(qorEffect_BeginHitBlock("empty"), S_OK);
  ASSERT_EQ(qorEffect_EndHitBlock(nullptr), S_OK);
  // An empty block is valid, so the play succeeds; an unknown name would fail.
  EXPECT_EQ(qorEffect_PlayHitBlock("empty", kOrigin, nullptr, kUp), S_OK);
  EXPECT_EQ(Info(QOREFFECTTEST_HIT, "spark").starts, 0u);
}

TEST_F(EffectPlays, FireSpinIsAWholeDegreeFromZeroToThreeSixty) {
  // A fixed seed makes the 2000 draws the same in each run, so the range checks at the end cannot
  // fail by chance.
  qorEffectTest_SeedRandom(7);
  // Both start outside the range of 0 to 2 pi, so the first draw replaces them.
  float lowest = 10, highest = -1;
  for (int i = 0; i < 2000; ++i) {
    ASSERT_EQ(qorEffect_PlayFireBlock("gun", kOrigin, kForward, kUp, nullptr, nullptr), S_OK);
    float angle = Play().spinAngle;
    float degrees = angle / kDegreesToRadians;
    ASSERT_NEAR(degrees, std::round(degrees), 1e-3) << angle;
    lowest = std::min(lowest, angle);
    highest = std::max(highest, angle);
  }
  EXPECT_GE(lowest, 0.0f);
  // 2 pi as a float, or 360 degrees, which is itself allowed.
  EXPECT_LE(highest, 6.2831855f);
  // 0.1 radians is about 5.7 degrees, so a draw of 5 degrees or less must have come up; 6.1 is
  // about 349.5, so one of 350 or more as well.
  EXPECT_LT(lowest, 0.1f);  // the whole range is used
  EXPECT_GT(highest, 6.1f);
}

// As the vehicle module's: nothing without application data.
void SetMuzzle(float* position, float* direction, float* up, void* appData) {
  // Returns before writing, so the instance keeps its last position and axes. The reset test below
  // depends on this once the data has been cleared.
  if (!appData) return;
  const float* at = static_cast<const float*>(appData);
  std::memcpy(position, at, 3 * sizeof(float));
  direction[0] = 0, direction[1] = 0, direction[2] = 1;
  up[0] = 0, up[1] = 1, up[2] = 0;
}

// Three instances of the same effect use the data A, B and A. Clearing A has to reach the first
// and the third and leave B in place; the expected order reads the same from either end.
TEST_F(EffectPlays, ResetFireBlockAppDataClearsOnlyTheMatchingInstances) {
  float gunA[3] = {1, 0, 0}, gunB[3] = {2, 0, 0};
  ASSERT_EQ(qorEffect_PlayFireBlock("gun", kOrigin, kForward, kUp, SetMuzzle, gunA), S_OK);
  ASSERT_EQ(qorEffect_PlayFireBlock("gun", kOrigin, kForward, kUp, SetMuzzle, gunB), S_OK);
  ASSERT_EQ(qorEffect_PlayFireBlock("gun", kOrigin, kForward, kUp, SetMuzzle, gunA), S_OK);
  EXPECT_EQ(Info(QOREFFECTTEST_COLOUR, "flash").starts, 3u);
  EXPECT_EQ(qorEffect_ResetFireBlockAppData("gun", gunA), S_OK);
  void* data[3] = {};
  ASSERT_EQ(qorEffectTest_FireAppData("muzzle", data, 3), 3);
  EXPECT_EQ(data[0], nullptr);
  EXPECT_EQ(data[1], gunB);
  EXPECT_EQ(data[2], nullptr);
  // The instances live on; without their data the callback leaves them be.
  EXPECT_EQ(Frame(10), S_OK);
  EXPECT_EQ(Info(QOREFFECTTEST_FIRE, "muzzle").live, 3u);
}

// ---------------------------------------------------------------- projectiles

struct HitReport {
  int32_t type;
  float position[3], normal[3];
  void* appData;
};
std::vector<HitReport> g_hits;
// Copies the vectors out of the pointers, so that a test can look at them after the frame in which
// the flight ended.
void RecordHit(int32_t type, float* position, float*, float* normal, void*, void* appData) {
  HitReport r{type, {position[0], position[1], position[2]}, {normal[0], normal[1], normal[2]}, appData};
  g_hits.push_back(r);
}

class EffectFlights : public EffectTest {
 protected:
  void SetUp() override {
    EffectTest::SetUp();
    // The reports are global and would otherwise carry over from the previous test.
    g_hits.clear();
    // Flights of 100 ms at 10 units a second, followed by a tracer.
    ASSERT_EQ(Make(QOREFFECTTEST_CONTROLLER, "ctrl", controllerPool_, 0, 100, 0, 10.0f), S_OK);
    // A pool of 200 is larger than the controller's 100, so a 101st tracer does not push out an
    // older one.
    ASSERT_EQ(Make(QOREFFECTTEST_FLY, "tracer", 200), S_OK);
    ASSERT_EQ(qorEffect_BeginTFlyBlock("shot"), S_OK);
    ASSERT_EQ(qorEffect_SetTFlyBlockController("ctrl"), S_OK);
    ASSERT_EQ(qorEffect_AddTFlyEffect("tracer"), S_OK);
    ASSERT_EQ(qorEffect_EndTFlyBlock(nullptr), S_OK);
  }
  // Passed to Make for the controller. The test of reused nodes counts on 100: its 101st shot has
  // to find no free flight.
  uint32_t controllerPool_ = 100;
};

TEST_F(EffectFlights, APlayLaunchesAFlightThatItsFlyInstancesFollowToItsEnd) {
  int data = 0;
  // A render at this tick comes before the play, so the flight starts at 5000 and the two frames
  // of 50 ms make its age exactly 100.
  g_tick = 5000;
  ASSERT_EQ(qorEffect_Render(), S_OK);
  ASSERT_EQ(qorEffect_PlayTFlyBlock("shot", kOrigin, kForward, kUp, &data, RecordHit), S_OK);
  EXPECT_EQ(Info(QOREFFECTTEST_CONTROLLER, "ctrl").live, 1u);
  EXPECT_EQ(Info(QOREFFECTTEST_FLY, "tracer").live, 1u);
  ASSERT_EQ(Frame(50), S_OK);
  EXPECT_EQ(Info(QOREFFECTTEST_FLY, "tracer").live, 1u);
  EXPECT_TRUE(g_hits.empty());
  ASSERT_EQ(Frame(50), S_OK);  // the flight ends by age in this frame; its tracer follows it
  ASSERT_EQ(g_hits.size(), 1u);
  EXPECT_EQ(g_hits[0].type, HIT_TYPE_NONE);
  EXPECT_EQ(g_hits[0].appData, &data);
  // 10 units a second over 50 ms gives 0.5. The frame that ends the flight does not move it,
  // otherwise this would be 1.0.
  EXPECT_NEAR(g_hits[0].position[2], 0.5f, 1e-5);
  EXPECT_NEAR(g_hits[0].normal[1], 1.0f, 1e-5);  // the up axis
  EXPECT_EQ(Info(QOREFFECTTEST_CONTROLLER, "ctrl").live, 0u);
  EXPECT_EQ(Info(QOREFFECTTEST_FLY, "tracer").live, 0u);
}

TEST_F(EffectFlights, AFlightLaunchedBeforeTheFirstFrameStillEndsItsFlyInstances) {
  // The frame tick is still 0 here, which is also the mark of a released flight.
  ASSERT_EQ(FrameState().lastTick, 0u);
  ASSERT_EQ(qorEffect_PlayTFlyBlock("shot", kOrigin, kForward, kUp, nullptr, RecordHit), S_OK);
  // The first rendered frame comes 500 ms after a launch at tick 0, well past the flight's 100 ms.
  g_tick = 500;
  ASSERT_EQ(qorEffect_Render(), S_OK);  // 500 ms: the flight ends by age
  ASSERT_EQ(g_hits.size(), 1u);
  EXPECT_EQ(Info(QOREFFECTTEST_FLY, "tracer").live, 0u);
}

TEST_F(EffectFlights, AFlightNodeReusedInTheSameFrameIsNotTheOldFlight) {
  g_tick = 5000;
  ASSERT_EQ(qorEffect_Render(), S_OK);
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(qorEffect_PlayTFlyBlock("shot", kOrigin, kForward, kUp, nullptr, nullptr), S_OK);
  std::vector<uint32_t> tracers = Serials(QOREFFECTTEST_FLY, "tracer");
  ASSERT_EQ(tracers.size(), 100u);
  // The serials are listed newest first, so the last one belongs to the first shot.
  const uint32_t firstTracer = tracers.back();
  // The 101st shot of this frame takes the oldest flight's node.
  ASSERT_EQ(qorEffect_PlayTFlyBlock("shot", kOrigin, kForward, kUp, nullptr, nullptr), S_OK);
  EXPECT_EQ(Info(QOREFFECTTEST_CONTROLLER, "ctrl").live, 100u);
  EXPECT_EQ(Info(QOREFFECTTEST_CONTROLLER, "ctrl").releases, 1u);
  // The replaced flight is released at once, but its tracer notices that only in the next frame:
  // 100 flights and 101 tracers for the moment.
  EXPECT_EQ(Info(QOREFFECTTEST_FLY, "tracer").live, 101u);
  // 10 ms is far below the flight time of 100 ms, so no flight ends by age. One tracer disappears,
  // the one whose flight lost its node, although that node now carries a new flight.
  ASSERT_EQ(Frame(10), S_OK);
  tracers = Serials(QOREFFECTTEST_FLY, "tracer");
  EXPECT_EQ(tracers.size(), 100u);  // the first tracer ended with its flight
  EXPECT_EQ(std::count(tracers.begin(), tracers.end(), firstTracer), 0);
}

TEST_F(EffectFlights, ATFlyBlockWithoutAControllerIsRefused) {
  ASSERT_EQ(qorEffect_BeginTFlyBlock("bare"), S_OK);
  ASSERT_EQ(qorEffect_AddTFlyEffect("tracer"), S_OK);
  ASSERT_EQ(qorEffect_EndTFlyBlock(nullptr), S_OK);
  EXPECT_EQ(qorEffect_PlayTFlyBlock("bare", kOrigin, kForward, kUp, nullptr, RecordHit), E_FAIL);
  // The refusal comes before any member starts, so no tracer is left without a flight to follow.
  EXPECT_EQ(Info(QOREFFECTTEST_FLY, "tracer").starts, 0u);
  EXPECT_EQ(qorEffectTest_FlightGeneration(), 0u);
}

// ---------------------------------------------------------------- controller roots

struct Contact {
  // 0 stands for no contact, and the remaining fields are then not handed over.
  int hit;
  // The surface number that the callback reports, which decides the hit type of the ended flight.
  uint32_t surface;
  float point[3];
  float normal[3];
  void* object;
};
Contact g_contact;
// One entry per collision test: start, end and radius, seven numbers in that order.
std::vector<std::vector<float>> g_segments;

// Stands in for the terrain's collision test. The end point is both input and output: it arrives
// as the end of the path and leaves as the contact point when there is one.
HRESULT FakeIntersection(const float* start, float* end, float radius, int* hit, float* normal, uint32_t* surface,
                         void** object) {
  // Recorded first, because a contact overwrites the end point below.
  g_segments.push_back({start[0], start[1], start[2], end[0], end[1], end[2], radius});
  *hit = g_contact.hit;
  if (g_contact.hit) {
    std::memcpy(end, g_contact.point, sizeof(g_contact.point));
    std::memcpy(normal, g_contact.normal, sizeof(g_contact.normal));
    *surface = g_contact.surface;
    *object = g_contact.object;
  }
  return S_OK;
}

class EffectControllers : public EffectTest {
 protected:
  void SetUp() override {
    EffectTest::SetUp();
    g_hits.clear();
    g_segments.clear();
    // No contact by default, so flights pass freely until a test fills this in.
    g_contact = Contact{};
    ASSERT_EQ(qorEffect_SetupTerrainCallbacks(nullptr, nullptr, nullptr, FakeIntersection), S_OK);
    // The tick must be set and rendered before a launch, so that later frames measure the flight's
    // age from 5000.
    g_tick = 5000;
    ASSERT_EQ(qorEffect_Render(), S_OK);
  }
  // Launches a single flight with no fly effects attached. It creates the block "shot" each time,
  // and a name is taken once per kind, so a test can call it once.
  static void Launch(const char* controller) {
    ASSERT_EQ(qorEffect_BeginTFlyBlock("shot"), S_OK);
    ASSERT_EQ(qorEffect_SetTFlyBlockController(controller), S_OK);
    ASSERT_EQ(qorEffect_EndTFlyBlock(nullptr), S_OK);
    ASSERT_EQ(qorEffect_PlayTFlyBlock("shot", kOrigin, kForward, kUp, &g_contact, RecordHit), S_OK);
  }
};

TEST_F(EffectControllers, SpeedRisesOverTheAccelerationTime) {
  ASSERT_EQ(qorEffectTest_CreateController("ctrl", 5000, 100.0f, 200, 0, 0, 0, 100), S_OK);
  EXPECT_FLOAT_EQ(qorEffectTest_ControllerSpeed("ctrl", 0), 0.0f);
  // Halfway through the 200 ms of acceleration: 100 * 100 / 200 = 50. From 200 ms on, the speed
  // stays at 100.
  EXPECT_FLOAT_EQ(qorEffectTest_ControllerSpeed("ctrl", 100), 50.0f);
  EXPECT_FLOAT_EQ(qorEffectTest_ControllerSpeed("ctrl", 200), 100.0f);
  EXPECT_FLOAT_EQ(qorEffectTest_ControllerSpeed("ctrl", 5000), 100.0f);
  // An acceleration time of 0 means full speed from the start.
  ASSERT_EQ(qorEffectTest_CreateController("instant", 5000, 100.0f, 0, 0, 0, 0, 100), S_OK);
  EXPECT_FLOAT_EQ(qorEffectTest_ControllerSpeed("instant", 0), 100.0f);
}

TEST_F(EffectControllers, CollisionTestsComeAtMostEveryHundredMillisecondsAndCoverThePathSince) {
  ASSERT_EQ(qorEffectTest_CreateController("ctrl", 5000, 10.0f, 0, 0, 0.25f, 0, 100), S_OK);
  Launch("ctrl");
  ASSERT_EQ(Frame(40), S_OK);
  ASSERT_EQ(Frame(40), S_OK);
  EXPECT_TRUE(g_segments.empty());
  ASSERT_EQ(Frame(40), S_OK);  // 120 ms since launch
  ASSERT_EQ(g_segments.size(), 1u);
  const float first[7] = {0, 0, 0, 0, 0, 1.2f, 0.25f};  // from the launch point, radius 0.25
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(g_segments[0][size_t(i)], first[i], 1e-5) << i;
  // 160 and 200 ms since launch are just 40 and 80 ms after the last test, so the second one has
  // to wait for 240 ms.
  ASSERT_EQ(Frame(40), S_OK);
  ASSERT_EQ(Frame(40), S_OK);
  EXPECT_EQ(g_segments.size(), 1u);
  ASSERT_EQ(Frame(40), S_OK);
  ASSERT_EQ(g_segments.size(), 2u);
  // The segments join without a gap. If the second began where the flight stood one frame earlier,
  // an obstacle on the stretch between would be missed.
  EXPECT_NEAR(g_segments[1][2], 1.2f, 1e-5);  // from where the last test ended
  EXPECT_NEAR(g_segments[1][5], 2.4f, 1e-5);
  EXPECT_TRUE(g_hits.empty());
}

struct SurfaceCase {
  uint32_t surface;
  // The hit type that the flight's callback should receive for this surface.
  int32_t type;
  const char* label;
};

class EffectControllerHits : public EffectControllers, public ::testing::WithParamInterface<SurfaceCase> {};

TEST_P(EffectControllerHits, AContactEndsTheFlightWithItsHitType) {
  const SurfaceCase& c = GetParam();
  ASSERT_EQ(qorEffectTest_CreateController("ctrl", 5000, 10.0f, 0, 0, 0, 0, 100), S_OK);
  Launch("ctrl");
  int vehicle = 0;
  // Contact at 0.9, short of the 1.2 units that the flight covers in the 120 ms frame. An object
  // goes with surface 4 and is null for the others.
  g_contact = {1, c.surface, {0, 0, 0.9f}, {0, 0, -1}, c.surface == 4 ? &vehicle : nullptr};
  // Longer than the 100 ms between collision tests, so this one frame is enough to find the
  // contact.
  ASSERT_EQ(Frame(120), S_OK);
  ASSERT_EQ(g_hits.size(), 1u);
  EXPECT_EQ(g_hits[0].type, c.type);
  // The report carries the contact point and not the 1.2 where the path would have ended.
  EXPECT_EQ(std::vector<float>(g_hits[0].position, g_hits[0].position + 3), (std::vector<float>{0, 0, 0.9f}));
  EXPECT_EQ(std::vector<float>(g_hits[0].normal, g_hits[0].normal + 3), (std::vector<float>{0, 0, -1}));
  EXPECT_EQ(g_hits[0].appData, &g_contact);
  EXPECT_EQ(Info(QOREFFECTTEST_CONTROLLER, "ctrl").live, 0u);
  ASSERT_EQ(Frame(120), S_OK);
  EXPECT_EQ(g_hits.size(), 1u);  // exactly one report
}

// A number with no hit type of its own, such as 7, still ends the flight and is reported as
// HIT_TYPE_NONE.
INSTANTIATE_TEST_SUITE_P(Surfaces, EffectControllerHits,
                         ::testing::Values(SurfaceCase{1, HIT_TYPE_GROUND, "Ground"}, SurfaceCase{2, HIT_TYPE_ROAD, "Road"},
                                           SurfaceCase{3, HIT_TYPE_WATER, "Water"},
                                           SurfaceCase{4, HIT_TYPE_VEHICLE, "Vehicle"},
                                           SurfaceCase{7, HIT_TYPE_NONE, "Unknown"}),
                         [](const ::testing::TestParamInfo<SurfaceCase>& info) { return std::string(info.param.label); });

TEST_F(EffectControllers, DeflectingFlightsBounceInsteadOfEnding) {
  ASSERT_EQ(qorEffectTest_CreateController("ctrl", 5000, 10.0f, 0, 0, 0, QOREFFECT_FLAG_DEFLECT, 100), S_OK);
  Launch("ctrl");
  // A wall facing back along the flight: d = (0, 0, 1), n = (0, 0, -1): d - (d.n) n + n = (0, 0, -1).
  g_contact = {1, 1, {0, 0, 1.0f}, {0, 0, -1}, nullptr};
  // The path of this frame would reach 1.2, so the contact at 1.0 lies on it.
  ASSERT_EQ(Frame(120), S_OK);
  // A bounce is not a hit: the callback stays silent and the flight lives on.
  EXPECT_TRUE(g_hits.empty());
  EXPECT_EQ(Info(QOREFFECTTEST_CONTROLLER, "ctrl").live, 1u);
  float position[3], direction[3], up[3];
  ASSERT_EQ(qorEffectTest_Flight("ctrl", 1, position, direction, up), 1);
  EXPECT_NEAR(direction[0], 0, 1e-6);
  EXPECT_NEAR(direction[1], 0, 1e-6);
  EXPECT_NEAR(direction[2], -1, 1e-6);
  EXPECT_NEAR(position[2], 1.0f, 1e-6);  // moved to the contact point
}

TEST_F(EffectControllers, FlightsRollAboutTheirDirection) {
  // spin 0.9 rolls 0.9 * 0.017453292 * 100 = pi / 2 radians a second, either way.
  ASSERT_EQ(qorEffectTest_CreateController("ctrl", 5000, 1.0f, 0, 0.9f, 0, 0, 100), S_OK);
  Launch("ctrl");
  // One second turns the up axis by a quarter, from Y onto X.
  ASSERT_EQ(Frame(1000), S_OK);
  float position[3], direction[3], up[3];
  ASSERT_EQ(qorEffectTest_Flight("ctrl", 1, position, direction, up), 1);
  // The absolute value accepts both directions of roll; the other two components must vanish
  // either way.
  EXPECT_NEAR(std::fabs(up[0]), 1.0f, 1e-4);
  EXPECT_NEAR(up[1], 0.0f, 1e-4);
  EXPECT_NEAR(up[2], 0.0f, 1e-4);
  EXPECT_NEAR(direction[2], 1.0f, 1e-6);  // the axis itself stays
}

// ---------------------------------------------------------------- user-block instances

int Placement(float* position, float* axisA, float* axisB, void* appData) {
  // The application data is the address of three floats, the fixture's at_, which therefore has to
  // outlive the instance.
  const float* at = static_cast<const float*>(appData);
  std::memcpy(position, at, 3 * sizeof(float));
  axisA[0] = 0, axisA[1] = 0, axisA[2] = 1;
  axisB[0] = 0, axisB[1] = 1, axisB[2] = 0;
  // Nonzero, unlike the fire callback, which returns nothing.
  return 1;
}

class EffectUserBlocks : public EffectTest {
 protected:
  void SetUp() override {
    EffectTest::SetUp();
    // The three user effects come first, since the adds below look them up by name.
    for (const char* name : {"glow", "flame", "cone"}) ASSERT_EQ(Make(QOREFFECTTEST_USER, name), S_OK);
    ASSERT_EQ(qorEffect_BeginUserBlock("engine"), S_OK);
    for (const char* name : {"glow", "flame", "cone"}) ASSERT_EQ(qorEffect_AddUserEffectUser(name), S_OK);
    ASSERT_EQ(qorEffect_EndUserBlock(nullptr), S_OK);
  }
  static std::vector<uint32_t> Modes(UBInstance* ub) {
    std::vector<uint32_t> modes(8);
    // A negative count becomes an empty list, so a refused instance compares unequal to the
    // expected modes and does not cause an invalid resize.
    int n = qorEffectTest_UBEffectModes(ub, modes.data(), 8);
    modes.resize(n < 0 ? 0 : size_t(n));
    return modes;
  }
  float at_[3] = {4, 5, 6};
};

TEST_F(EffectUserBlocks, AnInstanceHoldsOneEffectInstancePerMemberAndSharesItsPlayMode) {
  UBInstance* ub = nullptr;
  ASSERT_EQ(qorEffect_QueryUBInstance("engine", Placement, at_, &ub), S_OK);
  ASSERT_NE(ub, nullptr);
  EXPECT_EQ(Modes(ub), (std::vector<uint32_t>{0, 0, 0}));
  for (const char* name : {"glow", "flame", "cone"}) EXPECT_EQ(Info(QOREFFECTTEST_USER, name).live, 1u);
  // Starts at 7, so the 0 expected below must have been written by the call.
  uint32_t mode = 7;
  ASSERT_EQ(qorEffect_GetUBInstancePlayMode(ub, &mode), S_OK);
  EXPECT_EQ(mode, 0u);
  ASSERT_EQ(qorEffect_PlayUBInstance(ub, QOREFFECT_PLAYMODE_ON), S_OK);
  // One play call on the instance switches its three effect instances together.
  EXPECT_EQ(Modes(ub), (std::vector<uint32_t>{1, 1, 1}));
  ASSERT_EQ(qorEffect_GetUBInstancePlayMode(ub, &mode), S_OK);
  EXPECT_EQ(mode, 1u);
  EXPECT_EQ(Frame(16), S_OK);
  ASSERT_EQ(qorEffect_FreeUBInstance(ub), S_OK);
  for (const char* name : {"glow", "flame", "cone"}) {
    // Freeing the instance releases its effect instances too: one release each, none left alive.
    EXPECT_EQ(Info(QOREFFECTTEST_USER, name).live, 0u);
    EXPECT_EQ(Info(QOREFFECTTEST_USER, name).releases, 1u);
  }
}

TEST_F(EffectUserBlocks, InstancesOfOneBlockAreIndependent) {
  UBInstance *a = nullptr, *b = nullptr;
  ASSERT_EQ(qorEffect_QueryUBInstance("engine", Placement, at_, &a), S_OK);
  ASSERT_EQ(qorEffect_QueryUBInstance("engine", Placement, at_, &b), S_OK);
  ASSERT_EQ(qorEffect_PlayUBInstance(b, QOREFFECT_PLAYMODE_BURST), S_OK);
  // Playing b leaves a at 0, although both come from the same block and the same effects.
  EXPECT_EQ(Modes(a), (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_EQ(Modes(b), (std::vector<uint32_t>{2, 2, 2}));
  ASSERT_EQ(qorEffect_FreeUBInstance(a), S_OK);
  // Two were alive, one for each instance; freeing a takes one of them and leaves b's.
  EXPECT_EQ(Info(QOREFFECTTEST_USER, "glow").live, 1u);
  EXPECT_EQ(Modes(b), (std::vector<uint32_t>{2, 2, 2}));
  ASSERT_EQ(qorEffect_FreeUBInstance(b), S_OK);
}

TEST_F(EffectUserBlocks, NullAndFreedInstancesAreRefused) {
  uint32_t mode = 0;
  // Freeing null succeeds and does nothing, while freeing the same instance twice fails further
  // down.
  EXPECT_EQ(qorEffect_FreeUBInstance(nullptr), S_OK);
  EXPECT_EQ(qorEffect_PlayUBInstance(nullptr, 1), E_FAIL);
  EXPECT_EQ(qorEffect_GetUBInstancePlayMode(nullptr, &mode), E_FAIL);
  UBInstance* ub = nullptr;
  ASSERT_EQ(qorEffect_QueryUBInstance("engine", Placement, at_, &ub), S_OK);
  EXPECT_EQ(qorEffect_GetUBInstancePlayMode(ub, nullptr), E_FAIL);
  ASSERT_EQ(qorEffect_FreeUBInstance(ub), S_OK);
  // After the first free, the old pointer is refused by the free, play and query calls alike.
  EXPECT_EQ(qorEffect_FreeUBInstance(ub), E_FAIL);
  EXPECT_EQ(qorEffect_PlayUBInstance(ub, 1), E_FAIL);
  EXPECT_EQ(qorEffect_GetUBInstancePlayMode(ub, &mode), E_FAIL);
}

TEST_F(EffectUserBlocks, QueriesOfUnknownOrEmptyNamesLeaveTheOutArgumentAlone) {
  // A non-null marker that is compared and not followed. A null start value would hide a call that
  // clears the argument on failure.
  UBInstance* sentinel = reinterpret_cast<UBInstance*>(&at_);
  UBInstance* ub = sentinel;
  EXPECT_EQ(qorEffect_QueryUBInstance("", Placement, at_, &ub), E_FAIL);
  EXPECT_EQ(qorEffect_QueryUBInstance("nothing", Placement, at_, &ub), E_FAIL);
  EXPECT_EQ(qorEffect_QueryUBInstance(nullptr, Placement, at_, &ub), E_FAIL);
  EXPECT_EQ(qorEffect_QueryUBInstance("engine", Placement, at_, nullptr), E_FAIL);
  EXPECT_EQ(ub, sentinel);
  // The failed queries, the one with a null out argument among them, leave no effect instance
  // behind.
  EXPECT_EQ(Info(QOREFFECTTEST_USER, "glow").live, 0u);
}

TEST_F(EffectUserBlocks, MembersThatAreNotUserEffectsArePassedBy) {
  ASSERT_EQ(Make(QOREFFECTTEST_HIT, "sparks", 100, 0, 1000, 4, 1.0f, 0), S_OK);
  ASSERT_EQ(qorEffect_BeginUserBlock("mixed"), S_OK);
  ASSERT_EQ(qorEffect_AddUserEffectUser("glow"), S_OK);
  ASSERT_EQ(qorEffect_AddUserEffectUser("sparks"), S_OK);  // found in the hit list
  ASSERT_EQ(qorEffect_EndUserBlock(nullptr), S_OK);
  UBInstance* ub = nullptr;
  ASSERT_EQ(qorEffect_QueryUBInstance("mixed", Placement, at_, &ub), S_OK);
  // The hit effect keeps its place in the list and shows 0xFFFFFFFF for having no user instance,
  // so the modes still line up with the block's members.
  EXPECT_EQ(Modes(ub), (std::vector<uint32_t>{0, 0xFFFFFFFFu}));
  EXPECT_EQ(Info(QOREFFECTTEST_HIT, "sparks").starts, 0u);  // not started as a user instance
  ASSERT_EQ(qorEffect_PlayUBInstance(ub, 1), S_OK);
  // Playing changes the user effect from 0 to 1 and passes over the empty place, as do the frame
  // and the free that follow.
  EXPECT_EQ(Modes(ub), (std::vector<uint32_t>{1, 0xFFFFFFFFu}));
  EXPECT_EQ(Frame(16), S_OK);
  ASSERT_EQ(qorEffect_FreeUBInstance(ub), S_OK);
  EXPECT_EQ(Info(QOREFFECTTEST_USER, "glow").live, 0u);
  EXPECT_EQ(Info(QOREFFECTTEST_HIT, "sparks").live, 0u);
}

TEST_F(EffectUserBlocks, InstancesLeftAtFinalizeAreFreedWithTheModule) {
  UBInstance* ub = nullptr;
  ASSERT_EQ(qorEffect_QueryUBInstance("engine", Placement, at_, &ub), S_OK);
  ASSERT_EQ(qorEffect_Finalize(), S_OK);  // the leak check of the sanitizer build watches this
  // Finalize has already freed the instance, so its pointer is refused just like one that was
  // freed by hand.
  EXPECT_EQ(qorEffect_FreeUBInstance(ub), E_FAIL);
  // Started again so that the test ends with the module running, as it found it.
  ASSERT_EQ(qorEffect_Initialize(), S_OK);
}

}  // namespace
}  // namespace effecttest
