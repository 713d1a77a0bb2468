// Test hooks of the system layer (include/qor/platform/system_test.h).
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "qor/platform/system_test.h"
#include "system_internal.h"

namespace {

// The fixed-frame clock's first reading: far from 0, which callers take for
// "no tick yet".
constexpr DWORD kFixedClockStart = 1000000;
std::atomic<DWORD> g_frameMs{0};
std::atomic<DWORD> g_firstFrame{0};

DWORD FixedFrameTicks() {
  return kFixedClockStart + (qorplatform::PresentedFrames() - g_firstFrame.load()) * g_frameMs.load();
}

// QOR_TEST_FRAME_MS in the environment of a program running on this build.
struct FrameTimeFromEnvironment {
  FrameTimeFromEnvironment() {
    const char* text = std::getenv("QOR_TEST_FRAME_MS");
    if (!text || !text[0]) return;
    char* end = nullptr;
    const unsigned long ms = std::strtoul(text, &end, 10);
    if (*end == 0 && ms >= 1 && ms <= 1000) qorSystemTest_SetFixedFrameTime(DWORD(ms));
  }
} g_frameTimeFromEnvironment;

// QOR_TEST_PRESENT_WAIT in the environment of a program running on this build:
// "none", "send" (sent without a wait) or "frame" (the frame just presented)
// in place of the engine's wait
// for the frame before; the benchmarks' baselines.
struct PresentWaitFromEnvironment {
  PresentWaitFromEnvironment() {
    const char* text = std::getenv("QOR_TEST_PRESENT_WAIT");
    if (!text) return;
    if (std::strcmp(text, "none") == 0) qorSystemTest_SetPresentWait(QOR_PRESENT_WAIT_NONE);
    if (std::strcmp(text, "send") == 0) qorSystemTest_SetPresentWait(QOR_PRESENT_WAIT_SEND_ONLY);
    if (std::strcmp(text, "frame") == 0) qorSystemTest_SetPresentWait(QOR_PRESENT_WAIT_THIS_FRAME);
  }
} g_presentWaitFromEnvironment;

// QOR_TEST_OUT_OF_MEMORY_AT_FRAME=N in the environment of a program running on
// this build: once N frames have been presented, the clock's next reading
// throws std::bad_alloc, as an allocation that fails in the middle of a frame
// would (the program then ends as it does when its memory runs out). It
// throws once; before and after, the clock is the fixed-frame one when that
// is set, else the system's.
std::atomic<DWORD> g_outOfMemoryAtFrame{0};
std::atomic<bool> g_outOfMemoryThrown{false};

DWORD TicksUntilOutOfMemory() {
  if (qorplatform::PresentedFrames() >= g_outOfMemoryAtFrame.load() && !g_outOfMemoryThrown.exchange(true))
    throw std::bad_alloc();
  if (g_frameMs.load()) return FixedFrameTicks();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return DWORD(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

struct OutOfMemoryFromEnvironment {
  OutOfMemoryFromEnvironment() {
    const char* text = std::getenv("QOR_TEST_OUT_OF_MEMORY_AT_FRAME");
    if (!text || !text[0]) return;
    char* end = nullptr;
    const unsigned long frame = std::strtoul(text, &end, 10);
    if (*end || frame < 1 || frame > 1000000) return;
    g_outOfMemoryAtFrame = DWORD(frame);
    qorplatform::SetTickSource(TicksUntilOutOfMemory);
  }
} g_outOfMemoryFromEnvironment;

}  // namespace

void qorSystemTest_SetTickSource(QorTickSource source) { qorplatform::SetTickSource(source); }
void qorSystemTest_SetFixedFrameTime(DWORD frameMs) {
  if (frameMs == 0) {
    qorplatform::SetTickSource(nullptr);
    return;
  }
  g_frameMs = frameMs;
  g_firstFrame = qorplatform::PresentedFrames();
  qorplatform::SetTickSource(FixedFrameTicks);
}
void qorSystemTest_SetPresentWait(QorPresentWait wait) {
  qorplatform::SetPresentWait(wait == QOR_PRESENT_WAIT_NONE         ? qorplatform::PresentWait::kNone
                              : wait == QOR_PRESENT_WAIT_SEND_ONLY  ? qorplatform::PresentWait::kSendOnly
                              : wait == QOR_PRESENT_WAIT_THIS_FRAME ? qorplatform::PresentWait::kThisFrame
                                                                    : qorplatform::PresentWait::kFrameBefore);
}
void qorSystemTest_SetMessageBoxHook(QorMessageBoxHook hook) { qorplatform::SetMessageBoxHook(hook); }
void qorSystemTest_ResetInput() { qorplatform::ResetInput(); }

int qorSystemTest_DebugViewportLevel() { return qorplatform::DebugViewportLevel(); }
DebugViewRect qorSystemTest_DebugViewportRect() { return qorplatform::DebugViewportRect(); }

const char* qorSystemTest_VideoStartBusAddress() {
  const qorplatform::BusAddress& address = qorplatform::VideoStartBusAddress();
  return address.set ? address.value.c_str() : nullptr;
}
