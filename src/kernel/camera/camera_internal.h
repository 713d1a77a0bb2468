#pragma once
// Camera state shared by the camera proper and its light, grid and guides.
#include <cmath>

#include "qor/kernel/camera.h"
#include "qor/platform/d3dtypes.h"
#include "qor/utils/vec3.h"

namespace qorcam {

inline D3DVECTOR V(float x, float y, float z) { return D3DVECTOR{x, y, z}; }
inline D3DVECTOR operator+(D3DVECTOR a, D3DVECTOR b) { return qorutils::Add(a, b); }
inline D3DVECTOR operator-(D3DVECTOR a, D3DVECTOR b) { return qorutils::Sub(a, b); }
inline D3DVECTOR operator-(D3DVECTOR a) { return qorutils::Neg(a); }
inline D3DVECTOR operator*(float s, D3DVECTOR a) { return qorutils::Scale(a, s); }
using qorutils::Cross;
using qorutils::Dot;
using qorutils::Length;
// A vector too short to have a direction normalises to zero; any other is
// scaled by 1 / |a|.
inline D3DVECTOR Normalized(D3DVECTOR a) {
  const float q = qorutils::LengthSq(a);
  if (q < 1e-10f) return V(0, 0, 0);
  return qorutils::Scale(a, 1.0f / std::sqrt(q));
}
inline bool Finite(float v) { return std::isfinite(v); }
inline bool Finite(D3DVECTOR a) { return Finite(a.x) && Finite(a.y) && Finite(a.z); }
bool Finite(const D3DMATRIX& m);

D3DMATRIX Identity();
// False (and *out untouched) when the matrix has no usable inverse.
bool Inverse(const D3DMATRIX& m, D3DMATRIX* out);
// Row vector times matrix with division by w.
D3DVECTOR TransformCoord(D3DVECTOR p, const D3DMATRIX& m);
// Rotation part only.
D3DVECTOR TransformNormal(D3DVECTOR p, const D3DMATRIX& m);
// View with the three axes as its first three columns, looking from eye.
D3DMATRIX ViewFromAxes(D3DVECTOR x, D3DVECTOR y, D3DVECTOR z, D3DVECTOR eye);
D3DMATRIX LookAt(D3DVECTOR eye, D3DVECTOR target, D3DVECTOR up);
D3DMATRIX Perspective(float fovDegrees, float nearPlane, float farPlane, float ratio);
// Right-hand rotation of v about the (normalised) axis.
D3DVECTOR Rotate(D3DVECTOR v, D3DVECTOR axis, float angle);

struct CameraState {
  int32_t mode = QORKERNEL_CAMERAMODE_NONE;
  D3DVECTOR eye{0, 0, 10}, target{0, 0, 0}, up{0, 1, 0};
  float fov = 45.0f, nearPlane = 0.1f, farPlane = 100.0f;
  D3DMATRIX view{}, invView{}, world{}, proj{};
  float scale = 0.0f;
  float targetDistance = 0.0f;
  char text[96] = {};
  D3DVECTOR savedTarget{0, 0, 0};
  int32_t savedAutoPlane = 0;
  int32_t autoPlane = 1;
  int32_t linked = 0;
  int32_t grid = 1;
  AutoPlaneCallback autoPlaneCallback = nullptr;
  FreeCameraTestCallback testCallback = nullptr;
  FreeCameraNotifyCallback notifyCallback = nullptr;
  int32_t lastX = 0, lastY = 0;
};
// The camera's one state, made on first use.
inline CameraState& State() {
  static CameraState state;
  return state;
}

// Light, grid and guides.
void LightReset();
void ReaimLinkedLight();
void RebuildGuides();
void MoveTargetMarker();
void ResetTargetMarker();
void RegisterCommands();
void RenderGuides();

}  // namespace qorcam
