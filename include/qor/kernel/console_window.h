#pragma once
// The drop-down console window: showing and hiding, input line, drawing with the
// console font.
#include "qor/kernel/kernel_api.h"
#include "qor/kernel/api3d.h"
#include "qor/platform/types.h"

enum QORCONSOLE_TEXTALIGN : int32_t {
  QORCONSOLE_TEXTALIGN_LEFT = 1,
  QORCONSOLE_TEXTALIGN_RIGHT = 2,
  QORCONSOLE_TEXTALIGN_CENTER = 3,
  QORCONSOLE_TEXTALIGN_SPREAD = 4,
  QORCONSOLE_TEXTALIGN_CELL = 5,
  QORCONSOLE_TEXTALIGN_TOP = 1,
  QORCONSOLE_TEXTALIGN_BOTTOM = 2,
  QORCONSOLE_TEXTALIGN_VCENTER = 3,
  QORCONSOLE_TEXTALIGN_STRETCH = 5,
};

QORKERNEL_API HRESULT qorConsole_Show();
QORKERNEL_API HRESULT qorConsole_Hide();
QORKERNEL_API HRESULT qorConsole_IsShow(int* shown);
QORKERNEL_API int qorConsole_IsVisible();
QORKERNEL_API HRESULT qorConsole_SetFont(TextureHandle texture);
// Called once per frame inside the scene; also polls the key binds.
QORKERNEL_API HRESULT qorConsole_Render();
// Draws text with the console font in the box (no new lines, no colour codes);
// characters without a glyph leave a gap. Spread (4) and one cell per character
// (5) share out the box's width.
QORKERNEL_API HRESULT qorConsole_DrawText(const char* text, int left, int top, int right, int bottom, DWORD color,
                                         QORCONSOLE_TEXTALIGN horizontal, QORCONSOLE_TEXTALIGN vertical,
                                         float xScale, float yScale);
// The console's window procedure, installed on the kernel's window while the
// console is shown: it takes every key and character message and hands the
// others to the procedure it replaced.
QORKERNEL_API LRESULT ConsoleWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
