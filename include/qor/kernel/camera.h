#pragma once
// The kernel camera: modes, view and projection, keys and mouse, display guides,
// the direct light and the auto plane.
#include "qor/kernel/kernel_api.h"
#include "qor/platform/d3dtypes.h"
#include "qor/platform/types.h"

enum QORKERNEL_CAMERAMODE : int32_t {
  QORKERNEL_CAMERAMODE_NONE = 0,
  QORKERNEL_CAMERAMODE_ORBIT = 1,
  QORKERNEL_CAMERAMODE_FREE = 2,
};

// Field of view (degrees), near and far planes, eye, target and up.
struct CameraConfiguration {
  float fov, nearPlane, farPlane;
  float eyeX, eyeY, eyeZ;
  float targetX, targetY, targetZ;
  float upX, upY, upZ;
};
static_assert(sizeof(CameraConfiguration) == 12 * sizeof(float));

typedef void (*AutoPlaneCallback)(float nearPlane, float farPlane);
typedef int (*FreeCameraTestCallback)(float* eyeX, float* eyeY, float* eyeZ, float* dirX, float* dirY,
                                      float* dirZ);
typedef void (*FreeCameraNotifyCallback)(float eyeX, float eyeY, float eyeZ, float dirX, float dirY,
                                         float dirZ);

QORKERNEL_API void qorKernelCam_Initialize();
QORKERNEL_API void qorKernelCam_Finalize();
// Per-frame drawing of the display grid, guides and camera text.
QORKERNEL_API void qorKernelCam_RenderHelpers();
QORKERNEL_API void qorKernelCam_KeyDown(DWORD virtualKey);
QORKERNEL_API void qorKernelCam_MouseMove(WORD buttons, int x, int y);
QORKERNEL_API void qorKernelCam_WndProc(HWND window, UINT message, WPARAM buttons, LPARAM position);

QORKERNEL_API void qorKernel_ResetMatrices();
QORKERNEL_API HRESULT qorKernel_SetCameraMode(QORKERNEL_CAMERAMODE mode);
QORKERNEL_API void qorKernel_SetCameraPosition(float x, float y, float z);
QORKERNEL_API void qorKernel_SetCameraTarget(float x, float y, float z);
QORKERNEL_API void qorKernel_OffsetCameraTarget(float dx, float dy, float dz);
QORKERNEL_API void qorKernel_GetCameraPosition(float* x, float* y, float* z);
QORKERNEL_API void qorKernel_GetCameraTarget(float* x, float* y, float* z);
QORKERNEL_API void qorKernel_SetCameraDistance(float distance);
QORKERNEL_API void qorKernel_DollyCamera(float delta);
QORKERNEL_API void qorKernel_MoveCameraForward(float d);
QORKERNEL_API void qorKernel_MoveCameraBackward(float d);
QORKERNEL_API void qorKernel_StrafeCameraLeft(float d);
QORKERNEL_API void qorKernel_StrafeCameraRight(float d);
QORKERNEL_API void qorKernel_MoveCameraUp(float d);
QORKERNEL_API void qorKernel_MoveCameraDown(float d);
QORKERNEL_API void qorKernel_RotateCameraX(float angle);
QORKERNEL_API void qorKernel_RotateCameraY(float angle);
QORKERNEL_API void qorKernel_OrbitCameraX(float angle);
QORKERNEL_API void qorKernel_OrbitCameraY(float angle);
QORKERNEL_API void qorKernel_PanCamera(float dx, float dy);
QORKERNEL_API void qorKernel_SetCameraMatrix(const float* xAxis, const float* yAxis, const float* zAxis,
                                             const float* position);
QORKERNEL_API HRESULT qorKernel_SetViewMatrix(const D3DMATRIX* view);
QORKERNEL_API HRESULT qorKernel_GetViewMatrix(D3DMATRIX* view, D3DMATRIX* inverseView);
QORKERNEL_API void qorKernel_RecomputeViewMatrix();
QORKERNEL_API void qorKernel_RecomputeScale();
QORKERNEL_API void qorKernel_SetProjection(float fov, float nearPlane, float farPlane);
QORKERNEL_API void qorKernel_CorrectAspect();
QORKERNEL_API HRESULT qorKernel_SetFOV(float fov);
QORKERNEL_API HRESULT qorKernel_GetFOV(float* fov);
QORKERNEL_API HRESULT qorKernel_SetPlanes(float nearPlane, float farPlane);
QORKERNEL_API HRESULT qorKernel_GetPlanes(float* nearPlane, float* farPlane);
QORKERNEL_API void qorKernel_GetConfiguration(float* fov, float* nearPlane, float* farPlane, float* eyeX,
                                              float* eyeY, float* eyeZ, float* targetX, float* targetY,
                                              float* targetZ, float* upX, float* upY, float* upZ);
QORKERNEL_API void qorKernel_SetConfiguration(float fov, float nearPlane, float farPlane, float eyeX, float eyeY,
                                              float eyeZ, float targetX, float targetY, float targetZ, float upX,
                                              float upY, float upZ);
QORKERNEL_API void qorKernel_GetConfiguration(CameraConfiguration* config);
QORKERNEL_API void qorKernel_SetConfiguration(const CameraConfiguration& config);
QORKERNEL_API HRESULT qorKernel_ComputeRay(float sx, float sy, float* originX, float* originY, float* originZ,
                                           float* dirX, float* dirY, float* dirZ);
QORKERNEL_API HRESULT qorKernel_SetFreeCameraCallbacks(FreeCameraTestCallback test,
                                                       FreeCameraNotifyCallback notify);

// Screen projection of world points (viewport and projection kept by the camera).
QORKERNEL_API void qorKernel_UpdateScreenProjection();
// 1 when the point lies in front of the eye and its centre inside the viewport.
QORKERNEL_API int qorKernel_TransformSprite(const float* position, float width, float height, float* rhw,
                                            float* x, float* y, float* z, float* screenWidth,
                                            float* screenHeight);

// Direct light, display grid and auto plane.
QORKERNEL_API HRESULT qorKernel_DirectLightAmbient(float r, float g, float b);
QORKERNEL_API HRESULT qorKernel_DirectLightDiffuse(float r, float g, float b);
QORKERNEL_API HRESULT qorKernel_DirectLightSpecular(float r, float g, float b);
QORKERNEL_API HRESULT qorKernel_EnableLinkedCamera(int flag);
QORKERNEL_API HRESULT qorKernel_EnableDisplayGrid(int flag);
QORKERNEL_API HRESULT qorKernel_EnableAutoPlane(int flag);
QORKERNEL_API HRESULT qorKernel_SetAutoPlaneCallback(AutoPlaneCallback callback);
