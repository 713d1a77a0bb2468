// The physics settings the sample mission changes for its race (the laps,
// no wandering about the road's middle line), and puts back as they were.
#include <cstdio>
#include <cstdlib>

#include "mission.h"
#include "qor/kernel/console.h"
#include "qor/vehiclephysic/vehiclephysic.h"

namespace samplemission {

// The laps asked for ("Mission:Laps"), set where the physics has a current
// vehicle (it reports a setting and then asks for that vehicle's parameters).
void SetLaps() {
  if (g_mission.laps <= 0) return;
  if (!g_mission.setLaps) g_mission.laps0 = qorVehiclePhysic_GetLoopNum();
  g_mission.setLaps = true;
  char laps[16];
  std::snprintf(laps, sizeof laps, "%d", g_mission.laps);
  qorConsole_ExecuteCommand("VPhysic:LoopNum", laps);
}

// The racers keep to the road's middle line, one behind the other in the
// line of fire, rather than wander up to 2 units to either side.
void SetWander() {
  if (!g_mission.setWander) g_mission.wander0 = qorVehiclePhysic_GetWander();
  g_mission.setWander = true;
  qorConsole_ExecuteCommand("VPhysic:IsWonder", "0");
}

// The physics settings the mission changed, as they were before: the next
// world (or none) races as the physics has it, not as this mission did.
void PutBackSettings() {
  if (g_mission.setLaps) qorVehiclePhysic_SetLoopNum(g_mission.laps0);
  if (g_mission.setWander) qorVehiclePhysic_SetWander(g_mission.wander0);
  g_mission.setLaps = g_mission.setWander = false;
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
  g_mission.laps = int32_t(n);
  if (g_mission.placed) SetLaps();
}

}  // namespace samplemission
