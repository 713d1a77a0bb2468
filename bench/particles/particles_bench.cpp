// Particle updates per millisecond for one system of 100,000 particles and for
// 1,000 systems of 100, each beside a plain structure-of-arrays loop of the
// same motion timed in the same run (counter "vs_soa": library time over loop
// time per particle), and facing particles drawn per millisecond.
// Run headless: QOR_HEADLESS=1 SDL_VIDEODRIVER=offscreen qorParticlesBench
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <ctime>
#include <vector>

#include "qor/kernel/camera.h"
#include "qor/kernel/globals.h"
#include "qor/model/particle.h"
#include "qor/model/particle_test.h"
#include "qor/platform/d3dx.h"
#include "qor/platform/device.h"
#include "qor/platform/system.h"
#include "support/test_device.h"

namespace {

DWORD g_tick = 1000;
DWORD FakeTick() { return g_tick; }

// A cloud of births per frame living life frames, pulled by gravity.
void* MakeSystem(int birthsPerFrame, int life, bool facing) {
  qorParticle_BeginParticle();
  qorParticle_CreatePCloudEmitter(QORPARTICLE_PCLOUD_BOX, 20, 20, 20, 0, 1, 0, 0.4f);
  if (facing)
    qorParticle_CreateFacingProcessor();
  else
    qorParticle_CreatePointProcessor();
  qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_RATE, birthsPerFrame);
  qorParticle_InitParticleTiming(0, 100000, 100000, life, 0, 0);
  qorParticle_InitAnimation(0, 100000, 30);
  qorParticle_InitParticleMotion(3, 0.2f, 0);
  qorParticle_InitParticleSize(0.3f, 0, 0, 0);
  qorParticle_BindToSpaceWarp(qorParticle_CreateGravityWarp(-9.81f, 0, QORPARTICLE_GRAVITY_PLANAR, 0, 0));
  void* s = nullptr;
  qorParticle_EndParticle(&s);
  return s;
}

// Steps until the pool is in its steady state.
void WarmUp(const std::vector<void*>& systems, int frames) {
  for (int i = 0; i < frames; ++i) {
    g_tick += 34;
    for (void* s : systems) qorParticle_UpdateParticle(s);
  }
}

// The same motion on plain arrays: v += a, p += v.
struct Soa {
  std::vector<float> x, y, z, vx, vy, vz;
  explicit Soa(size_t n) : x(n, 1), y(n, 2), z(n, 3), vx(n, 0.1f), vy(n, 0.2f), vz(n, 0.3f) {}
  void Step(float ax, float ay, float az) {
    const size_t n = x.size();
    for (size_t i = 0; i < n; ++i) {
      vx[i] += ax, vy[i] += ay, vz[i] += az;
      x[i] += vx[i], y[i] += vy[i], z[i] += vz[i];
    }
    benchmark::DoNotOptimize(x.data());
    benchmark::DoNotOptimize(y.data());
    benchmark::DoNotOptimize(z.data());
  }
};

// CPU time of this thread: both sides of the ratio are measured the same way
// on a machine shared with other work.
double ThreadNanos() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// Nanoseconds per particle of the plain loop over count particles in chunks of chunk.
double SoaNanosPerParticle(size_t count, size_t chunk) {
  std::vector<Soa> sets(count / chunk, Soa(chunk));
  int rounds = 0;
  const double start = ThreadNanos();
  double now = start;
  do {
    for (Soa& s : sets) s.Step(0, -0.01f, 0);
    ++rounds;
    now = ThreadNanos();
  } while (now - start < 2e8);
  return (now - start) / (double(rounds) * double(count));
}

void RunUpdates(benchmark::State& state, int systemCount, int birthsPerFrame, int life) {
  qorSystem_SetTickSource(FakeTick);
  qorParticleTest_SeedRandom(1);
  std::vector<void*> systems;
  for (int i = 0; i < systemCount; ++i) systems.push_back(MakeSystem(birthsPerFrame, life, false));
  WarmUp(systems, life + 2);
  int64_t live = 0;
  for (void* s : systems) {
    QorParticleTestState st{};
    qorParticleTest_GetState(s, &st);
    live += st.liveCount;
  }
  int64_t updated = 0;
  const double start = ThreadNanos();
  for (auto _ : state) {
    g_tick += 34;
    for (void* s : systems) qorParticle_UpdateParticle(s);
    updated += live;
  }
  const double libraryNs = (ThreadNanos() - start) / double(updated ? updated : 1);
  state.SetItemsProcessed(updated);
  state.counters["particles"] = double(live);
  state.counters["particles_per_ms"] =
      benchmark::Counter(double(updated) / 1000.0, benchmark::Counter::kIsRate);
  for (void* s : systems) qorParticle_CloseHandle(s);
  qorParticle_DestroyAllWarps();
  qorSystem_SetTickSource(nullptr);

  // The plain loop over as many particles in the same chunks.
  const double soaNs = SoaNanosPerParticle(size_t(live), size_t(live / systemCount));
  state.counters["soa_particles_per_ms"] = 1e6 / soaNs;
  state.counters["vs_soa"] = libraryNs / soaNs;
}

void BM_OneSystem100k(benchmark::State& state) {
  RunUpdates(state, 1, 5000, 20);
}

void BM_ThousandSystems100(benchmark::State& state) {
  RunUpdates(state, 1000, 5, 20);
}

// ---- drawing ----

constexpr int kWidth = 640, kHeight = 480;
struct Scene {
  qortest::WindowDevice device;
  bool ok = false;
  Scene() {
    if (!device.Open(kWidth, kHeight, "qor particles bench")) return;
    qortest::LookAtOrigin(-60, 60, 1000);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_LIGHTING, FALSE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ZENABLE, FALSE);
    g_pD3DDev->SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, TRUE);
    ok = true;
  }
};

void BM_FacingDraw(benchmark::State& state) {
  static Scene scene;
  if (!scene.ok) {
    state.SkipWithError("no drawing device");
    return;
  }
  qorSystem_SetTickSource(FakeTick);
  void* s = MakeSystem(int(state.range(0)) / 20, 20, true);
  WarmUp({s}, 22);
  QorParticleTestState st{};
  qorParticleTest_GetState(s, &st);
  int64_t drawn = 0;
  for (auto _ : state) {
    // The clock stands still: every render draws without stepping.
    g_pD3DDev->BeginScene();
    qorParticle_PrepareToRender();
    qorParticle_RenderParticle(s);
    g_pD3DDev->EndScene();
    glFinish();
    drawn += st.liveCount;
  }
  state.SetItemsProcessed(drawn);
  state.counters["particles_per_ms"] = benchmark::Counter(double(drawn) / 1000.0, benchmark::Counter::kIsRate);
  qorParticle_CloseHandle(s);
  qorParticle_DestroyAllWarps();
  qorSystem_SetTickSource(nullptr);
}

}  // namespace

BENCHMARK(BM_OneSystem100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThousandSystems100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FacingDraw)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
