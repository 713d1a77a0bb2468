#pragma once
// Test hooks of the console: fake clock, key states and focus, a program folder
// of the test's choosing, and read access to state the console window draws.
#include <cstdint>
#include <string>
#include "qor/kernel/kernel_api.h"
#include "qor/platform/types.h"

struct QorConsoleTestPlatform {
  uint32_t (*tick)();            // null: the system clock
  int16_t (*keyState)(int vk);   // null: GetAsyncKeyState
  int (*windowActive)();         // null: the kernel's window is the active window
};
QORKERNEL_API void qorConsoleTest_SetPlatform(const QorConsoleTestPlatform* platform);
// Empty or null: the folder of the executable.
QORKERNEL_API void qorConsoleTest_SetProgramFolder(const char* folder);
// The window whose activity lets the key binds poll (the kernel's window).
QORKERNEL_API void qorConsoleTest_SetKernelWindow(HWND window);
QORKERNEL_API const char* qorConsoleTest_ProgramFolder();

QORKERNEL_API std::string qorConsoleTest_Text();  // the console text as stored
QORKERNEL_API void qorConsoleTest_SetShown(int shown);
QORKERNEL_API std::string qorConsoleTest_UrgentLines();  // waiting urgent lines, "\n" after each
QORKERNEL_API int qorConsoleTest_UrgentMode();
QORKERNEL_API void qorConsoleTest_UrgentUpdate();  // one frame's expiry check
QORKERNEL_API void qorConsoleTest_HistoryAdd(const char* line);
QORKERNEL_API std::string qorConsoleTest_HistoryBrowse(int direction);
QORKERNEL_API void qorConsoleTest_EnterLine(const char* line);
QORKERNEL_API std::string qorConsoleTest_CurrentGroup();
QORKERNEL_API void qorConsoleTest_ReleaseHeldBinds();
QORKERNEL_API int qorConsoleTest_BindTestMode();
QORKERNEL_API int qorConsoleTest_ScriptLoaded(const char* name);
