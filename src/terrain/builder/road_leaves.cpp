// The ground of the cut leaves: the fans and closing triangles of each, and
// the carved leaves' pieces, emitted on the cell's fragment scratch; their
// normals; and the links of the leaves to the road triangles above them.
#include <algorithm>
#include <utility>
#include <vector>

#include "records/records_internal.h"
#include "records/road_cases.h"
#include "road_builder.h"
#include "road_cut.h"

namespace qorterrain::builder {

// A triangle of the fan or the closing triangle, in the terrain's winding.
void EmitUp(FragmentScratch& s, CellWork& w, BuildNode* n, uint16_t a, uint16_t b, uint16_t c) {
  const std::vector<Vec3>& p = s.positions;
  Vec3 nn = Cross(Sub(p[b], p[a]), Sub(p[c], p[a]));
  if (nn.y < 0) std::swap(b, c);
  EmitRecord(s, w, n, a, b, c);
}

namespace {

Vec3 UpNormal(const Vec3& a, const Vec3& b, const Vec3& c) {
  Vec3 n = Normalized(Cross(Sub(c, a), Sub(b, a)));
  return n.y < 0 ? Scale(n, -1.0f) : n;
}

// The closing triangle of a cut leaf by its road flags; false for the cases
// whose fan covers the whole ground part.
bool ClosingTriangle(uint16_t flags2, const uint16_t corner[3], uint16_t first, uint16_t last, uint16_t out[3]) {
  const uint16_t corners[] = {corner[0], corner[1], corner[2], first, last};
  return RoadCaseTriangle(flags2, RoadCaseOrder::kReversedFromLeaf, corners, out);
}

}  // namespace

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

}  // namespace qorterrain::builder
