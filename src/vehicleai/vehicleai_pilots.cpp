// Pilot definitions and pilot instances: the two chains, their look-ups, the
// module's life and its doors.
#include <strings.h>

#include <cstring>

#include "qor/kernel/console.h"
#include "qor/vehiclephysic/vehiclephysic.h"
#include "vehicleai_internal.h"

namespace qorvai {

namespace {

// Initialize creates this definition when no pilot of that name exists, so instances can be made
// before a definition is registered.
const char* const kDefaultPilot = "default_pilot";

qorVehicleAIDoor g_door = {};
bool g_worldReported = false;

// The limit of 255 characters matches what CopyName keeps, so a longer name still matches its own
// shortened copy. "Ace" and "ACE" are the same name.
bool SameName(const char* a, const char* b) { return strncasecmp(a, b, kNameSize - 1) == 0; }

// Adds at the tail, which keeps the chain in creation order. The node's next must already be null,
// as it is in a new node.
template <class Node>
void Append(Node** head, Node* node) {
  // Walking the links rather than the nodes lets an empty chain take the same path: the head is
  // then the link that gets written.
  Node** at = head;
  while (*at) at = &(*at)->next;
  *at = node;
}

// Unlinks and frees the instance (and the path it made).
void Remove(PilotInstance* instance) {
  ModuleState& st = State();
  for (PilotInstance** at = &st.instances; *at; at = &(*at)->next)
    if (*at == instance) {
      *at = instance->next;
      // The link was moved past the instance beforehand, because its next pointer is gone after
      // the delete. The destructor frees the path.
      delete instance;
      return;
    }
}

}  // namespace

ModuleState& State() {
  static ModuleState state;
  return state;
}

// A pilot that never raced holds path 0. Handles are given out from 1, so the call then finds
// nothing to free.
PilotInstance::~PilotInstance() { qorVehiclePhysic_FreePath(path); }

void CopyName(char* out, const char* name) {
  // strncpy writes no zero when the source fills the limit, so the line below sets the last byte:
  // a name of 300 characters is kept as its first 255.
  std::strncpy(out, name, kNameSize - 1);
  out[kNameSize - 1] = 0;
}

PilotDef* FindPilot(const char* name) {
  for (PilotDef* p = State().pilots; p; p = p->next)
    if (SameName(p->name, name)) return p;
  return nullptr;
}

PilotInstance* FindInstance(const char* name) {
  for (PilotInstance* p = State().instances; p; p = p->next)
    if (SameName(p->name, name)) return p;
  return nullptr;
}

PilotInstance* InstanceByVehicle(VehicleInstance vehicle) {
  for (PilotInstance* p = State().instances; p; p = p->next)
    if (p->vehicle == vehicle) return p;
  return nullptr;
}

// Compares addresses without reading through the handle, so a handle whose instance has left the
// chain can be passed in.
PilotInstance* Live(PilotInst handle) {
  for (PilotInstance* p = State().instances; p; p = p->next)
    if (p == handle) return p;
  return nullptr;
}

void SetDoor(const qorVehicleAIDoor* door) {
  g_door = door ? *door : qorVehicleAIDoor{};
  // The flag belongs to the previous connection, so a new door starts with it cleared.
  g_worldReported = false;
}

HRESULT DoorWorldGetCurrentVehicle(VehicleInstance* vehicle) {
  if (g_door.worldGetCurrentVehicle) return g_door.worldGetCurrentVehicle(vehicle);
  return qorConsole_ModuleMissing("qorWorld", &g_worldReported);
}

}  // namespace qorvai

using namespace qorvai;

HRESULT qorVehicleAI_ConnectModules(const qorVehicleAIDoor* door) {
  SetDoor(door);
  return S_OK;
}

// Hands the vehicle module the two entry points it calls back: the tick and the notice that a
// vehicle is going. Other fields of the door stay as they were.
HRESULT qorVehicleAI_FillVehicleDoor(qorVehicleDoor* door) {
  if (!door) return E_FAIL;
  door->aiUpdate = qorVehicleAI_Update;
  door->aiOnVehicleDestruction = qorVehicleAI_OnVehicleDestruction;
  return S_OK;
}

HRESULT qorVehicleAI_Initialize() {
  RegisterConsole();
  // The look-up keeps a repeated call from adding a second default pilot.
  if (!FindPilot(kDefaultPilot)) {
    PilotDef* pilot = new PilotDef;
    CopyName(pilot->name, kDefaultPilot);
    Append(&State().pilots, pilot);
  }
  return S_OK;
}

// Instances go before definitions because they point at them. Each head is advanced before its
// node is deleted.
HRESULT qorVehicleAI_Finalize() {
  ModuleState& st = State();
  while (PilotInstance* p = st.instances) {
    st.instances = p->next;
    delete p;
  }
  while (PilotDef* p = st.pilots) {
    st.pilots = p->next;
    delete p;
  }
  // A definition begun but not ended is in no chain, so the loops above do not reach it.
  delete st.open;
  st.open = nullptr;
  UnregisterConsole();
  return S_OK;
}

HRESULT qorVehicleAI_BeginPilot(const char* name) {
  ModuleState& st = State();
  // One definition can be open at a time. It stays out of the chain until EndPilot, so no instance
  // can be made from it before then.
  if (!name || st.open || FindPilot(name)) return E_FAIL;
  st.open = new PilotDef;
  CopyName(st.open->name, name);
  return S_OK;
}

HRESULT qorVehicleAI_Animus(float animus) {
  if (!State().open) return E_FAIL;
  State().open->animus = animus;
  return S_OK;
}

HRESULT qorVehicleAI_EndPilot() {
  ModuleState& st = State();
  if (!st.open) return E_FAIL;
  Append(&st.pilots, st.open);
  st.open = nullptr;
  return S_OK;
}

HRESULT qorVehicleAI_CreatePilotInstance(const char* pilotName, const char* instanceName, PilotInst* instance) {
  if (!pilotName || !instanceName) return E_FAIL;
  PilotDef* pilot = FindPilot(pilotName);
  // Both names are checked before anything is allocated, so a failure leaves the chain unchanged.
  // The new instance is quiet and has no vehicle, so Update does nothing with it until it is given
  // both.
  if (!pilot || FindInstance(instanceName)) return E_FAIL;
  PilotInstance* made = new PilotInstance;
  CopyName(made->name, instanceName);
  made->pilot = pilot;
  Append(&State().instances, made);
  if (instance) *instance = made;
  return S_OK;
}

HRESULT qorVehicleAI_DestroyPilotInstance(PilotInst instance) {
  PilotInstance* live = Live(instance);
  if (!live) return E_FAIL;
  Remove(live);
  return S_OK;
}

HRESULT qorVehicleAI_FindPilotInst(const char* name, PilotInst* instance) {
  PilotInstance* found = name ? FindInstance(name) : nullptr;
  if (instance) *instance = found;
  return found ? S_OK : E_FAIL;
}

HRESULT qorVehicleAI_FindPilotInstByVehicleInst(VehicleInstance vehicle, PilotInst* instance) {
  // Pilots without a vehicle hold null, so a null argument would match the first of them. It is
  // refused here instead.
  PilotInstance* found = vehicle ? InstanceByVehicle(vehicle) : nullptr;
  if (instance) *instance = found;
  return found ? S_OK : E_FAIL;
}

HRESULT qorVehicleAI_AttachPilotToVehicle(PilotInst instance, VehicleInstance vehicle) {
  // A null vehicle detaches the pilot. A handle that is not in the chain is ignored, and the call
  // still reports success.
  if (PilotInstance* live = Live(instance)) live->vehicle = vehicle;
  return S_OK;
}

HRESULT qorVehicleAI_SetAllStrategy(int32_t strategy) {
  for (PilotInstance* p = State().instances; p; p = p->next) {
    // Running behaviours are stopped first, since the sub-states read their flags. With sub-state
    // 0 the new strategy begins at its first step.
    qorVehiclePhysic_Behaviour(p->vehicle, QORVEHICLE_BHV_NONE, nullptr, 0);
    p->strategy = strategy;
    p->subState = 0;
  }
  return S_OK;
}

HRESULT qorVehicleAI_OnVehicleDestruction(VehicleInstance vehicle) {
  ModuleState& st = State();
  // The position advances only when nothing was removed. After a removal the same link already
  // leads to the next instance, so neighbours that share the vehicle are all freed.
  for (PilotInstance** at = &st.instances; *at;) {
    PilotInstance* p = *at;
    if (vehicle && p->vehicle == vehicle) {
      *at = p->next;
      delete p;
    } else {
      at = &p->next;
    }
  }
  // The remaining pilots may be attacking the lost vehicle, so each one stops and begins its
  // strategy again. Unlike SetAllStrategy, this keeps the strategy itself.
  for (PilotInstance* p = st.instances; p; p = p->next) {
    qorVehiclePhysic_Behaviour(p->vehicle, QORVEHICLE_BHV_NONE, nullptr, 0);
    p->subState = 0;
  }
  return S_OK;
}
