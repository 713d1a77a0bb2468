// Terrain queries and reading. Reading is timed beside a plain read of the
// same bytes doing the same work; the queries are timed beside other ways of
// answering them, and their counters say what is compared (each ratio is the
// other way's time over ours, higher is better):
// - ground queries (random, on road, on water): the terrain's index (point and
//   normal) against a linear scan of the leaves of the cell under the point
//   (height only): "index_vs_linear_scan"; and against a linear scan of the
//   drawn triangles under the point (see below): "index_vs_drawn_scan";
// - segment intersection (1 to 1,000 units): the index (point and normal)
//   against a linear scan of every leaf of the terrain (hit and point):
//   "index_vs_linear_scan"; and against the drawn-triangle scan (nearest hit,
//   point and normal): "index_vs_drawn_scan";
// - line of sight: the coarse cell walk against the exact segment query, which
//   can answer differently ("coarse_vs_exact", with how many lines each finds
//   visible);
// - area picks (radius 2 to 20): triangles shrunk to the circle against whole
//   triangles ("clipped_vs_whole");
// - reading terrain data against a plain read of the same bytes into a fresh
//   buffer ("ratio"), and into a buffer kept from round to round
//   ("ratio_kept_buffer"); the first ground query after reading apart
//   ("ms_first_query"; the first query after a read, which finds the index made);
// - the index's cost on the demo world's terrain and a terraingen terrain
//   (--seed 1 --samples 257 --road open): the read with and without it, each
//   in a child process of its own, the bytes it holds and the peak resident
//   bytes it adds per drawn triangle, the first query after the read;
// - on a terrain made by terraingen with an open road (--seed 1 --samples 513
//   --road open): ground queries at random points, on the road and near its
//   two ends, slanted segments (10 to 1,000 units), vertical segments at the
//   same three point sets, and area picks (radius 2 to 20), each against the
//   drawn-triangle scan ("ours_vs_drawn_scan"). For points and segments "off"
//   counts the queries whose answer differs from the scan's (height or hit
//   point more than 0.05 apart, a hit against a miss, or another surface
//   code), counted once outside the timing; area picks show the mean number
//   of triangles each side gives (ours shrinks them to the circle).
//
// The drawn-triangle scan answers from what a frame draws, gathered once
// through the test hooks: each cell's ground list without its reflection
// triangles, its water list and its road pieces. A point looks at the
// triangles of the cell under it (with the road pieces of that cell and its
// eight neighbours, which may reach over the border) and keeps the topmost
// one holding it; a segment looks at every triangle of the cells whose drawn
// triangles' box meets its own and keeps the nearest hit, with the triangles
// lifted by the radius; an area pick keeps every triangle meeting the circle,
// lifted 0.05. The ground under the water (the fragment's second list) is not
// drawn by a frame and not reachable through the hooks; the water drawn over
// it answers there.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "qor/kernel/console.h"
#include "qor/platform/fileio.h"
#include "qor/terrain/terrain.h"
#include "qor/terrain/terrain_test.h"
#include "qor/utils/degrees.h"
#include "qor/world/world.h"
#include "support/temp_folder.h"
#include "terrain/terrain_maker.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace terraintest;

// ---- the drawn surface ----------------------------------------------------------------
struct DrawnTriangle {
  float x[3], y[3], z[3];
  int surface;
};

struct DrawnSurface {
  float minX = 0, minZ = 0, maxX = 0, maxZ = 0, cellX = 1, cellZ = 1;
  int columns = 0, rows = 0;
  std::vector<std::vector<DrawnTriangle>> own;    // by grid slot (row x columns + column)
  std::vector<std::vector<DrawnTriangle>> under;  // the same with the neighbours' road pieces
  std::vector<std::array<float, 4>> box;          // each slot's triangles: min x, min z, max x, max z

  static void Add(std::vector<DrawnTriangle>& to, const void* vertices, int stride, const unsigned short* indices,
                  int indexCount, int surface) {
    if (!vertices || !indices) return;
    const auto* bytes = static_cast<const uint8_t*>(vertices);
    for (int i = 0; i + 2 < indexCount; i += 3) {
      DrawnTriangle t{};
      for (int k = 0; k < 3; ++k) {
        float p[3];
        std::memcpy(p, bytes + size_t(indices[i + k]) * size_t(stride), sizeof(p));
        t.x[k] = p[0], t.y[k] = p[1], t.z[k] = p[2];
      }
      t.surface = surface;
      to.push_back(t);
    }
  }

  // Gathers the current terrain's drawn triangles; false when a hook refuses.
  bool Gather() {
    qorTerrainTestRenderState rs{};
    if (FAILED(qorTerrainTest_RenderState(&rs)) || rs.cellCount <= 0) return false;
    std::vector<qorTerrainTestCell> cells(size_t(rs.cellCount));
    for (int c = 0; c < rs.cellCount; ++c)
      if (FAILED(qorTerrainTest_CellState(c, &cells[size_t(c)]))) return false;
    minX = minZ = 1e30f, maxX = maxZ = -1e30f;
    for (const auto& c : cells)
      minX = std::min(minX, c.minX), minZ = std::min(minZ, c.minZ), maxX = std::max(maxX, c.maxX),
      maxZ = std::max(maxZ, c.maxZ);
    cellX = cells[0].maxX - cells[0].minX, cellZ = cells[0].maxZ - cells[0].minZ;
    if (!(cellX > 0) || !(cellZ > 0)) return false;
    columns = int(std::lround((maxX - minX) / cellX)), rows = int(std::lround((maxZ - minZ) / cellZ));
    if (columns <= 0 || rows <= 0 || columns * rows != rs.cellCount) return false;
    own.assign(size_t(rs.cellCount), {});
    std::vector<std::vector<DrawnTriangle>> roads(size_t(rs.cellCount));
    for (int c = 0; c < rs.cellCount; ++c) {
      const qorTerrainTestCell& cell = cells[size_t(c)];
      const int slot = int(std::lround((cell.minZ - minZ) / cellZ)) * columns + int(std::lround((cell.minX - minX) / cellX));
      if (slot < 0 || slot >= rs.cellCount) return false;
      qorTerrainTestGeometry g{};
      if (FAILED(qorTerrainTest_CellGeometry(c, &g))) return false;
      std::vector<DrawnTriangle>& to = own[size_t(slot)];
      Add(to, g.groundVertices, 36, g.groundIndices, g.groundIndexCount - g.reflectionIndexCount, 1);
      Add(to, g.waterVertices, 28, g.waterIndices, g.waterIndexCount, 3);
      for (int k = 0; k < g.roadPieces; ++k) {
        int vertexCount = 0, indexCount = 0;
        const void* vertices = nullptr;
        const unsigned short* indices = nullptr;
        if (FAILED(qorTerrainTest_RoadPieceGeometry(c, k, &vertexCount, &indexCount, &vertices, &indices)))
          return false;
        Add(roads[size_t(slot)], vertices, 36, indices, indexCount, 2);
      }
    }
    under = own;
    box.assign(own.size(), {1e30f, 1e30f, -1e30f, -1e30f});
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < columns; ++c) {
        const size_t slot = size_t(r * columns + c);
        own[slot].insert(own[slot].end(), roads[slot].begin(), roads[slot].end());
        for (int dr = -1; dr <= 1; ++dr)
          for (int dc = -1; dc <= 1; ++dc)
            if (r + dr >= 0 && r + dr < rows && c + dc >= 0 && c + dc < columns) {
              const auto& from = roads[size_t((r + dr) * columns + c + dc)];
              under[slot].insert(under[slot].end(), from.begin(), from.end());
            }
        for (const DrawnTriangle& t : own[slot])
          for (int k = 0; k < 3; ++k)
            box[slot] = {std::min(box[slot][0], t.x[k]), std::min(box[slot][1], t.z[k]),
                         std::max(box[slot][2], t.x[k]), std::max(box[slot][3], t.z[k])};
      }
    return true;
  }

  int Column(float x) const { return std::clamp(int(std::floor((x - minX) / cellX)), 0, columns - 1); }
  int Row(float z) const { return std::clamp(int(std::floor((z - minZ) / cellZ)), 0, rows - 1); }

  static D3DVECTOR Normal(const DrawnTriangle& t) {
    const float ux = t.x[1] - t.x[0], uy = t.y[1] - t.y[0], uz = t.z[1] - t.z[0];
    const float vx = t.x[2] - t.x[0], vy = t.y[2] - t.y[0], vz = t.z[2] - t.z[0];
    float nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
    const float scale = length > 0 ? (ny < 0 ? -1 : 1) / length : 0;
    return {nx * scale, ny * scale, nz * scale};
  }

  // The topmost drawn triangle holding x, z (the cell under the point): false when none does.
  bool Top(float x, float z, D3DVECTOR* point, D3DVECTOR* normal, int* surface) const {
    const DrawnTriangle* best = nullptr;
    float bestY = -1e30f;
    for (const DrawnTriangle& t : under[size_t(Row(z) * columns + Column(x))]) {
      const float d = (t.z[1] - t.z[2]) * (t.x[0] - t.x[2]) + (t.x[2] - t.x[1]) * (t.z[0] - t.z[2]);
      if (d == 0) continue;
      const float l0 = ((t.z[1] - t.z[2]) * (x - t.x[2]) + (t.x[2] - t.x[1]) * (z - t.z[2])) / d;
      const float l1 = ((t.z[2] - t.z[0]) * (x - t.x[2]) + (t.x[0] - t.x[2]) * (z - t.z[2])) / d;
      const float l2 = 1 - l0 - l1;
      if (l0 < -1e-5f || l1 < -1e-5f || l2 < -1e-5f) continue;
      const float y = l0 * t.y[0] + l1 * t.y[1] + l2 * t.y[2];
      if (y > bestY) bestY = y, best = &t;
    }
    if (!best) return false;
    *point = {x, bestY, z};
    *normal = Normal(*best);
    *surface = best->surface;
    return true;
  }

  // The nearest hit of start..end on the drawn triangles lifted by radius.
  bool Nearest(const D3DVECTOR& start, const D3DVECTOR& end, float radius, D3DVECTOR* point, D3DVECTOR* normal,
               int* surface) const {
    const float ox = start.x, oy = start.y - radius, oz = start.z;
    const float dx = end.x - start.x, dy = end.y - start.y, dz = end.z - start.z;
    const float lowX = std::min(start.x, end.x), highX = std::max(start.x, end.x);
    const float lowZ = std::min(start.z, end.z), highZ = std::max(start.z, end.z);
    const DrawnTriangle* best = nullptr;
    float bestT = 2;
    const int r0 = Row(lowZ - cellZ), r1 = Row(highZ + cellZ), c0 = Column(lowX - cellX), c1 = Column(highX + cellX);
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c) {
        const size_t slot = size_t(r * columns + c);
        const auto& b = box[slot];
        if (b[0] > highX || b[2] < lowX || b[1] > highZ || b[3] < lowZ) continue;
        for (const DrawnTriangle& t : own[slot]) {
          const float e1x = t.x[1] - t.x[0], e1y = t.y[1] - t.y[0], e1z = t.z[1] - t.z[0];
          const float e2x = t.x[2] - t.x[0], e2y = t.y[2] - t.y[0], e2z = t.z[2] - t.z[0];
          const float px = dy * e2z - dz * e2y, py = dz * e2x - dx * e2z, pz = dx * e2y - dy * e2x;
          const float det = e1x * px + e1y * py + e1z * pz;
          if (std::fabs(det) < 1e-12f) continue;
          const float inv = 1 / det;
          const float sx = ox - t.x[0], sy = oy - t.y[0], sz = oz - t.z[0];
          const float u = (sx * px + sy * py + sz * pz) * inv;
          if (u < -1e-5f || u > 1 + 1e-5f) continue;
          const float qx = sy * e1z - sz * e1y, qy = sz * e1x - sx * e1z, qz = sx * e1y - sy * e1x;
          const float v = (dx * qx + dy * qy + dz * qz) * inv;
          if (v < -1e-5f || u + v > 1 + 1e-5f) continue;
          const float hit = (e2x * qx + e2y * qy + e2z * qz) * inv;
          if (hit >= 0 && hit <= 1 && hit < bestT) bestT = hit, best = &t;
        }
      }
    if (!best) return false;
    *point = {start.x + bestT * dx, start.y + bestT * dy, start.z + bestT * dz};
    *normal = Normal(*best);
    *surface = best->surface;
    return true;
  }

  // Every drawn triangle meeting the circle, lifted 0.05, as x, y, z triples
  // (at most capacity vertices); the vertex count.
  DWORD Area(const D3DVECTOR& centre, float radius, float* out, DWORD capacity) const {
    DWORD count = 0;
    const float x = centre.x, z = centre.z, rr = radius * radius;
    const int r0 = Row(z - radius - cellZ), r1 = Row(z + radius + cellZ);
    const int c0 = Column(x - radius - cellX), c1 = Column(x + radius + cellX);
    for (int r = r0; r <= r1; ++r)
      for (int c = c0; c <= c1; ++c) {
        const size_t slot = size_t(r * columns + c);
        const auto& b = box[slot];
        if (b[0] > x + radius || b[2] < x - radius || b[1] > z + radius || b[3] < z - radius) continue;
        for (const DrawnTriangle& t : own[slot]) {
          bool meets = false;
          for (int k = 0; k < 3 && !meets; ++k) {  // an edge within the radius
            const float ax = t.x[k], az = t.z[k], ex = t.x[(k + 1) % 3] - ax, ez = t.z[(k + 1) % 3] - az;
            const float ee = ex * ex + ez * ez;
            const float s = ee > 0 ? std::clamp(((x - ax) * ex + (z - az) * ez) / ee, 0.0f, 1.0f) : 0.0f;
            const float fx = ax + s * ex - x, fz = az + s * ez - z;
            meets = fx * fx + fz * fz <= rr;
          }
          if (!meets) {  // the centre inside
            const float d0 = (t.x[1] - t.x[0]) * (z - t.z[0]) - (t.z[1] - t.z[0]) * (x - t.x[0]);
            const float d1 = (t.x[2] - t.x[1]) * (z - t.z[1]) - (t.z[2] - t.z[1]) * (x - t.x[1]);
            const float d2 = (t.x[0] - t.x[2]) * (z - t.z[2]) - (t.z[0] - t.z[2]) * (x - t.x[2]);
            meets = (d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0);
          }
          if (!meets || count + 3 > capacity) continue;
          for (int k = 0; k < 3; ++k, ++count)
            out[3 * count] = t.x[k], out[3 * count + 1] = t.y[k] + 0.05f, out[3 * count + 2] = t.z[k];
        }
      }
    return count;
  }
};

struct BenchTerrain {
  std::filesystem::path dir;
  std::string path;
  TerrainHandle terrain = nullptr;
  RoadProbes probes{};
  DrawnSurface drawn;
  bool drawnGathered = false;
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
    drawnGathered = drawn.Gather();
    // The first query indexes the drawn surface (BM_ReadTerrain times it on
    // its own); the query benchmarks time the queries that follow.
    D3DVECTOR p, n;
    qorTerrain_Pick(0, 0, &p, &n, nullptr);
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
  double ours = 0, scan = 0, drawnScan = 0, n = 0;
  D3DVECTOR p, nn;
  float h = 0;
  int surface = 0;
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
    if (b.drawnGathered)
      for (auto& q : points) {
        b.drawn.Top(q.first, q.second, &p, &nn, &surface);
        benchmark::DoNotOptimize(p);
      }
    auto t3 = Clock::now();
    ours += Seconds(t0, t1), scan += Seconds(t1, t2), drawnScan += Seconds(t2, t3), n += double(points.size());
  }
  Report(state, ours, scan, n, "ns_index", "ns_linear_scan", "index_vs_linear_scan");
  if (b.drawnGathered) Report(state, ours, drawnScan, n, "ns_index", "ns_drawn_scan", "index_vs_drawn_scan");
}
BENCHMARK(BM_GroundQuery)->Arg(kRandom)->Arg(kRoad)->Arg(kWater)->ArgName("random0_road1_water2");

// ---- segment intersection ---------------------------------------------------------
void BM_SegmentIntersection(benchmark::State& state) {
  BenchTerrain& b = Bench();
  qorTerrain_SelectTerrain(b.terrain);
  const float length = float(state.range(0));
  std::mt19937 random(4);
  std::uniform_real_distribution<float> c(-b.half * 0.9f, b.half * 0.9f), a(0, kTwoPi);
  std::vector<std::pair<D3DVECTOR, D3DVECTOR>> segments(64);
  for (auto& s : segments) {
    float x = c(random), z = c(random), angle = a(random);
    float horizontal = length * 0.8f;
    s.first = {x, 60, z};
    s.second = {x + horizontal * std::cos(angle), 60 - length * 0.6f, z + horizontal * std::sin(angle)};
  }
  double ours = 0, scan = 0, drawnScan = 0, n = 0;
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
    if (b.drawnGathered)
      for (auto& s : segments) {
        D3DVECTOR point, normal;
        int surface = 0;
        b.drawn.Nearest(s.first, s.second, 0.5f, &point, &normal, &surface);
        benchmark::DoNotOptimize(point);
      }
    auto t3 = Clock::now();
    ours += Seconds(t0, t1), scan += Seconds(t1, t2), drawnScan += Seconds(t2, t3), n += double(segments.size());
  }
  Report(state, ours, scan, n, "ns_index", "ns_linear_scan", "index_vs_linear_scan");
  if (b.drawnGathered) Report(state, ours, drawnScan, n, "ns_index", "ns_drawn_scan", "index_vs_drawn_scan");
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
  double ours = 0, fresh = 0, keptSeconds = 0, firstQuery = 0, n = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    TerrainHandle t = b.Read();
    auto t1 = Clock::now();
    if (!t) state.SkipWithError("the terrain did not read");
    // The first ground query after a read (the read made the index).
    qorTerrain_SelectTerrain(t);
    D3DVECTOR p, normal;
    auto q0 = Clock::now();
    qorTerrain_Pick(0, 0, &p, &normal, nullptr);
    auto q1 = Clock::now();
    firstQuery += Seconds(q0, q1);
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
  state.counters["ms_first_query"] = n > 0 ? firstQuery / n * 1e3 : 0;
}
BENCHMARK(BM_ReadTerrain)->Unit(benchmark::kMillisecond);

// ---- the drawn surface's index: its cost at reading -------------------------------------------
// A value of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when unknown.
double StatusBytes(const char* key) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  double kb = 0;
  const size_t n = std::strlen(key);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, key, n) == 0 && line[n] == ':') kb = std::atof(line + n + 1);
  std::fclose(f);
  return kb * 1024;
}

// The bytes the allocator has handed out and not had back (read, not set).
double HeldBytes() {
  const struct mallinfo2 m = mallinfo2();
  return double(m.uordblks) + double(m.hblkhd);
}

// Starts the peak resident size afresh at the current one.
void ResetPeak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// The triangles the current terrain draws: each cell's ground without its
// reflection copy, its water and its road pieces.
double DrawnTriangles() {
  double n = 0;
  for (int i = 0;; ++i) {
    qorTerrainTestGeometry g{};
    if (FAILED(qorTerrainTest_CellGeometry(i, &g))) break;
    n += double(g.groundIndexCount - g.reflectionIndexCount + g.waterIndexCount) / 3;
    for (int p = 0; p < g.roadPieces; ++p) {
      int vertexCount = 0, indexCount = 0;
      const void* vertices = nullptr;
      const unsigned short* indices = nullptr;
      if (SUCCEEDED(qorTerrainTest_RoadPieceGeometry(i, p, &vertexCount, &indexCount, &vertices, &indices)))
        n += double(indexCount) / 3;  // a piece listed by two cells counts twice
    }
  }
  return n;
}

// One read of a terrain file in a child process of its own, so that it starts
// on fresh pages as a world's load does, with the allocator as the shell has
// it: its time, the bytes it holds (in use in the allocator) and the peak
// resident bytes it added, the first ground query
// after it and the triangles it draws. The index's making fails at once
// through the test hook when index is false.
struct ReadCost {
  double seconds = 0, held = 0, peak = 0, firstQuery = 0, triangles = 0;
  bool ok = false;
};

ReadCost ReadInChild(const std::string& path, LONG skip, bool index) {
  int fd[2];
  ReadCost cost;
  if (pipe(fd) != 0) return cost;
  const pid_t child = fork();
  if (child == 0) {
    close(fd[0]);
    if (!index) qorTerrainTest_FailNextIndexAllocation();
    HANDLE h = qorCreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      qorSetFilePointer(h, skip, nullptr, 0);
      const double before = StatusBytes("VmRSS"), heldBefore = HeldBytes();
      ResetPeak();
      TerrainHandle t = nullptr;
      const auto t0 = Clock::now();
      const HRESULT hr = qorTerrain_Read(h, &t);
      const auto t1 = Clock::now();
      qorCloseHandle(h);
      ReadCost c;
      c.seconds = Seconds(t0, t1);
      c.held = HeldBytes() - heldBefore;
      c.peak = StatusBytes("VmHWM") - before;
      if (SUCCEEDED(hr) && t) {
        qorTerrain_SelectTerrain(t);
        D3DVECTOR p, normal;
        const auto q0 = Clock::now();
        qorTerrain_Pick(1.5f, 2.5f, &p, &normal, nullptr);
        c.firstQuery = Seconds(q0, Clock::now());
        c.triangles = DrawnTriangles();
        c.ok = true;
      }
      if (write(fd[1], &c, sizeof c) != ssize_t(sizeof c)) _exit(1);
    }
    _exit(0);
  }
  close(fd[1]);
  if (child > 0) {
    if (read(fd[0], &cost, sizeof cost) != ssize_t(sizeof cost)) cost = ReadCost();
    int status = 0;
    waitpid(child, &status, 0);
  }
  close(fd[0]);
  return cost;
}

// Reading a terrain with the index and without it (its making failed at once
// through the test hook): the read time of each, the held and peak resident
// bytes the index adds per drawn triangle, and the first ground query after the
// read. Argument 0: the demo world's terrain (read from the build's
// base/__worlds/demo.qorWorld past the world's blocks; skipped when it is not
// built); otherwise a terraingen terrain (--seed 1 --road open) with that
// many samples.
void BM_IndexCost(benchmark::State& state) {
  Bench();
  const int samples = int(state.range(0));
  std::string path = QOR_DEMO_WORLD_FILE, dir;
  LONG skip = 0;
  if (samples == 0) {
    if (!std::filesystem::exists(path)) return state.SkipWithError("no demo world (build qorDemoWorld)");
    skip = LONG(QORWORLD_TAG_SIZE + QORWORLD_HEADER_SIZE + QORWORLD_SETTINGS_SIZE);
  } else {
    dir = qortest::MakeTempFolder("qorterrainbench_index_");
    if (dir.empty()) return state.SkipWithError("no temporary folder could be made");
    path = dir + "/index.qorTerrain";
    const std::string command = std::string(QOR_TERRAINGEN) + " --seed 1 --samples " + std::to_string(samples) +
                                " --road open --quiet '" + path + "'";
    if (std::system(command.c_str()) != 0) {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
      return state.SkipWithError("terraingen failed");
    }
  }
  ReadCost with, without;
  double n = 0;
  for (auto _ : state) {
    const ReadCost bare = ReadInChild(path, skip, false), full = ReadInChild(path, skip, true);
    if (!bare.ok || !full.ok) {
      state.SkipWithError("the terrain did not read");
      break;
    }
    without.seconds += bare.seconds, without.held += bare.held, without.peak += bare.peak;
    with.seconds += full.seconds, with.held += full.held, with.peak += full.peak;
    with.firstQuery += full.firstQuery, with.triangles = full.triangles;
    n += 1;
  }
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  if (n == 0 || with.triangles == 0) return;
  state.counters["drawn_triangles"] = with.triangles;
  state.counters["ms_read_with_index"] = with.seconds / n * 1e3;
  state.counters["ms_read_without_index"] = without.seconds / n * 1e3;
  state.counters["us_first_query"] = with.firstQuery / n * 1e6;
  state.counters["held_bytes_per_triangle"] = (with.held - without.held) / n / with.triangles;
  state.counters["peak_bytes_per_triangle"] = (with.peak - without.peak) / n / with.triangles;
}
BENCHMARK(BM_IndexCost)->Arg(0)->Arg(257)->ArgName("samples")->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- a terraingen terrain with an open road --------------------------------------------------
struct RoadTerrain {
  std::filesystem::path dir;
  TerrainHandle terrain = nullptr;
  DrawnSurface drawn;
  std::string error;
  std::vector<D3DVECTOR> curve;

  RoadTerrain() {
    Bench();  // the module stays initialised while this terrain is open
    dir = qortest::MakeTempFolder("qorterrainbench_road_");
    if (dir.empty()) {
      error = "no temporary folder could be made";
      return;
    }
    const std::string path = (dir / "road.qorTerrain").string();
    const std::string command = std::string(QOR_TERRAINGEN) + " --seed 1 --samples 513 --road open --quiet '" + path + "'";
    if (std::system(command.c_str()) != 0) {
      error = "terraingen failed: " + command;
      return;
    }
    HANDLE h = qorCreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE || FAILED(qorTerrain_Read(h, &terrain))) {
      if (h != INVALID_HANDLE_VALUE) qorCloseHandle(h);
      error = std::string("the terrain did not read: ") + qorTerrain_LastReadError();
      terrain = nullptr;
      return;
    }
    qorCloseHandle(h);
    qorTerrain_SelectTerrain(terrain);
    if (!drawn.Gather()) {
      error = "the drawn triangles could not be gathered";
      return;
    }
    D3DVECTOR* points = nullptr;
    int count = 0;
    if (FAILED(qorTerrain_GetRoadCurve3D(0, &points, &count, nullptr)) || count < 2) {
      error = "the terrain has no road";
      return;
    }
    curve.assign(points, points + count);
  }
  ~RoadTerrain() {
    qorTerrain_CloseHandle(terrain);
    if (!dir.empty()) std::filesystem::remove_all(dir);
    qorTerrain_SelectTerrain(Bench().terrain);
  }
  bool Ready(benchmark::State& state) const {
    if (!error.empty()) state.SkipWithError(error.c_str());
    else qorTerrain_SelectTerrain(terrain);
    return error.empty();
  }

  enum PointSet { kRandomPoints, kOnRoad, kNearEnds };
  // 1,024 points of a set: anywhere over the terrain, on the road's centre
  // points moved up to 1.5 units, or within 30 units of either road end.
  std::vector<std::pair<float, float>> Points(int set, unsigned seed) const {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> x(drawn.minX, drawn.maxX), z(drawn.minZ, drawn.maxZ), offset(-1.5f, 1.5f),
        unit(0, 1), angle(0, kTwoPi);
    std::uniform_int_distribution<size_t> along(0, curve.size() - 1);
    std::vector<std::pair<float, float>> points(1024);
    for (size_t i = 0; i < points.size(); ++i) {
      auto& p = points[i];
      switch (set) {
        case kRandomPoints: p = {x(random), z(random)}; break;
        case kOnRoad: {
          const D3DVECTOR& c = curve[along(random)];
          p = {c.x + offset(random), c.z + offset(random)};
          break;
        }
        default: {
          const D3DVECTOR& c = i % 2 ? curve.back() : curve.front();
          const float r = 30 * std::sqrt(unit(random)), a = angle(random);
          p = {c.x + r * std::cos(a), c.z + r * std::sin(a)};
          break;
        }
      }
    }
    return points;
  }
};

RoadTerrain& Road() {
  static RoadTerrain r;
  return r;
}

bool Apart(const D3DVECTOR& a, const D3DVECTOR& b) {
  return std::fabs(a.x - b.x) > 0.05f || std::fabs(a.y - b.y) > 0.05f || std::fabs(a.z - b.z) > 0.05f;
}

void BM_RoadTerrainGround(benchmark::State& state) {
  RoadTerrain& r = Road();
  if (!r.Ready(state)) return;
  const auto points = r.Points(int(state.range(0)), 11);
  int off = 0;
  for (auto& q : points) {
    D3DVECTOR p, n, dp, dn;
    int surface = 0, drawnSurface = 0;
    qorTerrain_Pick(q.first, q.second, &p, &n, &surface);
    const bool found = r.drawn.Top(q.first, q.second, &dp, &dn, &drawnSurface);
    off += !found || std::fabs(p.y - dp.y) > 0.05f || surface != drawnSurface;
  }
  double ours = 0, scan = 0, n = 0;
  D3DVECTOR p, nn;
  int surface = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (auto& q : points) {
      qorTerrain_Pick(q.first, q.second, &p, &nn, &surface);
      benchmark::DoNotOptimize(p);
    }
    auto t1 = Clock::now();
    for (auto& q : points) {
      r.drawn.Top(q.first, q.second, &p, &nn, &surface);
      benchmark::DoNotOptimize(p);
    }
    auto t2 = Clock::now();
    ours += Seconds(t0, t1), scan += Seconds(t1, t2), n += double(points.size());
  }
  state.counters["off"] = off;
  Report(state, ours, scan, n, "ns_ours", "ns_drawn_scan", "ours_vs_drawn_scan");
}
BENCHMARK(BM_RoadTerrainGround)
    ->Arg(RoadTerrain::kRandomPoints)
    ->Arg(RoadTerrain::kOnRoad)
    ->Arg(RoadTerrain::kNearEnds)
    ->ArgName("random0_road1_ends2");

using Segments = std::vector<std::pair<D3DVECTOR, D3DVECTOR>>;

// Segments timed and checked against the drawn-triangle scan (radius 0).
void SegmentsAgainstDrawn(benchmark::State& state, const RoadTerrain& r, const Segments& segments) {
  int off = 0;
  for (auto& s : segments) {
    D3DVECTOR end = s.second, normal, point;
    int hit = 0, surface = 0, drawnSurface = 0;
    qorTerrain_FindIntersection(&s.first, &end, 0, &hit, &normal, &surface);
    const bool found = r.drawn.Nearest(s.first, s.second, 0, &point, &normal, &drawnSurface);
    off += (hit != 0) != found || (found && (Apart(end, point) || surface != drawnSurface));
  }
  double ours = 0, scan = 0, n = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (auto& s : segments) {
      D3DVECTOR end = s.second, normal;
      int hit = 0, surface = 0;
      qorTerrain_FindIntersection(&s.first, &end, 0, &hit, &normal, &surface);
      benchmark::DoNotOptimize(end);
    }
    auto t1 = Clock::now();
    for (auto& s : segments) {
      D3DVECTOR point, normal;
      int surface = 0;
      r.drawn.Nearest(s.first, s.second, 0, &point, &normal, &surface);
      benchmark::DoNotOptimize(point);
    }
    auto t2 = Clock::now();
    ours += Seconds(t0, t1), scan += Seconds(t1, t2), n += double(segments.size());
  }
  state.counters["off"] = off;
  Report(state, ours, scan, n, "ns_ours", "ns_drawn_scan", "ours_vs_drawn_scan");
}

// Slanted segments of a length over the whole terrain, starting above the
// ground at their start and going down by 0.6 of their length.
void BM_RoadTerrainSegment(benchmark::State& state) {
  RoadTerrain& r = Road();
  if (!r.Ready(state)) return;
  const float length = float(state.range(0));
  std::mt19937 random(12);
  std::uniform_real_distribution<float> x(r.drawn.minX * 0.9f, r.drawn.maxX * 0.9f),
      z(r.drawn.minZ * 0.9f, r.drawn.maxZ * 0.9f), a(0, kTwoPi);
  Segments segments(256);
  for (auto& s : segments) {
    const float sx = x(random), sz = z(random), angle = a(random);
    D3DVECTOR ground, normal;
    qorTerrain_Pick(sx, sz, &ground, &normal, nullptr);
    s.first = {sx, ground.y + 1 + 0.3f * length, sz};
    s.second = {sx + 0.8f * length * std::cos(angle), s.first.y - 0.6f * length, sz + 0.8f * length * std::sin(angle)};
  }
  SegmentsAgainstDrawn(state, r, segments);
}
BENCHMARK(BM_RoadTerrainSegment)->Arg(10)->Arg(100)->Arg(1000)->ArgName("units");

// Vertical segments from y = 500 to y = -500 at the ground queries' point sets.
void BM_RoadTerrainVertical(benchmark::State& state) {
  RoadTerrain& r = Road();
  if (!r.Ready(state)) return;
  Segments segments;
  for (auto& p : r.Points(int(state.range(0)), 13))
    segments.push_back({D3DVECTOR{p.first, 500, p.second}, D3DVECTOR{p.first, -500, p.second}});
  SegmentsAgainstDrawn(state, r, segments);
}
BENCHMARK(BM_RoadTerrainVertical)
    ->Arg(RoadTerrain::kRandomPoints)
    ->Arg(RoadTerrain::kOnRoad)
    ->Arg(RoadTerrain::kNearEnds)
    ->ArgName("random0_road1_ends2");

// Area picks (every surface) around centres drawn from the three point sets
// alike, against the drawn triangles meeting the circle.
void BM_RoadTerrainAreaPick(benchmark::State& state) {
  RoadTerrain& r = Road();
  if (!r.Ready(state)) return;
  const float radius = float(state.range(0));
  std::vector<D3DVECTOR> centres;
  for (int set = RoadTerrain::kRandomPoints; set <= RoadTerrain::kNearEnds; ++set) {
    const auto points = r.Points(set, 14);
    for (size_t i = 0; i < 32; ++i) centres.push_back({points[i].first, 0, points[i].second});
  }
  constexpr DWORD kCapacity = 30000;
  std::vector<float> out(3 * kCapacity);
  // Ours shrinks the triangles to the circle, so the two lists are not
  // compared, only their sizes shown.
  double oursTriangles = 0, drawnTriangles = 0;
  for (auto& c : centres) {
    DWORD count = 0;
    qorTerrain_PickArea(&c, radius, out.data(), 12, kCapacity, &count, 1, 0);
    oursTriangles += count / 3, drawnTriangles += r.drawn.Area(c, radius, out.data(), kCapacity) / 3;
  }
  double ours = 0, scan = 0, n = 0;
  DWORD count = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (auto& c : centres) qorTerrain_PickArea(&c, radius, out.data(), 12, kCapacity, &count, 1, 0);
    auto t1 = Clock::now();
    for (auto& c : centres) count = r.drawn.Area(c, radius, out.data(), kCapacity);
    auto t2 = Clock::now();
    benchmark::DoNotOptimize(count);
    ours += Seconds(t0, t1), scan += Seconds(t1, t2), n += double(centres.size());
  }
  state.counters["triangles_ours"] = oursTriangles / double(centres.size());
  state.counters["triangles_drawn"] = drawnTriangles / double(centres.size());
  Report(state, ours, scan, n, "ns_ours", "ns_drawn_scan", "ours_vs_drawn_scan");
}
BENCHMARK(BM_RoadTerrainAreaPick)->Arg(2)->Arg(5)->Arg(10)->Arg(20)->ArgName("radius");

}  // namespace

BENCHMARK_MAIN();
