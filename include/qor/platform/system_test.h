#pragma once
// Test hooks of the system layer: a clock, message boxes and input state of the
// test's choosing. They are built into the test build of the platform
// (qorPlatformTest), never into the shipping library.
#include "qor/platform/system.h"

// Null restores the system clock (GetTickCount, milliseconds).
QORPLATFORM_API void qorSystemTest_SetTickSource(QorTickSource source);
// Null removes the hook. While set, every message box goes to it instead and
// MessageBoxA returns what the hook returns.
QORPLATFORM_API void qorSystemTest_SetMessageBoxHook(QorMessageBoxHook hook);
// Forgets held keys and buttons, capture and pending messages.
QORPLATFORM_API void qorSystemTest_ResetInput();
