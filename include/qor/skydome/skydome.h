#pragma once
// qorSkyDome: the sky around the camera.
//
// The module keeps exactly one current sky dome: a coloured dome above the
// camera, a ground disc below it and a ring of horizon pieces between them,
// with textured layers over them (screens, sky, clouds, earth, fog), a sky box,
// flat bodies (planets, moons) and up to four luminaries with lens flares.
//
// A world-building tool fills the current sky dome through the configuration
// exports below, captures it into a handle (qorSkyDome_CreateHandle) and writes
// that handle into a world file (qorSkyDome_Write). Loading a world reads a
// handle back (qorSkyDome_Read) and selects it (qorSkyDome_SelectSkyDome).
// The terrain draws the sky first in its frame (qorSkyDome_Render) and the
// luminaries last (qorSkyDome_RenderLuminaries).
//
// Units: angles in degrees, colours 0..255, percentages are divided by 100,
// sky space is a sphere of radius 100 around the camera. Every status is 0 or
// E_FAIL; a refusal changes nothing.
//
// Console group "SkyDome":
//   SkyDome:Enable <0|1>        0 stops the sky from being drawn (luminaries still draw)
//   SkyDome:Reflections <0|1>   0 stops the mirrored pass
#include <cstdint>

#include "qor/export.h"
#include "qor/platform/d3dtypes.h"
#include "qor/platform/types.h"

#define QORSKYDOME_API QOR_EXPORT

// Blend modes of clouds and fog (source, destination):
// 0 (ONE, ZERO), 1 (ONE, ONE), 2 (SRCCOLOR, INVSRCCOLOR), 3 (SRCALPHA,
// INVSRCALPHA), 4 (SRCALPHA, ONE); any other value (ONE, ZERO).
typedef int SD_BLEND_MODE;

// Fixed capacities of the current sky dome.
enum : int {
  QORSKYDOME_MAX_SCREENS = 4,
  QORSKYDOME_MAX_SKIES = 1,
  QORSKYDOME_MAX_BOXES = 1,
  QORSKYDOME_MAX_CLOUDS = 8,
  QORSKYDOME_MAX_BODIES = 8,
  QORSKYDOME_MAX_LUMINARIES = 4,
  QORSKYDOME_MAX_HORIZON_PIECES = 32,
  QORSKYDOME_MAX_EARTHS = 1,
  QORSKYDOME_MAX_FOGS = 6,
  QORSKYDOME_MAX_COLOR_KEYS = 16,
  QORSKYDOME_MAX_FLARES = 100,
};

// ---- Lifecycle ---------------------------------------------------------------

// Starts (or starts again) the module: resets the current sky dome, clears the
// custom projection, the disabled flag and the reflection flags, allows
// reflections, registers the "SkyDome" console group. E_FAIL when the D3DX
// library cannot start (nothing changes then).
QORSKYDOME_API HRESULT qorSkyDome_Initialize();
// E_FAIL when not initialised; else clears the flag, resets the sky dome and
// its frame clock (the previous frame's tick back to 0: the first frame after
// the next start steps nothing).
QORSKYDOME_API HRESULT qorSkyDome_Finalize();
// The frame clock takes lastTick (a GetTickCount reading) as its previous
// frame's, so that the next frame's time counts from it: the world's start,
// resume and load restart it with the world's own clock. Always 0.
QORSKYDOME_API HRESULT qorSkyDome_RestartClock(DWORD lastTick);
// 1 while initialised, else 0.
QORSKYDOME_API int qorSkyDome_InitializedOK();
// Frees the dome and ground geometry and empties every part list and the
// colour keys. Flares, flare texture, reflections, radii, rings, horizon values
// and the custom projection stay. Always 0.
QORSKYDOME_API HRESULT qorSkyDome_Reset();
// Registers the "SkyDome" console group. Always 0.
QORSKYDOME_API HRESULT qorSkyDome_RegisterCommands();

// ---- Handles and sky dome data -----------------------------------------------

// A new handle holding a capture of the current sky dome. E_FAIL when not
// initialised or out is null.
QORSKYDOME_API HRESULT qorSkyDome_CreateHandle(void** out);
// Makes the handle's sky dome the current one (textures of layers load at once,
// those of bodies, horizon pieces and luminaries when first drawn; the textures
// of the replaced sky dome are released). The handle stays unchanged. E_FAIL
// when not initialised, the handle is null, or its counts exceed the capacities.
QORSKYDOME_API HRESULT qorSkyDome_SelectSkyDome(void* handle);
// Frees a handle; null is accepted. Always 0.
QORSKYDOME_API HRESULT qorSkyDome_CloseHandle(void* handle);
// Writes the handle's sky dome data at the file's current position. E_FAIL when
// not initialised, an argument is null or any block is written short.
QORSKYDOME_API HRESULT qorSkyDome_Write(void* handle, HANDLE file);
// Reads sky dome data at the file's current position into a new handle stored
// in *out. E_FAIL (out unwritten, a message printed) on a wrong tag, a short
// read, counts beyond the capacities or vertex counts that do not match the
// geometry; E_FAIL when not initialised.
QORSKYDOME_API HRESULT qorSkyDome_Read(HANDLE file, void** out);
// Why the last read refused its data ("" after a read that took it); the text
// of the message the refusal printed, without the "SkyDome:" prefix.
QORSKYDOME_API const char* qorSkyDome_LastReadError();
// Releases the textures of every part and the flare texture; parts reload
// theirs when next drawn. E_FAIL when not initialised.
QORSKYDOME_API HRESULT qorSkyDome_ReleaseTextures();

// ---- Drawing -----------------------------------------------------------------

// Draws the sky around the camera of the device's view and projection, with
// depth writes off. Nothing while "SkyDome:Enable 0" is in force. The frame time
// is measured here (a step over one second counts as 0).
QORSKYDOME_API void qorSkyDome_Render();
// Draws each luminary with its flares and glare, using the matrices of the last
// qorSkyDome_Render. A luminary hidden by the terrain (in a window) or by
// anything drawn in the depth buffer (in full screen) is not drawn.
QORSKYDOME_API void qorSkyDome_RenderLuminaries();

// The terrain runtime's entry points the sky dome uses, handed over when the
// terrain starts. Until then (or after a null table) every luminary in a window
// counts as hidden.
struct qorSkyDomeDoor {
  // Segment test from start to end (end moves to the hit point on a hit);
  // radius in world units; *hit nonzero on a hit. E_FAIL when no terrain.
  HRESULT (*findIntersection)(const D3DVECTOR* start, D3DVECTOR* end, float radius, int* hit, D3DVECTOR* normal,
                              int* surface);
};
// Copies the table (null clears it). Always 0.
QORSKYDOME_API HRESULT qorSkyDome_ConnectModules(const qorSkyDomeDoor* door);

// ---- Geometry (no initialised test) ---------------------------------------------

// Dome: segments per ring, rings = segments / 4; angle from the zenith to the
// rim (90 a half sphere); the dome moves down by offset. Always 0.
QORSKYDOME_API HRESULT qorSkyDome_SetupDomeGeometry(int segments, float angle, float offset);
// Ground disc of radius 100 at height -offset. Always 0.
QORSKYDOME_API HRESULT qorSkyDome_SetupGroundGeometry(int segments, float offset);
// Horizon band of the given height. Always 0.
QORSKYDOME_API HRESULT qorSkyDome_SetupHorizontGeometry(int segments, float height, float offset);
// flags: 1 dome, 2 ground, 4 horizon. Always 0.
QORSKYDOME_API HRESULT qorSkyDome_SetupGeometry(int segments, float angle, float height, float offset, uint32_t flags);
// One ring of horizon pieces; brightness in percent. E_FAIL without horizon
// geometry, when the ring does not fit in the 32 pieces, or with no texture name.
QORSKYDOME_API HRESULT qorSkyDome_CreateHorizont(const char* textures, float brightness);
// Darkens towards the rim into the fading colour. E_FAIL without the geometry.
QORSKYDOME_API HRESULT qorSkyDome_EnableDomeFading(float red, float green, float blue, float exponent);
QORSKYDOME_API HRESULT qorSkyDome_EnableGroundFading(float red, float green, float blue, float exponent);
// Both fadings; always 0.
QORSKYDOME_API HRESULT qorSkyDome_EnableFading(float red, float green, float blue, float domeExponent,
                                               float groundExponent);
// Dome colour gradient: Begin (E_FAIL without a dome), up to 16 keys (position
// in percent from the zenith to the rim), End (E_FAIL unless open; fewer than
// two keys colour nothing).
QORSKYDOME_API HRESULT qorSkyDome_BeginDomeGradient();
QORSKYDOME_API HRESULT qorSkyDome_AddDomeColor(float position, float red, float green, float blue);
QORSKYDOME_API HRESULT qorSkyDome_EndDomeGradient();

// ---- Parts (work before qorSkyDome_Initialize) -----------------------------------
// Texture lists: "folder\a.bmp;b.bmp" loads folder\a.bmp and folder\b.bmp; a
// part holds at most 16 textures. Lists of 256 characters or more are refused.

// brightness in percent. E_FAIL past 4 screens.
QORSKYDOME_API HRESULT qorSkyDome_CreateScreen(const char* textures, float uScale, float vScale, float brightness);
// E_FAIL without a dome or when a sky exists. Scales apply only when tiled.
QORSKYDOME_API HRESULT qorSkyDome_CreateSky(const char* textures, float uScale, float vScale, int tiled);
// Faces by the name suffixes ft, rt, bk, lf, up, dn. E_FAIL when a box exists.
QORSKYDOME_API HRESULT qorSkyDome_CreateBox(const char* textures, int halfBox);
// parallax in world units; speeds in percent of a texture per second. E_FAIL
// without a dome or past 8 layers.
QORSKYDOME_API HRESULT qorSkyDome_CreateClouds(const char* textures, float parallax, float uScale, float vScale,
                                               float uSpeed, float vSpeed, SD_BLEND_MODE mode);
// E_FAIL without ground or when an earth exists.
QORSKYDOME_API HRESULT qorSkyDome_CreateEarth(const char* textures, float uScale, float vScale);
// As clouds, over the ground. E_FAIL without ground or past 6 layers.
QORSKYDOME_API HRESULT qorSkyDome_CreateFog(const char* textures, float parallax, float uScale, float vScale,
                                            float uSpeed, float vSpeed, SD_BLEND_MODE mode);
// azimuth, elevation in degrees; size in sky units; opacity in percent. E_FAIL past 8.
QORSKYDOME_API HRESULT qorSkyDome_CreateBody(const char* textures, float azimuth, float elevation, float size,
                                             float opacity);
// size and glare intensity in percent (glare is clamped to 100 %); colour 0..255.
// E_FAIL past 4.
QORSKYDOME_API HRESULT qorSkyDome_CreateLuminary(const char* textures, float azimuth, float elevation, float size,
                                                 float red, float green, float blue, float glareIntensity,
                                                 float glareExponent, int dazzleProbe);

// ---- Flares, reflections, projection (need qorSkyDome_Initialize) ----------------

// The flare texture is a grid of rows x columns cells (both at least 1). E_FAIL
// when not initialised, the name does not fit 255 characters, or a count is below 1.
QORSKYDOME_API HRESULT qorSkyDome_SetFlaresTexture(const char* texture, int rows, int columns);
// Empties the flare list and opens it. E_FAIL when not initialised or open.
QORSKYDOME_API HRESULT qorSkyDome_BeginFlares();
// Cell (row, column) from 1; position along the line from the screen centre
// (0) to the luminary (1) and size in percent; colour 0..255 (clamped). E_FAIL
// when the list is not open, holds 100 flares, or no flare texture grid is set.
QORSKYDOME_API HRESULT qorSkyDome_AddFlare(int row, int column, float position, float size, float red, float green,
                                           float blue);
// E_FAIL when the list is not open.
QORSKYDOME_API HRESULT qorSkyDome_EndFlares();
// What the mirrored pass draws; any nonzero flag switches it on. E_FAIL when not initialised.
QORSKYDOME_API HRESULT qorSkyDome_EnableReflections(int sky, int clouds, int bodies, int spare);
// Draws the sky with a projection of its own (field of view in degrees).
// E_FAIL when not initialised.
QORSKYDOME_API HRESULT qorSkyDome_EnableCustomProjection(int enable, float fieldOfView);
