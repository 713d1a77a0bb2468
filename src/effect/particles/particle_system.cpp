// The particle system of the particle-emitting effects: parameters, spawn,
// per-frame physics with deflection and rest, fades, sprite-sheet frames and
// colour keys; and the particle containers that hold emitted particles.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "particles/particle_system.h"
#include "qor/kernel/stream3d.h"
#include "qor/utils/memory.h"
#include "qor/utils/random.h"

namespace qoreffect {

// Particles are born from one static spawn context: an emitting effect fills it, and SpawnParticle
// copies it with the play context into a record from AcquireParticle. Each frame a container's
// Update runs UpdateAndDraw, which steps every live record, releases those whose age has reached
// their life and passes the rest to a draw callback with faded size and colour. Because the
// context is shared, it must be filled right before each spawn. Animation settings are read at
// spawn time too, so SetAnimation belongs before the first particle.
ParticleSpawn& SpawnContext() {
  static ParticleSpawn spawn;
  return spawn;
}

// The product is taken in 64 bits so that a wide range cannot overflow. With a = 20, b = 30 and a
// draw of 16384 the result is 20 + 5 = 25. b must not be below a, or the unsigned difference
// wraps.
uint32_t RandomRange(uint32_t a, uint32_t b) {
  return a + uint32_t(uint64_t(uint32_t(qorRand())) * uint32_t(b - a) / 32767u);
}

// ---------------------------------------------------------------- colour keys

namespace {
// Equal times answer "greater": their order is not kept.
int CompareKeyTimes(const void* a, const void* b) {
  return static_cast<const qorEffectColorKey*>(a)->time < static_cast<const qorEffectColorKey*>(b)->time ? -1 : 1;
}

uint32_t PackChannel(float v) {
  // Written as a negated test so that NaN also becomes 0.
  if (!(v > 0.0f)) v = 0.0f;
  if (v > 1.0f) v = 1.0f;
  return uint32_t(v * 255.0f + 0.5f);
}
}  // namespace

EffectColorKeyTable::EffectColorKeyTable(const qorEffectColorKey* keys, int count) {
  // Leaving keys_ null here or after a failed allocation makes Valid() false, which is how
  // SetColorKeys learns to discard the table.
  if (!keys || count < 2) return;
  keys_ = static_cast<qorEffectColorKey*>(AllocBlock(uint32_t(count) * uint32_t(sizeof(qorEffectColorKey))));
  if (!keys_) return;
  std::memcpy(keys_, keys, size_t(count) * sizeof(qorEffectColorKey));
  count_ = count;
  std::qsort(keys_, size_t(count_), sizeof(qorEffectColorKey), CompareKeyTimes);
}

EffectColorKeyTable::~EffectColorKeyTable() {
  if (keys_) FreeBlock(keys_);
}

uint32_t EffectColorKeyTable::GetColor(float t) const {
  if (!keys_) return 0;
  // The search starts at 1 so that a key pair exists even before the first key. With keys at 0.2
  // and 0.6, t = 0.3 gives s = 0.25, and t = 0.1 gives s = -0.25; PackChannel clamps what the
  // extrapolation pushes out of range.
  int i = 1;
  while (i < count_ && !(keys_[i].time > t)) ++i;
  const qorEffectColorKey* a;
  const qorEffectColorKey* b;
  float s;
  if (i >= count_) {
    a = b = &keys_[count_ - 1];
    s = 0.0f;
  } else {
    a = &keys_[i - 1], b = &keys_[i];
    float span = b->time - a->time;
    // The span can be 0 only when t lies before two first keys of equal time; the earlier one in
    // the table is then used unblended.
    s = span > 0.0f ? (t - a->time) / span : 0.0f;
  }
  float r = a->red + (b->red - a->red) * s, g = a->green + (b->green - a->green) * s;
  float bl = a->blue + (b->blue - a->blue) * s, al = a->alpha + (b->alpha - a->alpha) * s;
  return PackChannel(al) << 24 | PackChannel(r) << 16 | PackChannel(g) << 8 | PackChannel(bl);
}

// ---------------------------------------------------------------- parameters

EffectParticleSystem::~EffectParticleSystem() { delete colourKeys; }

// The rate varies by a percentage either way, and the shortest period comes from the highest rate.
// A rate of 20 with 25 percent variance gives 15 to 25 frames per second, so periods of 40 to 66
// ms.
void EffectParticleSystem::SetAnimation(int r, int c, int rate, int variancePercent, int start, int order) {
  rows = r < 1 ? 1 : r;
  columns = c < 1 ? 1 : c;
  frames = uint32_t(rows) * uint32_t(columns);
  frameRate = rate > 0 ? uint32_t(rate) : 0;
  animated = frames > 1 && frameRate > 0;
  // The cap of 99 keeps minFrameRate at 1 or more for a positive rate, so an animated system does
  // not draw a frozen period.
  uint32_t variance = variancePercent < 0 ? 0 : variancePercent > 99 ? 99 : uint32_t(variancePercent);
  uint32_t delta = frameRate * variance / 100;
  minFrameRate = frameRate - delta;
  maxFrameRate = frameRate + delta;
  randomStart = start;
  randomOrder = order;
  // Rates above 1,000 frames per second change the frame every millisecond.
  minFramePeriod = maxFrameRate < 1 ? kFrameFrozen : maxFrameRate > 1000 ? 1 : 1000 / maxFrameRate;
  maxFramePeriod = minFrameRate < 1 ? kFrameFrozen : minFrameRate > 1000 ? 1 : 1000 / minFrameRate;
}

// Fade times become fractions of life, so 500 ms of 2000 is 0.25. This life serves the fades
// alone; a record expires by the life in its spawn context.
void EffectParticleSystem::SetFade(uint32_t life, uint32_t in, uint32_t out, int startPercent, int endPercent) {
  lifeMs = life, fadeInMs = in, fadeOutMs = out;
  startFactor = float(startPercent) / 100.0f;
  endFactor = float(endPercent) / 100.0f;
  fadeInFraction = life ? float(in) / float(life) : 0.0f;
  fadeOutFraction = life ? float(out) / float(life) : 0.0f;
}

// Friction is the share of velocity lost per step: 50 becomes 0.05, which takes a speed of 10 to
// 9.5 and then 9.025.
void EffectParticleSystem::SetFriction(int h, int v) {
  frictionH = float(h) / 1000.0f;
  frictionV = float(v) / 1000.0f;
}

void EffectParticleSystem::SetColorKeys(const qorEffectColorKey* keys, int count) {
  if (!keys || count < 2) return;
  // The new table is built before the old one is deleted, so a failed allocation leaves the
  // current colours in place. The system owns the table and deletes it in its destructor.
  EffectColorKeyTable* table = new EffectColorKeyTable(keys, count);
  if (!table->Valid()) {
    delete table;
    return;
  }
  delete colourKeys;
  colourKeys = table;
}

void EffectParticleSystem::SetDeflector(DeflectorCallback callback, void* data, float bounceFactor) {
  deflector = callback;
  deflectorData = data;
  bounce = bounceFactor;
}

// ---------------------------------------------------------------- spawn and physics

ParticleRecord* EffectParticleSystem::SpawnParticle() {
  // Every field of the record is written below, since a node taken from the pool may still hold
  // the values of an earlier particle.
  ParticleRecord* p = AcquireParticle();
  if (!p) return nullptr;
  const ParticleSpawn& spawn = SpawnContext();
  const PlayContext& play = State().play;
  p->age = 0;
  p->life = spawn.life;
  p->size = spawn.size;
  p->rotation = play.spinAngle;
  p->spin = spawn.spin;
  std::memcpy(p->position, play.position, sizeof(p->position));
  std::memcpy(p->velocity, spawn.velocity, sizeof(p->velocity));
  std::memcpy(p->acceleration, spawn.acceleration, sizeof(p->acceleration));
  p->frame = 0;
  p->framePeriod = kFrameFrozen;
  if (animated) {
    p->framePeriod = DrawFramePeriod();
    if (randomStart) p->frame = uint32_t(RandomUpToInt(int(frames) - 1));
  }
  p->frameTimer = 0;
  p->resting = 0;
  return p;
}

void EffectParticleSystem::Deflect(ParticleRecord* p, float dt) {
  float next[3];
  for (int i = 0; i < 3; ++i) next[i] = p->position[i] + dt * p->velocity[i];
  // The callback gets copies: contact starts as the planned end of the move, and the particle
  // itself changes only after the answer is known.
  float contact[3] = {next[0], next[1], next[2]};
  float normal[3] = {0, 0, 0};
  float from[3] = {p->position[0], p->position[1], p->position[2]};
  const int answer = deflector(from, contact, normal, deflectorData);
  if (answer == QOREFFECT_DEFLRES_KILL) {
    // StepParticle has already added the frame time, so the marker does not wrap, and
    // UpdateAndDraw releases the particle in the same frame.
    p->age = kParticleDead;
    return;
  }
  if (answer != QOREFFECT_DEFLRES_BOUNCE) {
    std::memcpy(p->position, next, sizeof(next));
    return;
  }
  float speed = std::sqrt(Dot(p->velocity, p->velocity));
  float d[3] = {0, 0, 0};
  if (speed > 0.0f) d[0] = p->velocity[0] / speed, d[1] = p->velocity[1] / speed, d[2] = p->velocity[2] / speed;
  // r is the part of the move beyond the contact. It and the direction are mirrored about the
  // normal, which must have unit length. A fall ending 1 below a floor with normal +y ends 1 above
  // it, plus 0.1 along the outgoing direction to leave the surface.
  float r[3] = {next[0] - contact[0], next[1] - contact[1], next[2] - contact[2]};
  float rn = Dot(r, normal), dn = Dot(d, normal);
  for (int i = 0; i < 3; ++i) {
    r[i] -= 2.0f * rn * normal[i];
    d[i] -= 2.0f * dn * normal[i];
    p->position[i] = contact[i] + r[i] + 0.1f * d[i];
  }
  speed *= bounce;
  if (animated) p->framePeriod = DrawFramePeriod();
  for (int i = 0; i < 3; ++i) p->velocity[i] = d[i] * speed;
  if (p->acceleration[1] < 0.0f) {
    // tau is the time to the top of the bounce and h is vertical speed squared over gravity, twice
    // the actual rise. At 0.5 upward and -10 acceleration, tau is 0.05 and h is 0.025, so the
    // particle comes to rest.
    float tau = -speed * d[1] / p->acceleration[1];
    float h = -p->acceleration[1] * tau * tau;
    if (h < 0.1f) {  // too little rise left to be seen: the particle lies still
      for (int i = 0; i < 3; ++i) p->velocity[i] = 0, p->acceleration[i] = 0;
      p->spin = 0;
      p->framePeriod = kFrameFrozen;
      p->resting = 1;
    }
  }
}

void EffectParticleSystem::StepParticle(ParticleRecord* p, uint32_t frameMs, float dt) {
  p->age += frameMs;
  // A resting particle skips movement and animation but has already aged, so it still expires on
  // time.
  if (p->resting) return;

  if (!deflector) {
    const float vx = p->velocity[0], vy = p->velocity[1], vz = p->velocity[2];
    p->position[0] += dt * vx, p->position[1] += dt * vy, p->position[2] += dt * vz;
  } else {
    Deflect(p, dt);
  }
  p->rotation += dt * p->spin;
  // Gravity, then friction once a frame (not scaled by the frame time); the
  // velocity is worked in locals and stored once.
  float vx = p->velocity[0] + dt * p->acceleration[0];
  float vy = p->velocity[1] + dt * p->acceleration[1];
  float vz = p->velocity[2] + dt * p->acceleration[2];
  p->velocity[0] = vx - frictionH * vx;
  p->velocity[1] = vy - frictionV * vy;
  p->velocity[2] = vz - frictionH * vz;

  if (animated) {
    p->frameTimer += frameMs;
    // Several periods may pass in one step: a timer of 100 with a period of 40 advances 2 frames
    // and keeps 20 ms. In order, frame 7 of 8 then wraps to 1. Periods are at least 1 ms, so the
    // division holds.
    if (p->frameTimer > p->framePeriod) {
      uint32_t n = p->frameTimer / p->framePeriod;
      p->frameTimer -= n * p->framePeriod;
      if (randomOrder) {
        p->frame = uint32_t(RandomUpToInt(int(frames) - 1));
      } else {
        p->frame += n;
        p->frame %= frames;
      }
    }
  }
}

// UpdateAndDraw multiplies the size by this factor. With a fade-in fraction of 0.25 and a start
// factor of 0, t = 0.1 gives 0.4. Where the fades overlap, the fade-in wins, and a zero fraction
// never reaches its division.
float EffectParticleSystem::GetFadeFactor(float t) const {
  if (t < fadeInFraction) return Lerp(startFactor, 1.0f, t / fadeInFraction);
  if (1.0f - t < fadeOutFraction) return Lerp(endFactor, 1.0f, (1.0f - t) / fadeOutFraction);
  return 1.0f;
}

void EffectParticleSystem::GetFrameRect(uint32_t frame, float u0, float v0, float u1, float v1, float* rect) const {
  float du = (u1 - u0) / float(columns), dv = (v1 - v0) / float(rows);
  // Row-major cells: every frame of a rows x columns sheet has its own cell.
  uint32_t c = frame % uint32_t(columns), r = frame / uint32_t(columns);
  // Frame 6 on a sheet of 2 rows and 4 columns is column 2, row 1; over 0..1 that is u 0.5 to 0.75
  // and v 0.5 to 1.
  rect[0] = u0 + float(c) * du;
  rect[1] = v0 + float(r) * dv;
  rect[2] = u0 + float(c + 1) * du;
  rect[3] = v0 + float(r + 1) * dv;
}

// ---------------------------------------------------------------- containers

ParticleContainer::ParticleContainer(uint32_t f) : ActiveEffect("", f & 0xFFFu, uint32_t(sizeof(ParticleNode))) {}

ParticleRecord* ParticleContainer::AcquireParticle() {
  ActiveNode* node = AcquireInstance();
  return node ? &static_cast<ParticleNode*>(node)->particle : nullptr;
}

void ParticleContainer::ReleaseParticle(ParticleRecord* particle) {
  const uint8_t* at = reinterpret_cast<const uint8_t*>(particle);
  if (!particle || !pool || at < pool || at >= pool + size_t(capacity) * nodeSize) return;
  // The record lies inside its node, so dividing its byte offset in the pool by the node size
  // drops the remainder and gives the node's index. Pointers outside the pool were ignored above.
  ReleaseInstance(NodeAt(uint32_t(size_t(at - pool) / nodeSize)));
}

void SpriteParticles::Update() {
  if (!activeHead) return;
  float cell[4];
  GetSpriteRect(row, column, &cell[0], &cell[1], &cell[2], &cell[3]);
  UpdateAndDraw([&](const ParticleRecord& p, float size, uint32_t colour) {
    // Unanimated systems keep frame 0: the first frame of the sheet, not the whole cell.
    float rect[4];
    GetFrameRect(p.frame, cell[0], cell[1], cell[2], cell[3], rect);
    qor3DStream_SSPush(p.position, rect[0], rect[1], rect[2], rect[3], size, size, colour, p.rotation);
  });
}

TexturedParticles::TexturedParticles(uint32_t f, const char* textureName)
    : ParticleContainer(f), texture(CreateEffectTexture(textureName)) {}

TexturedParticles::~TexturedParticles() { ReleaseEffectTexture(&texture); }

void TexturedParticles::Update() {
  if (!activeHead) return;
  // The pushes in the callback must fall between the begin and end calls; an empty container has
  // returned already and opens no stream.
  BeginSpriteStream(texture, blendCode, colourOpCode);
  UpdateAndDraw([&](const ParticleRecord& p, float size, uint32_t colour) {
    float rect[4];
    GetFrameRect(p.frame, 0, 0, 1, 1, rect);
    qor3DStream_SPushUV(p.position, size, size, colour, p.rotation, rect[0], rect[1], rect[2], rect[3]);
  });
  EndSpriteStream();
}

}  // namespace qoreffect
