#pragma once
// The particle library of qorModel: particle systems made of one emitter and
// one processor, defined between qorParticle_BeginParticle and
// qorParticle_EndParticle, then rendered, updated and closed through the
// handle the definition hands out. Space warps (gravity, wind, deflector) are
// created on their own and bound to a processor while it is being defined.
//
// Protocol:
//   qorParticle_Initialize                       once (D3DX and the random seed)
//   qorParticle_BeginParticle                    opens a definition
//     one emitter creation, one processor creation (a new one replaces the
//     previous one, and with it every setting made so far), the settings of
//     that processor, any warp bindings
//   qorParticle_EndParticle(&handle)             or qorParticle_AbortParticle
//   per frame: qorParticle_PrepareToRender, then qorParticle_RenderParticle
//     for each system with its world transform set on the device
//   qorParticle_CloseHandle(handle)              per system
//   qorParticle_Finalize                         last (destroys the warps)
//
// Results are 0 on success and E_FAIL for a refusal unless noted. Nothing is
// printed on the console.
#include <cstdint>

#include "qor/model/model.h"

class IDirectDrawSurface7;

// Blend factors of a texture (second argument of qorParticle_InitTexture).
enum QORPARTICLE_BLENDMODE : int32_t {
  QORPARTICLE_BLENDMODE_ADDITIVE = 1,     // one, one
  QORPARTICLE_BLENDMODE_SRCCOLOR = 2,     // source colour, inverse source colour
  QORPARTICLE_BLENDMODE_SRCALPHA = 3,     // source alpha, inverse source alpha
  QORPARTICLE_BLENDMODE_ALPHAADD = 4,     // source alpha, one
  QORPARTICLE_BLENDMODE_OPAQUE = 0,       // any other value: one, zero
};

// Volume of a cloud emitter.
enum QORPARTICLE_PCLOUDEMITTERTYPE : int32_t {
  QORPARTICLE_PCLOUD_BOX = 1,
  QORPARTICLE_PCLOUD_SPHERE = 2,
  QORPARTICLE_PCLOUD_CYLINDER = 3,
  QORPARTICLE_PCLOUD_BOX2 = 4,
};

// 1: the quantity is a birth rate per particle frame; any other value: a total
// over the emission window.
enum QORPARTICLE_QUANTITYTYPE : int32_t {
  QORPARTICLE_QUANTITY_RATE = 1,
  QORPARTICLE_QUANTITY_TOTAL = 2,
};

// 1: every particle spins about its own random axis; any other value: all
// particles share the given axis.
enum QORPARTICLE_SPINAXISTYPE : int32_t {
  QORPARTICLE_SPINAXIS_RANDOM = 1,
  QORPARTICLE_SPINAXIS_SHARED = 2,
};

// Stored with the processor or the warp; they change nothing.
enum QORPARTICLE_PARTICLESTYPE : int32_t { QORPARTICLE_PARTICLES_STANDARD = 1 };
enum QORPARTICLE_STANDARDPARTICLESTYPE : int32_t { QORPARTICLE_STANDARD_TRIANGLE = 1 };
enum QORPARTICLE_GRAVITYTYPE : int32_t { QORPARTICLE_GRAVITY_PLANAR = 1 };
enum QORPARTICLE_WINDTYPE : int32_t { QORPARTICLE_WIND_PLANAR = 1 };

// ---- module ----
// Initialises D3DX (E_FAIL when that fails) and seeds the random generator
// with the current time. Keeps no flag: every function also works without it.
QORMODEL_API HRESULT qorParticle_Initialize();
// Destroys every space warp and forgets the draws the device refused.
QORMODEL_API HRESULT qorParticle_Finalize();
// Does nothing.
QORMODEL_API void qorParticle_InterpreteError(HRESULT status);

// ---- definition and handles ----
// E_FAIL while a definition is open.
QORMODEL_API HRESULT qorParticle_BeginParticle();
// Prepares and builds the open definition and hands out its handle. E_FAIL
// (the definition stays open, nothing changes) without an open definition,
// without an emitter or a processor, for a null out argument, and for
// settings the system cannot run with (frames per second not above 0, an
// empty emission window in total mode, a pool larger than
// QORPARTICLE_MAX_CAPACITY particles, memory that cannot be had).
QORMODEL_API HRESULT qorParticle_EndParticle(void** particleSystem);
QORMODEL_API HRESULT qorParticle_AbortParticle();
// Destroys a system with its emitter and processor; E_FAIL for null or a
// handle that is not a live system.
QORMODEL_API HRESULT qorParticle_CloseHandle(void* particleSystem);

// Largest particle pool of one system.
#define QORPARTICLE_MAX_CAPACITY (1 << 22)

// ---- emitters (E_FAIL without an open definition; replace the current one) ----
// Angles in radians: polar angle from the emitter's +y axis, azimuth about +y
// from +z toward +x, each with the half-width of its window.
QORMODEL_API HRESULT qorParticle_CreateSuperSprayEmitter(float polarAngle, float polarSpread, float azimuth,
                                                         float azimuthSpread);
// Particles drop along -y from a width × length rectangle in the x-z plane.
QORMODEL_API HRESULT qorParticle_CreateBlizzardEmitter(float width, float length);
// A box, ellipsoid or cylinder (axis y) of the given extents that shoots
// within coneAngle radians of the direction. E_FAIL for a shape outside 1..4.
QORMODEL_API HRESULT qorParticle_CreatePCloudEmitter(QORPARTICLE_PCLOUDEMITTERTYPE shape, float xExtent,
                                                     float zExtent, float yExtent, float directionX,
                                                     float directionY, float directionZ, float coneAngle);

// ---- processors (E_FAIL without an open definition; replace the current one) ----
QORMODEL_API HRESULT qorParticle_CreatePointProcessor();
QORMODEL_API HRESULT qorParticle_CreateFacingProcessor();
QORMODEL_API HRESULT qorParticle_CreateConstantProcessor();
QORMODEL_API HRESULT qorParticle_CreateFacingBlurProcessor();
QORMODEL_API HRESULT qorParticle_CreateTriangleProcessor();
QORMODEL_API HRESULT qorParticle_CreateSixPointProcessor();
QORMODEL_API HRESULT qorParticle_CreateTetraProcessor();
QORMODEL_API HRESULT qorParticle_CreateCubeProcessor();
QORMODEL_API HRESULT qorParticle_CreateSpecialProcessor();
QORMODEL_API HRESULT qorParticle_CreateSphereProcessor();

// ---- settings of the current processor (E_FAIL without one) ----
QORMODEL_API HRESULT qorParticle_InitAnimation(int startFrame, int endFrame, float framesPerSecond);
QORMODEL_API HRESULT qorParticle_InitParticleQuantity(QORPARTICLE_QUANTITYTYPE type, int quantity);
// Speed in units per second, its variation as a fraction; divergence is kept.
QORMODEL_API HRESULT qorParticle_InitParticleMotion(float speed, float speedVariation, float divergence);
// Frames: emit start, emit stop, display until (kept), life, life variation;
// the last value is kept.
QORMODEL_API HRESULT qorParticle_InitParticleTiming(int emitStart, int emitStop, int displayUntil, int life,
                                                    int lifeVariation, uint32_t timing);
QORMODEL_API HRESULT qorParticle_InitParticleSize(float size, float variation, int growFrames, int fadeFrames);
QORMODEL_API HRESULT qorParticle_InitUniqueness(uint32_t seed);
QORMODEL_API HRESULT qorParticle_InitBubbleMotion(float a, float b, float c, float d, float e, float f);
QORMODEL_API HRESULT qorParticle_InitObjMotionInherit(float a, float b, float c);
// Spin time in particle frames per revolution (0: no spin); phase in radians.
QORMODEL_API HRESULT qorParticle_InitSpinRotation(QORPARTICLE_SPINAXISTYPE axisType, int spinTime,
                                                  float spinTimeVariation, float phase, float phaseVariation,
                                                  float axisX, float axisY, float axisZ, float axisVariation);
QORMODEL_API HRESULT qorParticle_InitParticlesType(QORPARTICLE_PARTICLESTYPE type,
                                                   QORPARTICLE_STANDARDPARTICLESTYPE standardType);
// Colour over life: packed 0xAARRGGBB colours at three times in percent of the life.
QORMODEL_API HRESULT qorParticle_InitParticleAge(uint32_t color1, uint32_t color2, uint32_t color3, float time1,
                                                 float time2, float time3);
// Red, green, blue 0..255, alpha 0..100.
QORMODEL_API HRESULT qorParticle_InitMaterialDiffuse(float red, float green, float blue, float alpha);
QORMODEL_API HRESULT qorParticle_InitMaterialAmbient(float red, float green, float blue, float alpha);
QORMODEL_API HRESULT qorParticle_InitMaterialSpecular(float red, float green, float blue, float alpha);
QORMODEL_API HRESULT qorParticle_InitMaterialEmissive(float red, float green, float blue, float alpha);
QORMODEL_API HRESULT qorParticle_InitMaterialPower(float power);
// A texture file loaded through D3DX (its status when that fails; the
// processor then owns the texture) or a surface the caller keeps alive.
QORMODEL_API HRESULT qorParticle_InitTexture(const char* fileName, QORPARTICLE_BLENDMODE blendMode);
QORMODEL_API HRESULT qorParticle_InitTexture(IDirectDrawSurface7* surface, QORPARTICLE_BLENDMODE blendMode);
// Object blur: 1..8 position buffers, copies spacing world units apart (above 0).
QORMODEL_API HRESULT qorParticle_EnableObjectBlur(int bufferCount, float spacing);
// Image blur of the facing-blur processor: 1..8 history steps, amount above 0.
QORMODEL_API HRESULT qorParticle_EnableImageBlur(int historyCount, float amount);
// At most 8 bindings per processor; E_FAIL for a warp that is not registered.
QORMODEL_API HRESULT qorParticle_BindToSpaceWarp(void* warp);

// ---- space warps (at most 32; null when full) ----
QORMODEL_API void* qorParticle_CreateGravityWarp(float strength, float second, QORPARTICLE_GRAVITYTYPE type,
                                                 float fourth, int fifth);
QORMODEL_API void* qorParticle_CreateWindWarp(float strength, float second, QORPARTICLE_WINDTYPE type, float a,
                                              float b, float c, float d, int eighth);
QORMODEL_API void* qorParticle_CreateDeflectorWarp(float bounce, float second, float third);
// Four rows of three floats: x axis, y axis (direction of gravity and wind,
// normal of the deflector), z axis, position. E_FAIL for a null or unknown
// warp or a null row.
QORMODEL_API HRESULT qorParticle_SetWarpMatrix(void* warp, float* const row1, float* const row2, float* const row3,
                                               float* const row4);
QORMODEL_API HRESULT qorParticle_SetWarpMatrix(void* warp, float x1, float y1, float z1, float x2, float y2,
                                               float z2, float x3, float y3, float z3, float x4, float y4,
                                               float z4);
QORMODEL_API HRESULT qorParticle_DestroySpaceWarp(void* warp);
QORMODEL_API HRESULT qorParticle_DestroyAllWarps();

// ---- per frame ----
// Reads view, projection and viewport from the device; 0.
QORMODEL_API HRESULT qorParticle_PrepareToRender();
// Takes the device's world transform as the emitter frame, runs one update
// and draws the system. E_FAIL for null (a holder without a system).
QORMODEL_API HRESULT qorParticle_RenderParticle(void* particleSystem);
// One particle frame when one has elapsed; E_FAIL for null.
QORMODEL_API HRESULT qorParticle_UpdateParticle(void* particleSystem);
