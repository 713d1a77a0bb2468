#pragma once
// Test hooks of the vehicle library, built into its test build only: the
// module's switches and clock, and what a type or an instance holds.
#include <cstdint>

#include "qor/vehicle/vehicle.h"

struct QorVehicleTestModule {
  int32_t initialized;
  int32_t showBoxes, physics, pointers;
  float lodBias;
  uint32_t lastTick, frameMs;
  float frameSeconds;
  int32_t typeOpen;  // a definition is open
  void* callbacks[4];  // validate, surface, shadow, visibility
  void* pointerTexture;
};

struct QorVehicleTestType {
  float radius;
  float eye[3];
  int32_t lodCount;  // the hull counts as the first
  int32_t weaponSlots[QORVEHICLE_WEAPONCLASSES];
  int32_t effectSlots;
  float effectSlotMatrices[QORVEHICLE_MAX_EFFECTSLOTS][16];  // each slot's node in the hull's space
  int32_t damageDepth, hitPoints;
  char shadowName[256];
  void* shadowTexture;
  char destructionBlock[32];
  int32_t instanceCount;
  VehiclePhysicData* physic;
};

struct QorVehicleTestInstance {
  int32_t damageLevel, hitPoints;
  int32_t cruiseSign, strafeSign, appliedCruise, appliedStrafe;
  int32_t surface;
  int32_t renderEnabled, visible;
  int32_t entryCount;
  UBInstance* ub[QORVEHICLE_MAX_EFFECTSLOTS];
  uint32_t timer[QORVEHICLE_MAX_EFFECTSLOTS];
  uint32_t id;
};

QORVEHICLE_API void qorVehicleTest_GetModule(QorVehicleTestModule* module);
// E_FAIL for a null type or out argument.
QORVEHICLE_API HRESULT qorVehicleTest_GetType(VehicleType type, QorVehicleTestType* out);
QORVEHICLE_API HRESULT qorVehicleTest_GetInstance(VehicleInstance instance, QorVehicleTestInstance* out);
// Sets what the last visibility test found (the vehicle renderer's work).
QORVEHICLE_API HRESULT qorVehicleTest_SetVisible(VehicleInstance instance, int32_t visible);

// The weapon slots of an instance: weapons, selection, fire modes, firing
// states and the address of each slot's frame (up, direction, position: 9 floats).
struct QorVehicleTestWeapons {
  VObjectInstance weapons[QORVEHICLE_WEAPONCLASSES][QORVEHICLE_SLOTS_PER_CLASS];
  int32_t selected[QORVEHICLE_WEAPONCLASSES][QORVEHICLE_SLOTS_PER_CLASS];
  int32_t selectedCount[QORVEHICLE_WEAPONCLASSES];
  int32_t fireMode[QORVEHICLE_WEAPONCLASSES];
  int32_t firing[QORVEHICLE_WEAPONCLASSES];
  void* slotFrame[QORVEHICLE_WEAPONCLASSES][QORVEHICLE_SLOTS_PER_CLASS];
};
QORVEHICLE_API HRESULT qorVehicleTest_GetWeapons(VehicleInstance instance, QorVehicleTestWeapons* out);
