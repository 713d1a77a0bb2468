#pragma once
// What the kernel's window, frame loop and commands take from the device and
// D3DX. Each service is one small function here, so the kernel reads the same
// whichever layer answers underneath.
#include <cstddef>
#include <cstdint>

#include "kernel_device.h"

namespace qorkernel {

// --- D3DX and device ----------------------------------------------------------
struct ContextParams {
  DWORD device;
  bool fullscreen;
  HWND window;
  HWND focus;
  DWORD colorBits, alphaBits, depthBits, stencilBits;
  DWORD backBuffers;
  DWORD width, height, refreshRate;
};
HRESULT D3DXStartup();
HRESULT D3DXShutdown();
HRESULT CreateContext(const ContextParams& params, ID3DXContext** context);
IDirect3DDevice7* ContextDevice(ID3DXContext* context);
IDirect3D7* ContextD3D(ID3DXContext* context);
IDirectDraw7* ContextDD(ID3DXContext* context);
IDirectDrawSurface7* ContextPrimary(ID3DXContext* context);
IDirectDrawSurface7* ContextZBuffer(ID3DXContext* context);
int ContextBackBufferCount(ID3DXContext* context);
IDirectDrawSurface7* ContextBackBuffer(ID3DXContext* context, int index);
// Locks the depth buffer for reading once; fills the pixel format on success.
bool ProbeZBufferLock(IDirectDrawSurface7* zbuffer, DDPIXELFORMAT* format);
// Releases any of the COM-shaped objects above.
void ReleaseSurface(IDirectDrawSurface7* surface);
void ReleaseDD(IDirectDraw7* dd);
void ReleaseDevice(IDirect3DDevice7* device);
void ReleaseD3D(IDirect3D7* d3d);
void ReleaseContext(ID3DXContext* context);

// Clears target and depth buffer with the context's clear colour.
HRESULT ContextClear(ID3DXContext* context);
void ContextSetClearColor(ID3DXContext* context, DWORD argb);
HRESULT ContextUpdateFrame(ID3DXContext* context);
HRESULT ContextResize(ID3DXContext* context, DWORD width, DWORD height);
HRESULT ContextDrawDebugText(ID3DXContext* context, float x, float y, DWORD color, const char* text);
// The hook through which the context draws debug text (the kernel's console font).
typedef HRESULT (*DebugTextHook)(float x, float y, DWORD color, const char* text, int targetWidth,
                                 int targetHeight);
void InstallDebugTextHook(DebugTextHook hook);
// D3DX's error text for a status, cut to the buffer.
void ErrorText(HRESULT status, char* buffer, size_t size);

// The default render states of start-up.
void SetDefaultStates(IDirect3DDevice7* device);
// Per-frame base states: no texture on stage 0, lighting off, blend SRCALPHA /
// INVSRCALPHA, depth writes on.
void SetFrameStates(IDirect3DDevice7* device);
HRESULT BeginScene(IDirect3DDevice7* device);
HRESULT EndScene(IDirect3DDevice7* device);
HRESULT EvictManagedTextures(IDirect3D7* d3d);
HRESULT AvailableVidMem(IDirectDraw7* dd, DWORD caps, DWORD* total, DWORD* free);
HRESULT TestCooperativeLevel(IDirectDraw7* dd);
HRESULT RestoreAllSurfaces(IDirectDraw7* dd);

// Creates the console font texture from a DDS image in memory: the 124-byte
// surface description after the 4-byte tag gives width, height and pitch, the
// pixels follow the 128-byte header. Null when anything fails.
void* CreateFontTexture(const uint8_t* dds, size_t size);
void ReleaseTexture(void* texture);

}  // namespace qorkernel
