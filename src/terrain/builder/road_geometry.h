#pragma once
// Plane geometry in x, z that the road's cut shares: points, the side of a
// line, whether a point lies on a segment and a segment's point nearest to a
// point. Each is a template on the arithmetic (float or double): a caller
// keeps the precision it was written for, as the built terrain depends on
// every bit. The coordinates come in as floats; differences of two of them
// are taken in float and only then widened, products and sums in T.

namespace qorterrain::builder {

// A point in x, z.
template <class T>
struct XZ {
  T x, z;
};
// Points in double: the road's cut lines meet at its vertices at narrow
// angles, where a float's rounding would move their crossings by hundredths.
using P2 = XZ<double>;
using F2 = XZ<float>;

// Twice the signed area of a, b, c: above 0 when c lies left of a - b (counter-clockwise).
template <class T>
T Cross2(const XZ<T>& a, const XZ<T>& b, const XZ<T>& c) {
  return (b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x);
}

// Whether the ends of a segment count as on it.
enum class SegmentEnds { kClosed, kOpen };

// Whether (x, z) lies on the segment a - b (any points with float x and z):
// within the squared distance tolerance2 of the line, at t from 0 at a to 1
// at b, in [0, 1] (closed) or (0, 1) (open); *along (when given) is t. A
// segment of no length answers zeroLength.
template <class T, class Pt>
bool OnSegment(const Pt& a, const Pt& b, float x, float z, T tolerance2, SegmentEnds ends, bool zeroLength,
               T* along = nullptr) {
  const T dx = T(b.x) - T(a.x), dz = T(b.z) - T(a.z), len2 = dx * dx + dz * dz;
  if (!(len2 > 0)) return zeroLength;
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

}  // namespace qorterrain::builder
