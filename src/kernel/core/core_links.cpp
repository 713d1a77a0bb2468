// The kernel core's calls into the device and D3DX.
#include "core_links.h"

#include <cstring>


namespace qorkernel {

namespace {
// Null while no hook is installed, which makes ContextDebugText fail instead of calling through
// it.
DebugTextHook g_debugText = nullptr;

// Adapts the hook D3DX calls, which passes the context, to the kernel's hook, which wants the
// picture size. The size is asked for on every call, so text placed by fractions follows a resize.
HRESULT ContextDebugText(ID3DXContext* context, float x, float y, D3DCOLOR color, const char* text) {
  if (!g_debugText || !context) return E_FAIL;
  DWORD width = 0, height = 0;
  if (FAILED(context->GetBufferSize(&width, &height))) return E_FAIL;
  return g_debugText(x, y, color, text, (int)width, (int)height);
}
}  // namespace

HRESULT D3DXStartup() { return D3DXInitialize(); }
HRESULT D3DXShutdown() { return D3DXUninitialize(); }

// On success the context comes back through the last parameter and the caller owns it until
// ReleaseContext.
HRESULT CreateContext(const ContextParams& p, ID3DXContext** context) {
  return D3DXCreateContextEx(p.device, p.fullscreen ? D3DX_CONTEXT_FULLSCREEN : 0, p.window, p.focus, p.colorBits,
                             p.alphaBits, p.depthBits, p.stencilBits, p.backBuffers, p.width, p.height,
                             p.refreshRate, context);
}

// The kernel publishes what this and the next getters return and releases each object at
// finalisation, so a result counts as a reference to give back through the matching Release
// function. A null context yields null.
IDirect3DDevice7* ContextDevice(ID3DXContext* c) { return c ? c->GetD3DDevice() : nullptr; }
IDirect3D7* ContextD3D(ID3DXContext* c) { return c ? c->GetD3D() : nullptr; }
IDirectDraw7* ContextDD(ID3DXContext* c) { return c ? c->GetDD() : nullptr; }
IDirectDrawSurface7* ContextPrimary(ID3DXContext* c) { return c ? c->GetPrimary() : nullptr; }
IDirectDrawSurface7* ContextZBuffer(ID3DXContext* c) { return c ? c->GetZBuffer() : nullptr; }
int ContextBackBufferCount(ID3DXContext* c) { return c ? (int)c->GetNumBackBuffers() : 0; }
IDirectDrawSurface7* ContextBackBuffer(ID3DXContext* c, int index) {
  return c ? c->GetBackBuffer((DWORD)index) : nullptr;
}

bool ProbeZBufferLock(IDirectDrawSurface7* zbuffer, DDPIXELFORMAT* format) {
  if (!zbuffer) return false;
  DDSURFACEDESC2 desc;
  std::memset(&desc, 0, sizeof(desc));
  // DirectDraw wants dwSize filled in before the call. The constant is the 124-byte size of the
  // description, which need not equal sizeof(desc) where pointers are wider.
  desc.dwSize = QOR_DDSD_FILE_SIZE;
  if (FAILED(zbuffer->Lock(nullptr, &desc, DDLOCK_READONLY, nullptr))) return false;
  // The lock is only a probe, so it is undone at once; the pixel format stays readable in desc,
  // which is a local copy.
  zbuffer->Unlock(nullptr);
  if (format) *format = desc.ddpfPixelFormat;
  return true;
}

void ReleaseSurface(IDirectDrawSurface7* s) {
  if (s) s->Release();
}
void ReleaseDD(IDirectDraw7* dd) {
  if (dd) dd->Release();
}
void ReleaseDevice(IDirect3DDevice7* device) {
  if (device) device->Release();
}
void ReleaseD3D(IDirect3D7* d3d) {
  if (d3d) d3d->Release();
}
void ReleaseContext(ID3DXContext* c) {
  if (c) c->Release();
}

HRESULT ContextClear(ID3DXContext* c) { return c ? c->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER) : E_FAIL; }
void ContextSetClearColor(ID3DXContext* c, DWORD argb) {
  if (c) c->SetClearColor(argb);
}
HRESULT ContextUpdateFrame(ID3DXContext* c) { return c ? c->UpdateFrame(0) : E_FAIL; }
HRESULT ContextResize(ID3DXContext* c, DWORD width, DWORD height) { return c ? c->Resize(width, height) : E_FAIL; }
HRESULT ContextDrawDebugText(ID3DXContext* c, float x, float y, DWORD color, const char* text) {
  return c ? c->DrawDebugText(x, y, color, text) : E_FAIL;
}

void InstallDebugTextHook(DebugTextHook hook) {
  g_debugText = hook;
  // D3DX gets the adapter, not the hook itself. A null hook removes both, so no debug text reaches
  // the console font after finalisation.
  qorD3DX_SetDebugTextHook(hook ? ContextDebugText : nullptr);
}

void ErrorText(HRESULT status, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  // Emptied first, so the buffer holds a valid string even if D3DX writes nothing; the last byte
  // is then forced to zero in case the text fills the buffer.
  buffer[0] = 0;
  D3DXGetErrorString(status, (DWORD)size, buffer);
  buffer[size - 1] = 0;
}

void SetDefaultStates(IDirect3DDevice7* d) {
  if (!d) return;
  d->SetRenderState(D3DRENDERSTATE_DITHERENABLE, TRUE);
  d->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
  // With lighting on, material colours are used instead of the colours stored in the vertices.
  d->SetRenderState(D3DRENDERSTATE_COLORVERTEX, FALSE);
  d->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, TRUE);
  for (DWORD stage = 0; stage < 8; ++stage) {
    d->SetTextureStageState(stage, D3DTSS_MINFILTER, D3DTFN_LINEAR);
    d->SetTextureStageState(stage, D3DTSS_MAGFILTER, D3DTFG_LINEAR);
    // Linear filtering applies within a mip level, while the nearest level is picked without
    // blending two of them.
    d->SetTextureStageState(stage, D3DTSS_MIPFILTER, D3DTFP_POINT);
  }
  // Stage 0 multiplies texture by diffuse, for colour here and for alpha below: a texel of 0.5
  // under a diffuse of 0.5 gives 0.25. Disabling stage 1 ends the chain there.
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

void SetFrameStates(IDirect3DDevice7* d) {
  if (!d) return;
  // Drops the texture the last frame left bound, so untextured drawing does not pick it up.
  d->SetTexture(0, nullptr);
  d->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
  // Works with the blending enabled in SetDefaultStates: a source alpha of 0.25 gives a quarter of
  // the new colour and three quarters of what is already in the target.
  d->SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetRenderState(D3DRENDERSTATE_ZWRITEENABLE, TRUE);
}

HRESULT BeginScene(IDirect3DDevice7* d) { return d ? d->BeginScene() : E_FAIL; }
HRESULT EndScene(IDirect3DDevice7* d) { return d ? d->EndScene() : E_FAIL; }
HRESULT EvictManagedTextures(IDirect3D7* d3d) { return d3d ? d3d->EvictManagedTextures() : E_FAIL; }

HRESULT AvailableVidMem(IDirectDraw7* dd, DWORD caps, DWORD* total, DWORD* free) {
  if (!dd) return E_FAIL;
  // Only the capability bits choose the memory pool; the other fields stay zero. qorKernel_Memory
  // calls this twice, with and without the local video memory bit.
  DDSCAPS2 c = {};
  c.dwCaps = caps;
  return dd->GetAvailableVidMem(&c, total, free);
}

HRESULT TestCooperativeLevel(IDirectDraw7* dd) { return dd ? dd->TestCooperativeLevel() : E_FAIL; }
HRESULT RestoreAllSurfaces(IDirectDraw7* dd) { return dd ? dd->RestoreAllSurfaces() : E_FAIL; }

void* CreateFontTexture(const uint8_t* dds, size_t size) {
  constexpr size_t kHeader = 4 + QOR_DDSD_FILE_SIZE;
  // The size test must come before the subtraction of kHeader below, which would wrap around for a
  // shorter image.
  if (!dds || size < kHeader || !qorkernel::Device()) return nullptr;
  DDSURFACEDESC2 desc;
  std::memset(&desc, 0, sizeof(desc));
  qorDDSD_FromBytes(dds + 4, &desc);
  DWORD width = desc.dwWidth, height = desc.dwHeight;
  // A negative pitch becomes 0 and is then refused by the width test. Dividing avoids overflow in
  // pitch × height: a 512 × 64 image with a pitch of 2048 needs 131072 bytes, and one byte fewer
  // gives 63 rows and is refused.
  DWORD pitch = desc.lPitch > 0 ? (DWORD)desc.lPitch : 0;
  // The pixels must be all there: pitch × height bytes after the header.
  if (width == 0 || height == 0 || pitch < width * 4 || (size - kHeader) / pitch < height) return nullptr;

  DWORD flags = 0, mips = 0;
  D3DX_SURFACEFORMAT format = D3DX_SF_A8R8G8B8;
  IDirectDrawSurface7* texture = nullptr;
  if (FAILED(D3DXCreateTexture(qorkernel::Device(), &flags, &width, &height, &format, nullptr, &texture, &mips)) || !texture)
    return nullptr;
  RECT whole = {0, 0, (LONG)width, (LONG)height};
  // Point filtering copies texels without mixing neighbours, which would blur the glyph edges.
  if (FAILED(D3DXLoadTextureFromMemory(qorkernel::Device(), texture, 0, (void*)(dds + kHeader), nullptr, D3DX_SF_A8R8G8B8,
                                       pitch, &whole, D3DX_FT_POINT))) {
    // The texture exists by now, so it has to be released before reporting failure.
    texture->Release();
    return nullptr;
  }
  return texture;
}

// The handle must be a surface from CreateFontTexture or another IDirectDrawSurface7, since the
// cast is unchecked.
void ReleaseTexture(void* texture) {
  if (texture) static_cast<IDirectDrawSurface7*>(texture)->Release();
}

}  // namespace qorkernel
