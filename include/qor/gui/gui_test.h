#pragma once
// Hooks of the GUI host that only tests call (built into qorGUITest only).
#include "qor/gui/gui.h"

// The module's attach and detach steps, as the loader runs them; detach gives
// 0 when the module was not attached.
QORGUI_API void qorGUITest_Attach();
QORGUI_API int qorGUITest_Detach();
QORGUI_API int qorGUITest_AttachCount();
// The desktop window and the window under the mouse.
QORGUI_API void* qorGUITest_Desktop();
QORGUI_API void* qorGUITest_Hovered();
// The frame clock: elapsed milliseconds and seconds of the last frame.
QORGUI_API uint32_t qorGUITest_ElapsedMs();
QORGUI_API float qorGUITest_ElapsedSeconds();
// The loaded library's resolved path ("" when none).
QORGUI_API const char* qorGUITest_LibraryPath();
// Back to the first frame: no previous tick, no elapsed time.
QORGUI_API void qorGUITest_ResetClock();
