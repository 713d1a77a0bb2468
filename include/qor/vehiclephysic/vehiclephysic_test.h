#pragma once
// Test hooks of the vehicle physics library, built into its test build only.
#include <cstdint>

#include "qor/vehiclephysic/vehiclephysic.h"

struct QorVehiclePhysicTestSettings {
  float slideLimit, linearDamping, angularDamping, groundDamping, deCrashSpeed, minHeight;
  float forceFactor, speedLimit, predictFactor;
  int32_t loopNum, wander, debugInfo;
  float markerAngle;
  uint32_t consolePath;  // the path handle "bhvPathFollow" made, 0 for none
};

QORVEHICLEPHYSIC_API void qorVehiclePhysicTest_GetSettings(QorVehiclePhysicTestSettings* settings);
// Reads a block as the type records do (a short or null block gives defaults).
QORVEHICLEPHYSIC_API void qorVehiclePhysicTest_ReadParams(const void* block, uint32_t size, PhysicParams* params);
// Seeds the library's own 15-bit generator (path following's wander, the
// console's random targets).
QORVEHICLEPHYSIC_API void qorVehiclePhysicTest_SeedRandom(uint32_t seed);
// The control callback in place (null: none), so that a test measures the
// vehicles at every control step through its own callback that calls it.
QORVEHICLEPHYSIC_API VehiclePhysicControlCallback qorVehiclePhysicTest_GetControlCallback();
