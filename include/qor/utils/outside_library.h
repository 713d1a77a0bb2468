#pragma once
// Closing an outside library (the GUI and mission libraries) that may be
// closed from inside its own code: the image is then freed only once the
// outermost call into it has returned.
#include "qor/platform/system.h"

namespace qorutils {

// Lets go of library. With callDepth above 0 (its code is running) the image
// is kept in *pendingFree (an image kept there before is freed now) and freed
// by FinishPendingFree; otherwise it is freed at once. False when FreeLibrary
// failed.
bool CloseLibraryLater(HMODULE library, int callDepth, HMODULE* pendingFree);

// After a call into a library returned: frees the image kept in *pendingFree
// once no call is running (callDepth 0).
void FinishPendingFree(int callDepth, HMODULE* pendingFree);

}  // namespace qorutils
