#pragma once
// Opening an outside library (the GUI and mission libraries) from the
// program folder, and closing one that may be closed from inside its own
// code: the image is then freed only once the outermost call into it has
// returned.
#include <cstddef>

#include "qor/platform/system.h"

namespace qorutils {

// Loads the outside library name from the program folder, its file named by
// ResolveLibraryName (qor/utils/path_fold.h). On success path holds the full
// file name. Null when the name is refused or the library cannot be loaded;
// path then holds, for the caller's message, the file the platform looked for
// (the shared object's Linux path) when it was looked for, else the file name
// as far as it was formed ("" when nothing was).
HMODULE OpenLibraryInProgramFolder(const char* name, char* path, size_t size);

// Lets go of library. With callDepth above 0 (its code is running) the image
// is kept in *pendingFree (an image kept there before is freed now) and freed
// by FinishPendingFree; otherwise it is freed at once. False when FreeLibrary
// failed.
bool CloseLibraryLater(HMODULE library, int callDepth, HMODULE* pendingFree);

// After a call into a library returned: frees the image kept in *pendingFree
// once no call is running (callDepth 0).
void FinishPendingFree(int callDepth, HMODULE* pendingFree);

}  // namespace qorutils
