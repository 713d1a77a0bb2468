// The texture manager's calls out of the module: the program folder and the
// information message box (also printed on the console).
#include "api3d_internal.h"
#include "qor/kernel/console.h"
#include "qor/platform/system.h"

namespace qor3dapi {

bool ProgramFolder(char* out, size_t size) {
  if (!out || size == 0) return false;
  return qorSystem_GetProgramFolder(out, (DWORD)size) != 0;
}

void ShowInfo(const char* caption, const char* text) {
  // Also into the console (and its log), where a headless run keeps it.
  qorConsole_Print("%s\n%s\n", caption, text);
  MessageBoxA(GetActiveWindow(), text, caption, MB_ICONINFORMATION);
}

}  // namespace qor3dapi
