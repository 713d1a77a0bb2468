// Until the device layer is part of the build, the kernel core renders through
// a bare GL context on the window: clear, present and resize. Everything else
// answers as a device without those features would.
#include "core_links.h"

#if !__has_include("qor/platform/d3dx.h")

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <cstdio>

#include "qor/platform/sdlwindow.h"

namespace kcore {

namespace {
// State of the one context this layer supports. CreateContext sets window and gl together and
// ReleaseContext resets them, so a null gl means no context is live.
struct StandIn {
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  DWORD clearColor = 0xFF000000u;
  bool inScene = false;
  int refs = 0;
};
StandIn g_standIn;
// Only the addresses matter: they serve as non-null handles for the checks here and in the kernel.
// There is no object behind them, so calling a method through one would be invalid.
char g_objects[4];  // identities for the device, Direct3D, DirectDraw and context
char g_fontTexture;
DebugTextHook g_hook = nullptr;
}  // namespace

HRESULT D3DXStartup() { return S_OK; }
HRESULT D3DXShutdown() { return S_OK; }

HRESULT CreateContext(const ContextParams& p, ID3DXContext** context) {
  if (!context) return E_FAIL;
  *context = nullptr;
  SDL_Window* w = qorSystem_GetSDLWindow(p.window);
  // Both early failures come before g_standIn is touched and leave the caller's context null.
  if (!w) return E_FAIL;
  SDL_GLContext gl = SDL_GL_CreateContext(w);
  if (!gl) return E_FAIL;
  // The context must be current before the viewport call below and all later GL drawing.
  SDL_GL_MakeCurrent(w, gl);
  g_standIn.window = w;
  g_standIn.gl = gl;
  g_standIn.clearColor = 0xFF000000u;
  int width = 0, height = 0;
  // Asks for the size in pixels, which can exceed the window size on high-density displays.
  SDL_GL_GetDrawableSize(w, &width, &height);
  glViewport(0, 0, width, height);
  *context = reinterpret_cast<ID3DXContext*>(&g_objects[3]);
  return S_OK;
}

IDirect3DDevice7* ContextDevice(ID3DXContext* c) { return c ? reinterpret_cast<IDirect3DDevice7*>(&g_objects[0]) : nullptr; }
IDirect3D7* ContextD3D(ID3DXContext* c) { return c ? reinterpret_cast<IDirect3D7*>(&g_objects[1]) : nullptr; }
IDirectDraw7* ContextDD(ID3DXContext* c) { return c ? reinterpret_cast<IDirectDraw7*>(&g_objects[2]) : nullptr; }
// With no surfaces and a count of 0, a full-screen start publishes null buffers and reports the
// depth buffer as not lockable.
IDirectDrawSurface7* ContextPrimary(ID3DXContext*) { return nullptr; }
IDirectDrawSurface7* ContextZBuffer(ID3DXContext*) { return nullptr; }
int ContextBackBufferCount(ID3DXContext*) { return 0; }
IDirectDrawSurface7* ContextBackBuffer(ID3DXContext*, int) { return nullptr; }
bool ProbeZBufferLock(IDirectDrawSurface7*, DDPIXELFORMAT*) { return false; }
void ReleaseSurface(IDirectDrawSurface7*) {}
void ReleaseDD(IDirectDraw7*) {}
void ReleaseDevice(IDirect3DDevice7*) {}
void ReleaseD3D(IDirect3D7*) {}
void ReleaseContext(ID3DXContext* c) {
  if (!c || !g_standIn.gl) return;
  SDL_GL_DeleteContext(g_standIn.gl);
  // Resetting gl to null makes a second release do nothing and later clears fail cleanly.
  g_standIn = StandIn();
}

HRESULT ContextClear(ID3DXContext* c) {
  if (!c || !g_standIn.gl) return E_FAIL;
  DWORD k = g_standIn.clearColor;
  // Splits ARGB into GL's 0 to 1 channels: 0xFF204060 gives red 32/255, green 64/255, blue 96/255
  // and alpha 1.
  glClearColor(((k >> 16) & 0xFF) / 255.0f, ((k >> 8) & 0xFF) / 255.0f, (k & 0xFF) / 255.0f, (k >> 24) / 255.0f);
  glClearDepth(1.0);
  // glClear leaves the depth buffer alone while depth writes are off, so they are switched on
  // first.
  glDepthMask(GL_TRUE);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  return S_OK;
}
// Takes effect at the next ContextClear, not at once.
void ContextSetClearColor(ID3DXContext*, DWORD argb) { g_standIn.clearColor = argb; }
HRESULT ContextUpdateFrame(ID3DXContext* c) {
  if (!c || !g_standIn.window) return E_FAIL;
  SDL_GL_SwapWindow(g_standIn.window);
  return S_OK;
}
HRESULT ContextResize(ID3DXContext* c, DWORD width, DWORD height) {
  if (!c || !g_standIn.gl) return E_FAIL;
  glViewport(0, 0, (GLsizei)width, (GLsizei)height);
  return S_OK;
}
HRESULT ContextDrawDebugText(ID3DXContext* c, float x, float y, DWORD color, const char* text) {
  if (!c || !g_hook || !g_standIn.window) return E_FAIL;
  int width = 0, height = 0;
  // Measured on each call, so text placed by fractions follows the window's size.
  SDL_GL_GetDrawableSize(g_standIn.window, &width, &height);
  return g_hook(x, y, color, text, width, height);
}
void InstallDebugTextHook(DebugTextHook hook) { g_hook = hook; }
void ErrorText(HRESULT status, char* buffer, size_t size) {
  // Every status gets the same wording: E_FAIL reads "Unknown error (0x80004005)". snprintf cuts
  // the text to the buffer and terminates it.
  if (buffer && size) std::snprintf(buffer, size, "Unknown error (0x%08X)", (unsigned)status);
}
void SetDefaultStates(IDirect3DDevice7*) {}
void SetFrameStates(IDirect3DDevice7*) {}
HRESULT BeginScene(IDirect3DDevice7* d) {
  // Scenes do not nest: a second begin fails until EndScene, and an end without a begin fails too.
  if (!d || g_standIn.inScene) return E_FAIL;
  g_standIn.inScene = true;
  return S_OK;
}
HRESULT EndScene(IDirect3DDevice7* d) {
  if (!d || !g_standIn.inScene) return E_FAIL;
  g_standIn.inScene = false;
  return S_OK;
}
HRESULT EvictManagedTextures(IDirect3D7* d3d) { return d3d ? S_OK : E_FAIL; }
HRESULT AvailableVidMem(IDirectDraw7* dd, DWORD, DWORD* total, DWORD* free) {
  if (!dd) return E_FAIL;
  // Fixed figures in bytes, whichever pool is asked for. The Memory command shifts them right by
  // 20 and prints 192/256 for both pools.
  if (total) *total = 256u << 20;
  if (free) *free = 192u << 20;
  return S_OK;
}
HRESULT TestCooperativeLevel(IDirectDraw7* dd) { return dd ? S_OK : E_FAIL; }
HRESULT RestoreAllSurfaces(IDirectDraw7* dd) { return dd ? S_OK : E_FAIL; }
// Accepts an image longer than the 128-byte header without reading it; the result is an identity,
// not a texture.
void* CreateFontTexture(const uint8_t* dds, size_t size) { return (dds && size > 128) ? &g_fontTexture : nullptr; }
void ReleaseTexture(void*) {}

}  // namespace kcore

#endif  // no device layer yet
