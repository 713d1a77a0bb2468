// Every device, D3DX and device-global access of the sky dome.
#include "skydome_device.h"

#include "qor/kernel/globals.h"
#include "qor/platform/d3dx.h"
#include "qor/platform/device.h"

namespace qorsky {

namespace {
// The matrix getters store this before asking the device, so their callers get a defined matrix
// even when there is none.
const D3DMATRIX kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

bool DevPresent() { return g_pD3DDev != nullptr; }

HRESULT DevInitializeD3DX() { return D3DXInitialize(); }

void DevGetView(D3DMATRIX* m) {
  *m = kIdentity;
  if (g_pD3DDev) g_pD3DDev->GetTransform(D3DTRANSFORMSTATE_VIEW, m);
}

void DevGetProjection(D3DMATRIX* m) {
  *m = kIdentity;
  if (g_pD3DDev) g_pD3DDev->GetTransform(D3DTRANSFORMSTATE_PROJECTION, m);
}

// The zeroed structure is what callers receive without a device, so a width or height must be
// tested before dividing by it.
void DevGetViewport(int* left, int* top, int* width, int* height) {
  D3DVIEWPORT7 vp{};
  if (g_pD3DDev) g_pD3DDev->GetViewport(&vp);
  *left = int(vp.dwX);
  *top = int(vp.dwY);
  *width = int(vp.dwWidth);
  *height = int(vp.dwHeight);
}

void DevSetCullCCW() {
  if (g_pD3DDev) g_pD3DDev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_CCW);
}

// Stage 0 alpha becomes texture alpha times vertex alpha: 0.5 and 0.5 give 0.25. Both arguments
// are set along with the operation because they keep whatever earlier drawing left.
void DevSetStage0AlphaModulate() {
  if (!g_pD3DDev) return;
  g_pD3DDev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  g_pD3DDev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  g_pD3DDev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}

void DevSetStage0AddressWrap() {
  if (g_pD3DDev) g_pD3DDev->SetTextureStageState(0, D3DTSS_ADDRESS, D3DTADDRESS_WRAP);
}

namespace {
IDirectDrawSurface7* g_forcedDepth = nullptr;
IDirectDrawSurface7* g_forcedBack = nullptr;
IDirectDrawSurface7* DepthSurface() { return g_forcedDepth ? g_forcedDepth : g_pZBuffer; }
IDirectDrawSurface7* BackSurface() { return g_forcedBack ? g_forcedBack : g_pBackBuffers[0]; }
}  // namespace

// The surfaces are looked up anew at each lock and unlock, so do not change these between the two:
// the unlock would go to another surface than the lock.
void DevForceFullscreen(IDirectDrawSurface7* depth, IDirectDrawSurface7* back) {
  g_forcedDepth = depth;
  g_forcedBack = back;
}

// A forced depth surface alone counts as full screen; a forced back buffer alone does not.
bool DevFullscreen() { return g_bFullscreen != 0 || g_forcedDepth != nullptr; }

namespace {
// On true the surface stays locked and the caller must call the matching unlock, after which bits
// must no longer be read. The output is filled only on success.
bool LockRead(IDirectDrawSurface7* surface, LockedSurface* out) {
  if (!surface) return false;
  DDSURFACEDESC2 desc{};
  // DirectDraw requires the structure's size to be set before the call.
  desc.dwSize = sizeof(desc);
  if (FAILED(surface->Lock(nullptr, &desc, DDLOCK_READONLY, nullptr)) || !desc.lpSurface) return false;
  out->bits = static_cast<const uint8_t*>(desc.lpSurface);
  out->pitch = int(desc.lPitch);
  out->width = int(desc.dwWidth);
  out->height = int(desc.dwHeight);
  out->bytesPerPixel = int(desc.ddpfPixelFormat.dwRGBBitCount / 8);
  // A bit count below 8 divides to 0, and the pixel is then taken as 16 bits wide.
  if (out->bytesPerPixel <= 0) out->bytesPerPixel = 2;
  // In the DirectDraw pixel format the green mask shares its storage with the depth mask. A format
  // without one is read as using 16 bits.
  out->depthMask = desc.ddpfPixelFormat.dwGBitMask ? desc.ddpfPixelFormat.dwGBitMask : 0xFFFFu;
  return true;
}
}  // namespace

bool DevLockDepth(LockedSurface* out) { return LockRead(DepthSurface(), out); }
void DevUnlockDepth() {
  if (DepthSurface()) DepthSurface()->Unlock(nullptr);
}
bool DevLockBackBuffer(LockedSurface* out) { return LockRead(BackSurface(), out); }
void DevUnlockBackBuffer() {
  if (BackSurface()) BackSurface()->Unlock(nullptr);
}

HRESULT TexLoad(const char* name, TextureHandle* texture) {
  *texture = nullptr;
  if (!g_pD3DDev) return E_FAIL;
  return qor3DAPI_CreateTexture(name, texture, 1, D3DX_SURFACEFORMAT(0), 1);
}

void TexRelease(TextureHandle* texture) {
  // A null handle is skipped and the handle is cleared afterwards, so releasing twice does no
  // harm. Without a device the handle is only dropped.
  if (*texture && g_pD3DDev) qor3DAPI_DestroyTexture(texture);
  *texture = nullptr;
}

void TexBind(TextureHandle texture) {
  if (g_pD3DDev) qor3DAPI_SetTexture(0, texture);
}

}  // namespace qorsky
