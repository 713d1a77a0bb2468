#pragma once
// The terrain builder of qorTerrain: a terrain definition, from
// qorTerrain_BeginTerrain through its settings and roads to the build
// (qorTerrain_EndTerrain), and the merged type-1 models of a built terrain.
//
// Caller contract:
// - The height samples handed to qorTerrain_HeightFieldBitmap are not copied:
//   they must stay valid and unchanged until qorTerrain_EndTerrain returns.
// - The texture-cell bitmaps handed to qorTerrain_TextureCells are taken over,
//   not copied: each must be a block of the library's block allocator
//   (AllocBlock), and the terrain frees them when it is closed. The caller
//   must not free them, whatever the build's result.
// - The tolerances (qorTerrain_Tolerance), the PVS database settings and the
//   track density keep the values of the previous build when not given again.
//
// Build stages report through the progress callback (a stage text at 0.0,
// then fractions up to 1.0 for each stage, then an empty text) and the log
// callback (the stage texts and result lines beginning with four blanks).
#include "qor/platform/types.h"
#include "qor/terrain/terrain.h"

// ---- terrain definition (settings of the terrain being built) -----------------------------
// init, no open definition. Constructs a terrain and makes it current.
QORTERRAIN_API HRESULT qorTerrain_BeginTerrain(const char* name);
// build. Extents (world units) and the height range.
QORTERRAIN_API HRESULT qorTerrain_HeightFieldSize(float sizeX, float sizeZ, float minHeight, float maxHeight);
// build. E_FAIL unless bits is 16. The samples are not copied: they must live until the build ends.
QORTERRAIN_API HRESULT qorTerrain_HeightFieldBitmap(int width, int height, int third, int bits, const void* data);
// build. Both counts at least 1.
QORTERRAIN_API HRESULT qorTerrain_Cells(int x, int z);
// build. The terrain takes over bitmaps (x z blocks of width x height x 3 bytes, AllocBlock memory).
QORTERRAIN_API HRESULT qorTerrain_TextureCells(int x, int z, int width, int height, int reserved, void** bitmaps);
QORTERRAIN_API HRESULT qorTerrain_Tolerance(float a, float b, float c);
// build. E_FAIL unless 0 < fov < 180 degrees, near > 0 and far > near. fogPercent 0 turns fog off.
QORTERRAIN_API HRESULT qorTerrain_Frustrum(float fov, float nearPlane, float farPlane, float fogPercent);
QORTERRAIN_API HRESULT qorTerrain_DetailTexture(const char* name, float repeat, int flag);
QORTERRAIN_API HRESULT qorTerrain_EnableDetailFading(int on, int level, float value);
QORTERRAIN_API HRESULT qorTerrain_EnableSkyDome(int flag);
QORTERRAIN_API HRESULT qorTerrain_EnableReflection(int flag);
QORTERRAIN_API HRESULT qorTerrain_EnableWaterSubdivision(int flag);
QORTERRAIN_API HRESULT qorTerrain_EnableCaustic(int flag);
// colour: RGB; alpha 0..255; tileSize in world units; scroll speeds per second.
QORTERRAIN_API HRESULT qorTerrain_SetupWater(DWORD colour, const char* texture, float tileSize, int alpha,
                                             float scroll1u, float scroll1v, float scroll2u, float scroll2v);
QORTERRAIN_API HRESULT qorTerrain_EnableVolumeFog(int on, DWORD colour, float a, float b);
QORTERRAIN_API HRESULT qorTerrain_EnablePlankton(int on, DWORD colour);
QORTERRAIN_API HRESULT qorTerrain_EnableBubbles(int on, const char* texture);
QORTERRAIN_API HRESULT qorTerrain_ComputeShading(int flag);
QORTERRAIN_API HRESULT qorTerrain_EnablePVSDatabase(int on, float step, int roadCellsOnly, float targetStep,
                                                    float eyeHeight);
// No precondition. Track-table square edge in world units.
QORTERRAIN_API HRESULT qorTerrain_SetupTrackDensity(float density);

// ---- roads --------------------------------------------------------------------------------
// Roads of the terrain being defined. A road is described between
// qorTerrain_BeginRoad and qorTerrain_EndRoad: its control points (in height-
// field samples), its width, two texture layers and a colour. The build
// (qorTerrain_EndTerrain) turns each road into a centre curve and two side
// curves at half the width, cuts the terrain's triangles along the side curves
// of the FIRST road of the list, stitches the cut points of both sides into
// the road's mesh, hands the mesh to the cells as road pieces (split every 20
// texture repeats along the road) and blends the terrain's heights towards the
// road beside every road of the list. The ground queries answer surface 2 on a
// road triangle and 1 beside it.
//
// Order of the calls inside the bracket: the spline first (a new spline
// discards everything built before), then the width (which builds the side
// curves); texture layers and colour at any time. The height field
// (qorTerrain_HeightFieldSize and qorTerrain_HeightFieldBitmap) must be given
// before the spline.
//
// Log lines of the build: "qorTerrain: Creating Outlines...", "qorTerrain:
// Correcting...", "qorTerrain: Creating Quads..." from qorTerrain_RoadWidth;
// "    ROAD ERRORS: %d" (triangles facing down, left out) or "    roads created
// successfull" from the build. A refused road is named in the log with its
// reason ("qorTerrain: road ...").

// Most control points one spline holds; a road's centre line holds at most
// kQorRoadMaxCentrePoints points (the rest of a longer line is cut off).
constexpr int kQorRoadMaxControlPoints = 1024;
constexpr int kQorRoadMaxCentrePoints = 20480;

// ---- the road bracket -------------------------------------------------------------------
// build, no open road. Opens a road of that name (up to 255 characters kept),
// width 20 world units until set.
QORTERRAIN_API HRESULT qorTerrain_BeginRoad(const char* name);
// open road, height field given. count control points (x = column, y = row of
// the height field, each within 0 .. width - 1 and 0 .. height - 1); closed not
// 0 makes a closed road (repeat the first point as the last). The points go
// through a spline of cubic segments emitted every 2.5 world units.
// E_FAIL (message in the log, the road keeps what it had): fewer than 2
// points, more than 1,024, a point outside the height field, or a centre line
// that crosses itself.
QORTERRAIN_API HRESULT qorTerrain_RoadSpline(int count, const POINT* points, int closed);
// open road with a spline. The width in world units (finite, above 0, else
// E_FAIL with a message); builds the two side curves.
QORTERRAIN_API HRESULT qorTerrain_RoadWidth(float width);
// open road. Texture layer 0: texture name (a leading "base\" is kept as
// given), across-road scale (texture repeats over the width), along-road repeat
// length in world units (above 0, else E_FAIL) and a flag stored with the slot.
QORTERRAIN_API HRESULT qorTerrain_RoadTexture(const char* texture, float scale, float repeat, int flag);
// open road. Texture layer 1 (the detail layer), the same settings.
QORTERRAIN_API HRESULT qorTerrain_RoadDetail(const char* texture, float scale, float repeat, int flag);
// open road. The road's vertex colour; its alpha is forced to 0xFF.
QORTERRAIN_API HRESULT qorTerrain_RoadColor(DWORD colour);
// open road. Appends the road to the tail of the terrain's road list and
// closes the bracket. A road without a usable centre line or side curves (no
// spline, no width, or side curves that vanished when corrected) is dropped
// with a message: the bracket closes and E_FAIL is returned; the build goes on
// without it.
QORTERRAIN_API HRESULT qorTerrain_EndRoad();

// ---- the build ---------------------------------------------------------------------------
// build, with a height field, its size and the cell counts given (else E_FAIL
// and the definition stays open). Runs every build stage on the terrain being
// defined and hands it to *terrain; shows the completion message
// "Time: hh:mm:ss:mmmm" captioned "qorTerrain: Complete" (printed when
// headless). Afterwards no terrain is current: select the built one to add
// objects to it. The caller owns the terrain (qorTerrain_CloseHandle).
// Refused with E_FAIL, no terrain (*terrain = null) and the definition closed:
// cells wider than 255 units, fewer cells than texture cells on a side, or a
// cell whose fragment would exceed 65,535 vertices (the log names the reason).
QORTERRAIN_API HRESULT qorTerrain_EndTerrain(TerrainHandle* terrain);

// ---- type-1 models (merged per cell into one model; on the current built terrain) ----
// current terrain with cells, no bracket open. The name is not used.
QORTERRAIN_API HRESULT qorTerrain_BeginType1Model(const char* name);
// bracket open. The model (a ModelData handle of the model library) joins the
// cell under its transform's translation x, z (clamped to the grid). The merge
// takes the models over as the model library's super models do: every model
// of a cell after its first is closed by qorTerrain_EndType1Model; the first
// of each cell stays the caller's.
QORTERRAIN_API HRESULT qorTerrain_AddType1Clone(void* model);
// bracket open. Each cell merges its models into one super model, raised onto
// the ground; unload not 0 unloads the merged model from memory.
QORTERRAIN_API HRESULT qorTerrain_EndType1Model(int unload);
