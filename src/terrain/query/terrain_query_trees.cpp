// The trees' answer to the ground and segment queries: a point descends a
// cell's binary triangle trees to the leaf that holds it and, where a road
// cuts a leaf, the road's own records tell the road from the ground beside
// it. The queries (terrain_query.cpp) answer from the drawn surface and ask
// this only where a cell draws nothing: cells without drawn lists, points off
// the terrain, and every cell of a terrain whose drawn index could not be
// made. Nothing here allocates.
#include <cmath>

#include "module/module_internal.h"
#include "plane_geometry.h"
#include "query_internal.h"
#include "records/records_internal.h"
#include "records/road_cases.h"

namespace qorterrain {

namespace {

// The answer of the plane through a (the anchor) with normal n at (x, z), for
// the triangle (a, b, c) of the given surface; with the water rule, a height
// below y = 0 answers water, whose plane holds the anchor.
GroundAnswer PlaneRule(float x, float z, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& n, int surface,
                       WaterRule rule) {
  const Vec3 q{x, 0, z};
  const float height = Dot(Sub(a, q), n) / n.y;
  if (height < 0 && rule == WaterRule::kOn) return WaterAnswer(q);
  return {{{x, height, z}, n, {a, b, c}}, surface};
}

Vec3 NodeNormal(const TriangleNode* n) { return {n->r.normal[0], n->r.normal[1], n->r.normal[2]}; }

GroundAnswer RoadRule(TerrainCell* cell, const TriangleNode* leaf, const Vec3& a, const Vec3& b, const Vec3& c, float x,
                      float z, WaterRule rule) {
  GroundAnswer answer;
  const bool covered =
      ForEachRoadLeafTriangle(cell, leaf, a, b, c, RoadLeafOrder::kBesideFirst, [&](const RoadLeafTriangle& tri) {
        if (!PointInTriangle2D(x, z, *tri.a, *tri.b, *tri.c)) return false;
        answer = PlaneRule(x, z, *tri.a, *tri.b, *tri.c, *tri.normal, tri.surface, rule);
        return true;
      });
  if (covered) return answer;
  // No record covers the point: the leaf's own plane answers, and the
  // statistics show the defect.
  State().roadRefError = 1;
  return PlaneRule(x, z, a, b, c, NodeNormal(leaf), kSurfaceGround, rule);
}

// ---- segments -------------------------------------------------------------------------
//
// A cell's part of the segment is P(t) = from + t d, t in [0, 1]. The leaves of
// a tree do not meet along the straight lines their parents were split on: a
// split point is the midpoint of the hypotenuse truncated on the cell's packed
// 0..255 grid, so the border between two subtrees is a polyline that strays up
// to sqrt(2) grid steps from the straight line (the strays of the levels below
// add up as a halving series). A node therefore hands each child the part of
// the segment that lies within its triangle widened by a margin above that,
// and a leaf answers only for points that lie in it: every point of the segment
// is tested against the leaf that holds it, and the nearest hit of all wins.

// The nearest hit found so far along the cell's segment.
struct SegmentProbe {
  Vec3 from, to, d;
  float radius;
  float margin;  // world units a subtree's leaves may stray outside its triangle
  float best;    // parameter of the nearest hit (above 1: none)
  GroundAnswer hit;
};

void Offer(SegmentProbe& p, float t, const GroundAnswer& hit) {
  if (t >= p.best) return;
  p.best = t, p.hit = hit;
}

// One triangle (a leaf, the part of a road leaf beside the road, a fan triangle
// or a road triangle) with its normal and the surface code of its ground, for
// the part t0 .. t1 of the segment that passes the leaf. The plane (lifted by
// the radius) counts where the segment meets it above the triangle; the
// crossing of the water plane y = 0 by a segment going down counts where it
// lies above the triangle, whatever the radius, and wins over a plane hit
// below y = 0. Points on an edge belong to both triangles.
void TriangleProbe(SegmentProbe& p, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& n, int surface,
                   float t0, float t1) {
  float den = Dot(p.d, n);
  if (den > -0.0001f && den < 0.0001f) return;  // parallel
  const float lo = (t0 > 0 ? t0 : 0.0f) - 0.0001f, top = (t1 < 1 ? t1 : 1.0f) + 0.0001f;
  const float hi = top < p.best ? top : p.best;
  bool water = false;
  float s = 0;
  Vec3 w{};
  if (p.to.y < 0) {
    s = p.from.y / (p.from.y - p.to.y);
    if (s >= lo && s <= hi) {
      w = Add(p.from, Scale(p.d, s));
      water = PointInTriangle2D(w.x, w.z, a, b, c) != 0;
    }
  }
  Vec3 lifted{a.x, a.y + p.radius, a.z};
  float t = Dot(Sub(lifted, p.from), n) / den;
  if (t >= lo && (t <= hi || water)) {
    Vec3 hit = Add(p.from, Scale(p.d, t));
    if (PointInTriangle2D(hit.x, hit.z, a, b, c)) {
      if (water && hit.y < 0)
        Offer(p, s, WaterAnswer(w));
      else
        Offer(p, t, {{hit, n, {a, b, c}}, surface});
      return;
    }
  }
  if (water) Offer(p, s, WaterAnswer(w));
}

void RoadLeafProbe(SegmentProbe& p, TerrainCell* cell, const TreeTriangle& leaf, float t0, float t1) {
  ForEachRoadLeafTriangle(cell, leaf.node, leaf.a, leaf.b, leaf.c, RoadLeafOrder::kBesideFirst,
                          [&](const RoadLeafTriangle& tri) {
                            TriangleProbe(p, *tri.a, *tri.b, *tri.c, *tri.normal, tri.surface, t0, t1);
                            return false;
                          });
}

// The parts of [t0, t1] on either side of the line u -> v, each widened by the
// margin: g(t) = o x the cross product of (v - u) and (P(t) - u) is positive on
// the positive side. False for a side that the part does not reach.
struct Sides {
  bool positive, negative;
  float p0, p1, n0, n1;
};

inline Sides SplitAt(const SegmentProbe& p, const Vec3& u, const Vec3& v, float o, float t0, float t1) {
  const float ex = v.x - u.x, ez = v.z - u.z;
  const float g0 = o * (ex * (p.from.z - u.z) - ez * (p.from.x - u.x)), g1 = o * (ex * p.d.z - ez * p.d.x);
  // The margin measured along the axes, which never falls short of the distance.
  const float room = p.margin * (std::fabs(ex) + std::fabs(ez));
  const float at0 = g0 + g1 * t0, at1 = g0 + g1 * t1;
  Sides s{true, true, t0, t1, t0, t1};
  if (at0 >= room && at1 >= room) {
    s.negative = false;
  } else if (at0 <= -room && at1 <= -room) {
    s.positive = false;
  } else if (g1 != 0) {
    const float toPositive = (-room - g0) / g1, toNegative = (room - g0) / g1;
    if (g1 > 0) {
      if (toPositive > s.p0) s.p0 = toPositive;
      if (toNegative < s.n1) s.n1 = toNegative;
    } else {
      if (toPositive < s.p1) s.p1 = toPositive;
      if (toNegative > s.n0) s.n0 = toNegative;
    }
    s.positive = s.p0 <= s.p1, s.negative = s.n0 <= s.n1;
  }
  return s;
}

// A node (a, b, c) of orientation o (the sign of its area, shared by all its
// descendants) for the part t0 .. t1 of the segment that passes it widened.
// Every edge of a node lies on the line an ancestor was split on (or on an
// edge of the cell), so narrowing by the split lines on the way down keeps
// each node's part within its widened triangle.
void NodeProbe(SegmentProbe& p, TerrainCell* cell, const TreeTriangle& n, float o, float t0, float t1) {
  if (t0 > p.best) return;  // nothing nearer can come from here
  if (!n.node->Split()) {
    if (n.node->r.flags2 & kFlags2Road)
      RoadLeafProbe(p, cell, n, t0, t1);
    else
      TriangleProbe(p, n.a, n.b, n.c, NodeNormal(n.node), kSurfaceGround, t0, t1);
    return;
  }
  // The children (m, c, a) and (m, a, b) lie on the positive and the negative
  // side of the line a -> m; the one the segment reaches first goes first.
  const Vec3 m = n.SplitPoint(cell);
  const Sides s = SplitAt(p, n.a, m, o, t0, t1);
  if (s.negative && (!s.positive || s.n0 <= s.p0)) {
    NodeProbe(p, cell, n.Left(m), o, s.n0, s.n1);
    if (s.positive) NodeProbe(p, cell, n.Right(m), o, s.p0, s.p1);
  } else if (s.positive) {
    NodeProbe(p, cell, n.Right(m), o, s.p0, s.p1);
    if (s.negative) NodeProbe(p, cell, n.Left(m), o, s.n0, s.n1);
  }
}

void RootProbe(SegmentProbe& p, TerrainCell* cell, const TriangleNode* root, float t0, float t1) {
  const TreeTriangle n = TreeTriangle::Root(cell, root);
  NodeProbe(p, cell, n, Cross2(n.a, n.b, n.c) > 0 ? 1.0f : -1.0f, t0, t1);
}

}  // namespace

bool TreeIntersect(Terrain* t, TerrainCell* cell, const Vec3& from, const Vec3& to, float radius, GroundAnswer* out) {
  // Above the cell's ground (lifted by the radius) and above the water surface
  // the segment meets nothing here: a cell wholly under water still holds its
  // crossing of y = 0.
  float top = cell->h.maxY + radius;
  if (top < 0) top = 0;
  if (from.y > top && to.y > top) return false;
  SegmentProbe p;
  p.from = from, p.to = to, p.d = Sub(to, from);
  p.radius = radius;
  // A grid step is a 255th of the cell; 1.5 steps cover the polyline's stray.
  p.margin = 1.5f * std::fmax(t->h.cellSizeX, t->h.cellSizeZ) / 255.0f;
  p.best = 2.0f;
  // The cell's part of the segment lies in the cell: the two roots, split along
  // the cell's diagonal (the base of each), take it on either side of it.
  const TriangleNode* root0 = cell->root0;
  const Vec3 &a = cell->Vertex(root0->r.corners[0]), &b = cell->Vertex(root0->r.corners[1]),
             &c = cell->Vertex(root0->r.corners[2]);
  const Sides s = SplitAt(p, b, c, Cross2(a, b, c) > 0 ? 1.0f : -1.0f, 0.0f, 1.0f);
  if (s.positive && (!s.negative || s.p0 <= s.n0)) {
    RootProbe(p, cell, root0, s.p0, s.p1);
    if (s.negative) RootProbe(p, cell, cell->root1, s.n0, s.n1);
  } else if (s.negative) {
    RootProbe(p, cell, cell->root1, s.n0, s.n1);
    if (s.positive) RootProbe(p, cell, root0, s.p0, s.p1);
  }
  if (p.best > 1.5f) return false;
  *out = p.hit;
  return true;
}

bool BesideRoadTriangle(uint16_t flags2, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& p0,
                        const Vec3& p1, Vec3 out[3]) {
  const Vec3 corners[] = {a, b, c, p0, p1};
  return RoadCaseTriangle(flags2, RoadCaseOrder::kAsListed, corners, out);
}

int ChildSide(const Vec3& a, const Vec3&, const Vec3&, const Vec3& m, const Vec3& p) {
  float ux = a.x - p.x, uz = a.z - p.z, vx = m.x - p.x, vz = m.z - p.z;
  return vz * ux - vx * uz < 0 ? 1 : 0;
}

// The leaf that holds the point, by the road rule or its plane.
GroundAnswer TreeGround(TerrainCell* cell, float x, float z, WaterRule rule) {
  TreeTriangle n = TreeTriangle::Root(cell, cell->RootAt(x, z));
  const Vec3 q{x, 0, z};
  while (n.node->Split()) {
    const Vec3 m = n.SplitPoint(cell);
    n = ChildSide(n.a, n.b, n.c, m, q) ? n.Left(m) : n.Right(m);
  }
  if (n.node->r.flags2 & kFlags2Road) return RoadRule(cell, n.node, n.a, n.b, n.c, x, z, rule);
  return PlaneRule(x, z, n.a, n.b, n.c, NodeNormal(n.node), kSurfaceGround, rule);
}

}  // namespace qorterrain
