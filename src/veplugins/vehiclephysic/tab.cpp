// The "VPhysic" tab plug-in of type "Vehicle": delivers a vehicle's physics
// parameter block to the vehicle module while its type is compiled.
#include "common/tab_exports.h"
#include "qor/vehicle/vehicle.h"
#include "vehiclephysic/page.h"

QORVE_TAB_NAMES("VPhysic", "Vehicle")
QORVE_TAB_PAGE(vphysic)
QORVE_TAB_DATA(vphysic)

// Only the 1,024-byte parameter block reaches the engine; the comment stays.
int32_t qorVETab_Compile(void* data, uint32_t size) {
  if (data && size >= QORVE_VPHYSIC_BLOCK) qorVehicle_PhysicParams(data, QORVE_VPHYSIC_BLOCK);
  return 0;
}
