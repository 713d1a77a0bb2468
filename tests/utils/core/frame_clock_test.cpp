#include "qor/utils/frame_clock.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "support/case_name.h"

namespace {

using qorutils::FrameClock;
using qorutils::FrameRule;

// The four rules the engine's clocks hold: the world's (clamped to a second),
// the vehicles' (the same, and no update under 5 ms), the vehicle objects'
// (whole) and the effects' (nothing over a second).
constexpr FrameRule kClamped = FrameRule::ClampedTo(1000);
constexpr FrameRule kSkipping = FrameRule::ClampedTo(1000).SkippingUnder(5);
constexpr FrameRule kWhole = FrameRule::Whole();
constexpr FrameRule kNothingOver = FrameRule::NothingOver(1000);

struct GapCase {
  const char* what;
  FrameRule rule;
  uint32_t gap;       // ms since the last frame
  bool steps;         // a frame is taken
  uint32_t stepped;   // its step in ms
};

class FrameClockGaps : public ::testing::TestWithParam<GapCase> {};

TEST_P(FrameClockGaps, AFrameStepsWhatItsRuleGives) {
  const GapCase& c = GetParam();
  // From a last frame near the top of the tick's range: the gap wraps past 0
  // for the longer ones.
  for (uint32_t last : {uint32_t(7000), UINT32_MAX - 700}) {
    FrameClock clock(c.rule);
    ASSERT_TRUE(clock.Step(last - 40)) << "a first frame";
    ASSERT_TRUE(clock.Step(last));
    ASSERT_EQ(clock.ms, 40u);
    EXPECT_EQ(clock.Step(last + c.gap), c.steps);
    EXPECT_EQ(clock.ms, c.steps ? c.stepped : 40u);
    EXPECT_FLOAT_EQ(clock.seconds, float(clock.ms) / 1000.0f);
    EXPECT_EQ(clock.lastTick, c.steps ? last + c.gap : last) << "a gap that is no frame keeps the last tick";
    EXPECT_EQ(clock.overLongest, c.steps && c.gap > c.rule.longestMs) << "told a frame over the longest";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Utils, FrameClockGaps,
    ::testing::Values(GapCase{"clamped 1 ms", kClamped, 1, true, 1}, GapCase{"clamped 0 ms", kClamped, 0, true, 0},
                      GapCase{"clamped 1000 ms", kClamped, 1000, true, 1000},
                      GapCase{"clamped 1001 ms", kClamped, 1001, true, 1000},
                      GapCase{"clamped 1200 ms", kClamped, 1200, true, 1000},
                      GapCase{"clamped 2000 ms", kClamped, 2000, true, 1000},
                      GapCase{"clamped a day", kClamped, 86400000, true, 1000},
                      GapCase{"skipping 4 ms", kSkipping, 4, false, 0}, GapCase{"skipping 5 ms", kSkipping, 5, true, 5},
                      GapCase{"skipping 1200 ms", kSkipping, 1200, true, 1000},
                      GapCase{"whole 1 ms", kWhole, 1, true, 1}, GapCase{"whole 2000 ms", kWhole, 2000, true, 2000},
                      GapCase{"whole a day", kWhole, 86400000, true, 86400000},
                      GapCase{"nothing over 1000 ms", kNothingOver, 1000, true, 1000},
                      GapCase{"nothing over 1001 ms", kNothingOver, 1001, true, 0},
                      GapCase{"nothing over 2000 ms", kNothingOver, 2000, true, 0}),
    qortest::NameFromWhat());

TEST(FrameClock, SkippedGapsAddUpToTheNextFrame) {
  // 1 ms frames under a 5 ms shortest frame: every fifth one steps 5 ms.
  FrameClock clock(kSkipping);
  uint32_t now = 100;
  ASSERT_TRUE(clock.Step(now));
  int frames = 0;
  for (int i = 1; i <= 20; ++i) {
    if (clock.Step(++now)) {
      ++frames;
      EXPECT_EQ(clock.ms, 5u) << "frame at " << i << " ms";
    }
  }
  EXPECT_EQ(frames, 4);
}

TEST(FrameClock, ARestartStepsFromTheTickGivenAndAResetIsAsAtLoad) {
  FrameClock clock(kClamped);
  ASSERT_TRUE(clock.Step(5000));
  ASSERT_TRUE(clock.Step(5020));
  clock.Restart(65000);  // a minute not run: the next frame counts from here
  ASSERT_TRUE(clock.Step(65030));
  EXPECT_EQ(clock.ms, 30u);
  ASSERT_TRUE(clock.Step(67000));
  ASSERT_TRUE(clock.overLongest);
  clock.Reset();
  EXPECT_EQ(clock.lastTick, 0u);
  EXPECT_EQ(clock.ms, 0u);
  EXPECT_EQ(clock.seconds, 0.0f);
  EXPECT_FALSE(clock.overLongest);
  EXPECT_EQ(clock.Rule().longestMs, 1000u) << "a reset keeps the rule";
}

TEST(FrameClock, ARestartAtTheFrameBeforeStepsTheLastFrameAgain) {
  // A pause shorter than the frame before it, one of a second, one of a
  // minute, and one over a tick's wrap: the frame after it steps 40 ms.
  for (uint32_t pause : {10u, 1000u, 60000u, 400u}) {
    const uint32_t last = pause == 400u ? UINT32_MAX - 100 : 9000u;
    FrameClock clock(kClamped);
    ASSERT_TRUE(clock.Step(last - 40));
    ASSERT_TRUE(clock.Step(last));
    const uint32_t now = last + pause;
    EXPECT_EQ(clock.RestartFrameBefore(now), now - 40u) << pause;
    ASSERT_TRUE(clock.Step(now));
    EXPECT_EQ(clock.ms, 40u) << pause;
  }
}

}  // namespace

namespace {

using qorutils::ObjectClocks;

// The models' animation rule: a difference above 100 s steps nothing.
constexpr FrameRule kAnimation = FrameRule::NothingOver(100000);

// An object of a module whose objects each keep their own last tick, stepped
// at `last`, then not again until `now`; the module's clocks restarted at
// `from` in between, or not at all.
struct ObjectCase {
  const char* what;
  uint32_t last;     // the object's last step (0: never stepped)
  bool restarted;    // the clocks were restarted at `from`
  uint32_t from, now;
  uint32_t stepped;  // what its next step is, in ms
};
class ObjectClockCases : public ::testing::TestWithParam<ObjectCase> {};

TEST_P(ObjectClockCases, AnObjectCountsFromTheLaterOfItsOwnLastStepAndTheRestart) {
  const ObjectCase& c = GetParam();
  ObjectClocks clocks(kAnimation);
  if (c.restarted) clocks.Restart(c.from);
  uint32_t last = c.last;
  EXPECT_EQ(clocks.Step(c.now, &last), c.stepped);
  EXPECT_EQ(last, c.now) << "the object's last tick moves on";
  // Its next step counts from its own last one again.
  EXPECT_EQ(clocks.Step(c.now + 25, &last), 25u);
}

INSTANTIATE_TEST_SUITE_P(
    Utils, ObjectClockCases,
    ::testing::Values(
        ObjectCase{"no restart 40 ms", 5000, false, 0, 5040, 40},
        ObjectCase{"no restart a minute", 5000, false, 0, 65000, 60000},
        ObjectCase{"no restart 100 s", 5000, false, 0, 105000, 100000},
        ObjectCase{"no restart 100 s and 1 ms", 5000, false, 0, 105001, 0},
        ObjectCase{"stepped before a half second restart", 5000, true, 5460, 5500, 40},
        ObjectCase{"stepped before a ten second restart", 5000, true, 14960, 15000, 40},
        ObjectCase{"stepped before a minute restart", 5000, true, 64960, 65000, 40},
        ObjectCase{"stepped before a restart that wraps", UINT32_MAX - 100, true, 30, 70, 40},
        ObjectCase{"stepped after the restart", 65010, true, 64960, 65040, 30},
        ObjectCase{"stepped after a restart more than 100 s ago", 100000, true, 64960, 164961, 64961},
        ObjectCase{"never stepped, after a restart", 0, true, 64960, 65000, 65000}),
    qortest::NameFromWhat());

TEST(ObjectClocks, AResetForgetsTheRestart) {
  ObjectClocks clocks(kAnimation);
  clocks.Restart(64960);
  clocks.Reset();
  uint32_t last = 5000;
  EXPECT_EQ(clocks.Step(65000, &last), 60000u);
}

}  // namespace
