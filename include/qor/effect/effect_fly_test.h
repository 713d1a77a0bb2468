#pragma once
// Test hooks of the projectile kinds (test build only): the live flights of a
// controller, the live instances of a fly effect with the numbers each kind
// draws from, the particles of a particle trail, the string parameter reader,
// and a check that no live projectile, fly instance or trail particle holds a
// number that is not finite.
#include <cstdint>

#include "qor/effect/effect.h"

struct QorEffectTestFlight {
  float position[3], direction[3], up[3], side[3], previousPosition[3];
  float travelled, lastStep, speedFactor, spinAngle;
  uint32_t age, collideTimer;
};

struct QorEffectTestFlyInstance {
  int32_t alive;          // its projectile is still flying
  int32_t pointsHeld;     // tail: points in the ring
  float fadeTime;         // tail: seconds, once the projectile ended
  float traceStart[3], traceEnd[3];
  float traceLength;      // trace
  float scale;            // model: length of the drawn x axis
  float beamLength;       // volume
  float size;             // flare
  uint32_t colour;        // flare: the colour it draws
  int32_t renderable;     // tumbling model part
  float world[16];        // model kinds: the world transform drawn with
  float firstPoint[3];    // tail: the oldest point
};

// Live flights of a controller, newest first; returns the count (writes at most max).
QOREFFECT_API int32_t qorEffectFlyTest_Flights(const char* controller, QorEffectTestFlight* out, int32_t max);
// Live instances of a fly effect, newest first; returns the count.
QOREFFECT_API int32_t qorEffectFlyTest_Instances(const char* effect, QorEffectTestFlyInstance* out, int32_t max);
// Live particles of a particle fly effect's trail (positions, 3 floats each,
// oldest first); returns the count, -1 for an effect that is not one.
QOREFFECT_API int32_t qorEffectFlyTest_TrailParticles(const char* effect, float* positions, int32_t max);
// Particles of every trail the shared sprite batch had no room for.
QOREFFECT_API uint32_t qorEffectFlyTest_TrailDropped();
// Values that are not finite in every live flight, fly instance (with tail
// points and traces) and trail particle; 0 when all are numbers.
QOREFFECT_API int32_t qorEffectFlyTest_NonFiniteCount();
// The string parameter reader over lines: the readers' results and values
// for one key. kind: 0 string, 1 int, 2 long, 3 hex, 4 float.
QOREFFECT_API int32_t qorEffectFlyTest_ReadParam(char** lines, int32_t count, const char* key, int32_t kind,
                                                 char* text, int32_t textSize, double* number);
// Splits one text at newlines and reads one key's string value through the
// reader (text receives at most textSize - 1 characters); the line count.
QOREFFECT_API int32_t qorEffectFlyTest_ReadTextParam(const char* textIn, const char* key, char* text,
                                                     int32_t textSize);
// Splits a line into key and value (buffers of 256 and 512).
QOREFFECT_API void qorEffectFlyTest_SplitLine(const char* line, char* key, char* value);
// Renderables of a tumbling model fly effect; -1 for another effect.
QOREFFECT_API int32_t qorEffectFlyTest_RenderableCount(const char* effect);
