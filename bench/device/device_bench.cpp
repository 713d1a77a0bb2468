// Triangles per second for one 100k-triangle indexed mesh, drawn through the
// device's vertex-buffer path and through raw GL vertex buffers, in one run.
// Run headless: SDL_VIDEODRIVER=offscreen QOR_HEADLESS=1 qorBenchDevice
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

// Twelve bytes of position and then four of colour. The order must agree with kFVF and with the
// offset 12 that rawFrame gives glColorPointer, since both paths read this one layout.
struct Vertex {  // D3DFVF_XYZ | D3DFVF_DIFFUSE
  float x, y, z;
  DWORD color;
};
constexpr DWORD kFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE;
// Indices are 16-bit, which caps the grid: 225 × 225 vertices give a highest index of 50,624, and
// a side of 255 quads would just reach 65,535. Anything larger would wrap in the WORD casts.
constexpr int kGrid = 224;  // 224 × 224 quads = 100,352 triangles, 50,625 vertices
constexpr int kSize = 64;  // small target: the vertex path, not fill, is measured

// Holds everything both paths draw with. The constructor returns early when the window or context
// cannot be made, leaving ok false, and the destructor tests each handle so that a half-built
// scene can still be torn down.
struct Scene {
  SDL_Window* window = nullptr;
  HWND hwnd = nullptr;
  ID3DXContext* ctx = nullptr;
  IDirect3DDevice7* dev = nullptr;
  IDirect3DVertexBuffer7* vb = nullptr;
  std::vector<Vertex> verts;
  std::vector<WORD> idx;
  GLuint rawVbo = 0, rawIbo = 0;
  bool ok = false;

  Scene() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
    window = SDL_CreateWindow("bench", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return;
    hwnd = qorSystem_WrapSDLWindow(window);
    if (FAILED(D3DXCreateContext(D3DX_DEFAULT, 0, hwnd, D3DX_DEFAULT, D3DX_DEFAULT, &ctx))) return;
    dev = ctx->GetD3DDevice();
    // Maps the grid onto -1 to 1 in x and y, so x = 112 lands on 0. The colour is opaque, with the
    // column in red and the row in green.
    for (int y = 0; y <= kGrid; ++y)
      for (int x = 0; x <= kGrid; ++x)
        verts.push_back({float(x) / kGrid * 2 - 1, float(y) / kGrid * 2 - 1, 0.5f,
                         0xFF000000u | uint32_t(x & 255) << 16 | uint32_t(y & 255) << 8});
    for (int y = 0; y < kGrid; ++y)
      for (int x = 0; x < kGrid; ++x) {
        // The corners of one quad, b to the right of a, and c and d one row on. For x = 0, y = 0
        // they are 0, 1, 225 and 226, giving the triangles 0, 225, 1 and 1, 225, 226.
        WORD a = WORD(y * (kGrid + 1) + x), b = WORD(a + 1), c = WORD(a + kGrid + 1), d = WORD(c + 1);
        idx.insert(idx.end(), {a, c, b, b, c, d});
      }
    IDirect3D7* d3d = ctx->GetD3D();
    D3DVERTEXBUFFERDESC desc{sizeof(desc), D3DVBCAPS_WRITEONLY, kFVF, DWORD(verts.size())};
    d3d->CreateVertexBuffer(&desc, &vb, 0);
    d3d->Release();
    void* data = nullptr;
    vb->Lock(DDLOCK_WAIT | DDLOCK_WRITEONLY | DDLOCK_DISCARDCONTENTS, &data, nullptr);
    std::memcpy(data, verts.data(), verts.size() * sizeof(Vertex));
    vb->Unlock();
    // Must follow the copy, because Direct3D 7 does not let an optimized vertex buffer be locked
    // again.
    vb->Optimize(dev, 0);
    // The vertices carry no normals, so lighting is off and their own colours are used. Culling is
    // off too, so the winding of the triangles does not matter.
    dev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    dev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
    // Raw GL: the same vertices and indices in buffer objects.
    glGenBuffers(1, &rawVbo);
    glBindBuffer(GL_ARRAY_BUFFER, rawVbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts.size() * sizeof(Vertex)), verts.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &rawIbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, rawIbo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(idx.size() * sizeof(WORD)), idx.data(), GL_STATIC_DRAW);
    // While a buffer is bound, GL reads pointer arguments as offsets into it, so neither buffer
    // may stay bound when other code passes real addresses.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    ok = true;
  }
  // Graphics objects go before the window they were created on: the buffers first, then device and
  // context, then the wrapper and the SDL window.
  ~Scene() {
    if (rawVbo) glDeleteBuffers(1, &rawVbo), glDeleteBuffers(1, &rawIbo);
    if (vb) vb->Release();
    if (dev) dev->Release();
    if (ctx) ctx->Release();
    if (hwnd) qorSystem_ReleaseWrappedWindow(hwnd);
    if (window) SDL_DestroyWindow(window);
  }

  void deviceFrame() {
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    dev->DrawIndexedPrimitiveVB(D3DPT_TRIANGLELIST, vb, 0, DWORD(verts.size()), idx.data(), DWORD(idx.size()), 0);
    dev->EndScene();
    // Waits until GL has finished the frame, so the measured time covers the drawing and not just
    // the queuing of commands.
    glFinish();
  }
  void rawFrame() {
    // The device leaves its own state behind; the raw path sets only what it needs.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindBuffer(GL_ARRAY_BUFFER, rawVbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, rawIbo);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(Vertex), nullptr);
    // On a little-endian machine a 0xAARRGGBB DWORD lies in memory as blue, green, red, alpha,
    // hence GL_BGRA. The 12 is a byte offset into the bound buffer, past the three floats.
    glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(Vertex), reinterpret_cast<void*>(12));
    glDrawElements(GL_TRIANGLES, GLsizei(idx.size()), GL_UNSIGNED_SHORT, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glFinish();
  }
  double triangles() const { return double(idx.size() / 3); }
};

// Built on the first call and shared by the three benchmarks, so set-up happens once and outside
// their timed loops.
Scene& scene() {
  static Scene s;
  return s;
}

void BM_DeviceVertexBuffer(benchmark::State& state) {
  Scene& s = scene();
  if (!s.ok) {
    state.SkipWithError("no GL device");
    return;
  }
  for (auto _ : state) s.deviceFrame();
  state.counters["triangles/s"] = benchmark::Counter(s.triangles() * double(state.iterations()), benchmark::Counter::kIsRate);
  QorDeviceCounters cur{}, last{};
  qorDevice_GetCounters(s.dev, &cur, &last);
  state.counters["draws/frame"] = last.drawCalls;
  state.counters["primitives/frame"] = last.primitives;
  state.counters["vertices/frame"] = last.vertices;
  state.counters["stateChanges/frame"] = last.stateChanges;
  state.counters["textureBinds/frame"] = last.textureBinds;
  state.counters["stateBlockApplies/frame"] = last.stateBlockApplies;
}
BENCHMARK(BM_DeviceVertexBuffer)->Unit(benchmark::kMillisecond);

void BM_RawGLVertexBuffer(benchmark::State& state) {
  Scene& s = scene();
  if (!s.ok) {
    state.SkipWithError("no GL device");
    return;
  }
  for (auto _ : state) s.rawFrame();
  state.counters["triangles/s"] = benchmark::Counter(s.triangles() * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RawGLVertexBuffer)->Unit(benchmark::kMillisecond);

// Both paths timed in the same run, frames interleaved; reports device / raw.
void BM_DeviceToRawRatio(benchmark::State& state) {
  Scene& s = scene();
  if (!s.ok) {
    state.SkipWithError("no GL device");
    return;
  }
  using clock = std::chrono::steady_clock;
  double deviceSeconds = 0, rawSeconds = 0;
  for (auto _ : state) {
    auto t0 = clock::now();
    s.deviceFrame();
    // Ends the device's time and starts the raw path's. The glFinish in deviceFrame keeps leftover
    // device work from being charged to the raw frame.
    auto t1 = clock::now();
    s.rawFrame();
    auto t2 = clock::now();
    deviceSeconds += std::chrono::duration<double>(t1 - t0).count();
    rawSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  double frames = double(state.iterations());
  state.counters["device_tris/s"] = s.triangles() * frames / deviceSeconds;
  state.counters["raw_tris/s"] = s.triangles() * frames / rawSeconds;
  // Triangles and frames are equal on both sides and cancel out, leaving a ratio of times: 1 s raw
  // against 2 s through the device gives 0.5.
  state.counters["device/raw"] = rawSeconds / deviceSeconds;
}
BENCHMARK(BM_DeviceToRawRatio)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
