#pragma once
// What the effects benchmarks share: a tick source the benchmark advances by
// hand, the thread's CPU time, and the kernel's drawing parts opened on the
// platform's null device.
#include <ctime>

#include "qor/kernel/api3d.h"
#include "qor/kernel/console.h"
#include "qor/kernel/stream3d.h"
#include "qor/platform/system_test.h"
#include "qor/platform/types.h"
#include "support/test_device.h"

namespace effectbench {

inline DWORD g_tick = 100000;
inline DWORD FakeTick() { return g_tick; }

inline double ThreadNanos() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// The null device with the fake clock, the console, the 3D API and the 3D
// stream (without vertex buffers) for as long as it lives; ready() is false
// without a device. Finalise the effects before this goes.
class NullDrawing {
 public:
  NullDrawing() {
    if (!device_.get()) return;
    qorSystemTest_SetTickSource(FakeTick);
    qorConsole_Initialize();
    qor3DAPI_Initialize();
    qor3DStream_Initialize();
    qorConsole_ExecuteString("3DStream:UseVertexBuffers 0");
    ready_ = true;
  }
  ~NullDrawing() {
    if (!ready_) return;
    qor3DStream_Finalize();
    qor3DAPI_Finalize();
    qorConsole_Finalize();
    qorSystemTest_SetTickSource(nullptr);
  }
  NullDrawing(const NullDrawing&) = delete;
  NullDrawing& operator=(const NullDrawing&) = delete;
  bool ready() const { return ready_; }

 private:
  qortest::NullDevice device_;
  bool ready_ = false;
};

}  // namespace effectbench
