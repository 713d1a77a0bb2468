// The millisecond tick and its test source.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "qor/platform/system.h"
#include "qor/platform/system_test.h"

namespace {

DWORD g_fakeNow = 0;
DWORD fakeTicks() { return g_fakeNow; }

class SystemClockTest : public ::testing::Test {
 protected:
  void TearDown() override { qorSystemTest_SetTickSource(nullptr); }
};

TEST_F(SystemClockTest, FakeSourceDrivesTheTickAndDifferencesSurviveTheWrap) {
  qorSystemTest_SetTickSource(fakeTicks);
  g_fakeNow = 0xFFFFFF00u;
  DWORD start = GetTickCount();
  EXPECT_EQ(start, 0xFFFFFF00u);
  g_fakeNow += 0x200;  // wraps past zero
  DWORD now = GetTickCount();
  EXPECT_EQ(now, 0x100u);
  EXPECT_EQ((DWORD)(now - start), 0x200u);
}

TEST_F(SystemClockTest, SystemSourceComesBackAndAdvances) {
  qorSystemTest_SetTickSource(fakeTicks);
  g_fakeNow = 5;
  qorSystemTest_SetTickSource(nullptr);
  const auto wallStart = std::chrono::steady_clock::now();
  DWORD a = GetTickCount();
  Sleep(2);
  DWORD b = GetTickCount();
  const auto wallEnd = std::chrono::steady_clock::now();
  EXPECT_GE((DWORD)(b - a), 1u);  // time passed (the sleep lasts at least 2 ms)
  // In milliseconds: the ticks between the two reads are no more than the
  // wall-clock time around them, rounded up, plus the one tick a read just
  // before a tick's end can add. However long the sleep took under load, a
  // tick counting finer units (or going back, which wraps) fails this.
  const auto wall = std::chrono::ceil<std::chrono::milliseconds>(wallEnd - wallStart).count();
  EXPECT_LE(uint64_t(DWORD(b - a)), uint64_t(wall) + 1u) << "ticks across a sleep that took " << wall << " ms";
}

}  // namespace
