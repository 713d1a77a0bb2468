#pragma once
// Test hooks of the vehicle objects, built into the vehicle library's test
// build only: what a definition and a weapon instance hold, and the object
// clock.
#include <cstdint>

#include "qor/vehicle/vobject.h"

struct QorVObjectTestObject {
  int32_t kind;
  int32_t lodCount;
  float lodDistances[8];
  char fullName[64];
  int32_t hasDescription;
  int32_t skinCount;
  // weapons only (0 for other kinds)
  uint32_t interval;
  float firePoint[3], shellPoint[3];
  int32_t damage;
  char fireBlock[9], ammoBlock[9], reactionBlock[9];
  char flyBlocks[QORVOBJECT_FLY_BLOCKS][9];
  char hitBlocks[QORVOBJECT_HIT_BLOCKS][9];
};

struct QorVObjectTestWeapon {
  void* user;
  UBInstance* ammo;
  int32_t firing;
  uint32_t sinceShot, startDelay, sinceFiring, lastShot;
};

// E_FAIL for a null definition or out.
QORVEHICLE_API HRESULT qorVObjectTest_GetObject(VObject object, QorVObjectTestObject* out);
// E_FAIL for a null out or an instance that is not a weapon.
QORVEHICLE_API HRESULT qorVObjectTest_GetWeapon(VObjectInstance weapon, QorVObjectTestWeapon* out);
// Sets the tick of the weapon's last shot. E_FAIL when it is not a weapon.
QORVEHICLE_API HRESULT qorVObjectTest_SetLastFireTime(VObjectInstance weapon, uint32_t tick);
// The live object instances (all kinds); the open definition (null when none).
QORVEHICLE_API int32_t qorVObjectTest_InstanceCount();
QORVEHICLE_API VObject qorVObjectTest_OpenObject();
// The object clock: the tick of the last qorVObject_Render and the frame's
// milliseconds it stepped (null skips).
QORVEHICLE_API void qorVObjectTest_GetClock(uint32_t* lastTick, uint32_t* frameMs);
