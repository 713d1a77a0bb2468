#pragma once
// The world library's one door to the device: the render states around the
// vehicles' shadow spots. No other file of the library touches the device or
// its globals.
#include "qor/kernel/globals.h"
#include "qor/platform/device.h"

namespace qorworld {

// What the shadow pass changes, as it found it.
struct ShadowStates {
  DWORD blend = 0, source = 0, destination = 0;
  DWORD colourOp = 0, colourArg1 = 0, colourArg2 = 0, alphaOp = 0, alphaArg1 = 0, alphaArg2 = 0;
};
// Saves the states, then blends by source alpha with stage 0 giving texture
// times diffuse in colour and alpha (a stage without texture gives the
// diffuse colour). Without a device nothing is done.
void BeginShadowStates(ShadowStates* saved);
// Puts back what BeginShadowStates found.
void EndShadowStates(const ShadowStates& saved);

}  // namespace qorworld
