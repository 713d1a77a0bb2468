// Vehicle object instances: creation (compiling missing definitions through
// the database), weapons in slots, the object clock with each weapon's shots,
// the shot effects and the projectile's hit on the ground or a vehicle.
#include <cstdlib>

#include "qor/platform/system.h"
#include "qor/utils/vec3.h"
#include "vobject_internal.h"

namespace qorvehicle {

namespace {

const char* const kKindWords[QORVOBJECT_KINDS] = {"weapon", "engine", "generator", "device", "shield", "armor"};

// The definition of that kind and name; the database compiles a missing one.
ObjectDef* FindOrCompileVObject(int32_t kind, const char* name) {
  VObject found = nullptr;
  if (SUCCEEDED(qorVObject_FindObject(kind, name, &found))) return AsObjectDef(found);
  DoorDatabaseCompileObject(kKindWords[kind], name);
  qorVObject_FindObject(kind, name, &found);
  return AsObjectDef(found);
}

void Append(ObjectInstance* instance) {
  ObjectInstance** link = &Objects().instances;
  while (*link) link = &(*link)->next;
  *link = instance;
}

bool DefinitionAlive(const ObjectDef* def) {
  if (!def || def->kind < 0 || def->kind >= QORVOBJECT_KINDS) return false;
  for (const ObjectDef* d = Objects().chains[def->kind]; d; d = d->next)
    if (d == def) return true;
  return false;
}

// The fire effects follow the weapon: its slot now, moved to the fire point.
void WeaponFireCallback(float* position, float* direction, float* up, void* appData) {
  WeaponInstance* weapon = static_cast<WeaponInstance*>(appData);
  if (!weapon) return;
  weapon->QuerySlot(position, direction, up);
  PlaceWeaponPoint(weapon->Weapon()->firePoint, position, direction, up);
}

// The ammo block's placement: the slot now, moved to the shell point.
int WeaponEffectQuery(float* position, float* direction, float* up, void* appData) {
  WeaponInstance* weapon = static_cast<WeaponInstance*>(appData);
  if (!weapon) return 0;
  weapon->QuerySlot(position, direction, up);
  PlaceWeaponPoint(weapon->Weapon()->shellPoint, position, direction, up);
  return 1;
}

// A projectile's end. The flight keeps what it hit from its launch on, so the
// vehicle may have been destroyed since: only a live vehicle is pushed and damaged.
void WeaponHitCallback(int32_t hitType, float* position, float* direction, float* normal, void* object,
                       void* appData) {
  WeaponDef* weapon = static_cast<WeaponDef*>(appData);
  if (!DefinitionAlive(weapon) || !position) return;
  if (hitType >= 0 && hitType < QORVOBJECT_HIT_BLOCKS && weapon->hitBlocks[hitType][0])
    qorEffect_PlayHitBlock(weapon->hitBlocks[hitType], position, nullptr, normal);
  if (hitType != HIT_TYPE_VEHICLE || !VehicleAlive(static_cast<Instance*>(object))) return;
  if (direction) DoorPhysicForce(object, position, direction, float(weapon->damage) / 500.0f);
  qorVehicle_AddDamage(object, weapon->damage);
}

// The shot: the fire block at the weapon (following it while an instance
// fires), then the first fly block as a projectile.
void FireWeaponEffects(WeaponDef* weapon, WeaponInstance* instance, const float* position, const float* direction,
                       const float* up) {
  if (weapon->fireBlock[0])
    qorEffect_PlayFireBlock(weapon->fireBlock, position, direction, up, WeaponFireCallback, instance);
  if (weapon->flyBlocks[0][0])
    qorEffect_PlayTFlyBlockFrom(weapon->flyBlocks[0], position, direction, up, weapon, WeaponHitCallback,
                                instance ? instance->vehicle : 0);
}

void SuperPSHitCallback(float* position, float* direction, float* up, void* appData) {
  qorVObject_FireIndirect(static_cast<const char*>(appData), position, direction, up);
}

}  // namespace

void PlaceWeaponPoint(const float* point, float* position, const float* direction, const float* up) {
  float side[3];
  qorutils::Cross(up, direction, side);
  qorutils::NormalizeByDivision(side);
  for (int i = 0; i < 3; ++i) position[i] += side[i] * point[0] + up[i] * point[1] + direction[i] * point[2];
}

void WeaponDef::Fire(WeaponInstance* instance, const float* position, const float* direction, const float* up) {
  float at[3] = {position[0], position[1], position[2]};
  PlaceWeaponPoint(firePoint, at, direction, up);
  FireWeaponEffects(this, instance, at, direction, up);
}

WeaponInstance::~WeaponInstance() {
  if (Weapon()->fireBlock[0]) qorEffect_ResetFireBlockAppData(Weapon()->fireBlock, this);
  if (ammo) qorEffect_FreeUBInstance(ammo);
}

void WeaponInstance::QuerySlot(float* position, float* direction, float* up) const {
  query(user, position, direction, up);
}

void WeaponInstance::SetFiring(int32_t on, float phase) {
  if (firing == on) return;
  firing = on;
  const double delay = double(Weapon()->interval) * double(phase);
  startDelay = delay > 0 ? uint32_t(delay < 4294967295.0 ? delay : 4294967295.0) : 0;
  sinceFiring = 0;
}

void WeaponInstance::Update(uint32_t frameMs, DWORD tick) {
  // Saturating: a weapon idle for weeks stays ready.
  sinceShot = sinceShot > UINT32_MAX - frameMs ? UINT32_MAX : sinceShot + frameMs;
  if (!firing) return;
  sinceFiring = sinceFiring > UINT32_MAX - frameMs ? UINT32_MAX : sinceFiring + frameMs;
  if (sinceFiring < startDelay || sinceShot <= Weapon()->interval) return;
  sinceShot = 0;
  lastShot = tick;
  float position[3] = {0, 0, 0}, direction[3] = {0, 0, 1}, up[3] = {0, 1, 0};
  QuerySlot(position, direction, up);
  Weapon()->Fire(this, position, direction, up);
  // A shot whose effects destroyed this weapon (its vehicle hit at once) ends here.
  if (Objects().updatingEnded) return;
  if (ammo) qorEffect_PlayUBInstance(ammo, QOREFFECT_PLAYMODE_BURST);
}

bool VehicleAlive(const Instance* instance) {
  if (!instance) return false;
  for (Type* type = State().types; type; type = type->next)
    for (Instance* in = type->instances; in; in = in->next)
      if (in == instance) return !in->beingDestroyed;
  return false;
}

}  // namespace qorvehicle

using namespace qorvehicle;

HRESULT qorVObject_CreateInstance(int32_t kind, const char* name, VObjectInstance* instance) {
  if (instance) *instance = nullptr;
  if (!instance || !name || kind < 0 || kind >= QORVOBJECT_KINDS) return E_FAIL;
  ObjectDef* def = FindOrCompileVObject(kind, name);
  if (!def) return E_FAIL;
  ObjectInstance* made = new ObjectInstance(def);
  Append(made);
  *instance = made;
  return S_OK;
}

HRESULT qorVObject_CreateWeaponInstance(const char* weaponName, WeaponSlotQueryCallback callback, void* user,
                                        VObjectInstance* instance) {
  if (instance) *instance = nullptr;
  if (!callback || !instance || !weaponName) return E_FAIL;
  ObjectDef* def = FindOrCompileVObject(QORVOBJECT_WEAPON, weaponName);
  if (!def) return E_FAIL;
  WeaponInstance* weapon = new WeaponInstance(static_cast<WeaponDef*>(def), callback, user);
  Append(weapon);
  if (FAILED(qorEffect_QueryUBInstance(weapon->Weapon()->ammoBlock, WeaponEffectQuery, weapon, &weapon->ammo)))
    weapon->ammo = nullptr;
  *instance = weapon;
  return S_OK;
}

HRESULT qorVObject_DestroyInstance(VObjectInstance instance) {
  if (!instance) return S_OK;
  ObjectInstance* target = AsObjectInstance(instance);
  ObjectInstance** link = &Objects().instances;
  while (*link && *link != target) link = &(*link)->next;
  if (*link) *link = target->next;
  ObjectState& st = Objects();
  if (st.cursor == target) st.cursor = target->next;
  if (st.updating == target) {
    st.updatingEnded = true;  // deleted when its update returns
    return S_OK;
  }
  delete target;
  return S_OK;
}

HRESULT qorVObject_GetInstanceObject(VObjectInstance instance, VObject* object) {
  if (!instance || !object) return E_FAIL;
  *object = AsObjectInstance(instance)->def;
  return S_OK;
}

int qorVObject_InstancesEqual(VObjectInstance a, VObjectInstance b) {
  return a && b && AsObjectInstance(a)->def == AsObjectInstance(b)->def ? 1 : 0;
}

HRESULT qorVObject_GetLastFireTime(VObjectInstance instance, uint32_t* tick) {
  WeaponInstance* weapon = instance ? AsObjectInstance(instance)->AsWeapon() : nullptr;
  if (!weapon || !tick) return E_FAIL;
  *tick = weapon->lastShot;
  return S_OK;
}

HRESULT qorVObject_Fire(VObjectInstance instance, int32_t on, float phase) {
  WeaponInstance* weapon = instance ? AsObjectInstance(instance)->AsWeapon() : nullptr;
  if (!weapon) return E_FAIL;
  weapon->SetFiring(on, phase);
  return S_OK;
}

HRESULT qorVObject_Render() {
  ObjectState& st = Objects();
  const DWORD now = GetTickCount();
  st.clock.Step(now);
  // A shot may end instances (a hit destroying a vehicle with its weapons):
  // qorVObject_DestroyInstance moves the cursor past the one it ends.
  for (st.cursor = st.instances; st.cursor;) {
    ObjectInstance* instance = st.cursor;
    st.cursor = instance->next;
    st.updating = instance;
    st.updatingEnded = false;
    instance->Update(st.clock.ms, now);
    st.updating = nullptr;
    if (st.updatingEnded) delete instance;
  }
  return S_OK;
}

HRESULT qorVObject_FireIndirect(const char* weaponName, const float* position, const float* direction,
                                const float* up) {
  if (!weaponName || !position || !direction || !up) return E_FAIL;
  ObjectDef* def = FindOrCompileVObject(QORVOBJECT_WEAPON, weaponName);
  if (!def) return E_FAIL;
  FireWeaponEffects(static_cast<WeaponDef*>(def), nullptr, position, direction, up);
  return S_OK;
}

VObjectSuperPSHitCallback qorVObject_GetSuperPSHitCallback() { return SuperPSHitCallback; }

char* qorVObject_GetSuperPSHitAppData(const char* weaponName) {
  char* copy = static_cast<char*>(std::calloc(32, 1));
  if (copy) CopyName(copy, weaponName, 32);
  return copy;
}
