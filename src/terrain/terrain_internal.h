#pragma once
// The terrain library's records (terrain, cells, fragments, triangle trees,
// roads, road references and pieces; the terrain objects and their instance
// lists are in terrain_objects.h), the module state, and the helpers the
// library's files share.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "qor/platform/d3dtypes.h"
#include "qor/platform/types.h"
#include "qor/terrain/terrain.h"
#include "qor/terrain/terrain_file.h"
#include "qor/utils/container.h"
#include "road_cases.h"
#include "terrain_objects.h"

class ModelData;

namespace qorterrain {

class TerrainCell;
class DrawnSurface;

// Surface codes of the queries.
constexpr int kSurfaceGround = QORTERRAIN_SURFACE_GROUND;
constexpr int kSurfaceRoad = QORTERRAIN_SURFACE_ROAD;
constexpr int kSurfaceWater = QORTERRAIN_SURFACE_WATER;

// Deepest triangle tree the reader accepts (a 16-bit position index cannot
// name more corners than a tree of this depth needs).
constexpr int kMaxTreeDepth = 40;

// ---- block memory (terrain_memory.cpp) ------------------------------------------
// Every array of the library goes through these, so the "Memory" command sees
// one counter. Null for 0 elements or a size that does not fit a block.
void* AllocArray(uint64_t count, uint64_t itemSize);
// As AllocArray, but the bytes are not cleared: for arrays the caller fills
// whole at once (a read straight into them).
void* AllocArrayToFill(uint64_t count, uint64_t itemSize);
void FreeArray(void* block);
uint32_t LibraryBytesHeld();
template <class T>
T* NewArray(uint64_t count) {
  return static_cast<T*>(AllocArray(count, sizeof(T)));
}
template <class T>
T* NewArrayToFill(uint64_t count) {
  return static_cast<T*>(AllocArrayToFill(count, sizeof(T)));
}
template <class T>
void FreeArrayPtr(T*& block) {
  FreeArray(const_cast<void*>(static_cast<const void*>(block)));
  block = nullptr;
}

// ---- triangle trees ----------------------------------------------------------------
// A triangle node in memory has the 44-byte node record's layout, so a cell's
// nodes are read as one block and then checked in one pass. The two child words
// hold the tree's own links instead of placeholders: a cell keeps both trees in
// one array in pre-order, so a split node's left child is the next node and its
// right child lies rightOffset nodes further on.
struct NodeData {
  float normal[3];
  uint16_t corners[3];
  uint16_t reserved18;
  uint32_t split;        // 1 for a split node, 0 for a leaf
  uint32_t rightOffset;  // nodes from this one to its right child; 0 for a leaf
  uint16_t flags1;
  uint8_t row, column;
  uint16_t flags2, roadRef, sideRef;
  uint8_t reserved38[6];
};
static_assert(sizeof(NodeData) == kNodeSize && alignof(NodeData) == 4);
static_assert(offsetof(NodeData, corners) == 12 && offsetof(NodeData, split) == 20 &&
              offsetof(NodeData, rightOffset) == 24 && offsetof(NodeData, flags1) == 28 &&
              offsetof(NodeData, row) == 30 && offsetof(NodeData, flags2) == 32 &&
              offsetof(NodeData, roadRef) == 34 && offsetof(NodeData, sideRef) == 36 &&
              offsetof(NodeData, reserved38) == 38);

// A node of a cell's triangle tree; it lives in its cell's TreeNodes.
struct TriangleNode {
  NodeData r;

  bool Split() const { return r.split != 0; }
  TriangleNode* Left() const { return Split() ? const_cast<TriangleNode*>(this) + 1 : nullptr; }
  TriangleNode* Right() const { return Split() ? const_cast<TriangleNode*>(this) + r.rightOffset : nullptr; }
  // The record written for this node; the child words are 0/1 placeholders.
  NodeRecord Record() const {
    NodeRecord rec;
    for (int k = 0; k < 3; ++k) rec.normal[k] = r.normal[k], rec.corners[k] = r.corners[k];
    rec.reserved18 = r.reserved18;
    rec.left = rec.right = Split() ? 1 : 0;
    rec.flags1 = r.flags1, rec.row = r.row, rec.column = r.column;
    rec.flags2 = r.flags2, rec.roadRef = r.roadRef, rec.sideRef = r.sideRef;
    for (int k = 0; k < 6; ++k) rec.reserved38[k] = r.reserved38[k];
    return rec;
  }
};
static_assert(sizeof(TriangleNode) == kNodeSize && std::is_trivially_copyable_v<TriangleNode>);

// The nodes of a cell's two trees: one array, root0's tree in pre-order and then
// root1's. Released with the cell.
class TreeNodes {
 public:
  TreeNodes() = default;
  TreeNodes(const TreeNodes&) = delete;
  TreeNodes& operator=(const TreeNodes&) = delete;
  ~TreeNodes() { Release(); }
  // count zeroed nodes in place of the old ones; null (and no nodes) when out of memory.
  TriangleNode* Reset(uint32_t count);
  // Room for at least count nodes, keeping the first Count() (the reader grows
  // the array as the trees arrive); false when out of memory.
  bool Reserve(uint64_t count);
  void SetCount(uint32_t count) { count_ = count; }
  // Gives back room well beyond Count(); the array may move.
  void Fit();
  void Release();
  TriangleNode* Data() const { return nodes_; }
  uint32_t Count() const { return count_; }
  uint32_t Capacity() const { return capacity_; }

 private:
  TriangleNode* nodes_ = nullptr;
  uint32_t count_ = 0, capacity_ = 0;
};

struct TerrainVertex {  // 36 bytes
  float x, y, z;
  uint32_t diffuse, specular;
  float u0, v0, u1, v1;
};
struct WaterVertex {  // 28 bytes
  float x, y, z;
  uint32_t diffuse, specular;
  float u, v;
};
static_assert(sizeof(TerrainVertex) == kTerrainVertexSize);
static_assert(sizeof(WaterVertex) == kWaterVertexSize);

class CellFragment {
 public:
  FragmentHeader h;
  TerrainVertex* vertices = nullptr;
  WaterVertex* waterVertices = nullptr;
  uint16_t* groundIndices = nullptr;
  uint16_t* secondIndices = nullptr;
  uint16_t* waterIndices = nullptr;
  Vec3* positions = nullptr;
  int buffersBuilt = 0;
  void* groundBuffer = nullptr;  // device vertex buffers of the render path
  void* waterBuffer = nullptr;

  CellFragment() = default;
  CellFragment(const CellFragment&) = delete;
  CellFragment& operator=(const CellFragment&) = delete;
  virtual ~CellFragment();
};

// ---- roads ------------------------------------------------------------------------------
class TerrainRoad : public NamedNode {
 public:
  RoadBlock b;
  Vec3* vertices = nullptr;
  Vec3* normals = nullptr;
  uint16_t* indices = nullptr;  // 3 per triangle
  Vec3* centre = nullptr;
  Vec3* leftSide = nullptr;
  Vec3* rightSide = nullptr;
  uint32_t* stamps = nullptr;  // one pick stamp per triangle
  void* slotTextures[2] = {};  // the render path's textures of the two slots
  int texturesCreated = 0;

  explicit TerrainRoad(const char* name) : NamedNode(name) {}
  ~TerrainRoad() override;
  TerrainRoad* Next() { return static_cast<TerrainRoad*>(next); }
  // One zeroed stamp per triangle; false when it cannot be allocated.
  bool AllocFrameStamps();
};

struct RoadReference {
  uint32_t n = 0;
  uint16_t link = 0;  // the owning leaf's roadRef word
  TriangleNode* leaf = nullptr;
  uint16_t apex = 0;  // position index of the fan's apex
  uint16_t* rim = nullptr;
  Vec3* normals = nullptr;  // n - 1
  ~RoadReference();
};

struct RoadSideReference {
  uint16_t count = 0;
  uint16_t link = 0;  // the owning leaf's sideRef word
  uint16_t* triangles = nullptr;
  TerrainRoad* road = nullptr;
  TriangleNode* leaf = nullptr;
  ~RoadSideReference();
};

class RoadPiece : public ListNode {
 public:
  PieceBlock b;
  TerrainRoad* road = nullptr;
  TerrainVertex* vertices = nullptr;
  uint16_t* indices = nullptr;
  ~RoadPiece() override;
};

struct PvsDbEntry {
  uint32_t length = 0;
  uint8_t* bytes = nullptr;
};

// ---- cells ------------------------------------------------------------------------------
class TerrainCell {
 public:
  CellHeader h;
  CellFragment* fragment = nullptr;
  TerrainCell** pvs = nullptr;
  Vec3* pvsCentres = nullptr;
  TreeNodes nodes;  // every node of both trees
  TriangleNode* root0 = nullptr;
  TriangleNode* root1 = nullptr;
  ListNode* type1Models = nullptr;  // values: ModelData*
  CellInstanceList* instanceLists = nullptr;
  int waterOnLine = 1;
  float* trackTable = nullptr;
  // Highest square of trackTable (a bound: squares are only lowered after it
  // is measured); +infinity while not measured.
  float trackTop = std::numeric_limits<float>::infinity();
  PvsDbEntry* pvsDatabase = nullptr;
  RoadReference** roadRefs = nullptr;
  RoadSideReference** sideRefs = nullptr;
  RoadPiece* roadPieces = nullptr;
  int fogged = 0;
  int frustumVisible = 0;
  // Counts of what was actually allocated, so a cell that failed half-way frees exactly that.
  int32_t roadRefsHeld = 0, sideRefsHeld = 0, pvsDbHeld = 0;

  TerrainCell();
  TerrainCell(const TerrainCell&) = delete;
  TerrainCell& operator=(const TerrainCell&) = delete;
  virtual ~TerrainCell();

  bool Contains(float x, float z) const { return h.minX <= x && x <= h.maxX && h.minZ <= z && z <= h.maxZ; }
  TriangleNode* RootAt(float x, float z) const;
  const Vec3& Vertex(uint16_t i) const { return fragment->positions[i]; }
  RoadReference* RoadRef(uint16_t i) const { return roadRefs[i - 1]; }
  RoadSideReference* SideRef(uint16_t i) const { return sideRefs[i - 1]; }
  TriangleNode* FindRoadLeaf(uint16_t i) const;
  TriangleNode* FindSideLeaf(uint16_t i) const;
  void SetGridPosition(int row, int column);
  void DeleteInstanceLists();
};

// ---- terrain ------------------------------------------------------------------------
class Terrain {
 public:
  TerrainHeader h;
  TerrainCell* cells = nullptr;
  int32_t cellsHeld = 0;
  TerrainRoad* roads = nullptr;
  uint8_t** texCellBitmaps = nullptr;
  void** texCellTextures = nullptr;
  int32_t bitmapsHeld = 0;
  TerrainObject* objects = nullptr;
  void* textures[7] = {};
  void* stateBlocks[5] = {};
  TerrainCell* cameraCell = nullptr;
  TerrainCell** cameraPvs = nullptr;
  int32_t cameraPvsCount = 0;
  Vec3* cameraPvsCentres = nullptr;
  float waterOffsets[4] = {};
  D3DMATRIX waterMatrices[2];
  PvsDbEntry* pvsDatabaseData = nullptr;
  // Work arrays of the visibility update (terrain_render.cpp).
  float* cullRadii = nullptr;
  uint32_t* cullResults = nullptr;
  TerrainCell** visibleCells = nullptr;
  int32_t visibleCount = 0, workCapacity = 0;
  // The drawn surface indexed for the queries (terrain_surface.cpp); made on
  // the first query, dropped when the drawn data changes.
  DrawnSurface* drawnSurface = nullptr;

  Terrain();
  Terrain(const Terrain&) = delete;
  Terrain& operator=(const Terrain&) = delete;
  ~Terrain();

  void SetFrustum(float fov, float nearPlane, float farPlane, float fogPercent);
  HRESULT SetCellCounts(int x, int z);
  // Refused (E_FAIL, nothing changed) when the density gives no square per cell.
  HRESULT SetTrackDensity(float density);
  TerrainCell* GetCell(int row, int column) { return &cells[row * h.cellsX + column]; }
  TerrainCell* CellByIndex(int i) { return &cells[i]; }
  int RowAt(float z) const { return int((z + h.halfZ) / h.cellSizeZ); }
  int ColumnAt(float x) const { return int((x + h.halfX) / h.cellSizeX); }
  TerrainCell* CellAtPosition(float x, float z);
  bool IsValidCell(int row, int column) const {
    return row >= 0 && row < h.cellsZ && column >= 0 && column < h.cellsX;
  }
  bool ContainsPoint(float x, float z) const {
    return -h.halfX <= x && x <= h.halfX && -h.halfZ <= z && z <= h.halfZ;
  }
  TerrainObject* FindObject(const char* name);
  TerrainRoad* FindRoad(const char* name);
  int RoadCount() const;
  TerrainRoad* RoadAt(int index);
  // Texture-coordinate rectangle (left, top, right, bottom) of one frame.
  void SpecialsTextureRect(int column, int row, float* rect) const;
  void FlaresTextureRect(int column, int row, float* rect) const;
  void ReleaseTextures();

  // Whole data (terrain_file.cpp).
  HRESULT Write(HANDLE file);
  HRESULT Read(HANDLE file);
};

// ---- file access (terrain_io.cpp) --------------------------------------------------------
// Each moves exactly count bytes or fails (with the reason recorded).
HRESULT ReadBytes(HANDLE file, void* buffer, uint64_t count);
HRESULT WriteBytes(HANDLE file, const void* buffer, uint64_t count);
HRESULT ReadU32(HANDLE file, uint32_t* value);
HRESULT ReadI32(HANDLE file, int32_t* value);
HRESULT ReadU16(HANDLE file, uint16_t* value);
HRESULT ReadF32(HANDLE file, float* value);
HRESULT WriteU32(HANDLE file, uint32_t value);
HRESULT WriteI32(HANDLE file, int32_t value);
HRESULT WriteU16(HANDLE file, uint16_t value);
HRESULT WriteF32(HANDLE file, float value);
// Arrays of 32-bit (or 16-bit) fields, little-endian on disk; count fields.
HRESULT ReadWords(HANDLE file, void* buffer, uint64_t count);
HRESULT WriteWords(HANDLE file, const void* buffer, uint64_t count);
HRESULT ReadHalfWords(HANDLE file, uint16_t* buffer, uint64_t count);
HRESULT WriteHalfWords(HANDLE file, const uint16_t* buffer, uint64_t count);
// A 256-byte name: written from a zero-terminated text, read forced terminated.
HRESULT WriteName(HANDLE file, const char* name, uint32_t size = kNameSize);
HRESULT ReadName(HANDLE file, char* name, uint32_t size = kNameSize);
template <class R>
HRESULT ReadRecord(HANDLE file, R& record) {
  uint8_t bytes[RecordSize<R>()];
  HRESULT hr = ReadBytes(file, bytes, sizeof(bytes));
  if (FAILED(hr)) return hr;
  DecodeRecord(record, bytes);
  return S_OK;
}
template <class R>
HRESULT WriteRecord(HANDLE file, const R& record) {
  uint8_t bytes[RecordSize<R>()];
  EncodeRecord(record, bytes);
  return WriteBytes(file, bytes, sizeof(bytes));
}
// Whether count items of itemSize bytes can still follow in the data; a count
// below 0 never fits. Records the reason when they cannot.
bool FitsInFile(HANDLE file, int64_t count, uint64_t itemSize, const char* what);
// Records why a read was refused (the first reason of a read wins); E_FAIL.
HRESULT ReadError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void BeginRead();
// Takes the handle's position and size afresh (after another library read from it).
void SyncReadPosition(HANDLE file);
// Hands back count bytes that were read from file ahead of need: the next reads
// on file take them first. At most kMaxReadAhead bytes are held; false (nothing
// handed back) beyond that.
constexpr uint32_t kMaxReadAhead = 16 * 1024;
bool HandBack(HANDLE file, const void* bytes, uint32_t count);
// Whether no bytes are held back for file (before another library reads from it).
bool NothingHeldBack(HANDLE file);
void ReportReadFailure();
const char* LastReadError();
// Nonzero when the next 32 bytes are not the marker text (compared up to its zero).
int CheckSectionMarker(HANDLE file, const char* expected);
HRESULT WriteSectionMarker(HANDLE file, const char* text);

// ---- module state (terrain_api.cpp) -----------------------------------------------------
// The ground record: what the last ground or segment query answered (terrain_query.cpp).
struct GroundRecord {
  Vec3 point;
  Vec3 normal;
  Vec3 corners[3];  // of the triangle whose plane gave the height; corners[0] is the anchor
};

struct ModuleState {
  int initialised = 0;
  int buildOpen = 0;
  Terrain* current = nullptr;
  TerrainCell* currentCell = nullptr;
  void* openRoad = nullptr;
  int type1Open = 0;
  TerrainModelObject* openModelObject = nullptr;
  uint32_t buildStartTick = 0;
  char terrainName[256] = {};
  int heightFieldWidth = 0, heightFieldHeight = 0, heightFieldThird = 0, heightFieldBits = 0;
  const uint16_t* heightFieldData = nullptr;
  int heightFieldSet = 0;
  int computeShading = 0;
  int pvsDbEnabled = 0;
  float pvsDbStep = 20.0f;
  int pvsDbRoadCellsOnly = 1;
  float pvsDbTargetStep = 25.0f, pvsDbEyeHeight = 3.0f;
  float trackDensity = 10.0f;
  float tolerances[3] = {};
  qorTerrainLogCallback logCallback = nullptr;
  qorTerrainProgressCallback progressCallback = nullptr;
  // Console settings.
  int alphaFog = 1, volumeFog = 0, uwEffects = 1, reflections = 1, vertexBuffers = 1, fragments = 0;
  int trackVisibility = 1, mainTexture = 1, detailTexture = 1, showStatistic = 0, trackVisibilityExt = 1;
  float trackTolerance = 0.0f;
  int fullProj = 0, pvsDatabase = 1;
  float specialLodBias = 1.0f;
  int specialVisTest = 1, specialTexture = 1;
  float modelLodBias = 1.0f;
  int renderTObjects = 1;
  int forceWireframe = 0, forceInvisible = 0, trackingNeeded = 1;
  int lastSurface = 1;
  D3DVECTOR cameraPosition = {0, -1000, 0};
  D3DVECTOR cameraDirection = {0, 0, 1};
  D3DMATRIX view, inverseView, culling;
  D3DVECTOR trackedPosition = {0, 0, 0}, trackedDirection = {0, 0, 0};
  float trackingAngle = 0.9961947f;  // cos 5 degrees
  uint32_t frameStart = 0, frameTimeMs = 0;
  float frameTime = 0;
  float fogStart = 0, fogScale = 0;
  float volumeFogParam1 = 0, volumeFogParam2 = 0;
  // Track table selection.
  float trackScaleX = 0, trackScaleZ = 0;
  int trackLastColumn = 0, trackLastRow = 0;
  // Statistics.
  int roadRefError = 0, trackError = 0, pvsDbUsed = 0;
  uint32_t statSum = 0, statCount = 0, statWindowStart = 0;
  float statAverage = 0;
  int statAverageValid = 0;
  uint32_t verticesDrawn = 0, facesDrawn = 0;
  int cellsDrawn = 0;
  float culledPercent = 0;
  // What the parts keep from one call to the next while the module runs;
  // qorTerrain_Initialize starts it afresh (run = RunState{}).
  struct RunState {
    // Object drawing (terrain_render.cpp, terrain_object_draw.cpp): the
    // terrain whose blocks the object passes apply (set around each object
    // pass), and the half-second refresh of the objects' visibility.
    Terrain* objectsTerrain = nullptr;
    int objectRefresh = 0;
    uint32_t objectRefreshStamp = 0;
    // The decal last picked and its colour (terrain_render_parts.cpp).
    uint32_t decalCount = 0, decalColour = 0;
    // Volume fog table and the underwater noise (terrain_render_parts.cpp).
    int fogTableBuilt = 0;
    float noiseClock = 0, noiseMax = 1.0f, noiseMin = -1.0f;
    uint32_t noiseLast = 0;
    // The model object being defined (terrain_object_model.cpp).
    uint32_t flatColour = 0xFFFFFFFFu;
    bool openPlaced = false;
    // The progress bar's step count (terrain_builder_services.cpp).
    int progressSteps = 10000;
    // The ground record of the last query (terrain_query.cpp).
    GroundRecord ground = {{0, 0, 0}, {0, 1, 0}, {}};
    // The next making of a drawn-surface index fails as if memory ran out
    // (set by a test hook; terrain_surface.cpp).
    bool failNextSurface = false;
  } run;
};
ModuleState& State();
// The terrain that the queries work on; null when none.
inline Terrain* Current() { return State().current; }

// ---- queries (terrain_query.cpp) ---------------------------------------------------------
// The answer of a ground or segment query, from the drawn surface or the trees.
struct GroundAnswer {
  Vec3 point;
  Vec3 normal;      // unit, facing up
  int surface;      // 1 ground, 2 road, 3 water
  Vec3 corners[3];  // of the triangle whose plane answered; corners[0] is the plane's anchor
                    // (the water's: the point on y = 0, all three)
};
// Whether ground below y = 0 answers as the water over it (on), or as itself,
// under the water as well (off: surface 1 or 2).
enum class WaterRule { kOn, kOff };
// The ground query: the answer at (x, z), which the module's ground record
// and last surface take.
GroundAnswer GroundQuery(Terrain* t, float x, float z, WaterRule rule = WaterRule::kOn);
void GetGroundPoint(Terrain* t, float x, float z, Vec3* point, Vec3* normal, int* surface,
                    WaterRule rule = WaterRule::kOn);
int FindIntersection(Terrain* t, const Vec3& start, Vec3* end, float radius, Vec3* normal, int* surface);
int PointInTriangle2D(float px, float pz, const Vec3& a, const Vec3& b, const Vec3& c);
// The sides of a cell (or of the terrain's rectangle) that a segment crosses.
enum class CellSide { kNone = 0, kMinX = 1, kMaxX = 2, kMinZ = 3, kMaxZ = 4 };
// Moves from onto the rectangle where the segment from -> to enters it; the
// side entered, kNone (from unchanged) when the segment does not enter it.
CellSide ClipSegmentEntry(Vec3* from, const Vec3& to, float minX, float minZ, float maxX, float maxZ);
// Moves to a little past the side where the segment from -> to leaves the
// rectangle; the side left, kNone (to unchanged) when it ends inside.
CellSide ClipSegmentExit(const Vec3& from, Vec3* to, float minX, float minZ, float maxX, float maxZ);
inline bool InUnitRange(float t) { return t >= -0.001f && t <= 1.001f; }

// The cell walk of the segment query and the lines of sight (terrain_sight.cpp):
// the cells that from -> to passes, in order, each with its part of the
// segment. A part ends where the segment leaves the cell (a little past its
// widened edge) or at the segment's end; the next part starts there.
struct WalkStep {
  TerrainCell* cell;
  Vec3 from, end;  // the cell's part of the segment
  CellSide previousExit;  // the side of the cell before through which the walk left it (kNone: the first cell)
  int steps;       // cells walked before this one
};
// What a visit answers to go on to the next cell.
constexpr int kWalkOn = -1;
// Hands visit each cell the segment passes until it answers other than
// kWalkOn: that is the walk's answer. 0 when the segment misses the terrain;
// `past` when it leaves the grid or has no next cell. The walk is bounded:
// each step enters a new cell, so more steps than the grid can hold along a
// line mean the data is not a grid.
template <typename Visit>
int WalkCells(Terrain* t, Vec3 from, const Vec3& to, int past, Visit&& visit) {
  const TerrainHeader& h = t->h;
  if (!t->ContainsPoint(from.x, from.z)) {
    ClipSegmentEntry(&from, to, -h.halfX, -h.halfZ, h.halfX, h.halfZ);
    if (!t->ContainsPoint(from.x, from.z)) return 0;
  }
  // from lies in the terrain (edges included): a point on its far edges
  // belongs to the last row or column.
  int row = std::min(t->RowAt(from.z), h.cellsZ - 1), column = std::min(t->ColumnAt(from.x), h.cellsX - 1);
  const int limit = h.cellsX + h.cellsZ + 1000;
  CellSide previousExit = CellSide::kNone;
  for (int steps = 0; steps < limit; ++steps) {
    if (!t->IsValidCell(row, column)) return past;
    TerrainCell* cell = t->GetCell(row, column);
    Vec3 end = to;
    const CellSide side = ClipSegmentExit(from, &end, cell->h.minX, cell->h.minZ, cell->h.maxX, cell->h.maxZ);
    const int answer = visit(WalkStep{cell, from, end, previousExit, steps});
    if (answer != kWalkOn) return answer;
    switch (side) {
      case CellSide::kMinX: --column; break;
      case CellSide::kMaxX: ++column; break;
      case CellSide::kMinZ: --row; break;
      case CellSide::kMaxZ: ++row; break;
      case CellSide::kNone: return past;
    }
    previousExit = side;
    from = end;
  }
  return past;
}

// ---- the trees' answer (terrain_query_trees.cpp) -------------------------------------------
// Where a cell draws nothing (no drawn lists, a point off the terrain, a terrain
// without its drawn index) the queries answer from the cell's trees and road records.
// The ground at (x, z) of the leaf that holds it, by the road rule of a road leaf.
GroundAnswer TreeGround(TerrainCell* cell, float x, float z, WaterRule rule);
// The nearest hit of the segment from .. to (a part within the cell) with the
// leaves lifted by radius, or the water at y = 0 going down; false when none.
bool TreeIntersect(Terrain* t, TerrainCell* cell, const Vec3& from, const Vec3& to, float radius, GroundAnswer* out);
// The side of the split line a -> m of node (a, b, c) on which p lies: 1 the left child's.
int ChildSide(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& m, const Vec3& p);
// The beside-the-road triangle of a road leaf's split case; false for cases that have none.
bool BesideRoadTriangle(uint16_t flags2, const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& p0,
                        const Vec3& p1, Vec3 out[3]);

// ---- the drawn surface (terrain_surface.cpp) ------------------------------------------------
// What the queries answer: the triangles the cells draw (ground above and
// under the water, water, road pieces). The answers below come from them.
// Drops the index (the terrain goes).
void ForgetDrawnSurface(Terrain* t);
// (Re)makes the index from the terrain's drawn data: after a read, at the end
// of a build, after the drawn data changed. Allocates; throws nothing. False
// when memory ran out: the terrain then has no index, its queries answer
// from the trees and the road records, and the module said so once.
bool MakeDrawnSurface(Terrain* t);
bool HasDrawnSurface(const Terrain* t);
// The topmost drawn triangle at (x, z) in the cell that holds the point;
// without the water rule the water is left out and ground under it answers.
// False when the point lies off the terrain, its cell draws nothing, or
// nothing drawn holds it.
bool DrawnGround(Terrain* t, const TerrainCell* cell, float x, float z, WaterRule rule, GroundAnswer* out);
// The first point of from -> to (a part inside the cell) where it meets the
// cell's drawn ground and road lifted by radius, or the drawn water at y = 0
// going down across it: 1 hit, 0 none, -1 the cell draws nothing or the
// terrain has no index (the caller asks the trees).
int DrawnIntersect(Terrain* t, const TerrainCell* cell, const Vec3& from, const Vec3& to, float radius,
                   GroundAnswer* out);
// A visit number for one area pick (0 when the terrain has no drawn surface).
uint32_t DrawnVisit(Terrain* t);
// Hands emit every drawn triangle of the cell whose box may reach the
// rectangle (x0, z0) - (x1, z1), once per visit, counter-clockwise seen from
// above; the ground under the water is left out. 0 when the cell draws nothing.
int DrawnPick(Terrain* t, const TerrainCell* cell, uint32_t visit, float x0, float z0, float x1, float z1,
              void (*emit)(const Vec3& a, const Vec3& b, const Vec3& c, int surface));

// ---- line of sight, paths, picks, visibility (terrain_sight.cpp) --------------------------
int LineOfSight(Terrain* t, Vec3 a, const Vec3& b);
int TrackLineOfSight(Terrain* t, Vec3 a, const Vec3& b, TerrainCell* target);
int CellVisibleFrom(Terrain* t, const Vec3& p, TerrainCell* cell);
int TrackSegmentBlocked(Terrain* t, TerrainCell* cell, const Vec3& a, const Vec3& b);
// Measures the cell's trackTop after its track table was built or read.
void MeasureTrackTop(const Terrain* t, TerrainCell* cell);
int ValidatePath(Terrain* t, const Vec3& from, Vec3* to, float radius, Vec3* normal, int* surface);
void PickArea(Terrain* t, const Vec3& centre, float radius, void* vertices, uint32_t stride, uint32_t capacity,
              uint32_t* count, int allSurfaces);
int TrackTest(Terrain* t, TerrainCell* cell, const Vec3& p);
PvsDbEntry* PVSDatabaseEntry(Terrain* t, TerrainCell* cell, const Vec3& eye);
void SelectTrackTableParameters(Terrain* t);
void CreatePVSs(Terrain* t);

// ---- builder services the run time calls (terrain_builder_services.cpp) ---------------------
void ProgressStage(const char* title);
void ProgressSetSteps(int steps);
void ProgressStep(int step);
void HeightFieldRange(float x0, float z0, float x1, float z1, float* lowest, float* highest);
// Rectangle (left, top, right, bottom) of frame (column, row) of a columns x rows grid over the unit square.
void GridCellRect(int column, int row, int columns, int rows, float* rect);
void ShowCurveIntersectionFailure(const D3DVECTOR* start, const D3DVECTOR* end);
namespace builder {
// The road debug viewport's report of a curve query that could not be classified (road_debug.cpp).
void RoadCurveFailure(const D3DVECTOR* start, const D3DVECTOR* end);
// Called as the module starts (qorTerrain_Initialize): installs the road
// passes into the build stages and forgets what the last build left.
void StartBuilder();
}  // namespace builder

// Rejects NaN and infinite coordinates.
inline bool Finite(float v) { return v - v == 0.0f; }
inline bool Finite(const Vec3& v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }

}  // namespace qorterrain
