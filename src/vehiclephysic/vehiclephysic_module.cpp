// The vehicle physics module: lifecycle, the doors, controls, forces and the
// per-instance update.
#include <algorithm>
#include <cstring>

#include "qor/kernel/console.h"
#include "qor/utils/random.h"
#include "vehiclephysic_internal.h"

namespace qorvphysic {

// One state serves every vehicle of the library. It is built on the first call, so it is ready
// whichever source file asks first, and the reference stays valid until the program ends.
ModuleState& State() {
  static ModuleState state;
  return state;
}

namespace {
// Starts with every entry null, and a null entry means that the module behind it is not connected.
qorVehiclePhysicDoor g_door = {};
// Handed by address to qorConsole_ModuleMissing and cleared whenever the door changes, so each new
// door starts with a fresh flag.
bool g_worldReported = false;
}  // namespace

// The table is copied, so the caller's own may go out of scope afterwards. Null disconnects
// everything.
void SetDoor(const qorVehiclePhysicDoor* door) {
  g_door = door ? *door : qorVehiclePhysicDoor{};
  g_worldReported = false;
}

// Without a connected world the result is whatever qorConsole_ModuleMissing gives, and the vehicle
// pointer is not written here. Callers should set it to null first and test the result.
HRESULT DoorWorldGetCurrentVehicle(VehicleInstance* vehicle) {
  if (g_door.worldGetCurrentVehicle) return g_door.worldGetCurrentVehicle(vehicle);
  return qorConsole_ModuleMissing("qorWorld", &g_worldReported);
}

// Inputs live in two places, the record and the vehicle's controls, and both are cleared together
// so that neither keeps an old value. The record must hold its vehicleInstance already.
void ZeroInputs(VehicleInstPhysicData* record) {
  record->cruise.input = 0;
  record->strafe.input = 0;
  record->yawInput = 0;
  record->pitchInput = 0;
  record->rollInput = 0;
  record->altitudeInput = 0;
  VehicleInstance vehicle = record->vehicleInstance;
  qorVehicle_Cruise(vehicle, 0);
  qorVehicle_Strafe(vehicle, 0);
  qorVehicle_Pitch(vehicle, 0);
  qorVehicle_Roll(vehicle, 0);
  qorVehicle_Alt(vehicle, 0);
  qorVehicle_Yaw(vehicle, 0);
}

}  // namespace qorvphysic

using namespace qorvphysic;

HRESULT qorVehiclePhysic_ConnectModules(const qorVehiclePhysicDoor* door) {
  SetDoor(door);
  return S_OK;
}

// Writes only the physic entries and leaves the rest of the caller's door as it was.
HRESULT qorVehiclePhysic_FillVehicleDoor(qorVehicleDoor* door) {
  if (!door) return E_FAIL;
  door->physicInitialize = qorVehiclePhysic_Initialize;
  door->physicFinalize = qorVehiclePhysic_Finalize;
  door->physicCreateVehicle = qorVehiclePhysic_CreateVehicle;
  door->physicDestroyVehicle = qorVehiclePhysic_DestroyVehicle;
  door->physicCreateInstance = qorVehiclePhysic_CreateInstance;
  door->physicDestroyInstance = qorVehiclePhysic_DestroyInstance;
  door->physicOnVehicleDestruction = qorVehiclePhysic_OnVehicleDestruction;
  door->physicResetInstance = qorVehiclePhysic_ResetInstance;
  door->physicAction = qorVehiclePhysic_Action;
  door->physicUpdate = qorVehiclePhysic_Update;
  door->physicUpdateCollisions = qorVehiclePhysic_UpdateCollisions;
  door->physicForce = qorVehiclePhysic_Force;
  door->physicRender = qorVehiclePhysic_Render;
  door->physicDebugRender = qorVehiclePhysic_DebugRender;
  return S_OK;
}

// Settings go back to their defaults here, so values tuned earlier are lost on a restart. Set a
// control callback or the lap count after this call, not before.
HRESULT qorVehiclePhysic_Initialize() {
  ModuleState& st = State();
  st.settings = Settings{};
  st.markerAngle = 0;
  st.control = nullptr;
  ResetCornerHeights();
  // Path following's wander draws from the library's generator: a race after
  // a restart starts from the numbers the first one did.
  qorSRand(QOR_RAND_FIRST_SEED);
  RegisterConsole();
  return S_OK;
}

HRESULT qorVehiclePhysic_Finalize() {
  UnregisterConsole();
  FreeAllPaths();
  // The paths have just been freed, so the remembered id must not outlive them.
  State().consolePath = 0;
  State().control = nullptr;
  return S_OK;
}

int32_t qorVehiclePhysic_GetLoopNum() { return State().settings.loopNum; }
int32_t qorVehiclePhysic_GetWander() { return State().settings.wander; }
// An instance copies this number into its lapsLeft when it is created, so set it before creating
// the vehicles that should race that many laps.
HRESULT qorVehiclePhysic_SetLoopNum(int32_t laps) {
  State().settings.loopNum = laps;
  return S_OK;
}
HRESULT qorVehiclePhysic_SetWander(int32_t wander) {
  State().settings.wander = wander;
  return S_OK;
}

HRESULT qorVehiclePhysic_OnVehicleDestruction(VehicleInstance) { return S_OK; }

// Clears only the linear velocity: inputs, queued forces and the current behaviour stay. An
// instance without a record is not an error.
HRESULT qorVehiclePhysic_ResetInstance(VehicleInstance instance) {
  if (VehicleInstPhysicData* record = RecordOf(instance)) std::memset(record->velocity, 0, sizeof(record->velocity));
  return S_OK;
}

// While a behaviour is current the call is refused, so outside input cannot overwrite what the
// behaviour steers. Otherwise the value is stored unclamped and holds until it is replaced or
// zeroed. An unknown action changes nothing and still returns S_OK.
HRESULT qorVehiclePhysic_Action(VehicleInstance instance, int32_t action, float value, void*) {
  VehicleInstPhysicData* record = RecordOf(instance);
  if (!record || record->currentBehaviour != 0) return E_FAIL;
  switch (action) {
    case QORVEHICLE_ACTION_CRUISE: record->cruise.input = value; break;
    case QORVEHICLE_ACTION_STRAFE: record->strafe.input = value; break;
    case QORVEHICLE_ACTION_YAW: record->yawInput = value; break;
    case QORVEHICLE_ACTION_PITCH: record->pitchInput = value; break;
    case QORVEHICLE_ACTION_ROLL: record->rollInput = value; break;
    case QORVEHICLE_ACTION_ALT: record->altitudeInput = value; break;
    default: break;
  }
  return S_OK;
}

HRESULT qorVehiclePhysic_Force(VehicleInstance instance, const float* point, const float* direction, float value) {
  VehicleInstPhysicData* record = RecordOf(instance);
  if (!record || !point || !direction) return S_OK;
  if (record->forceCount >= QORVEHICLEPHYSIC_MAX_FORCES) return S_OK;  // dropped until the next step
  // The count was tested just above, so the index stays below QORVEHICLEPHYSIC_MAX_FORCES. Point
  // and direction are copied, and the caller may reuse its arrays at once.
  QueuedForce& force = record->forces[record->forceCount++];
  std::memcpy(force.point, point, sizeof(force.point));
  std::memcpy(force.direction, direction, sizeof(force.direction));
  force.value = value;
  return S_OK;
}

namespace {

// Before each control step: the caller's control callback, then the behaviours.
void ControlStepRun(VehicleInstPhysicData* record, float stepped, float seconds, void* frameSeconds) {
  // The callback is read anew for each control step, so one that removes itself is not called
  // again in the same frame. Its last argument is the whole frame's time, not the control step's.
  // It runs first, so the behaviours see what it changed.
  if (VehiclePhysicControlCallback callback = State().control)
    callback(record->vehicleInstance, stepped, *static_cast<const float*>(frameSeconds));
  RunBehaviours(record, seconds);
}

}  // namespace

HRESULT qorVehiclePhysic_SetControlCallback(VehiclePhysicControlCallback callback) {
  State().control = callback;
  return S_OK;
}

HRESULT qorVehiclePhysic_Update(VehicleInstance instance, float seconds) {
  VehicleInstPhysicData* record = RecordOf(instance);
  if (!record) return S_OK;
  // The frame's substeps in control steps of at most kControlSubsteps: the
  // behaviours steer each control step from where the vehicle then is, and
  // their demands hold over its substeps.
  IntegrateCall(record, seconds, ControlStepRun, &seconds);
  // The angle is shared by all vehicles, and each instance's update adds to it: two vehicles
  // updated with 0.02 s add 0.005 each, 0.01 for the frame.
  State().markerAngle += 0.25f * seconds;
  return S_OK;
}

HRESULT qorVehiclePhysic_UpdateCollisions(float) { return S_OK; }
