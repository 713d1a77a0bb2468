// Building a seeded noise terrain of 513² and 2,049² samples (2 units apart,
// cells of 64 x 64 sample spans) without a road and with the sample open road
// of terraingen (an S from the west edge to the east edge, 16 units wide).
// Three builds of the same definition run in the same process:
// - "no_road": the terrain alone;
// - "road": with the road, the builder's side-vertex and side-link lookups indexed;
// - "road_plain": with the road, both lookups walking their whole arrays, as a
//   plain implementation would.
// Counters: the three times, "road_cost" = road / no_road, and "ratio" =
// road_plain / road (higher is better: what the indexes save).
//
// The 2,049² field runs only when QOR_BENCH_LARGE=1 is set.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "bench_field.h"
#include "qor/platform/system_test.h"
#include "qor/terrain/builder.h"
#include "qor/terrain/builder_roads_test.h"
#include "terraingen/road_shape.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Module {
  Module() {
    qorTerrain_Initialize();
    qorSystemTest_SetMessageBoxHook([](const char*, const char*, UINT) { return 1; });
  }
  ~Module() {
    qorSystemTest_SetMessageBoxHook(nullptr);
    qorTerrain_Finalize();
  }
};

double BuildOnce(const std::vector<uint16_t>& field, int samples, bool road) {
  qorbench::BeginFieldTerrain(field, samples);
  if (road) {
    const std::vector<POINT> points = terraingen::RoadControlPoints(samples, false);
    qorTerrain_BeginRoad("road");
    qorTerrain_RoadSpline(int(points.size()), points.data(), 0);
    qorTerrain_RoadWidth(16.0f);
    qorTerrain_RoadTexture("road.dds", 1.0f, 16.0f, 0);
    qorTerrain_EndRoad();
  }
  TerrainHandle t = nullptr;
  Clock::time_point start = Clock::now();
  qorTerrain_EndTerrain(&t);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  qorTerrain_CloseHandle(t);
  return seconds;
}

void BM_RoadBuild(benchmark::State& state) {
  const int samples = int(state.range(0));
  if (qorbench::SkipLargeField(state, samples, "set QOR_BENCH_LARGE=1 for the 2,049 sample field")) return;
  static Module module;
  const std::vector<uint16_t> field = qorbench::NoiseFieldOf(samples);
  BuildOnce(field, samples, true);  // untimed: first touch of the memory
  double none = 0, road = 0, plain = 0;
  for (auto _ : state) {
    none += BuildOnce(field, samples, false);
    road += BuildOnce(field, samples, true);
    qorTerrainBuildTest_PlainRoadLookups(1);
    plain += BuildOnce(field, samples, true);
    qorTerrainBuildTest_PlainRoadLookups(0);
  }
  const double runs = double(state.iterations());
  state.counters["ms_no_road"] = none / runs * 1e3;
  state.counters["ms_road"] = road / runs * 1e3;
  state.counters["ms_road_plain"] = plain / runs * 1e3;
  state.counters["road_cost"] = none > 0 ? road / none : 0;
  state.counters["ratio"] = road > 0 ? plain / road : 0;
}
BENCHMARK(BM_RoadBuild)->Arg(513)->Arg(2049)->ArgName("samples")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
