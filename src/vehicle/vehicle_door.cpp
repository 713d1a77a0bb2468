// The door to the modules that call back into the vehicle library: vehicle
// physics, vehicle AI, the world and the database. An entry that was not
// handed over answers E_FAIL and says once that its module is missing.
#include "qor/kernel/console.h"
#include "vehicle_internal.h"

namespace qorvehicle {

namespace {

// The values index both kModuleNames and g_reported, so a new module goes before kModuleCount and
// its name at the same position in the name list.
enum Module { kPhysic, kAI, kWorld, kDatabase, kModuleCount };
const char* const kModuleNames[kModuleCount] = {"qorVehiclePhysic", "qorVehicleAI", "qorWorld", "qorDatabase"};

// Every entry is null until SetDoor fills the table, so an early call ends in Missing instead of
// jumping through a null pointer.
qorVehicleDoor g_door = {};
// One flag per module, not per entry: all physics entries share the flag of kPhysic.
bool g_reported[kModuleCount] = {};

HRESULT Missing(Module module) { return qorConsole_ModuleMissing(kModuleNames[module], &g_reported[module]); }

// Calls the entry when it was handed over, else answers as a missing module.
template <class Entry, class... Args>
HRESULT Call(Entry entry, Module module, Args... args) {
  // The test is made per entry, so a partly filled table works: its null entries answer as missing
  // while the others run. For a null entry the arguments are dropped, which leaves an output such
  // as a record pointer unwritten; callers set it beforehand.
  return entry ? entry(args...) : Missing(module);
}

}  // namespace

// Takes a copy, so the caller's table need not outlive the call. Null empties the door, and every
// later call answers as a missing module.
void SetDoor(const qorVehicleDoor* door) {
  g_door = door ? *door : qorVehicleDoor{};
  // Clearing the flags lets a module still missing from the new table be reported again.
  for (bool& reported : g_reported) reported = false;
}

HRESULT DoorPhysicInitialize() { return Call(g_door.physicInitialize, kPhysic); }
HRESULT DoorPhysicFinalize() { return Call(g_door.physicFinalize, kPhysic); }
HRESULT DoorPhysicCreateVehicle(VehicleType type, const void* block, uint32_t size, VehiclePhysicData** record) {
  return Call(g_door.physicCreateVehicle, kPhysic, type, block, size, record);
}
HRESULT DoorPhysicDestroyVehicle(VehiclePhysicData* record) {
  return Call(g_door.physicDestroyVehicle, kPhysic, record);
}
// The record is written by physics, if at all. qorVehicle_CreateInstance passes the address of the
// instance's physic field, which starts null and stays so when the entry is missing.
HRESULT DoorPhysicCreateInstance(VehicleType type, VehicleInstance instance, VehicleInstPhysicData** record) {
  return Call(g_door.physicCreateInstance, kPhysic, type, instance, record);
}
HRESULT DoorPhysicDestroyInstance(VehicleInstPhysicData* record) {
  return Call(g_door.physicDestroyInstance, kPhysic, record);
}
HRESULT DoorPhysicOnVehicleDestruction(VehicleInstance instance) {
  return Call(g_door.physicOnVehicleDestruction, kPhysic, instance);
}
HRESULT DoorPhysicResetInstance(VehicleInstance instance) {
  return Call(g_door.physicResetInstance, kPhysic, instance);
}
HRESULT DoorPhysicAction(VehicleInstance instance, int32_t action, float value, void* pointer) {
  return Call(g_door.physicAction, kPhysic, instance, action, value, pointer);
}
HRESULT DoorPhysicUpdate(VehicleInstance instance, float seconds) {
  return Call(g_door.physicUpdate, kPhysic, instance, seconds);
}
HRESULT DoorPhysicUpdateCollisions(float seconds) { return Call(g_door.physicUpdateCollisions, kPhysic, seconds); }
HRESULT DoorAIUpdate(float seconds) { return Call(g_door.aiUpdate, kAI, seconds); }
HRESULT DoorAIOnVehicleDestruction(VehicleInstance instance) {
  return Call(g_door.aiOnVehicleDestruction, kAI, instance);
}
HRESULT DoorWorldOnVehicleDestruction(VehicleInstance instance) {
  return Call(g_door.worldOnVehicleDestruction, kWorld, instance);
}
HRESULT DoorDatabaseCompileVehicle(const char* name) {
  return Call(g_door.databaseCompileVehicle, kDatabase, name);
}
HRESULT DoorDatabaseCompileObject(const char* kind, const char* name) {
  return Call(g_door.databaseCompileObject, kDatabase, kind, name);
}
HRESULT DoorPhysicForce(VehicleInstance instance, const float* point, const float* direction, float value) {
  return Call(g_door.physicForce, kPhysic, instance, point, direction, value);
}
HRESULT DoorPhysicRender() { return Call(g_door.physicRender, kPhysic); }
HRESULT DoorPhysicDebugRender(VehicleInstance instance) {
  return Call(g_door.physicDebugRender, kPhysic, instance);
}

}  // namespace qorvehicle

// Answers S_OK for a null or partly filled table too, and does not look at whether the library is
// initialized; gaps show up when an entry is first called.
HRESULT qorVehicle_ConnectModules(const qorVehicleDoor* door) {
  qorvehicle::SetDoor(door);
  return S_OK;
}
