// The texture manager's two calls into the system layer: the program folder and
// the information message box.
#include "api3d_internal.h"
#include "qor/platform/system.h"

namespace qor3dapi {

bool ProgramFolder(char* out, size_t size) {
  if (!out || size == 0) return false;
  return qorSystem_GetProgramFolder(out, (DWORD)size) != 0;
}

void ShowInfo(const char* caption, const char* text) {
  MessageBoxA(GetActiveWindow(), text, caption, MB_ICONINFORMATION);
}

}  // namespace qor3dapi
