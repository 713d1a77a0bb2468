// Ground and intersection queries: they descend a cell's binary triangle trees
// to the leaf that holds the point and, where a road cuts a leaf, use the road's
// own records to tell the road from the ground beside it. They allocate nothing.
#include <cmath>
#include <initializer_list>

#include "terrain_internal.h"

namespace qorterrain {

namespace {

GroundRecord g_ground = {{0, 0, 0}, {0, 1, 0}, {}};

inline int Sign(float v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// The plane through anchor with normal n at (x, z); the water rule below y = 0.
void PlaneRule(float x, float z, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& n) {
  Vec3 q{x, 0, z};
  float height = Dot(Sub(a, q), n) / n.y;
  g_ground.corners[0] = a, g_ground.corners[1] = b, g_ground.corners[2] = c;
  if (height < 0) {
    g_ground.point = {x, 0, z};
    g_ground.normal = {0, 1, 0};
    State().lastSurface = kSurfaceWater;
  } else {
    g_ground.point = {x, height, z};
    g_ground.normal = n;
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

int SegmentTriangleHit(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& from, Vec3* to, float radius,
                       const Vec3& n, bool checkInside) {
  Vec3 d = Sub(*to, from);
  float den = Dot(d, n);
  if (den > -0.0001f && den < 0.0001f) return 0;
  bool waterHit = false;
  Vec3 w{};
  if (to->y < 0) {
    float s = from.y / (from.y - to->y);
    if (s >= -0.0001f && s <= 1.0001f) {
      w = Add(from, Scale(d, s));
      waterHit = PointInTriangle2D(w.x, w.z, a, b, c) != 0;
    }
  }
  Vec3 lifted{a.x, a.y + radius, a.z};
  float t = Dot(Sub(lifted, from), n) / den;
  if (t >= -0.0001f && t <= 1.0001f) {
    Vec3 hit = Add(from, Scale(d, t));
    if (checkInside) {
      Vec3 c1 = Cross(Sub(hit, a), Sub(hit, b));
      Vec3 c2 = Cross(Sub(hit, b), Sub(hit, c));
      Vec3 c3 = Cross(Sub(hit, c), Sub(hit, a));
      int s1 = Sign(Dot(c1, c2)), s2 = Sign(Dot(c2, c3)), s3 = Sign(Dot(c3, c1));
      if (s1 != s2 || s2 != s3) return 0;
    }
    if (waterHit && hit.y < 0) {
      g_ground.point = w;
      g_ground.normal = {0, 1, 0};
      State().lastSurface = kSurfaceWater;
    } else {
      g_ground.point = hit;
      g_ground.normal = n;
    }
    *to = g_ground.point;
    return 1;
  }
  if (waterHit) {
    g_ground.point = w;
    g_ground.normal = {0, 1, 0};
    State().lastSurface = kSurfaceWater;
    *to = w;
    return 1;
  }
  return 0;
}

int RoadLeafIntersect(TerrainCell* cell, const TriangleNode* leaf, const Vec3& a, const Vec3& b, const Vec3& c,
                      const Vec3& from, Vec3* to, float radius) {
  ModuleState& st = State();
  const uint16_t flags2 = leaf->r.flags2;
  if ((flags2 & kFlags2InsideRoad) != kFlags2InsideRoad && leaf->r.roadRef) {
    const RoadReference* r = cell->RoadRef(leaf->r.roadRef);
    Vec3 beside[3];
    if (BesideRoadTriangle(flags2, a, b, c, cell->Vertex(r->rim[0]), cell->Vertex(r->rim[r->n - 1]), beside)) {
      st.lastSurface = kSurfaceGround;
      if (SegmentTriangleHit(beside[0], beside[1], beside[2], from, to, radius, NodeNormal(leaf), true)) return 1;
    }
    const Vec3& apex = cell->Vertex(r->apex);
    for (uint32_t k = 1; k < r->n; ++k) {
      st.lastSurface = kSurfaceGround;
      if (SegmentTriangleHit(apex, cell->Vertex(r->rim[k]), cell->Vertex(r->rim[k - 1]), from, to, radius,
                             r->normals[k - 1], true))
        return 1;
    }
  }
  if (leaf->r.sideRef) {
    const RoadSideReference* s = cell->SideRef(leaf->r.sideRef);
    const TerrainRoad* road = s->road;
    for (uint16_t k = 0; k < s->count; ++k) {
      const uint16_t* tri = road->indices + 3 * s->triangles[k];
      int before = st.lastSurface;
      if (SegmentTriangleHit(road->vertices[tri[0]], road->vertices[tri[1]], road->vertices[tri[2]], from, to,
                             radius, road->normals[s->triangles[k]], true)) {
        if (st.lastSurface == before) st.lastSurface = kSurfaceRoad;  // a water crossing stays water
        return 1;
      }
    }
  }
  return 0;
}

int NodeIntersect(TerrainCell* cell, const TriangleNode* node, const Vec3& a, const Vec3& b, const Vec3& c,
                  const Vec3& from, Vec3* to, float radius) {
  if (node->Split()) {
    const Vec3& m = cell->Vertex(node->Left()->r.corners[0]);
    int sFrom = ChildSide(a, b, c, m, from), sTo = ChildSide(a, b, c, m, *to);
    if (sFrom == sTo) {
      return sFrom ? NodeIntersect(cell, node->Left(), m, a, b, from, to, radius)
                   : NodeIntersect(cell, node->Right(), m, c, a, from, to, radius);
    }
    Vec3 d = Sub(*to, from), e = Sub(a, m);
    float den = e.z * d.x - e.x * d.z;
    if (std::fabs(den) < 0.0001f) return 0;
    float s = ((from.z - a.z) * e.x - (from.x - a.x) * e.z) / den;
    if (s < 0 || s > 1) return 0;
    Vec3 mid = Add(from, Scale(d, s));
    Vec3 firstTo = mid;
    int hit = sFrom ? NodeIntersect(cell, node->Left(), m, a, b, from, &firstTo, radius)
                    : NodeIntersect(cell, node->Right(), m, c, a, from, &firstTo, radius);
    if (hit) {
      *to = firstTo;
      return 1;
    }
    return sFrom ? NodeIntersect(cell, node->Right(), m, c, a, mid, to, radius)
                 : NodeIntersect(cell, node->Left(), m, a, b, mid, to, radius);
  }
  if (node->r.flags2 & kFlags2Road) return RoadLeafIntersect(cell, node, a, b, c, from, to, radius);
  return SegmentTriangleHit(a, b, c, from, to, radius, NodeNormal(node), false);
}

int TreeIntersect(TerrainCell* cell, const TriangleNode* root, const Vec3& from, Vec3* to, float radius) {
  return NodeIntersect(cell, root, cell->Vertex(root->r.corners[0]), cell->Vertex(root->r.corners[1]),
                       cell->Vertex(root->r.corners[2]), from, to, radius);
}

int CellIntersect(Terrain* t, TerrainCell* cell, const Vec3& from, Vec3* to, float radius) {
  float top = cell->h.maxY + radius;
  if (from.y > top && to->y > top) return 0;
  TriangleNode* rootFrom = cell->RootAt(from.x, from.z);
  TriangleNode* rootTo = cell->RootAt(to->x, to->z);
  if (rootFrom == rootTo) return TreeIntersect(cell, rootFrom, from, to, radius);
  Vec3 d = Sub(*to, from);
  float den = d.x / t->h.cellSizeX + d.z / t->h.cellSizeZ;
  if (std::fabs(den) < 0.0001f) return 0;
  float s = (1 - (from.x - cell->h.minX) / t->h.cellSizeX - (from.z - cell->h.minZ) / t->h.cellSizeZ) / den;
  Vec3 mid = Add(from, Scale(d, s));
  Vec3 firstTo = mid;
  if (TreeIntersect(cell, rootFrom, from, &firstTo, radius)) {
    *to = firstTo;
    return 1;
  }
  return TreeIntersect(cell, rootTo, mid, to, radius);
}

// The x adjustment of a segment along a diagonal; the rectangle widened by 0.001.
Vec3 AdjustedDirection(const Vec3& from, const Vec3& to) {
  Vec3 d = Sub(to, from);
  if (std::fabs(d.z) >= 0.0001f && std::fabs(std::fabs(d.x) - std::fabs(d.z)) < 0.0001f)
    d.x = (d.x < 0 ? -1.0f : 1.0f) * (std::fabs(d.z) + 0.001f);
  return d;
}

}  // namespace

GroundRecord& Ground() { return g_ground; }

bool BesideRoadTriangle(uint16_t flags2, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& p0,
                        const Vec3& p1, Vec3 out[3]) {
  switch (flags2 & kFlags2SplitCase) {
    case 0x20A: out[0] = a, out[1] = p0, out[2] = c; return true;
    case 0x20C: out[0] = a, out[1] = b, out[2] = p1; return true;
    case 0x40C: out[0] = a, out[1] = b, out[2] = p0; return true;
    case 0x416: out[0] = p1, out[1] = b, out[2] = c; return true;
    case 0x80A: out[0] = a, out[1] = p1, out[2] = c; return true;
    case 0x816: out[0] = p0, out[1] = b, out[2] = c; return true;
    default: return false;
  }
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
  float big = std::fmax(std::fabs(w1), std::fmax(std::fabs(w2), std::fabs(w3)));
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
  minX -= 0.001f, minZ -= 0.001f, maxX += 0.001f, maxZ += 0.001f;
  int side = 0;
  float t = 0;
  if (d.x > 0.0001f) {
    t = (minX - from->x) / d.x;
    float zt = from->z + t * d.z;
    if (InUnitRange(t) && zt >= minZ && zt <= maxZ) side = 1;
  } else if (d.x < -0.0001f) {
    t = (maxX - from->x) / d.x;
    float zt = from->z + t * d.z;
    if (InUnitRange(t) && zt >= minZ && zt <= maxZ) side = 2;
  }
  if (!side) {
    if (d.z > 0.0001f) {
      t = (minZ - from->z) / d.z;
      float xt = from->x + t * d.x;
      if (InUnitRange(t) && xt >= minX && xt <= maxX) side = 3;
    } else if (d.z < -0.0001f) {
      t = (maxZ - from->z) / d.z;
      float xt = from->x + t * d.x;
      if (InUnitRange(t) && xt >= minX && xt <= maxX) side = 4;
    }
  }
  if (side) *from = Add(*from, Scale(d, t + 0.00001f));
  return side;
}

void GetGroundPoint(Terrain* t, float x, float z, Vec3* point, Vec3* normal, int* surface) {
  ModuleState& st = State();
  st.lastSurface = kSurfaceGround;
  TerrainCell* cell = t->CellAtPosition(x, z);
  st.currentCell = cell;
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
  if (point) *point = g_ground.point;
  if (normal) *normal = g_ground.normal;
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
  int row = t->RowAt(from.z), column = t->ColumnAt(from.x);
  // The walk is bounded: each step enters a new cell, so more steps than the
  // grid can hold along a line mean the data is not a grid.
  const int limit = h.cellsX + h.cellsZ + 1000;
  for (int steps = 0; steps < limit; ++steps) {
    if (!t->IsValidCell(row, column)) return 0;
    QOR_ASSERT(steps < 1000);
    TerrainCell* cell = t->GetCell(row, column);
    st.currentCell = cell;
    Vec3 segmentEnd = to;
    int side = ClipSegmentExit(from, &segmentEnd, cell->h.minX, cell->h.minZ, cell->h.maxX, cell->h.maxZ);
    if (CellIntersect(t, cell, from, &segmentEnd, radius)) {
      *end = segmentEnd;
      if (normal) *normal = g_ground.normal;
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
    from = segmentEnd;
  }
  return 0;
}

}  // namespace qorterrain
