#pragma once
// Test hooks of the console window: the input line and scroll it keeps, and the
// key wait's loop without a display.
#include <string>
#include "qor/kernel/kernel_api.h"

QORKERNEL_API std::string qorConsoleWinTest_InputLine();
QORKERNEL_API int qorConsoleWinTest_Cursor();
QORKERNEL_API int qorConsoleWinTest_Scroll();
// 1: the key wait runs its message loop even without a display (the test queues
// the messages that end it first).
QORKERNEL_API void qorConsoleWinTest_WaitWhenHeadless(int wait);
QORKERNEL_API int qorConsoleWinTest_Waiting();
