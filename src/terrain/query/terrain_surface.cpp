// The drawn surface of a terrain, indexed for the queries: the triangles a
// frame sends for each cell (the ground above the water without the
// reflection copy, the water at y = 0) and the road pieces, each kept with
// its plane and its edges on x, z, and listed in a grid of buckets per cell.
// The cell's ground under the water (its second list, which the water hides)
// is kept too: the queries without the water rule and segments that start
// under the water meet it. Vehicles stand on, shots meet and decals lie on
// exactly what is seen; the trees and road records only answer where a cell
// draws nothing (data made by hand, points off the terrain).
//
// The index is made as the terrain is read and as a build's drawn data is
// final, and is kept beside the terrain's records (keyed by the terrain) until
// its teardown: the queries only read it and allocate nothing. When it cannot be made (memory runs out), the terrain answers from
// the trees and the road records everywhere, as a cell that draws nothing
// does, and the module says so once.
#include "terrain_surface.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "module/module_internal.h"
#include "plane_geometry.h"
#include "qor/kernel/console.h"
#include "query_internal.h"
#include "records/records_internal.h"

namespace qorterrain {

namespace {

// How far outside a triangle's edge (world units, on x and z) a point still
// counts as on it: shared edges hold no hair-line gap, and a point this close
// to an edge may take either side. A steep triangle's plane, carried that far
// past its edge, may not rise or fall more than kHeightTolerance: a sliver
// standing almost upright holds only the points on its edges.
constexpr float kEdgeTolerance = 2e-4f;
constexpr float kHeightTolerance = 1e-3f;

// Most buckets along a cell side.
constexpr int kMaxBuckets = 128;

// Plain minimum and maximum (no NaN rules: the index holds finite numbers only).
inline float Min(float a, float b) { return b < a ? b : a; }
inline float Max(float a, float b) { return b > a ? b : a; }

}  // namespace

// One cache line a triangle: what a point query tests comes in one read.
struct alignas(64) SurfaceTriangle {
  Vec3 p[3];             // corners as drawn
  float hx = 0, hz = 0;  // slope of the plane: y = p[0].y + hx (x - p[0].x) + hz (z - p[0].z)
  float inv[3] = {};     // per edge p[k] -> p[k + 1]: its orientation over its length on x, z
  float highY = 0;
  uint8_t surface = kSurfaceGround;
  uint8_t underWater = 0;  // ground drawn under the water (the second list)

  float HeightAt(float x, float z) const { return p[0].y + hx * (x - p[0].x) + hz * (z - p[0].z); }
  float Edge(int k, float x, float z) const {
    const Vec3& u = p[k];
    const Vec3& v = p[k == 2 ? 0 : k + 1];
    return ((v.x - u.x) * (z - u.z) - (v.z - u.z) * (x - u.x)) * inv[k];
  }
  // The smallest distance inside the three edges (world units on x, z): negative outside.
  float Inside(float x, float z) const { return Min(Min(Edge(0, x, z), Edge(1, x, z)), Edge(2, x, z)); }
  float LowY() const { return Min(p[0].y, Min(p[1].y, p[2].y)); }
  // Whether a point at this distance inside (negative: outside) counts as held.
  bool Holds(float inside) const {
    if (inside >= 0) return true;
    if (inside < -kEdgeTolerance) return false;
    return -inside * std::sqrt(hx * hx + hz * hz) <= kHeightTolerance;
  }
  Vec3 Normal() const {
    const float len = std::sqrt(hx * hx + 1 + hz * hz);
    return {-hx / len, 1 / len, -hz / len};
  }
};
static_assert(sizeof(SurfaceTriangle) == 64);

struct SurfaceGrid {
  int n = 0;  // buckets per side; 0 when the cell draws nothing
  float minX = 0, minZ = 0, scaleX = 0, scaleZ = 0;  // buckets per world unit
  uint32_t firstBucket = 0;                           // into DrawnSurface::bucketStart
  uint32_t firstTriangle = 0, triangles = 0;          // the cell's list in DrawnSurface::cellTriangles
  float lowY = 0, highY = 0;                          // of the cell's triangles

  // The bucket along one side: clamped first, then cut to a whole number.
  int Bucket(float v) const { return int(v > 0 ? (v < float(n - 1) ? v : float(n - 1)) : 0.0f); }
  int BucketX(float x) const { return Bucket((x - minX) * scaleX); }
  int BucketZ(float z) const { return Bucket((z - minZ) * scaleZ); }
};

class DrawnSurface {
 public:
  std::vector<SurfaceTriangle> tris;
  std::vector<SurfaceGrid> grids;      // one per cell
  std::vector<uint32_t> bucketStart;   // per bucket of every grid, then one past the last
  std::vector<uint32_t> refs;          // triangle indices, bucket by bucket
  std::vector<uint32_t> cellTriangles; // triangle indices, cell by cell, each once
  std::vector<float> bucketLow, bucketHigh;
  std::vector<uint32_t> marks;         // per triangle: the visit it was last tested in
  uint32_t visit = 0;

  // A fresh visit number: each triangle is tested once per query.
  uint32_t NextVisit() {
    if (++visit == 0) {
      std::fill(marks.begin(), marks.end(), 0u);
      visit = 1;
    }
    return visit;
  }
};

namespace {

// Adds triangle (a, b, c) when it has an area on x, z and faces up or down
// (a wall seen edge-on holds no point).
void AddTriangle(DrawnSurface& s, std::vector<uint32_t>& cellList, const Vec3& a, const Vec3& b, const Vec3& c,
                 int surface, bool underWater) {
  if (!Finite(a) || !Finite(b) || !Finite(c)) return;
  const double e1x = double(b.x) - a.x, e1z = double(b.z) - a.z, e2x = double(c.x) - a.x, e2z = double(c.z) - a.z;
  const double e1y = double(b.y) - a.y, e2y = double(c.y) - a.y;
  const double area = e1x * e2z - e1z * e2x;  // twice the signed area on x, z
  if (!(std::fabs(area) > 1e-9)) return;
  SurfaceTriangle t;
  t.p[0] = a, t.p[1] = b, t.p[2] = c;
  // y = a.y + hx dx + hz dz through b and c.
  t.hx = float((e1y * e2z - e2y * e1z) / area);
  t.hz = float((e2y * e1x - e1y * e2x) / area);
  const double sign = area > 0 ? 1.0 : -1.0;
  for (int k = 0; k < 3; ++k) {
    const Vec3& u = t.p[k];
    const Vec3& v = t.p[(k + 1) % 3];
    const double dx = double(v.x) - u.x, dz = double(v.z) - u.z;
    t.inv[k] = float(sign / std::sqrt(dx * dx + dz * dz));
  }
  t.highY = Max(a.y, Max(b.y, c.y));
  t.surface = uint8_t(surface);
  t.underWater = underWater ? 1 : 0;
  cellList.push_back(uint32_t(s.tris.size()));
  s.tris.push_back(t);
}

Vec3 At(const TerrainVertex& v) { return {v.x, v.y, v.z}; }
Vec3 At(const WaterVertex& v) { return {v.x, v.y, v.z}; }

// The triangles of an index list over vertices [0, vertexCount); indices past
// it are left out, as a draw would refuse them.
template <class V>
void AddList(DrawnSurface& s, std::vector<uint32_t>& cellList, const V* vertices, int32_t vertexCount,
             const uint16_t* indices, int32_t indexCount, int surface, bool underWater) {
  if (!vertices || !indices || vertexCount <= 0 || indexCount <= 0) return;
  for (int32_t i = 0; i + 2 < indexCount; i += 3) {
    const uint16_t i0 = indices[i], i1 = indices[i + 1], i2 = indices[i + 2];
    if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount) continue;
    AddTriangle(s, cellList, At(vertices[i0]), At(vertices[i1]), At(vertices[i2]), surface, underWater);
  }
}

// The cell's own drawn lists, with the counts checked as the draws check them.
void AddFragment(DrawnSurface& s, std::vector<uint32_t>& list, const CellFragment& f) {
  const FragmentHeader& h = f.h;
  // In 64 bits: the counts are any 32-bit words a damaged fragment may hold.
  const int32_t groundVertices = int32_t(std::clamp<int64_t>(int64_t(h.drawVertexCount) - h.reflectionVertexCount, 0,
                                                             std::max(h.vertexCount, 0)));
  const int32_t groundIndices = int32_t(std::clamp<int64_t>(int64_t(h.groundIndexCount) - h.reflectionIndexCount, 0,
                                                            std::max(h.groundIndexCount, 0)));
  AddList(s, list, f.vertices, groundVertices, f.groundIndices, groundIndices, kSurfaceGround, false);
  if (h.drawVertexCount >= 0 && h.secondVertexCount > 0 &&
      int64_t(h.drawVertexCount) + h.secondVertexCount <= h.vertexCount)
    AddList(s, list, f.vertices ? f.vertices + h.drawVertexCount : nullptr, h.secondVertexCount, f.secondIndices,
            h.secondIndexCount, kSurfaceGround, true);
  AddList(s, list, f.waterVertices, h.waterVertexCount, f.waterIndices, h.waterIndexCount, kSurfaceWater, false);
}

// Fills the buckets of one cell's grid from its triangle list.
void BucketCell(DrawnSurface& s, const TerrainCell& cell, SurfaceGrid& g, const std::vector<uint32_t>& list) {
  g.firstBucket = uint32_t(s.bucketStart.size());
  g.firstTriangle = uint32_t(s.cellTriangles.size()), g.triangles = uint32_t(list.size());
  s.cellTriangles.insert(s.cellTriangles.end(), list.begin(), list.end());
  if (list.empty()) return;
  const float sizeX = cell.h.maxX - cell.h.minX, sizeZ = cell.h.maxZ - cell.h.minZ;
  if (!(sizeX > 0) || !(sizeZ > 0)) return;
  // About as many buckets as triangles.
  g.n = std::clamp(int(std::ceil(std::sqrt(double(list.size())))), 1, kMaxBuckets);
  g.minX = cell.h.minX, g.minZ = cell.h.minZ;
  g.scaleX = float(g.n) / sizeX, g.scaleZ = float(g.n) / sizeZ;
  const size_t buckets = size_t(g.n) * size_t(g.n);
  std::vector<uint32_t> counts(buckets + 1, 0);
  auto range = [&](const SurfaceTriangle& t, int* x0, int* x1, int* z0, int* z1) {
    const float lx = Min(t.p[0].x, Min(t.p[1].x, t.p[2].x)) - kEdgeTolerance;
    const float hx = Max(t.p[0].x, Max(t.p[1].x, t.p[2].x)) + kEdgeTolerance;
    const float lz = Min(t.p[0].z, Min(t.p[1].z, t.p[2].z)) - kEdgeTolerance;
    const float hz = Max(t.p[0].z, Max(t.p[1].z, t.p[2].z)) + kEdgeTolerance;
    *x0 = g.BucketX(lx), *x1 = g.BucketX(hx), *z0 = g.BucketZ(lz), *z1 = g.BucketZ(hz);
  };
  g.lowY = INFINITY, g.highY = -INFINITY;
  for (uint32_t k : list) {
    int x0, x1, z0, z1;
    range(s.tris[k], &x0, &x1, &z0, &z1);
    for (int bz = z0; bz <= z1; ++bz)
      for (int bx = x0; bx <= x1; ++bx) counts[size_t(bz) * g.n + bx]++;
    g.lowY = Min(g.lowY, s.tris[k].LowY()), g.highY = Max(g.highY, s.tris[k].highY);
  }
  const size_t base = s.bucketStart.size();
  const uint32_t first = uint32_t(s.refs.size());
  uint32_t at = first;
  for (size_t b = 0; b < buckets; ++b) {
    s.bucketStart.push_back(at);
    at += counts[b];
  }
  s.refs.resize(at);
  s.bucketLow.resize(base + buckets, INFINITY);
  s.bucketHigh.resize(base + buckets, -INFINITY);
  std::vector<uint32_t> fill(s.bucketStart.begin() + long(base), s.bucketStart.end());
  // Highest first in every bucket: a point query stops at the first triangle
  // lower than what already holds the point.
  std::vector<uint32_t> byHeight(list);
  std::stable_sort(byHeight.begin(), byHeight.end(),
                   [&s](uint32_t a, uint32_t b) { return s.tris[a].highY > s.tris[b].highY; });
  for (uint32_t k : byHeight) {
    const SurfaceTriangle& t = s.tris[k];
    int x0, x1, z0, z1;
    range(t, &x0, &x1, &z0, &z1);
    for (int bz = z0; bz <= z1; ++bz)
      for (int bx = x0; bx <= x1; ++bx) {
        const size_t b = size_t(bz) * g.n + bx;
        s.refs[fill[b]++] = k;
        s.bucketLow[base + b] = Min(s.bucketLow[base + b], t.LowY());
        s.bucketHigh[base + b] = Max(s.bucketHigh[base + b], t.highY);
      }
  }
}

void FillSurface(Terrain* t, DrawnSurface* s) {
  if (!t->cells) return;
  const int32_t cells = std::max(0, std::min(t->h.cellCount, t->cellsHeld));
  // Room for every listed triangle at once.
  uint64_t listed = 0;
  for (int32_t i = 0; i < cells; ++i) {
    const TerrainCell& cell = t->cells[i];
    if (const CellFragment* f = cell.fragment)
      listed += uint64_t(std::max(0, f->h.groundIndexCount)) + uint64_t(std::max(0, f->h.secondIndexCount)) +
                uint64_t(std::max(0, f->h.waterIndexCount));
    for (const ListNode* n = cell.roadPieces; n; n = n->next)
      listed += uint64_t(std::max(0, static_cast<const RoadPiece*>(n)->b.indexCount));
  }
  s->tris.reserve(size_t(listed / 3));
  std::vector<uint32_t> drawn;
  drawn.reserve(size_t(listed / 3));
  for (int32_t i = 0; i < cells; ++i) {
    const TerrainCell& cell = t->cells[i];
    if (cell.fragment) AddFragment(*s, drawn, *cell.fragment);
    for (const ListNode* n = cell.roadPieces; n; n = n->next) {
      const RoadPiece* piece = static_cast<const RoadPiece*>(n);
      AddList(*s, drawn, piece->vertices, piece->b.vertexCount, piece->indices, piece->b.indexCount, kSurfaceRoad,
              false);
    }
  }
  // A triangle is drawn with one cell but may reach into its neighbours (a
  // road triangle goes with the cell under its centre, the water over a road
  // with the road's cell): every cell whose inside it reaches lists it. One
  // that only touches a cell's border is not listed there: the cell's own
  // triangles cover its border.
  const TerrainHeader& h = t->h;
  constexpr float kInside = 1e-3f;
  std::vector<std::vector<uint32_t>> lists(static_cast<size_t>(cells));
  for (uint32_t k : drawn) {
    const SurfaceTriangle& tri = s->tris[k];
    float lx = Min(tri.p[0].x, Min(tri.p[1].x, tri.p[2].x)) + kInside;
    float hx = Max(tri.p[0].x, Max(tri.p[1].x, tri.p[2].x)) - kInside;
    float lz = Min(tri.p[0].z, Min(tri.p[1].z, tri.p[2].z)) + kInside;
    float hz = Max(tri.p[0].z, Max(tri.p[1].z, tri.p[2].z)) - kInside;
    if (lx > hx) lx = hx = (tri.p[0].x + tri.p[1].x + tri.p[2].x) / 3;
    if (lz > hz) lz = hz = (tri.p[0].z + tri.p[1].z + tri.p[2].z) / 3;
    if (hx < -h.halfX || lx > h.halfX || hz < -h.halfZ || lz > h.halfZ) continue;
    const int c0 = std::max(0, t->ColumnAt(Max(lx, -h.halfX))),
              c1 = std::min(h.cellsX - 1, t->ColumnAt(Min(hx, h.halfX)));
    const int r0 = std::max(0, t->RowAt(Max(lz, -h.halfZ))), r1 = std::min(h.cellsZ - 1, t->RowAt(Min(hz, h.halfZ)));
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c) {
        const int64_t index = int64_t(r) * h.cellsX + c;
        if (index < cells) lists[size_t(index)].push_back(k);
      }
  }
  s->grids.resize(size_t(cells));
  for (int32_t i = 0; i < cells; ++i) BucketCell(*s, t->cells[i], s->grids[size_t(i)], lists[size_t(i)]);
  s->bucketStart.push_back(uint32_t(s->refs.size()));
  // The triangles in the order the buckets name them: a query's triangles
  // lie together in memory.
  std::vector<uint32_t> order(s->tris.size(), UINT32_MAX);
  std::vector<SurfaceTriangle> sorted;
  sorted.reserve(s->tris.size());
  for (uint32_t& k : s->refs) {
    if (order[k] == UINT32_MAX) order[k] = uint32_t(sorted.size()), sorted.push_back(s->tris[k]);
    k = order[k];
  }
  for (uint32_t& k : s->cellTriangles) k = order[k];
  s->tris.swap(sorted);
  s->marks.assign(s->tris.size(), 0u);
}

// The terrains' indexes, one for each terrain that has one.
std::unordered_map<const Terrain*, std::unique_ptr<DrawnSurface>>& Surfaces() {
  static std::unordered_map<const Terrain*, std::unique_ptr<DrawnSurface>> surfaces;
  return surfaces;
}

// Makes and keeps the index of the terrain's drawn data; false when memory
// ran out (nothing of it is kept then).
bool BuildSurface(Terrain* t) {
  std::unique_ptr<DrawnSurface> s(new (std::nothrow) DrawnSurface);
  if (!s) return false;
  try {
    if (State().run.failNextSurface) {
      State().run.failNextSurface = false;
      throw std::bad_alloc();
    }
    FillSurface(t, s.get());
    Surfaces()[t] = std::move(s);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

DrawnSurface* SurfaceOf(const Terrain* t) {
  auto found = Surfaces().find(t);
  return found != Surfaces().end() ? found->second.get() : nullptr;
}

const SurfaceGrid* GridOf(Terrain* t, const TerrainCell* cell, DrawnSurface** surface) {
  DrawnSurface* s = SurfaceOf(t);
  if (!s) return nullptr;
  const size_t index = size_t(cell - t->cells);
  if (index >= s->grids.size() || s->grids[index].n == 0) return nullptr;
  *surface = s;
  return &s->grids[index];
}

GroundAnswer Answer(const SurfaceTriangle& t, const Vec3& point) {
  if (t.surface == kSurfaceWater) return WaterAnswer({point.x, 0, point.z});
  return {{point, t.Normal(), {t.p[0], t.p[1], t.p[2]}}, t.surface};
}

}  // namespace

void ForgetDrawnSurface(Terrain* t) { Surfaces().erase(t); }

bool MakeDrawnSurface(Terrain* t) {
  ForgetDrawnSurface(t);
  if (BuildSurface(t)) return true;
  const char* text = "Terrain: no memory for the index of the drawn surface; the queries answer from the trees";
  qorConsole_Print("%s\n", text);
  if (State().logCallback) State().logCallback(text);
  return false;
}

bool HasDrawnSurface(const Terrain* t) { return SurfaceOf(t) != nullptr; }

bool DrawnGround(Terrain* t, const TerrainCell* cell, float x, float z, WaterRule rule, GroundAnswer* out) {
  if (!t->ContainsPoint(x, z)) return false;
  DrawnSurface* s = nullptr;
  const SurfaceGrid* g = GridOf(t, cell, &s);
  if (!g) return false;
  const size_t b = g->firstBucket + size_t(g->BucketZ(z)) * g->n + g->BucketX(x);
  // The topmost triangle that holds the point; one that holds it only within
  // the edge tolerance answers where none holds it plainly.
  const SurfaceTriangle* best = nullptr;
  float bestY = 0, bestInside = -INFINITY;
  for (uint32_t r = s->bucketStart[b]; r < s->bucketStart[b + 1]; ++r) {
    const SurfaceTriangle& tri = s->tris[s->refs[r]];
    if (bestInside >= 0 && tri.highY < bestY) break;  // the rest lie lower
    if (rule == WaterRule::kOff && tri.surface == kSurfaceWater) continue;
    const float inside = tri.Inside(x, z);
    if (!tri.Holds(inside)) continue;
    const float y = tri.HeightAt(x, z);
    const bool plain = inside >= 0, bestPlain = bestInside >= 0;
    if (!best || (plain && !bestPlain) || (plain == bestPlain && y > bestY))
      best = &tri, bestY = y, bestInside = inside;
  }
  if (!best) return false;
  // Ground under the water plane is water where the water rule holds.
  if (rule == WaterRule::kOn && best->surface != kSurfaceWater && bestY < 0)
    *out = WaterAnswer({x, 0, z});
  else
    *out = Answer(*best, {x, best->surface == kSurfaceWater ? 0.0f : bestY, z});
  return true;
}

namespace {
// Whether a triangle other than the water holds (x, z) plainly at a height
// (lifted by the radius) more than a step away from y: a hit held only
// within the edge tolerance gives way to it there, as the ground query's
// answer does (an upright sliver beside a step does not stand in for the
// ground drawn at the point).
bool PlainlyHeldElsewhere(const DrawnSurface& s, const SurfaceGrid& g, const SurfaceTriangle* self, float x, float y,
                          float z, float radius) {
  constexpr float kStep = 5 * kHeightTolerance;
  const size_t b = g.firstBucket + size_t(g.BucketZ(z)) * g.n + g.BucketX(x);
  for (uint32_t r = s.bucketStart[b]; r < s.bucketStart[b + 1]; ++r) {
    const SurfaceTriangle& tri = s.tris[s.refs[r]];
    if (&tri == self || tri.surface == kSurfaceWater || tri.Inside(x, z) < 0) continue;
    if (std::fabs(tri.HeightAt(x, z) + radius - y) > kStep) return true;
  }
  return false;
}
}  // namespace

int DrawnIntersect(Terrain* t, const TerrainCell* cell, const Vec3& from, const Vec3& to, float radius,
                   GroundAnswer* out) {
  DrawnSurface* s = nullptr;
  const SurfaceGrid* g = GridOf(t, cell, &s);
  if (!g) return -1;
  // The ground is met lifted by the radius, the water at y = 0 itself (only
  // by a segment going down across it).
  const float lift = Max(radius, 0.0f), sink = Min(radius, 0.0f);
  // Wholly above (or below) everything the cell draws.
  const float top = g->highY + lift, bottom = g->lowY + sink;
  if ((from.y > top && to.y > top) || (from.y < bottom && to.y < bottom)) return 0;
  const Vec3 d = Sub(to, from);
  // The segment's crossing of the water plane going down, from 0.0001 of its
  // length before its start (one starting a hair under the water still meets
  // it) to 1.0001; elsewhere none.
  float water = 2.0f;
  if (to.y < 0 && from.y > to.y) {
    const float w = from.y / (from.y - to.y);
    if (w >= -0.0001f && w <= 1.0001f) water = w;
  }
  const uint32_t visit = s->NextVisit();
  const SurfaceTriangle* best = nullptr;
  float bestT = 2.0f;
  Vec3 bestPoint{};
  // The buckets along the segment's path on x, z, in order.
  const float gx = (from.x - g->minX) * g->scaleX, gz = (from.z - g->minZ) * g->scaleZ;
  const float dx = d.x * g->scaleX, dz = d.z * g->scaleZ;
  int bx = g->BucketX(from.x), bz = g->BucketZ(from.z);
  const int stepX = dx > 0 ? 1 : -1, stepZ = dz > 0 ? 1 : -1;
  float nextX = INFINITY, nextZ = INFINITY;
  const float deltaX = dx != 0 ? std::fabs(1 / dx) : INFINITY, deltaZ = dz != 0 ? std::fabs(1 / dz) : INFINITY;
  if (dx > 0) nextX = (float(bx + 1) - gx) / dx;
  if (dx < 0) nextX = (gx - float(bx)) / -dx;
  if (dz > 0) nextZ = (float(bz + 1) - gz) / dz;
  if (dz < 0) nextZ = (gz - float(bz)) / -dz;
  float enter = 0;
  for (int steps = 0; steps < 4 * kMaxBuckets + 4; ++steps) {
    const float leave = Min(Min(nextX, nextZ), 1.0f);
    const size_t b = g->firstBucket + size_t(bz) * g->n + bx;
    const float y0 = from.y + d.y * Max(enter, 0.0f), y1 = from.y + d.y * leave;
    const float lo = Min(y0, y1) - 1e-3f, hi = Max(y0, y1) + 1e-3f;
    if (hi >= s->bucketLow[b] + sink && lo <= s->bucketHigh[b] + lift) {
      for (uint32_t r = s->bucketStart[b]; r < s->bucketStart[b + 1]; ++r) {
        const uint32_t k = s->refs[r];
        if (s->marks[k] == visit) continue;
        s->marks[k] = visit;
        const SurfaceTriangle& tri = s->tris[k];
        float u = water;
        if (tri.surface != kSurfaceWater) {
          // The plane lifted by the radius: y = p0.y + radius + hx (x - p0.x) + hz (z - p0.z).
          const float den = d.y - tri.hx * d.x - tri.hz * d.z;
          if (den == 0) continue;  // along the plane
          const float num =
              tri.p[0].y + radius + tri.hx * (from.x - tri.p[0].x) + tri.hz * (from.z - tri.p[0].z) - from.y;
          u = num / den;
        }
        if (!(u >= -0.0001f && u <= 1.0001f) || u >= bestT) continue;
        Vec3 hit = Add(from, Scale(d, u));
        const float inside = tri.Inside(hit.x, hit.z);
        if (!tri.Holds(inside)) continue;
        if (inside < 0 && PlainlyHeldElsewhere(*s, *g, &tri, hit.x, hit.y, hit.z, radius)) continue;
        if (tri.surface == kSurfaceWater) hit.y = 0;
        best = &tri, bestT = u, bestPoint = hit;
      }
    }
    // Nothing farther along can come before a hit found by now.
    if (best && bestT <= leave) break;
    if (leave >= 1.0f) break;
    if (nextX < nextZ) {
      bx += stepX, enter = nextX, nextX += deltaX;
      if (bx < 0 || bx >= g->n) break;
    } else {
      bz += stepZ, enter = nextZ, nextZ += deltaZ;
      if (bz < 0 || bz >= g->n) break;
    }
  }
  if (!best) return 0;
  *out = Answer(*best, bestPoint);
  return 1;
}

uint32_t DrawnVisit(Terrain* t) {
  DrawnSurface* s = SurfaceOf(t);
  return s ? s->NextVisit() : 0;
}

int DrawnPick(Terrain* t, const TerrainCell* cell, uint32_t visit, float x0, float z0, float x1, float z1,
              void (*emit)(void* context, const Vec3& a, const Vec3& b, const Vec3& c, int surface), void* context) {
  DrawnSurface* s = nullptr;
  const SurfaceGrid* g = GridOf(t, cell, &s);
  if (!g) return 0;
  auto offer = [&](uint32_t k) {
    if (s->marks[k] == visit) return;
    s->marks[k] = visit;
    const SurfaceTriangle& tri = s->tris[k];
    if (tri.underWater) return;  // the water is drawn over it
    // Counter-clockwise on x, z (seen from above), as the pick's clipping expects.
    if (Cross2(tri.p[0], tri.p[1], tri.p[2]) > 0)
      emit(context, tri.p[0], tri.p[1], tri.p[2], tri.surface);
    else
      emit(context, tri.p[0], tri.p[2], tri.p[1], tri.surface);
  };
  const int bx0 = g->BucketX(x0), bx1 = g->BucketX(x1), bz0 = g->BucketZ(z0), bz1 = g->BucketZ(z1);
  const uint64_t span = uint64_t(bx1 - bx0 + 1) * uint64_t(bz1 - bz0 + 1);
  if (span * 4 > uint64_t(g->n) * uint64_t(g->n)) {
    // A rectangle over much of the cell: its list, each triangle by its box.
    for (uint32_t i = 0; i < g->triangles; ++i) {
      const uint32_t k = s->cellTriangles[g->firstTriangle + i];
      const SurfaceTriangle& tri = s->tris[k];
      if (Max(tri.p[0].x, Max(tri.p[1].x, tri.p[2].x)) < x0 || Min(tri.p[0].x, Min(tri.p[1].x, tri.p[2].x)) > x1 ||
          Max(tri.p[0].z, Max(tri.p[1].z, tri.p[2].z)) < z0 || Min(tri.p[0].z, Min(tri.p[1].z, tri.p[2].z)) > z1)
        continue;
      offer(k);
    }
    return 1;
  }
  for (int bz = bz0; bz <= bz1; ++bz)
    for (int bx = bx0; bx <= bx1; ++bx) {
      const size_t b = g->firstBucket + size_t(bz) * g->n + bx;
      for (uint32_t r = s->bucketStart[b]; r < s->bucketStart[b + 1]; ++r) offer(s->refs[r]);
    }
  return 1;
}

}  // namespace qorterrain
