#pragma once
// The few services the camera, the GL-like port, the 3D stream and the console
// window take from the device, the console, the window layer and the rest of
// the kernel. Each is one
// small function here, so the drawing code reads the same whichever layer
// answers underneath. Values are the platform's own (kernel_device.h).
#include "kernel_device.h"

namespace qorlink {

// True when a device is there to talk to.
bool HasDevice();

void SetTransform(DWORD type, const D3DMATRIX& m);
// False when there is no device or it cannot say.
bool GetTransform(DWORD type, D3DMATRIX* m);
bool GetViewport(D3DVIEWPORT7* vp);
HRESULT SetRenderState(DWORD state, DWORD value);
bool GetRenderState(DWORD state, DWORD* value);
HRESULT SetTextureStageState(DWORD stage, DWORD type, DWORD value);
void BindTexture(DWORD stage, IDirectDrawSurface7* texture);
void UnbindTexture(DWORD stage);
void SetLight0(const D3DLIGHT7& light);
void EnableLight0();

HRESULT DrawPrimitive(DWORD type, DWORD fvf, const void* vertices, DWORD count);
HRESULT DrawIndexedPrimitive(DWORD type, DWORD fvf, const void* vertices, DWORD count,
                             const WORD* indices, DWORD indexCount);

// Device vertex buffers, as an opaque handle (null when creation failed).
void* CreateVertexBuffer(DWORD fvf, DWORD count, DWORD caps);
void ReleaseVertexBuffer(void* vb);
void* LockVertexBuffer(void* vb);
void UnlockVertexBuffer(void* vb);
HRESULT DrawPrimitiveVB(DWORD type, void* vb, DWORD start, DWORD count);
HRESULT DrawIndexedPrimitiveVB(DWORD type, void* vb, DWORD start, DWORD count,
                               const WORD* indices, DWORD indexCount);

// 3D API layer: the clipping switch and the transforms it keeps.
bool GetClipping(int* enabled);
void SetClipping(int enabled);
bool GetApiTransform(DWORD type, D3DMATRIX* m);

// Console.
typedef void (*CommandHandler)(uint32_t id, int argc, const char** argv);
HRESULT RegisterCommand(const char* group, const char* name, int argc, CommandHandler handler, DWORD id);

// Kernel.
HRESULT DrawDebugText(float x, float y, DWORD colour, const char* text);
void UpdateNeed();
// Client size of the kernel's window; false when there is none.
bool GetClientSize(int* width, int* height);

// Window layer.
DWORD TickCount();
HWND GetCaptureWindow();
void SetCaptureWindow(HWND window);
void ReleaseCaptureWindow();

}  // namespace qorlink
