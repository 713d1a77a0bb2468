// Closing an outside library from inside its own code.
#include "qor/utils/outside_library.h"

namespace qorutils {

bool CloseLibraryLater(HMODULE library, int callDepth, HMODULE* pendingFree) {
  if (callDepth > 0) {
    if (*pendingFree) FreeLibrary(*pendingFree);
    *pendingFree = library;
    return true;
  }
  return FreeLibrary(library) != 0;
}

void FinishPendingFree(int callDepth, HMODULE* pendingFree) {
  if (callDepth != 0 || !*pendingFree) return;
  HMODULE library = *pendingFree;
  *pendingFree = nullptr;
  FreeLibrary(library);
}

}  // namespace qorutils
