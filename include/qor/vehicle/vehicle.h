#pragma once
// The vehicle library qorVehicle: vehicle types defined at run time through a
// definition protocol, vehicle instances with their controls, damage levels,
// effect slots and destruction sequence, the per-frame vehicle update, and the
// "Vehicle" console group.
//
// Life of the module:
//   qorVehicle_ConnectModules                    the door to physics, AI, world, database
//   qorVehicle_Initialize                        registers "Vehicle", starts vehicle physics
//   qorVehicle_BeginVehicle ... EndVehicle       defines a type (one open type at a time)
//   qorVehicle_CreateInstance / DestroyInstance  vehicles in the world
//   per frame: qorVehicle_Update                 AI, physics, surface effects, slot timers
//   qorVehicle_Finalize                          deletes every type with its instances
//
// Units: positions and vectors are world units (three floats), distances are
// world units, angles radians, times milliseconds unless stated. Damage is a
// percent (0..100); hit points are whole points.
//
// Results are 0 on success and E_FAIL (0x80004005) for every refusal: the
// module is not initialised ("init"), no type definition is open ("open"), a
// null handle, or a failed check named at the export. A refused call changes
// nothing. Exports documented "always 0" return 0 whatever the arguments.
//
// Handles (VehicleType, VehicleInstance) are untyped pointers that only this
// library dereferences. A type lives until qorVehicle_Finalize; an instance
// until its destruction sequence or its type's deletion at finalisation.
#include <cstdint>

#include "qor/export.h"
#include "qor/handles.h"
#include "qor/platform/d3dtypes.h"
#include "qor/platform/types.h"
#include "qor/terrain/surface.h"

#define QORVEHICLE_API QOR_EXPORT

typedef void* VehicleType;
typedef void* VObjectInstance;
class ModelData;
class UBInstance;
// Records made by vehicle physics (qor/vehiclephysic/vehiclephysic.h).
class VehiclePhysicData;
class VehicleInstPhysicData;

// Weapon classes: up to 8 slots each.
enum QORVEHICLE_WEAPONCLASS : int32_t {
  QORVEHICLE_WEAPON_PRIMARY = 0,
  QORVEHICLE_WEAPON_SECONDARY = 1,
  QORVEHICLE_WEAPON_MORTAR = 2,
  QORVEHICLE_WEAPON_SPECIAL = 3,
};
#define QORVEHICLE_WEAPONCLASSES 4
#define QORVEHICLE_SLOTS_PER_CLASS 8
#define QORVEHICLE_MAX_EFFECTSLOTS 32
// qorVehicle_LoadWeapon's slot for every slot of a class.
#define QORVEHICLE_ALL_SLOTS 0xFFFFu

// How the selected weapons of a class fire.
enum QORVEHICLE_FIREMODE : int32_t {
  QORVEHICLE_FIRE_TOGETHER = 1,  // all at once
  QORVEHICLE_FIRE_INTURN = 2,    // one after the other, at even shares of the time between shots
};

// Controls handed to vehicle physics.
enum QORVEHICLE_ACTION : int32_t {
  QORVEHICLE_ACTION_CRUISE = 1,
  QORVEHICLE_ACTION_STRAFE = 2,
  QORVEHICLE_ACTION_YAW = 3,
  QORVEHICLE_ACTION_PITCH = 4,
  QORVEHICLE_ACTION_ROLL = 5,
  QORVEHICLE_ACTION_ALT = 6,
  QORVEHICLE_ACTION_AIM = 7,
};

// When an effect slot's effect plays.
enum QORVEHICLE_EFFECTCLASS : int32_t {
  QORVEHICLE_EC_CRUISE_FORWARD = 1,
  QORVEHICLE_EC_CRUISE_BACKWARD = 2,
  QORVEHICLE_EC_STRAFE_LEFT = 3,
  QORVEHICLE_EC_STRAFE_RIGHT = 4,
  QORVEHICLE_EC_YAW_LEFT = 5,
  QORVEHICLE_EC_YAW_RIGHT = 6,
  QORVEHICLE_EC_DAMAGE1 = 101,  // damage levels 1..4 (with the type's damage depth)
  QORVEHICLE_EC_DAMAGE2 = 102,
  QORVEHICLE_EC_DAMAGE3 = 103,
  QORVEHICLE_EC_DAMAGE4 = 104,
  QORVEHICLE_EC_GROUND_MOVING = 201,
  QORVEHICLE_EC_GROUND_STANDING = 202,
  QORVEHICLE_EC_GROUND_FORWARD = 208,
  QORVEHICLE_EC_GROUND_BACKWARD = 209,
  QORVEHICLE_EC_GROUND_LEFT = 210,
  QORVEHICLE_EC_GROUND_RIGHT = 211,
  QORVEHICLE_EC_WATER_MOVING = 221,
  QORVEHICLE_EC_WATER_STANDING = 222,
  QORVEHICLE_EC_WATER_FORWARD = 228,
  QORVEHICLE_EC_WATER_BACKWARD = 229,
  QORVEHICLE_EC_WATER_LEFT = 230,
  QORVEHICLE_EC_WATER_RIGHT = 231,
};

// Surface flags of the surface callback: the terrain's QORTERRAIN_SURFACE_*
// (qor/terrain/surface.h).

// ---------------------------------------------------------------- callbacks

// Path test from -> to with a radius: non-zero when the way is free.
typedef int (*VehicleValidateCallback)(const float* from, const float* to, float radius);
// Ground height, normal (3 floats) and surface flags at x, z.
typedef void (*VehicleSurfaceCallback)(float x, float z, float* height, float* normal, uint32_t* flags);
typedef void (*VehicleShadowCallback)(const float* position, const float* direction, const float* up, float radius);
// Non-zero when a sphere at centre with radius is visible (terrainTest: also test the terrain).
typedef int (*VehicleVisibilityCallback)(const float* centre, float radius, int terrainTest);
// Enumeration: stops when the callback returns 0.
typedef int (*VehicleEnumCallback)(const char* name, VehicleInstance instance, VehicleType type, void* user);

// ---------------------------------------------------------------- the door

// The entry points of the modules that call back into this library (vehicle
// physics, vehicle AI, the world, the database). They are handed over as one
// table, never found by the loader, so that no two libraries link each other.
// An entry left null answers as a missing module: E_FAIL, with one console line
// "Module <name> is missing" the first time it is needed.
struct qorVehicleDoor {
  // vehicle physics (qorVehiclePhysic_FillVehicleDoor fills these)
  HRESULT (*physicInitialize)();
  HRESULT (*physicFinalize)();
  HRESULT (*physicCreateVehicle)(VehicleType type, const void* block, uint32_t size, VehiclePhysicData** record);
  HRESULT (*physicDestroyVehicle)(VehiclePhysicData* record);
  HRESULT (*physicCreateInstance)(VehicleType type, VehicleInstance instance, VehicleInstPhysicData** record);
  HRESULT (*physicDestroyInstance)(VehicleInstPhysicData* record);
  HRESULT (*physicOnVehicleDestruction)(VehicleInstance instance);
  HRESULT (*physicResetInstance)(VehicleInstance instance);
  HRESULT (*physicAction)(VehicleInstance instance, int32_t action, float value, void* pointer);
  HRESULT (*physicUpdate)(VehicleInstance instance, float seconds);
  HRESULT (*physicUpdateCollisions)(float seconds);
  // vehicle AI
  HRESULT (*aiUpdate)(float seconds);
  HRESULT (*aiOnVehicleDestruction)(VehicleInstance instance);
  // world
  HRESULT (*worldOnVehicleDestruction)(VehicleInstance instance);
  // database: compiles a type of that name through the definition protocol
  HRESULT (*databaseCompileVehicle)(const char* name);
  // database: compiles an object of that kind word ("weapon", "engine",
  // "generator", "device", "shield", "armor") and name (qor/vehicle/vobject.h)
  HRESULT (*databaseCompileObject)(const char* kind, const char* name);
  // vehicle physics: a force on a vehicle hit (point, direction: 3 floats, world),
  // the overlay after all vehicles and the per-vehicle debug drawing
  HRESULT (*physicForce)(VehicleInstance instance, const float* point, const float* direction, float value);
  HRESULT (*physicRender)();
  HRESULT (*physicDebugRender)(VehicleInstance instance);
};
// Copies the table (null: every entry missing again). Call it before
// qorVehicle_Initialize, which starts physics through it. Always 0.
QORVEHICLE_API HRESULT qorVehicle_ConnectModules(const qorVehicleDoor* door);

// ---------------------------------------------------------------- module

// E_FAIL when already initialised. Clears the world callbacks and ShowBoxes,
// registers "Vehicle" (ids 6001..6005: Vehicles, ShowBoxes, LODBias, Physic,
// Pointers), starts vehicle physics through the door and loads the pointer
// texture "textures\vpointer.dds" (a missing file is not an error).
QORVEHICLE_API HRESULT qorVehicle_Initialize();
// E_FAIL when not initialised. Deletes every type with its instances (without
// their destruction sequence; the world, physics and AI are still told of each
// instance), then stops vehicle physics.
QORVEHICLE_API HRESULT qorVehicle_Finalize();

// ---------------------------------------------------------------- type definitions

// init; no type open; no type of that name (case ignored). Opens a new type
// with radius 5, hit points 100000, damage depth 0, no hull.
QORVEHICLE_API HRESULT qorVehicle_BeginVehicle(const char* name);
// open. Keeps up to 255 characters.
QORVEHICLE_API HRESULT qorVehicle_FullName(const char* text);
// open. Loads the hull model (replacing the level-of-detail chain); the radius
// becomes half the box diagonal and the eye point the "eye_point" renderable's
// translation when the model has one. E_FAIL when the model cannot be loaded.
QORVEHICLE_API HRESULT qorVehicle_Hull(const char* modelFile);
// open. No other effect.
QORVEHICLE_API HRESULT qorVehicle_BeginLODs();
QORVEHICLE_API HRESULT qorVehicle_EndLODs();
// open; a hull exists. Appends a level used beyond distance (world units); a
// model that cannot be loaded leaves a level that draws nothing.
QORVEHICLE_API HRESULT qorVehicle_LOD(float distance, const char* modelFile);
// open; a hull; fewer than 8 slots in the class; no slot of that node name in
// the class (case ignored); the hull has a dummy (class 16) of that name.
QORVEHICLE_API HRESULT qorVehicle_WeaponSlot(const char* nodeName, int32_t weaponClass);
// open; a hull; fewer than 32 effect slots; the hull has a renderable of that
// name (any class). blockName: the user block played (resolved per instance);
// parameter: the longest play in ms once switched on, 0 for no limit.
QORVEHICLE_API HRESULT qorVehicle_EffectSlot(const char* nodeName, int32_t effectClass, const char* blockName,
                                             uint32_t parameter);
// open. Clamped to 0..1000.
QORVEHICLE_API HRESULT qorVehicle_DamageDepth(int32_t depth);
// open. 0 keeps the current hit points.
QORVEHICLE_API HRESULT qorVehicle_HitPoints(int32_t hitPoints);
// open. Empty or null: none. Keeps up to 31 characters.
QORVEHICLE_API HRESULT qorVehicle_DestructionEffectBlock(const char* blockName);
// open. Keeps the name and loads the texture (single level); 0 even when the
// texture cannot be loaded.
QORVEHICLE_API HRESULT qorVehicle_SetupShadowTexture(const char* textureFile);
// open. Keeps the pointer and size; the block is read at qorVehicle_EndVehicle,
// so it must stay alive until then. Blocks shorter than 1024 bytes give defaults.
QORVEHICLE_API HRESULT qorVehicle_PhysicParams(const void* block, uint32_t size);
// open. Sets up "models\defshadow.dds" when no shadow texture was named, has
// physics build the type's record and publishes the type. No hull is needed.
QORVEHICLE_API HRESULT qorVehicle_EndVehicle();
// Accepted and ignored: always 0.
QORVEHICLE_API HRESULT qorVehicle_Description(const char* text, int32_t length);
QORVEHICLE_API HRESULT qorVehicle_Icon(const char* fileName);
QORVEHICLE_API HRESULT qorVehicle_Skins(const char** names, int32_t count);
QORVEHICLE_API HRESULT qorVehicle_DefaultWeapon(const char* weaponName);

// ---------------------------------------------------------------- type queries

// The published type of that name (case ignored); *type null and E_FAIL when none.
QORVEHICLE_API HRESULT qorVehicle_FindVehicle(const char* name, VehicleType* type);
// E_FAIL for a null type or buffer. Copies at most size - 1 characters and a zero.
QORVEHICLE_API HRESULT qorVehicle_GetVehicleFullName(VehicleType type, char* buffer, int32_t size);
// E_FAIL for a null type. An empty text.
QORVEHICLE_API HRESULT qorVehicle_GetVehicleDescription(VehicleType type, char* buffer, int32_t size);
// E_FAIL for a null type. Null.
QORVEHICLE_API HRESULT qorVehicle_GetVehicleIcon(VehicleType type, TextureHandle* texture);
// E_FAIL for a null type. The level of detail for distance x LOD bias (world
// units): the hull up to the first level's distance, and so on; null without hull.
QORVEHICLE_API HRESULT qorVehicle_GetVehicleModel(VehicleType type, float distance, ModelData** model);
// E_FAIL for a null type. The type's physics record (null when physics was missing).
QORVEHICLE_API HRESULT qorVehicle_GetVehiclePhysicData(VehicleType type, VehiclePhysicData** record);

// ---------------------------------------------------------------- instances

// init; no instance of any type has that name (case ignored); instance not
// null. An unknown type is compiled through the database first. Each effect
// slot gets a user-block instance of its block (none when the block is unknown).
QORVEHICLE_API HRESULT qorVehicle_CreateInstance(const char* typeName, const char* instanceName,
                                                 VehicleInstance* instance);
// init. E_FAIL when no instance has the name; *instance null then.
QORVEHICLE_API HRESULT qorVehicle_FindInstance(const char* name, VehicleInstance* instance);
// Type by type in type order, instances in creation order. Always 0.
QORVEHICLE_API HRESULT qorVehicle_EnumerateInstances(VehicleEnumCallback callback, void* user);
// The destruction sequence: "Mission:StartVehicleDestruction" (type name,
// instance name), the destruction block, the world, physics and AI notices,
// the physics record's deletion, "Mission:EndVehicleDestruction". A hook that
// destroys the same instance again is ignored. Always 0 (null: nothing).
QORVEHICLE_API HRESULT qorVehicle_DestroyInstance(VehicleInstance instance);

// A 32-bit handle of an instance for records that other modules keep (the
// behaviour parameter blocks): 1, 2, ... in creation order, never reused in a
// process. 0 for a null instance.
QORVEHICLE_API uint32_t qorVehicle_GetInstanceId(VehicleInstance instance);
// The live instance of that handle; null for 0 or an instance destroyed since.
QORVEHICLE_API VehicleInstance qorVehicle_InstanceFromId(uint32_t id);

// Placement. init; SetPosition resets the physics instance's velocity.
QORVEHICLE_API HRESULT qorVehicle_SetPosition(VehicleInstance instance, float x, float y, float z);
QORVEHICLE_API HRESULT qorVehicle_GetPosition(VehicleInstance instance, float* x, float* y, float* z);
QORVEHICLE_API HRESULT qorVehicle_GetDirection(VehicleInstance instance, float* x, float* y, float* z);
// init. The direction as given; right = normalised (0,1,0) x direction; up =
// normalised direction x right.
QORVEHICLE_API HRESULT qorVehicle_SetDirection(VehicleInstance instance, float x, float y, float z);
// Frame and pivot: right, up, direction, position (3 floats each; a null
// vector is skipped). E_FAIL for a null instance.
QORVEHICLE_API HRESULT qorVehicle_GetInstanceCoords(VehicleInstance instance, float* right, float* up,
                                                    float* direction, float* position);
QORVEHICLE_API HRESULT qorVehicle_SetInstanceCoords(VehicleInstance instance, const float* right, const float* up,
                                                    const float* direction, const float* position);
QORVEHICLE_API HRESULT qorVehicle_GetInstancePivot(VehicleInstance instance, float* right, float* up,
                                                   float* direction, float* position);
QORVEHICLE_API HRESULT qorVehicle_SetInstancePivot(VehicleInstance instance, const float* right, const float* up,
                                                   const float* direction, const float* position);
// Rows right, up, direction, position, multiplied on the left by the pivot's rotation.
QORVEHICLE_API HRESULT qorVehicle_GetWorldMatrix(VehicleInstance instance, D3DMATRIX* matrix);
// The right-handed view from the eye point along the direction.
QORVEHICLE_API HRESULT qorVehicle_GetViewMatrix(VehicleInstance instance, D3DMATRIX* matrix);
QORVEHICLE_API HRESULT qorVehicle_EnableRender(VehicleInstance instance, int32_t enable);
// The hull's box in model space. E_FAIL for a null instance, and for a type
// without hull model, which yields an empty box at the origin.
QORVEHICLE_API HRESULT qorVehicle_GetAABB(VehicleInstance instance, D3DVECTOR* minimum, D3DVECTOR* maximum);

// Controls (values -1..1 by convention), handed to physics as actions 1..7;
// cruise, strafe and yaw switch their effect classes. Always 0 (null: nothing).
QORVEHICLE_API HRESULT qorVehicle_Cruise(VehicleInstance instance, float value);
QORVEHICLE_API HRESULT qorVehicle_Strafe(VehicleInstance instance, float value);
QORVEHICLE_API HRESULT qorVehicle_Yaw(VehicleInstance instance, float value);
QORVEHICLE_API HRESULT qorVehicle_Pitch(VehicleInstance instance, float value);
QORVEHICLE_API HRESULT qorVehicle_Roll(VehicleInstance instance, float value);
QORVEHICLE_API HRESULT qorVehicle_Alt(VehicleInstance instance, float value);
QORVEHICLE_API HRESULT qorVehicle_Aim(VehicleInstance instance, float value, void* target);

// Damage. SetDamage: the percent and the level (4 from 95, 3 from 75, 2 from
// 45, 1 from 15, else 0), switching classes 101..104 when the level changes.
// AddDamage: points off the hit points (negative heals); below 0 the vehicle is
// destroyed (the instance handle is invalid afterwards), else the percent is
// (1 - hit points / type's hit points) x 100. SetDamage and GetDamage: E_FAIL
// for a null instance; AddDamage: always 0 (null: nothing).
QORVEHICLE_API HRESULT qorVehicle_SetDamage(VehicleInstance instance, float percent);
QORVEHICLE_API HRESULT qorVehicle_GetDamage(VehicleInstance instance, float* percent);
QORVEHICLE_API HRESULT qorVehicle_AddDamage(VehicleInstance instance, int32_t points);

// E_FAIL for a null instance.
QORVEHICLE_API HRESULT qorVehicle_GetVehicleInstPhysicData(VehicleInstance instance, VehicleInstPhysicData** record);
// Instances hold no target: E_FAIL for a null instance, else 0 (target null).
QORVEHICLE_API HRESULT qorVehicle_SetClosestTarget(VehicleInstance instance);
QORVEHICLE_API HRESULT qorVehicle_SetNextTarget(VehicleInstance instance);
QORVEHICLE_API HRESULT qorVehicle_GetCurrentTarget(VehicleInstance instance, VehicleInstance* target);

// ---------------------------------------------------------------- weapons

// A vehicle's weapons sit in the slots its type defines: up to 8 per weapon
// class (QORVEHICLE_WEAPONCLASS). Selecting a slot selects every slot of the
// class that carries the same weapon; starting a class fires its selected
// weapons together (mode 1) or in turn (mode 2, the default), the one that
// fired longest ago first. Weapons fire from where their slots were at the
// vehicle's last drawing (qorVehicle_Render), in qorVObject_Render.
// A weapon class outside 0..3 and a null instance are refused by all five.

// Loads the weapon named (null: unloads) into the slot; slot
// QORVEHICLE_ALL_SLOTS: every slot of the class in order, stopping at the first
// weapon that cannot be made (E_FAIL; the slots done keep their new weapon),
// then selects slot 0. One slot: E_FAIL when it is not below the class's slot
// count or the weapon cannot be made (slot unchanged); a loaded slot is
// selected; an unloaded one hands the selection to the first selected or
// loaded slot left.
QORVEHICLE_API HRESULT qorVehicle_LoadWeapon(VehicleInstance instance, int32_t weaponClass, uint16_t slot,
                                             const char* weaponName);
// E_FAIL when the slot is not below the slot count or is empty; else selects
// every slot of the class with the same weapon (and only those).
QORVEHICLE_API HRESULT qorVehicle_SelectWeapon(VehicleInstance instance, int32_t weaponClass, uint16_t slot);
// Stores the mode as given (QORVEHICLE_FIREMODE); used at the class's next start.
QORVEHICLE_API HRESULT qorVehicle_SetFireMode(VehicleInstance instance, int32_t weaponClass, int32_t fireMode);
// The type's slot count of the class (0..8). E_FAIL for a null out as well.
QORVEHICLE_API HRESULT qorVehicle_GetNumSlots(VehicleInstance instance, int32_t weaponClass, uint16_t* count);
// Starts (on non-zero) or stops the class's selected weapons; the same state
// again changes nothing (0). Mode 1: every weapon starts at once; otherwise
// weapon j of n starts (j - k) / n of the time between shots late (plus 1 when
// negative), k being the one that fired longest ago.
QORVEHICLE_API HRESULT qorVehicle_FireWeapon(VehicleInstance instance, int32_t weaponClass, int32_t on);

// ---------------------------------------------------------------- world callbacks

// init. Null removes the callback.
QORVEHICLE_API HRESULT qorVehicle_SetValidateCallback(VehicleValidateCallback callback);
QORVEHICLE_API HRESULT qorVehicle_SetSurfaceCallback(VehicleSurfaceCallback callback);
QORVEHICLE_API HRESULT qorVehicle_SetShadowCallback(VehicleShadowCallback callback);
QORVEHICLE_API HRESULT qorVehicle_SetVisibilityCallback(VehicleVisibilityCallback callback);
// The surface callback's answer; without one the outputs stay untouched.
QORVEHICLE_API void qorVehicle_Surface(float x, float z, float* height, float* normal, uint32_t* flags);
// The validate callback's answer; 0 without one.
QORVEHICLE_API int qorVehicle_Validate(const float* from, const float* to, float radius);

// ---------------------------------------------------------------- drawing and picking

// init. Draws every vehicle, type by type (lighting on): each visible one (the
// visibility callback's answer for its position and radius 3; every vehicle
// without callback) at the level of detail for its distance from the camera x
// LOD bias, its hull only while render-enabled, the weapons in its slots, and
// with "ShowBoxes" its cages (red: the world box, green: the model box). The
// world frames of every vehicle's weapon and effect slots are refreshed,
// visible or not: weapons fire from there. Then per type the shadow callback
// for each render-enabled visible vehicle, with the type's shadow texture; last
// the physics overlay.
QORVEHICLE_API HRESULT qorVehicle_Render();
// init. While "Pointers" is on, a 1 x 1 sprite over each vehicle that was
// visible, coloured by damage: green at 0 %, yellow at 50 %, red at 100 %
// (blended between), without depth test.
QORVEHICLE_API HRESULT qorVehicle_RenderPointers();
// init; start and end not null. The nearest vehicle that the segment start ->
// end crosses (hull boxes; a vehicle whose world box holds start is skipped,
// as is every vehicle of a type without hull, and, while the effects module
// tests a projectile's path, the vehicle that fired it:
// qorEffect_GetCollisionSource, which a weapon in a vehicle's slot sets to that
// vehicle's id as it fires, so that no vehicle is hit by its own shells
// however far it has moved since the launch). On a hit end becomes the hit
// point, normal (may be null) (0, 1, 0) and *instance the vehicle; without a
// hit nothing is written. 0 either way.
QORVEHICLE_API HRESULT qorVehicle_FindIntersection(const float* start, float* end, float* normal,
                                                   VehicleInstance* instance);

// ---------------------------------------------------------------- frame

// init. Skips frames under 5 ms after the last update (0, nothing done); the
// frame time is clamped to 1000 ms. Then: AI update; per type, per instance:
// physics step (while "Physic" is on), surface effects, slot timers; then
// physics collisions. Without a surface callback the surface effects are skipped.
QORVEHICLE_API HRESULT qorVehicle_Update();
// The vehicle update's clock and the vehicle objects' clock take lastTick (a
// GetTickCount reading) as their last frame's, so that the next frame's time
// is counted from it rather than from the last frame they saw: the world's
// frame restarts them where the world did not run (a start, a resume, a
// load). E_FAIL when not initialised.
QORVEHICLE_API HRESULT qorVehicle_RestartClock(DWORD lastTick);
