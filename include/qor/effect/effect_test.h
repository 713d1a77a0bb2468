#pragma once
// Test hooks of the effects library, built into its test build only: the
// module's state, its lists and pools, and minimal test-only effect kinds that
// register into each list through the same creation path as the library's
// own kinds.
//
// Test kinds, by list:
//   colour: a screen colour effect that counts its starts;
//   hit, sync, async, overlay: a ring-pool effect whose instances live lifeMs
//     (freeList 1 in the hit list: a free-list effect instead);
//   super: a pool-less effect that counts its starts;
//   controller: a flight controller that flies straight at `size` units per
//     second, rolls and tests collisions through the root's operations every
//     frame, and ends its flights at lifeMs;
//   fly: a fly effect that follows its flight while it lives;
//   fire: a fire effect whose instances live lifeMs;
//   user: a user effect whose instances draw while their placement callback answers.
// Every test kind that draws marks its turn in the frame by setting the
// device's texture factor to its list number + 1, then draws one sprite per
// live instance in a sprite stream with its own blend and colour codes.
#include <cstdint>

#include "qor/effect/effect.h"

enum QOREFFECTTEST_LIST : int32_t {
  QOREFFECTTEST_COLOUR = 0,
  QOREFFECTTEST_HIT = 1,
  QOREFFECTTEST_SUPER = 2,
  QOREFFECTTEST_CONTROLLER = 3,
  QOREFFECTTEST_FLY = 4,
  QOREFFECTTEST_SYNC = 5,
  QOREFFECTTEST_ASYNC = 6,
  QOREFFECTTEST_OVERLAY = 7,
  QOREFFECTTEST_FIRE = 8,
  QOREFFECTTEST_USER = 9,
};

struct QorEffectTestEffect {
  uint32_t keyLow, keyHigh;
  uint32_t sortKey, flags, blendCode, colourOpCode;
  uint32_t capacity;  // pool slots or nodes, 0 without a pool
  uint32_t live;      // live instances
  uint32_t head, tail;  // ring indices (0 for other kinds)
  uint32_t starts;      // spawns so far
  uint32_t releases;    // free-list nodes released through the kind's release (slot 4)
};

struct QorEffectTestFrame {
  int32_t initialized;
  uint32_t lastTick, frameMs;
  float frameSeconds;
  float cameraPosition[3], towardCamera[3];
  int32_t switches[8];  // Enable, Gamma, Hit, Fly, SyncPS, AsyncPS, Fire, User
  int32_t gap;
  int32_t spriteColumns, spriteRows, spriteCount;
  void* spriteTexture;
  int32_t gammaReady;
  char** customLines;
  int32_t customCount;
  void* callbacks[4];  // path, pick area, projection, intersection
};

struct QorEffectTestPlay {
  float position[3], direction[3], normal[3];
  void* appData;
  float spinAngle;
  void* fireCallback;
  void* hitCallback;
};

// A test kind in the list, made through the library's creation path (module
// initialised, name free in the list, size finite, pool allocated, appended,
// sort key set). Same results as the library's create exports.
QOREFFECT_API HRESULT qorEffectTest_CreateEffect(int32_t list, const char* name, float size, uint32_t lifeMs,
                                                 uint32_t flags, uint32_t poolSize, uint32_t sortKey,
                                                 int32_t freeList);
// The effects of a list in list order; returns how many there are (writes at most max).
QOREFFECT_API int32_t qorEffectTest_ListEffects(int32_t list, QorEffectTestEffect* out, int32_t max);
QOREFFECT_API HRESULT qorEffectTest_GetEffect(int32_t list, const char* name, QorEffectTestEffect* out);
// Starts one instance of the effect at the current play context; its serial
// number (1, 2, ...) or 0 when nothing started.
QOREFFECT_API uint32_t qorEffectTest_Spawn(int32_t list, const char* name);
// A test controller with acceleration time (ms), spin (the creation value)
// and collision radius; it spins, moves and tests collisions every frame.
QOREFFECT_API HRESULT qorEffectTest_CreateController(const char* name, uint32_t lifeMs, float speed,
                                                     uint32_t accelMs, float spin, float radius, uint32_t flags,
                                                     uint32_t poolSize);
// The controller's speed at an age (ms); -1 for an unknown controller.
QOREFFECT_API float qorEffectTest_ControllerSpeed(const char* name, uint32_t age);
// The newest (or oldest) live flight of a controller; 0 when it has none.
QOREFFECT_API int32_t qorEffectTest_Flight(const char* name, int32_t newest, float* position, float* direction,
                                           float* up);
// Moves the play context's position (3 floats) for the next qorEffectTest_Spawn.
QOREFFECT_API void qorEffectTest_SetPlayPosition(const float* position);
// Serial numbers of the live instances in iteration order (ring: oldest
// first; free list: newest first); returns the count.
QOREFFECT_API int32_t qorEffectTest_LiveSerials(int32_t list, const char* name, uint32_t* serials, int32_t max);
// Releases the free-list node with that serial through the kind's release (slot 3).
QOREFFECT_API HRESULT qorEffectTest_Release(int32_t list, const char* name, uint32_t serial);
// Walks the free-list effect newest to oldest, releasing each node whose
// serial is in the set while iterating; returns the serials visited.
QOREFFECT_API int32_t qorEffectTest_IterateReleasing(int32_t list, const char* name, const uint32_t* release,
                                                     int32_t releaseCount, uint32_t* visited, int32_t max);
// Live fire instances: their application data, oldest first; returns the count.
QOREFFECT_API int32_t qorEffectTest_FireAppData(const char* name, void** appData, int32_t max);

QOREFFECT_API void qorEffectTest_MakeEffectKey(const char* name, uint32_t* low, uint32_t* high);
QOREFFECT_API void qorEffectTest_GetFrame(QorEffectTestFrame* frame);
QOREFFECT_API void qorEffectTest_GetPlayContext(QorEffectTestPlay* play);
QOREFFECT_API void qorEffectTest_GetSpriteRect(int32_t row, int32_t column, float* rect4);
QOREFFECT_API uint32_t qorEffectTest_FadeColor(uint32_t argb, float factor, uint32_t flags);
QOREFFECT_API void qorEffectTest_SeedRandom(uint32_t seed);
// The three-key colour blend of the particle kinds (keys are RGBA floats).
QOREFFECT_API uint32_t qorEffectTest_ThreeKeyColor(float t, const float* a, const float* b, const float* c,
                                                   float middle);
// Opens (end 0) or closes (end 1) one of the drawing batches every kind draws
// through: 0 sprite batch, 1 sprite stream, 2 face stream, 3 line stream,
// 4 the shared particle sprites (blend and colour codes unused).
QOREFFECT_API void qorEffectTest_Batch(int32_t batch, int32_t end, uint32_t blendCode, uint32_t colourCode);
// Effects in a registered block (kind: 0 hit, 1 TFly, 2 fire, 3 user); -1 when none has the name.
QOREFFECT_API int32_t qorEffectTest_BlockCount(int32_t kind, const char* name);
// Play modes of a UB instance's effect instances in block order (0xFFFFFFFF
// for a member without an instance); returns the member count, -1 for an
// instance that is not live.
QOREFFECT_API int32_t qorEffectTest_UBEffectModes(UBInstance* instance, uint32_t* modes, int32_t max);
// The last flight generation given out (0 before any launch).
QOREFFECT_API uint32_t qorEffectTest_FlightGeneration();
