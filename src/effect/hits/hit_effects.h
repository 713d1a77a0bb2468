#pragma once
// Point effects drawn where a hit block (or a fire block) plays: the sprite
// hit kinds, the terrain decals and the muzzle fire kinds, with the fade and
// vertex helpers they share.
#include <cstdint>

#include "effect_internal.h"

namespace qoreffect {

// A coloured, textured vertex (XYZ | DIFFUSE | TEX1).
using ColouredVertex = QORWORLDVERTEX;

// Fade of a sprite hit instance at an age: rises over fadeIn, 1, then falls
// over the last fadeOut milliseconds of the life.
float SpriteFade(const SpriteHitEffect& effect, uint32_t age);

// Ages each live instance (oldest first) by the frame time; an instance that
// reached life is released as the oldest, any other is handed to draw.
template <typename Instance, typename Draw>
void AgeInstances(HitEffect& effect, uint32_t life, Draw&& draw) {
  const uint32_t frameMs = State().clock.ms;
  while (void* slot = effect.NextInstance()) {
    auto* instance = static_cast<Instance*>(slot);
    instance->age += frameMs;
    if (instance->age >= life)
      effect.ReleaseOldest();
    else
      draw(instance);
  }
}

// Numbers the tests read from the kinds (see the test hooks).
struct HitProbe {
  float fade;           // any sprite kind: the fade at the probe's age
  float drawnSize;      // flare: the half-size drawn at the probe's age
  uint32_t particles;   // particle burst: particles of the newest instance
  uint32_t vertexCount, indexCount;  // sphere: the shared mesh
  uint32_t ringHead, ringTail;       // decals: the vertex ring
};
// Fills the probe for the effect of the hit or fire list with that name at
// an age; false when there is none.
bool ProbeHitEffect(const char* name, uint32_t age, HitProbe* probe);
// The decal part of a probe (nothing for other kinds).
void ProbeDecal(EffectBase* effect, HitProbe* probe);

}  // namespace qoreffect
