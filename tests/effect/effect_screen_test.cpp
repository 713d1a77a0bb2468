// Screen colour effects: the ramps that reach the gamma control, the set,
// animate and flash paths, and the module without a gamma control.
#include <cmath>
#include <limits>

#include "effect/effect_fixture.h"
#include "qor/effect/effect_point_test.h"
#include "support/case_name.h"

namespace effecttest {
namespace {

// A gamma control that starts from a flat ramp and keeps every ramp uploaded.
class RecordingGamma final : public IDirectDrawGammaControl {
 public:
  DDGAMMARAMP last{};
  int uploads = 0;
  int refs = 1;
  HRESULT QueryInterface(REFIID, void**) override { return E_FAIL; }
  ULONG AddRef() override { return ULONG(++refs); }
  ULONG Release() override { return ULONG(--refs); }
  HRESULT GetGammaRamp(DWORD, DDGAMMARAMP* ramp) override {
    for (int i = 0; i < 256; ++i) ramp->red[i] = ramp->green[i] = ramp->blue[i] = 0x1234;
    return S_OK;
  }
  HRESULT SetGammaRamp(DWORD flags, DDGAMMARAMP* ramp) override {
    EXPECT_EQ(flags, 0u);
    last = *ramp;
    ++uploads;
    return S_OK;
  }
};

class ScreenColourTest : public EffectTest {
 protected:
  RecordingGamma gamma;
  void SetUp() override {
    EffectTest::SetUp();
    ASSERT_EQ(qorEffectTest_InstallGammaControl(&gamma), S_OK);
  }
  void TearDown() override {
    EffectTest::TearDown();
    EXPECT_EQ(gamma.refs, 1);  // the module let go of its reference
  }
  // Every entry of every colour of the last upload.
  template <typename F>
  void ExpectRamp(F expected, const char* what) {
    const WORD* colours[3] = {gamma.last.red, gamma.last.green, gamma.last.blue};
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 256; ++i) ASSERT_EQ(colours[c][i], expected(c, i)) << what << " colour " << c << " entry " << i;
  }
};

TEST_F(ScreenColourTest, InitialChannelsGiveTheIdentityRamp) {
  DDGAMMARAMP ramp{};
  qorEffectTest_BuildRamp(&ramp);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(ramp.red[i], i * 256) << i;
  EXPECT_EQ(gamma.uploads, 0);  // nothing is uploaded before the first change
  ASSERT_EQ(qorEffect_SetGamma(0, 0, 0, 0), S_OK);
  ExpectRamp([](int, int i) { return WORD(i * 256); }, "identity");
}

TEST_F(ScreenColourTest, FullBrightnessIsWhiteAndOverRangeIsClamped) {
  ASSERT_EQ(qorEffect_SetBrightness(1, 1, 1, 0), S_OK);
  ExpectRamp([](int, int) { return WORD(65280); }, "brightness 1");
  ASSERT_EQ(qorEffect_SetBrightness(2, 0, 0, 0), S_OK);
  ExpectRamp([](int c, int i) { return WORD(c == 0 ? 65280 : i * 256); }, "brightness 2 as 1");
  ASSERT_EQ(qorEffect_SetBrightness(-0.5f, 0, 0, 0), S_OK);
  EXPECT_EQ(gamma.last.red[0], 0);
  EXPECT_EQ(gamma.last.red[255], 127 * 256);  // 255 - 127.5, truncated
}

TEST_F(ScreenColourTest, ReverseMinusOneInvertsAndOneRestores) {
  ASSERT_EQ(qorEffect_ReverseChannels(-1, -1, -1, 1), S_OK);
  ExpectRamp([](int, int i) { return WORD((255 - i) * 256); }, "reverse -1");
  ASSERT_EQ(qorEffect_ReverseChannels(0, 1, 1, 1), S_OK);
  EXPECT_EQ(gamma.last.red[0], 127 * 256);  // (0 + 255) / 2
  EXPECT_EQ(gamma.last.green[0], 0);
  ASSERT_EQ(qorEffect_ReverseChannels(1, 1, 1, 1), S_OK);
  ExpectRamp([](int, int i) { return WORD(i * 256); }, "reverse 1");
}

TEST_F(ScreenColourTest, ContrastMinusOneFlattensToTheMiddle) {
  ASSERT_EQ(qorEffect_SetContrast(-1, -1, -1, 0), S_OK);
  ExpectRamp([](int, int) { return WORD(128 * 256); }, "contrast -1");
}

TEST_F(ScreenColourTest, GammaAndMagnifyBendAndScale) {
  ASSERT_EQ(qorEffect_SetGamma(0.5f, 0.5f, 0.5f, 0), S_OK);  // x^0.5
  EXPECT_EQ(gamma.last.red[64], WORD(int(std::pow(64.0f / 255.0f, 0.5f) * 255.0f) * 256));
  EXPECT_EQ(gamma.last.red[0], 0);
  EXPECT_EQ(gamma.last.red[255], 255 * 256);
  ASSERT_EQ(qorEffect_SetGamma(0, 0, 0, 0), S_OK);
  ASSERT_EQ(qorEffect_MagnifyChannels(2, 0.5f, 0, 0), S_OK);
  EXPECT_EQ(gamma.last.red[100], 200 * 256);
  EXPECT_EQ(gamma.last.red[200], 255 * 256);
  EXPECT_EQ(gamma.last.green[101], 50 * 256);
  EXPECT_EQ(gamma.last.blue[255], 0);
}

// Not-a-number values reach the sums (a NaN argument; contrast 1 with
// magnify 0 gives infinity times 0): those entries are 0, not a wild value.
TEST_F(ScreenColourTest, NotANumberReachingTheRampBecomesZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ASSERT_EQ(qorEffect_MagnifyChannels(nan, 1, 1, 0), S_OK);
  ExpectRamp([](int c, int i) { return WORD(c == 0 ? 0 : i * 256); }, "magnify NaN");
  ASSERT_EQ(qorEffect_MagnifyChannels(0, 0, 0, 0), S_OK);
  ASSERT_EQ(qorEffect_SetContrast(1, 1, 1, 0), S_OK);
  ExpectRamp([](int, int) { return WORD(0); }, "contrast 1 x magnify 0");
  ASSERT_EQ(qorEffect_MagnifyChannels(1, 1, 1, 0), S_OK);
  ASSERT_EQ(qorEffect_SetContrast(0, 0, 0, 0), S_OK);
  ASSERT_EQ(qorEffect_ReverseChannels(nan, 1, 1, 0), S_OK);
  ExpectRamp([](int c, int i) { return WORD(c == 0 ? 0 : i * 256); }, "reverse NaN");
}

TEST_F(ScreenColourTest, AnimationRunsOnTheTickEvenWithTheColourListOff) {
  qorConsole_ExecuteString("Effect:EnableGamma 0");
  ASSERT_EQ(Frame(10), S_OK);  // the first frame measures nothing
  ASSERT_EQ(qorEffect_AnimateBrightness(1, 1, 1, 500), S_OK);
  ASSERT_EQ(Frame(250), S_OK);
  // Half way: 127.5 added to every input.
  EXPECT_EQ(gamma.last.red[0], 127 * 256);
  EXPECT_EQ(gamma.last.red[100], 227 * 256);
  ASSERT_EQ(Frame(240), S_OK);  // 490 ms: the last step
  int uploads = gamma.uploads;
  EXPECT_EQ(gamma.last.red[0], int(255.0f * 0.98f) * 256);
  ASSERT_EQ(Frame(20), S_OK);  // past the end: the channel stops where it was
  ASSERT_EQ(Frame(20), S_OK);
  EXPECT_EQ(gamma.uploads, uploads);
  EXPECT_EQ(gamma.last.red[0], int(255.0f * 0.98f) * 256);
  EXPECT_EQ(qorEffect_AnimateContrast(1, 1, 1, 0), S_OK);  // 0 ms: idle
  ASSERT_EQ(Frame(20), S_OK);
  EXPECT_EQ(gamma.uploads, uploads);
}

// A pause is no time to an animation either: after the world's resume (its
// restart of the effects' clock, at the frame's tick less the frame before
// the pause) the animation goes on from where it stood, with the frame
// before; one begun during the pause begins at the restart.
struct AnimationPauseCase {
  const char* what;
  DWORD away;               // the pause
  bool animatedWhilePaused; // the animation begins in the pause, not before it
};
class ScreenColourPause : public ScreenColourTest, public ::testing::WithParamInterface<AnimationPauseCase> {};

TEST_P(ScreenColourPause, AnAnimationGoesOnAfterAPauseFromWhereItStood) {
  const AnimationPauseCase& c = GetParam();
  ASSERT_EQ(Frame(10), S_OK);  // the first frame measures nothing
  if (!c.animatedWhilePaused) {
    ASSERT_EQ(qorEffect_AnimateBrightness(1, 1, 1, 500), S_OK);
  }
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Frame(40), S_OK);
  g_tick += c.away / 2;
  if (c.animatedWhilePaused) {
    ASSERT_EQ(qorEffect_AnimateBrightness(1, 1, 1, 500), S_OK);
  }
  g_tick += c.away - c.away / 2;
  ASSERT_EQ(qorEffect_RestartClock(g_tick + 25 - 40), S_OK);
  ASSERT_EQ(Frame(25), S_OK);
  // Before the pause 120 ms of it ran, and the frame after it steps 40 more;
  // begun in the pause, it ran from the restart, 40 ms before the frame.
  const float ran = c.animatedWhilePaused ? 40.0f : 160.0f;
  EXPECT_EQ(gamma.last.red[0], int(255.0f * (ran / 500.0f)) * 256);
  ASSERT_EQ(Frame(25), S_OK);
  EXPECT_EQ(gamma.last.red[0], int(255.0f * ((ran + 25.0f) / 500.0f)) * 256);
}

INSTANTIATE_TEST_SUITE_P(Effect, ScreenColourPause,
                         ::testing::Values(AnimationPauseCase{"a pause of half a second", 500, false},
                                           AnimationPauseCase{"a pause of ten seconds", 10000, false},
                                           AnimationPauseCase{"a pause of a minute", 60000, false},
                                           AnimationPauseCase{"begun in a pause of ten seconds", 10000, true}),
                         qortest::NameFromWhat());

TEST_F(ScreenColourTest, FlashFadesInHoldsAndEndsOnTheRestValues) {
  ASSERT_EQ(qorEffect_SetBrightness(-0.2f, -0.2f, -0.2f, 1), S_OK);  // rest: darker
  ASSERT_EQ(qorEffect_CreateGBrightnessEffect("flash", 0.5f, 0.5f, 0.5f, 1000, 200, 300), S_OK);
  ASSERT_EQ(qorEffect_BeginHitBlock("hit"), S_OK);
  ASSERT_EQ(qorEffect_AddHitEffectGamma("flash"), S_OK);
  ASSERT_EQ(qorEffect_EndHitBlock(nullptr), S_OK);
  ASSERT_EQ(Frame(10), S_OK);
  ASSERT_EQ(qorEffect_PlayHitBlock("hit", kOrigin, nullptr, kUp), S_OK);
  // Input 0 shows the brightness offset alone: 255 x brightness, truncated.
  auto level = [&] { return int(gamma.last.green[0] / 256); };
  ASSERT_EQ(Frame(100), S_OK);
  EXPECT_EQ(level(), int(255.0f * (0.5f * 0.5f + -0.2f * 0.5f)));  // half way in: from -0.2 to 0.5
  ASSERT_EQ(Frame(100), S_OK);  // 200 ms: target
  EXPECT_EQ(level(), int(255.0f * 0.5f));
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Frame(100), S_OK);  // 700 ms: still the target
  EXPECT_EQ(level(), int(255.0f * 0.5f));
  ASSERT_EQ(Frame(150), S_OK);  // 850 ms: half way out
  EXPECT_EQ(level(), int(255.0f * (0.5f * 0.5f + -0.2f * 0.5f)));
  ASSERT_EQ(Frame(150), S_OK);  // 1,000 ms: on the end colour, negative: 0
  EXPECT_EQ(gamma.last.green[200], WORD(int(200.0f - 0.2f * 255.0f) * 256));
  ASSERT_EQ(Frame(10), S_OK);  // past the end: rest values, and the flash stops
  EXPECT_EQ(gamma.last.green[200], WORD(int(200.0f - 0.2f * 255.0f) * 256));
  int uploads = gamma.uploads;
  ASSERT_EQ(Frame(100), S_OK);
  EXPECT_EQ(gamma.uploads, uploads);
}

TEST_F(ScreenColourTest, FlashesRunOnlyWhileTheColourListIsOn) {
  ASSERT_EQ(qorEffect_CreateGReverseEffect("inv", -1, -1, -1, 1000, 0, 0), S_OK);
  ASSERT_EQ(qorEffect_BeginFireBlock("gun"), S_OK);
  ASSERT_EQ(qorEffect_AddFireEffectGamma("inv"), S_OK);
  ASSERT_EQ(qorEffect_EndFireBlock(nullptr), S_OK);
  ASSERT_EQ(Frame(10), S_OK);
  ASSERT_EQ(qorEffect_PlayFireBlock("gun", kOrigin, kForward, kUp, nullptr, nullptr), S_OK);
  qorConsole_ExecuteString("Effect:EnableGamma 0");
  ASSERT_EQ(Frame(50), S_OK);
  EXPECT_EQ(gamma.uploads, 0);
  qorConsole_ExecuteString("Effect:EnableGamma 1");
  ASSERT_EQ(Frame(50), S_OK);
  EXPECT_EQ(gamma.last.red[0], 255 * 256);
}

using ScreenColourWindowTest = EffectTest;

// In a window there is no primary surface: the channels refuse, flashes do
// nothing, and the create exports still work.
TEST_F(ScreenColourWindowTest, WithoutAGammaControlSetsAndAnimationsFail) {
  EXPECT_EQ(FrameState().gammaReady, 0);
  EXPECT_EQ(qorEffect_SetBrightness(1, 1, 1, 0), E_FAIL);
  EXPECT_EQ(qorEffect_ReverseChannels(-1, -1, -1, 1), E_FAIL);
  EXPECT_EQ(qorEffect_AnimateMagnify(1, 1, 1, 100), E_FAIL);
  EXPECT_EQ(qorEffect_CreateGContrastEffect("c", 1, 1, 1, 100, 10, 10), S_OK);
  EXPECT_EQ(qorEffect_CreateGContrastEffect("c", 1, 1, 1, 100, 10, 10), E_FAIL);  // same name
  EXPECT_EQ(qorEffect_CreateGGammaEffect("c", 1, 1, 1, 100, 10, 10), E_FAIL);     // same list
  EXPECT_EQ(qorEffect_CreateGMagnifyEffect("m", std::numeric_limits<float>::infinity(), 1, 1, 100, 10, 10), E_FAIL);
  EXPECT_EQ(qorEffect_CreateCustomGammaEffect("x", nullptr, 0), S_OK);
  EXPECT_EQ(Count(QOREFFECTTEST_COLOUR), 1);
  ASSERT_EQ(qorEffect_BeginHitBlock("h"), S_OK);
  ASSERT_EQ(qorEffect_AddHitEffectGamma("c"), S_OK);
  ASSERT_EQ(qorEffect_EndHitBlock(nullptr), S_OK);
  EXPECT_EQ(qorEffect_PlayHitBlock("h", kOrigin, nullptr, kUp), S_OK);
  EXPECT_EQ(Frame(10), S_OK);
  EXPECT_EQ(Frame(10), S_OK);
  qorEffect_Finalize();
  EXPECT_EQ(qorEffect_CreateGBrightnessEffect("b", 1, 1, 1, 100, 10, 10), E_FAIL);
  EXPECT_EQ(qorEffect_SetBrightness(0, 0, 0, 0), E_FAIL);
}

}  // namespace
}  // namespace effecttest
