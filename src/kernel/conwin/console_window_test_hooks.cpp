// Test hooks of the console window (include/qor/kernel/console_window_test.h).
#include "console/console_internal.h"
#include "conwin_internal.h"
#include "qor/kernel/console_window_test.h"

// Points into the live input buffer, so the text changes with later edits; copy it to compare
// before and after.
const char* qorConsoleWinTest_InputText() { return qorwin::State().input; }
int qorConsoleWinTest_Cursor() { return qorwin::State().cursor; }
// The scroll position is kept in the console state, unlike the input line and cursor.
int qorConsoleWinTest_Scroll() { return qorcon::State().scroll; }
void qorConsoleWinTest_WaitWhenHeadless(int wait) { qorwin::SetWaitWhenHeadless(wait != 0); }
int qorConsoleWinTest_Waiting() { return qorwin::State().waiting ? 1 : 0; }
