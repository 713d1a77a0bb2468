#pragma once
// The terrain shader qorTerraShader: static lighting of a height-field terrain.
//
// The shader holds one height field (owned by the caller), one ambient colour,
// one power exponent and lists of directional, omni and spot lights, fog
// layers and box shadow casters. From them it computes
//   - colours of arbitrary vertex arrays (qorTerraShader_LitVertices: water,
//     roads and model objects of a terrain), and
//   - colour maps baked into the texels of the terrain cells
//     (qorTerraShader_RenderCells), after the shadow maps of the lights that
//     cast shadows, and the colour of a single height-field point
//     (qorTerraShader_RenderVetrex).
//
// Protocol of a lighting tool:
//   qorTerraShader_Initialize
//   qorTerraShader_SetHeightField                 before omni and spot lights and casters
//   qorTerraShader_BeginLights                    drops (and frees) the previous lights
//     qorTerraShader_SetAmbient, _SetDirectional, _SetOmni, _SetSpot, _SetFogLayer
//   qorTerraShader_EndLights
//   qorTerraShader_SetShadowCaster                any time while initialised
//   qorTerraShader_SetCells, qorTerraShader_RenderCells / _RenderVetrex / _LitVertices
//   qorTerraShader_Finalize
//
// Every shading call first prepares what was added since the last one (grid
// space, light directions, cones, shadow-map windows, caster terms), so lights,
// fog layers and casters may also be added between shading calls.
//
// Units: positions, sizes and ranges in world units (the terrain is centred on
// the origin, world x from -sizeX/2 to +sizeX/2, z likewise); cone angles are
// full angles in degrees; colours are 0x00RRGGBB (each channel / 255);
// materials 0xAARRGGBB. Grid space: x in sample columns, y in 16-bit height
// units (0 = minimum height, 65535 = maximum), z in sample rows.
//
// Results are 0 on success and E_FAIL for a refusal that changes nothing. The
// shader runs on the caller's thread; its state is the module's own.
#include <cstdint>

#include "qor/export.h"
#include "qor/platform/d3dtypes.h"
#include "qor/platform/types.h"

#define QORTERRASHADER_API QOR_EXPORT

// Kind of a shadow caster. Only boxes cast shadows; any other kind is ignored.
enum QORTERRASHADER_SHCASTER : int32_t {
  QORTERRASHADER_SHCASTER_BOX = 2,
};

// Called by qorTerraShader_RenderCells with the finished fraction, 0 to 1.
typedef void (*qorTerraShaderProgress)(float fraction);

// Capacities.
#define QORTERRASHADER_MAX_DIRLIGHTS 10
#define QORTERRASHADER_MAX_OMNILIGHTS 512
#define QORTERRASHADER_MAX_SPOTLIGHTS 256
#define QORTERRASHADER_MAX_FOGLAYERS 5
#define QORTERRASHADER_MAX_CASTERS 512

// ---- module ----
// E_FAIL when already initialised. Clears every list, power 1.0.
QORTERRASHADER_API HRESULT qorTerraShader_Initialize();
// E_FAIL when not initialised. Frees every light (with its shadow map), fog
// layer and caster, forgets the height field and the cells (they are the
// caller's), and sets the ambient colour and the below-zero flag back to 0.
QORTERRASHADER_API HRESULT qorTerraShader_Finalize();

// ---- lights ----
// E_FAIL when not initialised or lights are already open. Empties (and frees)
// the directional, omni and spot lights; fog layers and casters stay.
QORTERRASHADER_API HRESULT qorTerraShader_BeginLights();
// E_FAIL when lights are not open.
QORTERRASHADER_API HRESULT qorTerraShader_EndLights();
// Ambient light, 0x00RRGGBB. E_FAIL when lights are not open.
QORTERRASHADER_API HRESULT qorTerraShader_SetAmbient(uint32_t colour);
// Exponent every light term N.L is raised to (1.0 after initialisation).
QORTERRASHADER_API HRESULT qorTerraShader_SetPower(float power);
// A light along direction (need not be unit length). A direction with y >= 0
// is ignored (0 returned). A light straight down (x = z = 0) casts no shadows.
// E_FAIL when lights are not open, at 10 lights, or when memory runs out.
QORTERRASHADER_API HRESULT qorTerraShader_SetDirectional(const float direction[3], uint32_t colour, int shadow,
                                                          float intensity);
// A point light at position (its y is taken above the ground under it) with
// full strength inside inner and none from outer on (world units). E_FAIL
// when lights are not open, at 512 lights, or when memory runs out.
QORTERRASHADER_API HRESULT qorTerraShader_SetOmni(const float position[3], float inner, float outer,
                                                   uint32_t colour, int shadow, float intensity);
// A spot light: position as for omni lights; direction of its axis; full cone
// angles in degrees (full strength inside the inner cone, none outside the
// outer, the band between raised to exponent); ranges as for omni lights.
// E_FAIL when lights are not open, at 256 lights, or when memory runs out.
QORTERRASHADER_API HRESULT qorTerraShader_SetSpot(const float position[3], const float direction[3],
                                                   float innerAngle, float outerAngle, float exponent,
                                                   float innerRange, float outerRange, uint32_t colour, int shadow,
                                                   float intensity);
// A fog layer between bottom and top world heights: a point inside at depth t
// blends towards colour by exp(-falloff * t) * density. mode < 0: t from the
// bottom; mode > 0: t from the top; mode 0: t from the middle. E_FAIL when
// lights are not open, at 5 layers, or when memory runs out.
QORTERRASHADER_API HRESULT qorTerraShader_SetFogLayer(float bottom, float top, float density, float falloff,
                                                       uint32_t colour, int mode);

// ---- shadow casters ----
// A box caster: matrix (rows; the fourth row the translation, its y taken
// above the ground) and box = minimum x, y, z, maximum x, y, z in the caster's
// own space. A kind other than QORTERRASHADER_SHCASTER_BOX is ignored (0
// returned). A box whose matrix is singular or whose extent is 0 on an axis is
// kept but darkens nothing. E_FAIL when not initialised, at 512 casters, or
// when memory runs out.
QORTERRASHADER_API HRESULT qorTerraShader_SetShadowCaster(QORTERRASHADER_SHCASTER kind, const D3DMATRIX* matrix,
                                                           const float box[6]);

// ---- height field and cells ----
// The height field: width x height unsigned 16-bit samples, rows pitch bytes
// apart, covering sizeX x sizeZ world units; a sample s stands for the height
// minimum + s * (maximum - minimum) / 65535. The samples stay the caller's and
// must live while the shader uses them (until the next call or finalising).
// E_FAIL for width or height below 1, a size not above 0, a size or height
// that is not finite, or null samples.
QORTERRASHADER_API HRESULT qorTerraShader_SetHeightField(int width, int height, int pitch, float sizeX, float sizeZ,
                                                          float minimum, float maximum, void* samples);
// The terrain cells: cellsAcross x cellsDown caller-owned texel buffers
// (buffers[cx + cz * cellsAcross]) of texelsAcross x texelsDown texels, 3 bytes
// each in the order blue, green, red, rows pitch bytes apart. A null buffer is
// passed over. E_FAIL for counts below 1, a pitch below 3 * texelsAcross, null
// buffers, or more than 2^31 - 1 texel columns, texel rows or cells.
QORTERRASHADER_API HRESULT qorTerraShader_SetCells(int cellsAcross, int cellsDown, int texelsAcross, int texelsDown,
                                                    int pitch, void** buffers);

// ---- shading ----
// Colours count vertices: positions (three floats each, positionStride bytes
// apart), normals (three floats, used as given; a stride of 0 repeats one
// normal), colours (one 0xAARRGGBB each, colourStride bytes apart) written as
// ambient material x ambient light + diffuse material x light sum + emissive
// material per channel, with the diffuse material's alpha. A vertex below the
// ground is lit on the ground. twoSided nonzero lights a surface turned away
// from a light as if its normal were reversed. Lights with the shadow flag
// are stopped by the ground between vertex and light; fog layers and casters
// take no part. E_FAIL (nothing written) when no height field is set or an
// array is null while count is above 0.
QORTERRASHADER_API HRESULT qorTerraShader_LitVertices(uint32_t count, uint32_t ambientMaterial,
                                                       uint32_t diffuseMaterial, uint32_t emissiveMaterial,
                                                       void* positions, int positionStride, void* normals,
                                                       int normalStride, void* colours, int colourStride,
                                                       int twoSided);
// The same lighting in the terms of the terrain's door entry (read-only
// positions and normals, strides in bytes as DWORDs), for whoever connects the
// terrain to this library. Defined here, so it costs no export.
inline HRESULT qorTerraShader_LitDoorVertices(DWORD count, DWORD ambient, DWORD diffuse, DWORD emissive,
                                              const float* positions, DWORD positionStride, const float* normals,
                                              DWORD normalStride, DWORD* colours, DWORD colourStride,
                                              int twoSided) {
  return qorTerraShader_LitVertices(count, ambient, diffuse, emissive, const_cast<float*>(positions),
                                    int(positionStride), const_cast<float*>(normals), int(normalStride), colours,
                                    int(colourStride), twoSided);
}
// Computes the shadow maps of the lights with the shadow flag (from clear maps
// on every call), then multiplies every texel of the cells by the light at the
// height-field point it covers.
// belowZero 0: points below world height 0 get the ambient colour only.
// progress (may be null) sees the shadow pass of the omni and spot lights
// (0 rising in 0.05 steps) when one of them casts shadows, then the baking
// (from 0 again), and 1.0 last. E_FAIL (nothing touched, no progress) without
// a height field or cells.
QORTERRASHADER_API HRESULT qorTerraShader_RenderCells(int belowZero, qorTerraShaderProgress progress);
// The light at grid point (x, z) as 0x00RRGGBB, each channel clamped to 0..255,
// with the below-zero flag of the last qorTerraShader_RenderCells (0 before
// any). E_FAIL (colour untouched) without a height field or with a null colour.
QORTERRASHADER_API HRESULT qorTerraShader_RenderVetrex(float x, float z, uint32_t* colour);
