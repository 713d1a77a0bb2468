// The millisecond tick, sleeping and the thread's last error.
#include <atomic>
#include <ctime>
#include <thread>

#include "system_internal.h"

namespace {
// Thread-local, so a failure on one thread leaves the code another thread is about to read
// untouched.
thread_local DWORD t_lastError = 0;
std::atomic<QorTickSource> g_tickSource{nullptr};
std::atomic<DWORD> g_presentedFrames{0};

// Milliseconds since the system started, wrapping every 49.7 days like the
// original tick.
DWORD SystemTicks() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The cast keeps the low 32 bits, which makes the wrap; 5 s and 250,000,000 ns give 5250.
  return (DWORD)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
}
}  // namespace

void qorplatform::SetError(DWORD code) { t_lastError = code; }
DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD code) { t_lastError = code; }

DWORD GetTickCount() {
  // Loaded once, so the null test and the call see the same pointer even if another thread swaps
  // the source between them.
  QorTickSource source = g_tickSource.load();
  return source ? source() : SystemTicks();
}

void qorplatform::SetTickSource(QorTickSource source) { g_tickSource = source; }

// Relaxed is enough for a bare count: it orders no other memory between threads.
void qorplatform::CountPresentedFrame() { g_presentedFrames.fetch_add(1, std::memory_order_relaxed); }
DWORD qorplatform::PresentedFrames() { return g_presentedFrames.load(std::memory_order_relaxed); }

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) std::this_thread::yield();
  else std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
