// Placeholder console window until the drop-down console lands.
#include "qor/kernel/console_window.h"

namespace { TextureHandle g_font = nullptr; }
// Show and Hide fail without changing anything, and IsShow and IsVisible answer 0, so callers see
// a console that stays closed.
HRESULT qorConsole_Show() { return E_FAIL; }
HRESULT qorConsole_Hide() { return E_FAIL; }
HRESULT qorConsole_IsShow(int* shown) { if (shown) *shown = 0; return S_OK; }
int qorConsole_IsVisible() { return 0; }
HRESULT qorConsole_SetFont(TextureHandle texture) { g_font = texture; return S_OK; }
HRESULT qorConsole_Render() { return S_OK; }
// Null or empty text succeeds even without a font; other text needs a font set first, and nothing
// is drawn either way.
HRESULT qorConsole_DrawText(const char* text, int, int, int, int, DWORD, QORCONSOLE_TEXTALIGN, QORCONSOLE_TEXTALIGN,
                            float, float) {
  if (!text || !*text) return S_OK;
  return g_font ? S_OK : E_FAIL;
}
