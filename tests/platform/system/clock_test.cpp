// The millisecond tick and its test source.
#include <gtest/gtest.h>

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
  DWORD a = GetTickCount();
  Sleep(2);
  DWORD b = GetTickCount();
  EXPECT_GE((DWORD)(b - a), 1u);  // time passed (the sleep lasts at least 2 ms)
  // and forward: a difference that went back would wrap into the upper half
  // (no bound on how long the sleep took, which depends on the machine's load).
  EXPECT_LT((DWORD)(b - a), 0x80000000u);
}

}  // namespace
