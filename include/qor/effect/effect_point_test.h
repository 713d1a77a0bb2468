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
