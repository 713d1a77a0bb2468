// Bridges from the camera, the GL-like port and the 3D stream to the device,
// the console, the window layer and the rest of the kernel.
#include "camera/kernel_links.h"

#include <chrono>
#include <cstdlib>

#include "qor/kernel/globals.h"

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

HRESULT RegisterCommand(const char*, const char*, int, CommandHandler, DWORD) { return S_OK; }

HRESULT DrawDebugText(float, float, DWORD, const char*) { return S_OK; }
void UpdateNeed() {}
bool GetClientSize(int*, int*) { return false; }

DWORD TickCount() {
  using namespace std::chrono;
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

namespace {
HWND s_capture = nullptr;
}
HWND GetCaptureWindow() { return s_capture; }
void SetCaptureWindow(HWND window) { s_capture = window; }
void ReleaseCaptureWindow() { s_capture = nullptr; }

void* AllocBlock(size_t bytes) { return bytes ? std::calloc(1, bytes) : nullptr; }
void FreeBlock(void* block) { std::free(block); }

}  // namespace qorlink
