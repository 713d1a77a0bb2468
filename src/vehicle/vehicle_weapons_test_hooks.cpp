// Test hooks of the weapons on vehicle instances (see qor/vehicle/vehicle_test.h).
#include "qor/vehicle/vehicle_test.h"
#include "vehicle_internal.h"

using namespace qorvehicle;

HRESULT qorVehicleTest_GetWeapons(VehicleInstance handle, QorVehicleTestWeapons* out) {
  if (!handle || !out) return E_FAIL;
  Instance* in = AsInstance(handle);
  *out = QorVehicleTestWeapons{};
  for (int c = 0; c < kClasses; ++c) {
    for (int s = 0; s < kSlots; ++s) {
      out->weapons[c][s] = in->weapons[c][s];
      out->selected[c][s] = in->selected[c][s];
      // This is the address of the instance's own frame, not a copy as the other fields are, so a
      // caller sees later changes to the frame and must not use the pointer once the instance is
      // gone.
      out->slotFrame[c][s] = &in->slotFrames[c][s];
    }
    out->selectedCount[c] = in->selectedCount[c];
    out->fireMode[c] = in->fireMode[c];
    out->firing[c] = in->firing[c];
  }
  return S_OK;
}
