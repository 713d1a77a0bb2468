#pragma once
// The kernel camera: modes, view and projection, keys and mouse, display guides.
#include "qor/kernel/kernel_api.h"
#include "qor/platform/types.h"

enum QORKERNEL_CAMERAMODE : int32_t {
  QORKERNEL_CAMERAMODE_NONE = 0,
  QORKERNEL_CAMERAMODE_ORBIT = 1,
  QORKERNEL_CAMERAMODE_FREE = 2,
};

QORKERNEL_API void qorKernelCam_Initialize();
QORKERNEL_API void qorKernelCam_Finalize();
// Per-frame drawing of the display grid, guides and camera text.
QORKERNEL_API void qorKernelCam_RenderHelpers();
QORKERNEL_API void qorKernelCam_KeyDown(DWORD virtualKey);
QORKERNEL_API void qorKernelCam_MouseMove(WORD buttons, int x, int y);
QORKERNEL_API void qorKernelCam_WndProc(HWND window, UINT message, WPARAM buttons, LPARAM position);

QORKERNEL_API void qorKernel_ResetMatrices();
QORKERNEL_API void qorKernel_SetCameraPosition(float x, float y, float z);
QORKERNEL_API void qorKernel_CorrectAspect();
QORKERNEL_API HRESULT qorKernel_SetCameraMode(QORKERNEL_CAMERAMODE mode);
QORKERNEL_API HRESULT qorKernel_EnableDisplayGrid(int flag);
QORKERNEL_API HRESULT qorKernel_EnableAutoPlane(int flag);
