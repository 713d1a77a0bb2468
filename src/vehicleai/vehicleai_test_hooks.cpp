// Test hooks of the vehicle AI library (see qor/vehicleai/vehicleai_test.h).
#include <cstring>

#include "qor/vehicleai/vehicleai_test.h"
#include "vehicleai_internal.h"

using namespace qorvai;

// The handle is looked up before it is read, so one that has left the chain gives E_FAIL and
// leaves the output unchanged.
HRESULT qorVehicleAITest_GetPilotInst(PilotInst instance, QorVehicleAITestPilotInst* out) {
  PilotInstance* p = Live(instance);
  if (!p || !out) return E_FAIL;
  std::memcpy(out->name, p->name, sizeof(out->name));
  out->vehicle = p->vehicle;
  out->pilot = p->pilot;
  out->subState = p->subState;
  out->strategy = p->strategy;
  out->path = p->path;
  return S_OK;
}

// Either output may be null. A definition still open is not found, because the search covers the
// finished ones.
HRESULT qorVehicleAITest_GetPilot(const char* name, Pilot* pilot, float* animus) {
  PilotDef* p = name ? FindPilot(name) : nullptr;
  if (!p) return E_FAIL;
  if (pilot) *pilot = p;
  if (animus) *animus = p->animus;
  return S_OK;
}

// Counts by walking both chains, so the open definition is not included.
void qorVehicleAITest_Counts(int32_t* pilots, int32_t* instances) {
  int32_t n = 0, m = 0;
  for (PilotDef* p = State().pilots; p; p = p->next) ++n;
  for (PilotInstance* p = State().instances; p; p = p->next) ++m;
  if (pilots) *pilots = n;
  if (instances) *instances = m;
}
