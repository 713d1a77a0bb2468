/*
 * Defines the shared device globals, empty until the kernel's start-up publishes a context; the
 * surface entries are filled for full screen.
 */
#include "qor/kernel/globals.h"

IDirectDraw7* g_pDD = nullptr;
IDirect3D7* g_pD3D = nullptr;
IDirect3DDevice7* g_pD3DDev = nullptr;
ID3DXContext* g_pD3DX = nullptr;
IDirectDrawSurface7* g_pPrimaryBuffer = nullptr;
IDirectDrawSurface7* g_pZBuffer = nullptr;
IDirectDrawSurface7* g_pBackBuffers[32] = {};
int g_nNumBackBuffers = 0;
// Valid while g_bZBufferLockEnabled is 1; finalisation leaves the old format in place.
DDPIXELFORMAT g_pfZBuffer = {};
int g_bFullscreen = 0;
int g_bZBufferLockEnabled = 0;
