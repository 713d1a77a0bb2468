// Terrain queries and reading. Reading is timed beside a plain read of the
// same bytes doing the same work; the queries are timed beside other ways of
// answering them, and their counters say what is compared (each ratio is the
// other way's time over ours, higher is better):
// - ground queries (random, on road, on water): the terrain's index (point and
//   normal) against a linear scan of the leaves of the cell under the point
//   (height only): "index_vs_linear_scan";
// - segment intersection (1 to 1,000 units): the index (point and normal)
//   against a linear scan of every leaf of the terrain (hit and point):
//   "index_vs_linear_scan";
// - line of sight: the coarse cell walk against the exact segment query, which
//   can answer differently ("coarse_vs_exact", with how many lines each finds
//   visible);
// - area picks (radius 2 to 20): triangles shrunk to the circle against whole
//   triangles ("clipped_vs_whole");
// - reading terrain data against a plain read of the same bytes into a fresh
//   buffer ("ratio"), and into a buffer kept from round to round
//   ("ratio_kept_buffer").
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "qor/kernel/console.h"
#include "qor/platform/fileio.h"
#include "qor/terrain/terrain.h"
#include "qor/terrain/terrain_test.h"
#include "support/temp_folder.h"
#include "terrain/terrain_maker.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace terraintest;

struct BenchTerrain {
  std::filesystem::path dir;
  std::string path;
  TerrainHandle terrain = nullptr;
  RoadProbes probes{};
  size_t bytes = 0;
  float half = 0;

  BenchTerrain() {
    dir = qortest::MakeTempFolder("qorterrainbench_");
    MakerOptions o;
    o.field = Field::kBowl;
    o.cellsX = o.cellsZ = 16;
    o.cellSize = 64;
    o.lattice = 4;
    o.depth = 8;
    o.trackDensity = 8;
    o.texCells = 4;
    Maker maker(o);
    maker.Build();
    probes = maker.probes;
    bytes = maker.bytes.size();
    half = 8 * 64;
    path = (dir / "bench.qorTerrain").string();
    maker.WriteFile(path.c_str());
    qorTerrain_Initialize();
    terrain = Read();
    qorTerrain_SelectTerrain(terrain);
  }
  ~BenchTerrain() {
    qorTerrain_CloseHandle(terrain);
    qorTerrain_Finalize();
    std::filesystem::remove_all(dir);
  }
  TerrainHandle Read() const {
    HANDLE h = qorCreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    TerrainHandle t = nullptr;
    qorTerrain_Read(h, &t);
    qorCloseHandle(h);
    return t;
  }
};

BenchTerrain& Bench() {
  static BenchTerrain b;
  return b;
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Nanoseconds per item of ours and of the other way, and other / ours under
// the name given.
void Report(benchmark::State& state, double ours, double other, double items, const char* oursName,
            const char* otherName, const char* ratioName) {
  state.counters[oursName] = ours / items * 1e9;
  state.counters[otherName] = other / items * 1e9;
  state.counters[ratioName] = ours > 0 ? other / ours : 0;
}

// ---- ground queries ------------------------------------------------------------
enum GroundKind { kRandom, kRoad, kWater };

void BM_GroundQuery(benchmark::State& state) {
  BenchTerrain& b = Bench();
  qorTerrain_SelectTerrain(b.terrain);
  std::mt19937 random(3);
  std::vector<std::pair<float, float>> points(1024);
  for (auto& p : points) {
    switch (state.range(0)) {
      case kRandom: p = {std::uniform_real_distribution<float>(-b.half, b.half)(random),
                         std::uniform_real_distribution<float>(-b.half, b.half)(random)}; break;
      case kRoad: p = {b.probes.roadX, b.probes.roadZ}; break;
      case kWater: p = {std::uniform_real_distribution<float>(-20, 20)(random),
                        std::uniform_real_distribution<float>(-20, 20)(random)}; break;
    }
  }
  double ours = 0, scan = 0, n = 0;
  D3DVECTOR p, nn;
  float h = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (auto& q : points) {
      qorTerrain_Pick(q.first, q.second, &p, &nn, nullptr);
      benchmark::DoNotOptimize(p);
    }
    auto t1 = Clock::now();
    for (auto& q : points) {
      qorTerrainTest_LeafHeight(q.first, q.second, &h);
      benchmark::DoNotOptimize(h);
    }
    auto t2 = Clock::now();
    ours += Seconds(t0, t1), scan += Seconds(t1, t2), n += double(points.size());
  }
  Report(state, ours, scan, n, "ns_index", "ns_linear_scan", "index_vs_linear_scan");
}
BENCHMARK(BM_GroundQuery)->Arg(kRandom)->Arg(kRoad)->Arg(kWater)->ArgName("random0_road1_water2");

// ---- segment intersection ---------------------------------------------------------
void BM_SegmentIntersection(benchmark::State& state) {
  BenchTerrain& b = Bench();
  qorTerrain_SelectTerrain(b.terrain);
  const float length = float(state.range(0));
  std::mt19937 random(4);
  std::uniform_real_distribution<float> c(-b.half * 0.9f, b.half * 0.9f), a(0, 6.2831853f);
  std::vector<std::pair<D3DVECTOR, D3DVECTOR>> segments(64);
  for (auto& s : segments) {
    float x = c(random), z = c(random), angle = a(random);
    float horizontal = length * 0.8f;
    s.first = {x, 60, z};
    s.second = {x + horizontal * std::cos(angle), 60 - length * 0.6f, z + horizontal * std::sin(angle)};
  }
  double ours = 0, scan = 0, n = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (auto& s : segments) {
      D3DVECTOR end = s.second, normal;
      int hit = 0;
      qorTerrain_FindIntersection(&s.first, &end, 0.5f, &hit, &normal, nullptr);
      benchmark::DoNotOptimize(end);
    }
    auto t1 = Clock::now();
    for (auto& s : segments) {
      D3DVECTOR point;
      int hit = 0;
      qorTerrainTest_BruteIntersection(&s.first, &s.second, 0.5f, &hit, &point);
      benchmark::DoNotOptimize(point);
    }
    auto t2 = Clock::now();
    ours += Seconds(t0, t1), scan += Seconds(t1, t2), n += double(segments.size());
  }
  Report(state, ours, scan, n, "ns_index", "ns_linear_scan", "index_vs_linear_scan");
}
BENCHMARK(BM_SegmentIntersection)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->ArgName("units")->Unit(benchmark::kMillisecond);

// ---- line of sight --------------------------------------------------------------------
void BM_LineOfSight(benchmark::State& state) {
  BenchTerrain& b = Bench();
  qorTerrain_SelectTerrain(b.terrain);
  std::mt19937 random(5);
  std::uniform_real_distribution<float> c(-b.half, b.half), y(5, 40);
  std::vector<std::pair<D3DVECTOR, D3DVECTOR>> lines(256);
  for (auto& l : lines) l = {D3DVECTOR{c(random), y(random), c(random)}, D3DVECTOR{c(random), y(random), c(random)}};
  double coarse = 0, exact = 0, n = 0;
  int visible = 0, coarseVisible = 0, exactVisible = 0;
  for (auto _ : state) {
    coarseVisible = exactVisible = 0;
    auto t0 = Clock::now();
    for (auto& l : lines) qorTerrain_TestVisibility(&l.second, &l.first, 0, &visible, 0), coarseVisible += visible;
    auto t1 = Clock::now();
    for (auto& l : lines) qorTerrain_TestVisibility(&l.second, &l.first, 0, &visible, 1), exactVisible += visible;
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(visible);
    coarse += Seconds(t0, t1), exact += Seconds(t1, t2), n += double(lines.size());
  }
  // The two modes are different questions: how many of the lines each finds clear.
  state.counters["coarse_visible"] = coarseVisible;
  state.counters["exact_visible"] = exactVisible;
  Report(state, coarse, exact, n, "ns_coarse", "ns_exact", "coarse_vs_exact");
}
BENCHMARK(BM_LineOfSight);

// ---- area pick ----------------------------------------------------------------------------
void BM_AreaPick(benchmark::State& state) {
  BenchTerrain& b = Bench();
  qorTerrain_SelectTerrain(b.terrain);
  const float radius = float(state.range(0));
  std::vector<float> out(3 * 3000);
  std::mt19937 random(6);
  std::uniform_real_distribution<float> c(-b.half * 0.8f, b.half * 0.8f);
  std::vector<D3DVECTOR> centres(64);
  for (auto& p : centres) p = {c(random), 0, c(random)};
  double clipped = 0, whole = 0, n = 0;
  DWORD count = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (auto& p : centres) qorTerrain_PickArea(&p, radius, out.data(), 12, 3000, &count, 1, 0);
    auto t1 = Clock::now();
    qorConsole_ExecuteString("Terrain:FullProj 1");
    auto t2 = Clock::now();
    for (auto& p : centres) qorTerrain_PickArea(&p, radius, out.data(), 12, 3000, &count, 1, 0);
    auto t3 = Clock::now();
    qorConsole_ExecuteString("Terrain:FullProj 0");
    benchmark::DoNotOptimize(count);
    clipped += Seconds(t0, t1), whole += Seconds(t2, t3), n += double(centres.size());
  }
  Report(state, clipped, whole, n, "ns_clipped", "ns_whole", "clipped_vs_whole");
}
BENCHMARK(BM_AreaPick)->Arg(2)->Arg(5)->Arg(10)->Arg(20)->ArgName("radius");

// ---- reading ----------------------------------------------------------------------------------
// Both sides open the same file and end with its contents in memory. The
// terrain allocates what it reads into every round; the plain read does too,
// into a fresh buffer of the file's size ("ratio"), and once more into a
// buffer kept from round to round whose pages are already mapped
// ("ratio_kept_buffer", the bound for a reader that allocates nothing).
bool PlainRead(const std::string& path, uint8_t* memory, size_t size) {
  HANDLE h = qorCreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD done = 0;
  qorReadFile(h, memory, DWORD(size), &done, nullptr);
  qorCloseHandle(h);
  benchmark::DoNotOptimize(memory);
  return done == size;
}

void BM_ReadTerrain(benchmark::State& state) {
  BenchTerrain& b = Bench();
  std::vector<uint8_t> kept(b.bytes);
  // One untimed round of each first, so that no side pays for a cold file cache.
  qorTerrain_CloseHandle(b.Read());
  PlainRead(b.path, kept.data(), kept.size());
  double ours = 0, fresh = 0, keptSeconds = 0, n = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    TerrainHandle t = b.Read();
    auto t1 = Clock::now();
    if (!t) state.SkipWithError("the terrain did not read");
    qorTerrain_CloseHandle(t);
    auto t2 = Clock::now();
    std::unique_ptr<uint8_t[]> memory(new uint8_t[b.bytes]);
    const bool freshRead = PlainRead(b.path, memory.get(), b.bytes);
    auto t3 = Clock::now();
    memory.reset();
    auto t4 = Clock::now();
    const bool keptRead = PlainRead(b.path, kept.data(), kept.size());
    auto t5 = Clock::now();
    if (!freshRead || !keptRead) state.SkipWithError("the plain read came short");
    ours += Seconds(t0, t1), fresh += Seconds(t2, t3), keptSeconds += Seconds(t4, t5), n += 1;
  }
  qorTerrain_SelectTerrain(b.terrain);
  state.counters["MB_per_s_ours"] = double(b.bytes) * n / ours / 1e6;
  state.counters["MB_per_s_plain"] = double(b.bytes) * n / fresh / 1e6;
  state.counters["MB_per_s_plain_kept"] = double(b.bytes) * n / keptSeconds / 1e6;
  state.counters["ratio"] = ours > 0 ? fresh / ours : 0;
  state.counters["ratio_kept_buffer"] = ours > 0 ? keptSeconds / ours : 0;
}
BENCHMARK(BM_ReadTerrain)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
