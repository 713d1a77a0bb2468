// Test hooks of the system layer (include/qor/platform/system_test.h).
#include "qor/platform/system_test.h"
#include "system_internal.h"

void qorSystemTest_SetTickSource(QorTickSource source) { qorplatform::SetTickSource(source); }
void qorSystemTest_SetMessageBoxHook(QorMessageBoxHook hook) { qorplatform::SetMessageBoxHook(hook); }
void qorSystemTest_ResetInput() { qorplatform::ResetInput(); }
