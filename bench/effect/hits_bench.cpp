// Hit blocks played per second while 1,000 decals and 2,000 sprites live:
// four hit blocks, each of a flare, a ground splash (both shared) and a light
// spot decal of its own (six picked vertices a hit; a decal's ring holds
// 1,800 vertices), are played in turn at a steady rate, and every 10 plays one frame
// ages and draws everything, on the platform's null device. Beside it, in the
// same run, a plain loop does the same work on flat arrays: a block looked up
// by name, three ring slots written, the same pick callback and vertex copy,
// and per frame the same sprites in one stream per effect and one draw per
// decal. "vs_baseline" is the plain loop's time over the library's (higher
// is better; 1 means equal).
// Run headless: QOR_HEADLESS=1 SDL_VIDEODRIVER=offscreen qorEffectHitsBench
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "effect_bench_support.h"
#include "qor/effect/effect.h"
#include "qor/effect/effect_test.h"
#include "qor/kernel/stream3d.h"
#include "qor/platform/system_test.h"

namespace {

using effectbench::g_tick;
using effectbench::ThreadNanos;

// Plays hit blocks at a fixed rate and times whole frames of the library against the same work on
// flat arrays. For each play NextHit puts the point into g_hit, the running number n picks the
// block, and after ten plays the frame ages and draws everything. Both sides build their decals
// through SquarePick. Both warm up for 200 frames, twice a lifetime, so that new and expiring
// plays balance before timing starts.
constexpr int kPlaysPerFrame = 10;
constexpr uint32_t kFrameMs = 16;
// Leaves slack over the 1,000 live plays: a plain ring keeps one slot free, so it drops its oldest
// entry only beyond 1,199.
constexpr uint32_t kPool = 1200;
// Plays live kLife ms: 10 plays per 16 ms frame keep 1,000 of each alive.
constexpr uint32_t kLife = 1600;

constexpr int kBlocks = 4;
const char* const kShells[kBlocks] = {"shell0", "shell1", "shell2", "shell3"};
const char* const kLights[kBlocks] = {"light0", "light1", "light2", "light3"};

float g_hit[3] = {0, 0, 0};

// Two triangles covering the square from -1 to 1 around the centre, raised by 0.05. The capacity
// is not checked, so the buffer must hold six vertices. Only x, y and z are written, and they must
// come first in each vertex.
HRESULT SquarePick(const float* centre, float, void* vertices, uint32_t stride, uint32_t, uint32_t* count, int,
                   int) {
  const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
  for (int i = 0; i < 6; ++i) {
    float* p = reinterpret_cast<float*>(static_cast<char*>(vertices) + i * stride);
    p[0] = centre[0] + corners[i][0], p[1] = centre[1] + 0.05f, p[2] = centre[2] + corners[i][1];
  }
  *count = 6;
  return S_OK;
}

// x repeats every 37 plays and z every 53, so a position returns only after 1,961 plays, later
// than the 1,000 that are alive.
void NextHit(int n) {
  g_hit[0] = float(n % 37) - 18.0f;
  g_hit[2] = float(n % 53) - 26.0f;
}

struct Library {
  bool ok = false;
  Library() {
    if (qorEffect_Initialize() != S_OK) return;
    qorEffect_SetupTerrainCallbacks(nullptr, SquarePick, nullptr, nullptr);
    ok = qorEffect_CreateFlareHitEffect("flare", nullptr, kLife, 2.0f, 0xFFFFC080u, 1, kPool) == S_OK &&
         qorEffect_CreateGroundHitEffect("splash", nullptr, kLife, 2.0f, 20, 0xFF808080u, 4, kPool) == S_OK &&
         qorEffect_EndEffectsCreation() == S_OK;
    for (int b = 0; b < kBlocks && ok; ++b)
      ok = qorEffect_CreateTLightHitEffect(kLights[b], nullptr, kLife, 1.0f, 0xFFFFFF80u, 1, kPool) == S_OK &&
           qorEffect_BeginHitBlock(kShells[b]) == S_OK && qorEffect_AddHitEffectHit("flare") == S_OK &&
           qorEffect_AddHitEffectHit("splash") == S_OK && qorEffect_AddHitEffectHit(kLights[b]) == S_OK &&
           qorEffect_EndHitBlock(nullptr) == S_OK;
    g_tick += 2000;
    qorEffect_Render();
  }
  ~Library() { qorEffect_Finalize(); }
  // n runs on across frames: ten plays over four blocks make the next frame start two blocks
  // further on, which spreads the plays evenly.
  void Frame(int& n) {
    static const float up[3] = {0, 1, 0};
    for (int i = 0; i < kPlaysPerFrame; ++i) {
      NextHit(n);
      qorEffect_PlayHitBlock(kShells[n++ % kBlocks], g_hit, nullptr, up);
    }
    g_tick += kFrameMs;
    qorEffect_Render();
  }
};

// The same work on flat arrays.
struct Plain {
  struct Sprite {
    float position[3];
    uint32_t age;
    float size;
  };
  struct Vertex {
    float position[3];
    uint32_t diffuse;
    float u, v;
  };
  struct Decal {
    uint32_t age;
    uint32_t first;
  };
  // One light's decals with their vertices. At six vertices each, 300 decals fit, while about 250
  // per light are alive, so a vertex head that starts over writes only on expired ones.
  struct DecalRing {
    std::vector<Decal> decals = std::vector<Decal>(kPool);
    std::vector<Vertex> vertices = std::vector<Vertex>(1800);
    uint32_t head = 0, tail = 0, vertexHead = 0;
  };
  std::vector<Sprite> flares = std::vector<Sprite>(kPool), splashes = std::vector<Sprite>(kPool);
  DecalRing rings[kBlocks];
  Vertex pick[600];
  uint32_t head = 0, tail = 0;
  uint32_t seed = 1;

  void Play(const char* name) {
    int block = -1;
    for (int b = 0; b < kBlocks && block < 0; ++b)
      if (std::strncmp(kShells[b], name, 8) == 0) block = b;
    if (block < 0) return;
    // Flare and splash share the slot and one head and tail, as every play adds one of each.
    uint32_t slot = head;
    head = head + 1 == kPool ? 0 : head + 1;
    if (head == tail) tail = tail + 1 == kPool ? 0 : tail + 1;
    std::memcpy(flares[slot].position, g_hit, sizeof(g_hit));
    flares[slot].age = 0;
    std::memcpy(splashes[slot].position, g_hit, sizeof(g_hit));
    splashes[slot].age = 0;
    seed = seed * 214013u + 2531011u;
    // Between 1.6 and 2.4, that is 2.0 give or take 20 percent.
    splashes[slot].size = 1.6f + float((seed >> 16) & 0x7FFF) * 0.8f / 32767.0f;
    uint32_t count = 0;
    SquarePick(g_hit, 1.0f, pick, sizeof(Vertex), 600, &count, 0, 0);
    DecalRing& r = rings[block];
    uint32_t& vertexHead = r.vertexHead;
    // Starts over rather than split a decal, because Draw passes its six vertices as one run from
    // first.
    if (vertexHead + count > 1800) vertexHead = 0;
    uint32_t decal = r.head;
    r.head = r.head + 1 == kPool ? 0 : r.head + 1;
    if (r.head == r.tail) r.tail = r.tail + 1 == kPool ? 0 : r.tail + 1;
    r.decals[decal].age = 0;
    r.decals[decal].first = vertexHead;
    for (uint32_t i = 0; i < count; ++i) {
      Vertex& v = r.vertices[vertexHead + i];
      v = pick[i];
      // Maps the square to 0..1: an x offset of -1 gives u = 0 and +1 gives u = 1, while v falls
      // as z rises.
      v.u = (1.0f + (v.position[0] - g_hit[0])) * 0.5f;
      v.v = (1.0f - (v.position[2] - g_hit[2])) * 0.5f;
      v.diffuse = 0xFFFFFF80u;
    }
    vertexHead += count;
  }

  void Draw() {
    qor3DStream_SBegin(1);
    for (uint32_t i = tail; i != head; i = i + 1 == kPool ? 0 : i + 1) {
      Sprite& s = flares[i];
      s.age += kFrameMs;
      if (s.age >= kLife) continue;
      float h = (1.0f - float(s.age) / float(kLife));
      qor3DStream_SPushLTRB(s.position, h, h, 0xFFC080u, 0.0f, 1, 1, 1, 1);
    }
    qor3DStream_SEnd();
    qor3DStream_SBegin(1);
    for (uint32_t i = tail; i != head; i = i + 1 == kPool ? 0 : i + 1) {
      Sprite& s = splashes[i];
      s.age += kFrameMs;
      if (s.age >= kLife) continue;
      float f = float(s.age) / float(kLife);
      // Full alpha for the first half of the life, then a straight fade: at 1,200 ms f is 0.75,
      // fade 0.5 and alpha 127.
      float fade = 2.0f * (1.0f - f);
      uint32_t alpha = uint32_t(255.0f * (fade > 1.0f ? 1.0f : fade));
      qor3DStream_SPushLTRB(s.position, f * s.size, f * s.size, alpha << 24 | 0x808080u, 0.0f, 1, 0, 1, 2);
    }
    qor3DStream_SEnd();
    // The tail moves only after both passes, so they walk the same range. Flare and splash of a
    // play age together, so the flare's age decides for both.
    for (uint32_t i = tail; i != head; i = i + 1 == kPool ? 0 : i + 1)
      if (flares[i].age >= kLife) tail = i + 1 == kPool ? 0 : i + 1;
    uint32_t fadeStart = kLife - kLife / 4;
    for (DecalRing& r : rings) {
      for (uint32_t i = r.tail; i != r.head; i = i + 1 == kPool ? 0 : i + 1) {
        Decal& d = r.decals[i];
        d.age += kFrameMs;
        if (d.age >= kLife) {
          r.tail = i + 1 == kPool ? 0 : i + 1;
          continue;
        }
        Vertex* v = &r.vertices[d.first];
        // Only the last quarter rewrites the colour; until then the vertices keep what Play wrote.
        // At 1,400 ms f is 0.5 and red, green and blue are 127, 127 and 64.
        if (d.age > fadeStart) {
          float f = 1.0f - float(d.age - fadeStart) / float(kLife / 4);
          uint32_t c = uint32_t(255.0f * f) << 16 | uint32_t(255.0f * f) << 8 | uint32_t(128.0f * f);
          for (int k = 0; k < 6; ++k) v[k].diffuse = c;
        }
        g_pD3DDev->DrawPrimitive(D3DPT_TRIANGLELIST, QORFVF_WORLDVERTEX, v, 6, 0);
      }
    }
  }

  void Frame(int& n) {
    for (int i = 0; i < kPlaysPerFrame; ++i) {
      NextHit(n);
      Play(kShells[n++ % kBlocks]);
    }
    Draw();
  }
};

void BM_HitBlocks(benchmark::State& state) {
  effectbench::NullDrawing drawing;
  if (!drawing.ready()) {
    state.SkipWithError("no null device");
    return;
  }
  int n = 0;
  double oursNs = 0;
  int64_t frames = 0;
  uint32_t liveDecals = 0, liveSprites = 0;
  {
    Library library;
    if (!library.ok) {
      state.SkipWithError("the hit effects could not be set up");
      return;
    }
    for (int i = 0; i < 200; ++i) library.Frame(n);  // 1,000 of each alive
    double start = ThreadNanos();
    for (auto _ : state) {
      library.Frame(n);
      ++frames;
    }
    oursNs = (ThreadNanos() - start) / double(frames ? frames : 1);
    QorEffectTestEffect e{};
    // Each light counts its own decals, so the total is the sum over the four, read while the
    // library is still up.
    for (const char* light : kLights)
      if (qorEffectTest_GetEffect(QOREFFECTTEST_HIT, light, &e) == S_OK) liveDecals += e.live;
    if (qorEffectTest_GetEffect(QOREFFECTTEST_HIT, "flare", &e) == S_OK) liveSprites += e.live;
    if (qorEffectTest_GetEffect(QOREFFECTTEST_HIT, "splash", &e) == S_OK) liveSprites += e.live;
  }
  Plain plain;
  for (int i = 0; i < 200; ++i) plain.Frame(n);
  int64_t plainFrames = 0;
  double start = ThreadNanos(), now = start;
  do {
    plain.Frame(n);
    ++plainFrames;
    now = ThreadNanos();
  } while (now - start < 3e8);
  const double plainNs = (now - start) / double(plainFrames);
  state.counters["live_decals"] = liveDecals;
  state.counters["live_sprites"] = liveSprites;
  // Turns nanoseconds per frame into plays per second: 20,000 ns a frame would be 500,000 blocks a
  // second.
  state.counters["blocks_per_second"] = kPlaysPerFrame * 1e9 / oursNs;
  state.counters["baseline_blocks_per_second"] = kPlaysPerFrame * 1e9 / plainNs;
  state.counters["vs_baseline"] = plainNs / oursNs;
  // About 1,000 are expected after the warm-up; below 900 the timed frames would not carry the
  // intended load.
  if (liveDecals < 900) state.SkipWithError("too few decals alive");
}

}  // namespace

BENCHMARK(BM_HitBlocks)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
