#pragma once
// Plane geometry in x, z that the queries, the area pick and the builder
// share: twice a triangle's signed area (its orientation), the sign of a
// value beyond a tolerance, whether a point lies on a segment and a segment's
// point nearest to a point. Each works in the arithmetic of its arguments or
// of a template parameter (float or double): a caller keeps the precision it
// was written for, as the built terrain depends on every bit. Where the
// coordinates come in as floats, differences of two of them are taken in
// float and only then widened, products and sums in the wider type.

namespace qorterrain {

// A point in x, z.
template <class T>
struct XZ {
  T x, z;
};
// Points in double: the road's cut lines meet at its vertices at narrow
// angles, where a float's rounding would move their crossings by hundredths.
using P2 = XZ<double>;
using F2 = XZ<float>;

// Twice the signed area of a, b, c on x, z (any points with x and z): above 0
// when c lies left of a - b, that is a, b, c run counter-clockwise seen from
// above (x right, z up). In the points' own arithmetic.
template <class A, class B, class C>
auto Cross2(const A& a, const B& b, const C& c) {
  return (b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x);
}

// The sign of v: 1 above tolerance, -1 below -tolerance, else 0.
template <class T>
int SignBeyond(T v, T tolerance) {
  return v > tolerance ? 1 : v < -tolerance ? -1 : 0;
}

// Whether the ends of a segment count as on it.
enum class SegmentEnds { kClosed, kOpen };
// What a segment of no length holds: no point, or every point.
enum class EmptySegment { kHoldsNone, kHoldsAll };

// Whether (x, z) lies on the segment a - b (any points with float x and z):
// within the squared distance tolerance2 of the line, at t from 0 at a to 1
// at b, in [0, 1] (closed) or (0, 1) (open); *along (when given) is t.
template <class T, class Pt>
bool OnSegment(const Pt& a, const Pt& b, float x, float z, T tolerance2, SegmentEnds ends, EmptySegment empty,
               T* along = nullptr) {
  const T dx = T(b.x) - T(a.x), dz = T(b.z) - T(a.z), len2 = dx * dx + dz * dz;
  if (!(len2 > 0)) return empty == EmptySegment::kHoldsAll;
  const T t = (T(x - a.x) * dx + T(z - a.z) * dz) / len2;
  if (along) *along = t;
  const bool within = ends == SegmentEnds::kClosed ? t >= 0 && t <= 1 : t > 0 && t < 1;
  if (!within) return false;
  const T ex = T(a.x) + t * dx - T(x), ez = T(a.z) + t * dz - T(z);
  return ex * ex + ez * ez <= tolerance2;
}

// The point of the segment a - b nearest to (x, z), at t from 0 at a to 1 at
// b (a itself for a segment of no length).
template <class T>
struct SegmentPoint {
  T t, x, z;
};
template <class T, class Pt>
SegmentPoint<T> NearestOnSegment(const Pt& a, const Pt& b, float x, float z) {
  const T dx = T(b.x) - T(a.x), dz = T(b.z) - T(a.z), len2 = dx * dx + dz * dz;
  T t = len2 > 0 ? (T(x - a.x) * dx + T(z - a.z) * dz) / len2 : T(0);
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  return {t, T(a.x) + t * dx, T(a.z) + t * dz};
}

}  // namespace qorterrain
