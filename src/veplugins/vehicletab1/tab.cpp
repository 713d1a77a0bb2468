// The sample "Tab1" tab plug-in of type "Vehicle": its data lives only in the
// database file; compiling delivers nothing.
#include "common/tab_exports.h"
#include "vehicletab1/page.h"

QORVE_TAB_NAMES("Tab1", "Vehicle")
QORVE_TAB_PAGE(tab1)
QORVE_TAB_DATA(tab1)

int32_t qorVETab_Compile(void*, uint32_t) { return 0; }
