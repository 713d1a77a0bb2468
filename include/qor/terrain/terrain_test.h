#pragma once
// Test hooks of the terrain library: they reach the current terrain's records
// the way the library's own parts do, and give the brute-force answers the
// queries are checked against.
#include "qor/terrain/terrain.h"

// The current terrain (null when none).
QORTERRAIN_API TerrainHandle qorTerrainTest_Current();
// The terrain's header block as stored (10,240 bytes).
QORTERRAIN_API HRESULT qorTerrainTest_EncodeHeader(TerrainHandle terrain, void* out);
// Brute force over every leaf of the cell under x, z: the height of the plane of
// the leaf that holds the point most deeply. E_FAIL when no leaf holds it.
QORTERRAIN_API HRESULT qorTerrainTest_LeafHeight(float x, float z, float* height);
// Brute force over every leaf of every cell (plain leaves only, radius lifting
// as the segment query does, no water): the nearest hit along start..end.
QORTERRAIN_API HRESULT qorTerrainTest_BruteIntersection(const D3DVECTOR* start, const D3DVECTOR* end, float radius,
                                                        int* hit, D3DVECTOR* point);
// The same search with the water rule: on each leaf (every leaf a plain
// triangle) the plane hit (lifted by the radius) inside the leaf and, for a
// segment going down across y = 0, its crossing of y = 0 inside the leaf, the
// crossing winning when the plane hit lies below 0; the nearest of all leaves,
// with its surface code (1 ground, 3 water).
QORTERRAIN_API HRESULT qorTerrainTest_BruteSurfaceIntersection(const D3DVECTOR* start, const D3DVECTOR* end,
                                                               float radius, int* hit, D3DVECTOR* point,
                                                               int* surface);
// 1 when the terrain holds the index of its drawn surface (made as it is
// read or built), 0 when not; -1 for no terrain.
QORTERRAIN_API int qorTerrainTest_HasDrawnIndex(TerrainHandle terrain);
// The next making of a drawn-surface index (the next read or build) fails as
// if memory ran out.
QORTERRAIN_API void qorTerrainTest_FailNextIndexAllocation();
// The "RoadRef Error !" indicator; reset clears it.
QORTERRAIN_API int qorTerrainTest_RoadRefError(int reset);
// The track test of the cell under p (may lower a square); the square's stored height after it.
QORTERRAIN_API HRESULT qorTerrainTest_TrackTest(const D3DVECTOR* p, int* result, float* squareHeight);
// Coarse line of sight towards the cell (row, column), with that cell's water-on-line flag after it.
QORTERRAIN_API HRESULT qorTerrainTest_TrackLineOfSight(const D3DVECTOR* from, const D3DVECTOR* to, int row,
                                                       int column, int* visible, int* waterOnLine);
QORTERRAIN_API HRESULT qorTerrainTest_CellVisibleFrom(const D3DVECTOR* p, int row, int column, int* visible);
// The PVS database entry of cell (row, column) for eye: its index (sample row x
// columns + sample column) or -1 for none.
QORTERRAIN_API HRESULT qorTerrainTest_PVSDatabaseEntry(const D3DVECTOR* eye, int row, int column, int* index);
// Rebuilds every PVS list and track table of the current terrain.
QORTERRAIN_API HRESULT qorTerrainTest_CreatePVSs();
// The PVS list of a cell as grid positions (row, column pairs), at most capacity entries.
QORTERRAIN_API HRESULT qorTerrainTest_PVSList(int row, int column, int* rowsColumns, int capacity, int* count);
// Terrain::SetTrackDensity on the current terrain.
QORTERRAIN_API HRESULT qorTerrainTest_SetTrackDensity(float density, int* columns, int* rows);
// 1 when the object factory makes an object for the type id.
QORTERRAIN_API int qorTerrainTest_FactoryMakes(int type);
// Bytes the library holds in blocks.
QORTERRAIN_API DWORD qorTerrainTest_BlockBytes();
// Sets the frustum flag of a cell (for the frustum test export).
QORTERRAIN_API HRESULT qorTerrainTest_SetFrustumVisible(int row, int column, int visible);
// The centre of cell index (row x columns + column) of the current terrain.
QORTERRAIN_API HRESULT qorTerrainTest_CellCentre(int index, D3DVECTOR* centre);
// The distance beyond which the current terrain's cells are fogged.
QORTERRAIN_API HRESULT qorTerrainTest_SetCellFogDistance(float distance);
// Paints the current terrain plain: every texel of every texture cell the
// colour red, green, blue (0..255) and every ground vertex the diffuse colour
// (0xAARRGGBB).
QORTERRAIN_API HRESULT qorTerrainTest_PaintPlain(int red, int green, int blue, DWORD diffuse);
// The terrain object named name of the current terrain (null when none).
QORTERRAIN_API void* qorTerrainTest_FindObject(const char* name);
// Culls nothing: hands every list of every cell to its object's render chain,
// marks every instance visible and in view, and runs one draw pass per object.
QORTERRAIN_API HRESULT qorTerrainTest_DrawAllObjects(int pass);
// Calls the sky dome's render entry through the door: E_FAIL while it is missing.
QORTERRAIN_API HRESULT qorTerrainTest_CallSkyDome();
// The same for the sky dome's luminaries and the terrain shader's vertex
// lighting (arguments as the door takes them).
QORTERRAIN_API HRESULT qorTerrainTest_CallSkyDomeLuminaries();
QORTERRAIN_API HRESULT qorTerrainTest_CallLitVertices(DWORD count, DWORD ambient, DWORD diffuse, DWORD emissive,
                                                      const float* positions, DWORD positionStride,
                                                      const float* normals, DWORD normalStride, DWORD* colours,
                                                      DWORD colourStride, int twoSided);
// The tracking-needed flag; reset clears it.
QORTERRAIN_API int qorTerrainTest_TrackingNeeded(int reset);

// ---- render path ---------------------------------------------------------------------------
// The ground decal of the last shadow or projection: per vertex x, y, z, u, v
// (5 floats) and its colour, at most capacity vertices.
QORTERRAIN_API HRESULT qorTerrainTest_DecalVertices(float* xyzuv, DWORD* colours, DWORD capacity, DWORD* count);
// Texel (column x, row y) of a 128 x 128 fog ramp with start fraction f0 and colour r, g, b (0xAARRGGBB).
QORTERRAIN_API DWORD qorTerrainTest_FogRampTexel(int x, int y, float f0, int r, int g, int b);
// Updates and draws the underwater effects of the current terrain once.
QORTERRAIN_API HRESULT qorTerrainTest_RenderPlankton();
QORTERRAIN_API HRESULT qorTerrainTest_RenderBubbles();
// The vertex-colour callbacks on the current terrain and the debug path.
QORTERRAIN_API HRESULT qorTerrainTest_VolumeFogColours(void* vertices, DWORD count, DWORD stride);
QORTERRAIN_API HRESULT qorTerrainTest_WaterNoiseColours(void* vertices, DWORD count, DWORD stride);
QORTERRAIN_API HRESULT qorTerrainTest_DrawDebugPath(int count, const D3DVECTOR* points, DWORD colour);
// The clocks of the water's noise and the underwater effects: the time the
// noise's phase runs by (seconds), and the tick and the step (ms) of the
// plankton's and the bubbles' last steps (0 before their first).
struct qorTerrainTestEffectClocks {
  float noiseTime;
  DWORD planktonTick, planktonStep, bubbleTick, bubbleStep;
};
QORTERRAIN_API HRESULT qorTerrainTest_EffectClocks(qorTerrainTestEffectClocks* out);

// ---- the frame as a test observes it (cells by index: row x columns + column) ----------------
// A cell of the current terrain and what the last frame made of it.
struct qorTerrainTestCell {
  int row, column;
  float centre[3];
  float minX, minZ, maxX, maxZ;
  int frustumVisible;  // in the view volume last frame
  int fogged;          // drawn with the fog block last frame
  int waterOnLine;     // its line of sight crossed water (its reflection triangles are drawn)
  int vertexCount, drawVertexCount, groundIndexCount, waterVertexCount;
  int roadPieces, instanceLists, type1Models;
  int pvsCount, pvsDatabase, pvsDbRows, pvsDbColumns;  // pvsDatabase: 1 when the cell holds its database
};
QORTERRAIN_API HRESULT qorTerrainTest_CellState(int index, qorTerrainTestCell* out);
// The last frame's visible cells in their drawing order, at most capacity.
QORTERRAIN_API HRESULT qorTerrainTest_VisibleCells(int* cells, int capacity, int* count);
// The cell under the camera of the last frame; -1 for none.
QORTERRAIN_API int qorTerrainTest_CameraCell();
// Entry `entry` of the PVS database of cell (row, column) as grid positions
// (row, column pairs), at most capacity entries. E_FAIL when the cell has no such entry.
QORTERRAIN_API HRESULT qorTerrainTest_PVSDatabaseList(int row, int column, int entry, int* rowsColumns, int capacity,
                                                      int* count);
// Parts of the terrain a draw call draws.
enum qorTerrainTestPart { QORTERRAIN_TEST_NOT_TERRAIN = 0, QORTERRAIN_TEST_GROUND, QORTERRAIN_TEST_ROAD,
                          QORTERRAIN_TEST_WATER };
// Which part of which cell a draw with the index list `indices` drew: *part
// (qorTerrainTestPart) and *cell (-1 with QORTERRAIN_TEST_NOT_TERRAIN).
QORTERRAIN_API HRESULT qorTerrainTest_DrawnPart(const void* indices, int* part, int* cell);
// The terrain's state blocks, in the order they are recorded.
enum qorTerrainTestBlock { QORTERRAIN_TEST_BLOCK_BASE = 0, QORTERRAIN_TEST_BLOCK_DETAIL, QORTERRAIN_TEST_BLOCK_FOG,
                           QORTERRAIN_TEST_BLOCK_WATER, QORTERRAIN_TEST_BLOCK_WATER_FOG, QORTERRAIN_TEST_BLOCK_COUNT };
// The device's handle of a recorded block; 0 while it is not recorded.
QORTERRAIN_API DWORD qorTerrainTest_StateBlock(int block);
// The terrain's own textures.
enum qorTerrainTestTexture { QORTERRAIN_TEST_TEX_DETAIL = 0, QORTERRAIN_TEST_TEX_SPRITE, QORTERRAIN_TEST_TEX_FLARE,
                             QORTERRAIN_TEST_TEX_BUBBLE, QORTERRAIN_TEST_TEX_FOG_COLOUR, QORTERRAIN_TEST_TEX_FOG_WHITE,
                             QORTERRAIN_TEST_TEX_WATER, QORTERRAIN_TEST_TEX_COUNT };
// 1 when the slot (qorTerrainTestTexture) of the current terrain holds
// texture (null: the slot is empty), 0 when not; -1 for no terrain or slot.
QORTERRAIN_API int qorTerrainTest_HoldsTexture(int slot, const void* texture);
// Puts texture (a kernel texture) into an empty slot; the terrain releases it
// with its others. E_FAIL when the slot holds one.
QORTERRAIN_API HRESULT qorTerrainTest_SetTexture(int slot, void* texture);
// What the render path made for the current terrain.
struct qorTerrainTestRenderState {
  int cellCount, texCellCount;
  int texturesCreated, cellTexturesCreated;
  int stateBlocks;   // blocks recorded and not yet deleted
  int cellTextures;  // texture cells with their texture made
  float waterOffsets[4];
  // The last frame's step (ms) and the stamp the terrain objects count by.
  uint32_t frameMs, frameStamp;
};
QORTERRAIN_API HRESULT qorTerrainTest_RenderState(qorTerrainTestRenderState* out);
// Settings of the current terrain that shape its frame: read, change, write back.
struct qorTerrainTestFrameSettings {
  float cellFogDistance, fogStartFraction, minHeight;
  int fogColour[3];  // red, green, blue
  int skyDome, waterSubdivision, bubbles;
  // Read only (writing them back changes nothing): where the fog starts, the
  // cells' bounding radius and the fog lookup's matrix (row vectors).
  float fogStart, cellRadius;
  float fogMatrix[16];
};
QORTERRAIN_API HRESULT qorTerrainTest_GetFrameSettings(qorTerrainTestFrameSettings* out);
QORTERRAIN_API HRESULT qorTerrainTest_SetFrameSettings(const qorTerrainTestFrameSettings* settings);
// Sets a cell's water-on-line flag, as the visibility walk does.
QORTERRAIN_API HRESULT qorTerrainTest_SetWaterOnLine(int index, int flag);
// Overwrites the counts of a cell's fragment (-1: every cell's), as damaged data would.
QORTERRAIN_API HRESULT qorTerrainTest_SetFragmentCounts(int index, int drawVertices, int reflectionVertices,
                                                        int reflectionIndices);
// Paints every texel of texture cell index the colour red, green, blue (0..255).
QORTERRAIN_API HRESULT qorTerrainTest_PaintTextureCell(int index, int red, int green, int blue);
// Hands model (a ModelData handle) to the cell's merged models; the cell
// closes it with the terrain.
QORTERRAIN_API HRESULT qorTerrainTest_AddType1Model(int index, void* model);
// The arrays a cell's fragment holds (owned by the terrain, valid while it is
// open), the data a frame draws from: ground vertices (36 bytes each:
// position, diffuse, specular, two coordinate pairs) with their index list,
// whose reflection triangles come last, and the water's (28-byte vertices).
struct qorTerrainTestGeometry {
  int texIndex;  // the cell's texture cell; -1 for none
  int drawVertexCount, reflectionVertexCount, groundIndexCount, reflectionIndexCount, groundFaceCount;
  const void* groundVertices;
  const unsigned short* groundIndices;
  int waterVertexCount, waterIndexCount;
  const void* waterVertices;
  const unsigned short* waterIndices;
  int roadPieces;
  // The second list: its vertices follow the drawn ones, its indices count from the first of them.
  int secondVertexCount, secondIndexCount, secondFaceCount;
  const unsigned short* secondIndices;
};
QORTERRAIN_API HRESULT qorTerrainTest_CellGeometry(int index, qorTerrainTestGeometry* out);
// Draws the second list of a cell's fragment as the render path would (no
// pass of the frame does); the frame's vertex and face counters grow by
// *vertices and *faces (either may be null).
QORTERRAIN_API HRESULT qorTerrainTest_DrawSecond(int index, DWORD* vertices, DWORD* faces);
// Road piece `piece` (list order) of a cell: its 36-byte ground vertices and index list.
QORTERRAIN_API HRESULT qorTerrainTest_RoadPieceGeometry(int index, int piece, int* vertexCount, int* indexCount,
                                                        const void** vertices, const unsigned short** indices);
// The kernel texture made for texture cell index (null until the first frame made it).
QORTERRAIN_API void* qorTerrainTest_CellTexture(int index);
