// The simulation of the selected world: start, pause, resume and stop, the
// frame routine that drives every module once per frame, the vehicle module's
// callbacks and the projectiles' intersection query.
#include <cstring>

#include "qor/effect/effect.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/camera.h"
#include "qor/kernel/console.h"
#include "qor/mission/mission.h"
#include "qor/model/model.h"
#include "qor/platform/system.h"
#include "qor/skydome/skydome.h"
#include "qor/terrain/terrain.h"
#include "qor/utils/helpers.h"
#include "qor/vehicle/vehicle.h"
#include "qor/vehicle/vobject.h"
#include "world_device.h"
#include "world_internal.h"

namespace qorworld {

namespace {

D3DVECTOR Vec(const float* p) { return D3DVECTOR{p[0], p[1], p[2]}; }

// ---- the vehicle module's callbacks

int WorldValidateCallback(const float* from, const float* to, float radius) {
  D3DVECTOR a = Vec(from), b = Vec(to);
  int hit = 0;
  qorTerrain_ValidatePath(&a, &b, radius, &hit, nullptr, nullptr);
  return hit;
}

void WorldSurfaceCallback(float x, float z, float* height, float* normal, uint32_t* flags) {
  D3DVECTOR point{}, n{0, 1, 0};
  int surface = 0;
  if (FAILED(qorTerrain_Pick(x, z, &point, &n, &surface))) return;
  if (height) *height = point.y;
  if (normal) normal[0] = n.x, normal[1] = n.y, normal[2] = n.z;
  if (flags) *flags = uint32_t(surface);
}

// The vehicle module has bound the type's shadow texture (or none) on stage 0.
// The terrain takes the spot's size as its diameter. The spot is blended: the
// texture's alpha shapes it and half-transparent black darkens the ground to
// half at most, so that a type without a shadow texture does not punch a black
// hole of whole terrain triangles into the ground.
constexpr uint32_t kShadowColour = 0x80000000u;

void WorldShadowCallback(const float* position, const float* direction, const float*, float radius) {
  const D3DVECTOR p = Vec(position), d = Vec(direction), light{-1, -1, -1};
  ShadowStates saved;
  BeginShadowStates(&saved);
  qorTerrain_RenderShadow(&p, &d, &light, radius * 2, kShadowColour);
  EndShadowStates(saved);
}

int WorldVisibilityCallback(const float* centre, float radius, int terrainTest) {
  D3DVECTOR c = Vec(centre);
  int inFrustum = 0;
  // Over no cell the terrain gives no answer: the sphere test decides alone.
  if (SUCCEEDED(qorTerrain_TestCellInFrustrum(&c, &inFrustum)) && !inFrustum) return 0;
  DWORD result = 0;
  float r = radius;
  if (SUCCEEDED(qor3DAPI_ComputeSphereVisibility(&c, &r, 1, &result, nullptr)) && (result & 0x01FFF000u)) return 0;
  if (!terrainTest) return 1;
  int visible = 1;
  qorTerrain_TestVisibility(&c, nullptr, radius, &visible, 1);
  return visible;
}

// ---- the effects' terrain callbacks, on the terrain's own entries

HRESULT EffectPath(float* from, float* to, float radius, int* hit, float* normal, uint32_t* surfaceFlags) {
  D3DVECTOR a = Vec(from), b = Vec(to), n{};
  int surface = 0;
  const HRESULT r = qorTerrain_ValidatePath(&a, &b, radius, hit, &n, &surface);
  to[0] = b.x, to[1] = b.y, to[2] = b.z;
  if (normal) normal[0] = n.x, normal[1] = n.y, normal[2] = n.z;
  if (surfaceFlags) *surfaceFlags = uint32_t(surface);
  return r;
}

HRESULT EffectPickArea(const float* centre, float radius, void* vertices, uint32_t stride, uint32_t maxVertices,
                       uint32_t* count, int reserved0, int reserved1) {
  const D3DVECTOR c = Vec(centre);
  DWORD n = 0;
  const HRESULT r = qorTerrain_PickArea(&c, radius, vertices, stride, maxVertices, &n, reserved0, reserved1);
  if (count) *count = n;
  return r;
}

HRESULT EffectProjection(const float* position, const float* direction, float size, uint32_t colour, int fade) {
  const D3DVECTOR p = Vec(position);
  D3DVECTOR d{};
  if (direction) d = Vec(direction);
  return qorTerrain_RenderProjection(&p, direction ? &d : nullptr, size, colour, fade);
}

// The terrain culls with a left-handed projection (camera space looks along
// +z), while the world's cameras and the kernel's projection are right-handed
// (camera space looks along -z). Mirroring camera-space z hands the terrain the
// same camera in its own convention: the position (the inverse's translation
// row) stays, and the terrain's direction (minus the third column) becomes
// minus the view direction, consistently from frame to frame.
const D3DMATRIX* TerrainCullingView(const D3DXMATRIX& view) {
  static D3DMATRIX mirrored;
  mirrored = view;
  mirrored._13 = -view._13, mirrored._23 = -view._23, mirrored._33 = -view._33, mirrored._43 = -view._43;
  return &mirrored;
}

void InstallFrameRoutine() { qorKernel_SetRenderRoutine(qorWorld_RenderRoutine); }

void PutBackRoutines() {
  WorldState& s = State();
  qorKernel_SetKeyDownRoutine(s.savedKeyDown);
  qorKernel_SetKeyUpRoutine(s.savedKeyUp);
  qorKernel_SetRenderRoutine(s.savedRender);
}

}  // namespace

}  // namespace qorworld

using namespace qorworld;

void qorworld::RestartClocks() {
  WorldState& s = State();
  s.restartClocks = true;
  if (s.door.guiRestartClock) s.door.guiRestartClock();
}

HRESULT qorWorld_SelectWorld(WorldRecord world) {
  WorldState& s = State();
  if (!s.initialized) return E_FAIL;
  s.slot = static_cast<World*>(world);
  s.textureQuality = 1;
  return S_OK;
}

HRESULT qorWorld_TextureQuality(int quality) {
  WorldState& s = State();
  if (!s.initialized) return E_FAIL;
  s.textureQuality = quality;
  return S_OK;
}

HRESULT qorWorld_StartSimulation() {
  WorldState& s = State();
  if (!s.initialized || !s.slot || s.building) return E_FAIL;
  World* w = s.slot;
  s.freeCamera = true;
  s.wireframe = s.invisible = false;

  qorVehicle_SetValidateCallback(WorldValidateCallback);
  qorVehicle_SetSurfaceCallback(WorldSurfaceCallback);
  qorVehicle_SetShadowCallback(WorldShadowCallback);
  qorVehicle_SetVisibilityCallback(WorldVisibilityCallback);

  qorTerrain_ForceWireframe(0);
  qorTerrain_SelectTerrain(w->terrain);
  qorTerrain_TextureCellsQuality(s.textureQuality);
  if (w->settings.skyDomeEnabled) qorSkyDome_SelectSkyDome(w->skyDome);

  qorEffect_SetupTerrainCallbacks(EffectPath, EffectPickArea, EffectProjection, qorWorld_FindIntersection);

  // A start from a stopped simulation is a new start, as the first one after
  // load: the chase camera springs from where it rested at load, not from the
  // last run's view, and the frame clock begins anew.
  if (s.simulation == QORWORLD_STOPPED) {
    const WorldState load{};
    s.chase = load.chase;
    s.clock.Reset();
  }
  // A start while running keeps the routines the first start saved: the
  // routine installed now is the world's own.
  if (s.simulation == QORWORLD_STOPPED || !s.routinesSaved) {
    qorKernel_GetKeyDownRoutine(&s.savedKeyDown);
    qorKernel_GetKeyUpRoutine(&s.savedKeyUp);
    qorKernel_GetRenderRoutine(&s.savedRender);
    s.routinesSaved = true;
  }
  InstallFrameRoutine();

  qorKernel_SetProjection(w->settings.fieldOfView, w->settings.nearPlane, w->settings.farPlane);
  qorKernel_EnableDebugOutput(1);
  qorKernel_EnableLinkedCamera(1);

  char mission[QORWORLD_FILENAME_SIZE];
  std::memcpy(mission, w->settings.missionName, sizeof mission);
  qorMission_OpenMissionLibrary(mission[0] ? StripBaseFolder(mission) : mission);
  std::memcpy(w->settings.missionName, mission, sizeof mission);  // stored lower-cased, as the name was used

  const D3DXVECTOR3 start{1, 50, 0.5f}, look{0.01f, -0.001f, 0.99f};
  s.free.Place(start, &look);
  s.chase.offset = {0, 2, -5};
  s.simulation = QORWORLD_RUNNING;
  RestartClocks();

  if (w->settings.scriptName[0]) {
    char script[QORWORLD_FILENAME_SIZE];
    std::memcpy(script, w->settings.scriptName, sizeof script);
    qorConsole_ExecuteFile(StripBaseFolder(script));
  }
  return S_OK;
}

HRESULT qorWorld_PauseSimulation() {
  WorldState& s = State();
  if (s.simulation != QORWORLD_RUNNING) return E_FAIL;
  qorKernel_GetRenderRoutine(&s.pausedRender);
  PutBackRoutines();
  s.simulation = QORWORLD_PAUSED;
  return S_OK;
}

HRESULT qorWorld_ResumeSimulation() {
  WorldState& s = State();
  if (s.simulation != QORWORLD_PAUSED) return E_FAIL;
  // The frame goes on as it was drawn before the pause: a mission that wraps
  // the world's frame keeps its wrapper.
  if (s.pausedRender)
    qorKernel_SetRenderRoutine(s.pausedRender);
  else
    InstallFrameRoutine();
  s.pausedRender = nullptr;
  s.simulation = QORWORLD_RUNNING;
  RestartClocks();
  return S_OK;
}

HRESULT qorWorld_StopSimulation() {
  WorldState& s = State();
  if (s.simulation != QORWORLD_RUNNING) return E_FAIL;
  PutBackRoutines();
  s.simulation = QORWORLD_PAUSED;
  qorMission_CloseMissionLibrary();
  s.simulation = QORWORLD_STOPPED;
  s.routinesSaved = false;
  s.pausedRender = nullptr;
  return S_OK;
}

int qorWorld_GetSimulationState() { return State().simulation; }

DWORD qorWorld_GetFrameTime() { return State().clock.ms; }

void qorWorld_RenderRoutine(int) {
  WorldState& s = State();
  const DWORD now = GetTickCount();
  if (s.restartClocks) {
    // The world did not run since its last frame: its frame before stands for it.
    const DWORD from = s.clock.RestartFrameBefore(now);
    qorVehicle_RestartClock(from);
    qorEffect_RestartClock(from);
    qorTerrain_RestartClock(from);
    qorSkyDome_RestartClock(from);
    qorModel_RestartClock(from);
    s.restartClocks = false;
  }
  s.clock.Step(now);

  qorVehicle_Update();
  if (s.currentVehicle) {
    D3DXVECTOR3 p, d;
    qorVehicle_GetPosition(s.currentVehicle, &p.x, &p.y, &p.z);
    qorVehicle_GetDirection(s.currentVehicle, &d.x, &d.y, &d.z);
    s.chase.Target(p, d);
  }
  s.free.Advance(s.clock.seconds);
  s.chase.Advance(s.clock.seconds);

  D3DXMATRIX vehicleView, freeView;
  if (s.currentVehicle) {
    if (s.chaseCamera) s.chase.ViewMatrix(&vehicleView);
    else qorVehicle_GetViewMatrix(s.currentVehicle, &vehicleView);
  }
  s.free.speedFactor = (GetAsyncKeyState(VK_SHIFT) & 0x8000) ? 0.5f : 1.0f;
  s.free.ViewMatrix(&freeView);

  const bool vehicleCulls = s.currentVehicle && (!s.freeCamera || s.testCamera != 0);
  const bool vehicleDraws = s.currentVehicle && !s.freeCamera;
  qorTerrain_LoadViewMatrix(TerrainCullingView(vehicleCulls ? vehicleView : freeView));
  s.lastView = vehicleDraws ? vehicleView : freeView;
  qorKernel_SetViewMatrix(&s.lastView);

  qorTerrain_Render();
  qorMission_ProcessTick();
  if (s.door.vehicleRender) s.door.vehicleRender();
  qorVObject_Render();
  qorTerrain_RenderTObjects();
  qorEffect_Render();
}

HRESULT qorWorld_GetCurrentVehicle(VehicleInstance* vehicle) {
  WorldState& s = State();
  if (!s.initialized || !vehicle) return E_FAIL;
  *vehicle = s.currentVehicle;
  return S_OK;
}

HRESULT qorWorld_SetCurrentVehicle(VehicleInstance vehicle) {
  WorldState& s = State();
  if (!s.initialized) return E_FAIL;
  if (s.currentVehicle) qorVehicle_EnableRender(s.currentVehicle, 1);
  s.currentVehicle = vehicle;
  ShowCurrentVehicle();
  return S_OK;
}

HRESULT qorWorld_OnVehicleDestruction(VehicleInstance instance) {
  WorldState& s = State();
  if (!s.initialized) return E_FAIL;
  if (instance && instance == s.currentVehicle) s.currentVehicle = nullptr;
  return S_OK;
}

HRESULT qorWorld_FindIntersection(const float* start, float* end, float radius, int* hit, float* normal,
                                  uint32_t* surfaceFlags, void** object) {
  WorldState& s = State();
  const D3DVECTOR from = Vec(start);
  D3DVECTOR terrainEnd = Vec(end), terrainNormal{};
  int terrainHit = 0, surface = 0;
  if (FAILED(qorTerrain_FindIntersection(&from, &terrainEnd, radius, &terrainHit, &terrainNormal, &surface)))
    terrainHit = 0;

  float vehicleEnd[3] = {end[0], end[1], end[2]}, vehicleNormal[3] = {0, 1, 0};
  VehicleInstance vehicle = nullptr;
  if (s.door.vehicleFindIntersection) {
    const float vehicleStart[3] = {start[0], start[1], start[2]};
    if (FAILED(s.door.vehicleFindIntersection(vehicleStart, vehicleEnd, vehicleNormal, &vehicle))) vehicle = nullptr;
  }

  auto distance2 = [&](float x, float y, float z) {
    const float dx = x - start[0], dy = y - start[1], dz = z - start[2];
    return dx * dx + dy * dy + dz * dz;
  };
  if (terrainHit && vehicle &&
      distance2(vehicleEnd[0], vehicleEnd[1], vehicleEnd[2]) > distance2(terrainEnd.x, terrainEnd.y, terrainEnd.z))
    vehicle = nullptr;

  if (vehicle) {
    *hit = 1;
    std::memcpy(end, vehicleEnd, sizeof vehicleEnd);
    if (normal) std::memcpy(normal, vehicleNormal, sizeof vehicleNormal);
    if (surfaceFlags) *surfaceFlags = QORWORLD_SURFACE_VEHICLE;
    if (object) *object = vehicle;
  } else if (terrainHit) {
    *hit = 1;
    end[0] = terrainEnd.x, end[1] = terrainEnd.y, end[2] = terrainEnd.z;
    if (normal) normal[0] = terrainNormal.x, normal[1] = terrainNormal.y, normal[2] = terrainNormal.z;
    if (surfaceFlags) *surfaceFlags = uint32_t(surface);
    if (object) *object = nullptr;
  } else {
    *hit = 0;
  }
  return S_OK;
}
