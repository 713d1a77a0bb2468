// The "AI" tab plug-in of type "AI": the pilot library and its parameters
// live in the database file; compiling delivers nothing.
#include "aitab/page.h"
#include "common/tab_exports.h"

QORVE_TAB_NAMES("AI", "AI")
QORVE_TAB_PAGE(aitab)
QORVE_TAB_DATA(aitab)

int32_t qorVETab_Compile(void*, uint32_t) { return 0; }
