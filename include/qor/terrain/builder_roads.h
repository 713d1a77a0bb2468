#pragma once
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
#include "qor/platform/types.h"
#include "qor/terrain/terrain.h"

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
