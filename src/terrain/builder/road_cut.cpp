// The road's cut through the terrain's triangle trees: the road test that
// marks leaves and records road and side references, the polylines of the
// references, their packing into the cells, the carve of the leaves whose
// ground is the leaf less the road's mesh (cut into convex pieces and emitted
// without cracks), the fans and closing triangles of cut leaves, their
// normals, the links of the leaves to the road triangles above them, and the
// passes the build stages call (builder_internal.h).
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "module/module_internal.h"
#include "qor/platform/assert.h"
#include "query/plane_geometry.h"
#include "records/records_internal.h"
#include "records/road_cases.h"
#include "road_builder.h"

namespace qorterrain::builder {

namespace {

int RoundToInt(float v) { return v >= 0 ? int(v + 0.5f) : -int(-v + 0.5f); }

CellRoads& CellOf(BuildContext& c, const BuildNode* n) { return c.roads.cells[size_t(n->cell)]; }

// A triangle of the fan or the closing triangle, in the terrain's winding.
void EmitUp(FragmentScratch& s, CellWork& w, BuildNode* n, uint16_t a, uint16_t b, uint16_t c) {
  const std::vector<Vec3>& p = s.positions;
  Vec3 nn = Cross(Sub(p[b], p[a]), Sub(p[c], p[a]));
  if (nn.y < 0) std::swap(b, c);
  EmitRecord(s, w, n, a, b, c);
}

Vec3 UpNormal(const Vec3& a, const Vec3& b, const Vec3& c) {
  Vec3 n = Normalized(Cross(Sub(c, a), Sub(b, a)));
  return n.y < 0 ? Scale(n, -1.0f) : n;
}

// The x, z box of a triangle.
struct Box2 {
  float x0, z0, x1, z1;
};
Box2 BoxOf(const Vec3 c[3]) {
  return {std::fmin(c[0].x, std::fmin(c[1].x, c[2].x)), std::fmin(c[0].z, std::fmin(c[1].z, c[2].z)),
          std::fmax(c[0].x, std::fmax(c[1].x, c[2].x)), std::fmax(c[0].z, std::fmax(c[1].z, c[2].z))};
}

// The closing triangle of a cut leaf by its road flags; false for the cases
// whose fan covers the whole ground part.
bool ClosingTriangle(uint16_t flags2, const uint16_t corner[3], uint16_t first, uint16_t last, uint16_t out[3]) {
  const uint16_t corners[] = {corner[0], corner[1], corner[2], first, last};
  return RoadCaseTriangle(flags2, RoadCaseOrder::kReversedFromLeaf, corners, out);
}

// ---- the road test ---------------------------------------------------------------------------------

// A leaf's edges against the road: edge A (corner 1 - corner 0), B (corner 2
// - corner 0) and C (corner 1 - corner 2), each with its edge code and, when it
// crosses one side once, the crossing point and the crossed segment.
struct LeafEdges {
  Vec3 c[3];
  uint32_t code[3] = {};
  Vec3 point[3] = {};
  int32_t segment[3] = {};
};

// How the road meets a leaf: not at all, wholly inside, or cutting across it.
enum class RoadContact { kNone, kInside, kCut };

RoadContact ClassifyLeaf(const BuildContext& bc, RoadBuilder* road, BuildNode* n, LeafEdges* e) {
  const Vec3* c = e->c;
  Corners(bc, n, &e->c[0], &e->c[1], &e->c[2]);
  // Far from the centre line every edge lies beyond the same side: nothing to classify.
  const Box2 box = BoxOf(c);
  if (!road->NearRoad(box.x0, box.z0, box.x1, box.z1)) return RoadContact::kNone;
  const uint32_t A = e->code[0] = road->ClassifyEdge(c[1], c[0], &e->point[0], &e->segment[0]);
  const uint32_t B = e->code[1] = road->ClassifyEdge(c[2], c[0], &e->point[1], &e->segment[1]);
  const uint32_t C = e->code[2] = road->ClassifyEdge(c[1], c[2], &e->point[2], &e->segment[2]);
  if (A == B && B == C && A != 0 && !(A & kEdgeAnyEndInside)) return RoadContact::kNone;
  // Codes that differ without any crossing come from the open ends of a road
  // (past its last points both sides see the inside) or from a curve query
  // that could not decide: the corners' distances from the centre line decide.
  // Wholly within half the width counts as inside; anything else stays
  // outside the road (the road's mesh ends at its last side vertices).
  if (A == kEdgeAnyEndInside && B == kEdgeAnyEndInside && C == kEdgeAnyEndInside) return RoadContact::kInside;
  if ((A | B | C) & kEdgeCrosses) return RoadContact::kCut;
  if (!road->WithinRoad(c[0]) || !road->WithinRoad(c[1]) || !road->WithinRoad(c[2])) return RoadContact::kNone;
  return RoadContact::kInside;
}

// Gives a touched leaf its side reference; false when the cell holds no more.
bool KeepSideRef(RoadWork& work, CellRoads& cell, BuildNode* n) {
  if (n->sideRef) return true;
  if (cell.sides.size() >= 65535) {
    if (!work.refsRefused++) LogMessage("qorTerrain: a cell holds 65,535 road side references; further cuts stay open");
    return false;
  }
  cell.sides.push_back(n);
  n->sideRef = uint16_t(cell.sides.size());
  return true;
}

// How one side of the road cuts a leaf: the side, the edges it crosses,
// the corners inside the road, the apex of the fan (a corner outside) and the
// edges whose crossings are the cut's first and second points.
struct LeafCut {
  int side = 0, outside = 0, e1 = 0, e2 = 0;
  bool cross[3] = {}, in[3] = {};
};

// The corner where the two crossed edges meet (the tip), the other two, and
// the edges whose crossings are the cut's first and second points.
struct CutTip {
  int tip, other[2], e1, e2;
};
CutTip TipOf(const bool cross[3], const bool in[3]) {
  if (cross[0] && cross[2]) return in[1] ? CutTip{1, {0, 2}, 2, 0} : CutTip{1, {0, 2}, 0, 2};
  if (cross[0] && cross[1]) return in[0] ? CutTip{0, {1, 2}, 0, 1} : CutTip{0, {1, 2}, 1, 0};
  return in[2] ? CutTip{2, {0, 1}, 1, 2} : CutTip{2, {0, 1}, 2, 1};
}

// The cut of a leaf whose edges cross one side of the road; false when the
// leaf must be split (its edges cross both sides, or a side more than once).
bool CutOf(RoadBuilder* road, const LeafEdges& e, LeafCut* cut) {
  const uint32_t A = e.code[0], B = e.code[1], C = e.code[2], all = A | B | C;
  if (all & kEdgeUncuttable) return false;
  if ((all & kEdgeCrossesOnce) == kEdgeCrossesOnce) return false;
  const bool xa = A & kEdgeCrossesOnce, xb = B & kEdgeCrossesOnce, xc = C & kEdgeCrossesOnce;
  const int crossings = int(xa) + int(xb) + int(xc);
  if (crossings != 2) {
    QOR_ASSERT(crossings != 0);
    return false;
  }
  cut->cross[0] = xa, cut->cross[1] = xb, cut->cross[2] = xc;
  cut->side = xa ? ((A & kEdgeCrossesSecond) ? 1 : 0) : ((B & kEdgeCrossesSecond) ? 1 : 0);
  cut->in[0] = (A & kEdgeEndInside) != 0, cut->in[1] = (A & kEdgeStartInside) != 0;
  cut->in[2] = (B & kEdgeStartInside) != 0;
  const CutTip t = TipOf(cut->cross, cut->in);
  int outside = t.tip;
  if (cut->in[t.tip]) {
    const int side = cut->side, e1 = t.e1, e2 = t.e2;
    const float t0 = road->SectionTurn(e.c[t.other[0]], side, e.point[e1], e.point[e2], e.segment[e1], e.segment[e2]);
    const float t1 = road->SectionTurn(e.c[t.other[1]], side, e.point[e1], e.point[e2], e.segment[e1], e.segment[e2]);
    if (t0 < 0 && t1 < 0) return false;
    outside = t0 > t1 ? t.other[0] : t.other[1];
  }
  cut->outside = outside, cut->e1 = t.e1, cut->e2 = t.e2;
  return true;
}

// Marks the leaf as cut and records its road reference; the cut stays open
// when the cell holds no more references.
void RecordCut(RoadWork& work, CellRoads& cell, BuildNode* n, const LeafEdges& e, const LeafCut& cut) {
  if (cell.refs.size() >= 65535) {
    if (!work.refsRefused++) LogMessage("qorTerrain: a cell holds 65,535 road references; further cuts stay open");
    return;
  }
  const bool *in = cut.in, *x = cut.cross;
  n->flags2 |= uint16_t((in[0] ? kFlags2InsideA : 0) | (in[1] ? kFlags2InsideB : 0) | (in[2] ? kFlags2InsideC : 0));
  n->flags2 |= uint16_t((x[0] ? kFlags2CrossA : 0) | (x[1] ? kFlags2CrossB : 0) | (x[2] ? kFlags2CrossC : 0));
  n->flags2 |= uint16_t(kFlags2ApexA << cut.outside);
  n->flags2 &= uint16_t(~kFlags2Unfinished);
  RoadRefBuild r;
  r.leaf = n, r.side = cut.side, r.outside = cut.outside;
  r.segment[0] = e.segment[cut.e1], r.segment[1] = e.segment[cut.e2];
  r.point[0] = e.point[cut.e1], r.point[1] = e.point[cut.e2];
  cell.refs.push_back(std::move(r));
  n->roadRef = uint16_t(cell.refs.size());
}

}  // namespace

int RoadTestLeaf(BuildContext& c, BuildNode* n, int markOnly) {
  RoadBuilder* road = c.roads.road;
  if (!road) return 1;
  LeafEdges e;
  const RoadContact contact = ClassifyLeaf(c, road, n, &e);
  if (contact == RoadContact::kNone) return 1;
  n->flags2 |= kFlags2Road | kFlags2Unfinished;
  if (markOnly) return 1;
  CellRoads& cell = CellOf(c, n);
  if (!KeepSideRef(c.roads, cell, n)) return 1;
  if (contact == RoadContact::kInside) {
    n->flags2 |= kFlags2InsideRoad;
    return 1;
  }
  LeafCut cut;
  if (!CutOf(road, e, &cut)) return 0;
  RecordCut(c.roads, cell, n, e, cut);
  return 1;
}

// ---- polylines, packing ---------------------------------------------------------------------------

void BuildRoadPolyline(BuildContext& c, BuildNode* leaf) {
  RoadBuilder* road = c.roads.road;
  if (!road || !leaf->roadRef) return;
  RoadRefBuild& r = CellOf(c, leaf).refs[leaf->roadRef - 1u];
  const float length = road->LengthBetween(r.side, r.point[0], r.point[1], r.segment[0], r.segment[1]);
  int n = RoundToInt(length / 5.0f) + 1;
  n = n < 2 ? 2 : n > 64 ? 64 : n;
  std::vector<Vec3> points(static_cast<size_t>(n));
  if (n == 2) {
    points[0] = r.point[0], points[1] = r.point[1];
  } else {
    road->Resample(r.side, length, r.point[0], r.point[1], r.segment[0], r.segment[1], n, points.data());
  }
  r.sideVertices.clear();
  for (const Vec3& p : points) {
    uint16_t i = road->AddSideVertex(p, r.side);
    if (i == 0xFFFF) {
      r.sideVertices.clear();
      return;
    }
    r.sideVertices.push_back(i);
  }
}

void PackCellRoads(BuildContext& c, int cellIndex) {
  TerrainCell* cell = &c.t->cells[cellIndex];
  CellRoads& w = c.roads.cells[size_t(cellIndex)];
  // Road references: kept when their leaf stayed a leaf and has its polyline.
  int32_t kept = 0;
  for (RoadRefBuild& r : w.refs) {
    if (!r.leaf->IsSplit() && r.leaf->roadRef && !r.sideVertices.empty()) {
      ++kept;
    } else if (!r.leaf->IsSplit() && r.leaf->roadRef) {
      r.leaf->flags2 |= kFlags2Unfinished;  // a cut without a polyline stays open
      r.leaf->roadRef = 0;
    } else {
      r.leaf->roadRef = 0;
    }
  }
  if (kept > 0) cell->roadRefs = NewArray<RoadReference*>(uint64_t(kept));
  int32_t at = 0;
  for (RoadRefBuild& r : w.refs) {
    if (r.sideVertices.empty() || r.leaf->IsSplit() || !r.leaf->roadRef || !cell->roadRefs) continue;
    RoadReference* out = new RoadReference;
    out->n = uint32_t(r.sideVertices.size());
    out->link = uint16_t(at + 1);
    out->rim = NewArray<uint16_t>(out->n);
    out->normals = NewArray<Vec3>(out->n - 1);
    cell->roadRefs[at++] = out;
    r.out = out;
    r.leaf->roadRef = out->link;
  }
  cell->h.roadRefCount = cell->roadRefsHeld = at;
  // Side references: kept when their leaf stayed a leaf.
  std::vector<BuildNode*> sides;
  for (BuildNode* leaf : w.sides) {
    if (leaf->IsSplit()) {
      leaf->sideRef = 0;
      continue;
    }
    sides.push_back(leaf);
  }
  if (!sides.empty()) cell->sideRefs = NewArray<RoadSideReference*>(sides.size());
  int32_t count = 0;
  for (BuildNode* leaf : sides) {
    if (!cell->sideRefs) {
      leaf->sideRef = 0;
      continue;
    }
    RoadSideReference* s = new RoadSideReference;
    s->road = c.roads.road;
    s->link = uint16_t(count + 1);
    cell->sideRefs[count++] = s;
    leaf->sideRef = s->link;
  }
  cell->h.sideRefCount = cell->sideRefsHeld = count;
  w.sides.swap(sides);
}

namespace {

// ---- carved leaves ---------------------------------------------------------------------------------
//
// Past the last cuts of an open road the side curves end inside leaves that no
// fan can cut, and the mesh ends with the line between the last side vertices
// of both sides, not along the leaves' edges. There, and in leaves whose cut
// could not be finished, the ground is the leaf less the road's mesh: the
// leaf's polygon less each mesh triangle that comes near it, convex piece by
// convex piece, so that ground and road meet without a gap or an overlap.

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

// Pieces whose area is below this (square units) are slivers of rounding and dropped.
constexpr double kSliver = 1e-5;

// How near a point must come to a segment to lie on it (squared distances):
// an edge of the road's mesh within a clipping's rounding (0.001, in double),
// an edge of a carved leaf (0.0001, in float, as the leaf's corners) and an
// edge of a carved piece when the pieces are emitted (kOnPieceEdge, in double).
constexpr double kOnMeshEdge2 = 1e-6;
constexpr float kOnLeafEdge2 = 1e-8f;
constexpr float kOnPieceEdge = 0.001f;
constexpr double kOnPieceEdge2 = double(kOnPieceEdge) * kOnPieceEdge;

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

namespace {

// The carved ground of a cell before it is emitted: each piece of each
// carved leaf as the vertices around it, and every vertex once by its place
// in x, z, so that pieces on both sides of an edge share their vertices.
struct CarvedPiece {
  BuildNode* leaf = nullptr;
  std::vector<uint16_t> ids;
};

struct CarvedCell {
  FragmentScratch& s;
  std::vector<CarvedPiece> pieces;
  std::vector<uint16_t> vertices;                                // distinct, in order of first use
  std::unordered_map<uint64_t, std::vector<uint16_t>> byPlace;  // x, z buckets of kSamePlace

  static constexpr float kSamePlace = 0.001f;
  static uint64_t Key(int64_t x, int64_t z) {
    return uint64_t(x) * 0x9E3779B97F4A7C15ull ^ uint64_t(z) * 0xC2B2AE3D27D4EB4Full;
  }
  static int64_t Bin(float v) { return int64_t(std::floor(double(v) / kSamePlace)); }
  explicit CarvedCell(FragmentScratch& scratch) : s(scratch) {}
  // The vertex already made within kSamePlace of (x, z) in x and z, or 0xFFFF.
  uint16_t Find(float x, float z) const {
    const std::vector<Vec3>& p = s.positions;
    const int64_t bx = Bin(x), bz = Bin(z);
    for (int64_t dx = -1; dx <= 1; ++dx)
      for (int64_t dz = -1; dz <= 1; ++dz) {
        auto it = byPlace.find(Key(bx + dx, bz + dz));
        if (it == byPlace.end()) continue;
        for (uint16_t i : it->second)
          if (std::fabs(p[i].x - x) <= kSamePlace && std::fabs(p[i].z - z) <= kSamePlace) return i;
      }
    return 0xFFFF;
  }
  void Add(uint16_t i) {
    const Vec3 q = s.positions[i];
    std::vector<uint16_t>& b = byPlace[Key(Bin(q.x), Bin(q.z))];
    if (std::find(b.begin(), b.end(), i) != b.end()) return;
    b.push_back(i);
    vertices.push_back(i);
  }
};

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

// ---- carved pieces emitted -------------------------------------------------------------------------

// The carved vertices of a cell by square buckets of x, z.
struct VertexBuckets {
  static constexpr float kBucket = 2.0f;
  const std::vector<Vec3>& p;  // the scratch's positions
  std::unordered_map<uint64_t, std::vector<uint16_t>> buckets;

  static int64_t Bin(float v) { return int64_t(std::floor(double(v) / kBucket)); }
  VertexBuckets(const std::vector<Vec3>& positions, const std::vector<uint16_t>& vertices) : p(positions) {
    for (uint16_t i : vertices) {
      const Vec3 q = p[i];
      buckets[CarvedCell::Key(Bin(q.x), Bin(q.z))].push_back(i);
    }
  }
  // The vertices other than ia and ib that lie on the edge ia - ib short of
  // its ends, with where they lie along it (0 at ia, 1 at ib).
  std::vector<std::pair<double, uint16_t>> OnEdge(uint16_t ia, uint16_t ib) const {
    const Vec3 a = p[ia], b = p[ib];
    std::vector<std::pair<double, uint16_t>> on;
    const int64_t x0 = Bin(std::fmin(a.x, b.x) - kOnPieceEdge), x1 = Bin(std::fmax(a.x, b.x) + kOnPieceEdge);
    const int64_t z0 = Bin(std::fmin(a.z, b.z) - kOnPieceEdge), z1 = Bin(std::fmax(a.z, b.z) + kOnPieceEdge);
    for (int64_t bx = x0; bx <= x1; ++bx)
      for (int64_t bz = z0; bz <= z1; ++bz) {
        auto it = buckets.find(CarvedCell::Key(bx, bz));
        if (it == buckets.end()) continue;
        for (uint16_t i : it->second) {
          if (i == ia || i == ib) continue;
          const Vec3 q = p[i];
          double t = 0;
          if (OnSegment<double>(a, b, q.x, q.z, kOnPieceEdge2, SegmentEnds::kOpen, EmptySegment::kHoldsNone, &t))
            on.push_back({t, i});
        }
      }
    return on;
  }
};

// The piece's vertices with those found on its edges, in order along each edge.
std::vector<uint16_t> RingOf(const CarvedPiece& piece, const VertexBuckets& buckets) {
  const size_t n = piece.ids.size();
  std::vector<uint16_t> ring;
  for (size_t k = 0; k < n; ++k) {
    ring.push_back(piece.ids[k]);
    std::vector<std::pair<double, uint16_t>> on = buckets.OnEdge(piece.ids[k], piece.ids[(k + 1) % n]);
    std::sort(on.begin(), on.end());
    for (const auto& [t, i] : on)
      if (ring.back() != i) ring.push_back(i);
  }
  return ring;
}

// The vertices' places in x, z; p: the scratch's positions.
P2 PlaceOf(const std::vector<Vec3>& p, uint16_t i) {
  const Vec3& q = p[i];
  return {q.x, q.z};
}

// Twice the signed area of the triangle of three vertices, in x, z.
double Area2(const std::vector<Vec3>& p, uint16_t a, uint16_t b, uint16_t c) {
  return Cross2(PlaceOf(p, a), PlaceOf(p, b), PlaceOf(p, c));
}

// The squared length of the edge u - v in x, z.
double Length2(const std::vector<Vec3>& p, uint16_t u, uint16_t v) {
  const P2 a = PlaceOf(p, u), b = PlaceOf(p, v);
  const double dx = b.x - a.x, dz = b.z - a.z;
  return dx * dx + dz * dz;
}

// Whether vertex q lies on the segment a - b (within kOnPieceEdge; any point
// lies on a segment of no length).
bool Between(const std::vector<Vec3>& p, uint16_t a, uint16_t q, uint16_t b) {
  return OnSegment<double>(p[a], p[b], p[q].x, p[q].z, kOnPieceEdge2, SegmentEnds::kClosed, EmptySegment::kHoldsAll);
}

// A triangle of a carved piece, unless two of its corners are one or it has no area.
void EmitPieceTriangle(FragmentScratch& s, CellWork& cw, BuildNode* leaf, uint16_t a, uint16_t b, uint16_t c) {
  constexpr double kNoArea = 2 * kSliver * 0.01;
  if (a == b || b == c || a == c) return;
  if (std::fabs(Area2(s.positions, a, b, c)) <= kNoArea) return;
  EmitUp(s, cw, leaf, a, b, c);
}

void EmitFan(FragmentScratch& s, CellWork& cw, BuildNode* leaf, const std::vector<uint16_t>& ring) {
  for (size_t i = 1; i + 1 < ring.size(); ++i) EmitPieceTriangle(s, cw, leaf, ring[0], ring[i], ring[i + 1]);
}

// Whether a vertex of the ring lies on the line between its neighbours.
bool HasStraightCorner(const std::vector<Vec3>& p, const std::vector<uint16_t>& ring) {
  const size_t n = ring.size();
  for (size_t k = 0; k < n; ++k)
    if (Between(p, ring[(k + n - 1) % n], ring[k], ring[(k + 1) % n])) return true;
  return false;
}

// Whether the ear a, b, c may be cut off: its new edge a - c passes no other
// vertex of the ring, nor its own tip b unless flat ears are allowed.
bool EarClear(const std::vector<Vec3>& p, const std::vector<uint16_t>& r, uint16_t a, uint16_t b, uint16_t c,
              bool flat) {
  bool clear = flat || !Between(p, a, b, c);
  for (size_t j = 0; j < r.size() && clear; ++j)
    if (r[j] != a && r[j] != b && r[j] != c) clear = !Between(p, a, r[j], c);
  return clear;
}

// The tip of the best shaped ear to cut from the ring (sense: the ring's
// winding, total: its area so far), whose cut leaves the rest an area; flat
// ears only when no other is clear. r.size() when none can be cut.
size_t BestEar(const std::vector<Vec3>& p, const std::vector<uint16_t>& r, double sense, double total) {
  constexpr double kFlat = 1e-9;
  const size_t m = r.size();
  size_t best = m;
  double bestShape = -1;
  for (int pass = 0; pass < 2 && best == m; ++pass) {
    for (size_t i = 0; i < m; ++i) {
      const uint16_t a = r[(i + m - 1) % m], b = r[i], c = r[(i + 1) % m];
      const double ar = sense * Area2(p, a, b, c);
      if (ar <= kFlat || sense * total - ar <= kFlat) continue;
      if (!EarClear(p, r, a, b, c, pass == 1)) continue;
      const double shape = ar / std::fmax(Length2(p, a, b), std::fmax(Length2(p, b, c), Length2(p, a, c)));
      if (shape > bestShape) bestShape = shape, best = i;
    }
  }
  return best;
}

// Ears, best shaped first, each cut off where its new edge passes no vertex
// (its own tip included: a flat ear leaves its tip on the edge the next
// triangle takes) and what remains keeps an area; flat ears only when
// nothing else is left; what no ear can take, as a fan.
void EmitEars(FragmentScratch& s, CellWork& cw, BuildNode* leaf, std::vector<uint16_t> r) {
  const std::vector<Vec3>& p = s.positions;
  double total = 0;
  for (size_t i = 0; i < r.size(); ++i) total += Area2(p, r[0], r[i], r[(i + 1) % r.size()]);
  const double sense = total < 0 ? -1.0 : 1.0;
  while (r.size() > 3) {
    const size_t m = r.size(), best = BestEar(p, r, sense, total);
    if (best == m) break;
    const uint16_t a = r[(best + m - 1) % m], b = r[best], c = r[(best + 1) % m];
    EmitPieceTriangle(s, cw, leaf, a, b, c);
    total -= sense * sense * Area2(p, a, b, c);
    r.erase(r.begin() + std::ptrdiff_t(best));
  }
  EmitFan(s, cw, leaf, r);
}

// Emits the carved pieces of a cell. A vertex of any piece that lies on
// another piece's edge (a corner of the piece beside it, or of the carved
// leaf across a leaf edge) becomes a vertex of that edge too, so that no edge
// passes a vertex at another height: the ground has no crack at any height
// the vertices take. A piece is its own fan when nothing was found on its
// sides and no vertex of it lies on the line between its neighbours.
void EmitCarved(CellWork& cw, CarvedCell& cc) {
  const VertexBuckets buckets(cc.s.positions, cc.vertices);
  for (const CarvedPiece& piece : cc.pieces) {
    std::vector<uint16_t> ring = RingOf(piece, buckets);
    if (ring.size() == piece.ids.size() && !HasStraightCorner(cc.s.positions, ring))
      EmitFan(cc.s, cw, piece.leaf, ring);
    else
      EmitEars(cc.s, cw, piece.leaf, std::move(ring));
  }
}

void CarveLeaves(RoadBuilder* road, CarvedCell& cc, BuildNode* n) {
  if (n->IsSplit()) {
    CarveLeaves(road, cc, n->left);
    CarveLeaves(road, cc, n->right);
  } else if (n->carved) {
    CarveLeaf(road, cc, n);
  }
}

}  // namespace

void RoadWaterParts(BuildContext& c, int cellIndex, std::vector<Vec3>* out) {
  for (TerrainRoad* r = c.t->roads; r; r = r->Next())
    if (RoadBuilder* b = dynamic_cast<RoadBuilder*>(r)) b->WaterParts(c.t, cellIndex, out);
}

// ---- fans, normals, links --------------------------------------------------------------------------

void EmitRoadLeaves(BuildContext& c, int cellIndex) {
  RoadBuilder* road = c.roads.road;
  CellWork& cw = c.cells[size_t(cellIndex)];
  CellRoads& w = c.roads.cells[size_t(cellIndex)];
  for (RoadRefBuild& r : w.refs) {
    if (!r.out || !r.out->rim) continue;
    BuildNode* leaf = r.leaf;
    const uint32_t n = r.out->n;
    for (uint32_t k = 0; k < n; ++k)
      r.out->rim[k] = c.scratch.lookups.free(c.scratch, road->SideVertex(r.side, r.sideVertices[k]).p);
    const uint16_t apex = leaf->vi[r.outside];
    r.out->apex = apex;
    if (leaf->carved) continue;
    for (uint32_t k = 0; k + 1 < n; ++k) EmitUp(c.scratch, cw, leaf, apex, r.out->rim[k], r.out->rim[k + 1]);
    uint16_t closing[3];
    if (ClosingTriangle(leaf->flags2, leaf->vi, r.out->rim[0], r.out->rim[n - 1], closing))
      EmitUp(c.scratch, cw, leaf, closing[0], closing[1], closing[2]);
  }
  if (road && road->MeshTriangleCount() > 0) {
    CarvedCell cc(c.scratch);
    for (BuildNode* root : cw.root) CarveLeaves(road, cc, root);
    EmitCarved(cw, cc);
  }
}

void RoadLeafNormals(BuildContext& c, BuildNode* leaf, const Vec3* positions) {
  TerrainCell* cell = &c.t->cells[leaf->cell];
  if (leaf->roadRef < 1 || leaf->roadRef > cell->h.roadRefCount) return;
  RoadReference* r = cell->roadRefs[leaf->roadRef - 1];
  if (!r->rim) return;
  uint16_t closing[3];
  if (ClosingTriangle(leaf->flags2, leaf->vi, r->rim[0], r->rim[r->n - 1], closing)) {
    Vec3 n = UpNormal(positions[closing[0]], positions[closing[1]], positions[closing[2]]);
    leaf->normal[0] = n.x, leaf->normal[1] = n.y, leaf->normal[2] = n.z;
  }
  for (uint32_t k = 1; r->normals && k < r->n; ++k)
    r->normals[k - 1] = UpNormal(positions[r->apex], positions[r->rim[k]], positions[r->rim[k - 1]]);
}

void LinkRoadSides(BuildContext& bc, BuildNode* leaf) {
  if (!leaf->sideRef) return;
  RoadBuilder* road = bc.roads.road;
  TerrainCell* cell = &bc.t->cells[leaf->cell];
  if (leaf->sideRef > cell->h.sideRefCount) return;
  RoadSideReference* s = cell->sideRefs[leaf->sideRef - 1];
  Vec3 c[3];
  Corners(bc, leaf, &c[0], &c[1], &c[2]);
  const float st[3] = {road->StationOf(c[0]), road->StationOf(c[1]), road->StationOf(c[2])};
  const StationRange range = StationsOf(st[0], st[1], st[2]);
  std::vector<uint16_t> found;
  road->TrianglesInRange(range.low, range.high, &found);
  if (found.size() > 65535) found.resize(65535);
  FreeArrayPtr(s->triangles);
  s->count = uint16_t(found.size());
  if (!found.empty()) {
    s->triangles = NewArray<uint16_t>(found.size());
    if (s->triangles) std::copy(found.begin(), found.end(), s->triangles); else s->count = 0;
  }
}

namespace {

void MarkLeaves(TerrainCell* cell, TriangleNode* n) {
  if (!n) return;
  if (n->Split()) {
    MarkLeaves(cell, n->Left());
    MarkLeaves(cell, n->Right());
    return;
  }
  if (n->r.roadRef && n->r.roadRef <= cell->h.roadRefCount) cell->roadRefs[n->r.roadRef - 1]->leaf = n;
  if (n->r.sideRef && n->r.sideRef <= cell->h.sideRefCount) cell->sideRefs[n->r.sideRef - 1]->leaf = n;
}

}  // namespace

void ExportCellRoads(BuildContext& c, int cellIndex) {
  TerrainCell* cell = &c.t->cells[cellIndex];
  MarkLeaves(cell, cell->root0);
  MarkLeaves(cell, cell->root1);
}

// ---- the stages over every road ----------------------------------------------------------------------

void BeginRoadBuild(BuildContext& c) {
  Terrain* t = c.t;
  ModuleState& st = State();
  if (st.openRoad) {
    RoadBuilder* open = st.openRoad;
    LogFormat("qorTerrain: road \"%s\" was never ended; the build goes on without it", open->name);
    delete open;
    st.openRoad = nullptr;
  }
  c.roads = RoadWork{};
  c.roads.road = FirstRoad(t);
  c.roads.cells.resize(size_t(t->h.cellCount));
  for (TerrainRoad* r = t->roads; r; r = r->Next())
    if (RoadBuilder* b = dynamic_cast<RoadBuilder*>(r)) b->plainLookups = c.tests.plainRoadLookups;
  DebugRoad() = c.roads.road;
}

void EndRoadBuild(BuildContext& c) {
  c.roads = RoadWork{};
  DebugRoad() = nullptr;
}

int FinishRoadSides(BuildContext& c) {
  int errors = 0;
  for (TerrainRoad* r = c.t->roads; r; r = r->Next())
    if (RoadBuilder* b = dynamic_cast<RoadBuilder*>(r)) errors += b->FinishSides();
  return errors;
}

void CreateRoadPieces(BuildContext& c) {
  for (TerrainRoad* r = c.t->roads; r; r = r->Next())
    if (RoadBuilder* b = dynamic_cast<RoadBuilder*>(r)) b->CreatePieces(c.t);
}

void BlendRoadHeights(BuildContext& c, Vec3* positions, int count) {
  for (TerrainRoad* r = c.t->roads; r; r = r->Next())
    if (RoadBuilder* b = dynamic_cast<RoadBuilder*>(r)) b->BlendHeights(positions, count);
}

RoadBuilder* FirstRoad(Terrain* t) { return t ? dynamic_cast<RoadBuilder*>(t->roads) : nullptr; }

}  // namespace qorterrain::builder
