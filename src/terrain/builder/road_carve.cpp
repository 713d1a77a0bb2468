// The carved leaves of a road, cut into convex pieces.
//
// Past the last cuts of an open road the side curves end inside leaves that no
// fan can cut, and the mesh ends with the line between the last side vertices
// of both sides, not along the leaves' edges. There, and in leaves whose cut
// could not be finished, the ground is the leaf less the road's mesh: the
// leaf's polygon less each mesh triangle that comes near it, convex piece by
// convex piece, so that ground and road meet without a gap or an overlap.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "query/plane_geometry.h"
#include "records/records_internal.h"
#include "road_builder.h"
#include "road_cut.h"

namespace qorterrain::builder {

namespace {

double PolygonArea(const std::vector<P2>& p) {
  double a = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const P2 &u = p[i], &v = p[(i + 1) % p.size()];
    a += u.x * v.z - v.x * u.z;
  }
  return 0.5 * a;
}

// The part of the convex polygon on the side of the line a - b where
// side * Cross2(a, b, p) >= 0.
std::vector<P2> ClipHalf(const std::vector<P2>& poly, const P2& a, const P2& b, double side) {
  std::vector<P2> out;
  const size_t n = poly.size();
  for (size_t i = 0; i < n; ++i) {
    const P2 &u = poly[i], &v = poly[(i + 1) % n];
    const double du = side * Cross2(a, b, u), dv = side * Cross2(a, b, v);
    if (du >= 0) out.push_back(u);
    if ((du < 0 && dv > 0) || (du > 0 && dv < 0)) {
      const double f = du / (du - dv);
      out.push_back({u.x + f * (v.x - u.x), u.z + f * (v.z - u.z)});
    }
  }
  return out;
}

// How near a point must come to a segment to lie on it (squared distances):
// an edge of the road's mesh within a clipping's rounding (0.001, in double)
// and an edge of a carved leaf (0.0001, in float, as the leaf's corners); an
// edge of a carved piece when the pieces are emitted: kOnPieceEdge (road_cut.h).
constexpr double kOnMeshEdge2 = 1e-6;
constexpr float kOnLeafEdge2 = 1e-8f;

// Whether (x, z) lies on the edge a - b of the road's mesh; *along is where,
// from 0 at a to 1 at b.
bool OnMeshEdge(const Vec3& a, const Vec3& b, float x, float z, float* along) {
  double t = 0;
  if (!OnSegment<double>(a, b, x, z, kOnMeshEdge2, SegmentEnds::kClosed, EmptySegment::kHoldsNone, &t)) return false;
  *along = float(t);
  return true;
}

// Whether (x, z) lies on the edge a - b of a carved leaf; *along as above.
bool OnLeafEdge(const Vec3& a, const Vec3& b, float x, float z, float* along = nullptr) {
  return OnSegment<float>(a, b, x, z, kOnLeafEdge2, SegmentEnds::kClosed, EmptySegment::kHoldsNone, along);
}

// Whether q lies within a hair (kSame) of (x, z) in x and in z.
bool SamePlace(const Vec3& q, float x, float z) { return std::fabs(q.x - x) <= kSame && std::fabs(q.z - z) <= kSame; }

// Where the segment q0 - q1 crosses the segment a - b in x, z: *along from 0
// at a to 1 at b, and *y the height of q0 - q1 there. Parallel segments do
// not cross.
bool Crossing(const Vec3& a, const Vec3& b, const Vec3& q0, const Vec3& q1, float* along, float* y) {
  const double ax = double(b.x) - a.x, az = double(b.z) - a.z, qx = double(q1.x) - q0.x, qz = double(q1.z) - q0.z;
  const double det = ax * qz - az * qx;
  if (std::fabs(det) <= 1e-9 * std::sqrt((ax * ax + az * az) * (qx * qx + qz * qz))) return false;
  const double wx = double(q0.x) - a.x, wz = double(q0.z) - a.z;
  const double t = (wx * qz - wz * qx) / det, s = (wx * az - wz * ax) / det;
  if (t < 0 || t > 1 || s < 0 || s > 1) return false;
  *along = float(t);
  *y = float(q0.y + s * (double(q1.y) - q0.y));
  return true;
}

bool NearOpenEnd(const RoadBuilder* road, const Vec3 c[3]) {
  const Curve& centre = road->centreCurve;
  if (centre.closed || centre.GetPointCount() < 2) return false;
  const float reach = 3.0f * road->halfWidth + 8.0f;
  const D3DVECTOR ends[2] = {centre.points[0], centre.points[centre.GetPointCount() - 1]};
  const F2 q[3] = {{c[0].x, c[0].z}, {c[1].x, c[1].z}, {c[2].x, c[2].z}};
  for (const D3DVECTOR& e : ends) {
    const F2 p{e.x, e.z};
    // Inside the triangle, or within reach of one of its edges.
    const float s0 = Cross2(q[0], q[1], p), s1 = Cross2(q[1], q[2], p), s2 = Cross2(q[2], q[0], p);
    if ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0)) return true;
    for (int k = 0; k < 3; ++k) {
      const SegmentPoint<float> s = NearestOnSegment<float>(q[k], q[(k + 1) % 3], p.x, p.z);
      if (std::hypot(p.x - s.x, p.z - s.z) <= reach) return true;
    }
  }
  return false;
}

// The pieces less the counter-clockwise triangle t: of each piece, the parts
// outside each edge of t in turn, of what lies inside the edges before.
std::vector<std::vector<P2>> Subtract(const std::vector<std::vector<P2>>& pieces, const P2 t[3]) {
  std::vector<std::vector<P2>> next;
  for (const std::vector<P2>& piece : pieces) {
    std::vector<P2> rest = piece;
    for (int e = 0; e < 3 && rest.size() >= 3; ++e) {
      std::vector<P2> outside = ClipHalf(rest, t[e], t[(e + 1) % 3], -1.0);
      if (outside.size() >= 3 && std::fabs(PolygonArea(outside)) > kSliver) next.push_back(std::move(outside));
      rest = ClipHalf(rest, t[e], t[(e + 1) % 3], 1.0);
    }
  }
  return next;
}

// One carved leaf: its corners, the corners of the road's mesh triangles near
// it (three a triangle) and the heights its corners take.
//
// Heights: a point on an edge of the road's mesh takes the road's height
// there, so that ground and road meet without a step (OnRoad); a corner of
// the leaf can lie there too (an end of the road running along the leaf's
// edge), and every leaf around that corner is carved and does the same. The
// other corners keep their vertices. A point on an edge of the leaf follows
// that edge as the leaf across it sees it (EdgeY). Any other point takes the
// heights of those edges and of the road's edges, each weighted by the
// inverse square of its distance (FreeY).
struct LeafCarve {
  FragmentScratch& s;
  BuildNode* leaf = nullptr;
  Vec3 c[3];
  std::vector<Vec3> meshCorners;
  float cornerY[3] = {};

  LeafCarve(FragmentScratch& scratch, BuildNode* n);
  std::vector<std::vector<P2>> Cut(RoadBuilder* road);
  void CornerHeights();
  // Edge i of the mesh triangles: i / 3 the triangle, i % 3 its edge.
  size_t MeshEdges() const { return meshCorners.size() / 3 * 3; }
  const Vec3& EdgeFrom(size_t i) const { return meshCorners[i]; }
  const Vec3& EdgeTo(size_t i) const { return meshCorners[i - i % 3 + (i + 1) % 3]; }
  bool OnRoad(float x, float z, float* y) const;
  float EdgeY(int k, float t) const;
  float FreeY(const F2& p) const;
  uint16_t EdgeVertex(int k, const F2& p, float t) const;
  uint16_t Vertex(const P2& at) const;
  uint16_t Shared(CarvedCell& cc, const P2& p) const;
};

LeafCarve::LeafCarve(FragmentScratch& scratch, BuildNode* n) : s(scratch), leaf(n) {
  const std::vector<Vec3>& positions = s.positions;
  for (int k = 0; k < 3; ++k) c[k] = positions[n->vi[k]];
}

// The leaf less the mesh triangles near it, as convex pieces; the corners of
// those triangles are kept on the way, up to the one that leaves nothing.
std::vector<std::vector<P2>> LeafCarve::Cut(RoadBuilder* road) {
  std::vector<std::vector<P2>> pieces{{{c[0].x, c[0].z}, {c[1].x, c[1].z}, {c[2].x, c[2].z}}};
  const Box2 box = BoxOf(c);
  std::vector<uint32_t> near;
  road->MeshTrianglesNear(box.x0, box.z0, box.x1, box.z1, &near);
  for (uint32_t k : near) {
    Vec3 m[3];
    road->MeshTriangle(k, m);
    meshCorners.insert(meshCorners.end(), m, m + 3);
    P2 t[3] = {{m[0].x, m[0].z}, {m[1].x, m[1].z}, {m[2].x, m[2].z}};
    if (Cross2(t[0], t[1], t[2]) < 0) std::swap(t[1], t[2]);  // counter-clockwise in x, z
    if (std::fabs(Cross2(t[0], t[1], t[2])) < 1e-9) continue;
    pieces = Subtract(pieces, t);
    if (pieces.empty()) break;
  }
  return pieces;
}

// A corner on an edge of the road's mesh takes the road's height; the others keep theirs.
void LeafCarve::CornerHeights() {
  for (int k = 0; k < 3; ++k)
    if (!OnRoad(c[k].x, c[k].z, &cornerY[k])) cornerY[k] = c[k].y;
}

// Whether (x, z) lies on an edge of the road's mesh, with the road's height there.
bool LeafCarve::OnRoad(float x, float z, float* y) const {
  for (size_t i = 0; i < MeshEdges(); ++i) {
    const Vec3 &a = EdgeFrom(i), &b = EdgeTo(i);
    float t = 0;
    if (!OnMeshEdge(a, b, x, z, &t)) continue;
    *y = a.y + t * (b.y - a.y);
    return true;
  }
  return false;
}

// The height of the leaf's edge k at t (0 at corner k, 1 at the next), as the
// leaf across it sees it: straight between its knots, the corners and where
// the road's mesh meets it (its vertices, the rim points of a cut neighbour,
// and where its edges cross, as a carved neighbour bends it too), which keep
// the road's height.
float LeafCarve::EdgeY(int k, float t) const {
  const Vec3 &a = c[k], &b = c[(k + 1) % 3];
  float lo = 0, loY = cornerY[k], hi = 1, hiY = cornerY[(k + 1) % 3];
  auto knot = [&](float u, float y) {
    if (u <= t && u > lo) lo = u, loY = y;
    if (u >= t && u < hi) hi = u, hiY = y;
  };
  for (const Vec3& q : meshCorners) {
    float u = 0;
    if (OnLeafEdge(a, b, q.x, q.z, &u)) knot(u, q.y);
  }
  for (size_t i = 0; i < MeshEdges(); ++i) {
    float u = 0, y = 0;
    if (Crossing(a, b, EdgeFrom(i), EdgeTo(i), &u, &y)) knot(u, y);
  }
  return hi > lo ? loY + (hiY - loY) * (t - lo) / (hi - lo) : loY;
}

// The squared distance from p to a point of a segment.
double Distance2(const SegmentPoint<double>& s, const F2& p) {
  const double ex = s.x - p.x, ez = s.z - p.z;
  return ex * ex + ez * ez;
}

// The height of a point off the leaf's edges and the road's: the leaf's edges
// and the road, each at its point nearest to this one, weighted by the inverse
// square of the distance. The ground rises from the road to the leaf's edges
// without a wall, and points a hair apart (pieces cut by the lines of the
// road's edges meet at narrow angles) differ by a hair. The road counts once,
// by its nearest edge: summed over every road edge near the leaf, it would
// pull the ground down to the road's height as a dip wherever many road
// triangles lie near.
float LeafCarve::FreeY(const F2& p) const {
  double sumW = 0, sumY = 0;
  for (int k = 0; k < 3; ++k) {
    const SegmentPoint<double> s = NearestOnSegment<double>(c[k], c[(k + 1) % 3], p.x, p.z);
    const double w = 1.0 / (Distance2(s, p) + 1e-12);
    sumW += w, sumY += w * double(EdgeY(k, float(s.t)));
  }
  double roadD2 = -1, nearestRoadY = 0;
  for (size_t i = 0; i < MeshEdges(); ++i) {
    const Vec3 &a = EdgeFrom(i), &b = EdgeTo(i);
    const SegmentPoint<double> s = NearestOnSegment<double>(a, b, p.x, p.z);
    const double d2 = Distance2(s, p);
    if (roadD2 < 0 || d2 < roadD2) roadD2 = d2, nearestRoadY = a.y + s.t * (double(b.y) - a.y);
  }
  if (roadD2 >= 0) sumW += 1.0 / (roadD2 + 1e-12), sumY += nearestRoadY / (roadD2 + 1e-12);
  return float(sumY / sumW);
}

// The vertex of a point on the leaf's edge k, at t: a corner of the road's
// mesh there, else the point at the edge's height.
uint16_t LeafCarve::EdgeVertex(int k, const F2& p, float t) const {
  const Vec3 &a = c[k], &b = c[(k + 1) % 3];
  for (const Vec3& q : meshCorners) {
    float u = 0;
    if (OnLeafEdge(a, b, q.x, q.z, &u) && SamePlace(q, p.x, p.z)) return s.lookups.free(s, q);
  }
  return s.lookups.free(s, {p.x, EdgeY(k, t), p.z});
}

// The vertex of a point of a piece: on the road, at a corner of the leaf, on
// an edge of the leaf, or anywhere else.
uint16_t LeafCarve::Vertex(const P2& at) const {
  const F2 p{float(at.x), float(at.z)};
  float roadY = 0;
  if (OnRoad(p.x, p.z, &roadY)) return s.lookups.free(s, {p.x, roadY, p.z});
  for (int k = 0; k < 3; ++k)
    if (SamePlace(c[k], p.x, p.z)) return leaf->vi[k];
  for (int k = 0; k < 3; ++k) {
    float t = 0;
    if (OnLeafEdge(c[k], c[(k + 1) % 3], p.x, p.z, &t)) return EdgeVertex(k, p, t);
  }
  return s.lookups.free(s, {p.x, FreeY(p), p.z});
}

// A point a hair from one made before (by this leaf or a carved neighbour)
// is that point: one place, one height. Points on the leaf's edges keep
// their place there, and their height is the edge's as both leaves see it.
uint16_t LeafCarve::Shared(CarvedCell& cc, const P2& p) const {
  bool onEdge = false;
  for (int k = 0; k < 3 && !onEdge; ++k) onEdge = OnLeafEdge(c[k], c[(k + 1) % 3], float(p.x), float(p.z));
  uint16_t i = onEdge ? uint16_t(0xFFFF) : cc.Find(float(p.x), float(p.z));
  if (i == 0xFFFF) i = Vertex(p);
  cc.Add(i);
  return i;
}

void CarveLeaf(RoadBuilder* road, CarvedCell& cc, BuildNode* leaf) {
  LeafCarve carve(cc.s, leaf);
  const std::vector<std::vector<P2>> pieces = carve.Cut(road);
  carve.CornerHeights();
  for (const std::vector<P2>& piece : pieces) {
    CarvedPiece out;
    out.leaf = leaf;
    for (const P2& p : piece) {
      const uint16_t i = carve.Shared(cc, p);
      if (out.ids.empty() || (out.ids.back() != i && out.ids.front() != i)) out.ids.push_back(i);
    }
    if (out.ids.size() >= 3) cc.pieces.push_back(std::move(out));
  }
}

}  // namespace

bool CarvesLeaf(BuildContext& bc, BuildNode* n) {
  RoadBuilder* road = bc.roads.road;
  if (!road || road->MeshTriangleCount() == 0) return false;
  const bool inside = (n->flags2 & kFlags2InsideRoad) == kFlags2InsideRoad;
  if ((n->flags2 & kFlags2Road) && (n->flags2 & kFlags2Unfinished) && !inside) return true;
  Vec3 c[3];
  Corners(bc, n, &c[0], &c[1], &c[2]);
  return NearOpenEnd(road, c);
}

void CarveLeaves(RoadBuilder* road, CarvedCell& cc, BuildNode* n) {
  if (n->IsSplit()) {
    CarveLeaves(road, cc, n->left);
    CarveLeaves(road, cc, n->right);
  } else if (n->carved) {
    CarveLeaf(road, cc, n);
  }
}

}  // namespace qorterrain::builder
