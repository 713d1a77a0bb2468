// The engine tab's resources: dialog 101 (85 x 164 dialog units) with an "OK"
// (1) and a "Cancel" (2) button; bitmap 102.
#include "common/tab_resources.h"

namespace {

const QorDialogItem kItems[] = {
    {QORDLG_BUTTON, IDOK, 16, 120, 54, 14, BS_DEFPUSHBUTTON, "OK"},
    {QORDLG_BUTTON, IDCANCEL, 16, 140, 54, 14, 0, "Cancel"},
};
const QorDialogTemplate kPage = {QOR_DIALOG_TAG, 85, 164, WS_CHILD, "", "MS Sans Serif", 8,
                                 (WORD)(sizeof kItems / sizeof kItems[0]), kItems};
QorResourceRegistrar g_page(&kPage, RT_DIALOG, MAKEINTRESOURCE(101), &kPage, sizeof kPage);

constexpr auto kPixels = veplugin::TabBitmapPixels(0xFF606060u, 0xFFE0E0E0u);
const QorBitmapTemplate kBitmap = {QOR_BITMAP_TAG, 32, 32, kPixels.data()};
QorResourceRegistrar g_bitmap(&kBitmap, RT_BITMAP, MAKEINTRESOURCE(102), &kBitmap, sizeof kBitmap);

}  // namespace
