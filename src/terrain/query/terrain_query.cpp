// Ground and intersection queries: they answer from the drawn surface, the
// triangles the cells draw, through its index (terrain_surface.cpp), and fall
// back to the trees and the road records (terrain_query_trees.cpp) where a
// cell draws nothing. The segment query walks the cells the segment passes
// in order (the walk the lines of sight share). They allocate nothing.
#include <cmath>
#include <initializer_list>

#include "module/module_internal.h"
#include "qor/platform/assert.h"
#include "query_internal.h"
#include "records/records_internal.h"
#include "terrain_surface.h"

namespace qorterrain {

LastQuery& QueryRecords() {
  static LastQuery records;
  return records;
}

namespace {

// The x adjustment of a segment along a diagonal.
Vec3 AdjustedDirection(const Vec3& from, const Vec3& to) {
  Vec3 d = Sub(to, from);
  if (std::fabs(d.z) >= 0.0001f && std::fabs(std::fabs(d.x) - std::fabs(d.z)) < 0.0001f)
    d.x = (d.x < 0 ? -1.0f : 1.0f) * (std::fabs(d.z) + 0.001f);
  return d;
}

// Whether a line crosses a rectangle's side on its way in or on its way out.
enum class Passage { kEntering, kLeaving };

struct SideCrossing {
  CellSide side;
  float t;  // where along from + t d
};

// Where the line from + t d crosses the side at `edge` of coordinate u (x or
// z) that runs along the other coordinate v: that side, when t lies in the
// unit range and v within [vLow, vHigh] there.
inline SideCrossing AcrossSide(CellSide side, float edge, float u, float du, float v, float dv, float vLow,
                               float vHigh) {
  const float t = (edge - u) / du;
  const float vt = v + t * dv;
  if (InUnitRange(t) && vt >= vLow && vt <= vHigh) return {side, t};
  return {CellSide::kNone, t};
}

// The side of the rectangle, widened by 0.001, that the line from + t d
// crosses at a t in the unit range, entering or leaving: an x side when
// there is one, else a z side; kNone when neither. (A template on the
// passage: the cell walk clips every cell it passes.)
template <Passage kPassage>
SideCrossing CrossedSide(const Vec3& from, const Vec3& d, float minX, float minZ, float maxX, float maxZ) {
  minX -= 0.001f, minZ -= 0.001f, maxX += 0.001f, maxZ += 0.001f;
  constexpr bool leaving = kPassage == Passage::kLeaving;
  // Leaving, the line crosses the far side in its direction; entering, the near one.
  constexpr CellSide kLowX = leaving ? CellSide::kMinX : CellSide::kMaxX;
  constexpr CellSide kHighX = leaving ? CellSide::kMaxX : CellSide::kMinX;
  constexpr CellSide kLowZ = leaving ? CellSide::kMinZ : CellSide::kMaxZ;
  constexpr CellSide kHighZ = leaving ? CellSide::kMaxZ : CellSide::kMinZ;
  SideCrossing c{CellSide::kNone, 0};
  if (d.x > 0.0001f)
    c = AcrossSide(kHighX, leaving ? maxX : minX, from.x, d.x, from.z, d.z, minZ, maxZ);
  else if (d.x < -0.0001f)
    c = AcrossSide(kLowX, leaving ? minX : maxX, from.x, d.x, from.z, d.z, minZ, maxZ);
  if (c.side != CellSide::kNone) return c;
  if (d.z > 0.0001f)
    c = AcrossSide(kHighZ, leaving ? maxZ : minZ, from.z, d.z, from.x, d.x, minX, maxX);
  else if (d.z < -0.0001f)
    c = AcrossSide(kLowZ, leaving ? minZ : maxZ, from.z, d.z, from.x, d.x, minX, maxX);
  return c;
}

// A cell's part of the segment starts where the walk left the cell before,
// past the widened edge; the drawn triangles hold points only a little past
// their edges. The part handed to the drawn surface starts on the line a
// hair before the edge it crossed (the side `previousExit` of the cell
// before, the opposite side of this one), so that no stretch near the edge
// goes untested.
Vec3 BackToEdge(const Vec3& from, const Vec3& to, const CellHeader& cell, CellSide previousExit) {
  constexpr float kBefore = 1e-4f;
  const Vec3 d = Sub(to, from);
  float t = 0;
  switch (previousExit) {
    case CellSide::kMinX: t = d.x < 0 ? (cell.maxX + kBefore - from.x) / d.x : 0; break;  // entered through maxX
    case CellSide::kMaxX: t = d.x > 0 ? (cell.minX - kBefore - from.x) / d.x : 0; break;  // through minX
    case CellSide::kMinZ: t = d.z < 0 ? (cell.maxZ + kBefore - from.z) / d.z : 0; break;  // through maxZ
    case CellSide::kMaxZ: t = d.z > 0 ? (cell.minZ - kBefore - from.z) / d.z : 0; break;  // through minZ
    case CellSide::kNone: break;
  }
  if (!(t < 0) || !(t > -1e6f)) return from;
  return Add(from, Scale(d, t));
}

// The records of the last query (its ground record and last surface) take the answer.
void Record(const GroundAnswer& a) {
  LastQuery& last = QueryRecords();
  last.ground = a;  // the answer's record part
  last.lastSurface = a.surface;
}

// The answer of one cell's part of the segment, from the drawn surface or,
// where the cell draws nothing, from its trees.
bool SegmentInCell(Terrain* t, const WalkStep& step, const Vec3& to, float radius, GroundAnswer* out) {
  TerrainCell* cell = step.cell;
  const Vec3 drawnFrom =
      step.previousExit != CellSide::kNone ? BackToEdge(step.from, to, cell->h, step.previousExit) : step.from;
  const int drawn = DrawnIntersect(t, cell, drawnFrom, step.end, radius, out);
  return drawn > 0 || (drawn < 0 && TreeIntersect(t, cell, step.from, step.end, radius, out));
}

}  // namespace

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

CellSide ClipSegmentExit(const Vec3& from, Vec3* to, float minX, float minZ, float maxX, float maxZ) {
  const Vec3 d = AdjustedDirection(from, *to);
  SideCrossing c = CrossedSide<Passage::kLeaving>(from, d, minX, minZ, maxX, maxZ);
  if (c.side != CellSide::kNone) {
    if (c.t < 0.00001f) c.t = 0.00001f;
    *to = Add(from, Scale(d, c.t));
  }
  return c.side;
}

CellSide ClipSegmentEntry(Vec3* from, const Vec3& to, float minX, float minZ, float maxX, float maxZ) {
  const Vec3 d = AdjustedDirection(*from, to);
  const CellSide side = CrossedSide<Passage::kEntering>(*from, d, minX, minZ, maxX, maxZ).side;
  if (side == CellSide::kNone) return side;
  // The point where the segment meets the entered edge itself, put onto the
  // rectangle: a fixed step past the widened edge would leave a short segment
  // outside (0.00001 of its length is less than the widening).
  float t = 0;
  switch (side) {
    case CellSide::kMinX: t = (minX - from->x) / d.x; break;
    case CellSide::kMaxX: t = (maxX - from->x) / d.x; break;
    case CellSide::kMinZ: t = (minZ - from->z) / d.z; break;
    default: t = (maxZ - from->z) / d.z; break;
  }
  if (t > 1) t = 1;
  Vec3 p = Add(*from, Scale(d, t));
  p.x = side == CellSide::kMinX ? minX : side == CellSide::kMaxX ? maxX : std::fmin(std::fmax(p.x, minX), maxX);
  p.z = side == CellSide::kMinZ ? minZ : side == CellSide::kMaxZ ? maxZ : std::fmin(std::fmax(p.z, minZ), maxZ);
  *from = p;
  return side;
}

GroundAnswer GroundQuery(Terrain* t, float x, float z, WaterRule rule) {
  TerrainCell* cell = t->CellAtPosition(x, z);
  State().currentCell = cell;
  GroundAnswer a;
  // Nothing drawn holds the point (off the terrain, a cell that draws nothing): the trees answer.
  if (!DrawnGround(t, cell, x, z, rule, &a)) a = TreeGround(cell, x, z, rule);
  Record(a);
  return a;
}

void GetGroundPoint(Terrain* t, float x, float z, Vec3* point, Vec3* normal, int* surface, WaterRule rule) {
  const GroundAnswer a = GroundQuery(t, x, z, rule);
  if (point) *point = a.point;
  if (normal) *normal = a.normal;
  if (surface) *surface = a.surface;
}

int FindIntersection(Terrain* t, const Vec3& start, Vec3* end, float radius, Vec3* normal, int* surface) {
  QueryRecords().lastSurface = kSurfaceGround;  // what a segment that meets nothing leaves
  const Vec3 to = *end;
  return WalkCells(t, start, to, 0, [&](const WalkStep& step) {
    QOR_ASSERT(step.steps < 1000);
    State().currentCell = step.cell;
    GroundAnswer a;
    if (!SegmentInCell(t, step, to, radius, &a)) return step.cell->Contains(to.x, to.z) ? 0 : kWalkOn;
    Record(a);
    *end = a.point;
    if (normal) *normal = a.normal;
    if (surface) *surface = a.surface;
    return 1;
  });
}

}  // namespace qorterrain
