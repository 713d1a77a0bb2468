// Test hooks of the vehicle objects (see qor/vehicle/vobject_test.h).
#include <cstring>

#include "qor/vehicle/vobject_test.h"
#include "vobject_internal.h"

using namespace qorvehicle;

HRESULT qorVObjectTest_GetObject(VObject object, QorVObjectTestObject* out) {
  if (!object || !out) return E_FAIL;
  const ObjectDef* def = AsObjectDef(object);
  *out = QorVObjectTestObject{};
  out->kind = def->kind;
  // Every level is counted but only the first 8 distances are stored: with 10 levels lodCount is
  // 10, so a reader must limit its index to 8.
  for (const VObjectLOD* lod = def->lods; lod; lod = lod->next) {
    if (out->lodCount < 8) out->lodDistances[out->lodCount] = lod->distance;
    ++out->lodCount;
  }
  std::memcpy(out->fullName, def->fullName, sizeof(out->fullName));
  out->hasDescription = def->description ? 1 : 0;
  out->skinCount = def->skinCount;
  // For the other kinds the weapon fields keep the values of the fresh record, and the cast below
  // is valid only for a weapon.
  if (def->kind != QORVOBJECT_WEAPON) return S_OK;
  const WeaponDef* weapon = static_cast<const WeaponDef*>(def);
  out->interval = weapon->interval;
  std::memcpy(out->firePoint, weapon->firePoint, sizeof(out->firePoint));
  std::memcpy(out->shellPoint, weapon->shellPoint, sizeof(out->shellPoint));
  out->damage = weapon->damage;
  std::memcpy(out->fireBlock, weapon->fireBlock, sizeof(out->fireBlock));
  std::memcpy(out->ammoBlock, weapon->ammoBlock, sizeof(out->ammoBlock));
  std::memcpy(out->reactionBlock, weapon->reactionBlock, sizeof(out->reactionBlock));
  std::memcpy(out->flyBlocks, weapon->flyBlocks, sizeof(out->flyBlocks));
  std::memcpy(out->hitBlocks, weapon->hitBlocks, sizeof(out->hitBlocks));
  return S_OK;
}

HRESULT qorVObjectTest_GetWeapon(VObjectInstance instance, QorVObjectTestWeapon* out) {
  // AsWeapon gives null for an instance of another kind, so such an instance fails just like a
  // null handle.
  WeaponInstance* weapon = instance ? AsObjectInstance(instance)->AsWeapon() : nullptr;
  if (!weapon || !out) return E_FAIL;
  *out = QorVObjectTestWeapon{};
  out->user = weapon->user;
  out->ammo = weapon->ammo;
  out->firing = weapon->firing;
  // A new weapon starts at 1000 ms here, above the default interval of 500, so it need not wait
  // before its first shot.
  out->sinceShot = weapon->sinceShot;
  out->startDelay = weapon->startDelay;
  out->sinceFiring = weapon->sinceFiring;
  out->lastShot = weapon->lastShot;
  return S_OK;
}

HRESULT qorVObjectTest_SetLastFireTime(VObjectInstance instance, uint32_t tick) {
  WeaponInstance* weapon = instance ? AsObjectInstance(instance)->AsWeapon() : nullptr;
  if (!weapon) return E_FAIL;
  // Changes only the tick that qorVObject_GetLastFireTime reports. Readiness depends on sinceShot,
  // so the weapon fires no earlier or later for it.
  weapon->lastShot = tick;
  return S_OK;
}

int32_t qorVObjectTest_InstanceCount() {
  int32_t count = 0;
  // Counts instances of all kinds. One that was destroyed during its own update has already left
  // the chain and is not counted, though it is deleted only after the update.
  for (const ObjectInstance* instance = Objects().instances; instance; instance = instance->next) ++count;
  return count;
}

// Null unless a definition is between its begin and end calls.
VObject qorVObjectTest_OpenObject() { return Objects().open; }

// Either output may be null. The values are those of the clock's last step in qorVObject_Render,
// or of its reset in ReleaseObjects.
void qorVObjectTest_GetClock(uint32_t* lastTick, uint32_t* frameMs) {
  const ObjectState& st = Objects();
  if (lastTick) *lastTick = st.clock.lastTick;
  if (frameMs) *frameMs = st.clock.ms;
}
