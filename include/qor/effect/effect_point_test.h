#pragma once
// Test hooks of the point effects (screen colour, sprite hits, fire, terrain
// decals), built into the effects library's test build only.
#include <cstdint>

#include "qor/effect/effect.h"
#include "qor/platform/device.h"

// Puts a gamma control in place of the primary surface's (the module holds a
// reference and releases it at finalise), reads its ramp and resets the
// channels to their initial values. E_FAIL when not initialised, for a null
// control or when its ramp cannot be read.
QOREFFECT_API HRESULT qorEffectTest_InstallGammaControl(IDirectDrawGammaControl* control);
// The ramp as built from the current channels (without uploading it).
QOREFFECT_API void qorEffectTest_BuildRamp(DDGAMMARAMP* ramp);

struct QorEffectTestHitProbe {
  float fade;          // any sprite, decal or fire kind: the fade at the age asked
  float drawnSize;     // flare: the half-size drawn at that age
  uint32_t particles;  // particle burst: particles the newest instance started
  uint32_t vertexCount, indexCount;  // sphere: the shared mesh
  uint32_t ringHead, ringTail;       // decals: next free vertex, first vertex of the oldest
};
// Numbers of the hit or fire effect of that name at an age (ms); E_FAIL when
// there is none.
QOREFFECT_API HRESULT qorEffectTest_ProbeHit(const char* name, uint32_t age, QorEffectTestHitProbe* probe);
// Sets the fade-in and fade-out times (ms) of the sprite, decal or fire
// effect of that name (SpriteHitEffect::SetFades); E_FAIL when there is none.
QOREFFECT_API HRESULT qorEffectTest_SetHitFades(const char* name, uint32_t fadeInMs, uint32_t fadeOutMs);
