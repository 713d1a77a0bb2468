// Matrix helpers of the camera, in Direct3D's row-vector layout.

#include "camera/camera_internal.h"

#include "qor/utils/degrees.h"

namespace qorcam {

// Supplies the matrix and vector arithmetic behind the camera's view, projection and rotations,
// with points as row vectors multiplied from the left. LookAt builds an axis frame and hands it to
// ViewFromAxes, which adds the translation; Perspective makes the matching projection, whose w
// comes from negated view z. Inverse goes back from view to world space and uses the finite check
// to turn down unusable results. Apart from the matrix Inverse writes through its pointer, the
// functions keep no state and return their results by value.
bool Finite(const D3DMATRIX& m) {
  // The sixteen members are walked as one run of floats from _11, so they must lie next to each
  // other in row order.
  const float* f = &m._11;
  for (int i = 0; i < 16; ++i)
    if (!std::isfinite(f[i])) return false;
  return true;
}

D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// Builds the matrix of cofactors, already transposed, then divides by the determinant. The input
// is read completely before anything is written, so out may point at the same matrix.
bool Inverse(const D3DMATRIX& mat, D3DMATRIX* out) {
  // Cofactor expansion in double precision.
  const float* m = &mat._11;
  double inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  // The first row times the first column of cofactors gives the determinant, so no further
  // products are needed.
  double det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  // The limit only rejects determinants that are practically zero: a uniform scale of 0.001 gives
  // about 1e-9 and still passes. The finite test catches NaN, which would slip through the
  // comparison.
  if (!std::isfinite(det) || std::fabs(det) < 1e-30) return false;
  D3DMATRIX r;
  float* R = &r._11;
  for (int i = 0; i < 16; ++i) R[i] = static_cast<float>(inv[i] / det);
  // A tiny determinant can still push an element past float range, so the narrowed result is
  // tested before it reaches the caller.
  if (!Finite(r)) return false;
  *out = r;
  return true;
}

D3DVECTOR TransformCoord(D3DVECTOR p, const D3DMATRIX& m) {
  float x = p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41;
  float y = p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42;
  float z = p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43;
  float w = p.x * m._14 + p.y * m._24 + p.z * m._34 + m._44;
  // With w at zero there is nothing to divide by, so the undivided sums are returned. Under
  // Perspective this happens for points in the plane of the eye.
  if (w == 0.0f) return V(x, y, z);
  return V(x / w, y / w, z / w);
}

// Leaves out the fourth row, so moving the camera does not change a direction. The length is not
// restored if the matrix scales.
D3DVECTOR TransformNormal(D3DVECTOR p, const D3DMATRIX& m) {
  return V(p.x * m._11 + p.y * m._21 + p.z * m._31, p.x * m._12 + p.y * m._22 + p.z * m._32,
           p.x * m._13 + p.y * m._23 + p.z * m._33);
}

D3DMATRIX ViewFromAxes(D3DVECTOR x, D3DVECTOR y, D3DVECTOR z, D3DVECTOR eye) {
  D3DMATRIX m{};
  m._11 = x.x; m._12 = y.x; m._13 = z.x;
  m._21 = x.y; m._22 = y.y; m._23 = z.y;
  m._31 = x.z; m._32 = y.z; m._33 = z.z;
  // These dot products move the eye to the origin: transforming eye by the three columns gives the
  // same values with opposite sign.
  m._41 = -Dot(x, eye);
  m._42 = -Dot(y, eye);
  m._43 = -Dot(z, eye);
  m._44 = 1.0f;
  return m;
}

D3DMATRIX LookAt(D3DVECTOR eye, D3DVECTOR target, D3DVECTOR up) {
  // z points from the target back to the eye, so what the camera looks at has negative view z, as
  // Perspective expects.
  D3DVECTOR z = Normalized(eye - target);
  D3DVECTOR x = Normalized(Cross(z, up));
  return ViewFromAxes(x, Cross(x, z), z, eye);
}

D3DMATRIX Perspective(float fovDegrees, float nearPlane, float farPlane, float ratio) {
  float a = fovDegrees * kDegreesToRadians;
  float h = std::cos(a / 2) / std::sin(a / 2);
  float w = h / ratio;
  // Maps depth to 0 at the near plane and 1 at the far one. With planes 1 and 3, q is -1.5: view z
  // -1 gives 0 / 1, and z -3 gives (4.5 - 1.5) / 3 = 1. The planes must differ.
  float q = farPlane / (nearPlane - farPlane);
  D3DMATRIX m{};
  m._11 = w;
  m._22 = h;
  m._33 = q;
  m._34 = -1.0f;
  m._43 = nearPlane * q;
  return m;
}

D3DVECTOR Rotate(D3DVECTOR v, D3DVECTOR axis, float angle) {
  D3DVECTOR k = Normalized(axis);
  // Without an axis the formula below would shrink v to c * v, so v is returned as it came.
  if (k.x == 0 && k.y == 0 && k.z == 0) return v;
  float c = std::cos(angle), s = std::sin(angle);
  // Rodrigues' formula, with the angle in radians: the part of v along k is kept and the part
  // across it turns.
  return c * v + s * Cross(k, v) + (Dot(k, v) * (1.0f - c)) * k;
}

}  // namespace qorcam
