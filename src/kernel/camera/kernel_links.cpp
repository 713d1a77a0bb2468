// Bridges from the camera, the GL-like port, the 3D stream and the console
// window to the device, the console, the window layer and the rest of the
// kernel.
#include "camera/kernel_links.h"

#include "kernel_device.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/console.h"
#include "qor/kernel/kernel.h"
#include "qor/platform/system.h"

namespace qorlink {

namespace {
// Forwards drawing, state, buffer, console and window requests to the layers that carry them out.
// The device is fetched anew on each call instead of being stored, so a device that appears or
// goes away is noticed at the next request. Without one, state changes and draws do nothing, those
// with an HRESULT report S_OK, and queries return false. Vertex buffers travel as opaque pointers
// and are cast back here. They follow a cycle of create, lock, fill, unlock, draw and release.
IDirect3DDevice7* Dev() { return qorkernel::Device(); }
}  // namespace

bool HasDevice() { return Dev() != nullptr; }

void SetTransform(DWORD type, const D3DMATRIX& m) {
  if (!Dev()) return;
  // The device method takes a non-const pointer, so it gets a local copy and the caller's matrix
  // stays const.
  D3DMATRIX copy = m;
  Dev()->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(type), &copy);
}
bool GetTransform(DWORD type, D3DMATRIX* m) {
  // The device test comes first and short-circuits; without a device, m is not written, so callers
  // must check the result before using it.
  return Dev() && SUCCEEDED(Dev()->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(type), m));
}
bool GetViewport(D3DVIEWPORT7* vp) { return Dev() && SUCCEEDED(Dev()->GetViewport(vp)); }
HRESULT SetRenderState(DWORD state, DWORD value) {
  // Reports success when there is no device, so a caller that checks the HRESULT carries on as if
  // the state had been set.
  if (!Dev()) return S_OK;
  return Dev()->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), value);
}
bool GetRenderState(DWORD state, DWORD* value) {
  return Dev() && SUCCEEDED(Dev()->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state), value));
}
HRESULT SetTextureStageState(DWORD stage, DWORD type, DWORD value) {
  if (!Dev()) return S_OK;
  return Dev()->SetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type), value);
}
void BindTexture(DWORD stage, IDirectDrawSurface7* texture) {
  if (Dev()) Dev()->SetTexture(stage, texture);
}
void UnbindTexture(DWORD stage) {
  // Setting null also makes the device let go of the surface that was bound to the stage.
  if (Dev()) Dev()->SetTexture(stage, nullptr);
}
void SetLight0(const D3DLIGHT7& light) {
  if (!Dev()) return;
  D3DLIGHT7 copy = light;
  // Only the values of light 0 are set here; switching it on is the separate call in EnableLight0.
  Dev()->SetLight(0, &copy);
}
void EnableLight0() {
  if (Dev()) Dev()->LightEnable(0, TRUE);
}

HRESULT DrawPrimitive(DWORD type, DWORD fvf, const void* vertices, DWORD count) {
  if (!Dev()) return S_OK;
  // The const_cast only satisfies the interface's signature; the vertices are input to the draw.
  return Dev()->DrawPrimitive(static_cast<D3DPRIMITIVETYPE>(type), fvf, const_cast<void*>(vertices), count, 0);
}
HRESULT DrawIndexedPrimitive(DWORD type, DWORD fvf, const void* vertices, DWORD count, const WORD* indices,
                             DWORD indexCount) {
  if (!Dev()) return S_OK;
  return Dev()->DrawIndexedPrimitive(static_cast<D3DPRIMITIVETYPE>(type), fvf, const_cast<void*>(vertices), count,
                                     const_cast<WORD*>(indices), indexCount, 0);
}

void* CreateVertexBuffer(DWORD fvf, DWORD count, DWORD caps) {
  // Buffers are made by the Direct3D object, not the device, so that is the pointer tested here.
  if (!qorkernel::Direct3D()) return nullptr;
  // The descriptor wants caps before the vertex format and count, unlike this function's parameter
  // order.
  D3DVERTEXBUFFERDESC desc{sizeof(D3DVERTEXBUFFERDESC), caps, fvf, count};
  IDirect3DVertexBuffer7* vb = nullptr;
  if (FAILED(qorkernel::Direct3D()->CreateVertexBuffer(&desc, &vb, 0))) return nullptr;
  // The caller owns this reference and gives it back through ReleaseVertexBuffer.
  return vb;
}
void ReleaseVertexBuffer(void* vb) {
  if (vb) static_cast<IDirect3DVertexBuffer7*>(vb)->Release();
}
void* LockVertexBuffer(void* vb) {
  void* data = nullptr;
  // The lock is write-only and discards the old contents, so the caller must not read through the
  // pointer and must rewrite every vertex it means to draw. A null handle and a failed lock both
  // give null.
  if (!vb || FAILED(static_cast<IDirect3DVertexBuffer7*>(vb)->Lock((DDLOCK_WRITEONLY | DDLOCK_DISCARDCONTENTS), &data, nullptr))) return nullptr;
  return data;
}
void UnlockVertexBuffer(void* vb) {
  if (vb) static_cast<IDirect3DVertexBuffer7*>(vb)->Unlock();
}
HRESULT DrawPrimitiveVB(DWORD type, void* vb, DWORD start, DWORD count) {
  if (!Dev()) return S_OK;
  return Dev()->DrawPrimitiveVB(static_cast<D3DPRIMITIVETYPE>(type), static_cast<IDirect3DVertexBuffer7*>(vb), start,
                                count, 0);
}
HRESULT DrawIndexedPrimitiveVB(DWORD type, void* vb, DWORD start, DWORD count, const WORD* indices,
                               DWORD indexCount) {
  if (!Dev()) return S_OK;
  return Dev()->DrawIndexedPrimitiveVB(static_cast<D3DPRIMITIVETYPE>(type), static_cast<IDirect3DVertexBuffer7*>(vb),
                                       start, count, const_cast<WORD*>(indices), indexCount, 0);
}

// Asks the 3D API layer, not the device, yet still requires a device before doing so.
bool GetClipping(int* enabled) { return Dev() && SUCCEEDED(qor3DAPI_GetClipping(enabled)); }
void SetClipping(int enabled) {
  if (Dev()) qor3DAPI_SetClipping(enabled);
}
bool GetApiTransform(DWORD type, D3DMATRIX* m) { return Dev() && SUCCEEDED(qor3DAPI_GetTransform(type, m)); }

HRESULT RegisterCommand(const char* group, const char* name, int argc, CommandHandler handler, DWORD id) {
  return qorConsole_RegisterCommand(group, name, argc, handler, id, 0, 0);
}

HRESULT DrawDebugText(float x, float y, DWORD colour, const char* text) {
  return qorKernel_DrawDebugText(x, y, colour, text);
}
void UpdateNeed() { qorKernel_UpdateNeed(); }
static HWND KernelWindow() { return qorKernel_GetWindow(); }

bool GetClientSize(int* width, int* height) {
  RECT r{};
  HWND window = KernelWindow();
  // Needs a window but no device. On failure width and height keep their old values.
  if (!window || !GetClientRect(window, &r)) return false;
  *width = r.right - r.left;
  *height = r.bottom - r.top;
  return true;
}

// Milliseconds in 32 bits, wrapping after about 49.7 days; unsigned subtraction of two readings
// stays right across one wrap.
DWORD TickCount() { return GetTickCount(); }
// Null when no window of the calling thread holds the mouse capture.
HWND GetCaptureWindow() { return GetCapture(); }
void SetCaptureWindow(HWND window) { SetCapture(window); }
void ReleaseCaptureWindow() { ReleaseCapture(); }

}  // namespace qorlink
