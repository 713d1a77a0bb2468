// Test hooks of the point effects (include/qor/effect/effect_point_test.h).
#include "effect_internal.h"
#include "hits/hit_effects.h"
#include "qor/effect/effect_point_test.h"
#include "screen/screen_colour.h"

using namespace qoreffect;

// Lets tests put a gamma control of their own into the module state and reach the hit effects by
// name. Installing a control swaps out the old one, reads its current ramp and then resets the
// screen colour; the other hooks forward to the library's own functions and copy the results out.
HRESULT qorEffectTest_InstallGammaControl(IDirectDrawGammaControl* control) {
  ModuleState& st = State();
  if (!st.initialized || !control) return E_FAIL;
  ReleaseGammaControl(&st.gamma);
  control->AddRef();
  st.gamma.control = control;
  if (FAILED(control->GetGammaRamp(0, &st.gamma.ramp))) return E_FAIL;
  // Set only after the ramp has been read, so a failed read never gets this far.
  st.gamma.ready = 1;
  ResetScreenColour();
  return S_OK;
}

void qorEffectTest_BuildRamp(DDGAMMARAMP* ramp) {
  if (ramp) BuildScreenRamp(ramp);
}

HRESULT qorEffectTest_ProbeHit(const char* name, uint32_t age, QorEffectTestHitProbe* out) {
  HitProbe probe{};
  if (!out || !ProbeHitEffect(name, age, &probe)) return E_FAIL;
  out->fade = probe.fade;
  out->drawnSize = probe.drawnSize;
  out->particles = probe.particles;
  out->vertexCount = probe.vertexCount;
  out->indexCount = probe.indexCount;
  out->ringHead = probe.ringHead;
  out->ringTail = probe.ringTail;
  return S_OK;
}

HRESULT qorEffectTest_SetHitFades(const char* name, uint32_t fadeInMs, uint32_t fadeOutMs) {
  EffectBase* effect = FindHitEffect(name);
  if (!effect) effect = FindFireEffect(name);
  // The cast of a null pointer gives null, so an unknown name and an effect without sprites fail
  // alike.
  auto* sprite = dynamic_cast<SpriteHitEffect*>(effect);
  if (!sprite) return E_FAIL;
  sprite->SetFades(fadeInMs, fadeOutMs);
  return S_OK;
}
