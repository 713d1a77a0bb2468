#pragma once
// Test hooks of the terrain shader (test build qorTerraShaderTest only): the
// state behind the exports, the shadow maps, allocation failures on demand and
// the baking of texel rows split over threads.
#include <cstdint>

#include "qor/terrashader/terrashader.h"

// Which list a light is looked up in.
enum QORTERRASHADER_TESTLIGHT : int32_t {
  QORTERRASHADER_TESTLIGHT_DIRECTIONAL = 0,
  QORTERRASHADER_TESTLIGHT_OMNI = 1,
  QORTERRASHADER_TESTLIGHT_SPOT = 2,
};

struct QorTerraShaderTestState {
  int32_t initialized, lightsOpen;
  int32_t dirCount, omniCount, spotCount, fogCount, casterCount;
  float ambient[3];
  float power;
  int32_t anyLocalShadow;  // after a shading call
};

QORTERRASHADER_API void qorTerraShaderTest_GetState(QorTerraShaderTestState* state);
// Bytes the shader holds in blocks (lights, layers, casters, maps, terms).
QORTERRASHADER_API uint32_t qorTerraShaderTest_BytesHeld();
// The next n allocations of the shader fail (0 ends it).
QORTERRASHADER_API void qorTerraShaderTest_FailAllocations(int32_t n);
// A light's stored position (omni, spot) or unit direction (directional, after
// a shading call). E_FAIL for a bad index.
QORTERRASHADER_API HRESULT qorTerraShaderTest_GetLightVector(QORTERRASHADER_TESTLIGHT kind, int32_t index,
                                                            float out[3]);
// A light's shadow flag after preparation and its map: null bytes without one.
// E_FAIL for a bad index.
QORTERRASHADER_API HRESULT qorTerraShaderTest_GetShadowMap(QORTERRASHADER_TESTLIGHT kind, int32_t index,
                                                          int32_t* shadow, int32_t* width, int32_t* height,
                                                          const uint8_t** bytes);
// The translation row of a caster as stored (its y above the ground).
QORTERRASHADER_API HRESULT qorTerraShaderTest_GetCasterTranslation(int32_t index, float out[3]);
// qorTerraShader_RenderCells without progress, with the grid rows of the
// shadow pass of omni and spot lights and then the texel rows split into
// `threads` bands, each on its own thread (1: on the caller's thread). The
// directional sweeps and the smoothing stay on the caller's thread.
QORTERRASHADER_API HRESULT qorTerraShaderTest_RenderCellsSplit(int belowZero, int32_t threads);
