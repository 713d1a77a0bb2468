// The exported functions of the terrain library, its module state and the
// "Terrain" console group.
#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "qor/kernel/console.h"
#include "qor/platform/assert.h"
#include "qor/platform/d3dx.h"
#include "qor/platform/d3dxmath.h"
#include "qor/platform/system.h"
#include "qor/terrain/builder.h"
#include "qor/utils/curve.h"
#include "qor/utils/degrees.h"
#include "qor/utils/helpers.h"
#include "qor/utils/noise.h"
#include "qor/utils/random.h"
#include "builder/road_builder.h"
#include "terrain_door.h"
#include "terrain_io.h"
#include "terrain_module.h"
#include "terrain_object_draw.h"
#include "terrain_queries.h"
#include "terrain_records.h"
#include "terrain_render.h"
#include "terrain_sight.h"
#include "terrain_surface.h"

using namespace qorterrain;

namespace qorterrain {

ModuleState& State() {
  static ModuleState state = [] {
    ModuleState s;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    s.view = s.inverseView = s.culling = identity;
    return s;
  }();
  return state;
}

}  // namespace qorterrain

namespace {

// ---- console group ---------------------------------------------------------------------
enum CommandId : uint32_t {
  kAlphaFog = 6000, kVolumeFog, kUWEffects, kReflections, kMemory, kVertexBuffers, kFragments,
  kTrackVisibility, kMainTexture, kDetailTexture, kShowStatistic,
  kTrackVisibilityExt = 6014, kTrackTolerance, kFullProj, kPVSDatabase, kSpecialLODBias, kSpecialVisTest,
  kSpecialTexture, kModelLODBias = 6050, kRenderTObjects = 6051,
};

const QorConsoleCommand kCommands[20] = {
    {"AlphaFog", kAlphaFog, 1},           {"VolumeFog", kVolumeFog, 1},
    {"UWEffects", kUWEffects, 1},         {"Reflections", kReflections, 1},
    {"Memory", kMemory, 0},               {"VertexBuffers", kVertexBuffers, 1},
    {"Fragments", kFragments, 1},         {"TrackVisibility", kTrackVisibility, 1},
    {"MainTexture", kMainTexture, 1},     {"DetailTexture", kDetailTexture, 1},
    {"ShowStatistic", kShowStatistic, 1}, {"TrackVisibilityExt", kTrackVisibilityExt, 1},
    {"TrackTolerance", kTrackTolerance, 1}, {"FullProj", kFullProj, 1},
    {"PVSDatabase", kPVSDatabase, 1},     {"SpecialLODBias", kSpecialLODBias, 1},
    {"SpecialVisTest", kSpecialVisTest, 1}, {"SpecialTexture", kSpecialTexture, 1},
    {"ModelLODBias", kModelLODBias, 1},   {"RenderTObjects", kRenderTObjects, 1},
};

// The leading decimal integer of text; 0 when it does not start with one. Clamped to int.
int LeadingInt(const char* text) {
  if (!text) return 0;
  errno = 0;
  long v = std::strtol(text, nullptr, 10);
  if (v > 0x7FFFFFFFL) return 0x7FFFFFFF;
  if (v < -0x7FFFFFFFL - 1) return -0x7FFFFFFF - 1;
  return int(v);
}

// The leading decimal number of text; 0 when it does not start with a finite one.
float LeadingFloat(const char* text) {
  if (!text) return 0.0f;
  float v = std::strtof(text, nullptr);
  return std::isfinite(v) ? v : 0.0f;
}

void TerrainConsoleHandler(uint32_t id, int argc, const char** argv) {
  ModuleState& st = State();
  const char* arg = argc >= 1 && argv ? argv[0] : nullptr;
  switch (id) {
    case kAlphaFog: st.alphaFog = LeadingInt(arg); break;
    case kVolumeFog: st.volumeFog = LeadingInt(arg); break;
    case kUWEffects: st.uwEffects = LeadingInt(arg); break;
    case kReflections: st.reflections = LeadingInt(arg); break;
    case kMemory: qorConsole_UrgentPrint("Memory allocated: %ldKB", long(LibraryBytesHeld() / 1024)); break;
    case kVertexBuffers: st.vertexBuffers = LeadingInt(arg); break;
    case kFragments: st.fragments = LeadingInt(arg); break;
    case kTrackVisibility: st.trackVisibility = LeadingInt(arg); break;
    case kMainTexture: st.mainTexture = LeadingInt(arg); break;
    case kDetailTexture: st.detailTexture = LeadingInt(arg); break;
    case kShowStatistic: st.showStatistic = LeadingInt(arg); break;
    case kTrackVisibilityExt:
      st.trackVisibilityExt = LeadingInt(arg);
      st.trackingNeeded = 1;
      if (st.current) st.current->cameraCell = nullptr;
      break;
    case kTrackTolerance: st.trackTolerance = LeadingFloat(arg); break;
    case kFullProj: st.fullProj = LeadingInt(arg); break;
    case kPVSDatabase:
      st.pvsDatabase = LeadingInt(arg);
      st.trackingNeeded = 1;
      if (st.current) st.current->cameraCell = nullptr;
      break;
    case kSpecialLODBias: st.specialLodBias = LeadingFloat(arg); break;
    case kSpecialVisTest: st.specialVisTest = LeadingInt(arg); break;
    case kSpecialTexture: st.specialTexture = LeadingInt(arg); break;
    case kModelLODBias: st.modelLodBias = LeadingFloat(arg); break;
    case kRenderTObjects: st.renderTObjects = LeadingInt(arg); break;
    default: break;
  }
}

// ---- helpers ---------------------------------------------------------------------------------
bool Init() { return State().initialised != 0; }
Terrain* Queryable() {
  Terrain* t = State().initialised ? State().current : nullptr;
  return t && t->cells && t->cellsHeld == t->h.cellCount ? t : nullptr;
}
Terrain* Building() { return State().initialised && State().buildOpen ? State().current : nullptr; }
Vec3 ToVec(const D3DVECTOR& v) { return {v.x, v.y, v.z}; }
D3DVECTOR ToD3D(const Vec3& v) { return {v.x, v.y, v.z}; }
bool FiniteVec(const D3DVECTOR* v) { return v && Finite(v->x) && Finite(v->y) && Finite(v->z); }

void CopyName(char* out, size_t size, const char* text) {
  std::memset(out, 0, size);
  if (text) std::memcpy(out, text, strnlen(text, size - 1));
}

// A copy of name with the base folder stripped (lower case), cut to the field.
void CopyStripped(char* out, size_t size, const char* name) {
  char buffer[512];
  CopyName(buffer, sizeof(buffer), name);
  CopyName(out, size, StripBaseFolder(buffer));
}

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
  ShowCurveIntersectionFailure(start, end);
  return 0;
}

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
  st.trackingNeeded = 1;
  RecomputeCulling();
}

}  // namespace

// ---- module ---------------------------------------------------------------------------------

HRESULT qorTerrain_Initialize() {
  ModuleState& st = State();
  if (st.initialised) return E_FAIL;
  if (FAILED(D3DXInitialize())) return E_FAIL;
  st.logCallback = nullptr;
  st.progressCallback = nullptr;
  st.forceWireframe = st.forceInvisible = 0;
  st.initialised = 1;
  SetCurveFailureHandler(TerrainCurveFailure);
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  st.view = st.inverseView = identity;
  qorTerrain_RegisterCommands();
  st.vertexBuffers = st.trackVisibility = st.pvsDatabase = st.trackVisibilityExt = 1;
  st.mainTexture = st.detailTexture = 1;
  st.trackTolerance = 0.0f;
  st.showStatistic = 0, st.fullProj = 0;
  st.cameraPosition = {0, -1000, 0};
  st.trackingNeeded = 1;
  // The camera tracked before a restart is forgotten, as at load: the first
  // view after a start always starts the tracking (and the culling) again.
  st.trackedPosition = st.trackedDirection = {0, 0, 0};
  // What the parts kept from the last run is forgotten.
  st.run = ModuleState::RunState{};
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
  if (!st.initialised) return E_FAIL;
  if (st.buildOpen) {
    // A definition that was never ended has no owner: it goes with the module,
    // and so does a road still open in it.
    delete static_cast<builder::RoadBuilder*>(st.openRoad);
    st.openRoad = nullptr;
    delete st.current;
    st.current = nullptr;
    st.buildOpen = 0, st.heightFieldSet = 0, st.heightFieldData = nullptr;
  }
  st.type1Open = 0;
  ReleaseObjectRenderBuffers();
  qorTerrain_EndModelObject();
  st.initialised = 0;
  return S_OK;
}

int qorTerrain_InitializedOK() { return State().initialised; }

HRESULT qorTerrain_RegisterCommands() {
  if (!Init()) return E_FAIL;
  qorConsole_Initialize();
  qorConsole_RegisterCommands("Terrain", kCommands, TerrainConsoleHandler);
  return S_OK;
}

HRESULT qorTerrain_SetLogCallback(qorTerrainLogCallback callback) {
  if (!Init()) return E_FAIL;
  State().logCallback = callback;
  return S_OK;
}

HRESULT qorTerrain_SetProgressCallback(qorTerrainProgressCallback callback) {
  if (!Init()) return E_FAIL;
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
  if (!st.initialised || !terrain) return E_FAIL;
  BeginRead();
  Terrain* t = new Terrain;
  st.current = t;
  HRESULT hr = t->Read(file);
  if (FAILED(hr)) {
    ReportReadFailure();
    st.current = t;  // deleted as the current terrain, as a close does
    delete t;
    st.current = nullptr;
    st.currentCell = nullptr;
    return E_FAIL;
  }
  // The queries read the drawn surface's index and make nothing themselves.
  MakeDrawnSurface(t);
  *terrain = t;
  return S_OK;
}

HRESULT qorTerrain_Write(TerrainHandle terrain, HANDLE file) {
  ModuleState& st = State();
  if (!st.initialised || !terrain) return E_FAIL;
  Terrain* t = static_cast<Terrain*>(terrain);
  st.current = t;
  // Refused before the first byte, so the file's previous content survives.
  if (!TerrainObjectsWritable(t)) return E_FAIL;
  return t->Write(file);
}

HRESULT qorTerrain_ReadTerrain(HANDLE, TerrainHandle*) { return Init() ? S_OK : E_FAIL; }
HRESULT qorTerrain_WriteTerrain(TerrainHandle, HANDLE) { return Init() ? S_OK : E_FAIL; }

HRESULT qorTerrain_SelectTerrain(TerrainHandle terrain) {
  ModuleState& st = State();
  if (!st.initialised || !terrain) return E_FAIL;
  Terrain* t = static_cast<Terrain*>(terrain);
  st.current = t;
  RecomputeCulling();
  st.alphaFog = int(t->h.fogEnabled);
  st.fogStart = t->h.fogStartFraction * t->h.farPlane;
  float span = t->h.farPlane - st.fogStart;
  st.fogScale = span != 0 ? 1.0f / span : 0.0f;
  st.volumeFog = int(t->h.volumeFogEnabled);
  st.volumeFogParam1 = t->h.volumeFogParam1, st.volumeFogParam2 = t->h.volumeFogParam2;
  st.uwEffects = 1, st.reflections = 1;
  st.specialLodBias = 1.0f, st.modelLodBias = 1.0f;
  st.specialVisTest = 1, st.specialTexture = 1;
  st.trackingNeeded = 1;
  ResetVolumeFogTable();
  ResetUnderwaterColours();
  SelectTrackTableParameters(t);
  return S_OK;
}

HRESULT qorTerrain_CloseHandle(TerrainHandle terrain) {
  if (!terrain) return S_OK;
  ModuleState& st = State();
  Terrain* t = static_cast<Terrain*>(terrain);
  Terrain* before = st.current;
  st.current = t;
  delete t;
  st.current = before == t ? nullptr : before;
  // Closing the terrain being defined ends its definition.
  if (st.buildOpen && before == t) st.buildOpen = 0;
  st.currentCell = nullptr;
  return S_OK;
}

HRESULT qorTerrain_ReleaseTextures(TerrainHandle terrain) {
  if (!Init() || !terrain) return E_FAIL;
  static_cast<Terrain*>(terrain)->ReleaseTextures();
  return S_OK;
}

HRESULT qorTerrain_GetFrustrum(TerrainHandle terrain, float* fov, float* nearPlane, float* farPlane) {
  if (!Init() || !terrain || !fov || !nearPlane || !farPlane) return E_FAIL;
  const Terrain* t = static_cast<Terrain*>(terrain);
  *fov = t->h.fov, *nearPlane = t->h.nearPlane, *farPlane = t->h.farPlane;
  return S_OK;
}

HRESULT qorTerrain_TextureCellsQuality(int quality) {
  if (!Init() || !Current()) return E_FAIL;
  Current()->h.texCellsQuality = quality;
  return S_OK;
}

const char* qorTerrain_LastReadError() { return LastReadError(); }

// ---- camera and frame settings ------------------------------------------------------------------

HRESULT qorTerrain_LoadViewMatrix(const D3DMATRIX* view) {
  ModuleState& st = State();
  if (!st.initialised || !view) return E_FAIL;
  st.view = *view;
  D3DXMATRIX inverse, v(*view);
  if (!D3DXMatrixInverse(&inverse, nullptr, &v)) D3DXMatrixIdentity(&inverse);
  st.inverseView = inverse;
  st.cameraPosition = {inverse._41, inverse._42, inverse._43};
  st.cameraDirection = {-view->_13, -view->_23, -view->_33};
  TrackingRestartTest();
  return S_OK;
}

HRESULT qorTerrain_LoadViewMatrix(const D3DVECTOR* eye, const D3DVECTOR* direction, const D3DVECTOR* up) {
  ModuleState& st = State();
  if (!st.initialised || !FiniteVec(eye) || !FiniteVec(direction) || !FiniteVec(up)) return E_FAIL;
  // The view looks along minus the direction so that minus the third column
  // gives the direction back, as the matrix form defines it.
  D3DXVECTOR3 e(*eye), at(eye->x - direction->x, eye->y - direction->y, eye->z - direction->z), u(*up);
  D3DXMATRIX view, inverse;
  D3DXMatrixLookAtLH(&view, &e, &at, &u);
  if (!D3DXMatrixInverse(&inverse, nullptr, &view)) D3DXMatrixIdentity(&inverse);
  st.view = view, st.inverseView = inverse;
  st.cameraPosition = *eye;
  st.cameraDirection = *direction;
  TrackingRestartTest();
  return S_OK;
}

HRESULT qorTerrain_ForceWireframe(int flag) {
  if (!Init()) return E_FAIL;
  State().forceWireframe = flag;
  return S_OK;
}

HRESULT qorTerrain_ForceInvisible(int flag) {
  if (!Init()) return E_FAIL;
  State().forceInvisible = flag;
  State().trackingNeeded = 1;
  return S_OK;
}

HRESULT qorTerrain_ShowStatistic(int flag) {
  if (!Init()) return E_FAIL;
  State().showStatistic = flag;
  return S_OK;
}

HRESULT qorTerrain_EnableAlphaFog(int flag) {
  if (!Init()) return E_FAIL;
  State().alphaFog = flag;
  return S_OK;
}

// ---- queries ---------------------------------------------------------------------------------------

HRESULT qorTerrain_Pick(float x, float z, D3DVECTOR* point, D3DVECTOR* normal, int* surface) {
  Terrain* t = Queryable();
  if (!t || !point || !normal || !Finite(x) || !Finite(z)) return E_FAIL;
  Vec3 p, n;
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
  if (normal) *normal = ToD3D(n);
  return S_OK;
}

HRESULT qorTerrain_TestVisibility(const D3DVECTOR* point, const D3DVECTOR* eye, float height, int* visible,
                                  int exact) {
  Terrain* t = Queryable();
  if (!t || !FiniteVec(point) || (eye && !FiniteVec(eye)) || !visible || !Finite(height)) return E_FAIL;
  Vec3 target{point->x, point->y + height, point->z};
  Vec3 from = eye ? ToVec(*eye) : ToVec(State().cameraPosition);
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
  *visible = t->CellAtPosition(position->x, position->z)->frustumVisible;
  return S_OK;
}

HRESULT qorTerrain_GetRoadCurve3D(int index, D3DVECTOR** points, int* count, int* orientation) {
  Terrain* t = Init() ? Current() : nullptr;
  TerrainRoad* road = t ? t->RoadAt(index) : nullptr;
  if (!road || !points || !count) return E_FAIL;
  static_assert(sizeof(Vec3) == sizeof(D3DVECTOR));
  *points = reinterpret_cast<D3DVECTOR*>(road->centre);
  *count = road->b.centreCount;
  if (orientation) *orientation = road->b.orientation;
  return S_OK;
}

HRESULT qorTerrain_GetRoadSides3D(int index, D3DVECTOR** left, int* leftCount, D3DVECTOR** right,
                                  int* rightCount) {
  Terrain* t = Init() ? Current() : nullptr;
  TerrainRoad* road = t ? t->RoadAt(index) : nullptr;
  if (!road || !left || !leftCount || !right || !rightCount) return E_FAIL;
  *left = reinterpret_cast<D3DVECTOR*>(road->leftSide);
  *leftCount = road->b.leftCount;
  *right = reinterpret_cast<D3DVECTOR*>(road->rightSide);
  *rightCount = road->b.rightCount;
  return S_OK;
}

// ---- user objects ---------------------------------------------------------------------------------

HRESULT qorTerrain_EnumerateUserObjects(const char* className, qorTerrainUserObjectCallback callback) {
  Terrain* t = Init() ? Current() : nullptr;
  if (!t || !className || !callback) return E_FAIL;
  for (TerrainObject* o = t->objects; o; o = o->Next()) {
    if (o->type != kObjectUser) continue;
    UserObject* u = static_cast<UserObject*>(o);
    if (strncasecmp(u->className, className, kUserClassSize) != 0) continue;
    if (!callback(u->name, u)) break;
  }
  return S_OK;
}

HRESULT qorTerrain_EnumerateUserInstances(TerrainUserObject object, qorTerrainUserInstanceCallback callback) {
  if (!object || !callback) return E_FAIL;
  for (ObjectInstance* i = static_cast<TerrainObject*>(object)->instances; i; i = i->Next())
    if (!callback(i)) break;
  return S_OK;
}

HRESULT qorTerrain_GetUserInstancePosition(TerrainObjectInstance instance, D3DVECTOR* position) {
  if (!instance || !position) return E_FAIL;
  *position = ToD3D(static_cast<ObjectInstance*>(instance)->position);
  return S_OK;
}

HRESULT qorTerrain_GetUserInstanceData(TerrainObjectInstance instance, char** text) {
  if (!instance || !text) return E_FAIL;
  *text = static_cast<ObjectInstance*>(instance)->data;
  return S_OK;
}

HRESULT qorTerrain_SetupUserObjectRenderer(TerrainUserObject object, qorTerrainUserBegin begin,
                                           qorTerrainUserDraw draw, qorTerrainUserEnd end) {
  if (!object) return E_FAIL;
  TerrainObject* o = static_cast<TerrainObject*>(object);
  if (o->type != kObjectUser) return E_FAIL;
  UserObject* u = static_cast<UserObject*>(o);
  u->beginCallback = begin, u->drawCallback = draw, u->endCallback = end;
  u->enabled = draw != nullptr;
  return S_OK;
}

// ---- terrain definition ---------------------------------------------------------------------------

HRESULT qorTerrain_BeginTerrain(const char* name) {
  ModuleState& st = State();
  if (!st.initialised || st.buildOpen) return E_FAIL;
  st.buildStartTick = GetTickCount();
  CopyName(st.terrainName, sizeof(st.terrainName), name);
  st.current = new Terrain;
  st.heightFieldSet = 0, st.computeShading = 0, st.pvsDbEnabled = 0;
  st.buildOpen = 1;
  return S_OK;
}

HRESULT qorTerrain_HeightFieldSize(float sizeX, float sizeZ, float minHeight, float maxHeight) {
  Terrain* t = Building();
  if (!t || !(sizeX > 0) || !(sizeZ > 0) || !Finite(sizeX) || !Finite(sizeZ) || !Finite(minHeight) ||
      !Finite(maxHeight) || !(maxHeight >= minHeight))
    return E_FAIL;
  t->h.worldSizeX = sizeX, t->h.worldSizeZ = sizeZ;
  t->h.minHeight = minHeight, t->h.maxHeight = maxHeight, t->h.heightRange = maxHeight - minHeight;
  return S_OK;
}

HRESULT qorTerrain_HeightFieldBitmap(int width, int height, int third, int bits, const void* data) {
  ModuleState& st = State();
  if (!Building() || bits != 16 || !data || width < 1 || height < 1) return E_FAIL;
  st.heightFieldWidth = width, st.heightFieldHeight = height, st.heightFieldThird = third;
  st.heightFieldBits = bits, st.heightFieldData = static_cast<const uint16_t*>(data);
  st.heightFieldSet = 1;
  return S_OK;
}

HRESULT qorTerrain_Cells(int x, int z) {
  Terrain* t = Building();
  return t ? t->SetCellCounts(x, z) : E_FAIL;
}

HRESULT qorTerrain_TextureCells(int x, int z, int width, int height, int, void** bitmaps) {
  Terrain* t = Building();
  if (!t || x < 0 || z < 0 || width < 0 || height < 0 || int64_t(x) * z > 0x7FFFFFFF) return E_FAIL;
  if (int64_t(x) * z > 0 && !bitmaps) return E_FAIL;
  if (t->texCellBitmaps || t->cells) return E_FAIL;  // taken once, before the cells exist
  int32_t count = x * z;
  if (count > 0) {
    t->texCellBitmaps = NewArray<uint8_t*>(uint64_t(count));
    t->texCellTextures = NewArray<void*>(uint64_t(count));
    if (!t->texCellBitmaps || !t->texCellTextures) {
      FreeArrayPtr(t->texCellBitmaps);
      FreeArrayPtr(t->texCellTextures);
      return E_FAIL;
    }
    // The terrain takes over the caller's blocks.
    for (int32_t i = 0; i < count; ++i) t->texCellBitmaps[i] = static_cast<uint8_t*>(bitmaps[i]);
    t->bitmapsHeld = count;
  }
  t->h.texCellsX = x, t->h.texCellsZ = z, t->h.texCellCount = count;
  t->h.texCellWidth = width, t->h.texCellHeight = height;
  return S_OK;
}

HRESULT qorTerrain_Tolerance(float a, float b, float c) {
  if (!Building() || !Finite(a) || !Finite(b) || !Finite(c) || a < 0 || b < 0 || c < 0) return E_FAIL;
  State().tolerances[0] = a, State().tolerances[1] = b, State().tolerances[2] = c;
  return S_OK;
}

HRESULT qorTerrain_Frustrum(float fov, float nearPlane, float farPlane, float fogPercent) {
  Terrain* t = Building();
  if (!t) return E_FAIL;
  if (!(fov > 0 && fov < 180) || !(nearPlane > 0) || !(farPlane > nearPlane) || !Finite(farPlane) ||
      !Finite(fogPercent)) {
    QOR_ASSERT(!"qorTerrain_Frustrum: bad frustum");
    return E_FAIL;
  }
  t->SetFrustum(fov, nearPlane, farPlane, fogPercent);
  return S_OK;
}

HRESULT qorTerrain_DetailTexture(const char* name, float repeat, int flag) {
  Terrain* t = Building();
  if (!t || !Finite(repeat)) return E_FAIL;
  CopyStripped(t->h.detailTextureName, sizeof(t->h.detailTextureName), name);
  t->h.detailRepeat = repeat, t->h.detailTextureSet = 1, t->h.vertexFormat = kFvfTwoTextures;
  t->h.detailFlag = flag;
  return S_OK;
}

HRESULT qorTerrain_EnableDetailFading(int on, int level, float value) {
  Terrain* t = Building();
  if (!t) return E_FAIL;
  t->h.detailFading = uint32_t(on), t->h.detailFadeLevel = level, t->h.detailFadeValue = value;
  return S_OK;
}

#define QOR_TERRAIN_FLAG_SETTER(Export, field) \
  HRESULT Export(int flag) {                   \
    Terrain* t = Building();                   \
    if (!t) return E_FAIL;                     \
    t->h.field = uint32_t(flag);               \
    return S_OK;                               \
  }
QOR_TERRAIN_FLAG_SETTER(qorTerrain_EnableSkyDome, skyDomeEnabled)
QOR_TERRAIN_FLAG_SETTER(qorTerrain_EnableReflection, reflectionEnabled)
QOR_TERRAIN_FLAG_SETTER(qorTerrain_EnableWaterSubdivision, waterSubdivision)
QOR_TERRAIN_FLAG_SETTER(qorTerrain_EnableCaustic, causticEnabled)
#undef QOR_TERRAIN_FLAG_SETTER

HRESULT qorTerrain_SetupWater(DWORD colour, const char* texture, float tileSize, int alpha, float scroll1u,
                              float scroll1v, float scroll2u, float scroll2v) {
  Terrain* t = Building();
  if (!t || !Finite(tileSize)) return E_FAIL;
  CopyName(t->h.waterTextureName, sizeof(t->h.waterTextureName), texture);
  t->h.waterColor = uint32_t(alpha) << 24 | (colour & 0xFFFFFF);
  t->h.waterTileSize = tileSize;
  t->h.waterScroll[0] = scroll1u, t->h.waterScroll[1] = scroll1v;
  t->h.waterScroll[2] = scroll2u, t->h.waterScroll[3] = scroll2v;
  return S_OK;
}

HRESULT qorTerrain_EnableVolumeFog(int on, DWORD colour, float a, float b) {
  Terrain* t = Building();
  if (!t) return E_FAIL;
  t->h.volumeFogEnabled = uint32_t(on), t->h.volumeFogColor = colour;
  t->h.volumeFogParam1 = a, t->h.volumeFogParam2 = b;
  return S_OK;
}

HRESULT qorTerrain_EnablePlankton(int on, DWORD colour) {
  Terrain* t = Building();
  if (!t) return E_FAIL;
  t->h.planktonEnabled = uint32_t(on), t->h.planktonColor = colour | 0xFF000000u;
  return S_OK;
}

HRESULT qorTerrain_EnableBubbles(int on, const char* texture) {
  Terrain* t = Building();
  if (!t) return E_FAIL;
  t->h.bubblesEnabled = uint32_t(on);
  CopyStripped(t->h.bubblesTextureName, sizeof(t->h.bubblesTextureName), texture);
  return S_OK;
}

HRESULT qorTerrain_ComputeShading(int flag) {
  if (!Building()) return E_FAIL;
  State().computeShading = flag;
  return S_OK;
}

HRESULT qorTerrain_EnablePVSDatabase(int on, float step, int roadCellsOnly, float targetStep, float eyeHeight) {
  if (!Building()) return E_FAIL;
  ModuleState& st = State();
  st.pvsDbEnabled = on, st.pvsDbStep = step, st.pvsDbRoadCellsOnly = roadCellsOnly;
  st.pvsDbTargetStep = targetStep, st.pvsDbEyeHeight = eyeHeight;
  return S_OK;
}

HRESULT qorTerrain_SetupTrackDensity(float density) {
  State().trackDensity = density;
  return S_OK;
}

HRESULT qorTerrain_SpecialsTexture(const char* name, int columns, int rows) {
  Terrain* t = Init() ? Current() : nullptr;
  if (!t) return E_FAIL;
  CopyStripped(t->h.specialsTextureName, sizeof(t->h.specialsTextureName), name);
  t->h.specialsColumns = columns, t->h.specialsRows = rows;
  return S_OK;
}

HRESULT qorTerrain_FlaresTexture(const char* name, int columns, int rows) {
  Terrain* t = Init() ? Current() : nullptr;
  if (!t) return E_FAIL;
  CopyStripped(t->h.flaresTextureName, sizeof(t->h.flaresTextureName), name);
  t->h.flaresColumns = columns, t->h.flaresRows = rows;
  return S_OK;
}

// ---- terrain objects -------------------------------------------------------------------------------

namespace {
bool PlacementOk(int count, const D3DMATRIX* matrices) { return count >= 0 && (count == 0 || matrices); }
// The terrain objects stand on: the current terrain once its cells are built
// (while a build is open the instances would find no ground and no cell).
Terrain* PlacementTerrain() {
  const ModuleState& st = State();
  Terrain* t = Init() ? Current() : nullptr;
  return t && t->cells && !st.buildOpen ? t : nullptr;
}
void Colour(DWORD argb, float* out) {  // red, green, blue, alpha, each byte / 256
  out[0] = float((argb >> 16) & 0xFF) / 256.0f, out[1] = float((argb >> 8) & 0xFF) / 256.0f;
  out[2] = float(argb & 0xFF) / 256.0f, out[3] = float((argb >> 24) & 0xFF) / 256.0f;
}
}  // namespace

HRESULT qorTerrain_CreateSpecials(const char* name, int column, int row, int rows, int columns, int subRow,
                                  int subColumn, float halfWidth, float height, DWORD colour, float fadeDistance,
                                  float fadeWidth, int count, D3DMATRIX* matrices, const char** texts) {
  Terrain* t = PlacementTerrain();
  if (!t || !PlacementOk(count, matrices) || rows < 1 || columns < 1) return E_FAIL;
  Specials* s = new Specials(name);
  float rect[4];
  t->SpecialsTextureRect(column, row, rect);
  float du = (rect[2] - rect[0]) / float(columns), dv = (rect[3] - rect[1]) / float(rows);
  s->uv[0] = rect[0] + subColumn * du, s->uv[2] = s->uv[0] + du;
  s->uv[1] = rect[1] + subRow * dv, s->uv[3] = s->uv[1] + dv;
  s->uvCentre[0] = (s->uv[0] + s->uv[2]) * 0.5f, s->uvCentre[1] = (s->uv[1] + s->uv[3]) * 0.5f;
  s->halfWidth = halfWidth, s->height = height;
  s->colour = colour & 0xFFFFFF;
  s->SetFade(fadeDistance, fadeWidth);
  AddObjectInstances(t, s, count, matrices, texts, nullptr, nullptr);
  return S_OK;
}

HRESULT qorTerrain_CreateOmniLightSource(const char* name, DWORD colour, float, float range, int, int,
                                         int flareSetting, float flareSize, int flareColumn, int flareRow, int count,
                                         D3DMATRIX* matrices, const char** texts) {
  Terrain* t = PlacementTerrain();
  if (!t || !PlacementOk(count, matrices)) return E_FAIL;
  OmniLight* o = new OmniLight(name);
  o->lightType = 1;
  Colour(colour, o->diffuse);
  Colour(0xFFFFFF, o->specular);
  o->range = range, o->falloff = 0;
  o->attenuation[0] = 1.0f, o->attenuation[1] = o->attenuation[2] = 0;
  t->FlaresTextureRect(flareColumn, flareRow, o->flareUv);
  o->flareSetting = flareSetting;
  o->colour = colour | 0xFF000000u;
  o->flareSize = 0.5f * flareSize;
  AddObjectInstances(t, o, count, matrices, texts, nullptr, nullptr);
  return S_OK;
}

HRESULT qorTerrain_CreateSpotLightSource(const char* name, DWORD colour, float, float range, float theta,
                                         float phi, int, int, int beamOn, float nearRadius, float farRadius,
                                         float length, int segments, int textureWraps, BYTE nearAlpha,
                                         BYTE farAlpha, const char* texture, int count, D3DMATRIX* matrices,
                                         const char** texts) {
  Terrain* t = PlacementTerrain();
  if (!t || !PlacementOk(count, matrices)) return E_FAIL;
  SpotLight* s = new SpotLight(name);
  s->colour = colour;
  s->lightType = 2;
  Colour(colour, s->diffuse);
  Colour(0xFFFFFF, s->specular);
  s->range = range, s->falloff = 1.0f;
  s->attenuation[0] = 1.0f, s->attenuation[1] = s->attenuation[2] = 0;
  s->theta = theta, s->phi = phi;
  CopyName(s->textureName, sizeof(s->textureName), texture);
  s->beamOn = beamOn, s->nearRadius = nearRadius, s->farRadius = farRadius, s->length = length;
  s->segments = segments, s->textureWraps = textureWraps, s->nearAlpha = nearAlpha, s->farAlpha = farAlpha;
  if (beamOn) {
    s->BuildBeam();
  } else {
    s->vertexCount = 2 * (segments + 1), s->indexCount = 6 * segments;  // counts kept, no arrays
  }
  AddObjectInstances(t, s, count, matrices, texts, nullptr, nullptr);
  return S_OK;
}

HRESULT qorTerrain_CreateUsers(const char* name, const char* className, const char* data, int count,
                               D3DMATRIX* matrices, const char** texts) {
  Terrain* t = PlacementTerrain();
  if (!t || !PlacementOk(count, matrices)) return E_FAIL;
  UserObject* u = new UserObject(name);
  CopyName(u->className, sizeof(u->className), className);
  if (data) u->SetData(data);
  AddObjectInstances(t, u, count, matrices, texts, nullptr, nullptr);
  return S_OK;
}
