// The kernel camera: eye, target and up, view and projection, modes, keys and mouse.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "camera/camera_internal.h"
#include "camera/kernel_links.h"

#include "qor/utils/degrees.h"

namespace qorcam {

State g;

namespace {

// Window messages and flags the mouse hook answers (Win32 numbers).
constexpr UINT kWmMouseMove = 0x0200;
constexpr UINT kWmLButtonDown = 0x0201;
constexpr UINT kWmLButtonUp = 0x0202;
constexpr UINT kWmRButtonDown = 0x0204;
constexpr UINT kWmRButtonUp = 0x0205;
constexpr UINT kWmMButtonDown = 0x0207;
constexpr UINT kWmMButtonUp = 0x0208;
constexpr WORD kMkLButton = 0x0001;
constexpr WORD kMkRButton = 0x0002;
constexpr WORD kMkMButton = 0x0010;
constexpr DWORD kVkPrior = 0x21;
constexpr DWORD kVkNext = 0x22;

struct Band {
  float lower;  // the band applies when the distance exceeds this
  float nearPlane, farPlane;
};
constexpr Band kBands[] = {
    {5000.0f, 200.0f, 10000.0f}, {1000.0f, 100.0f, 5000.0f}, {500.0f, 50.0f, 2000.0f},
    {100.0f, 10.0f, 1000.0f},    {50.0f, 2.0f, 200.0f},      {10.0f, 0.1f, 100.0f},
    {5.0f, 0.1f, 20.0f},         {1.0f, 0.01f, 10.0f},       {0.5f, 0.01f, 2.0f},
    {-1.0f, 0.0001f, 1.0f},
};

float ViewportRatio() {
  D3DVIEWPORT7 vp{};
  if (!qorlink::GetViewport(&vp) || vp.dwHeight == 0 || vp.dwWidth == 0) return 0.75f;
  return static_cast<float>(vp.dwWidth) / static_cast<float>(vp.dwHeight);
}

void BuildLookAt() {
  g.view = LookAt(g.eye, g.target, g.up);
  qorKernel_RecomputeViewMatrix();
}

void Aim() { ReaimLinkedLight(); }

// The view direction from the eye, used when eye and target coincide.
D3DVECTOR BackwardAxis() {
  D3DVECTOR z = Normalize(V(g.invView._31, g.invView._32, g.invView._33));
  if (Dot(z, z) == 0.0f) z = V(0, 0, 1);
  return z;
}

void RunFreeCameraCallbacks() {
  if (g.testCallback) {
    D3DVECTOR before = g.eye;
    D3DVECTOR dir = g.target - g.eye;
    int keep = g.testCallback(&g.eye.x, &g.eye.y, &g.eye.z, &dir.x, &dir.y, &dir.z);
    if (!Finite(g.eye) || !Finite(dir)) {
      // A host that hands back no number leaves the camera where it was.
      g.eye = before;
    } else if (keep) {
      g.target = g.eye + Normalize(dir);
      BuildLookAt();
      Aim();
    }
  }
  if (g.notifyCallback) {
    D3DVECTOR dir = g.target - g.eye;
    g.notifyCallback(g.eye.x, g.eye.y, g.eye.z, dir.x, dir.y, dir.z);
  }
}

// Pitch of the view (aroundEye) or of the orbit, stopping short of the poles.
void Pitch(float angle, bool aroundEye) {
  if (!Finite(angle)) return;
  D3DVECTOR o = aroundEye ? g.target - g.eye : g.eye - g.target;
  D3DVECTOR n = Normalize(o);
  D3DVECTOR axis = Cross(n, g.up);
  float axisLength = std::min(Length(axis), 1.0f);
  if (axisLength == 0.0f) return;  // straight up or down: no axis to turn about
  float p = std::asin(axisLength);
  if (o.y > 0 && p - angle < 0.001f) return;
  if (o.y < 0 && p + angle < 0.001f) return;
  o = Rotate(o, axis, angle);
  if (aroundEye)
    g.target = g.eye + o;
  else
    g.eye = g.target + o;
  BuildLookAt();
  Aim();
}

void Translate(D3DVECTOR d) {
  g.eye = g.eye + d;
  g.target = g.target + d;
  BuildLookAt();
  Aim();
}

}  // namespace
}  // namespace qorcam

using namespace qorcam;

void qorKernel_ResetMatrices() {
  g.eye = V(0, 0, 10);
  g.target = V(0, 0, 0);
  g.up = V(0, 1, 0);
  g.world = Identity();
  qorlink::SetTransform(D3DTRANSFORMSTATE_WORLD, g.world);
  g.view = LookAt(g.eye, g.target, g.up);
  if (!Inverse(g.view, &g.invView)) g.invView = Identity();
  qorKernel_SetProjection(45.0f, 0.1f, 100.0f);
  g.scale = 0.0f;
}

void qorKernel_RecomputeViewMatrix() {
  MoveTargetMarker();
  // A view without an inverse (eye on the target) keeps the last usable one.
  Inverse(g.view, &g.invView);
  qorlink::SetTransform(D3DTRANSFORMSTATE_VIEW, g.view);
}

void qorKernel_RecomputeScale() {
  g.targetDistance = Length(g.target - g.eye);
  const Band* band = &kBands[std::size(kBands) - 1];
  for (const Band& b : kBands)
    if (g.targetDistance > b.lower) {
      band = &b;
      break;
    }
  float scale = band->farPlane;
  std::snprintf(g.text, sizeof g.text, "Target Distance = %.2f\nCell size = %.1f", g.targetDistance,
                scale / 20.0f);
  if (scale == g.scale) return;
  g.scale = scale;
  if (g.autoPlane) {
    qorKernel_SetProjection(g.fov, band->nearPlane, band->farPlane);
    if (g.autoPlaneCallback) g.autoPlaneCallback(g.nearPlane, g.farPlane);
  }
  RebuildGuides();
}

HRESULT qorKernel_SetCameraMode(QORKERNEL_CAMERAMODE mode) {
  if (mode == g.mode) return S_OK;
  g.mode = mode;
  if (mode == QORKERNEL_CAMERAMODE_ORBIT) {
    g.target = g.savedTarget;
    g.autoPlane = g.savedAutoPlane;
  } else if (mode == QORKERNEL_CAMERAMODE_FREE) {
    g.savedTarget = g.target;
    g.savedAutoPlane = g.autoPlane;
    g.target = g.eye + Normalize(g.target - g.eye);
    g.autoPlane = 0;
    RunFreeCameraCallbacks();
  }
  BuildLookAt();
  Aim();
  return S_OK;
}

void qorKernel_SetCameraPosition(float x, float y, float z) {
  if (!Finite(V(x, y, z))) return;
  g.eye = V(x, y, z);
  BuildLookAt();
  qorKernel_RecomputeScale();
  Aim();
}

void qorKernel_SetCameraTarget(float x, float y, float z) {
  if (!Finite(V(x, y, z))) return;
  g.target = V(x, y, z);
  BuildLookAt();
  qorKernel_RecomputeScale();
  Aim();
}

void qorKernel_OffsetCameraTarget(float dx, float dy, float dz) {
  if (!Finite(V(dx, dy, dz))) return;
  g.target = g.target + V(dx, dy, dz);
  BuildLookAt();
  qorKernel_RecomputeScale();
}

void qorKernel_GetCameraPosition(float* x, float* y, float* z) {
  if (x) *x = g.eye.x;
  if (y) *y = g.eye.y;
  if (z) *z = g.eye.z;
}

void qorKernel_GetCameraTarget(float* x, float* y, float* z) {
  if (x) *x = g.target.x;
  if (y) *y = g.target.y;
  if (z) *z = g.target.z;
}

void qorKernel_SetCameraDistance(float d) {
  D3DVECTOR o = g.eye - g.target;
  float length = Length(o);
  if (!Finite(d) || length == 0.0f) return;
  g.eye = g.target + (d / length) * o;
  BuildLookAt();
}

void qorKernel_DollyCamera(float d) {
  if (!Finite(d)) return;
  D3DVECTOR o = g.eye - g.target;
  float distance = std::max(Length(o) + d * g.scale / 1000.0f, 1.0f);
  D3DVECTOR dir = Normalize(o);
  if (Dot(dir, dir) == 0.0f) dir = BackwardAxis();
  g.eye = g.target + distance * dir;
  BuildLookAt();
  qorKernel_RecomputeScale();
}

void qorKernel_MoveCameraForward(float d) {
  if (!Finite(d)) return;
  D3DVECTOR h = Normalize(V(g.target.x - g.eye.x, 0, g.target.z - g.eye.z));
  Translate(d * h);
}

void qorKernel_MoveCameraBackward(float d) { qorKernel_MoveCameraForward(-d); }

void qorKernel_StrafeCameraLeft(float d) {
  if (!Finite(d)) return;
  D3DVECTOR s = Normalize(V(g.eye.z - g.target.z, 0, g.target.x - g.eye.x));
  Translate(d * s);
}

void qorKernel_StrafeCameraRight(float d) { qorKernel_StrafeCameraLeft(-d); }

void qorKernel_MoveCameraUp(float d) {
  if (!Finite(d)) return;
  Translate(V(0, d, 0));
}

void qorKernel_MoveCameraDown(float d) { qorKernel_MoveCameraUp(-d); }

void qorKernel_RotateCameraX(float angle) {
  if (!Finite(angle)) return;
  g.target = g.eye + Rotate(g.target - g.eye, g.up, angle);
  BuildLookAt();
  Aim();
}

void qorKernel_RotateCameraY(float angle) { Pitch(angle, true); }

void qorKernel_OrbitCameraX(float angle) {
  if (!Finite(angle)) return;
  g.eye = g.target + Rotate(g.eye - g.target, g.up, angle);
  BuildLookAt();
  Aim();
}

void qorKernel_OrbitCameraY(float angle) { Pitch(angle, false); }

void qorKernel_PanCamera(float dx, float dy) {
  if (!Finite(dx) || !Finite(dy)) return;
  D3DVECTOR v = g.eye - g.target;
  D3DVECTOR r = Normalize(Cross(g.up, v));
  D3DVECTOR u = Normalize(Cross(v, r));
  D3DVECTOR offset = (dx * g.scale / 1000.0f) * r + (dy * g.scale / 1000.0f) * u;
  g.eye = g.eye + offset;
  g.target = g.target + offset;
  BuildLookAt();
}

void qorKernel_SetCameraMatrix(const float* xAxis, const float* yAxis, const float* zAxis, const float* position) {
  if (!xAxis || !yAxis || !zAxis || !position) return;
  D3DVECTOR x = V(xAxis[0], xAxis[1], xAxis[2]);
  D3DVECTOR y = V(yAxis[0], yAxis[1], yAxis[2]);
  D3DVECTOR z = V(zAxis[0], zAxis[1], zAxis[2]);
  D3DVECTOR p = V(position[0], position[1], position[2]);
  if (!Finite(x) || !Finite(y) || !Finite(z) || !Finite(p)) return;
  g.eye = p;
  g.target = p + 100.0f * z;
  g.up = y;
  g.view = ViewFromAxes(x, y, z, p);
  qorKernel_RecomputeViewMatrix();
  qorKernel_RecomputeScale();
  Aim();
}

HRESULT qorKernel_SetViewMatrix(const D3DMATRIX* view) {
  D3DMATRIX inverse;
  if (!view || !Finite(*view) || !Inverse(*view, &inverse)) return E_FAIL;
  g.view = *view;
  g.invView = inverse;
  qorlink::SetTransform(D3DTRANSFORMSTATE_VIEW, g.view);
  Aim();
  return S_OK;
}

HRESULT qorKernel_GetViewMatrix(D3DMATRIX* view, D3DMATRIX* inverseView) {
  if (view) *view = g.view;
  if (inverseView) *inverseView = g.invView;
  return S_OK;
}

void qorKernel_SetProjection(float fov, float nearPlane, float farPlane) {
  D3DMATRIX proj = Perspective(fov, nearPlane, farPlane, ViewportRatio());
  // Planes or angles that give no usable projection leave the last one in force.
  if (!Finite(proj) || nearPlane == farPlane) return;
  g.fov = fov;
  g.nearPlane = nearPlane;
  g.farPlane = farPlane;
  g.proj = proj;
  qorlink::SetTransform(D3DTRANSFORMSTATE_PROJECTION, g.proj);
  qorKernel_UpdateScreenProjection();
}

void qorKernel_CorrectAspect() {
  D3DMATRIX proj = Perspective(g.fov, g.nearPlane, g.farPlane, ViewportRatio());
  if (!Finite(proj)) return;  // a viewport without width
  g.proj = proj;
  qorlink::SetTransform(D3DTRANSFORMSTATE_PROJECTION, g.proj);
  qorKernel_UpdateScreenProjection();
}

HRESULT qorKernel_SetFOV(float fov) {
  qorKernel_SetProjection(fov, g.nearPlane, g.farPlane);
  return S_OK;
}

HRESULT qorKernel_GetFOV(float* fov) {
  if (fov) *fov = g.fov;
  return S_OK;
}

HRESULT qorKernel_SetPlanes(float nearPlane, float farPlane) {
  qorKernel_SetProjection(g.fov, nearPlane, farPlane);
  return S_OK;
}

HRESULT qorKernel_GetPlanes(float* nearPlane, float* farPlane) {
  if (nearPlane) *nearPlane = g.nearPlane;
  if (farPlane) *farPlane = g.farPlane;
  return S_OK;
}

void qorKernel_GetConfiguration(float* fov, float* nearPlane, float* farPlane, float* eyeX, float* eyeY,
                                float* eyeZ, float* targetX, float* targetY, float* targetZ, float* upX,
                                float* upY, float* upZ) {
  float* out[12] = {fov, nearPlane, farPlane, eyeX, eyeY, eyeZ, targetX, targetY, targetZ, upX, upY, upZ};
  const float in[12] = {g.fov,      g.nearPlane, g.farPlane, g.eye.x, g.eye.y, g.eye.z,
                        g.target.x, g.target.y,  g.target.z, g.up.x,  g.up.y,  g.up.z};
  for (int i = 0; i < 12; ++i)
    if (out[i]) *out[i] = in[i];
}

void qorKernel_SetConfiguration(float fov, float nearPlane, float farPlane, float eyeX, float eyeY, float eyeZ,
                                float targetX, float targetY, float targetZ, float upX, float upY, float upZ) {
  const float all[12] = {fov, nearPlane, farPlane, eyeX, eyeY, eyeZ, targetX, targetY, targetZ, upX, upY, upZ};
  for (float v : all)
    if (!Finite(v)) return;
  g.eye = V(eyeX, eyeY, eyeZ);
  g.target = V(targetX, targetY, targetZ);
  g.up = V(upX, upY, upZ);
  g.world = Identity();
  qorlink::SetTransform(D3DTRANSFORMSTATE_WORLD, g.world);
  BuildLookAt();
  qorKernel_SetProjection(fov, nearPlane, farPlane);
  qorKernel_RecomputeScale();
  Aim();
}

void qorKernel_GetConfiguration(CameraConfiguration* c) {
  if (!c) return;
  qorKernel_GetConfiguration(&c->fov, &c->nearPlane, &c->farPlane, &c->eyeX, &c->eyeY, &c->eyeZ, &c->targetX,
                             &c->targetY, &c->targetZ, &c->upX, &c->upY, &c->upZ);
}

void qorKernel_SetConfiguration(const CameraConfiguration& c) {
  qorKernel_SetConfiguration(c.fov, c.nearPlane, c.farPlane, c.eyeX, c.eyeY, c.eyeZ, c.targetX, c.targetY,
                             c.targetZ, c.upX, c.upY, c.upZ);
}

HRESULT qorKernel_ComputeRay(float sx, float sy, float* ox, float* oy, float* oz, float* dx, float* dy,
                             float* dz) {
  int width = 0, height = 0;
  if (!qorlink::GetClientSize(&width, &height) || width <= 0 || height <= 0) {
    D3DVIEWPORT7 vp{};
    if (qorlink::GetViewport(&vp)) {
      width = static_cast<int>(vp.dwWidth);
      height = static_cast<int>(vp.dwHeight);
    }
  }
  D3DVECTOR dir = V(0, 0, 0);
  if (width > 0 && height > 0 && Finite(sx) && Finite(sy)) {
    D3DVECTOR p = V(2.0f * sx / width - 1.0f, 1.0f - 2.0f * sy / height, 1.0f);
    D3DMATRIX m, inv;
    if (!qorlink::GetTransform(D3DTRANSFORMSTATE_PROJECTION, &m)) m = g.proj;
    if (Inverse(m, &inv)) p = TransformCoord(p, inv);
    if (!qorlink::GetTransform(D3DTRANSFORMSTATE_VIEW, &m)) m = g.view;
    if (Inverse(m, &inv)) p = TransformCoord(p, inv);
    if (!qorlink::GetTransform(D3DTRANSFORMSTATE_WORLD, &m)) m = g.world;
    if (Inverse(m, &inv)) p = TransformCoord(p, inv);
    dir = p - g.eye;
    if (!Finite(dir)) dir = V(0, 0, 0);
  }
  if (ox) *ox = g.eye.x;
  if (oy) *oy = g.eye.y;
  if (oz) *oz = g.eye.z;
  if (dx) *dx = dir.x;
  if (dy) *dy = dir.y;
  if (dz) *dz = dir.z;
  return S_OK;
}

HRESULT qorKernel_SetFreeCameraCallbacks(FreeCameraTestCallback test, FreeCameraNotifyCallback notify) {
  g.testCallback = test;
  g.notifyCallback = notify;
  return S_OK;
}

void qorKernelCam_Initialize() {
  LightReset();
  RebuildGuides();
  g.linked = 0;
  g.grid = 1;
  g.autoPlane = 1;
  g.mode = QORKERNEL_CAMERAMODE_ORBIT;
  ResetTargetMarker();
  g.autoPlaneCallback = nullptr;
  g.testCallback = nullptr;
  g.notifyCallback = nullptr;
  RegisterCommands();
}

void qorKernelCam_Finalize() {}

void qorKernelCam_KeyDown(DWORD key) {
  if (key == 'G') {
    qorKernel_EnableDisplayGrid(!g.grid);
    return;
  }
  if (key == 'L') {
    qorKernel_EnableLinkedCamera(!g.linked);
    return;
  }
  if (g.mode != QORKERNEL_CAMERAMODE_FREE) return;
  switch (key) {
    case kVkPrior: qorKernel_MoveCameraUp(1.0f); break;
    case kVkNext: qorKernel_MoveCameraDown(1.0f); break;
    case 'A': qorKernel_StrafeCameraLeft(1.0f); break;
    case 'D': qorKernel_StrafeCameraRight(1.0f); break;
    case 'S': qorKernel_MoveCameraBackward(1.0f); break;
    case 'W': qorKernel_MoveCameraForward(1.0f); break;
    default: return;
  }
  RunFreeCameraCallbacks();
}

void qorKernelCam_MouseMove(WORD buttons, int x, int y) {
  float dx = static_cast<float>(x - g.lastX);
  float dy = static_cast<float>(y - g.lastY);
  g.lastX = x;
  g.lastY = y;
  if (g.mode == QORKERNEL_CAMERAMODE_FREE) {
    qorKernel_RotateCameraX(dx / 5.0f * kDegreesToRadians);
    qorKernel_RotateCameraY(-dy / 5.0f * kDegreesToRadians);
    qorlink::UpdateNeed();
    RunFreeCameraCallbacks();
  } else if (g.mode == QORKERNEL_CAMERAMODE_ORBIT) {
    if (buttons & kMkLButton) {
      qorKernel_OrbitCameraX(dx / 2.5f * kDegreesToRadians);
      qorKernel_OrbitCameraY(dy / 2.5f * kDegreesToRadians);
      qorlink::UpdateNeed();
    } else if (buttons & kMkRButton) {
      qorKernel_DollyCamera(0.5f * dy);
      qorlink::UpdateNeed();
    } else if (buttons & kMkMButton) {
      qorKernel_PanCamera(0.5f * dx, 0.5f * dy);
      qorlink::UpdateNeed();
    }
  }
}

void qorKernelCam_WndProc(HWND window, UINT message, WPARAM buttons, LPARAM position) {
  if (g.mode == QORKERNEL_CAMERAMODE_NONE || !window) return;
  int x = static_cast<int16_t>(position & 0xFFFF);
  int y = static_cast<int16_t>((position >> 16) & 0xFFFF);
  switch (message) {
    case kWmLButtonDown:
    case kWmRButtonDown:
    case kWmMButtonDown:
      if (qorlink::GetCaptureWindow() != window) {
        qorlink::SetCaptureWindow(window);
        g.lastX = x;
        g.lastY = y;
      }
      break;
    case kWmLButtonUp:
    case kWmRButtonUp:
    case kWmMButtonUp:
      if (qorlink::GetCaptureWindow() == window) qorlink::ReleaseCaptureWindow();
      break;
    case kWmMouseMove:
      if (qorlink::GetCaptureWindow() == window || (buttons & kMkMButton))
        qorKernelCam_MouseMove(static_cast<WORD>(buttons & 0xFFFF), x, y);
      break;
    default: break;
  }
}
