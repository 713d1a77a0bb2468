#pragma once
// Test hooks of the world library: the frame clock and the two cameras as the
// frame routine leaves them.
#include "qor/world/world.h"

// The last frame's time in milliseconds (clamped to 1,000).
QORWORLD_API DWORD qorWorldTest_FrameMs();
// The free camera's position and forward axis (3 floats each; null skips).
QORWORLD_API void qorWorldTest_FreeCamera(float* position, float* forward);
// The chase camera: position (null skips) and its placing.
QORWORLD_API void qorWorldTest_ChasePosition(float* position);
QORWORLD_API void qorWorldTest_SetChase(const float* position, const float* target, const float* direction);
// Advances the chase camera alone by seconds; the substeps it took.
QORWORLD_API int qorWorldTest_AdvanceChase(float seconds);
// Back to the state at load: stopped, no world selected, cameras and switches
// as at load, no saved routines (the kernel's routines are left alone).
QORWORLD_API void qorWorldTest_Reset();
