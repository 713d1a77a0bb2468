// Bridges from the camera, the GL-like port and the 3D stream to the device,
// the console, the window layer and the rest of the kernel.
#include "camera/kernel_links.h"

#include "qor/kernel/console.h"
#include "qor/kernel/globals.h"
#include "qor/platform/system.h"

namespace qorlink {

bool HasDevice() { return false; }

void SetTransform(DWORD, const D3DMATRIX&) {}
bool GetTransform(DWORD, D3DMATRIX*) { return false; }
bool GetViewport(D3DVIEWPORT7*) { return false; }
HRESULT SetRenderState(DWORD, DWORD) { return S_OK; }
bool GetRenderState(DWORD, DWORD*) { return false; }
HRESULT SetTextureStageState(DWORD, DWORD, DWORD) { return S_OK; }
void UnbindTexture(DWORD) {}
void SetLight0(const D3DLIGHT7&) {}
void EnableLight0() {}

HRESULT DrawPrimitive(DWORD, DWORD, const void*, DWORD) { return S_OK; }
HRESULT DrawIndexedPrimitive(DWORD, DWORD, const void*, DWORD, const WORD*, DWORD) { return S_OK; }

void* CreateVertexBuffer(DWORD, DWORD, DWORD) { return nullptr; }
void ReleaseVertexBuffer(void*) {}
void* LockVertexBuffer(void*) { return nullptr; }
void UnlockVertexBuffer(void*) {}
HRESULT DrawPrimitiveVB(DWORD, void*, DWORD, DWORD) { return S_OK; }
HRESULT DrawIndexedPrimitiveVB(DWORD, void*, DWORD, DWORD, const WORD*, DWORD) { return S_OK; }

bool GetClipping(int*) { return false; }
void SetClipping(int) {}
bool GetApiTransform(DWORD type, D3DMATRIX* m) { return GetTransform(type, m); }

HRESULT RegisterCommand(const char* group, const char* name, int argc, CommandHandler handler, DWORD id) {
  return qorConsole_RegisterCommand(group, name, argc, handler, id, 0, 0);
}

HRESULT DrawDebugText(float, float, DWORD, const char*) { return S_OK; }
void UpdateNeed() {}
bool GetClientSize(int*, int*) { return false; }

DWORD TickCount() { return GetTickCount(); }
HWND GetCaptureWindow() { return GetCapture(); }
void SetCaptureWindow(HWND window) { SetCapture(window); }
void ReleaseCaptureWindow() { ReleaseCapture(); }

}  // namespace qorlink
