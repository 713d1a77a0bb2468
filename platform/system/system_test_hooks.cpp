// Test hooks of the system layer (include/qor/platform/system_test.h).
#include "qor/platform/system_test.h"
#include "system_internal.h"

void qorSystemTest_SetTickSource(QorTickSource source) { qorSys_SetTickSource(source); }
void qorSystemTest_SetMessageBoxHook(QorMessageBoxHook hook) { qorSys_SetMessageBoxHook(hook); }
void qorSystemTest_ResetInput() { qorSys_ResetInput(); }
