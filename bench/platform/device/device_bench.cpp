// Triangles per second for 100,352 triangles drawn through the device's
// vertex-buffer path and through raw GL buffer objects, in one run, as one
// indexed mesh and as 896 draws of 112 triangles each (the mesh cut into
// patches, as terrain and models send it). The ratio benchmarks time both
// paths frame by frame in the same loop and print device / raw GL (the raw
// time over the device time: higher is better, 1 is parity).
// The process runs as the shell sets it up (the allocator as it comes). The
// device's counters are those of the frames timed: each frame's count is read
// after its EndScene and averaged over the frames.
// Run headless: SDL_VIDEODRIVER=offscreen QOR_HEADLESS=1 qorDeviceBench
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "qor/platform/d3dx.h"
#include "qor/platform/sdlwindow.h"

namespace {

struct Vertex {  // D3DFVF_XYZ | D3DFVF_DIFFUSE
  float x, y, z;
  DWORD color;
};
constexpr DWORD kFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE;
constexpr int kGrid = 224;  // 224 × 224 quads = 100,352 triangles, 50,625 vertices
constexpr int kSize = 64;   // small target: the vertex path, not fill, is measured
// The same grid as patches of 8 × 7 quads (112 triangles): 28 × 32 = 896 draws.
constexpr int kPatchW = 8, kPatchH = 7;
constexpr int kPatchVerts = (kPatchW + 1) * (kPatchH + 1);
constexpr int kPatches = (kGrid / kPatchW) * (kGrid / kPatchH);
static_assert(kPatches == 896 && kPatchW * kPatchH * 2 == 112, "896 draws of 112 triangles");

Vertex gridVertex(int x, int y) {
  return {float(x) / kGrid * 2 - 1, float(y) / kGrid * 2 - 1, 0.5f,
          0xFF000000u | uint32_t(x & 255) << 16 | uint32_t(y & 255) << 8};
}

// Indices of a w × h quad grid whose rows hold w + 1 vertices.
void appendQuads(std::vector<WORD>& idx, int w, int h, int first) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      WORD a = WORD(first + y * (w + 1) + x), b = WORD(a + 1), c = WORD(a + w + 1), d = WORD(c + 1);
      idx.insert(idx.end(), {a, c, b, b, c, d});
    }
}

// One mesh in a device vertex buffer and, with the same bytes, in raw GL
// buffer objects.
struct Mesh {
  std::vector<Vertex> verts;
  std::vector<WORD> idx;  // one draw's indices (every patch shares them)
  IDirect3DVertexBuffer7* vb = nullptr;
  GLuint rawVbo = 0, rawIbo = 0;

  bool upload(IDirect3D7* d3d, IDirect3DDevice7* dev) {
    D3DVERTEXBUFFERDESC desc{sizeof(desc), D3DVBCAPS_WRITEONLY, kFVF, DWORD(verts.size())};
    if (FAILED(d3d->CreateVertexBuffer(&desc, &vb, 0))) return false;
    void* data = nullptr;
    if (FAILED(vb->Lock(DDLOCK_WAIT | DDLOCK_WRITEONLY | DDLOCK_DISCARDCONTENTS, &data, nullptr))) return false;
    std::memcpy(data, verts.data(), verts.size() * sizeof(Vertex));
    vb->Unlock();
    vb->Optimize(dev, 0);
    glGenBuffers(1, &rawVbo);
    glBindBuffer(GL_ARRAY_BUFFER, rawVbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts.size() * sizeof(Vertex)), verts.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &rawIbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, rawIbo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * sizeof(WORD)), idx.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    return true;
  }
  void release() {
    if (rawVbo) glDeleteBuffers(1, &rawVbo), glDeleteBuffers(1, &rawIbo);
    if (vb) vb->Release();
    vb = nullptr, rawVbo = rawIbo = 0;
  }
};

struct Scene {
  SDL_Window* window = nullptr;
  HWND hwnd = nullptr;
  ID3DXContext* ctx = nullptr;
  IDirect3DDevice7* dev = nullptr;
  Mesh big;      // one draw
  Mesh patches;  // kPatches draws of kPatchVerts vertices each
  bool ok = false;

  Scene() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
    window = SDL_CreateWindow("bench", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return;
    hwnd = qorSystem_WrapSDLWindow(window);
    if (FAILED(D3DXCreateContext(D3DX_DEFAULT, 0, hwnd, D3DX_DEFAULT, D3DX_DEFAULT, &ctx))) return;
    dev = ctx->GetD3DDevice();
    for (int y = 0; y <= kGrid; ++y)
      for (int x = 0; x <= kGrid; ++x) big.verts.push_back(gridVertex(x, y));
    appendQuads(big.idx, kGrid, kGrid, 0);
    for (int py = 0; py < kGrid; py += kPatchH)
      for (int px = 0; px < kGrid; px += kPatchW)
        for (int y = 0; y <= kPatchH; ++y)
          for (int x = 0; x <= kPatchW; ++x) patches.verts.push_back(gridVertex(px + x, py + y));
    appendQuads(patches.idx, kPatchW, kPatchH, 0);
    IDirect3D7* d3d = ctx->GetD3D();
    bool uploaded = big.upload(d3d, dev) && patches.upload(d3d, dev);
    d3d->Release();
    if (!uploaded) return;
    dev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
    ok = true;
  }
  ~Scene() {
    big.release();
    patches.release();
    if (dev) dev->Release();
    if (ctx) ctx->Release();
    if (hwnd) qorSystem_ReleaseWrappedWindow(hwnd);
    if (window) SDL_DestroyWindow(window);
  }

  // Draws of a frame, checked: a refused draw ends the benchmark.
  bool deviceFrame(bool many) {
    bool drawn = SUCCEEDED(dev->BeginScene());
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    if (!many) {
      drawn = drawn && SUCCEEDED(dev->DrawIndexedPrimitiveVB(D3DPT_TRIANGLELIST, big.vb, 0, DWORD(big.verts.size()),
                                                             big.idx.data(), DWORD(big.idx.size()), 0));
    } else {
      for (int p = 0; p < kPatches && drawn; ++p)
        drawn = SUCCEEDED(dev->DrawIndexedPrimitiveVB(D3DPT_TRIANGLELIST, patches.vb, DWORD(p * kPatchVerts),
                                                      kPatchVerts, patches.idx.data(), DWORD(patches.idx.size()), 0));
    }
    dev->EndScene();
    glFinish();
    return drawn;
  }
  void rawFrame(bool many) {
    // The device leaves its own state behind; the raw path sets only what it needs.
    const Mesh& m = many ? patches : big;
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindBuffer(GL_ARRAY_BUFFER, m.rawVbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.rawIbo);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    const int draws = many ? kPatches : 1;
    const size_t vertsPerDraw = many ? kPatchVerts : m.verts.size();
    // The patches by base vertex from arrays set once where GL takes one (as
    // the device draws them), else by moving the arrays to each patch.
    const bool baseVertex = epoxy_gl_version() >= 32 || epoxy_has_gl_extension("GL_ARB_draw_elements_base_vertex");
    for (int p = 0; p < draws; ++p) {
      const size_t offset = baseVertex ? 0 : size_t(p) * vertsPerDraw * sizeof(Vertex);
      if (p == 0 || !baseVertex) {
        glVertexPointer(3, GL_FLOAT, sizeof(Vertex), reinterpret_cast<void*>(offset));
        glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(Vertex), reinterpret_cast<void*>(offset + 12));
      }
      if (baseVertex)
        glDrawRangeElementsBaseVertex(GL_TRIANGLES, 0, GLuint(vertsPerDraw - 1), GLsizei(m.idx.size()),
                                      GL_UNSIGNED_SHORT, nullptr, GLint(size_t(p) * vertsPerDraw));
      else
        glDrawRangeElements(GL_TRIANGLES, 0, GLuint(vertsPerDraw - 1), GLsizei(m.idx.size()), GL_UNSIGNED_SHORT,
                            nullptr);
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glFinish();
  }
  static double triangles() { return double(kGrid) * kGrid * 2; }
};

Scene& scene() {
  static Scene s;
  return s;
}

bool ready(benchmark::State& state) {
  if (scene().ok) return true;
  state.SkipWithError("no GL device");
  return false;
}

// Triangles per second of wall time (llvmpipe draws on threads of its own,
// so the main thread's CPU time says little).
benchmark::Counter trianglesPerSecond(benchmark::State& state) {
  return benchmark::Counter(Scene::triangles() * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DeviceVertexBuffer(benchmark::State& state) {
  if (!ready(state)) return;
  Scene& s = scene();
  const bool many = state.range(0) != 0;
  // Sums of the timed frames' counters: the current frame's counts hold until
  // the next BeginScene, so each frame is read right after it ends.
  double draws = 0, primitives = 0, vertices = 0, stateChanges = 0, textureBinds = 0, stateBlockApplies = 0;
  s.deviceFrame(many);  // untimed: the driver's first-draw work is not the path measured
  for (auto _ : state) {
    if (!s.deviceFrame(many)) {
      state.SkipWithError("a draw was refused");
      return;
    }
    QorDeviceCounters frame{}, previous{};
    qorDevice_GetCounters(s.dev, &frame, &previous);
    draws += frame.drawCalls, primitives += frame.primitives, vertices += frame.vertices;
    stateChanges += frame.stateChanges, textureBinds += frame.textureBinds;
    stateBlockApplies += frame.stateBlockApplies;
  }
  const double frames = double(state.iterations() ? state.iterations() : 1);
  state.counters["triangles/s"] = trianglesPerSecond(state);
  state.counters["draws/frame"] = draws / frames;
  state.counters["primitives/frame"] = primitives / frames;
  state.counters["vertices/frame"] = vertices / frames;
  state.counters["stateChanges/frame"] = stateChanges / frames;
  state.counters["textureBinds/frame"] = textureBinds / frames;
  state.counters["stateBlockApplies/frame"] = stateBlockApplies / frames;
}
BENCHMARK(BM_DeviceVertexBuffer)->ArgName("many_draws")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_RawGLVertexBuffer(benchmark::State& state) {
  if (!ready(state)) return;
  Scene& s = scene();
  const bool many = state.range(0) != 0;
  s.rawFrame(many);  // untimed, as the device's first frame
  for (auto _ : state) s.rawFrame(many);
  state.counters["triangles/s"] = trianglesPerSecond(state);
}
BENCHMARK(BM_RawGLVertexBuffer)->ArgName("many_draws")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Both paths timed in the same run, frames interleaved; reports device / raw
// GL as the raw time over the device time (higher is better).
void BM_DeviceToRawRatio(benchmark::State& state) {
  if (!ready(state)) return;
  Scene& s = scene();
  const bool many = state.range(0) != 0;
  using clock = std::chrono::steady_clock;
  double deviceSeconds = 0, rawSeconds = 0;
  s.deviceFrame(many);  // one untimed frame of each
  s.rawFrame(many);
  for (auto _ : state) {
    auto t0 = clock::now();
    if (!s.deviceFrame(many)) {
      state.SkipWithError("a draw was refused");
      return;
    }
    auto t1 = clock::now();
    s.rawFrame(many);
    auto t2 = clock::now();
    deviceSeconds += std::chrono::duration<double>(t1 - t0).count();
    rawSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  double frames = double(state.iterations());
  state.counters["device_tris/s"] = Scene::triangles() * frames / deviceSeconds;
  state.counters["raw_tris/s"] = Scene::triangles() * frames / rawSeconds;
  state.counters["device/raw"] = rawSeconds / deviceSeconds;
}
BENCHMARK(BM_DeviceToRawRatio)
    ->ArgName("many_draws")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->MinTime(2.0)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
