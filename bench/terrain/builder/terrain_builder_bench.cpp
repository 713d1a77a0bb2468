// Building a seeded noise terrain of 257², 513², 1,025² and 2,049² samples
// (2 units apart, cells of 64 x 64 sample spans, noise detail down to four
// samples at every size, so the work per sample stays alike): wall time of each build
// stage, leaves, vertices and triangles per cell, and the process's peak
// memory. The baseline builds the same definition in the same run with the
// fragment's vertex lookups done as plain searches of its scratch from the
// start; the counter "ratio" is baseline time / our time (higher is better).
//
// The 1,025² and 2,049² fields take minutes with the baseline: they run only
// when QOR_BENCH_LARGE=1 is set.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench_field.h"
#include "qor/platform/system_test.h"
#include "qor/terrain/builder.h"
#include "qor/terrain/builder_test.h"

namespace {

using Clock = std::chrono::steady_clock;

struct StageClock {
  std::string stage;
  Clock::time_point start;
  std::map<std::string, double> seconds;
  void Mark(const char* title) {
    Clock::time_point now = Clock::now();
    if (!stage.empty()) seconds[stage] += std::chrono::duration<double>(now - start).count();
    stage = title ? title : "";
    start = now;
  }
};
StageClock* g_clock = nullptr;

struct Module {
  Module() {
    qorTerrain_Initialize();
    qorSystemTest_SetMessageBoxHook([](const char*, const char*, UINT) { return 1; });
    qorTerrain_SetProgressCallback([](const char* title, float) {
      if (title && *title && g_clock) g_clock->Mark(title);
    });
  }
  ~Module() {
    qorSystemTest_SetMessageBoxHook(nullptr);
    qorTerrain_Finalize();
  }
};

// Builds and closes one terrain; the wall time of the whole end of the definition.
double BuildOnce(const std::vector<uint16_t>& field, int samples, StageClock* clock) {
  qorbench::BeginFieldTerrain(field, samples);
  g_clock = clock;
  TerrainHandle t = nullptr;
  Clock::time_point start = Clock::now();
  qorTerrain_EndTerrain(&t);
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (clock) clock->Mark(nullptr);
  g_clock = nullptr;
  qorTerrain_CloseHandle(t);
  return seconds;
}

void BM_TerrainBuild(benchmark::State& state) {
  const int samples = int(state.range(0));
  if (qorbench::SkipLargeField(state, samples, "set QOR_BENCH_LARGE=1 for the 1,025 and 2,049 sample fields")) return;
  static Module module;
  const std::vector<uint16_t> field = qorbench::NoiseFieldOf(samples);
  double ours = 0, baseline = 0;
  StageClock clock;
  unsigned long long counts[5] = {};
  // One untimed build first, so that neither side pays for the process's first touch of its memory.
  BuildOnce(field, samples, nullptr);
  for (auto _ : state) {
    ours += BuildOnce(field, samples, &clock);
    qorTerrainBuildTest_LastBuildCounts(counts);
    qorTerrainBuildTest_PlainVertexSearch(1);
    baseline += BuildOnce(field, samples, nullptr);
    qorTerrainBuildTest_PlainVertexSearch(0);
  }
  const double runs = double(state.iterations());
  const double cellCount = double(((samples - 1) / 64) * ((samples - 1) / 64));
  for (const auto& [stage, seconds] : clock.seconds) {
    std::string name = stage.substr(stage.find(':') + 2);
    while (!name.empty() && name.back() == '.') name.pop_back();
    state.counters["ms " + name] = seconds / runs * 1e3;
  }
  state.counters["leaves_per_cell"] = double(counts[0]) / cellCount;
  state.counters["triangles_per_cell"] = double(counts[1]) / cellCount;
  state.counters["vertices_per_cell"] = double(counts[2]) / cellCount;
  state.counters["us_per_sample"] = ours / runs / (double(samples) * samples) * 1e6;
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024.0;
  state.counters["ms_ours"] = ours / runs * 1e3;
  state.counters["ms_baseline"] = baseline / runs * 1e3;
  state.counters["ratio"] = ours > 0 ? baseline / ours : 0;
}
BENCHMARK(BM_TerrainBuild)->Arg(257)->Arg(513)->Arg(1025)->Arg(2049)->ArgName("samples")->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
