// The road bracket of a terrain definition: qorTerrain_BeginRoad to
// qorTerrain_EndRoad.
#include "module/module_internal.h"
#include "qor/terrain/builder.h"
#include "records/records_internal.h"
#include "road_builder.h"

using namespace qorterrain;
using namespace qorterrain::builder;

namespace {

// Gives null outside an open definition or road, which every setter below turns into E_FAIL.
RoadBuilder* OpenRoad() {
  ModuleState& st = State();
  return st.initialized && st.buildOpen ? builder::Definition().openRoad : nullptr;
}

}  // namespace

// One road can be open at a time. Its default width of 20 does not complete it:
// RoadBuilder::Complete still needs a successful spline and width.
HRESULT qorTerrain_BeginRoad(const char* name) {
  DefinitionState& def = Definition();
  ModuleState& st = State();
  if (!st.initialized || !st.buildOpen || !st.current || def.openRoad || !name) return E_FAIL;
  def.openRoad = new RoadBuilder(name);
  return S_OK;
}

HRESULT qorTerrain_RoadSpline(int count, const POINT* points, int closed) {
  RoadBuilder* road = OpenRoad();
  // Points are height field samples, not world units: x = 512 on a field 1024 wide lands at world
  // x = 0. A new spline discards the built sides, so the width must follow it again.
  return road ? road->SetSpline(count, points, closed) : E_FAIL;
}

HRESULT qorTerrain_RoadWidth(float width) {
  RoadBuilder* road = OpenRoad();
  return road ? road->SetWidth(width) : E_FAIL;
}

HRESULT qorTerrain_RoadTexture(const char* texture, float scale, float repeat, int flag) {
  RoadBuilder* road = OpenRoad();
  return road ? road->SetLayer(0, texture, scale, repeat, flag) : E_FAIL;
}

HRESULT qorTerrain_RoadDetail(const char* texture, float scale, float repeat, int flag) {
  RoadBuilder* road = OpenRoad();
  return road ? road->SetLayer(1, texture, scale, repeat, flag) : E_FAIL;
}

HRESULT qorTerrain_RoadColor(DWORD colour) {
  RoadBuilder* road = OpenRoad();
  if (!road) return E_FAIL;
  road->b.colour = colour | 0xFF000000u;
  return S_OK;
}

HRESULT qorTerrain_EndRoad() {
  ModuleState& st = State();
  RoadBuilder* road = OpenRoad();
  if (!road) return E_FAIL;
  // Cleared before the check, so an incomplete road also closes its bracket and another can begin.
  builder::Definition().openRoad = nullptr;
  if (!road->Complete()) {
    LogFormat("qorTerrain: road \"%s\" has no %s; it is left out of the terrain", road->name,
              road->centreCurve.GetPointCount() < 2 ? "centre line" : "side curves");
    // The failed road never joined the terrain's chain, so it is freed here.
    delete road;
    return E_FAIL;
  }
  Terrain* t = st.current;
  if (t->roads) AppendToChain<NamedNode>(t->roads, road); else t->roads = road;
  return S_OK;
}
