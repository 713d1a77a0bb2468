#pragma once
// Test hooks of the vehicle AI library, built into its test build only.
#include <cstdint>

#include "qor/vehicleai/vehicleai.h"

struct QorVehicleAITestPilotInst {
  char name[256];
  VehicleInstance vehicle;
  Pilot pilot;
  int32_t subState, strategy;
  uint32_t path;  // the road copy it follows, 0 for none
};

// E_FAIL for an instance that is not in the chain or a null out.
QORVEHICLEAI_API HRESULT qorVehicleAITest_GetPilotInst(PilotInst instance, QorVehicleAITestPilotInst* out);
// E_FAIL for an unknown pilot.
QORVEHICLEAI_API HRESULT qorVehicleAITest_GetPilot(const char* name, Pilot* pilot, float* animus);
// Pilot definitions and instances alive.
QORVEHICLEAI_API void qorVehicleAITest_Counts(int32_t* pilots, int32_t* instances);
