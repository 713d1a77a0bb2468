// The placeholder "Tab1" tab plug-in of type "Engine". No object plug-in adds
// that type here, so the database refuses it at start-up with "Tab 'Tab1' for
// unknown object type 'Engine'. Ignore.": expected.
#include "common/tab_exports.h"
#include "enginetab1/page.h"

QORVE_TAB_NAMES("Tab1", "Engine")
QORVE_TAB_PAGE(enginetab)

int32_t qorVETab_LoadData(void*, uint32_t) { return 0; }
int32_t qorVETab_SaveData(void** data, int32_t* size) {
  if (data) *data = nullptr;
  if (size) *size = 0;
  return 0;
}
int32_t qorVETab_Compile(void*, uint32_t) { return 0; }
