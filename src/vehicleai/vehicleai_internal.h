#pragma once
// Module state of the vehicle AI: the pilot definitions, the open definition
// and the pilot instances, each a chain in creation order.
#include <cstdint>

#include "qor/vehicleai/vehicleai.h"

namespace qorvai {

constexpr size_t kNameSize = 256;

struct PilotDef {
  char name[kNameSize] = {};
  PilotDef* next = nullptr;
  float animus = 1.0f;
};

class PilotInstance {
 public:
  virtual ~PilotInstance();
  // One tick of the strategy.
  virtual void Update(float seconds);

  char name[kNameSize] = {};
  PilotInstance* next = nullptr;
  VehicleInstance vehicle = nullptr;
  PilotDef* pilot = nullptr;
  int32_t subState = 0;
  int32_t strategy = QORVEHICLEAI_QUIET;
  uint32_t path = 0;  // the copy of road 0 this pilot follows (vehicle physics' path handle)

 private:
  void Race();
  void Melee();
};

struct ModuleState {
  PilotDef* pilots = nullptr;
  PilotDef* open = nullptr;
  PilotInstance* instances = nullptr;
};
ModuleState& State();

// Chain look-ups; names compare without regard to case.
PilotDef* FindPilot(const char* name);
PilotInstance* FindInstance(const char* name);
PilotInstance* InstanceByVehicle(VehicleInstance vehicle);
// The instance when it is in the chain, else null.
PilotInstance* Live(PilotInst handle);
// Copies at most 255 characters and a zero.
void CopyName(char* out, const char* name);

// The console group (vehicleai_console.cpp) and the door to the world.
void RegisterConsole();
void UnregisterConsole();
void SetDoor(const qorVehicleAIDoor* door);
HRESULT DoorWorldGetCurrentVehicle(VehicleInstance* vehicle);

}  // namespace qorvai
