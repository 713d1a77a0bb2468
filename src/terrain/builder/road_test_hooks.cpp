// Test hooks of the road builder (test build only).
#include <cstring>

#include "module/module_internal.h"
#include "qor/terrain/builder_roads_test.h"
#include "records/records_internal.h"
#include "road_builder.h"

using namespace qorterrain;
using namespace qorterrain::builder;

namespace {

TerrainRoad* RoadOf(int index) {
  Terrain* t = State().current;
  return t ? t->RoadAt(index) : nullptr;
}

// Test hook state: the curve failures still to inject before the road test
// (the build's own road test again when the count runs out).
int g_injected = 0;

// Stands in for the build's road test: each call spends one pending failure, reported for the
// leaf's corner 0 to corner 1 edge at height 0, then returns what RoadTestLeaf gives.
int InjectingRoadTest(BuildContext& context, BuildNode* n, int markOnly) {
  if (g_injected > 0) {
    --g_injected;
    Vec3 a, b, c;
    Corners(context, n, &a, &b, &c);
    D3DVECTOR s{a.x, 0, a.z}, e{b.x, 0, b.z};
    RoadCurveFailure(&s, &e);
    // Both pointers are cleared, the running build's and the definition's, or one would keep
    // calling this hook with nothing left to inject.
    if (g_injected == 0) context.tests.roadTest = builder::Definition().run.builderTests.roadTest = nullptr;
  }
  return RoadTestLeaf(context, n, markOnly);
}

}  // namespace

// The array pointers lead into the road's own storage, not copies, so they must not outlive it; an
// absent array gives null.
HRESULT qorTerrainBuildTest_Road(int index, qorTerrainBuildTestRoad* out) {
  TerrainRoad* r = RoadOf(index);
  if (!r || !out) return E_FAIL;
  std::memcpy(out->name, r->name, sizeof(out->name));
  out->vertexCount = r->b.vertexCount, out->triangleCount = r->b.triangleCount;
  out->centreCount = r->b.centreCount, out->leftCount = r->b.leftCount, out->rightCount = r->b.rightCount;
  out->orientation = r->b.orientation;
  out->colour = r->b.colour;
  out->vertices = r->vertices ? &r->vertices[0].x : nullptr;
  out->normals = r->normals ? &r->normals[0].x : nullptr;
  out->indices = r->indices;
  out->centre = r->centre ? &r->centre[0].x : nullptr;
  return S_OK;
}

// The reference counts cover the whole cell, while pieces and triangles count only the chosen
// road's. On E_FAIL the outputs stay untouched.
HRESULT qorTerrainBuildTest_CellRoads(int row, int column, int roadIndex, int* roadRefs, int* sideRefs, int* pieces,
                                      int* pieceTriangles) {
  Terrain* t = State().current;
  if (!t || !t->cells || !t->IsValidCell(row, column)) return E_FAIL;
  TerrainCell* cell = t->GetCell(row, column);
  TerrainRoad* road = t->RoadAt(roadIndex);
  *roadRefs = cell->h.roadRefCount, *sideRefs = cell->h.sideRefCount, *pieces = 0, *pieceTriangles = 0;
  for (ListNode* n = cell->roadPieces; n; n = n->next) {
    RoadPiece* p = static_cast<RoadPiece*>(n);
    if (p->road != road) continue;
    ++*pieces;
    *pieceTriangles += p->b.indexCount / 3;
  }
  return S_OK;
}

// -1 means no road is open, as distinct from an open road with 0 points.
int qorTerrainBuildTest_OpenRoadCentreCount() {
  RoadBuilder* r = builder::Definition().openRoad;
  return r ? r->centreCurve.GetPointCount() : -1;
}

// Returns how many ranges differ, or -1 when the road is missing, is no RoadBuilder or has no
// triangles.
int qorTerrainBuildTest_CompareSideLinks(int roadIndex, int count) {
  RoadBuilder* r = dynamic_cast<RoadBuilder*>(RoadOf(roadIndex));
  if (!r || r->b.triangleCount == 0) return -1;
  int differ = 0;
  std::vector<uint16_t> fast, slow;
  for (int k = 0; k < count; ++k) {
    // Starts spread over 0 to below 2000, widths cycle from 1 to 19: with count 100, k = 10 gives
    // 200 to 210.
    float low = 2000.0f * float(k) / float(count);
    float high = low + 1.0f + float(k % 7) * 3.0f;
    r->TrianglesInRange(low, high, &fast);
    r->TrianglesInRangeSlow(low, high, &slow);
    // Vector comparison also counts the same triangles in another order as a difference.
    if (fast != slow) ++differ;
  }
  return differ;
}

HRESULT qorTerrainBuildTest_InjectCurveFailures(int count) {
  // A count of 0 would never reach the step that uninstalls the hook.
  if (count < 1) return E_FAIL;
  // Replaces any failures still pending rather than adding to them.
  g_injected = count;
  builder::Definition().run.builderTests.roadTest = InjectingRoadTest;
  return S_OK;
}

HRESULT qorTerrainBuildTest_CurveFailure(float x0, float z0, float x1, float z1) {
  D3DVECTOR s{x0, 0, z0}, e{x1, 0, z1};
  RoadCurveFailure(&s, &e);
  return S_OK;
}

HRESULT qorTerrainBuildTest_PlainRoadLookups(int on) {
  builder::Definition().run.builderTests.plainRoadLookups = on != 0;
  return S_OK;
}
