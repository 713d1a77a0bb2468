#pragma once
// Vehicle objects of the vehicle library qorVehicle: the things a vehicle
// carries (weapons, engines, generators, devices, shields, armour), defined at
// run time through a definition protocol, and their instances.
//
// Life of an object:
//   qorVObject_BeginVObject (kind, name)         opens a definition (one at a time);
//     qorVObject_Model / LOD / FullName / ...    fill it; weapons also take
//     qorVObject_FireRate / Damage / *EffectBlock
//   qorVObject_EndVObject                        closes it
//   qorVObject_CreateInstance                    an instance of any kind (compiled
//   qorVObject_CreateWeaponInstance              through the database when missing);
//                                                a weapon in a vehicle's slot
//   per frame: qorVObject_Render                 the object clock: weapons fire here
//   qorVObject_DestroyInstance                   the caller ends what it created
//
// A definition is findable from its Begin on; definitions stay until
// qorVehicle_Finalize, which also ends the instances still alive.
//
// Firing: each shot plays the weapon's fire block at the fire point, launches
// its fly block 0 as a projectile and plays its ammo user block once (burst,
// placed at the shell point). A projectile's hit plays the weapon's hit block
// for the hit type and, on a vehicle still alive, pushes it with a force of
// damage / 500 along the flight and takes the damage off its hit points.
//
// Units: distances and points in world units (points of a weapon in its model's
// space), times in milliseconds, fire rates in shots per minute. Results are 0
// on success and E_FAIL (0x80004005) for a refusal: no definition open
// ("open"), a null handle, or a check named at the export.
#include <cstdint>

#include "qor/vehicle/vehicle.h"

typedef void* VObject;

// Object kinds; the database is asked for a missing object by the kind word
// "weapon", "engine", "generator", "device", "shield" or "armor".
enum QORVOBJECT_TYPE : int32_t {
  QORVOBJECT_WEAPON = 0,
  QORVOBJECT_ENGINE = 1,
  QORVOBJECT_GENERATOR = 2,
  QORVOBJECT_DEVICE = 3,
  QORVOBJECT_SHIELD = 4,
  QORVOBJECT_ARMOR = 5,
};
#define QORVOBJECT_KINDS 6
// Fly blocks by flight type (only 0 is launched) and hit blocks by hit type.
#define QORVOBJECT_FLY_BLOCKS 8
#define QORVOBJECT_HIT_BLOCKS 16

// Where a weapon's slot is now: writes position, direction and up (3 floats
// each, world). The vehicle answers with the slot's frame of its last drawing.
typedef void (*WeaponSlotQueryCallback)(void* user, float* position, float* direction, float* up);
// A super particle hit's launch point: position, direction, third vector and
// the application data (a weapon name from qorVObject_GetSuperPSHitAppData).
typedef void (*VObjectSuperPSHitCallback)(float* position, float* direction, float* up, void* appData);

// ---------------------------------------------------------------- definition protocol

// E_FAIL when a definition is open or name is null. A kind outside 0..5 is
// accepted (0) and opens nothing. Else a new definition of the kind with its
// defaults (weapons: 500 ms between shots, damage 100, points at the origin, no
// blocks) is appended to the kind's chain and opened; a name already defined
// is accepted again (finding the name gives the first).
QORVEHICLE_API HRESULT qorVObject_BeginVObject(int32_t kind, const char* name);
// open. Closes the definition.
QORVEHICLE_API HRESULT qorVObject_EndVObject();
// open. No other effect.
QORVEHICLE_API HRESULT qorVObject_BeginLODs();
QORVEHICLE_API HRESULT qorVObject_EndLODs();
// open. Loads the model as the first level (distance 0), replacing the chain; a
// model that cannot be loaded leaves the level without model. A weapon takes
// its fire and shell points from the model's "fire_point" and "shell_point"
// renderables when it has them.
QORVEHICLE_API HRESULT qorVObject_Model(const char* modelFile);
// open. Appends a level used from distance on (world units; distances rise in
// call order); nothing without a first level. Weapons as qorVObject_Model.
QORVEHICLE_API HRESULT qorVObject_LOD(float distance, const char* modelFile);
// open; text not null. Keeps up to 63 characters.
QORVEHICLE_API HRESULT qorVObject_FullName(const char* text);
// open. length 0 (or less) keeps no description; else at most length
// characters of text (up to its end).
QORVEHICLE_API HRESULT qorVObject_Description(const char* text, int32_t length);
// open. Loads the icon through the kernel's texture cache (a missing file
// leaves no icon).
QORVEHICLE_API HRESULT qorVObject_Icon(const char* textureFile);
// open. count 0 (or less) keeps no skins; else copies of the names (a null
// name is kept empty).
QORVEHICLE_API HRESULT qorVObject_Skins(const char** names, int32_t count);

// Weapon setters: open, and the open definition is a weapon (E_FAIL for any
// other kind, which has no such fields).
// Time between shots = 60000 / rate ms (whole ms), 0 for a rate of 0 or less.
QORVEHICLE_API HRESULT qorVObject_FireRate(int32_t shotsPerMinute);
// A non-zero value replaces the damage (hit points per hit).
QORVEHICLE_API HRESULT qorVObject_Damage(int32_t damage);
// Block names (8-character effect keys; empty: none). Fire, ammo and reaction
// keep index 0 only, fly blocks 0..7, hit blocks 0..15 (by hit type); other
// indices are ignored (0). The reaction block is kept, not played.
QORVEHICLE_API HRESULT qorVObject_FireEffectBlock(int32_t index, const char* blockName);
QORVEHICLE_API HRESULT qorVObject_AmmoEffectBlock(int32_t index, const char* blockName);
QORVEHICLE_API HRESULT qorVObject_ReactionEffectBlock(int32_t index, const char* blockName);
QORVEHICLE_API HRESULT qorVObject_FlyEffectBlock(int32_t index, const char* blockName);
QORVEHICLE_API HRESULT qorVObject_HitEffectBlock(int32_t index, const char* blockName);

// ---------------------------------------------------------------- queries

// The first definition of the kind with that name (case ignored), without
// compiling. E_FAIL (and null) when none or the kind is outside 0..5.
QORVEHICLE_API HRESULT qorVObject_FindObject(int32_t kind, const char* name, VObject* object);
// E_FAIL for a null definition or out. The level for the distance: the first
// level, then each next one from its distance on (d >= distance); null
// without model.
QORVEHICLE_API HRESULT qorVObject_GetObjectModel(VObject object, float distance, ModelData** model);
// As qorVObject_GetObjectModel for the instance's definition.
QORVEHICLE_API HRESULT qorVObject_GetModel(VObjectInstance instance, float distance, ModelData** model);
// E_FAIL for a null definition or buffer. Copies at most size - 1 characters
// and a zero (no description gives an empty text).
QORVEHICLE_API HRESULT qorVObject_GetObjectFullName(VObject object, char* buffer, int32_t size);
QORVEHICLE_API HRESULT qorVObject_GetObjectDescription(VObject object, char* buffer, int32_t size);
// E_FAIL for a null definition or out. The icon (null when none).
QORVEHICLE_API HRESULT qorVObject_GetObjectIcon(VObject object, TextureHandle* texture);

// ---------------------------------------------------------------- instances

// *instance null first. E_FAIL for a kind outside 0..5, a null name or out, or
// when the definition is neither found nor compiled by the database. The
// instance carries its definition and does nothing per frame (weapons that
// fire come from qorVObject_CreateWeaponInstance).
QORVEHICLE_API HRESULT qorVObject_CreateInstance(int32_t kind, const char* name, VObjectInstance* instance);
// A weapon placed by the slot callback (called with user). E_FAIL without
// callback or out, or when the weapon is neither found nor compiled. The
// instance gets a user-block instance of the ammo block (none when unknown).
QORVEHICLE_API HRESULT qorVObject_CreateWeaponInstance(const char* weaponName, WeaponSlotQueryCallback callback,
                                                       void* user, VObjectInstance* instance);
// Unlinks and deletes the instance (a weapon first drops out of its playing
// fire effects and frees its ammo user block). Always 0 (null: nothing).
QORVEHICLE_API HRESULT qorVObject_DestroyInstance(VObjectInstance instance);
// E_FAIL for a null instance or out.
QORVEHICLE_API HRESULT qorVObject_GetInstanceObject(VObjectInstance instance, VObject* object);
// 1 when both are non-null and made from the same definition, else 0.
QORVEHICLE_API int qorVObject_InstancesEqual(VObjectInstance a, VObjectInstance b);
// The tick (ms) of the weapon's last shot, 0 before the first. E_FAIL for a
// null out or an instance that is not a weapon.
QORVEHICLE_API HRESULT qorVObject_GetLastFireTime(VObjectInstance weapon, uint32_t* tick);
// Starts (on non-zero) or stops firing. Starting waits phase x the time
// between shots (phase 0..1: the weapon's share in its class) of firing before
// the first shot; a weapon already in that state is left alone. E_FAIL for an
// instance that is not a weapon.
QORVEHICLE_API HRESULT qorVObject_Fire(VObjectInstance weapon, int32_t on, float phase);
// The object clock (ms since the previous call, not clamped) and the update
// of every instance: each firing weapon shoots at most once per call, when its
// start delay has passed and more than its time between shots since the last
// shot. Always 0.
QORVEHICLE_API HRESULT qorVObject_Render();
// One shot of the weapon at position along direction (3 floats each, world)
// without an instance. E_FAIL for a null vector or when the weapon is neither
// found nor compiled.
QORVEHICLE_API HRESULT qorVObject_FireIndirect(const char* weaponName, const float* position,
                                               const float* direction, const float* up);
// The callback a super particle hit calls per launch point: it fires the weapon
// named by its application data (qorVObject_FireIndirect).
QORVEHICLE_API VObjectSuperPSHitCallback qorVObject_GetSuperPSHitCallback();
// A new 32-byte copy of the name (at most 31 characters) for that callback's
// application data; the caller owns it and releases it with free().
QORVEHICLE_API char* qorVObject_GetSuperPSHitAppData(const char* weaponName);
