#pragma once
// Test hooks of the terrain builder: a view of a cell of the current terrain
// as the build left it, the builder's height sampling and its spline builder.
#include "qor/terrain/terrain.h"

struct qorTerrainBuildTestCell {
  int row, column;
  float minX, minZ, maxX, maxZ, minY, maxY;
  // The fragment's arrays (owned by the terrain, valid while it is open).
  int positionCount;
  const float* positions;  // 3 floats each
  int vertexCount, aboveVertexCount, belowVertexCount, reflectionVertexCount;
  const float* vertices;   // 9 words each: x, y, z, diffuse, specular, tu1, tv1, tu2, tv2
  int aboveIndexCount, belowIndexCount, reflectionIndexCount, waterVertexCount, waterIndexCount;
  const unsigned short* aboveIndices;
  const unsigned short* belowIndices;
  const unsigned short* waterIndices;
  const float* waterVertices;  // 7 words each
  int pvsCount, pvsDbRows, pvsDbColumns, instanceListCount, type1ModelCount;
};

// The cell (row, column) of the current terrain. E_FAIL when there is none.
QORTERRAIN_API HRESULT qorTerrainBuildTest_Cell(int row, int column, qorTerrainBuildTestCell* out);
// The leaves of cell (row, column): corners as 9 floats each (corner 0, 1, 2),
// their water flags; at most capacity leaves.
QORTERRAIN_API HRESULT qorTerrainBuildTest_Leaves(int row, int column, float* corners, unsigned short* waterFlags,
                                                  int capacity, int* count);
// The builder's nearest-lower-sample height (the definition being built).
QORTERRAIN_API float qorTerrainBuildTest_HeightFieldSample(float x, float z);
// The time text of the completion message for an elapsed time.
QORTERRAIN_API HRESULT qorTerrainBuildTest_FormatTime(DWORD ms, char* out, int size);
// Runs the spline builder over points (3 floats each) and returns the emitted
// points (4 floats each: segment, x, y, z), at most capacity.
QORTERRAIN_API HRESULT qorTerrainBuildTest_Spline(const float* points, int count, int closed, float spacing,
                                                  int filter, float* out, int capacity, int* emitted);
// Spline builder calls one by one (0 set callback to the recorder, 1 begin, 2 add point, 3 closed, 4 end).
QORTERRAIN_API HRESULT qorTerrainBuildTest_SplineCall(int call, float x, float y, float z);
// Counts of the last finished build: leaves, triangles, vertices, forced
// splits and tree nodes (out[5]).
QORTERRAIN_API HRESULT qorTerrainBuildTest_LastBuildCounts(unsigned long long* out);
// 1: the fragment build finds vertices by searching its scratch from the
// start, as a plain implementation would; 0: by its hash tables (the default).
QORTERRAIN_API HRESULT qorTerrainBuildTest_PlainVertexSearch(int on);
