// The engine tab's page: created and destroyed; it handles no command.
#include "enginetab1/page.h"

#include "common/tab_page.h"

namespace enginetab {

namespace {
veplugin::TabPage g_page("qorVEEngineTab1Page");
}

bool CreatePage(HWND parent, HWND* out) { return g_page.Create(parent, out); }
void DestroyPage() { g_page.Destroy(); }

}  // namespace enginetab
