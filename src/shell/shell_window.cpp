// The shell's window: the render routine, and the window procedure that
// forwards input to the GUI (the console, when it shows, takes it instead).
#include "qor/kernel/console_window.h"
#include "qor/platform/system.h"
#include "qor/shell/shell_modules.h"
#include "shell_internal.h"

void qorshell::UpdateMouseScale(int width, int height) {
  ShellRun& run = State().run;
  // A minimised window has no client area: the scale keeps its last value.
  if (width > 0) run.mouseScaleX = 1.0f / (float)width;
  if (height > 0) run.mouseScaleY = 1.0f / (float)height;
}

void ShellRenderRoutine(int) { qorshell::GuiRender(); }

LRESULT ShellWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SIZE) {
    int width = (int)(short)LOWORD(lParam);
    int height = (int)(short)HIWORD(lParam);
    qorshell::UpdateMouseScale(width, height);
    qorshell::GuiSetupScreenResolution(width, height);
    return 0;
  }
  if (qorConsole_IsVisible()) return DefWindowProcA(window, message, wParam, lParam);

  const ShellRun& run = qorshell::State().run;
  const float x = (float)GET_X_LPARAM(lParam) * run.mouseScaleX;
  const float y = (float)GET_Y_LPARAM(lParam) * run.mouseScaleY;
  const DWORD keys = (DWORD)wParam;
  switch (message) {
    case WM_KEYDOWN: qorshell::GuiOnKeyDown((int)wParam); return 0;
    case WM_KEYUP: qorshell::GuiOnKeyUp((int)wParam); return 0;
    case WM_CHAR: qorshell::GuiOnChar((int)(signed char)(wParam & 0xFF)); return 0;
    case WM_MOUSEMOVE: qorshell::GuiOnMouse(0, x, y, keys); return 0;
    case WM_LBUTTONDOWN: qorshell::GuiOnMouse(1, x, y, keys); return 0;
    case WM_LBUTTONUP: qorshell::GuiOnMouse(2, x, y, keys); return 0;
    case WM_RBUTTONDOWN: qorshell::GuiOnMouse(3, x, y, keys); return 0;
    case WM_RBUTTONUP: qorshell::GuiOnMouse(4, x, y, keys); return 0;
    case WM_MBUTTONDOWN: qorshell::GuiOnMouse(5, x, y, keys); return 0;
    case WM_MBUTTONUP: qorshell::GuiOnMouse(6, x, y, keys); return 0;
    default: break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
