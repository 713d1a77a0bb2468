// The sample mission's frame hook: the world's frame, then the vehicles'
// damage pointers over it, and on a run's last frame its end.
#include "mission.h"
#include "qor/kernel/kernel.h"

namespace samplemission {

// The mission's frame hook: the world's frame, then the vehicles' damage
// pointers over it (the world's frame draws none); on the run's last frame
// (Mission:EndAfter), then its snapshot, the racers' report, and the end.
void MissionFrame(int paused) {
  if (State().frameRoutine) State().frameRoutine(paused);
  qorVehicle_RenderPointers();
  if (State().endAfter && State().ticks >= State().endAfter) LastFrame();
}

// Puts the mission's frame hook in the kernel's place of the frame it finds
// there (the world's).
void WrapFrame() {
  RenderRoutine current = nullptr;
  qorKernel_GetRenderRoutine(&current);
  if (current == MissionFrame) return;
  State().frameRoutine = current;
  qorKernel_SetRenderRoutine(MissionFrame);
}

}  // namespace samplemission
