// The world on the demo world of the build, each measure beside a baseline
// doing the same work in the same run; the counter "ratio" is baseline time /
// our time (higher is better):
// - loading the demo world (find, tag, blocks, terrain, sky dome) against a
//   plain read of the same file (goal: the load within 3 x, ratio >= 0.33),
//   both warmed once; "ratio" reads into a kept buffer, "ratio_fresh" into a
//   fresh one each time; the terrain runtime's own read of the terrain data is
//   timed beside them (its share of the load);
// - the world frame with 10 piloted vehicles racing on road 0 and the free
//   camera flown along a scripted circle, against the same module calls made
//   directly in the frame's order, the mission tick included (the frame's own
//   cost: cameras, views and callbacks); the two frames take turns going
//   first, each ends with one glFinish; the counters give frames per second
//   and the split between terrain, vehicles and effects, measured on a third,
//   untimed frame that waits for the drawing after each part.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "qor/effect/effect.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/camera.h"
#include "qor/kernel/console.h"
#include "qor/mission/mission.h"
#include "qor/model/model.h"
#include "qor/platform/d3dxmath.h"
#include "qor/platform/fileio.h"
#include "qor/platform/system_test.h"
#include "qor/skydome/skydome.h"
#include "qor/terrain/terrain.h"
#include "qor/vehicle/vehicle.h"
#include "qor/vehicle/vobject.h"
#include "qor/vehicleai/vehicleai.h"
#include "qor/vehiclephysic/vehiclephysic.h"
#include "qor/world/world.h"
#include "support/test_device.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

DWORD g_tick = 1000;
DWORD FakeTick() { return g_tick; }

HRESULT CurrentVehicle(VehicleInstance* v) {
  return SUCCEEDED(qorWorld_GetCurrentVehicle(v)) && *v ? S_OK : E_FAIL;
}

struct Setup {
  qortest::WindowDevice device;
  bool ok = false;
  WorldRecord world = nullptr;
  std::string path;
  size_t bytes = 0;

  Setup() {
    qorSystemTest_SetMessageBoxHook([](const char*, const char*, UINT) { return 1; });
    if (!device.Open(640, 480, "world bench")) return;
    qorConsole_Initialize();
    qorConsole_EnableInvisibleOutput(1);
    qor3DAPI_Initialize();
    qorModel_Initialize();
    qorEffect_Initialize();
    qorSkyDome_Initialize();
    qorVehicleDoor door{};
    qorVehiclePhysic_FillVehicleDoor(&door);
    qorVehicleAI_FillVehicleDoor(&door);
    door.worldOnVehicleDestruction = qorWorld_OnVehicleDestruction;
    qorVehicle_ConnectModules(&door);
    const qorVehiclePhysicDoor toWorld{CurrentVehicle};
    qorVehiclePhysic_ConnectModules(&toWorld);
    qorVehicle_Initialize();
    qorVehicleAI_Initialize();
    qorTerrain_Initialize();
    qorTerrainDoor terrainDoor{};
    terrainDoor.skyDomeRender = qorSkyDome_Render;
    terrainDoor.skyDomeRenderLuminaries = qorSkyDome_RenderLuminaries;
    qorTerrain_ConnectModules(&terrainDoor);
    qorWorldDoor worldDoor{};
    worldDoor.vehicleRender = qorVehicle_Render;
    worldDoor.vehicleFindIntersection = qorVehicle_FindIntersection;
    qorWorld_ConnectModules(&worldDoor);
    qorWorld_Initialize(nullptr);
    char found[4096];
    if (FAILED(qor3DAPI_FindTextureFile("__worlds\\demo.qorWorld", found, sizeof found))) return;
    path = found;
    HANDLE h = qorCreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    bytes = qorGetFileSize(h, nullptr);
    qorCloseHandle(h);
    ok = bytes > 0;
  }
  ~Setup() {
    if (qorWorld_GetSimulationState() == QORWORLD_RUNNING) qorWorld_StopSimulation();
    if (world) qorWorld_CloseHandle(world);
    qorWorld_Finalize();
    qorVehicleAI_Finalize();
    qorVehicle_Finalize();
    qorTerrain_Finalize();
    qorSkyDome_Finalize();
    qorEffect_Finalize();
    qorModel_Finalize();
    qorSystemTest_SetTickSource(nullptr);
    qorSystemTest_SetMessageBoxHook(nullptr);
    device.Close();
  }

  // The demo world running with 10 piloted racers and the free camera.
  bool Run() {
    if (world) return true;
    if (FAILED(qorWorld_Load("demo", &world))) return false;
    qorSystemTest_SetTickSource(FakeTick);
    qorWorld_SelectWorld(world);
    qorWorld_StartSimulation();
    VehicleType type = nullptr;
    if (FAILED(qorVehicle_FindVehicle("racer", &type))) {
      qorVehicle_BeginVehicle("racer");
      qorVehicle_Hull("models\\hull.qorModel");
      qorVehicle_EndVehicle();
    }
    D3DVECTOR* road = nullptr;
    int count = 0;
    qorTerrain_GetRoadCurve3D(0, &road, &count, nullptr);
    for (int i = 0; i < 10; ++i) {
      const std::string name = "bench" + std::to_string(i);
      VehicleInstance v = nullptr;
      PilotInst pilot = nullptr;
      if (FAILED(qorVehicle_CreateInstance("racer", name.c_str(), &v)) || !v) return false;
      const D3DVECTOR p = road && count > 0 ? road[(i * 7) % count] : D3DVECTOR{float(i * 4), 0, 0};
      qorVehicle_SetPosition(v, p.x, p.y + 2, p.z);
      qorVehicle_EnableRender(v, 1);
      if (SUCCEEDED(qorVehicleAI_CreatePilotInstance("default_pilot", name.c_str(), &pilot)))
        qorVehicleAI_AttachPilotToVehicle(pilot, v);
    }
    qorVehicleAI_SetAllStrategy(1);
    return true;
  }

  // The scripted camera: a circle of radius 120 at height 40 about the origin.
  void Camera(int frame) {
    const float a = float(frame) * 0.01f;
    const float p[3] = {120 * std::cos(a), 40, 120 * std::sin(a)}, at[3] = {0, 5, 0};
    qorWorld_SetCameraPosition(p, at);
  }
  // The same pose as view matrices made directly: the terrain's (a left-handed
  // look-at) and the kernel's (the world's free camera: the same with its
  // depth axis turned round).
  static void CameraViews(int frame, D3DXMATRIX* terrainView, D3DXMATRIX* kernelView) {
    const float a = float(frame) * 0.01f;
    const D3DXVECTOR3 eye(120 * std::cos(a), 40, 120 * std::sin(a)), at(0, 5, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(terrainView, &eye, &at, &up);
    *kernelView = *terrainView;
    kernelView->_13 = -kernelView->_13, kernelView->_23 = -kernelView->_23;
    kernelView->_33 = -kernelView->_33, kernelView->_43 = -kernelView->_43;
  }

  void Begin() {
    device.Context()->SetClearColor(0xFF000000);
    device.Context()->SetClearDepth(1.0f);
    device.Context()->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    g_pD3DDev->BeginScene();
  }
  void End() {
    g_pD3DDev->EndScene();
    glFinish();
  }
};

// Made on first use and torn down at the end of main, while every module's
// own state still lives.
Setup* g_setup = nullptr;
Setup& Bench() {
  if (!g_setup) g_setup = new Setup();
  return *g_setup;
}

// The world file's terrain alone, read by the terrain runtime from its offset
// (the tag, header and settings blocks before it); the read's milliseconds.
double TerrainReadMs(const std::string& path) {
  HANDLE h = qorCreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  qorSetFilePointer(h, 14 + QORWORLD_HEADER_SIZE + QORWORLD_SETTINGS_SIZE, nullptr, FILE_BEGIN);
  TerrainHandle terrain = nullptr;
  const auto t0 = Clock::now();
  const HRESULT r = qorTerrain_Read(h, &terrain);
  const auto t1 = Clock::now();
  qorCloseHandle(h);
  if (SUCCEEDED(r)) qorTerrain_CloseHandle(terrain);
  return SUCCEEDED(r) ? Seconds(t0, t1) * 1e3 : 0;
}

// The baselines: open, size, one read of the whole file, close. The strict one
// reads into a buffer kept from round to round (its pages already mapped); the
// other into a fresh buffer of the file's size, as a loader that only wanted
// the bytes in memory would (its pages mapped by the read).
bool PlainRead(const std::string& path, bool fresh) {
  static std::vector<uint8_t> kept;
  HANDLE h = qorCreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD size = qorGetFileSize(h, nullptr);
  std::unique_ptr<uint8_t[]> owned(fresh ? new uint8_t[size] : nullptr);
  if (!fresh && kept.size() != size) kept.assign(size, 0);
  uint8_t* memory = fresh ? owned.get() : kept.data();
  DWORD done = 0;
  qorReadFile(h, memory, size, &done, nullptr);
  qorCloseHandle(h);
  benchmark::DoNotOptimize(memory);
  return done == size && size > 0;
}

void BM_LoadDemoWorld(benchmark::State& state) {
  Setup& b = Bench();
  if (!b.ok) return state.SkipWithError("no device or no demo world (build qorDemoWorld)");
  // One untimed round first, so that neither side pays for a cold file cache.
  WorldRecord warm = nullptr;
  if (FAILED(qorWorld_Load("demo", &warm))) return state.SkipWithError("the demo world did not load");
  qorWorld_CloseHandle(warm);
  if (!PlainRead(b.path, false)) return state.SkipWithError("the plain read came short");
  double ours = 0, baseline = 0, freshBaseline = 0, terrain = 0, n = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    WorldRecord w = nullptr;
    if (FAILED(qorWorld_Load("demo", &w))) return state.SkipWithError("the demo world did not load");
    const auto t1 = Clock::now();
    qorWorld_CloseHandle(w);
    const auto t2 = Clock::now();
    if (!PlainRead(b.path, false)) return state.SkipWithError("the plain read came short");
    const auto t3 = Clock::now();
    if (!PlainRead(b.path, true)) return state.SkipWithError("the plain read came short");
    const auto t4 = Clock::now();
    terrain += TerrainReadMs(b.path);
    ours += Seconds(t0, t1), baseline += Seconds(t2, t3), freshBaseline += Seconds(t3, t4), n += 1;
  }
  state.counters["ms_load"] = ours / n * 1e3;
  state.counters["ms_plain"] = baseline / n * 1e3;
  // The terrain runtime's read of the terrain data, part of every load.
  state.counters["ms_terrain_read"] = terrain / n;
  state.counters["terrain_share"] = ours > 0 ? terrain / 1e3 / ours : 0;
  state.counters["ratio"] = ours > 0 ? baseline / ours : 0;
  state.counters["ms_plain_fresh"] = freshBaseline / n * 1e3;
  state.counters["ratio_fresh"] = ours > 0 ? freshBaseline / ours : 0;
}
BENCHMARK(BM_LoadDemoWorld)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_WorldFrame(benchmark::State& state) {
  Setup& b = Bench();
  if (!b.ok || !b.Run()) return state.SkipWithError("the demo world could not run");
  int frame = 0;
  // The world frame; its seconds from the first call to the finished drawing.
  auto worldFrame = [&] {
    b.Camera(frame++);
    g_tick += 16;
    b.Begin();
    const auto t0 = Clock::now();
    qorWorld_RenderRoutine(0);
    b.End();
    return Seconds(t0, Clock::now());
  };
  // The same module calls made directly, in the frame's order, for the next
  // pose of the same camera path.
  auto directFrame = [&] {
    D3DXMATRIX terrainView, kernelView;
    Setup::CameraViews(frame++, &terrainView, &kernelView);
    g_tick += 16;
    b.Begin();
    const auto t0 = Clock::now();
    qorVehicle_Update();
    qorTerrain_LoadViewMatrix(&terrainView);
    qorKernel_SetViewMatrix(&kernelView);
    qorTerrain_Render();
    qorMission_ProcessTick();
    qorVehicle_Render();
    qorVObject_Render();
    qorTerrain_RenderTObjects();
    qorEffect_Render();
    b.End();
    return Seconds(t0, Clock::now());
  };
  worldFrame();  // untimed, each once
  {
    // The direct frame's views are the world's for the same pose.
    D3DMATRIX world;
    qorWorld_GetViewMatrix(&world);
    D3DXMATRIX terrainView, kernelView;
    Setup::CameraViews(frame - 1, &terrainView, &kernelView);
    const float* w = &world._11;
    const float* k = &kernelView._11;
    for (int i = 0; i < 16; ++i)
      if (std::fabs(w[i] - k[i]) > 1e-3f * (1 + std::fabs(w[i])))
        return state.SkipWithError("the direct frame's view is not the world's");
  }
  directFrame();
  double ours = 0, baseline = 0, terrain = 0, vehicles = 0, effects = 0, n = 0;
  for (auto _ : state) {
    if (int(n) % 2 == 0) {
      ours += worldFrame();
      baseline += directFrame();
    } else {
      baseline += directFrame();
      ours += worldFrame();
    }
    // The split: the same calls, each part timed to the end of its drawing.
    D3DXMATRIX terrainView, kernelView;
    Setup::CameraViews(frame++, &terrainView, &kernelView);
    g_tick += 16;
    b.Begin();
    const auto s0 = Clock::now();
    qorVehicle_Update();
    const auto s1 = Clock::now();
    qorTerrain_LoadViewMatrix(&terrainView);
    qorKernel_SetViewMatrix(&kernelView);
    qorTerrain_Render();
    glFinish();
    const auto s2 = Clock::now();
    qorMission_ProcessTick();
    qorVehicle_Render();
    qorVObject_Render();
    glFinish();
    const auto s2b = Clock::now();
    qorTerrain_RenderTObjects();
    glFinish();
    const auto s3 = Clock::now();
    qorEffect_Render();
    b.End();
    const auto s4 = Clock::now();
    vehicles += Seconds(s0, s1) + Seconds(s2, s2b), terrain += Seconds(s1, s2) + Seconds(s2b, s3);
    effects += Seconds(s3, s4), n += 1;
  }
  state.counters["fps"] = n / ours;
  state.counters["fps_direct"] = n / baseline;
  state.counters["ms_terrain"] = terrain / n * 1e3;
  state.counters["ms_vehicles"] = vehicles / n * 1e3;
  state.counters["ms_effects"] = effects / n * 1e3;
  state.counters["ratio"] = ours > 0 ? baseline / ours : 0;
}
BENCHMARK(BM_WorldFrame)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete g_setup;
  return 0;
}
