// Model loading speed, and drawing of many instances beside the same draws
// made straight against the device, with the device's counters. Every case
// runs untimed first, and the drawing cases take both frames in turns (ours
// first in one round, the raw draws first in the next).
// Run headless: QOR_HEADLESS=1 SDL_VIDEODRIVER=offscreen qorModelBench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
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
#include "support/temp_folder.h"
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
  std::string path = qortest::ProcessTempFolder() + "/" + name;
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
  // One untimed read first: the file cache and the heap are warm for every timed one.
  {
    HANDLE file = qorCreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ModelData* model = nullptr;
    if (SUCCEEDED(qorModel_ReadModel(file, &model)) && model) qorModel_CloseHandle(model);
    qorCloseHandle(file);
  }
  for (auto _ : state) {
    HANDLE file = qorCreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ModelData* model = nullptr;
    const HRESULT hr = qorModel_ReadModel(file, &model);
    qorCloseHandle(file);
    if (FAILED(hr) || !model) {
      // SkipWithError does not end the loop: leave it, or the next rounds time a failure.
      state.SkipWithError("model could not be read");
      break;
    }
    qorModel_GetFacesVerticesCount(model, faces, vertices);
    qorModel_CloseHandle(model);
  }
  std::filesystem::remove(path);
  if (state.error_occurred()) return;
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["triangles"] = double(faces);
  // Per second of wall time (the benchmark runs on real time).
  state.counters["triangles_per_s"] = benchmark::Counter(double(faces) * double(state.iterations()),
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadModel100kTriangles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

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

D3DMATRIX InstanceAt(int i) {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, float(i % 40) * 2.5f - 50, float(i / 40) * 2.5f - 30, float(i % 7), 1};
}

double Nanos(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// The baseline: the same 1,000 draws of the same vertices written straight
// against the device, as a hand-written loop would: lighting, material and
// cull mode set once, then per instance the world transform and the draw.
struct RawDraws {
  const Subset& patch;
  D3DMATERIAL7 material{};
  IDirect3DVertexBuffer7* buffer = nullptr;

  RawDraws(const Subset& s, const Material& m, bool vertexBuffers) : patch(s) {
    material.diffuse = {m.diffuse[0], m.diffuse[1], m.diffuse[2], m.diffuse[3]};
    material.ambient = {m.ambient[0], m.ambient[1], m.ambient[2], m.ambient[3]};
    material.specular = {m.specular[0], m.specular[1], m.specular[2], m.specular[3]};
    material.emissive = {m.emissive[0], m.emissive[1], m.emissive[2], m.emissive[3]};
    material.power = m.power;
    if (!vertexBuffers) return;
    D3DVERTEXBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwCaps = D3DVBCAPS_WRITEONLY;
    desc.dwFVF = s.fvf;
    desc.dwNumVertices = s.vertexCount;
    if (FAILED(g_pD3D->CreateVertexBuffer(&desc, &buffer, 0))) return;
    void* data = nullptr;
    DWORD size = 0;
    if (SUCCEEDED(buffer->Lock(DDLOCK_WAIT | DDLOCK_WRITEONLY, &data, &size))) {
      std::memcpy(data, s.vertices.data(), std::min<size_t>(size, s.vertices.size() * sizeof(float)));
      buffer->Unlock();
    }
  }
  ~RawDraws() {
    if (buffer) buffer->Release();
  }
  void Frame() {
    D3DMATRIX world;
    g_pD3DDev->GetTransform(D3DTRANSFORMSTATE_WORLD, &world);
    DWORD cull = 0;
    g_pD3DDev->GetRenderState(D3DRENDERSTATE_CULLMODE, &cull);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_LIGHTING, TRUE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    g_pD3DDev->SetMaterial(&material);
    auto* indices = const_cast<WORD*>(patch.indices.data());
    const DWORD indexCount = DWORD(patch.indices.size());
    for (int i = 0; i < 1000; ++i) {
      D3DMATRIX at = InstanceAt(i);
      g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_WORLD, &at);
      if (buffer)
        g_pD3DDev->DrawIndexedPrimitiveVB(D3DPT_TRIANGLELIST, buffer, 0, patch.vertexCount, indices, indexCount, 0);
      else
        g_pD3DDev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, patch.fvf, const_cast<float*>(patch.vertices.data()),
                                        patch.vertexCount, indices, indexCount, 0);
    }
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_CULLMODE, cull);
    g_pD3DDev->SetTransform(D3DTRANSFORMSTATE_WORLD, &world);
  }
};

// Frames of 1,000 instances drawn through the model library, each beside a
// frame of the same draws made straight against the device. "vs_raw" is raw
// frame time over library frame time on the wall clock, "cpu_vs_raw" the same
// on the main thread's CPU time (higher is better; 1 means no overhead).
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
  const Subset patch = Grid(25, 10, 2);  // 500 triangles
  m.renderables.push_back(MeshOf("Patch", {patch}));
  const std::string path = WriteTemp(m, "qor_bench_500.qorModel");
  HANDLE file = qorCreateFile(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ModelData* model = nullptr;
  qorModel_ReadModel(file, &model);
  qorCloseHandle(file);
  std::filesystem::remove(path);
  if (!model) {
    state.SkipWithError("model could not be read");
    return;
  }
  if (vertexBuffers) qorModel_SupportTL(model);
  RawDraws raw(patch, mat, vertexBuffers);
  QorDeviceCounters ours{}, theirs{}, last{};
  // A library frame and a raw frame; each returns its wall and CPU nanoseconds.
  auto oursFrame = [&](double* wall, double* cpu) {
    const double w0 = Nanos(CLOCK_MONOTONIC), c0 = Nanos(CLOCK_THREAD_CPUTIME_ID);
    scene.device.Context()->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    g_pD3DDev->BeginScene();
    for (int i = 0; i < 1000; ++i) {
      D3DMATRIX at = InstanceAt(i);
      qorModel_SetTransform(model, &at);
      qorModel_RenderModel(model, QORMODEL_CLASS_ALL, 0);
    }
    qorDevice_GetCounters(g_pD3DDev, &ours, &last);
    g_pD3DDev->EndScene();
    scene.device.Context()->UpdateFrame(0);
    *wall += Nanos(CLOCK_MONOTONIC) - w0, *cpu += Nanos(CLOCK_THREAD_CPUTIME_ID) - c0;
  };
  auto rawFrame = [&](double* wall, double* cpu) {
    const double w0 = Nanos(CLOCK_MONOTONIC), c0 = Nanos(CLOCK_THREAD_CPUTIME_ID);
    scene.device.Context()->Clear(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    g_pD3DDev->BeginScene();
    raw.Frame();
    qorDevice_GetCounters(g_pD3DDev, &theirs, &last);
    g_pD3DDev->EndScene();
    scene.device.Context()->UpdateFrame(0);
    *wall += Nanos(CLOCK_MONOTONIC) - w0, *cpu += Nanos(CLOCK_THREAD_CPUTIME_ID) - c0;
  };
  // Untimed rounds first: buffers, textures and the driver's caches are made
  // before anything is timed, on both sides.
  double unused = 0;
  for (int i = 0; i < 3; ++i) oursFrame(&unused, &unused), rawFrame(&unused, &unused);
  double oursWall = 0, oursCpu = 0, rawWall = 0, rawCpu = 0;
  int64_t round = 0;
  for (auto _ : state) {
    if (round++ % 2 == 0) {
      oursFrame(&oursWall, &oursCpu);
      rawFrame(&rawWall, &rawCpu);
    } else {
      rawFrame(&rawWall, &rawCpu);
      oursFrame(&oursWall, &oursCpu);
    }
  }
  // Rates per second of wall time spent in the library's frames: the device
  // draws on other threads too, so the main thread's CPU time would flatter it.
  const double frames = double(state.iterations()), seconds = oursWall / 1e9;
  state.counters["ms/frame"] = oursWall / frames / 1e6;
  state.counters["raw_ms/frame"] = rawWall / frames / 1e6;
  state.counters["fps"] = frames / seconds;
  state.counters["triangles_per_s"] = double(ours.primitives) * frames / seconds;
  state.counters["vs_raw"] = rawWall / oursWall;
  state.counters["cpu_vs_raw"] = rawCpu / oursCpu;
  state.counters["draws/frame"] = double(ours.drawCalls);
  state.counters["states/frame"] = double(ours.stateChanges);
  state.counters["raw_states/frame"] = double(theirs.stateChanges);
  state.counters["textures/frame"] = double(ours.textureBinds);
  state.counters["triangles/frame"] = double(ours.primitives);
  qorModel_CloseHandle(model);
}

void BM_Draw1000Instances500Triangles(benchmark::State& state) { DrawInstances(state, false); }
void BM_Draw1000Instances500TrianglesVB(benchmark::State& state) { DrawInstances(state, true); }
// 20 rounds: each side goes first in 10 of them.
BENCHMARK(BM_Draw1000Instances500Triangles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_Draw1000Instances500TrianglesVB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
