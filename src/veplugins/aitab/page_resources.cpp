// The "AI" page's resources: dialog 101 (108 x 289 dialog units) with the
// library button under "AI Library:" and the parameter text under
// "Parameters:"; bitmap 136.
#include "common/tab_resources.h"

namespace {

const QorDialogItem kItems[] = {
    {QORDLG_STATIC, 0xFFFF, 6, 6, 96, 8, 0, "AI Library:"},
    {QORDLG_BUTTON, 1006, 6, 16, 96, 14, 0, ""},
    {QORDLG_STATIC, 0xFFFF, 6, 38, 96, 8, 0, "Parameters:"},
    {QORDLG_EDIT, 1005, 6, 48, 96, 234, ES_MULTILINE, ""},
};
QORVE_TAB_RESOURCES(kItems, 108, 289, 136, 0xFFA03030u, 0xFFFFE0E0u)

}  // namespace
