// Fly effects drawn as sprites, faces and light: a flare on the projectile,
// a particle trail laid along its path, a cross of faces, a volume beam and a
// light spot projected on the terrain below it.
#include "fly/fly_effects.h"

#include <cmath>
#include <cstring>

#include "qor/kernel/stream3d.h"
#include "qor/utils/degrees.h"
#include "qor/utils/random.h"

namespace qoreffect {

namespace {

void Copy3(float* out, const float* in) { std::memcpy(out, in, 3 * sizeof(float)); }

// Blends two RGBA float keys at t and packs the result as an ARGB word, so the key's last entry,
// alpha, goes to the top byte. Each channel is clamped: the negated test sends NaN as well as
// negative values to 0, and 1 or more gives 255. Between them the value is rounded: 0.5 becomes
// 127.5 + 0.5 = 128.
uint32_t PackKey(const float* a, const float* b, float t) {
  uint32_t c[4];
  for (int i = 0; i < 4; ++i) {
    float v = a[i] + (b[i] - a[i]) * t;
    c[i] = !(v > 0.0f) ? 0u : v >= 1.0f ? 255u : uint32_t(v * 255.0f + 0.5f);
  }
  return c[3] << 24 | c[0] << 16 | c[1] << 8 | c[2];
}

// |d . towardCamera| ^ exponent.
float ViewTerm(const float* d, float exponent) {
  // The absolute value treats flight toward the camera and away from it alike. With unit vectors
  // and a positive exponent the term is 1 along the view and 0 across it, and a larger exponent
  // narrows the bright range.
  return std::pow(std::fabs(Dot(d, State().towardCamera)), exponent);
}

// 1 + a random share in [-variance, variance].
float Vary(float variance) { return 1.0f + RandomUpTo(2.0f * variance) - variance; }

}  // namespace

// The factor is 1 / 255. The word has alpha in its top byte while the key keeps it last, the same
// order PackKey reads back.
void ColourKeyOf(uint32_t argb, float* key) {
  key[0] = float((argb >> 16) & 0xFFu) * 0.003921569f;
  key[1] = float((argb >> 8) & 0xFFu) * 0.003921569f;
  key[2] = float(argb & 0xFFu) * 0.003921569f;
  key[3] = float(argb >> 24) * 0.003921569f;
}

bool RotationFromY(const float* v, float* axis, float* angle) {
  const float y[3] = {0, 1, 0};
  float cross[3];
  // x is the axis to use when v lies along y, where the cross product is zero. Straight down still
  // needs a half turn, and any axis across y will do for that.
  axis[0] = 1, axis[1] = 0, axis[2] = 0;
  Cross(y, v, cross);
  // For v along +x the cross product of y and v is (0, 0, -1) and the angle is a quarter turn.
  Normalized(cross, axis);
  // Rounding can leave a unit vector's y slightly outside [-1, 1], where acos would return NaN.
  float vy = v[1] < -1.0f ? -1.0f : v[1] > 1.0f ? 1.0f : v[1];
  *angle = std::acos(vy);
  return std::fabs(*angle) >= 0.0001f;
}

// Callers can count on a unit vector in out: the last move is tried first, then the launch
// direction, and +z stands in when both have no length.
void FlightHeading(const FlightNode* flight, float* out) {
  float moved[3] = {flight->position[0] - flight->previousPosition[0],
                    flight->position[1] - flight->previousPosition[1],
                    flight->position[2] - flight->previousPosition[2]};
  if (Normalized(moved, out)) return;
  if (!Normalized(flight->direction, out)) out[0] = 0, out[1] = 0, out[2] = 1;
}

// ---------------------------------------------------------------- flare

FlareFlyEffect::FlareFlyEffect(const char* name, const char* textureName, float size, int sizeVariancePercent,
                               float spin, float exponent, uint32_t argb, uint32_t f)
    : FlyEffect(name, f, sizeof(FlareFlyNode), textureName, argb),
      halfSize(size / 2),
      sizeVariance(float(sizeVariancePercent) * 0.01f),
      spinFactor(spin),
      viewExponent(exponent) {}

// The size is drawn once for each flare and then kept, so a flare does not flicker between frames.
// A size of 10 with 20 percent variance gives a half size between 4 and 6.
void* FlareFlyEffect::Spawn() {
  auto* node = static_cast<FlareFlyNode*>(FlyEffect::Spawn());
  if (node) node->size = halfSize * Vary(sizeVariance);
  return node;
}

uint32_t FlareFlyEffect::DrawColour(const FlightNode* flight) const {
  // An exponent of zero or below turns the view term off, and the flare then keeps its creation
  // colour from every angle.
  if (!(viewExponent > 0.0f)) return creationColour;
  float d[3];
  FlightHeading(flight, d);
  return GetInstanceColor(ViewTerm(d, viewExponent));
}

void FlareFlyEffect::Update() {
  // Leaving here comes before the stream is opened, so each BeginSpriteStream below is matched by
  // its EndSpriteStream.
  if (BeginIteration()) return;
  BeginSpriteStream(texture, blendCode, colourOpCode);
  WalkFlyInstances<FlareFlyNode>(*this, [&](FlareFlyNode* node) {
    // The angle comes from the flight and is only scaled here. Flares bound to one projectile can
    // therefore turn at different rates, or in opposite directions with a negative factor.
    const FlightNode* flight = node->flight;
    qor3DStream_SPushLTRB(flight->position, node->size, node->size, DrawColour(flight),
                          spinFactor * flight->spinAngle, 1, 1, 1, 1);
  });
  EndSpriteStream();
}

// ---------------------------------------------------------------- particle trail

PSTrailEffect::PSTrailEffect(int row, int column, uint32_t lifeMs, uint32_t fadeInMs, uint32_t fadeOutMs,
                             float grow, uint32_t startArgb, uint32_t middleArgb, uint32_t endArgb, uint32_t f)
    : SpriteHitEffect("psgen", f, sizeof(TrailParticle), nullptr, lifeMs, fadeInMs, fadeOutMs, startArgb),
      spriteRow(row),
      spriteColumn(column),
      growth(grow) {
  // The keys are unpacked once, so that ParticleColour can blend floats for each particle in each
  // frame.
  ColourKeyOf(startArgb, startKey);
  ColourKeyOf(middleArgb, middleKey);
  ColourKeyOf(endArgb, endKey);
}

// Starts one particle with the values its caller has already randomised. Null means that no slot
// was given. Velocity is in units per second and spin in radians per second, as Update scales both
// by the frame's seconds.
TrailParticle* PSTrailEffect::Emit(const float* position, const float* velocity, float size, float angle,
                                   float spin) {
  auto* particle = static_cast<TrailParticle*>(SpawnInstance());
  if (!particle) return nullptr;
  particle->age = 0;
  Copy3(particle->position, position);
  Copy3(particle->velocity, velocity);
  particle->size = size;
  particle->angle = angle;
  particle->spin = spin;
  return particle;
}

// Three stages: start to middle during the fade in, the plain middle colour, then middle to end.
// With fadeIn 100, fadeOutStart 700 and fadeOut 300, age 50 is halfway from start to middle, age
// 400 is the middle colour and age 850 is halfway from middle to end.
uint32_t PSTrailEffect::ParticleColour(uint32_t age) const {
  // The divisor is at least 1 here, since no unsigned age is below a fadeIn of 0.
  if (age < fadeIn) return PackKey(startKey, middleKey, float(age) / float(fadeIn));
  // Testing fadeOut for 0 keeps the last line from dividing by it. Past this line age is at least
  // fadeOutStart, so the unsigned subtraction cannot wrap.
  if (age < fadeOutStart || fadeOut == 0) return PackKey(middleKey, middleKey, 0.0f);
  return PackKey(middleKey, endKey, float(age - fadeOutStart) / float(fadeOut));
}

void PSTrailEffect::Update() {
  if (BeginIteration()) return;
  const ModuleState& st = State();
  float u0, v0, u1, v1;
  // The sprite cell is the same for all particles of the effect, so its texture rectangle is
  // looked up once for the whole walk.
  GetSpriteRect(spriteRow, spriteColumn, &u0, &v0, &u1, &v1);
  while (void* slot = NextInstance()) {
    auto* particle = static_cast<TrailParticle*>(slot);
    particle->age += st.clock.ms;
    for (int k = 0; k < 3; ++k) particle->position[k] += st.clock.seconds * particle->velocity[k];
    particle->angle += st.clock.seconds * particle->spin;
    // The particles share one life and enter the ring in order of emission, so those that have
    // expired are the oldest ones. That is why releasing from the old end, once for each expired
    // particle met, frees the right slots. Different lives for particles of one trail would break
    // this.
    if (particle->age >= life) {
      ReleaseOldest();
      continue;
    }
    // Grows linearly from the starting size to (1 + growth) times it. With growth 2 and life 1000,
    // a particle of age 500 is drawn at twice its size. A life of 0 never reaches this division,
    // because the age test above has already released the particle.
    float size = (float(particle->age) * growth / float(life) + 1.0f) * particle->size;
    // A refused push costs only this frame's drawing. The particle stays in the ring and is tried
    // again at the next update.
    if (FAILED(qor3DStream_SSPush(particle->position, u0, v0, u1, v1, size, size, ParticleColour(particle->age),
                                  particle->angle)))
      ++dropped;
  }
}

// Angles arrive in degrees and variances in percent, and are stored as radians and fractions for
// Emit. The fades, growth and colours are held until AllocatePool builds the trail from them.
PSFlyEffect::PSFlyEffect(const char* name, int row, int column, uint32_t lifeMs, uint32_t intervalMs, float size,
                         float elevationDeg, float elevationSpreadDeg, float speed, float spinDeg,
                         uint32_t fadeInMs, uint32_t fadeOutMs, float grow, int sizeVar, int speedVar, int spinVar,
                         uint32_t trailPool, uint32_t startArgb, uint32_t middleArgb, uint32_t endArgb, uint32_t f)
    : FlyEffect(name, f, sizeof(PSFlyNode), nullptr, startArgb),
      spriteRow(row),
      spriteColumn(column),
      particleLife(lifeMs),
      emitInterval(intervalMs),
      fadeIn(fadeInMs),
      fadeOut(fadeOutMs),
      particleSize(size),
      elevation(elevationDeg * kDegreesToRadians),
      elevationSpread(elevationSpreadDeg * kDegreesToRadians),
      particleSpeed(speed),
      spinSpeed(spinDeg * kDegreesToRadians),
      growth(grow),
      sizeVariance(float(sizeVar) * 0.01f),
      speedVariance(float(speedVar) * 0.01f),
      spinVariance(float(spinVar) * 0.01f),
      trailPoolSize(trailPool),
      startColour(startArgb),
      middleColour(middleArgb),
      endColour(endArgb) {}

// Sets up two pools: one node for each projectile, and the particles in a separate trail effect.
// Emit uses trail without a test, so the effect may be updated only after this has returned S_OK.
HRESULT PSFlyEffect::AllocatePool(uint32_t count) {
  if (FAILED(ActiveEffect::AllocatePool(count))) return E_FAIL;
  auto* made = new PSTrailEffect(spriteRow, spriteColumn, particleLife, fadeIn, fadeOut, growth, startColour,
                                 middleColour, endColour, flags);
  if (FAILED(made->AllocatePool(trailPoolSize))) {
    // The trail is not in any list yet, so it has to be deleted here.
    delete made;
    return E_FAIL;
  }
  AddEffect(kSyncList, made);  // the sync list owns it from here on
  trail = made;
  return S_OK;
}

void* PSFlyEffect::Spawn() {
  auto* node = static_cast<PSFlyNode*>(FlyEffect::Spawn());
  if (!node) return nullptr;
  node->emitTimer = 0;
  // The first stretch of path starts at the spawn point, so the trail has no gap at the launch.
  Copy3(node->lastEmitPosition, State().play.position);
  return node;
}

// Lays one particle for each whole interval that has passed, evenly spaced from the last emission
// point toward the present position. The timer must hold at least one interval, because the
// spacing divides by n. Update's threshold gives that when gap is 1 or more.
void PSFlyEffect::Emit(PSFlyNode* node) {
  ModuleState& st = State();
  const FlightNode* flight = node->flight;
  uint32_t n = node->emitTimer / emitInterval;
  uint32_t r = node->emitTimer % emitInterval;
  float at[3];
  Copy3(at, node->lastEmitPosition);
  // The chord since the last emission, not the flight's direction: on a curved path the particles
  // are laid along straight pieces between emissions.
  float d[3] = {flight->position[0] - at[0], flight->position[1] - at[1], flight->position[2] - at[2]};
  float length = std::sqrt(Dot(d, d));
  // Standing still since the last emission: the particles start in one spot,
  // leaving about the heading.
  if (length > 0.0f)
    for (int k = 0; k < 3; ++k) d[k] /= length;
  else if (!Normalized(flight->direction, d))
    d[0] = 0, d[1] = 0, d[2] = 1;
  float axis[3], angle;
  bool rotate = RotationFromY(d, axis, &angle);
  // Only the part of the path that belongs to whole intervals is used. With an interval of 10 ms,
  // a timer of 35 and 7 units flown, n is 3 and r is 5, so the share is (1 - 5/35) * 7 / 3 = 2.
  // The particles start at 0, 2 and 4, and the next emission begins at 6 with 5 ms on the timer.
  float share = (1.0f - float(r) / float(node->emitTimer)) * length / float(n);
  float step[3] = {d[0] * share, d[1] * share, d[2] * share};
  for (uint32_t i = 0; i < n; ++i) {
    float yaw = RandomUpTo(kTwoPi);
    float pitch = elevation + RandomUpTo(2.0f * elevationSpread) - elevationSpread;
    // The direction is built around the y axis, and the rotation then carries +y onto the path.
    // Because of the minus sign a positive elevation points backward: 0 degrees leaves straight
    // across the path, 90 degrees straight back along it.
    float local[3] = {std::cos(yaw) * std::cos(pitch), -std::sin(pitch), std::sin(yaw) * std::cos(pitch)};
    if (rotate) RotateAbout(axis, angle, local);
    float unit[3] = {0, 0, 0};
    Normalized(local, unit);
    float speed = particleSpeed * Vary(speedVariance);
    float velocity[3] = {unit[0] * speed, unit[1] * speed, unit[2] * speed};
    float size = particleSize * Vary(sizeVariance);
    float spinAngle = RandomUpTo(kTwoPi);
    float spin = float(qorRand() < 16384 ? -1 : 1) * spinSpeed * Vary(spinVariance);
    // The shared play context follows each particle and is not put back afterwards. Once the loop
    // is done its position is the point where the next emission starts.
    st.play.spinAngle = spinAngle;
    Copy3(st.play.position, at);
    // The result is ignored on purpose of spacing: when no slot is free the particle is lost, but
    // the position still moves on and the others keep their places.
    trail->Emit(at, velocity, size, spinAngle, spin);
    for (int k = 0; k < 3; ++k) at[k] += step[k];
  }
  Copy3(st.play.position, at);
  // The remainder stays on the timer, so the emission rate does not drift with the frame time.
  node->emitTimer -= n * emitInterval;
  Copy3(node->lastEmitPosition, at);
}

// Opens no stream, since the particles are moved and drawn by the trail's own update. When a
// projectile ends only its node is released here, and the particles already laid live out their
// time.
void PSFlyEffect::Update() {
  if (BeginIteration()) return;
  const ModuleState& st = State();
  WalkFlyInstances<PSFlyNode>(*this, [&](PSFlyNode* node) {
    node->emitTimer += st.clock.ms;
    // A larger gap makes emissions rarer but bigger, at the same average rate. With an interval of
    // 10 ms and a gap of 3, nothing happens until the timer passes 30, and then at least three
    // particles are laid together.
    if (node->emitTimer > emitInterval * uint32_t(st.gap)) Emit(node);
  });
}

// ---------------------------------------------------------------- spec fly effect

SpecFlyEffect::SpecFlyEffect(const char* name, const char* textureName, float size, float front, float back,
                             float exponent, uint32_t argb, uint32_t f)
    : FlyEffect(name, f, sizeof(FlyNode), textureName, argb),
      halfSize(size / 2),
      frontLength(front),
      backLength(back),
      viewExponent(exponent) {
  DropMipLevels(&texture);
}

// Draws five faces for each projectile: one square across the flight and four long ones, two
// behind and two ahead, in the planes of up and side.
void SpecFlyEffect::Update() {
  if (BeginIteration()) return;
  BeginFaceStream(texture, blendCode, colourOpCode);
  WalkFlyInstances<FlyNode>(*this, [&](FlyNode* node) {
    const FlightNode* flight = node->flight;
    const float* p = flight->position;
    const float* d = flight->direction;
    // The rear part is no longer than the distance flown, so it never reaches back past the launch
    // point. With a backLength of 5 and 2 units travelled it is 2.
    float back = backLength < flight->travelled ? backLength : flight->travelled;
    float s[3], u[3], f[3], b[3];
    for (int k = 0; k < 3; ++k) {
      s[k] = flight->side[k] * halfSize;
      u[k] = flight->up[k] * halfSize;
      f[k] = d[k] * frontLength;
      b[k] = d[k] * back;
    }
    // With a view term the two colours are complementary. Seen end on, the square across the
    // flight is at full weight and the long faces fade; seen from the side it is the other way
    // round.
    uint32_t front = creationColour, rear = creationColour;
    if (viewExponent > 0.0f) {
      float k = ViewTerm(d, viewExponent);
      front = GetInstanceColor(k);
      rear = GetInstanceColor(1.0f - k);
    }
    float c[4][3];
    for (int k = 0; k < 3; ++k) {
      c[0][k] = p[k] - s[k] + u[k], c[1][k] = p[k] - s[k] - u[k];
      c[2][k] = p[k] + s[k] + u[k], c[3][k] = p[k] + s[k] - u[k];
    }
    qor3DStream_FPush(c[0], c[1], c[2], c[3], front, 0, 0, 1, 1);
    // The four long faces: up and side planes, behind and ahead.
    const float* across[2] = {u, s};
    for (const float* a : across) {
      float plus[3], minus[3], plusBack[3], minusBack[3], plusFront[3], minusFront[3];
      for (int k = 0; k < 3; ++k) {
        plus[k] = p[k] + a[k], minus[k] = p[k] - a[k];
        plusBack[k] = plus[k] - b[k], minusBack[k] = minus[k] - b[k];
        plusFront[k] = plus[k] + f[k], minusFront[k] = minus[k] + f[k];
      }
      // Both halves run u from 0 at their far end to 0.5 at the projectile, which puts the middle
      // of the texture on the projectile in front and behind.
      qor3DStream_FPush(plusBack, minusBack, plus, minus, rear, 0, 0, 0.5f, 1);
      qor3DStream_FPush(plusFront, minusFront, plus, minus, rear, 0, 0, 0.5f, 1);
    }
  });
  EndFaceStream();
}

// ---------------------------------------------------------------- volume

VolumeFlyEffect::VolumeFlyEffect(const char* name, const char* textureName, float radiusSize, float lengthSize,
                                 uint32_t argb, uint32_t f)
    : FlyEffect(name, f, sizeof(FlyNode), textureName, argb),
      radius(radiusSize / 2),
      halfLength(lengthSize / 2),
      beamLength(lengthSize / 2 - radiusSize / 2) {}

// The beam grows out of the launch point until it reaches its full length, which is the half
// length less the radius. A radius size of 2 and a length size of 10 give 4, so after 3 units of
// flight it is 3 long.
float VolumeFlyEffect::BeamLength(const FlightNode* flight) const {
  return flight->travelled < beamLength ? flight->travelled : beamLength;
}

void VolumeFlyEffect::Update() {
  if (BeginIteration()) return;
  BeginFaceStream(texture, blendCode, colourOpCode);
  WalkFlyInstances<FlyNode>(*this, [&](FlyNode* node) {
    const FlightNode* flight = node->flight;
    qor3DStream_FPushVolume(flight->position, flight->direction, radius, BeamLength(flight), creationColour);
  });
  EndFaceStream();
}

// ---------------------------------------------------------------- light

LightFlyEffect::LightFlyEffect(const char* name, const char* textureName, float lightSize, uint32_t argb,
                               uint32_t f)
    : FlyEffect(name, f, sizeof(FlyNode), textureName, argb), size(lightSize) {
  DropMipLevels(&texture);
}

void LightFlyEffect::Update() {
  if (BeginIteration()) return;
  // Without a callback nothing is projected, but the walk still runs, because it is also what
  // releases the instances of ended projectiles.
  EffectProjectionCallback project = State().projectionCallback;
  // Clamping covers the whole batch and is switched off after it, so that later effects can repeat
  // their textures.
  DevSetStage0Clamp(true);
  BeginSpriteBatch(texture, blendCode, colourOpCode);
  WalkFlyInstances<FlyNode>(*this, [&](FlyNode* node) {
    if (project) project(node->flight->position, nullptr, size, creationColour, 1);
  });
  EndSpriteBatch();
  DevSetStage0Clamp(false);
}

}  // namespace qoreffect

using namespace qoreffect;

// ---------------------------------------------------------------- creation

HRESULT qorEffect_CreateFlareFlyEffect(const char* name, const char* texture, float size, int sizeVariancePercent,
                                       float spinFactor, float viewExponent, uint32_t colour, uint32_t flags,
                                       uint32_t poolSize) {
  // A refused name or number returns before anything has been allocated.
  if (FAILED(CheckCreation(kFlyList, name, {size, spinFactor, viewExponent}))) return E_FAIL;
  return FinishCreation(
      kFlyList, new FlareFlyEffect(name, texture, size, sizeVariancePercent, spinFactor, viewExponent, colour, flags),
      poolSize, 0xFFFFFFFFu);
}

HRESULT qorEffect_CreatePSFlyEffect(const char* name, int spriteRow, int spriteColumn, uint32_t particleLifeMs,
                                    uint32_t emitIntervalMs, float particleSize, float elevation,
                                    float elevationSpread, float particleSpeed, float spinSpeed, uint32_t fadeInMs,
                                    uint32_t fadeOutMs, float growth, int sizeVariancePercent,
                                    int speedVariancePercent, int spinVariancePercent, uint32_t trailPoolSize,
                                    uint32_t startColour, uint32_t middleColour, uint32_t endColour, uint32_t flags,
                                    uint32_t poolSize) {
  // PSFlyEffect::Emit divides by the interval, so 0 has to be stopped here.
  if (emitIntervalMs == 0) return E_FAIL;
  if (FAILED(CheckCreation(kFlyList, name,
                           {particleSize, elevation, elevationSpread, particleSpeed, spinSpeed, growth})))
    return E_FAIL;
  // The two pool sizes are separate: poolSize counts projectiles, trailPoolSize the particles that
  // all of them share.
  return FinishCreation(kFlyList,
                        new PSFlyEffect(name, spriteRow, spriteColumn, particleLifeMs, emitIntervalMs, particleSize,
                                        elevation, elevationSpread, particleSpeed, spinSpeed, fadeInMs, fadeOutMs,
                                        growth, sizeVariancePercent, speedVariancePercent, spinVariancePercent,
                                        trailPoolSize, startColour, middleColour, endColour, flags),
                        poolSize, 100);
}

HRESULT qorEffect_CreateSpecFlyEffect(const char* name, const char* texture, float size, float frontLength,
                                      float backLength, float viewExponent, uint32_t colour, uint32_t flags,
                                      uint32_t poolSize) {
  if (FAILED(CheckCreation(kFlyList, name, {size, frontLength, backLength, viewExponent}))) return E_FAIL;
  return FinishCreation(kFlyList,
                        new SpecFlyEffect(name, texture, size, frontLength, backLength, viewExponent, colour, flags),
                        poolSize, 200);
}

HRESULT qorEffect_CreateVolumeFlyEffect(const char* name, const char* texture, float radiusSize, float lengthSize,
                                        uint32_t colour, uint32_t flags, uint32_t poolSize) {
  // Both sizes are full extents, and the constructor halves them.
  if (FAILED(CheckCreation(kFlyList, name, {radiusSize, lengthSize}))) return E_FAIL;
  return FinishCreation(kFlyList, new VolumeFlyEffect(name, texture, radiusSize, lengthSize, colour, flags),
                        poolSize, 0xFFFFFFFFu);
}

HRESULT qorEffect_CreateLightFlyEffect(const char* name, const char* texture, float size, uint32_t colour,
                                       uint32_t flags, uint32_t poolSize) {
  if (FAILED(CheckCreation(kFlyList, name, {size}))) return E_FAIL;
  return FinishCreation(kFlyList, new LightFlyEffect(name, texture, size, colour, flags), poolSize, 0xFFFFFFFFu);
}
