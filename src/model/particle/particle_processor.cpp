// The particle system, the processor's pool and its simulation step, the
// generic render path, and the size, colour and projection helpers the kinds
// share.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "particle/particle_internal.h"
#include "particle/particle_memory.h"

using namespace qorparticle;

namespace qorparticle {

// The single instance is built on the first call and shared by every caller. ProjectPoint takes
// its view matrix and screen values from here, so these have to be current before anything is
// projected.
ModuleState& State() {
  static ModuleState state;
  return state;
}

namespace {
// Holds bare addresses and owns nothing. As a function-local static it exists from the first call
// on, whatever the order of static initialisation.
std::unordered_set<const void*>& LiveSystems() {
  static std::unordered_set<const void*> systems;
  return systems;
}
}  // namespace

// Registering the same system twice leaves one entry, so a single UnregisterSystem removes it.
void RegisterSystem(ParticleSystem* system) { LiveSystems().insert(system); }
// True only if the system was still registered, so a caller can tell a first release from a
// repeated one.
bool UnregisterSystem(ParticleSystem* system) { return LiveSystems().erase(system) != 0; }
// Looks the address up without reading through it, so a handle whose system is already deleted can
// still be tested. Null is never live.
bool IsLiveSystem(const void* handle) { return handle && LiveSystems().count(handle) != 0; }

}  // namespace qorparticle

// ---- system ------------------------------------------------------------------------------

ParticleSystem::~ParticleSystem() {
  // The system owns both parts. The processor's destructor frees only its pool and texture and
  // does not use its emitter pointer, so the emitter can go first.
  delete emitter;
  delete processor;
}

// Takes ownership of both parts on success; on E_FAIL nothing is stored and the caller still owns
// them. Prepare must have run on the processor before, since SetEmitter passes on the frame length
// and render data may be sized by the capacity, both of which Prepare works out.
HRESULT ParticleSystem::Build(ParticleEmitter* e, ParticleProcessor* p) {
  if (!e || !p) return E_FAIL;
  emitter = e;
  processor = p;
  processor->CreateRenderData();
  processor->SetEmitter(emitter);
  return S_OK;
}

// ---- processor: setup --------------------------------------------------------------------

ParticleProcessor::~ParticleProcessor() {
  FreePool();
  ReleaseTexture();
}

// Frees the arrays and puts the ring back to its empty state. The loop covers all kMaxBlurBuffers
// rather than the current blurBufferCount, so buffers from an earlier, larger setting go too.
void ParticleProcessor::FreePool() {
  Release(ages);
  Release(blurScratch);
  for (int i = 0; i < kMaxBlurBuffers; ++i) {
    Release(blurSteps[i]);
    Release(positionBuffers[i]);
  }
  // This only points into one of the position buffers released above, so it is cleared and not
  // released a second time.
  positions = nullptr;
  Release(velocities);
  Release(sizes);
  Release(spins);
  slotCount = 0;
  freeCount = liveCount = 0;
  tail = head = 0;
  contiguous = 1;
}

// A borrowed surface is just forgotten; only an owned one loses a reference. Clearing both fields
// makes a second call harmless.
void ParticleProcessor::ReleaseTexture() {
  if (texture && ownsTexture) texture->Release();
  texture = nullptr;
  ownsTexture = 0;
}

// Checks the settings, derives the per-frame values, allocates the pool and bakes the warps.
// Settings that are refused return before FreePool, so an existing pool stays in place; a failed
// allocation leaves none.
HRESULT ParticleProcessor::Prepare() {
  // A system needs a positive, finite frame rate; anything else would divide by zero.
  if (!(framesPerSecond > 0.0f) || !std::isfinite(framesPerSecond)) return E_FAIL;
  if (blurBufferCount < 1 || blurBufferCount > kMaxBlurBuffers) return E_FAIL;
  secondsPerFrame = 1.0f / framesPerSecond;
  double ms = 1000.0 / double(framesPerSecond);
  // The limit comes before the cast because a double beyond the uint32_t range has no defined
  // conversion. 60 frames per second gives 16 ms, and a rate above 1000 gives 0, which lets Update
  // step on every call.
  msPerFrame = ms >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(ms);
  // Widened to 64 bits first, since the difference of two int32_t frame numbers may not fit in 32.
  int64_t emission = int64_t(emitStop) - int64_t(emitStart);
  int64_t animation = int64_t(animationEnd) - int64_t(animationStart);
  // No particle lives longer than the animation: life 150 in a 100-frame animation becomes 100.
  // Only the lower bound needs limiting, because the value is already below life.
  if (animation < life) life = int32_t(std::max<int64_t>(animation, INT32_MIN));

  double pool = 0.0;
  if (quantityType == 1) {
    birthsPerFrame = quantity;
    // Type 1 is a count per frame, and the pool covers the longest life plus one frame: 10 births,
    // life 30 and variation 5 give 10 * 36 = 360 slots.
    pool = double(birthsPerFrame) * (double(life) + double(lifeVariation) + 1.0);
    extraBirthThreshold = 0;
  } else {
    // A total spread over an empty or reversed window has no rate.
    if (emission <= 0 || emission > INT32_MAX) return E_FAIL;
    // Otherwise quantity is a total for the window. 250 over 100 frames gives 2 whole births per
    // frame and a fraction of 0.5, stored as the threshold 16383 that Update compares with Rand()
    // to add one more. The pool is then 500 slots.
    birthsPerFrame = int32_t(quantity / emission);
    double fraction = double(quantity) / double(emission) - double(birthsPerFrame);
    pool = 2.0 * double(quantity);
    extraBirthThreshold = int32_t(32767.0 * fraction);
  }
  // The size is kept as a double up to this check, so a huge product is refused instead of
  // overflowing an integer.
  if (pool > double(QORPARTICLE_MAX_CAPACITY)) return E_FAIL;
  emissionLength = int32_t(std::clamp<int64_t>(emission, INT32_MIN, INT32_MAX));
  capacity = pool > 0.0 ? int32_t(pool) : 0;

  // InitNewParticles draws over the doubled width and subtracts the plain variation once, which
  // centres the factor on 1.
  doubledSpeedVariation = 2.0f * speedVariation;
  doubledSizeVariation = 2.0f * sizeVariation;
  doubledSpinTimeVariation = 2.0f * spinTimeVariation;
  doubledSpinPhaseVariation = 2.0f * spinPhaseVariation;
  frameCounter = animationStart;
  lastStepTick = 0;
  growOrFade = growFrames != 0 || fadeFrames != 0;
  spinning = spinTime != 0;
  if (spinning) BuildSpinBlock(&sharedSpin, spinAxis, float(spinTime), spinPhase);

  // The pool, allocated once (a failed end of definition may run this again).
  FreePool();
  const uint32_t n = uint32_t(capacity);
  if (n) {
    // Once one allocation fails, ok stays false and the later ones are skipped; FreePool then
    // gives back whatever was obtained.
    bool ok = (ages = AllocArray<int32_t>(n)) != nullptr;
    for (int b = 0; b < blurBufferCount; ++b) ok = ok && (positionBuffers[b] = AllocArray<Vec3>(n)) != nullptr;
    // The scratch array holds the copies of one particle's trail. Steps are kept per buffer
    // because each belongs to the move between that buffer and the one before it.
    if (blurBufferCount > 1) {
      ok = ok && (blurScratch = AllocArray<Vec3>(uint32_t(blurMaxCopies))) != nullptr;
      for (int b = 0; b < blurBufferCount; ++b) ok = ok && (blurSteps[b] = AllocArray<float>(n)) != nullptr;
    }
    ok = ok && (velocities = AllocArray<Vec3>(n)) != nullptr;
    // Allocated only when particles differ in size; without the array GetParticleSize uses the
    // common size.
    if (sizeVariation != 0.0f) ok = ok && (sizes = AllocArray<float>(n)) != nullptr;
    // Only axis type 1 gives each particle its own spin. Otherwise all of them turn with
    // sharedSpin.
    if (spinAxisType == 1) ok = ok && (spins = AllocArray<SpinBlock>(n)) != nullptr;
    if (!ok) {
      FreePool();
      return E_FAIL;
    }
  }
  currentBuffer = 0;
  positions = positionBuffers[0];
  slotCount = n;
  freeCount = int32_t(n);
  liveCount = 0;
  tail = head = 0;
  contiguous = 1;

  // Bound warps, baked once.
  acceleration = {0, 0, 0};
  deflector = 0;
  for (int i = 0; i < boundWarpCount; ++i) {
    const SpaceWarp* w = boundWarps[i];
    if (!w) continue;
    if (w->type == 1 || w->type == 2) {
      // Types 1 and 2 act alike: each adds its strength along the warp's second matrix row,
      // normalised, so several of them sum. Changing a warp later has no effect until Prepare runs
      // again.
      float strength = w->type == 1 ? static_cast<const GravityWarp*>(w)->strength
                                     : static_cast<const WindWarp*>(w)->strength;
      acceleration = acceleration + Normalized(w->rows[1]) * strength;
    } else if (w->type == 3) {
      // There is room for one plane only, so the last bound deflector wins.
      deflectorPoint = w->rows[3];
      deflectorNormal = Normalized(w->rows[1]);
      bounce = static_cast<const DeflectorWarp*>(w)->bounce;
      deflector = 1;
    }
  }
  // Velocities are added to positions once per step, so the acceleration has to be per frame
  // squared. A strength of 9 at 30 frames per second becomes 9 / 900 = 0.01.
  acceleration = acceleration * (secondsPerFrame * secondsPerFrame);
  return S_OK;
}

void ParticleProcessor::SetEmitter(ParticleEmitter* e) {
  emitter = e;
  if (emitter) emitter->speedScale = secondsPerFrame;
}

HRESULT ParticleProcessor::EnableImageBlur(int, float) { return E_FAIL; }

// Setting the surface already in use changes only the blend and keeps its ownership. A different
// surface drops the old one and counts as borrowed, since ReleaseTexture clears ownsTexture.
// Unlisted modes draw opaque.
void ParticleProcessor::SetTexture(IDirectDrawSurface7* surface, int32_t blendMode) {
  if (surface != texture) ReleaseTexture();
  texture = surface;
  switch (blendMode) {
    case 1: sourceBlend = D3DBLEND_ONE, destBlend = D3DBLEND_ONE; break;
    case 2: sourceBlend = D3DBLEND_SRCCOLOR, destBlend = D3DBLEND_INVSRCCOLOR; break;
    case 3: sourceBlend = D3DBLEND_SRCALPHA, destBlend = D3DBLEND_INVSRCALPHA; break;
    case 4: sourceBlend = D3DBLEND_SRCALPHA, destBlend = D3DBLEND_ONE; break;
    default: sourceBlend = D3DBLEND_ONE, destBlend = D3DBLEND_ZERO; break;
  }
}

// Keeps the pointer, not a copy, so the warp must outlive the binding or be unbound. It takes
// effect at the next Prepare, and a warp bound twice acts twice.
HRESULT ParticleProcessor::BindToSpaceWarp(SpaceWarp* warp) {
  if (boundWarpCount >= kMaxBoundWarps) return E_FAIL;
  boundWarps[boundWarpCount++] = warp;
  return S_OK;
}

// Removes every occurrence and closes the gaps in order: A, B, A without A leaves B and a count of
// 1. The order matters because the last deflector wins in Prepare.
void ParticleProcessor::UnbindSpaceWarp(const SpaceWarp* warp) {
  int kept = 0;
  for (int i = 0; i < boundWarpCount; ++i)
    if (boundWarps[i] != warp) boundWarps[kept++] = boundWarps[i];
  for (int i = kept; i < boundWarpCount; ++i) boundWarps[i] = nullptr;
  boundWarpCount = kept;
}

// ---- processor: the pool -------------------------------------------------------------------

void ParticleProcessor::GetLiveRanges(uint32_t* first0, uint32_t* end0, uint32_t* first1, uint32_t* end1) const {
  *first0 = tail;
  *first1 = 0;
  // The count is tested first because tail equals head in an empty ring and in a full one. With 10
  // slots, tail 7 and head 3 after a wrap, the live ranges are 7 to 10 and 0 to 3, ends excluded.
  if (liveCount == 0) {
    *end0 = tail, *end1 = 0;
  } else if (contiguous) {
    *end0 = head, *end1 = 0;
  } else {
    *end0 = slotCount, *end1 = head;
  }
}

// Takes up to n slots at the head and returns them as at most two ranges; a request beyond the
// free slots is cut down. That cut also keeps the head from running past the tail after a wrap.
uint32_t ParticleProcessor::AllocateSlots(uint32_t n, uint32_t* first0, uint32_t* end0, uint32_t* first1,
                                          uint32_t* end1) {
  if (n > uint32_t(freeCount)) n = uint32_t(freeCount);
  *first0 = *end0 = head;
  *first1 = *end1 = 0;
  if (n == 0) return 0;
  if (contiguous) {
    uint32_t room = slotCount - head;
    // With 10 slots and head 8, a request for 5 yields 8 to 10 and 0 to 3 and leaves head at 3. An
    // exact fit wraps as well, with an empty second range, so a contiguous head stays below
    // slotCount.
    if (room <= n) {
      *end0 = slotCount;
      *end1 = n - room;
      head = n - room;
      contiguous = 0;
    } else {
      *end0 = head + n;
      head += n;
    }
  } else {
    *end0 = head + n;
    head += n;
  }
  freeCount -= int32_t(n);
  liveCount += int32_t(n);
  return n;
}

// ---- processor: simulation -------------------------------------------------------------------

void ParticleProcessor::InitNewParticles(uint32_t first, uint32_t end) {
  RandomRun run;
  const float speedBase = speed, speedDoubled = doubledSpeedVariation, speedVary = speedVariation;
  for (uint32_t i = first; i < end; ++i) {
    // Scales the velocity the emitter has already written, so Emit must have run on these slots
    // first.
    velocities[i] = velocities[i] * (speedBase * (1.0f + run.UpTo(speedDoubled) - speedVary));
    if (spins) {
      // The numbers are drawn in any case; the block only matters while particles spin.
      if (spinning) {
        Vec3 axis;
        axis.x = 1.0f - run.UpTo(2.0f);
        axis.y = 1.0f - run.UpTo(2.0f);
        axis.z = 1.0f - run.UpTo(2.0f);
        axis = Normalized(axis);
        float time = float(spinTime) * (1.0f + run.UpTo(doubledSpinTimeVariation) - spinTimeVariation);
        float phase = spinPhase * (1.0f + run.UpTo(doubledSpinPhaseVariation) - spinPhaseVariation);
        BuildSpinBlock(&spins[i], axis, time, phase);
      } else {
        // Passing over the same five numbers keeps the size drawn below independent of whether
        // spinning is on.
        run.Skip<5>();  // axis x, y, z, spin time, phase
      }
    }
    if (sizes) sizes[i] = size * (1.0f + run.UpTo(doubledSizeVariation) - sizeVariation);
  }
}

// The source is either positions itself or the previous blur buffer; each element is read before
// it is written, so both work. The velocity is changed first and the new value moves the particle.
void ParticleProcessor::MoveParticles(uint32_t first, uint32_t end, const Vec3* source) {
  const Vec3 a = acceleration;
  if (!deflector) {
    for (uint32_t i = first; i < end; ++i) {
      Vec3 v = velocities[i] + a;
      velocities[i] = v;
      positions[i] = source[i] + v;
    }
  } else {
    const Vec3 n = deflectorNormal;
    for (uint32_t i = first; i < end; ++i) {
      Vec3 v = velocities[i] + a;
      const Vec3 p = source[i];
      float d = Dot(v, n);
      // Only motion against the normal can hit the plane, and the small margin keeps the division
      // below away from zero.
      if (d < -0.00001f) {
        float t = Dot(deflectorPoint - p, n) / d;
        // Here t is the part of the step at which the plane is reached. From height 1 with
        // velocity -2, t is 0.5, the mirrored velocity is 2, and a bounce of 0.5 makes it 1.
        // Bounce scales the sideways motion too, and the particle moves by the new velocity from
        // its old position, not from the contact point.
        if (t > 0.0f && t <= 1.0f) v = (v - n * (2.0f * d)) * bounce;
      }
      velocities[i] = v;
      positions[i] = p + v;
    }
  }
  // Orientations only show while the particles spin.
  if (spins && spinning)
    for (uint32_t i = first; i < end; ++i) AdvanceSpin(&spins[i]);
}

void ParticleProcessor::ComputeBlurSteps(uint32_t first, uint32_t end, const Vec3* previous) {
  float* steps = blurSteps[currentBuffer];
  for (uint32_t i = first; i < end; ++i) {
    float length = Length(previous[i] - positions[i]);
    float step = 0.0f;
    // A jump of blurMaxDistance or more keeps step 0, which makes Render skip the trail. This can
    // happen in a reused slot, whose previous position belongs to an earlier particle.
    if (length < blurMaxDistance) {
      float copies = length / blurSpacing;
      // Length 5 at spacing 2 gives 2 copies and a step of 0.5. The negated comparison also sends
      // infinity and NaN, as from a zero spacing, to the maximum before the cast to int.
      int n = copies < 1.0f ? 1 : !(copies < float(blurMaxCopies)) ? blurMaxCopies : int(copies);
      if (n < 1) n = 1;
      step = 1.0f / float(n);
    }
    steps[i] = step;
  }
}

// Makes at most one step per call, however much time has passed, and returns 1 if it did. The
// order is ageing, deaths, movement, births, blur steps: a newborn is neither aged nor moved in
// its first step.
int ParticleProcessor::Update() {
  uint32_t now = Tick();
  // The unsigned difference stays right when the tick counter wraps.
  if (now - lastStepTick < msPerFrame) return 0;
  if (frameCounter >= animationEnd)
    frameCounter = animationStart;
  else
    ++frameCounter;
  lastStepTick = now;
  if (spinning && !spins) AdvanceSpin(&sharedSpin);

  uint32_t f0, e0, f1, e1;
  GetLiveRanges(&f0, &e0, &f1, &e1);
  for (uint32_t i = f0; i < e0; ++i) ++ages[i];
  for (uint32_t i = f1; i < e1; ++i) ++ages[i];

  // Deaths from the tail. Counting the live particles (rather than comparing
  // tail and head, which meet in a full pool as in an empty one) lets a full
  // pool age out.
  while (liveCount > 0) {
    if (tail >= slotCount) {
      tail = 0;
      contiguous = 1;
      if (tail == head) break;
    }
    // The scan stops at the first particle younger than life, so an older one behind it keeps its
    // slot until the tail gets there.
    if (ages[tail] < life) break;
    ++tail;
    ++freeCount;
    --liveCount;
  }
  // The loop ends on the count before it can wrap the tail, so a pool that empties exactly at its
  // end is reset here.
  if (liveCount == 0 && tail >= slotCount && slotCount) tail = head = 0, contiguous = 1;

  GetLiveRanges(&f0, &e0, &f1, &e1);
  if (blurBufferCount <= 1) {
    MoveParticles(f0, e0, positions);
    MoveParticles(f1, e1, positions);
  } else {
    const Vec3* source = positions;
    // The next buffer in the ring holds the oldest positions and is overwritten from the current
    // ones.
    currentBuffer = (currentBuffer + 1) % blurBufferCount;
    positions = positionBuffers[currentBuffer];
    MoveParticles(f0, e0, source);
    MoveParticles(f1, e1, source);
  }

  // The stop frame is excluded, which matches the window length emitStop - emitStart used for the
  // rate in Prepare.
  if (emitStart <= frameCounter && frameCounter < emitStop) {
    int64_t n = birthsPerFrame;
    if (extraBirthThreshold != 0 && Rand() < extraBirthThreshold) ++n;
    if (n > 0 && emitter) {
      uint32_t b0, c0, b1, c1;
      // The count is 64-bit so that the extra birth cannot overflow it. When the pool is full
      // fewer slots come back, and the missing births are dropped.
      AllocateSlots(uint32_t(std::min<int64_t>(n, INT32_MAX)), &b0, &c0, &b1, &c1);
      if (c0 > b0) emitter->Emit(ages + b0, positions + b0, velocities + b0, int(c0 - b0));
      if (c1 > b1) emitter->Emit(ages + b1, positions + b1, velocities + b1, int(c1 - b1));
      InitNewParticles(b0, c0);
      InitNewParticles(b1, c1);
    }
  }

  // Done after the births, so that new particles replace the step left by their slot's last
  // occupant.
  if (blurBufferCount > 1) {
    const Vec3* previous = positionBuffers[(currentBuffer + blurBufferCount - 1) % blurBufferCount];
    GetLiveRanges(&f0, &e0, &f1, &e1);
    ComputeBlurSteps(f0, e0, previous);
    ComputeBlurSteps(f1, e1, previous);
  }
  AfterStep();
  return 1;
}

// ---- processor: drawing ----------------------------------------------------------------------

void ParticleProcessor::Render() {
  uint32_t f0, e0, f1, e1;
  GetLiveRanges(&f0, &e0, &f1, &e1);
  char text[64];
  std::snprintf(text, sizeof(text), "Frame=%d\nParticles=%ld", frameCounter, long(liveCount));
  DebugText(text);
  const bool device = qormodel::DevicePresent();
  // Positions were taken through the emitter frame at birth: vertices made of
  // them are drawn with an identity world, or the holder's transform would
  // apply twice.
  D3DMATRIX world;
  const bool worldVertices = device && DrawsWorldVertices();
  if (worldVertices) {
    static D3DMATRIX identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    qormodel::DevGetTransform(D3DTRANSFORMSTATE_WORLD, &world);
    qormodel::DevSetTransform(D3DTRANSFORMSTATE_WORLD, &identity);
  }
  // Set before BeginRender, so that a particle kind can replace any of these states with its own.
  if (device) {
    if (applyMaterial) qormodel::DevSetMaterial(&material);
    qormodel::TexSet(0, texture);
    qormodel::DevSetRenderState(D3DRENDERSTATE_SRCBLEND, sourceBlend);
    qormodel::DevSetRenderState(D3DRENDERSTATE_DESTBLEND, destBlend);
    qormodel::DevSetRenderState(D3DRENDERSTATE_ZWRITEENABLE, uint32_t(depthWrite));
  }
  BeginRender();
  if (blurBufferCount <= 1) {
    RenderRange(f0, e0);
    RenderRange(f1, e1);
  } else if (blurScratch) {
    // Trails from the newest buffer back to the oldest; the t = 0 copies are
    // the particles themselves.
    int a = currentBuffer;
    // Each pass joins one buffer to the one before it. With 3 buffers and current 0 the pairs are
    // 0-2 and 2-1; the loop then stops, so the oldest is never joined to the newest.
    for (;;) {
      int b = (a + blurBufferCount - 1) % blurBufferCount;
      if (b == currentBuffer) break;
      const Vec3* pa = positionBuffers[a];
      const Vec3* pb = positionBuffers[b];
      const float* steps = blurSteps[a];
      const uint32_t ranges[2][2] = {{f0, e0}, {f1, e1}};
      for (const auto& r : ranges) {
        for (uint32_t i = r[0]; i < r[1]; ++i) {
          const float s = steps[i];
          if (!(s > 0.0f)) continue;
          int count = 0;
          const Vec3 d = pb[i] - pa[i];
          // The count limit protects blurScratch, because rounding in the sum can leave t just
          // under 1 after the last intended copy.
          for (float t = 0.0f; t < 1.0f && count < blurMaxCopies; t += s) blurScratch[count++] = pa[i] + d * t;
          RenderCopies(i, blurScratch, count);
        }
      }
      a = b;
    }
  }
  EndRender();
  if (worldVertices) qormodel::DevSetTransform(D3DTRANSFORMSTATE_WORLD, &world);
  ReportRefusedDraws("in this render");
}

// Eases growth and fading with 2f - f * f: at age 5 of 10 growing frames f is 0.5 and the size
// 0.75 of full. Growth wins where the two periods overlap.
float ParticleProcessor::GetParticleSize(uint32_t slot) const {
  float base = sizes ? sizes[slot] : size;
  if (!growOrFade) return base;
  int32_t a = ages[slot];
  float f = 1.0f;
  if (growFrames != 0 && a < growFrames)
    f = float(a) / float(growFrames);
  else if (fadeFrames != 0 && a > life - fadeFrames)
    f = float(life - a) / float(fadeFrames);
  return (2.0f * f - f * f) * base;
}

uint32_t ParticleProcessor::GetAgeColor(uint32_t slot) const {
  float f = life ? float(ages[slot]) / float(life) : 0.0f;
  const D3DCOLORVALUE *from, *to;
  float k;
  // Three colours form two stretches. With times 0, 0.5, 1 and spans of 2, age 15 of 20 gives f =
  // 0.75 and k = 0.5, halfway between the second and third colour.
  if (f >= ageTimes[1]) {
    from = &ageColors[1], to = &ageColors[2], k = (f - ageTimes[1]) * ageSpans[1];
  } else {
    from = &ageColors[0], to = &ageColors[1], k = (f - ageTimes[0]) * ageSpans[0];
  }
  D3DCOLORVALUE c{from->r + k * (to->r - from->r), from->g + k * (to->g - from->g), from->b + k * (to->b - from->b),
                  from->a + k * (to->a - from->a)};
  return PackColor(c);
}

// ---- projection ---------------------------------------------------------------------------

bool ProjectPoint(Vec3 p, Projected* out) {
  const ModuleState& st = State();
  const ScreenValues& s = st.screen;
  Vec3 c = TransformPoint(p, st.view);
  float rhw = 1.0f / (s.p34 * c.z);
  float depth = (s.p33 * c.z + s.p43) * rhw;
  // These are the screen lengths of one unit at this depth; ProjectParticle multiplies them by the
  // particle's size.
  float kx = s.xScale * rhw, ky = s.yScale * rhw;
  out->x = kx * c.x + float(s.centerX);
  // Negated because screen y grows downwards.
  out->y = -ky * c.y + float(s.centerY);
  out->z = depth;
  out->rhw = rhw;
  out->halfWidth = kx;
  out->halfHeight = ky;
  // A point at view depth 0 divides by zero and fails here. The outputs are written even then, and
  // true means only that they are finite, not that the point is in view.
  return std::isfinite(rhw) && std::isfinite(depth) && std::isfinite(out->x) && std::isfinite(out->y);
}

bool ProjectParticle(Vec3 p, float width, float height, Projected* out) {
  bool ok = ProjectPoint(p, out);
  out->halfWidth *= width;
  out->halfHeight *= height;
  return ok;
}
