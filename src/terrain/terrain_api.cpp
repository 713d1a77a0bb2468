// The terrain library's own exports: start and end, terrain handles, camera
// and frame settings, queries (the module state is module/'s,
// module_state.cpp). The definition bracket's exports live in builder/ but
// for its end (qorTerrain_EndTerrain here, which closes a terrain the builder
// refuses); the terrain objects' in objects/terrain_object_api.cpp.

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "builder/builder_internal.h"
#include "file/file_internal.h"
#include "module/frame_culling.h"
#include "module/module_internal.h"
#include "module/terrain_door.h"
#include "objects/objects_internal.h"
#include "objects/terrain_object_draw.h"
#include "qor/kernel/console.h"
#include "qor/platform/d3dx.h"
#include "qor/platform/d3dxmath.h"
#include "qor/terrain/builder.h"
#include "qor/utils/curve.h"
#include "qor/utils/degrees.h"
#include "qor/utils/helpers.h"
#include "qor/utils/noise.h"
#include "qor/utils/random.h"
#include "query/query_internal.h"
#include "query/terrain_surface.h"
#include "records/records_internal.h"
#include "render/render_internal.h"
#include "sight/sight_internal.h"
#include "terrain_teardown.h"

using namespace qorterrain;

namespace {

// ---- helpers ---------------------------------------------------------------------------------
Terrain* Queryable() {
  // Guards the queries: a terrain whose cell array is absent, or holds another number of cells
  // than its header says, counts as no terrain, since the cell walks index the array by the
  // header's counts.
  Terrain* t = State().initialized ? State().current : nullptr;
  return t && t->cells && t->cellsHeld == t->h.cellCount ? t : nullptr;
}
Vec3 ToVec(const D3DVECTOR& v) { return {v.x, v.y, v.z}; }
D3DVECTOR ToD3D(const Vec3& v) { return {v.x, v.y, v.z}; }
bool FiniteVec(const D3DVECTOR* v) { return v && Finite(v->x) && Finite(v->y) && Finite(v->z); }

// Makes the culling matrix from the stored view and the current terrain's frustum, with defaults
// when no terrain is current. The field of view is widened by 30 degrees, 45 becoming 75, which
// leaves room for the small turns that TrackingRestartTest lets pass without a new matrix.
void RecomputeCulling() {
  ModuleState& st = State();
  Terrain* t = st.current;
  float nearPlane = t ? t->h.nearPlane : 0.5f, farPlane = t ? t->h.farPlane : 500.0f;
  float fov = t ? t->h.fov : 45.0f;
  D3DXMATRIX projection, view(st.view), culling;
  D3DXMatrixPerspectiveFovLH(&projection, (fov + 30.0f) * kDegreesToRadians, 1.0f, nearPlane, farPlane);
  D3DXMatrixMultiply(&culling, &view, &projection);
  st.culling = culling;
}

int TerrainCurveFailure(const D3DVECTOR* start, const D3DVECTOR* end) {
  // The road builder reports it and shows the debug viewport.
  builder::RoadCurveFailure(start, end);
  return 0;
}

// Compares the camera with the one that last restarted the tracking, not with the last frame's, so
// slow drift adds up: at 2 units a frame along x the offsets are 2, 4 and 6, and the third frame
// restarts. A tracked direction of zero gives a dot of 0 and also restarts.
void TrackingRestartTest() {
  ModuleState& st = State();
  const D3DVECTOR& p = st.cameraPosition;
  const D3DVECTOR& q = st.trackedPosition;
  float dot = st.cameraDirection.x * st.trackedDirection.x + st.cameraDirection.y * st.trackedDirection.y +
              st.cameraDirection.z * st.trackedDirection.z;
  if (std::fabs(p.x - q.x) < 5.0f && std::fabs(p.y - q.y) < 5.0f && std::fabs(p.z - q.z) < 5.0f &&
      dot > st.trackingAngle)
    return;
  st.trackedPosition = p;
  st.trackedDirection = st.cameraDirection;
  Render().trackingNeeded = 1;
  RecomputeCulling();
}

}  // namespace

// ---- module ---------------------------------------------------------------------------------

HRESULT qorTerrain_Initialize() {
  RenderState& rs = Render();
  ModuleState& st = State();
  // A second start without qorTerrain_Finalize in between is refused before it can reset any
  // state.
  if (st.initialized) return E_FAIL;
  if (FAILED(D3DXInitialize())) return E_FAIL;
  st.logCallback = nullptr;
  st.progressCallback = nullptr;
  rs.forceWireframe = rs.forceInvisible = 0;
  // Has to be set before qorTerrain_RegisterCommands below, which fails while the module does not
  // count as initialized.
  st.initialized = 1;
  SetCurveFailureHandler(TerrainCurveFailure);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  st.view = st.inverseView = identity;
  qorTerrain_RegisterCommands();
  rs.vertexBuffers = rs.trackVisibility = st.pvsDatabase = st.trackVisibilityExt = 1;
  rs.mainTexture = rs.detailTexture = 1;
  st.trackTolerance = 0.0f;
  rs.showStatistic = 0, st.fullProj = 0;
  st.cameraPosition = {0, -1000, 0};
  rs.trackingNeeded = 1;
  // The camera tracked before a restart is forgotten, as at load: the first
  // view after a start always starts the tracking (and the culling) again.
  st.trackedPosition = st.trackedDirection = {0, 0, 0};
  // What the parts kept from the last run is forgotten.
  st.run = ModuleState::RunState{};
  rs.run = RenderState::RunState{};
  Objects().run = ObjectsState::RunState{};
  ResetUnderwaterEffects();
  // So are the numbers the underwater effects drew and the water's noise
  // tables, filled from the same generator: they are filled again here from
  // the generator's first numbers, and the effects draw on from there.
  qorSRand(QOR_RAND_FIRST_SEED);
  NoiseInit();
  builder::StartBuilder();
  InstallObjectDrawing();
  ObjectRenderBuffers(300);
  return S_OK;
}

HRESULT qorTerrain_Finalize() {
  ModuleState& st = State();
  if (!st.initialized) return E_FAIL;
  Terrain* open = nullptr;
  // A definition still open at the end has no handle to close it by, so its terrain is deleted
  // here, before the definition is finished. Terrains the caller already has handles to are not
  // closed here.
  if (builder::AbandonDefinition(&open)) {
    DeleteTerrain(open);
    builder::FinishDefinition();
  }
  ReleaseObjectRenderBuffers();
  qorTerrain_EndModelObject();
  // Cleared last, so the releases above still run in a module that counts as initialized.
  st.initialized = 0;
  return S_OK;
}

int qorTerrain_InitializedOK() { return State().initialized; }

HRESULT qorTerrain_SetLogCallback(qorTerrainLogCallback callback) {
  if (!Initialized()) return E_FAIL;
  State().logCallback = callback;
  return S_OK;
}

HRESULT qorTerrain_SetProgressCallback(qorTerrainProgressCallback callback) {
  if (!Initialized()) return E_FAIL;
  State().progressCallback = callback;
  return S_OK;
}

HRESULT qorTerrain_ConnectModules(const qorTerrainDoor* door) {
  SetDoor(door);
  return S_OK;
}

// ---- terrain handles ------------------------------------------------------------------------

HRESULT qorTerrain_Read(HANDLE file, TerrainHandle* terrain) {
  ModuleState& st = State();
  if (!st.initialized || !terrain) return E_FAIL;
  BeginRead();
  // The terrain current before the read (one a running world draws and its
  // vehicles stand on) stays open and comes back when the read fails.
  Terrain* before = st.current;
  Terrain* t = new Terrain;
  // The new terrain is current while it is read, so code that asks the module state for the
  // current terrain during the read gets this one.
  st.current = t;
  HRESULT hr = t->Read(file);
  if (FAILED(hr)) {
    ReportReadFailure();
    st.current = t;  // deleted as the current terrain, as a close does
    DeleteTerrain(t);
    st.current = before;
    // It may point to a cell of the terrain just deleted.
    st.currentCell = nullptr;
    return E_FAIL;
  }
  // The queries read the drawn surface's index and make nothing themselves.
  MakeDrawnSurface(t);
  // These two let qorTerrain_CloseHandle take the read back. With A current, reading B and closing
  // it at once makes A current again; selecting or writing a terrain in between clears the mark,
  // and closing B then leaves no current terrain.
  st.run.justRead = t;
  st.run.beforeRead = before;
  *terrain = t;
  return S_OK;
}

HRESULT qorTerrain_Write(TerrainHandle terrain, HANDLE file) {
  ModuleState& st = State();
  if (!st.initialized || !terrain) return E_FAIL;
  Terrain* t = static_cast<Terrain*>(terrain);
  st.current = t;
  // Writing makes the terrain current on purpose of the caller, so closing it later no longer
  // counts as taking back a read.
  st.run.justRead = nullptr;
  // Refused before the first byte, so the file's previous content survives.
  if (!TerrainObjectsWritable(t)) return E_FAIL;
  return t->Write(file);
}

// Neither of these two touches its arguments; the answer depends only on whether the module is
// initialized.
HRESULT qorTerrain_ReadTerrain(HANDLE, TerrainHandle*) { return Initialized() ? S_OK : E_FAIL; }
HRESULT qorTerrain_WriteTerrain(TerrainHandle, HANDLE) { return Initialized() ? S_OK : E_FAIL; }

HRESULT qorTerrain_SelectTerrain(TerrainHandle terrain) {
  RenderState& rs = Render();
  ObjectsState& os = Objects();
  ModuleState& st = State();
  if (!st.initialized || !terrain) return E_FAIL;
  Terrain* t = static_cast<Terrain*>(terrain);
  // Must come before RecomputeCulling, which takes the frustum from the current terrain.
  st.current = t;
  st.run.justRead = nullptr;
  RecomputeCulling();
  rs.alphaFog = int(t->h.fogEnabled);
  // With a start fraction of 0.6 and a far plane of 500 the fog starts at 300, the span is 200 and
  // the scale 0.005. A fraction of 1 leaves no span, and the scale is then 0 instead of a division
  // by zero.
  rs.fogStart = t->h.fogStartFraction * t->h.farPlane;
  float span = t->h.farPlane - rs.fogStart;
  rs.fogScale = span != 0 ? 1.0f / span : 0.0f;
  rs.volumeFog = int(t->h.volumeFogEnabled);
  rs.volumeFogParam1 = t->h.volumeFogParam1, rs.volumeFogParam2 = t->h.volumeFogParam2;
  // Selecting a terrain puts these switches and biases back to 1, so values set from the console
  // before the selection are lost; the fog switches are likewise taken from the terrain's header.
  rs.uwEffects = 1, rs.reflections = 1;
  os.specialLodBias = 1.0f, os.modelLodBias = 1.0f;
  os.specialVisTest = 1, os.specialTexture = 1;
  rs.trackingNeeded = 1;
  ResetVolumeFogTable();
  ResetUnderwaterColours();
  // The module holds copies of the track scales and last indices, so they have to be taken again
  // whenever another terrain is selected.
  SelectTrackTableParameters(t);
  return S_OK;
}

// Ends the open definition: the builder builds its terrain, and a terrain it
// refuses is closed here.
HRESULT qorTerrain_EndTerrain(TerrainHandle* terrain) {
  ModuleState& st = State();
  if (!st.initialized || !st.buildOpen || !st.current || !terrain) return E_FAIL;
  Terrain* t = st.current;
  switch (builder::EndDefinition(t)) {
    // The terrain is not deleted here and *terrain is not written, unlike in the refused case.
    case builder::DefinitionEnd::kIncomplete: return E_FAIL;
    case builder::DefinitionEnd::kRefused:
      // Deleted before FinishDefinition, in the same order as qorTerrain_Finalize uses for an
      // abandoned definition.
      DeleteTerrain(t);
      builder::FinishDefinition();
      *terrain = nullptr;
      return E_FAIL;
    case builder::DefinitionEnd::kBuilt: break;
  }
  *terrain = t;
  return S_OK;
}

HRESULT qorTerrain_CloseHandle(TerrainHandle terrain) {
  // Closing null succeeds, and there is no test for an initialized module, unlike in most handle
  // calls here.
  if (!terrain) return S_OK;
  ModuleState& st = State();
  Terrain* t = static_cast<Terrain*>(terrain);
  Terrain* before = st.current;
  // A terrain just read and closed while still current is a read taken back:
  // the terrain current before the read is current again.
  Terrain* after = before != t ? before : t == st.run.justRead ? st.run.beforeRead : nullptr;
  if (t == st.run.justRead) st.run.justRead = nullptr;
  // Without this, closing the older terrain first would leave a dangling pointer that a later
  // close of the newer one would make current. Both marks are cleared only after the terrain to
  // return to has been worked out.
  if (t == st.run.beforeRead) st.run.beforeRead = nullptr;
  // The terrain is deleted as the current one, as on a failed read; the one that should be current
  // is set again afterwards.
  st.current = t;
  DeleteTerrain(t);
  st.current = after;
  // Closing the terrain being defined ends its definition.
  if (st.buildOpen && before == t) st.buildOpen = 0;
  st.currentCell = nullptr;
  return S_OK;
}

HRESULT qorTerrain_ReleaseTextures(TerrainHandle terrain) {
  if (!Initialized() || !terrain) return E_FAIL;
  ReleaseTerrainTextures(static_cast<Terrain*>(terrain));
  return S_OK;
}

HRESULT qorTerrain_GetFrustrum(TerrainHandle terrain, float* fov, float* nearPlane, float* farPlane) {
  if (!Initialized() || !terrain || !fov || !nearPlane || !farPlane) return E_FAIL;
  const Terrain* t = static_cast<Terrain*>(terrain);
  *fov = t->h.fov, *nearPlane = t->h.nearPlane, *farPlane = t->h.farPlane;
  return S_OK;
}

HRESULT qorTerrain_TextureCellsQuality(int quality) {
  if (!Initialized() || !Current()) return E_FAIL;
  Current()->h.texCellsQuality = quality;
  return S_OK;
}

const char* qorTerrain_LastReadError() { return LastReadError(); }

// ---- camera and frame settings ------------------------------------------------------------------

HRESULT qorTerrain_LoadViewMatrix(const D3DMATRIX* view) {
  ModuleState& st = State();
  if (!st.initialized || !view) return E_FAIL;
  st.view = *view;
  D3DXMATRIX inverse, v(*view);
  // A view matrix without an inverse falls back to identity, which puts the camera at the origin.
  if (!D3DXMatrixInverse(&inverse, nullptr, &v)) D3DXMatrixIdentity(&inverse);
  st.inverseView = inverse;
  // The fourth row of the inverse view is the camera's place in the world. The direction is minus
  // the view's third column, the convention that the overload below builds its matrix to match.
  st.cameraPosition = {inverse._41, inverse._42, inverse._43};
  st.cameraDirection = {-view->_13, -view->_23, -view->_33};
  TrackingRestartTest();
  return S_OK;
}

HRESULT qorTerrain_LoadViewMatrix(const D3DVECTOR* eye, const D3DVECTOR* direction, const D3DVECTOR* up) {
  ModuleState& st = State();
  if (!st.initialized || !FiniteVec(eye) || !FiniteVec(direction) || !FiniteVec(up)) return E_FAIL;
  // The view looks along minus the direction so that minus the third column
  // gives the direction back, as the matrix form defines it.
  D3DXVECTOR3 e(*eye), at(eye->x - direction->x, eye->y - direction->y, eye->z - direction->z), u(*up);
  D3DXMATRIX view, inverse;
  // For an eye at the origin and direction (0, 0, 1) the look-at point is (0, 0, -1). The third
  // column becomes (0, 0, -1), and minus that is the direction passed in.
  D3DXMatrixLookAtLH(&view, &e, &at, &u);
  if (!D3DXMatrixInverse(&inverse, nullptr, &view)) D3DXMatrixIdentity(&inverse);
  st.view = view, st.inverseView = inverse;
  st.cameraPosition = *eye;
  // Kept as given, not normalized. TrackingRestartTest compares its dot product with the cosine of
  // an angle, so the caller has to pass a unit vector.
  st.cameraDirection = *direction;
  TrackingRestartTest();
  return S_OK;
}

HRESULT qorTerrain_ForceWireframe(int flag) {
  if (!Initialized()) return E_FAIL;
  Render().forceWireframe = flag;
  return S_OK;
}

HRESULT qorTerrain_ForceInvisible(int flag) {
  RenderState& rs = Render();
  if (!Initialized()) return E_FAIL;
  rs.forceInvisible = flag;
  // Starts the tracking again even when the camera has not moved, which TrackingRestartTest alone
  // would not do.
  rs.trackingNeeded = 1;
  return S_OK;
}

HRESULT qorTerrain_ShowStatistic(int flag) {
  if (!Initialized()) return E_FAIL;
  Render().showStatistic = flag;
  return S_OK;
}

HRESULT qorTerrain_EnableAlphaFog(int flag) {
  if (!Initialized()) return E_FAIL;
  Render().alphaFog = flag;
  return S_OK;
}

// ---- queries ---------------------------------------------------------------------------------------

HRESULT qorTerrain_Pick(float x, float z, D3DVECTOR* point, D3DVECTOR* normal, int* surface) {
  Terrain* t = Queryable();
  if (!t || !point || !normal || !Finite(x) || !Finite(z)) return E_FAIL;
  Vec3 p, n;
  // surface is passed on unchecked and may be null, as other callers of GetGroundPoint pass it.
  GetGroundPoint(t, x, z, &p, &n, surface);
  *point = ToD3D(p), *normal = ToD3D(n);
  return S_OK;
}

HRESULT qorTerrain_FindIntersection(const D3DVECTOR* start, D3DVECTOR* end, float radius, int* hit,
                                    D3DVECTOR* normal, int* surface) {
  Terrain* t = Queryable();
  if (!t || !FiniteVec(start) || !FiniteVec(end) || !hit || !normal || !Finite(radius)) return E_FAIL;
  Vec3 e = ToVec(*end), n;
  *hit = FindIntersection(t, ToVec(*start), &e, radius, &n, surface);
  // On a miss *end and *normal keep the caller's values, so *hit has to be read first.
  if (*hit) *end = ToD3D(e), *normal = ToD3D(n);
  return S_OK;
}

HRESULT qorTerrain_ValidatePath(const D3DVECTOR* from, D3DVECTOR* to, float radius, int* corrected,
                                D3DVECTOR* normal, int* surface) {
  Terrain* t = Queryable();
  if (!t || !FiniteVec(from) || !FiniteVec(to) || !corrected || !Finite(radius)) return E_FAIL;
  Vec3 target = ToVec(*to), n;
  *corrected = ValidatePath(t, ToVec(*from), &target, radius, &n, surface);
  *to = ToD3D(target);
  // Only the normal is optional here; *to is written back whether or not the path was corrected.
  if (normal) *normal = ToD3D(n);
  return S_OK;
}

HRESULT qorTerrain_TestVisibility(const D3DVECTOR* point, const D3DVECTOR* eye, float height, int* visible,
                                  int exact) {
  Terrain* t = Queryable();
  // A null eye means the module's camera position, while an eye that is given must be finite.
  if (!t || !FiniteVec(point) || (eye && !FiniteVec(eye)) || !visible || !Finite(height)) return E_FAIL;
  Vec3 target{point->x, point->y + height, point->z};
  Vec3 from = eye ? ToVec(*eye) : ToVec(State().cameraPosition);
  // The exact test runs the segment against the surface itself. The other walks the cells and
  // compares with their lowest heights and track squares, so it is coarser. The exact test gets a
  // copy of the target because FindIntersection may move the end it is given.
  if (exact) {
    Vec3 end = target, n;
    *visible = FindIntersection(t, from, &end, 0.0f, &n, nullptr) ? 0 : 1;
  } else {
    *visible = LineOfSight(t, from, target);
  }
  return S_OK;
}

HRESULT qorTerrain_PickArea(const D3DVECTOR* centre, float radius, void* vertices, DWORD stride, DWORD capacity,
                            DWORD* count, int allSurfaces, int) {
  Terrain* t = Queryable();
  // Capacity counts vertices, three to a triangle, so a number that is no multiple of 3 is
  // refused. With capacity 0 the vertex pointer may be null; otherwise each stride needs 12 bytes
  // for three floats.
  if (!t || !FiniteVec(centre) || !Finite(radius) || !count || capacity % 3 != 0) return E_FAIL;
  if (capacity && (!vertices || stride < 12)) return E_FAIL;
  uint32_t written = 0;
  PickArea(t, ToVec(*centre), radius, vertices, stride, capacity, &written, allSurfaces);
  *count = written;
  return S_OK;
}

HRESULT qorTerrain_TestCellInFrustrum(const D3DVECTOR* position, int* visible) {
  Terrain* t = Queryable();
  if (!t || !FiniteVec(position) || !visible) return E_FAIL;
  *visible = Culling(t).InFrustum(t, t->CellAtPosition(position->x, position->z));
  return S_OK;
}

HRESULT qorTerrain_GetRoadCurve3D(int index, D3DVECTOR** points, int* count, int* orientation) {
  // Asks only for a current terrain, not for Queryable's complete cells, since the road list does
  // not depend on them.
  Terrain* t = Initialized() ? Current() : nullptr;
  TerrainRoad* road = t ? t->RoadAt(index) : nullptr;
  if (!road || !points || !count) return E_FAIL;
  // The caller gets the road's own array, not a copy: it must not free it, nor use it after the
  // terrain is closed. The cast relies on both vector types having the same size.
  static_assert(sizeof(Vec3) == sizeof(D3DVECTOR));
  *points = reinterpret_cast<D3DVECTOR*>(road->centre);
  *count = road->b.centreCount;
  if (orientation) *orientation = road->b.orientation;
  return S_OK;
}

HRESULT qorTerrain_GetRoadSides3D(int index, D3DVECTOR** left, int* leftCount, D3DVECTOR** right,
                                  int* rightCount) {
  Terrain* t = Initialized() ? Current() : nullptr;
  TerrainRoad* road = t ? t->RoadAt(index) : nullptr;
  // All four outputs are required, and both arrays stay the road's own, as in
  // qorTerrain_GetRoadCurve3D.
  if (!road || !left || !leftCount || !right || !rightCount) return E_FAIL;
  *left = reinterpret_cast<D3DVECTOR*>(road->leftSide);
  *leftCount = road->b.leftCount;
  *right = reinterpret_cast<D3DVECTOR*>(road->rightSide);
  *rightCount = road->b.rightCount;
  return S_OK;
}
