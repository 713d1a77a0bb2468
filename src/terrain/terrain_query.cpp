// Ground and intersection queries: they descend a cell's binary triangle trees
// to the leaf that holds the point and, where a road cuts a leaf, use the road's
// own records to tell the road from the ground beside it. They allocate nothing.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "terrain_internal.h"

namespace qorterrain {

namespace {

// The plane through anchor with normal n at (x, z); the water rule below y = 0.
void PlaneRule(float x, float z, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& n) {
  Vec3 q{x, 0, z};
  float height = Dot(Sub(a, q), n) / n.y;
  ModuleState& st = State();
  GroundRecord& g = st.run.ground;
  g.corners[0] = a, g.corners[1] = b, g.corners[2] = c;
  if (height < 0 && st.run.waterRule) {
    g.point = {x, 0, z};
    g.normal = {0, 1, 0};
    // The water's plane answers: its anchor lies on it, not on the ground below.
    g.corners[0] = g.corners[1] = g.corners[2] = g.point;
    st.lastSurface = kSurfaceWater;
  } else {
    g.point = {x, height, z};
    g.normal = n;
  }
}

Vec3 NodeNormal(const TriangleNode* n) { return {n->r.normal[0], n->r.normal[1], n->r.normal[2]}; }

void RoadRule(Terrain* t, TerrainCell* cell, const TriangleNode* leaf, const Vec3& a, const Vec3& b, const Vec3& c,
              float x, float z) {
  ModuleState& st = State();
  const uint16_t flags2 = leaf->r.flags2;
  if ((flags2 & kFlags2InsideRoad) != kFlags2InsideRoad && leaf->r.roadRef) {
    const RoadReference* r = cell->RoadRef(leaf->r.roadRef);
    const Vec3& p0 = cell->Vertex(r->rim[0]);
    const Vec3& p1 = cell->Vertex(r->rim[r->n - 1]);
    Vec3 beside[3];
    if (BesideRoadTriangle(flags2, a, b, c, p0, p1, beside) &&
        PointInTriangle2D(x, z, beside[0], beside[1], beside[2])) {
      st.lastSurface = kSurfaceGround;
      PlaneRule(x, z, beside[0], beside[1], beside[2], NodeNormal(leaf));
      return;
    }
    const Vec3& apex = cell->Vertex(r->apex);
    for (uint32_t k = 1; k < r->n; ++k) {
      const Vec3& rk = cell->Vertex(r->rim[k]);
      const Vec3& rp = cell->Vertex(r->rim[k - 1]);
      if (PointInTriangle2D(x, z, apex, rk, rp)) {
        st.lastSurface = kSurfaceGround;
        PlaneRule(x, z, apex, rk, rp, r->normals[k - 1]);
        return;
      }
    }
  }
  if (leaf->r.sideRef) {
    const RoadSideReference* s = cell->SideRef(leaf->r.sideRef);
    const TerrainRoad* road = s->road;
    for (uint16_t k = 0; k < s->count; ++k) {
      const uint16_t* tri = road->indices + 3 * s->triangles[k];
      const Vec3& v0 = road->vertices[tri[0]];
      const Vec3& v1 = road->vertices[tri[1]];
      const Vec3& v2 = road->vertices[tri[2]];
      if (PointInTriangle2D(x, z, v0, v1, v2)) {
        st.lastSurface = kSurfaceRoad;
        PlaneRule(x, z, v0, v1, v2, road->normals[s->triangles[k]]);
        return;
      }
    }
  }
  // No record covers the point: the leaf's own plane answers, and the
  // statistics show the defect.
  st.roadRefError = 1;
  st.lastSurface = kSurfaceGround;
  PlaneRule(x, z, a, b, c, NodeNormal(leaf));
  (void)t;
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
  Vec3 point, normal;
  int surface;
};

void Offer(SegmentProbe& p, float t, const Vec3& point, const Vec3& normal, int surface) {
  if (t >= p.best) return;
  p.best = t, p.point = point, p.normal = normal, p.surface = surface;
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
        Offer(p, s, w, {0, 1, 0}, kSurfaceWater);
      else
        Offer(p, t, hit, n, surface);
      return;
    }
  }
  if (water) Offer(p, s, w, {0, 1, 0}, kSurfaceWater);
}

void RoadLeafProbe(SegmentProbe& p, TerrainCell* cell, const TriangleNode* leaf, const Vec3& a, const Vec3& b,
                   const Vec3& c, float t0, float t1) {
  const uint16_t flags2 = leaf->r.flags2;
  if ((flags2 & kFlags2InsideRoad) != kFlags2InsideRoad && leaf->r.roadRef) {
    const RoadReference* r = cell->RoadRef(leaf->r.roadRef);
    Vec3 beside[3];
    if (BesideRoadTriangle(flags2, a, b, c, cell->Vertex(r->rim[0]), cell->Vertex(r->rim[r->n - 1]), beside))
      TriangleProbe(p, beside[0], beside[1], beside[2], NodeNormal(leaf), kSurfaceGround, t0, t1);
    const Vec3& apex = cell->Vertex(r->apex);
    for (uint32_t k = 1; k < r->n; ++k)
      TriangleProbe(p, apex, cell->Vertex(r->rim[k]), cell->Vertex(r->rim[k - 1]), r->normals[k - 1],
                    kSurfaceGround, t0, t1);
  }
  if (leaf->r.sideRef) {
    const RoadSideReference* s = cell->SideRef(leaf->r.sideRef);
    const TerrainRoad* road = s->road;
    for (uint16_t k = 0; k < s->count; ++k) {
      const uint16_t* tri = road->indices + 3 * s->triangles[k];
      TriangleProbe(p, road->vertices[tri[0]], road->vertices[tri[1]], road->vertices[tri[2]],
                    road->normals[s->triangles[k]], kSurfaceRoad, t0, t1);
    }
  }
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
void NodeProbe(SegmentProbe& p, TerrainCell* cell, const TriangleNode* node, const Vec3& a, const Vec3& b,
               const Vec3& c, float o, float t0, float t1) {
  if (t0 > p.best) return;  // nothing nearer can come from here
  if (!node->Split()) {
    if (node->r.flags2 & kFlags2Road)
      RoadLeafProbe(p, cell, node, a, b, c, t0, t1);
    else
      TriangleProbe(p, a, b, c, NodeNormal(node), kSurfaceGround, t0, t1);
    return;
  }
  // The children (m, c, a) and (m, a, b) lie on the positive and the negative
  // side of the line a -> m; the one the segment reaches first goes first.
  const Vec3& m = cell->Vertex(node->Left()->r.corners[0]);
  const Sides s = SplitAt(p, a, m, o, t0, t1);
  if (s.negative && (!s.positive || s.n0 <= s.p0)) {
    NodeProbe(p, cell, node->Left(), m, a, b, o, s.n0, s.n1);
    if (s.positive) NodeProbe(p, cell, node->Right(), m, c, a, o, s.p0, s.p1);
  } else if (s.positive) {
    NodeProbe(p, cell, node->Right(), m, c, a, o, s.p0, s.p1);
    if (s.negative) NodeProbe(p, cell, node->Left(), m, a, b, o, s.n0, s.n1);
  }
}

void RootProbe(SegmentProbe& p, TerrainCell* cell, const TriangleNode* root, float t0, float t1) {
  const Vec3 &a = cell->Vertex(root->r.corners[0]), &b = cell->Vertex(root->r.corners[1]),
             &c = cell->Vertex(root->r.corners[2]);
  const float area = (b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x);
  NodeProbe(p, cell, root, a, b, c, area > 0 ? 1.0f : -1.0f, t0, t1);
}

// The nearest hit of the segment from .. to within the cell (to overwritten).
int CellIntersect(Terrain* t, TerrainCell* cell, const Vec3& from, Vec3* to, float radius) {
  // Above the cell's ground (lifted by the radius) and above the water surface
  // the segment meets nothing here: a cell wholly under water still holds its
  // crossing of y = 0.
  float top = cell->h.maxY + radius;
  if (top < 0) top = 0;
  if (from.y > top && to->y > top) return 0;
  SegmentProbe p;
  p.from = from, p.to = *to, p.d = Sub(*to, from);
  p.radius = radius;
  // A grid step is a 255th of the cell; 1.5 steps cover the polyline's stray.
  p.margin = 1.5f * std::fmax(t->h.cellSizeX, t->h.cellSizeZ) / 255.0f;
  p.best = 2.0f;
  p.surface = kSurfaceGround;
  // The cell's part of the segment lies in the cell: the two roots, split along
  // the cell's diagonal (the base of each), take it on either side of it.
  const TriangleNode* root0 = cell->root0;
  const Vec3 &a = cell->Vertex(root0->r.corners[0]), &b = cell->Vertex(root0->r.corners[1]),
             &c = cell->Vertex(root0->r.corners[2]);
  const float area = (b.x - a.x) * (c.z - a.z) - (b.z - a.z) * (c.x - a.x);
  const Sides s = SplitAt(p, b, c, area > 0 ? 1.0f : -1.0f, 0.0f, 1.0f);
  if (s.positive && (!s.negative || s.p0 <= s.n0)) {
    RootProbe(p, cell, root0, s.p0, s.p1);
    if (s.negative) RootProbe(p, cell, cell->root1, s.n0, s.n1);
  } else if (s.negative) {
    RootProbe(p, cell, cell->root1, s.n0, s.n1);
    if (s.positive) RootProbe(p, cell, root0, s.p0, s.p1);
  }
  if (p.best > 1.5f) return 0;
  ModuleState& st = State();
  st.run.ground.point = p.point;
  st.run.ground.normal = p.normal;
  st.lastSurface = p.surface;
  *to = p.point;
  return 1;
}

// The x adjustment of a segment along a diagonal; the rectangle widened by 0.001.
Vec3 AdjustedDirection(const Vec3& from, const Vec3& to) {
  Vec3 d = Sub(to, from);
  if (std::fabs(d.z) >= 0.0001f && std::fabs(std::fabs(d.x) - std::fabs(d.z)) < 0.0001f)
    d.x = (d.x < 0 ? -1.0f : 1.0f) * (std::fabs(d.z) + 0.001f);
  return d;
}

// A cell's part of the segment starts where the walk left the cell before,
// past the widened edge; the drawn triangles hold points only a little past
// their edges. The part handed to the drawn surface starts on the line a
// hair before the edge it crossed (leaving through side `left` of the cell
// before), so that no stretch near the edge goes untested.
Vec3 BackToEdge(const Vec3& from, const Vec3& to, const CellHeader& cell, int left) {
  constexpr float kBefore = 1e-4f;
  const Vec3 d = Sub(to, from);
  float t = 0;
  switch (left) {
    case 1: t = d.x < 0 ? (cell.maxX + kBefore - from.x) / d.x : 0; break;  // entered through maxX
    case 2: t = d.x > 0 ? (cell.minX - kBefore - from.x) / d.x : 0; break;  // through minX
    case 3: t = d.z < 0 ? (cell.maxZ + kBefore - from.z) / d.z : 0; break;  // through maxZ
    case 4: t = d.z > 0 ? (cell.minZ - kBefore - from.z) / d.z : 0; break;  // through minZ
    default: break;
  }
  if (!(t < 0) || !(t > -1e6f)) return from;
  return Add(from, Scale(d, t));
}

}  // namespace

GroundRecord& Ground() { return State().run.ground; }

namespace {
void TakeHit(const SurfaceHit& hit) {
  ModuleState& st = State();
  GroundRecord& g = st.run.ground;
  g.point = hit.point;
  g.normal = hit.normal;
  g.corners[0] = g.corners[1] = g.corners[2] = hit.anchor;
  st.lastSurface = hit.surface;
}
}  // namespace

bool BesideRoadTriangle(uint16_t flags2, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& p0,
                        const Vec3& p1, Vec3 out[3]) {
  const RoadCase* rc = FindRoadCase(flags2);
  if (!rc) return false;
  // The table's corners in the table's order.
  const Vec3* role[] = {&a, &b, &c, &p0, &p1};  // by RoadCaseCorner
  for (int k = 0; k < 3; ++k) out[k] = *role[int(rc->corner[k])];
  return true;
}

int ChildSide(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& m, const Vec3& p) {
  (void)b, (void)c;
  float ux = a.x - p.x, uz = a.z - p.z, vx = m.x - p.x, vz = m.z - p.z;
  return vz * ux - vx * uz < 0 ? 1 : 0;
}

int PointInTriangle2D(float px, float pz, const Vec3& a, const Vec3& b, const Vec3& c) {
  for (const Vec3* v : {&a, &b, &c})
    if (std::fabs(v->x - px) < 0.0001f && std::fabs(v->z - pz) < 0.0001f) return 1;
  float w1 = (a.z - pz) * (b.x - px) - (b.z - pz) * (a.x - px);
  float w2 = (b.z - pz) * (c.x - px) - (c.z - pz) * (b.x - px);
  float w3 = (c.z - pz) * (a.x - px) - (a.z - pz) * (c.x - px);
  float big = std::fabs(w1);
  if (std::fabs(w2) > big) big = std::fabs(w2);
  if (std::fabs(w3) > big) big = std::fabs(w3);
  if (!(big > 0)) return 1;  // all three 0 (or not numbers): inside
  int s[3];
  float w[3] = {w1 / big, w2 / big, w3 / big};
  for (int i = 0; i < 3; ++i) s[i] = w[i] < -0.005f ? -1 : w[i] > 0.005f ? 1 : 0;
  int seen = 0;
  for (int i = 0; i < 3; ++i) {
    if (!s[i]) continue;
    if (seen && seen != s[i]) return 0;
    seen = s[i];
  }
  return 1;
}

int ClipSegmentExit(const Vec3& from, Vec3* to, float minX, float minZ, float maxX, float maxZ) {
  Vec3 d = AdjustedDirection(from, *to);
  minX -= 0.001f, minZ -= 0.001f, maxX += 0.001f, maxZ += 0.001f;
  int side = 0;
  float t = 0;
  if (d.x > 0.0001f) {
    t = (maxX - from.x) / d.x;
    float zt = from.z + t * d.z;
    if (InUnitRange(t) && zt >= minZ && zt <= maxZ) side = 2;
  } else if (d.x < -0.0001f) {
    t = (minX - from.x) / d.x;
    float zt = from.z + t * d.z;
    if (InUnitRange(t) && zt >= minZ && zt <= maxZ) side = 1;
  }
  if (!side) {
    if (d.z > 0.0001f) {
      t = (maxZ - from.z) / d.z;
      float xt = from.x + t * d.x;
      if (InUnitRange(t) && xt >= minX && xt <= maxX) side = 4;
    } else if (d.z < -0.0001f) {
      t = (minZ - from.z) / d.z;
      float xt = from.x + t * d.x;
      if (InUnitRange(t) && xt >= minX && xt <= maxX) side = 3;
    }
  }
  if (side) {
    if (t < 0.00001f) t = 0.00001f;
    *to = Add(from, Scale(d, t));
  }
  return side;
}

int ClipSegmentEntry(Vec3* from, const Vec3& to, float minX, float minZ, float maxX, float maxZ) {
  Vec3 d = AdjustedDirection(*from, to);
  const float wMinX = minX - 0.001f, wMinZ = minZ - 0.001f, wMaxX = maxX + 0.001f, wMaxZ = maxZ + 0.001f;
  int side = 0;
  float t = 0;
  if (d.x > 0.0001f) {
    t = (wMinX - from->x) / d.x;
    float zt = from->z + t * d.z;
    if (InUnitRange(t) && zt >= wMinZ && zt <= wMaxZ) side = 1;
  } else if (d.x < -0.0001f) {
    t = (wMaxX - from->x) / d.x;
    float zt = from->z + t * d.z;
    if (InUnitRange(t) && zt >= wMinZ && zt <= wMaxZ) side = 2;
  }
  if (!side) {
    if (d.z > 0.0001f) {
      t = (wMinZ - from->z) / d.z;
      float xt = from->x + t * d.x;
      if (InUnitRange(t) && xt >= wMinX && xt <= wMaxX) side = 3;
    } else if (d.z < -0.0001f) {
      t = (wMaxZ - from->z) / d.z;
      float xt = from->x + t * d.x;
      if (InUnitRange(t) && xt >= wMinX && xt <= wMaxX) side = 4;
    }
  }
  if (!side) return 0;
  // The point where the segment meets the entered edge itself, put onto the
  // rectangle: a fixed step past the widened edge would leave a short segment
  // outside (0.00001 of its length is less than the widening).
  switch (side) {
    case 1: t = (minX - from->x) / d.x; break;
    case 2: t = (maxX - from->x) / d.x; break;
    case 3: t = (minZ - from->z) / d.z; break;
    default: t = (maxZ - from->z) / d.z; break;
  }
  if (t > 1) t = 1;
  Vec3 p = Add(*from, Scale(d, t));
  p.x = side == 1 ? minX : side == 2 ? maxX : std::fmin(std::fmax(p.x, minX), maxX);
  p.z = side == 3 ? minZ : side == 4 ? maxZ : std::fmin(std::fmax(p.z, minZ), maxZ);
  *from = p;
  return side;
}

namespace {
// The trees' answer: the leaf that holds the point, by the road rule or its plane.
void TreeGround(Terrain* t, TerrainCell* cell, float x, float z) {
  const TriangleNode* node = cell->RootAt(x, z);
  Vec3 a = cell->Vertex(node->r.corners[0]), b = cell->Vertex(node->r.corners[1]),
       c = cell->Vertex(node->r.corners[2]);
  const Vec3 q{x, 0, z};
  while (node->Split()) {
    Vec3 m = cell->Vertex(node->Left()->r.corners[0]);
    if (ChildSide(a, b, c, m, q)) {
      Vec3 na = m, nb = a, nc = b;
      a = na, b = nb, c = nc;
      node = node->Left();
    } else {
      Vec3 na = m, nb = c, nc = a;
      a = na, b = nb, c = nc;
      node = node->Right();
    }
  }
  if (node->r.flags2 & kFlags2Road)
    RoadRule(t, cell, node, a, b, c, x, z);
  else
    PlaneRule(x, z, a, b, c, NodeNormal(node));
}
}  // namespace

void GetGroundPoint(Terrain* t, float x, float z, Vec3* point, Vec3* normal, int* surface, bool waterRule) {
  ModuleState& st = State();
  st.run.waterRule = waterRule;
  st.lastSurface = kSurfaceGround;
  TerrainCell* cell = t->CellAtPosition(x, z);
  st.currentCell = cell;
  SurfaceHit hit;
  if (DrawnGround(t, cell, x, z, waterRule, &hit))
    TakeHit(hit);
  else
    TreeGround(t, cell, x, z);  // off the terrain, or a cell that draws nothing
  if (point) *point = st.run.ground.point;
  if (normal) *normal = st.run.ground.normal;
  if (surface) *surface = st.lastSurface;
}

int FindIntersection(Terrain* t, const Vec3& start, Vec3* end, float radius, Vec3* normal, int* surface) {
  ModuleState& st = State();
  const TerrainHeader& h = t->h;
  Vec3 from = start, to = *end;
  if (!t->ContainsPoint(from.x, from.z)) {
    ClipSegmentEntry(&from, to, -h.halfX, -h.halfZ, h.halfX, h.halfZ);
    if (!t->ContainsPoint(from.x, from.z)) return 0;
  }
  // from lies in the terrain (edges included): a point on its far edges
  // belongs to the last row or column.
  int row = std::min(t->RowAt(from.z), h.cellsZ - 1), column = std::min(t->ColumnAt(from.x), h.cellsX - 1);
  // The walk is bounded: each step enters a new cell, so more steps than the
  // grid can hold along a line mean the data is not a grid.
  const int limit = h.cellsX + h.cellsZ + 1000;
  int entered = 0;  // the side of the cell before through which the walk left it
  for (int steps = 0; steps < limit; ++steps) {
    if (!t->IsValidCell(row, column)) return 0;
    QOR_ASSERT(steps < 1000);
    TerrainCell* cell = t->GetCell(row, column);
    st.currentCell = cell;
    Vec3 segmentEnd = to;
    int side = ClipSegmentExit(from, &segmentEnd, cell->h.minX, cell->h.minZ, cell->h.maxX, cell->h.maxZ);
    SurfaceHit hit;
    const int drawn =
        DrawnIntersect(t, cell, entered ? BackToEdge(from, to, cell->h, entered) : from, segmentEnd, radius, &hit);
    if (drawn > 0) TakeHit(hit), segmentEnd = hit.point;
    if (drawn > 0 || (drawn < 0 && CellIntersect(t, cell, from, &segmentEnd, radius))) {
      *end = segmentEnd;
      if (normal) *normal = st.run.ground.normal;
      if (surface) *surface = st.lastSurface;
      return 1;
    }
    if (cell->Contains(to.x, to.z)) return 0;
    switch (side) {
      case 1: --column; break;
      case 2: ++column; break;
      case 3: --row; break;
      case 4: ++row; break;
      default: return 0;
    }
    entered = side;
    from = segmentEnd;
  }
  return 0;
}

}  // namespace qorterrain
