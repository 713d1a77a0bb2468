// Test hooks of the user effects and particle containers
// (include/qor/effect/effect_user_test.h). Built into the test build only.
#include <cstring>

#include "qor/effect/effect_test.h"
#include "qor/effect/effect_user_test.h"
#include "user/user_effects.h"

using namespace qoreffect;

namespace {

// Gives tests a view into live user effects by copying their state into plain structs that the
// caller supplies. An effect is found by name in the user list and narrowed with dynamic_cast, so
// a missing name and an effect of the wrong kind end the same way, in a failure value. Most hooks
// only read, but the spawn hook writes the play and spawn contexts that the module shares, and the
// generate hook runs the effect's emitter directly.
UserEffect* FindUser(const char* name) { return dynamic_cast<UserEffect*>(FindEffect(kUserList, name)); }
PSUserEffect* FindPS(const char* name) { return dynamic_cast<PSUserEffect*>(FindEffect(kUserList, name)); }
ParticleContainer* FindContainer(const char* name) {
  PSUserEffect* ps = FindPS(name);
  return ps ? ps->particles : nullptr;
}

}  // namespace

// Returns the full number of instances, however few were written: with 5 instances and max 3,
// three entries are filled and 5 comes back. A null out therefore just counts. -1 means no such
// user effect, while 0 means the effect exists with no instances.
int32_t qorEffectUserTest_Instances(const char* name, QorEffectTestUserInstance* out, int32_t max) {
  UserEffect* user = FindUser(name);
  if (!user) return -1;
  int32_t n = 0;
  for (ListNode* node = user->instances; node; node = node->next, ++n) {
    // Skips the copy but not the count; a break here would cap the result at max.
    if (!out || n >= max) continue;
    QorEffectTestUserInstance& o = out[n];
    o = QorEffectTestUserInstance{};
    UserEffectInstance* instance = static_cast<UserEffectInstance*>(node);
    o.playMode = instance->playMode;
    o.level = instance->level;
    // The casts pick out fields that only some kinds of instance have. For the other kinds these
    // fields keep the values of the reset above, so a caller's old data never shows through.
    if (ConeInstance* cone = dynamic_cast<ConeInstance*>(instance)) o.uScroll = cone->uScroll, o.vScroll = cone->vScroll;
    if (PSUserInstance* ps = dynamic_cast<PSUserInstance*>(instance)) {
      std::memcpy(o.velocity, ps->velocity, sizeof(o.velocity));
      std::memcpy(o.lastPosition, ps->lastPosition, sizeof(o.lastPosition));
      o.emitTimer = ps->emitTimer, o.emitInterval = ps->emitInterval, o.motionTimer = ps->motionTimer;
    }
  }
  return n;
}

// On failure the caller's struct is left untouched, because the reset comes after the checks.
// Fields of a more specific kind are filled only when the cast to it succeeds.
HRESULT qorEffectUserTest_GetUserEffect(const char* name, QorEffectTestUserEffect* out) {
  UserEffect* user = FindUser(name);
  if (!user || !out) return E_FAIL;
  *out = QorEffectTestUserEffect{};
  out->flags = user->flags, out->blendCode = user->blendCode, out->colourOpCode = user->colourOpCode;
  if (TexturedUserEffect* textured = dynamic_cast<TexturedUserEffect*>(user)) {
    out->fadeOffMs = textured->fadeOffMs, out->fadeOnMs = textured->fadeOnMs;
    out->minLevel = textured->minLevel, out->maxLevel = textured->maxLevel;
  }
  if (SpriteUserEffect* sprite = dynamic_cast<SpriteUserEffect*>(user)) out->texture = sprite->texture;
  if (ConeUserEffect* cone = dynamic_cast<ConeUserEffect*>(user)) out->stripVertices = cone->vertexCount;
  return S_OK;
}

// Returns the whole strip length even if max cut the copy short, so a first call with null out
// gives the size to allocate. A negative max copies nothing.
int32_t qorEffectUserTest_ConeStrip(const char* name, QorEffectTestConeVertex* out, int32_t max) {
  ConeUserEffect* cone = dynamic_cast<ConeUserEffect*>(FindEffect(kUserList, name));
  if (!cone) return -1;
  for (uint32_t k = 0; k < cone->vertexCount && out && int32_t(k) < max; ++k) {
    const ConeVertex& v = cone->strip[k];
    out[k].position[0] = v.x, out[k].position[1] = v.y, out[k].position[2] = v.z;
    out[k].colour = v.color, out[k].u = v.u, out[k].v = v.v;
  }
  return int32_t(cone->vertexCount);
}

int32_t qorEffectUserTest_Particles(const char* name, QorEffectTestParticle* out, int32_t max) {
  ParticleContainer* container = FindContainer(name);
  if (!container) return -1;
  int32_t n = 0;
  for (ActiveNode* node = container->activeHead; node; node = node->next, ++n) {
    if (!out || n >= max) continue;
    // Each node on the active list is taken to be a ParticleNode without a check, so only such
    // nodes may be linked there.
    const ParticleRecord& p = static_cast<ParticleNode*>(node)->particle;
    QorEffectTestParticle& o = out[n];
    // The entry is not reset first, unlike in the instance hook, so a field added to
    // QorEffectTestParticle needs its own assignment here.
    o.age = p.age, o.life = p.life, o.size = p.size, o.rotation = p.rotation, o.spin = p.spin;
    std::memcpy(o.position, p.position, sizeof(o.position));
    std::memcpy(o.velocity, p.velocity, sizeof(o.velocity));
    std::memcpy(o.acceleration, p.acceleration, sizeof(o.acceleration));
    o.frame = p.frame, o.frameTimer = p.frameTimer, o.framePeriod = p.framePeriod, o.resting = p.resting;
  }
  return n;
}

// Merges two sources into one struct: the container's drawing and motion settings, and the
// effect's emission ranges. It fails when the effect has no container.
HRESULT qorEffectUserTest_GetParticleSystem(const char* name, QorEffectTestParticleSystem* out) {
  PSUserEffect* ps = FindPS(name);
  if (!ps || !ps->particles || !out) return E_FAIL;
  const ParticleContainer& c = *ps->particles;
  *out = QorEffectTestParticleSystem{};
  // The list is worked out from the container's type, not read from a field: TexturedParticles
  // reports overlay, any other container async.
  out->list = dynamic_cast<const TexturedParticles*>(&c) ? QOREFFECTTEST_OVERLAY : QOREFFECTTEST_ASYNC;
  out->capacity = c.capacity, out->live = c.LiveCount(), out->flags = c.flags;
  out->animated = c.animated, out->rows = c.rows, out->columns = c.columns;
  out->frames = c.frames, out->frameRate = c.frameRate, out->minFrameRate = c.minFrameRate;
  out->maxFrameRate = c.maxFrameRate, out->minFramePeriod = c.minFramePeriod, out->maxFramePeriod = c.maxFramePeriod;
  out->randomStart = c.randomStart, out->randomOrder = c.randomOrder;
  out->fadeInFraction = c.fadeInFraction, out->fadeOutFraction = c.fadeOutFraction;
  out->startFactor = c.startFactor, out->endFactor = c.endFactor;
  out->frictionH = c.frictionH, out->frictionV = c.frictionV, out->bounce = c.bounce;
  out->defaultColour = c.defaultColour, out->hasKeys = c.colourKeys != nullptr;
  // From here the values come from the effect itself, as the min and max of each range.
  out->burstMin = ps->burst.min, out->burstMax = ps->burst.max;
  out->intervalMin = ps->interval.min, out->intervalMax = ps->interval.max;
  out->lifeMin = ps->life.min, out->lifeMax = ps->life.max;
  out->speedMin = ps->speed.min, out->speedMax = ps->speed.max;
  out->spinMin = ps->spin.min, out->spinMax = ps->spin.max;
  out->sizeMin = ps->size.min, out->sizeMax = ps->size.max;
  std::memcpy(out->acceleration, ps->acceleration, sizeof(out->acceleration));
  out->inheritance = ps->inheritance, out->randomRotation = ps->randomRotation;
  if (const TexturedParticles* textured = dynamic_cast<const TexturedParticles*>(&c)) out->texture = textured->texture;
  return S_OK;
}

// Puts one particle with exact values straight into the container, going round the emitter and the
// effect's random ranges. A null acceleration counts as zero; a null position or velocity fails
// before any shared state is touched.
HRESULT qorEffectUserTest_SpawnParticle(const char* name, const float* position, const float* velocity,
                                        const float* acceleration, uint32_t life, float size) {
  ParticleContainer* container = FindContainer(name);
  if (!container || !position || !velocity) return E_FAIL;
  PlayContext& play = State().play;
  // Needs to be a copy, since play is a reference to the shared context that the next lines
  // overwrite. It is put back before the return, also when no particle was spawned.
  const PlayContext saved = play;
  ParticleSpawn& spawn = SpawnContext();
  std::memcpy(play.position, position, sizeof(play.position));
  // Cleared so that an angle left by an earlier play can't reach this spawn.
  play.spinAngle = 0;
  std::memcpy(spawn.velocity, velocity, sizeof(spawn.velocity));
  for (int i = 0; i < 3; ++i) spawn.acceleration[i] = acceleration ? acceleration[i] : 0.0f;
  spawn.life = life, spawn.size = size, spawn.spin = 0;
  ParticleRecord* p = container->SpawnParticle();
  play = saved;
  return p ? S_OK : E_FAIL;
}

float qorEffectUserTest_FadeFactor(const char* name, float t) {
  ParticleContainer* container = FindContainer(name);
  return container ? container->GetFadeFactor(t) : -1.0f;
}

// Returns 0 when there is no container, which a test can't tell from a colour whose value is 0.
uint32_t qorEffectUserTest_Colour(const char* name, float t) {
  ParticleContainer* container = FindContainer(name);
  return container ? container->ColourAt(t) : 0;
}

HRESULT qorEffectUserTest_FrameRect(const char* name, uint32_t frame, float u0, float v0, float u1, float v1,
                                    float* rect) {
  ParticleContainer* container = FindContainer(name);
  if (!container || !rect) return E_FAIL;
  container->GetFrameRect(frame, u0, v0, u1, v1, rect);
  return S_OK;
}

// Asks the emitter for one position and direction without spawning a particle here, so a test can
// sample the emitter's shape by calling it repeatedly.
HRESULT qorEffectUserTest_Generate(const char* name, float* position, float* direction) {
  PSUserEffect* ps = FindPS(name);
  if (!ps || !ps->emitter || !position || !direction) return E_FAIL;
  ps->emitter->Generate(position, direction);
  return S_OK;
}
