// The user effects in a frame: 100 objects moving on circles, each with a user
// block of four user effects (two flares, two cones) and one particle user
// effect emitting smoke, on the platform's null device: microseconds per
// frame. Beside it, in the same run, a plain loop does the same work on flat
// arrays: the same level updates and placement calls, the same flare sprites
// in one stream per effect, the same cone strips rewritten and drawn in each
// object's frame, the same motion sampling, spray emission and particle
// physics, and the same sprites in the shared sorted batch. Each side moves
// objects of its own; their frames take turns (each goes first in every other
// round), and both end with the same number of live particles (the benchmark
// fails when they do not). "vs_baseline" is the plain loop's time over the
// library's (higher is better; 1 means equal).
// Run headless: QOR_HEADLESS=1 SDL_VIDEODRIVER=offscreen qorEffectUserBench
#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <vector>

#include "qor/effect/effect.h"
#include "qor/effect/effect_user_test.h"
#include "qor/kernel/api3d.h"
#include "qor/kernel/camera.h"
#include "qor/kernel/console.h"
#include "qor/kernel/stream3d.h"
#include "qor/platform/d3dxmath.h"
#include "qor/platform/system.h"
#include "qor/platform/system_test.h"
#include "effect_bench_support.h"
#include "support/test_device.h"

namespace {

using effectbench::FakeTick;
using effectbench::g_tick;
using effectbench::ThreadNanos;

// Measures a frame in which moving objects carry attached effects, once through the library and
// once as a plain loop. Placement turns an object's angle into a position and axes for both: the
// library gets it as a callback for each instance, the plain loop calls it directly. Plain::Frame
// handles particles, flares and cones in that order and emits last, so new particles are first
// aged and drawn a frame later. BM_UserEffects steps both sides equally often, which its final
// check on equal particle counts depends on.
constexpr int kObjects = 100;
constexpr int kSegments = 12;
constexpr uint32_t kFrameMs = 16;
constexpr uint32_t kInterval = 50;  // ms between bursts
constexpr int kBurst = 2;
constexpr uint32_t kLife = 1000;
constexpr float kSpeed = 1.5f;
constexpr float kInheritance = 0.5f;
constexpr float kRise[3] = {0, 0.5f, 0};

// Objects run on circles; the angle advances every frame.
struct Object {
  float centre[3];
  float radius;
  float angle;
};
// The library's objects. Its instances are given pointers to the elements, so the vector must be
// filled before Library is constructed and must not be resized while that lives.
std::vector<Object> g_objects;

// axisA is the direction of travel and axisB is up, both of length 1 and at right angles; the
// plain loop's cone frames and spray rely on that. appData must point to an Object.
int Placement(float* position, float* axisA, float* axisB, void* appData) {
  const Object* o = static_cast<const Object*>(appData);
  float s = std::sin(o->angle), c = std::cos(o->angle);
  position[0] = o->centre[0] + o->radius * c;
  position[1] = o->centre[1];
  position[2] = o->centre[2] + o->radius * s;
  axisA[0] = -s, axisA[1] = 0, axisA[2] = c;
  axisB[0] = 0, axisB[1] = 1, axisB[2] = 0;
  return 1;
}

void MoveObjects(std::vector<Object>& objects) {
  for (Object& o : objects) o.angle += 0.02f;
}

void MakeObjects(std::vector<Object>& objects) {
  objects.clear();
  for (int i = 0; i < kObjects; ++i)
    objects.push_back({{float(i % 10) * 4.0f - 18.0f, 0.0f, float(i / 10) * 4.0f - 18.0f}, 1.5f, float(i) * 0.1f});
}

struct Library {
  // Declared first so that it is destroyed last, after the destructor body has freed the instances
  // and finalised the effects.
  effectbench::NullDrawing drawing;
  std::vector<UBInstance*> instances;
  bool ok = false;

  Library() {
    if (!drawing.ready()) return;
    qortest::LookAtOrigin(-60.0f, 60.0f, 1000.0f);
    if (FAILED(qorEffect_Initialize())) return;
    qorEffect_BeginEffectsCreation();
    const float spray[5] = {0, 20, 0, 180, 0};
    const int cell[2] = {0, 0};
    bool made =
        SUCCEEDED(qorEffect_CreateFlareUserEffect("glowA", nullptr, 0.5f, 2.0f, 0xFFFFC080u, 200, 200, 0, 100,
                                                  1 | QOREFFECT_FLARE_FADE_BY_ANGLE)) &&
        SUCCEEDED(qorEffect_CreateFlareUserEffect("glowB", nullptr, 0.3f, 0.0f, 0xFF80C0FFu, 200, 200, 0, 100, 1)) &&
        SUCCEEDED(qorEffect_CreateConeUserEffect("coneA", nullptr, 0.5f, 0.2f, 1.0f, 2.0f, kSegments, 1, 1, 0, 0.5f,
                                                 0, 1, 0xFFFF8040u, 0x00FF0000u, 200, 200, 0, 100, 0)) &&
        SUCCEEDED(qorEffect_CreateConeUserEffect("coneB", nullptr, 0.3f, 0.3f, 1.0f, 1.0f, kSegments, 2, 1, 0, 0.25f,
                                                 0, 2, 0xFF4080FFu, 0x004080FFu, 200, 200, 0, 100, 0)) &&
        SUCCEEDED(qorEffect_CreatePSUserEffect(
            "smoke", QOREFFECT_PS_EMITTER_SPRAY, spray, QOREFFECT_PS_PARTICLES_SPRITE, cell, 1, 1, 0, 0, 0, 0,
            kInterval, 0, kBurst, 0, kLife, 0, kRise, nullptr, 100, nullptr, 0.3f, 0, 0, 0, 0x80808080u, nullptr, 0,
            kSpeed, 0, 0, 0, 0, 10000, 0, 0, 100, 100, int(kInheritance * 100), 4)) &&
        SUCCEEDED(qorEffect_BeginUserBlock("vehicle")) && SUCCEEDED(qorEffect_AddUserEffectUser("glowA")) &&
        SUCCEEDED(qorEffect_AddUserEffectUser("glowB")) && SUCCEEDED(qorEffect_AddUserEffectUser("coneA")) &&
        SUCCEEDED(qorEffect_AddUserEffectUser("coneB")) && SUCCEEDED(qorEffect_AddUserEffectUser("smoke")) &&
        SUCCEEDED(qorEffect_EndUserBlock(nullptr));
    qorEffect_EndEffectsCreation();
    if (!made) return;
    g_tick += kFrameMs;
    qorEffect_Render();
    for (Object& o : g_objects) {
      UBInstance* ub = nullptr;
      // Returning here leaves ok false; the destructor still frees the instances gathered so far.
      if (FAILED(qorEffect_QueryUBInstance("vehicle", Placement, &o, &ub))) return;
      qorEffect_PlayUBInstance(ub, QOREFFECT_PLAYMODE_ON);
      instances.push_back(ub);
    }
    ok = true;
  }
  void Frame() {
    MoveObjects(g_objects);
    g_tick += kFrameMs;
    qorEffect_Render();
  }
  static int Particles() { return qorEffectUserTest_Particles("smoke", nullptr, 0); }
  ~Library() {
    for (UBInstance* ub : instances) qorEffect_FreeUBInstance(ub);
    qorEffect_Finalize();
  }
};

// ---------------------------------------------------------------- the plain loop

uint32_t g_seed = 1;
int PlainRand() {
  g_seed = g_seed * 214013u + 2531011u;
  return int((g_seed >> 16) & 0x7FFF);
}
float PlainUpTo(float v) { return float(PlainRand()) * v / 32767.0f; }

struct PlainParticle {
  uint32_t age;
  float position[3], velocity[3];
};

// A fixed shape and one strip of 26 vertices shared by all objects: colours and texture
// coordinates are rewritten for each object right before its draw.
struct PlainCone {
  float base, top, height;
  uint32_t baseColour, topColour;
  float uRepeat, uSpeed, vSpeed;
  struct Vertex {
    float p[3];
    uint32_t colour;
    float u, v;
  } strip[2 * kSegments + 2];
};

struct Plain {
  std::vector<Object> own;
  struct PerObject {
    float level[4] = {0, 0, 0, 0};
    float scroll[2][2] = {{0, 0}, {0, 0}};
    float last[3] = {0, 0, 0}, velocity[3] = {0, 0, 0}, v1[3] = {0, 0, 0};
    uint32_t motionTimer = 10000, emitTimer = kInterval;  // the first burst in the first frame, as the library
  };
  std::vector<PerObject> objects{size_t(kObjects)};
  std::vector<PlainParticle> particles;
  PlainCone cones[2] = {{0.5f, 0.2f, 2.0f, 0xFFFF8040u, 0x00FF0000u, 1, 0.5f, 1, {}},
                        {0.3f, 0.3f, 1.0f, 0xFF4080FFu, 0x004080FFu, 2, 0.25f, 2, {}}};

  Plain() {
    MakeObjects(own);
    particles.reserve(10000);
    for (PlainCone& c : cones) {
      float step = 6.2831855f / kSegments;
      for (int k = 0; k < 2 * kSegments + 2; ++k) {
        // Even vertices lie on the base ring at z = 0, odd ones on the top ring at the cone's
        // height. Twelve segments need 13 pairs: the last lies a full turn after the first and
        // closes the surface.
        float a = step / 2 + float(k / 2) * step, r = k % 2 ? c.top : c.base;
        c.strip[k].p[0] = std::cos(a) * r, c.strip[k].p[1] = std::sin(a) * r, c.strip[k].p[2] = k % 2 ? c.height : 0;
      }
    }
  }

  // Scales red, green and blue and leaves alpha at 0: 0xFF80C0FF at 0.5 becomes 0x0040607F. The
  // fade is in the brightness, not in the alpha.
  static uint32_t Fade(uint32_t argb, float f) {
    uint32_t r = uint32_t(float((argb >> 16) & 255) * f), g = uint32_t(float((argb >> 8) & 255) * f),
             b = uint32_t(float(argb & 255) * f);
    return r << 16 | g << 8 | b;
  }
  // Begin and End bracket each pass. End puts back alpha blending and depth writes for the next
  // one; a pass that changes more, such as depth testing or culling, has to restore that itself.
  static void Begin(int blend) {
    qor3DAPI_SetupBlending(QOR3DAPI_BLENDMODE(blend));
    qor3DAPI_SetZWriteEnabled(0);
    qor3DAPI_SetTexture(0, nullptr);
  }
  static void End() {
    qor3DAPI_SetupBlending(QOR3DAPI_BLEND_ALPHA);
    qor3DAPI_SetZWriteEnabled(1);
    g_pD3DDev->SetTexture(0, nullptr);
  }

  void Frame(const float* eye) {
    MoveObjects(own);
    const float dt = float(kFrameMs) / 1000.0f;
    int lighting = 0;
    qor3DAPI_GetLightingEnabled(&lighting);
    qor3DAPI_SetLightingEnabled(0);
    qor3DAPI_SetAlphaBlendEnabled(1);
    qor3DAPI_SetupShading(0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE,
                          D3DTOP_MODULATE);
    // Particles: physics, expiry and the shared sorted batch.
    Begin(QOR3DAPI_BLEND_ALPHA);
    qor3DStream_SSBegin(1);
    for (size_t i = 0; i < particles.size();) {
      PlainParticle& p = particles[i];
      p.age += kFrameMs;
      for (int k = 0; k < 3; ++k) p.position[k] += dt * p.velocity[k], p.velocity[k] += dt * kRise[k];
      // Removal moves the last particle into the gap and does not advance i, so the moved one is
      // still processed in this frame. The array loses its order, which does no harm because the
      // batch sorts the sprites.
      if (p.age >= kLife) {
        p = particles.back();
        particles.pop_back();
        continue;
      }
      qor3DStream_SSPush(p.position, 0, 0, 1, 1, 0.3f, 0.3f, 0x80808080u, 0);
      ++i;
    }
    qor3DStream_SSEnd();
    End();
    // Two flares, each one stream.
    for (int f = 0; f < 2; ++f) {
      Begin(QOR3DAPI_BLEND_ADD);
      qor3DAPI_SetZEnabled(0);
      qor3DStream_SBegin(1);
      for (int i = 0; i < kObjects; ++i) {
        float& level = objects[size_t(i)].level[f];
        // Adds 16 / 200 = 0.08 a frame, so the 13th frame reaches full level. It comes before the
        // angle test below, so a flare turned away still gains level.
        level = std::min(1.0f, level + float(kFrameMs) / 200.0f);
        float at[3], a[3], b[3];
        Placement(at, a, b, &own[size_t(i)]);
        uint32_t colour = f ? Fade(0xFF80C0FFu, level) : Fade(0xFFFFC080u, level);
        if (f == 0) {
          float v[3] = {eye[0] - at[0], eye[1] - at[1], eye[2] - at[2]};
          float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
          // The cosine between the direction of travel and the line to the eye. A flare turned
          // away is skipped; otherwise it dims with the square, so 60 degrees off gives 0.5 and a
          // quarter of the brightness.
          float d = (v[0] * a[0] + v[1] * a[1] + v[2] * a[2]) / len;
          if (d < -0.0001f) continue;
          colour = Fade(0xFFFFC080u, std::pow(std::max(d, 0.0f), 2.0f));
        }
        qor3DStream_SPushLTRB(at, f ? 0.3f : 0.5f, f ? 0.3f : 0.5f, colour, 0, 1, 1, 1, 1);
      }
      qor3DStream_SEnd();
      End();
      qor3DAPI_SetZEnabled(1);
    }
    // Two cones: each object's strip in its frame.
    for (int c = 0; c < 2; ++c) {
      PlainCone& cone = cones[c];
      Begin(QOR3DAPI_BLEND_ADD);
      qor3DAPI_SetCullMode(D3DCULL_NONE);
      qor3DAPI_SetTexAddress(0, D3DTADDRESS_WRAP);
      for (int i = 0; i < kObjects; ++i) {
        PerObject& o = objects[size_t(i)];
        float& level = o.level[2 + c];
        level = std::min(1.0f, level + float(kFrameMs) / 200.0f);
        float at[3], a[3], b[3];
        Placement(at, a, b, &own[size_t(i)]);
        // The third axis is the cross product of a and b. view has s, b and a as columns and a
        // last row that moves the object to the origin, so it takes world points into the object's
        // frame. Its inverse places the strip, with the cone's height along the direction of
        // travel.
        float s[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        D3DXMATRIX view, world;
        D3DXMatrixIdentity(&view);
        const float* axes[3] = {s, b, a};
        for (int k = 0; k < 3; ++k) {
          (&view._11)[k] = axes[k][0], (&view._21)[k] = axes[k][1], (&view._31)[k] = axes[k][2];
          (&view._41)[k] = -(axes[k][0] * at[0] + axes[k][1] * at[1] + axes[k][2] * at[2]);
        }
        D3DXMatrixInverse(&world, nullptr, &view);
        D3DMATRIX saved;
        // Saved and put back around each draw, so no object's frame carries over into later
        // passes.
        qor3DAPI_GetTransform(D3DTRANSFORMSTATE_WORLD, &saved);
        qor3DAPI_SetTransform(D3DTRANSFORMSTATE_WORLD, &world);
        float& us = o.scroll[c][0];
        float& vs = o.scroll[c][1];
        // Keeping only the fraction stops the offset from growing and losing precision; with
        // wrapped addressing a whole step makes no difference to the picture.
        us += cone.uSpeed * level * dt, us -= std::floor(us);
        vs += cone.vSpeed * level * dt, vs -= std::floor(vs);
        uint32_t bc = Fade(cone.baseColour, level), tc = Fade(cone.topColour, level);
        for (int k = 0; k < 2 * kSegments + 2; ++k) {
          cone.strip[k].colour = k % 2 ? tc : bc;
          cone.strip[k].u = float(k) * cone.uRepeat / (2 * kSegments) + us;
          cone.strip[k].v = (k % 2 ? 0.0f : 1.0f) + vs;
        }
        g_pD3DDev->DrawPrimitive(D3DPT_TRIANGLESTRIP, QORFVF_WORLDVERTEX, cone.strip,
                                 2 * kSegments + 2, 0);
        qor3DAPI_SetTransform(D3DTRANSFORMSTATE_WORLD, &saved);
      }
      End();
      qor3DAPI_SetCullMode(D3DCULL_CCW);
    }
    // Smoke: motion sampling and spray bursts.
    for (int i = 0; i < kObjects; ++i) {
      PerObject& o = objects[size_t(i)];
      float at[3], a[3], b[3];
      o.motionTimer += kFrameMs;
      // The timer starts at 10000, so the first frame takes a sample; later ones follow every 32
      // frames, at 512 ms.
      if (o.motionTimer > 500) {
        Placement(at, a, b, &own[size_t(i)]);
        for (int k = 0; k < 3; ++k) {
          float v = (at[k] - o.last[k]) / (float(o.motionTimer) * 0.001f);
          float older = o.v1[k];
          o.v1[k] = o.velocity[k];
          // The mean of the new sample and the last two smoothed values: from zero, a steady 3
          // units a second gives 1, then 1.33, and approaches 3.
          o.velocity[k] = (v + o.v1[k] + older) / 3.0f;
          o.last[k] = at[k];
        }
        o.motionTimer = 0;
      }
      o.emitTimer += kFrameMs;
      // The timer must exceed 50 and is then cleared without keeping the rest, so with 16 ms
      // frames a burst comes every 64 ms.
      if (o.emitTimer <= kInterval) continue;
      Placement(at, a, b, &own[size_t(i)]);
      float s[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
      for (int n = 0; n < kBurst && particles.size() < 10000; ++n) {
        // In radians: up to 20 degrees from the up axis and all the way round it, matching the 20
        // and 180 in the library's spray.
        float polar = -0.349f + PlainUpTo(0.698f), azimuth = -3.1416f + PlainUpTo(6.2832f);
        float d[3] = {std::sin(azimuth) * std::sin(polar), std::cos(polar), std::cos(azimuth) * std::sin(polar)};
        PlainParticle p{0, {at[0], at[1], at[2]}, {}};
        // Turns d from the object's axes into world space, then adds half of the object's smoothed
        // velocity.
        for (int k = 0; k < 3; ++k)
          p.velocity[k] = (d[0] * s[k] + d[1] * b[k] + d[2] * a[k]) * kSpeed + kInheritance * o.velocity[k];
        particles.push_back(p);
      }
      o.emitTimer = 0;
    }
    qor3DAPI_SetLightingEnabled(lighting);
  }
};

void BM_UserEffects(benchmark::State& state) {
  MakeObjects(g_objects);
  Library library;
  if (!library.ok) {
    state.SkipWithError("the user effects could not be set up");
    return;
  }
  Plain plain;
  D3DMATRIX view{};
  qor3DAPI_GetTransform(D3DTRANSFORMSTATE_VIEW, &view);
  D3DXMATRIX inverse, source(view);
  D3DXMatrixInverse(&inverse, nullptr, &source);
  // The last row of the inverted view matrix is the eye's position. It is taken once, as the
  // camera stays where it is.
  const float eye[3] = {inverse._41, inverse._42, inverse._43};
  // Untimed frames until the particles reach their steady count.
  for (int i = 0; i < 120; ++i) library.Frame(), plain.Frame(eye);
  int64_t frames = 0;
  double oursNs = 0, plainNs = 0;
  // Each round steps both sides once, so their frame counts match and a slow drift of the machine
  // affects both. The benchmark's own time per iteration covers the two together.
  for (auto _ : state) {
    const bool oursFirst = frames % 2 == 0;
    for (int side = 0; side < 2; ++side) {
      const double start = ThreadNanos();
      if ((side == 0) == oursFirst) {
        library.Frame();
        oursNs += ThreadNanos() - start;
      } else {
        plain.Frame(eye);
        plainNs += ThreadNanos() - start;
      }
    }
    ++frames;
  }
  oursNs /= double(frames ? frames : 1);
  plainNs /= double(frames ? frames : 1);
  const int particles = Library::Particles();

  state.counters["objects"] = kObjects;
  state.counters["particles"] = particles;
  state.counters["baseline_particles"] = double(plain.particles.size());
  state.counters["us_per_frame"] = oursNs / 1000.0;
  state.counters["baseline_us_per_frame"] = plainNs / 1000.0;
  state.counters["vs_baseline"] = plainNs / oursNs;
  // A burst adds 200 particles, and 15 or 16 bursts are alive at a time, so 3,000 to 3,200 are
  // expected. Equal counts show that both sides emitted and expired alike.
  if (particles < 1000) state.SkipWithError("too few particles alive");
  if (size_t(particles) != plain.particles.size())
    state.SkipWithError("the plain loop ends with another number of particles than the library");
}

}  // namespace

BENCHMARK(BM_UserEffects)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
