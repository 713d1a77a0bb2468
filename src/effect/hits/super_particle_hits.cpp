// Super particle hit effects: played from hit blocks, they draw nothing and
// call the application once per launch point (from a spray about the hit
// normal, or from the parts of a model), which fires further projectiles.
#include <cstring>

#include "flight/flight_controllers.h"
#include "fly/fly_effects.h"
#include "particles/particle_emitters.h"
#include "qor/model/model.h"
#include "qor/utils/degrees.h"
#include "qor/utils/memory.h"

namespace qoreffect {

namespace {

// Borrowed, not owned: during a Spawn here it points into that Spawn's SuperPlay on the stack, so
// a launch callback must not keep it after returning.
const SuperHitContext* g_superHit = nullptr;

void Copy3(float* out, const float* in) { std::memcpy(out, in, 3 * sizeof(float)); }

// One super play: a local copy of the play context and of the hit, so that a
// super play started from inside the callbacks restores its own context, not
// the outer one's.
class SuperPlay {
 public:
  // saved_ is declared first and so is filled first, which lets the body copy the hit from it.
  // EnterSuperHit receives a pointer into this object, so hit_ has to stay in place until the
  // destructor runs.
  SuperPlay() : saved_(State().play) {
    Copy3(hit_.position, saved_.position);
    Copy3(hit_.direction, saved_.direction);
    Copy3(hit_.normal, saved_.normal);
    outer_ = EnterSuperHit(&hit_);
  }
  // Puts back the whole play context, whatever the callbacks did to it, and the previous hit
  // pointer. Plays nest like a stack, so the last one entered must be the first to leave.
  ~SuperPlay() {
    State().play = saved_;
    LeaveSuperHit(outer_);
  }
  SuperPlay(const SuperPlay&) = delete;
  SuperPlay& operator=(const SuperPlay&) = delete;
  const SuperHitContext& Hit() const { return hit_; }

 private:
  PlayContext saved_;
  SuperHitContext hit_;
  const SuperHitContext* outer_;
};

// ---------------------------------------------------------------- spray

class SuperPSHitEffect : public SuperPSEffectBase {
 public:
  int32_t count;
  float normalOffset, startRadius;
  SuperPSCallback callback;
  void* appData;
  SprayEmitter emitter;

  SuperPSHitEffect(const char* name, int32_t n, float offset, float radius, float polar, float polarSpread,
                   SuperPSCallback cb, void* data, uint32_t f)
      : SuperPSEffectBase(name, f),
        count(n),
        normalOffset(offset),
        startRadius(radius),
        callback(cb),
        appData(data),
        emitter(polar * kDegreesToRadians, polarSpread * kDegreesToRadians, 0.0f, kTwoPi, 0.0f) {}

  void Update() override {}

  // Launches everything within this one call and keeps no instance, hence the null result and the
  // empty Update. The hit is read from the local copy, so callbacks that change the play context
  // do not disturb the loop.
  void* Spawn() override {
    SuperPlay play;
    const SuperHitContext& hit = play.Hit();
    const float* n = hit.normal;
    float origin[3];
    for (int k = 0; k < 3; ++k) origin[k] = hit.position[k] + normalOffset * n[k];
    // The rotation that carries +y onto the normal.
    float axis[3], angle;
    bool rotate = RotationFromY(n, axis, &angle);
    // gap thins the launches by whole division: a count of 10 with a gap of 4 gives 2 launches,
    // and a count below the gap gives none.
    int32_t launches = count / State().gap;
    for (int32_t i = 0; i < launches; ++i) {
      float offset[3], d[3];
      emitter.Generate(offset, d);
      // The direction must be turned before the start point is derived from it. Only the emitter's
      // direction is used; the distance from origin comes from startRadius.
      if (rotate) RotateAbout(axis, angle, d);
      float p[3];
      for (int k = 0; k < 3; ++k) p[k] = origin[k] + startRadius * d[k];
      p[1] += 0.1f;
      // Horizontal and at right angles to d: for d = (0.6, 0.8, 0) it is (0, 0, -0.6). It is not
      // normalised; its length is that of d's horizontal part.
      float third[3] = {d[2], 0.0f, -d[0]};
      if (callback) callback(p, d, third, appData);
    }
    return nullptr;
  }
};

// ---------------------------------------------------------------- model parts

struct LaunchPoint {
  float position[3];
  float direction[3];
  float third[3];
};

class SuperPS2HitEffect : public SuperPSEffectBase {
 public:
  int mode;
  SuperPSCallback callback;
  void* appData;
  int32_t pointCount = 0;
  int32_t pointCapacity = 0;
  LaunchPoint* points = nullptr;

  SuperPS2HitEffect(const char* name, int m, SuperPSCallback cb, void* data, uint32_t f)
      : SuperPSEffectBase(name, f), mode(m), callback(cb), appData(data) {}
  ~SuperPS2HitEffect() override {
    if (points) FreeBlock(points);
  }

  // Reads the launch points from the model's renderables; a model that cannot
  // be loaded leaves none.
  void ReadModel(const char* file) {
    ModelData* model = nullptr;
    if (!file || FAILED(qorModel_LoadModel(file, &model)) || !model) return;
    qorModel_EnumerateRenderablesH(model, QORMODEL_CLASS_ALL, &SuperPS2HitEffect::AddRenderable, this);
    qorModel_CloseHandle(model);
    TrimTable(points, pointCount, pointCapacity);
  }

  static void AddRenderable(Renderable*, D3DMATRIX* m, void* context) {
    auto* self = static_cast<SuperPS2HitEffect*>(context);
    LaunchPoint point{};
    point.position[0] = m->_41, point.position[1] = m->_42, point.position[2] = m->_43;
    const float zRow[3] = {m->_31, m->_32, m->_33};
    // Mode 0 launches away from the model's origin (a part on the origin
    // itself, and every other mode, along the part's own z axis).
    if (self->mode != 0 || !Normalized(point.position, point.direction))
      if (!Normalized(zRow, point.direction)) point.direction[0] = 0, point.direction[1] = 0, point.direction[2] = 1;
    // Crossing twice with the direction leaves the part of this vector at right angles to it,
    // reversed. The slight tilt off +y keeps a straight-up direction usable: (0, 1, 0) gives away
    // = (0.01, 0, -0.01), where an exact +y would give zero.
    const float tilted[3] = {-0.01f, 0.99f, 0.01f};
    float across[3], away[3];
    Cross(point.direction, tilted, across);
    Cross(point.direction, across, away);
    if (!Normalized(away, point.third)) point.third[0] = 1, point.third[1] = 0, point.third[2] = 0;
    AppendGrowing(self->points, self->pointCount, self->pointCapacity, point);
  }

  void Update() override {}

  void* Spawn() override {
    SuperPlay play;
    const SuperHitContext& hit = play.Hit();
    // The model's axes are laid on the hit: y along the normal, z along the hit direction, x
    // across both. A part at (0, 2, 0) thus launches from the hit position plus twice the normal.
    float x[3];
    Cross(hit.normal, hit.direction, x);
    const float* y = hit.normal;
    const float* z = hit.direction;
    int32_t gap = State().gap;
    // Here gap is a stride: 10 points with a gap of 4 launch points 0, 4 and 8, one more than the
    // spray's division would give.
    for (int32_t i = 0; i < pointCount; i += gap) {
      const LaunchPoint& point = points[i];
      float p[3], d[3], t[3];
      for (int k = 0; k < 3; ++k) {
        p[k] = point.position[0] * x[k] + point.position[1] * y[k] + point.position[2] * z[k] + hit.position[k];
        d[k] = point.direction[0] * x[k] + point.direction[1] * y[k] + point.direction[2] * z[k];
        t[k] = point.third[0] * x[k] + point.third[1] * y[k] + point.third[2] * z[k];
      }
      if (callback) callback(p, d, t, appData);
    }
    return nullptr;
  }
};

}  // namespace

const SuperHitContext* CurrentSuperHit() { return g_superHit; }

const SuperHitContext* EnterSuperHit(const SuperHitContext* context) {
  const SuperHitContext* outer = g_superHit;
  g_superHit = context;
  return outer;
}

void LeaveSuperHit(const SuperHitContext* outer) { g_superHit = outer; }

}  // namespace qoreffect

using namespace qoreffect;

HRESULT qorEffect_CreateSuperPSHitEffect(const char* name, int count, float normalOffset, float startRadius,
                                         float polarAngle, float polarSpread, SuperPSCallback callback,
                                         void* appData, uint32_t flags) {
  // A count of zero is accepted and simply launches nothing.
  if (count < 0) return E_FAIL;
  if (FAILED(CheckCreation(kSuperList, name, {normalOffset, startRadius, polarAngle, polarSpread}))) return E_FAIL;
  return FinishCreation(kSuperList,
                        new SuperPSHitEffect(name, count, normalOffset, startRadius, polarAngle, polarSpread,
                                             callback, appData, flags),
                        kNoPool, 0xFFFFFFFFu);
}

HRESULT qorEffect_CreateSuperPS2HitEffect(const char* name, const char* model, int mode, SuperPSCallback callback,
                                          void* appData, uint32_t flags) {
  if (FAILED(CheckCreation(kSuperList, name))) return E_FAIL;
  auto* effect = new SuperPS2HitEffect(name, mode, callback, appData, flags);
  // A failed load is not reported: with a null or unloadable file the effect is still created, and
  // its Spawn launches nothing.
  effect->ReadModel(model);
  return FinishCreation(kSuperList, effect, kNoPool, 0xFFFFFFFFu);
}
