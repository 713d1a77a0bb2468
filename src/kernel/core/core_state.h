#pragma once
// The kernel core's module state, shared by its window, frame and command files.
#include <cstdint>

#include "qor/kernel/globals.h"
#include "qor/kernel/kernel.h"

namespace qorkernel {

struct KernelState {
  HWND window = nullptr;
  HINSTANCE classInstance = nullptr;
  bool classRegistered = false;
  int initialized = 0;
  int deviceReady = 0;
  int ownsWindow = 0;
  int running = 0;
  int inLoop = 0;
  int breakRequested = 0;
  int paused = 0;
  int singleStep = 0;
  int systemReport = 1;
  int showFrameRate = 1;
  int debugTextOff = 0;
  int updateNeeded = 0;
  uint32_t frameCounter = 0;
  uint32_t framesDrawn = 0;  // every frame drawn and presented since start-up
  uint32_t lastTick = 0;
  float frameRate = 0;
  char frameRateText[32] = "";

  RenderRoutine render = qorKernel_DefaultRenderRoutine;
  KeyRoutine keyDown = qorKernel_DefaultKeyboardRoutine;
  KeyRoutine keyUp = qorKernel_DefaultKeyboardRoutine;
  WndProcCascade cascade = qorKernel_DefaultWndProcCascade;

};

KernelState& State();

// Sets the context and its device, Direct3D and DirectDraw objects as the
// device globals (each holding a reference of its own); null clears them
// without releasing.
void PublishContext(ID3DXContext* context);

// Sends a start or stop event to the test trace hook, when one is installed.
void Trace(const char* event);
// Tests: installs the hook Trace calls (null removes it).
void SetTraceHook(void (*hook)(const char* event));

// The "Kernel" commands of the core and the root command Test.
void RegisterKernelCommands();
// The console font; false when the resource or its texture is missing.
bool LoadConsoleFont();
// Draws debug text for the D3DX context with the console font, on its lines
// and tab stops and whole inside the picture.
HRESULT DrawDebugTextWithConsoleFont(float x, float y, DWORD color, const char* text, int targetWidth,
                                     int targetHeight);

}  // namespace qorkernel
