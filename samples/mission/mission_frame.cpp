// The sample mission's frame hook: the world's frame, then the vehicles'
// damage pointers over it, and on a run's last frame its end.
#include "mission.h"
#include "qor/kernel/kernel.h"

namespace samplemission {

// The mission's frame hook: the world's frame, then the vehicles' damage
// pointers over it (the world's frame draws none); on the run's last frame
// (Mission:EndAfter), then its snapshot, the racers' report, and the end.
void MissionFrame(int paused) {
  if (g_mission.frameRoutine) g_mission.frameRoutine(paused);
  qorVehicle_RenderPointers();
  if (g_mission.endAfter && g_mission.ticks >= g_mission.endAfter) LastFrame();
}

// Puts the mission's frame hook in the kernel's place of the frame it finds
// there (the world's).
void WrapFrame() {
  RenderRoutine current = nullptr;
  qorKernel_GetRenderRoutine(&current);
  if (current == MissionFrame) return;
  g_mission.frameRoutine = current;
  qorKernel_SetRenderRoutine(MissionFrame);
}

}  // namespace samplemission
