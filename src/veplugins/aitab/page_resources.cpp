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
const QorDialogTemplate kPage = {QOR_DIALOG_TAG, 108, 289, WS_CHILD, "", "MS Sans Serif", 8,
                                 (WORD)(sizeof kItems / sizeof kItems[0]), kItems};
QorResourceRegistrar g_page(&kPage, RT_DIALOG, MAKEINTRESOURCE(101), &kPage, sizeof kPage);

constexpr auto kPixels = veplugin::TabBitmapPixels(0xFFA03030u, 0xFFFFE0E0u);
const QorBitmapTemplate kBitmap = {QOR_BITMAP_TAG, 32, 32, kPixels.data()};
QorResourceRegistrar g_bitmap(&kBitmap, RT_BITMAP, MAKEINTRESOURCE(136), &kBitmap, sizeof kBitmap);

}  // namespace
