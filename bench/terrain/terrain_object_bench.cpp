// Terrain objects drawn per frame, each frame beside a frame of the same draws
// made straight against the device in the same run. "ratio" is the baseline's
// time over ours (higher is better; 1 means no overhead). Our frame is the
// object pass as the render path runs it: the lists of the visible cells handed
// over, culling (one sphere test per list, line of sight cached between
// refreshes) and the draws; the baseline makes the draws alone.
// - 10,000 spot light beams (one indexed draw of 10 world-space vertices each);
// - 10,000 model-object instances (world transform, flat-shaded box, restore).
// The null device takes the draws, so the figures are the CPU cost of the path.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "model/model_file_writer.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/camera.h"
#include "qor/kernel/stream3d.h"
#include "qor/model/model.h"
#include "qor/platform/d3dxmath.h"
#include "qor/platform/fileio.h"
#include "qor/terrain/terrain.h"
#include "qor/terrain/terrain_object_test.h"
#include "support/temp_folder.h"
#include "support/test_device.h"
#include "terrain/terrain_maker.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace terraintest;

constexpr int kSide = 100; // 100 x 100 instances

D3DMATRIX Placement(int i) {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1;
  m._41 = -198.0f + 4.0f * float(i % kSide),
  m._43 = -198.0f + 4.0f * float(i / kSide);
  return m;
}

struct ObjectBench {
  std::filesystem::path dir;
  qortest::NullDevice device;
  TerrainHandle terrain = nullptr;
  bool ok = false;

  ObjectBench() {
    dir = qortest::MakeTempFolder("qorobjectbench_");
    MakerOptions o;
    o.field = Field::kPlane, o.cellsX = o.cellsZ = 4, o.cellSize = 128,
    o.lattice = 2, o.depth = 4;
    o.roads = false, o.objects = false, o.pvsDatabase = false,
    o.trackDensity = 64;
    Maker maker(o);
    maker.Build();
    std::string path = (dir / "bench.qorTerrain").string();
    maker.WriteFile(path.c_str());
    qor3DAPI_Initialize();
    qor3DStream_Initialize();
    qorModel_Initialize();
    qorTerrain_Initialize();
    HANDLE h = qorCreateFile(path.c_str(), GENERIC_READ, 0, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    qorTerrain_Read(h, &terrain);
    qorCloseHandle(h);
    if (!terrain || !g_pD3DDev)
      return;
    qorTerrain_SelectTerrain(terrain);
    // Looking straight down from 600 units with a 90-degree view: every
    // instance in view.
    D3DXVECTOR3 eye(0, 600, 0), at(0, 0, 0), up(0, 0, 1);
    D3DXMATRIX view, projection;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 1.5707964f, 1.0f, 1.0f, 2000.0f);
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_VIEW, &view);
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
    D3DVECTOR e{0, 600, 0};
    qorTerrainObjTest_SetCamera(&e, &view);
    qorTerrainObjTest_SetRefresh(0);
    std::vector<D3DMATRIX> places;
    for (int i = 0; i < kSide * kSide; ++i)
      places.push_back(Placement(i));
    // Placing raises the matrices onto the ground: the beams take a copy, so
    // that the boxes stand at the same places.
    std::vector<D3DMATRIX> beams = places;
    qorTerrain_CreateSpotLightSource(
        "beams", 0xFFFFFFFF, 0, 50, 10, 20, 0, 0, 1, 0.5f, 2.0f, 10.0f, 4, 1,
        200, 0, "", int(beams.size()), beams.data(), nullptr);
    modeltest::Model m;
    m.materials.push_back(modeltest::Material{});
    m.renderables.push_back(
        modeltest::MeshOf("Box", {modeltest::Box(-1, 0, -1, 1, 2, 1, 0)}));
    std::string model = (dir / "box.qorModel").string();
    modeltest::Bytes bytes = modeltest::WriteModel(m);
    std::ofstream(model, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.b.data()),
               std::streamsize(bytes.size()));
    qorTerrain_BeginModelObject("boxes");
    qorTerrain_ModelObjectLOD(0, model.c_str());
    qorTerrain_ModelObjectEndLODs();
    qorTerrain_ModelObjectShading(0, 0, 0xFFFFFF);
    qorTerrain_ModelObjectInstances(DWORD(places.size()), places.data(),
                                    nullptr, nullptr, nullptr);
    qorTerrain_EndModelObject();
    ok = true;
  }
  ~ObjectBench() {
    qorTerrain_CloseHandle(terrain);
    qorTerrain_Finalize();
    qorModel_Finalize();
    qor3DStream_Finalize();
    qor3DAPI_Finalize();
    std::filesystem::remove_all(dir);
  }
};

ObjectBench &Bench() {
  static ObjectBench b;
  return b;
}

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void Report(benchmark::State &state, double ours, double baseline,
            const QorDeviceCounters &o, const QorDeviceCounters &b) {
  const double frames = double(state.iterations());
  state.counters["ms_ours"] = ours / frames * 1e3;
  state.counters["ms_baseline"] = baseline / frames * 1e3;
  state.counters["ratio"] = ours > 0 ? baseline / ours : 0;
  state.counters["draws_ours"] = o.drawCalls;
  state.counters["draws_baseline"] = b.drawCalls;
  state.counters["states_ours"] = o.stateChanges;
  state.counters["states_baseline"] = b.stateChanges;
}

QorDeviceCounters Take();

// Frames of ours() each beside a frame of baseline(), timed apart, with the
// device counters of the last of each.
template <class Ours, class Baseline>
void RunFrames(benchmark::State &state, Ours ours, Baseline baseline) {
  double oursSeconds = 0, baselineSeconds = 0;
  QorDeviceCounters o{}, r{};
  for (auto _ : state) {
    Take();
    auto t0 = Clock::now();
    ours();
    auto t1 = Clock::now();
    o = Take();
    baseline();
    auto t2 = Clock::now();
    r = Take();
    oursSeconds += Seconds(t0, t1), baselineSeconds += Seconds(t1, t2);
  }
  qorTerrainObjTest_RegisterAll(0);
  Report(state, oursSeconds, baselineSeconds, o, r);
}

QorDeviceCounters Take() {
  QorDeviceCounters current{}, last{};
  qorDevice_GetCounters(g_pD3DDev, &current, &last);
  qorDevice_ResetCounters(g_pD3DDev);
  return current;
}

void BM_Draw10000SpotBeams(benchmark::State &state) {
  ObjectBench &b = Bench();
  if (!b.ok) {
    state.SkipWithError("no terrain or device");
    return;
  }
  // The baseline's copy of the same beams: the shape placed at each instance.
  float shape[60];
  WORD indices[24];
  int vertexCount = 0, indexCount = 0;
  qorTerrainObjTest_Beam("beams", &vertexCount, &indexCount, nullptr, shape,
                         indices, 24);
  std::vector<std::vector<float>> world(kSide * kSide,
                                        std::vector<float>(shape, shape + 60));
  for (int i = 0; i < kSide * kSide; ++i) {
    D3DMATRIX m = Placement(i);
    for (int v = 0; v < 10; ++v)
      world[i][6 * v] += m._41, world[i][6 * v + 1] += 10.0f,
          world[i][6 * v + 2] += m._43;
  }
  RunFrames(
      state,
      [] {
        qorTerrainObjTest_RegisterAll(1);
        qorTerrainObjTest_Pass(4, -1);
      },
      [&] {
        for (auto &v : world)
          g_pD3DDev->DrawIndexedPrimitive(
              D3DPT_TRIANGLELIST, QORFVF_WORLDVERTEX,
              v.data(), 10, indices, 24, 0);
      });
}
BENCHMARK(BM_Draw10000SpotBeams)->Unit(benchmark::kMillisecond);

void BM_Draw10000ModelInstances(benchmark::State &state) {
  ObjectBench &b = Bench();
  if (!b.ok) {
    state.SkipWithError("no terrain or device");
    return;
  }
  // The baseline draws the same flat-shaded box: 24 vertices (position, colour,
  // texture pair), 36 indices.
  modeltest::Subset box = modeltest::Box(-1, 0, -1, 1, 2, 1, 0);
  std::vector<float> vertices;
  for (uint32_t v = 0; v < box.vertexCount; ++v) {
    for (int k = 0; k < 3; ++k)
      vertices.push_back(box.vertices[8 * v + k]);
    float colour;
    uint32_t white = 0xFFFFFFFF;
    std::memcpy(&colour, &white, 4);
    vertices.push_back(colour);
    vertices.push_back(box.vertices[8 * v + 6]),
        vertices.push_back(box.vertices[8 * v + 7]);
  }
  RunFrames(
      state,
      [] {
        qorTerrainObjTest_RegisterAll(1);
        qorTerrainObjTest_Pass(6, 0);
        qorTerrainObjTest_Pass(6, 1);
      },
      [&] {
        D3DMATRIX saved;
        g_pD3DDev->GetTransform(D3DTRANSFORMSTATE_WORLD, &saved);
        g_pD3DDev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
        for (int i = 0; i < kSide * kSide; ++i) {
          D3DMATRIX m = Placement(i);
          m._42 = 10.0f;
          g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_WORLD, &m);
          g_pD3DDev->DrawIndexedPrimitive(
              D3DPT_TRIANGLELIST, QORFVF_WORLDVERTEX,
              vertices.data(), box.vertexCount, box.indices.data(),
              DWORD(box.indices.size()), 0);
        }
        g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_WORLD, &saved);
      });
}
BENCHMARK(BM_Draw10000ModelInstances)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
