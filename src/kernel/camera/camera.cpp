// The kernel camera: eye, target and up, view and projection, modes, keys and mouse.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "camera/camera_internal.h"
#include "camera/kernel_links.h"

#include "qor/platform/system.h"
#include "qor/utils/degrees.h"

namespace qorcam {

namespace {

// One row of the distance table: the planes to use once the eye is farther from the target than
// lower.
struct Band {
  float lower;  // the band applies when the distance exceeds this
  float nearPlane, farPlane;
};
// Rows run from far to near and the first match wins, so a new row must keep the descending order.
// The comparison is strict: a distance of exactly 10 misses the 10 row and takes the 5 row, with
// planes 0.1 and 20. The -1 row catches distance 0. The far planes must stay distinct, because
// qorKernel_RecomputeScale recognises a change of band by them.
constexpr Band kBands[] = {
    {5000.0f, 200.0f, 10000.0f}, {1000.0f, 100.0f, 5000.0f}, {500.0f, 50.0f, 2000.0f},
    {100.0f, 10.0f, 1000.0f},    {50.0f, 2.0f, 200.0f},      {10.0f, 0.1f, 100.0f},
    {5.0f, 0.1f, 20.0f},         {1.0f, 0.01f, 10.0f},       {0.5f, 0.01f, 2.0f},
    {-1.0f, 0.0001f, 1.0f},
};

// Width over height, so 800 by 600 gives 1.333. Without a viewport, or with an empty one, a fixed
// 0.75 avoids a division by zero.
float ViewportRatio() {
  D3DVIEWPORT7 vp{};
  if (!qorlink::GetViewport(&vp) || vp.dwHeight == 0 || vp.dwWidth == 0) return 0.75f;
  return static_cast<float>(vp.dwWidth) / static_cast<float>(vp.dwHeight);
}

// Derives the view from eye, target and up, so these must be set before the call. The scale and
// the linked light are not touched here; callers that need them refreshed do so afterwards.
void BuildLookAt() {
  CameraState& cam = State();
  cam.view = LookAt(cam.eye, cam.target, cam.up);
  qorKernel_RecomputeViewMatrix();
}

void Aim() { ReaimLinkedLight(); }

// The view direction from the eye, used when eye and target coincide.
D3DVECTOR BackwardAxis() {
  // The third row of the inverse view is used because it survives when eye and target coincide:
  // qorKernel_RecomputeViewMatrix keeps the last inverse that worked. If that row has no length
  // either, +z stands in.
  CameraState& cam = State();
  D3DVECTOR z = Normalized(V(cam.invView._31, cam.invView._32, cam.invView._33));
  if (Dot(z, z) == 0.0f) z = V(0, 0, 1);
  return z;
}

// Lets the host correct a free camera step, then reports the outcome. The test callback runs first
// so that the notification carries the corrected eye and direction.
void RunFreeCameraCallbacks() {
  CameraState& cam = State();
  if (cam.testCallback) {
    // The test callback writes straight into cam.eye, so a copy is needed to undo a result that is
    // not finite. The direction is a local copy and changes the target only when accepted.
    D3DVECTOR before = cam.eye;
    D3DVECTOR dir = cam.target - cam.eye;
    int keep = cam.testCallback(&cam.eye.x, &cam.eye.y, &cam.eye.z, &dir.x, &dir.y, &dir.z);
    if (!Finite(cam.eye) || !Finite(dir)) {
      // A host that hands back no number leaves the camera where it was.
      cam.eye = before;
    } else if (keep) {
      // The returned direction may have any length; normalizing it keeps the free camera's target
      // one unit in front of the eye.
      cam.target = cam.eye + Normalized(dir);
      BuildLookAt();
      Aim();
    }
  }
  if (cam.notifyCallback) {
    D3DVECTOR dir = cam.target - cam.eye;
    cam.notifyCallback(cam.eye.x, cam.eye.y, cam.eye.z, dir.x, dir.y, dir.z);
  }
}

// Pitch of the view (aroundEye) or of the orbit, stopping short of the poles.
void Pitch(float angle, bool aroundEye) {
  CameraState& cam = State();
  if (!Finite(angle)) return;
  // The vector that gets turned starts at the fixed point: the eye when looking around, the target
  // when orbiting.
  D3DVECTOR o = aroundEye ? cam.target - cam.eye : cam.eye - cam.target;
  D3DVECTOR n = Normalized(o);
  D3DVECTOR axis = Cross(n, cam.up);
  // Rounding can push the length of the cross product slightly above 1, for which asin would give
  // NaN.
  float axisLength = std::min(Length(axis), 1.0f);
  if (axisLength == 0.0f) return;  // straight up or down: no axis to turn about
  // With a unit up vector, p is the angle between the view line and the nearer pole, from 0 to a
  // quarter turn.
  float p = std::asin(axisLength);
  // A positive angle shrinks the gap to the upper pole, a negative one the gap to the lower pole.
  // With o.y above 0 and p = 0.5, an angle of 0.6 is refused whole rather than shortened, while
  // -0.6 passes. Crossing a pole would flip the view over.
  if (o.y > 0 && p - angle < 0.001f) return;
  if (o.y < 0 && p + angle < 0.001f) return;
  o = Rotate(o, axis, angle);
  if (aroundEye)
    cam.target = cam.eye + o;
  else
    cam.eye = cam.target + o;
  BuildLookAt();
  Aim();
}

// Eye and target move by the same vector, so direction and distance stay as they were and the
// scale needs no update.
void Translate(D3DVECTOR d) {
  CameraState& cam = State();
  cam.eye = cam.eye + d;
  cam.target = cam.target + d;
  BuildLookAt();
  Aim();
}

}  // namespace
}  // namespace qorcam

using namespace qorcam;

void qorKernel_ResetMatrices() {
  CameraState& cam = State();
  cam.eye = V(0, 0, 10);
  cam.target = V(0, 0, 0);
  cam.up = V(0, 1, 0);
  cam.world = Identity();
  qorlink::SetTransform(D3DTRANSFORMSTATE_WORLD, cam.world);
  cam.view = LookAt(cam.eye, cam.target, cam.up);
  // Unlike qorKernel_RecomputeViewMatrix, which keeps the previous inverse on failure, a reset
  // falls back to identity so that nothing from before survives.
  if (!Inverse(cam.view, &cam.invView)) cam.invView = Identity();
  qorKernel_SetProjection(45.0f, 0.1f, 100.0f);
  // No band has a far plane of 0, so the next qorKernel_RecomputeScale is sure to see a change and
  // rebuild the guides.
  cam.scale = 0.0f;
}

void qorKernel_RecomputeViewMatrix() {
  CameraState& cam = State();
  // cam.view must already hold the new view. It is not derived from eye and target here, which
  // lets qorKernel_SetCameraMatrix supply its own.
  MoveTargetMarker();
  // A view without an inverse (eye on the target) keeps the last usable one.
  Inverse(cam.view, &cam.invView);
  qorlink::SetTransform(D3DTRANSFORMSTATE_VIEW, cam.view);
}

// Picks the band for the current distance and takes its far plane as the scale, which also sets
// the step size of dollying and panning. At distance 600 the 500 row applies: planes 50 and 2000,
// scale 2000, cell size 100.
void qorKernel_RecomputeScale() {
  CameraState& cam = State();
  cam.targetDistance = Length(cam.target - cam.eye);
  const Band* band = &kBands[std::size(kBands) - 1];
  for (const Band& b : kBands)
    if (cam.targetDistance > b.lower) {
      band = &b;
      break;
    }
  float scale = band->farPlane;
  // The text is written before the early return because the distance can change while the band
  // stays the same.
  std::snprintf(cam.text, sizeof cam.text, "Target Distance = %.2f\nCell size = %.1f", cam.targetDistance,
                scale / 20.0f);
  // Within one band the projection and guides are left alone, so planes set by hand last until the
  // distance enters another band.
  if (scale == cam.scale) return;
  cam.scale = scale;
  if (cam.autoPlane) {
    qorKernel_SetProjection(cam.fov, band->nearPlane, band->farPlane);
    // The callback gets the planes in force, which are still the old ones if
    // qorKernel_SetProjection refused the new pair.
    if (cam.autoPlaneCallback) cam.autoPlaneCallback(cam.nearPlane, cam.farPlane);
  }
  RebuildGuides();
}

// Switches between orbiting a target and flying freely. Free mode pulls the target to one unit
// from the eye and turns automatic planes off, so both values are saved on entry and restored on
// return to orbit. The eye stays where the flight left it.
HRESULT qorKernel_SetCameraMode(QORKERNEL_CAMERAMODE mode) {
  CameraState& cam = State();
  if (mode == cam.mode) return S_OK;
  cam.mode = mode;
  if (mode == QORKERNEL_CAMERAMODE_ORBIT) {
    cam.target = cam.savedTarget;
    cam.autoPlane = cam.savedAutoPlane;
  } else if (mode == QORKERNEL_CAMERAMODE_FREE) {
    // Save before the next lines overwrite both values.
    cam.savedTarget = cam.target;
    cam.savedAutoPlane = cam.autoPlane;
    cam.target = cam.eye + Normalized(cam.target - cam.eye);
    // With the target one unit away, automatic planes would pick a very near far plane and cut off
    // the scene.
    cam.autoPlane = 0;
    RunFreeCameraCallbacks();
  }
  BuildLookAt();
  Aim();
  return S_OK;
}

void qorKernel_SetCameraPosition(float x, float y, float z) {
  CameraState& cam = State();
  if (!Finite(V(x, y, z))) return;
  cam.eye = V(x, y, z);
  BuildLookAt();
  // Runs after the view is built, since a new band may also replace the projection and the guides.
  qorKernel_RecomputeScale();
  Aim();
}

void qorKernel_SetCameraTarget(float x, float y, float z) {
  CameraState& cam = State();
  if (!Finite(V(x, y, z))) return;
  cam.target = V(x, y, z);
  BuildLookAt();
  qorKernel_RecomputeScale();
  Aim();
}

void qorKernel_OffsetCameraTarget(float dx, float dy, float dz) {
  CameraState& cam = State();
  if (!Finite(V(dx, dy, dz))) return;
  cam.target = cam.target + V(dx, dy, dz);
  BuildLookAt();
  qorKernel_RecomputeScale();
}

void qorKernel_GetCameraPosition(float* x, float* y, float* z) {
  CameraState& cam = State();
  if (x) *x = cam.eye.x;
  if (y) *y = cam.eye.y;
  if (z) *z = cam.eye.z;
}

void qorKernel_GetCameraTarget(float* x, float* y, float* z) {
  CameraState& cam = State();
  if (x) *x = cam.target.x;
  if (y) *y = cam.target.y;
  if (z) *z = cam.target.z;
}

void qorKernel_SetCameraDistance(float d) {
  CameraState& cam = State();
  D3DVECTOR o = cam.eye - cam.target;
  float length = Length(o);
  if (!Finite(d) || length == 0.0f) return;
  // Scales the existing offset, so the direction is kept: at length 10, a d of 5 halves it. A
  // length of 0 was refused above because it would divide by zero.
  cam.eye = cam.target + (d / length) * o;
  BuildLookAt();
}

// Moves the eye along the view line by a step proportional to the scale, so a drag feels alike
// near and far. At distance 10 the scale is 20, and a d of 50 moves the eye by 1 unit to 11. The
// eye stops 1 unit short of the target, so it cannot pass through it.
void qorKernel_DollyCamera(float d) {
  CameraState& cam = State();
  if (!Finite(d)) return;
  D3DVECTOR o = cam.eye - cam.target;
  float distance = std::max(Length(o) + d * cam.scale / 1000.0f, 1.0f);
  D3DVECTOR dir = Normalized(o);
  // With the eye on the target there is no line to move along, so the last usable view direction
  // serves.
  if (Dot(dir, dir) == 0.0f) dir = BackwardAxis();
  cam.eye = cam.target + distance * dir;
  BuildLookAt();
  qorKernel_RecomputeScale();
}

void qorKernel_MoveCameraForward(float d) {
  CameraState& cam = State();
  if (!Finite(d)) return;
  // Height is dropped before normalizing, so looking up or down neither lifts the camera nor slows
  // it.
  D3DVECTOR h = Normalized(V(cam.target.x - cam.eye.x, 0, cam.target.z - cam.eye.z));
  Translate(d * h);
}

void qorKernel_MoveCameraBackward(float d) { qorKernel_MoveCameraForward(-d); }

void qorKernel_StrafeCameraLeft(float d) {
  CameraState& cam = State();
  if (!Finite(d)) return;
  // The horizontal view direction turned by a quarter: an eye at z = 10 looking at the origin
  // gives (1, 0, 0).
  D3DVECTOR s = Normalized(V(cam.eye.z - cam.target.z, 0, cam.target.x - cam.eye.x));
  Translate(d * s);
}

void qorKernel_StrafeCameraRight(float d) { qorKernel_StrafeCameraLeft(-d); }

void qorKernel_MoveCameraUp(float d) {
  if (!Finite(d)) return;
  Translate(V(0, d, 0));
}

void qorKernel_MoveCameraDown(float d) { qorKernel_MoveCameraUp(-d); }

void qorKernel_RotateCameraX(float angle) {
  CameraState& cam = State();
  if (!Finite(angle)) return;
  // Turning the target about the eye keeps their distance, so the scale stays valid.
  cam.target = cam.eye + Rotate(cam.target - cam.eye, cam.up, angle);
  BuildLookAt();
  Aim();
}

void qorKernel_RotateCameraY(float angle) { Pitch(angle, true); }

void qorKernel_OrbitCameraX(float angle) {
  CameraState& cam = State();
  if (!Finite(angle)) return;
  // The counterpart of qorKernel_RotateCameraX: here the target is fixed and the eye circles it.
  cam.eye = cam.target + Rotate(cam.eye - cam.target, cam.up, angle);
  BuildLookAt();
  Aim();
}

void qorKernel_OrbitCameraY(float angle) { Pitch(angle, false); }

void qorKernel_PanCamera(float dx, float dy) {
  CameraState& cam = State();
  if (!Finite(dx) || !Finite(dy)) return;
  D3DVECTOR v = cam.eye - cam.target;
  // r and u span the plane across the view line, so the picture slides without turning. Steps
  // follow the scale as in qorKernel_DollyCamera: at scale 100, a dx of 50 shifts by 5 units.
  D3DVECTOR r = Normalized(Cross(cam.up, v));
  D3DVECTOR u = Normalized(Cross(v, r));
  D3DVECTOR offset = (dx * cam.scale / 1000.0f) * r + (dy * cam.scale / 1000.0f) * u;
  cam.eye = cam.eye + offset;
  cam.target = cam.target + offset;
  BuildLookAt();
}

void qorKernel_SetCameraMatrix(const float* xAxis, const float* yAxis, const float* zAxis, const float* position) {
  CameraState& cam = State();
  if (!xAxis || !yAxis || !zAxis || !position) return;
  D3DVECTOR x = V(xAxis[0], xAxis[1], xAxis[2]);
  D3DVECTOR y = V(yAxis[0], yAxis[1], yAxis[2]);
  D3DVECTOR z = V(zAxis[0], zAxis[1], zAxis[2]);
  D3DVECTOR p = V(position[0], position[1], position[2]);
  if (!Finite(x) || !Finite(y) || !Finite(z) || !Finite(p)) return;
  cam.eye = p;
  // The target is placed along the z axis, and up is taken from y, so that later moves, which
  // rebuild the view from eye, target and up, start from the same orientation.
  cam.target = p + 100.0f * z;
  cam.up = y;
  cam.view = ViewFromAxes(x, y, z, p);
  // BuildLookAt would overwrite the view just made from the axes, hence the direct call.
  qorKernel_RecomputeViewMatrix();
  qorKernel_RecomputeScale();
  Aim();
}

// The inverse goes into a local first, so a null, non-finite or singular matrix changes nothing.
// Eye, target and up are not derived from the matrix; the next move that calls BuildLookAt
// replaces this view with one built from them.
HRESULT qorKernel_SetViewMatrix(const D3DMATRIX* view) {
  CameraState& cam = State();
  D3DMATRIX inverse;
  if (!view || !Finite(*view) || !Inverse(*view, &inverse)) return E_FAIL;
  cam.view = *view;
  cam.invView = inverse;
  qorlink::SetTransform(D3DTRANSFORMSTATE_VIEW, cam.view);
  Aim();
  return S_OK;
}

HRESULT qorKernel_GetViewMatrix(D3DMATRIX* view, D3DMATRIX* inverseView) {
  CameraState& cam = State();
  if (view) *view = cam.view;
  if (inverseView) *inverseView = cam.invView;
  return S_OK;
}

void qorKernel_SetProjection(float fov, float nearPlane, float farPlane) {
  CameraState& cam = State();
  // The matrix is built and checked before any field is stored, so fov, planes and projection in
  // the state always belong together.
  D3DMATRIX proj = Perspective(fov, nearPlane, farPlane, ViewportRatio());
  // Planes or angles that give no usable projection leave the last one in force.
  if (!Finite(proj) || nearPlane == farPlane) return;
  cam.fov = fov;
  cam.nearPlane = nearPlane;
  cam.farPlane = farPlane;
  cam.proj = proj;
  qorlink::SetTransform(D3DTRANSFORMSTATE_PROJECTION, cam.proj);
  qorKernel_UpdateScreenProjection();
}

// Rebuilds the projection for the viewport's present shape with the stored angle and planes; call
// it after the viewport changes size.
void qorKernel_CorrectAspect() {
  CameraState& cam = State();
  D3DMATRIX proj = Perspective(cam.fov, cam.nearPlane, cam.farPlane, ViewportRatio());
  if (!Finite(proj)) return;  // a viewport without width
  cam.proj = proj;
  qorlink::SetTransform(D3DTRANSFORMSTATE_PROJECTION, cam.proj);
  qorKernel_UpdateScreenProjection();
}

// S_OK comes back even when qorKernel_SetProjection refuses the angle; qorKernel_GetFOV tells
// which one is in force.
HRESULT qorKernel_SetFOV(float fov) {
  CameraState& cam = State();
  qorKernel_SetProjection(fov, cam.nearPlane, cam.farPlane);
  return S_OK;
}

HRESULT qorKernel_GetFOV(float* fov) {
  CameraState& cam = State();
  if (fov) *fov = cam.fov;
  return S_OK;
}

// With automatic planes on, these planes give way to the table's when the distance enters another
// band.
HRESULT qorKernel_SetPlanes(float nearPlane, float farPlane) {
  CameraState& cam = State();
  qorKernel_SetProjection(cam.fov, nearPlane, farPlane);
  return S_OK;
}

HRESULT qorKernel_GetPlanes(float* nearPlane, float* farPlane) {
  CameraState& cam = State();
  if (nearPlane) *nearPlane = cam.nearPlane;
  if (farPlane) *farPlane = cam.farPlane;
  return S_OK;
}

void qorKernel_GetConfiguration(float* fov, float* nearPlane, float* farPlane, float* eyeX, float* eyeY,
                                float* eyeZ, float* targetX, float* targetY, float* targetZ, float* upX,
                                float* upY, float* upZ) {
  CameraState& cam = State();
  // Both arrays must list the values in the same order, as they are paired by index. Null pointers
  // are skipped.
  float* out[12] = {fov, nearPlane, farPlane, eyeX, eyeY, eyeZ, targetX, targetY, targetZ, upX, upY, upZ};
  const float in[12] = {cam.fov,      cam.nearPlane, cam.farPlane, cam.eye.x, cam.eye.y, cam.eye.z,
                        cam.target.x, cam.target.y,  cam.target.z, cam.up.x,  cam.up.y,  cam.up.z};
  for (int i = 0; i < 12; ++i)
    if (out[i]) *out[i] = in[i];
}

void qorKernel_SetConfiguration(float fov, float nearPlane, float farPlane, float eyeX, float eyeY, float eyeZ,
                                float targetX, float targetY, float targetZ, float upX, float upY, float upZ) {
  CameraState& cam = State();
  const float all[12] = {fov, nearPlane, farPlane, eyeX, eyeY, eyeZ, targetX, targetY, targetZ, upX, upY, upZ};
  // Checked as a whole before the first assignment, so a bad value cannot leave half a
  // configuration behind.
  for (float v : all)
    if (!Finite(v)) return;
  cam.eye = V(eyeX, eyeY, eyeZ);
  cam.target = V(targetX, targetY, targetZ);
  cam.up = V(upX, upY, upZ);
  cam.world = Identity();
  qorlink::SetTransform(D3DTRANSFORMSTATE_WORLD, cam.world);
  BuildLookAt();
  // Set before the scale is recomputed: if automatic planes are on and the band changes, the
  // table's planes replace the ones given here.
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

// Turns a window position into a direction from the eye by undoing projection, view and world in
// that order. The direction is not normalized. A zero direction with S_OK means that no ray could
// be formed.
HRESULT qorKernel_ComputeRay(float sx, float sy, float* ox, float* oy, float* oz, float* dx, float* dy,
                             float* dz) {
  CameraState& cam = State();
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
    // Maps pixels to the range -1 to 1, with y flipped because window rows grow downward. In 800
    // by 600, the point (400, 300) becomes (0, 0) and (0, 0) becomes (-1, 1). Depth 1 lies on the
    // far plane.
    D3DVECTOR p = V(2.0f * sx / width - 1.0f, 1.0f - 2.0f * sy / height, 1.0f);
    D3DMATRIX m, inv;
    // The device's matrix is preferred, as it is what the picture was drawn with; the camera's own
    // copy is the fallback. The same holds for view and world below.
    if (!qorlink::GetTransform(D3DTRANSFORMSTATE_PROJECTION, &m)) m = cam.proj;
    if (Inverse(m, &inv)) p = TransformCoord(p, inv);
    if (!qorlink::GetTransform(D3DTRANSFORMSTATE_VIEW, &m)) m = cam.view;
    if (Inverse(m, &inv)) p = TransformCoord(p, inv);
    if (!qorlink::GetTransform(D3DTRANSFORMSTATE_WORLD, &m)) m = cam.world;
    if (Inverse(m, &inv)) p = TransformCoord(p, inv);
    dir = p - cam.eye;
    if (!Finite(dir)) dir = V(0, 0, 0);
  }
  if (ox) *ox = cam.eye.x;
  if (oy) *oy = cam.eye.y;
  if (oz) *oz = cam.eye.z;
  if (dx) *dx = dir.x;
  if (dy) *dy = dir.y;
  if (dz) *dz = dir.z;
  return S_OK;
}

// Either pointer may be null, which switches that callback off. qorKernelCam_Initialize clears
// both, so register them after it.
HRESULT qorKernel_SetFreeCameraCallbacks(FreeCameraTestCallback test, FreeCameraNotifyCallback notify) {
  CameraState& cam = State();
  cam.testCallback = test;
  cam.notifyCallback = notify;
  return S_OK;
}

void qorKernelCam_Initialize() {
  CameraState& cam = State();
  LightReset();
  RebuildGuides();
  cam.linked = 0;
  cam.grid = 1;
  cam.autoPlane = 1;
  // Assigned directly, because qorKernel_SetCameraMode would also load the saved target and plane
  // setting.
  cam.mode = QORKERNEL_CAMERAMODE_ORBIT;
  ResetTargetMarker();
  cam.autoPlaneCallback = nullptr;
  cam.testCallback = nullptr;
  cam.notifyCallback = nullptr;
  RegisterCommands();
}

void qorKernelCam_Finalize() {}

void qorKernelCam_KeyDown(DWORD key) {
  CameraState& cam = State();
  if (key == 'G') {
    qorKernel_EnableDisplayGrid(!cam.grid);
    return;
  }
  if (key == 'L') {
    qorKernel_EnableLinkedCamera(!cam.linked);
    return;
  }
  // The grid and link keys above work in every mode; the movement keys below need the free camera.
  if (cam.mode != QORKERNEL_CAMERAMODE_FREE) return;
  switch (key) {
    case VK_PRIOR: qorKernel_MoveCameraUp(1.0f); break;
    case VK_NEXT: qorKernel_MoveCameraDown(1.0f); break;
    case 'A': qorKernel_StrafeCameraLeft(1.0f); break;
    case 'D': qorKernel_StrafeCameraRight(1.0f); break;
    case 'S': qorKernel_MoveCameraBackward(1.0f); break;
    case 'W': qorKernel_MoveCameraForward(1.0f); break;
    // Returning here keeps other keys from running the host's callbacks when nothing moved.
    default: return;
  }
  RunFreeCameraCallbacks();
}

void qorKernelCam_MouseMove(WORD buttons, int x, int y) {
  CameraState& cam = State();
  float dx = static_cast<float>(x - cam.lastX);
  float dy = static_cast<float>(y - cam.lastY);
  // The position is stored in every mode, so the next difference covers just one move even after a
  // mode change.
  cam.lastX = x;
  cam.lastY = y;
  if (cam.mode == QORKERNEL_CAMERAMODE_FREE) {
    // Five pixels make one degree here, against 2.5 when orbiting: a drag of 100 pixels turns by
    // 20 or 40 degrees.
    qorKernel_RotateCameraX(dx / 5.0f * kDegreesToRadians);
    qorKernel_RotateCameraY(-dy / 5.0f * kDegreesToRadians);
    qorlink::UpdateNeed();
    // Runs once after both turns, so the host judges the final direction rather than a
    // half-finished one.
    RunFreeCameraCallbacks();
  } else if (cam.mode == QORKERNEL_CAMERAMODE_ORBIT) {
    // One action per move: with several buttons down, left wins over right and right over middle.
    if (buttons & MK_LBUTTON) {
      qorKernel_OrbitCameraX(dx / 2.5f * kDegreesToRadians);
      qorKernel_OrbitCameraY(dy / 2.5f * kDegreesToRadians);
      qorlink::UpdateNeed();
    } else if (buttons & MK_RBUTTON) {
      qorKernel_DollyCamera(0.5f * dy);
      qorlink::UpdateNeed();
    } else if (buttons & MK_MBUTTON) {
      qorKernel_PanCamera(0.5f * dx, 0.5f * dy);
      qorlink::UpdateNeed();
    }
  }
}

void qorKernelCam_WndProc(HWND window, UINT message, WPARAM buttons, LPARAM position) {
  CameraState& cam = State();
  if (cam.mode == QORKERNEL_CAMERAMODE_NONE || !window) return;
  // The casts keep the sign: while the mouse is captured it can leave the window to the left or
  // top, and 0xFFFF must read as -1, not 65535.
  int x = static_cast<int16_t>(position & 0xFFFF);
  int y = static_cast<int16_t>((position >> 16) & 0xFFFF);
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      // The start point is taken when the capture begins, so the first move is measured from the
      // press. A second button pressed during a drag leaves it alone.
      if (qorlink::GetCaptureWindow() != window) {
        qorlink::SetCaptureWindow(window);
        cam.lastX = x;
        cam.lastY = y;
      }
      break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      // The first button released ends the capture, even if another is still held.
      if (qorlink::GetCaptureWindow() == window) qorlink::ReleaseCaptureWindow();
      break;
    case WM_MOUSEMOVE:
      // Moves count during a capture; a held middle button is accepted without one.
      if (qorlink::GetCaptureWindow() == window || (buttons & MK_MBUTTON))
        qorKernelCam_MouseMove(static_cast<WORD>(buttons & 0xFFFF), x, y);
      break;
    default: break;
  }
}
