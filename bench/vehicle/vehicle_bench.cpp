// Vehicle instances: creation plus destruction per second (with four effect
// slots, the physics record and both mission hooks), and qorVehicle_Update for
// 100 idle vehicles on the ground (physics, surface effects, slot timers).
// Beside each, in the same run, a plain loop does the same work in flat code:
// the same name checks, allocations, user-block instances, physics records,
// hook commands, surface callback and play-mode queries. "vs_baseline" is the
// plain loop's time over the library's (higher is better; 1 means equal).
// Run headless: QOR_HEADLESS=1 SDL_VIDEODRIVER=offscreen qorVehicleBench
#include <benchmark/benchmark.h>

#include <cstring>
#include <ctime>
#include <strings.h>
#include <vector>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "common/engine_start.h"
#include "common/model_folder.h"
#include "model/model_file_writer.h"
#include "qor/effect/effect.h"
#include "qor/effect/effect_test.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/console.h"
#include "qor/platform/system_test.h"
#include "qor/vehicle/vehicle.h"
#include "qor/vehiclephysic/vehiclephysic.h"
#include "support/temp_folder.h"

namespace {

DWORD g_tick = 100000;
DWORD FakeTick() { return g_tick; }

double ThreadNanos() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

constexpr int kSlots = 4;
constexpr int kIdle = 100;

void NoHook(uint32_t, int, const char**) {}

void FlatGround(float, float, float* height, float* normal, uint32_t* flags) {
  *height = 0;
  normal[0] = 0, normal[1] = 1, normal[2] = 0;
  *flags = 1;
}

int NoPlacement(float*, float*, float*, void*) { return 0; }

// Effect slots of the type: cruise forward and backward, ground moving and
// ground standing; the ground slots stop by themselves after 2 seconds.
const int32_t kSlotClasses[kSlots] = {1, 2, 201, 202};
const uint32_t kSlotLimits[kSlots] = {0, 0, 2000, 2000};

// The vehicle module with physics, a type "Tank" with a hull and four effect
// slots, the mission's hooks and a flat ground.
struct Setup {
  bool ok = false;
  std::filesystem::path folder;
  Setup() {
    folder = qortest::MakeTempFolder("qorvehiclebench_");
    modeltest::Model m = qorbench::PlainModel();
    m.renderables.push_back(modeltest::MeshOf("Body", {modeltest::Box(-1, -1, -2, 1, 1, 2, 0)}));
    if (!qorbench::WriteModelFile(folder / "benchhull.qorModel", m)) return;
    qorbench::StartEngine(folder, FakeTick);
    qorEffectTest_CreateEffect(QOREFFECTTEST_USER, "glow", 1, 1000, 4, 10000, 0, 0);
    qorEffect_BeginUserBlock("engine");
    qorEffect_AddUserEffectUser("glow");
    qorEffect_EndUserBlock(nullptr);
    qorConsole_RegisterCommand("Mission", "StartVehicleDestruction", 2, NoHook, 0, 0, 0);
    qorConsole_RegisterCommand("Mission", "EndVehicleDestruction", 0, NoHook, 0, 0, 0);
    qorVehicleDoor door{};
    qorVehiclePhysic_FillVehicleDoor(&door);
    qorVehicle_ConnectModules(&door);
    if (FAILED(qorVehicle_Initialize())) return;
    ok = SUCCEEDED(qorVehicle_BeginVehicle("Tank")) && SUCCEEDED(qorVehicle_Hull("benchhull"));
    for (int i = 0; ok && i < kSlots; ++i)
      ok = SUCCEEDED(qorVehicle_EffectSlot("Body", kSlotClasses[i], "engine", kSlotLimits[i]));
    ok = ok && SUCCEEDED(qorVehicle_EndVehicle());
    qorVehicle_SetSurfaceCallback(FlatGround);
  }
  // Skips the benchmark when the module could not be set up; else makes the
  // idle vehicles "idle0".."idle99" on the ground along x.
  bool Ready(benchmark::State& state) {
    if (!ok) {
      state.SkipWithError("the vehicle module could not be set up");
      return false;
    }
    for (int i = 0; i < kIdle; ++i) {
      VehicleInstance v = nullptr;
      qorVehicle_CreateInstance("Tank", ("idle" + std::to_string(i)).c_str(), &v);
      qorVehicle_SetPosition(v, float(i), 0, 0);
    }
    return true;
  }
  ~Setup() {
    qorVehicle_Finalize();
    qorbench::StopEngine();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

// The plain loop's vehicle: what an instance holds, in one flat record.
struct PlainVehicle {
  char name[256];
  PlainVehicle* next;
  float frame[12];
  UBInstance* ub[kSlots];
  uint32_t timer[kSlots];
  VehicleInstPhysicData* physic;
  int32_t surface, cruise, strafe, appliedCruise, appliedStrafe;
};

void BM_CreateDestroy(benchmark::State& state) {
  Setup setup;
  if (!setup.Ready(state)) return;
  VehicleType type = nullptr;
  qorVehicle_FindVehicle("Tank", &type);
  int64_t made = 0;
  double start = ThreadNanos();
  for (auto _ : state) {
    VehicleInstance v = nullptr;
    qorVehicle_CreateInstance("Tank", "bench", &v);
    qorVehicle_DestroyInstance(v);
    ++made;
  }
  const double oursNs = (ThreadNanos() - start) / double(made ? made : 1);

  // The same work in flat code: the same name walk, record, user-block
  // instances, physics record, unlink and both hooks.
  std::vector<PlainVehicle*> idle;
  for (int i = 0; i < kIdle; ++i) {
    auto* p = new PlainVehicle{};
    std::snprintf(p->name, sizeof(p->name), "idle%d", i);
    idle.push_back(p);
  }
  int64_t plainMade = 0;
  start = ThreadNanos();
  double now = start;
  do {
    bool taken = false;
    for (PlainVehicle* p : idle) taken |= strncasecmp(p->name, "bench", 255) == 0;
    if (!taken) {
      auto* p = new PlainVehicle{};
      std::strncpy(p->name, "bench", 255);
      idle.back()->next = p;
      for (int i = 0; i < kSlots; ++i) qorEffect_QueryUBInstance("engine", NoPlacement, p, &p->ub[i]);
      qorVehiclePhysic_CreateInstance(type, p, &p->physic);
      qorConsole_ExecuteCommand("Mission:StartVehicleDestruction", "Tank", p->name);
      idle.back()->next = nullptr;
      for (int i = 0; i < kSlots; ++i) qorEffect_FreeUBInstance(p->ub[i]);
      qorVehiclePhysic_DestroyInstance(p->physic);
      delete p;
      qorConsole_ExecuteCommand("Mission:EndVehicleDestruction");
    }
    ++plainMade;
    now = ThreadNanos();
  } while (now - start < 2e8);
  const double plainNs = (now - start) / double(plainMade);
  for (PlainVehicle* p : idle) delete p;

  state.SetItemsProcessed(made);
  state.counters["per_second"] = 1e9 / oursNs;
  state.counters["baseline_per_second"] = 1e9 / plainNs;
  state.counters["vs_baseline"] = plainNs / oursNs;
}

void BM_UpdateHundredIdle(benchmark::State& state) {
  Setup setup;
  if (!setup.Ready(state)) return;
  int64_t frames = 0;
  double start = ThreadNanos();
  for (auto _ : state) {
    g_tick += 16;
    qorVehicle_Update();
    ++frames;
  }
  const double oursNs = (ThreadNanos() - start) / double(frames ? frames : 1);

  // The same frame in flat code over an array of the same vehicles: the
  // physics update of each, the surface callback and the change test.
  // The library's vehicles go but one, whose physics record the plain loop
  // updates: the effects then hold as many user-block instances as before.
  VehicleInstance any = nullptr;
  qorVehicle_FindInstance("idle0", &any);
  for (int i = 1; i < kIdle; ++i) {
    VehicleInstance v = nullptr;
    if (SUCCEEDED(qorVehicle_FindInstance(("idle" + std::to_string(i)).c_str(), &v))) qorVehicle_DestroyInstance(v);
  }
  std::vector<PlainVehicle> plain(kIdle);
  for (int i = 0; i < kIdle; ++i) {
    plain[size_t(i)].frame[9] = float(i);
    for (int k = 0; k < kSlots; ++k) qorEffect_QueryUBInstance("engine", NoPlacement, &plain[size_t(i)], &plain[size_t(i)].ub[k]);
  }
  int64_t plainFrames = 0;
  DWORD last = g_tick;
  start = ThreadNanos();
  double now = start;
  do {
    g_tick += 16;
    const DWORD elapsed = GetTickCount() - last;
    if (elapsed >= 5) {
      last = g_tick;
      const float seconds = float(elapsed > 1000 ? 1000 : elapsed) / 1000.0f;
      for (PlainVehicle& p : plain) {
        qorVehiclePhysic_Update(any, seconds);
        float height = 0, normal[3];
        uint32_t flags = 0;
        FlatGround(p.frame[9], p.frame[11], &height, normal, &flags);
        const int32_t kind = p.frame[10] > height + 5.0f ? 0 : int32_t(flags);
        if (kind != p.surface || p.appliedCruise != p.cruise || p.appliedStrafe != p.strafe) p.surface = kind;
        for (int i = 0; i < kSlots; ++i) {
          if (kSlotLimits[i] == 0) continue;
          uint32_t mode = 0;
          if (SUCCEEDED(qorEffect_GetUBInstancePlayMode(p.ub[i], &mode)) && mode == 1) p.timer[i] += elapsed;
        }
      }
      qorVehiclePhysic_UpdateCollisions(seconds);
    }
    ++plainFrames;
    now = ThreadNanos();
  } while (now - start < 2e8);
  const double plainNs = (now - start) / double(plainFrames);
  for (PlainVehicle& p : plain)
    for (UBInstance* ub : p.ub) qorEffect_FreeUBInstance(ub);

  state.SetItemsProcessed(frames * kIdle);
  state.counters["vehicles"] = kIdle;
  state.counters["us_per_update"] = oursNs / 1000.0;
  state.counters["baseline_us_per_update"] = plainNs / 1000.0;
  state.counters["vs_baseline"] = plainNs / oursNs;
}

}  // namespace

BENCHMARK(BM_CreateDestroy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateHundredIdle)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
