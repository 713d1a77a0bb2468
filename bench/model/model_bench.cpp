// Model loading speed and drawing of many instances, with the device's counters.
// Run headless: QOR_HEADLESS=1 SDL_VIDEODRIVER=offscreen qorModelBench
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "model/model_file_writer.h"
#include "qor/kernel/globals.h"
#include "qor/model/model.h"
#include "qor/platform/d3dx.h"
#include "qor/platform/d3dxmath.h"
#include "qor/platform/device.h"
#include "qor/platform/fileio.h"
#include "qor/platform/system.h"
#include "support/test_device.h"

using namespace modeltest;

namespace {

constexpr int kWidth = 320, kHeight = 240;

// A grid of columns × rows quads in the xy plane, two triangles each.
Subset Grid(int columns, int rows, float size) {
  Subset s;
  for (int y = 0; y <= rows; ++y)
    for (int x = 0; x <= columns; ++x)
      AddVertex(s, size * x / columns - size / 2, size * y / rows - size / 2, 0, 0, 0, -1, float(x) / columns,
                float(y) / rows);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) {
      uint16_t a = uint16_t(y * (columns + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + columns + 1),
               d = uint16_t(c + 1);
      for (uint16_t i : {a, c, d, a, d, b}) s.indices.push_back(i);
    }
  return s;
}

std::string WriteTemp(const Model& m, const char* name) {
  std::string path = (std::filesystem::temp_directory_path() / name).string();
  Bytes bytes = WriteModel(m);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.b.data()),
                                              std::streamsize(bytes.size()));
  return path;
}

void BM_LoadModel100kTriangles(benchmark::State& state) {
  Model m;
  m.materials.push_back(Material{});
  for (int i = 0; i < 4; ++i) m.renderables.push_back(MeshOf("Part" + std::to_string(i), {Grid(125, 100, 10)}));
  const std::string path = WriteTemp(m, "qor_bench_100k.qorModel");
  const int64_t bytes = int64_t(std::filesystem::file_size(path));
  DWORD faces = 0, vertices = 0;
  for (auto _ : state) {
    HANDLE file = qorCreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ModelData* model = nullptr;
    if (FAILED(qorModel_ReadModel(file, &model))) state.SkipWithError("model could not be read");
    qorCloseHandle(file);
    qorModel_GetFacesVerticesCount(model, faces, vertices);
    qorModel_CloseHandle(model);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["triangles"] = double(faces);
  std::filesystem::remove(path);
}
BENCHMARK(BM_LoadModel100kTriangles)->Unit(benchmark::kMillisecond);

struct Scene {
  qortest::WindowDevice device;
  bool ok = false;
  Scene() {
    if (!device.Open(kWidth, kHeight, "qor model bench")) return;
    D3DXMATRIX view, projection;
    D3DXVECTOR3 eye(0, 0, -60), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 1.0f, float(kWidth) / kHeight, 1.0f, 500.0f);
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_VIEW, &view);
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, &projection);
    D3DLIGHT7 light{};
    light.dltType = D3DLIGHT_DIRECTIONAL;
    light.dcvDiffuse = {1, 1, 1, 1};
    light.dvDirection = {0, 0, 1};
    g_pD3DDev->SetLight(0, &light);
    g_pD3DDev->LightEnable(0, TRUE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ZENABLE, TRUE);
    ok = true;
  }
};

void DrawInstances(benchmark::State& state, bool vertexBuffers) {
  static Scene scene;
  if (!scene.ok) {
    state.SkipWithError("no device");
    return;
  }
  Model m;
  Material mat;
  mat.renderStates = {{D3DRENDERSTATE_CULLMODE, D3DCULL_NONE, 0}};
  m.materials.push_back(mat);
  m.renderables.push_back(MeshOf("Patch", {Grid(25, 10, 2)}));  // 500 triangles
  const std::string path = WriteTemp(m, "qor_bench_500.qorModel");
  HANDLE file = qorCreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ModelData* model = nullptr;
  qorModel_ReadModel(file, &model);
  qorCloseHandle(file);
  std::filesystem::remove(path);
  if (vertexBuffers) qorModel_SupportTL(model);
  QorDeviceCounters current{}, last{};
  for (auto _ : state) {
    scene.device.Context()->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    g_pD3DDev->BeginScene();
    for (int i = 0; i < 1000; ++i) {
      D3DMATRIX at = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, float(i % 40) * 2.5f - 50, float(i / 40) * 2.5f - 30,
                      float(i % 7), 1};
      qorModel_SetTransform(model, &at);
      qorModel_RenderModel(model, QORMODEL_CLASS_ALL, 0);
    }
    g_pD3DDev->EndScene();
    scene.device.Context()->UpdateFrame(0);
    qorDevice_GetCounters(g_pD3DDev, &current, &last);
  }
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["draws/frame"] = double(current.drawCalls);
  state.counters["states/frame"] = double(current.stateChanges);
  state.counters["triangles/frame"] = double(current.primitives);
  qorModel_CloseHandle(model);
}

void BM_Draw1000Instances500Triangles(benchmark::State& state) { DrawInstances(state, false); }
void BM_Draw1000Instances500TrianglesVB(benchmark::State& state) { DrawInstances(state, true); }
BENCHMARK(BM_Draw1000Instances500Triangles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Draw1000Instances500TrianglesVB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
