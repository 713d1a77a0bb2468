// The kernel's window, device and frame loop.
#include <cstdio>
#include <cstring>
#include <string>

#include "core_links.h"
#include "core_state.h"
#include "kernel_device.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/camera.h"
#include "qor/kernel/console.h"
#include "qor/kernel/console_window.h"
#include "qor/kernel/glport.h"
#include "qor/kernel/kernel.h"
#include "qor/kernel/stream3d.h"
#include "qor/platform/assert.h"
#include "qor/platform/sdlwindow.h"
#include "qor/platform/system.h"

namespace qorkernel {

namespace {
void (*g_trace)(const char* event) = nullptr;
constexpr const char* kClassName = "qorKernel Application";
constexpr const char* kErrorCaption = "qorKernel Error:";

void StartupError(const char* text) {
  if (State().systemReport) MessageBoxA(GetActiveWindow(), text, kErrorCaption, MB_OK | MB_ICONERROR);
}

void ClearDeviceGlobals() {
  qorkernel::Publish(nullptr, nullptr, nullptr, nullptr);
  g_pPrimaryBuffer = nullptr;
  g_pZBuffer = nullptr;
  for (auto& b : g_pBackBuffers) b = nullptr;
  g_nNumBackBuffers = 0;
  g_bFullscreen = 0;
  g_bZBufferLockEnabled = 0;
}

// What a run of the kernel set up for itself goes with it: the routine slots,
// pause and single step, the debug-text switches and the frame-rate
// measurement are as before the first start. A window the next start creates
// gets its first messages (its size) through the kernel's own procedure, not
// through the last run's cascade.
void ForgetTheRun() {
  KernelState& s = State();
  s.render = qorKernel_DefaultRenderRoutine;
  s.keyDown = qorKernel_DefaultKeyboardRoutine;
  s.keyUp = qorKernel_DefaultKeyboardRoutine;
  s.cascade = qorKernel_DefaultWndProcCascade;
  s.paused = 0;
  s.singleStep = 0;
  s.showFrameRate = 1;
  s.debugTextOff = 0;
  s.updateNeeded = 0;
  s.frameCounter = 0;
  s.lastTick = 0;
  s.frameRate = 0;
  s.frameRateText[0] = 0;
}

// Nesting depth of qorKernel_Render: a frame rendered from inside a frame (a
// compilation showing progress) neither draws nor presents.
int g_frameDepth = 0;
}  // namespace

KernelState& State() {
  static KernelState state;
  return state;
}

void PublishContext(ID3DXContext* context) {
  if (!context) {
    qorkernel::Publish(nullptr, nullptr, nullptr, nullptr);
    return;
  }
  qorkernel::Publish(context, ContextDD(context), ContextD3D(context), ContextDevice(context));
}

void Trace(const char* event) {
  if (g_trace) g_trace(event);
}

void SetTraceHook(void (*hook)(const char* event)) { g_trace = hook; }

}  // namespace qorkernel

using namespace qorkernel;
using qorkernel::Context;
using qorkernel::Device;
using qorkernel::Direct3D;
using qorkernel::DirectDraw;

HRESULT qorKernel_Initialize(const char* title, HINSTANCE instance, int windowed, DWORD device, DWORD width,
                             DWORD height, DWORD colorBits, DWORD depthBits, DWORD stencilBits,
                             int tripleBuffering) {
  // A second start-up changes nothing: not even the window class is touched.
  if (State().initialized) return E_FAIL;

  WNDCLASSA wc = {};
  wc.style = 0;
  wc.lpfnWndProc = qorKernel_WndProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = kClassName;
  if (!RegisterClassA(&wc)) {
    StartupError("RegisterClass() failed");
    return E_FAIL;
  }
  State().classInstance = instance;
  State().classRegistered = true;

  HWND window = CreateWindowExA(0, kClassName, title ? title : "", windowed ? WS_OVERLAPPEDWINDOW : WS_POPUP,
                                CW_USEDEFAULT, CW_USEDEFAULT, (int)width, (int)height, nullptr, nullptr, instance,
                                nullptr);
  if (!window) {
    UnregisterClassA(kClassName, instance);
    State().classInstance = nullptr;
    State().classRegistered = false;
    return E_FAIL;
  }
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);

  HRESULT hr = qorKernel_Initialize(window, windowed, device, width, height, colorBits, depthBits, stencilBits,
                                    tripleBuffering);
  if (FAILED(hr)) {
    DestroyWindow(window);
    if (State().classRegistered) UnregisterClassA(kClassName, instance);
    State().classInstance = nullptr;
    State().classRegistered = false;
    if (State().window == window) State().window = nullptr;
    return hr;
  }
  State().ownsWindow = 1;
  return S_OK;
}

namespace {

// The device's context for the window: windowed at the window's size, or full
// screen at its outer size with one or two back buffers.
HRESULT CreateWindowContext(HWND window, int windowed, DWORD device, DWORD colorBits, DWORD depthBits,
                            DWORD stencilBits, int tripleBuffering, ID3DXContext** context) {
  RECT outer = {};
  GetWindowRect(window, &outer);
  ContextParams params = {};
  params.device = device;
  params.fullscreen = !windowed;
  params.window = window;
  params.focus = windowed ? nullptr : window;
  params.colorBits = colorBits;
  params.alphaBits = 0;
  params.depthBits = depthBits;
  params.stencilBits = stencilBits;
  params.backBuffers = windowed ? 1 : (tripleBuffering ? 2 : 1);
  params.width = windowed ? (DWORD)-1 : (DWORD)(outer.right - outer.left);
  params.height = windowed ? (DWORD)-1 : (DWORD)(outer.bottom - outer.top);
  params.refreshRate = (DWORD)-1;
  return CreateContext(params, context);
}

// "D3DXCreateContextEx() failed", and which setting the device could not
// make and what that setting takes (the settings bear the names of the
// shell's options).
std::string ContextFailure(HRESULT hr, DWORD device, DWORD colorBits, DWORD depthBits, DWORD stencilBits) {
  const DWORD any = D3DX_DEFAULT;
  char why[256] = "";
  if (hr == D3DXERR_INVALIDPARAMETER && colorBits != any && colorBits != 16 && colorBits != 24 && colorBits != 32)
    std::snprintf(why, sizeof why, "no display of %u colour bits (colorbits takes 16, 24, 32 or max)", colorBits);
  else if (hr == D3DXERR_INVALIDDEPTH && depthBits != any && depthBits > 32)
    std::snprintf(why, sizeof why, "no depth buffer of %u bits (depthbits takes 0 to 32 or max)", depthBits);
  else if (hr == D3DXERR_INVALIDDEPTH && stencilBits != any && stencilBits > 8)
    std::snprintf(why, sizeof why, "no stencil buffer of %u bits (stencilbits takes 0 to 8 or max)", stencilBits);
  else if (hr == D3DXERR_INVALIDD3DXDEVICEINDEX)
    std::snprintf(why, sizeof why, "no device %d (device takes max, raster, reference or tl)", (int)device);
  else if (hr == D3DXERR_NODIRECT3DDEVICEAVAILABLE)
    std::snprintf(why, sizeof why, "no GL context for the window");
  else
    std::snprintf(why, sizeof why, "error 0x%08X", (unsigned)hr);
  return std::string("D3DXCreateContextEx() failed: ") + why;
}

// The surface globals: full screen publishes the primary, back and depth
// buffers (and whether the depth buffer can be locked); a window has none.
void PublishSurfaces(ID3DXContext* context, int windowed) {
  g_bFullscreen = windowed ? 0 : 1;
  for (auto& b : g_pBackBuffers) b = nullptr;
  if (windowed) {
    g_pZBuffer = nullptr;
    g_pPrimaryBuffer = nullptr;
    g_nNumBackBuffers = 0;
    g_bZBufferLockEnabled = 0;
    return;
  }
  g_pZBuffer = ContextZBuffer(context);
  g_pPrimaryBuffer = ContextPrimary(context);
  g_nNumBackBuffers = ContextBackBufferCount(context);
  if (g_nNumBackBuffers < 0) g_nNumBackBuffers = 0;
  if (g_nNumBackBuffers > 32) g_nNumBackBuffers = 32;
  for (int i = 0; i < g_nNumBackBuffers; ++i) g_pBackBuffers[i] = ContextBackBuffer(context, i);
  DDPIXELFORMAT format = {};
  if (g_pZBuffer && ProbeZBufferLock(g_pZBuffer, &format)) {
    g_pfZBuffer = format;
    g_bZBufferLockEnabled = 1;
  } else {
    g_bZBufferLockEnabled = 0;
  }
}

// The kernel's defaults (states, matrices, camera, render routine) and its
// services in their order: console, camera, 3D API, 3D stream, GL port, then
// the console font and the kernel's commands (none without the font).
void StartServices(ID3DXContext* context) {
  SetDefaultStates(Device());
  ContextClear(context);

  qorKernel_ResetMatrices();
  State().render = qorKernel_DefaultRenderRoutine;
  qorKernel_SetCameraPosition(-120.0f, 90.0f, -160.0f);
  State().showFrameRate = 1;
  State().debugTextOff = 0;
  State().cascade = qorKernel_DefaultWndProcCascade;
  InstallDebugTextHook(DrawDebugTextWithConsoleFont);
  // The console key only opens and closes the console: where the layout makes
  // it a dead key, it composes nothing with the character typed after it.
  qorSystem_SetUncomposedKey(VK_OEM_3);

  qorConsole_Initialize();
  Trace("+Console");
  qorKernelCam_Initialize();
  Trace("+Camera");
  qor3DAPI_Initialize();
  Trace("+3DAPI");
  qor3DStream_Initialize();
  Trace("+3DStream");
  GLPort_Initialize();
  Trace("+GLPort");

  if (!LoadConsoleFont()) {
    QOR_ASSERT(!"console font resource");
    return;
  }
  Trace("+Font");

  RegisterKernelCommands();
  Trace("+Commands");
}

}  // namespace

HRESULT qorKernel_Initialize(HWND window, int windowed, DWORD device, DWORD width, DWORD height, DWORD colorBits,
                             DWORD depthBits, DWORD stencilBits, int tripleBuffering) {
  if (State().initialized) return E_FAIL;
  if (!window) return E_FAIL;
  State().window = window;
  State().breakRequested = 0;

  HRESULT hr = D3DXStartup();
  if (FAILED(hr)) {
    StartupError("D3DXInitialize() failed");
    return hr;
  }

  ID3DXContext* context = nullptr;
  hr = CreateWindowContext(window, windowed, device, colorBits, depthBits, stencilBits, tripleBuffering, &context);
  State().initialized = 1;
  if (FAILED(hr) || !context) {
    StartupError(ContextFailure(hr, device, colorBits, depthBits, stencilBits).c_str());
    qorKernel_Finalize();
    return FAILED(hr) ? hr : E_FAIL;
  }

  State().deviceReady = 1;
  PublishContext(context);
  if (!Device() || !DirectDraw()) {
    // Nothing to render with: take down what start-up has made so far.
    qorKernel_Finalize();
    return E_FAIL;
  }

  PublishSurfaces(context, windowed);
  StartServices(context);
  State().ownsWindow = 0;
  return S_OK;
}

HRESULT qorKernel_Finalize() {
  if (!State().initialized) return E_FAIL;

  State().deviceReady = 0;

  // The services release their device objects (vertex buffers, textures) while
  // the window, and with it the device's context, is still there.
  GLPort_Finalize();
  Trace("-GLPort");
  qor3DStream_Finalize();
  Trace("-3DStream");
  qor3DAPI_Finalize();
  Trace("-3DAPI");
  qorConsole_Finalize();
  Trace("-Console");
  qorKernelCam_Finalize();
  Trace("-Camera");
  InstallDebugTextHook(nullptr);
  qorSystem_SetUncomposedKey(0);

  if (g_pZBuffer) ReleaseSurface(g_pZBuffer);
  if (g_pPrimaryBuffer) ReleaseSurface(g_pPrimaryBuffer);
  for (int i = 0; i < g_nNumBackBuffers && i < 32; ++i)
    if (g_pBackBuffers[i]) ReleaseSurface(g_pBackBuffers[i]);
  if (DirectDraw()) ReleaseDD(DirectDraw());
  if (Device()) ReleaseDevice(Device());
  if (Direct3D()) ReleaseD3D(Direct3D());
  if (Context()) ReleaseContext(Context());
  ClearDeviceGlobals();

  HRESULT hr = D3DXShutdown();

  // The device is gone: now the window the kernel made may go too.
  if (State().ownsWindow) {
    if (State().window) DestroyWindow(State().window);
    if (State().classRegistered) UnregisterClassA(kClassName, State().classInstance);
    State().classRegistered = false;
    State().window = nullptr;
    State().ownsWindow = 0;
  }

  if (State().classInstance) {
    if (State().classRegistered) UnregisterClassA(kClassName, State().classInstance);
    State().classRegistered = false;
    State().classInstance = nullptr;
  }
  ForgetTheRun();
  State().initialized = 0;
  return hr;
}

HRESULT qorKernel_ReInitialize() {
  if (!State().initialized) return E_FAIL;
  // Keep the window and its class alive across the restart: the window is the
  // one we start again on.
  HWND window = State().window;
  int owned = State().ownsWindow;
  HINSTANCE classInstance = State().classInstance;
  bool classRegistered = State().classRegistered;
  // The same run goes on: its key routines, its pause with a single step
  // asked for, an update asked for and the frame-rate measurement with its
  // text stay.
  const KernelState run = State();
  State().ownsWindow = 0;
  State().classInstance = nullptr;
  State().classRegistered = false;
  HRESULT hr = qorKernel_Finalize();
  if (FAILED(hr)) {
    State().ownsWindow = owned;
    State().classInstance = classInstance;
    State().classRegistered = classRegistered;
    return hr;
  }
  hr = qorKernel_Initialize(window, 1, (DWORD)-1, 640, 480, 16, 16, 0, 0);
  if (FAILED(hr)) {
    // The kernel is down; what it created goes with it.
    if (owned && window) DestroyWindow(window);
    if (classRegistered) UnregisterClassA(kClassName, classInstance);
    State().window = nullptr;
    return hr;
  }
  State().ownsWindow = owned;
  State().classInstance = classInstance;
  State().classRegistered = classRegistered;
  KernelState& s = State();
  s.keyDown = run.keyDown, s.keyUp = run.keyUp;
  s.paused = run.paused, s.singleStep = run.singleStep;
  s.updateNeeded = run.updateNeeded;
  s.frameCounter = run.frameCounter, s.lastTick = run.lastTick, s.frameRate = run.frameRate;
  std::memcpy(s.frameRateText, run.frameRateText, sizeof(s.frameRateText));
  return S_OK;
}

HRESULT qorKernel_MainLoop() {
  // A break asked for before the loop was entered (a start-up script's quit)
  // ends this loop at once.
  if (State().breakRequested) {
    State().breakRequested = 0;
    return S_OK;
  }
  State().inLoop = 1;
  State().running = 1;
  MSG msg = {};
  if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) msg.message = 0;
  HRESULT last = S_OK;
  // Once a failed frame has posted its quit, the loop runs until that quit is
  // taken, even when the frame's routine asked for a break as well: a quit left
  // in the queue would end the next loop, after the kernel is started again, at once.
  bool quitPosted = false;
  while (msg.message != WM_QUIT && (State().running || quitPosted)) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    } else {
      msg.message = 0;
      last = qorKernel_Render();
      if (FAILED(last)) {
        qorKernel_InterpreteError(last);
        qorKernel_Finalize();
        PostQuitMessage(0);
        quitPosted = true;
      }
    }
  }
  State().inLoop = 0;
  return last;
}

DWORD qorKernel_GetFramesDrawn() { return State().framesDrawn; }

HRESULT qorKernel_BreakMainLoop() {
  State().running = 0;
  if (!State().inLoop) State().breakRequested = 1;
  return S_OK;
}

HRESULT qorKernel_Render() {
  if (!State().deviceReady) return E_FAIL;

  if (g_frameDepth > 0) {
    // A frame asked for from inside a frame: the scene is open, so nothing is
    // drawn, and the half-drawn target is not presented.
    State().singleStep = 0;
    ++State().frameCounter;
    return S_OK;
  }
  ++g_frameDepth;

  IDirect3DDevice7* device = Device();
  if (SUCCEEDED(BeginScene(device))) {
    ContextClear(Context());
    SetFrameStates(device);
    qorKernelCam_RenderHelpers();
    RenderRoutine routine = State().render ? State().render : qorKernel_DefaultRenderRoutine;
    routine((State().paused && !State().singleStep) ? 1 : 0);
    qor3DStream_Render();
    qorConsole_Render();
    // The render routine or a command in it may have finalised the kernel.
    if (Device() == device && device) EndScene(device);
  }
  State().singleStep = 0;
  --g_frameDepth;
  if (!State().deviceReady || !Context()) return E_FAIL;

  DWORD now = GetTickCount();
  DWORD elapsed = now - State().lastTick;
  if (elapsed > 500) {
    State().frameRate = (float)State().frameCounter * 1000.0f / (float)elapsed;
    std::snprintf(State().frameRateText, sizeof(State().frameRateText), "FPS=%.1f", State().frameRate);
    State().lastTick = now;
    State().frameCounter = 0;
  } else {
    ++State().frameCounter;
  }
  if (State().showFrameRate) qorKernel_DrawDebugText(0.85f, 0.0f, 0xFFFFFFFFu, State().frameRateText);

  HRESULT hr = ContextUpdateFrame(Context());
  ++State().framesDrawn;
  if (hr == DDERR_SURFACELOST || hr == DDERR_SURFACEBUSY) {
    hr = qorKernel_WindowedModeChanged();
    State().deviceReady = SUCCEEDED(hr) ? 1 : 0;
    return hr;
  }
  return hr;
}

HRESULT qorKernel_WindowedModeChanged() {
  if (!DirectDraw()) return E_FAIL;
  HRESULT hr = TestCooperativeLevel(DirectDraw());
  if (hr == DDERR_EXCLUSIVEMODEALREADYSET) {
    while (hr == DDERR_EXCLUSIVEMODEALREADYSET) {
      Sleep(500);
      hr = TestCooperativeLevel(DirectDraw());
    }
  }
  if (SUCCEEDED(hr)) {
    RestoreAllSurfaces(DirectDraw());
    return hr;
  }
  if (hr == DDERR_WRONGMODE) {
    // The display mode changed: the device is made anew. Once that worked the
    // device is ready again, so the frame reports success, not the old mode's
    // status (which would end the main loop over a device that is fine).
    return qorKernel_ReInitialize();
  }
  return hr;
}

HRESULT qorKernel_Resize(DWORD width, DWORD height) {
  if (!State().deviceReady) return S_OK;
  // Full-screen buffers keep the display's size: the size messages of going
  // full screen have nothing to resize (the context refuses to).
  if (g_bFullscreen) {
    qorKernel_CorrectAspect();
    return S_OK;
  }
  EvictManagedTextures(Direct3D());
  HRESULT hr = ContextResize(Context(), width, height);
  State().deviceReady = SUCCEEDED(hr) ? 1 : 0;
  qorKernel_CorrectAspect();
  return hr;
}

HRESULT qorKernel_SetBackgroundColor(DWORD argb) {
  if (!State().deviceReady) return E_FAIL;
  ContextSetClearColor(Context(), argb);
  return S_OK;
}

HRESULT qorKernel_Memory(DWORD* freeLocal, DWORD* totalLocal, DWORD* freeTexture, DWORD* totalTexture) {
  if (!State().deviceReady) return E_FAIL;
  DWORD total = 0, free = 0;
  AvailableVidMem(DirectDraw(), DDSCAPS_LOCALVIDMEM | DDSCAPS_TEXTURE, &total, &free);
  if (totalLocal) *totalLocal = total;
  if (freeLocal) *freeLocal = free;
  total = free = 0;
  AvailableVidMem(DirectDraw(), DDSCAPS_TEXTURE, &total, &free);
  if (totalTexture) *totalTexture = total;
  if (freeTexture) *freeTexture = free;
  return S_OK;
}

void qorKernel_EnableSystemReport(int flag) { State().systemReport = flag; }

HRESULT qorKernel_EnableDebugOutput(int flag) {
  State().showFrameRate = flag;
  return S_OK;
}

void qorKernel_InterpreteError(HRESULT status) {
  char text[101];
  ErrorText(status, text, sizeof(text));
  MessageBoxA(nullptr, text, "D3DX Error", MB_OK);
}

HWND qorKernel_GetWindow() { return State().window; }
