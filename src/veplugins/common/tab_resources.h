#pragma once
// The resources a tab plug-in carries: its page's dialog template (id 101) and
// its tab bitmap, registered with the platform for the plug-in's own module as
// the plug-in loads. Each plug-in defines its template in its page_resources.cpp.
#include <array>

#include "qor/platform/dialog.h"

namespace veplugin {

// A 32 x 32 tab bitmap: a rounded plate of the tab's colour with a lighter
// mark, so tabs tell apart in an editor.
constexpr std::array<DWORD, 32 * 32> TabBitmapPixels(DWORD plate, DWORD mark) {
  std::array<DWORD, 32 * 32> px{};
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      int dx = x < 4 ? 4 - x : (x > 27 ? x - 27 : 0), dy = y < 4 ? 4 - y : (y > 27 ? y - 27 : 0);
      DWORD c = dx * dx + dy * dy > 16 ? 0x00000000u : plate;
      int cx = x - 16, cy = y - 16;
      if (cx * cx + cy * cy <= 64 && cx * cx + cy * cy >= 25) c = mark;
      px[(size_t)(y * 32 + x)] = c;
    }
  return px;
}

}  // namespace veplugin

// Registers a tab's page (dialog 101 of width x height dialog units, "MS Sans
// Serif" 8, the items of the array items) and its 32 x 32 bitmap bitmapId in
// the colours plate and mark, for the plug-in's module, at namespace scope.
#define QORVE_TAB_RESOURCES(items, width, height, bitmapId, plate, mark)                                     \
  const QorDialogTemplate kPage = {QOR_DIALOG_TAG, width, height, WS_CHILD, "", "MS Sans Serif", 8,          \
                                   (WORD)(sizeof items / sizeof items[0]), items};                          \
  QorResourceRegistrar g_page(&kPage, RT_DIALOG, MAKEINTRESOURCE(101), &kPage, sizeof kPage);               \
  constexpr auto kPixels = veplugin::TabBitmapPixels(plate, mark);                                          \
  const QorBitmapTemplate kBitmap = {QOR_BITMAP_TAG, 32, 32, kPixels.data()};                               \
  QorResourceRegistrar g_bitmap(&kBitmap, RT_BITMAP, MAKEINTRESOURCE(bitmapId), &kBitmap, sizeof kBitmap);
