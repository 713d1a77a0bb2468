// The attack behaviours' hold on the vehicle's weapons.
#include "vehiclephysic_internal.h"

namespace qorvphysic {

void WeaponFireMode(VehicleInstance, int32_t, int32_t) {}
void WeaponFire(VehicleInstance, int32_t, int32_t) {}

}  // namespace qorvphysic
