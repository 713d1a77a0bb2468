// Particle updates per millisecond for one system of 100,000 particles and for
// 1,000 systems of 100, each beside a plain structure-of-arrays simulation of
// the same systems timed in the same run: the same ring of slots, ageing and
// deaths, motion under gravity, and births of the same cloud emitter (box
// positions, cone directions with sine and cosine, the emitter frame, speed
// variation and the spin numbers every birth draws) from the same generator.
// The baseline's particles are checked against the library's at the end.
// Counter "vs_soa": baseline time over library time, higher is better (1
// means as fast as the plain loop). Also facing particles drawn per millisecond.
// Run headless: QOR_HEADLESS=1 SDL_VIDEODRIVER=offscreen qorParticlesBench
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "qor/kernel/camera.h"
#include "qor/kernel/globals.h"
#include "qor/model/particle.h"
#include "qor/model/particle_test.h"
#include "qor/platform/d3dx.h"
#include "qor/platform/d3dxmath.h"
#include "qor/platform/device.h"
#include "qor/platform/system.h"
#include "qor/platform/system_test.h"
#include "qor/utils/degrees.h"
#include "support/test_device.h"

namespace {

DWORD g_tick = 1000;
DWORD FakeTick() { return g_tick; }

// The benchmark's systems: a box cloud shooting in a cone, pulled by gravity.
constexpr float kExtent = 20, kConeAngle = 0.4f, kSpeed = 3, kSpeedVariation = 0.2f, kGravity = -9.81f;
constexpr float kFramesPerSecond = 30;

// One gravity warp serves every system (the module keeps at most 32 warps).
void* MakeGravity() { return qorParticle_CreateGravityWarp(kGravity, 0, QORPARTICLE_GRAVITY_PLANAR, 0, 0); }

void* MakeSystem(void* gravity, int birthsPerFrame, int life, bool facing) {
  qorParticle_BeginParticle();
  qorParticle_CreatePCloudEmitter(QORPARTICLE_PCLOUD_BOX, kExtent, kExtent, kExtent, 0, 1, 0, kConeAngle);
  if (facing)
    qorParticle_CreateFacingProcessor();
  else
    qorParticle_CreatePointProcessor();
  qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITY_RATE, birthsPerFrame);
  qorParticle_InitParticleTiming(0, 100000, 100000, life, 0, 0);
  qorParticle_InitAnimation(0, 100000, kFramesPerSecond);
  qorParticle_InitParticleMotion(kSpeed, kSpeedVariation, 0);
  qorParticle_InitParticleSize(0.3f, 0, 0, 0);
  qorParticle_BindToSpaceWarp(gravity);
  void* s = nullptr;
  qorParticle_EndParticle(&s);
  return s;
}

// ---- the baseline: the same systems as plain arrays ----------------------------------------

struct Lcg {
  uint32_t state;
  int Next() {
    state = state * 214013u + 2531011u;
    return int((state >> 16) & 0x7FFF);
  }
  float UpTo(float v) { return float(Next()) * v / 32767.0f; }
};

struct SoaSystem {
  int births = 0, life = 0;
  uint32_t capacity = 0, tail = 0, head = 0, live = 0;
  int frame = 0;
  std::vector<int32_t> age;
  std::vector<float> x, y, z, vx, vy, vz;
  float cone[16];   // the cloud's cone frame, row by row
  float emitter[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float ax = 0, ay = 0, az = 0;

  SoaSystem(int birthsPerFrame, int lifeFrames, Lcg& rng) : births(birthsPerFrame), life(lifeFrames) {
    capacity = uint32_t(births) * uint32_t(life + 1);
    age.assign(capacity, 0);
    x.assign(capacity, 0), y.assign(capacity, 0), z.assign(capacity, 0);
    vx.assign(capacity, 0), vy.assign(capacity, 0), vz.assign(capacity, 0);
    // The cone frame: a look-at along −direction with a random up, inverted.
    D3DXVECTOR3 eye(0, 0, 0), at(0, -1, 0), up;
    up.x = 1.0f - rng.UpTo(2.0f);
    up.y = 1.0f - rng.UpTo(2.0f);
    up.z = 1.0f - rng.UpTo(2.0f);
    D3DXMATRIX look, inverse;
    D3DXMatrixLookAtRH(&look, &eye, &at, &up);
    D3DXMatrixInverse(&inverse, nullptr, &look);
    std::memcpy(cone, &inverse, sizeof cone);
    const float spf = 1.0f / kFramesPerSecond;
    ay = kGravity * (spf * spf);
  }

  static void Point(const float* m, float px, float py, float pz, float* out) {
    float w = px * m[3] + py * m[7] + pz * m[11] + m[15];
    float r = (std::fabs(w) >= 0.00001f && w != 1.0f) ? 1.0f / w : 1.0f;
    out[0] = (px * m[0] + py * m[4] + pz * m[8] + m[12]) * r;
    out[1] = (px * m[1] + py * m[5] + pz * m[9] + m[13]) * r;
    out[2] = (px * m[2] + py * m[6] + pz * m[10] + m[14]) * r;
  }

  void Move(uint32_t first, uint32_t end) {
    for (uint32_t i = first; i < end; ++i) {
      vx[i] += ax, vy[i] += ay, vz[i] += az;
      x[i] += vx[i], y[i] += vy[i], z[i] += vz[i];
    }
  }

  // Where slot i is born and in which direction it starts, through the emitter frame.
  void Emit(uint32_t i, Lcg& rng) {
    const float px = rng.UpTo(kExtent) - kExtent / 2, py = rng.UpTo(kExtent) - kExtent / 2,
                pz = rng.UpTo(kExtent) - kExtent / 2;
    const float a = rng.UpTo(kTwoPi), b = rng.UpTo(kConeAngle);
    float d[3];
    Point(cone, std::sin(a) * std::sin(b), std::cos(a) * std::sin(b), std::cos(b), d);
    const float scale = 1.0f / kFramesPerSecond;
    d[0] *= scale, d[1] *= scale, d[2] *= scale;
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const float* m = emitter;
    float ux = d[0] / length, uy = d[1] / length, uz = d[2] / length;
    vx[i] = (ux * m[0] + uy * m[4] + uz * m[8]) * length;
    vy[i] = (ux * m[1] + uy * m[5] + uz * m[9]) * length;
    vz[i] = (ux * m[2] + uy * m[6] + uz * m[10]) * length;
    float p[3];
    Point(emitter, px, py, pz, p);
    age[i] = 0;
    x[i] = p[0], y[i] = p[1], z[i] = p[2];
  }
  // The start speed of slot i, after the frame's positions and directions.
  void Start(uint32_t i, Lcg& rng) {
    const float speed = kSpeed * (1.0f + rng.UpTo(2 * kSpeedVariation) - kSpeedVariation);
    for (int k = 0; k < 5; ++k) rng.Next();  // the spin axis, time and phase every birth draws
    vx[i] *= speed, vy[i] *= speed, vz[i] *= speed;
  }

  void Step(Lcg& rng) {
    ++frame;
    // Live slots [tail, head) or, wrapped, [tail, capacity) and [0, head).
    const bool wrapped = live && head <= tail;
    const uint32_t end0 = wrapped ? capacity : tail + live;
    for (uint32_t i = tail; i < end0; ++i) ++age[i];
    if (wrapped)
      for (uint32_t i = 0; i < head; ++i) ++age[i];
    while (live && age[tail] >= life) {
      tail = tail + 1 == capacity ? 0 : tail + 1;
      --live;
    }
    if (live) {
      if (head > tail) {
        Move(tail, head);
      } else {
        Move(tail, capacity);
        Move(0, head);
      }
    }
    const uint32_t n = std::min(uint32_t(births), capacity - live);
    for (uint32_t k = 0, i = head; k < n; ++k, i = i + 1 == capacity ? 0 : i + 1) Emit(i, rng);
    for (uint32_t k = 0; k < n; ++k) {
      Start(head, rng);
      head = head + 1 == capacity ? 0 : head + 1;
    }
    live += n;
  }
};

// CPU time of this thread: both sides of the ratio are measured the same way
// on a machine shared with other work.
double ThreadNanos() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// Largest distance between a library particle and the baseline's, oldest first.
double LargestDifference(const std::vector<void*>& systems, const std::vector<SoaSystem>& soa) {
  double worst = 0;
  for (size_t k = 0; k < systems.size(); ++k) {
    uint32_t r[4];
    qorParticleTest_GetLiveRanges(systems[k], r);
    const SoaSystem& b = soa[k];
    uint32_t j = b.tail, count = 0;
    for (int range = 0; range < 2; ++range)
      for (uint32_t i = r[2 * range]; i < r[2 * range + 1]; ++i, ++count) {
        float p[3];
        qorParticleTest_GetParticle(systems[k], i, p, nullptr, nullptr);
        worst = std::max({worst, std::fabs(double(p[0]) - b.x[j]), std::fabs(double(p[1]) - b.y[j]),
                          std::fabs(double(p[2]) - b.z[j])});
        j = j + 1 == b.capacity ? 0 : j + 1;
      }
    if (count != b.live) return 1e30;
  }
  return worst;
}

void RunUpdates(benchmark::State& state, int systemCount, int birthsPerFrame, int life) {
  qorSystemTest_SetTickSource(FakeTick);
  qorParticleTest_SeedRandom(1);
  Lcg rng{1};
  std::vector<void*> systems;
  std::vector<SoaSystem> soa;
  soa.reserve(size_t(systemCount));
  void* gravity = MakeGravity();
  for (int i = 0; i < systemCount; ++i) {
    systems.push_back(MakeSystem(gravity, birthsPerFrame, life, false));
    soa.emplace_back(birthsPerFrame, life, rng);
  }
  // Steps until the pools are in their steady state.
  for (int f = 0; f < life + 2; ++f) {
    g_tick += 34;
    for (void* s : systems) qorParticle_UpdateParticle(s);
    for (SoaSystem& b : soa) b.Step(rng);
  }
  int64_t live = 0;
  for (const SoaSystem& b : soa) live += b.live;
  int64_t updated = 0;
  double libraryNs = 0, soaNs = 0;
  // Each iteration steps a block of frames in the library, then the same
  // frames in the baseline: each side works on warm caches, and both share
  // the machine's moods.
  constexpr int kBlock = 8;
  for (auto _ : state) {
    double t0 = ThreadNanos();
    for (int f = 0; f < kBlock; ++f) {
      g_tick += 34;
      for (void* s : systems) qorParticle_UpdateParticle(s);
    }
    double t1 = ThreadNanos();
    for (int f = 0; f < kBlock; ++f)
      for (SoaSystem& b : soa) b.Step(rng);
    double t2 = ThreadNanos();
    libraryNs += t1 - t0;
    soaNs += t2 - t1;
    updated += kBlock * live;
  }
  const double difference = LargestDifference(systems, soa);
  state.SetItemsProcessed(updated);
  state.counters["particles"] = double(live);
  state.counters["particles_per_ms"] = double(updated) / (libraryNs / 1e6);
  state.counters["soa_particles_per_ms"] = double(updated) / (soaNs / 1e6);
  state.counters["vs_soa"] = soaNs / libraryNs;
  state.counters["largest_difference"] = difference;
  for (void* s : systems) qorParticle_CloseHandle(s);
  qorParticle_DestroyAllWarps();
  qorSystemTest_SetTickSource(nullptr);
  if (!(difference < 1e-3)) {
    std::fprintf(stderr, "largest difference %g\n", difference);
    state.SkipWithError("the baseline did not simulate the same particles");
  }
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
  qorSystemTest_SetTickSource(FakeTick);
  void* s = MakeSystem(MakeGravity(), int(state.range(0)) / 20, 20, true);
  for (int f = 0; f < 22; ++f) {
    g_tick += 34;
    qorParticle_UpdateParticle(s);
  }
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
  qorSystemTest_SetTickSource(nullptr);
}

}  // namespace

BENCHMARK(BM_OneSystem100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThousandSystems100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FacingDraw)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
