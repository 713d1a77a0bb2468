#pragma once
// Test hooks of the console window: the input line and scroll it keeps, and the
// key wait's loop without a display. They are built into the test build of the
// kernel (qorKernelTest), never into the shipping library.
#include <string>
#include "qor/kernel/kernel_api.h"

// The input line (at most 126 characters); valid until the line changes.
QORKERNEL_API const char* qorConsoleWinTest_InputText();
QORKERNEL_API int qorConsoleWinTest_Cursor();  // 0..length of the line
QORKERNEL_API int qorConsoleWinTest_Scroll();  // lines scrolled back, 0 at the end
// 1: the key wait runs its message loop even without a display (the test queues
// the messages that end it first).
QORKERNEL_API void qorConsoleWinTest_WaitWhenHeadless(int wait);
QORKERNEL_API int qorConsoleWinTest_Waiting();  // 1 while a key is awaited

// Helper in the test's own code.
inline std::string qorConsoleWinTest_InputLine() { return qorConsoleWinTest_InputText(); }
