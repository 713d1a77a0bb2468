#pragma once
// Hooks of the sky dome that only tests and benchmarks call; built into the test
// build of the module (qorSkyDomeTest), never into the shipping library.
#include <cstdint>

#include "qor/skydome/skydome.h"

class IDirectDrawSurface7;

// The current sky dome's settings block as it would be written (1,024 bytes).
QORSKYDOME_API void qorSkyDomeTest_CurrentSettings(uint8_t* out1024);

struct QorSkyVertexView {
  float x, y, z;
  uint32_t diffuse, specular, gradient;
  float u, v;
};
// Vertex index of the current dome (ground 0) or ground (ground 1); false past the end.
QORSKYDOME_API bool qorSkyDomeTest_Vertex(int ground, int index, QorSkyVertexView* out);

enum QorSkyPartKind { kSkyScreen, kSkySky, kSkyBox, kSkyCloud, kSkyEarth, kSkyFog, kSkyBody, kSkyHorizon, kSkyLuminary };
struct QorSkyPartView {
  char list[256];
  int textureCount, loaded, tiled;
  float uScale, vScale, uSpeed, vSpeed, parallax;
  uint32_t color, srcBlend, dstBlend, addressU, addressV;
  QorSkyVertexView corners[4];                       // bodies and horizon pieces
  float size, position[3], glareIntensity, dazzle;  // luminaries
  int halfBox;
  int faceTexture[6];  // boxes: index of the texture of back, down, front, left, right, up (-1 none)
};
// Part index of a kind in the current sky dome; false past its capacity.
QORSKYDOME_API bool qorSkyDomeTest_Part(int kind, int index, QorSkyPartView* out);

struct QorSkyFlareView {
  float uMin, vMin, uMax, vMax, position, size;
  uint32_t color;
};
QORSKYDOME_API bool qorSkyDomeTest_Flare(int index, QorSkyFlareView* out);
QORSKYDOME_API bool qorSkyDomeTest_ColorKey(int index, float out[5]);
// The module's projection matrix (custom projection), 16 floats.
QORSKYDOME_API void qorSkyDomeTest_CustomProjection(float out[16]);
// Texture list parsing: names written to out (count x 256 bytes), count returned.
QORSKYDOME_API int qorSkyDomeTest_ParseList(const char* list, char (*out)[256], int maxNames);
// Treats the given surfaces as the full-screen depth buffer and first back buffer
// (nulls: the kernel's globals again).
QORSKYDOME_API void qorSkyDomeTest_ForceFullscreen(IDirectDrawSurface7* depth, IDirectDrawSurface7* back);
// Frame clock: forget the previous tick; the frame time of the last render.
QORSKYDOME_API void qorSkyDomeTest_ResetFrameClock();
QORSKYDOME_API float qorSkyDomeTest_FrameTime();
// The door the module holds, to the terrain (zeros when none was handed over).
QORSKYDOME_API qorSkyDomeDoor qorSkyDomeTest_Door();
