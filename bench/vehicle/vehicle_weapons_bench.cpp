// 100 armed vehicles (two weapons each): drawing them with their weapons on
// Mesa (frame time and draw calls), and the object clock with every weapon
// firing each frame (shots per second). Beside each, in the same run, a plain
// loop does the same work in flat code: the same world matrices, slot
// matrices, model draws, slot queries, fire points and block plays.
// "vs_baseline" is the plain loop's time over the library's (higher is
// better; 1 means equal).
// Run headless: QOR_HEADLESS=1 SDL_VIDEODRIVER=offscreen qorVehicleWeaponsBench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/engine_start.h"
#include "common/model_folder.h"
#include "model/model_file_writer.h"
#include "qor/effect/effect.h"
#include "qor/effect/effect_test.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/console.h"
#include "qor/model/model.h"
#include "qor/platform/d3dxmath.h"
#include "qor/platform/system_test.h"
#include "qor/vehicle/vehicle.h"
#include "qor/vehicle/vehicle_test.h"
#include "qor/vehicle/vobject.h"
#include "qor/vehiclephysic/vehiclephysic.h"
#include "support/temp_folder.h"
#include "support/test_device.h"

namespace {

DWORD g_tick = 100000;
DWORD FakeTick() { return g_tick; }

constexpr int kVehicles = 100;
constexpr int kWeapons = 2;
// An effect frame every 5 frames (505 ms: under the effects' 1 s gap) retires the flights.
constexpr int kFramesPerFlush = 5;

// Wall-clock time for drawing (Mesa renders on threads of its own), the
// thread's CPU time for firing (the machine is shared).
double Now() {
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
double ThreadNanos() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}


// The vehicle module with a type "Tank" (a hull with two mounts), a weapon
// "Cannon" firing a fire block, a projectile and an ammo burst, and 100 tanks
// in a 10 x 10 grid with two cannons each.
struct Setup {
  bool ok = false;
  std::filesystem::path folder;
  qortest::WindowDevice device;
  explicit Setup(bool window) {
    folder = qortest::MakeTempFolder("qorvweaponsbench_");
    using namespace modeltest;
    Model hull = qorbench::PlainModel();
    hull.renderables.push_back(MeshOf("Body", {Box(-1, -1, -2, 1, 1, 2, 0)}));
    hull.renderables.push_back(NodeOf(16, "mount1", 0, Translation(-1.5f, 1, 0)));
    hull.renderables.push_back(NodeOf(16, "mount2", 0, Translation(1.5f, 1, 0)));
    qorbench::WriteModelFile(folder / "benchtank.qorModel", hull);
    Model gun = qorbench::PlainModel();
    gun.renderables.push_back(MeshOf("Barrel", {Box(-0.2f, -0.2f, -1, 0.2f, 0.2f, 1, 0)}));
    gun.renderables.push_back(NodeOf(16, "fire_point", 0, Translation(0, 0, 1)));
    qorbench::WriteModelFile(folder / "benchcannon.qorModel", gun);
    if (window && !device.Open(320, 240, "weapons bench")) return;
    qorbench::StartEngine(folder, FakeTick);
    qorEffectTest_CreateEffect(QOREFFECTTEST_FIRE, "flash", 1, 100, 4, 10000, 0, 0);
    qorEffectTest_CreateEffect(QOREFFECTTEST_USER, "shell", 1, 1000, 4, 10000, 0, 0);
    qorEffectTest_CreateController("shot", 1, 100.0f, 0, 0, 0, 0, 10000);
    qorEffect_BeginFireBlock("muzzle");
    qorEffect_AddFireEffectFire("flash");
    qorEffect_EndFireBlock(nullptr);
    qorEffect_BeginTFlyBlock("bullet");
    qorEffect_SetTFlyBlockController("shot");
    qorEffect_EndTFlyBlock(nullptr);
    qorEffect_BeginUserBlock("shells");
    qorEffect_AddUserEffectUser("shell");
    qorEffect_EndUserBlock(nullptr);
    qorVehicleDoor door{};
    qorVehiclePhysic_FillVehicleDoor(&door);
    qorVehicle_ConnectModules(&door);
    if (FAILED(qorVehicle_Initialize())) return;
    ok = SUCCEEDED(qorVehicle_BeginVehicle("Tank")) && SUCCEEDED(qorVehicle_Hull("benchtank")) &&
         SUCCEEDED(qorVehicle_WeaponSlot("mount1", QORVEHICLE_WEAPON_PRIMARY)) &&
         SUCCEEDED(qorVehicle_WeaponSlot("mount2", QORVEHICLE_WEAPON_PRIMARY)) &&
         SUCCEEDED(qorVehicle_EndVehicle());
    ok = ok && SUCCEEDED(qorVObject_BeginVObject(QORVOBJECT_WEAPON, "Cannon")) &&
         SUCCEEDED(qorVObject_Model("benchcannon")) && SUCCEEDED(qorVObject_FireRate(600)) &&
         SUCCEEDED(qorVObject_FireEffectBlock(0, "muzzle")) && SUCCEEDED(qorVObject_FlyEffectBlock(0, "bullet")) &&
         SUCCEEDED(qorVObject_AmmoEffectBlock(0, "shells")) && SUCCEEDED(qorVObject_EndVObject());
    for (int i = 0; ok && i < kVehicles; ++i) {
      VehicleInstance v = nullptr;
      ok = SUCCEEDED(qorVehicle_CreateInstance("Tank", ("tank" + std::to_string(i)).c_str(), &v)) &&
           SUCCEEDED(qorVehicle_SetPosition(v, float(i % 10) * 6 - 27, 0, float(i / 10) * 6 + 10)) &&
           SUCCEEDED(qorVehicle_LoadWeapon(v, QORVEHICLE_WEAPON_PRIMARY, QORVEHICLE_ALL_SLOTS, "Cannon"));
      tanks.push_back(v);
    }
    if (window) {
      D3DXMATRIX view, projection;
      D3DXVECTOR3 eye(0, 40, -30), at(0, 0, 40), up(0, 1, 0);
      D3DXMatrixLookAtLH(&view, &eye, &at, &up);
      D3DXMatrixPerspectiveFovLH(&projection, 1.0f, 320.0f / 240.0f, 1.0f, 1000.0f);
      g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_VIEW, &view);
      g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
      g_pD3DDev->SetRenderState(D3DRENDERSTATE_AMBIENT, 0xFFFFFFFF);
    }
  }
  bool Ready(benchmark::State& state) const {
    if (!ok) state.SkipWithError("the vehicle module could not be set up");
    return ok;
  }
  ~Setup() {
    qorVehicle_Finalize();
    qorbench::StopEngine();
    device.Close();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  std::vector<VehicleInstance> tanks;
};

D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DXMATRIX out, ma(a), mb(b);
  D3DXMatrixMultiply(&out, &ma, &mb);
  return out;
}

void DrawHundredArmed(benchmark::State& state) {
  Setup setup(true);
  if (!setup.Ready(state)) return;
  const D3DMATRIX identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  auto frame = [&](auto&& draw) {
    setup.device.Context()->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    g_pD3DDev->BeginScene();
    qorDevice_ResetCounters(g_pD3DDev);
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_WORLD, const_cast<D3DMATRIX*>(&identity));
    draw();
    const QorDeviceCounters counters = qortest::FrameCounters();
    g_pD3DDev->EndScene();
    glFinish();
    return counters.drawCalls;
  };
  int64_t frames = 0;
  uint32_t draws = 0;
  double start = Now();
  for (auto _ : state) {
    draws = frame([] { qorVehicle_Render(); });
    ++frames;
  }
  const double oursNs = (Now() - start) / double(frames ? frames : 1);

  // The same frame in flat code: each tank's world matrix and hull at its
  // level, then each mount's matrix and the cannon at its level.
  VehicleType type = nullptr;
  qorVehicle_FindVehicle("Tank", &type);
  VObject cannon = nullptr;
  qorVObject_FindObject(QORVOBJECT_WEAPON, "Cannon", &cannon);
  ModelData* hull = nullptr;
  ModelData* gun = nullptr;
  qorVehicle_GetVehicleModel(type, 0, &hull);
  qorVObject_GetObjectModel(cannon, 0, &gun);
  D3DMATRIX mounts[kWeapons] = {identity, identity};
  mounts[0]._41 = -1.5f, mounts[0]._42 = 1, mounts[1]._41 = 1.5f, mounts[1]._42 = 1;
  int64_t plainFrames = 0;
  uint32_t plainDraws = 0;
  start = Now();
  double now = start;
  do {
    plainDraws = frame([&] {
      D3DMATRIX view{};
      g_pD3DDev->GetTransform(D3DTRANSFORMSTATE_VIEW, &view);
      for (VehicleInstance v : setup.tanks) {
        D3DMATRIX world{};
        qorVehicle_GetWorldMatrix(v, &world);
        g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_WORLD, &world);
        qorModel_RenderModel(hull, 0xFFFFFFFFu, 0);
        for (const D3DMATRIX& mount : mounts) {
          D3DMATRIX m = Multiply(mount, world);
          g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_WORLD, &m);
          qorModel_RenderModel(gun, 0xFFFFFFFFu, 0);
        }
      }
      g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_WORLD, const_cast<D3DMATRIX*>(&identity));
    });
    ++plainFrames;
    now = Now();
  } while (now - start < 5e8);
  const double plainNs = (now - start) / double(plainFrames);

  state.counters["vehicles"] = kVehicles;
  state.counters["draw_calls"] = draws;
  state.counters["baseline_draw_calls"] = plainDraws;
  state.counters["ms_per_frame"] = oursNs / 1e6;
  state.counters["baseline_ms_per_frame"] = plainNs / 1e6;
  state.counters["vs_baseline"] = plainNs / oursNs;
}

// The plain loop's weapon, and what its effects call back.
struct PlainWeapon {
  const float* frame;  // up, direction, position
  UBInstance* ammo;
};
void PlainFollow(float* position, float* direction, float* up, void* data) {
  const float* f = static_cast<PlainWeapon*>(data)->frame;
  for (int i = 0; i < 3; ++i) up[i] = f[i], direction[i] = f[3 + i], position[i] = f[6 + i] + f[3 + i];
}
void PlainHit(int32_t, float*, float*, float*, void*, void*) {}

void FireHundredArmed(benchmark::State& state) {
  Setup setup(false);
  if (!setup.Ready(state)) return;
  // The slot frames, and every class firing.
  qorVehicle_Render();
  for (VehicleInstance v : setup.tanks) qorVehicle_FireWeapon(v, QORVEHICLE_WEAPON_PRIMARY, 1);
  qorVObject_Render();
  auto flights = [] {
    QorEffectTestEffect info{};
    qorEffectTest_GetEffect(QOREFFECTTEST_CONTROLLER, "shot", &info);
    return double(info.starts);
  };
  double flightsBefore = flights();
  int64_t frames = 0;
  double start = ThreadNanos();
  for (auto _ : state) {
    g_tick += 101;  // beyond the 100 ms between shots: every weapon fires
    qorVObject_Render();
    if (++frames % kFramesPerFlush == 0) qorEffect_Render();
  }
  const double oursNs = (ThreadNanos() - start) / double(frames ? frames : 1);
  const double oursFlights = (flights() - flightsBefore) / double(frames ? frames : 1);
  for (VehicleInstance v : setup.tanks) qorVehicle_FireWeapon(v, QORVEHICLE_WEAPON_PRIMARY, 0);
  qorEffect_Render();

  // The same shots in flat code: each weapon's slot frame, its fire point,
  // the fire block, the projectile and the ammo burst.
  // The library's weapons go (the effects then hold as many user-block
  // instances as before); the vehicles keep their slot frames.
  std::vector<PlainWeapon> weapons;
  for (VehicleInstance v : setup.tanks) {
    QorVehicleTestWeapons w{};
    qorVehicleTest_GetWeapons(v, &w);
    qorVehicle_LoadWeapon(v, QORVEHICLE_WEAPON_PRIMARY, QORVEHICLE_ALL_SLOTS, nullptr);
    for (int s = 0; s < kWeapons; ++s) {
      PlainWeapon p{static_cast<const float*>(w.slotFrame[QORVEHICLE_WEAPON_PRIMARY][s]), nullptr};
      qorEffect_QueryUBInstance("shells", [](float*, float*, float*, void*) { return 1; }, nullptr, &p.ammo);
      weapons.push_back(p);
    }
  }
  int64_t plainFrames = 0;
  flightsBefore = flights();
  start = ThreadNanos();
  double now = start;
  do {
    g_tick += 101;
    for (const PlainWeapon& w : weapons) {
      const float* up = w.frame;
      const float* direction = w.frame + 3;
      float position[3] = {w.frame[6], w.frame[7], w.frame[8]};
      for (int i = 0; i < 3; ++i) position[i] += direction[i];  // the fire point (0, 0, 1)
      qorEffect_PlayFireBlock("muzzle", position, direction, up, PlainFollow, const_cast<PlainWeapon*>(&w));
      qorEffect_PlayTFlyBlock("bullet", position, direction, up, const_cast<PlainWeapon*>(&w), PlainHit);
      qorEffect_PlayUBInstance(w.ammo, QOREFFECT_PLAYMODE_BURST);
    }
    if (++plainFrames % kFramesPerFlush == 0) qorEffect_Render();
    now = ThreadNanos();
  } while (now - start < 5e8);
  const double plainNs = (now - start) / double(plainFrames);
  const double plainFlights = (flights() - flightsBefore) / double(plainFrames);
  for (const PlainWeapon& w : weapons) qorEffect_FreeUBInstance(w.ammo);

  const double shots = double(kVehicles * kWeapons);
  state.SetItemsProcessed(frames * kVehicles * kWeapons);
  state.counters["weapons"] = shots;
  state.counters["shots_per_second"] = shots * 1e9 / oursNs;
  state.counters["baseline_shots_per_second"] = shots * 1e9 / plainNs;
  state.counters["flights_per_frame"] = oursFlights;
  state.counters["baseline_flights_per_frame"] = plainFlights;
  state.counters["vs_baseline"] = plainNs / oursNs;
}

}  // namespace

BENCHMARK(DrawHundredArmed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FireHundredArmed)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
