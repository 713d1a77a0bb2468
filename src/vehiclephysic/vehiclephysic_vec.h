#pragma once
// The small vector of the physics: three floats, the operations the step and
// the behaviours use (the engine's vector arithmetic, qor/utils/vec3.h), and
// rotation about an axis as the device's math does it (the axis-angle matrix
// applied to a row vector). Every operation is plain single-precision
// arithmetic in a fixed order, so results repeat bit for bit.
#include <cmath>

#include "qor/utils/vec3.h"

namespace qorvphysic {

struct Vec {
  float x = 0, y = 0, z = 0;
};

inline Vec MakeVec(const float* v) { return Vec{v[0], v[1], v[2]}; }
inline void Store(const Vec& v, float* out) { out[0] = v.x, out[1] = v.y, out[2] = v.z; }

inline Vec operator+(const Vec& a, const Vec& b) { return qorutils::Add(a, b); }
inline Vec operator-(const Vec& a, const Vec& b) { return qorutils::Sub(a, b); }
inline Vec operator-(const Vec& a) { return qorutils::Neg(a); }
inline Vec operator*(const Vec& a, float s) { return qorutils::Scale(a, s); }
inline Vec operator/(const Vec& a, float s) { return qorutils::Divide(a, s); }
inline Vec& operator+=(Vec& a, const Vec& b) { return a = a + b; }
inline Vec& operator-=(Vec& a, const Vec& b) { return a = a - b; }

using qorutils::Cross;
using qorutils::Dot;
using qorutils::Length;
// Over x and z only.
inline float HorizontalLength(const Vec& a) { return std::sqrt(a.x * a.x + a.z * a.z); }
// a / |a|, each component divided; a zero vector stays zero.
inline Vec Normalized(const Vec& a) { return qorutils::UnitByDivision(a, Vec{}); }

inline float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// v rotated about axis (normalised here) by angle radians: the rows of the
// rotation matrix weighted by v's components.
inline Vec RotateAbout(const Vec& v, const Vec& axis, float angle) {
  const Vec n = Normalized(axis);
  const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  const Vec row0{t * n.x * n.x + c, t * n.x * n.y + s * n.z, t * n.x * n.z - s * n.y};
  const Vec row1{t * n.x * n.y - s * n.z, t * n.y * n.y + c, t * n.y * n.z + s * n.x};
  const Vec row2{t * n.x * n.z + s * n.y, t * n.y * n.z - s * n.x, t * n.z * n.z + c};
  return row0 * v.x + row1 * v.y + row2 * v.z;
}

}  // namespace qorvphysic
