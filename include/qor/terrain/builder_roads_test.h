#pragma once
// Test hooks of the road builder: a view of a road of the current terrain, the
// road records of a cell, the lookups' plain counterparts and an injected
// curve failure.
#include "qor/terrain/terrain.h"

struct qorTerrainBuildTestRoad {
  char name[256];
  int vertexCount, triangleCount, centreCount, leftCount, rightCount, orientation;
  unsigned long colour;
  const float* vertices;  // 3 floats each
  const float* normals;   // 3 floats per triangle
  const unsigned short* indices;
  const float* centre;    // 3 floats each
};

// Road index (0-based, list order) of the current terrain. E_FAIL when none.
QORTERRAIN_API HRESULT qorTerrainBuildTest_Road(int index, qorTerrainBuildTestRoad* out);
// Road records of cell (row, column): road references, side references, the
// road pieces of road roadIndex and their triangles.
QORTERRAIN_API HRESULT qorTerrainBuildTest_CellRoads(int row, int column, int roadIndex, int* roadRefs, int* sideRefs,
                                                     int* pieces, int* pieceTriangles);
// Points on the centre line of the road being shaped (the open road); -1 when none is open.
QORTERRAIN_API int qorTerrainBuildTest_OpenRoadCentreCount();
// For count station ranges spread over 0..2000, compares the indexed search of
// road triangles by station with a walk over every triangle (road index of the
// current terrain); returns the ranges that differ, or -1 when the road has no mesh.
QORTERRAIN_API int qorTerrainBuildTest_CompareSideLinks(int roadIndex, int count);
// The next build reports `count` unclassifiable curve queries (at its first road tests).
QORTERRAIN_API HRESULT qorTerrainBuildTest_InjectCurveFailures(int count);
// Reports one unclassifiable segment now (world x, z of both ends).
QORTERRAIN_API HRESULT qorTerrainBuildTest_CurveFailure(float x0, float z0, float x1, float z1);
// 1: side vertices and side links are found by walks over whole arrays, as a
// plain implementation would; 0: through their indexes (the default).
QORTERRAIN_API HRESULT qorTerrainBuildTest_PlainRoadLookups(int on);
