// Space warps and their registry.
#include "particle/particle_internal.h"

using namespace qorparticle;

// Stores the parameters of space warps and keeps the registry that owns them. The setters only
// record values. A warp accepted by Add is later deleted by Remove or DestroyAll, and both first
// unbind it from the current processor.
void SpaceWarp::SetMatrix(const float* r1, const float* r2, const float* r3, const float* r4) {
  const float* rows4[4] = {r1, r2, r3, r4};
  for (int i = 0; i < 4; ++i) rows[i] = {rows4[i][0], rows4[i][1], rows4[i][2]};
}

HRESULT GravityWarp::SetParams(float s, float b, int32_t t, float d, int32_t e) {
  strength = s, second = b, gravityType = t, fourth = d, fifth = e;
  return S_OK;
}

HRESULT WindWarp::SetParams(float s, float b, int32_t t, float c, float d, float e, float f, int32_t h) {
  strength = s, second = b, windType = t;
  kept[0] = c, kept[1] = d, kept[2] = e, kept[3] = f;
  eighth = h;
  return S_OK;
}

HRESULT DeflectorWarp::SetParams(float b, float c, float d) {
  bounce = b, second = c, third = d;
  return S_OK;
}

HRESULT SpaceWarpRegistry::Add(SpaceWarp* warp) {
  // A full registry refuses the warp, which then still belongs to the caller.
  if (count >= kMax) return E_FAIL;
  warps[count++] = warp;
  return S_OK;
}

// Compares addresses without dereferencing, so it can be asked about a pointer whose warp is
// already gone.
bool SpaceWarpRegistry::Contains(const void* warp) const {
  if (!warp) return false;
  for (int i = 0; i < count; ++i)
    if (warps[i] == warp) return true;
  return false;
}

HRESULT SpaceWarpRegistry::Remove(SpaceWarp* warp) {
  for (int i = 0; i < count; ++i) {
    if (warps[i] != warp) continue;
    // A definition still open keeps no pointer to a destroyed warp.
    if (ParticleProcessor* p = State().currentProcessor) p->UnbindSpaceWarp(warp);
    delete warp;
    // Closes the gap and keeps the order: removing entry 0 of 3 moves 1 to 0 and 2 to 1, then
    // clears entry 2.
    for (int j = i + 1; j < count; ++j) warps[j - 1] = warps[j];
    warps[--count] = nullptr;
    return S_OK;
  }
  return E_FAIL;
}

void SpaceWarpRegistry::DestroyAll() {
  ParticleProcessor* p = State().currentProcessor;
  for (int i = 0; i < count; ++i) {
    if (p) p->UnbindSpaceWarp(warps[i]);
    delete warps[i];
    warps[i] = nullptr;
  }
  count = 0;
}
