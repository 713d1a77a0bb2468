// The physics settings the sample mission changes for its race (the laps,
// no wandering about the road's middle line), and puts back as they were.
#include <cstdlib>

#include "mission.h"
#include "qor/kernel/console.h"
#include "qor/vehiclephysic/vehiclephysic.h"

namespace samplemission {

namespace {

// Sets a physics setting through the physics' own exports, as it is put
// back, keeping its value before the first change.
void Change(ChangedSetting* setting, int32_t (*get)(), HRESULT (*set)(int32_t), int32_t value) {
  if (!setting->changed) setting->before = get();
  setting->changed = true;
  set(value);
}

void PutBack(ChangedSetting* setting, HRESULT (*set)(int32_t)) {
  if (setting->changed) set(setting->before);
  setting->changed = false;
}

}  // namespace

// The laps asked for ("Mission:Laps").
void SetLaps() {
  if (State().laps > 0) Change(&State().loopNum, qorVehiclePhysic_GetLoopNum, qorVehiclePhysic_SetLoopNum, State().laps);
}

// The racers keep to the road's middle line, one behind the other in the
// line of fire, rather than wander up to 2 units to either side.
void SetWander() { Change(&State().wander, qorVehiclePhysic_GetWander, qorVehiclePhysic_SetWander, 0); }

// The physics settings the mission changed, as they were before: the next
// world (or none) races as the physics has it, not as this mission did.
void PutBackSettings() {
  PutBack(&State().loopNum, qorVehiclePhysic_SetLoopNum);
  PutBack(&State().wander, qorVehiclePhysic_SetWander);
}

// "Mission:Laps n": the racers drive n laps (1 to 2,147,483,647), set as they
// are placed, or at once when they already are.
void Laps(uint32_t, int argc, const char** argv) {
  const char* text = argc > 0 && argv && argv[0] ? argv[0] : "";
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (!text[0] || *end || n < 1 || n > 2147483647L) {
    qorConsole_Print("\nSample mission: Laps takes a number of laps from 1 to 2147483647, not '%s'", text);
    return;
  }
  State().laps = int32_t(n);
  if (State().placed) SetLaps();
}

}  // namespace samplemission
