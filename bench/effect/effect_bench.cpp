// The effects frame (qorEffect_Render) with 10,000 live instances spread over
// the lists (hit, controllers and the fly instances that follow them, sync,
// async and overlay particles, fire, user), drawn on the platform's null
// device: microseconds per frame and nanoseconds per instance. Beside it, in
// the same run, a plain loop does the same work: the same instances kept in
// flat arrays, aged or moved, pushed as the same sprites through the kernel's
// 3D stream in the same batches with the same state changes. "vs_baseline" is
// the plain loop's time over the library's (higher is better; 1 means equal).
// Run headless: QOR_HEADLESS=1 SDL_VIDEODRIVER=offscreen qorEffectBench
#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

#include "qor/platform/system_test.h"
#include "qor/effect/effect.h"
#include "qor/effect/effect_test.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/camera.h"
#include "qor/kernel/console.h"
#include "qor/kernel/stream3d.h"
#include "qor/platform/system.h"
#include "effect_bench_support.h"
#include "support/test_device.h"

namespace {

using effectbench::FakeTick;
using effectbench::g_tick;
using effectbench::ThreadNanos;

// At the 16 that g_tick gains per frame, it would take 62,500,000 frames to add up to this, so
// instances should outlast the run. BM_RenderTenThousand checks that they did.
constexpr uint32_t kLongLife = 1000000000u;

// How the 10,000 instances are spread: list, effects in it, instances of each.
struct Share {
  int list;
  int effects;
  int each;
  // Passed to the library as it stands, and also used by Plain as an index into its modes table,
  // so a new value needs an entry there.
  uint32_t blend;
};
const Share kShares[] = {
    {QOREFFECTTEST_HIT, 5, 500, 1},   {QOREFFECTTEST_SYNC, 2, 500, 4},   {QOREFFECTTEST_ASYNC, 2, 500, 4},
    {QOREFFECTTEST_OVERLAY, 2, 500, 8}, {QOREFFECTTEST_FIRE, 3, 500, 2},
};
constexpr int kFlights = 1000;  // each with one fly instance: 2,000 instances
constexpr int kUsers = 1000;
// Written out by hand from kShares: 5 × 500 hit, 2 × 500 each of sync, async and overlay, 3 × 500
// fire, then the flights counted twice and the users. Change it together with the table, or
// World's live count will not match.
constexpr int kInstances = 2500 + 1000 + 1000 + 1000 + 1500 + 2 * kFlights + kUsers;
static_assert(kInstances == 10000);

// Callback through which a user-block instance gets its place. appData points at three floats
// inside World::userPlaces, and the two axes are fixed at +z and +y.
int Placement(float* position, float* axisA, float* axisB, void* appData) {
  const float* at = static_cast<const float*>(appData);
  position[0] = at[0], position[1] = at[1], position[2] = at[2];
  axisA[0] = 0, axisA[1] = 0, axisA[2] = 1;
  axisB[0] = 0, axisB[1] = 1, axisB[2] = 0;
  return 1;
}

// Lays instances on a 100 × 100 grid with a step of 0.2, from -10 to 9.8 on both axes. For i = 205
// the column is 5 and the row 2, giving x = -9 and y = -9.6.
void Position(int i, float* p) {
  p[0] = float(i % 100) * 0.2f - 10.0f;
  p[1] = float((i / 100) % 100) * 0.2f - 10.0f;
  p[2] = 0.0f;
}

struct World {
  effectbench::NullDrawing drawing;
  std::vector<UBInstance*> users;
  std::vector<float> userPlaces;
  bool ok = false;

  World() {
    if (!drawing.ready()) return;
    qorKernel_ResetMatrices();
    qorKernel_EnableAutoPlane(0);
    qorKernel_SetConfiguration(60, 1, 1000, 0, 0, -60, 0, 0, 0, 0, 1, 0);
    if (FAILED(qorEffect_Initialize())) return;
    qorEffect_BeginEffectsCreation();
    char name[16];
    for (const Share& s : kShares)
      for (int e = 0; e < s.effects; ++e) {
        snprintf(name, sizeof(name), "e%d_%d", s.list, e);
        qorEffectTest_CreateEffect(s.list, name, 1.0f, kLongLife, s.blend, uint32_t(s.each + 1), 0, 0);
      }
    qorEffectTest_CreateEffect(QOREFFECTTEST_CONTROLLER, "ctrl", 0.001f, kLongLife, 0, kFlights, 0, 0);
    qorEffectTest_CreateEffect(QOREFFECTTEST_FLY, "tracer", 1.0f, kLongLife, 8, kFlights, 0, 0);
    qorEffectTest_CreateEffect(QOREFFECTTEST_USER, "glow", 1.0f, kLongLife, 1, 0, 0, 0);
    qorEffect_BeginTFlyBlock("shot");
    qorEffect_SetTFlyBlockController("ctrl");
    qorEffect_AddTFlyEffect("tracer");
    qorEffect_EndTFlyBlock(nullptr);
    qorEffect_BeginUserBlock("engine");
    qorEffect_AddUserEffectUser("glow");
    qorEffect_EndUserBlock(nullptr);
    qorEffect_EndEffectsCreation();

    g_tick += 16;
    qorEffect_Render();
    int index = 0;
    const float up[3] = {0, 1, 0}, forward[3] = {0, 0, 1};
    for (const Share& s : kShares)
      for (int e = 0; e < s.effects; ++e) {
        // Rebuilds the names used at creation, so this format and the one above must stay the
        // same.
        snprintf(name, sizeof(name), "e%d_%d", s.list, e);
        for (int i = 0; i < s.each; ++i) {
          float p[3];
          Position(index++, p);
          // qorEffectTest_Spawn takes no position, so it has to be set before the call.
          qorEffectTest_SetPlayPosition(p);
          qorEffectTest_Spawn(s.list, name);
        }
      }
    for (int i = 0; i < kFlights; ++i) {
      float p[3];
      Position(index++, p);
      // One call accounts for two instances, the controller and the tracer that follows it, so
      // 1000 calls make up 2000 of the total.
      qorEffect_PlayTFlyBlock("shot", p, forward, up, nullptr, nullptr);
    }
    // Sized in full before the loop because pointers into it are handed out as appData. Growing
    // the vector later would move the floats and leave those pointers dangling.
    userPlaces.resize(3 * kUsers);
    for (int i = 0; i < kUsers; ++i) {
      Position(index++, &userPlaces[3 * size_t(i)]);
      UBInstance* ub = nullptr;
      qorEffect_QueryUBInstance("engine", Placement, &userPlaces[3 * size_t(i)], &ub);
      qorEffect_PlayUBInstance(ub, QOREFFECT_PLAYMODE_ON);
      users.push_back(ub);
    }
    // A failed spawn or query shows up here as a wrong total, and the benchmark then refuses to
    // run.
    ok = Live() == kInstances;
  }

  // Adds up the live counts over ten lists. The i < 16 test keeps the loop inside the array should
  // the returned count be larger than it.
  static int Live() {
    int live = 0;
    for (int list = 0; list < 10; ++list) {
      QorEffectTestEffect e[16];
      int n = qorEffectTest_ListEffects(list, e, 16);
      for (int i = 0; i < n && i < 16; ++i) live += int(e[i].live);
    }
    return live;
  }

  ~World() {
    // The instances are handed back while the effects module is still up, before
    // qorEffect_Finalize.
    for (UBInstance* ub : users) qorEffect_FreeUBInstance(ub);
    qorEffect_Finalize();
  }
};

// The same work on flat arrays: one batch per effect with its blend mode,
// ages advanced, flights moved, one sprite pushed per instance.
struct Plain {
  struct Batch {
    int blend;
    std::vector<float> positions;
    std::vector<uint32_t> ages;
  };
  std::vector<Batch> batches;
  std::vector<float> flights;  // positions of the projectiles
  std::vector<float> users;

  Plain() {
    // Turns the library's blend values into the 3D API's mode numbers: 1, 2, 4, 8 and 16 become 1,
    // 2, 3, 4 and 5, and the other entries are 0.
    const int modes[] = {0, 1, 2, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 5};
    // Runs on through shares, flights and users in World's order, so both sides draw at the same
    // starting places: 0 to 6999 for the shares, 7000 to 7999 for the flights and 8000 to 8999 for
    // the users.
    int index = 0;
    for (const Share& s : kShares)
      for (int e = 0; e < s.effects; ++e) {
        Batch b{modes[s.blend], {}, std::vector<uint32_t>(size_t(s.each), 0)};
        for (int i = 0; i < s.each; ++i) {
          float p[3];
          Position(index++, p);
          b.positions.insert(b.positions.end(), p, p + 3);
        }
        batches.push_back(std::move(b));
      }
    for (int i = 0; i < kFlights + kUsers; ++i) {
      float p[3];
      Position(index++, p);
      (i < kFlights ? flights : users).insert((i < kFlights ? flights : users).end(), p, p + 3);
    }
  }

  static void Begin(int blend) {
    // Mode 0 means no blend set-up at all, so the batch draws with whatever is current.
    if (blend) qor3DAPI_SetupBlending(QOR3DAPI_BLENDMODE(blend));
    qor3DAPI_SetZWriteEnabled(0);
    qor3DAPI_SetTexture(0, nullptr);
    qor3DStream_SBegin(1);
  }
  static void End(int blend) {
    qor3DStream_SEnd();
    // Modes 0 and 3 skip the restore, and the others go back to alpha blending for the next batch.
    if (blend && blend != 3) qor3DAPI_SetupBlending(QOR3DAPI_BLEND_ALPHA);
    qor3DAPI_SetZWriteEnabled(1);
    g_pD3DDev->SetTexture(0, nullptr);
  }
  void Frame(uint32_t ms) {
    int lighting = 0;
    qor3DAPI_GetLightingEnabled(&lighting);
    qor3DAPI_SetLightingEnabled(0);
    qor3DAPI_SetAlphaBlendEnabled(1);
    qor3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                          D3DTOP_MODULATE);
    // Moves the flights along z, the forward direction World fires them in. With ms = 16 the step
    // is 0.000016 per frame.
    for (size_t f = 0; f < flights.size(); f += 3) flights[f + 2] += 0.001f * float(ms) * 0.001f;
    Begin(4);
    for (size_t f = 0; f < flights.size(); f += 3)
      qor3DStream_SPushLTRB(&flights[f], 0.5f, 0.5f, 0xFFFFFFFFu, 0, 1, 1, 1, 1);
    End(4);
    qor3DAPI_SetZWriteEnabled(0);
    // An empty batch: nothing is pushed, so it adds just the cost of opening and closing.
    qor3DStream_SSBegin(1);
    qor3DStream_SSEnd();
    qor3DAPI_SetZWriteEnabled(1);
    for (Batch& b : batches) {
      Begin(b.blend);
      for (size_t i = 0; i < b.ages.size(); ++i) {
        // Ages are advanced but never compared with a lifetime, so the number of sprites stays
        // constant.
        b.ages[i] += ms;
        qor3DStream_SPushLTRB(&b.positions[3 * i], 0.5f, 0.5f, 0xFFFFFFFFu, 0, 1, 1, 1, 1);
      }
      End(b.blend);
    }
    Begin(1);
    for (size_t u = 0; u < users.size(); u += 3)
      qor3DStream_SPushLTRB(&users[u], 0.5f, 0.5f, 0xFFFFFFFFu, 0, 1, 1, 1, 1);
    End(1);
    qor3DAPI_SetLightingEnabled(lighting);
  }
};

void BM_RenderTenThousand(benchmark::State& state) {
  World world;
  if (!world.ok) {
    state.SkipWithError("the effects could not be set up");
    return;
  }
  int64_t frames = 0;
  double start = ThreadNanos();
  for (auto _ : state) {
    g_tick += 16;
    qorEffect_Render();
    ++frames;
  }
  const double oursNs = (ThreadNanos() - start) / double(frames ? frames : 1);
  // Counted straight after the timed loop but reported at the end. Had instances expired, the
  // library would have drawn fewer sprites than the plain loop and the ratio would mean nothing.
  const bool stillLive = World::Live() == kInstances;

  Plain plain;
  int64_t plainFrames = 0;
  start = ThreadNanos();
  double now = start;
  // Runs for at least 0.2 s of measured time, and the do-while guarantees one frame, so the
  // division below cannot be by zero.
  do {
    plain.Frame(16);
    ++plainFrames;
    now = ThreadNanos();
  } while (now - start < 2e8);
  const double plainNs = (now - start) / double(plainFrames);

  state.SetItemsProcessed(frames * kInstances);
  state.counters["instances"] = kInstances;
  state.counters["us_per_frame"] = oursNs / 1000.0;
  state.counters["ns_per_instance"] = oursNs / kInstances;
  state.counters["baseline_us_per_frame"] = plainNs / 1000.0;
  // For example, 500 µs for the plain loop against 1000 µs for the library gives 0.5.
  state.counters["vs_baseline"] = plainNs / oursNs;
  if (!stillLive) state.SkipWithError("instances ended during the run");
}

}  // namespace

BENCHMARK(BM_RenderTenThousand)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
