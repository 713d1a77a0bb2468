// The engine tab's resources: dialog 101 (85 x 164 dialog units) with an "OK"
// (1) and a "Cancel" (2) button; bitmap 102.
#include "common/tab_resources.h"

namespace {

const QorDialogItem kItems[] = {
    {QORDLG_BUTTON, IDOK, 16, 120, 54, 14, BS_DEFPUSHBUTTON, "OK"},
    {QORDLG_BUTTON, IDCANCEL, 16, 140, 54, 14, 0, "Cancel"},
};
QORVE_TAB_RESOURCES(kItems, 85, 164, 102, 0xFF606060u, 0xFFE0E0E0u)

}  // namespace
