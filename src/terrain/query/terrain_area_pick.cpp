// The area pick: the terrain, road and water triangles within a circle,
// projected onto the ground, as a triangle list (decals, shadows, light
// spots). Where a cell draws its triangles they come from the drawn surface,
// else from the leaves of its trees and its road records.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "module/module_internal.h"
#include "plane_geometry.h"
#include "qor/platform/assert.h"
#include "query_internal.h"
#include "records/records_internal.h"
#include "terrain_surface.h"

namespace qorterrain {

namespace {

// ---- pick state ------------------------------------------------------------------------
// One pick's settings and output, made by PickArea and handed down to every
// step of the pick.
struct PickState {
  uint32_t stamp = 0;  // this pick's mark on the road triangles it emitted
  Vec3 centre = {};
  float radius = 0, radius2 = 0;
  // The largest float below radius2: a squared distance at most this is
  // strictly within the radius.
  float within2 = 0;
  int centreSurface = 0;
  uint8_t* out = nullptr;
  uint32_t stride = 0, triangles = 0, capacity = 0;
  int allSurfaces = 0;
  Terrain* terrain = nullptr;
};

// The stamp of the next pick. Never reset: the road triangles of the terrains
// carry the stamps of past picks (beyond the module's end too), and a stamp
// used again would skip them.
uint32_t NextStamp() {
  static uint32_t stamp = 0;
  return ++stamp;
}

// The stamps of a road's triangles: each holds the stamp of the last pick
// that emitted it, so that a triangle several leaves hold goes out once a pick.
struct RoadStamps {
  uint32_t* stamps = nullptr;
  int32_t count = 0;
  RoadStamps() = default;
  RoadStamps(const RoadStamps&) = delete;
  RoadStamps& operator=(const RoadStamps&) = delete;
  ~RoadStamps() { FreeArrayPtr(stamps); }
};

// The terrains' road stamps, by terrain and road, from a road's first pick to
// its terrain's teardown (ForgetPickStamps).
std::unordered_map<const Terrain*, std::unordered_map<const TerrainRoad*, RoadStamps>>& PickStamps() {
  static std::unordered_map<const Terrain*, std::unordered_map<const TerrainRoad*, RoadStamps>> stamps;
  return stamps;
}

// The stamps of the road's triangles, made zeroed at its first pick (again
// when its triangles changed in number); null when it has none or they
// cannot be made (its triangles then go out once for each leaf that holds
// them).
uint32_t* StampsOf(const Terrain* t, const TerrainRoad* road) {
  if (road->b.triangleCount <= 0) return nullptr;
  RoadStamps& s = PickStamps()[t][road];
  if (s.count != road->b.triangleCount) {
    FreeArrayPtr(s.stamps);
    s.stamps = NewArray<uint32_t>(uint64_t(road->b.triangleCount));
    s.count = s.stamps ? road->b.triangleCount : 0;
  }
  return s.stamps;
}

int CircleOverlapsTriangle(PickState& p, const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3& o = p.centre;
  if (PointInTriangle2D(o.x, o.z, a, b, c)) return 1;
  for (const Vec3* v : {&a, &b, &c}) {
    float dx = v->x - o.x, dz = v->z - o.z;
    if (dx * dx + dz * dz < p.radius2) return 1;
  }
  const Vec3* edges[3][2] = {{&a, &b}, {&b, &c}, {&a, &c}};
  for (auto& e : edges)
    if (OnSegment<float>(*e[0], *e[1], o.x, o.z, p.within2, SegmentEnds::kClosed, EmptySegment::kHoldsNone)) return 1;
  return 0;
}

void WriteVertex(PickState& p, uint32_t index, const Vec3& v) {
  float f[3] = {v.x, v.y, v.z};
  std::memcpy(p.out + size_t(index) * p.stride, f, sizeof(f));
}

void WriteTriangle(PickState& p, const Vec3& a, const Vec3& b, const Vec3& c) {
  uint32_t base = p.triangles * 3;
  WriteVertex(p, base, a), WriteVertex(p, base + 1, b), WriteVertex(p, base + 2, c);
  p.triangles++;
}

// Intersection on x, z of the lines p0 + s e0 and p1 + t e1 (average of the two solutions).
bool LineCross(const Vec3& p0, const Vec3& e0, const Vec3& p1, const Vec3& e1, Vec3* out) {
  float den = e0.x * e1.z - e0.z * e1.x;
  if (std::fabs(den) < 0.0001f) return false;
  float dx = p1.x - p0.x, dz = p1.z - p0.z;
  float s = (dx * e1.z - dz * e1.x) / den;
  float t = (dx * e0.z - dz * e0.x) / den;
  Vec3 a = Add(p0, Scale(e0, s)), b = Add(p1, Scale(e1, t));
  *out = Scale(Add(a, b), 0.5f);
  return true;
}

// The height at (x, z) of the plane through a, b, c when (x, z) lies in the
// triangle on x, z (within a hair); false outside it or for a triangle seen
// edge-on.
bool HeightInTriangle(const Vec3& a, const Vec3& b, const Vec3& c, float x, float z, float* y) {
  const float e1x = b.x - a.x, e1z = b.z - a.z, e2x = c.x - a.x, e2z = c.z - a.z;
  const float det = e1x * e2z - e1z * e2x;
  if (!(std::fabs(det) > 1e-12f)) return false;
  const float u = ((x - a.x) * e2z - (z - a.z) * e2x) / det, v = (e1x * (z - a.z) - e1z * (x - a.x)) / det;
  if (u < -1e-5f || v < -1e-5f || u + v > 1 + 1e-5f) return false;
  *y = a.y + u * (b.y - a.y) + v * (c.y - a.y);
  return true;
}

// Whether a triangle to emit is first tested against the pick circle.
enum class Clip { kNo, kToCircle };
// Whether a triangle to emit is split where it crosses the water plane, or
// has its heights below it raised to it.
enum class Water { kRaise, kSplit };
// Where a triangle to emit comes from: the trees (the ground query gives the
// heights of its shrunk corners) or the drawn surface (its own plane does).
enum class Source { kTrees, kDrawn };

// The pick's lift of its triangles above the ground they lie on.
constexpr float kLift = 0.05f;

void Emit(PickState& p, Vec3 A, Vec3 B, Vec3 C, Clip clip, Water water, int surface, Source source = Source::kTrees);

// A triangle that crosses the water plane, in three pieces cut at y = 0 (mask:
// the corners below it, A 1, C 2, B 4), each raised to the plane and emitted.
void EmitSplit(PickState& p, const Vec3& A, const Vec3& B, const Vec3& C, int mask, int surface, Source source) {
  Vec3 L, P, Q;
  if (mask == 1 || mask == 6)
    L = A, P = C, Q = B;
  else if (mask == 2 || mask == 5)
    L = C, P = B, Q = A;
  else
    L = B, P = A, Q = C;
  auto cross = [&](const Vec3& other) {
    float dy = L.y - other.y;
    QOR_ASSERT(std::fabs(dy) >= 0.0001f);
    float s = std::fabs(dy) >= 0.0001f ? L.y / dy : 0.0f;
    QOR_ASSERT(s >= -0.0001f && s <= 1.0001f);
    return Vec3{L.x + (other.x - L.x) * s, 0.0f, L.z + (other.z - L.z) * s};
  };
  Vec3 X1 = cross(P), X2 = cross(Q);
  // The pieces of a drawn road triangle above the water stay road; the
  // rest go by their height.
  const bool loneAbove = L.y > 0;
  L.y = std::fmax(L.y, 0.0f), P.y = std::fmax(P.y, 0.0f), Q.y = std::fmax(Q.y, 0.0f);
  Emit(p, L, X2, X1, Clip::kToCircle, Water::kRaise, loneAbove ? surface : 0, source);
  Emit(p, X1, X2, P, Clip::kToCircle, Water::kRaise, loneAbove ? 0 : surface, source);
  Emit(p, X2, Q, P, Clip::kToCircle, Water::kRaise, loneAbove ? 0 : surface, source);
}

// The triangle A, C, B shrunk to the circle: each edge line is pushed
// towards the centre until it lies at most the radius from it, and the
// corners are where the pushed lines cross; false when two are parallel.
bool ShrinkToCircle(PickState& p, const Vec3& A, const Vec3& B, const Vec3& C, Vec3* nA, Vec3* nB, Vec3* nC) {
  const Vec3& o = p.centre;
  const float r = p.radius;
  Vec3 points[3] = {A, C, B}, dirs[3] = {Sub(B, A), Sub(A, C), Sub(C, B)};
  for (int k = 0; k < 3; ++k) {
    Vec3 u = Sub(o, points[k]);
    const Vec3& d = dirs[k];
    if (u.z * d.x - u.x * d.z > 0) {
      float dd = Dot(d, d);
      if (!(dd > 0)) continue;
      Vec3 foot = Add(points[k], Scale(d, Dot(u, d) / dd));
      Vec3 w = Sub(o, foot);
      float len = std::sqrt(Dot(w, w));
      if (len < 0.0001f) continue;
      len = std::fmax(len, r);
      points[k] = Sub(o, Scale(w, r / len));
    }
  }
  return LineCross(points[1], dirs[1], points[0], dirs[0], nA) &&
         LineCross(points[0], dirs[0], points[2], dirs[2], nB) && LineCross(points[2], dirs[2], points[1], dirs[1], nC);
}

// The heights of the shrunk corners (lifted): a drawn triangle's own plane
// (corners: the triangle as given, before the water raised it), the
// ground query's for a triangle from the trees.
void LiftShrunk(PickState& p, const Vec3 corners[3], const Vec3& A, const Vec3& B, const Vec3& C, Source source,
                Vec3* nA, Vec3* nB, Vec3* nC) {
  if (source == Source::kDrawn) {
    // A drawn triangle keeps its own plane. Where the pushed edges crossed
    // over (a thin triangle near the centre) a corner falls outside it: the
    // triangle goes out whole, on the surface, rather than turned inside out
    // across whatever lies beside it.
    float y[3];
    Vec3* shrunk[3] = {nA, nB, nC};
    bool inside = true;
    for (int k = 0; k < 3 && inside; ++k)
      inside = HeightInTriangle(corners[0], corners[1], corners[2], shrunk[k]->x, shrunk[k]->z, &y[k]);
    if (!inside) {
      *nA = A, *nB = B, *nC = C;
      y[0] = A.y, y[1] = B.y, y[2] = C.y;
    }
    for (int k = 0; k < 3; ++k) shrunk[k]->y = std::fmax(y[k], 0.0f) + kLift;
  } else {
    for (Vec3* v : {nA, nB, nC}) {
      Vec3 ground;
      GetGroundPoint(p.terrain, v->x, v->z, &ground, nullptr, nullptr);
      v->y = ground.y + kLift;
    }
  }
}

// Emits one triangle of the pick.
void Emit(PickState& p, Vec3 A, Vec3 B, Vec3 C, Clip clip, Water water, int surface, Source source) {
  if (clip == Clip::kToCircle && !CircleOverlapsTriangle(p, A, B, C)) return;
  const Vec3 corners[3] = {A, B, C};
  if (water == Water::kSplit) {
    int mask = (A.y < 0 ? 1 : 0) + (C.y < 0 ? 2 : 0) + (B.y < 0 ? 4 : 0);
    if (mask == 7) {
      A.y = B.y = C.y = 0;
    } else if (mask != 0) {
      EmitSplit(p, A, B, C, mask, surface, source);
      return;
    }
  } else {
    A.y = std::fmax(A.y, 0.0f), B.y = std::fmax(B.y, 0.0f), C.y = std::fmax(C.y, 0.0f);
  }
  if (!p.allSurfaces) {
    if (surface == 0) surface = (A.y + B.y + C.y) / 3 <= 0.001f ? kSurfaceWater : kSurfaceGround;
    if (surface != p.centreSurface) return;
  }
  if (State().fullProj) {
    if (p.triangles >= p.capacity) return;  // the caller's room is full: the pick ends there
    A.y = std::fmax(A.y, 0.0f) + kLift, B.y = std::fmax(B.y, 0.0f) + kLift, C.y = std::fmax(C.y, 0.0f) + kLift;
    WriteTriangle(p, A, C, B);
    return;
  }
  Vec3 nA, nB, nC;
  if (!ShrinkToCircle(p, A, B, C, &nA, &nB, &nC)) return;
  LiftShrunk(p, corners, A, B, C, source, &nA, &nB, &nC);
  if (p.triangles >= p.capacity) return;
  WriteTriangle(p, nA, nC, nB);
}

void PickTree(PickState& p, TerrainCell* cell, const TreeTriangle& n) {
  const TriangleNode* node = n.node;
  if (!CircleOverlapsTriangle(p, n.a, n.b, n.c)) return;
  if (node->Split() && !(node->r.flags1 & kFlags1Water)) {
    const Vec3 m = n.SplitPoint(cell);
    PickTree(p, cell, n.Left(m));
    PickTree(p, cell, n.Right(m));
    return;
  }
  if (!(node->r.flags2 & kFlags2Road)) {
    Emit(p, n.a, n.b, n.c, Clip::kNo, (node->r.flags1 & kFlags1CrossesWater) ? Water::kSplit : Water::kRaise,
         (node->r.flags1 & kFlags1Submerged) ? kSurfaceWater : 0);
    return;
  }
  // The leaf's ground goes by its height; each road triangle goes once a
  // pick (its stamp), turned to the ground's winding.
  ForEachRoadLeafTriangle(cell, node, n.a, n.b, n.c, RoadLeafOrder::kFanFirst, [&p](const RoadLeafTriangle& tri) {
    if (tri.surface != kSurfaceRoad) {
      Emit(p, *tri.a, *tri.b, *tri.c, Clip::kToCircle, Water::kSplit, 0);
      return false;
    }
    uint32_t* stamps = StampsOf(p.terrain, tri.road);
    if (stamps && stamps[tri.roadTriangle] == p.stamp) return false;
    Emit(p, *tri.b, *tri.a, *tri.c, Clip::kToCircle, Water::kRaise, kSurfaceRoad);
    if (stamps) stamps[tri.roadTriangle] = p.stamp;
    return false;
  });
}

// A drawn triangle; shrunk to the circle, a road triangle that dips under
// the water is split at the water plane as the ground is (the water is drawn
// over its lower part). Whole triangles (FullProj) go out as they are drawn.
void EmitDrawn(void* pick, const Vec3& a, const Vec3& b, const Vec3& c, int surface) {
  PickState& p = *static_cast<PickState*>(pick);
  const bool dips = surface == kSurfaceRoad && !State().fullProj && (a.y < 0 || b.y < 0 || c.y < 0) &&
                    (a.y > 0 || b.y > 0 || c.y > 0);
  Emit(p, a, b, c, Clip::kToCircle, dips ? Water::kSplit : Water::kRaise, surface, Source::kDrawn);
}

void PickRoot(PickState& p, TerrainCell* cell, const TriangleNode* root) {
  PickTree(p, cell, TreeTriangle::Root(cell, root));
}

}  // namespace

void PickArea(Terrain* t, const Vec3& centre, float radius, void* vertices, uint32_t stride, uint32_t capacity,
              uint32_t* count, int allSurfaces) {
  PickState p;
  p.stamp = NextStamp();
  *count = 0;
  Vec3 c;
  int code = 0;
  GetGroundPoint(t, centre.x, centre.z, &c, nullptr, &code);
  p.terrain = t;
  p.centre = c;
  p.centreSurface = code;
  p.radius = radius, p.radius2 = radius * radius;
  p.within2 = std::nextafter(p.radius2, -std::numeric_limits<float>::infinity());
  p.out = static_cast<uint8_t*>(vertices);
  p.stride = stride, p.triangles = 0, p.capacity = capacity / 3;
  p.allSurfaces = allSurfaces;
  const TerrainHeader& h = t->h;
  // Ranges in floats first: a circle far outside must not overflow the conversion.
  float c0 = (c.x - radius + h.halfX) / h.cellSizeX, c1 = (c.x + radius + h.halfX) / h.cellSizeX;
  float r0 = (c.z - radius + h.halfZ) / h.cellSizeZ, r1 = (c.z + radius + h.halfZ) / h.cellSizeZ;
  if (!(c0 < float(h.cellsX)) || !(c1 > -1.0f) || !(r0 < float(h.cellsZ)) || !(r1 > -1.0f)) return;
  int firstColumn = std::max(0, int(std::fmax(c0, 0.0f))),
      lastColumn = std::min(h.cellsX - 1, int(std::fmin(c1, float(h.cellsX))));
  int firstRow = std::max(0, int(std::fmax(r0, 0.0f))),
      lastRow = std::min(h.cellsZ - 1, int(std::fmin(r1, float(h.cellsZ))));
  // The drawn triangles where a cell draws any, else the trees' leaves.
  const uint32_t visit = DrawnVisit(t);
  for (int row = firstRow; row <= lastRow; ++row)
    for (int column = firstColumn; column <= lastColumn; ++column) {
      TerrainCell* cell = t->GetCell(row, column);
      State().currentCell = cell;
      if (visit && DrawnPick(t, cell, visit, c.x - radius, c.z - radius, c.x + radius, c.z + radius, EmitDrawn, &p))
        continue;
      PickRoot(p, cell, cell->root0);
      PickRoot(p, cell, cell->root1);
    }
  *count = 3 * p.triangles;
}

void ForgetPickStamps(const Terrain* t) { PickStamps().erase(t); }

}  // namespace qorterrain
