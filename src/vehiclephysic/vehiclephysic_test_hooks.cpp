// Test hooks of the vehicle physics library (see qor/vehiclephysic/vehiclephysic_test.h).
#include "qor/vehiclephysic/vehiclephysic_test.h"
#include "qor/utils/random.h"
#include "vehiclephysic_internal.h"

using namespace qorvphysic;

// Gives tests a view of the module state behind State(): one hook copies its settings together
// with the marker angle and console path, another returns the stored control callback, and the
// rest run the parameter reader alone or seed the random generator.
void qorVehiclePhysicTest_GetSettings(QorVehiclePhysicTestSettings* out) {
  if (!out) return;
  const ModuleState& st = State();
  // The values below are matched by position, so their order must follow the fields of
  // QorVehiclePhysicTestSettings.
  const Settings& s = st.settings;
  *out = QorVehiclePhysicTestSettings{s.slideLimit,  s.linearDamping, s.angularDamping, s.groundDamping,
                                      s.deCrashSpeed, s.minHeight,     s.forceFactor,    s.speedLimit,
                                      s.predictFactor, s.loopNum,      s.wander,         s.debugInfo,
                                      st.markerAngle, st.consolePath};
}

void qorVehiclePhysicTest_ReadParams(const void* block, uint32_t size, PhysicParams* params) {
  if (params) ReadParams(block, size, params);
}

void qorVehiclePhysicTest_SeedRandom(uint32_t seed) { qorSRand(seed); }

VehiclePhysicControlCallback qorVehiclePhysicTest_GetControlCallback() { return State().control; }
