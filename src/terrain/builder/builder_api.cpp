// The end of a terrain definition (the build stages in their order, the
// completion message) and the merged type-1 models of the current terrain.
#include <cmath>
#include <cstring>
#include <vector>

#include "builder_internal.h"
#include "module/module_internal.h"
#include "qor/model/model.h"
#include "qor/platform/assert.h"
#include "qor/platform/system.h"
#include "qor/terrain/builder.h"
#include "query/query_internal.h"
#include "query/terrain_surface.h"
#include "records/records_internal.h"
#include "road_builder.h"
#include "sight/sight_internal.h"

namespace qorterrain::builder {

DefinitionState& Definition() {
  static DefinitionState state;
  return state;
}

namespace {

// Models waiting to be merged, one list per cell of the current terrain
// (between qorTerrain_BeginType1Model and qorTerrain_EndType1Model; emptied
// by StartBuilder too).
struct PendingType1 {
  Terrain* terrain = nullptr;
  std::vector<std::vector<ModelData*>> cells;
};
PendingType1& Pending() {
  static PendingType1 p;
  return p;
}

bool FinitePositive(float v) { return Finite(v) && v > 0; }

// Checks that leave the build open: what is missing can still be given.
bool DefinitionComplete(const Terrain* t) {
  const ModuleState& st = State();
  const TerrainHeader& h = t->h;
  return st.heightFieldSet && st.heightFieldData && st.heightFieldWidth >= 1 && st.heightFieldHeight >= 1 &&
         FinitePositive(h.worldSizeX) && FinitePositive(h.worldSizeZ) && Finite(h.minHeight) &&
         Finite(h.heightRange) && h.cellsX >= 1 && h.cellsZ >= 1;
}

// Refusals of settings the builder cannot pack: no terrain comes out of them.
bool DefinitionBuildable(const Terrain* t) {
  const TerrainHeader& h = t->h;
  if (h.worldSizeX / float(h.cellsX) > 255.0f || h.worldSizeZ / float(h.cellsZ) > 255.0f) {
    LogFormat("qorTerrain: cells of %.1f x %.1f units are wider than 255 units; the build is refused",
              double(h.worldSizeX / float(h.cellsX)), double(h.worldSizeZ / float(h.cellsZ)));
    return false;
  }
  if (h.texCellCount > 0 && (h.cellsX / h.texCellsX == 0 || h.cellsZ / h.texCellsZ == 0)) {
    LogFormat("qorTerrain: %d x %d cells over %d x %d texture cells give no cell per texture cell; the build is "
              "refused",
              h.cellsX, h.cellsZ, h.texCellsX, h.texCellsZ);
    return false;
  }
  return true;
}

// A stage that failed is reported and the build goes on; so are the math
// errors raised while it ran.
void Stage(HRESULT hr, const char* name) {
  QOR_ASSERT(SUCCEEDED(hr));
  MathErrorsReport(name);
}

}  // namespace

void FinishDefinition() {
  ModuleState& st = State();
  st.current = nullptr;
  st.currentCell = nullptr;
  st.buildOpen = 0;
  st.heightFieldData = nullptr;
  st.heightFieldSet = 0;
}

namespace {
// The counts of the last build that finished (zero again when the module starts).
uint64_t g_lastCounts[5] = {};
}
const uint64_t* LastBuildCounts() { return g_lastCounts; }

void StartBuilder() {
  Definition().run = DefinitionState::RunState{};
  Pending() = PendingType1{};
  std::memset(g_lastCounts, 0, sizeof(g_lastCounts));
}
bool AbandonDefinition(Terrain** open) {
  DefinitionState& def = Definition();
  ModuleState& st = State();
  def.type1Open = 0;
  *open = nullptr;
  if (!st.buildOpen) return false;
  delete def.openRoad;
  def.openRoad = nullptr;
  *open = st.current;
  return true;
}
void KeepCounts(const BuildContext& c) {
  const uint64_t counts[5] = {c.leaves, c.triangles, c.vertices, c.forcedSplits, c.pool.Count()};
  std::memcpy(g_lastCounts, counts, sizeof(counts));
}

DefinitionEnd EndDefinition(Terrain* t) {
  DefinitionState& def = Definition();
  if (!DefinitionComplete(t)) return DefinitionEnd::kIncomplete;
  if (!DefinitionBuildable(t)) return DefinitionEnd::kRefused;
  MathErrorsReset();
  BuildContext context;
  context.t = t;
  context.tests = def.run.builderTests;
  context.scratch.lookups = context.tests.gridLookup && context.tests.freeLookup
                                ? VertexLookups{context.tests.gridLookup, context.tests.freeLookup}
                                : HashedLookups();
  context.minEdge = def.tolerances[0], context.maxEdge = def.tolerances[1], context.maxError = def.tolerances[2];
  BeginRoadBuild(context);
  Stage(CreateCells(context), "creating cells");
  Stage(TessellateCells(context), "tessellation");
  HRESULT buffers = CreateBuffers(context);
  if (context.refused) {
    EndRoadBuild(context);
    return DefinitionEnd::kRefused;
  }
  Stage(buffers, "cell buffers");
  Stage(ComputeNormals(context), "normals");
  // The drawn data is final from here: its index is made now, so that no
  // query has to (queries made before answered from the trees).
  MakeDrawnSurface(t);
  t->SetTrackDensity(def.trackDensity);
  CreatePVSs(t);
  Stage(S_OK, "PVS lists");
  if (def.pvsDbEnabled) {
    CreatePVSDatabase(context);
    Stage(S_OK, "PVS database");
  }
  EndRoadBuild(context);
  KeepCounts(context);
  char text[64];
  FormatBuildTime(GetTickCount() - def.buildStartTick, text, sizeof(text));
  MessageBoxA(GetActiveWindow(), text, "qorTerrain: Complete", MB_OK | MB_ICONINFORMATION);
  FinishDefinition();
  return DefinitionEnd::kBuilt;
}

}  // namespace qorterrain::builder

using namespace qorterrain;
using namespace qorterrain::builder;

HRESULT qorTerrain_BeginType1Model(const char*) {
  DefinitionState& def = Definition();
  ModuleState& st = State();
  Terrain* t = st.initialized ? st.current : nullptr;
  if (!t || !t->cells || def.type1Open) return E_FAIL;
  PendingType1& p = Pending();
  p.terrain = t;
  p.cells.assign(size_t(t->cellsHeld), {});
  def.type1Open = 1;
  return S_OK;
}

HRESULT qorTerrain_AddType1Clone(void* model) {
  ModuleState& st = State();
  PendingType1& p = Pending();
  if (!builder::Definition().type1Open || !model || p.terrain != st.current || !p.terrain) return E_FAIL;
  D3DMATRIX m;
  if (FAILED(qorModel_GetTransform(static_cast<ModelData*>(model), &m))) return E_FAIL;
  TerrainCell* cell = p.terrain->CellAtPosition(m._41, m._43);
  p.cells[size_t(cell - p.terrain->cells)].push_back(static_cast<ModelData*>(model));
  return S_OK;
}

HRESULT qorTerrain_EndType1Model(int unload) {
  DefinitionState& def = Definition();
  ModuleState& st = State();
  PendingType1& p = Pending();
  if (!def.type1Open) return E_FAIL;
  def.type1Open = 0;
  Terrain* t = p.terrain;
  if (!t || t != st.current) {
    p = PendingType1{};
    return S_OK;
  }
  for (size_t i = 0; i < p.cells.size(); ++i) {
    std::vector<ModelData*>& models = p.cells[i];
    if (models.empty()) continue;
    TerrainCell* cell = &t->cells[i];
    if (FAILED(qorModel_BeginSuperModel(""))) continue;
    for (ModelData* model : models) {
      D3DMATRIX m;
      if (FAILED(qorModel_GetTransform(model, &m))) continue;
      Vec3 ground, normal;
      GetGroundPoint(t, m._41, m._43, &ground, &normal, nullptr);
      m._42 += ground.y;
      qorModel_SetTransform(model, &m);
      qorModel_ApplyTransform(model);
      qorModel_AddSuperModelClone(model);
    }
    ModelData* merged = nullptr;
    if (FAILED(qorModel_EndSuperModel(&merged)) || !merged) continue;
    ListNode* node = new ListNode(merged);
    if (cell->type1Models) cell->type1Models->Append(node); else cell->type1Models = node;
    cell->h.type1ModelCount++;
    if (unload) qorModel_UnloadModelFromMemory(merged);
  }
  p = PendingType1{};
  return S_OK;
}
