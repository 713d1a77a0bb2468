// A second test mission: registers its own "Mission" commands while it is
// loaded, one of them under the name the counter mission uses too.
#include <cstdint>

#include "qor/export.h"
#include "qor/kernel/console.h"

namespace {
void Bye(uint32_t, int, const char**) { qorConsole_Print("\nother mission says bye"); }
void Hello(uint32_t, int, const char**) { qorConsole_Print("\nother mission says hello"); }
__attribute__((constructor)) void Load() {
  qorConsole_RegisterCommand("Mission", "Bye", 0, Bye, 0, 0, 0);
  qorConsole_RegisterCommand("Mission", "Hello", 0, Hello, 0, 0, 0);
}
}  // namespace

QOR_EXTERN_C int32_t ProcessTick(int32_t) { return 0; }
