// Projectiles per frame: 100, 1,000 and 10,000 projectiles of one controller
// kind (straight, wandering, ballistic), each drawn by a flare, a particle
// trail, a ribbon tail and a tracer line, advanced and drawn once per 16 ms
// frame on the platform's null device. Beside it, in the same run, a plain
// loop does the same work on flat arrays: the same moves, the same sprite,
// face and line pushes, the same trail particle ring and depth-sorted sprite
// batch. "vs_baseline" is the plain loop's time over the library's (higher is
// better; 1 means equal). "dropped_per_frame" counts the trail particles the
// depth-sorted batch had no room for.
// Run headless: QOR_HEADLESS=1 SDL_VIDEODRIVER=offscreen qorEffectFlyBench
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "effect_bench_support.h"
#include "qor/effect/effect.h"
#include "qor/effect/effect_fly_test.h"
#include "qor/kernel/stream3d.h"

namespace {

using effectbench::g_tick;
using effectbench::ThreadNanos;

// Times two implementations of the same projectile frame and reports their ratio. Library launches
// one block per projectile and then only moves the fake clock on and renders; Plain moves and
// emits for all its projectiles, then pushes sprites, tail faces, lines and particles into the
// same 3D stream. Both start from LaunchPoint, so positions and directions agree. BM_Projectiles
// runs them one after the other inside one NullDrawing, with the library finalised before the
// plain loop starts.
constexpr uint32_t kFrameMs = 16;
constexpr float kFrameSeconds = 0.016f;
constexpr uint32_t kLife = 100000000;  // none ends while measured
constexpr float kSpeed = 10.0f;
constexpr uint32_t kEmitMs = 100;
constexpr uint32_t kParticleLife = 1000;
constexpr int kTailPoints = 8;
constexpr float kSample = 1.0f;
constexpr float kGravity = 1.0f;
constexpr uint32_t kNoiseInterval = 200;

enum Kind { kConst = 0, kNoise = 1, kMortar = 2 };

// A grid 100 wide, one unit apart, at height 5: projectile 250 starts at x = 0, z = -48. The
// direction is a horizontal unit vector.
void LaunchPoint(int i, float* p, float* d) {
  p[0] = float(i % 100) - 50.0f, p[1] = 5.0f, p[2] = float(i / 100) - 50.0f;
  float a = float(i) * 0.37f;
  d[0] = std::cos(a), d[1] = 0.0f, d[2] = std::sin(a);
}

struct Library {
  bool ok = false;
  Library(Kind kind, int count) {
    if (qorEffect_Initialize() != S_OK) return;
    uint32_t pool = uint32_t(count);
    HRESULT made = kind == kConst    ? qorEffect_CreateConstTFlyControl("ctl", kLife, kSpeed, 0, 0, 0, 0, pool)
                   : kind == kNoise ? qorEffect_CreateNoiseTFlyControl("ctl", kLife, kSpeed, 0, kNoiseInterval,
                                                                        2.0f, 0, 0, 0, pool)
                                     : qorEffect_CreateMortarTFlyControl("ctl", kLife, 30.0f, kSpeed, kGravity, 0.5f,
                                                                         0, 0, 0, 0, 0, pool);
    // The chain stops at the first failure, so no block is built on a controller or effect that
    // was not made; the block refers to all of them by name.
    ok = made == S_OK &&
         qorEffect_CreateFlareFlyEffect("flare", nullptr, 1.0f, 0, 0.0f, 0.0f, 0xFFFFC080u, 1, pool) == S_OK &&
         qorEffect_CreatePSFlyEffect("trail", 0, 0, kParticleLife, kEmitMs, 0.5f, 90.0f, 10.0f, 1.0f, 0.0f, 0, 0,
                                     0.0f, 0, 0, 0, 10000, 0xFFFFFFFFu, 0x80FFFFFFu, 0x00FFFFFFu, 4, pool) == S_OK &&
         qorEffect_CreateTailFlyEffect("tail", nullptr, kSample, kTailPoints, 0.5f, 4.0f, 0xFFFFFFFFu, 0x80FFFFFFu,
                                       0x00FFFFFFu, 50, 0.0f, 4, pool) == S_OK &&
         qorEffect_CreateTraceFlyEffect("trace", nullptr, 4.0f, 0xFFFFFFFFu, 1, pool) == S_OK &&
         qorEffect_EndEffectsCreation() == S_OK && qorEffect_BeginTFlyBlock("shot") == S_OK &&
         qorEffect_SetTFlyBlockController("ctl") == S_OK && qorEffect_AddTFlyEffect("flare") == S_OK &&
         qorEffect_AddTFlyEffect("trail") == S_OK && qorEffect_AddTFlyEffect("tail") == S_OK &&
         qorEffect_AddTFlyEffect("trace") == S_OK && qorEffect_EndTFlyBlock(nullptr) == S_OK;
    qorEffect_Render();
    g_tick += kFrameMs;
    qorEffect_Render();
    static const float up[3] = {0, 1, 0};
    for (int i = 0; i < count && ok; ++i) {
      float p[3], d[3];
      LaunchPoint(i, p, d);
      ok = qorEffect_PlayTFlyBlock("shot", p, d, up, nullptr, nullptr) == S_OK;
    }
  }
  ~Library() { qorEffect_Finalize(); }
  void Frame() {
    g_tick += kFrameMs;
    qorEffect_Render();
  }
};

// Four channels 0..1 blended at t and packed to ARGB, as the trail and the
// tail colour their particles and segments.
uint32_t Blend(const float* a, const float* b, float t) {
  uint32_t c[4];
  for (int i = 0; i < 4; ++i) {
    float v = a[i] + (b[i] - a[i]) * t;
    // The negated test also sends a NaN to 0, before a cast that would be undefined for it. Adding
    // 0.5 rounds to nearest, so 0.5 becomes 128.
    c[i] = !(v > 0.0f) ? 0u : v >= 1.0f ? 255u : uint32_t(v * 255.0f + 0.5f);
  }
  return c[3] << 24 | c[0] << 16 | c[1] << 8 | c[2];
}
const float kWhite[4] = {1, 1, 1, 1}, kHalf[4] = {1, 1, 1, 0.5f}, kClear[4] = {1, 1, 1, 0};

// The same work on flat arrays.
struct Plain {
  struct Projectile {
    float position[3], previous[3], direction[3], next[3], target[3], segment[3];
    float age, travelled, step, sinceSample;
    uint32_t emitTimer, segmentTimer;
    float lastEmit[3];
    float traceStart[3];
    float traceLength;
    float tail[kTailPoints][4];  // position, travelled at
    int tailHead, tailTail;
  };
  struct Particle {
    uint32_t age;
    float position[3], velocity[3], angle, size;
  };
  Kind kind;
  std::vector<Projectile> shots;
  // One ring for the trails of all projectiles, with the same 10000 that the library's trail is
  // given. head == tail means empty, so at most 9,999 live; 10,000 projectiles emitting about ten
  // a second overwrite the oldest before their time.
  std::vector<Particle> particles = std::vector<Particle>(10000);
  uint32_t head = 0, tail = 0;
  uint32_t seed = 1;

  float Random01() {
    seed = seed * 214013u + 2531011u;
    return float((seed >> 16) & 0x7FFF) / 32767.0f;
  }

  Plain(Kind k, int count) : kind(k), shots(size_t(count)) {
    for (int i = 0; i < count; ++i) {
      Projectile& s = shots[size_t(i)];
      std::memset(&s, 0, sizeof(s));
      LaunchPoint(i, s.position, s.direction);
      if (kind == kMortar) {
        // Tilts the direction 30 degrees up: cos 30 = 0.866 on the horizontal parts and sin 30 =
        // 0.5 upwards, so the length stays 1.
        s.direction[0] *= 0.866f, s.direction[2] *= 0.866f, s.direction[1] = 0.5f;
      }
      std::memcpy(s.previous, s.position, sizeof(s.position));
      std::memcpy(s.next, s.direction, sizeof(s.direction));
      std::memcpy(s.lastEmit, s.position, sizeof(s.position));
      std::memcpy(s.traceStart, s.position, sizeof(s.position));
      for (int k = 0; k < 3; ++k) {
        s.segment[k] = s.direction[k] * kSpeed * 0.001f * float(kNoiseInterval);
        s.target[k] = s.position[k] + s.segment[k];
      }
      std::memcpy(s.tail[0], s.position, sizeof(s.position));
      s.tailHead = 1;
      // Already past the interval, so the first Move of a wandering projectile picks an aim at
      // once instead of flying straight for 200 ms.
      s.segmentTimer = kNoiseInterval + 1;
    }
  }

  void Move(Projectile& s) {
    std::memcpy(s.previous, s.position, sizeof(s.position));
    s.age += float(kFrameMs);
    float d[3] = {s.direction[0], s.direction[1], s.direction[2]};
    float speed = kSpeed;
    if (kind == kNoise) {
      s.segmentTimer += kFrameMs;
      if (s.segmentTimer > kNoiseInterval) {
        // The old goal becomes the start of the new blend, which keeps the turn smooth. The new
        // goal points at the target shifted by up to 2 units in x and y; the target then moves on
        // by one segment, 2 units long.
        std::memcpy(s.direction, s.next, sizeof(s.next));
        float a = Random01() * 2 - 1, b = Random01() * 2 - 1;
        float aim[3] = {s.target[0] + 2 * a - s.position[0], s.target[1] + 2 * b - s.position[1],
                        s.target[2] - s.position[2]};
        float l = std::sqrt(aim[0] * aim[0] + aim[1] * aim[1] + aim[2] * aim[2]);
        for (int k = 0; k < 3; ++k) s.next[k] = aim[k] / l, s.target[k] += s.segment[k];
        s.segmentTimer = 0;
      }
      float t = float(s.segmentTimer) / float(kNoiseInterval);
      for (int k = 0; k < 3; ++k) d[k] = s.direction[k] + (s.next[k] - s.direction[k]) * t;
      float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      for (float& c : d) c /= l;
    } else if (kind == kMortar) {
      // The velocity is worked out afresh from the launch direction and the age, not summed per
      // frame: at 992 ms the upward part is 10 * 0.5 - 0.992 = 4.008. Its length becomes the
      // speed, and d is brought back to length 1.
      for (float& c : d) c *= kSpeed;
      d[1] -= s.age * 0.001f * kGravity;
      speed = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      for (float& c : d) c /= speed;
    }
    s.step = speed * kFrameSeconds;
    for (int k = 0; k < 3; ++k) s.position[k] += s.step * d[k];
    s.travelled += s.step;
  }

  void Emit(Projectile& s) {
    s.emitTimer += kFrameMs;
    if (s.emitTimer <= kEmitMs) return;
    // Only whole intervals are emitted and the rest stays in the timer. With 16 ms frames it first
    // passes 100 at 112, emits one particle and keeps 12, so the average stays one per 100 ms.
    uint32_t n = s.emitTimer / kEmitMs;
    float d[3] = {s.position[0] - s.lastEmit[0], s.position[1] - s.lastEmit[1], s.position[2] - s.lastEmit[2]};
    for (uint32_t i = 0; i < n; ++i) {
      Particle& p = particles[head];
      head = head + 1 == particles.size() ? 0 : head + 1;
      if (head == tail) tail = tail + 1 == particles.size() ? 0 : tail + 1;
      p.age = 0;
      float f = float(i) / float(n), yaw = Random01() * 6.283f;
      for (int k = 0; k < 3; ++k) p.position[k] = s.lastEmit[k] + d[k] * f;
      p.velocity[0] = std::cos(yaw) * -d[0], p.velocity[1] = -d[1], p.velocity[2] = std::sin(yaw) * -d[2];
      p.angle = Random01() * 6.283f;
      p.size = 0.5f;
    }
    std::memcpy(s.lastEmit, s.position, sizeof(s.position));
    s.emitTimer -= n * kEmitMs;
  }

  // Moves and emits for every projectile before drawing. The tail pass also takes the samples and
  // the line pass lengthens the tracers, both from the step that Move left, so Move has to come
  // first.
  void Frame() {
    for (Projectile& s : shots) {
      Move(s);
      Emit(s);
    }
    qor3DStream_SBegin(1);
    for (Projectile& s : shots) qor3DStream_SPushLTRB(s.position, 0.5f, 0.5f, 0xFFFFC080u, 0.0f, 1, 1, 1, 1);
    qor3DStream_SEnd();
    qor3DStream_FBegin(1);
    for (Projectile& s : shots) {
      s.sinceSample += s.step;
      if (s.sinceSample >= kSample) {
        std::memcpy(s.tail[s.tailHead], s.position, sizeof(s.position));
        s.tail[s.tailHead][3] = s.travelled;
        s.tailHead = (s.tailHead + 1) % kTailPoints;
        if (s.tailHead == s.tailTail) s.tailTail = (s.tailTail + 1) % kTailPoints;
        s.sinceSample = 0;
      }
      const float* a = nullptr;
      int segment = 1;
      uint32_t start = Blend(kHalf, kClear, 1.0f);
      float live[4] = {s.position[0], s.position[1], s.position[2], s.travelled};
      // Walks from the oldest sample to the free slot at the head, where the live position is used
      // instead. A face needs two points, so the first pass only sets a.
      for (int i = s.tailTail;; i = (i + 1) % kTailPoints) {
        const float* b = i == s.tailHead ? live : s.tail[i];
        if (a) {
          float along[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, view[3] = {b[0], b[1] + 10, b[2] + 10};
          float side[3] = {along[1] * view[2] - along[2] * view[1], along[2] * view[0] - along[0] * view[2],
                           along[0] * view[1] - along[1] * view[0]};
          float l = std::sqrt(side[0] * side[0] + side[1] * side[1] + side[2] * side[2]);
          // Makes the face 0.5 wide, a quarter unit to each side. When side has no length the
          // factor is 0 and the face collapses, instead of dividing by zero.
          float k = l > 0 ? 0.25f / l : 0.0f;
          float p0[3], p1[3], p2[3], p3[3];
          for (int c = 0; c < 3; ++c)
            p0[c] = a[c] + side[c] * k, p1[c] = a[c] - side[c] * k, p2[c] = b[c] + side[c] * k,
            p3[c] = b[c] - side[c] * k;
          // Faces count from the old end: the first gets t = 0.875 and an end alpha of 0.125, the
          // seventh t = 0.125 and 0.875, so the tail grows more solid towards the projectile.
          float t = 1.0f - float(segment++) / float(kTailPoints);
          uint32_t end = t < 0.5f ? Blend(kWhite, kHalf, t * 2) : Blend(kHalf, kClear, t * 2 - 1);
          qor3DStream_FPush(p0, p1, p2, p3, start, end, a[3] * 0.25f, 0, b[3] * 0.25f, 1);
          start = end;
        }
        a = b;
        if (i == s.tailHead) break;
      }
    }
    qor3DStream_FEnd();
    qor3DStream_LBegin(1);
    for (Projectile& s : shots) {
      s.traceLength += s.step;
      // The tracer starts at the launch point until it is longer than 50, then its start follows
      // at that distance. Straight flight at 0.16 a frame gets there in 313 frames.
      if (s.traceLength > 50)
        for (int k = 0; k < 3; ++k) s.traceStart[k] = s.position[k] - 50 * s.direction[k];
      qor3DStream_LPush(s.traceStart, s.position, 0, 0xFFFFFFFFu, 0, s.traceLength * 0.25f);
    }
    qor3DStream_LEnd();
    qor3DStream_SSBegin(1);
    // Particles lie in order of emission and share one lifetime, so the expired ones sit together
    // at the tail and the scan can stop at the first survivor. With 16 ms steps the last age drawn
    // is 992.
    while (tail != head && particles[tail].age + kFrameMs >= kParticleLife)
      tail = tail + 1 == particles.size() ? 0 : tail + 1;
    for (uint32_t i = tail; i != head; i = i + 1 == particles.size() ? 0 : i + 1) {
      Particle& p = particles[i];
      p.age += kFrameMs;
      for (int k = 0; k < 3; ++k) p.position[k] += kFrameSeconds * p.velocity[k];
      float size = (float(p.age) * 0.0f / float(kParticleLife) + 1.0f) * p.size;
      qor3DStream_SSPush(p.position, 0, 0, 1, 1, size, size, Blend(kHalf, kHalf, 0.0f), p.angle);
    }
    qor3DStream_SSEnd();
  }
};

void BM_Projectiles(benchmark::State& state) {
  effectbench::NullDrawing drawing;
  if (!drawing.ready()) {
    state.SkipWithError("no null device");
    return;
  }
  qortest::LookAtOrigin(-120.0f, 60.0f, 1000.0f);  // every projectile in view
  const Kind kind = Kind(state.range(0));
  const int count = int(state.range(1));
  double oursNs = 0;
  int64_t frames = 0;
  uint32_t dropped = 0, live = 0;
  int32_t particles = 0;
  {
    // The scope finalises the library's effects before the plain loop runs, so the counts are read
    // inside it.
    Library library(kind, count);
    if (!library.ok) {
      state.SkipWithError("the projectiles could not be set up");
      return;
    }
    for (int i = 0; i < 30; ++i) library.Frame();  // trails and tails filled
    // Taken after the warm-up, so drops from those frames do not enter dropped_per_frame.
    uint32_t droppedBefore = qorEffectFlyTest_TrailDropped();
    double start = ThreadNanos();
    for (auto _ : state) {
      library.Frame();
      ++frames;
    }
    oursNs = (ThreadNanos() - start) / double(frames ? frames : 1);
    dropped = qorEffectFlyTest_TrailDropped() - droppedBefore;
    live = uint32_t(qorEffectFlyTest_Flights("ctl", nullptr, 0));
    particles = qorEffectFlyTest_TrailParticles("trail", nullptr, 0);
    if (qorEffectFlyTest_NonFiniteCount() != 0) state.SkipWithError("a live value is not a number");
  }
  Plain plain(kind, count);
  for (int i = 0; i < 30; ++i) plain.Frame();
  int64_t plainFrames = 0;
  double start = ThreadNanos(), now = start;
  // Runs at least one frame, so the division below is never by zero, and goes on until 0.3 seconds
  // of CPU time have passed.
  do {
    plain.Frame();
    ++plainFrames;
    now = ThreadNanos();
  } while (now - start < 3e8);
  const double plainNs = (now - start) / double(plainFrames);
  state.counters["live_projectiles"] = live;
  state.counters["trail_particles"] = particles;
  state.counters["us_per_frame"] = oursNs / 1000.0;
  state.counters["baseline_us_per_frame"] = plainNs / 1000.0;
  state.counters["dropped_per_frame"] = double(dropped) / double(frames ? frames : 1);
  state.counters["vs_baseline"] = plainNs / oursNs;
  // With fewer projectiles alive the library would have done less work than the plain loop, and
  // the ratio would mean nothing.
  if (live != uint32_t(count)) state.SkipWithError("projectiles ended while measured");
}

void Cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kind", "projectiles"});
  for (int kind : {kConst, kNoise, kMortar})
    for (int count : {100, 1000, 10000}) b->Args({kind, count});
}

}  // namespace

BENCHMARK(BM_Projectiles)->Apply(Cases)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
