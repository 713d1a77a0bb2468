#pragma once
// Screen colour state: five channels (brightness, contrast, gamma, reverse,
// magnify) that together make the gamma ramp of the primary surface, their
// animations, and the module's start-up and per-frame steps for them.
#include <cstdint>

#include "effect_internal.h"

namespace qoreffect {

enum ScreenChannel : int {
  kBrightness = 0,
  kContrast,
  kGamma,
  kReverse,
  kMagnify,
  kScreenChannelCount
};

// With the gamma control ready: clears the tables and puts every channel at
// its initial values (brightness, contrast, gamma 0; reverse, magnify 1) with
// no animation. Does nothing when not ready.
void ResetScreenColour();
// Advances each animated channel to the frame's tick (State().clock.lastTick).
void StepScreenColour();
// The effects' clock restarts at `from` after its last frame at `lastFrame`:
// the time between was not run, so an animation begun before it moves on by
// it, and one begun within it begins at `from`.
void RestartScreenColour(uint32_t lastFrame, uint32_t from);

// Sets a channel (brightness, contrast and gamma clamp to -1..1), rebuilds and
// uploads the ramp; apply non-zero makes the values the rest values too.
// E_FAIL when the gamma control is not ready, else the upload's result.
HRESULT SetScreenChannel(ScreenChannel channel, float r, float g, float b, int apply);
// Current and rest values of a channel (4 floats each).
const float* ScreenCurrent(ScreenChannel channel);
const float* ScreenRest(ScreenChannel channel);
bool ScreenReady();

// Builds the 256-entry ramps from the tables and current values into ramp.
void BuildScreenRamp(DDGAMMARAMP* ramp);

}  // namespace qoreffect
