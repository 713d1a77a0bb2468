#pragma once
// The arithmetic on 3-vectors, one form of each operation for the whole
// engine. The templates take any record with x, y and z members (D3DVECTOR,
// D3DXVECTOR3, a module's own Vec3), so each module keeps its own records and
// their layouts; the overloads on float pointers take three consecutive floats.
//
// Each operation is written once, in one order of floating-point operations:
// replays, terrain files and reference pictures depend on results staying the
// same to the bit. Where two ways of making a unit vector give different
// results (multiplying by the reciprocal of the length or dividing by it),
// both are here under their own names; a caller keeps the one it has.
#include <cmath>
#include <type_traits>

namespace qorutils {

template <class V>
concept Vec3Record = std::is_class_v<V> && requires(const V& v) {
  v.x;
  v.y;
  v.z;
};

// A V with the given components, set by name: a record may hold its
// components in any order, and other members beside them (left at their
// value-initialised state).
template <Vec3Record V>
constexpr V MakeVec3(float x, float y, float z) {
  V v{};
  v.x = x, v.y = y, v.z = z;
  return v;
}

template <Vec3Record V>
constexpr V Add(const V& a, const V& b) {
  return MakeVec3<V>(a.x + b.x, a.y + b.y, a.z + b.z);
}
template <Vec3Record V>
constexpr V Sub(const V& a, const V& b) {
  return MakeVec3<V>(a.x - b.x, a.y - b.y, a.z - b.z);
}
template <Vec3Record V>
constexpr V Neg(const V& a) {
  return MakeVec3<V>(-a.x, -a.y, -a.z);
}
// Each component times s.
template <Vec3Record V>
constexpr V Scale(const V& a, float s) {
  return MakeVec3<V>(a.x * s, a.y * s, a.z * s);
}
// Each component over s (three divisions, not a multiplication by 1 / s).
template <Vec3Record V>
constexpr V Divide(const V& a, float s) {
  return MakeVec3<V>(a.x / s, a.y / s, a.z / s);
}
template <Vec3Record V>
constexpr auto Dot(const V& a, const V& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
template <Vec3Record V>
constexpr V Cross(const V& a, const V& b) {
  return MakeVec3<V>(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
template <Vec3Record V>
constexpr auto LengthSq(const V& a) {
  return Dot(a, a);
}
template <Vec3Record V>
auto Length(const V& a) {
  return std::sqrt(Dot(a, a));
}
// |a - b|, from the differences a - b.
template <Vec3Record V>
auto Distance(const V& a, const V& b) {
  return Length(Sub(a, b));
}
// The unit vector along a as a times 1 / |a|; ifZero for a vector of no
// length (or whose length is not a number).
template <Vec3Record V>
V UnitByReciprocal(const V& a, const V& ifZero) {
  const auto l = Length(a);
  return l > 0 ? Scale(a, 1.0f / l) : ifZero;
}
// The unit vector along a as a / |a|, each component divided; ifZero for a
// vector of no length (or whose length is not a number).
template <Vec3Record V>
V UnitByDivision(const V& a, const V& ifZero) {
  const auto l = Length(a);
  return l > 0 ? Divide(a, l) : ifZero;
}

// ---- three consecutive floats ------------------------------------------------
inline float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline float Length(const float* a) { return std::sqrt(Dot(a, a)); }
// out = a x b; out may be a or b.
inline void Cross(const float* a, const float* b, float* out) {
  const float x = a[1] * b[2] - a[2] * b[1];
  const float y = a[2] * b[0] - a[0] * b[2];
  const float z = a[0] * b[1] - a[1] * b[0];
  out[0] = x, out[1] = y, out[2] = z;
}
// Divides v by its length in place when the length is above 0 (a vector of
// no length stays as it is); returns the length.
inline float NormalizeByDivision(float* v) {
  const float l = Length(v);
  if (l > 0) v[0] /= l, v[1] /= l, v[2] /= l;
  return l;
}

}  // namespace qorutils
