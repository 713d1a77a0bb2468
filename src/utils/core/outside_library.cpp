// Opening an outside library from the program folder, and closing one from
// inside its own code.
#include "qor/utils/outside_library.h"

#include <cstring>
#include <string>

#include "qor/utils/path_fold.h"

namespace qorutils {

HMODULE OpenLibraryInProgramFolder(const char* name, char* path, size_t size) {
  if (!path || size == 0) return nullptr;
  path[0] = 0;
  char folder[256] = "";
  if (!qorSystem_GetProgramFolder(folder, sizeof folder) || !ResolveLibraryName(name, folder, path, size))
    return nullptr;
  HMODULE library = LoadLibraryA(path);
  if (!library) {
    // The file the platform looked for: a shared object under a Linux path.
    const std::string file = qorSystem_LibraryFile(path);
    if (!file.empty() && file.size() < size) std::memcpy(path, file.c_str(), file.size() + 1);
  }
  return library;
}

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
