#pragma once
// The device globals every drawing module reads. Set by qorKernel_Initialize and
// cleared by qorKernel_Finalize; the primary, depth and back-buffer globals are
// set in full screen only.
#include "qor/kernel/kernel_api.h"
#include "qor/platform/d3dtypes.h"

class IDirectDraw7;
class IDirect3D7;
class IDirect3DDevice7;
class IDirectDrawSurface7;
class ID3DXContext;

extern "C" {
QORKERNEL_API extern IDirectDraw7* g_pDD;
QORKERNEL_API extern IDirect3D7* g_pD3D;
QORKERNEL_API extern IDirect3DDevice7* g_pD3DDev;
QORKERNEL_API extern ID3DXContext* g_pD3DX;
QORKERNEL_API extern IDirectDrawSurface7* g_pPrimaryBuffer;
QORKERNEL_API extern IDirectDrawSurface7* g_pZBuffer;
QORKERNEL_API extern IDirectDrawSurface7* g_pBackBuffers[32];
QORKERNEL_API extern int g_nNumBackBuffers;
QORKERNEL_API extern DDPIXELFORMAT g_pfZBuffer;
QORKERNEL_API extern int g_bFullscreen;
QORKERNEL_API extern int g_bZBufferLockEnabled;
}
