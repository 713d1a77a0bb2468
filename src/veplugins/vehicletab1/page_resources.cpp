// The sample "Tab1" page's resources: dialog 101 (104 x 164 dialog units) with
// three number fields and a text field under their labels; bitmap 136.
#include "common/tab_resources.h"

namespace {

const QorDialogItem kItems[] = {
    {QORDLG_STATIC, 0xFFFF, 6, 8, 34, 8, 0, "Float1:"},   {QORDLG_EDIT, 1000, 42, 6, 56, 12, 0, ""},
    {QORDLG_STATIC, 0xFFFF, 6, 26, 34, 8, 0, "Float2:"},  {QORDLG_EDIT, 1001, 42, 24, 56, 12, 0, ""},
    {QORDLG_STATIC, 0xFFFF, 6, 44, 34, 8, 0, "Float3:"},  {QORDLG_EDIT, 1002, 42, 42, 56, 12, 0, ""},
    {QORDLG_STATIC, 0xFFFF, 6, 62, 92, 8, 0, "String1:"}, {QORDLG_EDIT, 1003, 6, 72, 92, 12, 0, ""},
};
QORVE_TAB_RESOURCES(kItems, 104, 164, 136, 0xFF30A050u, 0xFFFFFFFFu)

}  // namespace
