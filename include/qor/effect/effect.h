#pragma once
// The effects library qorEffect: effect definitions kept in ten typed lists,
// named blocks of effects played at a point, a weapon or a projectile, user
// blocks instanced once per application object, and the frame routine that
// updates and draws every list once per frame.
//
// Life of the module:
//   qorEffect_Initialize                         registers the "Effect" console group
//   qorEffect_BeginEffectsCreation               effects are created (each kind's create export),
//     Begin*Block / Add* / End*Block             then grouped into blocks by name
//   qorEffect_EndEffectsCreation                 sorts the drawn lists by their sort keys
//   per frame: qorEffect_Render                  last in the world's frame
//   qorEffect_Play*Block, UB instances           any time while initialised
//   qorEffect_Finalize                           frees effects, pools, blocks, the sprite texture
//
// Names: effects and blocks are told apart by the first 8 characters of their
// names (case matters); a longer name is cut there. A null name is refused.
// Vectors are pointers to 3 floats in world units; angles are radians unless
// stated; times are milliseconds (unsigned, wrapping).
//
// Results are 0 on success and E_FAIL for every refusal unless noted; a
// refused call creates and changes nothing. Nothing is printed on the console,
// except the message boxes of qorEffect_BeginTFlyBlock (caption "qorEffect";
// the platform prints them when headless).
#include <cstdint>

#include "qor/export.h"
#include "qor/platform/types.h"

#define QOREFFECT_API QOR_EXPORT

// Opaque handles: a block of any kind and a user-block instance.
class HitBlock;
class UBInstance;

// ---------------------------------------------------------------- shared values

// What ended a projectile's flight (handed to TFlyHitCallback).
enum HIT_TYPE : int32_t {
  HIT_TYPE_NONE = 0,     // the flight ended by age, or an unknown surface
  HIT_TYPE_GROUND = 1,
  HIT_TYPE_WATER = 2,
  HIT_TYPE_VEHICLE = 5,
  HIT_TYPE_ROAD = 8,
};

// Answer of a particle deflector.
enum QOREFFECT_DEFLRES : int32_t {
  QOREFFECT_DEFLRES_KEEP = 0,    // no contact: the particle goes on
  QOREFFECT_DEFLRES_BOUNCE = 1,  // contact: the particle bounces off the written normal
  QOREFFECT_DEFLRES_KILL = 2,    // the particle ends
};

// Play modes of a user-block instance.
#define QOREFFECT_PLAYMODE_OFF 0u
#define QOREFFECT_PLAYMODE_ON 1u
#define QOREFFECT_PLAYMODE_BURST 2u

// Surface flags written by the terrain and intersection callbacks.
#define QOREFFECT_SURFACE_GROUND 1u
#define QOREFFECT_SURFACE_ROAD 2u
#define QOREFFECT_SURFACE_WATER 3u
#define QOREFFECT_SURFACE_VEHICLE 4u

// Bits of the creation flags word of every effect: the blend code in bits 0..7
// (1 add, 2 source colour, 4 source alpha, 8 alpha add, 16 dest colour add),
// the stage-0 colour code in bits 8..11, and the deflect bit of controllers.
#define QOREFFECT_FLAG_BLEND_MASK 0x000000FFu
#define QOREFFECT_FLAG_COLOUR_MASK 0x00000F00u
#define QOREFFECT_FLAG_MODULATE2X 0x00000100u
#define QOREFFECT_FLAG_MODULATE4X 0x00000200u
#define QOREFFECT_FLAG_DEFLECT 0x00010000u

// ---------------------------------------------------------------- callbacks

// The terrain's segment test: from, to (moved to the contact point on a hit),
// radius, out hit flag, out surface normal, out surface flags (may be null).
typedef HRESULT (*EffectPathCallback)(float* from, float* to, float radius, int* hit, float* normal,
                                      uint32_t* surfaceFlags);
// The terrain triangles around centre within radius (x-z plane) as a triangle
// list: each vertex's position (3 floats) at the start of a stride-byte record;
// at most maxVertices (a multiple of 3); count receives the vertices written.
typedef HRESULT (*EffectPickAreaCallback)(const float* centre, float radius, void* vertices, uint32_t stride,
                                          uint32_t maxVertices, uint32_t* count, int reserved0, int reserved1);
// Projects stage 0's texture onto the terrain under position (direction may be
// null); size in world units; colour ARGB; fade non-zero dims with height.
typedef HRESULT (*EffectProjectionCallback)(const float* position, const float* direction, float size,
                                            uint32_t colour, int fade);
// Terrain, then vehicles: start, end (moved to the hit point), radius, out hit
// flag, out normal, out surface flags (QOREFFECT_SURFACE_*), out vehicle hit.
typedef HRESULT (*EffectIntersectionCallback)(const float* start, float* end, float radius, int* hit,
                                              float* normal, uint32_t* surfaceFlags, void** object);

// The end of a projectile: hit type, hit position, flight direction, surface
// normal (the projectile's up axis when it ended by age), vehicle hit or null,
// the play's application data.
typedef void (*TFlyHitCallback)(int32_t hitType, float* position, float* direction, float* normal, void* object,
                                void* appData);
// Refreshes a muzzle placement each frame (writes the three vectors).
typedef void (*FireCallback)(float* position, float* direction, float* up, void* appData);
// Placement of a user effect's object: writes position and two axes; non-zero
// while the object exists (0: not drawn this frame).
typedef int (*UBPositionCallback)(float* position, float* axisA, float* axisB, void* appData);

// ---------------------------------------------------------------- module

// Starts the module and registers the "Effect" console group (ids 6001..6009:
// Enable, EnableGamma, EnableHit, EnableFly, EnableSyncPS, EnableAsyncPS,
// EnableFire, EnableUser, Gap). Every switch is on and the gap is 1 afterwards,
// and the terrain callbacks are cleared. 0 also when already initialised.
QOREFFECT_API HRESULT qorEffect_Initialize();
// Frees every effect, pool, block, UB instance still linked and the sprite
// texture. E_FAIL when not initialised.
QOREFFECT_API HRESULT qorEffect_Finalize();

// Brackets the creation of effects and blocks. Begin: E_FAIL when not
// initialised. End: sorts the colour, hit, fly and fire lists by sort key
// (smallest first, 0xFFFFFFFF last; equal keys keep no defined order).
QOREFFECT_API HRESULT qorEffect_BeginEffectsCreation();
QOREFFECT_API HRESULT qorEffect_EndEffectsCreation();

// The frame: measures the time since the previous frame (a gap above 1,000 ms
// counts as 0 ms), reads the camera from the view transform, and updates and
// draws the lists in the order colour, hit, controllers, fly, the shared
// particle sprites (sync, async), async overlay, fire, user. Lighting is
// switched off while it draws and restored afterwards. E_FAIL when not
// initialised; 0 otherwise, also when "Effect:Enable" is 0 (nothing is done).
QOREFFECT_API HRESULT qorEffect_Render();

// The shared sprite texture of the particle effects, cut into countA columns
// and countB rows (each clamped to 1..4). E_FAIL when not initialised, for a
// null name, or when the texture cannot be made; the previous texture and its
// cells then stay.
QOREFFECT_API HRESULT qorEffect_SetSpritesTexture(const char* textureName, int countA, int countB);

// Stores the four terrain callbacks (null allowed); works before Initialize
// too, and Initialize clears them. Always 0.
QOREFFECT_API HRESULT qorEffect_SetupTerrainCallbacks(EffectPathCallback path, EffectPickAreaCallback pickArea,
                                                      EffectProjectionCallback projection,
                                                      EffectIntersectionCallback intersection);
// Accepted and ignored; always 0.
QOREFFECT_API HRESULT qorEffect_EnableTerrain(int enable);
// The particle deflector over the terrain: from, to and normal are 3 floats
// each. Without a path callback or without contact: keep. Contact with water:
// plays the hit block "ammo_wat" at the contact point and answers kill; any
// other contact: bounce (the normal is written). data is not used.
QOREFFECT_API int32_t qorEffect_TerrainDeflector(void* from, void* to, void* normal, void* data);
// Keeps the caller's list of parameter lines (the caller owns them). E_FAIL
// when not initialised.
QOREFFECT_API HRESULT qorEffect_SetCustomParameters(char** lines, int count);

// ---------------------------------------------------------------- blocks

// One block of each kind may be open at a time. A Begin is refused when the
// module is not initialised, a block of that kind is open, or a block of that
// kind and name exists. An Add is refused when no block of its kind is open,
// the effect is not found, or it is already in the block. An End registers the
// block (a block never ended cannot be played) and writes its handle when out
// is not null; E_FAIL when no block of its kind is open.

// Hit blocks: hit effects (hit list, then super list) and screen colour effects.
QOREFFECT_API HRESULT qorEffect_BeginHitBlock(const char* name);
QOREFFECT_API HRESULT qorEffect_AddHitEffectHit(const char* effectName);
QOREFFECT_API HRESULT qorEffect_AddHitEffectGamma(const char* effectName);
QOREFFECT_API HRESULT qorEffect_EndHitBlock(HitBlock** block);

// TFly blocks: one flight controller and fly effects. Begin's refusals also
// show a message box: "Not Initialized", "Block under construction", "Block found".
QOREFFECT_API HRESULT qorEffect_BeginTFlyBlock(const char* name);
// Replaces any controller set before; E_FAIL when no TFly block is open or the
// controller list has no such name.
QOREFFECT_API HRESULT qorEffect_SetTFlyBlockController(const char* controllerName);
QOREFFECT_API HRESULT qorEffect_AddTFlyEffect(const char* effectName);
QOREFFECT_API HRESULT qorEffect_EndTFlyBlock(HitBlock** block);

// Fire blocks: fire effects (fire list, then hit list) and screen colour effects.
QOREFFECT_API HRESULT qorEffect_BeginFireBlock(const char* name);
QOREFFECT_API HRESULT qorEffect_AddFireEffectFire(const char* effectName);
QOREFFECT_API HRESULT qorEffect_AddFireEffectGamma(const char* effectName);
QOREFFECT_API HRESULT qorEffect_EndFireBlock(HitBlock** block);

// User blocks: user effects (user list, then hit list; members that are not
// user effects are skipped by the UB-instance exports).
QOREFFECT_API HRESULT qorEffect_BeginUserBlock(const char* name);
QOREFFECT_API HRESULT qorEffect_AddUserEffectUser(const char* effectName);
QOREFFECT_API HRESULT qorEffect_EndUserBlock(HitBlock** block);

// ---------------------------------------------------------------- playing blocks

// Each play looks the block up by name and kind: E_FAIL when not initialised,
// for a null name or vector, or when no block of that kind has the name.

// At a hit: position, direction (null: the unit cross product of (1, 0, 0)
// and the normal; for a normal along x, of (0, 0, 1) and the normal; for a
// zero normal, (0, 0, 1)), surface normal.
QOREFFECT_API HRESULT qorEffect_PlayHitBlock(const char* name, const float* position, const float* direction,
                                             const float* normal);
// Launches a projectile: the block's controller starts a flight at position
// along direction (up: the up vector) and the fly effects follow it; hit is
// called once when the flight ends (may be null). E_FAIL also when the block
// has no controller or the controller cannot start a flight.
QOREFFECT_API HRESULT qorEffect_PlayTFlyBlock(const char* name, const float* position, const float* direction,
                                              const float* up, void* appData, TFlyHitCallback hit);
// At a weapon: fire effects follow the muzzle through callback (may be null);
// each play rolls them by a random whole number of degrees, 0..360.
QOREFFECT_API HRESULT qorEffect_PlayFireBlock(const char* name, const float* position, const float* direction,
                                              const float* up, FireCallback callback, void* appData);
// Clears appData from the live fire instances of the block that carry it.
// E_FAIL when not initialised, for a null name, or when no fire block has the name.
QOREFFECT_API HRESULT qorEffect_ResetFireBlockAppData(const char* name, void* appData);

// ---------------------------------------------------------------- user-block instances

// Makes an instance of a user block: each user effect of the block starts an
// instance placed by positionCallback with appData, play mode 0. E_FAIL when
// not initialised, for a null or empty name or null out argument, or when no
// user block has the name; *instance is untouched then.
QOREFFECT_API HRESULT qorEffect_QueryUBInstance(const char* blockName, UBPositionCallback positionCallback,
                                                void* appData, UBInstance** instance);
// Sets the play mode (QOREFFECT_PLAYMODE_*) of the instance and its effects.
// E_FAIL for a null instance or one that is not live.
QOREFFECT_API HRESULT qorEffect_PlayUBInstance(UBInstance* instance, uint32_t mode);
// E_FAIL for a null instance, one that is not live, or a null out argument.
QOREFFECT_API HRESULT qorEffect_GetUBInstancePlayMode(UBInstance* instance, uint32_t* mode);
// Ends the instance and its effects' instances. Null: 0, nothing done; E_FAIL
// for an instance that is not live (already freed, or freed with the module).
QOREFFECT_API HRESULT qorEffect_FreeUBInstance(UBInstance* instance);
