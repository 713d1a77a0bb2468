#pragma once
// The ground and segment queries, the geometry they share with the lines of
// sight, the cell walk, path validation, the area pick, and the trees' answer
// where a cell draws nothing. The drawn surface they answer from is in
// terrain_surface.h.
#include <algorithm>
#include <cstdint>

#include "records/records_internal.h"

namespace qorterrain {

// ---- queries (terrain_query.cpp) ---------------------------------------------------------
// The ground record: a point of the ground, its normal and the triangle whose
// plane gave it. The queries keep the last query's (QueryRecords).
struct GroundRecord {
  Vec3 point;
  Vec3 normal;      // unit, facing up
  Vec3 corners[3];  // of the triangle whose plane answered; corners[0] is the plane's anchor
                    // (the water's: the point on y = 0, all three)
};
// The records of the last ground or segment query: its surface code and its
// ground record, both taken from its answer. Kept as the module's records;
// nothing here reads them.
struct LastQuery {
  int lastSurface = 1;
  GroundRecord ground = {{0, 0, 0}, {0, 1, 0}, {}};
};
LastQuery& QueryRecords();
// The answer of a ground or segment query, from the drawn surface or the
// trees: the ground record and the surface code of what answered.
struct GroundAnswer : GroundRecord {
  int surface;  // 1 ground, 2 road, 3 water
};
// The water plane's answer at a point on it.
inline GroundAnswer WaterAnswer(const Vec3& at) { return {{at, {0, 1, 0}, {at, at, at}}, kSurfaceWater}; }
// Whether ground below y = 0 answers as the water over it (on), or as itself,
// under the water as well (off: surface 1 or 2).
enum class WaterRule { kOn, kOff };
// The ground query: the answer at (x, z), which the module's ground record
// and last surface take.
GroundAnswer GroundQuery(Terrain* t, float x, float z, WaterRule rule = WaterRule::kOn);
void GetGroundPoint(Terrain* t, float x, float z, Vec3* point, Vec3* normal, int* surface,
                    WaterRule rule = WaterRule::kOn);
int FindIntersection(Terrain* t, const Vec3& start, Vec3* end, float radius, Vec3* normal, int* surface);
int PointInTriangle2D(float px, float pz, const Vec3& a, const Vec3& b, const Vec3& c);
// The sides of a cell (or of the terrain's rectangle) that a segment crosses.
enum class CellSide { kNone = 0, kMinX = 1, kMaxX = 2, kMinZ = 3, kMaxZ = 4 };
// Moves from onto the rectangle where the segment from -> to enters it; the
// side entered, kNone (from unchanged) when the segment does not enter it.
CellSide ClipSegmentEntry(Vec3* from, const Vec3& to, float minX, float minZ, float maxX, float maxZ);
// Moves to a little past the side where the segment from -> to leaves the
// rectangle; the side left, kNone (to unchanged) when it ends inside.
CellSide ClipSegmentExit(const Vec3& from, Vec3* to, float minX, float minZ, float maxX, float maxZ);
inline bool InUnitRange(float t) { return t >= -0.001f && t <= 1.001f; }

// The cell walk of the segment query and the lines of sight:
// the cells that from -> to passes, in order, each with its part of the
// segment. A part ends where the segment leaves the cell (a little past its
// widened edge) or at the segment's end; the next part starts there.
struct WalkStep {
  TerrainCell* cell;
  Vec3 from, end;         // the cell's part of the segment
  CellSide previousExit;  // the side of the cell before through which the walk left it (kNone: the first cell)
  int steps;              // cells walked before this one
};
// What a visit answers to go on to the next cell.
constexpr int kWalkOn = -1;
// Hands visit each cell the segment passes until it answers other than
// kWalkOn: that is the walk's answer. 0 when the segment misses the terrain;
// `past` when it leaves the grid or has no next cell. The walk is bounded:
// each step enters a new cell, so more steps than the grid can hold along a
// line mean the data is not a grid.
template <typename Visit>
int WalkCells(Terrain* t, Vec3 from, const Vec3& to, int past, Visit&& visit) {
  const TerrainHeader& h = t->h;
  if (!t->ContainsPoint(from.x, from.z)) {
    ClipSegmentEntry(&from, to, -h.halfX, -h.halfZ, h.halfX, h.halfZ);
    if (!t->ContainsPoint(from.x, from.z)) return 0;
  }
  // from lies in the terrain (edges included): a point on its far edges
  // belongs to the last row or column.
  int row = std::min(t->RowAt(from.z), h.cellsZ - 1), column = std::min(t->ColumnAt(from.x), h.cellsX - 1);
  const int limit = h.cellsX + h.cellsZ + 1000;
  CellSide previousExit = CellSide::kNone;
  for (int steps = 0; steps < limit; ++steps) {
    if (!t->IsValidCell(row, column)) return past;
    TerrainCell* cell = t->GetCell(row, column);
    Vec3 end = to;
    const CellSide side = ClipSegmentExit(from, &end, cell->h.minX, cell->h.minZ, cell->h.maxX, cell->h.maxZ);
    const int answer = visit(WalkStep{cell, from, end, previousExit, steps});
    if (answer != kWalkOn) return answer;
    switch (side) {
      case CellSide::kMinX: --column; break;
      case CellSide::kMaxX: ++column; break;
      case CellSide::kMinZ: --row; break;
      case CellSide::kMaxZ: ++row; break;
      case CellSide::kNone: return past;
    }
    previousExit = side;
    from = end;
  }
  return past;
}

// ---- path validation (terrain_path.cpp) --------------------------------------------------
int ValidatePath(Terrain* t, const Vec3& from, Vec3* to, float radius, Vec3* normal, int* surface);

// ---- the area pick (terrain_area_pick.cpp) -----------------------------------------------
void PickArea(Terrain* t, const Vec3& centre, float radius, void* vertices, uint32_t stride, uint32_t capacity,
              uint32_t* count, int allSurfaces);
// Drops the stamps the picks kept for t's road triangles (its teardown).
void ForgetPickStamps(const Terrain* t);

// ---- the trees' answer (terrain_query_trees.cpp) -------------------------------------------
// Where a cell draws nothing (no drawn lists, a point off the terrain, a terrain
// without its drawn index) the queries answer from the cell's trees and road records.
// The ground at (x, z) of the leaf that holds it, by the road rule of a road leaf.
GroundAnswer TreeGround(TerrainCell* cell, float x, float z, WaterRule rule);
// The nearest hit of the segment from .. to (a part within the cell) with the
// leaves lifted by radius, or the water at y = 0 going down; false when none.
bool TreeIntersect(Terrain* t, TerrainCell* cell, const Vec3& from, const Vec3& to, float radius, GroundAnswer* out);
// The side of the split line a -> m of node (a, b, c) on which p lies: 1 the left child's.
int ChildSide(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& m, const Vec3& p);
// The beside-the-road triangle of a road leaf's split case; false for cases that have none.
bool BesideRoadTriangle(uint16_t flags2, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& p0, const Vec3& p1,
                        Vec3 out[3]);

// ---- the descent of the trees and a road leaf's triangles (here) ---------------------------
// The trees' answer and the area pick walk the trees and road leaves with these.
// A node of a cell's tree with its corners as a descent carries them down:
// node (a, b, c) is split at m, the first corner of its left child, into the
// left child (m, a, b) and the right child (m, c, a).
struct TreeTriangle {
  const TriangleNode* node;
  Vec3 a, b, c;
  static TreeTriangle Root(const TerrainCell* cell, const TriangleNode* root) {
    return {root, cell->Vertex(root->r.corners[0]), cell->Vertex(root->r.corners[1]), cell->Vertex(root->r.corners[2])};
  }
  Vec3 SplitPoint(const TerrainCell* cell) const { return cell->Vertex(node->Left()->r.corners[0]); }
  TreeTriangle Left(const Vec3& m) const { return {node->Left(), m, a, b}; }
  TreeTriangle Right(const Vec3& m) const { return {node->Right(), m, c, a}; }
};

// One triangle of a road leaf: a part of its ground (the part beside the
// road or a triangle of its fan, surface 1) or a road triangle over it
// (surface 2, with its index in the road's triangles), with its normal.
struct RoadLeafTriangle {
  const Vec3 *a, *b, *c;
  const Vec3* normal;
  int surface;
  TerrainRoad* road = nullptr;  // the road triangle's road and index (else null and -1)
  int32_t roadTriangle = -1;
};
// The order of the ground parts of a cut leaf: the part beside the road first
// (the ground and segment queries), or the fan first (the area pick). The
// road triangles over the leaf come last.
enum class RoadLeafOrder { kBesideFirst, kFanFirst };
// Hands each triangle of the road leaf (a, b, c) to visit, in the given order,
// until visit answers true; whether one did. For the ground and segment
// queries a leaf wholly inside the road has no ground of its own; the area
// pick takes the ground of every leaf with a road reference. The fan (apex,
// rim k, rim k - 1) of a cut leaf and the road triangles in the winding the
// road gives.
template <typename Visit>
bool ForEachRoadLeafTriangle(const TerrainCell* cell, const TriangleNode* leaf, const Vec3& a, const Vec3& b,
                             const Vec3& c, RoadLeafOrder order, Visit&& visit) {
  const uint16_t flags2 = leaf->r.flags2;
  const bool groundOfItsOwn = order == RoadLeafOrder::kFanFirst || (flags2 & kFlags2InsideRoad) != kFlags2InsideRoad;
  if (groundOfItsOwn && leaf->r.roadRef) {
    const RoadReference* r = cell->RoadRef(leaf->r.roadRef);
    const Vec3 leafNormal{leaf->r.normal[0], leaf->r.normal[1], leaf->r.normal[2]};
    Vec3 beside[3];
    const bool hasBeside =
        BesideRoadTriangle(flags2, a, b, c, cell->Vertex(r->rim[0]), cell->Vertex(r->rim[r->n - 1]), beside);
    const RoadLeafTriangle besideTriangle{&beside[0], &beside[1], &beside[2], &leafNormal, kSurfaceGround};
    if (order == RoadLeafOrder::kBesideFirst && hasBeside && visit(besideTriangle)) return true;
    const Vec3& apex = cell->Vertex(r->apex);
    for (uint32_t k = 1; k < r->n; ++k)
      if (visit(RoadLeafTriangle{&apex, &cell->Vertex(r->rim[k]), &cell->Vertex(r->rim[k - 1]), &r->normals[k - 1],
                                 kSurfaceGround}))
        return true;
    if (order == RoadLeafOrder::kFanFirst && hasBeside && visit(besideTriangle)) return true;
  }
  if (leaf->r.sideRef) {
    const RoadSideReference* s = cell->SideRef(leaf->r.sideRef);
    TerrainRoad* road = s->road;
    for (uint16_t k = 0; k < s->count; ++k) {
      const uint16_t* tri = road->indices + 3 * s->triangles[k];
      if (visit(RoadLeafTriangle{&road->vertices[tri[0]], &road->vertices[tri[1]], &road->vertices[tri[2]],
                                 &road->normals[s->triangles[k]], kSurfaceRoad, road, s->triangles[k]}))
        return true;
    }
  }
  return false;
}

}  // namespace qorterrain
