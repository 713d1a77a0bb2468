// Sprite hit effects: a flare that shrinks away, a splash that grows from the
// ground, rising smoke, a burst of spinning particles and a growing textured
// sphere. Each lives in the hit list as a ring of instances.
#include "hits/hit_effects.h"

#include <cmath>
#include <cstring>

#include "particles/particle_emitters.h"
#include "qor/kernel/stream3d.h"
#include "qor/platform/assert.h"
#include "qor/utils/degrees.h"
#include "qor/utils/memory.h"

namespace qoreffect {

// With fadeIn 0 the first test cannot hold for an unsigned age, so there is no division by zero.
// The rise is tested first and wins if the two ramps overlap.
float SpriteFade(const SpriteHitEffect& e, uint32_t age) {
  if (age < e.fadeIn) return float(age) / float(e.fadeIn);
  // The subtraction cannot wrap because age is past fadeOutStart here. With fadeOutStart 800 and
  // fadeOut 200, age 850 gives 0.75.
  if (age > e.fadeOutStart) return 1.0f - float(age - e.fadeOutStart) / float(e.fadeOut);
  return 1.0f;
}

namespace {

// ---------------------------------------------------------------- flare

struct FlareInstance {
  float position[3];
  uint32_t age;
};

// Passes fadeIn 0 and a fadeOut of the whole life, so SpriteFade falls from 1 for as long as the
// flare lives. That value drives the size, not the colour.
class FlareHitEffect : public SpriteHitEffect {
 public:
  float halfSize;
  FlareHitEffect(const char* name, const char* textureName, uint32_t lifeMs, float size, uint32_t argb, uint32_t f)
      : SpriteHitEffect(name, f, sizeof(FlareInstance), textureName, lifeMs, 0, lifeMs, argb), halfSize(size / 2) {}
  // Update and ProbeHitEffect both go through here, so a probe reports the size that is really
  // drawn. A size of 8 has a halfSize of 4, and a fade of 0.75 draws 3.
  float DrawnSize(uint32_t age) const { return SpriteFade(*this, age) * halfSize; }
  void* Spawn() override {
    auto* instance = static_cast<FlareInstance*>(SpawnInstance());
    if (!instance) return nullptr;
    // The position is copied into the slot because the play state describes the current play,
    // while the instance is drawn over many later frames.
    std::memcpy(instance->position, State().play.position, sizeof(instance->position));
    instance->age = 0;
    return instance;
  }
  void Update() override {
    if (BeginIteration()) return;
    BeginSpriteStream(texture, blendCode, colourOpCode);
    AgeInstances<FlareInstance>(*this, life, [&](FlareInstance* instance) {
      float s = DrawnSize(instance->age);
      // The colour goes in unfaded; the flare disappears by shrinking alone.
      qor3DStream_SPushLTRB(instance->position, s, s, colour, 0.0f, 1, 1, 1, 1);
    });
    EndSpriteStream();
  }
};

// ---------------------------------------------------------------- ground splash

struct GroundInstance {
  float position[3];
  uint32_t age;
  float size;
};

// Passes a fadeIn of the whole life and no fadeOut, so SpriteFade rises from 0 towards 1 and
// serves as the growth of the splash.
class GroundHitEffect : public SpriteHitEffect {
 public:
  // Bounds of the random size: size 10 with variance 30 gives 7 to 13.
  float minSize, maxSize;
  GroundHitEffect(const char* name, const char* textureName, uint32_t lifeMs, float size, int variance,
                  uint32_t argb, uint32_t f)
      : SpriteHitEffect(name, f, sizeof(GroundInstance), textureName, lifeMs, lifeMs, 0, argb),
        minSize(size - size * float(variance) / 100.0f),
        maxSize(size + size * float(variance) / 100.0f) {}
  void* Spawn() override {
    auto* instance = static_cast<GroundInstance*>(SpawnInstance());
    if (!instance) return nullptr;
    std::memcpy(instance->position, State().play.position, sizeof(instance->position));
    instance->age = 0;
    // Drawn once per splash and kept, so that growth is smooth; a new draw in Update would make
    // the sprite flicker in size.
    instance->size = RandomFloat(minSize, maxSize);
    return instance;
  }
  void Update() override {
    if (BeginIteration()) return;
    BeginSpriteStream(texture, blendCode, colourOpCode);
    AgeInstances<GroundInstance>(*this, life, [&](GroundInstance* instance) {
      // The colour factor 2 * (1 - f) stays at 1 or above until half of the life has passed, then
      // falls towards 0: f of 0.75 gives 0.5. The splash therefore starts to fade only when it has
      // reached half its size.
      float f = SpriteFade(*this, instance->age);
      float s = f * instance->size;
      // Stands on the hit point: 2s wide and 2s high, the texture's top uppermost.
      qor3DStream_SPushLTRB(instance->position, s, s, GetInstanceColor(2.0f * (1.0f - f)), 0.0f, 1, 0, 1, 2);
    });
    EndSpriteStream();
  }
};

// ---------------------------------------------------------------- smoke

struct SmokeInstance {
  float position[3];
  uint32_t age;
};

// The fade-out takes up all the life that the fade-in leaves, so there is no stretch at constant
// full strength between them.
class SmokeHitEffect : public SpriteHitEffect {
 public:
  // growth is the end scale minus 1, which lets Update start from a scale of 1. An endScale of 3
  // gives growth 2 and a scale of 2 at half life.
  float halfWidth, halfHeight, riseSpeed, growth;
  // lifeMs - fadeInMs is unsigned and would wrap if fadeInMs were the larger. The create function
  // prevents this by limiting the percentage to 100.
  SmokeHitEffect(const char* name, const char* textureName, uint32_t lifeMs, float hw, float hh, float rise,
                 uint32_t fadeInMs, float endScale, uint32_t argb, uint32_t f)
      : SpriteHitEffect(name, f, sizeof(SmokeInstance), textureName, lifeMs, fadeInMs, lifeMs - fadeInMs, argb),
        halfWidth(hw),
        halfHeight(hh),
        riseSpeed(rise),
        growth(endScale - 1.0f) {}
  void* Spawn() override {
    auto* instance = static_cast<SmokeInstance*>(SpawnInstance());
    if (!instance) return nullptr;
    std::memcpy(instance->position, State().play.position, sizeof(instance->position));
    // Lifts the sprite's centre by a quarter of its full height. With halfHeight 4 the centre
    // starts 2 above the hit point, and the sprite reaches from 2 below it to 6 above.
    instance->position[1] += halfHeight / 2;
    instance->age = 0;
    return instance;
  }
  void Update() override {
    if (BeginIteration()) return;
    const ModuleState& st = State();
    BeginSpriteStream(texture, blendCode, colourOpCode);
    AgeInstances<SmokeInstance>(*this, life, [&](SmokeInstance* instance) {
      // The rise is accumulated in the instance, frame by frame, so position no longer holds the
      // hit point after the first update. Frame seconds make the speed independent of the frame
      // rate.
      instance->position[1] += st.clock.seconds * riseSpeed;
      float k = float(instance->age) / float(life) * growth + 1.0f;
      qor3DStream_SPushLTRB(instance->position, k * halfWidth, k * halfHeight,
                            GetInstanceColor(SpriteFade(*this, instance->age)), 0.0f, 1, 1, 1, 1);
    });
    EndSpriteStream();
  }
};

// ---------------------------------------------------------------- particle burst

struct BurstParticle {
  float position[3];
  float angle;
  float velocity[3];
  float width, height;
  float spin;  // radians per second
};

// The particle array belongs to the pool slot, not to one burst: AllocatePool creates it, each
// Spawn overwrites it and the destructor frees it. Releasing an instance must therefore leave the
// pointer alone.
struct BurstInstance {
  uint32_t age;
  uint32_t started;  // particles the spawn started
  BurstParticle* particles;
};

class PSHitEffect : public SpriteHitEffect {
 public:
  // Kept signed so that AllocatePool can recognise and refuse a negative request.
  int32_t count;
  float normalOffset, startRadius, width, height, speed, spinSpeed, growth;
  // Fractions of the base value, converted from percent: 25 becomes 0.25.
  float sizeVariance, speedVariance, spinVariance;
  // Owned by this effect and deleted in its destructor.
  SprayEmitter* emitter;

  PSHitEffect(const char* name, const char* textureName, uint32_t lifeMs, int32_t n, float offset, float radius,
              float w, float h, float polar, float polarSpread, float v, float spinDeg, uint32_t fadeInMs,
              uint32_t fadeOutMs, float grow, int sizeVar, int speedVar, int spinVar, uint32_t argb, uint32_t f)
      : SpriteHitEffect(name, f, sizeof(BurstInstance), textureName, lifeMs, fadeInMs, fadeOutMs, argb),
        count(n),
        normalOffset(offset),
        startRadius(radius),
        width(w),
        height(h),
        speed(v),
        spinSpeed(spinDeg * kDegreesToRadians),
        growth(grow),
        sizeVariance(float(sizeVar) * 0.01f),
        speedVariance(float(speedVar) * 0.01f),
        spinVariance(float(spinVar) * 0.01f),
        emitter(new SprayEmitter(polar * kDegreesToRadians, polarSpread * kDegreesToRadians, 0.0f, kTwoPi, 0.0f)) {}

  ~PSHitEffect() override {
    // Runs before the base class destructor, while the slots can still be reached. The tests cover
    // a pool that was never allocated and slots without an array, as when count is 0; this relies
    // on particles being null in such slots.
    for (uint32_t i = 0; pool && i < capacity; ++i) {
      auto* instance = static_cast<BurstInstance*>(InstanceAt(i));
      if (instance->particles) FreeBlock(instance->particles);
    }
    delete emitter;
  }

  HRESULT AllocatePool(uint32_t poolSize) override {
    // A negative count is refused before the base class allocates anything, and before the cast to
    // unsigned below could turn it into a huge size.
    if (count < 0 || FAILED(HitEffect::AllocatePool(poolSize))) return E_FAIL;
    // An empty burst needs no arrays: Spawn then starts 0 particles and never reads the pointer.
    if (count == 0) return S_OK;
    for (uint32_t i = 0; i < capacity; ++i) {
      auto* instance = static_cast<BurstInstance*>(InstanceAt(i));
      instance->particles = static_cast<BurstParticle*>(AllocBlock(uint32_t(count) * sizeof(BurstParticle)));
      // Arrays allocated so far stay in their slots, where the destructor finds and frees them.
      if (!instance->particles) {
        QOR_ASSERT(!"particle burst arrays could not be allocated");
        return E_FAIL;
      }
    }
    return S_OK;
  }

  void* Spawn() override {
    auto* instance = static_cast<BurstInstance*>(SpawnInstance());
    if (!instance) return nullptr;
    const ModuleState& st = State();
    const float* p = st.play.position;
    const float* n = st.play.normal;
    instance->age = 0;
    // The burst starts normalOffset away from the surface, measured along its normal.
    float origin[3] = {p[0] + normalOffset * n[0], p[1] + normalOffset * n[1], p[2] + normalOffset * n[2]};
    // The rotation that carries +y onto the normal; a normal straight down
    // turns about x.
    const float y[3] = {0, 1, 0};
    float cross[3], axis[3] = {1, 0, 0};
    Cross(y, n, cross);
    Normalized(cross, axis);
    // Rounding can push the y of a unit normal slightly past 1 or -1, where acos returns NaN, so
    // it is clamped first.
    float ny = n[1] < -1.0f ? -1.0f : n[1] > 1.0f ? 1.0f : n[1];
    float angle = std::acos(ny);
    // For a normal practically equal to +y the cross product is close to zero and gives no usable
    // axis. No turn is needed there, so it is skipped.
    bool rotate = std::fabs(angle) >= 0.0001f;
    // Integer division thins the burst: a count of 10 with gap 3 starts 3 particles, and a gap
    // above count starts none. gap has to be at least 1, which also keeps the loop inside the
    // count entries of the array.
    int32_t started = count / st.gap;
    instance->started = uint32_t(started);
    for (int32_t i = 0; i < started; ++i) {
      BurstParticle& particle = instance->particles[i];
      float offset[3], d[3];
      emitter->Generate(offset, d);
      // The turn has to come before the lines below, because d sets both the starting point on the
      // radius and the direction of flight.
      if (rotate) RotateAbout(axis, angle, d);
      for (int k = 0; k < 3; ++k) particle.position[k] = origin[k] + startRadius * d[k];
      particle.angle = RandomUpTo(kTwoPi);
      // Shifts a random amount down by the variance so that it centres on 0: a speedVariance of
      // 0.25 gives factors from 0.75 to 1.25. Size and spin below use the same form.
      float v = speed * (1.0f + RandomUpTo(2.0f * speedVariance) - speedVariance);
      for (int k = 0; k < 3; ++k) particle.velocity[k] = d[k] * v;
      // One factor for both width and height, so particles vary in size but keep their
      // proportions.
      float s = 1.0f + RandomUpTo(2.0f * sizeVariance) - sizeVariance;
      particle.width = s * width;
      particle.height = s * height;
      particle.spin = float(RandomSign()) * spinSpeed * (1.0f + RandomUpTo(2.0f * spinVariance) - spinVariance);
    }
    return instance;
  }

  void Update() override {
    if (BeginIteration()) return;
    const ModuleState& st = State();
    BeginSpriteStream(texture, blendCode, colourOpCode);
    AgeInstances<BurstInstance>(*this, life, [&](BurstInstance* instance) {
      // growth is the amount added to the scale over the life, not the final scale: 0 keeps the
      // size constant and 1 approaches double size.
      float scale = float(instance->age) / float(life) * growth + 1.0f;
      uint32_t c = GetInstanceColor(SpriteFade(*this, instance->age));
      // Goes up to started rather than count; entries beyond it may be left from an earlier burst
      // in this slot or never have been filled.
      for (uint32_t i = 0; i < instance->started; ++i) {
        BurstParticle& particle = instance->particles[i];
        for (int k = 0; k < 3; ++k) particle.position[k] += st.clock.seconds * particle.velocity[k];
        particle.angle += st.clock.seconds * particle.spin;
        qor3DStream_SPushOriented(particle.position, scale * particle.width, scale * particle.height, c,
                                  particle.angle);
      }
    });
    EndSpriteStream();
  }
};

// ---------------------------------------------------------------- sphere

struct SphereInstance {
  uint32_t age;
  // Holds rotation and position only. Update puts the current scale into a copy.
  D3DMATRIX placement;
};

// All instances share one mesh, built once at the end size. Each draw sets its own world matrix
// and recolours the shared vertices, so instances have to be coloured and drawn one after the
// other.
class SphereHitEffect : public SpriteHitEffect {
 public:
  // These are diameters; BuildMesh halves endSize to get the radius.
  float startSize, endSize, sizeRange;
  int32_t segments;
  float uRepeat, vRepeat;
  ColouredVertex* vertices = nullptr;
  uint32_t vertexCount = 0;
  uint16_t* indices = nullptr;
  uint32_t indexCount = 0;

  SphereHitEffect(const char* name, const char* textureName, uint32_t lifeMs, float start, float end, int32_t s,
                  float u, float v, uint32_t argb, uint32_t f)
      : SpriteHitEffect(name, f, sizeof(SphereInstance), textureName, lifeMs, 0, lifeMs, argb),
        startSize(start),
        endSize(end),
        sizeRange(end - start),
        segments(s),
        uRepeat(u),
        vRepeat(v) {}
  ~SphereHitEffect() override {
    // Either pointer can be null when AllocatePool refused the segments or failed before reaching
    // the mesh.
    if (vertices) FreeBlock(vertices);
    if (indices) FreeBlock(indices);
  }

  HRESULT AllocatePool(uint32_t poolSize) override {
    // Fewer than 4 segments leave no latitude rings (a negative index
    // count); more vertices than 16-bit indices reach cannot be drawn.
    if (segments < 4) return E_FAIL;
    // Calculated in 64 bits so that a huge segment count cannot overflow before it is compared
    // with the limit. For 8 segments R is 2, giving 9 * 4 + 2 = 38 vertices and 3 * 2 * 8 * 3 =
    // 144 indices.
    const int64_t S = segments, R = S / 4;
    const int64_t vertexTotal = (S + 1) * 2 * R + 2;
    if (vertexTotal > 65535) return E_FAIL;
    if (FAILED(HitEffect::AllocatePool(poolSize))) return E_FAIL;
    vertexCount = uint32_t(vertexTotal);
    // Each pole takes a fan of S triangles and each of the 2R - 2 bands between them takes 2S,
    // which adds up to 2S(2R - 1) triangles.
    indexCount = uint32_t(3 * 2 * S * (2 * R - 1));
    vertices = static_cast<ColouredVertex*>(AllocBlock(vertexCount * sizeof(ColouredVertex)));
    indices = static_cast<uint16_t*>(AllocBlock(indexCount * sizeof(uint16_t)));
    if (!vertices || !indices) {
      QOR_ASSERT(!"sphere mesh could not be allocated");
      return E_FAIL;
    }
    BuildMesh(int(S), int(R));
    return S_OK;
  }

  // Vertex 0 is the top pole, the rings follow from top to bottom with S + 1 vertices each, and
  // the final vertex is the bottom pole. The index arithmetic below depends on this layout.
  void BuildMesh(int S, int R) {
    const float r = endSize / 2;
    const float latitude = 0.5f * kPi / float(R), longitude = kTwoPi / float(S);
    auto put = [&](uint32_t at, float x, float y, float z, float u, float v) {
      ColouredVertex& vertex = vertices[at];
      vertex.x = x, vertex.y = y, vertex.z = z;
      vertex.color = colour;
      vertex.u = u, vertex.v = v;
    };
    put(0, 0, r, 0, uRepeat * 0.5f, 0);
    for (int k = 0; k < 2 * R; ++k) {
      float theta = float(k + 1) * latitude;
      float ringX = -r * std::sin(theta), ringY = r * std::cos(theta);
      float v = vRepeat * float(k + 1) / float(R);
      // Mirrors the texture at the equator: with vRepeat 1 and R 2, the first three rings get v of
      // 0.5, 1 and 0.5.
      if (v > 1.0f) v = 2.0f - v;
      // Runs to S inclusive. The extra vertex lies on top of the ring's first one but has u equal
      // to uRepeat, so the texture does not run backwards across the seam.
      for (int j = 0; j <= S; ++j) {
        float phi = (float(j) + 0.5f) * longitude;
        put(uint32_t(k * (S + 1) + j + 1), ringX * std::cos(phi), ringY, -ringX * std::sin(phi),
            float(j) / float(S) * uRepeat, v);
      }
    }
    const uint32_t last = vertexCount - 1;
    put(last, 0, -r, 0, uRepeat * 0.5f, 0);
    uint32_t n = 0;
    auto tri = [&](uint32_t a, uint32_t b, uint32_t c) {
      indices[n++] = uint16_t(a), indices[n++] = uint16_t(b), indices[n++] = uint16_t(c);
    };
    // No wrap-around is needed at the end of the ring: for j = S - 1 the fan uses vertices S and S
    // + 1, the latter being the seam copy.
    for (int j = 0; j < S; ++j) tri(0, j + 1, j + 2);
    // With R of 1 the bound is -1 and no bands are made, so both fans meet on the same ring. This
    // needs k and R to be signed.
    for (int k = 0; k <= 2 * R - 3; ++k)
      for (int j = 0; j < S; ++j) {
        // a and b lie on the upper ring, c and d below them. With 8 segments the first quad is 1,
        // 2, 10, 11 and yields triangles 1, 10, 2 and 2, 10, 11.
        uint32_t a = k * (S + 1) + j + 1, b = a + 1, c = (k + 1) * (S + 1) + j + 1, d = c + 1;
        tri(a, c, b);
        tri(b, c, d);
      }
    const uint32_t base = (2 * R - 2) * (S + 1);
    // The ring vertices come in the opposite order to the top fan, which keeps the winding
    // consistent over the whole sphere. Update draws with culling on, so a reversed fan would
    // vanish or show its inside.
    for (int j = 0; j < S; ++j) tri(last, base + j + 2, base + j + 1);
    // Ties the loops to the count formula in AllocatePool; changing one without the other would
    // leave indices unset or overrun the buffer.
    QOR_ASSERT(n == indexCount);
  }

  void* Spawn() override {
    auto* instance = static_cast<SphereInstance*>(SpawnInstance());
    if (!instance) return nullptr;
    const PlayContext& play = State().play;
    instance->age = 0;
    const float* n = play.normal;
    // A frame with y on the normal; a normal along x takes its x axis from z.
    float x[3] = {1, 0, 0}, z[3] = {0, 0, 1}, t[3], u[3];
    const float xAxis[3] = {1, 0, 0}, zAxis[3] = {0, 0, 1};
    // The two cross products project the x axis onto the plane of the surface. The result is zero
    // when the normal lies along x, and the failed normalisation then selects the z axis instead.
    Cross(xAxis, n, t);
    Cross(n, t, u);
    if (!Normalized(u, x)) {
      Cross(zAxis, n, t);
      Cross(n, t, u);
      Normalized(u, x);
    }
    Cross(x, n, t);
    Normalized(t, z);
    D3DMATRIX& m = instance->placement;
    const float* p = play.position;
    // The rows are the x axis, normal, z axis and position, in Direct3D's row-vector layout with
    // the translation in the fourth row.
    m._11 = x[0], m._12 = x[1], m._13 = x[2], m._14 = 0;
    m._21 = n[0], m._22 = n[1], m._23 = n[2], m._24 = 0;
    m._31 = z[0], m._32 = z[1], m._33 = z[2], m._34 = 0;
    m._41 = p[0], m._42 = p[1], m._43 = p[2], m._44 = 1;
    return instance;
  }

  void Update() override {
    if (BeginIteration()) return;
    D3DMATRIX saved;
    // The world matrix is saved because each sphere replaces it, and put back once all are drawn.
    DevGetWorld(&saved);
    DevSetCull(true);
    // Repeat counts above 1 need texture coordinates to wrap, so clamping must be off.
    DevSetStage0Clamp(false);
    BeginSpriteStream(texture, blendCode, colourOpCode);
    AgeInstances<SphereInstance>(*this, life, [&](SphereInstance* instance) {
      // Falls from 1 towards 0 over the life and drives both the colour and, inverted, the growth.
      float f = SpriteFade(*this, instance->age);
      uint32_t c = GetInstanceColor(f);
      for (uint32_t i = 0; i < vertexCount; ++i) vertices[i].color = c;
      // The mesh already has the end size, so the scale is the wanted diameter divided by endSize.
      // Growing from 2 to 10, a fade of 0.5 gives (2 + 4) / 10 = 0.6.
      float scale = (startSize + (1.0f - f) * sizeRange) / endSize;
      // Scaling the stored placement itself would multiply up from frame to frame. The fourth row
      // is left unscaled so that the sphere stays on the hit point.
      D3DMATRIX world = instance->placement;
      world._11 *= scale, world._12 *= scale, world._13 *= scale;
      world._21 *= scale, world._22 *= scale, world._23 *= scale;
      world._31 *= scale, world._32 *= scale, world._33 *= scale;
      DevSetWorld(world);
      DevDrawColouredIndexedList(vertices, vertexCount, indices, indexCount);
    });
    EndSpriteStream();
    DevSetWorld(saved);
    DevSetCull(false);
  }
};

}  // namespace

bool ProbeHitEffect(const char* name, uint32_t age, HitProbe* probe) {
  // The hit list is searched first, so a hit effect hides a fire effect of the same name.
  EffectBase* effect = FindHitEffect(name);
  if (!effect) effect = FindFireEffect(name);
  if (!effect || !probe) return false;
  *probe = HitProbe{};
  // Fire effects can pass this cast too, since SpriteFade also accepts them.
  if (auto* sprite = dynamic_cast<SpriteHitEffect*>(effect)) probe->fade = SpriteFade(*sprite, age);
  if (auto* flare = dynamic_cast<FlareHitEffect*>(effect)) probe->drawnSize = flare->DrawnSize(age);
  if (auto* burst = dynamic_cast<PSHitEffect*>(effect)) {
    // Equal head and tail mean an empty ring, for which particles stays 0. Otherwise the newest
    // instance is just before head, wrapping round: head 0 with capacity 8 gives slot 7.
    if (burst->head != burst->tail) {
      uint32_t newest = burst->head ? burst->head - 1 : burst->capacity - 1;
      probe->particles = static_cast<BurstInstance*>(burst->InstanceAt(newest))->started;
    }
  }
  if (auto* sphere = dynamic_cast<SphereHitEffect*>(effect)) {
    probe->vertexCount = sphere->vertexCount;
    probe->indexCount = sphere->indexCount;
  }
  ProbeDecal(effect, probe);
  return true;
}

}  // namespace qoreffect

using namespace qoreffect;

HRESULT qorEffect_CreateFlareHitEffect(const char* name, const char* texture, uint32_t lifeMs, float size,
                                       uint32_t colour, uint32_t flags, uint32_t poolSize) {
  if (FAILED(CheckCreation(kHitList, name, {size}))) return E_FAIL;
  return FinishCreation(kHitList, new FlareHitEffect(name, texture, lifeMs, size, colour, flags), poolSize,
                        0xFFFFFFFFu);
}

HRESULT qorEffect_CreateGroundHitEffect(const char* name, const char* texture, uint32_t lifeMs, float size,
                                        int sizeVariancePercent, uint32_t colour, uint32_t flags,
                                        uint32_t poolSize) {
  if (FAILED(CheckCreation(kHitList, name, {size}))) return E_FAIL;
  return FinishCreation(kHitList,
                        new GroundHitEffect(name, texture, lifeMs, size, sizeVariancePercent, colour, flags),
                        poolSize, 0xFFFFFFFFu);
}

HRESULT qorEffect_CreateSmokeHitEffect(const char* name, const char* texture, uint32_t lifeMs, float halfWidth,
                                       float halfHeight, float riseSpeed, int fadeInPercent, float endScale,
                                       uint32_t colour, uint32_t flags, uint32_t poolSize) {
  if (FAILED(CheckCreation(kHitList, name, {halfWidth, halfHeight, riseSpeed, endScale}))) return E_FAIL;
  // Limits the percentage to 0 to 100, which keeps the fade-in within the life as the constructor
  // requires.
  uint32_t percent = fadeInPercent < 0 ? 0u : fadeInPercent > 100 ? 100u : uint32_t(fadeInPercent);
  // The product is formed in 64 bits because a long life times 100 can exceed 32 bits. A life of
  // 1000 ms with 25 percent gives 250 ms.
  uint32_t fadeIn = uint32_t(uint64_t(lifeMs) * percent / 100u);
  return FinishCreation(kHitList,
                        new SmokeHitEffect(name, texture, lifeMs, halfWidth, halfHeight, riseSpeed, fadeIn, endScale,
                                           colour, flags),
                        poolSize, 0xFFFFFFFFu);
}

HRESULT qorEffect_CreatePSHitEffect(const char* name, const char* texture, uint32_t lifeMs, int count,
                                    float normalOffset, float startRadius, float width, float height,
                                    float polarAngle, float polarSpread, float speed, float spinSpeed,
                                    uint32_t fadeInMs, uint32_t fadeOutMs, float growth, int sizeVariancePercent,
                                    int speedVariancePercent, int spinVariancePercent, uint32_t colour,
                                    uint32_t flags, uint32_t poolSize) {
  // Only the float parameters are passed to this check; a negative count is refused by
  // AllocatePool.
  if (FAILED(CheckCreation(kHitList, name,
                           {normalOffset, startRadius, width, height, polarAngle, polarSpread, speed, spinSpeed,
                            growth})))
    return E_FAIL;
  return FinishCreation(kHitList,
                        new PSHitEffect(name, texture, lifeMs, count, normalOffset, startRadius, width, height,
                                        polarAngle, polarSpread, speed, spinSpeed, fadeInMs, fadeOutMs, growth,
                                        sizeVariancePercent, speedVariancePercent, spinVariancePercent, colour,
                                        flags),
                        poolSize, 0xFFFFFFFFu);
}

HRESULT qorEffect_CreateSphereHitEffect(const char* name, const char* texture, uint32_t lifeMs, float startSize,
                                        float endSize, int segments, float uRepeat, float vRepeat, uint32_t colour,
                                        uint32_t flags, uint32_t poolSize) {
  // The segment limits are not tested here but in AllocatePool, which needs them to size the mesh.
  if (FAILED(CheckCreation(kHitList, name, {startSize, endSize, uRepeat, vRepeat}))) return E_FAIL;
  return FinishCreation(kHitList,
                        new SphereHitEffect(name, texture, lifeMs, startSize, endSize, segments, uRepeat, vRepeat,
                                            colour, flags),
                        poolSize, 0xFFFFFFFFu);
}
