// Test hooks of the world library (not in the shipping library).
#include <cstring>

#include "qor/world/world_test.h"
#include "world_internal.h"

using namespace qorworld;

// Gives tests direct access to the run state that the world library keeps behind State(), so they
// can place a camera, advance it and read the result without a scene.
DWORD qorWorldTest_FrameMs() { return State().clock.ms; }

void qorWorldTest_FreeCamera(float* position, float* forward) {
  const FreeCamera& f = State().free;
  // Either output may be null and is then skipped, so a caller can ask for one vector alone.
  if (position) position[0] = f.position.x, position[1] = f.position.y, position[2] = f.position.z;
  if (forward) forward[0] = f.forward.x, forward[1] = f.forward.y, forward[2] = f.forward.z;
}

void qorWorldTest_ChasePosition(float* position) {
  const ChaseCamera& c = State().chase;
  if (position) position[0] = c.position.x, position[1] = c.position.y, position[2] = c.position.z;
}

void qorWorldTest_SetChase(const float* position, const float* target, const float* direction) {
  ChaseCamera& c = State().chase;
  c.position = {position[0], position[1], position[2]};
  // Clears the speed left by an earlier chase, which would otherwise carry into the next Advance.
  c.velocity = {0, 0, 0};
  c.Target(D3DXVECTOR3{target[0], target[1], target[2]}, D3DXVECTOR3{direction[0], direction[1], direction[2]});
}

int qorWorldTest_AdvanceChase(float seconds) { return State().chase.Advance(seconds); }

void qorWorldTest_Reset() { ResetRunState(); }
