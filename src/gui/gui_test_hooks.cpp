// Test hooks of the GUI host (include/qor/gui/gui_test.h).
#include "gui_internal.h"
#include "qor/gui/gui_test.h"

using namespace qorgui;

void qorGUITest_Attach() { Attach(); }
int qorGUITest_Detach() { return Detach() ? 1 : 0; }
int qorGUITest_AttachCount() { return State().attachCount; }
void* qorGUITest_Desktop() { return State().desktop; }
void* qorGUITest_Hovered() { return State().hover; }
uint32_t qorGUITest_ElapsedMs() { return State().elapsedMs; }
float qorGUITest_ElapsedSeconds() { return State().elapsedSeconds; }
const char* qorGUITest_LibraryPath() { return State().libraryPath; }

void qorGUITest_ResetClock() {
  State().previousTick = 0;
  State().elapsedMs = 0;
  State().elapsedSeconds = 0;
}
