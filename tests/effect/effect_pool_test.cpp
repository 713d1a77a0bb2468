// Instance pools of the effect roots: sizes clamp to 100..10,000, a ring of N
// holds N - 1 and drops its oldest, a free list recycles its oldest active
// node through the kind's own release, and releasing during an iteration
// leaves the iteration whole.
#include <numeric>

#include "effect_fixture.h"

namespace effecttest {
namespace {

struct PoolCase {
  uint32_t asked, capacity;
  int freeList;
  const char* label;
};

class EffectPoolSize : public EffectTest, public ::testing::WithParamInterface<PoolCase> {};

TEST_P(EffectPoolSize, ClampsAndIsNeverRefused) {
  const PoolCase& c = GetParam();
  ASSERT_EQ(Make(QOREFFECTTEST_HIT, "pool", c.asked, 0, 1000, 4, 1.0f, c.freeList), S_OK);
  QorEffectTestEffect e = Info(QOREFFECTTEST_HIT, "pool");
  EXPECT_EQ(e.capacity, c.capacity);
  EXPECT_EQ(e.live, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, EffectPoolSize,
                         ::testing::Values(PoolCase{0, 100, 0, "RingZero"}, PoolCase{1, 100, 0, "RingOne"},
                                           PoolCase{250, 250, 0, "RingInRange"},
                                           PoolCase{10000, 10000, 0, "RingMaximum"},
                                           PoolCase{20000, 10000, 0, "RingAboveMaximum"},
                                           PoolCase{0xFFFFFFF0u, 10000, 0, "RingHuge"},
                                           PoolCase{0, 100, 1, "FreeListZero"},
                                           PoolCase{20000, 10000, 1, "FreeListAboveMaximum"}),
                         [](const ::testing::TestParamInfo<PoolCase>& info) { return std::string(info.param.label); });

using EffectRing = EffectTest;

TEST_F(EffectRing, ARingOfNHoldsNMinusOneAndDropsTheOldest) {
  ASSERT_EQ(Make(QOREFFECTTEST_HIT, "ring", 100), S_OK);
  std::vector<uint32_t> started;
  for (int i = 0; i < 100; ++i) started.push_back(qorEffectTest_Spawn(QOREFFECTTEST_HIT, "ring"));
  QorEffectTestEffect e = Info(QOREFFECTTEST_HIT, "ring");
  EXPECT_EQ(e.live, 99u);
  // The first is gone; the other 99 remain in start order, oldest first.
  EXPECT_EQ(Serials(QOREFFECTTEST_HIT, "ring"), std::vector<uint32_t>(started.begin() + 1, started.end()));
  // One more drops the next oldest.
  uint32_t newest = qorEffectTest_Spawn(QOREFFECTTEST_HIT, "ring");
  std::vector<uint32_t> live = Serials(QOREFFECTTEST_HIT, "ring");
  ASSERT_EQ(live.size(), 99u);
  EXPECT_EQ(live.front(), started[2]);
  EXPECT_EQ(live.back(), newest);
}

TEST_F(EffectRing, InstancesEndOldestFirstAsTheyAge) {
  ASSERT_EQ(Make(QOREFFECTTEST_HIT, "ring", 100, 0, 100), S_OK);  // life 100 ms
  g_tick = 5000;
  ASSERT_EQ(qorEffect_Render(), S_OK);
  uint32_t a = qorEffectTest_Spawn(QOREFFECTTEST_HIT, "ring");
  ASSERT_EQ(Frame(60), S_OK);
  uint32_t b = qorEffectTest_Spawn(QOREFFECTTEST_HIT, "ring");
  ASSERT_EQ(Frame(50), S_OK);  // a is 110 ms old, b 50 ms
  EXPECT_EQ(Serials(QOREFFECTTEST_HIT, "ring"), std::vector<uint32_t>{b});
  ASSERT_EQ(Frame(50), S_OK);
  EXPECT_TRUE(Serials(QOREFFECTTEST_HIT, "ring").empty());
  (void)a;
}

using EffectFreeList = EffectTest;

TEST_F(EffectFreeList, AFullListRecyclesItsOldestThroughTheKindsRelease) {
  ASSERT_EQ(Make(QOREFFECTTEST_HIT, "active", 100, 0, 1000, 4, 1.0f, 1), S_OK);
  std::vector<uint32_t> started;
  for (int i = 0; i < 100; ++i) started.push_back(qorEffectTest_Spawn(QOREFFECTTEST_HIT, "active"));
  EXPECT_EQ(Info(QOREFFECTTEST_HIT, "active").live, 100u);
  EXPECT_EQ(Info(QOREFFECTTEST_HIT, "active").releases, 0u);

  uint32_t extra = qorEffectTest_Spawn(QOREFFECTTEST_HIT, "active");
  QorEffectTestEffect e = Info(QOREFFECTTEST_HIT, "active");
  EXPECT_EQ(e.live, 100u);
  EXPECT_EQ(e.releases, 1u);  // the oldest went through the kind's slot-4 release
  std::vector<uint32_t> expected(started.rbegin(), started.rend() - 1);  // newest first, the first gone
  expected.insert(expected.begin(), extra);
  EXPECT_EQ(Serials(QOREFFECTTEST_HIT, "active"), expected);
}

TEST_F(EffectFreeList, ReleasedNodesAreReusedNewestFirst) {
  ASSERT_EQ(Make(QOREFFECTTEST_HIT, "active", 100, 0, 1000, 4, 1.0f, 1), S_OK);
  uint32_t a = qorEffectTest_Spawn(QOREFFECTTEST_HIT, "active");
  uint32_t b = qorEffectTest_Spawn(QOREFFECTTEST_HIT, "active");
  uint32_t c = qorEffectTest_Spawn(QOREFFECTTEST_HIT, "active");
  ASSERT_EQ(qorEffectTest_Release(QOREFFECTTEST_HIT, "active", b), S_OK);  // from the middle
  EXPECT_EQ(Serials(QOREFFECTTEST_HIT, "active"), (std::vector<uint32_t>{c, a}));
  ASSERT_EQ(qorEffectTest_Release(QOREFFECTTEST_HIT, "active", a), S_OK);  // the oldest
  ASSERT_EQ(qorEffectTest_Release(QOREFFECTTEST_HIT, "active", c), S_OK);  // the last
  EXPECT_TRUE(Serials(QOREFFECTTEST_HIT, "active").empty());
  uint32_t d = qorEffectTest_Spawn(QOREFFECTTEST_HIT, "active");
  uint32_t e = qorEffectTest_Spawn(QOREFFECTTEST_HIT, "active");
  EXPECT_EQ(Serials(QOREFFECTTEST_HIT, "active"), (std::vector<uint32_t>{e, d}));
  EXPECT_EQ(Info(QOREFFECTTEST_HIT, "active").live, 2u);
}

TEST_F(EffectFreeList, ReleasingDuringAnIterationVisitsEveryNode) {
  ASSERT_EQ(Make(QOREFFECTTEST_HIT, "active", 100, 0, 1000, 4, 1.0f, 1), S_OK);
  std::vector<uint32_t> started;
  for (int i = 0; i < 6; ++i) started.push_back(qorEffectTest_Spawn(QOREFFECTTEST_HIT, "active"));
  const std::vector<uint32_t> newestFirst(started.rbegin(), started.rend());
  // Release the newest, one in the middle and the oldest as the walk reaches them.
  const uint32_t release[] = {started[5], started[2], started[0]};
  std::vector<uint32_t> visited(16);
  int n = qorEffectTest_IterateReleasing(QOREFFECTTEST_HIT, "active", release, 3, visited.data(), 16);
  visited.resize(size_t(n));
  EXPECT_EQ(visited, newestFirst);
  EXPECT_EQ(Serials(QOREFFECTTEST_HIT, "active"), (std::vector<uint32_t>{started[4], started[3], started[1]}));
}

}  // namespace
}  // namespace effecttest
