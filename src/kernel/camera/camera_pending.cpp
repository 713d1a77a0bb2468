// Placeholder camera until the camera lands: keeps the calls the frame makes.
#include "qor/kernel/camera.h"

void qorKernelCam_Initialize() {}
void qorKernelCam_Finalize() {}
void qorKernelCam_RenderHelpers() {}
void qorKernelCam_KeyDown(DWORD) {}
void qorKernelCam_MouseMove(WORD, int, int) {}
void qorKernelCam_WndProc(HWND, UINT, WPARAM, LPARAM) {}
void qorKernel_ResetMatrices() {}
void qorKernel_SetCameraPosition(float, float, float) {}
void qorKernel_CorrectAspect() {}
HRESULT qorKernel_SetCameraMode(QORKERNEL_CAMERAMODE) { return S_OK; }
HRESULT qorKernel_EnableDisplayGrid(int) { return S_OK; }
HRESULT qorKernel_EnableAutoPlane(int) { return S_OK; }
