// Sprites pushed and drawn through the 3D stream's unsorted and depth-sorted
// batches, with the device's counters per iteration. BM_SortedSpritesInOrderVsRandom
// times (CPU time of the pushing thread) batches whose depths arrive already in
// drawing order, and in its reverse, beside batches of random depths,
// alternately in one run, and prints random time over in-order time as
// "inorder_vs_random" (higher is better; 1 means no penalty for ordered input).
// Run headless: QOR_HEADLESS=1 SDL_VIDEODRIVER=offscreen qorStream3DBench
#include <benchmark/benchmark.h>

#include <ctime>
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

constexpr int kWidth = 320, kHeight = 240;

struct Scene {
  qortest::WindowDevice device;
  bool ok = false;

  Scene() {
    if (!device.Open(kWidth, kHeight, "qor stream bench")) return;
    qortest::LookAtOrigin(-50, 60, 1000);
    ok = SUCCEEDED(qor3DStream_Initialize());
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

// Positions in front of the camera with depths random or growing.
std::vector<float> Positions(int count, bool monotonic) {
  std::vector<float> p(3 * count);
  std::srand(7);
  for (int i = 0; i < count; ++i) {
    p[3 * i + 0] = (std::rand() % 2000) / 100.0f - 10.0f;
    p[3 * i + 1] = (std::rand() % 2000) / 100.0f - 10.0f;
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

// CPU time of this thread: the pushes, the sort and the hand-over of the
// batch to the device, without the rasterising threads of the GL driver,
// whose share is the same for both orders and swamps the difference on a
// shared machine.
double ThreadNanos() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// One sorted batch of count sprites; nanoseconds of this thread.
double TimedSortedBatch(const std::vector<float>& p, int count) {
  const double start = ThreadNanos();
  qor3DStream_SSBegin(0);
  for (int i = 0; i < count; ++i) qor3DStream_SSPush(&p[3 * i], 0, 0, 1, 1, 0.3f, 0.3f, 0xFFFFFFFF, 0.0f);
  qor3DStream_SSEnd();
  return ThreadNanos() - start;
}

void BM_SortedSpritesInOrderVsRandom(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ok) {
    state.SkipWithError("no device");
    return;
  }
  const int count = static_cast<int>(state.range(0));
  // Growing z pushed from the last: the farthest comes first, the drawing order.
  std::vector<float> inOrder = Positions(count, true);
  for (int i = 0, j = count - 1; i < j; ++i, --j)
    for (int k = 0; k < 3; ++k) std::swap(inOrder[3 * i + k], inOrder[3 * j + k]);
  const std::vector<float> growing = Positions(count, true);
  const std::vector<float> random = Positions(count, false);
  g_pD3DDev->BeginScene();
  qorDevice_ResetCounters(g_pD3DDev);
  double orderedNs = 0, growingNs = 0, randomNs = 0;
  for (auto _ : state) {
    orderedNs += TimedSortedBatch(inOrder, count);
    growingNs += TimedSortedBatch(growing, count);
    randomNs += TimedSortedBatch(random, count);
  }
  QorDeviceCounters current{}, last{};
  qorDevice_GetCounters(g_pD3DDev, &current, &last);
  g_pD3DDev->EndScene();
  scene.device.Context()->UpdateFrame(0);
  const double n = static_cast<double>(state.iterations());
  state.counters["inorder_us"] = orderedNs / n / 1000.0;
  state.counters["nearfirst_us"] = growingNs / n / 1000.0;
  state.counters["random_us"] = randomNs / n / 1000.0;
  state.counters["inorder_vs_random"] = randomNs / orderedNs;
  state.counters["nearfirst_vs_random"] = randomNs / growingNs;
  state.counters["primitives"] = current.primitives / (3 * n);
}

void BM_SortedSpritesRandomDepth(benchmark::State& state) { SortedSprites(state, false); }
void BM_SortedSpritesMonotonicDepth(benchmark::State& state) { SortedSprites(state, true); }

}  // namespace

BENCHMARK(BM_UnsortedSprites)->Arg(256)->Arg(1024)->Arg(4096);
BENCHMARK(BM_SortedSpritesRandomDepth)->Arg(256)->Arg(1024);
BENCHMARK(BM_SortedSpritesMonotonicDepth)->Arg(256)->Arg(1024);
BENCHMARK(BM_SortedSpritesInOrderVsRandom)->Arg(1024);
BENCHMARK_MAIN();
