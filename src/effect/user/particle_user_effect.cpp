// The configurable particle user effect: an emitter attached to the object,
// bursts by play mode, the object's velocity sampled every 500 ms, and the
// particle container that keeps the emitted particles alive in its list.
#include <cstring>

#include "user/user_effects.h"

#include "qor/utils/degrees.h"

namespace qoreffect {

namespace {

// value -/+ value x percent / 100.
IntRange MakeRange(int value, int percent) {
  // The product is taken in 64 bits so a large value cannot overflow before the division, which
  // truncates toward zero: 10 with 25 percent gives a delta of 2 and the range 8..12.
  int delta = int(int64_t(value) * percent / 100);
  return {value - delta, value + delta};
}
// Unsigned values: a range that would start below 0 starts at 0.
UintRange MakeRange(uint32_t value, int percent) {
  int64_t delta = int64_t(value) * percent / 100;
  int64_t low = int64_t(value) - delta, high = int64_t(value) + delta;
  if (low < 0) low = 0;
  if (high < 0) high = 0;
  // Emit passes max + 1 for life and interval, so the upper end stops one short of the largest
  // 32-bit value; otherwise that + 1 would wrap to 0.
  if (high > 0xFFFFFFFEll) high = 0xFFFFFFFEll;
  return {uint32_t(low), uint32_t(high)};
}
FloatRange MakeRange(float value, int percent) {
  float delta = value * float(percent) / 100.0f;
  return {value - delta, value + delta};
}

// The emitter data as 4-byte words.
template <size_t N>
void ReadWords(const void* data, uint32_t (&words)[N]) {
  // The array's size decides how many bytes are read, so data must hold at least N words. Copying
  // also works for data that is not aligned.
  std::memcpy(words, data, sizeof(words));
}
float WordFloat(uint32_t w) {
  float f;
  // Takes over the bits instead of converting the number: 0x3F800000 becomes 1.0.
  std::memcpy(&f, &w, sizeof(f));
  return f;
}

// Hands a new emitter to the caller, who owns it, or nullptr for an unknown kind or volume shape.
// Angles arrive in degrees and are stored in radians.
EmitterRoot* MakeEmitter(int32_t kind, const void* data) {
  switch (kind) {
    case QOREFFECT_PS_EMITTER_SPRAY: {
      float d[5];
      std::memcpy(d, data, sizeof(d));
      return new SprayEmitter(d[0] * kDegreesToRadians, d[1] * kDegreesToRadians, -d[2] * kDegreesToRadians,
                              d[3] * kDegreesToRadians, d[4]);
    }
    case QOREFFECT_PS_EMITTER_PLANE: {
      float d[2];
      std::memcpy(d, data, sizeof(d));
      return new PlaneEmitter(d[0], d[1]);
    }
    case QOREFFECT_PS_EMITTER_VOLUME: {
      // The volume block mixes types: words 0 and 7 are integers, the others are floats.
      uint32_t w[9];
      ReadWords(data, w);
      float axis[3] = {WordFloat(w[4]), WordFloat(w[5]), WordFloat(w[6])};
      // Word 7 switches the spread on; when it is 0, word 8 is ignored.
      float spread = int32_t(w[7]) ? WordFloat(w[8]) * kDegreesToRadians : 0.0f;
      float width = WordFloat(w[1]), depth = WordFloat(w[2]), height = WordFloat(w[3]);
      switch (int32_t(w[0])) {
        case 1: return new BoxEmitter(width, depth, height, axis, spread);
        case 2: return new EllipsoidEmitter(width, depth, height, axis, spread);
        case 3: return new DiscEmitter(width, depth, height, axis, spread);
        default: return nullptr;
      }
    }
    default: return nullptr;
  }
}

// The kind must be range-checked first, because any kind other than spray and plane is read here
// as a nine-word volume.
bool EmitterDataFinite(int32_t kind, const void* data) {
  if (kind == QOREFFECT_PS_EMITTER_SPRAY) {
    float d[5];
    std::memcpy(d, data, sizeof(d));
    return AllFinite({d[0], d[1], d[2], d[3], d[4]});
  }
  if (kind == QOREFFECT_PS_EMITTER_PLANE) {
    float d[2];
    std::memcpy(d, data, sizeof(d));
    return AllFinite({d[0], d[1]});
  }
  uint32_t w[9];
  ReadWords(data, w);
  // The spread counts only when its switch is on, matching MakeEmitter, so an unused word 8 may
  // hold anything.
  return AllFinite({WordFloat(w[1]), WordFloat(w[2]), WordFloat(w[3]), WordFloat(w[4]), WordFloat(w[5]),
                    WordFloat(w[6]), int32_t(w[7]) ? WordFloat(w[8]) : 0.0f});
}

}  // namespace

// Only the emitter is freed here; the container belongs to the particle list it was added to.
PSUserEffect::~PSUserEffect() { delete emitter; }

UserEffectInstance* PSUserEffect::CreateInstance() {
  PSUserInstance* instance = new PSUserInstance(this);
  const PlayContext& play = State().play;
  Placement at;
  // Gives the first velocity sample a starting point. As motionTimer begins at 10000, that sample
  // is divided by over ten seconds and comes out small.
  if (QueryPlacement(play.positionCallback, play.appData, &at))
    std::memcpy(instance->lastPosition, at.position, sizeof(at.position));
  return instance;
}

void PSUserEffect::TrackMotion(PSUserInstance* instance) {
  instance->motionTimer += State().clock.ms;
  if (instance->motionTimer <= 500) return;
  Placement at;
  // An object that is away this frame is sampled again on the next one.
  if (!QueryPlacement(instance->positionCallback, instance->appData, &at)) return;
  // Divides by the time really passed, not by 500 ms. The timer keeps running while the object is
  // away, so a late sample still covers its whole span.
  const float seconds = float(instance->motionTimer) * 0.001f;
  for (int i = 0; i < 3; ++i) {
    float v = (at.position[i] - instance->lastPosition[i]) / seconds;
    instance->lastPosition[i] = at.position[i];
    instance->velocity2[i] = instance->velocity1[i];
    instance->velocity1[i] = instance->velocity[i];
    // Averages the new speed with the two previous averages, which smooths jumps. From rest at a
    // steady 3 units per second, the results are 1, 1.33, then 1.78. The history must shift before
    // velocity is overwritten.
    instance->velocity[i] = (v + instance->velocity1[i] + instance->velocity2[i]) / 3.0f;
  }
  instance->motionTimer = 0;
}

void PSUserEffect::DrawInstance(UserEffectInstance* base) {
  PSUserInstance* instance = static_cast<PSUserInstance*>(base);
  // Runs in every play mode, so the velocity is already up to date when emission starts.
  TrackMotion(instance);
  if (instance->playMode == QOREFFECT_PLAYMODE_ON) {
    Emit(instance);
  } else if (instance->playMode == QOREFFECT_PLAYMODE_BURST) {
    // Lifts the timer so that Emit does not wait out the usual interval.
    instance->emitTimer = 10000;
    Emit(instance);
    // A burst is a single event; without this the next frame would burst again.
    instance->playMode = QOREFFECT_PLAYMODE_OFF;
  }
}

void PSUserEffect::Emit(PSUserInstance* instance) {
  ModuleState& st = State();
  instance->emitTimer += st.clock.ms;
  // The wait is emitInterval times gap, multiplied in 64 bits so it cannot wrap, with a negative
  // gap counted as 0. An interval of 100 and a gap of 2 wait until the timer exceeds 200.
  if (uint64_t(instance->emitTimer) <= uint64_t(instance->emitInterval) * uint64_t(st.gap < 0 ? 0 : st.gap)) return;
  Placement at;
  // Leaves before the timer is reset, so a burst that is due stays due until the object can be
  // placed.
  if (!QueryPlacement(instance->positionCallback, instance->appData, &at)) return;

  PlayContext& play = st.play;
  // The loop borrows the shared play context for each particle's position and angle; the copy is
  // put back afterwards so later users see their own values.
  const PlayContext saved = play;
  ParticleSpawn& spawn = SpawnContext();
  int count = RandomInt(burst.min, burst.max + 1);
  for (int n = 0; n < count && emitter && particles; ++n) {
    float lp[3], ld[3];
    emitter->Generate(lp, ld);
    float particleSpeed = RandomFloat(speed.min, speed.max);
    for (int i = 0; i < 3; ++i) {
      // Turns the emitter's local point into a world position: x runs along side, y along axis B,
      // z along axis A. A local (0, 0, 5) lies 5 units ahead of the object.
      play.position[i] = at.position[i] + lp[0] * at.side[i] + lp[1] * at.axisB[i] + lp[2] * at.axisA[i];
      // The direction is turned by the same axes but not moved, then scaled by the speed. The
      // object's smoothed velocity adds its share: inheritance 0.5 at 4 units per second adds 2.
      spawn.velocity[i] = (ld[0] * at.side[i] + ld[1] * at.axisB[i] + ld[2] * at.axisA[i]) * particleSpeed +
                          inheritance * instance->velocity[i];
      spawn.acceleration[i] = acceleration[i];
    }
    spawn.life = RandomRange(life.min, life.max + 1);
    spawn.spin = RandomFloat(spin.min, spin.max) * float(RandomSign());
    spawn.size = RandomFloat(size.min, size.max);
    play.spinAngle = randomRotation ? RandomUpTo(kTwoPi) : 0.0f;
    // Takes no arguments, so the play and spawn values must be written before this call.
    particles->SpawnParticle();
  }
  play = saved;
  // A new interval is drawn after each burst, so the variance applies from one burst to the next.
  instance->emitInterval = RandomRange(interval.min, interval.max + 1);
  instance->emitTimer = 0;
}

}  // namespace qoreffect

using namespace qoreffect;

HRESULT qorEffect_CreatePSUserEffect(
    const char* name, int32_t emitterKind, const void* emitterData, int32_t particlesKind, const void* particleData,
    int rows, int columns, int frameRate, int frameRateVariance, int randomStart, int randomOrder, uint32_t interval,
    int intervalVariance, int burstCount, int burstVariance, uint32_t life, int lifeVariance,
    const void* acceleration, DeflectorCallback deflector, int bouncePercent, void* deflectorData, float size,
    int sizeVariance, int frictionH, int frictionV, uint32_t colour, const qorEffectColorKey* keys, int keyCount,
    float speed, int speedVariance, float spin, int spinVariance, int randomRotation, uint32_t poolSize,
    uint32_t fadeInMs, uint32_t fadeOutMs, int startSizePercent, int endSizePercent, int inheritancePercent,
    uint32_t flags) {
  float accel[3] = {0, 0, 0};
  if (acceleration) std::memcpy(accel, acceleration, sizeof(accel));
  // All checks come before the first allocation that is kept, so a failing return has nothing to
  // free.
  if (FAILED(CheckCreation(kUserList, name, {size, speed, spin, accel[0], accel[1], accel[2]}))) return E_FAIL;
  if (!emitterData || !particleData) return E_FAIL;
  if (emitterKind < QOREFFECT_PS_EMITTER_SPRAY || emitterKind > QOREFFECT_PS_EMITTER_VOLUME) return E_FAIL;
  if (particlesKind != QOREFFECT_PS_PARTICLES_SPRITE && particlesKind != QOREFFECT_PS_PARTICLES_TEXTURED)
    return E_FAIL;
  if (!EmitterDataFinite(emitterKind, emitterData)) return E_FAIL;
  EmitterRoot* emitter = MakeEmitter(emitterKind, emitterData);
  if (!emitter) return E_FAIL;  // a volume of an unknown shape

  PSUserEffect* effect = new PSUserEffect(name, flags);
  effect->emitter = emitter;
  ParticleContainer* container;
  if (particlesKind == QOREFFECT_PS_PARTICLES_SPRITE) {
    int cell[2];
    std::memcpy(cell, particleData, sizeof(cell));
    container = new SpriteParticles(flags, cell[0], cell[1]);
    AddEffect(kAsyncList, container);
  } else {
    container = new TexturedParticles(flags, static_cast<const char*>(particleData));
    AddEffect(kOverlayList, container);
  }
  // A pool that cannot be had leaves the container without particles.
  container->AllocatePool(poolSize);
  container->SetColor(colour);
  container->SetColorKeys(keys, keyCount);
  container->SetAnimation(rows, columns, frameRate, frameRateVariance, randomStart, randomOrder);
  container->SetFade(life, fadeInMs, fadeOutMs, startSizePercent, endSizePercent);
  container->SetFriction(frictionH, frictionV);
  container->SetDeflector(deflector, deflectorData, float(bouncePercent) / 100.0f);
  effect->particles = container;

  effect->burst = MakeRange(burstCount, burstVariance);
  effect->interval = MakeRange(interval, intervalVariance);
  effect->life = MakeRange(life, lifeVariance);
  effect->speed = MakeRange(speed, speedVariance);
  // Converted to radians before the range is made; Emit then picks the turning direction at
  // random.
  effect->spin = MakeRange(spin * kDegreesToRadians, spinVariance);
  effect->size = MakeRange(size, sizeVariance);
  effect->randomRotation = randomRotation;
  std::memcpy(effect->acceleration, accel, sizeof(accel));
  effect->inheritance = float(inheritancePercent) / 100.0f;
  return FinishCreation(kUserList, effect, kNoPool, 0);
}
