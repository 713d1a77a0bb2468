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
#include "qor/terrain/surface.h"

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

// Surface flags written by the terrain and intersection callbacks: the
// terrain's QORTERRAIN_SURFACE_GROUND, _ROAD and _WATER, and a vehicle.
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
// The frame's clock takes lastTick (a GetTickCount reading) as its last
// frame's, so that the next frame's time is counted from it: the world's
// frame restarts it where the world did not run (a start, a resume, a load).
// The screen colour animations skip the same time: one begun before the last
// frame moves on by the time between, one begun after it begins at lastTick.
// E_FAIL when not initialised.
QOREFFECT_API HRESULT qorEffect_RestartClock(DWORD lastTick);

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
// The same for a projectile fired from an object of the application's: source
// is that object's id (0: none, as qorEffect_PlayTFlyBlock). While the
// projectile's path is tested for hits, qorEffect_GetCollisionSource gives
// the id, so that the intersection callback leaves that object out: a
// projectile never hits what fired it, however far the firer has moved since
// the launch.
QOREFFECT_API HRESULT qorEffect_PlayTFlyBlockFrom(const char* name, const float* position, const float* direction,
                                                  const float* up, void* appData, TFlyHitCallback hit,
                                                  uint32_t source);
// The source id of the projectile whose path the intersection callback is
// testing now (at a straight flight's launch, or at a test of the path flown
// since the last one); 0 outside those tests, or when the projectile has no
// source.
QOREFFECT_API uint32_t qorEffect_GetCollisionSource();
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

// ---------------------------------------------------------------- user effects

// A particle deflector: previous position, new position (may be moved to the
// contact point), out surface normal (must be written for a bounce), the
// deflector's data; answers a QOREFFECT_DEFLRES. Vectors are 3 floats each.
// qorEffect_TerrainDeflector is one.
typedef int32_t (*DeflectorCallback)(void* from, void* to, void* normal, void* data);

// One key of a particle colour track: the fraction of the particle's life
// (0..1) and red, green, blue, alpha (0..1). 20 bytes.
struct qorEffectColorKey {
  float time;
  float red, green, blue, alpha;
};
static_assert(sizeof(qorEffectColorKey) == 20, "a colour key is five floats");

// Emitters of qorEffect_CreatePSUserEffect and the data each one reads.
enum QOREFFECT_PS_EMITTER : int32_t {
  // 5 floats: polar centre, polar half-spread, azimuth centre, azimuth
  // half-spread (degrees; the polar angle is measured from local up), start distance.
  QOREFFECT_PS_EMITTER_SPRAY = 1,
  // 2 floats: width (local x), depth (local z); particles leave straight up.
  QOREFFECT_PS_EMITTER_PLANE = 2,
  // int shape (1 box, 2 ellipsoid, 3 disc), floats width (x), depth (z),
  // height (y), axis x, y, z, int spread flag, float spread (degrees): every
  // particle leaves within the spread of the negated axis (a zero axis is up).
  QOREFFECT_PS_EMITTER_VOLUME = 3,
};

// Particles of qorEffect_CreatePSUserEffect.
enum QOREFFECT_PS_PARTICLESTYPE : int32_t {
  QOREFFECT_PS_PARTICLES_SPRITE = 1,    // data: two ints, row and column of the shared sprite texture
  QOREFFECT_PS_PARTICLES_TEXTURED = 2,  // data: the texture's file name
};

// The user effects below join the user list; user blocks hold them, and each
// UB instance gives each of them one instance placed every frame by the
// instance's position callback (position, axis A = forward, axis B = up).
// Textured user effects keep a level per instance: play mode 1 raises it by
// frameMs / fadeOnMs a frame, play mode 0 lowers it by frameMs / fadeOffMs,
// play mode 2 keeps it; it stays within minLevel..maxLevel (percent / 100,
// min clamped to 0..1, max kept between min and 1). Fade times of 0 count as 1.
// Each create export: E_FAIL when the module is not initialised, for a null
// name, a name the user list already holds (first 8 characters), or a float
// that is not finite. A texture that cannot be loaded leaves the effect
// untextured. Colours are ARGB.

// A camera-facing sprite of half-size `size` world units, drawn with additive
// blending and without depth testing (it shines through geometry). exponent 0:
// always drawn; otherwise not drawn when the camera is behind axis A, and
// f = cos(angle between axis A and the camera)^exponent: flag 0x1000 scales
// the size by f, flag 0x2000 fades the colour by f.
QOREFFECT_API HRESULT qorEffect_CreateFlareUserEffect(const char* name, const char* texture, float size,
                                                      float exponent, uint32_t colour, uint32_t fadeOffMs,
                                                      uint32_t fadeOnMs, int minLevelPercent, int maxLevelPercent,
                                                      uint32_t flags);
#define QOREFFECT_FLARE_SIZE_BY_ANGLE 0x1000u
#define QOREFFECT_FLARE_FADE_BY_ANGLE 0x2000u

// An open cone (a triangle strip of segments sides, both faces drawn) from a
// base ring of baseRadius at the placement along axis A to a top ring of
// topRadius at `height`; rings are stretched by aspect along the side axis and
// squeezed by it along axis B. The texture wraps uRepeat times around and runs
// from v = vTop (base) to 0 (top), scrolling at the speeds for level 0 (Off)
// and level 1 (On), lerped by the level (texture units per second). The blend
// code of flags is replaced by 1 (additive); the colour code is kept. Also
// E_FAIL for segments <= 0 or a strip too large to allocate.
QOREFFECT_API HRESULT qorEffect_CreateConeUserEffect(const char* name, const char* texture, float baseRadius,
                                                     float topRadius, float aspect, float height, int segments,
                                                     float uRepeat, float vTop, float uSpeedOff, float uSpeedOn,
                                                     float vSpeedOff, float vSpeedOn, uint32_t baseColour,
                                                     uint32_t topColour, uint32_t fadeOffMs, uint32_t fadeOnMs,
                                                     int minLevelPercent, int maxLevelPercent, uint32_t flags);

// Particles emitted from a volume attached to the object: play mode 1 emits a
// burst every interval, play mode 2 emits one burst on the next frame and
// switches the instance to 0, play mode 0 emits nothing. Emitted particles
// live on after the UB instance is freed. Each "value, variance percent" pair
// draws per burst or per particle from value -/+ value x percent / 100 (a
// range that would fall below 0 for unsigned values starts at 0).
//   emitter, emitterData            QOREFFECT_PS_EMITTER and its data
//   particles, particleData         QOREFFECT_PS_PARTICLESTYPE and its data
//   rows, columns, frameRate (frames per second), frameRateVariance (percent,
//     0..99), randomStart, randomOrder: the sprite-sheet animation of each
//     particle (animated only with more than one frame and a rate above 0)
//   interval (ms) between bursts, scaled by "Effect:Gap"; burstCount particles
//   life (ms); acceleration (3 floats, units per second squared, may be null: none)
//   deflector (may be null), bouncePercent (speed kept by a bounce), deflectorData
//   size (world units, half-extent); frictionH, frictionV (thousandths of the
//     velocity taken per frame)
//   colour (ARGB) or, with keyCount >= 2, the colour keys (copied)
//   speed (units per second); spin (degrees per second, random sign);
//     randomRotation non-zero: each particle starts at a random angle
//   poolSize: particles of the effect (clamped to 100..10,000; the oldest is
//     recycled when full)
//   fadeInMs, fadeOutMs, startSizePercent, endSizePercent: size ramps at both
//     ends of each particle's life
//   inheritancePercent: share of the object's velocity (sampled every 500 ms,
//     smoothed over three samples) the particles take
//   flags: blend and colour codes (textured particles only; sprite particles
//     draw in the shared depth-sorted batch)
// Also E_FAIL for an emitter or particle kind (or volume shape) that is not
// listed, null emitter or particle data, or a textured kind whose texture
// name is null.
QOREFFECT_API HRESULT qorEffect_CreatePSUserEffect(
    const char* name, int32_t emitter, const void* emitterData, int32_t particles, const void* particleData,
    int rows, int columns, int frameRate, int frameRateVariance, int randomStart, int randomOrder,
    uint32_t interval, int intervalVariance, int burstCount, int burstVariance, uint32_t life, int lifeVariance,
    const void* acceleration, DeflectorCallback deflector, int bouncePercent, void* deflectorData, float size,
    int sizeVariance, int frictionH, int frictionV, uint32_t colour, const qorEffectColorKey* keys, int keyCount,
    float speed, int speedVariance, float spin, int spinVariance, int randomRotation, uint32_t poolSize,
    uint32_t fadeInMs, uint32_t fadeOutMs, int startSizePercent, int endSizePercent, int inheritancePercent,
    uint32_t flags);

// A hit effect (hit list; play it from hit blocks) that starts an instance of
// the user effect named userEffect at each hit, placed normalOffset world units
// along the hit normal (axis A across the normal, axis B the normal), in play
// mode 1 once delayMs have passed, and ends it after lifeMs. The user effect
// is looked up at the first frame; when it does not exist then, the effect
// never starts anything. poolSize hits at most live at once (clamped to
// 100..10,000; the oldest is ended to make room).
QOREFFECT_API HRESULT qorEffect_CreateUserHitEffect(const char* name, uint32_t delayMs, float normalOffset,
                                                    uint32_t lifeMs, const char* userEffect, uint32_t flags,
                                                    uint32_t poolSize);

// ---------------------------------------------------------------- screen colour effects

// Five channels of screen colour, each a red, green and blue value, make one
// 256-entry gamma ramp per colour, uploaded through the primary surface's
// gamma control. For input i (0..255) and each colour:
//   v = (i + 255 x brightness + (i - 128)(tan((contrast + 1) pi / 4) - 1)
//        + 255 (x^e - x)) x magnify,   x = i / 255,
//   e = 1 / (1 + gamma) for gamma <= 0, 1 - gamma above,
// v clamped to 0..255 (a value that is not a number counts as 0), truncated,
// times 256; then reverse r mixes entry i with entry 255 - i by (1 + r) / 2
// (1 keeps the ramp, 0 averages, -1 inverts). The rest values are where the
// flashes end. At start: brightness, contrast, gamma 0, reverse and magnify 1,
// the identity ramp (entry i = i x 256).
//
// Only in full screen is there a primary surface: in a window (or when the
// display refuses gamma ramps) the Set and Animate exports return E_FAIL and
// flashes do nothing; the create exports work either way.

// Brightness, contrast and gamma are clamped to -1..1; reverse and magnify are
// used as given. apply non-zero: the values become the rest values too.
// Returns the upload's result; E_FAIL when not initialised or not ready.
QOREFFECT_API HRESULT qorEffect_SetBrightness(float r, float g, float b, int apply);
QOREFFECT_API HRESULT qorEffect_SetContrast(float r, float g, float b, int apply);
QOREFFECT_API HRESULT qorEffect_SetGamma(float r, float g, float b, int apply);
QOREFFECT_API HRESULT qorEffect_ReverseChannels(float r, float g, float b, int apply);
QOREFFECT_API HRESULT qorEffect_MagnifyChannels(float r, float g, float b, int apply);

// Moves a channel from its current values to (r, g, b) over ms milliseconds of
// the platform tick, one step per frame (also while "Effect:EnableGamma" is
// 0), without touching the rest values; ms 0 leaves the channel idle. E_FAIL
// when not initialised or not ready.
QOREFFECT_API HRESULT qorEffect_AnimateBrightness(float r, float g, float b, uint32_t ms);
QOREFFECT_API HRESULT qorEffect_AnimateContrast(float r, float g, float b, uint32_t ms);
QOREFFECT_API HRESULT qorEffect_AnimateGamma(float r, float g, float b, uint32_t ms);
QOREFFECT_API HRESULT qorEffect_AnimateReverse(float r, float g, float b, uint32_t ms);
QOREFFECT_API HRESULT qorEffect_AnimateMagnify(float r, float g, float b, uint32_t ms);

// Flashes (colour list; members of hit and fire blocks): when played, the
// channel fades from its values of that moment to (r, g, b) over fadeIn ms,
// holds, and from total - fadeOut ms fades to the rest values, which it takes
// after total ms. Run while "Effect:EnableGamma" is on. E_FAIL when not
// initialised, for a null name or one the colour list already holds, or a
// value that is not finite.
QOREFFECT_API HRESULT qorEffect_CreateGBrightnessEffect(const char* name, float r, float g, float b,
                                                        uint32_t totalMs, uint32_t fadeInMs, uint32_t fadeOutMs);
QOREFFECT_API HRESULT qorEffect_CreateGContrastEffect(const char* name, float r, float g, float b, uint32_t totalMs,
                                                      uint32_t fadeInMs, uint32_t fadeOutMs);
QOREFFECT_API HRESULT qorEffect_CreateGGammaEffect(const char* name, float r, float g, float b, uint32_t totalMs,
                                                   uint32_t fadeInMs, uint32_t fadeOutMs);
QOREFFECT_API HRESULT qorEffect_CreateGReverseEffect(const char* name, float r, float g, float b, uint32_t totalMs,
                                                     uint32_t fadeInMs, uint32_t fadeOutMs);
QOREFFECT_API HRESULT qorEffect_CreateGMagnifyEffect(const char* name, float r, float g, float b, uint32_t totalMs,
                                                     uint32_t fadeInMs, uint32_t fadeOutMs);
// Accepted for compatibility; creates nothing, always 0.
QOREFFECT_API HRESULT qorEffect_CreateCustomGammaEffect(const char* name, char** lines, int count);

// ---------------------------------------------------------------- sprite hit effects

// Hit effects drawn where a hit block plays (hit list). Common to every
// create export here and below: E_FAIL when not initialised, for a null name
// or one the hit list already holds (first 8 characters), a float that is not
// finite, or a pool that cannot be made. texture: a file on the texture path
// (null or missing: drawn untextured). life in ms; colour ARGB; flags the
// creation flags word; poolSize instances at most live (clamped to
// 100..10,000, one fewer than that live; the oldest is dropped to make room).

// A camera-facing sprite of half-size size / 2 at the hit that shrinks to
// nothing over its life in its full colour.
QOREFFECT_API HRESULT qorEffect_CreateFlareHitEffect(const char* name, const char* texture, uint32_t lifeMs,
                                                     float size, uint32_t colour, uint32_t flags, uint32_t poolSize);
// A splash standing on the hit point: grows from nothing to size (drawn per
// hit from size -/+ size x variance / 100) over its life, full colour until
// half its life, then fading out.
QOREFFECT_API HRESULT qorEffect_CreateGroundHitEffect(const char* name, const char* texture, uint32_t lifeMs,
                                                      float size, int sizeVariancePercent, uint32_t colour,
                                                      uint32_t flags, uint32_t poolSize);
// Smoke rising at riseSpeed units per second from halfHeight / 2 above the
// hit, scaled from 1 to endScale over its life; fades in over fadeInPercent
// of its life (clamped to 0..100) and out over the rest.
QOREFFECT_API HRESULT qorEffect_CreateSmokeHitEffect(const char* name, const char* texture, uint32_t lifeMs,
                                                     float halfWidth, float halfHeight, float riseSpeed,
                                                     int fadeInPercent, float endScale, uint32_t colour,
                                                     uint32_t flags, uint32_t poolSize);
// A burst of count / "Effect:Gap" spinning particles from normalOffset along
// the hit normal and startRadius out, flying straight within polarSpread
// degrees of polarAngle from the normal at speed units per second, spinning
// at spinSpeed degrees per second (random sign); width and height of each
// particle scale by 1 + growth over the life; the variances are percent.
// Fades over fadeInMs and the last fadeOutMs. Also E_FAIL for count < 0.
QOREFFECT_API HRESULT qorEffect_CreatePSHitEffect(const char* name, const char* texture, uint32_t lifeMs, int count,
                                                  float normalOffset, float startRadius, float width, float height,
                                                  float polarAngle, float polarSpread, float speed, float spinSpeed,
                                                  uint32_t fadeInMs, uint32_t fadeOutMs, float growth,
                                                  int sizeVariancePercent, int speedVariancePercent,
                                                  int spinVariancePercent, uint32_t colour, uint32_t flags,
                                                  uint32_t poolSize);
// A textured sphere on the hit (its poles on the normal) growing across from
// startSize to endSize while it fades out; segments around (latitude rings:
// segments / 4 per half), the texture repeated uRepeat times around and
// vRepeat from pole to equator. Also E_FAIL for segments below 4 or a mesh
// of more than 65,535 vertices (about 360 segments).
QOREFFECT_API HRESULT qorEffect_CreateSphereHitEffect(const char* name, const char* texture, uint32_t lifeMs,
                                                      float startSize, float endSize, int segments, float uRepeat,
                                                      float vRepeat, uint32_t colour, uint32_t flags,
                                                      uint32_t poolSize);

// ---------------------------------------------------------------- terrain decals

// Decals take the terrain triangles within size units of the hit (x-z plane)
// through the pick-area callback of qorEffect_SetupTerrainCallbacks (at most
// 600 vertices a hit; more is refused) into a ring of 1,800 vertices per
// effect and texture them from above (the texture loses its mip-map levels).
// Without a callback, when it fails or when the ring has no room, a hit
// leaves no decal. Results as for the sprite hit effects.

// A ring growing from the hit point to size while it fades over its life.
QOREFFECT_API HRESULT qorEffect_CreateTRingHitEffect(const char* name, const char* texture, uint32_t lifeMs,
                                                     float size, uint32_t colour, uint32_t flags, uint32_t poolSize);
// A spot of half-extent size that holds, then fades over the last fadeOutMs.
// Spots under 1,000 units draw before ring and light decals; larger ones after.
QOREFFECT_API HRESULT qorEffect_CreateTSpotHitEffect(const char* name, const char* texture, uint32_t lifeMs,
                                                     uint32_t fadeOutMs, float size, uint32_t colour, uint32_t flags,
                                                     uint32_t poolSize);
// A glow on the ground around a hit: a spot that fades over the last quarter of its life.
QOREFFECT_API HRESULT qorEffect_CreateTLightHitEffect(const char* name, const char* texture, uint32_t lifeMs,
                                                      float size, uint32_t colour, uint32_t flags, uint32_t poolSize);
// A glow around a firing weapon: a spot in the hit list that fire blocks take.
QOREFFECT_API HRESULT qorEffect_CreateTLightFireEffect(const char* name, const char* texture, float size,
                                                       uint32_t lifeMs, uint32_t fadeOutMs, uint32_t colour,
                                                       uint32_t flags, uint32_t poolSize);

// ---------------------------------------------------------------- fire effects

// Muzzle effects (fire list; members of fire blocks): they start at the
// weapon when the block plays and follow it through the block's fire
// callback, their up vector rolled by the play's spin angle. Fade-in 0, fade
// out over the last fadeOutMs. Same refusals as the hit effects (the name in
// the fire list).

// A camera-facing sprite of half-size size, rotated by the spin angle;
// exponent > 0: faded by |cos(muzzle, view)|^exponent.
QOREFFECT_API HRESULT qorEffect_CreateFlareFireEffect(const char* name, const char* texture, float size,
                                                      float exponent, uint32_t lifeMs, uint32_t fadeOutMs,
                                                      uint32_t colour, uint32_t flags, uint32_t poolSize);
// Two crossed quads (widths width1 across, width2 along up) of length drawn
// per play from length -/+ lengthVariancePercent, growing from half to full
// size over the life; exponent > 0: faded by 1 - |cos(muzzle, view)|^exponent.
QOREFFECT_API HRESULT qorEffect_CreateSpecialFireEffect(const char* name, const char* texture, float width1,
                                                        float width2, float length, int lengthVariancePercent,
                                                        uint32_t lifeMs, uint32_t fadeOutMs, float exponent,
                                                        uint32_t colour, uint32_t flags, uint32_t poolSize);

// ---------------------------------------------------------------- flight controllers

// A controller moves the projectiles of the TFly blocks that name it
// (controller list, always run by the frame, at most poolSize projectiles at
// once: clamped to 100..10,000, the oldest ended without a report to make
// room). Each projectile ends with exactly one TFlyHitCallback report: at a
// hit (the intersection callback of qorEffect_SetupTerrainCallbacks: its
// surface flags give the HIT_TYPE, the hit point, the surface normal, the
// vehicle hit) or, at lifeMs, by age (type 0, no object, the projectile's up
// axis as the normal). Speed rises from 0 to speed (units per second) over
// accelMs. spin: the roll rate, spin x 1.745 radians per second, with a random
// sign per projectile. radius: the collision radius handed to the
// intersection callback. Flag QOREFFECT_FLAG_DEFLECT: projectiles glance off
// surfaces instead of hitting, and end by age only. Hit callbacks run inside
// the frame; TFly blocks they play start their projectiles when the
// controller has finished its frame's walk.
// Each create export: E_FAIL when not initialised, for a null name or one the
// controller list already holds (first 8 characters), a float that is not
// finite, or a pool that cannot be made.

// Straight flight; the hit is found once at launch over the whole range
// (lifeMs x speed / 1000) and reported when the projectile has flown that far.
QOREFFECT_API HRESULT qorEffect_CreateConstTFlyControl(const char* name, uint32_t lifeMs, float speed,
                                                       uint32_t accelMs, float spin, float radius, uint32_t flags,
                                                       uint32_t poolSize);
// A wandering flight: every intervalMs the projectile aims at the next point
// of its launch line shifted at random by up to deviation units across it,
// and turns smoothly toward it; collisions are tested along the path flown, at
// most every 100 ms. Also E_FAIL for intervalMs 0.
QOREFFECT_API HRESULT qorEffect_CreateNoiseTFlyControl(const char* name, uint32_t lifeMs, float speed,
                                                       uint32_t accelMs, uint32_t intervalMs, float deviation,
                                                       float spin, float radius, uint32_t flags, uint32_t poolSize);
// A ballistic arc: launched elevationDegrees above the given direction, pulled
// down by gravity (units per second squared); acceleration time 100 ms. Each
// projectile's speed is drawn from speed -/+ speedVariancePercent and its life
// shortened by up to lifeVariancePercent. With the deflect flag it bounces,
// keeping bounceDamping of its speed at each bounce, until the speed left is
// below a thousandth, when it ends by age on the next frame.
QOREFFECT_API HRESULT qorEffect_CreateMortarTFlyControl(const char* name, uint32_t lifeMs, float elevationDegrees,
                                                        float speed, float gravity, float bounceDamping, float spin,
                                                        float radius, int speedVariancePercent,
                                                        int lifeVariancePercent, uint32_t flags, uint32_t poolSize);
// Accepted for compatibility; creates nothing, always 0.
QOREFFECT_API HRESULT qorEffect_CreateCustomTFlyController(const char* name, char** lines, int count);

// ---------------------------------------------------------------- fly effects

// Fly effects (fly list; members of TFly blocks) draw a projectile: each play
// of a TFly block starts one instance of each on the new projectile, which
// follows it until it ends (tails and traces fade afterwards). poolSize is the
// number of projectiles an effect follows at once (clamped to 100..10,000;
// the oldest instance is dropped to make room). textures: a file on the
// texture path (null or missing: untextured). Colours ARGB; angles degrees;
// times ms. Each create export: E_FAIL when not initialised, for a null name
// or one the fly list already holds (first 8 characters), a float that is
// not finite, or a pool that cannot be made.

// A camera-facing sprite of half-size size / 2 (drawn per projectile from
// -/+ sizeVariancePercent), rolled by spinFactor x the projectile's roll
// angle; viewExponent > 0: faded by |cos(flight, view)|^viewExponent.
QOREFFECT_API HRESULT qorEffect_CreateFlareFlyEffect(const char* name, const char* texture, float size,
                                                     int sizeVariancePercent, float spinFactor, float viewExponent,
                                                     uint32_t colour, uint32_t flags, uint32_t poolSize);
// A particle trail: every emitIntervalMs ("Effect:Gap" times as seldom, as
// many particles) particles of the shared sprite texture's cell (row, column)
// are laid evenly along the path flown, leaving at particleSpeed within
// elevationSpread of elevation (90: straight back), spinning at spinSpeed
// degrees per second; they live particleLifeMs, fade from the start colour
// to the middle over fadeInMs and to the end colour over the last fadeOutMs,
// and grow by growth over their life. Variances in percent. The particles
// live in a trail of trailPoolSize (clamped to 100..10,000) that the effect
// makes for itself ("psgen", drawn in the shared depth-sorted sprite batch).
// Also E_FAIL for emitIntervalMs 0.
QOREFFECT_API HRESULT qorEffect_CreatePSFlyEffect(const char* name, int spriteRow, int spriteColumn,
                                                  uint32_t particleLifeMs, uint32_t emitIntervalMs,
                                                  float particleSize, float elevation, float elevationSpread,
                                                  float particleSpeed, float spinSpeed, uint32_t fadeInMs,
                                                  uint32_t fadeOutMs, float growth, int sizeVariancePercent,
                                                  int speedVariancePercent, int spinVariancePercent,
                                                  uint32_t trailPoolSize, uint32_t startColour,
                                                  uint32_t middleColour, uint32_t endColour, uint32_t flags,
                                                  uint32_t poolSize);
// A cross of textured faces: a square of half-size size / 2 across the
// flight, and four long faces from backLength behind (no further back than
// the distance flown) to frontLength ahead; viewExponent > 0: the square
// fades in as the flight turns toward the view, the long faces as it turns
// across it. The texture loses its mip-map levels.
QOREFFECT_API HRESULT qorEffect_CreateSpecFlyEffect(const char* name, const char* texture, float size,
                                                    float frontLength, float backLength, float viewExponent,
                                                    uint32_t colour, uint32_t flags, uint32_t poolSize);
// A volume beam of radius radiusSize / 2 along the flight, growing from
// nothing at launch to lengthSize / 2 - radiusSize / 2.
QOREFFECT_API HRESULT qorEffect_CreateVolumeFlyEffect(const char* name, const char* texture, float radiusSize,
                                                      float lengthSize, uint32_t colour, uint32_t flags,
                                                      uint32_t poolSize);
// A light spot on the terrain under the projectile through the projection
// callback of qorEffect_SetupTerrainCallbacks (none: nothing is drawn); the
// texture loses its mip-map levels.
QOREFFECT_API HRESULT qorEffect_CreateLightFlyEffect(const char* name, const char* texture, float size,
                                                     uint32_t colour, uint32_t flags, uint32_t poolSize);
// A ribbon tail facing the camera: a point every sampleDistance units flown,
// at most pointCount - 1 points, width units wide, the texture repeated every
// repeatLength units and scrolled at scrollSpeed; coloured from the start
// colour at the projectile through the middle (at middleKeyPercent) to the
// end colour. After the projectile ends it fades over the time it took to fly
// pointCount x sampleDistance. Also E_FAIL for pointCount below 1.
QOREFFECT_API HRESULT qorEffect_CreateTailFlyEffect(const char* name, const char* texture, float sampleDistance,
                                                    int pointCount, float width, float repeatLength,
                                                    uint32_t startColour, uint32_t middleColour, uint32_t endColour,
                                                    int middleKeyPercent, float scrollSpeed, uint32_t flags,
                                                    uint32_t poolSize);
// One face along the flight, length long (backSharePercent of it behind the
// projectile, cut to the distance flown), width wide; the texture spans
// textureLength; viewExponent > 0: faded as the flight turns toward the view.
QOREFFECT_API HRESULT qorEffect_CreateTailSegFlyEffect(const char* name, const char* texture, float textureLength,
                                                       float length, float width, int backSharePercent,
                                                       float viewExponent, uint32_t colour, uint32_t flags,
                                                       uint32_t poolSize);
// A tracer line from the launch point (at most 50 units behind), the texture
// repeated every repeatLength units; dimmer further than 50 units from the
// camera; fades for 100 ms after the projectile ends.
QOREFFECT_API HRESULT qorEffect_CreateTraceFlyEffect(const char* name, const char* texture, float repeatLength,
                                                     uint32_t colour, uint32_t flags, uint32_t poolSize);
// A model carried along the flight (its z axis forward), growing from nothing
// over growTimeMs (0: full size at once). A model that cannot be loaded draws
// nothing; creation still succeeds.
QOREFFECT_API HRESULT qorEffect_CreateModelFlyEffect(const char* name, const char* model, uint32_t growTimeMs,
                                                     uint32_t flags, uint32_t poolSize);
// One renderable of a model per projectile (in turn, or at random when random
// is non-zero), oriented by the launch direction and up vector (inside a super
// particle hit: the hit's), tumbling at angularVelocity degrees per second
// -/+ angularVariancePercent about a random axis; prelit non-zero: drawn
// without lighting. A model that cannot be loaded draws nothing.
QOREFFECT_API HRESULT qorEffect_CreateModel2FlyEffect(const char* name, const char* model, int prelit, int random,
                                                      float angularVelocity, int angularVariancePercent,
                                                      uint32_t flags, uint32_t poolSize);

// ---------------------------------------------------------------- super particle hit effects

// Called once per launch point: position, direction (unit), a vector at right
// angles to it (3 floats each), the effect's application data.
typedef void (*SuperPSCallback)(float* position, float* direction, float* third, void* appData);

// Hit effects that draw nothing (super list; members of hit blocks): when
// played they call back once per launch point, through which the application
// fires further projectiles. Same refusals as the hit effects (the name in the
// super list); a null callback is allowed (nothing is called).

// count / "Effect:Gap" launches from normalOffset along the hit normal and
// startRadius out (0.1 higher), within polarSpread degrees of polarAngle from
// the normal, at random azimuth. Also E_FAIL for count < 0.
QOREFFECT_API HRESULT qorEffect_CreateSuperPSHitEffect(const char* name, int count, float normalOffset,
                                                       float startRadius, float polarAngle, float polarSpread,
                                                       SuperPSCallback callback, void* appData, uint32_t flags);
// One launch per renderable of the model (every "Effect:Gap"-th), placed in
// the hit's frame (x = normal x direction, y the normal, z the direction);
// mode 0: directions away from the model's origin, 1: the renderables' own z
// axes, other modes: the renderables' z axes as well. A model that cannot be
// loaded gives no launches; creation still succeeds.
QOREFFECT_API HRESULT qorEffect_CreateSuperPS2HitEffect(const char* name, const char* model, int mode,
                                                        SuperPSCallback callback, void* appData, uint32_t flags);

// ---------------------------------------------------------------- custom creation from text

// Each takes lines "key = value" (keys without regard to case, white space
// trimmed; the first line of a key counts; keys over 255 characters and values
// over 511 are cut there). Not initialised, or a name of the super list: E_FAIL.
//
// Fly: "Class" (required) must be "Model2FlyEffect" (any case); then "Model"
// (text, at most 255 characters), "Prelight" (1), "Random" (0), "AngVelocity"
// (0), "AngVelVar" (0), "Flags" (0; "0x..." is hexadecimal, anything else
// decimal) make qorEffect_CreateModel2FlyEffect(name, ..., pool 100), whose
// result it returns. Any other class or a missing one: E_FAIL.
QOREFFECT_API HRESULT qorEffect_CreateCustomFlyEffect(const char* name, char** lines, int count);
// No class is known: E_FAIL in every case, nothing is created.
QOREFFECT_API HRESULT qorEffect_CreateCustomHitEffect(const char* name, char** lines, int count);
// Accepted for compatibility; create nothing, always 0.
QOREFFECT_API HRESULT qorEffect_CreateCustomFireEffect(const char* name, char** lines, int count);
QOREFFECT_API HRESULT qorEffect_CreateCustomUserEffect(const char* name, char** lines, int count);
