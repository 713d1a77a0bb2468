// The road references of the cut leaves: the polyline of each along the
// road's side, their packing into the cells' road and side references, and
// the records' leaves once a cell's trees were handed over.
#include <vector>

#include "records/records_internal.h"
#include "road_builder.h"
#include "road_cut.h"

namespace qorterrain::builder {

namespace {

int RoundToInt(float v) { return v >= 0 ? int(v + 0.5f) : -int(-v + 0.5f); }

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

void BuildRoadPolyline(BuildContext& c, BuildNode* leaf) {
  RoadBuilder* road = c.roads.road;
  if (!road || !leaf->roadRef) return;
  RoadRefBuild& r = CellRoadsOf(c, leaf).refs[leaf->roadRef - 1u];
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

void ExportCellRoads(BuildContext& c, int cellIndex) {
  TerrainCell* cell = &c.t->cells[cellIndex];
  MarkLeaves(cell, cell->root0);
  MarkLeaves(cell, cell->root1);
}

}  // namespace qorterrain::builder
