// D3DX math: vectors, matrices, quaternions, colours, planes and the matrix
// stack, in Direct3D's row-vector layout.
#include <cmath>
#include <vector>

#include "qor/platform/d3dxmath.h"
#include "qor/utils/vec3.h"

namespace {
// Implements vector, matrix, quaternion, colour and plane arithmetic and a reference-counted
// matrix stack. Vectors are rows multiplied from the left, so translation sits in the fourth row
// and a product a * b applies a first. The general matrix code treats the sixteen floats from _11
// onwards as one row-major array. Rotation builders and the look-at routine rest on the vector
// functions, and the stack rests on the matrix builders.
inline float& At(D3DXMATRIX* m, int r, int c) { return (&m->_11)[r * 4 + c]; }
inline float At(const D3DXMATRIX* m, int r, int c) { return (&m->_11)[r * 4 + c]; }
}  // namespace

// Vectors -------------------------------------------------------------------
float D3DXVec2Length(const D3DXVECTOR2* v) { return std::sqrt(v->x * v->x + v->y * v->y); }
float D3DXVec2Dot(const D3DXVECTOR2* a, const D3DXVECTOR2* b) { return a->x * b->x + a->y * b->y; }
D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v) {
  // The length is taken before out is written, so out may be the same vector. A zero vector gives
  // zero instead of a division by zero.
  float l = D3DXVec2Length(v);
  *out = l > 0.0f ? D3DXVECTOR2(v->x / l, v->y / l) : D3DXVECTOR2(0, 0);
  return out;
}
D3DXVECTOR2* D3DXVec2Lerp(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b, float s) {
  *out = D3DXVECTOR2(a->x + s * (b->x - a->x), a->y + s * (b->y - a->y));
  return out;
}
// The point is taken as (x, y, 0, 1), which is why the third row plays no part and the fourth is
// added whole.
D3DXVECTOR2* D3DXVec2TransformCoord(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
  float x = v->x * m->_11 + v->y * m->_21 + m->_41;
  float y = v->x * m->_12 + v->y * m->_22 + m->_42;
  float w = v->x * m->_14 + v->y * m->_24 + m->_44;
  // With w = 2, (4, 6) becomes (2, 3). When w is zero the undivided values are returned.
  if (w != 0.0f) x /= w, y /= w;
  *out = D3DXVECTOR2(x, y);
  return out;
}

float D3DXVec3Length(const D3DXVECTOR3* v) { return qorutils::Length(*v); }
float D3DXVec3LengthSq(const D3DXVECTOR3* v) { return qorutils::LengthSq(*v); }
float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) { return qorutils::Dot(*a, *b); }
D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = qorutils::Cross(*a, *b);
  return out;
}
D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = qorutils::Add(*a, *b);
  return out;
}
D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = qorutils::Sub(*a, *b);
  return out;
}
D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* out, const D3DXVECTOR3* v, float s) {
  *out = qorutils::Scale(*v, s);
  return out;
}
// fmin passes over a NaN when the other operand is a number; fmax in D3DXVec3Maximize does the
// same.
D3DXVECTOR3* D3DXVec3Minimize(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = D3DXVECTOR3(std::fmin(a->x, b->x), std::fmin(a->y, b->y), std::fmin(a->z, b->z));
  return out;
}
D3DXVECTOR3* D3DXVec3Maximize(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = D3DXVECTOR3(std::fmax(a->x, b->x), std::fmax(a->y, b->y), std::fmax(a->z, b->z));
  return out;
}
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
  *out = qorutils::UnitByDivision(*v, D3DXVECTOR3(0, 0, 0));
  return out;
}
// s is not clamped: 0 gives a, 1 gives b, and 2 runs as far again beyond b.
D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float s) {
  *out = *a + (*b - *a) * s;
  return out;
}
// The input's w counts as 1, so the fourth row is added whole. The result keeps its own w
// undivided; D3DXVec3TransformCoord does the division.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  float r[4];
  for (int j = 0; j < 4; ++j) r[j] = v->x * At(m, 0, j) + v->y * At(m, 1, j) + v->z * At(m, 2, j) + At(m, 3, j);
  *out = D3DXVECTOR4(r[0], r[1], r[2], r[3]);
  return out;
}
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  D3DXVECTOR4 r;
  D3DXVec3Transform(&r, v, m);
  // Affine matrices leave w at 1, so nothing changes. Under D3DXMatrixPerspectiveLH w is the
  // point's z, and a point at z = 4 is divided by 4. A zero w leaves the values as they are.
  float inv = r.w != 0.0f ? 1.0f / r.w : 1.0f;
  *out = D3DXVECTOR3(r.x * inv, r.y * inv, r.z * inv);
  return out;
}
// For directions: the translation row is left out. The matrix is used as given, so to keep surface
// normals perpendicular under uneven scaling, the caller has to pass the inverse transpose.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  float r[3];
  for (int j = 0; j < 3; ++j) r[j] = v->x * At(m, 0, j) + v->y * At(m, 1, j) + v->z * At(m, 2, j);
  *out = D3DXVECTOR3(r[0], r[1], r[2]);
  return out;
}

float D3DXVec4Length(const D3DXVECTOR4* v) { return std::sqrt(D3DXVec4Dot(v, v)); }
float D3DXVec4Dot(const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}
D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v) {
  float l = D3DXVec4Length(v);
  *out = l > 0.0f ? *v * (1.0f / l) : D3DXVECTOR4(0, 0, 0, 0);
  return out;
}
D3DXVECTOR4* D3DXVec4Lerp(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b, float s) {
  *out = *a + (*b - *a) * s;
  return out;
}
// Unlike the three-component version, w scales the fourth row, so a vector with w = 0 ignores
// translation.
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m) {
  float r[4];
  for (int j = 0; j < 4; ++j)
    r[j] = v->x * At(m, 0, j) + v->y * At(m, 1, j) + v->z * At(m, 2, j) + v->w * At(m, 3, j);
  *out = D3DXVECTOR4(r[0], r[1], r[2], r[3]);
  return out;
}

// Matrices ------------------------------------------------------------------
D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
  *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return out;
}
// The comparison is exact. A matrix that is off by one rounding step, as after a product of a
// rotation and its inverse, can give FALSE.
BOOL D3DXMatrixIsIdentity(const D3DXMATRIX* m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (At(m, r, c) != (r == c ? 1.0f : 0.0f)) return FALSE;
  return TRUE;
}
// Element (i, j) is row i of a times column j of b. The sum is built in a local, so the result may
// be assigned over either operand.
D3DMATRIX qorMatrix_Product(const D3DMATRIX& a, const D3DMATRIX& b) {
  const float* x = &a._11;
  const float* y = &b._11;
  D3DMATRIX r;
  float* o = &r._11;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += x[i * 4 + k] * y[k * 4 + j];
      o[i * 4 + j] = s;
    }
  return r;
}
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  *out = qorMatrix_Product(*a, *b);
  return out;
}
D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
  // The copy makes transposing in place work; writing straight to out would overwrite elements
  // still to be read.
  D3DXMATRIX t;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) At(&t, r, c) = At(m, c, r);
  *out = t;
  return out;
}

namespace {
// Inverse by cofactors in double precision; det out.
bool Invert(const D3DXMATRIX* m, D3DXMATRIX* out, double* det) {
  // Copied before anything is written, so m and out may be the same. Doubles keep more digits in
  // the triple products, whose terms often nearly cancel.
  double a[16], inv[16];
  for (int i = 0; i < 16; ++i) a[i] = (&m->_11)[i];
  // The sixteen lines give the cofactors already transposed: inv[1] is the cofactor of a[4].
  // Dividing them by the determinant then yields the inverse.
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  // Expansion along the first row. For a scaling by 2 on x, y and z, inv[0] is 2 * 2 * 1 = 4, d is
  // 2 * 4 = 8, and the first element of the inverse is 4 / 8 = 0.5.
  double d = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  // Stored before the test below, so callers get the value for a singular matrix too.
  if (det) *det = d;
  // Only an exact zero or a non-finite determinant is refused. A nearly singular matrix still
  // passes and can give very large elements.
  if (d == 0.0 || !std::isfinite(d)) return false;
  if (out)
    for (int i = 0; i < 16; ++i) (&out->_11)[i] = float(inv[i] / d);
  return true;
}
}  // namespace

float D3DXMatrixfDeterminant(const D3DXMATRIX* m) {
  double d = 0;
  Invert(m, nullptr, &d);
  return float(d);
}

// A singular matrix gives null and leaves out untouched, though the determinant is still written.
// Callers have to test the result before using out.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m) {
  D3DXMATRIX r;
  double d = 0;
  bool ok = Invert(m, &r, &d);
  if (determinant) *determinant = float(d);
  if (!ok) return nullptr;
  *out = r;
  return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
  D3DXMatrixIdentity(out);
  out->_41 = x, out->_42 = y, out->_43 = z;
  return out;
}
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz) {
  *out = D3DXMATRIX(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
  return out;
}
// With row vectors, a positive angle turns +y towards +z. D3DXMatrixRotationY turns +z towards +x,
// and D3DXMatrixRotationZ turns +x towards +y.
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float a) {
  float c = std::cos(a), s = std::sin(a);
  *out = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
  return out;
}
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float a) {
  float c = std::cos(a), s = std::sin(a);
  *out = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
  return out;
}
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float a) {
  float c = std::cos(a), s = std::sin(a);
  *out = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  return out;
}
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float a) {
  D3DXVECTOR3 v;
  // The formula below holds only for a unit axis. For the z axis it reduces to the matrix of
  // D3DXMatrixRotationZ.
  D3DXVec3Normalize(&v, axis);
  float c = std::cos(a), s = std::sin(a), t = 1.0f - c;
  *out = D3DXMATRIX(t * v.x * v.x + c, t * v.x * v.y + s * v.z, t * v.x * v.z - s * v.y, 0,
                    t * v.x * v.y - s * v.z, t * v.y * v.y + c, t * v.y * v.z + s * v.x, 0,
                    t * v.x * v.z + s * v.y, t * v.y * v.z - s * v.x, t * v.z * v.z + c, 0, 0, 0, 0, 1);
  return out;
}
// The quaternion must have unit length, since it is not normalised here. (0, 0, 1, 0) gives a half
// turn about z, but (0, 0, 2, 0) gives 1 - 2 * 4 = -7 on the diagonal, which is no rotation.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) {
  float x = q->x, y = q->y, z = q->z, w = q->w;
  *out = D3DXMATRIX(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0,
                    2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0,
                    2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0, 0, 0, 0, 1);
  return out;
}
// Roll about z comes first, then pitch about x, then yaw about y, because the leftmost factor acts
// first.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll) {
  D3DXMATRIX rz, rx, ry;
  D3DXMatrixRotationZ(&rz, roll);
  D3DXMatrixRotationX(&rx, pitch);
  D3DXMatrixRotationY(&ry, yaw);
  *out = rz * rx * ry;
  return out;
}

namespace {
// The camera's axes form the columns, and the last row moves the eye to the origin. The caller's
// zDir decides the handedness. With the eye at (0, 0, -5) and z along (0, 0, 1), the last row's z
// is 5, so the world origin lies at depth 5.
D3DXMATRIX* LookAt(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3& zDir, const D3DXVECTOR3* up) {
  D3DXVECTOR3 z, x, y;
  D3DXVec3Normalize(&z, &zDir);
  // up need not be perpendicular to the view or of unit length, hence the normalising below. It
  // must not be parallel to the view: the cross product is then zero and no sideways axis is left.
  D3DXVec3Cross(&x, up, &z);
  D3DXVec3Normalize(&x, &x);
  // Needs no normalising, as z and x are perpendicular unit vectors by now.
  D3DXVec3Cross(&y, &z, &x);
  *out = D3DXMATRIX(x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -D3DXVec3Dot(&x, eye),
                    -D3DXVec3Dot(&y, eye), -D3DXVec3Dot(&z, eye), 1);
  return out;
}
}  // namespace

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
  // z runs from the eye into the scene, so visible points have positive depth.
  return LookAt(out, eye, *at - *eye, up);
}
D3DXMATRIX* D3DXMatrixLookAtRH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
  // z runs from the target back to the eye, so visible points have negative z. The version without
  // a suffix uses this one, as do the projections without a suffix.
  return LookAt(out, eye, *eye - *at, up);
}
D3DXMATRIX* D3DXMatrixLookAt(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up) {
  return D3DXMatrixLookAtRH(out, eye, at, up);
}

// w and h are the view's size at the near plane. Depth zn maps to 0 and zf to 1: with zn = 1 and
// zf = 101, q is 1.01, a point at z = 1 gives 1.01 - 1.01 = 0, and one at z = 101 gives 102.01 -
// 1.01 = 101, divided by w = 101. Equal planes would divide by zero.
D3DXMATRIX* D3DXMatrixPerspectiveLH(D3DXMATRIX* out, float w, float h, float zn, float zf) {
  float q = zf / (zf - zn);
  *out = D3DXMATRIX(2 * zn / w, 0, 0, 0, 0, 2 * zn / h, 0, 0, 0, 0, q, 1, 0, 0, -zn * q, 0);
  return out;
}
D3DXMATRIX* D3DXMatrixPerspectiveRH(D3DXMATRIX* out, float w, float h, float zn, float zf) {
  // The sign is turned because visible z is negative here. The -1 in the matrix makes w equal to
  // -z, so depth still runs from 0 to 1.
  float q = zf / (zn - zf);
  *out = D3DXMATRIX(2 * zn / w, 0, 0, 0, 0, 2 * zn / h, 0, 0, 0, 0, q, -1, 0, 0, zn * q, 0);
  return out;
}
D3DXMATRIX* D3DXMatrixPerspective(D3DXMATRIX* out, float w, float h, float zn, float zf) {
  return D3DXMatrixPerspectiveRH(out, w, h, zn, zf);
}
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zn, float zf) {
  // fovY is the full vertical angle in radians. At 90 degrees ys is 1, and an aspect (width over
  // height) of 4/3 makes xs 0.75.
  float ys = 1.0f / std::tan(fovY * 0.5f), xs = ys / aspect, q = zf / (zf - zn);
  *out = D3DXMATRIX(xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, q, 1, 0, 0, -zn * q, 0);
  return out;
}
D3DXMATRIX* D3DXMatrixPerspectiveFovRH(D3DXMATRIX* out, float fovY, float aspect, float zn, float zf) {
  float ys = 1.0f / std::tan(fovY * 0.5f), xs = ys / aspect, q = zf / (zn - zf);
  *out = D3DXMATRIX(xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, q, -1, 0, 0, zn * q, 0);
  return out;
}
D3DXMATRIX* D3DXMatrixPerspectiveFov(D3DXMATRIX* out, float fovY, float aspect, float zn, float zf) {
  return D3DXMatrixPerspectiveFovRH(out, fovY, aspect, zn, zf);
}
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float w, float h, float zn, float zf) {
  // w stays 1, so depth is linear: with zn = 1 and zf = 11, a point at z = 6 gets (6 - 1) / 10 =
  // 0.5.
  float q = 1.0f / (zf - zn);
  *out = D3DXMATRIX(2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, q, 0, 0, 0, -zn * q, 1);
  return out;
}
D3DXMATRIX* D3DXMatrixOrthoRH(D3DXMATRIX* out, float w, float h, float zn, float zf) {
  float q = 1.0f / (zn - zf);
  *out = D3DXMATRIX(2 / w, 0, 0, 0, 0, 2 / h, 0, 0, 0, 0, q, 0, 0, 0, zn * q, 1);
  return out;
}
D3DXMATRIX* D3DXMatrixOrtho(D3DXMATRIX* out, float w, float h, float zn, float zf) {
  return D3DXMatrixOrthoRH(out, w, h, zn, zf);
}

// Quaternions ---------------------------------------------------------------
D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out) {
  *out = D3DXQUATERNION(0, 0, 0, 1);
  return out;
}
float D3DXQuaternionDot(const D3DXQUATERNION* a, const D3DXQUATERNION* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}
float D3DXQuaternionLength(const D3DXQUATERNION* q) { return std::sqrt(D3DXQuaternionDot(q, q)); }
// A zero quaternion comes back as all zeros, not as the identity.
D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  float l = D3DXQuaternionLength(q);
  *out = l > 0.0f ? D3DXQUATERNION(q->x / l, q->y / l, q->z / l, q->w / l) : D3DXQUATERNION(0, 0, 0, 0);
  return out;
}
D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  *out = D3DXQUATERNION(-q->x, -q->y, -q->z, q->w);
  return out;
}
D3DXQUATERNION* D3DXQuaternionInverse(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  // Dividing the conjugate by the squared length also inverts quaternions that are not of unit
  // length: (0, 0, 0, 2) gives w = 2 / 4 = 0.5. Zero has no inverse, so it returns null and out
  // keeps its value.
  float n = D3DXQuaternionDot(q, q);
  if (n == 0.0f) return nullptr;
  *out = D3DXQUATERNION(-q->x / n, -q->y / n, -q->z / n, q->w / n);
  return out;
}
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* a, const D3DXQUATERNION* b) {
  // Rotation a then b: the product b·a in Hamilton's convention.
  const D3DXQUATERNION& p = *b;
  // Both names refer to the inputs, yet out may be one of them, since the whole result is built
  // before it is assigned.
  const D3DXQUATERNION& q = *a;
  *out = D3DXQUATERNION(p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
                        p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z);
  return out;
}
D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis, float angle) {
  D3DXVECTOR3 v;
  D3DXVec3Normalize(&v, axis);
  // A quaternion carries half the angle: a half turn gives sin 90° = 1 and w = 0.
  float s = std::sin(angle * 0.5f);
  *out = D3DXQUATERNION(v.x * s, v.y * s, v.z * s, std::cos(angle * 0.5f));
  return out;
}
// m must be a pure rotation without scaling. Each branch takes a square root for one component and
// divides by four times it; choosing the branch by the trace and diagonal keeps that divisor well
// away from zero.
D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m) {
  float trace = m->_11 + m->_22 + m->_33;
  D3DXQUATERNION q;
  if (trace > 0.0f) {
    // For the identity the trace is 3, s is 4 and w is 1.
    float s = std::sqrt(trace + 1.0f) * 2.0f;
    q = D3DXQUATERNION((m->_23 - m->_32) / s, (m->_31 - m->_13) / s, (m->_12 - m->_21) / s, 0.25f * s);
  } else if (m->_11 > m->_22 && m->_11 > m->_33) {
    // A half turn about x has the diagonal (1, -1, -1) and a trace of -1; s is 4, so x is 1 and
    // the rest are 0.
    float s = std::sqrt(1.0f + m->_11 - m->_22 - m->_33) * 2.0f;
    q = D3DXQUATERNION(0.25f * s, (m->_12 + m->_21) / s, (m->_31 + m->_13) / s, (m->_23 - m->_32) / s);
  } else if (m->_22 > m->_33) {
    float s = std::sqrt(1.0f + m->_22 - m->_11 - m->_33) * 2.0f;
    q = D3DXQUATERNION((m->_12 + m->_21) / s, 0.25f * s, (m->_23 + m->_32) / s, (m->_31 - m->_13) / s);
  } else {
    float s = std::sqrt(1.0f + m->_33 - m->_11 - m->_22) * 2.0f;
    q = D3DXQUATERNION((m->_31 + m->_13) / s, (m->_23 + m->_32) / s, 0.25f * s, (m->_12 - m->_21) / s);
  }
  *out = q;
  return out;
}
D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, float yaw, float pitch, float roll) {
  D3DXMATRIX m;
  // Going through the matrix keeps the rotation order the same as in the matrix version.
  D3DXMatrixRotationYawPitchRoll(&m, yaw, pitch, roll);
  return D3DXQuaternionRotationMatrix(out, &m);
}
void D3DXQuaternionToAxisAngle(const D3DXQUATERNION* q, D3DXVECTOR3* axis, float* angle) {
  // Rounding can push w slightly past 1, where acos would give NaN.
  float w = std::fmax(-1.0f, std::fmin(1.0f, q->w));
  if (angle) *angle = 2.0f * std::acos(w);
  // The vector part is copied unscaled: its length is the sine of half the angle, and for the
  // identity it is zero.
  if (axis) *axis = D3DXVECTOR3(q->x, q->y, q->z);
}
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* a, const D3DXQUATERNION* b,
                                    float t) {
  float cosom = D3DXQuaternionDot(a, b);
  float sign = 1.0f;
  // q and -q stand for the same rotation. A negative dot product means the long way round, so b's
  // weight is negated to take the short arc.
  if (cosom < 0.0f) cosom = -cosom, sign = -1.0f;
  float s0, s1;
  // Almost equal inputs would divide by a sine near zero, so they are blended linearly. A dot
  // product rounded to just over 1 also goes that way and does not reach acos.
  if (1.0f - cosom > 1e-6f) {
    float omega = std::acos(cosom), sinom = std::sin(omega);
    // For inputs of unit length, the weights halfway along 60 degrees are both 0.5 / 0.866, about
    // 0.577.
    s0 = std::sin((1.0f - t) * omega) / sinom;
    s1 = std::sin(t * omega) / sinom;
  } else {
    s0 = 1.0f - t, s1 = t;
  }
  s1 *= sign;
  *out = D3DXQUATERNION(s0 * a->x + s1 * b->x, s0 * a->y + s1 * b->y, s0 * a->z + s1 * b->z, s0 * a->w + s1 * b->w);
  return out;
}

// Colours and planes --------------------------------------------------------
D3DXCOLOR* D3DXColorLerp(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b, float s) {
  *out = D3DXCOLOR(a->r + s * (b->r - a->r), a->g + s * (b->g - a->g), a->b + s * (b->b - a->b),
                   a->a + s * (b->a - a->a));
  return out;
}
D3DXCOLOR* D3DXColorModulate(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b) {
  *out = D3DXCOLOR(a->r * b->r, a->g * b->g, a->b * b->b, a->a * b->a);
  return out;
}
D3DXCOLOR* D3DXColorScale(D3DXCOLOR* out, const D3DXCOLOR* c, float s) {
  *out = D3DXCOLOR(c->r * s, c->g * s, c->b * s, c->a * s);
  return out;
}
// Channels are not clamped, alpha included: 0.8 + 0.5 gives 1.3.
D3DXCOLOR* D3DXColorAdd(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b) {
  *out = D3DXCOLOR(a->r + b->r, a->g + b->g, a->b + b->b, a->a + b->a);
  return out;
}
// d is chosen so that p itself evaluates to 0. With the normal (0, 1, 0) through (0, 3, 0), d is
// -3, and D3DXPlaneDotCoord gives 2 for (0, 5, 0).
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* p, const D3DXVECTOR3* n) {
  *out = D3DXPLANE(n->x, n->y, n->z, -D3DXVec3Dot(p, n));
  return out;
}
// The order of the points sets the side the normal faces: (0,0,0), (1,0,0), (0,1,0) give +z, and
// swapping the last two gives -z. Points on one line have a zero cross product and so define no
// plane.
D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, const D3DXVECTOR3* c) {
  D3DXVECTOR3 e1 = *b - *a, e2 = *c - *a, n;
  D3DXVec3Cross(&n, &e1, &e2);
  D3DXVec3Normalize(&n, &n);
  return D3DXPlaneFromPointNormal(out, a, &n);
}
D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p) {
  // Only the normal is measured, but d is divided as well; otherwise the plane would move.
  float l = std::sqrt(p->a * p->a + p->b * p->b + p->c * p->c);
  *out = l > 0.0f ? D3DXPLANE(p->a / l, p->b / l, p->c / l, p->d / l) : D3DXPLANE(0, 0, 0, 0);
  return out;
}
// This is the signed distance from the plane when its normal has unit length, positive on the side
// the normal faces.
float D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DXVECTOR3* v) {
  return p->a * v->x + p->b * v->y + p->c * v->z + p->d;
}
float D3DXPlaneDotNormal(const D3DXPLANE* p, const D3DXVECTOR3* v) { return p->a * v->x + p->b * v->y + p->c * v->z; }

// Matrix stack --------------------------------------------------------------
namespace {
// Holds at least one matrix at all times, so reading the top needs no check. The destructor is
// private, and the last Release deletes the object.
class MatrixStack final : public ID3DXMatrixStack {
 public:
  MatrixStack() {
    stack_.resize(1);
    D3DXMatrixIdentity(&stack_[0]);
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT Pop() override {
    // The bottom matrix cannot be popped; trying leaves it unchanged and returns E_FAIL.
    if (stack_.size() <= 1) return E_FAIL;
    stack_.pop_back();
    return S_OK;
  }
  HRESULT Push() override {
    // Duplicates the top. Passing an element of the vector to its own push_back is allowed, even
    // when the storage has to grow.
    stack_.push_back(stack_.back());
    return S_OK;
  }
  HRESULT LoadIdentity() override {
    D3DXMatrixIdentity(&stack_.back());
    return S_OK;
  }
  HRESULT LoadMatrix(const D3DXMATRIX* m) override {
    if (!m) return E_POINTER;
    stack_.back() = *m;
    return S_OK;
  }
  // The new matrix acts after what has been gathered, about the parent's origin and axes. Scaling
  // by 2 on top of a translation of 10 moves the translation to 20.
  HRESULT MultMatrix(const D3DXMATRIX* m) override {
    if (!m) return E_POINTER;
    stack_.back() = stack_.back() * *m;
    return S_OK;
  }
  // The new matrix acts first, in the object's own frame. Scaling by 2 on top of a translation of
  // 10 leaves the translation at 10.
  HRESULT MultMatrixLocal(const D3DXMATRIX* m) override {
    if (!m) return E_POINTER;
    stack_.back() = *m * stack_.back();
    return S_OK;
  }
  HRESULT RotateAxis(const D3DXVECTOR3* axis, float angle) override {
    // Checked here because D3DXMatrixRotationAxis reads the axis without a test.
    if (!axis) return E_POINTER;
    D3DXMATRIX r;
    return MultMatrix(D3DXMatrixRotationAxis(&r, axis, angle));
  }
  HRESULT RotateAxisLocal(const D3DXVECTOR3* axis, float angle) override {
    if (!axis) return E_POINTER;
    D3DXMATRIX r;
    return MultMatrixLocal(D3DXMatrixRotationAxis(&r, axis, angle));
  }
  HRESULT RotateYawPitchRoll(float y, float p, float r) override {
    D3DXMATRIX m;
    return MultMatrix(D3DXMatrixRotationYawPitchRoll(&m, y, p, r));
  }
  HRESULT RotateYawPitchRollLocal(float y, float p, float r) override {
    D3DXMATRIX m;
    return MultMatrixLocal(D3DXMatrixRotationYawPitchRoll(&m, y, p, r));
  }
  HRESULT Scale(float x, float y, float z) override {
    D3DXMATRIX m;
    return MultMatrix(D3DXMatrixScaling(&m, x, y, z));
  }
  HRESULT ScaleLocal(float x, float y, float z) override {
    D3DXMATRIX m;
    return MultMatrixLocal(D3DXMatrixScaling(&m, x, y, z));
  }
  HRESULT Translate(float x, float y, float z) override {
    D3DXMATRIX m;
    return MultMatrix(D3DXMatrixTranslation(&m, x, y, z));
  }
  HRESULT TranslateLocal(float x, float y, float z) override {
    D3DXMATRIX m;
    return MultMatrixLocal(D3DXMatrixTranslation(&m, x, y, z));
  }
  // Points into the vector's storage. A later Push may move that storage, so the pointer must be
  // fetched again after one.
  D3DXMATRIX* GetTop() override { return &stack_.back(); }
  DWORD GetDepth() override { return DWORD(stack_.size()); }

 private:
  ~MatrixStack() override = default;
  std::vector<D3DXMATRIX> stack_;
  ULONG refs_ = 1;
};
}  // namespace

// The number is ignored. The caller receives a stack of depth 1 holding the identity, and owns its
// single reference.
HRESULT D3DXCreateMatrixStack(DWORD, ID3DXMatrixStack** stack) {
  if (!stack) return E_POINTER;
  *stack = new MatrixStack;
  return S_OK;
}
