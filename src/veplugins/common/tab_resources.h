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
