// The test build's fixed-frame clock: it moves only when a frame is presented.
#include "platform/device/gl_fixture.h"
#include "qor/platform/system.h"
#include "qor/platform/system_test.h"

using namespace qortest;

namespace {

class FixedFrameClock : public GLDeviceTest {
 protected:
  void TearDown() override {
    qorSystemTest_SetFixedFrameTime(0);
    GLDeviceTest::TearDown();
  }
};

TEST_F(FixedFrameClock, StandsStillWithinAFrameAndMovesByTheFrameTimeWithEachPresent) {
  ASSERT_EQ(ctx_->UpdateFrame(0), S_OK);  // frames before the clock is set do not count
  qorSystemTest_SetFixedFrameTime(20);
  const DWORD start = GetTickCount();
  Sleep(3);
  EXPECT_EQ(GetTickCount(), start) << "no frame was presented";
  for (DWORD frame = 1; frame <= 3; ++frame) {
    clear(0xFF000000);
    ASSERT_EQ(ctx_->UpdateFrame(0), S_OK);
    EXPECT_EQ(DWORD(GetTickCount() - start), 20 * frame);
    EXPECT_EQ(DWORD(GetTickCount() - start), 20 * frame) << "read twice in one frame";
  }
  // Set again, the clock starts from the same reading: two runs see the same times.
  qorSystemTest_SetFixedFrameTime(5);
  EXPECT_EQ(GetTickCount(), start);
  ASSERT_EQ(ctx_->UpdateFrame(0), S_OK);
  EXPECT_EQ(DWORD(GetTickCount() - start), 5u);
}

TEST_F(FixedFrameClock, ZeroGivesTheSystemClockBack) {
  qorSystemTest_SetFixedFrameTime(20);
  qorSystemTest_SetFixedFrameTime(0);
  const DWORD a = GetTickCount();
  Sleep(3);
  EXPECT_GE(DWORD(GetTickCount() - a), 1u) << "the system clock runs without frames";
}

}  // namespace
