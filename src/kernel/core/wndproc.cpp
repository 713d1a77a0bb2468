// The kernel's window procedure, routine slots, pause and single step, and debug
// text. (The screen projection of sprites lives with the camera.)
#include "core_links.h"
#include "conwin/debug_text.h"
#include "core_state.h"
#include "kernel_device.h"
#include "qor/kernel/camera.h"
#include "qor/kernel/console_window.h"
#include "qor/kernel/kernel.h"
#include "qor/platform/system.h"

using namespace qorkernel;

namespace {

// Routes window messages and keys through replaceable routines kept in the shared kernel state. A
// message is first handled here for resize, close and keys, then goes to the camera, and last to
// the cascade, whose result is returned. Key presses change the pause and single-step fields, open
// the console on VK_OEM_3, reach the camera, and then call the installed routine or the default.
// The setters and flag functions work on that same state.
void KeyDown(HWND window, int key) {
  KernelState& s = State();
  switch (key) {
    case VK_PAUSE:
      s.paused = !s.paused;
      break;
    case VK_SPACE:
      s.singleStep = 1;
      break;
    case VK_OEM_3:
      qorConsole_Show();
      break;
    default:
      break;
  }
  qorKernelCam_KeyDown((DWORD)key);
  KeyRoutine routine = s.keyDown ? s.keyDown : qorKernel_DefaultKeyboardRoutine;
  routine(window, key);
}

}  // namespace

LRESULT qorKernel_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  KernelState& s = State();
  switch (message) {
    case WM_SIZE: {
      DWORD width = LOWORD(lParam), height = HIWORD(lParam);
      // A minimised window reports a size of 0 by 0, which is skipped so the kernel is not resized
      // to nothing.
      if (width && height) {
        HRESULT hr = qorKernel_Resize(width, height);
        if (FAILED(hr)) {
          // A failed resize is final: the error is reported before the kernel is finalized, and
          // the posted quit message ends the message loop.
          qorKernel_InterpreteError(hr);
          qorKernel_Finalize();
          PostQuitMessage(0);
        }
      }
      break;
    }
    case WM_CLOSE:
      PostQuitMessage(0);
      break;
    case WM_KEYDOWN:
      KeyDown(window, (int)wParam);
      break;
    case WM_KEYUP: {
      KeyRoutine routine = s.keyUp ? s.keyUp : qorKernel_DefaultKeyboardRoutine;
      routine(window, (int)wParam);
      break;
    }
    default:
      break;
  }
  qorKernelCam_WndProc(window, message, wParam, lParam);
  WndProcCascade cascade = s.cascade ? s.cascade : qorKernel_DefaultWndProcCascade;
  return cascade(window, message, wParam, lParam);
}

void qorKernel_SetRenderRoutine(RenderRoutine routine) {
  State().render = routine ? routine : qorKernel_DefaultRenderRoutine;
}
void qorKernel_GetRenderRoutine(RenderRoutine* routine) {
  if (routine) *routine = State().render;
}
void qorKernel_SetKeyDownRoutine(KeyRoutine routine) {
  State().keyDown = routine ? routine : qorKernel_DefaultKeyboardRoutine;
}
void qorKernel_SetKeyUpRoutine(KeyRoutine routine) {
  State().keyUp = routine ? routine : qorKernel_DefaultKeyboardRoutine;
}
void qorKernel_GetKeyDownRoutine(KeyRoutine* routine) {
  if (routine) *routine = State().keyDown;
}
void qorKernel_GetKeyUpRoutine(KeyRoutine* routine) {
  if (routine) *routine = State().keyUp;
}
void qorKernel_SetWndProcCascade(WndProcCascade cascade) {
  // Null is ignored here and the current cascade stays, while the render and key setters turn null
  // into their defaults.
  if (cascade) State().cascade = cascade;
}
void qorKernel_GetWndProcCascade(WndProcCascade* cascade) {
  if (cascade) *cascade = State().cascade;
}

void qorKernel_DefaultRenderRoutine(int) {
  qorKernel_DrawDebugText(0.01f, 0.0f, 0xFFFFFFFFu, "qorKernel_DefaultRenderRoutine()");
}
void qorKernel_DefaultKeyboardRoutine(HWND, int) {}
LRESULT qorKernel_DefaultWndProcCascade(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

void qorKernel_SetPause(int flag) { State().paused = flag; }

HRESULT qorKernel_DrawDebugText(float x, float y, DWORD color, const char* text) {
  KernelState& s = State();
  // Tested before the off switch, so a device that is not ready gives E_FAIL even when debug text
  // is turned off.
  if (!s.deviceReady) return E_FAIL;
  if (s.debugTextOff) return S_OK;
  if (!text || !*text) return S_OK;
  ContextDrawDebugText(qorkernel::Context(), x, y, color, text);
  return S_OK;
}

namespace qorkernel {
HRESULT DrawDebugTextWithConsoleFont(float x, float y, DWORD color, const char* text, int targetWidth,
                                     int targetHeight) {
  return qorwin::DrawDebugText(text, x, y, targetWidth, targetHeight, color);
}
}  // namespace qorkernel

void qorKernel_UpdateNeed() { State().updateNeeded = 1; }

// Reading clears the flag, so several requests made before one call are reported once, and the
// next call returns 0 unless a new request came in.
int qorKernel_AreUpdateNeed() {
  int need = State().updateNeeded;
  State().updateNeeded = 0;
  return need;
}
