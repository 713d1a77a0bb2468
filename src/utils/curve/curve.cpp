// Polylines in the x, z plane for the terrain's roads.
#include "qor/utils/curve.h"

#include <cmath>
#include <cstring>

#include "qor/utils/memory.h"
#include "qor/utils/vec3.h"

namespace {

// The curve whose tree is being built or queried, and the side value a query
// collects. The tree's item test, leaf and visit callbacks take no context
// (their signatures are the quadtree's), so they find the curve here: one per
// thread, set for the length of one build or query by CurrentCurve, which
// puts back what was there before, so building or querying is re-entrant and
// two threads may each work on their own curves.
struct CurveContext {
  const Curve* curve = nullptr;
  uint32_t sideValue = 0;
};
thread_local CurveContext g_current;

class CurrentCurve {
 public:
  explicit CurrentCurve(const Curve* curve) : saved_(g_current) { g_current = CurveContext{curve, 0}; }
  ~CurrentCurve() { g_current = saved_; }
  CurrentCurve(const CurrentCurve&) = delete;
  CurrentCurve& operator=(const CurrentCurve&) = delete;

 private:
  CurveContext saved_;
};

int DefaultFailure(const D3DVECTOR*, const D3DVECTOR*) {
  QOR_ASSERT(!"curve: segment passes empty leaves on both sides without a crossing");
  return 0;
}
// Shared by all threads, unlike g_current.
CurveFailureHandler g_failure = DefaultFailure;

using qorutils::Add;
using qorutils::Cross;
using qorutils::Dot;
using qorutils::Length;
using qorutils::Scale;
using qorutils::Sub;
// The unit vector along a; a vector of no length comes back as it is.
D3DVECTOR Normalized(const D3DVECTOR& a) { return qorutils::UnitByReciprocal(a, a); }
// Tells on which side of the line from a to b the point lies, seen in the x, z plane. For a line
// running towards +z the positive side is +x. A point on the line is not positive.
bool Positive(const D3DVECTOR& p, const D3DVECTOR& a, const D3DVECTOR& b) {
  return (p.x - a.x) * (b.z - a.z) - (p.z - a.z) * (b.x - a.x) > 0;
}
int SignOf(float v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

int CurveItemInBox(uint32_t item, float xMin, float zMin, float xMax, float zMax) {
  return g_current.curve->SegmentInBox(int32_t(item), xMin, zMin, xMax, zMax);
}

// Gives an empty leaf the side its centre lies on, 2 for positive and 1 for the other, so a query
// passing only empty leaves needs no segment tests. Leaves that hold segments get 0, since the
// curve may divide them.
uint32_t CurveLeafSide(float xMin, float zMin, float xMax, float zMax, uint32_t count, const uint32_t*) {
  if (count) return 0;
  D3DVECTOR centre{(xMin + xMax) / 2, 0, (zMin + zMax) / 2};
  return const_cast<Curve*>(g_current.curve)->SideOf(&centre) ? 2u : 1u;
}

uint32_t CurveCollectLeafSides(float, float, float, float, uint32_t count, const uint32_t*, uint32_t value) {
  if (count) return 1;
  QOR_ASSERT(value != 0);
  // The values are single bits, so passing leaves of both sides leaves 3.
  g_current.sideValue |= value;
  return 1;
}

}  // namespace

void SetCurveFailureHandler(CurveFailureHandler handler) { g_failure = handler ? handler : DefaultFailure; }

void Curve::SetPoints(const D3DVECTOR* source, int32_t n, int32_t isClosed) {
  // Releases the old points before the copy is made, so source must not point into this curve's
  // own points.
  Free();
  QOR_ASSERT(source != nullptr && n >= 1);
  if (!source || n < 1 || uint64_t(n) * sizeof(D3DVECTOR) > QOR_BLOCK_MAX_SIZE) {
    count = 0;
    return;
  }
  points = static_cast<D3DVECTOR*>(AllocBlock(uint32_t(n) * sizeof(D3DVECTOR)));
  if (!points) return;
  std::memcpy(points, source, size_t(n) * sizeof(D3DVECTOR));
  count = n;
  closed = isClosed ? 1 : 0;
  // Must come before ComputeOrientation, whose probe is placed from bounds and measured by
  // DistanceAlong.
  ComputeLengthsAndBounds();
  ComputeOrientation();
}

void Curve::Free() {
  if (points) FreeBlock(points);
  if (lengths) FreeBlock(lengths);
  if (hits) FreeBlock(hits);
  delete tree;
  tree = nullptr;
}

void Curve::ComputeLengthsAndBounds() {
  if (lengths) FreeBlock(lengths);
  length = 0;
  // Order is least x, least z, greatest x, greatest z. The start values are inside out, so they
  // narrow to the points as long as coordinates stay within a million either way; with no points
  // they remain so.
  bounds[0] = bounds[1] = 1000000.0f;
  bounds[2] = bounds[3] = -1000000.0f;
  for (int32_t i = 0; i < count; ++i) {
    bounds[0] = std::fmin(bounds[0], points[i].x), bounds[1] = std::fmin(bounds[1], points[i].z);
    bounds[2] = std::fmax(bounds[2], points[i].x), bounds[3] = std::fmax(bounds[3], points[i].z);
  }
  if (count < 2) return;
  lengths = static_cast<float*>(AllocBlock(uint32_t(count - 1) * 4));
  if (!lengths) return;
  for (int32_t i = 0; i + 1 < count; ++i) {
    lengths[i] = Length(Sub(points[i + 1], points[i]));
    length += lengths[i];
  }
}

// Finds which way a closed curve runs: 0 when its outside is the positive side, 1 when its outside
// is the other side. Open curves and those of fewer than three points keep 0.
void Curve::ComputeOrientation() {
  orientation = 0;
  if (!closed || count < 3) return;
  // The point of greatest z is an outermost corner, so the turn there shows the direction of the
  // whole curve, whatever bends inwards elsewhere.
  int32_t top = 0;
  for (int32_t i = 1; i < count; ++i)
    if (points[i].z > points[top].z) top = i;
  D3DVECTOR a = points[top], p = points[top == 0 ? count - 1 : top - 1], n = points[top + 1 < count ? top + 1 : 0];
  // Flattened, so height differences do not enter the turn.
  a.y = p.y = n.y = 0;
  float c = Cross(Sub(p, a), Sub(n, a)).y;
  QOR_ASSERT(std::fabs(c) >= 0.0001f);
  orientation = c >= 0 ? 0 : 1;
  // A point 100 past the greatest z is surely outside, so its side must agree with the orientation
  // just found.
  D3DVECTOR probe{0, 0, bounds[3] + 100};
  QOR_ASSERT(SideOf(&probe) == 1 - orientation);
}

// Segment i runs from point i to point i + 1, so the last valid index is count - 2.
int Curve::SegmentInBox(int32_t i, float xMin, float zMin, float xMax, float zMax) const {
  if (i < 0 || i + 1 >= count) return 0;
  return ::SegmentInBox(&points[i + 1], &points[i], xMin, zMin, xMax, zMax);
}

// Does nothing when a tree already exists. Correct changes the points without touching the tree,
// so correct the curve before building.
void Curve::BuildQuadTree(float minimumSize) {
  if (count < 2 || tree) return;
  uint32_t segments = uint32_t(count - 1);
  // One byte per segment, handed to the tree; the searches below read it after a query to skip
  // unmarked segments.
  hits = static_cast<uint8_t*>(AllocBlock(segments));
  if (!hits) return;
  QuadTree* t = new QuadTree(segments, CurveItemInBox, CurveLeafSide, hits, bounds[0], bounds[1], bounds[2],
                             bounds[3], minimumSize);
  {
    CurrentCurve current(this);
    t->Build();
  }
  // Set only after Build: the leaf callback calls SideOf, which must find no tree yet and measure
  // every segment.
  tree = t;
}

// Returns the length along the curve up to the point nearest to p. With a tree, only segments
// marked by a box query around p are measured, apart from the first. A curve of fewer than two
// points returns 0 and writes none of the outputs.
float Curve::DistanceAlong(const D3DVECTOR* p, float* distance, D3DVECTOR* nearest, int32_t* segment) {
  if (count < 2) return 0;
  const int32_t segments = count - 1;
  if (tree) {
    float h = searchStep > 0 ? searchStep : 10.0f;
    // The half width doubles until a query finds something: 10, 20, 40 and so on. The limit of 64
    // rounds ends the search if nothing is ever found.
    for (int round = 0; round < 64; ++round, h *= 2) {
      D3DVECTOR lo{p->x - h, 0, p->z - h}, hi{p->x + h, 0, p->z + h};
      if (tree->QueryBox(&lo, &hi, nullptr)) break;
    }
  }
  D3DVECTOR bestPoint;
  // Segment 0 is measured even when unmarked, so best and bestPoint start from real values. Ties
  // keep the lower index.
  float best = PointSegmentDistance(p, &points[0], &points[1], &bestPoint);
  int32_t bestIndex = 0;
  for (int32_t i = 1; i < segments; ++i) {
    if (tree && !hits[i]) continue;
    D3DVECTOR q;
    float d = PointSegmentDistance(p, &points[i], &points[i + 1], &q);
    if (d < best) best = d, bestIndex = i, bestPoint = q;
  }
  float along = 0;
  for (int32_t i = 0; i < bestIndex; ++i) along += lengths ? lengths[i] : 0;
  along += Length(Sub(bestPoint, points[bestIndex]));
  // PointSegmentDistance gives squares, which are enough for comparing; the root is taken once
  // here.
  if (distance) *distance = std::sqrt(best);
  if (nearest) *nearest = bestPoint;
  if (segment) *segment = bestIndex;
  return along;
}

void Curve::PointAt(D3DVECTOR* out, float d) const {
  float acc = 0;
  for (int32_t i = 0; i + 1 < count && lengths; ++i) {
    // With lengths 3 and 4, d = 5 falls in the second segment at t = 0.5. The strict test sends a
    // distance that ends a segment exactly to the start of the next, so the full length itself
    // finds no segment and out stays unwritten.
    if (acc + lengths[i] > d) {
      float t = lengths[i] > 0 ? (d - acc) / lengths[i] : 0;
      *out = Add(Scale(points[i], 1 - t), Scale(points[i + 1], t));
      return;
    }
    acc += lengths[i];
  }
  QOR_ASSERT(!"curve: distance beyond the curve");
}

// Takes the side from the line of the nearest segment alone: 1 for positive, 0 for the other side
// or for fewer than two points. Not const, because the search behind it may query the tree.
int Curve::SideOf(const D3DVECTOR* p) {
  if (count < 2) return 0;
  int32_t i = 0;
  DistanceAlong(p, nullptr, nullptr, &i);
  return Positive(*p, points[i], points[i + 1]) ? 1 : 0;
}

// Answers how the segment from a to b lies to the curve. If the tree shows that it passes only
// empty leaves, their side values give the answer; otherwise the marked segments are tested one by
// one, and each end takes the side of the segment nearest to it.
uint32_t Curve::IntersectSegment(const D3DVECTOR* a, const D3DVECTOR* b, D3DVECTOR* crossing, int32_t* segment) {
  if (count < 2) return 0;
  const int32_t segments = count - 1;
  if (tree) {
    uint32_t reached, sideValue;
    {
      CurrentCurve current(this);
      reached = tree->QuerySegment(a, b, CurveCollectLeafSides);
      // Copied inside the scope, because the destructor of current puts the previous context back.
      sideValue = g_current.sideValue;
    }
    if (!reached) {
      switch (sideValue) {
        case 1: return QORUTILS_CURVE_OTHER_SIDE;
        case 2: return QORUTILS_CURVE_POSITIVE_SIDE;
        case 0:
          // No leaf passed means that the segment lies outside the tree's area, and so outside the
          // closed curve; orientation tells which side that is.
          if (closed) return orientation == 1 ? QORUTILS_CURVE_OTHER_SIDE : QORUTILS_CURVE_POSITIVE_SIDE;
          QOR_ASSERT(!"curve: segment passes no leaf of an open curve");
          return 0;
        // Both sides were seen without reaching a leaf that holds segments, a contradiction the
        // handler is told of.
        default: g_failure(a, b); return 0;
      }
    }
  }
  uint32_t result = 0;
  int crossings = 0, tested = 0;
  float bestA = 0, bestB = 0;
  uint32_t flagA = 0, flagB = 0;
  int32_t nearestA = 0, nearestB = 0;
  for (int32_t i = 0; i < segments; ++i) {
    if (tree && !hits[i]) continue;
    D3DVECTOR point;
    float da = 0, db = 0;
    uint32_t flags = SegmentIntersect2D(a, b, &points[i], &points[i + 1], &point, &da, &db);
    // Bits 1 and 2 together mean that the meeting point lies within both segments. With several
    // crossings the outputs keep the last one tested.
    if ((flags & 3) == 3) {
      ++crossings;
      if (crossing) *crossing = point;
      if (segment) *segment = i;
    }
    // The first tested segment sets the values whatever its distance, since bestA and bestB start
    // at 0.
    if (!tested || da < bestA) bestA = da, flagA = flags & QORUTILS_CURVE_A_POSITIVE, nearestA = i;
    if (!tested || db < bestB) bestB = db, flagB = flags & QORUTILS_CURVE_B_POSITIVE, nearestB = i;
    ++tested;
  }
  QOR_ASSERT(tested > 0);
  result = flagA | flagB;
  if (crossings == 1) return result | QORUTILS_CURVE_CROSS_ONCE;
  if (crossings > 1) return result | QORUTILS_CURVE_CROSS_MANY;
  if (flagA && flagB) return result | QORUTILS_CURVE_POSITIVE_SIDE;
  if (!flagA && !flagB) return result | QORUTILS_CURVE_OTHER_SIDE;
  // Past an open end the side comes from the end segment's line extended, so
  // a segment that goes round the end changes side without a crossing: no
  // side is defined there, and only the end flags are answered.
  if (BeyondOpenEnd(*a, nearestA) || BeyondOpenEnd(*b, nearestB)) return result;
  QOR_ASSERT(!"curve: ends on different sides without a crossing");
  return result;
}

bool Curve::BeyondOpenEnd(const D3DVECTOR& p, int32_t i) const {
  if (closed || i < 0 || i + 1 >= count) return false;
  // A negative dot product puts p behind the end: for a first segment from x = 0 to x = 10, a
  // point at x = -3 gives -30.
  if (i == 0 && Dot(Sub(p, points[0]), Sub(points[1], points[0])) < 0) return true;
  return i + 2 == count && Dot(Sub(p, points[i + 1]), Sub(points[i], points[i + 1])) < 0;
}

int Curve::SegmentsIntersect(int32_t i, int32_t j, D3DVECTOR* out) const {
  if (i < 0 || j < 0 || i + 1 >= count || j + 1 >= count) return 0;
  return SegmentCross2D(&points[i], &points[i + 1], &points[j], &points[j + 1], out);
}

namespace {
// Corrects by one turn only, so k must lie from -n to 2n - 1.
int32_t Wrap(int32_t k, int32_t n) {
  if (k >= n) return k - n;
  if (k < 0) return k + n;
  return k;
}
}  // namespace

// Measures from pA on segment i to pB on segment j along the points between them, going the way
// SectionDirection picks. With i = 1, j = 3 and six points it goes forward: pA to point 2, on to
// point 3, then to pB.
float Curve::LengthBetween(const D3DVECTOR* pA, const D3DVECTOR* pB, int32_t i, int32_t j) const {
  if (i == j || count < 2) return Length(Sub(*pB, *pA));
  int r = SectionDirection(i, j, count);
  // Going forward, the first point met is the end of segment i and the last the start of segment
  // j; going backward it is the other way round.
  int32_t k = r > 0 ? i + 1 : i;
  int32_t end = r > 0 ? j : j + 1;
  float total = Length(Sub(points[Wrap(k, count)], *pA));
  for (int steps = 0; Wrap(k, count) != Wrap(end, count) && steps < count; ++steps) {
    int32_t next = Wrap(k + r, count);
    total += Length(Sub(points[next], points[Wrap(k, count)]));
    k = next;
  }
  return total + Length(Sub(*pB, points[Wrap(end, count)]));
}

// Adds up how far the path from pA to pB turns as seen from p, using TurnOf for each piece. It
// stops at the first piece that turns the opposite way and returns the size of the sum so far.
// When both points share a segment it returns the angle between them in radians.
float Curve::SectionTurn(const D3DVECTOR* p, const D3DVECTOR* pA, const D3DVECTOR* pB, int32_t i, int32_t j) const {
  if (i == j || count < 2) {
    D3DVECTOR u = Normalized(Sub(*pA, *p)), v = Normalized(Sub(*pB, *p));
    float c = Dot(u, v);
    // Rounding can put the dot product just past 1, where acos would give NaN.
    return std::acos(c < -1 ? -1 : c > 1 ? 1 : c);
  }
  int r = SectionDirection(i, j, count);
  int32_t k = Wrap(r > 0 ? i + 1 : i, count), end = Wrap(r > 0 ? j : j + 1, count);
  float sum = 0;
  int sign = 0;
  auto term = [&](const D3DVECTOR& from, const D3DVECTOR& to) {
    float t = TurnOf(p, &from, &to);
    int s = SignOf(t);
    // A piece without turn neither sets the direction nor breaks it.
    if (s && sign && s != sign) return false;
    if (s) sign = s;
    sum += t;
    return true;
  };
  if (!term(*pA, points[k])) return std::fabs(sum);
  for (int steps = 0; k != end && steps < count; ++steps) {
    int32_t next = Wrap(k + r, count);
    if (!term(points[k], points[next])) return std::fabs(sum);
    k = next;
  }
  term(points[end], *pB);
  return std::fabs(sum);
}

// Walks the curve from pA and drops a sample every sectionLength / (n - 1): a length of 30 with n
// = 4 gives steps of 10. out must hold n points. The first and last are set to pA and pB exactly,
// so rounding on the way does not move the ends.
int Curve::Resample(const D3DVECTOR* pA, const D3DVECTOR* pB, int32_t i, int32_t j, float sectionLength, int32_t n,
                    D3DVECTOR* out) const {
  if (n < 2 || count < 2) return 0;
  const float step = sectionLength / float(n - 1);
  const int r = i == j ? 1 : SectionDirection(i, j, count);
  int32_t k = r > 0 ? i + 1 : i;
  D3DVECTOR cursor = *pA;
  // Zero distance to go, so the first sample falls on the starting point.
  float remaining = 0;
  int32_t samples = 0;
  // At an open end the walk stays on the last point and makes no progress, so the guard ends the
  // loop and the samples still missing become pB.
  for (int guard = 0; samples < n && guard < 4 * (count + n) + 16; ++guard) {
    // On a closed curve the last point repeats the first, so going forward passes from count - 1
    // to 0, and going backward skips to count - 2.
    if (k >= count - 1 && r > 0) k = closed ? 0 : count - 1;
    if (k < 0) k = count - 2;
    D3DVECTOR target = points[k];
    D3DVECTOR d = Sub(target, cursor);
    float g = Length(d);
    if (g < 0.0001f) {
      k += r;
      continue;
    }
    float m = std::fmin(remaining, g);
    cursor = Add(cursor, Scale(d, m / g));
    remaining -= m;
    if (remaining >= 0.0001f) {
      k += r;
    } else {
      out[samples++] = cursor;
      remaining = step;
    }
  }
  for (; samples < n; ++samples) out[samples] = *pB;
  out[0] = *pA;
  out[n - 1] = *pB;
  return 1;
}

namespace {
D3DVECTOR OffsetEndPoint(const D3DVECTOR& p, const D3DVECTOR& v, float d) {
  D3DVECTOR u = Normalized(v);
  // The direction turned a quarter in the plane: for one along +z this is +x, so a positive d
  // moves to the positive side.
  return Add(p, Scale(D3DVECTOR{u.z, 0, -u.x}, d));
}

D3DVECTOR OffsetJoint(const D3DVECTOR& a, const D3DVECTOR& p, const D3DVECTOR& c, float d) {
  D3DVECTOR u1 = Normalized(Sub(a, p)), u2 = Normalized(Sub(c, p)), q;
  // When the path runs straight on or doubles straight back, the bisector gives no sideways
  // direction, so a perpendicular is used.
  if (std::fabs(1 - std::fabs(Dot(u1, u2))) < 0.0001f) {
    q = {u1.z, 0, -u1.x};
    if (Cross(q, u2).y > 0) q = Scale(q, -1);
  } else {
    q = Normalized(Scale(Add(u1, u2), 0.5f));
    if (Cross(u1, u2).y > 0) q = Scale(q, -1);
  }
  // The corner moves by d along the bisector, so the segments beside it shift less: at a right
  // angle about 0.71 d.
  return Add(p, Scale(q, d));
}
}  // namespace

void Curve::Offset(float d, Curve* out) const {
  if (!out || count < 2) return;
  D3DVECTOR* moved = static_cast<D3DVECTOR*>(AllocBlock(uint32_t(count) * sizeof(D3DVECTOR)));
  if (!moved) return;
  for (int32_t i = 1; i + 1 < count; ++i) moved[i] = OffsetJoint(points[i - 1], points[i], points[i + 1], d);
  if (closed && count >= 3) {
    // The last point repeats the first, so the neighbour before point 0 is count - 2. Giving both
    // ends the same joint keeps the result closed.
    moved[0] = OffsetJoint(points[count - 2], points[0], points[1], d);
    moved[count - 1] = moved[0];
  } else {
    moved[0] = OffsetEndPoint(points[0], Sub(points[1], points[0]), d);
    moved[count - 1] = OffsetEndPoint(points[count - 1], Sub(points[count - 1], points[count - 2]), d);
  }
  // SetPoints makes its own copy, so moved is still ours to free.
  out->SetPoints(moved, count, closed);
  QOR_ASSERT(out->orientation == orientation);
  FreeBlock(moved);
}

void Curve::Correct() {
  RemoveZeroSegments();
  CutLoops();
  // A crossing point put in by CutLoops can fall on a neighbour, so short segments are removed
  // again. Lengths and bounds come last because the earlier steps change the points.
  RemoveZeroSegments();
  ComputeLengthsAndBounds();
}

void Curve::RemoveZeroSegments() {
  for (int32_t i = 0; i + 1 < count;) {
    float d2 = Dot(Sub(points[i], points[i + 1]), Sub(points[i], points[i + 1]));
    // Compares squares, so points less than 0.01 apart count as one. After a removal i stays put,
    // to test the new neighbour too.
    if (d2 > -0.0001f && d2 < 0.0001f)
      RemovePoint(i);
    else
      ++i;
  }
}

void Curve::RemovePoint(int32_t i) {
  QOR_ASSERT(i >= 0 && i <= count - 2);
  if (i < 0 || i > count - 2) return;
  D3DVECTOR* fewer = static_cast<D3DVECTOR*>(AllocBlock(uint32_t(count - 1) * sizeof(D3DVECTOR)));
  if (!fewer) return;
  std::memcpy(fewer, points, size_t(i) * sizeof(D3DVECTOR));
  std::memcpy(fewer + i, points + i + 1, size_t(count - i - 1) * sizeof(D3DVECTOR));
  FreeBlock(points);
  points = fewer;
  --count;
}

int Curve::CutLoop(int32_t i) {
  // On a closed curve the last segment meets the first at their shared point, which is not a loop,
  // so it is left out.
  int32_t last = closed ? count - 2 : count - 1;
  // Segment i + 1 always touches segment i, so the search starts one further on.
  for (int32_t j = i + 2; j < last; ++j) {
    D3DVECTOR x;
    if (!SegmentsIntersect(i, j, &x)) continue;
    // The crossing replaces points i + 1 to j. With i = 1, j = 4 and eight points, point 2 becomes
    // the crossing, points 5 to 7 move to 3 to 5, and six remain.
    points[i + 1] = x;
    std::memmove(points + i + 2, points + j + 1, size_t(count - j - 1) * sizeof(D3DVECTOR));
    count -= j - i - 1;
    return 1;
  }
  return 0;
}

void Curve::CutLoops() {
  for (int32_t i = 0; i < count - 1; ++i) CutLoop(i);
  if (count < 1) return;
  // CutLoop shortens the list in place, so the rest is copied into a block of the exact size.
  D3DVECTOR* exact = static_cast<D3DVECTOR*>(AllocBlock(uint32_t(count) * sizeof(D3DVECTOR)));
  if (!exact) return;
  std::memcpy(exact, points, size_t(count) * sizeof(D3DVECTOR));
  FreeBlock(points);
  points = exact;
}

// Returns the square of the distance, not the distance. For p = (3, 0, 4) and a segment from x = 0
// to x = 10, nearest is (3, 0, 0) and the result 16. A segment without length counts as the point
// a.
float PointSegmentDistance(const D3DVECTOR* p, const D3DVECTOR* a, const D3DVECTOR* b, D3DVECTOR* nearest) {
  D3DVECTOR ab = Sub(*b, *a);
  float l2 = Dot(ab, ab);
  float t = l2 > 0 ? Dot(Sub(*p, *a), ab) / l2 : 0;
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  D3DVECTOR q = Add(*a, Scale(ab, t));
  if (nearest) *nearest = q;
  D3DVECTOR d = Sub(*p, q);
  return Dot(d, d);
}

int SegmentCross2D(const D3DVECTOR* p0, const D3DVECTOR* p1, const D3DVECTOR* q0, const D3DVECTOR* q1,
                   D3DVECTOR* out) {
  float dpx = p1->x - p0->x, dpz = p1->z - p0->z, dqx = q1->x - q0->x, dqz = q1->z - q0->z;
  float wx = p0->x - q0->x, wz = p0->z - q0->z;
  float den = dqx * dpz - dqz * dpx;
  // Parallel or nearly parallel lines give no crossing, even if they overlap.
  if (den > -0.0001f && den < 0.0001f) return 0;
  float s = (dpz * wx - dpx * wz) / den, t = (dqz * wx - dqx * wz) / den;
  // s runs along q and t along p; the bounds are included, so touching ends count as a crossing.
  if (s < 0 || s > 1 || t < 0 || t > 1) return 0;
  if (out) *out = {q0->x + s * dqx, q0->y + s * (q1->y - q0->y), q0->z + s * dqz};
  return 1;
}

// Describes segment a against segment b in flags: 1 and 2 when the lines meet within b and within
// a, 16 and 32 when a's start and end are on b's positive side, 64 and 128 when they project
// within b. The distances are true ones, not squares. If b has no length the result is 0 and no
// output is written.
uint32_t SegmentIntersect2D(const D3DVECTOR* a0, const D3DVECTOR* a1, const D3DVECTOR* b0, const D3DVECTOR* b1,
                            D3DVECTOR* out, float* distanceA0, float* distanceA1) {
  D3DVECTOR d = Sub(*b1, *b0);
  float d2 = Dot(d, d);
  if (d2 > -0.0001f && d2 < 0.0001f) {
    QOR_ASSERT(!"curve: zero-length segment");
    return 0;
  }
  uint32_t flags = 0;
  if (Positive(*a0, *b0, *b1)) flags |= 16;
  if (Positive(*a1, *b0, *b1)) flags |= 32;
  float dpx = a1->x - a0->x, dpz = a1->z - a0->z;
  float wx = a0->x - b0->x, wz = a0->z - b0->z;
  float den = d.x * dpz - d.z * dpx;
  if (!(den > -0.0001f && den < 0.0001f)) {
    float s = (dpz * wx - dpx * wz) / den, t = (d.z * wx - d.x * wz) / den;
    if (s >= 0 && s <= 1) flags |= 1;
    if (t >= 0 && t <= 1) flags |= 2;
    // Written even when the lines meet outside the segments, so check flags 1 and 2 before using
    // it.
    if (out) *out = Add(*b0, Scale(d, s));
  }
  float u0 = Dot(Sub(*a0, *b0), d) / d2, u1 = Dot(Sub(*a1, *b0), d) / d2;
  if (u0 >= 0 && u0 <= 1) flags |= 64;
  if (u1 >= 0 && u1 <= 1) flags |= 128;
  // Clamped only after the flags are set, so that the distances go to the segment and not to its
  // line.
  u0 = u0 < 0 ? 0 : u0 > 1 ? 1 : u0;
  u1 = u1 < 0 ? 0 : u1 > 1 ? 1 : u1;
  if (distanceA0) *distanceA0 = Length(Sub(Add(*b0, Scale(d, u0)), *a0));
  if (distanceA1) *distanceA1 = Length(Sub(Add(*b0, Scale(d, u1)), *a1));
  return flags;
}

float TurnOf(const D3DVECTOR* p, const D3DVECTOR* a, const D3DVECTOR* b) {
  // For points at one height the result is the sine of the angle between a and b as seen from p,
  // signed by the way it turns.
  D3DVECTOR u = Normalized(Sub(*p, *a)), v = Normalized(Sub(*p, *b));
  return u.z * v.x - u.x * v.z;
}

// Picks the shorter way from segment i to segment j around n points, which make n - 1 segments: 1
// for rising indices, -1 for falling. With i = 1, j = 5 and n = 6 it is four steps forward but
// none backward, so -1. Equal ways trip the assertion.
int SectionDirection(int32_t i, int32_t j, int32_t n) {
  if (i < j) {
    int32_t forward = j - i, backward = (i - 1 + n) - j;
    QOR_ASSERT(forward != backward);
    return forward < backward ? 1 : -1;
  }
  int32_t backward = i - j, forward = (j - 1 + n) - i;
  QOR_ASSERT(forward != backward);
  return backward >= forward ? 1 : -1;
}
