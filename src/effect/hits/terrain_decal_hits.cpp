// Terrain decal hit effects: the terrain triangles around a hit, taken through
// the pick-area callback into a fixed vertex ring, textured from above and
// drawn until the instance ends: an expanding ring, and a spot that holds and
// then fades (also the light spots of hits and of firing weapons).
#include <cstring>

#include "hits/hit_effects.h"
#include "qor/platform/assert.h"
#include "qor/utils/memory.h"

namespace qoreffect {

namespace {

constexpr uint32_t kRingVertices = 1800;
constexpr uint32_t kPickVertices = 600;

// Filled by the pick-area callback, one hit at a time.
ColouredVertex g_pick[kPickVertices];

// vertices points into the effect's ring and is not owned. The span is one unbroken run, since it
// is drawn with a single call. position is kept so that the texture can be mapped again after the
// play context has moved on.
struct DecalInstance {
  uint32_t age;
  ColouredVertex* vertices;
  uint32_t firstVertex;
  uint32_t vertexCount;
  float position[3];
};

// Runs two rings side by side, the base class's instances and the vertices here. Spans are handed
// out in hit order and freed oldest first, so releasing an instance only has to move vertexTail.
class THitEffect : public SpriteHitEffect {
 public:
  float size;
  ColouredVertex* vertices = nullptr;
  uint32_t vertexTail = 0;  // first vertex of the oldest live instance
  uint32_t vertexHead = 0;  // next free vertex
  bool vertexFull = false;  // head has come round to tail: no vertex is free

  THitEffect(const char* name, const char* textureName, uint32_t lifeMs, uint32_t fadeOutMs, float s, uint32_t argb,
             uint32_t f)
      : SpriteHitEffect(name, f, sizeof(DecalInstance), textureName, lifeMs, 0, fadeOutMs, argb), size(s) {
    DropMipLevels(&texture);
  }
  ~THitEffect() override {
    if (vertices) FreeBlock(vertices);
  }

  HRESULT AllocatePool(uint32_t poolSize) override {
    if (FAILED(HitEffect::AllocatePool(poolSize))) return E_FAIL;
    vertices = static_cast<ColouredVertex*>(AllocBlock(kRingVertices * sizeof(ColouredVertex)));
    if (!vertices) return E_FAIL;
    vertexHead = vertexTail = 0;
    return S_OK;
  }

  // The oldest instance has to be read before the base class drops it. Moving the tail to the end
  // of its span frees those vertices.
  void ReleaseOldest() override {
    if (capacity && tail != head) {
      const auto* oldest = static_cast<const DecalInstance*>(InstanceAt(tail));
      vertexTail = oldest->firstVertex + oldest->vertexCount;
      vertexFull = false;
    }
    HitEffect::ReleaseOldest();
  }

  // Reserves count vertices in one unbroken run, or fails and leaves the ring unchanged. With head
  // 1500 and tail 700, a request for 400 does not fit in the last 300, so it starts at 0 and head
  // becomes 400; the 300 are skipped.
  HRESULT AllocateVertices(uint32_t count, uint32_t* first) {
    if (vertexFull) return E_FAIL;
    if (vertexHead < vertexTail) {
      // The gap must be larger than count, not equal to it, so that head stops short of tail:
      // equal positions mean an empty ring unless vertexFull is set.
      if (vertexTail - vertexHead <= count) return E_FAIL;
      *first = vertexHead;
      vertexHead += count;
    } else if (kRingVertices - vertexHead < count) {
      if (vertexTail <= count) return E_FAIL;
      *first = 0;
      vertexHead = count;
    } else {
      *first = vertexHead;
      vertexHead += count;
      // With head 1200 and tail 0, a request for 600 ends at 1800, wraps to 0 and meets the tail,
      // which sets vertexFull below.
      if (vertexHead == kRingVertices) vertexHead = 0;
      // Ending on the oldest decal's first vertex fills the ring; it is not empty.
      if (count && vertexHead == vertexTail) vertexFull = true;
    }
    return S_OK;
  }

  // Without a callback, after a failed pick or with too little room in the ring, the hit leaves no
  // decal. A pick that finds no vertices can still make an instance, with an empty span.
  void* Spawn() override {
    const ModuleState& st = State();
    if (!st.pickAreaCallback) return nullptr;
    uint32_t count = 0;
    HRESULT hr = st.pickAreaCallback(st.play.position, size, g_pick, sizeof(ColouredVertex), kPickVertices, &count,
                                     0, 0);
    if (FAILED(hr)) {
      QOR_ASSERT(!"terrain area pick failed");
      return nullptr;
    }
    if (count > kPickVertices) return nullptr;  // more than it was given room for
    uint32_t first = 0;
    if (FAILED(AllocateVertices(count, &first))) return nullptr;
    auto* instance = static_cast<DecalInstance*>(SpawnInstance());
    if (!instance) return nullptr;
    instance->age = 0;
    instance->vertexCount = count;
    instance->firstVertex = first;
    instance->vertices = vertices + first;
    std::memcpy(instance->position, st.play.position, sizeof(instance->position));
    if (count) std::memcpy(instance->vertices, g_pick, count * sizeof(ColouredVertex));
    return instance;
  }

  // The texture over the square of half-extent s around centre, from above.
  static void MapTexture(ColouredVertex* v, uint32_t count, const float* centre, float halfExtent, uint32_t c) {
    // Keeps the divisions below finite when a ring starts with no extent.
    float s = halfExtent > 0.001f ? halfExtent : 0.001f;
    for (uint32_t i = 0; i < count; ++i) {
      // The centre maps to (0.5, 0.5). With s = 4, a vertex 2 units along both +x and +z gets u =
      // 0.75 and v = 0.25, as v runs against z.
      v[i].u = (1.0f + (v[i].x - centre[0]) / s) * 0.5f;
      v[i].v = (1.0f - (v[i].z - centre[2]) / s) * 0.5f;
      v[i].color = c;
    }
  }
  static void SetColour(ColouredVertex* v, uint32_t count, uint32_t c) {
    for (uint32_t i = 0; i < count; ++i) v[i].color = c;
  }
};

class TRingHitEffect : public THitEffect {
 public:
  TRingHitEffect(const char* name, const char* textureName, uint32_t lifeMs, float s, uint32_t argb, uint32_t f)
      : THitEffect(name, textureName, lifeMs, lifeMs, s, argb, f) {}
  void Update() override {
    if (BeginIteration()) return;
    BeginSpriteStream(texture, blendCode, colourOpCode);
    // Picked triangles can reach beyond a small ring, where u and v leave the range 0 to 1;
    // clamping holds the texture's edge there instead of tiling it.
    DevSetStage0Clamp(true);
    AgeInstances<DecalInstance>(*this, life, [&](DecalInstance* instance) {
      // One factor drives both colour and extent: f = 0.75 with size 8 gives a half-extent of 2,
      // and it grows as f falls. The mapping is therefore redone on every draw.
      float f = SpriteFade(*this, instance->age);
      MapTexture(instance->vertices, instance->vertexCount, instance->position, (1.0f - f) * size,
                 GetInstanceColor(f));
      DevDrawColouredList(instance->vertices, instance->vertexCount);
    });
    EndSpriteStream();
  }
};

class TSpotHitEffect : public THitEffect {
 public:
  using THitEffect::THitEffect;
  // The extent of a spot does not change, so the texture is mapped once here; Update rewrites
  // colours alone, and only after fadeOutStart.
  void* Spawn() override {
    auto* instance = static_cast<DecalInstance*>(THitEffect::Spawn());
    if (instance)
      MapTexture(instance->vertices, instance->vertexCount, instance->position, size, GetInstanceColor(1.0f));
    return instance;
  }
  void Update() override {
    if (BeginIteration()) return;
    DevSetStage0Clamp(true);
    BeginSpriteBatch(texture, blendCode, colourOpCode);
    AgeInstances<DecalInstance>(*this, life, [&](DecalInstance* instance) {
      if (instance->age > fadeOutStart)
        SetColour(instance->vertices, instance->vertexCount, GetInstanceColor(SpriteFade(*this, instance->age)));
      DevDrawColouredList(instance->vertices, instance->vertexCount);
    });
    EndSpriteBatch();
  }
};

// 1000 - max(size, 1000) as an unsigned number: 0 below 1000 units, wrapping above.
uint32_t SpotSortKey(float size) {
  // The range is checked before the cast because converting a float that uint32_t cannot hold is
  // undefined; the first test also sends NaN to 0. A size of 1500 gives 1000 - 1500, which wraps
  // to 4294966796.
  uint32_t units = !(size > 0.0f) ? 0u : size >= 4294967040.0f ? 0xFFFFFFFFu : uint32_t(size);
  return 1000u - (units > 1000u ? units : 1000u);
}

HRESULT CreateSpot(const char* name, const char* texture, uint32_t lifeMs, uint32_t fadeOutMs, float size,
                   uint32_t colour, uint32_t flags, uint32_t poolSize, uint32_t sortKey) {
  if (FAILED(CheckCreation(kHitList, name, {size}))) return E_FAIL;
  return FinishCreation(kHitList, new TSpotHitEffect(name, texture, lifeMs, fadeOutMs, size, colour, flags),
                        poolSize, sortKey);
}

}  // namespace

void ProbeDecal(EffectBase* effect, HitProbe* probe) {
  if (auto* decal = dynamic_cast<THitEffect*>(effect)) {
    probe->ringHead = decal->vertexHead;
    probe->ringTail = decal->vertexTail;
  }
}

}  // namespace qoreffect

using namespace qoreffect;

HRESULT qorEffect_CreateTRingHitEffect(const char* name, const char* texture, uint32_t lifeMs, float size,
                                       uint32_t colour, uint32_t flags, uint32_t poolSize) {
  if (FAILED(CheckCreation(kHitList, name, {size}))) return E_FAIL;
  return FinishCreation(kHitList, new TRingHitEffect(name, texture, lifeMs, size, colour, flags), poolSize, 1100);
}

HRESULT qorEffect_CreateTSpotHitEffect(const char* name, const char* texture, uint32_t lifeMs, uint32_t fadeOutMs,
                                       float size, uint32_t colour, uint32_t flags, uint32_t poolSize) {
  return CreateSpot(name, texture, lifeMs, fadeOutMs, size, colour, flags, poolSize, SpotSortKey(size));
}

HRESULT qorEffect_CreateTLightHitEffect(const char* name, const char* texture, uint32_t lifeMs, float size,
                                        uint32_t colour, uint32_t flags, uint32_t poolSize) {
  // A quarter of the life goes to fading out, in whole milliseconds: 1000 gives 250.
  return CreateSpot(name, texture, lifeMs, lifeMs / 4, size, colour, flags, poolSize, 1200);
}

// size comes before the two times here, unlike in the other creators.
HRESULT qorEffect_CreateTLightFireEffect(const char* name, const char* texture, float size, uint32_t lifeMs,
                                         uint32_t fadeOutMs, uint32_t colour, uint32_t flags, uint32_t poolSize) {
  return CreateSpot(name, texture, lifeMs, fadeOutMs, size, colour, flags, poolSize, 0xFFFFFFFFu);
}
