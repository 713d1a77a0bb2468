// A test mission: counts its ticks (read through CountedTicks) and registers
// one "Mission" command while it is loaded.
#include <cstdint>

#include "qor/export.h"
#include "qor/kernel/console.h"

namespace {
int32_t g_ticks = 0;
void Hello(uint32_t, int, const char**) { qorConsole_Print("\ncounter mission says hello"); }
__attribute__((constructor)) void Load() { qorConsole_RegisterCommand("Mission", "Hello", 0, Hello, 0, 0, 0); }
}  // namespace

QOR_EXTERN_C int32_t ProcessTick(int32_t value) {
  g_ticks += 1 + value;
  return 0;
}
QOR_EXTERN_C int32_t CountedTicks() { return g_ticks; }
