#pragma once
// Test hooks of the system layer: a clock, message boxes and input state of the
// test's choosing. They are built into the test build of the platform
// (qorPlatformTest), never into the shipping library.
#include "qor/platform/debug_viewport.h"
#include "qor/platform/system.h"

// Null restores the system clock (GetTickCount, milliseconds).
QORPLATFORM_API void qorSystemTest_SetTickSource(QorTickSource source);
// A clock that stands still within a frame and moves frameMs forward with every
// frame presented to a window, from the same start each time it is set, so that
// a program's frames see the same times on a fast and a slow machine. 0 restores
// the system clock. A program that runs on the test build of the platform (the
// library put in the shipping one's place) takes it from its environment:
// QOR_TEST_FRAME_MS=N (1 to 1000) sets it before the program's own code runs.
QORPLATFORM_API void qorSystemTest_SetFixedFrameTime(DWORD frameMs);
// A program on the test build of the platform whose environment holds
// QOR_TEST_OUT_OF_MEMORY_AT_FRAME=N (1 to 1000000) runs out of memory once N
// frames have been presented: the clock's next reading throws std::bad_alloc.
// How an offscreen present (qorSystem_SwapGLWindow) waits for the rasteriser:
// for the frame before (the engine's way), not at all (the frame is not even
// sent to the rasteriser: it draws when the rasteriser's bins fill, frames
// that a later clear covers perhaps never), sent to the rasteriser without a
// wait (glFlush), or for the frame just presented; the baselines of the
// benchmarks. A program on the test build of the platform takes it from its
// environment: QOR_TEST_PRESENT_WAIT=none, send or frame.
enum QorPresentWait {
  QOR_PRESENT_WAIT_FRAME_BEFORE,
  QOR_PRESENT_WAIT_NONE,
  QOR_PRESENT_WAIT_THIS_FRAME,
  QOR_PRESENT_WAIT_SEND_ONLY
};
QORPLATFORM_API void qorSystemTest_SetPresentWait(QorPresentWait wait);
// Null removes the hook. While set, every message box goes to it instead and
// MessageBoxA returns what the hook returns.
QORPLATFORM_API void qorSystemTest_SetMessageBoxHook(QorMessageBoxHook hook);
// Forgets held keys and buttons, capture and pending messages.
QORPLATFORM_API void qorSystemTest_ResetInput();
// The debug viewport's zoom level (0: the whole view) and that level's rectangle.
// The session bus's address (DBUS_SESSION_BUS_ADDRESS) as SDL's video last
// started in this process: null when it was not set (nor when the video has
// not started).
QORPLATFORM_API const char* qorSystemTest_VideoStartBusAddress();
QORPLATFORM_API int qorSystemTest_DebugViewportLevel();
QORPLATFORM_API DebugViewRect qorSystemTest_DebugViewportRect();
