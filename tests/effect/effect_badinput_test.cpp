// Bad input to the effects library's exports: null names, null or
// non-finite vectors, non-finite creation values and absurd names are
// refused, and a refused call creates and changes nothing.
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "effect_fixture.h"

namespace effecttest {
namespace {

// Sets up one playable block of each kind with its effects, so that a refusal in these tests comes
// from the bad argument and not from a missing block.
class EffectBadInput : public EffectTest {
 protected:
  void SetUp() override {
    EffectTest::SetUp();
    ASSERT_EQ(Make(QOREFFECTTEST_HIT, "spark"), S_OK);
    ASSERT_EQ(Make(QOREFFECTTEST_FIRE, "muzzle"), S_OK);
    ASSERT_EQ(Make(QOREFFECTTEST_USER, "glow"), S_OK);
    // A controller for flights of 1000 ms at 10 units a second. The fly block further down needs
    // it, because a play without a controller is refused.
    ASSERT_EQ(Make(QOREFFECTTEST_CONTROLLER, "ctrl", 100, 0, 1000, 0, 10.0f), S_OK);
    ASSERT_EQ(Make(QOREFFECTTEST_FLY, "tracer"), S_OK);
    // Effects come before blocks: the add calls look up existing effects by name and fail when
    // there is none.
    ASSERT_EQ(qorEffect_BeginHitBlock("impact"), S_OK);
    ASSERT_EQ(qorEffect_AddHitEffectHit("spark"), S_OK);
    ASSERT_EQ(qorEffect_EndHitBlock(nullptr), S_OK);
    ASSERT_EQ(qorEffect_BeginFireBlock("gun"), S_OK);
    ASSERT_EQ(qorEffect_AddFireEffectFire("muzzle"), S_OK);
    ASSERT_EQ(qorEffect_EndFireBlock(nullptr), S_OK);
    ASSERT_EQ(qorEffect_BeginTFlyBlock("shot"), S_OK);
    ASSERT_EQ(qorEffect_SetTFlyBlockController("ctrl"), S_OK);
    ASSERT_EQ(qorEffect_AddTFlyEffect("tracer"), S_OK);
    ASSERT_EQ(qorEffect_EndTFlyBlock(nullptr), S_OK);
    ASSERT_EQ(qorEffect_BeginUserBlock("engine"), S_OK);
    ASSERT_EQ(qorEffect_AddUserEffectUser("glow"), S_OK);
    ASSERT_EQ(qorEffect_EndUserBlock(nullptr), S_OK);
  }

  // Everything a refused call could have touched.
  struct Snapshot {
    // One entry per effect list, so an effect created by mistake shows up here.
    std::vector<int> counts;
    std::vector<uint32_t> starts, live;
    std::vector<int> blocks;
    bool operator==(const Snapshot& o) const {
      return counts == o.counts && starts == o.starts && live == o.live && blocks == o.blocks;
    }
  };
  // Reads the ten effect lists and then asks for the four block names in each of the four kinds,
  // which gives 16 block counts. A block added to under the wrong kind would change one of them.
  static Snapshot Take() {
    Snapshot s;
    for (int list = 0; list < 10; ++list) {
      QorEffectTestEffect e[8];
      int n = qorEffectTest_ListEffects(list, e, 8);
      s.counts.push_back(n);
      // The call may report more effects than the array holds, hence the second bound of 8. The
      // number pushed above remains the full one.
      for (int i = 0; i < n && i < 8; ++i) s.starts.push_back(e[i].starts), s.live.push_back(e[i].live);
    }
    for (const char* name : {"impact", "shot", "gun", "engine"})
      for (int kind = 0; kind < 4; ++kind) s.blocks.push_back(qorEffectTest_BlockCount(kind, name));
    return s;
  }
};

TEST_F(EffectBadInput, NullNamesAreRefusedAndChangeNothing) {
  UBInstance* ub = nullptr;
  HitBlock* block = nullptr;
  // The name beside each call is printed on failure, as the loop below could not otherwise tell
  // which export accepted the null.
  const std::vector<std::pair<const char*, std::function<HRESULT()>>> calls = {
      {"BeginHitBlock", [] { return qorEffect_BeginHitBlock(nullptr); }},
      {"BeginTFlyBlock", [] { return qorEffect_BeginTFlyBlock(nullptr); }},
      {"BeginFireBlock", [] { return qorEffect_BeginFireBlock(nullptr); }},
      {"BeginUserBlock", [] { return qorEffect_BeginUserBlock(nullptr); }},
      {"PlayHitBlock", [] { return qorEffect_PlayHitBlock(nullptr, kOrigin, nullptr, kUp); }},
      {"PlayTFlyBlock", [] { return qorEffect_PlayTFlyBlock(nullptr, kOrigin, kForward, kUp, nullptr, nullptr); }},
      {"PlayFireBlock", [] { return qorEffect_PlayFireBlock(nullptr, kOrigin, kForward, kUp, nullptr, nullptr); }},
      {"ResetFireBlockAppData", [] { return qorEffect_ResetFireBlockAppData(nullptr, nullptr); }},
      {"QueryUBInstance", [&] { return qorEffect_QueryUBInstance(nullptr, nullptr, nullptr, &ub); }},
      {"SetSpritesTexture", [] { return qorEffect_SetSpritesTexture(nullptr, 2, 2); }},
      {"CreateEffect", [] { return Make(QOREFFECTTEST_HIT, nullptr); }},
  };
  const Snapshot before = Take();
  for (const auto& [what, call] : calls) EXPECT_EQ(call(), E_FAIL) << what;
  EXPECT_TRUE(Take() == before);
  EXPECT_EQ(ub, nullptr);

  // Adds and the controller with a block of each kind open.
  ASSERT_EQ(qorEffect_BeginHitBlock("h"), S_OK);
  ASSERT_EQ(qorEffect_BeginTFlyBlock("t"), S_OK);
  ASSERT_EQ(qorEffect_BeginFireBlock("f"), S_OK);
  ASSERT_EQ(qorEffect_BeginUserBlock("u"), S_OK);
  // With a block of each kind open, "no block open" cannot be the reason for these refusals; the
  // null name is.
  EXPECT_EQ(qorEffect_AddHitEffectHit(nullptr), E_FAIL);
  EXPECT_EQ(qorEffect_AddHitEffectGamma(nullptr), E_FAIL);
  EXPECT_EQ(qorEffect_SetTFlyBlockController(nullptr), E_FAIL);
  EXPECT_EQ(qorEffect_AddTFlyEffect(nullptr), E_FAIL);
  EXPECT_EQ(qorEffect_AddFireEffectFire(nullptr), E_FAIL);
  EXPECT_EQ(qorEffect_AddFireEffectGamma(nullptr), E_FAIL);
  EXPECT_EQ(qorEffect_AddUserEffectUser(nullptr), E_FAIL);
  ASSERT_EQ(qorEffect_EndHitBlock(&block), S_OK);
  // The block ended properly but holds no member, so the refused adds left nothing behind.
  EXPECT_EQ(qorEffectTest_BlockCount(0, "h"), 0);
  ASSERT_EQ(qorEffect_EndUserBlock(nullptr), S_OK);
  EXPECT_EQ(qorEffectTest_BlockCount(3, "u"), 0);
  // BeginTFlyBlock shows a message box for some of its refusals; a null name is not among them.
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(EffectBadInput, NullOrNonFiniteVectorsAreRefusedBeforeAnythingPlays) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Each vector is bad in a different component, so a check that looked at x alone would let two
  // of them pass.
  const float bad[][3] = {{nan, 0, 0}, {0, inf, 0}, {0, 0, -inf}};
  const Snapshot before = Take();
  EXPECT_EQ(qorEffect_PlayHitBlock("impact", nullptr, nullptr, kUp), E_FAIL);
  // The direction is null here as well, but a hit block accepts that and picks its own; the
  // refusal is for the null normal.
  EXPECT_EQ(qorEffect_PlayHitBlock("impact", kOrigin, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(qorEffect_PlayTFlyBlock("shot", nullptr, kForward, kUp, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(qorEffect_PlayTFlyBlock("shot", kOrigin, nullptr, kUp, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(qorEffect_PlayTFlyBlock("shot", kOrigin, kForward, nullptr, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(qorEffect_PlayFireBlock("gun", nullptr, kForward, kUp, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(qorEffect_PlayFireBlock("gun", kOrigin, nullptr, kUp, nullptr, nullptr), E_FAIL);
  EXPECT_EQ(qorEffect_PlayFireBlock("gun", kOrigin, kForward, nullptr, nullptr, nullptr), E_FAIL);
  for (const auto& v : bad) {
    EXPECT_EQ(qorEffect_PlayHitBlock("impact", v, nullptr, kUp), E_FAIL);
    EXPECT_EQ(qorEffect_PlayHitBlock("impact", kOrigin, v, kUp), E_FAIL);
    EXPECT_EQ(qorEffect_PlayHitBlock("impact", kOrigin, nullptr, v), E_FAIL);
    EXPECT_EQ(qorEffect_PlayTFlyBlock("shot", v, kForward, kUp, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(qorEffect_PlayTFlyBlock("shot", kOrigin, v, kUp, nullptr, nullptr), E_FAIL);
    EXPECT_EQ(qorEffect_PlayFireBlock("gun", kOrigin, kForward, v, nullptr, nullptr), E_FAIL);
  }
  EXPECT_TRUE(Take() == before);
  // No flight was launched, not even one that was taken back afterwards.
  EXPECT_EQ(qorEffectTest_FlightGeneration(), 0u);
}

struct FloatCase {
  float value;
  // Used as the test's suffix, so it has to be unique and made of letters, digits or underscores.
  const char* label;
};

// The fixture it derives from takes no parameter, so WithParamInterface supplies GetParam.
class EffectBadCreation : public EffectBadInput, public ::testing::WithParamInterface<FloatCase> {};

// The value goes in as the last argument of Make, in each of the ten lists. After the refusals the
// same name is created with 1.0, which fails if a refused effect had kept it.
TEST_P(EffectBadCreation, NonFiniteCreationValuesAreRefusedInEveryList) {
  const Snapshot before = Take();
  for (int list = 0; list < 10; ++list)
    EXPECT_EQ(Make(list, "bad", 100, 0, 1000, 4, GetParam().value), E_FAIL) << list;
  EXPECT_TRUE(Take() == before);
  for (int list = 0; list < 10; ++list)  // the name stays free
    EXPECT_EQ(Make(list, "bad", 100, 0, 1000, 4, 1.0f), S_OK) << list;
}

INSTANTIATE_TEST_SUITE_P(Values, EffectBadCreation,
                         ::testing::Values(FloatCase{std::numeric_limits<float>::quiet_NaN(), "NaN"},
                                           FloatCase{std::numeric_limits<float>::infinity(), "Infinity"},
                                           FloatCase{-std::numeric_limits<float>::infinity(), "MinusInfinity"}),
                         [](const ::testing::TestParamInfo<FloatCase>& info) { return std::string(info.param.label); });

TEST_F(EffectBadInput, VeryLongNamesAreToldApartByTheirFirstEightCharacters) {
  // The 100000 characters share the key of "xxxxxxxx", which is why that name is refused as a
  // duplicate below.
  const std::string longName(100000, 'x');
  EXPECT_EQ(Make(QOREFFECTTEST_HIT, longName.c_str()), S_OK);
  EXPECT_EQ(Make(QOREFFECTTEST_HIT, "xxxxxxxx"), E_FAIL);
  EXPECT_EQ(qorEffect_BeginHitBlock(longName.c_str()), S_OK);
  EXPECT_EQ(qorEffect_AddHitEffectHit(longName.c_str()), S_OK);
  EXPECT_EQ(qorEffect_EndHitBlock(nullptr), S_OK);
  // Nine characters, of which the first eight match the block's key; the y plays no part.
  EXPECT_EQ(qorEffect_PlayHitBlock("xxxxxxxxy", kOrigin, nullptr, kUp), S_OK);
  EXPECT_EQ(qorEffect_SetSpritesTexture(longName.c_str(), 2, 2), E_FAIL);
  // A block with this key exists, but it is a hit block, and the call looks among fire blocks.
  EXPECT_EQ(qorEffect_ResetFireBlockAppData(longName.c_str(), nullptr), E_FAIL);
}

TEST_F(EffectBadInput, ConsoleLinesWithoutNumbersOrWithHugeOnesAreClamped) {
  // Twenty digits, more than a 64-bit integer can hold. The tests accept any gap from 1 to 32, so
  // they fix the limits and not the result of the conversion.
  ASSERT_EQ(qorConsole_ExecuteString("Effect:Gap 99999999999999999999"), S_OK);
  EXPECT_GE(FrameState().gap, 1);
  EXPECT_LE(FrameState().gap, 32);
  ASSERT_EQ(qorConsole_ExecuteString("Effect:Gap"), S_OK);  // a missing argument reads as empty
  EXPECT_GE(FrameState().gap, 1);
  // The result is left unchecked: what matters is that rendering still works after a switch
  // without its argument.
  qorConsole_ExecuteString("Effect:Enable");
  EXPECT_EQ(qorEffect_Render(), S_OK);
}

}  // namespace
}  // namespace effecttest
