// The integration step with terrain contact, the road signs of the current
// terrain and the debug overlay.
#include "vehiclephysic_internal.h"

namespace qorvphysic {

void IntegrateStep(VehicleInstPhysicData*, float) {
  // The rigid-body step (substeps of at most 0.01 s, forces, ground contact)
  // is not part of this library yet: records keep their motion state and
  // their queued forces.
}

}  // namespace qorvphysic

HRESULT qorVehiclePhysic_Render() { return S_OK; }
HRESULT qorVehiclePhysic_DebugRender(VehicleInstance) { return S_OK; }
