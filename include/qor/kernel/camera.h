#pragma once
// The kernel camera: one per process, on the kernel's thread. Modes, view and
// projection, keys and mouse, screen projection of points, the display guides,
// the direct light and the auto plane.
//
// Units, for every export below:
//  - Positions and distances are world units; y is up. The up vector is used
//    as given (not normalised); its default is (0, 1, 0).
//  - The field of view is vertical, in degrees; rotation and orbit angles are
//    in radians (a positive pitch turns towards the up vector).
//  - Screen coordinates are pixels of the kernel window's client area, origin
//    top left.
//  - Matrices are Direct3D 4x4 in row-vector layout (a point is the row
//    (x, y, z, 1) multiplied from the left; translation in the fourth row).
//  - Colours of the direct light are 0..1 per channel (alpha is set to 1).
//
// Failure values: the HRESULT exports return 0 (S_OK) unless stated; only
// qorKernel_SetViewMatrix refuses (E_FAIL). Exports without a result ignore a
// call that carries a non-finite number (NaN, infinity), leaving the camera as
// it was; output pointers may be null (that value is skipped). Results of the
// device calls are not checked: without a device the camera state still
// changes, and a device that cannot report its viewport gives the ratio 0.75.
//
// "Scale" below is the view scale: the far plane of the distance band of the
// eye-to-target distance (1 .. 10000; the band table also gives the near plane
// that the auto plane applies). Every change marked "rescales" recomputes it;
// when the band changes, the guides are rebuilt and, with the auto plane on,
// the planes are set and the auto-plane callback is called. Changes marked
// "re-aims" turn a light linked to the camera with the view.
#include "qor/kernel/kernel_api.h"
#include "qor/platform/d3dtypes.h"
#include "qor/platform/types.h"

// Camera modes. Orbit: the left button orbits the eye around the target, the
// right button dollies, the middle button pans. Free: the mouse turns the view
// about the eye and the walking keys move it (qorKernelCam_KeyDown). None: the
// mouse is ignored and the camera text is not drawn.
enum QORKERNEL_CAMERAMODE : int32_t {
  QORKERNEL_CAMERAMODE_NONE = 0,
  QORKERNEL_CAMERAMODE_ORBIT = 1,
  QORKERNEL_CAMERAMODE_FREE = 2,
};

// Field of view (vertical, degrees), near and far planes (world units), eye,
// target and up: the twelve floats in that order.
struct CameraConfiguration {
  float fov, nearPlane, farPlane;
  float eyeX, eyeY, eyeZ;
  float targetX, targetY, targetZ;
  float upX, upY, upZ;
};
static_assert(sizeof(CameraConfiguration) == 12 * sizeof(float));

// Called with the near and far planes (world units) the auto plane has just set.
typedef void (*AutoPlaneCallback)(float nearPlane, float farPlane);
// Free mode, after every move: gets the eye (world units) and the view
// direction (target - eye, not normalised) to rewrite. Non-zero: the target
// becomes eye + normalize(direction) and the view is rebuilt; zero: eye changes
// stay but the view is not rebuilt. Non-finite values written back are undone.
typedef int (*FreeCameraTestCallback)(float* eyeX, float* eyeY, float* eyeZ, float* dirX, float* dirY,
                                      float* dirZ);
// Free mode, after the test callback: the eye and the direction target - eye.
typedef void (*FreeCameraNotifyCallback)(float eyeX, float eyeY, float eyeZ, float dirX, float dirY,
                                         float dirZ);

// ---- life cycle and input (the kernel calls these) ----
// Resets the direct light, builds the guides, grid and auto plane on, light
// unlinked, mode orbit (without running qorKernel_SetCameraMode), callbacks
// cleared; registers the camera and light commands of the "Kernel" group.
// Needs the console.
QORKERNEL_API void qorKernelCam_Initialize();
QORKERNEL_API void qorKernelCam_Finalize();  // does nothing
// Per frame, before the render routine: with the grid on, the grid, the light
// direction (unlinked light only), the axes and the target marker; in modes 1
// and 2 the camera text ("Target Distance", "Cell size") whatever the grid.
QORKERNEL_API void qorKernelCam_RenderHelpers();
// 'G' toggles the grid and 'L' the linked light in every mode; in free mode
// Page Up/Down, 'A', 'D', 'S', 'W' move 1 world unit, then the free-camera
// callbacks run. Other keys do nothing.
QORKERNEL_API void qorKernelCam_KeyDown(DWORD virtualKey);
// buttons: MK_* flags; x, y: client pixels. Free mode turns the view by
// (dx / 5, -dy / 5) degrees; orbit mode with the left button orbits by
// (dx / 2.5, dy / 2.5) degrees, right button dollies by dy / 2, middle button
// pans by (dx / 2, dy / 2). Mode none only remembers the position.
QORKERNEL_API void qorKernelCam_MouseMove(WORD buttons, int x, int y);
// Mouse hook the kernel's window procedure calls with every message: a button
// press takes the capture, a release gives it back, a move with the capture (or
// the middle button) goes to qorKernelCam_MouseMove. position: x in the low and
// y in the high 16 bits, signed. Nothing in mode none or for a null window.
QORKERNEL_API void qorKernelCam_WndProc(HWND window, UINT message, WPARAM buttons, LPARAM position);

// ---- placing the camera ----
// Eye (0, 0, 10), target the origin, up (0, 1, 0); world matrix identity (sent
// to the device); projection 45 degrees, planes 0.1 and 100; scale 0.
QORKERNEL_API void qorKernel_ResetMatrices();
// Any value is stored. Entering free mode puts the target one unit ahead of the
// eye and saves the orbit target and the auto-plane flag (auto plane off);
// entering orbit mode restores them ((0, 0, 0) and off when free mode was never
// entered). The current mode again: nothing happens. Always 0.
QORKERNEL_API HRESULT qorKernel_SetCameraMode(QORKERNEL_CAMERAMODE mode);
// Eye at (x, y, z); rescales, re-aims.
QORKERNEL_API void qorKernel_SetCameraPosition(float x, float y, float z);
// Target at (x, y, z); rescales, re-aims.
QORKERNEL_API void qorKernel_SetCameraTarget(float x, float y, float z);
// Target moved by (dx, dy, dz); rescales, but a linked light stays until the
// next change that re-aims it.
QORKERNEL_API void qorKernel_OffsetCameraTarget(float dx, float dy, float dz);
QORKERNEL_API void qorKernel_GetCameraPosition(float* x, float* y, float* z);
QORKERNEL_API void qorKernel_GetCameraTarget(float* x, float* y, float* z);
// Eye moved along its line to the target to the given distance (a negative one
// puts it behind the target); no rescale, no re-aim. Nothing when the eye is on
// the target.
QORKERNEL_API void qorKernel_SetCameraDistance(float distance);
// Eye moved towards (delta < 0) or away from the target by delta × scale / 1000,
// never closer than 1 world unit; rescales, no re-aim.
QORKERNEL_API void qorKernel_DollyCamera(float delta);
// Walking (free-mode keys): eye and target move together by d world units
// along the view direction flattened to the ground plane (forward, backward),
// across it (strafe left, right) or along y (up, down); re-aims, no rescale.
QORKERNEL_API void qorKernel_MoveCameraForward(float d);
QORKERNEL_API void qorKernel_MoveCameraBackward(float d);
QORKERNEL_API void qorKernel_StrafeCameraLeft(float d);
QORKERNEL_API void qorKernel_StrafeCameraRight(float d);
QORKERNEL_API void qorKernel_MoveCameraUp(float d);
QORKERNEL_API void qorKernel_MoveCameraDown(float d);
// Turns the target about the eye: X about the up vector (yaw), Y in pitch.
// angle in radians; re-aims. A pitch that would come within 0.001 radians of
// straight up or down changes nothing.
QORKERNEL_API void qorKernel_RotateCameraX(float angle);
QORKERNEL_API void qorKernel_RotateCameraY(float angle);
// Turns the eye about the target, likewise (radians, same pole guard).
QORKERNEL_API void qorKernel_OrbitCameraX(float angle);
QORKERNEL_API void qorKernel_OrbitCameraY(float angle);
// Eye and target move together across the view: dx × scale / 1000 world units
// to the right (along up × (eye - target)) and dy × scale / 1000 along the
// view's up; no rescale, no re-aim.
QORKERNEL_API void qorKernel_PanCamera(float dx, float dy);
// Each argument points to three floats: the camera's axes (used as given) and
// its position. Eye := position, target := position + 100 × zAxis, up := yAxis;
// the view is built from the axes; rescales, re-aims. Any null pointer or
// non-finite value: nothing changes.
QORKERNEL_API void qorKernel_SetCameraMatrix(const float* xAxis, const float* yAxis, const float* zAxis,
                                             const float* position);

// ---- view and projection ----
// Sets the view (and the device's view transform) directly; eye, target and up
// keep their values, so a later move starts from them again. Re-aims.
// E_FAIL, with nothing changed, for a null, non-finite or singular matrix.
QORKERNEL_API HRESULT qorKernel_SetViewMatrix(const D3DMATRIX* view);
// The view and its inverse (camera to world); either pointer may be null. 0.
QORKERNEL_API HRESULT qorKernel_GetViewMatrix(D3DMATRIX* view, D3DMATRIX* inverseView);
// After the view matrix changed: moves the target marker, inverts the view and
// sends it to the device.
QORKERNEL_API void qorKernel_RecomputeViewMatrix();
// The scale from the eye-to-target distance (see above).
QORKERNEL_API void qorKernel_RecomputeScale();
// fov: vertical, degrees (0 < fov < 180); planes in
// world units. Builds the perspective for the viewport's width / height, sends
// it to the device and updates the screen projection. Values that give no
// usable matrix (near == far, fov 0, non-finite results) keep the last one.
QORKERNEL_API void qorKernel_SetProjection(float fov, float nearPlane, float farPlane);
// Rebuilds the projection for the current viewport ratio (after a resize).
QORKERNEL_API void qorKernel_CorrectAspect();
// As qorKernel_SetProjection with the other values kept; always 0.
QORKERNEL_API HRESULT qorKernel_SetFOV(float fov);
QORKERNEL_API HRESULT qorKernel_GetFOV(float* fov);  // degrees; 0
QORKERNEL_API HRESULT qorKernel_SetPlanes(float nearPlane, float farPlane);
QORKERNEL_API HRESULT qorKernel_GetPlanes(float* nearPlane, float* farPlane);  // world units; 0
// The whole camera (see CameraConfiguration); null pointers are skipped.
QORKERNEL_API void qorKernel_GetConfiguration(float* fov, float* nearPlane, float* farPlane, float* eyeX,
                                              float* eyeY, float* eyeZ, float* targetX, float* targetY,
                                              float* targetZ, float* upX, float* upY, float* upZ);
// Eye, target and up as given, world matrix identity (sent to the device), the
// view rebuilt, qorKernel_SetProjection; rescales, re-aims. Any non-finite
// value: nothing changes.
QORKERNEL_API void qorKernel_SetConfiguration(float fov, float nearPlane, float farPlane, float eyeX, float eyeY,
                                              float eyeZ, float targetX, float targetY, float targetZ, float upX,
                                              float upY, float upZ);
QORKERNEL_API void qorKernel_GetConfiguration(CameraConfiguration* config);
QORKERNEL_API void qorKernel_SetConfiguration(const CameraConfiguration& config);
// The pick ray through client pixel (sx, sy): origin := the eye, direction :=
// the point on the far plane minus the eye (not normalised), through the
// device's current projection, view and world transforms. Without a window
// size (or viewport) or for non-finite input the direction is (0, 0, 0).
// Null pointers are skipped; always 0.
QORKERNEL_API HRESULT qorKernel_ComputeRay(float sx, float sy, float* originX, float* originY, float* originZ,
                                           float* dirX, float* dirY, float* dirZ);
// Stores both (null clears one); for host programs. Always 0.
QORKERNEL_API HRESULT qorKernel_SetFreeCameraCallbacks(FreeCameraTestCallback test,
                                                       FreeCameraNotifyCallback notify);

// ---- screen projection of world points ----
// Takes the device's viewport and the camera's projection (no viewport: an
// empty one, so nothing is visible). The camera calls it after every projection
// change.
QORKERNEL_API void qorKernel_UpdateScreenProjection();
// Projects position (three floats, world units) with a sprite of width and
// height (world units): rhw, screen x and y (pixels), depth z (0 at the near and
// 1 at the far plane) and the sprite's size on screen (pixels). Returns 1 when the point
// lies in front of the eye and its centre inside the viewport, else 0 (also for
// a null position or a point on the eye plane). Null outputs are skipped.
QORKERNEL_API int qorKernel_TransformSprite(const float* position, float width, float height, float* rhw,
                                            float* x, float* y, float* z, float* screenWidth,
                                            float* screenHeight);

// ---- direct light, display grid and auto plane ----
// The colours of the direct light (device light 0, directional): r, g, b in
// 0..1, alpha 1; the light is set on the device at once. Always 0.
QORKERNEL_API HRESULT qorKernel_DirectLightAmbient(float r, float g, float b);
QORKERNEL_API HRESULT qorKernel_DirectLightDiffuse(float r, float g, float b);
QORKERNEL_API HRESULT qorKernel_DirectLightSpecular(float r, float g, float b);
// flag non-zero: the light shines from the viewer's side, (-0.2, -0.2, -1) in
// view space, re-aimed with the camera; 0: back to the direction (-1, -1, -1)
// at once. Always 0.
QORKERNEL_API HRESULT qorKernel_EnableLinkedCamera(int flag);
// The guides appear (non-zero) or vanish (0) from the next frame. Always 0.
QORKERNEL_API HRESULT qorKernel_EnableDisplayGrid(int flag);
// Non-zero: the distance band chooses the planes, applied at once (and the
// callback called) even when the band has not changed; 0: planes 1 and 10000
// world units at once. Always 0.
QORKERNEL_API HRESULT qorKernel_EnableAutoPlane(int flag);
// Null removes it. Always 0.
QORKERNEL_API HRESULT qorKernel_SetAutoPlaneCallback(AutoPlaneCallback callback);
