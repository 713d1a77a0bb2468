#pragma once
// The terrain library qorTerrain: terrains (a height field cut into square cells,
// each refined into two binary triangle trees), with roads, water, fog settings
// and terrain objects, their data stream, the ground, intersection and
// visibility queries, and the "Terrain" console group.
//
// Coordinates are world units: x and z span the terrain, centred on the origin
// (x from -halfX to +halfX, z from -halfZ to +halfZ), y is up. The water surface
// is the plane y = 0; ground below it answers as water. Surface codes: 1 ground,
// 2 road, 3 water (QORTERRAIN_SURFACE_*). Angles are degrees unless said otherwise.
//
// The library works on one terrain at a time, the current terrain: the one
// selected, just read, being written or being defined. Terrains travel as
// untyped handles that only this library dereferences.
//
// Results are 0 on success and E_FAIL (0x80004005) for any refusal: the module
// is not initialised ("init"), there is no current terrain ("current"), no
// terrain definition is open ("build"), a bad argument (a null pointer where an
// output is required, a NaN or infinite coordinate), or a short read or write.
// Refusals change nothing unless said.
//
// A terrain is defined and built with the exports of qor/terrain/builder.h.
#include "qor/export.h"
#include "qor/platform/d3dtypes.h"
#include "qor/platform/types.h"
#include "qor/terrain/surface.h"

#define QORTERRAIN_API QOR_EXPORT

typedef void* TerrainHandle;
typedef void* TerrainUserObject;
typedef void* TerrainObjectInstance;

typedef void (*qorTerrainLogCallback)(const char* text);
typedef void (*qorTerrainProgressCallback)(const char* title, float fraction);
// User objects: the enumeration stops when a callback returns 0.
typedef int (*qorTerrainUserObjectCallback)(const char* name, TerrainUserObject object);
typedef int (*qorTerrainUserInstanceCallback)(TerrainObjectInstance instance);
typedef void (*qorTerrainUserBegin)();
typedef void (*qorTerrainUserDraw)(TerrainObjectInstance instance);
typedef void (*qorTerrainUserEnd)();

// ---- module ---------------------------------------------------------------------
// E_FAIL when already initialised. Registers the "Terrain" commands.
QORTERRAIN_API HRESULT qorTerrain_Initialize();
// init. Terrains stay open: their owners close them.
QORTERRAIN_API HRESULT qorTerrain_Finalize();
// The initialised flag (1 or 0).
QORTERRAIN_API int qorTerrain_InitializedOK();
// init. Registers the twenty "Terrain" commands (ids 6000-6020, 6050, 6051).
QORTERRAIN_API HRESULT qorTerrain_RegisterCommands();
// init. null removes the callback.
QORTERRAIN_API HRESULT qorTerrain_SetLogCallback(qorTerrainLogCallback callback);
QORTERRAIN_API HRESULT qorTerrain_SetProgressCallback(qorTerrainProgressCallback callback);

// Modules built after the terrain (the sky dome, the terrain shader) hand their
// entry points here; an entry left null answers as a missing module (E_FAIL).
struct qorTerrainDoor {
  void (*skyDomeRender)();
  void (*skyDomeRenderLuminaries)();
  HRESULT (*litVertices)(DWORD count, DWORD ambient, DWORD diffuse, DWORD emissive, const float* positions,
                         DWORD positionStride, const float* normals, DWORD normalStride, DWORD* colours,
                         DWORD colourStride, int twoSided);
};
// Copies the table (null: every entry missing again). Always 0.
QORTERRAIN_API HRESULT qorTerrain_ConnectModules(const qorTerrainDoor* door);

// ---- terrain handles --------------------------------------------------------------
// init. Reads terrain data at the file's current position, exactly to its end,
// without seeking. The new terrain becomes current. On failure nothing is kept,
// the terrain current before the read is current again (a running world goes
// on drawing and picking it), *terrain is left untouched and the reason is
// printed on the console (and kept: qorTerrain_LastReadError).
QORTERRAIN_API HRESULT qorTerrain_Read(HANDLE file, TerrainHandle* terrain);
// init. Makes the terrain current and writes its data at the file's position.
QORTERRAIN_API HRESULT qorTerrain_Write(TerrainHandle terrain, HANDLE file);
// init. No effect; 0.
QORTERRAIN_API HRESULT qorTerrain_ReadTerrain(HANDLE file, TerrainHandle* terrain);
QORTERRAIN_API HRESULT qorTerrain_WriteTerrain(TerrainHandle terrain, HANDLE file);
// init; terrain not null. Makes it current with its culling projection, fog,
// water and track-table settings; resets the per-terrain console settings.
QORTERRAIN_API HRESULT qorTerrain_SelectTerrain(TerrainHandle terrain);
// null: 0. Deletes the terrain; the terrain current before stays current,
// unless it was the one closed: then none is current, except when the one
// closed is the terrain last read and no other was made current since (a read
// taken back), which makes the terrain current before that read current again.
QORTERRAIN_API HRESULT qorTerrain_CloseHandle(TerrainHandle terrain);
// init; terrain not null. Drops the terrain's render-path textures and buffers.
QORTERRAIN_API HRESULT qorTerrain_ReleaseTextures(TerrainHandle terrain);
// init; terrain not null. Field of view (degrees), near and far plane (world units).
QORTERRAIN_API HRESULT qorTerrain_GetFrustrum(TerrainHandle terrain, float* fov, float* nearPlane, float* farPlane);
// current.
QORTERRAIN_API HRESULT qorTerrain_TextureCellsQuality(int quality);
// Why the last failed read refused its data ("" after a successful read).
QORTERRAIN_API const char* qorTerrain_LastReadError();

// ---- camera and frame settings ------------------------------------------------------
// init. The view matrix (row vectors); the camera position is the inverse's
// translation row, the direction minus the third column. Restarts visibility
// tracking when the camera moved 5 units or more along an axis or turned by 5
// degrees or more.
QORTERRAIN_API HRESULT qorTerrain_LoadViewMatrix(const D3DMATRIX* view);
// init. Eye, view direction and up vector (left-handed look-at).
QORTERRAIN_API HRESULT qorTerrain_LoadViewMatrix(const D3DVECTOR* eye, const D3DVECTOR* direction,
                                                 const D3DVECTOR* up);
// init.
QORTERRAIN_API HRESULT qorTerrain_ForceWireframe(int flag);
QORTERRAIN_API HRESULT qorTerrain_ForceInvisible(int flag);
QORTERRAIN_API HRESULT qorTerrain_ShowStatistic(int flag);
QORTERRAIN_API HRESULT qorTerrain_EnableAlphaFog(int flag);

// ---- drawing of the current terrain (inside the kernel's scene) --------------------------
// current. One frame from the camera of qorTerrain_LoadViewMatrix: the sky dome
// (when the terrain enables it, through the door), the ground of every visible
// cell with its roads, the cells' merged models, the water and the sky dome's
// luminaries; textures and state blocks are made on the first frame. Solid or
// wireframe fill as qorTerrain_ForceWireframe says. Ends a tracking restart.
QORTERRAIN_API HRESULT qorTerrain_Render();
// The frame clock of qorTerrain_Render takes lastTick (a GetTickCount reading)
// as its last frame's, so that the next frame's time counts from it; so do the
// water's noise and the underwater effects, and the stamps the terrain
// objects' animation counts by. The world's start, resume and load restart it
// with the world's own clock. Always 0.
QORTERRAIN_API HRESULT qorTerrain_RestartClock(DWORD lastTick);
// current. When the console flag RenderTObjects is set, the terrain objects of
// the cells in view, pass by pass (models, specials, sprites, spot beams, omni
// flares, user objects); cull mode, alpha test and stage 0 address are put back.
QORTERRAIN_API HRESULT qorTerrain_RenderTObjects();
// current. A shadow decal of size (world units) and colour (ARGB) on the ground
// and roads under position, cast along light, turned by direction (its x and
// z); the caller's texture stays bound. Z-writing is off while it draws. At
// most 900 decal vertices. E_FAIL for a null vector.
QORTERRAIN_API HRESULT qorTerrain_RenderShadow(const D3DVECTOR* position, const D3DVECTOR* direction,
                                               const D3DVECTOR* light, float size, DWORD colour);
// current. A light spot of a sphere of radius size around centre, on the ground
// under it (nothing when centre is below the ground or more than size above
// it); direction (may be null) turns it; fade not 0 darkens it with height.
QORTERRAIN_API HRESULT qorTerrain_RenderProjection(const D3DVECTOR* centre, const D3DVECTOR* direction, float size,
                                                   DWORD colour, int fade);

// ---- queries of the current terrain (current; 0 with the outputs written) -------------
// Ground point (x, height, z), unit normal and surface code under x, z. A point
// outside the terrain answers with the nearest edge cell's triangles extended.
// surface may be null. E_FAIL for a NaN or infinite x or z.
QORTERRAIN_API HRESULT qorTerrain_Pick(float x, float z, D3DVECTOR* point, D3DVECTOR* normal, int* surface);
// The first point along the segment start..end where it meets the ground
// (roads included, raised by radius world units straight up: the segment is
// not widened sideways) or the water: *hit = 1, end moved to that point,
// normal and surface (may be null) written; *hit = 0 and nothing else written
// when the segment misses. The water is met only by a segment going down
// across y = 0 (a start at most 0.0001 of the segment's length under it still
// counts), at y = 0 whatever the radius, with normal (0, 1, 0) and surface 3.
// A segment rising out of the water is not stopped by it, and one starting
// further under it meets the ground under the water. E_FAIL without a
// terrain, for a null start, end, hit or normal, or for a NaN or infinite
// coordinate or radius.
QORTERRAIN_API HRESULT qorTerrain_FindIntersection(const D3DVECTOR* start, D3DVECTOR* end, float radius, int* hit,
                                                   D3DVECTOR* normal, int* surface);
// Keeps a sphere of radius moving from..to on or above the ground: *corrected
// = 1 when to was moved. normal and surface may be null.
QORTERRAIN_API HRESULT qorTerrain_ValidatePath(const D3DVECTOR* from, D3DVECTOR* to, float radius, int* corrected,
                                               D3DVECTOR* normal, int* surface);
// Line of sight from eye (null: the camera) to point raised by height. exact
// not 0: the segment query with radius 0; exact 0: the coarse cell walk.
QORTERRAIN_API HRESULT qorTerrain_TestVisibility(const D3DVECTOR* point, const D3DVECTOR* eye, float height,
                                                 int* visible, int exact);
// The ground, road and water triangles meeting the circle of radius around
// centre (x, z), as a triangle list lifted 0.05 above the surface: the first
// three floats of each stride-byte record. At most capacity / 3 triangles;
// *count = 3 x triangles written. E_FAIL when capacity is not a multiple of 3 or
// stride is below 12. allSurfaces 0 keeps only triangles of the centre's surface.
QORTERRAIN_API HRESULT qorTerrain_PickArea(const D3DVECTOR* centre, float radius, void* vertices, DWORD stride,
                                           DWORD capacity, DWORD* count, int allSurfaces, int reserved);
// Whether the cell under position (clamped to the grid) was in the view volume last frame.
QORTERRAIN_API HRESULT qorTerrain_TestCellInFrustrum(const D3DVECTOR* position, int* visible);
// The centre points of road index (0-based, chain order); E_FAIL when there is
// no such road. The points belong to the terrain. orientation may be null.
QORTERRAIN_API HRESULT qorTerrain_GetRoadCurve3D(int index, D3DVECTOR** points, int* count, int* orientation);
QORTERRAIN_API HRESULT qorTerrain_GetRoadSides3D(int index, D3DVECTOR** left, int* leftCount, D3DVECTOR** right,
                                                 int* rightCount);

// ---- user objects ------------------------------------------------------------------------
// current. Calls callback (name, object) for every user object of the class
// (case ignored), in chain order, until it returns 0.
QORTERRAIN_API HRESULT qorTerrain_EnumerateUserObjects(const char* className, qorTerrainUserObjectCallback callback);
// The object's instances in order until the callback returns 0. The pointer is trusted.
QORTERRAIN_API HRESULT qorTerrain_EnumerateUserInstances(TerrainUserObject object,
                                                         qorTerrainUserInstanceCallback callback);
QORTERRAIN_API HRESULT qorTerrain_GetUserInstancePosition(TerrainObjectInstance instance, D3DVECTOR* position);
// The instance's user text (null when it has none); owned by the terrain.
QORTERRAIN_API HRESULT qorTerrain_GetUserInstanceData(TerrainObjectInstance instance, char** text);
// Installs the callbacks (any may be null); the object is drawn only with a draw callback.
QORTERRAIN_API HRESULT qorTerrain_SetupUserObjectRenderer(TerrainUserObject object, qorTerrainUserBegin begin,
                                                          qorTerrainUserDraw draw, qorTerrainUserEnd end);

// ---- textures of the terrain objects (current) ----------------------------------------------
// current. Sprite (flare) texture name and its frame grid.
QORTERRAIN_API HRESULT qorTerrain_SpecialsTexture(const char* name, int columns, int rows);
QORTERRAIN_API HRESULT qorTerrain_FlaresTexture(const char* name, int columns, int rows);

// ---- terrain objects (current; each places count instances from 4x4 matrices) ------------
// Placement: each instance stands on the ground under its matrix's x, z (its
// translation y is taken relative to the ground, and the ground height is
// added to the caller's element 13 (_42)); an instance outside the terrain is
// listed in the nearest edge cell. E_FAIL while a terrain is being built: its
// cells, which the instances stand on, do not exist before qorTerrain_EndTerrain.
QORTERRAIN_API HRESULT qorTerrain_CreateSpecials(const char* name, int column, int row, int rows, int columns,
                                                 int subRow, int subColumn, float halfWidth, float height,
                                                 DWORD colour, float fadeDistance, float fadeWidth, int count,
                                                 D3DMATRIX* matrices, const char** texts);
QORTERRAIN_API HRESULT qorTerrain_CreateOmniLightSource(const char* name, DWORD colour, float unused3, float range,
                                                        int unused5, int unused6, int flareSetting,
                                                        float flareSize, int flareColumn, int flareRow, int count,
                                                        D3DMATRIX* matrices, const char** texts);
QORTERRAIN_API HRESULT qorTerrain_CreateSpotLightSource(const char* name, DWORD colour, float unused3, float range,
                                                        float theta, float phi, int unused7, int unused8,
                                                        int beamOn, float nearRadius, float farRadius,
                                                        float length, int segments, int textureWraps,
                                                        BYTE nearAlpha, BYTE farAlpha, const char* texture,
                                                        int count, D3DMATRIX* matrices, const char** texts);
QORTERRAIN_API HRESULT qorTerrain_CreateUsers(const char* name, const char* className, const char* data, int count,
                                              D3DMATRIX* matrices, const char** texts);

// ---- model objects: one open at a time (init; every call but the first needs it open) ----
// E_FAIL while one is open. The object joins the current terrain when its instances are placed.
QORTERRAIN_API HRESULT qorTerrain_BeginModelObject(const char* name);
QORTERRAIN_API HRESULT qorTerrain_ModelObjectBeginLODs();
// Appends a level of detail used from distance (world units) on; the model file
// is loaded now. A file that does not load leaves the level empty (drawn as nothing).
QORTERRAIN_API HRESULT qorTerrain_ModelObjectLOD(float distance, const char* file);
// The bounds (box, centre, radius, sprite size) and animation range from the first level.
QORTERRAIN_API HRESULT qorTerrain_ModelObjectEndLODs();
// mode 2: per-instance lighting by the terrain shader, 3: device lighting, other:
// flat colour (RGB); modes 2 and 3 apply to levels 0..limit. Makes the flat copies,
// which writing the terrain needs.
QORTERRAIN_API HRESULT qorTerrain_ModelObjectShading(int mode, int limit, DWORD colour);
// current too. Beyond start (biased distance) a sprite from cell (column, row) of
// the specials texture grid cross-fades over fade units; past it only flares stay.
QORTERRAIN_API HRESULT qorTerrain_ModelObjectSpriteDegrade(int on, int column, int row, float start, float fade);
QORTERRAIN_API HRESULT qorTerrain_ModelObjectAnimation(int on);
// current too; once per object. phases and speeds are percentages (null: 0 and 100).
// Each matrix's _42 (translation y) is the height above the ground under _41, _43;
// it comes back with the ground height added. E_FAIL while a terrain is being built.
QORTERRAIN_API HRESULT qorTerrain_ModelObjectInstances(DWORD count, D3DMATRIX* matrices, const char** texts,
                                                       const int* phases, const int* speeds);
// Closes the bracket; an object whose instances were never placed is deleted.
QORTERRAIN_API HRESULT qorTerrain_EndModelObject();
