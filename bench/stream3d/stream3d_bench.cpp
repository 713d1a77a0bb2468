// Sprites pushed and drawn through the 3D stream's unsorted and depth-sorted
// batches, with the device's counters per iteration.
// Run headless: QOR_HEADLESS=1 SDL_VIDEODRIVER=offscreen qorStream3DBench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "qor/kernel/camera.h"
#include "qor/kernel/globals.h"
#include "qor/kernel/stream3d.h"
#include "qor/platform/d3dx.h"
#include "qor/platform/device.h"
#include "qor/platform/system.h"
#include "support/test_device.h"

namespace {

// Times batches of sprites sent through the stream, one Begin, a run of pushes and one End per
// iteration. The benchmarks share one scene, built on first use, and generate their positions
// before timing starts. Each run resets the device counters just before its loop and reports them
// right after it, inside one BeginScene/EndScene pair.
constexpr int kWidth = 320, kHeight = 240;

// ok stays false when the window cannot open or the stream fails to initialize, and each benchmark
// must check it before drawing.
struct Scene {
  qortest::WindowDevice device;
  bool ok = false;

  Scene() {
    if (!device.Open(kWidth, kHeight, "qor stream bench")) return;
    qortest::LookAtOrigin(-50, 60, 1000);
    ok = SUCCEEDED(qor3DStream_Initialize());
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    // Without the depth test, overlapping sprites cannot reject each other's pixels, whatever
    // order they are drawn in.
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  }
};

Scene& TheScene() {
  // Built once per process, so a failed open is not retried and later benchmarks skip too.
  static Scene scene;
  return scene;
}

// Positions in front of the camera with depths random or growing.
std::vector<float> Positions(int count, bool monotonic) {
  std::vector<float> p(3 * count);
  // The fixed seed repeats the same positions on every call with the same arguments.
  std::srand(7);
  for (int i = 0; i < count; ++i) {
    p[3 * i + 0] = (std::rand() % 2000) / 100.0f - 10.0f;
    p[3 * i + 1] = (std::rand() % 2000) / 100.0f - 10.0f;
    // Multiplying by the float first avoids integer division: sprite 64 of 256 gets 25.0. The
    // random case takes an extra rand() per sprite, so x and y also differ between the two cases
    // after the first sprite.
    p[3 * i + 2] = monotonic ? 100.0f * i / count : (std::rand() % 10000) / 100.0f;
  }
  return p;
}

void Report(benchmark::State& state, int sprites) {
  QorDeviceCounters current{}, last{};
  qorDevice_GetCounters(g_pD3DDev, &current, &last);
  const double iterations = static_cast<double>(state.iterations());
  // Thousands of sprites per second, that is sprites per millisecond.
  state.counters["ksprites"] = benchmark::Counter(sprites * iterations / 1000.0, benchmark::Counter::kIsRate);
  // Totals cover every iteration since the reset: 3000 calls over 1000 iterations report 3.
  state.counters["draw_calls"] = current.drawCalls / iterations;
  state.counters["primitives"] = current.primitives / iterations;
}

void BM_UnsortedSprites(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ok) {
    state.SkipWithError("no device");
    return;
  }
  const int count = static_cast<int>(state.range(0));
  const std::vector<float> p = Positions(count, false);
  g_pD3DDev->BeginScene();
  // The library may run this function several times while choosing an iteration count; without the
  // reset, earlier runs would inflate the averages.
  qorDevice_ResetCounters(g_pD3DDev);
  for (auto _ : state) {
    qor3DStream_SBegin(0);
    for (int i = 0; i < count; ++i)
      qor3DStream_SPushUV(&p[3 * i], 0.3f, 0.3f, 0xFFFFFFFF, 0.0f, 0, 0, 1, 1);
    qor3DStream_SEnd();
  }
  Report(state, count);
  g_pD3DDev->EndScene();
  scene.device.Context()->UpdateFrame(0);
}

void SortedSprites(benchmark::State& state, bool monotonic) {
  Scene& scene = TheScene();
  if (!scene.ok) {
    state.SkipWithError("no device");
    return;
  }
  const int count = static_cast<int>(state.range(0));
  const std::vector<float> p = Positions(count, monotonic);
  g_pD3DDev->BeginScene();
  qorDevice_ResetCounters(g_pD3DDev);
  for (auto _ : state) {
    qor3DStream_SSBegin(0);
    for (int i = 0; i < count; ++i)
      qor3DStream_SSPush(&p[3 * i], 0, 0, 1, 1, 0.3f, 0.3f, 0xFFFFFFFF, 0.0f);
    qor3DStream_SSEnd();
  }
  Report(state, count);
  g_pD3DDev->EndScene();
  scene.device.Context()->UpdateFrame(0);
}

void BM_SortedSpritesRandomDepth(benchmark::State& state) { SortedSprites(state, false); }
void BM_SortedSpritesMonotonicDepth(benchmark::State& state) { SortedSprites(state, true); }

}  // namespace

BENCHMARK(BM_UnsortedSprites)->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK(BM_SortedSpritesRandomDepth)->Arg(256)->Arg(1024);
BENCHMARK(BM_SortedSpritesMonotonicDepth)->Arg(256)->Arg(1024);
BENCHMARK_MAIN();
