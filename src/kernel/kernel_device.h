#pragma once
// The kernel's one door to the device. Every file of the kernel reaches the
// objects the kernel publishes (qor/kernel/globals.h) through these functions,
// and passes the platform's own Direct3D, DirectDraw and D3DX values
// (qor/platform/device.h, qor/platform/d3dx.h); nothing re-declares them.
#include "qor/kernel/globals.h"
#include "qor/platform/d3dx.h"
#include "qor/platform/device.h"

namespace qorkernel {

// The published objects; null before start-up, after finalisation and while a
// test has published none.
inline IDirect3DDevice7* Device() { return g_pD3DDev; }
inline IDirect3D7* Direct3D() { return g_pD3D; }
inline IDirectDraw7* DirectDraw() { return g_pDD; }
inline ID3DXContext* Context() { return g_pD3DX; }

// Publishes the four objects as they stand (no reference is taken or dropped:
// the caller hands over the references it holds).
inline void Publish(ID3DXContext* context, IDirectDraw7* dd, IDirect3D7* d3d, IDirect3DDevice7* device) {
  g_pD3DX = context;
  g_pDD = dd;
  g_pD3D = d3d;
  g_pD3DDev = device;
}

// Releases the references the published device, Direct3D and DirectDraw
// objects hold and clears the four (the context is borrowed, not released).
inline void ReleasePublished() {
  if (g_pD3DDev) g_pD3DDev->Release();
  if (g_pD3D) g_pD3D->Release();
  if (g_pDD) g_pDD->Release();
  Publish(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace qorkernel
