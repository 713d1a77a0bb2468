#pragma once
// The kernel: window, device and frame loop, the window procedure with its
// routine slots, and the "Kernel" console commands.
#include "qor/kernel/kernel_api.h"
#include "qor/kernel/globals.h"
#include "qor/platform/types.h"

// Routine slots. The render routine is called once per frame inside the scene;
// paused is 1 while the kernel is paused and no single step is pending.
typedef void (*RenderRoutine)(int paused);
typedef void (*KeyRoutine)(HWND window, int virtualKey);
typedef LRESULT (*WndProcCascade)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Device levels for the device argument of qorKernel_Initialize (D3DX's indices).
#define QORKERNEL_DEVICE_DEFAULT ((DWORD)-1)
#define QORKERNEL_DEVICE_REFERENCE ((DWORD)-3)
#define QORKERNEL_DEVICE_RASTER ((DWORD)-5)
#define QORKERNEL_DEVICE_TL ((DWORD)-6)

// Start-up: registers the window class "qorKernel Application", creates the
// window and starts on it.
QORKERNEL_API HRESULT qorKernel_Initialize(const char* title, HINSTANCE instance, int windowed, DWORD device,
                                           DWORD width, DWORD height, DWORD colorBits, DWORD depthBits,
                                           DWORD stencilBits, int tripleBuffering);
// Start-up on an existing window. Width and height are not used: a window uses
// its client area, full screen the window's outer size.
QORKERNEL_API HRESULT qorKernel_Initialize(HWND window, int windowed, DWORD device, DWORD width, DWORD height,
                                           DWORD colorBits, DWORD depthBits, DWORD stencilBits,
                                           int tripleBuffering);
QORKERNEL_API HRESULT qorKernel_Finalize();
QORKERNEL_API HRESULT qorKernel_ReInitialize();

// Pumps window messages; renders a frame whenever none waits. Returns the status
// of the last frame rendered.
QORKERNEL_API HRESULT qorKernel_MainLoop();
// One frame.
QORKERNEL_API HRESULT qorKernel_Render();
// The frames drawn and presented since the kernel started (it wraps at 2^32).
QORKERNEL_API DWORD qorKernel_GetFramesDrawn();
// The main loop ends before its next message or frame.
QORKERNEL_API HRESULT qorKernel_BreakMainLoop();
// Restores the device after a lost surface: the surfaces when DirectDraw can
// restore them (waiting 500 ms at a time while another program holds exclusive
// mode); after a display mode change the kernel starts again on its window
// (qorKernel_ReInitialize: windowed, 640 x 480, 16 colour and depth bits).
// S_OK when the device can render again; else DirectDraw's or the restart's
// failure, E_FAIL before start-up. A frame that finds its surfaces lost calls it.
QORKERNEL_API HRESULT qorKernel_WindowedModeChanged();
QORKERNEL_API HRESULT qorKernel_Resize(DWORD width, DWORD height);
QORKERNEL_API HRESULT qorKernel_SetBackgroundColor(DWORD argb);
// Free and total video memory in bytes: local memory for textures, then texture
// memory of all kinds, as DirectDraw reports them. GL does not tell its memory,
// so on this platform both queries give fixed figures: 256 MiB total
// (268,435,456) and 192 MiB free (201,326,592), whatever is allocated. Null
// outputs are skipped. E_FAIL when the device is not ready, else S_OK.
QORKERNEL_API HRESULT qorKernel_Memory(DWORD* freeLocal, DWORD* totalLocal, DWORD* freeTexture,
                                       DWORD* totalTexture);
QORKERNEL_API void qorKernel_EnableSystemReport(int flag);
QORKERNEL_API HRESULT qorKernel_EnableDebugOutput(int flag);
// Shows D3DX's error text for a status in a "D3DX Error" box.
QORKERNEL_API void qorKernel_InterpreteError(HRESULT status);
QORKERNEL_API HWND qorKernel_GetWindow();

// The kernel's window procedure.
QORKERNEL_API LRESULT qorKernel_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Routine slots; the render and key setters turn null into the default routine.
QORKERNEL_API void qorKernel_SetRenderRoutine(RenderRoutine routine);
QORKERNEL_API void qorKernel_GetRenderRoutine(RenderRoutine* routine);
QORKERNEL_API void qorKernel_SetKeyDownRoutine(KeyRoutine routine);
QORKERNEL_API void qorKernel_SetKeyUpRoutine(KeyRoutine routine);
QORKERNEL_API void qorKernel_GetKeyDownRoutine(KeyRoutine* routine);
QORKERNEL_API void qorKernel_GetKeyUpRoutine(KeyRoutine* routine);
// A null cascade is refused: the slot keeps its procedure.
QORKERNEL_API void qorKernel_SetWndProcCascade(WndProcCascade cascade);
QORKERNEL_API void qorKernel_GetWndProcCascade(WndProcCascade* cascade);

QORKERNEL_API void qorKernel_DefaultRenderRoutine(int paused);
QORKERNEL_API void qorKernel_DefaultKeyboardRoutine(HWND window, int virtualKey);
QORKERNEL_API LRESULT qorKernel_DefaultWndProcCascade(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

QORKERNEL_API void qorKernel_SetPause(int flag);
// x and y in 0..1 of the render target.
QORKERNEL_API HRESULT qorKernel_DrawDebugText(float x, float y, DWORD color, const char* text);
QORKERNEL_API void qorKernel_UpdateNeed();
QORKERNEL_API int qorKernel_AreUpdateNeed();

