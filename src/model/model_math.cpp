// Matrix, quaternion and box arithmetic of the model library (D3D layout:
// row-major matrices, row vectors, translation in the fourth row).
#include <cmath>

#include "model_internal.h"

namespace qormodel {

void MatrixIdentity(D3DMATRIX* m) { *m = D3DMATRIX{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// The formulas assume a unit quaternion, since nothing here normalises it. A quarter turn about z,
// with z = w = 0.7071, gives _11 = 0 and _12 = 1, so the row vector (1, 0, 0) turns to (0, 1, 0).
void MatrixFromQuaternion(D3DMATRIX* out, float x, float y, float z, float w) {
  MatrixIdentity(out);
  out->_11 = 1.0f - 2.0f * (y * y + z * z);
  out->_12 = 2.0f * (x * y + z * w);
  out->_13 = 2.0f * (x * z - y * w);
  out->_21 = 2.0f * (x * y - z * w);
  out->_22 = 1.0f - 2.0f * (x * x + z * z);
  out->_23 = 2.0f * (y * z + x * w);
  out->_31 = 2.0f * (x * z + y * w);
  out->_32 = 2.0f * (y * z - x * w);
  out->_33 = 1.0f - 2.0f * (x * x + y * y);
}

void QuaternionSlerp(float out[4], const float a[4], const float b[4], float t) {
  float cosine = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  float sign = 1.0f;
  // A quaternion and its negation are the same rotation. Turning b round when the dot product is
  // negative makes the blend take the shorter arc.
  if (cosine < 0.0f) cosine = -cosine, sign = -1.0f;
  float wa = 1.0f - t, wb = t;
  // Nearly equal inputs keep the linear weights, because sin(angle) would be close to zero as a
  // divisor. This also keeps a dot product rounded above 1 away from acos.
  if (1.0f - cosine > 1e-5f) {
    float angle = std::acos(cosine);
    float s = std::sin(angle);
    wa = std::sin((1.0f - t) * angle) / s;
    wb = std::sin(t * angle) / s;
  }
  wb *= sign;
  for (int i = 0; i < 4; ++i) out[i] = wa * a[i] + wb * b[i];
}

void TransformCoord(D3DVECTOR* out, const D3DVECTOR* v, const D3DMATRIX* m) {
  float x = v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + m->_41;
  float y = v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + m->_42;
  float z = v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + m->_43;
  float w = v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + m->_44;
  // Affine matrices give w = 1 and skip the divide; a w of 0 leaves the undivided values.
  if (w != 0.0f && w != 1.0f) x /= w, y /= w, z /= w;
  *out = {x, y, z};
}

void TransformNormal(D3DVECTOR* out, const D3DVECTOR* v, const D3DMATRIX* m) {
  float x = v->x * m->_11 + v->y * m->_21 + v->z * m->_31;
  float y = v->x * m->_12 + v->y * m->_22 + v->z * m->_32;
  float z = v->x * m->_13 + v->y * m->_23 + v->z * m->_33;
  *out = {x, y, z};
}

void ExtendBox(D3DVECTOR* min, D3DVECTOR* max, const D3DVECTOR& p) {
  if (p.x < min->x) min->x = p.x;
  if (p.y < min->y) min->y = p.y;
  if (p.z < min->z) min->z = p.z;
  if (p.x > max->x) max->x = p.x;
  if (p.y > max->y) max->y = p.y;
  if (p.z > max->z) max->z = p.z;
}

// All eight corners are transformed because a rotation can make any of them the new extreme. The
// bits of corner choose max or min per axis: 5 takes max.x, min.y, max.z.
void TransformBox(D3DVECTOR* outMin, D3DVECTOR* outMax, const D3DVECTOR& min, const D3DVECTOR& max,
                  const D3DMATRIX* m) {
  *outMin = {1e38f, 1e38f, 1e38f};
  *outMax = {-1e38f, -1e38f, -1e38f};
  for (int corner = 0; corner < 8; ++corner) {
    D3DVECTOR p = {(corner & 1) ? max.x : min.x, (corner & 2) ? max.y : min.y, (corner & 4) ? max.z : min.z};
    D3DVECTOR q;
    TransformCoord(&q, &p, m);
    ExtendBox(outMin, outMax, q);
  }
}

// Wraps t by whole lengths of the key range. With first 0, last 10 and t = 25, trunc(2.5) removes
// 20 and the result is 5. Fewer than two keys, or a range of zero length, give first.
float LoopedTime(float t, float first, float last, uint32_t count) {
  if (count <= 1) return first;
  float length = last - first;
  if (length == 0.0f) return first;
  return first + (t - std::trunc(t / length) * length);
}

}  // namespace qormodel

void qorModel_TransformBox(D3DVECTOR* minimum, D3DVECTOR* maximum, const D3DMATRIX* matrix) {
  if (!minimum || !maximum || !matrix) return;
  // The box is copied first because TransformBox resets its outputs before it reads the input
  // corners, and here both are the same variables.
  D3DVECTOR a = *minimum, b = *maximum;
  qormodel::TransformBox(minimum, maximum, a, b, matrix);
}
